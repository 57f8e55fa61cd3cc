#!/usr/bin/env bash
# End-to-end check of the real Stubsmith.exe under Wine on an X display:
# start it, read its window from the probe program (another process), check
# the caption, the client size, the places of the main controls and the
# banner in the log, then click the "Win64" tab with real input and check
# that its page shows.  Two screenshots of the client area are left in
# $SHOT_DIR (stubsmith-win32-tab.png, stubsmith-win64-tab.png) to look at.
#
# Needs: STUBSMITH, PROBE (paths of the two programs), SHOT_DIR, and WINE
# (the program that runs Windows programs; exit code 77 from it means this
# machine cannot run them).  Run alone (no DISPLAY), it starts its own Xvfb
# and wineserver.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${DISPLAY:-}" ] || [ -z "${WINEPREFIX:-}" ]; then
  . "$ROOT/scripts/env.inc"
  start_wine
fi
export WINEDEBUG=-all
WINE=${WINE:-$ROOT/cmake/wine-run}

work=$(mktemp -d)
app_pid=
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap 'cleanup; [ "$(type -t stop_wine)" = function ] && stop_wine || true' EXIT

# A machine whose kernel cannot run 32-bit programs cannot run the 32-bit
# Wine loader at all: nothing to check there.  (The probe without a caption
# exits with 2.)
rc=0
"$WINE" "$PROBE" >/dev/null 2>&1 </dev/null || rc=$?
if [ $rc = 77 ] || [ $rc = 126 ]; then
  echo "skip: this machine cannot run $(basename "$PROBE") under Wine"
  exit 77
fi

fail() { echo "FAIL: $*"; echo "--- probe report"; cat "$work/report"; exit 1; }

caption="Stubsmith $VERSION - Stubcraft Tool for Halvorn"
"$WINE" "$STUBSMITH" >"$work/app.log" 2>&1 &
app_pid=$!
"$WINE" "$PROBE" "$caption" >"$work/report" || fail "window not found"
tr -d '\r' <"$work/report" >"$work/r" && mv "$work/r" "$work/report"

expect() { grep -qF -- "$1" "$work/report" || fail "missing: $1"; }
expect "caption \"$caption\""
expect "client 548x458"
expect 'Edit 75,11 423x21 visible""'
expect 'Button 504,9 34x25 visible"..."'
expect 'SysTabControl32 11,38 527x181 visible""'
expect 'Button 11,221 372x28 visible"Import Library"'
expect 'Button 388,221 150x28 visible"Open imported file folder"'
grep -qi 'RICHEDIT50W 0,256 548x202 visible' "$work/report" || fail "no log pane"
expect 'Button 14,23 40x17 visible"-a"'
expect 'Button 14,23 40x17 hidden"-f"'
expect 'Static 58,25 442x13 visible"Adds '"'"'_'"'"' alias for cdecl functions'
expect 'Static 58,79 442x13 hidden"assume input is a PE file"'
sep=$(printf -- '-%.0s' $(seq 68))
[ "$(sed -n '/^log:$/,/^end log$/p' "$work/report" | grep -c -- "^$sep\$")" = 2 ] \
  || fail "the banner is not framed by two separators"
sed -n '/^log:$/{n;n;p}' "$work/report" | grep -qx "Stubsmith" \
  || fail "the banner's second line is not Stubsmith"

# Client origin on the screen, for the screenshots and the click.
read -r x y < <(sed -n 's/^client 548x458 at \([0-9-]*\),\([0-9-]*\)$/\1 \2/p' "$work/report")
shot() { import -window root -crop "548x458+$x+$y" +repage "$SHOT_DIR/$1"; }
shot stubsmith-win32-tab.png

# The "Win64" tab: second 50-pixel tab of the page control at 11,38.
xdotool mousemove $((x + 11 + 75)) $((y + 38 + 10)) click 1
sleep 1
"$WINE" "$PROBE" "$caption" >"$work/report" || fail "window lost"
tr -d '\r' <"$work/report" >"$work/r" && mv "$work/r" "$work/report"
expect 'Button 14,23 40x17 visible"-f"'
expect 'Static 58,79 442x13 visible"assume input is a PE file"'
expect 'Button 14,23 40x17 hidden"-a"'
shot stubsmith-win64-tab.png
echo "ok"
