#!/usr/bin/env bash
# Builds morvane (optimised) when needed and runs a program file in a batch run:
#   scripts/run.sh program.xml [more options, e.g. -ReportPath reports -Var Name Value]
# Errors go to standard error; the exit code tells a command-line error (2), a failed load (3) or a
# failed run (1) from success (0).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if (($# == 0)); then
  echo "usage: scripts/run.sh program.xml [options]" >&2
  exit 2
fi
"$root/scripts/setup.sh" >&2
(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release -j 2 --target morvane >&2)
exec "$root/build/release/src/morvane" -Execute -CloseOnTerminate "$@"
