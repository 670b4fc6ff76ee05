#!/usr/bin/env bash
# A join whose first tries fail: the host's answers are lost for the first
# 10 s (its link has 150 ms of delay each way). Once they pass, the joiner is
# in at once: no answer to an earlier try ends a later one, and the host
# keeps nothing of the failed tries beyond the join time.
#
#   home 1   restricted router, player H (the host), 150 ms each way
#   home 2   restricted router, player J
#
# Run as root: bash tests/internet/retry.sh BUILD_DIR (settings: lab.sh).
. "$(dirname "$0")/lab.sh"

lab_internet
lab_router 1 restricted 0 150 0 && lab_behind 1 h 1
lab_router 2 restricted && lab_behind 2 j 1
say "lab $TAG up"
# Without the server's relay: it would carry the join around the lost answers.
lab_world --relay off

lab_host H h 2 2
lab_block answers 'ip saddr 10.77.1.2 ip daddr 10.77.2.2 drop'
lab_peer J j --join
sleep 10
lab_unblock answers
open_at=$(date +%s)
say "the host's answers pass"
wait_for 6 J listed_is J 2 || fail "J was not in within 6 s of the host's answers passing"
say "J joined $(($(date +%s) - open_at))s after that, $(grep -c 'cannot be opened' "$WORK/J.out") tries failed before"
grep -q 'cannot be opened' "$WORK/J.out" || fail "J got in while the host's answers were lost"
lab_standings H J
say ok
