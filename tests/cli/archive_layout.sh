#!/usr/bin/env bash
# The import archive: the demo DEF gives the 1106-byte archive whose index is
# at 8, "//" at 112 and the member at 182; the member is the -e object byte for
# byte, and ar, llvm-ar, nm and llvm-nm all read it.
. "$(dirname "$0")/common.inc"

# be32 FILE OFFSET: the big-endian 32-bit number at OFFSET, in decimal.
be32() { echo $((16#$(od -An -tx1 -j "$2" -N4 "$1" | tr -d ' \n'))); }
# field FILE OFFSET WIDTH: header bytes, trailing spaces dropped.
field() { dd if="$1" bs=1 skip="$2" count="$3" 2>/dev/null | sed 's/ *$//'; }

printf 'LIBRARY demo.dll\nEXPORTS\nAlpha @5\nBeta @7\nGamma = GammaImpl\nDelta = Delta\n' > demo.def
arc -f -e demo_HV.o demo.def; expect_rc 0
[ "$(stat -c %s demo_HV.o)" = 864 ]
before=$(date +%s)
arc -f demo_HV.a demo.def; expect_rc 0
after=$(date +%s)
[ ! -s out.txt ] && [ ! -s err.txt ]
[ "$(stat -c %s demo_HV.a)" = 1106 ]

# The byte layout.
[ "$(head -c 8 demo_HV.a)" = '!<arch>' ]
[ "$(field demo_HV.a 8 16)" = / ]
[ "$(field demo_HV.a 56 10)" = 43 ]
[ "$(be32 demo_HV.a 68)" = 4 ]
for off in 72 76 80 84; do [ "$(be32 demo_HV.a $off)" = 182 ]; done
[ "$(dd if=demo_HV.a bs=1 skip=88 count=23 2>/dev/null | tr '\0' ,)" = 'Alpha,Beta,Gamma,Delta,' ]
[ "$(od -An -c -j111 -N1 demo_HV.a | tr -d ' ')" = '\n' ]
[ "$(field demo_HV.a 112 16)" = // ]
[ "$(field demo_HV.a 160 10)" = 10 ]
[ "$(dd if=demo_HV.a bs=1 skip=172 count=10 2>/dev/null | od -An -c | tr -d ' \n')" = '\0demo_HV/\n' ]
# The member header: /1, the object's time, owner 0 and group 0 here, mode 0.
[ "$(field demo_HV.a 182 16)" = /1 ]
date=$(field demo_HV.a 198 12)
[ "$date" -ge "$before" ] && [ "$date" -le "$after" ]
[ "$(field demo_HV.a 210 6)" = "$(id -u)" ] || [ "${WINE_TARGET:-}" = 1 ]
[ "$(field demo_HV.a 222 8)" = 0 ]
[ "$(field demo_HV.a 230 10)" = 864 ]
# The index and "//" headers carry zeros.
for off in 24 36 42 48 128 140 146 152; do [ "$(dd if=demo_HV.a bs=1 skip=$off count=1 2>/dev/null)" = 0 ]; done

# The member is the bare object.
ar p demo_HV.a demo_HV | cmp - demo_HV.o
llvm-ar p demo_HV.a demo_HV | cmp - demo_HV.o

# Real readers list the member and every defined export in order.
[ "$(ar t demo_HV.a)" = demo_HV ]
[ "$(llvm-ar t demo_HV.a)" = demo_HV ]
nm -s demo_HV.a | sed -n '/^Archive index:/,/^$/p' > nm.txt
printf 'Archive index:\nAlpha in demo_HV\nBeta in demo_HV\nGamma in demo_HV\nDelta in demo_HV\n\n' | diff - nm.txt
llvm-nm --print-armap demo_HV.a | sed -n '/^Archive map/,/^$/p' > llvm.txt
printf 'Archive map\nAlpha in demo_HV\nBeta in demo_HV\nGamma in demo_HV\nDelta in demo_HV\n\n' | diff - llvm.txt
llvm-readobj --file-headers demo_HV.a | grep -q 'Class: 64-bit'

# Member names: the stem of the output path's last component.
printf 'LIBRARY m.dll\nEXPORTS\nfoo\n' > m.def
mkdir -p sub
for pair in 'noext:noext' 'sub/lib.x.a:lib.x' 'sub/..a:.' '.a:'; do
  out=${pair%%:*} want=${pair#*:}
  arc "$out" m.def; expect_rc 0
  [ "$(ar t "$out")" = "$want" ]
  nm -s "$out" | grep -qx "foo in $want"
done

# A DEF without exports: an archive with an empty index (the module symbol
# is undefined and never indexed).
printf 'LIBRARY empty.dll\nEXPORTS\n' > empty.def
arc empty.a empty.def; expect_rc 0
[ "$(be32 empty.a 68)" = 0 ]
[ "$(field empty.a 56 10)" = 4 ]
[ "$(field empty.a 72 16)" = // ]
[ "$(ar t empty.a)" = empty ]
! nm -s empty.a | grep -q ' in '
nm empty.a | grep -q 'U __impmod_EMPTY.DLL'
ok
