#!/usr/bin/env bash
# Compares loading a program file with libxml2 reading it alone, fairly on a busy machine:
#   scripts/load-ratio.sh [rounds] [file]      (defaults: 15 rounds, the shared big-program.xml)
# Each round takes 5 samples of each, back to back, so both see the same load: 5 runs of
# `xmllint --noout --timing` and 5 repetitions of the loader benchmark (a few loads each, their mean,
# after loads for warm-up, as the benchmark itself measures). The minimum and median of all samples
# of each and their ratios are printed; the minimum is the figure least disturbed by other work on
# the machine.
# The benchmark is taken from build/bench (built here when missing) or from $MORVANE_LOADER_BENCH.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-15}
samples=5
file=${2:-${MORVANE_BENCH_DIR:-$root/../shared/bench}/big-program.xml}
[[ -r $file ]] || { echo "load-ratio: cannot read $file" >&2; exit 2; }
file=$(cd "$(dirname "$file")" && pwd)/$(basename "$file")
command -v xmllint >/dev/null || { echo "load-ratio: xmllint is not installed (libxml2-utils)" >&2; exit 2; }

bench=${MORVANE_LOADER_BENCH:-$root/build/bench/bench/ProgramLoaderBench}
if [[ ! -x $bench ]]; then
  (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench -j 2 --target ProgramLoaderBench >&2)
fi

# The benchmark reads the file named big-program.xml in MORVANE_BENCH_DIR.
[[ $(basename "$file") == big-program.xml ]] || { echo "load-ratio: the benchmark reads big-program.xml only" >&2; exit 2; }
export MORVANE_BENCH_DIR=$(dirname "$file")

xml=() load=()
for ((i = 1; i <= rounds; i++)); do
  # "Parsing took N ms" is libxml2's own parse of the file, without process start and file read.
  x=($(for ((k = 0; k < samples; k++)); do
         xmllint --noout --timing "$file" 2>&1 | sed -n 's/^Parsing took \([0-9.]*\) ms.*/\1/p'
       done))
  ((${#x[@]} == samples)) || { echo "load-ratio: xmllint gave no timing" >&2; exit 1; }
  # Real time per load in ms of each repetition, from the benchmark's CSV (name,iterations,real_time,...).
  b=($("$bench" --benchmark_filter='^BM_ProgramLoaderBigProgram$' --benchmark_min_time=0.1 --benchmark_min_warmup_time=0.1 \
         --benchmark_repetitions=$samples --benchmark_report_aggregates_only=false --benchmark_format=csv \
         2>/dev/null | awk -F, '/BM_ProgramLoaderBigProgram"?,/ {print $3}'))
  ((${#b[@]} == samples)) || { echo "load-ratio: the benchmark gave no figure" >&2; exit 1; }
  xml+=("${x[@]}") load+=("${b[@]}")
  printf 'round %2d: xmllint %s ms   loader %s ms\n' "$i" "$(printf '%.0f ' "${x[@]}")" "$(printf '%.1f ' "${b[@]}")"
done

stats() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
  m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f %.2f\n", v[1], m }'; }
read -r xmin xmed < <(stats "${xml[@]}")
read -r lmin lmed < <(stats "${load[@]}")
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'xmllint --noout: min %7.2f ms  median %7.2f ms\n' "$xmin" "$xmed"
printf 'program loader:  min %7.2f ms  median %7.2f ms\n' "$lmin" "$lmed"
awk -v a="$lmin" -v b="$xmin" -v c="$lmed" -v d="$xmed" \
  'BEGIN { printf "ratio loader/xmllint: of the minima %.2fx  of the medians %.2fx  (goal 2x)\n", a / b, c / d }'
