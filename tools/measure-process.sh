#!/usr/bin/env bash
# The real program measured under Xvfb (part of tools/run-bench.sh): start-up
# to the first presented frame in full screen and in a window, then CPU per second, presented
# frames per second and resident memory on the main menu, in play and paused,
# driven by keys (xdotool); figures read from /proc/PID/stat and status and
# from the program's frame log (TW_FRAME_LOG).
#   tools/measure-process.sh [build-dir]
# PROCESS_SECONDS (default 5): the length of each measured stretch;
# PROCESS_STARTS (default 5): start-ups measured in each configuration (the
# median is printed).
set -u
BUILD="$(cd "${1:-build}" && pwd)"
SECS=${PROCESS_SECONDS:-5}
STARTS=${PROCESS_STARTS:-5}
for tool in Xvfb xdotool xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "process: $tool is missing, not measured"; exit 0; }
done
[ -x "$BUILD/tarnwick" ] || { echo "process: $BUILD/tarnwick is missing"; exit 1; }

# The end-to-end tests' helpers: a private X server, a copy of the game in a
# folder of its own, cleaned up at the end.
source "$(dirname "$0")/../tests/e2e/lib.sh" "$BUILD"
start_x 1024x768x24

GAME=$(install_game game)
LOG="$WORK/frames.log"
HZ=$(getconf CLK_TCK)
[ -e /dev/snd ] && SOUND_HERE="sound devices in /dev/snd"


now_ns() { date +%s%N; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$GPID/stat"; }  # utime + stime
# Nanoseconds on a CPU from the scheduler (exact, where the ticks above are
# sampled): every thread of the process, and its main thread.
cpu_ns() { cat /proc/"$GPID"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%.0f\n", n }'; }
main_ns() { awk '{ print $1 }' "/proc/$GPID/task/$GPID/schedstat"; }
presents() { awk '$1 == "presents" { print $2 }' "$LOG" 2>/dev/null || echo 0; }
status_kb() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$GPID/status"; }

# Starts the game and waits for its first presented frame; puts in $STARTED
# the wall milliseconds from the start and the process's CPU milliseconds by then.
start_game() {
  rm -f "$LOG"
  local t0
  t0=$(now_ns)
  if [ -n "${AUDIO:-}" ]; then
    (cd "$GAME" && TW_FRAME_LOG="$LOG" SDL_AUDIODRIVER="$AUDIO" exec ./tarnwick) >/dev/null 2>&1 &
  else
    (cd "$GAME" && unset SDL_AUDIODRIVER && TW_FRAME_LOG="$LOG" exec ./tarnwick) >/dev/null 2>&1 &
  fi
  GPID=$!
  for _ in $(seq 300); do
    grep -q '^first ' "$LOG" 2>/dev/null && break
    sleep 0.02
  done
  STARTED=$(awk -v t0="$t0" '$1 == "first" { printf "%.0f %.0f\n", ($2 - t0) / 1e6, $3 / 1e6 }' "$LOG")
}
stop_game() {
  kill "$GPID" 2>/dev/null
  wait "$GPID" 2>/dev/null
  GPID=""
}
key() {
  local win
  win=$(xdotool search --name "Tarnwick Multiplayer" 2>/dev/null | head -n1)
  [ -n "$win" ] && xdotool windowfocus "$win" 2>/dev/null
  xdotool key --delay 80 "$@"
  sleep 0.3
}
# One stretch of SECS seconds: CPU in % of a core (the process; its main
# thread, which runs the frames) from the scheduler's run times, the same from
# the sampled ticks of /proc/PID/stat, and presented frames per second.
stretch() {
  local c0 n0 m0 p0 t0 c1 n1 m1 p1 t1
  c0=$(cpu_ticks); n0=$(cpu_ns); m0=$(main_ns); p0=$(presents); t0=$(now_ns)
  sleep "$SECS"
  c1=$(cpu_ticks); n1=$(cpu_ns); m1=$(main_ns); p1=$(presents); t1=$(now_ns)
  awk -v c="$((c1 - c0))" -v n="$((n1 - n0))" -v m="$((m1 - m0))" -v p="$((p1 - p0))" -v t="$((t1 - t0))" \
    -v hz="$HZ" -v name="$1" 'BEGIN { s = t / 1e9;
      printf "%-8s CPU %5.1f %% of a core (main thread %5.1f %%; ticks %5.1f %%)   presented %5.1f frames/s\n",
             name, 100 * n / 1e9 / s, 100 * m / 1e9 / s, 100 * c / hz / s, p / s }'
}

# Prints the median of the "wall CPU" lines on standard input as "wall CPU".
median() { sort -n | awk '{ a[NR] = $0 } END { print a[int((NR + 1) / 2)] }'; }
windowed() { printf "\\00$1" | dd of="$GAME/Config.cfg" bs=1 seek=2 conv=notrunc status=none; }  # 1: windowed, 0: full screen
report() {  # a title, then the "wall CPU" lines; puts the median in $MEDIAN
  local title=$1
  shift
  echo "start-up to the first presented frame, $title (wall ms, process CPU ms), $# starts:"
  printf '  %s\n' "$@"
  MEDIAN=$(printf '%s\n' "$@" | median)
  echo "  median: ${MEDIAN% *} ms wall, ${MEDIAN#* } ms CPU"
}

# The first start writes Config.cfg: full screen, as a new player has it. On
# this X server no window manager runs.
start_game
sleep 1
stop_game
[ -f "$GAME/Config.cfg" ] || { echo "process: Config.cfg was not written"; exit 1; }

# Full screen and windowed with SDL's silent driver (a device that opens at
# once), started in turns so that the load of the machine falls on both alike.
full=() win=()
AUDIO=dummy
for _ in $(seq "$STARTS"); do
  windowed 0; start_game; full+=("$STARTED"); stop_game
  windowed 1; start_game; win+=("$STARTED"); stop_game
done
report "full screen without a window manager, audio driver 'dummy'" "${full[@]}"
FULL=$MEDIAN
report "windowed, audio driver 'dummy'" "${win[@]}"
awk -v f="${FULL% *}" -v w="${MEDIAN% *}" 'BEGIN { if (w > 0) printf "full screen / windowed start-up (wall, medians): %.2fx\n", f / w }'

# Windowed with the audio as a player has it (on a machine without a sound
# device: the fallback).
sys=()
AUDIO=
for _ in $(seq "$STARTS"); do start_game; sys+=("$STARTED"); stop_game; done
report "windowed, the system's audio (${SOUND_HERE:-no sound device here})" "${sys[@]}"

# One more windowed start with the silent driver goes on below.
AUDIO=dummy
start_game

# The last start goes on: the menu, a game, the game paused.
sleep 2
xdotool mousemove 0 0
stretch menu
key Escape Escape   # the question and back: the top button
key Down Return     # Start
sleep 3             # past the level's intro
stretch play
key p
sleep 1
stretch paused
echo "resident memory: $(status_kb VmRSS) kB now, peak $(status_kb VmHWM) kB"
stop_game
