#!/usr/bin/env bash
# The real program under Xvfb: the main menu appears, Config.cfg is written at
# once, Options takes typed text, and Escape then Y ends the program cleanly.
source "$(dirname "$0")/lib.sh"
start_x
GAME=$(install_game)
cd "$WORK"
SDL_AUDIODRIVER=dummy "$GAME/tarnwick" &
GPID=$!
WIN=$(game_window) || fail "the window did not open"
wait_until 10 test -s "$GAME/Config.cfg" || fail "Config.cfg was not written at start-up"
[ "$(stat -c %s "$GAME/Config.cfg")" = 240 ] || fail "Config.cfg is not 240 bytes"
wait_drawn "$WORK/menu.png" || fail "the menu was not drawn"
[ -n "${TW_SCREENSHOT_DIR:-}" ] && cp "$WORK/menu.png" "$TW_SCREENSHOT_DIR/e2e-menu.png"

# The pointer may have lit a button as the window appeared: park it, then
# Escape twice (the question and back) selects the top button.
xdotool mousemove 0 0
key Escape Escape
# Options (Down from the top button lands on Start, again on Options), the text
# field (Up from back), type, leave with Escape.
key Down Down Return
key Up Return
key t w 4
key Return Escape
# Quit: Escape, Y.
key Escape
key y
wait_ended "$GPID" 10 || fail "the program did not end"
GPID=""
[ "$ENDED" = 0 ] || fail "exit status $ENDED"
grep -q "tw4" "$GAME/Config.cfg" || fail "Config.cfg does not hold the typed text"
echo "e2e startup: ok"
