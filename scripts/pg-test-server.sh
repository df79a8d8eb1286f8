#!/usr/bin/env bash
# A throw-away PostgreSQL server for the database tests, run by CTest before and after them.
#   pg-test-server.sh start STATE [PORT]
#                                   a new cluster in a temporary folder, on a free loopback port
#                                   (PORT when given, e.g. one the system just assigned);
#                                   writes STATE/connection (the tests' connection string), or
#                                   STATE/skipped with the reason when no server can be started
#                                   (the tests then skip, saying why; this never fails the run)
#   pg-test-server.sh restart STATE starts the server of STATE again on its port, after a crash
#                                   (kill -9) once the old server's processes are gone
#   pg-test-server.sh stop STATE    stops the server and removes its folder
# Run as root (as CI does), the server runs as "nobody": PostgreSQL refuses to run as root.
set -uo pipefail
command=${1:-}
state=${2:-}
given_port=${3:-}
[ -n "$state" ] || { echo "usage: $0 start|stop STATE_DIR" >&2; exit 2; }

as_server_user=()
if [ "$(id -u)" -eq 0 ]; then as_server_user=(runuser -u nobody --); fi

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)

stop_server() {
  [ -f "$state/data-dir" ] || return 0
  local data
  data=$(cat "$state/data-dir")
  if [ -f "$data/cluster/postmaster.pid" ]; then
    "${as_server_user[@]}" "$bindir/pg_ctl" -D "$data/cluster" -m immediate -w stop >/dev/null 2>&1
  fi
  rm -rf "$data"
  rm -f "$state/data-dir" "$state/connection"
}

# Durability settings off: the server and its data are thrown away after the run.
start_cluster() {
  "${as_server_user[@]}" "$bindir/pg_ctl" -D "$1/cluster" -w -t 30 -l "$1/server.log" \
      -o "-p $2 -c listen_addresses=127.0.0.1 -c unix_socket_directories=$1 -c fsync=off \
          -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
      start >/dev/null 2>&1
}

case $command in
start)
  stop_server
  rm -rf "$state"
  mkdir -p "$state"
  skip() {
    echo "$*" >"$state/skipped"
    echo "PostgreSQL tests will be skipped: $*"
    exit 0
  }
  [ -n "$bindir" ] && [ -x "$bindir/initdb" ] || skip "no PostgreSQL server is installed (scripts/install-deps.sh installs it)"
  # Outside the build folder: the server's user must reach it whoever owns the tree.
  data=$(mktemp -d "${TMPDIR:-/tmp}/horvane-pg.XXXXXX") || skip "no temporary folder"
  echo "$data" >"$state/data-dir"
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  printf '%s\n' "$password" >"$data/pwfile"
  if [ ${#as_server_user[@]} -gt 0 ]; then chown -R nobody "$data"; fi
  if ! "${as_server_user[@]}" "$bindir/initdb" -D "$data/cluster" -U horvane --pwfile="$data/pwfile" \
      --auth-host=scram-sha-256 --auth-local=trust -E UTF8 --locale=C.UTF-8 --no-sync \
      >"$data/initdb.log" 2>&1; then
    skip "initdb failed: $(tail -n 3 "$data/initdb.log" | tr '\n' ' ')"
  fi
  rm -f "$data/pwfile"
  started=
  for _ in 1 2 3 4 5; do
    port=${given_port:-$((20000 + RANDOM % 30000))}
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then   # taken
      [ -z "$given_port" ] || break
      continue
    fi
    if start_cluster "$data" "$port"; then
      started=1
      break
    fi
    [ -z "$given_port" ] || break
  done
  [ -n "$started" ] || skip "the server did not start: $(tail -n 3 "$data/server.log" 2>/dev/null | tr '\n' ' ')"
  if ! "${as_server_user[@]}" "$bindir/createdb" -h "$data" -p "$port" -U horvane horvane >"$data/createdb.log" 2>&1; then
    stop_server
    skip "createdb failed: $(cat "$data/createdb.log" 2>/dev/null)"
  fi
  echo "Provider=QPSQL;Data Source=127.0.0.1:$port/horvane;User ID=horvane;Password=$password" >"$state/connection"
  echo "PostgreSQL test server on 127.0.0.1:$port ($("$bindir/postgres" --version))"
  ;;
restart)
  data=$(cat "$state/data-dir") || exit 1
  port=$(sed -n 's|.*:\([0-9]*\)/.*|\1|p' "$state/connection")
  # A killed server's children may still hold its shared memory for a moment.
  for _ in $(seq 1 100); do
    start_cluster "$data" "$port" && exit 0
    sleep 0.1
  done
  echo "the server did not start again: $(tail -n 3 "$data/server.log" 2>/dev/null | tr '\n' ' ')" >&2
  exit 1
  ;;
stop)
  stop_server
  ;;
*)
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 2
  ;;
esac
