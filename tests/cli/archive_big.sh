#!/usr/bin/env bash
# 70,000 exports: the index holds all of them, in order (no 16-bit cut), and
# the member is still the -e object.  An import library of 3,000 DLLs, a
# member each: the same archive to a file, through a pipe and a FIFO, and
# into a redirect (the parts one after the other) as into a file (each part
# written at its place), every index entry at its member's header.
. "$(dirname "$0")/common.inc"

{ echo 'LIBRARY big.dll'; echo EXPORTS; seq -f 'export_%g' 1 70000; } > big.def
arc -e big.o big.def; expect_rc 0
arc big.a big.def; expect_rc 0

[ "$(od -An -tx1 -j68 -N4 big.a | tr -d ' \n')" = 00011170 ]
ar p big.a big | cmp - big.o
nm -s big.a | sed -n '/^Archive index:/,/^$/p' | grep ' in big$' > nm.txt
seq -f 'export_%g in big' 1 70000 | cmp - nm.txt
llvm-nm --print-armap big.a | sed -n '/^Archive map/,/^$/p' | grep -c ' in big$' > count.txt
[ "$(cat count.txt)" = 70000 ]

# The library: short import members (IMPORT_OBJECT_HEADER and two names),
# symbol f<i> from d<i % 3000>.dll, so each DLL's imports lie apart.
python3 - <<'PY'
import struct
with open("many.lib", "wb") as f:
    f.write(b"!<arch>\n")
    for i in range(6000):
        names = b"f%d\0d%d.dll\0" % (i, i % 3000)
        data = struct.pack("<HHHHIIHH", 0, 0xFFFF, 0, 0x8664, 0, len(names), 0, 1 << 2) + names
        f.write(b"%-16s%-12d%-6d%-6d%-8o%-10d`\n" % (b"m/", 0, 0, 0, 0o644, len(data)) + data)
        if len(data) % 2:
            f.write(b"\n")
PY
mkdir -p f
SOURCE_DATE_EPOCH=1 arc f/many.a many.lib; expect_rc 0
[ "$(ar t f/many.a | wc -l)" = 3000 ]
[ "$(ar t f/many.a | sed -n 2p)" = many_d1.dll ]
# Each index entry names its symbol's member: f<i> lies in many_d<i % 3000>.dll.
nm -s f/many.a | sed -n '/^Archive index:/,/^$/p' | grep ' in ' > index.txt
[ "$(wc -l < index.txt)" = 6000 ]
awk '{ split($1, s, "f"); if ($3 != "many_d" (s[2] % 3000) ".dll") bad++ } END { exit bad > 0 }' index.txt
llvm-ar t f/many.a | cmp - <(ar t f/many.a)
if [ "${WINE_TARGET:-}" != 1 ]; then
  SOURCE_DATE_EPOCH=1 $ARCSTUB /dev/stdout many.lib | cat > piped.a
  cmp f/many.a piped.a
  SOURCE_DATE_EPOCH=1 $ARCSTUB /dev/stdout many.lib > redirected.a
  cmp f/many.a redirected.a
  mkfifo fifo
  cat fifo > fifo.a &
  SOURCE_DATE_EPOCH=1 $ARCSTUB -l fifo many.lib
  wait
  cmp f/many.a fifo.a
fi
ok
