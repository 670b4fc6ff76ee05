#!/usr/bin/env bash
# What the game costs on its still screens, in a real 800x600 window under
# Xvfb: the main menu, the options, the high scores, a help page, the exit
# question, a paused game and the leave-game question, each for
# STILL_SECONDS (default 20); beside them a minimal SDL2 program that wakes
# every 16 ms (tw_window_bench --idle: one picture drawn, then
# SDL_WaitEventTimeout(16) for ever). CPU in % of one core from the
# scheduler's run times (/proc/PID/task/*/schedstat: the process, and its
# main thread, which runs the frames) and from the sampled ticks of
# /proc/PID/stat (utime + stime). Several build folders are measured in
# turns, screen by screen, so that the machine's load falls on each alike.
# STILL_MUSIC=0: with the music switched off (SDL's audio thread mixes the
# song on every screen otherwise).
#   tools/measure-still.sh build [other-build ...]
set -u
FIRST="$(cd "${1:-build}" && pwd)"
source "$(dirname "$0")/../tests/e2e/lib.sh" "$FIRST"
SECS=${STILL_SECONDS:-20}
HZ=$(getconf CLK_TCK)
start_x 1024x768x24
BUILDS=()
for b in "$@"; do BUILDS+=("$(cd "$b" && pwd)"); done
[ ${#BUILDS[@]} -gt 0 ] || BUILDS=("$FIRST")

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
all_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%.0f\n", n }'; }
main_ns() { awk '{ print $1 }' "/proc/$1/task/$1/schedstat"; }
# measure PID NAME: one stretch of SECS seconds.
measure() {
  local c0 n0 m0 t0 c1 n1 m1 t1
  c0=$(ticks "$1"); n0=$(all_ns "$1"); m0=$(main_ns "$1"); t0=$(date +%s%N)
  sleep "$SECS"
  c1=$(ticks "$1"); n1=$(all_ns "$1"); m1=$(main_ns "$1"); t1=$(date +%s%N)
  awk -v c="$((c1 - c0))" -v n="$((n1 - n0))" -v m="$((m1 - m0))" -v t="$((t1 - t0))" -v hz="$HZ" -v name="$2" \
    'BEGIN { s = t / 1e9; printf "%-48s CPU %5.2f %% of a core (main thread %5.2f %%; ticks %5.2f %%)\n",
             name, 100 * n / 1e9 / s, 100 * m / 1e9 / s, 100 * c / hz / s }'
}
# In each build's game folder: Config.cfg written by a first start, windowed.
for i in "${!BUILDS[@]}"; do
  dir=$(install_game "game$i")
  cp "${BUILDS[$i]}/tarnwick" "$dir/"
  (cd "$dir" && SDL_AUDIODRIVER=dummy exec ./tarnwick) >/dev/null 2>&1 &
  pid=$!
  sleep 2
  kill "$pid"; wait "$pid" 2>/dev/null
  printf '\001' | dd of="$dir/Config.cfg" bs=1 seek=2 conv=notrunc status=none
  [ "${STILL_MUSIC:-1}" = 0 ] && printf '\000' | dd of="$dir/Config.cfg" bs=1 seek=0 conv=notrunc status=none
done
# The game of build $1 on the screen that keys $3... reach from the main menu
# (the top button lit; xdotool's commands go on after the keys), named $2.
screen() {
  local i=$1 name=$2
  shift 2
  (cd "$WORK/game$i" && SDL_AUDIODRIVER=dummy exec ./tarnwick) >/dev/null 2>&1 &
  GPID=$!
  WIN=$(game_window) || { echo "no window"; return 1; }
  xdotool mousemove 0 0
  sleep 1
  [ $# -gt 0 ] && key "$@"
  sleep 3  # past what moves as a screen comes up (a level's intro, the texts let go)
  measure "$GPID" "$name, $(basename "$(dirname "${BUILDS[$i]}")")/$(basename "${BUILDS[$i]}")"
  stop "$GPID"
  GPID=""
}
if [ "${STILL_MUSIC:-1}" = 0 ]; then music="music off"; else music="music on, mixed as for a sound device"; fi
echo "== still screens, ${SECS} s each (SDL_AUDIODRIVER=dummy; $music)"
for s in "main menu" "options" "high scores" "help" "exit question" "paused game" "leave-game question"; do
  for i in "${!BUILDS[@]}"; do
    case "$s" in
      "main menu") screen "$i" "$s" ;;
      "options") screen "$i" "$s" Down Down Return ;;
      "high scores") screen "$i" "$s" Down Down Down Return ;;
      "help") screen "$i" "$s" Down Down Down Down Return ;;
      "exit question") screen "$i" "$s" Escape ;;
      "paused game") screen "$i" "$s" Down Return sleep 3 key p ;;
      "leave-game question") screen "$i" "$s" Down Return sleep 3 key Escape ;;
    esac
  done
done
if [ -x "$FIRST/tw_window_bench" ]; then
  "$FIRST/tw_window_bench" --idle >/dev/null 2>&1 &
  MPID=$!
  sleep 2
  measure "$MPID" "minimal SDL2 program, waking every 16 ms"
  stop "$MPID"
fi
