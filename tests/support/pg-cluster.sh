#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests, on loopback only, in a folder of its own:
#   pg-cluster.sh start NAME  creates and starts it in $TMPDIR/NAME (/tmp/NAME without TMPDIR); writes
#                             its env file there (host, port, database, user, password)
#   pg-cluster.sh stop NAME   stops it and removes the folder, and so the servers named NAME-own-*
#   pg-cluster.sh pause NAME  stops the server as an office's administrator would, keeping its folder
#   pg-cluster.sh resume NAME starts a paused server again on the same port
# As root (CI) the server runs as the postgres user, which PostgreSQL requires.
set -euo pipefail
action="${1:?usage: pg-cluster.sh start|stop|pause|resume NAME}"
name="${2:?usage: pg-cluster.sh start|stop|pause|resume NAME}"
case "$name" in */* | .*) echo "NAME is a plain folder name" >&2; exit 2 ;; esac
# Under the temporary folder, which the postgres user can reach wherever the build lies.
dir="${TMPDIR:-/tmp}/$name"
bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
[ -x "$bindir/initdb" ] || { echo "找不到 PostgreSQL 服务器程序（请安装 postgresql）" >&2; exit 1; }

as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

start_server() {
  as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
    -o "-c listen_addresses=127.0.0.1 -p $1 -k $dir -c fsync=off -c max_connections=60" start >/dev/null 2>&1
}

case "$action" in
start)
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_server "$bindir/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  password="t$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
  printf '%s\n' "$password" >"$dir/pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/pwfile"
  as_server "$bindir/initdb" -D "$dir/data" -U kelvane_admin --pwfile="$dir/pwfile" -A scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  rm -f "$dir/pwfile"
  # A free port on loopback: the first the server can take.
  for attempt in $(seq 1 20); do
    port=$((20000 + RANDOM % 20000))
    if start_server "$port"; then
      break
    fi
    port=""
  done
  [ -n "$port" ] || { echo "无法启动测试用的 PostgreSQL 服务器，见 $dir/server.log" >&2; exit 1; }
  {
    echo "host=127.0.0.1"
    echo "port=$port"
    echo "database=postgres"
    echo "user=kelvane_admin"
    echo "password=$password"
  } >"$dir/env"
  chmod 600 "$dir/env"
  ;;
stop)
  # With the servers that tests started of their own beside it (NAME-own-*): one whose test crashed
  # before removing it is not left running.
  for each in "$dir" "$dir"-own-*; do
    [ -d "$each" ] || continue
    if [ -f "$each/data/postmaster.pid" ]; then
      as_server "$bindir/pg_ctl" -D "$each/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$each"
  done
  ;;
pause)
  as_server "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
  ;;
resume)
  port="$(sed -n 's/^port=//p' "$dir/env")"
  start_server "$port" || { echo "无法重新启动测试用的 PostgreSQL 服务器，见 $dir/server.log" >&2; exit 1; }
  ;;
*)
  echo "usage: pg-cluster.sh start|stop|pause|resume NAME" >&2
  exit 2
  ;;
esac
