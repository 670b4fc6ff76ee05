#!/usr/bin/env bash
# Runs a command (a test run) with a mark in its environment that every
# process it starts inherits, then looks for processes that still carry the
# mark: a test that left a program of ours running (a game, a world server, an
# X server) fails the run, and what it left is named and ended.
# Usage: no-leftovers.sh COMMAND [ARG...]
set -u
mark="tw-run-$$-$(date +%s%N)"
TW_TEST_RUN="$mark" "$@"
status=$?
marked() {
  grep -lzxF "TW_TEST_RUN=$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 | grep -vx "$$"
}
left=$(marked)
# A process ending as the run ends is given a moment.
for _ in $(seq 20); do
  [ -z "$left" ] && break
  sleep 0.1
  left=$(marked)
done
if [ -n "$left" ]; then
  echo "left running by the tests:" >&2
  ps -o pid,user,etime,args -p "$(echo $left | tr ' ' ',')" >&2
  for pid in $left; do kill -KILL "$pid" 2>/dev/null; done
  exit 1
fi
exit "$status"
