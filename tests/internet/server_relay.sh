#!/usr/bin/env bash
# Two players behind symmetric NATs, who can never reach each other directly,
# play on through the world server's relay once the only player between them
# is gone: a public host relays for them until it is killed in play; then
# nobody can, the server's relay carries the pair, and the two end the match
# with the same standings.
#
#   P        a public address of its own (site 4): the host, killed in play
#   home 1   symmetric router, player A
#   home 2   symmetric router, player B
#
# Run as root: bash tests/internet/server_relay.sh BUILD_DIR (settings: lab.sh).
. "$(dirname "$0")/lab.sh"

lab_internet
lab_public 4 p
lab_router 1 symmetric && lab_behind 1 a 1
lab_router 2 symmetric && lab_behind 2 b 1
say "lab $TAG up"
lab_world

JOIN_WAIT=20
lab_host P p 2 3
lab_join A a 2
lab_join B b 3
lab_relayed A B
lab_kill_in_play P
lab_standings A B
forwarded=$(ns pub curl -s --max-time 3 "$SITE/metrics" | sed -n 's/^tarnwick_relay_datagrams_total{kind="forwarded"} //p')
[ "${forwarded:-0}" -gt 0 ] || fail "the server's relay passed nothing on (forwarded=${forwarded:-none})"
say "the server's relay passed on $forwarded datagrams"
say ok
