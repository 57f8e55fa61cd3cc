#!/usr/bin/env bash
# The -x listing against readelf's view of the same object, an invalid
# symbol value whose message completes the listing line when both streams
# share one file, and the listing's failure rows.
. "$(dirname "$0")/common.inc"
PY=/usr/bin/python3

printf 'LIBRARY demo.dll\nEXPORTS\nAlpha @5\nBeta\nGamma = GammaImpl\n' > demo.def
arc -e demo.o demo.def; expect_rc 0
arc -x demo.o; expect_rc 0
printf '%s\n' '; eio:demo.o signature:fb0002fb modname:DEMO.DLL' 'LIBRARY DEMO' EXPORTS \
  '    Alpha ; @5' '    Beta' '    Gamma = GammaImpl' | diff - out.txt
# The listed names are readelf's symbols of section 3, in table order.
readelf -sW demo.o | awk '$7 == "3" { print "    " $8 }' > syms.txt
cut -d' ' -f1-5 out.txt | tail -n +4 | diff syms.txt -

# Symbol 1 (Alpha) gets the value 9, past the 4 slots of quarnel.imports.
$PY - demo.o bad.o <<'PY'
import sys, struct
b = bytearray(open(sys.argv[1], "rb").read())
shoff = struct.unpack_from("<Q", b, 0x28)[0]
symtab = struct.unpack_from("<Q", b, shoff + 64 + 24)[0]
struct.pack_into("<Q", b, symtab + 24 + 8, 9)
open(sys.argv[2], "wb").write(b)
PY
set +e; $ARCSTUB -x bad.o > both.txt 2>&1; rc=$?; set -e
expect_rc 0
sed -i 's/\r$//' both.txt
grep -qx "    Alpha$prog: warning: bad.o: invalid import symbol 'Alpha'" both.txt
grep -qx '    Beta' both.txt

# A file that is neither an import object nor of a kind the extension names.
cp demo.def demo.txt
arc -x demo.txt; expect_rc 1
expect_err "$prog: error: demo.txt: unrecognized input file type, specify -d, -o, -p, or -l"
arc -x missing.o; expect_rc 1; expect_err "$prog: error: missing.o: No such file or directory"
[ ! -s out.txt ]
ok
