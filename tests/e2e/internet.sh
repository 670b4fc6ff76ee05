#!/usr/bin/env bash
# Two real game processes and the real world server on loopback: one game
# creates a session on the internet provider ("I" on the address entry), the
# world server's directory lists it with the game's own session port, the
# other game finds it there and joins; when the creator leaves, the joiner
# (host now) is listed in its place, and when it leaves nothing is.
source "$(dirname "$0")/lib.sh"

fail() {
  echo "FAIL: $*" >&2
  [ -n "${TW_E2E_KEEP:-}" ] && mkdir -p "$TW_E2E_KEEP" && cp "$WORK"/*.png "$WORK"/*.log "$TW_E2E_KEEP"/ 2>/dev/null
  exit 1
}

# The game reaches the server its build names (PublisherSite); only one on
# this machine can be started here.
SITE=$(sed -n 's/^PublisherSite:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
SITE=${SITE:-http://127.0.0.1:8480}
case "$SITE" in
  http://127.0.0.1:*) PORT=${SITE##*:}; PORT=${PORT%%/*} ;;
  *) echo "e2e internet: skipped, the game is built for $SITE"; exit 0 ;;
esac
"$BUILD/tarnwick-world" --listen "127.0.0.1:$PORT" --db :memory: --log 1 >"$WORK/server-out.log" 2>"$WORK/server.log" &
SPID=$!
for _ in $(seq 50); do grep -q serving "$WORK/server-out.log" 2>/dev/null && break; sleep 0.1; done
grep -q serving "$WORK/server-out.log" || fail "the world server did not start on port $PORT (in use?)"

GUID="%7BB32EC6C6-E98A-42AC-833C-054165599DFD%7D"
listed() { curl -s --max-time 5 "$SITE/sessions?op=list&guid=$GUID&v=3"; }  # the session protocol's version


start_two_games

# Host: the lobby, "IP..." (Up twice from CREATE), "I": the internet's games;
# then CREATE (Up from JOIN).
on "$HWIN" Escape Escape
on "$HWIN" Return
sleep 2
on "$HWIN" Up Up Return
snap "$HWIN" "$WORK/host-address.png"
on "$HWIN" i
sleep 1
on "$HWIN" Up Return
wait_until 15 has_session_port "$GPID" || fail "the host has no session port"
HPORT=$(udp_ports_of "$GPID" | awk '{print $1}')
# Listed as soon as the directory has the registration (a loaded machine takes a while).
lists() { list=$(listed); echo "$list" | grep -q "$1"; }
wait_every 20 1 lists "^127.0.0.1|$HPORT|[0-9A-F]*|1|6|0|GAME|$"
echo "listed after creating: $list"
echo "$list" | grep -q "^127.0.0.1|$HPORT|[0-9A-F]*|1|6|0|GAME|$" || fail "the directory does not list the host's session"
snap "$HWIN" "$WORK/host-alone.png"

# Joiner: the same way to the internet's games, then JOIN (lit after the search).
on "$JWIN" Escape Escape
on "$JWIN" Return
sleep 2
on "$JWIN" Up Up Return
on "$JWIN" i
sleep 2
snap "$JWIN" "$WORK/join-lobby.png"
join_room
JPORT=$(udp_ports_of "$JPID" | awk '{print $1}')
wait_every 20 1 lists "^127.0.0.1|$HPORT|[0-9A-F]*|2|6|0|GAME|$"
echo "listed with two players: $list"
echo "$list" | grep -q "^127.0.0.1|$HPORT|[0-9A-F]*|2|6|0|GAME|$" || fail "the renewal did not carry two players"
if [ -n "${TW_SCREENSHOT_DIR:-}" ]; then
  cp "$WORK/join-lobby.png" "$TW_SCREENSHOT_DIR/e2e-internet-lobby.png"
  cp "$WORK/host-address.png" "$TW_SCREENSHOT_DIR/e2e-address-panel.png"
fi

# The creator goes back to the lobby: withdrawn; the joiner, host now, is listed.
on "$HWIN" Escape
handed_on() { lists "^127.0.0.1|$JPORT|[0-9A-F]*|1|6|0|GAME|$" && ! echo "$list" | grep -q "|$HPORT|"; }
wait_every 20 1 handed_on
echo "listed after the creator left: $list"
echo "$list" | grep -q "^127.0.0.1|$JPORT|[0-9A-F]*|1|6|0|GAME|$" || fail "the new host is not listed"
echo "$list" | grep -q "|$HPORT|" && fail "the creator's entry is still listed"

# The last player leaves: nothing is listed.
on "$JWIN" Escape
wait_every 20 1 lists "^OK|0|$"
[ "$list" = "OK|0|" ] || fail "a session is still listed: $list"
kill -0 "$GPID" 2>/dev/null || fail "the host ended"
kill -0 "$JPID" 2>/dev/null || fail "the joiner ended"
echo "e2e internet: ok"
