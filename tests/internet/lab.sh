# The internet lab: network namespaces with real NATs, the world server as the
# session directory and one tw_internet_peer process per player. Sourced by
# the scenario scripts beside it (bash SCENARIO.sh BUILD_DIR), which build a
# topology with these functions and play a match across it.
#
#   pub              the "internet": routes between every site; the world
#                    server listens on 10.77.0.1:8480
#   site N           10.77.N.2 on the internet, cabled to pub's 10.77.N.1:
#                    either a router (lab_router) with a home network
#                    192.168.N.0/24 behind it, or a player with a public
#                    address (lab_public)
#
# Router kinds (lab_router N KIND):
#   restricted   masquerade, new connections from the WAN dropped: a home
#                router (a port-restricted cone: the mapping keeps the port
#                where it can, only a packet from the exact address and port
#                a player sent to gets in)
#   symmetric    the same with a random port for every new destination
#                (masquerade random,fully-random): the mapping toward one
#                player says nothing of the mapping toward another
#   cone         masquerade (the port kept), and a UDP packet from the WAN
#                let in to the home's first player (192.168.N.2) when it
#                comes from an address the home has sent to, from any port:
#                an address-restricted cone
#   forwarded    masquerade, and every UDP packet from the WAN forwarded to
#                the first player of the home (192.168.N.2)
#   open         routed only (the home's addresses reachable from pub)
# A router never hairpins: a player sending to its own router's WAN address
# reaches nobody. Several players may share one home (lab_behind N NAME I).
#
# A cable may be lossy (lab_router/lab_public with LOSS DELAY JITTER): it is
# then tw_lab_wire's pair of TUN devices, losing LOSS percent each way and
# holding each packet DELAY ± JITTER ms.
#
# Settings, for working on a scenario:
#   TW_NAT_OFF=1            every router is "open"
#   TW_NAT_DEADLINE=240     seconds each player has for the whole match
#   TW_NAT_FRAME_MS=16      real milliseconds per game frame (the game's own pace)
#   TW_NAT_KEEP=DIR         copies the state files and logs there
#   TW_NAT_WIRE_LOG=1       each lossy wire logs its packets (wire-*.log)
#
# Without root, iproute2 or nftables a scenario is skipped (exit 77).
set -u
BUILD="$(cd "$1" && pwd)"
PEER="$BUILD/tw_internet_peer"
WORLD="$BUILD/tarnwick-world"
WIRE="$BUILD/tw_lab_wire"
DEADLINE=${TW_NAT_DEADLINE:-240}
FRAME_MS=${TW_NAT_FRAME_MS:-16}
JOIN_WAIT=${JOIN_WAIT:-60}
SITE=http://10.77.0.1:8480
GUID="%7BB32EC6C6-E98A-42AC-833C-054165599DFD%7D"  # the game's (tw_internet_peer's)
# The players talk to the lab's directory, never to a proxy of this machine.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

skip() { echo "internet: skipped, needs root and nftables ($*)"; exit 77; }
[ "$(id -u)" = 0 ] || skip "not running as root"
command -v ip >/dev/null 2>&1 || skip "no ip command, install iproute2"
command -v nft >/dev/null 2>&1 || skip "no nft command, install nftables"
[ -x "$PEER" ] && [ -x "$WORLD" ] && [ -x "$WIRE" ] ||
  { echo "FAIL: build tw_internet_peer, tw_lab_wire and tarnwick-world first" >&2; exit 1; }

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

lab_cleanup() {
  exec 2>/dev/null  # no job notices for what is ended here
  for p in "${PIDS[@]}"; do kill -9 "$p"; wait "$p"; done
  for n in "${NSES[@]}"; do
    for p in $(ip netns pids "$n" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
  done
  for n in "${NSES[@]}"; do ip netns del "$n" 2>/dev/null; done
  if [ -n "${TW_NAT_KEEP:-}" ]; then mkdir -p "$TW_NAT_KEEP" && cp -r "$WORK"/. "$TW_NAT_KEEP"/; fi
  rm -rf "$WORK"
}
trap lab_cleanup EXIT
trap 'exit 1' INT TERM

elapsed() { echo $(($(date +%s) - STARTED)); }
say() { echo "internet: $* ($(elapsed)s)"; }

show_all() {
  echo "--- the directory lists:"
  ip netns exec "$TAG-pub" curl -s --max-time 3 "$SITE/sessions?op=list&guid=$GUID&v=3&paths=1" 2>/dev/null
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

# --- topology -------------------------------------------------------------------
ns() { local n=$1; shift; ip netns exec "$TAG-$n" "$@"; }
mkns() {
  local n="$TAG-$1"
  ip netns add "$n" 2>/dev/null || skip "ip netns add failed"
  NSES+=("$n")
  ip -n "$n" link set lo up
}
# lab_cable NS1 IF1 ADDR1 NS2 IF2 ADDR2 [LOSS DELAY JITTER]: a cable between
# two namespaces, on a /24 (a veth pair, or a lossy wire); an empty ADDR
# leaves that end without one.
lab_cable() {
  if [ -n "${7:-}" ]; then
    ns "$1" true
    "$WIRE" --ns1 "/run/netns/$TAG-$1" --if1 "$2" --ns2 "/run/netns/$TAG-$4" --if2 "$5" \
      --loss "$7" --delay "${8:-0}" --jitter "${9:-0}" ${TW_NAT_WIRE_LOG:+--log "$WORK/wire-$2-$5.log"} \
      >"$WORK/wire-$2-$5.out" 2>&1 &
    PIDS[wire-$2-$5]=$!
    for _ in $(seq 50); do grep -q ready "$WORK/wire-$2-$5.out" && break; sleep 0.1; done
    grep -q ready "$WORK/wire-$2-$5.out" || fail "the wire $1-$4 did not start: $(cat "$WORK/wire-$2-$5.out")"
    ip -n "$TAG-$1" addr add "${3%/*}" peer "${6%/*}" dev "$2"
    ip -n "$TAG-$4" addr add "${6%/*}" peer "${3%/*}" dev "$5"
  else
    ip -n "$TAG-$1" link add name "$2" type veth peer name "$5" netns "$TAG-$4" || fail "veth $1-$4"
    [ -n "$3" ] && ip -n "$TAG-$1" addr add "$3" brd + dev "$2"
    [ -n "$6" ] && ip -n "$TAG-$4" addr add "$6" brd + dev "$5"
  fi
  ip -n "$TAG-$1" link set dev "$2" up
  ip -n "$TAG-$4" link set dev "$5" up
}
rules() { ns "$1" nft -f - || fail "nft rules in $1"; }

# lab_internet: pub, with the address the world server listens on.
lab_internet() {
  mkns pub
  ns pub nft add table inet probe 2>/dev/null || skip "nft cannot make a table in a namespace"
  ns pub nft delete table inet probe
  ns pub sysctl -qw net.ipv4.ip_forward=1
  ip -n "$TAG-pub" addr add 10.77.0.1/32 dev lo
}

# lab_router N KIND [LOSS DELAY JITTER]: router rN at 10.77.N.2 with the
# home 192.168.N.0/24 (a bridge) behind it.
lab_router() {
  local n=$1 kind=$2
  shift 2
  [ -n "${TW_NAT_OFF:-}" ] && kind=open
  mkns "r$n"
  lab_cable pub "site$n" "10.77.$n.1/24" "r$n" wan0 "10.77.$n.2/24" "$@"
  ip -n "$TAG-r$n" route add default via "10.77.$n.1"
  ip -n "$TAG-r$n" link add name lan0 type bridge
  ip -n "$TAG-r$n" addr add "192.168.$n.1/24" brd + dev lan0
  ip -n "$TAG-r$n" link set dev lan0 up
  ns "r$n" sysctl -qw net.ipv4.ip_forward=1
  local map="masquerade" inbound=""
  case $kind in
    open) ip -n "$TAG-pub" route add "192.168.$n.0/24" via "10.77.$n.2"; return ;;
    restricted) ;;
    symmetric) map="masquerade random,fully-random" ;;
    cone)
      map="update @contacted { ip daddr } masquerade"
      inbound="iifname \"wan0\" meta l4proto udp ip saddr @contacted dnat to 192.168.$n.2" ;;
    forwarded) inbound="iifname \"wan0\" meta l4proto udp dnat to 192.168.$n.2" ;;
    *) fail "no router kind $kind" ;;
  esac
  rules "r$n" <<EOF
table ip nat {
  set contacted {
    type ipv4_addr; flags dynamic,timeout; timeout 5m;
  }
  chain prerouting {
    type nat hook prerouting priority -100; policy accept;
    $inbound
  }
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    oifname "wan0" $map
  }
}
table inet filter {
  chain forward {
    type filter hook forward priority 0; policy drop;
    ct state established,related accept
    ct status dnat accept
    ip saddr 192.168.$n.0/24 ip daddr 192.168.$n.0/24 accept
    ip saddr 192.168.$n.0/24 ip daddr 192.168.$n.255 accept
    iifname "lan0" oifname "wan0" accept
  }
  chain input {
    type filter hook input priority 0; policy accept;
    iifname "wan0" ct state new,invalid drop
  }
}
EOF
}

# lab_behind N NAME I: namespace NAME in home N at 192.168.N.(I+1).
lab_behind() {
  local n=$1 who=$2 i=$3
  mkns "$who"
  lab_cable "$who" eth0 "192.168.$n.$((i + 1))/24" "r$n" "lan$i" ""  # the bridge has the router's address
  ip -n "$TAG-r$n" link set dev "lan$i" master lan0
  ip -n "$TAG-$who" route add default via "192.168.$n.1"
}

# lab_public N NAME [LOSS DELAY JITTER]: namespace NAME at 10.77.N.2, no NAT.
lab_public() {
  local n=$1 who=$2
  shift 2
  mkns "$who"
  lab_cable pub "site$n" "10.77.$n.1/24" "$who" eth0 "10.77.$n.2/24" "$@"
  ip -n "$TAG-$who" route add default via "10.77.$n.1"
}

# lab_block NAME 'NFT RULES': a table of rules in pub's forward path (as in
# 'ip saddr 10.77.4.2 ip daddr 10.77.3.2 drop'); lab_unblock NAME removes it.
lab_block() {
  rules pub <<EOF
table inet $1 {
  chain forward {
    type filter hook forward priority -10; policy accept;
    $2
  }
}
EOF
}
lab_unblock() { ns pub nft delete table inet "$1" || fail "unblock $1"; }

# --- the world server and the players --------------------------------------------
# (ip netns exec runs in this shell's child and becomes the program: $! is its id.)
lab_world() {
  ip netns exec "$TAG-pub" "$WORLD" --listen 10.77.0.1:8480 --db :memory: --log 1 "$@" \
    >"$WORK/server-out.log" 2>"$WORK/server.log" &
  PIDS[server]=$!
  for _ in $(seq 100); do grep -q serving "$WORK/server-out.log" 2>/dev/null && break; sleep 0.1; done
  grep -q serving "$WORK/server-out.log" || fail "the world server did not start"
}

state() { cat "$WORK/$1.state" 2>/dev/null; }
# field NAME KEY: a value of the player's state line ("" before the first line).
field() { state "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
alive() { kill -0 "${PIDS[$1]}" 2>/dev/null; }
# lab_peer NAME NS ARGS...: starts player NAME in namespace NS.
lab_peer() {
  local name=$1 where=$2
  shift 2
  ip netns exec "$TAG-$where" "$PEER" --name "$name" --site "$SITE" --state "$WORK/$name.state" \
    --stop-file "$WORK/stop" --deadline "$DEADLINE" --frame-ms "$FRAME_MS" "$@" >"$WORK/$name.out" 2>&1 &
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

# lab_host NAME NS LEVELS PLAYERS: NAME creates the session, to start a match
# of LEVELS levels once PLAYERS are in.
lab_host() {
  lab_peer "$1" "$2" --host --levels "$3" --expect "$4"
  wait_for 30 "$1" on_screen "$1" MP2 || fail "$1 did not create its session"
  say "$1 hosts"
  [ -n "${HOST_ROUTER:-}" ] && lab_listed_router "$HOST_ROUTER"
  return 0
}
# lab_listed_router KIND: the directory lists the session with the host's
# router as KIND (c, p or s), as the host's renewals say.
listed_router() {
  router=$(ns pub curl -s --max-time 3 "$SITE/sessions?op=list&guid=$GUID&v=3&paths=1" | awk -F'|' 'NR == 2 { print $9 }')
  [ "$router" = "$1" ]
}
lab_listed_router() {
  local end=$(($(date +%s) + 15))
  until listed_router "$1"; do
    [ "$(date +%s)" -lt "$end" ] || fail "the directory lists the host's router as '${router:-}', not '$1'"
    sleep 0.5
  done
  say "the host's router is listed as '$1'"
}
# lab_marked NAME 0|1: NAME's lobby row marked the game as reachable only
# through the server's relay (1), or not (0).
lab_marked() {
  grep -q "^$1: the row shows .* relay only $2\$" "$WORK/$1.out" ||
    fail "$1's row: $(grep "^$1: the row shows" "$WORK/$1.out" || echo nothing), not relay only $2"
  say "$1's row: relay only $2"
}
# lab_join NAME NS COUNT [WHY]: NAME joins the listed session within
# JOIN_WAIT seconds, and then sees COUNT players.
lab_join() {
  lab_peer "$1" "$2" --join
  wait_for "$JOIN_WAIT" "$1" listed_is "$1" "$3" ||
    fail "$1 did not get into the session within ${JOIN_WAIT}s (it should list $3 players)${4:-}"
  say "$1 joined"
}

# lab_three NAME NS NAME2 NS2 NAME3 NS3 [WHY]: with the lab up, the world
# server starts; NAME hosts a 2-level match for three, NAME2 and NAME3 join
# in that order (WHY says what links NAME3, for the failure), and the three
# must end in the same standings.
lab_three() {
  say "lab $TAG up"
  lab_world
  lab_host "$1" "$2" 2 3
  lab_join "$3" "$4" 2
  lab_join "$5" "$6" 3 "${7:-}"
  lab_standings "$1" "$3" "$5"
  say ok
}

# lab_kill_in_play HOST [PLAYER...]: once HOST plays level 1 (two seconds
# in) or level 2, and each PLAYER named plays too, HOST is killed outright.
# (Naming them matters on lossy links: a host killed before its start has
# reached everybody leaves the match split, whatever the links do.)
lab_kill_in_play() {
  local h=$1 level level_since="" s
  shift
  wait_for 30 "$h" on_screen "$h" Game || fail "$h did not start the match"
  for s in "$@"; do wait_for 30 "$s" on_screen "$s" Game || fail "$s did not start the match"; done
  while :; do
    alive "$h" || fail "$h ended before it was killed"
    level=$(field "$h" level)
    [ "$(field "$h" standings)" = 1 ] || [ "${level:-0}" -ge 3 ] && fail "the match got past level 2 before $h was killed"
    if [ "${level:-0}" -ge 1 ] && [ "$(field "$h" screen)" = Game ]; then
      [ -z "$level_since" ] && level_since=$(date +%s)
      if [ "$level" -ge 2 ] || [ $(($(date +%s) - level_since)) -ge 2 ]; then break; fi
    fi
    [ "$(elapsed)" -lt $((DEADLINE + 30)) ] || fail "$h never played level 1"
    sleep 0.2
  done
  { kill -9 "${PIDS[$h]}"; wait "${PIDS[$h]}"; } 2>/dev/null
  unset "PIDS[$h]"
  say "$h killed at level $level"
}

# lab_standings NAME...: the named players play on to the final standings and
# end with the same table, which lists exactly them. Their last scores go
# round once a second (and a killed host must have been dropped first), so a
# table may settle a little after the standings appear: they are told to
# leave once all show the same table for 3 s, or 30 s after all reached them.
lab_standings() {
  local all=("$@") first=$1 s now rc want rows ended_since="" agreed_since=""
  at_end() { [ "$(field "$1" standings)" = 1 ] && [ "$(field "$1" listed)" = "${#all[@]}" ]; }
  all_at_end() { for s in "${all[@]}"; do at_end "$s" || return 1; done; }
  agree() { for s in "${all[@]}"; do [ "$(field "$s" results)" = "$(field "$first" results)" ] || return 1; done; }
  while [ ! -e "$WORK/stop" ]; do
    for s in "${all[@]}"; do
      if ! alive "$s"; then
        wait "${PIDS[$s]}"
        fail "$s ended (exit $?) before all reached the same standings"
      fi
    done
    now=$(date +%s)
    if all_at_end; then
      [ -z "$ended_since" ] && ended_since=$now
      if agree; then [ -z "$agreed_since" ] && agreed_since=$now; else agreed_since=""; fi
      if { [ -n "$agreed_since" ] && [ $((now - agreed_since)) -ge 3 ]; } || [ $((now - ended_since)) -ge 30 ]; then
        touch "$WORK/stop"
      fi
    fi
    [ "$(elapsed)" -lt $((DEADLINE + 60)) ] || fail "${all[*]} did not all reach the standings"
    sleep 0.3
  done
  for s in "${all[@]}"; do
    wait "${PIDS[$s]}"
    rc=$?
    unset "PIDS[$s]"
    [ "$rc" = 0 ] || fail "$s ended with $rc"
  done
  want=$(field "$first" results)
  for s in "${all[@]}"; do
    [ "$(field "$s" results)" = "$want" ] || fail "the standings differ: $first has '$want', $s has '$(field "$s" results)'"
    [ "$(field "$s" level)" = "$(field "$first" level)" ] && [ "$(field "$s" left)" = "$(field "$first" left)" ] ||
      fail "$s ended at another level than $first"
  done
  rows=$(echo "$want" | tr ';' '\n' | cut -d/ -f1 | sort | tr '\n' ' ')
  [ "$rows" = "$(printf '%s\n' "${all[@]}" | sort | tr '\n' ' ')" ] || fail "the standings should list ${all[*]}, not: $want"
  say "standings agree: $want"
}

# lab_relayed NAME...: at least one of them reached a player through a relay.
lab_relayed() {
  local logs=() s
  for s in "$@"; do logs+=("$WORK/$s.state.log"); done
  grep -q " relayed=[1-9]" "${logs[@]}" 2>/dev/null || fail "RELAY: none of $* ever reached another through a relay"
  say "relay used by: $(grep -l " relayed=[1-9]" "${logs[@]}" | xargs -n1 basename | sed 's/.state.log//' | tr '\n' ' ')"
}

# lab_links_counted players|server: the world server's /metrics count a link
# relayed by a player, or through the server (from the players' tallies).
lab_links_counted() {
  local end=$(($(date +%s) + 30)) n
  while :; do
    n=$(ns pub curl -s --max-time 3 "$SITE/metrics" | sed -n "s/^tarnwick_relay_links_by_$1 //p")
    [ "${n:-0}" -ge 1 ] && break
    [ "$(date +%s)" -lt "$end" ] || fail "the world server counts no link relayed by $1 (${n:-none})"
    sleep 0.5
  done
  say "the world server counts $n link(s) relayed by $1"
}

# lab_tunnelled: a join went through the server's relay (the world server
# says what it passed on between a newcomer and its host).
lab_tunnelled() {
  local tunnelled
  tunnelled=$(ns pub curl -s --max-time 3 "$SITE/metrics" | sed -n 's/^tarnwick_relay_datagrams_total{kind="tunnelled"} //p')
  [ "${tunnelled:-0}" -gt 0 ] || fail "no join went through the server's relay (tunnelled=${tunnelled:-none})"
  say "the server's relay tunnelled $tunnelled datagrams of a join"
}
