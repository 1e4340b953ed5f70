#!/usr/bin/env bash
# Compares loading a program file with libxml2 reading it alone, like with like, fairly on a busy
# machine:
#   scripts/load-ratio.sh [rounds] [file]      (defaults: 5 rounds, the shared big-program.xml)
#   warm:    the program loader made once, loading the file again and again (ProgramLoaderBench), against
#            `xmllint --noout --repeat` (100 parses in one process), per load;
#   process: `morvane -CloseAfterLoad file` against `xmllint --noout file` (ProcessBench), whole
#            processes, cold against cold.
# Both benchmarks run their peer interleaved with their own runs and compare CPU times (user + system),
# so that both sides see the same load. Each round gives the ratios of the minima and of the medians;
# the script prints the least and the median of those over the rounds, with the load average.
# The benchmarks are taken from build/bench (built here when missing) or from $MORVANE_BENCH_BIN.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
file=${2:-${MORVANE_BENCH_DIR:-$root/../shared/bench}/big-program.xml}
[[ -r $file ]] || { echo "load-ratio: cannot read $file" >&2; exit 2; }
file=$(cd "$(dirname "$file")" && pwd)/$(basename "$file")
command -v xmllint >/dev/null || { echo "load-ratio: xmllint is not installed (libxml2-utils)" >&2; exit 2; }

bin=${MORVANE_BENCH_BIN:-$root/build/bench/bench}
if [[ ! -x $bin/ProgramLoaderBench || ! -x $bin/ProcessBench ]]; then
  (cd "$root" && cmake --preset bench >/dev/null &&
    cmake --build --preset bench -j 2 --target ProgramLoaderBench ProcessBench >&2)
fi

# The benchmarks read the file named big-program.xml in MORVANE_BENCH_DIR.
[[ $(basename "$file") == big-program.xml ]] || { echo "load-ratio: the benchmarks read big-program.xml only" >&2; exit 2; }
export MORVANE_BENCH_DIR=$(dirname "$file")

# The value of counter $2 in the console line of benchmark $1 read from standard input.
counter() { grep "^$1" | grep -o "[[:space:]]$2=[0-9.e+-]*" | head -1 | cut -d= -f2; }

wmin=() wmed=() pmin=() pmed=() wms=() xms=() pms=() lms=()
for ((i = 1; i <= rounds; i++)); do
  w=$("$bin/ProgramLoaderBench" --benchmark_filter='^BM_ProgramLoaderBigProgram$' --benchmark_min_time=1 2>/dev/null)
  p=$("$bin/ProcessBench" --benchmark_filter='^BM_BigProgramLoadProcess' 2>/dev/null)
  wmin+=("$(counter BM_ProgramLoaderBigProgram x_xmllint_repeat_min <<<"$w")")
  wmed+=("$(counter BM_ProgramLoaderBigProgram x_xmllint_repeat_median <<<"$w")")
  wms+=("$(counter BM_ProgramLoaderBigProgram cpu_ms_min <<<"$w")")
  xms+=("$(counter BM_ProgramLoaderBigProgram xmllint_repeat_cpu_ms_min <<<"$w")")
  pmin+=("$(counter BM_BigProgramLoadProcess x_xmllint_min <<<"$p")")
  pmed+=("$(counter BM_BigProgramLoadProcess x_xmllint_median <<<"$p")")
  pms+=("$(counter BM_BigProgramLoadProcess cpu_ms_min <<<"$p")")
  lms+=("$(counter BM_BigProgramLoadProcess xmllint_cpu_ms_min <<<"$p")")
  for v in "${wmin[-1]}" "${pmin[-1]}"; do
    [[ -n $v ]] || { echo "load-ratio: a benchmark gave no ratio" >&2; exit 1; }
  done
  printf 'round %2d: warm %6.2f ms vs xmllint --repeat %5.2f ms (x%.2f)   process %6.1f ms vs xmllint %5.1f ms (x%.2f)\n' \
    "$i" "${wms[-1]}" "${xms[-1]}" "${wmin[-1]}" "${pms[-1]}" "${lms[-1]}" "${pmin[-1]}"
done

stats() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
  m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f %.2f\n", v[1], m }'; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
read -r a b < <(stats "${wmin[@]}")
read -r c d < <(stats "${wmed[@]}")
printf 'warm loader / xmllint --repeat:  ratio of the minima: least %.2fx, median %.2fx; of the medians: least %.2fx, median %.2fx  (goal 4x)\n' "$a" "$b" "$c" "$d"
read -r a b < <(stats "${pmin[@]}")
read -r c d < <(stats "${pmed[@]}")
printf 'morvane -CloseAfterLoad / xmllint --noout (processes):  ratio of the minima: least %.2fx, median %.2fx; of the medians: least %.2fx, median %.2fx  (goal 1.5x)\n' "$a" "$b" "$c" "$d"
