#!/usr/bin/env bash
# nat.sh's four players on bad links: every access link loses 20 % of its
# packets each way (about 36 % between two players) and holds each packet
# 150 ± 50 ms. Every join must complete, no honest player may drop another
# (P and Q meet only through a relay all the while), the killed host must
# still be dropped within the time nat.sh allows, and the three survivors
# must end in the same standings.
#
# Run as root: bash tests/internet/lossy.sh BUILD_DIR (settings: lab.sh,
# nat.sh; TW_NAT_BAD may name other figures).
TW_NAT_BAD="${TW_NAT_BAD:-20 150 50}" exec bash "$(dirname "$0")/nat.sh" "$@"
