#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster on loopback for the server tests.
#
#   eval "$(bash scripts/pg-cluster.sh start)"   # prints the export lines
#   eval "$(bash scripts/pg-cluster.sh start --fsync)"   # the same, durable writes
#   bash scripts/pg-cluster.sh stop              # stops it and removes its folder
#   bash scripts/pg-cluster.sh stop-server [fast|immediate]  # stops the server only
#   bash scripts/pg-cluster.sh start-server      # starts it again, same port and data
#
# stop-server and start-server restart the server under its clients (a
# restart, or with "immediate" a crash); TRELVANO_PG_STATE names another
# state file, so a test can do that to a cluster of its own.
#
# `start` makes a cluster in a temporary folder on a free port, with the role
# "sysdba" (password "plumbgate", the connection's defaults) and the database
# "trelvano", and writes an odbc.ini that defines the data source "TRELVANO"
# on the "PostgreSQL Unicode" driver. It does not export ODBCINI: tests choose
# their own odbc.ini; they find this one in TRELVANO_TEST_ODBCINI.
#
# The tests' cluster runs with fsync off: a throwaway cluster need not
# survive a power cut, and the tests run faster. `--fsync` keeps PostgreSQL's
# default (fsync and synchronous_commit on), as a production server runs, for
# the throughput figures of the benchmarks.
set -euo pipefail

PGBIN=${PGBIN:-/usr/lib/postgresql/15/bin}
# One cluster per checkout: the state lives in its build folder.
ROOT=$(cd "$(dirname "$0")/.." && pwd)
STATE=${TRELVANO_PG_STATE:-$ROOT/build/.pg-cluster.state}
ROLE=sysdba
PASSWORD=plumbgate
DBNAME=trelvano
ODBC_DRIVER_LIB=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

free_port() {
  python3 - <<'EOF'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
EOF
}

start() {
  local durability="-c fsync=off"
  case "${1:-}" in
    "") ;;
    --fsync) durability="-c fsync=on -c synchronous_commit=on" ;;
    *) echo "usage: $0 start [--fsync]" >&2; exit 2 ;;
  esac
  # A cluster left over from an interrupted run goes first.
  [ -f "$STATE" ] && stop
  mkdir -p "$(dirname "$STATE")"
  local dir port
  dir=$(mktemp -d "${TMPDIR:-/tmp}/trelvano-pg.XXXXXX")
  chmod 755 "$dir"
  mkdir "$dir/data" "$dir/run"
  printf '%s\n' "$PASSWORD" >"$dir/pwfile"
  if [ "$(id -u)" -eq 0 ]; then
    chown -R postgres:postgres "$dir/data" "$dir/run" "$dir/pwfile"
  fi
  as_owner "$PGBIN/initdb" -D "$dir/data" -U "$ROLE" --pwfile="$dir/pwfile" \
    --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }

  # Tests run in parallel and each makes its own database.
  local tries=0
  while :; do
    port=$(free_port)
    if as_owner "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/run/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $dir/run -c max_connections=200 $durability" \
      start >/dev/null 2>&1; then
      break
    fi
    tries=$((tries + 1))
    if [ $tries -ge 5 ]; then
      cat "$dir/run/server.log" >&2 || true
      exit 1
    fi
  done

  PGPASSWORD=$PASSWORD "$PGBIN/psql" -h 127.0.0.1 -p "$port" -U "$ROLE" -d postgres -qAt \
    -c "create database $DBNAME" >/dev/null

  cat >"$dir/odbc.ini" <<EOF
[ODBC Data Sources]
TRELVANO = PostgreSQL Unicode

[TRELVANO]
Description = Trelvano test cluster
Driver = PostgreSQL Unicode
Servername = 127.0.0.1
Port = $port
Database = $DBNAME
Username = $ROLE
Password = $PASSWORD
EOF
  printf 'DIR=%q\nPORT=%q\nDURABILITY=%q\n' "$dir" "$port" "$durability" >"$STATE"

  printf 'export TRELVANO_TEST_ODBCINI=%q\n' "$dir/odbc.ini"
  printf 'export TRELVANO_TEST_PG_PORT=%q\n' "$port"
  printf 'export TRELVANO_TEST_PG_DRIVER=%q\n' "$ODBC_DRIVER_LIB"
  printf 'export TRELVANO_REQUIRE_SERVER=1\n'
}

stop() {
  [ -f "$STATE" ] || exit 0
  # shellcheck disable=SC1090
  . "$STATE"
  as_owner "$PGBIN/pg_ctl" -D "$DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$DIR"
  rm -f "$STATE"
}

stop_server() {
  local mode=${1:-fast}
  [ -f "$STATE" ] || { echo "no cluster" >&2; exit 1; }
  # shellcheck disable=SC1090
  . "$STATE"
  as_owner "$PGBIN/pg_ctl" -D "$DIR/data" -m "$mode" -w -t 60 stop >/dev/null
}

start_server() {
  [ -f "$STATE" ] || { echo "no cluster" >&2; exit 1; }
  # shellcheck disable=SC1090
  . "$STATE"
  as_owner "$PGBIN/pg_ctl" -D "$DIR/data" -l "$DIR/run/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $PORT -k $DIR/run -c max_connections=200 ${DURABILITY:--c fsync=off}" \
    start >/dev/null
}

case "${1:-}" in
  start) shift; start "$@" ;;
  stop) stop ;;
  stop-server) shift; stop_server "$@" ;;
  start-server) start_server ;;
  *) echo "usage: $0 start [--fsync] | stop | stop-server [fast|immediate] | start-server" >&2; exit 2 ;;
esac
