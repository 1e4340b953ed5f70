#!/usr/bin/env bash
# Installs every Debian package that building and testing Morvane needs. Idempotent and quiet: it only
# calls apt-get when something is missing, installs only what is missing and upgrades nothing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libicu-dev libblkid-dev libsystemd-dev libxml2-dev libx11-dev
  # Simulated keyboard and mouse (XTest); its tests read the clipboard with xclip.
  libxtst-dev xclip
  # The firewall's nftables backend, which reads nft's listings with a JSON library; its test lists the
  # table with nft inside unshare --net.
  libnftables-dev nftables nlohmann-json3-dev
  e2fsprogs
  # PNG images deflate through zlib; libpng checks their files in the tests and the benchmark.
  zlib1g-dev libpng-dev
  # The XML document layer: XSLT over libxml2.
  libxslt1-dev
  # The desktop front end: Qt 6 Widgets, a font for offscreen rendering, an X server for window tests.
  qt6-base-dev fonts-dejavu-core xvfb xauth
  # Its global hot key (XCB; its test presses keys through XTest) and device arrival (udev).
  libxcb1-dev libxcb-xtest0-dev libudev-dev
  # The service backend's test: a private bus with a mock of systemd's manager.
  dbus python3-dbusmock
  # Databases: the ODBC driver manager, the SQLite driver (the embedded default), the PostgreSQL driver
  # and a server for its tests, and the sqlite3 shell the benchmark compares with.
  unixodbc-dev unixodbc libsqliteodbc odbc-postgresql postgresql sqlite3
  # Mail: TLS for the SMTP client, and for its tests a loopback SMTP server and certificates.
  libssl-dev openssl python3-aiosmtpd
  # International domain names in mail addresses (IDNA).
  libidn2-dev
  # Fuzzing: clang with libFuzzer and its sanitizer runtimes.
  clang libclang-rt-dev
  # The peers that the benchmarks in bench/ run beside Morvane: Lua 5.4 and xmllint.
  lua5.4 libxml2-utils
  # The working-copy revision object runs svn; its tests make repositories with svnadmin.
  subversion
)
# One query for all of them: the installed ones are the lines whose status ends in "installed".
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$NF == "installed" { printf "%s ", $1 }' || true)"
missing=()
for p in "${packages[@]}"; do
  [[ $installed == *" $p "* ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # apt's output is shown only when it fails.
  log=$(mktemp)
  if ! { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "setup.sh: installing ${missing[*]} failed" >&2
    exit 1
  fi
  rm -f "$log"
fi
