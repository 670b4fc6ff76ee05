#!/usr/bin/env bash
# Two real game processes under one X server, driven by keys: one creates a
# network game, the other finds it at the address 127.0.0.1 and joins; both
# press READY; the host starts and both reach the game. Then the host is
# killed: the joiner plays on alone to its standings. Loopback only.
source "$(dirname "$0")/lib.sh"

# On failure the screenshots stay in ${TW_E2E_KEEP:-} (if set) for a look.
fail() {
  echo "FAIL: $*" >&2
  [ -n "${TW_E2E_KEEP:-}" ] && mkdir -p "$TW_E2E_KEEP" && cp "$WORK"/*.png "$TW_E2E_KEEP"/ 2>/dev/null
  exit 1
}

start_two_games

# Host: the top button (MP) after Escape twice, then CREATE (selected on entry).
on "$HWIN" Escape Escape
on "$HWIN" Return
sleep 2
on "$HWIN" Return
wait_until 15 has_session_port "$GPID" || fail "the host has no session port"
# Two levels (the level count, below READY: typed, then stored), so that the
# survivor's match below ends soon.
on "$HWIN" Down Return BackSpace BackSpace 2 Return Up
snap "$HWIN" "$WORK/host-alone.png"

# Joiner: the lobby, then "IP..." (Up twice from CREATE), the address, Enter,
# then JOIN (selected after connecting).
on "$JWIN" Escape Escape
on "$JWIN" Return
sleep 2
on "$JWIN" Up Up Return
on "$JWIN" 1 2 7 period 0 period 0 period 1
snap "$JWIN" "$WORK/join-address.png"
on "$JWIN" Return
sleep 2
snap "$JWIN" "$WORK/join-lobby.png"
join_room

# READY on both (selected on entry); the host's selection moves to START.
on "$JWIN" Return
on "$HWIN" Return
sleep 1
on "$HWIN" Return
sleep 3
snap "$HWIN" "$WORK/host-game.png"
snap "$JWIN" "$WORK/join-game.png"
if [ -n "${TW_SCREENSHOT_DIR:-}" ]; then
  cp "$WORK/join-lobby.png" "$TW_SCREENSHOT_DIR/e2e-lobby.png"
  cp "$WORK/host-room.png" "$TW_SCREENSHOT_DIR/e2e-room.png"
  cp "$WORK/join-game.png" "$TW_SCREENSHOT_DIR/e2e-network-game.png"
fi
# Both left the room for the same scene.
dh=$(differ "$WORK/host-room.png" "$WORK/host-game.png")
dj=$(differ "$WORK/join-room.png" "$WORK/join-game.png")
dg=$(differ "$WORK/host-game.png" "$WORK/join-game.png")
echo "room->game host $dh%, joiner $dj%; host vs joiner in game $dg%"
[ "$dh" -ge 30 ] || fail "the host did not start the game ($dh%)"
[ "$dj" -ge 30 ] || fail "the joiner did not start the game ($dj%)"
[ "$dg" -le 25 ] || fail "the two games do not share the scene ($dg%)"
kill -0 "$GPID" 2>/dev/null || fail "the host ended"
kill -0 "$JPID" 2>/dev/null || fail "the joiner ended"

# The host dies (kill -9: no goodbye). The joiner drops it within ten seconds
# and plays on alone: no message box, its scene still moves.
kill -KILL "$GPID"
sleep 12
kill -0 "$JPID" 2>/dev/null || fail "the joiner ended after the host died"
boxes=$(xdotool search --all --pid "$JPID" --name "Tarnwick Multiplayer" 2>/dev/null | wc -l)
[ "$boxes" -le 1 ] || fail "the joiner shows a message box after the host died"
snap "$JWIN" "$WORK/join-alone1.png"
sleep 2
snap "$JWIN" "$WORK/join-alone2.png"
if [ -n "${TW_SCREENSHOT_DIR:-}" ]; then cp "$WORK/join-alone2.png" "$TW_SCREENSHOT_DIR/e2e-survivor.png"; fi
da=$(compare -metric AE "$WORK/join-alone1.png" "$WORK/join-alone2.png" null: 2>&1 | cut -d' ' -f1)
echo "survivor's frames 2 s apart differ in $da pixels"
[ "${da%.*}" -gt 100 ] || fail "the joiner's game stands still after the host died"

# It plays the match alone to its end (each level ends on its clock, about
# 12 s, and there are two): the standings come up over the scene, and the picture then stands
# still. A game frozen in play would stand still too, but on its scene.
prev="$WORK/join-alone2.png"
still=0
for _ in $(seq 40); do
  sleep 4
  snap "$JWIN" "$WORK/join-end.png"
  d=$(compare -metric AE "$prev" "$WORK/join-end.png" null: 2>&1 | cut -d' ' -f1)
  cp "$WORK/join-end.png" "$WORK/join-last.png"
  prev="$WORK/join-last.png"
  if [ "${d%.*}" -eq 0 ]; then still=$((still + 1)); else still=0; fi
  [ "$still" -ge 2 ] && break
done
[ "$still" -ge 2 ] || fail "the survivor's match never came to rest at its standings"
kill -0 "$JPID" 2>/dev/null || fail "the joiner ended before its standings"
de=$(differ "$WORK/join-alone2.png" "$WORK/join-end.png")
echo "survivor's standings differ from its game in $de% of the picture"
[ "$de" -ge 5 ] || fail "the survivor stands still on its game, not at its standings ($de%)"
if [ -n "${TW_SCREENSHOT_DIR:-}" ]; then cp "$WORK/join-end.png" "$TW_SCREENSHOT_DIR/e2e-survivor-standings.png"; fi
echo "e2e multiplayer: ok"
