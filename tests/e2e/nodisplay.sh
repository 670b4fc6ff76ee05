#!/usr/bin/env bash
# Without a display the program refuses to start and says why, at once.
source "$(dirname "$0")/lib.sh"
GAME=$(install_game)
cd "$WORK"
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy \
  timeout 20 "$GAME/tarnwick" >"$WORK/out.txt" 2>&1
status=$?
[ "$status" = 124 ] && fail "the program ran without a display"
[ "$status" = 0 ] && fail "exit status 0 without a display"
grep -q "display cannot be opened" "$WORK/out.txt" || fail "no message: $(cat "$WORK/out.txt")"
echo "e2e nodisplay: ok"
