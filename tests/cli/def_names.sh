#!/usr/bin/env bash
# Quoted names lose their quote pair; NONAME, DATA, PRIVATE and CONSTANT are
# keywords, never names or ordinals: NONAME imports by ordinal, PRIVATE
# leaves the export out.
. "$(dirname "$0")/common.inc"

export_lines() {
  printf "$1" > t.def
  arc ${2:-} -e t.o t.def; expect_rc 0
  arc -x t.o; expect_rc 0
  tail -n +2 out.txt
}

[ "$(export_lines 'LIBRARY "KERNEL32.dll"\nEXPORTS\n' | head -1)" = "LIBRARY KERNEL32" ]
export_lines "LIBRARY 'my lib'\nEXPORTS\n" >/dev/null
head -1 out.txt | grep -qx "; eio:t.o signature:fb0002fb modname:MY LIB"

check() {
  got=$(export_lines "LIBRARY m.dll\nEXPORTS\n$1\n" "$3" | tail -n +3)
  [ "$got" = "$2" ] || { echo "line [$1]: got [$got] want [$2]"; return 1; }
}
check '"a b" = "c d"'        '    "a b" = "c d"'
check '_HUGE DATA'           '    _HUGE'
check '_HUGE data'           '    _HUGE'
check 'Foo = Bar PRIVATE'    ''
check 'Foo = CONSTANT'       '    Foo'
check 'foo @3 NONAME'        '    foo @3'
check 'foo @3 DATA'          '    foo @3' -f
check '"DATA"'               '    "DATA"'
# A keyword in any case; a name of a keyword's length that differs from it
# in its first or its last letter is a name.
check 'Foo = NoNaMe @2'      '    Foo @2'
check 'Foo = cONSTANT'       '    Foo'
check 'Foo = Xata'           '    Foo = Xata'
check 'Foo = DATx'           '    Foo = DATx'
check 'Foo = QRIVATE'        '    Foo = QRIVATE'
check 'Foo = NONAMF'         '    Foo = NONAMF'
check 'Foo = Constanz'       '    Foo = Constanz'

printf 'LIBRARY m\nEXPORTS\nfoo = bar 3\n' > bad.def
arc bad.o bad.def; expect_rc 2; expect_err "$prog: fatal error: bad.def:3: unexpected '3' in the export of 'foo'"

# nm sees the unquoted names in the archive's index.
printf 'LIBRARY "K32.dll"\nEXPORTS\n"Sleep"\n' > k.def
arc k.a k.def; expect_rc 0
nm -s k.a | grep -qx 'Sleep in k'
nm k.a | grep -q ' U __impmod_K32.DLL$'
ok
