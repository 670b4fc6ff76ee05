# Shared helpers of the end-to-end tests: a private X server and a game copy.
set -u
BUILD="$(cd "$1" && pwd)"
WORK="$(mktemp -d /tmp/tarnwick-e2e.XXXXXX)"
XPID=""
GPID=""
JPID=""
SPID=""
# Ends the processes PID...: SIGTERM, then SIGKILL after 3 s, each waited for.
stop() {
  local p
  for p in "$@"; do [ -n "$p" ] && kill "$p" 2>/dev/null; done
  for p in "$@"; do
    [ -n "$p" ] || continue
    for _ in $(seq 30); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
}
# However the test ends: its games (GPID, JPID), its server (SPID), then
# its X server.
cleanup() {
  stop "$GPID" "$JPID" "$SPID"
  stop "$XPID"
  rm -rf "$WORK"
}
trap cleanup EXIT
trap "exit 1" INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }

# A private X server: start_x [WIDTHxHEIGHTxDEPTH] (default 1024x768x24).
start_x() {
  local screen="${1:-1024x768x24}" n=""
  # The server picks a free display itself and names it when it is ready:
  # two runs starting at once never share one.
  Xvfb -displayfd 9 -screen 0 "$screen" -nolisten tcp 9>"$WORK/display" >/dev/null 2>&1 &
  XPID=$!
  for _ in $(seq 100); do
    n=$(head -n1 "$WORK/display" 2>/dev/null)
    [ -n "$n" ] && break
    kill -0 "$XPID" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$n" ] || fail "no X server"
  export DISPLAY=":$n"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "no X server on $DISPLAY"
}

# A copy of the game in its own folder (so Config.cfg is fresh).
install_game() {
  local dir="$WORK/${1:-game}"
  mkdir -p "$dir"
  cp "$BUILD/tarnwick" "$dir/"
  ln -s "$BUILD/Data" "$dir/Data"
  [ -d "$BUILD/Sound" ] && ln -s "$BUILD/Sound" "$dir/Sound"
  echo "$dir"
}

game_window() {
  for _ in $(seq 100); do
    local w
    w=$(xdotool search --name "Tarnwick Multiplayer" 2>/dev/null | head -n1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

key() { xdotool windowfocus "$WIN" 2>/dev/null; xdotool key --delay 80 "$@"; sleep 0.3; }
shot() { import -window root "$1" 2>/dev/null; }
colours() { convert "$1" -format %k info: 2>/dev/null || echo 0; }
# Waits until the screen shows a drawn frame (more than a few colours).
wait_drawn() {
  for _ in $(seq 60); do
    shot "$1"
    [ "$(colours "$1")" -gt 50 ] && return 0
    sleep 0.2
  done
  return 1
}

# Waits until the screen shows a drawn frame that has come to rest: two
# screenshots in a row alike (the last one is $1).
wait_still() {
  local prev="$WORK/still-prev.png"
  wait_drawn "$prev" || return 1
  for _ in $(seq 60); do
    sleep 0.2
    shot "$1"
    [ "$(compare -metric AE "$prev" "$1" null: 2>&1 | cut -d' ' -f1)" = 0 ] && return 0
    cp "$1" "$prev"
  done
  return 1
}
# Share of the screenshot $1 in the colour $2, in percent.
share_of() {
  convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:int(mean*100)]' info: 2>/dev/null
}
# Waits up to $1 seconds for the command $2... to succeed (checked ten times
# a second): what a test needs, waited for rather than slept for.
wait_until() {
  local n=$(( $1 * 10 ))
  shift
  for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done
  return 1
}
# The same, checked once every $2 seconds (a server that limits how often a
# client may ask).
wait_every() {
  local end=$((SECONDS + $1)) step=$2
  shift 2
  while :; do
    "$@" && return 0
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep "$step"
  done
}
has_session_port() { [ -n "$(udp_ports_of "$1")" ]; }
# Waits up to $2 seconds (default 5) for the process $1 to end; its status
# is then in $ENDED.
wait_ended() {
  local n=$(( ${2:-5} * 10 ))
  for _ in $(seq "$n"); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$1" 2>/dev/null && return 1
  wait "$1"; ENDED=$?
  return 0
}

# --- Two games side by side (multiplayer.sh, internet.sh) ---------------------

window_of() {
  for _ in $(seq 100); do
    local w
    w=$(xdotool search --all --pid "$1" --name "Tarnwick Multiplayer" 2>/dev/null | head -n1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
on() { WIN="$1"; shift; key "$@"; }
# A window's picture, after giving it the focus (only the active window draws).
snap() { xdotool windowfocus "$1" 2>/dev/null; sleep 0.8; import -window "$1" "$2" 2>/dev/null; }
# Share of differing pixels of two screenshots, in percent.
differ() { compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1 | awk '{printf "%d", $1 * 100 / (800 * 600)}'; }
udp_ports_of() { ss -uanp 2>/dev/null | grep "pid=$1," | awk '{print $4}' | sed 's/.*://' | sort -u | tr '\n' ' '; }

# Starts the host's and the joiner's game (GPID/HWIN, JPID/JWIN) under an X
# server wide enough for both windows, each in its own 800x600 window (they
# start in full screen, the default; Alt+Enter leaves it), and waits for both
# menus. The caller's fail() reports a failure.
start_two_games() {
  start_x 1700x700x24
  HOST_DIR=$(install_game host)
  JOIN_DIR=$(install_game join)
  cd "$WORK"
  (cd "$HOST_DIR" && SDL_AUDIODRIVER=dummy exec ./tarnwick) &
  GPID=$!
  HWIN=$(window_of "$GPID") || fail "the host's window did not open"
  (cd "$JOIN_DIR" && SDL_AUDIODRIVER=dummy exec ./tarnwick) &
  JPID=$!
  JWIN=$(window_of "$JPID") || fail "the joiner's window did not open"
  on "$HWIN" alt+Return
  on "$JWIN" alt+Return
  xdotool windowmove "$HWIN" 0 0
  xdotool windowmove "$JWIN" 850 0
  sleep 1
  xdotool mousemove 1690 690  # the pointer parked off both windows
  WIN=$HWIN wait_drawn "$WORK/h0.png" || fail "the host's menu was not drawn"
  WIN=$JWIN wait_drawn "$WORK/j0.png" || fail "the joiner's menu was not drawn"
}

# The joiner's JOIN (lit in its lobby). On a busy machine the list may still
# be coming: JOIN again until the joiner holds a session port (it is then in
# the room). Then both rooms must list the same two players (the same
# pictures, "ANONIM", not ready), and the host's room must have changed since
# host-alone.png when the second player came in; the last pictures are
# host-room.png and join-room.png.
host_room_changed() {
  [ "$(compare -metric AE "$WORK/host-alone.png" "$WORK/host-room.png" null: 2>&1 | cut -d' ' -f1)" -gt 50 ]
}
join_room() {
  for _ in 1 2 3 4 5; do
    on "$JWIN" Return
    sleep 2
    [ -n "$(udp_ports_of "$JPID")" ] && break
  done
  [ -n "$(udp_ports_of "$JPID")" ] || fail "the joiner has no session port"
  for _ in $(seq 10); do
    snap "$HWIN" "$WORK/host-room.png"
    snap "$JWIN" "$WORK/join-room.png"
    host_room_changed && [ "$(differ "$WORK/host-room.png" "$WORK/join-room.png")" -le 2 ] && break
  done
  local d
  d=$(differ "$WORK/host-room.png" "$WORK/join-room.png")
  [ "$d" -le 2 ] || fail "the two rooms differ ($d%)"
  host_room_changed || fail "the host's room did not show the second player"
}
