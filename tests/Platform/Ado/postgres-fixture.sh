#!/usr/bin/env bash
# A PostgreSQL server for the database tests:
#   postgres-fixture.sh start DIR   makes a cluster in a directory of its own under the system's temporary
#                                   directory, starts it on a free loopback port with its socket there, and
#                                   writes the ODBC connection string to DIR/connection
#   postgres-fixture.sh stop DIR    stops it and removes both directories
# As root (CI) the server runs as the postgres user that the package creates: PostgreSQL refuses root.
# That user is handed nothing inside DIR, which lies in the build tree: a checkout in a private
# directory (a 0700 home) would shut the server out. Its directory is made by mktemp (mode 0700), owned
# by the server's user alone, and named in DIR/serverdir so that stop (or the next start) removes it.
# The password is made afresh for each start; it lives in the server's directory and in DIR/connection,
# each readable by its owner alone.
set -euo pipefail
umask 077
action=$1
dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/initdb" ] || { echo "postgres-fixture: no initdb under /usr/lib/postgresql" >&2; exit 1; }
as_server() {
  # From /: the server's user may not enter the working directory (the build tree).
  if [ "$(id -u)" = 0 ]; then (cd / && runuser -u postgres -- "$@"); else "$@"; fi
}

# Stops the server of the directory that DIR/serverdir names, if any, and removes that directory.
# Only a directory that this script made is removed.
remove_server() {
  local srv
  [ -f "$dir/serverdir" ] || return 0
  srv=$(cat "$dir/serverdir")
  case $srv in
  */morvane-postgres-??????) ;;
  *) echo "postgres-fixture: $dir/serverdir names $srv, which this script did not make" >&2; return 1 ;;
  esac
  if [ -f "$srv/data/postmaster.pid" ]; then as_server "$bin/pg_ctl" -D "$srv/data" -m "$1" -w stop >/dev/null || true; fi
  rm -rf "$srv"
  rm -f "$dir/serverdir"
}

case $action in
start)
  remove_server immediate
  rm -rf "$dir"
  mkdir -p "$dir"
  srv=$(mktemp -d "${TMPDIR:-/tmp}/morvane-postgres-XXXXXX")
  printf '%s\n' "$srv" >"$dir/serverdir"
  # A start that fails leaves nothing behind: no server, no directory.
  trap 'remove_server immediate' ERR
  head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$srv/password"
  if [ "$(id -u)" = 0 ]; then chown -R postgres: "$srv"; fi
  as_server "$bin/initdb" -D "$srv/data" -U morvane --auth=scram-sha-256 --pwfile="$srv/password" \
    -E UTF8 --locale=C.UTF-8 >"$srv/initdb.log" 2>&1 || { cat "$srv/initdb.log" >&2; false; }
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  as_server "$bin/pg_ctl" -D "$srv/data" -l "$srv/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $srv -c fsync=off" start >/dev/null ||
    { cat "$srv/server.log" >&2; false; }
  printf 'Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=%s;Database=postgres;BoolsAsChar=0;UID=morvane;PWD=%s' \
    "$port" "$(cat "$srv/password")" >"$dir/connection"
  chmod 600 "$dir/connection"
  ;;
stop)
  remove_server fast
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
