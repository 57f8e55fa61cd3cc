#!/usr/bin/env bash
# Every kind of input the same from a file, a pipe and a descriptor; an
# input with nothing to import is refused with its name, and nothing is
# written; the PE headers read as the loader reads them.
. "$(dirname "$0")/common.inc"
PY=/usr/bin/python3

for tool in x86_64-w64-mingw32-gcc llvm-dlltool; do
  command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done

# One input of each kind.
printf 'LIBRARY demo.dll\nEXPORTS\nAlpha @1\nBeta = BetaImpl @2\nGamma @3 NONAME\n' > demo.def
cat > demo.c <<'C'
__declspec(dllexport) int Alpha(void) { return 1; }
__declspec(dllexport) int Beta(void) { return 2; }
C
x86_64-w64-mingw32-gcc -shared -o demo.dll demo.c
echo 'int main(void) { return 0; }' > app.c
x86_64-w64-mingw32-gcc -o app.exe app.c
llvm-dlltool -m i386:x86-64 -d demo.def -l demo.lib
# OMF: THEADR "demo", two IMPDEF comments (one by ordinal, one by name), MODEND.
omf_theadr='\x80\x06\x00\x04demo\x00'
omf_defs='\x88\x13\x00\x00\xa0\x01\x01\x05Alpha\x08demo.dll\x01\x00\x00'
omf_defs+='\x88\x18\x00\x00\xa0\x01\x00\x04Beta\x08demo.dll\x08BetaImpl\x00'
printf "$omf_theadr$omf_defs"'\x8a\x02\x00\x00\x00' > demo.obj

# kind FILE OPTION: the listing of the file, then of the same bytes through
# a pipe and through a descriptor, all alike.
for case in "demo.def -d" "demo.dll -p" "demo.obj -o" "demo.lib -l"; do
  set -- $case
  arc -e file.o "$1"; expect_rc 0
  arc -x file.o; expect_rc 0; tail -n +2 out.txt > want.txt
  [ -s want.txt ] && grep -q EXPORTS want.txt
  if [ "${WINE_TARGET:-}" != 1 ]; then
    set +e
    cat "$1" | $ARCSTUB "$2" -e pipe.o /dev/stdin; rc=$?
    [ $rc = 0 ] || { echo "$1 through a pipe: exit $rc"; exit 1; }
    $ARCSTUB "$2" -e fd.o /dev/fd/3 3<"$1"; rc=$?
    [ $rc = 0 ] || { echo "$1 through a descriptor: exit $rc"; exit 1; }
    set -e
    cmp file.o pipe.o
    cmp file.o fd.o
    # The archive too, byte for byte: the member is named after the output
    # either way, and its date is fixed.
    mkdir -p a b
    SOURCE_DATE_EPOCH=1 arc a/out.a "$1"; expect_rc 0
    set +e; cat "$1" | SOURCE_DATE_EPOCH=1 $ARCSTUB "$2" b/out.a /dev/stdin; set -e
    cmp a/out.a b/out.a
  fi
done
# /dev/stdin has no extension: the kind must be named.
if [ "${WINE_TARGET:-}" != 1 ]; then
  set +e; cat demo.def | $ARCSTUB x.a /dev/stdin 2>err.txt; rc=$?; set -e
  expect_rc 1; expect_err "$prog: error: /dev/stdin: unrecognized input file type, specify -d, -o, -p, or -l"
fi

# Nothing to import: exit 2, the file named, no output made and an existing
# one left as it was.
cat > noexp.c <<'C'
int helper(void) { return 0; }
C
x86_64-w64-mingw32-gcc -shared -o noexp.dll noexp.c -Wl,--exclude-all-symbols
printf "$omf_theadr" > theadr.obj
printf '\x80\x09\x00' > cut1.obj
printf "$omf_theadr"'\x8a\x02\x00\x00\x00' > nodefs.obj
printf "$omf_theadr${omf_defs:0:40}" > cutdef.obj
nothing() {
  local file=$1 msg=$2
  arc new.a "$file"; expect_rc 2; expect_err "$prog: fatal error: $msg"
  [ ! -e new.a ]
  echo keep > old.a
  arc old.a "$file"; expect_rc 2
  grep -qx keep old.a
  ! ls -A | grep -q '^\.arcstub-'
}
nothing app.exe      'app.exe: no exports'
nothing noexp.dll    'noexp.dll: no exports'
nothing theadr.obj   'theadr.obj: no import definitions'
nothing nodefs.obj   'nodefs.obj: no import definitions'
nothing cut1.obj     'cut1.obj: unexpected end of file'
nothing cutdef.obj   'cutdef.obj: unexpected end of file'

# An input past 4 GiB is refused at once, from its size (a sparse file).
truncate -s 5G huge.def
nothing huge.def     'huge.def: too large: an input is limited to 4 GiB'
rm -f huge.def

# The loader finds the section table by SizeOfOptionalHeader and reads only
# the directories that NumberOfRvaAndSizes counts: the DLL rewritten with 15
# directories (its section table moved up 8 bytes) reads exactly as the original.
$PY - demo.dll demo15.dll <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", b, 60)[0]
nsec = struct.unpack_from("<H", b, pe + 6)[0]
opt = pe + 24
size = struct.unpack_from("<H", b, pe + 20)[0]
fixed = 112 if struct.unpack_from("<H", b, opt)[0] == 0x20B else 96
assert struct.unpack_from("<I", b, opt + fixed - 4)[0] == 16 and size == fixed + 128
sec = opt + size
table = bytes(b[sec:sec + 40 * nsec])
struct.pack_into("<I", b, opt + fixed - 4, 15)
struct.pack_into("<H", b, pe + 20, size - 8)
b[sec - 8:sec - 8 + len(table)] = table
b[sec - 8 + len(table):sec + len(table)] = bytes(8)
open(sys.argv[2], "wb").write(b)
PY
x86_64-w64-mingw32-objdump -p demo15.dll | grep -q 'Alpha'
arc -e a16.o demo.dll; expect_rc 0
arc -e a15.o demo15.dll; expect_rc 0
cmp a16.o a15.o

# A mapped input that another program cuts short while the run still reads
# it: the line says so, exit 2, and the output is as it was.  (strace holds
# the first write of the output back while the input is cut.)
if [ "${WINE_TARGET:-}" != 1 ] && have_strace; then
  { echo 'LIBRARY big.dll'; echo EXPORTS; for i in $(seq 40000); do echo "a_rather_long_function_name_number_$i @$i"; done; } > shrink.def
  echo keep > shrink.a
  ( sleep 0.5; : > shrink.def ) &
  set +e
  $STRACE -o /dev/null -e inject=write,pwrite64:delay_enter=1500000:when=1 $ARCSTUB shrink.a shrink.def 2>err.txt; rc=$?
  set -e
  wait
  expect_rc 2
  expect_err "$prog: fatal error: shrink.def: the input file changed while it was read"
  grep -qx keep shrink.a
  ! ls -A | grep -q '^\.arcstub-'
fi

# The same DLL cut at every header boundary: an error with the file named,
# never a crash nor an empty archive.
pe=$($PY -c 'import struct,sys; print(struct.unpack_from("<I", open("demo.dll","rb").read(), 60)[0])')
for cut in 0 2 63 64 $pe $((pe + 4)) $((pe + 24)) $((pe + 24 + 112)) $((pe + 24 + 240)) $((pe + 24 + 240 + 40)); do
  head -c $cut demo.dll > cut.dll
  arc cut.a cut.dll; expect_rc 2
  grep -q "^$prog: fatal error: " err.txt
  [ ! -e cut.a ]
done
ok
