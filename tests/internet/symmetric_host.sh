#!/usr/bin/env bash
# A host behind a symmetric NAT: its router opens a new port toward every
# player, so the port the directory lists (the one toward the directory) lets
# nobody in. A public player and one behind a cone NAT join it all the same
# (each follows the host's punches to the port really opened toward it) and
# the three play a match to the same standings.
#
#   home 1   symmetric router, player H (the host)
#   home 2   cone router, player C
#   P        a public address of its own (site 4)
#
# Run as root: bash tests/internet/symmetric_host.sh BUILD_DIR (settings: lab.sh).
. "$(dirname "$0")/lab.sh"

lab_internet
lab_router 1 symmetric && lab_behind 1 h 1
lab_router 2 cone && lab_behind 2 c 1
lab_public 4 p
JOIN_WAIT=20
HOST_ROUTER=s
lab_three H h P p C c
# Both follow the host's punches: no row says "relay".
lab_marked P 0
lab_marked C 0
