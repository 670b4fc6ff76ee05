#!/bin/bash
# The real tarnwick-world as a launcher runs it: start on a free loopback
# port with its own database, answer the health check, refuse a port in use
# with status 1, stop on SIGTERM with status 0 and the database closed;
# refuse a bad command line with status 2.
# Usage: world-cli.sh BUILD_DIR
set -u
exe="$1/tarnwick-world"
dir=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "world-cli: $*"; cat "$dir/out" "$dir/err" 2>/dev/null; exit 1; }

"$exe" --listen 127.0.0.1:8480x >/dev/null 2>&1
[ $? -eq 2 ] || fail "a bad --listen was not refused with status 2"

"$exe" --listen 127.0.0.1:0 --db "$dir/world.db" >"$dir/out" 2>"$dir/err" &
pid=$!
for _ in $(seq 1 200); do
  grep -q serving "$dir/out" && break
  kill -0 "$pid" 2>/dev/null || fail "exited at start"
  sleep 0.05
done
port=$(sed -n 's|.*http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$dir/out")
[ -n "$port" ] || fail "no address printed"

reply=$(curl -fsS --max-time 5 "http://127.0.0.1:$port/cgi/version.pl?version&prg=Tarnwick") ||
  fail "health check failed"
[[ "$reply" == OK\|* ]] || fail "health check answered '$reply'"

# A second server on the same port does not run beside the first.
"$exe" --listen "127.0.0.1:$port" --db "$dir/other.db" >/dev/null 2>&1
[ $? -eq 1 ] || fail "a second server on a port in use did not exit with status 1"

kill -TERM "$pid"
wait "$pid"
rc=$?
pid=""
[ $rc -eq 0 ] || fail "exit status $rc after SIGTERM"
[ -e "$dir/world.db" ] || fail "no database written"
[ ! -e "$dir/world.db-wal" ] || fail "database left open"
exit 0
