#!/usr/bin/env bash
# The Windows arcstub.exe writes the same bytes as the native tool.
#
#   same_bytes.sh CLI_SCRIPT...
#   (environment: NATIVE, the native tool; WINE and WINDOWS_TOOL, arcstub.exe
#   and how to start it; WORK, a scratch folder)
#
# The cli scripts run against the native tool, their own checks included,
# through a wrapper that notes every run that writes a file from a file
# (OUT IN, with options): a case.  Each case gets a folder of its own with a
# copy of the input; the native tool runs there at once, and arcstub.exe
# runs every case later from one batch file, so that Wine starts once and
# not once per case.  Then for every case:
# - both exit with the same status;
# - when they succeed, the outputs are equal byte for byte (archive members'
#   dates blanked: they carry the time of writing);
# - when they fail, neither leaves an output.
# Runs under a limit (ulimit, another user) are not cases: arcstub.exe runs
# later without them.  Names beyond ASCII become plain ones in the case
# folder (the batch file is read in the OEM code page); both tools see the
# same names, and unicode_paths checks such names under Wine itself.
set -uo pipefail
: "${NATIVE:?}" "${WINE:?}" "${WINDOWS_TOOL:?}" "${WORK:?}"
[ -x "$NATIVE" ] || { echo "skipped: no native tool at $NATIVE (build the native preset first)"; exit 77; }
export WINEDEBUG=${WINEDEBUG:--all}
set +e; $WINE "$WINDOWS_TOOL" -h >/dev/null 2>&1; [ $? = 77 ] && { echo "skipped: $WINDOWS_TOOL cannot run here"; exit 77; }; set -e
rm -rf "$WORK"
mkdir -p "$WORK/bin" "$WORK/cases"
cases=$WORK/cases

# The wrapper: the native tool as the test asked, and the case beside it.
cat >"$WORK/bin/arcstub" <<WRAP
#!/usr/bin/env bash
"$NATIVE" "\$@"; rc=\$?
args=("\$@"); i=0
while [ \$i -lt \$# ]; do
  case \${args[\$i]} in
    --) i=\$((i + 1)); break ;;
    -) break ;;
    -*x*|-*h*) exit \$rc ;;
    -*) i=\$((i + 1)) ;;
    *) break ;;
  esac
done
[ \$((\$# - i)) = 2 ] || exit \$rc
out=\${args[\$i]} in=\${args[\$((i + 1))]}
case \$out in /dev/*|/proc/*) exit \$rc ;; esac
[ -f "\$in" ] && { [ ! -e "\$out" ] || [ -f "\$out" ]; } || exit \$rc
[ "\$(ulimit -f)" = unlimited ] && [ "\$(ulimit -v)" = unlimited ] && [ -w "$cases" ] || exit \$rc
# ASCII names stay; others become u plus their extension.
plain() { if [[ \$1 =~ ^[A-Za-z0-9_.@+-]+\$ ]]; then echo "\$1"; else echo "u.\${1##*.}"; fi; }
o=\$(plain "\$(basename "\$out")") n=\$(plain "\$(basename "\$in")")
[ "\$(cd "\$(dirname "\$out")" && pwd -P)/\$(basename "\$out")" = "\$(cd "\$(dirname "\$in")" && pwd -P)/\$(basename "\$in")" ] && n=\$o
c=\$(mktemp -d "$cases/XXXXXXXX")
mkdir "\$c/native" "\$c/windows"
cp "\$in" "\$c/native/\$n" && cp "\$in" "\$c/windows/\$n" || exit \$rc
printf '%s\n' "\${args[@]:0:i}" >"\$c/options"
printf '%s\n' "\$o" >"\$c/output"
(cd "\$c/native" && "$NATIVE" "\${args[@]:0:i}" "\$o" "\$n" >/dev/null 2>&1; echo \$? >../native.rc)
exit \$rc
WRAP
chmod +x "$WORK/bin/arcstub"

failed=0
for script in "$@"; do
  ARCSTUB=$WORK/bin/arcstub TESTTMP=$WORK/tests bash "$script" >"$WORK/$(basename "$script").log" 2>&1
  rc=$?
  [ $rc = 0 ] || [ $rc = 77 ] || { echo "$(basename "$script") failed natively ($rc):"; tail -5 "$WORK/$(basename "$script").log"; failed=1; }
done

# One batch file for every case: each runs in its folder, its status noted.
bat=$WORK/cases.bat
{
  echo '@echo off'
  for c in "$cases"/*/; do
    c=${c%/}
    args=""
    while IFS= read -r a; do args="$args $a"; done <"$c/options"
    out=$(cat "$c/output") in=$(ls "$c/windows")
    printf 'cd /d "Z:%s"\r\n' "$(tr / '\\' <<<"$c/windows")"
    printf '"Z:%s"%s "%s" "%s" >nul 2>nul\r\n' "$(tr / '\\' <<<"$WINDOWS_TOOL")" "$args" "$out" "$in"
    printf 'echo %%ERRORLEVEL%% >..\\windows.rc\r\n'
  done
} >"$bat"
n=$(ls "$cases" | wc -l)
[ "$n" -gt 0 ] || { echo "no cases made"; exit 1; }
$WINE cmd /c "Z:$(tr / '\\' <<<"$bat")" </dev/null >/dev/null 2>&1

/usr/bin/python3 - "$cases" <<'PY' || failed=1
import os, sys

def blank_dates(data):
    """An archive with its members' dates blanked; anything else as it is."""
    if not data.startswith(b"!<arch>\n"):
        return data
    out = bytearray(data)
    pos = 8
    while pos + 60 <= len(out):
        size = int(out[pos + 48:pos + 58])
        out[pos + 16:pos + 28] = b" " * 12
        pos += 60 + size + (size & 1)
    return bytes(out)

def read(path):
    try:
        return open(path, "rb").read()
    except OSError:
        return None

root = sys.argv[1]
same = bad = 0
for case in sorted(os.listdir(root)):
    c = os.path.join(root, case)
    what = " ".join(open(os.path.join(c, "options")).read().split() + [open(os.path.join(c, "output")).read().strip()])
    out = open(os.path.join(c, "output")).read().rstrip("\n")
    nrc = (read(os.path.join(c, "native.rc")) or b"?").strip()
    wrc = (read(os.path.join(c, "windows.rc")) or b"?").strip()
    nat, win = read(os.path.join(c, "native", out)), read(os.path.join(c, "windows", out))
    ins = os.listdir(os.path.join(c, "native"))
    if nrc != wrc:
        print(f"{case} ({what}): exit {nrc.decode()} natively, {wrc.decode()} on Windows")
        bad += 1
    elif nrc == b"0" and (nat is None or win is None or blank_dates(nat) != blank_dates(win)):
        print(f"{case} ({what}): the outputs differ")
        bad += 1
    elif nrc != b"0" and out not in ins and (nat is not None or win is not None):
        print(f"{case} ({what}): a failed run left an output")
        bad += 1
    else:
        same += 1
print(f"same_bytes: {same} cases alike, {bad} different (cases in {root})")
sys.exit(1 if bad else 0)
PY
exit $failed
