#!/usr/bin/env bash
# --help and --version of both programs: printed at once, with no display,
# exit status 0, and nothing made (no Config.cfg, no world.db, no window);
# the version is the project's. Anything else on the game's command line is
# refused with its usage.
source "$(dirname "$0")/lib.sh"
GAME=$(install_game)
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data"
mkdir -p "$HOME"
version=$(sed -n 's/^project(TarnwickMultiplayer VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
[ -n "$version" ] || fail "no project version"
cd "$WORK"
for prog in "$GAME/tarnwick" "$BUILD/tarnwick-world"; do
  name=$(basename "$prog")
  for opt in --help --version; do
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$prog" "$opt" >"$WORK/out.txt" 2>"$WORK/err.txt"
    status=$?
    [ "$status" = 0 ] || fail "$name $opt: exit status $status ($(cat "$WORK/err.txt"))"
    [ -s "$WORK/err.txt" ] && fail "$name $opt wrote to stderr: $(cat "$WORK/err.txt")"
    case "$opt" in
      --help) grep -q "^usage: $name" "$WORK/out.txt" || fail "$name --help: $(head -3 "$WORK/out.txt")" ;;
      --version) [ "$(cat "$WORK/out.txt")" = "$name $version" ] || fail "$name --version: $(cat "$WORK/out.txt")" ;;
    esac
  done
done
# Each --help fits a terminal of 80 columns, and the options it lists are
# the ones the program's man page lists (each .TP item's tag), no more, no fewer.
MAN_DIR="$(dirname "$0")/../../packaging"
for prog in "$GAME/tarnwick" "$BUILD/tarnwick-world"; do
  name=$(basename "$prog")
  "$prog" --help >"$WORK/help.txt"
  wide=$(awk 'length($0) > 80' "$WORK/help.txt")
  [ -z "$wide" ] || fail "$name --help: lines wider than 80 columns:
$wide"
  listed=$(grep -E '^ +-' "$WORK/help.txt" | sed -E 's/^ +//; s/  .*//' |
    grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)
  in_man=$(awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' "$MAN_DIR/$name.6" |
    sed 's/\\-/-/g; s/\\f.//g' | grep -oE -- '(^|[ "])--?[a-z][a-z-]*' | tr -d ' "' | sort -u)
  [ "$listed" = "$in_man" ] || fail "$name: --help and the man page list different options:
$(diff <(echo "$listed") <(echo "$in_man"))"
done
grep -q TARNWICK_SITE <("$GAME/tarnwick" --help) || fail "the game's --help does not name TARNWICK_SITE"
[ -e "$GAME/Config.cfg" ] && fail "the game made Config.cfg"
[ -n "$(find "$HOME" -mindepth 1 -not -type d)" ] && fail "a file was made: $(find "$HOME" -type f)"
env -u DISPLAY timeout 10 "$GAME/tarnwick" --full-screen >"$WORK/out.txt" 2>"$WORK/err.txt"
[ "$?" = 2 ] || fail "an unknown option was not refused"
grep -q "^usage: tarnwick" "$WORK/err.txt" || fail "no usage for an unknown option"
# An unknown renderer, named by the option or by the environment, is refused
# before a window opens; the option wins over the environment.
for how in "--renderer=gpu" "--renderer gpu" "env TARNWICK_RENDERER=gpu" "env TARNWICK_RENDERER=software --renderer=gpu"; do
  set -- $how
  if [ "$1" = env ]; then
    env -u DISPLAY "$2" timeout 10 "$GAME/tarnwick" "${@:3}" >"$WORK/out.txt" 2>"$WORK/err.txt"
  else
    env -u DISPLAY timeout 10 "$GAME/tarnwick" "$@" >"$WORK/out.txt" 2>"$WORK/err.txt"
  fi
  [ "$?" = 2 ] || fail "$how: an unknown renderer was not refused"
  grep -q "unknown renderer 'gpu'" "$WORK/err.txt" || fail "$how: $(cat "$WORK/err.txt")"
done
grep -q TARNWICK_RENDERER <("$GAME/tarnwick" --help) || fail "the game's --help does not name TARNWICK_RENDERER"
echo "e2e options: ok"
