#!/usr/bin/env bash
# Runs every benchmark program in the given folder for one iteration of each benchmark and fails when
# one fails or reports an error: a smoke test of the programs, not a measurement. A benchmark whose
# corpus lies outside the source tree and is not there reports it "not found": that is no failure.
#   scripts/bench-smoke.sh build/test/bench
set -euo pipefail
dir=${1:?usage: bench-smoke.sh <folder of benchmark programs>}
# The programs keep their fixtures for the whole run on purpose: no leak check.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1
# Cases with a fixed count of iterations run one (bench/SmokeRun.h).
export MORVANE_BENCH_SMOKE=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
programs=()
for p in "$dir"/*Bench; do
  [ -x "$p" ] && programs+=("$p")
done
if ((${#programs[@]} == 0)); then
  echo "bench-smoke: no benchmark programs in $dir" >&2
  exit 1
fi
run() {
  local p=$1 out=$2/$(basename "$1").txt
  if "$p" --benchmark_min_time=0 >"$out" 2>&1 && ! grep 'ERROR OCCURRED' "$out" | grep -qv "not found"; then
    echo "bench-smoke: $(basename "$p") passed"
  else
    echo "bench-smoke: $(basename "$p") FAILED" >&2
    cat "$out" >&2
    return 1
  fi
}
export -f run
printf '%s\n' "${programs[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run "$1" "$2"' _ {} "$log"
