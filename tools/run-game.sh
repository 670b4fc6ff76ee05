#!/usr/bin/env bash
# Starts the game from a build folder; a local world high-score server is
# started beside it when none answers and the build has one.
set -u
build="${1:-build}"
exe="$build/tarnwick"
site="$(grep -E '^PublisherSite:' "$build/CMakeCache.txt" 2>/dev/null | cut -d= -f2-)"
site="${site:-http://127.0.0.1:8480}"
server_pid=""
if [ -x "$build/tarnwick-world" ] && command -v curl >/dev/null; then
  if ! curl -s -m 2 -o /dev/null "$site/" ; then
    hostport="${site#*://}"; hostport="${hostport%%/*}"
    case "$hostport" in
      127.*|localhost*) "$build/tarnwick-world" --listen "$hostport" --db "$build/world.db" &
                        server_pid=$! ;;
    esac
  fi
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: start the game from a desktop session (or under xvfb-run)." >&2
fi
"$exe"
status=$?
[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
exit $status
