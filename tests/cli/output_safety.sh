#!/usr/bin/env bash
# The output path: a failed run leaves whatever stood there as it was, the
# input is never its own output, and a failed write is a failed run.
. "$(dirname "$0")/common.inc"

printf 'LIBRARY demo.dll\nEXPORTS\nAlpha @5\n' > in.def

# Failures before the output is created leave an existing file alone.
printf 'EXPORTS\nf\n' > notdef.def
printf "LIBRARY $(printf 'x%.0s' $(seq 261))\n" > long.def
printf 'MZ' > notpe.dll
printf '\x4c\x01' > coff.obj
for input in notdef.def long.def notpe.dll coff.obj; do
  echo precious > out.a
  arc out.a "$input"; expect_rc 2
  grep -q "^$prog: fatal error: " err.txt
  grep -qx precious out.a
done

# A failure on a later line of the input leaves the file as it was.
printf 'LIBRARY m\nEXPORTS\nfoo @x\n' > bad.def
echo old > out.a
arc out.a bad.def; expect_rc 2
grep -qx old out.a

# The same file in and out, by name or through a hard link: refused, input intact.
cp in.def copy.def
arc copy.def copy.def; expect_rc 2
expect_err "$prog: fatal error: copy.def: input and output are the same file"
cmp in.def copy.def
ln copy.def link.def
arc -d link.def copy.def; expect_rc 2
expect_err "$prog: fatal error: copy.def: input and output are the same file"
cmp in.def copy.def

# An output path that is a symbolic link: the archive goes to the link's
# target, and the link stays a link.
mkdir -p real
ln -s real/lib.a link.a
arc link.a in.def; expect_rc 0
[ -L link.a ]
nm -s real/lib.a | grep -qx 'Alpha in link'

# A dangling link whose target's disk is full (a 64 KB tmpfs, needs root):
# the run fails while writing, removes the file it made (on Windows through
# its own handle), and the link stays a link.
{ echo 'LIBRARY big.dll'; echo EXPORTS; for i in $(seq 3000); do echo "function_number_$i @$i"; done; } > big.def
mkdir -p small
if mount -t tmpfs -o size=64k tmpfs small 2>/dev/null; then
  on_exit='umount "$t/small" 2>/dev/null'
  head -c 40000 /dev/zero > small/filler 2>/dev/null || true
  ln -s small/lib.a dangling.a
  arc dangling.a big.def; expect_rc 2
  expect_err "$prog: fatal error: unable to create output file dangling.a: No space left on device"
  [ -L dangling.a ] && [ "$(readlink dangling.a)" = small/lib.a ]
  [ "$(ls -A small)" = filler ]
  umount small
  on_exit=
else
  echo "skipped: dangling link to a full disk (mount refused)"
fi

# An output folder that does not exist.
arc no/such/dir/out.a in.def; expect_rc 2
expect_err "$prog: fatal error: unable to create output file no/such/dir/out.a: No such file or directory"

# A write that fails under a file-size limit, for the object and for the
# archive: exit 2, the system's text, nothing left behind.
if [ "${WINE_TARGET:-}" != 1 ]; then
  { echo 'LIBRARY big.dll'; echo EXPORTS; for i in $(seq 3000); do echo "function_number_$i @$i"; done; } > big.def
  ( trap '' XFSZ; ulimit -f 8; $ARCSTUB -e big.o big.def ) 2>err.txt && false || rc=$?
  [ "$rc" = 2 ]
  grep -qx "$prog: fatal error: unable to create output file big.o: File too large" err.txt
  [ ! -e big.o ]
  $ARCSTUB -e big.o big.def
  size=$(stat -c %s big.o)
  ( trap '' XFSZ; ulimit -f $(( (size + 1023) / 1024 )); $ARCSTUB big.a big.def ) 2>err.txt && false || rc=$?
  [ "$rc" = 2 ]
  grep -qx "$prog: fatal error: unable to create output file big.a: File too large" err.txt
  [ ! -e big.a ]
  [ -z "$(ls -A | grep arcstub)" ]
fi
ok
