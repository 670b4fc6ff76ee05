#!/usr/bin/env bash
# The real program measured under Xvfb (part of tools/run-bench.sh): start-up
# to the first presented frame in full screen and in a window, without and
# with a window manager (openbox, where installed), then CPU per second,
# presented frames per second, CPU per presented frame and resident memory on
# every still screen it reaches by keys (xdotool) and in play, windowed and
# full screen; beside them a minimal SDL2 program (tw_window_bench --idle)
# that opens its window and draws one picture. Figures read from
# /proc/PID/stat and status and from the programs' frame log (TW_FRAME_LOG).
# BENCH_SHOTS: a folder for a screenshot of each screen measured.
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
WMPID=""
trap 'stop "$WMPID"; cleanup' EXIT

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
    (cd "$GAME" && TW_FRAME_LOG="$LOG" SDL_AUDIODRIVER="$AUDIO" exec ${PROG:-./tarnwick}) >/dev/null 2>&1 &
  else
    (cd "$GAME" && unset SDL_AUDIODRIVER && TW_FRAME_LOG="$LOG" exec ${PROG:-./tarnwick}) >/dev/null 2>&1 &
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
  [ -n "${BENCH_SHOTS:-}" ] && import -window root "$BENCH_SHOTS/$(echo "$1" | tr ' ,' '__').png" 2>/dev/null
  awk -v c="$((c1 - c0))" -v n="$((n1 - n0))" -v m="$((m1 - m0))" -v p="$((p1 - p0))" -v t="$((t1 - t0))" \
    -v hz="$HZ" -v name="$1" -v goal="${2:-}" 'BEGIN { s = t / 1e9;
      printf "%-24s CPU %5.1f %% of a core (main thread %5.1f %%; ticks %5.1f %%)  presented %5.1f frames/s",
             name, 100 * n / 1e9 / s, 100 * m / 1e9 / s, 100 * c / hz / s, p / s;
      if (p / s >= 5) printf ", %.2f ms CPU a frame", n / 1e6 / p;
      if (goal != "") printf "   [goal %s]", goal;
      printf "\n" }'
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

# A match's frames in a real window, beside a minimal SDL2 program.
if [ -x "$BUILD/tw_window_bench" ]; then
  echo "frames of a match in a real window (tw_window_bench; soft: the software path, gpu: SDL's renderer on OpenGL)"
  echo "  [goals for the game's path here: <= 2.4 ms windowed, <= 4 ms full screen, 6 players with 80 fish <= 3 ms]"
  "$BUILD/tw_window_bench" --frames "${WINDOW_FRAMES:-200}" 2>/dev/null
  "$BUILD/tw_window_bench" --full --frames "${WINDOW_FRAMES:-200}" 2>/dev/null
  echo
fi

# The first start writes Config.cfg: full screen, as a new player has it. On
# this X server no window manager runs.
start_game
sleep 1
stop_game
[ -f "$GAME/Config.cfg" ] || { echo "process: Config.cfg was not written"; exit 1; }

# Full screen and windowed with SDL's silent driver (a device that opens at
# once), started in turns so that the load of the machine falls on both alike;
# without a window manager, then under openbox.
AUDIO=dummy
startups() {  # $1: the window manager's name for the titles
  local full=() win=()
  for _ in $(seq "$STARTS"); do
    windowed 0; start_game; full+=("$STARTED"); stop_game
    windowed 1; start_game; win+=("$STARTED"); stop_game
  done
  report "full screen, $1, audio driver 'dummy'" "${full[@]}"
  FULL=$MEDIAN
  report "windowed, $1, audio driver 'dummy'" "${win[@]}"
  awk -v f="${FULL% *}" -v w="${MEDIAN% *}" -v t="$1" 'BEGIN { if (w > 0) printf "full screen / windowed start-up, %s (wall, medians): %.2fx   [goal <= 1.2x]\n", t, f / w }'
}
startups "no window manager"
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  WMPID=$!
  sleep 1
  startups "openbox"
  stop "$WMPID"
  WMPID=""
else
  echo "openbox is missing: start-up under a window manager not measured"
fi

# Windowed with the audio as a player has it (on a machine without a sound
# device: the fallback).
sys=()
AUDIO=
for _ in $(seq "$STARTS"); do start_game; sys+=("$STARTED"); stop_game; done
report "windowed, the system's audio (${SOUND_HERE:-no sound device here})" "${sys[@]}"

# One more windowed start with the silent driver goes on below: every
# screen it reaches by keys.
AUDIO=dummy
windowed 1
start_game
sleep 2
xdotool mousemove 0 0
stretch "main menu" "<= 1 %"
key Escape
stretch "exit question" "<= 1 %"
key Escape
key Escape Escape     # the question and back: the top button
key Down Down Down Return
stretch "high scores" "<= 1 %"
key Escape
key Escape Escape
key Down Down Down Down Return
stretch "help" "<= 1 %"
key Escape
key Escape Escape
key Down Return       # Start
sleep 3               # past the level's intro
stretch "play" "<= 2.4 ms a frame"
key Escape
stretch "leave-game question" "<= 1 %"
key n
key p
sleep 1
stretch "paused" "<= 1 %"
echo "resident memory: $(status_kb VmRSS) kB now, peak $(status_kb VmHWM) kB   [goal <= 80 MB]"
stop_game

# Play full screen (the screen's 1024x768, the frame scaled).
windowed 0
start_game
sleep 2
xdotool mousemove 0 0
key Escape Escape
key Down Return
sleep 3
stretch "play, full screen" "<= 4 ms a frame"
echo "resident memory, full screen: peak $(status_kb VmHWM) kB   [goal <= 80 MB]"
stop_game

# Beside them: a minimal SDL2 program opening its window and drawing one
# picture through SDL's renderer, then waiting for events.
if [ -x "$BUILD/tw_window_bench" ]; then
  PROG="$BUILD/tw_window_bench --idle"
  mins=()
  for _ in $(seq "$STARTS"); do start_game; mins+=("$STARTED"); stop_game; done
  report "the minimal SDL2 program, windowed" "${mins[@]}"
  start_game
  sleep 1
  stretch "minimal: still"
  echo "resident memory of the minimal program: peak $(status_kb VmHWM) kB"
  stop_game
  PROG=""
fi
