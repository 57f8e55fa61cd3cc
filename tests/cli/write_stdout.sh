#!/usr/bin/env bash
# -x and -h when standard output cannot be written: the failure of a write
# or of the final flush is reported as
# "PROGRAM: error: standard output: write error: REASON"
# on standard error, with exit 1.
. "$(dirname "$0")/common.inc"

printf 'LIBRARY demo.dll\nEXPORTS\nAlpha @5\n' > demo.def
arc -e demo.o demo.def; expect_rc 0
arc demo.a demo.def; expect_rc 0
# A long listing, so that writes fail before the final flush too.
{ echo 'LIBRARY big.dll'; echo EXPORTS; for i in $(seq 3000); do echo "function_number_$i @$i"; done; } > big.def
arc -e big.o big.def; expect_rc 0

# out_to TARGET ARGS...: the tool with standard output on TARGET.
out_to() {
  target=$1; shift
  set +e
  $ARCSTUB "$@" > "$target" 2>err.txt
  rc=$?
  set -e
  sed -i 's/\r$//' err.txt
}

# A full device (Linux's /dev/full; Wine passes it to the Windows build as
# the file behind its standard output, whose writes fail alike).
[ -c /dev/full ] || { echo "skipped: no /dev/full here"; exit 77; }
for args in "-h" "-x demo.o" "-x demo.a" "-x big.o"; do
  out_to /dev/full $args; expect_rc 1
  expect_err "$prog: error: standard output: write error: No space left on device"
  [ "$(grep -c . err.txt)" = 1 ]
done
# A listing that fails for another reason reports only that.
out_to /dev/full -x demo.txt; expect_rc 1
expect_err "$prog: error: demo.txt: No such file or directory"
[ "$(grep -c . err.txt)" = 1 ]

# A closed standard output: the system's text for that.
set +e; $ARCSTUB -x demo.o >&- 2>err.txt; rc=$?; set -e
expect_rc 1
grep -q "^$prog: error: standard output: write error: " err.txt

# A listing that works still exits 0 with all its lines.
out_to list.txt -x big.o; expect_rc 0
[ "$(grep -c '^    function_number_' list.txt)" = 3000 ]
[ ! -s err.txt ]
ok
