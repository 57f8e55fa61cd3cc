#!/usr/bin/env bash
# The Windows arcstub.exe writes the same bytes as the native tool.
#
#   same_bytes.sh CLI_SCRIPT...
#   (environment: NATIVE, the native tool; WINE and WINDOWS_TOOL, arcstub.exe
#   and how to start it; WORK, a scratch folder)
#
# The cli scripts run against the native tool, their own checks included,
# through a wrapper that notes every run that writes a file from a file
# (OPTIONS OUT IN): a case, kept with a copy of its input.  Then each
# distinct case gets a folder of its own, where the native tool runs it
# again, and arcstub.exe runs every case from two batch files, one per core,
# so that Wine starts twice and not once per case.  For every case:
# - both exit with the same status;
# - when they succeed, the outputs are equal byte for byte (archive members'
#   dates blanked: they carry the time of writing);
# - when they fail, neither leaves an output.
# Runs under a limit (ulimit, another user) or with SOURCE_DATE_EPOCH set
# are not cases: arcstub.exe runs later without them (reproducible.sh
# checks the variable under Wine itself).  Names beyond ASCII become plain ones in the case
# folder (a batch file is read in the OEM code page); both tools see the
# same names, and unicode_paths checks such names under Wine itself.
set -uo pipefail
: "${NATIVE:?}" "${WINE:?}" "${WINDOWS_TOOL:?}" "${WORK:?}"
[ -x "$NATIVE" ] || { echo "skipped: no native tool at $NATIVE (build the native preset first)"; exit 77; }
export WINEDEBUG=${WINEDEBUG:--all}
$WINE "$WINDOWS_TOOL" -h >/dev/null 2>&1
[ $? = 77 ] && { echo "skipped: $WINDOWS_TOOL cannot run here"; exit 77; }
rm -rf "$WORK"
mkdir -p "$WORK/bin" "$WORK/noted"

# The wrapper: the native tool as the test asked, then the note of a case,
# in shell builtins and one cp (it runs for every start of the tool).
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
[ "\$(ulimit -f)" = unlimited ] && [ "\$(ulimit -v)" = unlimited ] && [ -w "$WORK/noted" ] || exit \$rc
[ -z "\${SOURCE_DATE_EPOCH+set}" ] || exit \$rc
[ "\$in" -ef "\$out" ] && same=1 || same=0
c=$WORK/noted/\$\$-\$RANDOM
mkdir "\$c" && cp "\$in" "\$c/input" || exit \$rc
printf '%s\0' "\$same" "\${out##*/}" "\${in##*/}" "\${args[@]:0:i}" >"\$c/args"
exit \$rc
WRAP
chmod +x "$WORK/bin/arcstub"

# The scripts two at a time (each has its own scratch folder).
run_script() {
  local name; name=$(basename "$1" .sh)
  ARCSTUB=$WORK/bin/arcstub TESTTMP=$WORK/tests bash "$1" >"$WORK/$name.log" 2>&1
  local rc=$?
  [ $rc = 0 ] || [ $rc = 77 ] || { echo "$name failed natively ($rc):"; tail -5 "$WORK/$name.log"; touch "$WORK/failed"; }
}
for script in "$@"; do
  [ "$(jobs -rp | wc -l)" -lt 2 ] || wait -n
  run_script "$script" &
done
wait
failed=0
[ ! -e "$WORK/failed" ] || failed=1
echo "same_bytes: the cli scripts ran natively in $SECONDS s"

/usr/bin/python3 - "$WORK" "$NATIVE" "$WINE" "$WINDOWS_TOOL" <<'PY' || failed=1
import hashlib, os, re, subprocess, sys

work, native, wine, windows_tool = sys.argv[1:5]
noted, cases = os.path.join(work, "noted"), os.path.join(work, "cases")
BIG = 64 << 20

def plain(name):
    """An ASCII name stays; another becomes u plus its extension.  Windows
    drops a name's closing dot, so such a name is not kept either."""
    if re.fullmatch(r"[A-Za-z0-9_.@+-]+", name) and not name.endswith("."):
        return name
    m = re.search(r"\.([A-Za-z0-9]+)$", name)
    return "u." + m.group(1) if m else "u"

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
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None

def winpath(path):
    return "Z:" + path.replace("/", "\\")

# The distinct cases, each in its folder with the input under its (plain) name.
seen, runs = set(), []
for note in sorted(os.listdir(noted)):
    same, out, inp, *opts = read(os.path.join(noted, note, "args")).decode("utf-8", "surrogateescape").split("\0")[:-1]
    out = plain(out)
    inp = out if same == "1" else plain(inp)
    src = os.path.join(noted, note, "input")
    data = read(src) if os.path.getsize(src) <= BIG else None
    # An input past BIG (a hole of gigabytes that a limit test makes) is
    # known by its size and its start, and copied with its holes: read whole
    # and written out it would cost its size in memory and twice on disk.
    content = data if data is not None else b"big\0%d\0" % os.path.getsize(src) + open(src, "rb").read(1 << 20)
    key = hashlib.sha256("\0".join(opts + [out, inp]).encode("utf-8", "surrogateescape") + b"\0" + content).digest()
    if key in seen:
        continue
    seen.add(key)
    c = os.path.join(cases, "%04d" % len(runs))
    for side in ("native", "windows"):
        os.makedirs(os.path.join(c, side))
        if data is None:
            subprocess.run(["cp", "--sparse=always", src, os.path.join(c, side, inp)], check=True)
            continue
        with open(os.path.join(c, side, inp), "wb") as f:
            f.write(data)
    rc = subprocess.run([native] + opts + [out, inp], cwd=os.path.join(c, "native"),
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    runs.append((c, opts, out, inp, rc))
if not runs:
    sys.exit("same_bytes: no cases")

# arcstub.exe on the cases from batch files run side by side, one per core.
def run_windows(cases, batches, name):
    procs = []
    for k in range(batches):
        bat = os.path.join(work, "%s%d.bat" % (name, k))
        with open(bat, "w", newline="\r\n") as f:
            print("@echo off", file=f)
            for c, opts, out, inp, _ in cases[k::batches]:
                print('cd /d "%s"' % winpath(os.path.join(c, "windows")), file=f)
                print('"%s" %s "%s" "%s" >nul 2>nul' % (winpath(windows_tool), " ".join(opts), out, inp), file=f)
                print("echo %ERRORLEVEL% >..\\windows.rc", file=f)
        procs.append(subprocess.Popen(wine.split() + ["cmd", "/c", winpath(bat)], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    for p in procs:
        p.wait()

def windows_rc(c):
    return (read(os.path.join(c, "windows.rc")) or b"?").strip().decode()

run_windows(runs, 2, "cases")
# 9009 is cmd's own status for a program it could not start, which Wine
# now and then fails to do under load; the tool never exits with it.  Such
# a case never ran, and runs once more, alone.
unstarted = [r for r in runs if windows_rc(r[0]) == "9009"]
if unstarted:
    print("same_bytes: %d case(s) that Wine did not start, run again" % len(unstarted))
    run_windows(unstarted, 1, "again")

same = bad = 0
for c, opts, out, inp, nrc in runs:
    what = "%s: %s" % (os.path.basename(c), " ".join(opts + [out, inp]))
    wrc = windows_rc(c)
    nat, win = read(os.path.join(c, "native", out)), read(os.path.join(c, "windows", out))
    if str(nrc) != wrc:
        print("%s: exit %d natively, %s on Windows" % (what, nrc, wrc))
        bad += 1
    elif nrc == 0 and (nat is None or win is None or blank_dates(nat) != blank_dates(win)):
        print("%s: the outputs differ" % what)
        bad += 1
    elif nrc != 0 and out != inp and (nat is not None or win is not None):
        print("%s: a failed run left an output" % what)
        bad += 1
    else:
        same += 1
print("same_bytes: %d cases alike, %d different (in %s)" % (same, bad, cases))
sys.exit(1 if bad else 0)
PY
echo "same_bytes: done in $SECONDS s"
exit $failed
