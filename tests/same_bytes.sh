#!/usr/bin/env bash
# The Windows arcstub.exe writes the same bytes as the native tool.
#
#   same_bytes.sh CLI_SCRIPT...
#   (environment: NATIVE, the native tool; WINE and WINDOWS_TOOL, arcstub.exe
#   and how to start it; WORK, a scratch folder of this build; CASES, where
#   the native cases are kept for every Windows build)
#
# The native half: the cli scripts run against the native tool, their own
# checks included, through a wrapper that notes every run that writes a
# file from a file (OPTIONS OUT IN): a case, kept with a copy of its input.
# Then each distinct case gets a folder of its own, where the native tool
# runs it again.  The cases depend on nothing but the native tool and the
# scripts, so they are kept in CASES under a hash of both, put there whole
# (by a rename) and only when every script passed; the other Windows build
# takes them as they are.
# The Windows half: in a fresh folder, arcstub.exe runs every case from two
# batch files, one per core, so that Wine starts twice and not once per
# case.  For every case:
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
: "${NATIVE:?}" "${WINE:?}" "${WINDOWS_TOOL:?}" "${WORK:?}" "${CASES:?}"
[ -x "$NATIVE" ] || { echo "skipped: no native tool at $NATIVE (build the native preset first)"; exit 77; }
export WINEDEBUG=${WINEDEBUG:--all}
$WINE "$WINDOWS_TOOL" -h >/dev/null 2>&1
[ $? = 77 ] && { echo "skipped: $WINDOWS_TOOL cannot run here"; exit 77; }
rm -rf "$WORK"
mkdir -p "$WORK" "$CASES"
failed=0

# native_half SCRIPT...: the scripts against the native tool, their cases
# noted in $native/noted and then made in $native/cases, each as
# NNNN/{input/IN, native/..., case}: the input, the folder the native tool
# ran the case in, and the case's options, names and exit status.
native_half() {
  mkdir -p "$native/bin" "$native/noted"
  # The wrapper: the native tool as the test asked, then the note of a
  # case, in shell builtins and one cp (it runs for every start of the tool).
  cat >"$native/bin/arcstub" <<WRAP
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
[ "\$(ulimit -f)" = unlimited ] && [ "\$(ulimit -v)" = unlimited ] && [ -w "$native/noted" ] || exit \$rc
[ -z "\${SOURCE_DATE_EPOCH+set}" ] || exit \$rc
[ "\$in" -ef "\$out" ] && same=1 || same=0
c=$native/noted/\$\$-\$RANDOM
mkdir "\$c" && cp "\$in" "\$c/input" || exit \$rc
printf '%s\0' "\$same" "\${out##*/}" "\${in##*/}" "\${args[@]:0:i}" >"\$c/args"
exit \$rc
WRAP
  chmod +x "$native/bin/arcstub"

  # The scripts two at a time (each makes its own scratch folder).
  local script
  for script in "$@"; do
    [ "$(jobs -rp | wc -l)" -lt 2 ] || wait -n
    run_script "$script" &
  done
  wait
  echo "same_bytes: the cli scripts ran natively in $SECONDS s"

  /usr/bin/python3 - "$native" "$NATIVE" <<'PY' || touch "$native/failed"
import hashlib, json, os, re, shutil, subprocess, sys

native_dir, native = sys.argv[1:3]
noted, cases = os.path.join(native_dir, "noted"), os.path.join(native_dir, "cases")
BIG = 64 << 20

def plain(name):
    """An ASCII name stays; another becomes u plus its extension.  Windows
    drops a name's closing dot, so such a name is not kept either."""
    if re.fullmatch(r"[A-Za-z0-9_.@+-]+", name) and not name.endswith("."):
        return name
    m = re.search(r"\.([A-Za-z0-9]+)$", name)
    return "u." + m.group(1) if m else "u"

def read(path):
    with open(path, "rb") as f:
        return f.read()

# The distinct cases, each in its folder with the input under its (plain) name.
seen, n = set(), 0
for note in sorted(os.listdir(noted)):
    same, out, inp, *opts = read(os.path.join(noted, note, "args")).decode("utf-8", "surrogateescape").split("\0")[:-1]
    out = plain(out)
    inp = out if same == "1" else plain(inp)
    src = os.path.join(noted, note, "input")
    # An input past BIG (a hole of gigabytes that a limit test makes) is
    # known by its size and its start, and copied with its holes: read whole
    # it would cost its size in memory.
    big = os.path.getsize(src) > BIG
    h = hashlib.sha256("\0".join(opts + [out, inp]).encode("utf-8", "surrogateescape") + b"\0")
    if big:
        with open(src, "rb") as f:
            h.update(b"big\0%d\0" % os.path.getsize(src) + f.read(1 << 20))
    else:
        h.update(read(src))
    if h.digest() in seen:
        continue
    seen.add(h.digest())
    c = os.path.join(cases, "%04d" % n)
    n += 1
    for side in ("input", "native"):
        os.makedirs(os.path.join(c, side))
        if big:
            subprocess.run(["cp", "--sparse=always", src, os.path.join(c, side, inp)], check=True)
        else:
            shutil.copyfile(src, os.path.join(c, side, inp))
    rc = subprocess.run([native] + opts + [out, inp], cwd=os.path.join(c, "native"),
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    with open(os.path.join(c, "case"), "w") as f:
        json.dump({"opts": opts, "out": out, "inp": inp, "rc": rc}, f)
if not n:
    sys.exit("same_bytes: no cases")
PY
  rm -rf "$native/noted"
}

run_script() {
  local name; name=$(basename "$1" .sh)
  ARCSTUB=$native/bin/arcstub bash "$1" >"$native/$name.log" 2>&1
  local rc=$?
  [ $rc = 0 ] || [ $rc = 77 ] || { echo "$name failed natively ($rc):"; tail -5 "$native/$name.log"; touch "$native/failed"; }
}

# windows_half: arcstub.exe on every case of $native, in $WORK/cases.
windows_half() {
  /usr/bin/python3 - "$WORK" "$native" "$WINE" "$WINDOWS_TOOL" <<'PY'
import json, os, shutil, subprocess, sys

work, native_dir, wine, windows_tool = sys.argv[1:5]
cases = os.path.join(work, "cases")
BIG = 64 << 20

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

runs = []
for name in sorted(os.listdir(os.path.join(native_dir, "cases"))):
    n = os.path.join(native_dir, "cases", name)
    case = json.loads(read(os.path.join(n, "case")))
    c = os.path.join(cases, name)
    os.makedirs(os.path.join(c, "windows"))
    src = os.path.join(n, "input", case["inp"])
    if os.path.getsize(src) > BIG:
        subprocess.run(["cp", "--sparse=always", src, os.path.join(c, "windows", case["inp"])], check=True)
    else:
        shutil.copyfile(src, os.path.join(c, "windows", case["inp"]))
    runs.append((c, n, case))

# arcstub.exe on the cases from batch files run side by side, one per core.
def run_windows(runs, batches, name):
    procs = []
    for k in range(batches):
        bat = os.path.join(work, "%s%d.bat" % (name, k))
        with open(bat, "w", newline="\r\n") as f:
            print("@echo off", file=f)
            for c, n, case in runs[k::batches]:
                print('cd /d "%s"' % winpath(os.path.join(c, "windows")), file=f)
                print('"%s" %s "%s" "%s" >nul 2>nul' % (winpath(windows_tool), " ".join(case["opts"]), case["out"],
                                                        case["inp"]), file=f)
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
for c, n, case in runs:
    out, inp, nrc = case["out"], case["inp"], case["rc"]
    what = "%s: %s" % (os.path.basename(c), " ".join(case["opts"] + [out, inp]))
    wrc = windows_rc(c)
    nat, win = read(os.path.join(n, "native", out)), read(os.path.join(c, "windows", out))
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
print("same_bytes: %d cases alike, %d different (in %s; natively in %s)" % (same, bad, cases, native_dir))
sys.exit(1 if bad else 0)
PY
}

# The native cases of this native tool and these scripts (and of what the
# scripts share): made before by the other Windows build, or made now.
key=$(cat "$NATIVE" "$0" "$(dirname "$0")/cli/common.inc" "$@" | sha256sum | cut -c1-16)
native=$CASES/$key
if [ -e "$native/cases" ]; then
  echo "same_bytes: the native cases as made before ($native)"
else
  native=$(mktemp -d "$CASES/new.XXXXXX")
  native_half "$@"
  if [ -e "$native/failed" ]; then
    failed=1
  else
    # Whole or not at all: another build that made the same cases first
    # keeps its own; older ones go.
    find "$CASES" -mindepth 1 -maxdepth 1 \( -name '????????????????' ! -name "$key" -o -name 'new.*' -mmin +60 \) \
      -exec rm -rf {} +
    if mv -T "$native" "$CASES/$key" 2>/dev/null; then native=$CASES/$key; fi
  fi
fi
windows_half || failed=1
# What failed stays to be looked at.
if [ $failed = 0 ]; then
  rm -rf "$WORK"
  [ "$native" = "$CASES/$key" ] || rm -rf "$native"
fi
echo "same_bytes: done in $SECONDS s"
exit $failed
