#!/usr/bin/env bash
# Who may read the output, while it is written and after.  Over each kind of
# output path (a new file, a replaced one, a symbolic link, a file written in
# place in a read-only folder, a descriptor, a pipe): the temporary is
# created 0600 under a random name (as strace sees the openat), takes its
# final mode only after its last write, and the output ends with the mode,
# owner, group, ACL and extended attributes it should have.  Owner and group
# of another user need root; without it those cases are skipped.
. "$(dirname "$0")/common.inc"
[ "${WINE_TARGET:-}" = 1 ] && { echo "skipped: needs POSIX modes, owners and strace"; exit 77; }
have_strace || { echo "skipped: strace cannot run here"; exit 77; }
for_another_user   # the in-place and group cases run the tool as nobody

printf 'LIBRARY m.dll\nEXPORTS\nAlpha @1\nBeta = BetaImpl\n' > good.def
chmod 644 good.def
root=0; [ "$(id -u)" = 0 ] && root=1
nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"
nobody_ok=0
[ $root = 1 ] && command -v setpriv >/dev/null && $nobody $ARCSTUB -h >/dev/null 2>&1 && nobody_ok=1
acl_ok=0
touch probe && setfacl -m u:65534:r probe 2>/dev/null && command -v getfacl >/dev/null && acl_ok=1
xattr_ok=0
command -v setfattr >/dev/null && setfattr -n user.probe -v 1 probe 2>/dev/null && xattr_ok=1
rm -f probe
skipped=""

# traced OUTPUT [RUNNER...]: the tool writes OUTPUT from good.def under
# strace; trace.txt keeps its openat, write, mode and owner calls, err.txt
# its standard error.
traced() {
  local out=$1; shift
  set +e
  $STRACE -o trace.txt -e trace=openat,write,pwrite64,fchmod,fchown,fsetxattr,rename \
    "$@" $ARCSTUB "$out" "$t/good.def" 2>err.txt
  rc=$?
  set -e
  [ "$rc" = 0 ] || { echo "exit $rc:"; cat err.txt; }
}

# temporary_made: one temporary was made, exclusive and 0600, with a
# random name, and its final mode, owners and ACL came after its last
# write.
temporary_made() {
  local open fd last_write mode_at
  open=$(grep -nE 'openat\(AT_FDCWD, "[^"]*\.arcstub-[A-Za-z0-9]{12}\.tmp", O_WRONLY\|O_CREAT\|O_EXCL\|O_CLOEXEC, 0600\) = [0-9]+$' trace.txt) ||
    { echo "no private temporary:"; grep arcstub- trace.txt; return 1; }
  [ "$(echo "$open" | wc -l)" = 1 ]
  fd=${open##* = }
  last_write=$(grep -nE "(write|pwrite64)\($fd, " trace.txt | tail -n 1 | cut -d: -f1)
  mode_at=$(grep -nE "(fchmod|fchown|fsetxattr)\($fd, " trace.txt | head -n 1 | cut -d: -f1)
  [ -n "$last_write" ] && [ -n "$mode_at" ] && [ "$mode_at" -gt "$last_write" ] ||
    { echo "final mode before the last write:"; cat trace.txt; return 1; }
}
no_temporary_made() {
  ! grep -qE 'arcstub-.* = [0-9]+$' trace.txt || { echo "a temporary was made:"; grep arcstub- trace.txt; return 1; }
}

# has FILE MODE OWNER GROUP: the file's mode and owners (ls's names).
has() {
  [ "$(stat -c '%a %U %G' "$1")" = "$2 $3 $4" ] || { echo "$1: $(stat -c '%a %U %G' "$1"), not $2 $3 $4"; return 1; }
}
# marked FILE: the ACL entry and the attribute that mark set are there.
mark() {
  [ $acl_ok = 1 ] && setfacl -m u:65534:r "$1"
  [ $xattr_ok = 1 ] && setfattr -n user.origin -v kept "$1"
  return 0
}
marked() {
  if [ $acl_ok = 1 ]; then getfacl -cp "$1" 2>/dev/null | grep -qx 'user:nobody:r--' || { echo "ACL lost on $1"; getfacl -c "$1"; return 1; }; fi
  if [ $xattr_ok = 1 ]; then [ "$(getfattr --only-values -n user.origin "$1" 2>/dev/null)" = kept ] || { echo "xattr lost on $1"; return 1; }; fi
  return 0
}
valid() { nm -s "$1" | grep -q '^Alpha in '; }

me=$(id -un); mygroup=$(id -gn)
for case in new umask default_acl setgid replaced link inplace descriptor pipe group_member; do
  rm -rf "$case"; mkdir "$case"; cd "$case"
  case $case in
  new)  # 0666 less the umask, the runner's: what touch makes
    traced out.a
    [ $rc = 0 ]; temporary_made; valid out.a
    touch touched
    has out.a "$(stat -c %a touched)" "$me" "$mygroup" ;;
  umask)  # 0666 less each umask: 002 and 000 tell it from a fixed 0644
    for mask in 027 002 000; do
      rm -f out.a
      traced out.a sh -c "umask $mask; exec \"\$@\"" sh
      [ $rc = 0 ]; temporary_made
      has out.a "$(printf '%o' $((0666 & ~0$mask)))" "$me" "$mygroup"
    done ;;
  default_acl)  # a folder's default ACL instead of the umask, as touch has it
    if [ $acl_ok = 0 ]; then skipped="$skipped default_acl"; cd ..; continue; fi
    setfacl -d -m u:65534:rw,g::r,o::- .
    traced out.a sh -c 'umask 077; exec "$@"' sh
    [ $rc = 0 ]; temporary_made
    sh -c 'umask 077; exec touch touched'
    [ "$(getfacl -cp out.a)" = "$(getfacl -cp touched)" ] || { getfacl -c out.a touched; false; }
    getfacl -cp out.a | grep -qx 'user:nobody:rw-'
    has out.a "$(stat -c %a touched)" "$me" "$mygroup" ;;
  setgid)  # a folder's set-group-ID bit gives a new file the folder's group
    if [ $root = 0 ]; then skipped="$skipped setgid"; cd ..; continue; fi
    chgrp 100 .; chmod g+s .
    traced out.a
    [ $rc = 0 ]; temporary_made
    touch touched
    has out.a "$(stat -c %a touched)" "$me" "$(getent group 100 | cut -d: -f1)" ;;
  replaced)  # the old file's mode, ACL, attributes; its owners as root
    echo old > out.a; chmod 604 out.a
    if [ $root = 1 ]; then chown 65534:100 out.a; fi
    mark out.a; before=$(stat -c '%a %U %G' out.a)
    traced out.a
    [ $rc = 0 ]; temporary_made; valid out.a; marked out.a
    has out.a $before ;;
  link)  # the target's, and the link stays
    mkdir real; echo old > real/lib.a; chmod 640 real/lib.a; ln -s real/lib.a out.a
    if [ $root = 1 ]; then chown 65534:100 real/lib.a; fi
    mark real/lib.a; before=$(stat -c '%a %U %G' real/lib.a)
    traced out.a
    [ $rc = 0 ]; temporary_made; [ -L out.a ]; valid real/lib.a; marked real/lib.a
    has real/lib.a $before ;;
  inplace)  # the same file: its inode, mode, owner, ACL
    if [ $nobody_ok = 0 ]; then skipped="$skipped inplace"; cd ..; continue; fi
    mkdir ro; echo old > ro/out.a; chmod 606 ro/out.a; chown 65534:65534 ro/out.a; mark ro/out.a; chmod 555 ro
    inode=$(stat -c %i ro/out.a); before=$(stat -c '%a %U %G' ro/out.a)
    traced ro/out.a $nobody
    chmod 755 ro
    [ $rc = 0 ]; no_temporary_made; valid ro/out.a; marked ro/out.a
    [ "$(stat -c %i ro/out.a)" = "$inode" ]
    has ro/out.a $before ;;
  descriptor)  # the redirect's file, as the shell made it
    echo > log.a; chmod 600 log.a
    traced /dev/stdout >> log.a
    [ $rc = 0 ]; no_temporary_made
    has log.a 600 "$me" "$mygroup" ;;
  pipe)
    mkfifo fifo.a
    cat fifo.a > from_fifo.a &
    traced fifo.a
    wait
    [ $rc = 0 ]; no_temporary_made; [ -p fifo.a ]; valid from_fifo.a ;;
  group_member)  # an unprivileged run keeps the group it belongs to
    if [ $nobody_ok = 0 ]; then skipped="$skipped group_member"; cd ..; continue; fi
    chmod 777 .; echo old > out.a; chown 0:100 out.a; chmod 664 out.a
    traced out.a setpriv --reuid=65534 --regid=65534 --groups=100
    [ $rc = 0 ]; temporary_made; valid out.a
    has out.a 664 nobody "$(getent group 100 | cut -d: -f1)" ;;
  esac
  [ -z "$(ls -A | grep arcstub-)" ]
  cd ..
done
[ $acl_ok = 1 ] || echo "ACL not checked: the file system takes none here"
[ $xattr_ok = 1 ] || echo "extended attributes not checked: the file system takes no user.* here"
[ -z "$skipped" ] || echo "skipped:$skipped (need root, setpriv to run as nobody, or ACLs)"
[ $root = 1 ] || echo "owners of another user not checked: not root"
ok
