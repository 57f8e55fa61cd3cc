#!/usr/bin/env bash
# DLLs and an EXE built by mingw-w64 from a few lines of C and a DEF, read
# by the PE reader and compared with pefile's view of their export tables:
# names in name-table order, ordinals from a Base of 10, an unnamed export
# left out, a forwarder passed like any name, PE32 and PE32+ alike.
. "$(dirname "$0")/common.inc"
PY=/usr/bin/python3
for tool in i686-w64-mingw32-gcc x86_64-w64-mingw32-gcc readelf nm; do
  command -v $tool >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
$PY -c 'import pefile' 2>/dev/null || { echo "skipped: no pefile"; exit 77; }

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

# The listing pefile expects: module name, then each named export in
# name-table order with its ordinal (marked "@" with -f, else "; @").
expected() {
  $PY - "$1" "$2" <<'PY'
import sys, pefile
pe = pefile.PE(sys.argv[1])
e = pe.DIRECTORY_ENTRY_EXPORT
mod = e.name.decode().upper()
print("; eio:t.o signature:fb0002fb modname:" + mod)
print("LIBRARY " + mod.rsplit(".", 1)[0])
print("EXPORTS")
tag = "@" if sys.argv[2] == "-f" else "; @"
for s in e.symbols:
    if s.name is not None:
        print("    %s %s%d" % (s.name.decode(), tag, s.ordinal))
PY
}

for f in demo32.dll demo64.dll app.exe; do
  for opt in "" -f; do
    arc $opt -e t.o $f; expect_rc 0
    arc -x t.o; expect_rc 0
    expected $f "$opt" > want.txt
    diff want.txt out.txt || { echo "listing of $f $opt differs"; exit 1; }
  done
  # Every named export is a global function in quarnel.imports (index 3).
  want=$($PY -c "import pefile,sys; print(sum(1 for s in pefile.PE('$f').DIRECTORY_ENTRY_EXPORT.symbols if s.name))")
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

# The default run gives an archive whose index lists every named export.
arc demo.a demo64.dll; expect_rc 0
nm -s demo.a | grep -q '^Alpha in demo'
nm -s demo.a | grep -q '^Fwd in demo'
! nm -s demo.a | grep -q Hidden
ok
