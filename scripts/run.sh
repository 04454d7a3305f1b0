#!/usr/bin/env bash
# Sets up, builds and runs Quorvane on its built-in simulated instrument.
# With a display: the desktop program. Without one: a short headless titration.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build_dir="${QUORVANE_BUILD_DIR:-build}"
# The three programs only; the tests are the other command's job.
QUORVANE_BUILD_DIR="$build_dir" bash scripts/build.sh --target quorvane quorvane-cli quorvane-sim

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$build_dir/app/quorvane" --simulate --tick-ms 100 "$@"
fi

echo "No display found: running a short headless titration on the simulated instrument instead."
out_dir="$PWD/out"
mkdir -p "$out_dir"
sim_log="$out_dir/sim.log"
# Ticks of 50 ms stand for 5 s each, so the simulated chemistry runs 100 times faster.
"$build_dir/sim/quorvane-sim" --speed 100 --dose-rate 0 >"$sim_log" 2>&1 &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    device=$(head -n 1 "$sim_log" 2>/dev/null || true)
    [ -n "$device" ] && break
    sleep 0.1
done
if [ -z "${device:-}" ]; then
    echo "The simulated instrument did not start; see $sim_log" >&2
    exit 1
fi
"$build_dir/cli/quorvane-cli" --device "$device" titrate --out "$out_dir/demo.dat" \
    --initial 0 --dose 2.5 --repeat 30 --max 0.5 --tick-ms 50
"$build_dir/cli/quorvane-cli" plot "$out_dir/demo.dat" --out "$out_dir/demo.png"
echo "The titration's answer (50 ml of 0.1 mol/l acid):"
"$build_dir/cli/quorvane-cli" analyze "$out_dir/demo.dat" --titrant 0.1 --sample-ml 50
echo "Data file: $out_dir/demo.dat"
echo "Curve:     $out_dir/demo.png"
