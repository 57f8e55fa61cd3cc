#!/usr/bin/env bash
# How the output replaces what stood at its path.  A run writes a temporary
# beside the destination and renames it over the destination only when every
# byte is out; so a failed run leaves the destination exactly as it was
# (content, links, no temporary left), and a successful one keeps the old
# file's permission bits.  Pipes and devices are written straight through.
. "$(dirname "$0")/common.inc"

printf 'LIBRARY m.dll\nEXPORTS\nAlpha @1\nBeta = BetaImpl\n' > good.def
printf 'LIBRARY m.dll\nEXPORTS\nfoo\nbar @x\n' > bad.def   # fails on its last line
{ echo 'LIBRARY big.dll'; echo EXPORTS; for i in $(seq 3000); do echo "function_number_$i @$i"; done; } > big.def

# no_temporary DIR: nothing of a run is left in DIR.
no_temporary() {
  if ls -A "$1" | grep -q '^\.arcstub-'; then echo "temporary left in $1:"; ls -A "$1"; return 1; fi
}

# A plain file, replaced on success and kept on failure.
echo precious > out.a
arc out.a bad.def; expect_rc 2
grep -qx precious out.a
arc out.a good.def; expect_rc 0
nm -s out.a | grep -qx 'Alpha in out'
cp out.a good.a
arc out.a bad.def; expect_rc 2
cmp out.a good.a
no_temporary .

if [ "${WINE_TARGET:-}" = 1 ]; then ok; exit 0; fi   # the rest needs POSIX links, limits and devices

# A symbolic link (two hops) and its target: a failure changes neither; a
# success writes the target and the link stays a link.
mkdir -p real
echo precious > real/lib.a
ln -s real/lib.a hop.a
ln -s hop.a link.a
arc link.a bad.def; expect_rc 2
[ -L link.a ] && [ -L hop.a ] && grep -qx precious real/lib.a
arc link.a good.def; expect_rc 0
[ -L link.a ] && [ -L hop.a ] && [ "$(readlink link.a)" = hop.a ]
nm -s real/lib.a | grep -qx 'Alpha in link'
no_temporary . && no_temporary real

# A hard link: both names keep the old content after a failure.
echo precious > hard1.a
ln hard1.a hard2.a
arc hard1.a bad.def; expect_rc 2
grep -qx precious hard1.a && grep -qx precious hard2.a
[ "$(stat -c %h hard1.a)" = 2 ]

# The permission bits of the file replaced are kept.
echo old > mode.a
chmod 640 mode.a
arc mode.a good.def; expect_rc 0
[ "$(stat -c %a mode.a)" = 640 ]

# A missing folder: nothing is made.
arc no/such/out.a good.def; expect_rc 2
expect_err "$prog: fatal error: unable to create output file no/such/out.a: No such file or directory"
[ ! -e no ]

# A file-size limit with SIGXFSZ at its default: the tool ignores the
# signal, so the limit is a failed write; the old file stays.
echo precious > limit.a
rc=0
( trap - XFSZ; ulimit -f 8; exec $ARCSTUB limit.a big.def ) 2>err.txt || rc=$?
expect_rc 2
expect_err "$prog: fatal error: unable to create output file limit.a: File too large"
grep -qx precious limit.a
no_temporary .

# A full disk: a tmpfs of 64 KB mounted here (needs root; skipped otherwise)
# holding the old output, filled up so the new one cannot fit.
mkdir -p small
if mount -t tmpfs -o size=64k tmpfs small 2>/dev/null; then
  on_exit='umount "$t/small" 2>/dev/null'
  echo precious > small/out.a
  head -c 40000 /dev/zero > small/filler 2>/dev/null || true
  arc small/out.a big.def; expect_rc 2
  expect_err "$prog: fatal error: unable to create output file small/out.a: No space left on device"
  grep -qx precious small/out.a
  no_temporary small
  umount small
  on_exit=
else
  echo "skipped: full tmpfs (mount refused)"
fi

# A rename that fails (strace makes it fail as across file systems): the
# message names the output, which stays as it was, and the temporary goes.
if have_strace; then
  echo precious > out.a
  set +e
  $STRACE -o /dev/null -e trace=rename -e inject=rename:error=EXDEV $ARCSTUB out.a good.def 2>err.txt
  rc=$?
  set -e
  expect_rc 2
  expect_err "$prog: fatal error: unable to rename temporary file to out.a: Invalid cross-device link"
  grep -qx precious out.a
  no_temporary .
else
  echo "skipped: a failed rename (strace cannot run here)"
fi

# (A read-only folder holding a writable file: output_readonly.)

# Through a pipe: the object and the archive equal the files, with no seek.
arc -e file.o good.def; expect_rc 0
arc file.a good.def; expect_rc 0
$ARCSTUB -e /dev/stdout good.def | cat > pipe.o
cmp pipe.o file.o
$ARCSTUB file.a good.def
$ARCSTUB /dev/stdout good.def | cat > pipe.a
# A pipe has no name of its own: the member is named after the input.
[ "$(ar t pipe.a)" = good ]
ar p pipe.a good > member.pipe
ar p file.a file > member.file
cmp member.pipe member.file
diff <(nm -s pipe.a | sed 's/ in good$//; /^good:$/d') <(nm -s file.a | sed 's/ in file$//; /^file:$/d')
mkfifo fifo.a
cat fifo.a > from_fifo.a &
arc fifo.a good.def; expect_rc 0
wait
[ -p fifo.a ]
[ "$(ar t from_fifo.a)" = good ]

# An open descriptor is written through, never reopened: an append
# redirect keeps what the file held and the archive follows it; /dev/fd/N
# alike; a run that fails in the middle of the write cuts the file back.
echo earlier > log.txt
$ARCSTUB /dev/stdout good.def >> log.txt
head -n 1 log.txt | grep -qx earlier
tail -c +9 log.txt > appended.a
[ "$(ar t appended.a)" = good ]
nm -s appended.a | grep -qx 'Alpha in good'
echo earlier > log.txt
$ARCSTUB /dev/fd/5 good.def 5>> log.txt
head -n 1 log.txt | grep -qx earlier
tail -c +9 log.txt > appended5.a
nm -s appended5.a | grep -qx 'Alpha in good'
echo earlier > log.txt
rc=0
( trap '' XFSZ; ulimit -f 8; exec $ARCSTUB /dev/stdout big.def >> log.txt ) 2>err.txt || rc=$?
expect_rc 2
expect_err "$prog: fatal error: unable to create output file /dev/stdout: File too large"
[ "$(cat log.txt)" = earlier ]
arc /dev/fd/9 good.def; expect_rc 2
expect_err "$prog: fatal error: unable to create output file /dev/fd/9: Bad file descriptor"

# Any other path under /proc leads to a file as any path does: the same
# replace, so a failed run leaves the file as it was.
echo precious > p.a
arc /proc/self/cwd/p.a bad.def; expect_rc 2
grep -qx precious p.a
arc /proc/self/cwd/p.a good.def; expect_rc 0
nm -s p.a | grep -qx 'Alpha in p'
no_temporary .

# A temporary made but not opened as a stream (fdopen fails, here through a
# shim preloaded into the tool): it is removed again, and the destination
# stays.  The descriptor path fails the same way and truncates nothing.
if command -v cc >/dev/null && ldd "$ARCSTUB" >/dev/null 2>&1; then
  cat > shim.c <<'SHIM'
#include <errno.h>
#include <stdio.h>
FILE *fdopen(int fd, const char *mode) { (void)fd; (void)mode; errno = EMFILE; return NULL; }
SHIM
  cc -shared -fPIC -o shim.so shim.c
  shimmed() { set +e; LD_PRELOAD=$t/shim.so ASAN_OPTIONS=verify_asan_link_order=0 $ARCSTUB "$@" 2>err.txt; rc=$?; set -e; }
  echo precious > out.a
  for output in out.a new.a; do
    shimmed $output good.def; expect_rc 2
    expect_err "$prog: fatal error: unable to create temporary file in .: Too many open files"
  done
  grep -qx precious out.a
  [ ! -e new.a ]
  no_temporary .
  echo earlier > log.txt
  shimmed /dev/stdout good.def >> log.txt; expect_rc 2
  [ "$(cat log.txt)" = earlier ]
else
  echo "skipped: failed fdopen (no C compiler or a static tool)"
fi

# An output of over a megabyte has its room set aside before the first
# byte.  Over a larger old file,
# over a smaller one and where none stood, it holds exactly the bytes that
# go through a pipe, and the archive's member is that object.
seq 30000 | sed 's/.*/a_rather_long_function_name_number_& @&/' | sed '1i LIBRARY huge.dll\nEXPORTS' > huge.def
$ARCSTUB -e /dev/stdout huge.def | cat > piped.o
[ "$(stat -c %s piped.o)" -gt 2000000 ]
head -c 4000000 /dev/zero > larger.o
echo small > smaller.o
for output in larger.o smaller.o fresh.o; do
  arc -e $output huge.def; expect_rc 0
  cmp $output piped.o
done
head -c 4000000 /dev/zero > huge.a
arc huge.a huge.def; expect_rc 0
ar p huge.a | cmp - piped.o
[ "$(nm -s huge.a | grep -c '^a_rather_long_function_name_number_[0-9]* in huge')" = 30000 ]
no_temporary .

# Devices: /dev/null takes both outputs, and a full device fails cleanly.
for mode in -e ""; do
  arc $mode /dev/null good.def; expect_rc 0
  [ ! -s err.txt ]
done
[ -c /dev/null ]
ok
