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
geometry() { xwininfo -id "$WIN" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print w "x" h "+" x "+" y}'; }
is_geometry() { [ "$(geometry)" = "$1" ]; }
is_size() { [ "$(geometry | cut -d+ -f1)" = "$1" ]; }
wait_until 10 is_geometry 1280x1024+0+0 || fail "full screen (the default) is $(geometry)"
wait_drawn "$WORK/full.png" || fail "nothing drawn"
# The frame is scaled to the width and centred: bands above and below, none beside.
[ "$(convert "$WORK/full.png" -format '%[pixel:p{640,10}]' info:)" = "srgb(0,0,0)" ] || fail "no band above the frame"
[ "$(convert "$WORK/full.png" -format '%[pixel:p{2,512}]' info:)" != "srgb(0,0,0)" ] || fail "the frame does not reach the left edge"
xdotool mousemove 0 0
# Alt+Enter to the window and back to full screen, then Esc, Y: the end.
switch_both_ways() {
  key alt+Return
  wait_until 10 is_size 800x600 || fail "windowed$1 is $(geometry)"
  key alt+Return
  wait_until 10 is_geometry 1280x1024+0+0 || fail "full screen again$1 is $(geometry)"
  key Escape
  key y
  wait_ended "$GPID" 10 || fail "the program did not end$1"
  GPID=""
}
switch_both_ways ""
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  WMPID=$!
  sleep 1
  SDL_AUDIODRIVER=dummy "$GAME/tarnwick" &
  GPID=$!
  WIN=$(game_window) || fail "the window did not open under a window manager"
  wait_until 10 is_geometry 1280x1024+0+0 || fail "full screen under a window manager is $(geometry)"
  switch_both_ways " under a window manager"
fi
echo "e2e fullscreen: ok"
