#!/usr/bin/env bash
# The order records page with 100,000 records, on a fresh virtual display in a private session
# (software rendering). Usage: bench/records/run.sh [runs] [records]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cmake --build "$top/build" --target bench_records tavelo-local-backend >/dev/null
for d in $(seq 99 200); do [ -e /tmp/.X$d-lock ] || break; done
Xvfb :$d -screen 0 1400x900x24 >/dev/null 2>&1 & xv=$!
trap 'kill $xv' EXIT
sleep 0.5
DISPLAY=:$d QT_QPA_PLATFORM=xcb "$top/tests/support/private-session" "$top/build/bin/bench_records" "$@"
