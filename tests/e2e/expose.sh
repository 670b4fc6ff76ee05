#!/usr/bin/env bash
# A window that loses what it shows while another window has the focus
# (its frame timer stops then) shows its last frame again at once: uncovered
# without a window manager and under openbox, and unmapped and mapped again
# without one. A small green window takes the focus, a red picture covers the
# game's window and goes; the game's window must then show its menu (many
# colours, no red) while the green window keeps the focus.
source "$(dirname "$0")/lib.sh"
WMPID=""
FPID=""
CPID=""
trap 'stop "$CPID" "$FPID" "$WMPID"; cleanup' EXIT
start_x 1280x800x24
convert -size 1280x800 xc:'#FF0000' "$WORK/red.png"
convert -size 160x100 xc:'#00FF00' "$WORK/green.png"
cd "$WORK"

# The game window's picture (its inside, as the screen shows it) in $1.
game_shot() {
  local at
  at=$(xwininfo -id "$WIN" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x "+" y}')
  import -window root "$WORK/root.png" 2>/dev/null
  convert "$WORK/root.png" -crop "800x600+$at" +repage "$1"
}
shows_menu() { game_shot "$1" && [ "$(colours "$1")" -gt 50 ] && [ "$(share_of "$1" '#FF0000')" -eq 0 ]; }
image_window() {  # image_window NAME: the window `display` opened for NAME
  for _ in $(seq 100); do
    local w
    w=$(xdotool search --onlyvisible --name "ImageMagick: $1" 2>/dev/null | head -n1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
# Keeps the screenshots named (without .png) in TW_SCREENSHOT_DIR, if set.
keep() {
  [ -n "${TW_SCREENSHOT_DIR:-}" ] || return 0
  local n
  for n in "$@"; do cp "$WORK/$n.png" "$TW_SCREENSHOT_DIR/e2e-expose-$n.png" 2>/dev/null; done
  cp "$WORK/root.png" "$TW_SCREENSHOT_DIR/e2e-expose-last-screen.png" 2>/dev/null
  return 0
}
focus() { if [ -n "$WMPID" ]; then xdotool windowactivate "$1" 2>/dev/null; else xdotool windowfocus "$1"; fi; }
unfocused() { [ "$(xdotool getwindowfocus 2>/dev/null)" != "$WIN" ]; }

# round LABEL: a game in its own folder, windowed, its menu still; the
# green window takes the focus; then the red cover comes and goes.
round() {
  local game
  game=$(install_game "game-$1")
  (cd "$game" && SDL_AUDIODRIVER=dummy exec ./tarnwick) &
  GPID=$!
  WIN=$(game_window) || fail "$1: the window did not open"
  key alt+Return  # a new player's game starts full screen
  xdotool windowmove "$WIN" 0 0
  xdotool mousemove 1270 790
  wait_until 10 shows_menu "$WORK/$1-menu.png" || fail "$1: the menu was not drawn"
  display -geometry +1100+650 "$WORK/green.png" &
  FPID=$!
  local green
  green=$(image_window green.png) || fail "$1: no window to take the focus"
  sleep 0.5
  focus "$green"
  display -geometry +0+0 "$WORK/red.png" &
  CPID=$!
  image_window red.png >/dev/null || fail "$1: no cover"
  sleep 1
  focus "$green"  # a window manager gives the new window the focus
  sleep 0.5
  game_shot "$WORK/$1-covered.png"
  [ "$(share_of "$WORK/$1-covered.png" '#FF0000')" -gt 90 ] || fail "$1: the cover did not cover the game"
  stop "$CPID"
  CPID=""
  wait_until 5 shows_menu "$WORK/$1-uncovered.png" || { keep "$1-covered" "$1-uncovered"; fail "$1: the uncovered window was not redrawn"; }
  unfocused || fail "$1: the game has the focus"
  keep "$1-covered" "$1-uncovered"
}
end_game() {
  stop "$FPID" "$GPID"
  FPID=""
  GPID=""
}

round bare
# Unmapped and mapped again, still without the focus.
xdotool windowunmap "$WIN"
sleep 0.5
xdotool windowmap "$WIN"
wait_until 5 shows_menu "$WORK/bare-mapped.png" || { keep bare-mapped; fail "bare: the window mapped again was not redrawn"; }
unfocused || fail "bare: the game has the focus"
keep bare-mapped
end_game

if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  WMPID=$!
  sleep 1
  round openbox
  end_game
fi
echo "e2e expose: ok"
