#!/usr/bin/env bash
# Stubsmith.exe and arcstub.exe side by side, started from another folder:
# an import on the Win64 tab of a DLL in FOLDER named NAME.dll must leave a
# valid archive beside the DLL, and in the log the block of one silent run
# that ended with exit code 0 and the press's closing line.
#
#   end_to_end.sh [FOLDER NAME [EXT]]   default: "my libs" "zlib one" dll
#
# Stubsmith hands the names over in UTF-16, so a folder named in Cyrillic
# must come through to arcstub.exe and back into the log unharmed.  With
# EXT "lib" the input is a COFF import library instead of the DLL: no box
# is ticked, and arcstub's extension rule picks its reader.
set -euo pipefail
folder=${1:-my libs}
name=${2:-zlib one}
ext=${3:-dll}
: "${WINE:?}" "${STUBSMITH:?}" "${ARCSTUB:?}" "${PROBE:?}" "${WORK:?}"
export WINEDEBUG=${WINEDEBUG:--all}

set +e; $WINE "$PROBE" --check >/dev/null 2>&1; rc=$?; set -e
[ $rc = 0 ] || { echo "skipped: $WINE cannot run $PROBE here"; exit 77; }
[ -n "${DISPLAY:-}" ] || { echo "skipped: no display for the window"; exit 77; }

rm -rf "$WORK"
mkdir -p "$WORK/app" "$WORK/$folder"
cp "$STUBSMITH" "$ARCSTUB" "$WORK/app/"
cat > "$WORK/fix.c" <<'C'
__declspec(dllexport) int Alpha(void) { return 1; }
__declspec(dllexport) int Beta(int x) { return x + 1; }
C
if [ "$ext" = lib ]; then
  printf 'LIBRARY "%s.dll"\nEXPORTS\n  Alpha\n  Beta @2\n' "$name" > "$WORK/fix.def"
  llvm-dlltool -m i386:x86-64 -d "$WORK/fix.def" -l "$WORK/$folder/$name.lib"
else
  i686-w64-mingw32-gcc -shared -o "$WORK/$folder/$name.dll" "$WORK/fix.c"
fi

winpath() { local p="Z:$1"; printf '%s' "${p//\//\\}"; }
dll=$(winpath "$WORK/$folder/$name.$ext")
out=$(winpath "$WORK/$folder/${name}_HV.a")

cd "$WORK"
# The window's output goes to a file: a window left behind by a failure must
# not hold the test's output open, and it is stopped when the script ends.
$WINE "$WORK/app/Stubsmith.exe" >app.log 2>&1 </dev/null &
app=$!
trap 'kill $app 2>/dev/null || true; pkill -f "$WORK/app/Stubsmith.exe" 2>/dev/null || true' EXIT
$WINE "$PROBE" "\"$dll\"" 1 > log.txt
wait $app

fail() { echo "FAILED: $*"; echo "--- log"; cat log.txt; exit 1; }
test -f "$WORK/$folder/${name}_HV.a" || fail "no archive beside the input"
nm -s "$WORK/$folder/${name}_HV.a" > nm.txt
grep -q '^Alpha in ' nm.txt || fail "Alpha missing from the archive index"
grep -q '^Beta in ' nm.txt || fail "Beta missing from the archive index"

sep=$(printf -- '-%.0s' $(seq 68))
printf '%s\n' "Command> arcstub.exe -- \"$out\" \"$dll\"" "" "Output> $out" "$sep" \
  "Done: 1 imported, 0 failed, 0 skipped." > expected.txt
tail -n 5 log.txt > block.txt
diff expected.txt block.txt || fail "log block"
echo ok
