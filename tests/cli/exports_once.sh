#!/usr/bin/env bash
# A symbol that the input exports twice is defined once, by its first
# export, in every kind of input: a DEF file, a DLL (a mingw-w64 build
# whose second export name is patched into the first's), an OMF file and a
# COFF import library (llvm-dlltool writes both members).  One warning
# names both places; the run succeeds, and both GNU ld and lld take the
# object, which they refuse when a symbol is defined twice.
. "$(dirname "$0")/common.inc"

for tool in ld ld.lld nm x86_64-w64-mingw32-gcc llvm-dlltool; do
  command -v $tool >/dev/null || { echo "skipped: no $tool"; exit 77; }
done

# once INPUT SYMBOL COUNT: the run gives an object with COUNT symbols,
# SYMBOL among them once, that both linkers take; the warning is left in
# err.txt.
once() {
  arc -e once.o "$1"; expect_rc 0
  [ "$(nm --defined-only once.o | grep -c " $2\$")" = 1 ]
  [ "$(nm --defined-only once.o | wc -l)" = "$3" ]
  ld -r -o linked.o once.o
  ld.lld -r -o linked.o once.o
  arc a.a "$1"; expect_rc 0
  [ "$(nm -s a.a | grep -c "^$2 in ")" = 1 ]
}

# DEF: the first export's ordinal and import name are the ones kept.
printf 'LIBRARY m.dll\nEXPORTS\nwcsncmp @44\nbar\n\n\nwcsncmp = other @50\n' > dup.def
once dup.def wcsncmp 2
expect_err "$prog: warning: dup.def:7: 'wcsncmp' is exported again; the first, at dup.def:3, is kept"
[ "$(wc -l < err.txt)" = 1 ]
arc -x once.o; expect_rc 0
grep -qx '    wcsncmp ; @44' out.txt

# PE: two entries of the name pointer table that name the same export.
cat > dll.c <<'C'
__declspec(dllexport) int dupA(void) { return 1; }
__declspec(dllexport) int dupB(void) { return 2; }
__declspec(dllexport) int other(void) { return 3; }
C
x86_64-w64-mingw32-gcc -shared -s -o dup.dll dll.c
/usr/bin/python3 - <<'PY'
b = open("dup.dll", "rb").read()
assert b.count(b"dupB\0") == 1
open("dup.dll", "wb").write(b.replace(b"dupB\0", b"dupA\0"))
PY
x86_64-w64-mingw32-objdump -p dup.dll | grep -c '\] dupA$' | grep -qx 2
once dup.dll dupA 2
expect_err "$prog: warning: dup.dll (name pointer 1): 'dupA' is exported again; the first, at dup.dll (name pointer 0), is kept"

# OMF: the second definition of an internal name, at its record's offset
# (THEADR 12 bytes, then 22 for each IMPDEF).
omf dup.obj "foo,m.dll,foo" "bar,m.dll,bar" "foo,m.dll,#5"
once dup.obj foo 2
expect_err "$prog: warning: dup.obj (record at offset 0x38): 'foo' is exported again; the first, at dup.obj (record at offset 0xc), is kept"

# A COFF import library of llvm-dlltool, which writes a member for each
# line; the offsets are those of the members' headers (ar's).
printf 'LIBRARY m.dll\nEXPORTS\nfoo\nbar\nfoo @7\n' > lib.def
llvm-dlltool -m i386:x86-64 -d lib.def -l dup.lib
once dup.lib foo 2
offsets=$(/usr/bin/python3 - <<'PY'
b = open("dup.lib", "rb").read()
at, found = 8, []
while at < len(b):
    size = int(b[at + 48:at + 58])
    if b[at + 60:at + 64] == b"\0\0\xff\xff" and b"foo\0" == b[at + 80:at + 84]:
        found.append(at)
    at += 60 + size + (size & 1)
print("0x%x 0x%x" % tuple(found))
PY
)
set -- $offsets
expect_err "$prog: warning: dup.lib (member at offset $2): 'foo' is exported again; the first, at dup.lib (member at offset $1), is kept"
ok
