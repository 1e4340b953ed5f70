#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer
# (build/fuzz) and runs one of them:
#   [MORVANE_FUZZ_WORKERS=N] [MORVANE_FUZZ_JOBS=N] scripts/fuzz.sh TARGET [SECONDS] [libFuzzer options...]
# TARGET: any target that fuzz/CMakeLists.txt builds (the usage line lists them); SECONDS: 600 by
# default. Options after SECONDS go to libFuzzer and override the script's own (e.g. -runs=10000000,
# -entropic=1). MORVANE_FUZZ_JOBS=N compiles with N jobs (2 by default). MORVANE_FUZZ_WORKERS=N runs N
# fuzzing processes side by side for SECONDS each, sharing the corpus, so that their executions add up;
# their logs are build/fuzz/logs/TARGET/fuzz-K.log.
# A plain run (and each worker) stops at its first finding: a crash, a leak or an input slower than one
# second. Its reproducer is left in build/fuzz/crashes/TARGET, and the script names it as the run ends.
# To go on past findings instead, pass -fork=N -ignore_crashes=1 (fork mode restarts short jobs, costly
# in its first minutes; timeouts and running out of memory are gone past in that mode anyway): every
# finding then leaves its reproducer, and the script names them all at the end.
# A dictionary is passed where fuzz/dict/TARGET.dict exists. The run starts from the target's committed
# seeds (fuzz/corpus/TARGET) and, for the parsing targets, expressions of the shared benchmark corpus;
# new inputs collect in build/fuzz/corpus/TARGET. A reproducer replays with
# build/fuzz/fuzz/fuzz_TARGET FILE; once the fault is fixed, copy it to fuzz/crashes/TARGET, where the
# test build replays it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The targets are those fuzz/CMakeLists.txt declares, so that a new one needs no second list here.
mapfile -t targets < <(sed -n 's/^morvane_fuzz_target(\([a-z0-9_]*\) .*/\1/p' "$root/fuzz/CMakeLists.txt")
target=${1:-}
if [[ -z "$target" || ! " ${targets[*]} " =~ " $target " ]]; then
  echo "usage: $0 {$(IFS='|'; echo "${targets[*]}")} [SECONDS] [libFuzzer options...]" >&2
  exit 2
fi
seconds=${2:-600}
shift $(( $# < 2 ? $# : 2 ))
"$root/scripts/setup.sh"

build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O2" -DMORVANE_SANITIZE=ON -DMORVANE_FUZZ=ON -DMORVANE_TESTS=OFF >/dev/null
ninja -C "$build" -j "${MORVANE_FUZZ_JOBS:-2}" "fuzz_$target"

work="$build/corpus/$target"
crashes="$build/crashes/$target"
mkdir -p "$work" "$crashes"
seeds=("$root/fuzz/corpus/$target")
bench="${MORVANE_BENCH_DIR:-$root/../shared/bench}"
if [[ ( "$target" == parser || "$target" == shapes || "$target" == numbers ) && -f "$bench/expressions-1mb.txt" ]]; then
  # Every 200th expression of the shared corpus, as an expression (mode byte 0) for the parser and the
  # shapes target and as an expression with best-matching paths (mode byte 0x14) for the numbers target.
  benchSeeds="$build/seeds/$target"
  if [[ ! -d "$benchSeeds" ]]; then
    mkdir -p "$benchSeeds"
    mode='\x00'
    [[ "$target" == numbers ]] && mode='\x14'
    awk 'NR % 200 == 0' "$bench/expressions-1mb.txt" | head -n 400 | {
      n=0
      while IFS= read -r line; do
        { printf "$mode"; printf '%s' "$line"; } >"$benchSeeds/bench-$n"
        n=$((n + 1))
      done
    }
  fi
  seeds+=("$benchSeeds")
fi

# Freed memory is not handed back to the system on the way: its madvise calls stall single inputs past
# the one-second limit on a busy machine. A small quarantine (a freed block waits for 16 MB of others
# to be freed before it is reused, 256 MB by default) keeps the heap in pages already touched: faults
# on fresh pages took most of an input's time (masks and numbers ran at half the rate or less).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:allocator_release_to_os_interval_ms=-1:quarantine_size_mb=16"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
options=()
# A dictionary only where the target has one.
if [[ -f "$root/fuzz/dict/$target.dict" ]]; then options+=(-dict="$root/fuzz/dict/$target.dict"); fi
# Program files are longer than expressions and masks.
maxLen=4096
if [[ "$target" == loader ]]; then
  maxLen=16384
  # A loaded program touches some 30,000 coverage features; libFuzzer's entropic schedule keeps a
  # frequency for each on every input, a third or more of the loader's time. The plain schedule.
  options+=(-entropic=0)
elif [[ "$target" == dom ]]; then
  # Some document seeds are 10 KB.
  maxLen=16384
fi
if [[ -n "${MORVANE_FUZZ_WORKERS:-}" ]]; then
  # Each worker writes its log into the current directory.
  mkdir -p "$build/logs/$target"
  cd "$build/logs/$target"
  options+=(-jobs="$MORVANE_FUZZ_WORKERS" -workers="$MORVANE_FUZZ_WORKERS")
  echo "$MORVANE_FUZZ_WORKERS workers; logs in $build/logs/$target" >&2
fi
# The reproducers this run writes are those newer than the stamp.
stamp="$build/crashes/.start-$target"
touch "$stamp"
status=0
"$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=4096 -max_len="$maxLen" \
  -print_final_stats=1 -artifact_prefix="$crashes/" "${options[@]}" "$@" \
  "$work" "${seeds[@]}" || status=$?
mapfile -t found < <(find "$crashes" -maxdepth 1 -type f -newer "$stamp" ! -name '.*' | sort)
rm -f "$stamp"
if ((${#found[@]})); then
  echo >&2
  echo "fuzz.sh: the run found ${#found[@]} input(s) that fail; the reproducers:" >&2
  printf '  %s\n' "${found[@]}" >&2
  echo "Replay one with $build/fuzz/fuzz_$target FILE; once fixed, copy it to $root/fuzz/crashes/$target." >&2
elif ((status != 0)); then
  echo "fuzz.sh: $target stopped with status $status and left no reproducer" >&2
fi
exit "$status"
