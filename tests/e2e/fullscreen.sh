#!/usr/bin/env bash
# Full screen without a window manager: the window covers the whole screen
# (the frame is scaled to it), Alt+Enter gives the 800x600 window and back;
# then the same under a window manager (openbox, where it is installed).
source "$(dirname "$0")/lib.sh"
WMPID=""
trap 'stop "$WMPID"; cleanup' EXIT
start_x 1280x1024x24
GAME=$(install_game)
cd "$WORK"
SDL_AUDIODRIVER=dummy "$GAME/tarnwick" &
GPID=$!
WIN=$(game_window) || fail "the window did not open"
sleep 1
geometry() { xwininfo -id "$WIN" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print w "x" h "+" x "+" y}'; }
[ "$(geometry)" = "1280x1024+0+0" ] || fail "full screen (the default) is $(geometry)"
wait_drawn "$WORK/full.png" || fail "nothing drawn"
# The frame is scaled to the width and centred: bands above and below, none beside.
[ "$(convert "$WORK/full.png" -format '%[pixel:p{640,10}]' info:)" = "srgb(0,0,0)" ] || fail "no band above the frame"
[ "$(convert "$WORK/full.png" -format '%[pixel:p{2,512}]' info:)" != "srgb(0,0,0)" ] || fail "the frame does not reach the left edge"
xdotool mousemove 0 0
key alt+Return
[ "$(geometry | cut -d+ -f1)" = "800x600" ] || fail "windowed is $(geometry)"
key alt+Return
[ "$(geometry)" = "1280x1024+0+0" ] || fail "full screen again is $(geometry)"
quit() {
  key Escape
  key y
  for _ in $(seq 50); do kill -0 "$GPID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$GPID" 2>/dev/null && fail "the program did not end"
  GPID=""
}
quit
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  WMPID=$!
  sleep 1
  SDL_AUDIODRIVER=dummy "$GAME/tarnwick" &
  GPID=$!
  WIN=$(game_window) || fail "the window did not open under a window manager"
  sleep 1
  [ "$(geometry)" = "1280x1024+0+0" ] || fail "full screen under a window manager is $(geometry)"
  key alt+Return
  [ "$(geometry | cut -d+ -f1)" = "800x600" ] || fail "windowed under a window manager is $(geometry)"
  key alt+Return
  [ "$(geometry)" = "1280x1024+0+0" ] || fail "full screen again under a window manager is $(geometry)"
  quit
fi
echo "e2e fullscreen: ok"
