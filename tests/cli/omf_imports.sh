#!/usr/bin/env bash
# OMF import libraries (THEADR, IMPDEF comments, MODEND) made by a small
# record builder (omf, common.inc), chosen by the .obj extension; a real COFF object is
# refused with "expected THEADR" and an empty line, and leaves no output.
. "$(dirname "$0")/common.inc"
PY=/usr/bin/python3
command -v x86_64-w64-mingw32-gcc >/dev/null || { echo "skipped: no mingw gcc"; exit 77; }

omf imp.obj "Sleep,kernel32.dll,#7" "Beep2,kernel32.dll,Beep" "Plain,kernel32.dll,"
arc -f imp.a imp.obj; expect_rc 0
nm -s imp.a > nm.txt
for s in Sleep Beep2 Plain; do grep -qx "$s in imp" nm.txt; done
grep -q ' U __impmod_KERNEL32.DLL$' nm.txt

arc -f -e imp.o imp.obj; expect_rc 0
arc -x imp.o; expect_rc 0
printf '%s\n' 'LIBRARY KERNEL32' EXPORTS '    Sleep @7' '    Beep2 = Beep' '    Plain' > want.txt
tail -n +2 out.txt | diff want.txt -

# -i is refused once a definition is read; the output does not remain.
arc -i imp2.a imp.obj; expect_rc 2
expect_err "$prog: fatal error: imp.obj: -i not supported with object files"
[ ! -e imp2.a ]

# A COFF object is not OMF: the message ends in a newline of its own.
echo 'int f(void) { return 0; }' > f.c
x86_64-w64-mingw32-gcc -c -o coff.obj f.c
arc out.a coff.obj; expect_rc 2
printf '%s\n' "$prog: fatal error: coff.obj: expected THEADR" '' | diff - err.txt
[ ! -e out.a ]
ok
