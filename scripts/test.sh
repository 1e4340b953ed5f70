#!/usr/bin/env bash
# Builds Morvane with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test, builds the
# tests that start threads with ThreadSanitizer and runs them, and makes sure the optimised benchmarks
# still build. The build directories are those of CMakePresets.json: build/test, build/tsan, build/bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cd "$root"
jobs=$(nproc)
for preset in test tsan bench; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
ctest --preset test -j "$jobs"
ctest --preset tsan -j "$jobs"
