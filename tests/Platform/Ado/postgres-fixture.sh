#!/usr/bin/env bash
# A PostgreSQL server for the database tests, in a directory of the build's test area:
#   postgres-fixture.sh start DIR   makes a cluster in DIR/data, starts it on a free loopback port with its
#                                   socket in DIR, and writes the ODBC connection string to DIR/connection
#   postgres-fixture.sh stop DIR    stops it and removes DIR
# The password is made afresh for each start and lives only in DIR (readable by the owner alone). As
# root (CI) the server runs as the postgres user that the package creates: PostgreSQL refuses root.
set -euo pipefail
umask 077
action=$1
dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/initdb" ] || { echo "postgres-fixture: no initdb under /usr/lib/postgresql" >&2; exit 1; }
as_server() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case $action in
start)
  if [ -f "$dir/data/postmaster.pid" ]; then as_server "$bin/pg_ctl" -D "$dir/data" -m immediate stop || true; fi
  rm -rf "$dir"
  # The test area above DIR is shared with tests that run as other users: it must stay open to them.
  (umask 022 && mkdir -p "$(dirname "$dir")")
  mkdir -p "$dir"
  chmod 700 "$dir"
  head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$dir/password"
  if [ "$(id -u)" = 0 ]; then chown -R postgres: "$dir"; fi
  as_server "$bin/initdb" -D "$dir/data" -U morvane --auth=scram-sha-256 --pwfile="$dir/password" \
    -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off" start >/dev/null ||
    { cat "$dir/server.log" >&2; exit 1; }
  printf 'Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=%s;Database=postgres;BoolsAsChar=0;UID=morvane;PWD=%s' \
    "$port" "$(cat "$dir/password")" >"$dir/connection"
  chmod 600 "$dir/connection"
  ;;
stop)
  if [ -f "$dir/data/postmaster.pid" ]; then as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null; fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
