#!/usr/bin/env bash
# DLLs and an EXE built by mingw-w64 from a few lines of C and a DEF, read
# by the PE reader and compared with pefile's view of their export tables:
# names in name-table order, ordinals from a Base of 10, an unnamed export
# left out, a forwarder passed like any name, PE32 and PE32+ alike; and
# damaged export directories refused.
. "$(dirname "$0")/common.inc"
PY=/usr/bin/python3
for tool in i686-w64-mingw32-gcc x86_64-w64-mingw32-gcc readelf nm; do
  command -v $tool >/dev/null || { echo "skipped: no $tool"; exit 77; }
done

cat > demo.c <<'C'
int Alpha(void) { return 1; }
int Beta(void) { return 2; }
int Gamma(void) { return 3; }
int Hidden(void) { return 4; }
C
cat > demo.def <<'DEF'
LIBRARY demo.dll
EXPORTS
  Gamma @12
  Alpha @10
  Beta @11
  Hidden @13 NONAME
  Fwd = kernel32.Sleep @14
DEF
cat > app.c <<'C'
__declspec(dllexport) int AppHook(void) { return 7; }
__declspec(dllexport) int AppVersion(void) { return 1; }
int main(void) { return AppHook() - 7; }
C
i686-w64-mingw32-gcc -shared -o demo32.dll demo.c demo.def
x86_64-w64-mingw32-gcc -shared -o demo64.dll demo.c demo.def
x86_64-w64-mingw32-gcc -o app.exe app.c

# What pefile reads in each file, in one Python start: the listing expected
# of it in want_FILE.txt and want_FILE-f.txt (module name, then each named
# export in name-table order with its ordinal, marked "@" with -f, else
# "; @"), and the number of named exports in count_FILE.txt.
rc=0
$PY - demo32.dll demo64.dll app.exe <<'PY' || rc=$?
import sys
try:
    import pefile
except ImportError:
    sys.exit(77)
for f in sys.argv[1:]:
    e = pefile.PE(f).DIRECTORY_ENTRY_EXPORT
    mod = e.name.decode().upper()
    named = [s for s in e.symbols if s.name is not None]
    for opt, tag in (("", "; @"), ("-f", "@")):
        with open("want_%s%s.txt" % (f, opt), "w") as out:
            print("; eio:t.o signature:fb0002fb modname:" + mod, file=out)
            # ".DLL" is left out, any other extension kept (APP.EXE).
            lib = mod[:-4] if mod.endswith(".DLL") and "." not in mod[:-4] else mod
            print("LIBRARY " + lib, file=out)
            print("EXPORTS", file=out)
            for s in named:
                print("    %s %s%d" % (s.name.decode(), tag, s.ordinal), file=out)
    with open("count_%s.txt" % f, "w") as out:
        print(len(named), file=out)
PY
[ $rc != 77 ] || { echo "skipped: no pefile"; exit 77; }
[ $rc = 0 ]

for f in demo32.dll demo64.dll app.exe; do
  for opt in "" -f; do
    arc $opt -e t.o $f; expect_rc 0
    arc -x t.o; expect_rc 0
    diff want_$f$opt.txt out.txt || { echo "listing of $f $opt differs"; exit 1; }
  done
  # Every named export is a global function in quarnel.imports (index 3).
  want=$(cat count_$f.txt)
  got=$(readelf -sW t.o | awk '$4 == "FUNC" && $5 == "GLOBAL" && $7 == "3"' | wc -l)
  [ "$got" = "$want" ] || { echo "$f: $got symbols in section 3, pefile names $want"; exit 1; }
done

# The unnamed export never appears; the forwarder does.
arc -e t.o demo64.dll; arc -x t.o
! grep -q Hidden out.txt
grep -qx '    Fwd ; @14' out.txt

# PE32 and PE32+ give the same entries, and -i changes nothing.
arc -e a.o demo32.dll; arc -x a.o; tail -n +2 out.txt > a.txt
arc -i -e b.o demo64.dll; arc -x b.o; tail -n +2 out.txt > b.txt
cmp a.txt b.txt

# Damaged export directories, patched into demo64.dll by pefile's offsets:
# each refused with its message, naming the file, and nothing written.
$PY - demo64.dll <<'PY'
import pefile, sys
pe = pefile.PE(sys.argv[1])
e = pe.DIRECTORY_ENTRY_EXPORT.struct
raw = bytearray(pe.__data__)
def patched(out, field, value):
    b = bytearray(raw)
    off = e.get_field_absolute_offset(field)
    b[off:off + 4] = value.to_bytes(4, "little")
    open(out, "wb").write(b)
patched("name0.dll", "Name", 0)                # no DLL named
patched("nameout.dll", "Name", 0x7FFFFFF0)     # far outside the image
patched("base.dll", "Base", 65535)             # Alpha 65535+0 passes; Beta (entry 1) does not
patched("basewrap.dll", "Base", 0xFFFFFFFF)    # 32 bits would wrap Beta round to ordinal 0
PY
for row in "name0.dll:invalid PE file: the export directory names no DLL" \
  "nameout.dll:invalid PE file: export data external to export data" \
  "base.dll:invalid PE file: the ordinal of 'Beta', 65536, is past 65535" \
  "basewrap.dll:invalid PE file: the ordinal of 'Alpha', 4294967295, is past 65535"; do
  f=${row%%:*}
  rm -f bad.a
  arc bad.a $f; expect_rc 2
  expect_err "$prog: fatal error: $f: ${row#*:}"
  [ ! -e bad.a ]
  arc -x $f; expect_rc 2; [ ! -s out.txt ]
done

# The default run gives an archive whose index lists every named export.
arc demo.a demo64.dll; expect_rc 0
nm -s demo.a | grep -q '^Alpha in demo'
nm -s demo.a | grep -q '^Fwd in demo'
! nm -s demo.a | grep -q Hidden
ok
