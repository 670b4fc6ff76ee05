#!/usr/bin/env bash
# The Debian packages as a player and a server's operator get them: built from
# this build, checked by lintian, installed with dpkg, their files and desktop
# metadata checked. A player's package (tarnwick) brings neither the server's
# HTTP library nor PostgreSQL's, however deep; the server's (tarnwick-server)
# makes its system user, and its unit's command serves as that user. Then the
# installed game, started by its desktop entry's command as a player (not root)
# under Xvfb, shows a window of the class the entry names, writes the default
# Config.cfg into the player's data folder and nothing under /usr, and a second
# start reads back what the first one saved. Both packages are purged at the
# end. Needs root (dpkg, a player account): skipped otherwise.
if [ "$(id -u)" != 0 ]; then
  echo "package test skipped: installing the package needs root"
  exit 77
fi
source "$(dirname "$0")/../e2e/lib.sh"
APP_ID=net.tarnwick.tarnwick
PLAYER=tarnwick-player
PATH_OF_A_LOGIN=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games
UNIT=/lib/systemd/system/tarnwick-world.service
package_cleanup() {
  cleanup
  dpkg --purge tarnwick tarnwick-server >/dev/null 2>&1
}
trap package_cleanup EXIT

# Build and install.
cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log"; fail "cpack failed"; }
DEB=$(ls "$WORK"/pkg/tarnwick_*.deb) || fail "no game package"
SERVER_DEB=$(ls "$WORK"/pkg/tarnwick-server_*.deb) || fail "no server package"
[ "$(ls "$WORK"/pkg/*.deb | wc -l)" = 2 ] || fail "other packages than the two: $(ls "$WORK"/pkg/*.deb)"
# Debian's own checks: no error, no warning, and none of the hardening tags
# (informational only, so shown by -I).
lintian -I --pedantic --fail-on error,warning "$DEB" "$SERVER_DEB" >"$WORK/lintian.log" 2>&1 ||
  { grep -v "root privileges" "$WORK/lintian.log"; fail "lintian"; }
! grep "hardening-" "$WORK/lintian.log" || fail "lintian: not hardened"
# has_depends DEB PACKAGE...: each is in the package's Depends.
has_depends() {
  local depends
  depends=$(dpkg-deb -f "$1" Depends)
  shift
  for d in "$@"; do
    [[ ", $depends," == *", $d "* || ", $depends," == *", $d,"* ]] || fail "Depends lacks $d: $depends"
  done
}
has_depends "$DEB" fonts-comic-neue fonts-liberation2 libsdl2-2.0-0 libsdl2-mixer-2.0-0 libenet7 libcurl4
has_depends "$SERVER_DEB" libmicrohttpd12 libpq5 libsqlite3-0 adduser
# Everything a player's install pulls in, to the bottom: apt's own list of
# what the game's dependencies and recommendations depend on (every
# alternative counted; their own recommendations not, as apt's list would
# count every alternative a mail server offers).
names=$(dpkg-deb -f "$DEB" Depends Recommends | sed 's/^[A-Za-z]*://' | tr ',|' '\n\n' |
  sed 's/(.*//; s/[[:space:]]//g' | grep . | sort -u)
pulled=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances $names 2>/dev/null | grep -v '^ ' | sort -u)
grep -qx "libc6" <<<"$pulled" || fail "apt could not follow the game's dependencies: $pulled"
! grep -E "^(libpq|libmicrohttpd)" <<<"$pulled" || fail "a player's install pulls the server's libraries"
dpkg -i "$DEB" "$SERVER_DEB" >"$WORK/dpkg.log" 2>&1 || { cat "$WORK/dpkg.log"; fail "dpkg -i failed"; }
STAMP="$WORK/installed"
touch "$STAMP"
sleep 1

# The file lists: exactly these files in each.
files_of() { dpkg -L "$1" | while read -r f; do [ -f "$f" ] && echo "$f"; done | sort; }
expected="/usr/games/tarnwick
/usr/share/applications/$APP_ID.desktop
/usr/share/doc/tarnwick/changelog.gz
/usr/share/doc/tarnwick/copyright
/usr/share/games/tarnwick/Data/GameImgs.dxg
/usr/share/games/tarnwick/Data/MenuImgs.dxg
/usr/share/games/tarnwick/Sound/1.xm
/usr/share/games/tarnwick/Sound/2.xm
/usr/share/icons/hicolor/128x128/apps/$APP_ID.png
/usr/share/icons/hicolor/256x256/apps/$APP_ID.png
/usr/share/icons/hicolor/48x48/apps/$APP_ID.png
/usr/share/icons/hicolor/64x64/apps/$APP_ID.png
/usr/share/man/man6/tarnwick.6.gz
/usr/share/metainfo/$APP_ID.metainfo.xml"
listed=$(files_of tarnwick)
[ "$listed" = "$expected" ] || fail "the game's file list differs:
$(diff <(echo "$expected") <(echo "$listed"))"
expected="/etc/tarnwick-world.conf
$UNIT
/usr/games/tarnwick-world
/usr/share/doc/tarnwick-server/changelog.gz
/usr/share/doc/tarnwick-server/copyright
/usr/share/doc/tarnwick-server/examples/nginx.conf
/usr/share/man/man6/tarnwick-world.6.gz"
listed=$(files_of tarnwick-server)
[ "$listed" = "$expected" ] || fail "the server's file list differs:
$(diff <(echo "$expected") <(echo "$listed"))"
for size in 48 64 128 256; do
  file "/usr/share/icons/hicolor/${size}x$size/apps/$APP_ID.png" | grep -q "PNG image data, $size x $size," ||
    fail "the ${size}x$size icon is not a PNG of that size"
done
for prog in tarnwick tarnwick-world; do
  file "/usr/games/$prog" | grep -q "ELF .* executable.*, stripped" || fail "/usr/games/$prog: $(file -b /usr/games/$prog)"
done
/usr/games/tarnwick-world --help | grep -q "usage: tarnwick-world" || fail "tarnwick-world --help"
desktop-file-validate "/usr/share/applications/$APP_ID.desktop" || fail "desktop-file-validate"
appstreamcli validate --pedantic --no-net "/usr/share/metainfo/$APP_ID.metainfo.xml" || fail "appstreamcli validate"
for page in tarnwick tarnwick-world; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "/usr/share/man/man6/$page.6.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page: $warnings"
done

# The server's service: its settings a conffile, its unit enabled, its user a
# system account without a login, and the unit's command serving as that user
# on the packaged settings (with addresses and a database of the test's own).
dpkg-query -W -f='${Conffiles}' tarnwick-server | grep -q "^ /etc/tarnwick-world.conf " ||
  fail "/etc/tarnwick-world.conf is not a conffile"
[ -L /etc/systemd/system/multi-user.target.wants/tarnwick-world.service ] || fail "the unit is not enabled"
unit_user=$(sed -n 's/^User=//p' "$UNIT")
exec_start=$(sed -n 's/^ExecStart=//p' "$UNIT")
[ -n "$unit_user" ] && [ -n "$exec_start" ] || fail "the unit names no User or ExecStart"
IFS=: read -r _ _ uid _ _ _ shell < <(getent passwd "$unit_user") || fail "no user $unit_user"
[ "$uid" -lt 1000 ] && [[ "$shell" == */nologin || "$shell" == */false ]] ||
  fail "$unit_user is not a system account: uid $uid, shell $shell"
chmod o+x "$WORK"
mkdir -m 777 "$WORK/service"
(exec setpriv --reuid="$unit_user" --regid="$unit_user" --init-groups $exec_start \
  --listen 127.0.0.1:0 --directory-udp 127.0.0.1:0 --db "$WORK/service/world.db") >"$WORK/service.out" 2>&1 &
SPID=$!
wait_until 10 grep -q serving "$WORK/service.out" || fail "the unit's command does not serve: $(cat "$WORK/service.out")"
kill "$SPID"
wait_ended "$SPID" 15 || fail "the unit's server did not stop on SIGTERM"
SPID=""
[ "$ENDED" = 0 ] || fail "the unit's server ended with status $ENDED: $(cat "$WORK/service.out")"
[ "$(stat -c %U "$WORK/service/world.db")" = "$unit_user" ] || fail "the unit's server did not run as $unit_user"

# The default record, as this build's own game writes it on first start.
start_x
REF=$(install_game reference)
(cd "$REF" && SDL_AUDIODRIVER=dummy exec ./tarnwick) &
GPID=$!
for _ in $(seq 100); do [ -s "$REF/Config.cfg" ] && break; sleep 0.1; done
sleep 0.5
kill -KILL "$GPID"; wait "$GPID" 2>/dev/null; GPID=""
[ "$(stat -c %s "$REF/Config.cfg" 2>/dev/null)" = 240 ] || fail "the build's game wrote no Config.cfg"

# A player: their own account, a login's PATH, the desktop entry's command.
id "$PLAYER" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$PLAYER" || fail "useradd"
HOME_DIR=$(getent passwd "$PLAYER" | cut -d: -f6)
rm -rf "$HOME_DIR/.local/share/tarnwick"
CFG="$HOME_DIR/.local/share/tarnwick/Config.cfg"
COMMAND=$(sed -n 's/^Exec=//p' "/usr/share/applications/$APP_ID.desktop")
[ -n "$COMMAND" ] || fail "the desktop entry has no Exec"
# Run in the background, the caller's $! is the program itself (each step
# execs the next), so that the clean-up's kill reaches it.
as_player() {
  exec setpriv --reuid="$PLAYER" --regid="$PLAYER" --init-groups \
    env -i HOME="$HOME_DIR" USER="$PLAYER" PATH="$PATH_OF_A_LOGIN" DISPLAY="$DISPLAY" SDL_AUDIODRIVER=dummy \
    ${TW_TEST_RUN:+TW_TEST_RUN="$TW_TEST_RUN"} sh -c "cd && exec $*"
}
WM_CLASS=$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$APP_ID.desktop")
[ -n "$WM_CLASS" ] || fail "the desktop entry has no StartupWMClass"
start_as_player() {
  (as_player "$COMMAND") &
  GPID=$!
  WIN=$(game_window) || fail "the installed game's window did not open"
  # The desktop ties the window to its entry by the class.
  xprop -id "$WIN" WM_CLASS | grep -qx "WM_CLASS(STRING) = \"$WM_CLASS\", \"$WM_CLASS\"" ||
    fail "the window's class is not the entry's $WM_CLASS: $(xprop -id "$WIN" WM_CLASS)"
  wait_until 10 test -s "$CFG" || fail "the installed game wrote no $CFG"
  wait_drawn "$WORK/started.png" || fail "the installed game drew nothing"
}
quit_game() {
  key Escape
  key y
  wait_ended "$GPID" 10 || fail "the installed game did not end"
  GPID=""
  [ "$ENDED" = 0 ] || fail "the installed game ended with status $ENDED"
}

# First start: the default record in the player's data folder, nothing under /usr.
start_as_player
cmp "$CFG" "$REF/Config.cfg" || fail "$CFG is not the default record"
[ "$(stat -c %U "$CFG")" = "$PLAYER" ] || fail "$CFG is not the player's"
written=$(find /usr/games /usr/share/games -newer "$STAMP")
[ -z "$written" ] || fail "written beside the installed game or its data: $written"
# Options: type into its text field (as tests/e2e/startup.sh does), then quit.
xdotool mousemove 0 0
key Escape Escape
key Down Down Return
key Up Return
key t w 4
key Return Escape
quit_game
grep -q "tw4" "$CFG" || fail "the typed text was not saved"
cp "$CFG" "$WORK/saved.cfg"

# Second start: the record is read back (quitting saves what was read).
start_as_player
quit_game
cmp "$CFG" "$WORK/saved.cfg" || fail "the second start did not keep the saved settings"

# The installed world server keeps its list beside the player's settings too.
(as_player tarnwick-world --listen 127.0.0.1:0) >"$WORK/world.out" 2>&1 &
SPID=$!
for _ in $(seq 50); do grep -q serving "$WORK/world.out" && break; sleep 0.1; done
kill "$SPID"
wait_ended "$SPID" 15 || fail "the world server did not stop on SIGTERM"
SPID=""
[ -f "$HOME_DIR/.local/share/tarnwick/world.db" ] || fail "the world server's list is not at home: $(cat "$WORK/world.out")"
written=$(find /usr/games /usr/share/games -newer "$STAMP")
[ -z "$written" ] || fail "written beside the installed programs or their data: $written"

dpkg --purge tarnwick tarnwick-server >/dev/null || fail "dpkg --purge"
for f in /usr/games/tarnwick /usr/share/games/tarnwick /usr/games/tarnwick-world /etc/tarnwick-world.conf "$UNIT" \
  /etc/systemd/system/multi-user.target.wants/tarnwick-world.service; do
  [ ! -e "$f" ] && [ ! -L "$f" ] || fail "$f left after purging"
done
echo "package: ok"
