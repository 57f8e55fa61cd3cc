#!/usr/bin/env bash
# The -x listing against readelf's view of the same object, an invalid
# symbol value whose message completes the listing line when both streams
# share one file, names quoted and modules named so that the listing reads
# back, and the listing's failure rows.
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

# Names that a DEF reader would read otherwise are quoted; an import name
# with a dot follows "==" (after "=" it would be a forwarder); a module
# keeps an extension other than .dll.  Each row: a DEF line, its listing
# line.  The listing fed back with -f gives the same listing, and readelf
# the same symbols.
rows=(
  '"my func"'                  '    "my func"'
  '"semi;colon" = "a=b" @3'    '    "semi;colon" = "a=b" ; @3'
  '"comma,x" == "@at@4"'       '    "comma,x" = "@at@4"'
  '"@fast@8"'                  '    "@fast@8"'
  "'\"quoted\"' @4 NONAME"     "    '\"quoted\"' @4"
  "\"'single\""                "    \"'single\""
  'in"side'                    '    in"side'
  '"DATA"'                     '    "DATA"'
  '"exports" = "NoName"'       '    "exports" = "NoName"'
  '"HeapSize"'                 '    "HeapSize"'
  'fwd = other.dll.Func'       '    fwd'
  'alias == real.name @9'      '    alias == real.name ; @9'
  '"dotted.sym" == "x.y"'      '    dotted.sym == x.y'
  'plain = impl'               '    plain = impl'
)
{ echo 'LIBRARY "classpnp.sys"'; echo EXPORTS; for ((i = 0; i < ${#rows[@]}; i += 2)); do echo "${rows[i]}"; done; } > names.def
arc -x names.def; expect_rc 0
[ ! -s err.txt ]
{ echo 'LIBRARY CLASSPNP.SYS'; echo EXPORTS; for ((i = 1; i < ${#rows[@]}; i += 2)); do echo "${rows[i]}"; done; } |
  diff - <(tail -n +2 out.txt)
arc -f -x names.def; cp out.txt names.listing
arc -f -d back.a names.listing; expect_rc 0
arc -x back.a; expect_rc 0
diff <(tail -n +2 names.listing) <(tail -n +2 out.txt)
arc -f -e names.o names.def; arc -f -d -e back.o names.listing
# readelf's symbols of section 3, whole (a name may hold a blank).
syms3() { readelf -sW "$1" | sed -n 's/^ *[0-9]*: [0-9a-f]* *[0-9]* FUNC *GLOBAL *DEFAULT *3 //p'; }
diff <(syms3 names.o) <(syms3 back.o)
syms3 back.o | grep -qx 'my func'
[ "$(syms3 back.o | wc -l)" = $((${#rows[@]} / 2)) ]

# The module: ".dll" left out (in any case) as long as what remains has no
# extension of its own; any other extension kept.
for pair in 'kernel32.dll:LIBRARY KERNEL32' 'winspool.drv:LIBRARY WINSPOOL.DRV' 'app.exe:LIBRARY APP.EXE' \
  'A.Dll:LIBRARY A' 'x.sys.dll:LIBRARY X.SYS.DLL' 'x..dll:LIBRARY X..DLL' '.dll:LIBRARY .DLL' \
  'noext:LIBRARY NOEXT' '"my lib.dll":LIBRARY "MY LIB"' 'exports.dll:LIBRARY "EXPORTS"'; do
  printf 'LIBRARY %s\nEXPORTS\nf\n' "${pair%%:*}" > mod.def
  arc -x mod.def; expect_rc 0
  sed -n 2p out.txt | grep -qxF "${pair#*:}" || { echo "module ${pair%%:*}: $(sed -n 2p out.txt)"; exit 1; }
  # Fed back, the same module as the listing names it.
  cp out.txt mod.listing
  arc -d -e mod.o mod.listing; expect_rc 0
  arc -x mod.o; diff <(tail -n +2 mod.listing) <(tail -n +2 out.txt)
done

# A name that no quoting carries (a line end, or both quote marks among
# blanks) is listed all the same and reported; the listing succeeds.
omf odd.obj $'line\nend,odd.dll,' "both \"'\",odd.dll,"
arc -o -x odd.obj; expect_rc 0
expect_err "$prog: warning: odd.obj(odd): the name 'both \"'\"' cannot be written to read back from a DEF file"
[ "$(grep -c "cannot be written" err.txt)" = 2 ]
grep -qx "    \"both \"'\"\"" out.txt

# A file that is neither an import object nor of a kind the extension names.
cp demo.def demo.txt
arc -x demo.txt; expect_rc 1
expect_err "$prog: error: demo.txt: unrecognized input file type, specify -d, -o, -p, or -l"
arc -x missing.o; expect_rc 1; expect_err "$prog: error: missing.o: No such file or directory"
[ ! -s out.txt ]
ok
