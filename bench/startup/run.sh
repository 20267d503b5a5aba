#!/usr/bin/env bash
# Start-up to first frame, side by side: the empty Qt Quick application against the console,
# on a fresh virtual display in a private session (the console reads its keyring at start).
# Needs xvfb, dbus, gnome-keyring and hyperfine. Usage: bench/startup/run.sh [runs [console...]]
# (BUILD_DIR names another build folder than build/). With other console programs after the
# count (copies of bench_startup_console from other trees), runs them all interleaved with
# paired.py instead, so that two trees are compared in the same minutes.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-20}
others=("${@:2}")
build=${BUILD_DIR:-$top/build}
cmake --build "$build" --target bench_startup_empty bench_startup_console >/dev/null
scratch=$(mktemp -d); trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{home,config,data,runtime}; chmod 700 "$scratch/runtime"
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/runtime
# A configured installation with a service key, so the console opens on the orders page (the
# address answers nothing; the first frame comes before any read). The key is moved from the
# plain store into the keyring by the first warm-up run, as an upgrade would.
mkdir -p "$scratch/config/Tavelo"
printf '[General]\nsupabase_url=http://127.0.0.1:9\nsupabase_anon_key=bench-anon\nsupabase_service_key=bench-service\n' \
    > "$scratch/config/Tavelo/TaveloAdmin.conf"
B="$build/bin" RUNS=$runs OTHERS="${others[*]}" PAIRED="$top/bench/startup/paired.py" dbus-run-session -- bash -c '
printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
for d in $(seq 99 200); do [ -e /tmp/.X$d-lock ] || break; done
Xvfb :$d -screen 0 1400x900x24 >/dev/null 2>&1 & xv=$!
export DISPLAY=:$d; sleep 0.5; cd "$HOME"
if [ -n "$OTHERS" ]; then
    python3 "$PAIRED" "$RUNS" "$B/bench_startup_empty" "$B/bench_startup_console" $OTHERS
else
    hyperfine -N -w 3 -r "$RUNS" "$B/bench_startup_empty" "$B/bench_startup_console"
fi
kill $xv' 2>/dev/null
