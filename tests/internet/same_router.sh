#!/usr/bin/env bash
# A joiner behind the host's own router, which does not hairpin (a packet to
# its own public address from inside reaches nobody): it finds the host on
# their own network and joins it there. A public player in the session
# before it takes its hello from the router's address, the host's.
#
#   home 1   restricted router, players H (the host) and J
#   P        a public address of its own (site 4)
#
# Run as root: bash tests/internet/same_router.sh BUILD_DIR (settings: lab.sh).
. "$(dirname "$0")/lab.sh"

lab_internet
lab_router 1 restricted && lab_behind 1 h 1 && lab_behind 1 j 2
lab_public 4 p
say "lab $TAG up"
lab_world

JOIN_WAIT=20
lab_host H h 2 3
lab_join P p 2
lab_join J j 3
lab_standings H P J
say ok
