#!/usr/bin/env bash
# Four players behind three home routers and one public address; the host is
# killed mid-match and the other three play on to the same standings.
#
#   home 1   restricted router, player H (the host)
#   home 2   restricted router, player B
#   home 3   restricted router, player Q
#   P        a public address of its own (site 4)
#
# P and home 3 cannot reach each other: that pair meets only through a relay.
# Why four players: with three, a blocked pair can only be relayed by the
# third. If the host dies and it was that third, the pair loses its only relay
# with it; if the host was one of the pair, no relayed link is left. Either
# way no relayed link could outlive a host change. With four, P and Q have
# two possible relays (H and B), and B survives H: the relayed link must go on
# (through B, if it went through H) after the host is gone.
#
# Run as root: bash tests/internet/nat.sh BUILD_DIR (lab.sh tells the
# settings). Of its own:
#   TW_NAT_NO_BLOCK=1       P and home 3 may reach each other directly
#   TW_NAT_SKIP_RELAY=1     leaves the relay check out
#   TW_NAT_BAD="20 150 50"  every access link loses 20 % each way and holds
#                           packets 150 ± 50 ms (tw_lab_wire)
. "$(dirname "$0")/lab.sh"

read -r -a bad <<<"${TW_NAT_BAD:-}"
lab_internet
lab_router 1 restricted "${bad[@]}" && lab_behind 1 h 1
lab_router 2 restricted "${bad[@]}" && lab_behind 2 b 1
lab_router 3 restricted "${bad[@]}" && lab_behind 3 q 1
lab_public 4 p "${bad[@]}"
# (192.168.3.0/24 is home 3's own side, seen from the internet only when
# TW_NAT_OFF routes it.)
[ -z "${TW_NAT_NO_BLOCK:-}" ] && lab_block pq '
    ip saddr 10.77.4.2 ip daddr { 10.77.3.2, 192.168.3.0/24 } drop
    ip saddr { 10.77.3.2, 192.168.3.0/24 } ip daddr 10.77.4.2 drop'
say "lab $TAG up (NAT ${TW_NAT_OFF:+off}${TW_NAT_OFF:-on}, P-Q block ${TW_NAT_NO_BLOCK:+off}${TW_NAT_NO_BLOCK:-on})"
lab_world

# The host's router keeps out what it did not send to (said only on clean
# links: at 20 % loss its three asks may all be lost, and it says nothing).
[ -z "${TW_NAT_BAD:-}" ] && HOST_ROUTER=p
lab_host H h 3 4
lab_join B b 2
lab_join P p 3
lab_join Q q 4 " (Q and P can only meet through a relay)"
# P and Q's link goes through a player, and the world server counts it.
[ -z "${TW_NAT_NO_BLOCK:-}" ] && lab_links_counted players
# Every joiner can punch through to the host: no row says "relay".
for who in B P Q; do lab_marked "$who" 0; done
lab_kill_in_play H B P Q
# A vanished player is gone within about 10 s (8 s of silence, a resend, 1 s
# held); 14 s allows for lossy links.
for s in B P Q; do
  wait_for 14 "$s" listed_is "$s" 3 || fail "$s still lists $(field "$s" listed) players 14 s after H was killed"
done
lab_standings B P Q
if [ -n "${TW_NAT_SKIP_RELAY:-}${TW_NAT_NO_BLOCK:-}" ]; then
  say "relay not checked"
else
  lab_relayed B P Q
fi
say ok
