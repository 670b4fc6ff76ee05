#!/usr/bin/env bash
# A real internet match in network namespaces, with real NATs.
#
#   pub        the "internet": routes between everybody, and the world server
#              (the session directory) at 10.77.0.1:8480
#   home A     router (WAN 10.77.1.2, masquerade) with player H behind it
#   home B     router (WAN 10.77.2.2, masquerade) with player B behind it
#   home C     router (WAN 10.77.3.2, masquerade) with player Q behind it
#   P          a player with a public address of its own (10.77.4.2), no NAT
#
# A home router is a typical one: what goes out is masqueraded, nothing is
# forwarded in, new connections from the WAN are dropped. Each player is one
# tw_internet_peer process in its namespace.
#
# H hosts and is listed by the directory; B, P and Q find the session there
# and join, one after another; H starts a 3-level match once 4 are listed and
# is killed (SIGKILL) during level 1 or 2. B, P and Q must play on to the
# final standings and end with the same table. At least one of them must
# have reached another player only through a relay at some point.
#
# Run as root: bash tests/internet/nat.sh BUILD_DIR. Without root, iproute2
# or nftables it is skipped (exit 77). Settings, for working on it:
#   TW_NAT_OFF=1            the routers only forward (no masquerade, no drop)
#   TW_NAT_NO_BLOCK=1       P and home C may reach each other directly
#   TW_NAT_SKIP_RELAY=1     leaves the relay check out
#   TW_NAT_DEADLINE=240     seconds each player has for the whole match
#   TW_NAT_FRAME_MS=16      real milliseconds per game frame (the game's own pace)
#   TW_NAT_KEEP=DIR         copies the state files and logs there
set -u
BUILD="$(cd "$1" && pwd)"
PEER="$BUILD/tw_internet_peer"
WORLD="$BUILD/tarnwick-world"
DEADLINE=${TW_NAT_DEADLINE:-240}
FRAME_MS=${TW_NAT_FRAME_MS:-16}
JOIN_WAIT=60
SITE=http://10.77.0.1:8480
GUID="%7BB32EC6C6-E98A-42AC-833C-054165599DFD%7D"  # the game's (tw_internet_peer's)
# The players talk to the lab's directory, never to a proxy of this machine.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

skip() { echo "internet: skipped, needs root and nftables ($*)"; exit 77; }
[ "$(id -u)" = 0 ] || skip "not running as root"
command -v ip >/dev/null 2>&1 || skip "no ip command, install iproute2"
command -v nft >/dev/null 2>&1 || skip "no nft command, install nftables"
[ -x "$PEER" ] && [ -x "$WORLD" ] || { echo "FAIL: build tw_internet_peer and tarnwick-world first" >&2; exit 1; }

# Namespaces are named twlabPID-...; those of a run that was killed outright
# (no trap ran) are removed here.
for n in $(ip netns list 2>/dev/null | awk '{print $1}' | grep '^twlab[0-9][0-9]*-'); do
  owner=${n#twlab}
  owner=${owner%%-*}
  kill -0 "$owner" 2>/dev/null && continue
  for p in $(ip netns pids "$n" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
  ip netns del "$n" 2>/dev/null
done

WORK="$(mktemp -d /tmp/tarnwick-nat.XXXXXX)"
TAG=twlab$$
NSES=()
declare -A PIDS=()
STARTED=$(date +%s)

cleanup() {
  exec 2>/dev/null  # no job notices for what is ended here
  for p in "${PIDS[@]}"; do kill -9 "$p"; wait "$p"; done
  for n in "${NSES[@]}"; do
    for p in $(ip netns pids "$n" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
  done
  for n in "${NSES[@]}"; do ip netns del "$n" 2>/dev/null; done
  if [ -n "${TW_NAT_KEEP:-}" ]; then mkdir -p "$TW_NAT_KEEP" && cp -r "$WORK"/. "$TW_NAT_KEEP"/; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

show_all() {
  echo "--- the directory lists:"
  ip netns exec "$TAG-pub" curl -s --max-time 3 "$SITE/sessions?op=list&guid=$GUID&v=3" 2>/dev/null
  echo
  for f in "$WORK"/*.state; do [ -e "$f" ] && echo "--- $(basename "$f"): $(cat "$f")"; done
  for f in "$WORK"/*.state.log "$WORK"/*.out "$WORK"/server-out.log "$WORK"/server.log; do
    [ -e "$f" ] || continue
    echo "--- $(basename "$f") (last 60 lines)"
    tail -n 60 "$f"
  done
}
fail() {
  echo "FAIL: $*" >&2
  show_all >&2
  exit 1
}

ns() { local n=$1; shift; ip netns exec "$n" "$@"; }
mkns() {
  local n="$TAG-$1"
  ip netns add "$n" 2>/dev/null || skip "ip netns add failed"
  NSES+=("$n")
  ip -n "$n" link set lo up
}
# link NS1 IF1 ADDR1 NS2 IF2 ADDR2: a cable between two namespaces.
link() {
  ip -n "$TAG-$1" link add name "$2" type veth peer name "$5" netns "$TAG-$4" || fail "veth $1-$4"
  ip -n "$TAG-$1" addr add "$3" dev "$2"
  ip -n "$TAG-$4" addr add "$6" dev "$5"
  ip -n "$TAG-$1" link set "$2" up
  ip -n "$TAG-$4" link set "$5" up
}
rules() { ns "$TAG-$1" nft -f - || fail "nft rules in $1"; }

# --- the internet ---------------------------------------------------------
mkns pub
ns "$TAG-pub" nft add table inet probe 2>/dev/null || skip "nft cannot make a table in a namespace"
ns "$TAG-pub" nft delete table inet probe
ns "$TAG-pub" sysctl -qw net.ipv4.ip_forward=1
ip -n "$TAG-pub" addr add 10.77.0.1/32 dev lo

# --- three homes: router N with its player behind it ------------------------
home() {
  local n=$1 who=$2
  mkns "r$n"
  mkns "$who"
  link pub "home$n" "10.77.$n.1/24" "r$n" wan0 "10.77.$n.2/24"
  link "r$n" lan0 "192.168.$n.1/24" "$who" eth0 "192.168.$n.2/24"
  ip -n "$TAG-r$n" route add default via "10.77.$n.1"
  ip -n "$TAG-$who" route add default via "192.168.$n.1"
  ns "$TAG-r$n" sysctl -qw net.ipv4.ip_forward=1
  if [ -n "${TW_NAT_OFF:-}" ]; then
    # A plain router: the home's addresses are routed from the internet.
    ip -n "$TAG-pub" route add "192.168.$n.0/24" via "10.77.$n.2"
    return
  fi
  rules "r$n" <<'EOF'
table ip nat {
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    oifname "wan0" masquerade
  }
}
table inet filter {
  chain forward {
    type filter hook forward priority 0; policy drop;
    ct state established,related accept
    iifname "lan0" oifname "wan0" accept
  }
  chain input {
    type filter hook input priority 0; policy accept;
    iifname "wan0" ct state new,invalid drop
  }
}
EOF
}
home 1 h
home 2 b
home 3 q

# --- the public player ------------------------------------------------------
mkns p
link pub pub0 10.77.4.1/24 p eth0 10.77.4.2/24
ip -n "$TAG-p" route add default via 10.77.4.1

# P and home C cannot reach each other: that pair meets only through a relay.
# Why four players: with three, a blocked pair can only be relayed by the
# third. If the host dies and it was that third, the pair loses its only relay
# with it; if the host was one of the pair, no relayed link is left. Either
# way no relayed link could outlive a host change. With four, P and Q have
# two possible relays (H and B), and B survives H: the relayed link must go on
# (through B, if it went through H) after the host is gone.
# (192.168.3.0/24 is home C's own side, seen from the internet only when
# TW_NAT_OFF routes it.)
if [ -z "${TW_NAT_NO_BLOCK:-}" ]; then
  rules pub <<'EOF'
table inet lab {
  chain forward {
    type filter hook forward priority 0; policy accept;
    ip saddr 10.77.4.2 ip daddr { 10.77.3.2, 192.168.3.0/24 } drop
    ip saddr { 10.77.3.2, 192.168.3.0/24 } ip daddr 10.77.4.2 drop
  }
}
EOF
fi
nat=on block=on
[ -n "${TW_NAT_OFF:-}" ] && nat=off
[ -n "${TW_NAT_NO_BLOCK:-}" ] && block=off
echo "internet: lab $TAG up (NAT $nat, P-C block $block)"

# --- the directory ------------------------------------------------------------
# (ip netns exec runs in this shell's child and becomes the program: $! is its id.)
ip netns exec "$TAG-pub" "$WORLD" --listen 10.77.0.1:8480 --db :memory: --log 1 >"$WORK/server-out.log" 2>"$WORK/server.log" &
PIDS[server]=$!
for _ in $(seq 100); do grep -q serving "$WORK/server-out.log" 2>/dev/null && break; sleep 0.1; done
grep -q serving "$WORK/server-out.log" || fail "the world server did not start"

# --- the players --------------------------------------------------------------
state() { cat "$WORK/$1.state" 2>/dev/null; }
# field NAME KEY: a value of the player's state line ("" before the first line).
field() { state "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
alive() { kill -0 "${PIDS[$1]}" 2>/dev/null; }
start_peer() {
  local name=$1 where=$2
  shift 2
  ip netns exec "$TAG-$where" "$PEER" --name "$name" --site "$SITE" --state "$WORK/$name.state" --stop-file "$WORK/stop" \
    --deadline "$DEADLINE" --frame-ms "$FRAME_MS" "$@" >"$WORK/$name.out" 2>&1 &
  PIDS[$name]=$!
}
# wait_for SECONDS NAME CONDITION...: until the condition holds while NAME runs.
wait_for() {
  local secs=$1 name=$2
  shift 2
  local end=$(($(date +%s) + secs))
  while [ "$(date +%s)" -lt "$end" ]; do
    "$@" && return 0
    alive "$name" || return 1
    sleep 0.2
  done
  "$@"
}
# In the room (or already playing: the host starts as soon as the last one is in).
listed_is() { [ "$(field "$1" listed)" = "$2" ] && [ "$(field "$1" screen)" != MP ]; }
on_screen() { [ "$(field "$1" screen)" = "$2" ]; }

start_peer H h --host --levels 3 --expect 4
wait_for 30 H on_screen H MP2 || fail "H did not create its session"
n=1
for who in B:b P:p Q:q; do
  name=${who%%:*}
  n=$((n + 1))
  start_peer "$name" "${who##*:}" --join
  why=""
  [ "$name" = Q ] && [ "$block" = on ] && why=" (Q and P can only meet through a relay)"
  wait_for "$JOIN_WAIT" "$name" listed_is "$name" "$n" ||
    fail "$name did not get into H's session within ${JOIN_WAIT}s (it should list $n players)$why"
  echo "internet: $name joined ($(($(date +%s) - STARTED))s)"
done

# The match starts; H dies a second into level 1, or in level 2.
wait_for 30 H on_screen H Game || fail "H did not start the match"
level_since=""
while :; do
  alive H || fail "H ended before it was killed"
  level=$(field H level)
  [ "$(field H standings)" = 1 ] || [ "${level:-0}" -ge 3 ] && fail "the match got past level 2 before H was killed"
  if [ "${level:-0}" -ge 1 ] && [ "$(field H screen)" = Game ]; then
    [ -z "$level_since" ] && level_since=$(date +%s)
    if [ "$level" -ge 2 ] || [ $(($(date +%s) - level_since)) -ge 2 ]; then break; fi
  fi
  [ $(($(date +%s) - STARTED)) -lt $((DEADLINE + 30)) ] || fail "H never played level 1"
  sleep 0.2
done
{ kill -9 "${PIDS[H]}"; wait "${PIDS[H]}"; } 2>/dev/null
unset 'PIDS[H]'
echo "internet: H killed at level $level ($(($(date +%s) - STARTED))s)"

# The others play on to the standings. Their last scores go round once a
# second and H must have been dropped (its time-out), so each one's table may
# settle a little after the standings appear: they are told to leave once
# all three show the same table, or 30 s after all three are at the standings.
SURVIVORS="B P Q"
results_of() { field "$1" results; }
at_end() { [ "$(field "$1" standings)" = 1 ] && [ "$(field "$1" listed)" = 3 ]; }
all_at_end() { for s in $SURVIVORS; do at_end "$s" || return 1; done; }
agree() {
  local want
  want=$(results_of B)
  for s in $SURVIVORS; do [ "$(results_of "$s")" = "$want" ] || return 1; done
}
ended_since=""
agreed_since=""
while [ ! -e "$WORK/stop" ]; do
  for s in $SURVIVORS; do
    if ! alive "$s"; then
      wait "${PIDS[$s]}"
      fail "$s ended (exit $?) before the three reached the same standings"
    fi
  done
  now=$(date +%s)
  if all_at_end; then
    [ -z "$ended_since" ] && ended_since=$now
    if agree; then
      [ -z "$agreed_since" ] && agreed_since=$now
    else
      agreed_since=""
    fi
    if { [ -n "$agreed_since" ] && [ $((now - agreed_since)) -ge 3 ]; } || [ $((now - ended_since)) -ge 30 ]; then
      touch "$WORK/stop"
    fi
  fi
  [ $((now - STARTED)) -lt $((DEADLINE + 60)) ] || fail "B, P and Q did not all reach the standings"
  sleep 0.3
done
for s in $SURVIVORS; do
  wait "${PIDS[$s]}"
  rc=$?
  unset "PIDS[$s]"
  [ "$rc" = 0 ] || fail "$s ended with $rc"
done

# The same table on all three: three rows, every survivor in it.
want=$(results_of B)
for s in $SURVIVORS; do
  [ "$(results_of "$s")" = "$want" ] || fail "the standings differ: B has '$want', $s has '$(results_of "$s")'"
  [ "$(field "$s" level)" = "$(field B level)" ] && [ "$(field "$s" left)" = "$(field B left)" ] ||
    fail "$s ended at another level than B"
done
rows=$(echo "$want" | tr ';' '\n' | cut -d/ -f1 | sort | tr '\n' ' ')
[ "$rows" = "B P Q " ] || fail "the standings should list B, P and Q, not: $want"
echo "internet: standings agree: $want ($(($(date +%s) - STARTED))s)"

# --- the relay ----------------------------------------------------------------
if [ -n "${TW_NAT_SKIP_RELAY:-}" ]; then
  echo "internet: relay not checked (TW_NAT_SKIP_RELAY)"
elif [ -n "${TW_NAT_NO_BLOCK:-}" ]; then
  echo "internet: relay not checked (the P-C block is off)"
else
  grep -q " relayed=[1-9]" "$WORK"/*.state.log ||
    fail "RELAY: no player ever reached another through a relay (P and Q cannot reach each other directly)"
  echo "internet: relay used: $(grep -l " relayed=[1-9]" "$WORK"/*.state.log | xargs -n1 basename | sed 's/.state.log//' | tr '\n' ' ')"
fi
echo "internet: ok ($(($(date +%s) - STARTED))s)"
