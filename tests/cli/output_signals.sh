#!/usr/bin/env bash
# An interrupted run.  SIGINT, SIGTERM and SIGHUP, each delivered at several
# points of the write (strace injects the signal as the tool enters a given
# system call, so the points are exact, not timed; a file takes the
# archive's parts by pwrite64, a stream by write): before the rename the
# old file stays byte for byte; from the rename on the new archive stands
# whole; never a temporary left; in place (a read-only folder) the old
# content is written back; through a descriptor the file is cut back.  The
# run ends with the signal's own status, as a shell sees it (128 + N).
# A crash (a fault or an abort) undoes the output in the same way.
. "$(dirname "$0")/common.inc"
[ "${WINE_TARGET:-}" = 1 ] && { echo "skipped: needs POSIX signals and strace"; exit 77; }
have_strace || { echo "skipped: strace cannot run here"; exit 77; }
for_another_user   # the in-place case runs the tool as nobody

{ echo 'LIBRARY big.dll'; echo EXPORTS; for i in $(seq 3000); do echo "function_number_$i = imp_$i @$i"; done; } > big.def
chmod 644 big.def
$ARCSTUB ref.a big.def
ar p ref.a > ref.o
head -c 5000 /dev/urandom > old.bin

# interrupted SIG AT [RUNNER...] -- OUTPUT: the tool writes OUTPUT from
# big.def and is sent SIG as it enters the system call AT (strace's
# syscall:when=N); rc is its exit status.  The signals start at their
# default (a background job of a script ignores SIGINT).
interrupted() {
  local sig=$1 at=$2; shift 2
  local runner=()
  while [ "$1" != -- ]; do runner+=("$1"); shift; done
  shift
  # (A subshell that waits, so that the shell's report of the signal goes
  # to /dev/null and not into the test's log.)
  set +e
  (
    env --default-signal=INT,TERM,HUP $STRACE -o /dev/null -e inject="${at%%:*}:signal=$sig${at#"${at%%:*}"}" \
      "${runner[@]}" $ARCSTUB "$1" big.def 2>err.txt
    exit $?
  ) 2>/dev/null
  rc=$?
  set -e
}
# whole FILE: an archive like ref.a (the member's date is the file's own).
whole() { ar p "$1" | cmp - ref.o && [ "$(nm -s "$1" | grep -c ' in out$')" = 3000 ]; }
status_of() { echo $((128 + $(kill -l "$1"))); }
no_temporary() { [ -z "$(ls -A "$1" | grep arcstub-)" ] || { echo "temporary left in $1"; ls -A "$1"; return 1; }; }

# A file replaced through a temporary: at the first, a middle and the last
# writes and at the final mode the old file stays; at the rename the
# interruption waits for it, and the new archive stands.
for sig in INT TERM HUP; do
  for at in write,pwrite64:when=1 write,pwrite64:when=3 fchmod rename; do
    cp old.bin out.a
    interrupted $sig $at -- out.a
    [ "$rc" = "$(status_of $sig)" ] || { echo "SIG$sig at $at: exit $rc"; cat err.txt; false; }
    if [ $at = rename ]; then whole out.a; else cmp out.a old.bin; fi
    no_temporary .
  done
done

# A new file: nothing is left where it would have been.
interrupted TERM write,pwrite64:when=2 -- new.a
[ "$rc" = "$(status_of TERM)" ]
[ ! -e new.a ]
no_temporary .

# A crash while the output is written: a fault (SIGSEGV, SIGBUS, SIGFPE,
# SIGILL) or an abort, sent as the tool enters its second write.  The
# temporary goes and the old file stays; the run ends as the crash ends it,
# with the signal's status (a sanitizer build reports it its own way).
# SIGBUS is sent by strace, not raised by the kernel on the mapped input, so
# it is a crash like the others and not a lost input.
ulimit -c 0
for sig in SEGV BUS FPE ILL ABRT; do
  cp old.bin out.a
  interrupted $sig write,pwrite64:when=2 -- out.a
  if [ "${SANITIZED:-0}" = 1 ]; then
    [ "$rc" != 0 ] || { echo "SIG$sig: exit 0"; false; }
  else
    [ "$rc" = "$(status_of $sig)" ] || { echo "SIG$sig: exit $rc"; cat err.txt; false; }
  fi
  cmp out.a old.bin
  no_temporary .
done

# A signal the caller ignores (nohup) stays ignored: the run completes.
( trap '' HUP; exec $STRACE -o /dev/null -e inject=write,pwrite64:signal=HUP:when=1 $ARCSTUB ignored.a big.def )
ar p ignored.a | cmp - ref.o

# An append redirect: the file is cut back to what it held.
for sig in INT TERM HUP; do
  cp old.bin log.bin
  interrupted $sig write:when=2 -- /dev/stdout >> log.bin
  [ "$rc" = "$(status_of $sig)" ]
  cmp log.bin old.bin
done

# In place, in a folder that takes no new file (as nobody: root passes
# every permission check): interrupted while the new bytes go over the
# old ones, or while the file is cut, the old content is written back.
nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && $nobody $ARCSTUB -h >/dev/null 2>&1; then
  mkdir ro
  on_exit='chmod 755 "$t/ro"'
  for sig in INT TERM HUP; do
    for at in write:when=1 ftruncate:when=1 flock; do
      chmod 755 ro
      cp old.bin ro/out.a
      chown 65534 ro/out.a
      chmod 555 ro
      interrupted $sig $at $nobody -- ro/out.a
      [ "$rc" = "$(status_of $sig)" ] || { echo "SIG$sig at $at in place: exit $rc"; cat err.txt; false; }
      cmp ro/out.a old.bin
      [ "$(ls -A ro)" = out.a ]
    done
  done
  chmod 755 ro
  on_exit=
else
  echo "skipped: in-place write interrupted (needs root and setpriv to run as nobody)"
fi
ok
