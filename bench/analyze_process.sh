#!/usr/bin/env bash
# The whole `quorvane-cli analyze` process on a 1,000-point data file (a diprotic acid, two EPs,
# 0.2 mV of noise): start-up, reading, the analysis and the output, as a user's script pays
# for it, and `--help` alone (the start-up). Prints the median and the worst of 31 runs, and
# the floor: `true` started as often. The runs are timed by bench/process_timer (posix_spawn
# and a monotonic clock), which the build puts beside the program's folder.
#   bash bench/analyze_process.sh [path/to/quorvane-cli [path/to/process_timer]]
set -euo pipefail
cli="${1:-$(dirname "$0")/../build/cli/quorvane-cli}"
timer="${2:-$(dirname "$cli")/../bench/process_timer}"
if [[ ! -x "$timer" ]]; then
    echo "analyze_process.sh: no process timer at $timer (build the process_timer target)" >&2
    exit 2
fi
data="$(mktemp --suffix=.dat)"
trap 'rm -f "$data"' EXIT
python3 - "$data" <<'PY'
import math, random, sys
random.seed(1)
Kw = 1e-14
def ph(v):  # 50 ml of 0.05 M H2A (pKa 3 and 8) by 0.1 M NaOH
    vt = 50.0 + v; c = 0.05 * 50.0 / vt; b = 0.1 * v / vt; k1, k2 = 1e-3, 1e-8
    lo, hi = -15.0, 1.0
    for _ in range(100):
        m = (lo + hi) / 2; h = 10 ** m
        s = h + b - Kw / h - c * (k1 * h + 2 * k1 * k2) / (h * h + k1 * h + k1 * k2)
        lo, hi = (m, hi) if s < 0 else (lo, m)
    return -(lo + hi) / 2
with open(sys.argv[1], 'w', newline='') as f:
    for i in range(1000):
        v = 60.0 * i / 999
        f.write('%.3f %.3f\r\n' % (v, 400 - 59.16 * ph(v) + random.gauss(0, 0.2)))
PY
measure() {
    "$timer" 31 "$@"
}
echo "analyze, 1,000 points: $(measure "$cli" analyze "$data")"
echo "analyze --json:        $(measure "$cli" analyze "$data" --json)"
echo "--help:                $(measure "$cli" --help)"
echo "floor (true):          $(measure "$(type -P true)")"
