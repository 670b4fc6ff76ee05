#!/usr/bin/env bash
# The window drawn by either path shows the same pictures: the main menu with
# the pointer over a button, windowed and full screen (scaled, with bands
# above and below), through the GPU's renderer (here OpenGL on Mesa's
# software rasteriser) and through SDL's software renderer into the window,
# which the game takes by itself on a display like this one. Windowed every
# channel of every pixel is within 2 %; full screen the renderer scales each
# picture as it draws it and the software path scales the composed frame, so
# edges may fall a fraction of a pixel apart: at most 1 pixel in 500 is
# further off (a button lit by the pointer elsewhere would be 20 times that).
source "$(dirname "$0")/lib.sh"
start_x 1280x1024x24
GAME=$(install_game)
cd "$WORK"
# The first start writes Config.cfg.
SDL_AUDIODRIVER=dummy "$GAME/tarnwick" 2>/dev/null &
GPID=$!
WIN=$(game_window) || fail "the window did not open"
for _ in $(seq 50); do [ "$(stat -c %s "$GAME/Config.cfg" 2>/dev/null)" = 240 ] && break; sleep 0.1; done
stop "$GPID"
GPID=""
windowed() { printf "\\00$1" | dd of="$GAME/Config.cfg" bs=1 seek=2 conv=notrunc status=none; }

# $1: 1 windowed, 0 full screen; $2: the pointer's place on the screen; $3:
# --renderer's value ("" for none). The menu at rest goes to $WORK/$4.png.
menu_shot() {
  windowed "$1"
  SDL_AUDIODRIVER=dummy "$GAME/tarnwick" ${3:+--renderer=$3} 2>"$WORK/$4.err" &
  GPID=$!
  WIN=$(game_window) || fail "$4: the window did not open"
  wait_drawn "$WORK/$4.png" || fail "$4: nothing drawn"
  # shellcheck disable=SC2086
  xdotool mousemove $2
  wait_still "$WORK/$4.png" || fail "$4: the menu does not come to rest"
  stop "$GPID"
  GPID=""
}
# Options: (400, 291) of the frame; windowed the window is centred on the
# screen, full screen the frame is 1280x960 from y=32.
for mode in "1 640 503" "0 640 498"; do
  set -- $mode
  menu_shot "$1" "$2 $3" accelerated gpu
  menu_shot "$1" "$2 $3" "" soft
  grep -q "accelerated path" "$WORK/gpu.err" || fail "--renderer=accelerated: $(cat "$WORK/gpu.err")"
  grep -q "software path" "$WORK/soft.err" || fail "the software path was not taken here: $(cat "$WORK/soft.err")"
  apart=$(compare -metric AE -fuzz 2% "$WORK/gpu.png" "$WORK/soft.png" null: 2>&1 | cut -d' ' -f1)
  allowed=0
  [ "$1" = 0 ] && allowed=$((1280 * 960 / 500))
  awk -v a="$apart" -v m="$allowed" 'BEGIN { exit !(a <= m) }' || {
    [ -n "${TW_SCREENSHOT_DIR:-}" ] && cp "$WORK/gpu.png" "$WORK/soft.png" "$TW_SCREENSHOT_DIR/"
    fail "windowed=$1: $apart pixels differ by more than 2 % between the paths (at most $allowed)"
  }
  [ "$(convert "$WORK/soft.png" -format '%[pixel:p{640,10}]' info:)" = "srgb(0,0,0)" ] || fail "no black around the frame"
done
echo "e2e renderer: ok"
