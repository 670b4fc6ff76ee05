#!/usr/bin/env bash
# A message box on a bare X server (no window manager): the keyboard closes
# it, and its key does not reach the game. Without its music the game says
# "Can't load music." as it starts; Enter closes the box and the main menu is
# still there (had the Enter gone on to the menu, it would have opened the
# lobby, where Escape and Y do not end the program).
source "$(dirname "$0")/lib.sh"
start_x
GAME=$(install_game)
rm -f "$GAME/Sound"
cd "$WORK"
SDL_AUDIODRIVER=dummy "$GAME/tarnwick" &
GPID=$!
WIN=$(game_window) || fail "the window did not open"
# The box, in the game's deep blue, over the middle of the screen.
box_colour="#102A5C"
for _ in $(seq 50); do
  wait_still "$WORK/box.png" || fail "nothing drawn"
  [ "$(share_of "$WORK/box.png" "$box_colour")" -ge 5 ] && break
done
[ "$(share_of "$WORK/box.png" "$box_colour")" -ge 5 ] || fail "no message box"
[ -n "${TW_SCREENSHOT_DIR:-}" ] && cp "$WORK/box.png" "$TW_SCREENSHOT_DIR/e2e-message-box.png"
key Return
wait_still "$WORK/menu.png" || fail "nothing drawn after the box"
[ "$(share_of "$WORK/menu.png" "$box_colour")" -lt 1 ] || fail "Enter did not close the box"
key Escape
key y
wait_ended "$GPID" 10 || fail "the menu's Exit question did not end the program (the box's Enter reached the game?)"
GPID=""
[ "$ENDED" = 0 ] || fail "exit status $ENDED"
echo "e2e messagebox: ok"
