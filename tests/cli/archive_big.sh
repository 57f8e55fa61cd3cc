#!/usr/bin/env bash
# 70,000 exports: the index holds all of them, in order (no 16-bit cut), and
# the member is still the -e object.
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
ok
