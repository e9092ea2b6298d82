#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests: a cluster in a temporary folder that listens
# only on a Unix socket there. Run as root, the server runs as the `postgres` user.
#   eval "$(scripts/pg-test-server.sh start)"   # exports TARS45_TEST_PG and TARS45_PG_DIR
#   scripts/pg-test-server.sh stop              # stops it and removes the folder
set -euo pipefail
bin=${PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
if [[ -z "$bin" || ! -x "$bin/initdb" ]]; then
    echo "pg-test-server: no PostgreSQL server installed (Debian package postgresql)" >&2
    exit 1
fi
as_server() {
    if [[ $(id -u) -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}
case "${1:-}" in
start)
    dir=$(mktemp -d /tmp/tars45-pg.XXXXXX)
    chmod 755 "$dir"
    [[ $(id -u) -eq 0 ]] && chown postgres: "$dir"
    as_server "$bin/initdb" -D "$dir/data" -A trust -U postgres --no-sync >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }
    as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
        -o "-k $dir -c listen_addresses= -c fsync=on" start >/dev/null ||
        { cat "$dir/server.log" >&2; exit 1; }
    encoded=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$dir")
    echo "export TARS45_PG_DIR=$dir"
    echo "export TARS45_TEST_PG=postgresql://postgres@$encoded/postgres"
    ;;
stop)
    dir=${2:-${TARS45_PG_DIR:-}}
    [[ -n "$dir" && -d "$dir/data" ]] || exit 0
    as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 start|stop [DIR]" >&2
    exit 2
    ;;
esac
