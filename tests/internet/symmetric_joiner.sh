#!/usr/bin/env bash
# A joiner behind a symmetric NAT and a host behind a port-restricted one:
# neither router lets the other's first packet in (the joiner's router opens
# a port toward the host that nobody can know, the host's takes packets only
# from where it sent to), so no direct link can be made. The joiner's direct
# attempt runs out and it joins through the world server's relay, which the
# host opened to it on the introducer's word; the pair plays through it to
# the same standings as the public player, who links to both directly.
#
#   home 1   restricted router, player H (the host)
#   home 2   symmetric router, player S
#   P        a public address of its own (site 4)
#
# Run as root: bash tests/internet/symmetric_joiner.sh BUILD_DIR (settings: lab.sh).
. "$(dirname "$0")/lab.sh"

lab_internet
lab_router 1 restricted && lab_behind 1 h 1
lab_router 2 symmetric && lab_behind 2 s 1
lab_public 4 p
JOIN_WAIT=30
HOST_ROUTER=p
lab_three H h P p S s " (only a join through the server's relay links S and H)"
lab_tunnelled
# S's lobby knew it before trying; P's did not mark it.
lab_marked S 1
lab_marked P 0
