#!/usr/bin/env bash
# Installs every Debian package that building and testing Morvane needs. Idempotent: it only calls
# apt-get when something is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libicu-dev libblkid-dev libsystemd-dev libxml2-dev libx11-dev
  e2fsprogs
  # The desktop front end: Qt 6 Widgets, a font for offscreen rendering, an X server for window tests.
  qt6-base-dev fonts-dejavu-core xvfb xauth
  # Its global hot key (XCB; its test presses keys through XTest) and device arrival (udev).
  libxcb1-dev libxcb-xtest0-dev libudev-dev
  # The service backend's test: a private bus with a mock of systemd's manager.
  dbus python3-dbusmock
  # Fuzzing: clang with libFuzzer and its sanitizer runtimes.
  clang libclang-rt-dev
  # The peers that the benchmarks in bench/ run beside Morvane: Lua 5.4 and xmllint.
  lua5.4 libxml2-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
