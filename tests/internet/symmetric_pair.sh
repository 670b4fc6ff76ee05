#!/usr/bin/env bash
# Two players behind symmetric NATs and nobody else: neither can ever reach
# the other directly, and there is no third player to go through. The joiner
# joins through the world server's relay (the host opened it to the joiner
# on the introducer's word), and the two play a match through it to the same
# standings.
#
#   home 1   symmetric router, player A (the host)
#   home 2   symmetric router, player B
#
# Run as root: bash tests/internet/symmetric_pair.sh BUILD_DIR (settings: lab.sh).
. "$(dirname "$0")/lab.sh"

lab_internet
lab_router 1 symmetric && lab_behind 1 a 1
lab_router 2 symmetric && lab_behind 2 b 1
say "lab $TAG up"
lab_world

JOIN_WAIT=30
HOST_ROUTER=s
lab_host A a 2 2
lab_join B b 2 " (only a join through the server's relay links them)"
lab_links_counted server
lab_standings A B
lab_tunnelled
lab_marked B 1
say ok
