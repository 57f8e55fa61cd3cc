#!/usr/bin/env bash
# End-to-end check of the real Stubsmith.exe under Wine on an X display,
# driven with the mouse and the keyboard as a user drives it (xdotool), and
# read from the probe program (another process):
#
# - the caption, the client size, the places of the main controls and the
#   banner in the log; on a screenshot, the option letters drawn bold;
# - the first tab: dllport32.exe is found nowhere here, so the window opens
#   on "Win64", and the "Win32" tab says that its tool was not found;
# - with the keyboard alone, from the start (the focus in the source edit):
#   a press over a good DLL, a broken one and a missing name, typed and
#   started with Tab up to "Import Library" and Space: Output>, Failed>,
#   Skipped> and "Done: 1 imported, 1 failed, 1 skipped.";
# - the Tab round and its stops, in reading order, and back with Shift+Tab;
#   the log unchanged by it, by typing into it, and copied with Ctrl+A and
#   Ctrl+C; Ctrl+Tab, Ctrl+Shift+Tab and the arrows on the tab strip;
# - a path with blanks typed without quotes, imported with a click on
#   "Import Library";
# - the -l and -f boxes ticked with their mnemonics (Alt+L, Alt+F): an
#   import library whose extension names no input kind is read as one;
# - a relative file named -x.dll, beside a "_HV.a" that the name would
#   have turned into arcstub's input, imported as a name; a -D name that
#   is refused, and the press's "Done:" line that counts the file failed;
# - the window made wider and higher, then as small as it goes: the labels
#   keep their sizes, the edits and the log take the room;
# - the window at 120 and 144 DPI (Wine's LogPixels): scaled client size,
#   and at 144 DPI as small as it goes.
#
# Screenshots of the client area are left in $SHOT_DIR to look at:
# stubsmith-win64-tab.png, stubsmith-win32-tab.png, stubsmith-press.png (the
# window after the first press, made with the keyboard alone, which the
# release's README shows), stubsmith-wide.png, stubsmith-small.png, and
# stubsmith-120dpi.png, stubsmith-144dpi.png, stubsmith-144dpi-small.png.
#
# Needs: STUBSMITH, PROBE (paths of the two programs; arcstub.exe beside
# Stubsmith.exe), SHOT_DIR, and WINE (the program that runs Windows
# programs; exit code 77 from it means this machine cannot run them).  Run
# alone (no DISPLAY), it starts its own Xvfb and wineserver.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${DISPLAY:-}" ] || [ -z "${WINEPREFIX:-}" ]; then
  . "$ROOT/scripts/env.inc"
  start_wine
fi
export WINEDEBUG=-all
WINE=${WINE:-$ROOT/cmake/wine-run}

work=$(mktemp -d)
# The screenshots are this run's or none: release_zip, which runs after
# this test, packs stubsmith-press.png and must not find one of a run before.
rm -f "$SHOT_DIR"/stubsmith-*.png
app_pid=
drive=
stop_app() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  app_pid=
}
set_dpi() {   # set_dpi N: the resolution of the next program started; 96 removes the setting
  if [ "$1" = 96 ]; then
    "$WINE" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
  else
    "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  fi
}
cleanup() {
  stop_app
  set_dpi 96
  if [ -n "$drive" ]; then rm -f "$WINEPREFIX/dosdevices/$drive:"; fi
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

# The fixtures, in a folder whose name holds a blank: a DLL built here, a
# "DLL" of a few bytes, and a name that does not exist.  In the window's
# current folder: the DLL again as -x.dll, and beside it an archive named
# _HV.a, which "-x_HV.a" read as the option -x and a name would reach.
libs="$work/my libs"
mkdir -p "$libs"
printf '__declspec(dllexport) int Alpha(void) { return 1; }\n' >"$work/good.c"
x86_64-w64-mingw32-gcc -shared -o "$libs/good.dll" "$work/good.c"
printf 'MZ broken' >"$libs/broken.dll"
printf 'LIBRARY "vendor.dll"\nEXPORTS\n  Gamma\n' >"$work/vendor.def"
llvm-dlltool -m i386:x86-64 -d "$work/vendor.def" -l "$libs/vendor.dat"
cp "$libs/good.dll" "$work/-x.dll"
llvm-dlltool -m i386:x86-64 -d "$work/vendor.def" -l "$work/_HV.a"
cp "$work/_HV.a" "$work/decoy.a"
# The folder is a drive of its own for Wine, so that the paths in the log
# (and in the screenshot that the release's README shows) read as a user's
# would.
for d in p q r s t u v w x y; do
  if [ ! -e "$WINEPREFIX/dosdevices/$d:" ] && ln -s "$work" "$WINEPREFIX/dosdevices/$d:" 2>/dev/null; then
    drive=$d
    break
  fi
done
[ -n "$drive" ] || { echo "FAIL: no free drive letter for the fixtures"; exit 1; }
winpath() { local p="${drive^^}:${1#"$work"}"; printf '%s' "${p//\//\\}"; }
good=$(winpath "$libs/good.dll")
broken=$(winpath "$libs/broken.dll")
missing=$(winpath "$libs/missing.dll")
vendor=$(winpath "$libs/vendor.dat")
out() { winpath "$libs/$1"; }

caption="Stubsmith $VERSION - Stubcraft Tool for Halvorn"
# The window's current folder is $work: relative names are found there.
start_app() {
  (cd "$work" && exec "$WINE" "$STUBSMITH") >"$work/app.log" 2>&1 &
  app_pid=$!
}
probe() {
  "$WINE" "$PROBE" "$caption" >"$work/report" || fail "window not found"
  tr -d '\r' <"$work/report" >"$work/r" && mv "$work/r" "$work/report"
}
expect() { grep -qF -- "$1" "$work/report" || fail "missing: $1"; }
logtext() { sed -n '/^log:$/,/^end log$/p' "$work/report"; }
# The log after its Nth "Done:" line: what the next press wrote.
press_log() { logtext | awk -v n="$1" 'done >= n { print } /^Done: / { done++ }' >"$work/log"; }
# Probes until the log holds N "Done:" lines (a press has finished).
wait_done() {
  for _ in $(seq 30); do
    probe
    [ "$(logtext | grep -c '^Done: ')" -ge "$1" ] && return 0
    sleep 0.5
  done
  fail "the press did not finish"
}

start_app
probe
expect "caption \"$caption\""
expect "client 640x458"
expect 'Edit 82,11 508x21 visible""'
expect 'Button 596,9 34x25 visible"..."'
expect 'SysTabControl32 11,38 619x181 visible""'
expect 'Button 11,221 444x28 visible"&Import Library"'
expect 'Button 460,221 170x28 visible"Open imported file folde&r"'
grep -qi 'RICHEDIT50W 0,256 640x202 visible' "$work/report" || fail "no log pane"
# the Win64 tab first, with its five rows
expect 'Button 14,23 40x17 visible"-&f"'
expect 'Button 14,95 40x17 visible"-&l"'
expect 'Static 58,97 534x13 visible"assume input is a COFF import library"'
expect 'Button 300,41 40x17 visible"-s"'
expect 'Button 14,23 40x17 hidden"-&a"'
expect 'Static 58,79 534x13 visible"assume input is a PE file"'
expect 'Static 64,0 534x13 hidden"dllport32.exe was not found'
expect 'Static 14,116 40x13 visible"-D"'
expect 'Edit 58,113 160x21 visible'
expect 'Static 226,116 366x13 visible"DLL &name for DEF inputs, over their LIBRARY line"'
# the focus in the source edit from the start
expect 'focus Edit 82,11 ""'
sep=$(printf -- '-%.0s' $(seq 68))
[ "$(logtext | grep -c -- "^$sep\$")" = 2 ] || fail "the banner is not framed by two separators"
sed -n '/^log:$/{n;n;p}' "$work/report" | grep -qx "Stubsmith" || fail "the banner's second line is not Stubsmith"

# Client origin on the screen, for the screenshots, the clicks and the keys.
read -r x y < <(sed -n 's/^client [0-9]*x[0-9]* at \([0-9-]*\),\([0-9-]*\)$/\1 \2/p' "$work/report")
shot() { import -window root -crop "${2:-640x458}+$x+$y" +repage "$SHOT_DIR/$1"; }
click() { xdotool mousemove $((x + $1)) $((y + $2)) click 1; sleep 0.3; }
shot stubsmith-win64-tab.png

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

# With the keyboard alone from here.  The focus, from the start on, as a
# trail of the stops that Tab and Shift+Tab make.  Each key waits for its
# stop to show in the trail: a window that lags behind would take the
# keys in a burst, quicker than the trail looks.
"$WINE" "$PROBE" --trail 26 "$caption" >"$work/trail" &
trail_pid=$!
for _ in $(seq 100); do grep -q '^ready' "$work/trail" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready' "$work/trail" || fail "the focus trail did not start"
step() {   # step KEY...: each key, once the focus has moved for the one before
  local key n
  for key in "$@"; do
    n=$(grep -c '^focus' "$work/trail")
    xdotool key "$key"
    for _ in $(seq 50); do [ "$(grep -c '^focus' "$work/trail")" -gt "$n" ] && break; sleep 0.1; done
  done
}

# First press: typed into the source edit, which has the focus, and
# started with Tab up to "Import Library" and Space.
xdotool type --delay 5 "\"$good\",\"$broken\",\"$missing\""
step Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
xdotool key space
wait_done 1
press_log 0
grep -qxF "Output> $(out good_HV.a)" "$work/log" || fail "no Output> line for good.dll"
grep -qxF "Failed> exit code 2" "$work/log" || fail "no Failed> line for broken.dll"
grep -qF "fatal error: " "$work/log" || fail "arcstub's message about broken.dll is not in the log"
grep -qxF "Skipped> $missing: no such file" "$work/log" || fail "no Skipped> line for missing.dll"
grep -qxF "Done: 1 imported, 1 failed, 1 skipped." "$work/log" || fail "no Done: line"
! grep -qF "Output> $(out broken_HV.a)" "$work/log" || fail "an Output> line for the failed run"
[ -f "$libs/good_HV.a" ] && [ ! -e "$libs/broken_HV.a" ] || fail "the outputs on disk"
nm -s "$libs/good_HV.a" >"$work/nm" && grep -q "^Alpha in " "$work/nm" || fail "Alpha is not in good_HV.a's index"
shot stubsmith-press.png

# The rest of the round from "Import Library", and all of it back: the
# log is passed through twice and keeps its text.
logtext >"$work/log-before"
step Tab Tab Tab
step shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab \
  shift+Tab shift+Tab shift+Tab
wait "$trail_pid" || { cat "$work/trail"; fail "the focus made fewer stops than the round has"; }
tr -d '\r' <"$work/trail" | grep '^focus ' >"$work/stops"
forward=('Edit 82,11 ""' 'Button 596,9 "..."' 'SysTabControl32 11,38 ""' 'Button 14,23 "-&f"'
  'Button 14,41 "-&d"' 'Button 300,41 "-s"' 'Button 14,59 "-&o"' 'Button 14,77 "-&p"' 'Button 14,95 "-&l"' 'Edit 58,113 ""'
  'Button 11,221 "&Import Library"' 'Button 460,221 "Open imported file folde&r"' 'RICHEDIT50W 0,256 ""')
{
  for stop in "${forward[@]}" "${forward[0]}"; do echo "focus $stop"; done
  for ((i = ${#forward[@]} - 1; i >= 0; i--)); do echo "focus ${forward[i]}"; done
} >"$work/stops-expected"
diff -i "$work/stops-expected" "$work/stops" || fail "the Tab round"
probe
logtext | diff "$work/log-before" - || fail "Tab changed the log"

# In the log (Shift+Tab from the source edit): typing, Enter, Delete and
# Ctrl+V change nothing; Ctrl+A and Ctrl+C copy all of it.
xdotool key shift+Tab
xdotool type --delay 5 "typed"
xdotool key --delay 50 Return Delete BackSpace ctrl+v ctrl+x ctrl+a ctrl+c
sleep 0.5
probe
grep -qiF 'focus RICHEDIT50W 0,256 ""' "$work/report" || fail "the focus is not in the log"
logtext | diff "$work/log-before" - || fail "the log took typing"
"$WINE" "$PROBE" --clipboard | tr -d '\r' >"$work/clip"
grep -qxF "Done: 1 imported, 1 failed, 1 skipped." "$work/clip" || fail "Ctrl+A, Ctrl+C did not copy the log"
grep -qx -- "$(printf -- '-%.0s' $(seq 68))" "$work/clip" || fail "Ctrl+A, Ctrl+C did not copy the banner"
xdotool key Tab
probe
expect 'focus Edit 82,11 ""'

# Ctrl+Tab from the source edit: Win32, the focus stays.  The arrows on
# the strip: Win64 again.  Ctrl+Shift+Tab on one of its options: Win32,
# and the focus, whose control is hidden now, goes to the strip.
xdotool key ctrl+Tab
probe
expect 'Button 14,23 40x17 visible"-&a"'
expect 'Button 14,23 40x17 hidden"-&f"'
expect 'focus Edit 82,11 ""'
xdotool key --delay 100 Tab Tab Right
probe
expect 'Button 14,23 40x17 visible"-&f"'
expect 'focus SysTabControl32 11,38 ""'
xdotool key --delay 100 Tab ctrl+shift+Tab
probe
expect 'Button 14,23 40x17 visible"-&a"'
expect 'focus SysTabControl32 11,38 ""'
xdotool key Right
probe
expect 'Button 14,23 40x17 visible"-&f"'

# The "Win32" tab with the mouse (first 50-pixel tab of the page control
# at 11,38): its rows, and the notice that its tool was not found.
click $((11 + 25)) $((38 + 10))
probe
expect 'Button 14,23 40x17 visible"-&a"'
expect 'Button 14,23 40x17 hidden"-&f"'
expect 'Static 64,0 534x13 visible"dllport32.exe was not found: put it beside Stubsmith.exe or in a folder of PATH."'
shot stubsmith-win32-tab.png
click $((11 + 75)) $((38 + 10))

# Second press: a path with blanks typed without quotes, and a click on
# "Import Library".
click $((82 + 200)) $((11 + 10))
xdotool key ctrl+a BackSpace
xdotool type --delay 5 "$good"
rm -f "$libs/good_HV.a"
click $((11 + 186)) $((221 + 14))
wait_done 2
press_log 1
grep -qxF "Command> arcstub.exe -- \"$(out good_HV.a)\" \"$good\"" "$work/log" || fail "the unquoted path was not taken whole"
grep -qxF "Done: 1 imported, 0 failed, 0 skipped." "$work/log" || fail "second press: Done: line"
[ -f "$libs/good_HV.a" ] || fail "second press: no good_HV.a"

# Third press: an import library whose extension names no input kind, with
# the -l box ticked by its mnemonic, and -f by its own (a letter that the
# hidden Win32 tab uses too).  Enter in the edit presses again.
click $((82 + 200)) $((11 + 10))
xdotool key ctrl+a BackSpace
xdotool type --delay 5 "$vendor"
xdotool key alt+l alt+f
click $((82 + 200)) $((11 + 10))
xdotool key Return
wait_done 3
press_log 2
grep -qxF "Command> arcstub.exe -f -l -- \"$(out vendor_HV.a)\" \"$vendor\"" "$work/log" || fail "-f -l not passed"
grep -qxF "Done: 1 imported, 0 failed, 0 skipped." "$work/log" || fail "third press: Done: line"
nm -s "$libs/vendor_HV.a" >"$work/nm" && grep -q "^Gamma in " "$work/nm" || fail "Gamma is not in vendor_HV.a's index"

# Fourth press: -x.dll, relative to the window's folder, with -l and -f
# unticked again; Alt+S to the source edit, Enter to press.  arcstub gets
# the names after "--": it writes -x_HV.a and leaves _HV.a alone.
xdotool key --delay 50 alt+l alt+f alt+s ctrl+a BackSpace
xdotool type --delay 5 -- "-x.dll"
xdotool key Return
wait_done 4
press_log 3
grep -qxF 'Command> arcstub.exe -- "-x_HV.a" "-x.dll"' "$work/log" || fail "-x.dll: the command line"
grep -qxF "Output> -x_HV.a" "$work/log" || fail "-x.dll: no Output> line"
grep -qxF "Done: 1 imported, 0 failed, 0 skipped." "$work/log" || fail "-x.dll: Done: line"
nm -s "$work/-x_HV.a" >"$work/nm" && grep -q "^Alpha in " "$work/nm" || fail "Alpha is not in -x_HV.a's index"
cmp -s "$work/_HV.a" "$work/decoy.a" || fail "_HV.a was touched"

# Fifth press: a -D name that is refused (Alt+N reaches its box), Tab to
# "Import Library" and Enter.  Nothing runs; the press says why, and its
# "Done:" line counts the file as failed.
xdotool key --delay 50 alt+s ctrl+a BackSpace
xdotool type --delay 5 "$good"
xdotool key alt+n
xdotool type --delay 5 'a"b.dll'
xdotool key --delay 100 Tab Return
wait_done 5
press_log 4
grep -qxF '[Error] -D: a DLL name holds no double quote.' "$work/log" || fail "refused -D: no error line"
grep -qxF "Done: 0 imported, 1 failed, 0 skipped." "$work/log" || fail "refused -D: Done: line"
! grep -q '^Command> ' "$work/log" || fail "refused -D: a tool ran"

# Resized: wider and higher, then as small as it goes.  The labels keep
# their sizes (the -D description moves with the right edge); the edits,
# the tab strip and the log take the room; the smallest is the design
# width with a shorter log.
sized() {
  "$WINE" "$PROBE" --size "$1" "$caption" >"$work/report" || fail "window not found"
  tr -d '\r' <"$work/report" >"$work/r" && mv "$work/r" "$work/report"
  expect "client $2 at "
  expect 'Static 11,15 66x13 visible"&Source File:"'
  expect 'Static 14,116 40x13 visible"-D"'
  expect 'Static 58,97 534x13 visible"assume input is a COFF import library"'
  expect 'Button 14,95 40x17 visible"-&l"'
}
sized 840x578 840x578
expect 'Edit 82,11 708x21 visible'
expect 'Edit 58,113 360x21 visible'
expect 'Static 426,116 366x13 visible"DLL &name for DEF inputs'
expect 'SysTabControl32 11,38 819x181 visible""'
expect 'Button 660,221 170x28 visible"Open imported file folde&r"'
grep -qi 'RICHEDIT50W 0,256 840x322 visible' "$work/report" || fail "the log did not grow"
shot stubsmith-wide.png 840x578
sized 100x100 640x360
expect 'Edit 82,11 508x21 visible'
expect 'Edit 58,113 160x21 visible'
expect 'Static 226,116 366x13 visible"DLL &name for DEF inputs'
grep -qi 'RICHEDIT50W 0,256 640x104 visible' "$work/report" || fail "the log at the smallest size"
shot stubsmith-small.png 640x360
stop_app

# The same window at 120 and 144 DPI: the layout scales with Wine's
# resolution setting.  Look at the screenshots for clipped text; the
# window tests measure every caption against its control at these
# resolutions (formmain_tests).
for dpi in 120 144; do
  set_dpi $dpi
  start_app
  probe
  w=$((640 * dpi / 96)) h=$(((458 * dpi + 48) / 96))
  grep -qE "^client ${w}x(${h}|$((h - 1))) at " "$work/report" || fail "client size at $dpi DPI"
  read -r x y < <(sed -n 's/^client [0-9]*x[0-9]* at \([0-9-]*\),\([0-9-]*\)$/\1 \2/p' "$work/report")
  size=$(sed -n 's/^client \([0-9]*x[0-9]*\) at .*/\1/p' "$work/report")
  shot stubsmith-${dpi}dpi.png "$size"
  if [ "$dpi" = 144 ]; then
    "$WINE" "$PROBE" --size 100x100 "$caption" >"$work/report" || fail "window not found"
    grep -qE "^client 960x540 at " "$work/report" || fail "the smallest size at $dpi DPI"
    shot stubsmith-${dpi}dpi-small.png 960x540
  fi
  stop_app
done
set_dpi 96
echo "ok"
