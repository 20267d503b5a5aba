#!/usr/bin/env bash
# The order records page over tables of 10,000, 100,000 and 1,000,000 records, on a fresh
# virtual display in a private session (software rendering).
# Usage: bench/records/run.sh [runs] [record counts...]   (BUILD_DIR: build folder, default build)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$top/build}
cmake --build "$build" --target bench_records tavelo-local-backend >/dev/null
for d in $(seq 99 200); do [ -e /tmp/.X$d-lock ] || break; done
Xvfb :$d -screen 0 1400x900x24 >/dev/null 2>&1 & xv=$!
trap 'kill $xv' EXIT
sleep 0.5
DISPLAY=:$d QT_QPA_PLATFORM=xcb "$top/tests/support/private-session" "$build/bin/bench_records" "$@"
