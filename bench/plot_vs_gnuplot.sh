#!/usr/bin/env bash
# Whole-process time of `quorvane-cli plot` against gnuplot drawing the same file to a PNG of
# the same size, each run as a user would run it (start-up, reading, drawing, encoding,
# writing). gnuplot's pngcairo terminal is the reference; its libgd png terminal stands in
# where pngcairo is missing, and the report says which was used.
#   bench/plot_vs_gnuplot.sh [QUORVANE_CLI] [RUNS]
# QUORVANE_CLI defaults to build/cli/quorvane-cli; RUNS (default 21) alternate between the
# two programs, after two warm-up runs each. Prints the medians, the fastest runs and the
# ratios quorvane-cli / gnuplot of both; on a busy machine the fastest runs say more.
set -eu
export LC_ALL=C  # EPOCHREALTIME with a decimal point

case "$0" in
    */*) here=$(cd "${0%/*}" && pwd) ;;
    *) here=$PWD ;;
esac
cli=${1:-"$here/../build/cli/quorvane-cli"}
runs=${2:-21}
points=65536
size_w=1920
size_h=1080

if ! command -v gnuplot >/dev/null 2>&1; then
    echo "plot_vs_gnuplot: gnuplot is not installed; skipped (apt-get install gnuplot-nox)"
    exit 0
fi
if [ ! -x "$cli" ]; then
    echo "plot_vs_gnuplot: no quorvane-cli at $cli; build it first or name it" >&2
    exit 1
fi
if echo 'set terminal' | gnuplot 2>&1 | grep -q 'pngcairo'; then
    terminal=pngcairo
else
    terminal=png
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# A long titration as the program saves it: 0 to 25 ml, an S-shaped rise from 50 to 550 mV
# at 12.5 ml, a little electrode noise, CR LF line ends.
awk -v n="$points" 'BEGIN {
    for (i = 0; i < n; i++) {
        v = 25.0 * i / n
        e = exp(3.0 * (v - 12.5))
        printf "%.3f %.3f\r\n", v, 300 + 250 * (e - 1) / (e + 1) + 0.2 * sin(i * 12.9898)
    }
}' >"$work/curve.dat"

# The same picture as far as gnuplot goes: the curve's lines, both axis titles, no key.
cat >"$work/curve.gp" <<EOF
set terminal $terminal size $size_w,$size_h
set output '$work/gnuplot.png'
set xlabel 'Volume [ml]'
set ylabel 'mV'
unset key
plot '$work/curve.dat' using 1:2 with lines
EOF

run_cli() {
    QT_QPA_PLATFORM=offscreen "$cli" plot "$work/curve.dat" --out "$work/quorvane.png" \
        --size "${size_w}x${size_h}" 2>/dev/null
}
run_gnuplot() {
    gnuplot "$work/curve.gp" 2>/dev/null
}

# Milliseconds one run of a function takes. Bash's own clock: starting a clock program
# around each run would add its start-up to the time.
time_ms() {
    local start=$EPOCHREALTIME
    "$1"
    local end=$EPOCHREALTIME
    echo "$start $end" | awk '{ printf "%.3f\n", ($2 - $1) * 1000 }'
}

for _ in 1 2; do
    run_cli
    run_gnuplot
done
i=0
while [ "$i" -lt "$runs" ]; do
    time_ms run_cli >>"$work/cli.ms"
    time_ms run_gnuplot >>"$work/gnuplot.ms"
    i=$((i + 1))
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fastest() { sort -n "$1" | head -n 1; }

cli_ms=$(median "$work/cli.ms")
gnuplot_ms=$(median "$work/gnuplot.ms")
echo "plot_vs_gnuplot: $points points to a ${size_w}x${size_h} PNG, $runs runs each, whole process"
printf '  %-22s median %8.1f ms   fastest %8.1f ms\n' "quorvane-cli plot" "$cli_ms" \
    "$(fastest "$work/cli.ms")"
printf '  %-22s median %8.1f ms   fastest %8.1f ms\n' "gnuplot ($terminal)" "$gnuplot_ms" \
    "$(fastest "$work/gnuplot.ms")"
awk -v a="$cli_ms" -v b="$gnuplot_ms" -v c="$(fastest "$work/cli.ms")" \
    -v d="$(fastest "$work/gnuplot.ms")" \
    'BEGIN { printf "  ratio quorvane-cli / gnuplot: %.2f (medians), %.2f (fastest runs)\n", a / b, c / d }'
