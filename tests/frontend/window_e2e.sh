#!/usr/bin/env bash
# End-to-end check of the real Stubsmith.exe under Wine on an X display:
# start it, read its window from the probe program (another process), check
# the caption, the client size, the places of the main controls and the
# banner in the log, check on a screenshot that the option
# letters are drawn bold, then click the "Win64" tab with real input and
# check that its page shows.  Two screenshots of the client area are left
# in $SHOT_DIR (stubsmith-win32-tab.png, stubsmith-win64-tab.png) to look at.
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

# Bold option letters: the caption of each visible check box, cut from a
# screenshot of the whole screen, leaves about as many dark pixels as its
# text drawn bold by the probe, and clearly more than drawn regular (the
# box itself is drawn in light greys and counts for nothing).
import -window root "$work/screen.png"
grep '^check ' "$work/report" >"$work/checks" || fail "no check boxes reported"
python3 - "$work/screen.png" "$work/checks" <<'PY' || fail "option letters not bold"
import re, subprocess, sys
screen, checks = sys.argv[1], sys.argv[2]
ok = True
for line in open(checks):
    m = re.match(r'check "(.*)" at (-?\d+),(-?\d+) (\d+)x(\d+) ink regular (\d+) bold (\d+)', line)
    text, x, y, w, h, regular, bold = m.group(1), *map(int, m.groups()[1:])
    pgm = subprocess.run(["convert", screen, "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                          "-colorspace", "Gray", "-depth", "8", "pgm:-"],
                         check=True, capture_output=True).stdout
    fields = pgm.split(maxsplit=4)
    pixels = fields[4][:int(fields[1]) * int(fields[2])]
    ink = sum(1 for p in pixels if p < 128)
    bold_enough = ink >= (regular + bold) / 2 and regular < bold
    print(f"option {text}: {ink} dark pixels on screen; drawn regular {regular}, bold {bold}")
    ok &= bold_enough
sys.exit(0 if ok else 1)
PY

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
