#!/usr/bin/env bash
# Real files as a property, on a seeded sample of what Debian's packages
# install here (Wine's DLLs and import libraries for x86-64 and i386,
# mingw-w64's for both, the *-mingw-w64-dev packages): each file's listing,
# fed back block by block with -f, gives the same module, symbols, import
# names and links by ordinal, and the same symbols in the archive's index;
# a DLL's listing made with -f gives every ordinal back; gendef's DEF file of
# a DLL gives the DLL's own symbols.  scripts/roundtrip does the checking;
# run without --sample it checks every file (its counts are in
# bench/README.md).
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.inc"
command -v gendef >/dev/null || { echo "skipped: no gendef (scripts/setup installs mingw-w64-tools)"; exit 77; }
# A sanitizer build starts the tool slowly: a smaller sample.
n=36
[ "${SANITIZED:-0}" = 1 ] && n=12
rc=0
# mingw-w64's libucrt.a besides: a library of several DLLs.
/usr/bin/python3 "$here/../../scripts/roundtrip" --tool "$ARCSTUB" --sample $n \
  --add /usr/x86_64-w64-mingw32/lib/libucrt.a > counts.txt || rc=$?
cat counts.txt
[ $rc = 77 ] && exit 77
[ $rc = 0 ]
# The sample reached every property: round trips of both kinds, a library
# of several DLLs split into blocks, and gendef's files.
count() { awk -v k="$1" '{ v = $NF; $NF = ""; sub(/ +$/, ""); if ($0 == k) print v }' counts.txt; }
[ "$(count 'listing round trips')" -ge $((n / 2)) ]
[ "$(count 'ordinals round trips')" -ge $((n / 6)) ]
[ "$(count 'gendef the same')" -ge $((n / 6)) ]
[ "$(count 'DLL blocks')" -gt "$(count 'listing round trips')" ]
ok
