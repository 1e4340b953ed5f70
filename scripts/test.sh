#!/usr/bin/env bash
# Builds Morvane with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test, builds the
# tests that start threads with ThreadSanitizer and runs them. The benchmark programs are built in the
# sanitizer build and each is run once (scripts/bench-smoke.sh), so that they still compile and run
# clean; their figures come from the optimised `bench` preset, by hand. The build directories are those
# of CMakePresets.json: build/test, build/tsan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cd "$root"
jobs=$(nproc)
for preset in test tsan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
ctest --preset test -j "$jobs"
ctest --preset tsan -j "$jobs"
"$root/scripts/bench-smoke.sh" build/test/bench
