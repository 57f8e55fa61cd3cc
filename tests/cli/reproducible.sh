#!/usr/bin/env bash
# SOURCE_DATE_EPOCH: the same input gives the same bytes.  Set to a decimal
# number of seconds, it is every member's date, with owner and group 0;
# two runs a second apart, through a file and through standard output,
# give equal archives.  Any other value is refused before anything is read
# or written.  Unset, a member carries the output file's date and owner.
. "$(dirname "$0")/common.inc"
native=0; [ "${WINE_TARGET:-}" = 1 ] || native=1
# As root the owner's case below runs the tool as nobody.
[ $native = 0 ] || [ "$(id -u)" != 0 ] || for_another_user

printf 'LIBRARY demo.dll\nEXPORTS\n  Alpha @5\n  Beta = BetaImpl\n' > in.def
mkdir -p one two
export SOURCE_DATE_EPOCH=1700000000   # 2023-11-14 22:13:20 UTC
arc one/demo.a in.def; expect_rc 0
[ $native = 0 ] || $ARCSTUB /dev/stdout in.def > one.a
sleep 1   # a second later: a date from the clock would differ
arc two/demo.a in.def; expect_rc 0
cmp one/demo.a two/demo.a
TZ=UTC ar tv one/demo.a | grep -qx -- '--------- 0/0 *[0-9]* Nov 14 22:13 2023 demo'
if [ $native = 1 ]; then
  # Through a descriptor: the member is named after the input.
  $ARCSTUB /dev/stdout in.def > two.a
  cmp one.a two.a
  TZ=UTC ar tv one.a | grep -qx -- '--------- 0/0 *[0-9]* Nov 14 22:13 2023 in'
fi
# The bounds of a member's date; leading zeros are still a decimal number.
while IFS='|' read -r value year; do
  SOURCE_DATE_EPOCH=$value arc edge.a in.def; expect_rc 0
  [ "$(TZ=UTC ar tv edge.a | awk '{print $7}')" = $year ]
done <<'CASES'
0|1970
2147483647|2038
0001700000000|2023
CASES

# Owner and group 0 also for a user who is not root: the user itself, or
# nobody when the test runs as root (and may switch users).
owner_ok=1
if [ "$(id -u)" != 0 ]; then
  as_user() { "$@"; }
elif [ $native = 1 ] && command -v setpriv >/dev/null &&
    setpriv --reuid=65534 --regid=65534 --clear-groups $ARCSTUB -h >/dev/null 2>&1; then
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  mkdir -p user && chmod 777 user
else
  owner_ok=0
  echo "note: the owner under SOURCE_DATE_EPOCH is not checked for another user here"
fi
if [ $owner_ok = 1 ]; then
  mkdir -p user; cp in.def user/
  ( cd user && unset SOURCE_DATE_EPOCH && as_user $ARCSTUB own.a in.def )
  ar tv user/own.a | grep -vq -- ' 0/0 '
  ( cd user && as_user $ARCSTUB fixed.a in.def )
  TZ=UTC ar tv user/fixed.a | grep -q -- ' 0/0 .* Nov 14 22:13 2023 fixed$'
fi

# Unset: the output file's own date, not a fixed one.
unset SOURCE_DATE_EPOCH
arc now.a in.def; expect_rc 0
[ "$(TZ=UTC ar tv now.a | awk '{print $7}')" != 2023 ]

# Invalid values: the message names the variable, exit 1, nothing written.
echo keep > kept.a
while IFS='|' read -r value why; do
  SOURCE_DATE_EPOCH=$value arc kept.a in.def; expect_rc 1
  expect_err "$prog: error: SOURCE_DATE_EPOCH: '$value' $why"
  [ "$(cat kept.a)" = keep ]
  [ ! -s out.txt ]
done <<'CASES'
abc|is not a decimal number of seconds
|is not a decimal number of seconds
-1|is not a decimal number of seconds
+5|is not a decimal number of seconds
1.5|is not a decimal number of seconds
 17|is not a decimal number of seconds
17 |is not a decimal number of seconds
0x10|is not a decimal number of seconds
2147483648|is past the latest date a member holds, 2147483647
99999999999999999999999|is past the latest date a member holds, 2147483647
CASES
ok
