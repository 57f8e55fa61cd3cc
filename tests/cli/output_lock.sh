#!/usr/bin/env bash
# Runs that write one file in place at the same time.  Each holds the
# file's lock from reading the old content to the last byte of the new, so
# the others wait, and the file always ends as one whole archive that ar
# and nm read: never pieces of two.  In place means a folder that takes no
# new file, so the runs are made as nobody (root passes every permission
# check); where that cannot be done the test is skipped.
. "$(dirname "$0")/common.inc"
[ "${WINE_TARGET:-}" = 1 ] && { echo "skipped: needs POSIX users"; exit 77; }
for_another_user
nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null || ! $nobody $ARCSTUB -h >/dev/null 2>&1; then
  echo "skipped: cannot run the tool as another user here"
  exit 77
fi

# Eight inputs of different sizes: an archive cut or written over by a run
# with another length would show.
for n in 1 2 3 4 5 6 7 8; do
  { echo "LIBRARY m$n.dll"; echo EXPORTS; for i in $(seq $((n * 400))); do echo "run${n}_function_$i @$i"; done; } > in$n.def
  mkdir -p ref
  $ARCSTUB ref/out.a in$n.def
  ar p ref/out.a > ref$n.o
done
chmod 644 ./*.def
mkdir ro
echo old > ro/out.a
chown 65534 ro/out.a
chmod 555 ro
on_exit='chmod 755 "$t/ro"'

# Each run, when strace is there, waits 30 ms between its new bytes and
# the cut to their length: without the lock another run's bytes would
# come in between in most rounds, not in a few of a hundred.
slow=""
if have_strace; then
  slow="$STRACE -o /dev/null -e trace=ftruncate -e inject=ftruncate:delay_enter=30000"
fi

for round in $(seq 10); do
  pids=()
  for n in 1 2 3 4 5 6 7 8; do
    $slow $nobody $ARCSTUB ro/out.a in$n.def 2>err$n.txt &
    pids+=($!)
  done
  for n in 1 2 3 4 5 6 7 8; do
    wait "${pids[$((n - 1))]}" || { echo "round $round: run $n failed"; cat err$n.txt; false; }
  done
  # One whole archive: one member, the object of one of the runs, and an
  # index with exactly that run's symbols.
  [ "$(ar t ro/out.a)" = out ]
  ar p ro/out.a > got.o
  which=""
  for n in 1 2 3 4 5 6 7 8; do cmp -s got.o ref$n.o && which=$n; done
  [ -n "$which" ] || { echo "round $round: the archive is none of the runs'"; false; }
  [ "$(nm -s ro/out.a | grep -c " in out$")" = $((which * 400)) ]
  [ "$(nm ro/out.a | grep -c " run${which}_function_")" = $((which * 400)) ]
  [ "$(ls -A ro)" = out.a ]
done
ok
