#!/usr/bin/env bash
# Builds Morvane (optimised) and runs a program file with it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release -j "$(nproc)")
exe="$root/build/release/src/morvane"
if [ -x "$exe" ]; then
  exec "$exe" "$@"
fi
echo "morvane: the script engine is not built yet; the libraries were built in build/release." >&2
exit 2
