#!/usr/bin/env bash
# Output that cannot be written.  Every case ends with exit 2 and exactly one
# fatal-error line carrying the system's text, and leaves nothing behind: a
# file standing at the output path stays as it was, and no temporary file
# remains.  (output_safety covers the single
# ulimit case per step; here the limit is swept across both steps.)
. "$(dirname "$0")/common.inc"
[ "${WINE_TARGET:-}" = 1 ] && { echo "skipped: needs POSIX limits and paths"; exit 77; }

{ echo 'LIBRARY big.dll'; echo EXPORTS; for i in $(seq 3000); do echo "function_number_$i = imp_$i @$i"; done; } > big.def
$ARCSTUB -e ref.o big.def
$ARCSTUB ref.a big.def
obj=$(stat -c %s ref.o)
ar=$(stat -c %s ref.a)
rm ref.o ref.a
touch out.txt err.txt
echo old > out.o
echo old > out.a
inputs=$(ls -A)

# only_line TEXT: standard error is that one line and nothing else (messages
# whose text ends in a newline are followed by an empty line).
only_line() {
  expect_err "$1"
  [ "$(grep -c . err.txt)" = 1 ] || { echo "more than one line:"; cat err.txt; return 1; }
}

# limited KB ARGS...: the tool under a file-size limit of KB kilobytes, with
# SIGXFSZ ignored so that a write past the limit fails with EFBIG.  Its
# standard error goes through a pipe, which the limit does not cover.
limited() {
  set +e
  ( trap '' XFSZ; ulimit -f "$1"; shift; exec $ARCSTUB "$@" ) 2>&1 >/dev/null | cat > err.txt
  rc=${PIPESTATUS[0]}
  set -e
}

# The bare object: the limit falls at its start, in the symbol table and
# near its end.
for kb in 0 4 $(( obj / 1024 - 1 )); do
  limited "$kb" -e out.o big.def; expect_rc 2
  only_line "$prog: fatal error: unable to create output file out.o: File too large"
  [ "$(cat out.o)" = old ]
  [ "$(ls -A)" = "$inputs" ]
done

# The archive: the limit falls in the index, early in the member, in its
# middle and just short of the end.
for kb in 0 $(( (obj + 1023) / 1024 )) $(( (obj + ar) / 2048 )) $(( ar / 1024 )); do
  [ $(( kb * 1024 )) -lt "$ar" ] || continue
  limited "$kb" out.a big.def; expect_rc 2
  only_line "$prog: fatal error: unable to create output file out.a: File too large"
  [ "$(cat out.a)" = old ]
  [ "$(ls -A)" = "$inputs" ]
done

# An archive of over a megabyte, whose room is set aside before its first
# byte: the limit falls past its first megabyte.
seq 30000 | sed 's/.*/a_rather_long_function_name_number_& @&/' | sed '1i LIBRARY huge.dll\nEXPORTS' > huge.def
inputs=$(ls -A)
limited 1536 out.a huge.def; expect_rc 2
only_line "$prog: fatal error: unable to create output file out.a: File too large"
[ "$(cat out.a)" = old ]
[ "$(ls -A)" = "$inputs" ]

# A full device behind the output path, named directly and through a link:
# the failed writes are reported, the device and the link stay.
if [ -c /dev/full ]; then
  ln -s /dev/full full.o
  for path in /dev/full full.o; do
    for mode in -e ""; do
      arc $mode $path big.def; expect_rc 2
      only_line "$prog: fatal error: unable to create output file $path: No space left on device"
      [ -c /dev/full ] && [ -L full.o ]
    done
  done
  rm -f full.o
fi

# A device named as the output is written through and stays a device.
# Needs the right to make device nodes.
if mknod nulldev c 1 3 2>/dev/null; then
  arc nulldev big.def; expect_rc 0
  [ -c nulldev ]
  rm nulldev
fi

# Output paths that cannot be opened: nothing is created, nothing touched.
mkdir outdir
echo data > file.txt
inputs=$(ls -A)
while IFS='|' read -r path text; do
  for mode in -e ""; do
    arc $mode "$path" big.def; expect_rc 2
    only_line "$prog: fatal error: $text"
    [ -d outdir ] && [ -z "$(ls outdir)" ]
    [ "$(cat file.txt)" = data ]
    [ ! -e no ]
    [ "$(ls -A)" = "$inputs" ]
  done
done <<'CASES'
no/such/dir/out.a|unable to create output file no/such/dir/out.a: No such file or directory
outdir|unable to create output file outdir: Is a directory
file.txt/out.a|unable to create output file file.txt/out.a: Not a directory
CASES
ok
