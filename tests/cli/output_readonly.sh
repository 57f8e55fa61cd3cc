#!/usr/bin/env bash
# A writable file in a folder that takes no new file.  No temporary can be
# made beside it, so the file itself is written: its old content is kept
# first and put back when the run fails, and a file whose content cannot be
# read is refused before it is touched.  Root passes every permission
# check, so the tool runs as nobody; where it cannot, the test is skipped.
. "$(dirname "$0")/common.inc"
[ "${WINE_TARGET:-}" = 1 ] && { echo "skipped: needs POSIX users and limits"; exit 77; }
for_another_user

as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
if ! command -v setpriv >/dev/null || [ "$(id -u)" != 0 ] || ! as_nobody $ARCSTUB -h >/dev/null 2>&1; then
  echo "skipped: cannot run the tool as another user here"
  exit 77
fi

printf 'LIBRARY m.dll\nEXPORTS\nAlpha @1\n' > good.def
printf 'LIBRARY m.dll\nEXPORTS\nfoo\nbar @x\n' > bad.def   # fails on its last line
{ echo 'LIBRARY big.dll'; echo EXPORTS; for i in $(seq 3000); do echo "function_number_$i @$i"; done; } > big.def
chmod 644 ./*.def
mkdir ro
echo precious > ro/out.a
echo secret > ro/wo.a
chown 65534 ro/out.a ro/wo.a
chmod 200 ro/wo.a   # nobody may write it, not read it
cp -p ro/out.a before.a
chmod 555 ro
on_exit='chmod 755 "$t/ro"'

# only_old: the folder holds what it held, byte for byte, and no temporary.
only_old() {
  cmp ro/out.a before.a
  [ "$(ls -A ro | tr '\n' ' ')" = "out.a wo.a " ] || { echo "left in ro:"; ls -A ro; return 1; }
}

# The write fails under a file-size limit after 8 KB of the new archive
# (with SIGXFSZ ignored, as a user's shell may have it): exit 2, the
# system's text, and the old content back.
rc=0
( trap '' XFSZ; ulimit -f 8; exec setpriv --reuid=65534 --regid=65534 --clear-groups $ARCSTUB ro/out.a big.def ) 2>err.txt || rc=$?
expect_rc 2
expect_err "$prog: fatal error: unable to create output file ro/out.a: File too large"
only_old

# Old content longer than the limit (root may still write the file): the
# new bytes stop at the limit, and the old ones are written back over them.
head -c 20000 /dev/urandom > ro/out.a
cp ro/out.a before.a
rc=0
( trap '' XFSZ; ulimit -f 8; exec setpriv --reuid=65534 --regid=65534 --clear-groups $ARCSTUB ro/out.a big.def ) 2>err.txt || rc=$?
expect_rc 2
only_old

# A run that fails while reading its input.
arc_nobody() { set +e; as_nobody $ARCSTUB "$@" >out.txt 2>err.txt; rc=$?; set -e; }
arc_nobody ro/out.a bad.def; expect_rc 2
expect_err "$prog: fatal error: bad.def:4: expected a number after '@', found 'x'"
only_old

# A file that cannot be read cannot be kept: refused, untouched.
arc_nobody ro/wo.a good.def; expect_rc 2
expect_err "$prog: fatal error: unable to create output file ro/wo.a: Permission denied"
[ "$(cat ro/wo.a)" = secret ]

# A new file there: no temporary can be made, and the message names the
# folder.
arc_nobody ro/new.a good.def; expect_rc 2
expect_err "$prog: fatal error: unable to create temporary file in ro: Permission denied"
only_old

# The lock refused (strace makes flock fail): nothing is touched.
if have_strace; then
  # traced_nobody STRACE-OPTIONS...: the tool writes ro/out.a as nobody, under strace.
  traced_nobody() { set +e; $STRACE -o /dev/null "$@" setpriv --reuid=65534 --regid=65534 --clear-groups \
    $ARCSTUB ro/out.a good.def 2>err.txt; rc=$?; set -e; }
  traced_nobody -e trace=flock -e inject=flock:error=ENOLCK
  expect_rc 2
  expect_err "$prog: fatal error: unable to lock output file ro/out.a: No locks available"
  only_old
  # A read of the old content that fails (strace fails the reads of that
  # file alone): it cannot be kept, so it is not touched.
  traced_nobody -P ro/out.a -e trace=read -e inject=read:error=EIO
  expect_rc 2
  expect_err "$prog: fatal error: unable to create output file ro/out.a: cannot keep its old content to put back: Input/output error"
  only_old
else
  echo "skipped: a refused lock and a failed read of the old content (strace cannot run here)"
fi

# Runs that work write the file in place, and it stays nobody's: a large
# archive, then a small one over it (the file is cut to its length).
arc_nobody ro/out.a big.def; expect_rc 0
nm -s ro/out.a | grep -qx 'function_number_3000 in out'
arc_nobody ro/out.a good.def; expect_rc 0
mkdir ref
$ARCSTUB ref/out.a good.def
[ "$(stat -c %s ro/out.a)" = "$(stat -c %s ref/out.a)" ]
[ "$(nm -s ro/out.a)" = "$(nm -s ref/out.a)" ]
[ "$(stat -c %U ro/out.a)" = nobody ]
[ "$(ls -A ro | tr '\n' ' ')" = "out.a wo.a " ]
ok
