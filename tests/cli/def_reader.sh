#!/usr/bin/env bash
# The DEF reader: export forms, statements, -D, and its errors with their
# lines.  Each export form is also given to llvm-dlltool, whose reading of
# the same line the table records beside ours.
. "$(dirname "$0")/common.inc"

# listing DEF-TEXT [OPTIONS]: the -x listing of what the DEF gives with -e.
listing() {
  printf "$1" > t.def
  arc ${2:-} -e t.o t.def
  expect_rc 0
  arc -x t.o; expect_rc 0
  tail -n +2 out.txt
}

[ "$(listing '; c\n\n  \t\nlibrary mylib\nexports\nfoo\n')" = $'LIBRARY MYLIB\nEXPORTS\n    foo' ]

# peer LINE: what llvm-dlltool makes of the export line, as "SYMBOL TYPE"
# for each short import member ("name", "ordinal", ...), "alias" for a weak
# alias, or "-" when it leaves the export out.
have_peer=0
command -v llvm-dlltool >/dev/null && command -v llvm-readobj >/dev/null && have_peer=1
peer() {
  printf 'LIBRARY m.dll\nEXPORTS\n%b\n' "$1" > peer.def
  rm -f peer.lib
  llvm-dlltool -m i386:x86-64 -d peer.def -l peer.lib 2>/dev/null || { echo error; return; }
  local r
  r=$(llvm-readobj peer.lib | awk '/^Name type:/ {t=$3} /^Symbol: __imp_/ {sub("__imp_", "", $2); printf "%s %s;", $2, t}')
  if [ -z "$r" ] && llvm-nm peer.lib 2>/dev/null | grep -q ' W '; then r=alias; fi
  echo "${r:--}"
}

# Table: export line | our listing (with -i, -s or -f where given) |
# llvm-dlltool's reading.  The peer differs on purpose in `a = b`, which we
# read as the import of b under the symbol a (the DLL's internal name is
# the one its importers see when the DEF file is the DLL's own export list
# of aliases); -s reads it as the peers do.  For the forms of real files,
# the comment gives what a program linked against each peer's library
# (GNU ld and ld.lld, read with objdump -p) imports: llvm-dlltool writes
# `==` as a weak alias, which only resolves to an export of the same file,
# so its `a == other.b` and `w DATA == iswctype` link to nothing; GNU
# dlltool imports the name after `==` as it stands, a NONAME export's name
# too, which the DLL does not export.
rows=0
check() {
  local line=$1 want=$2 opts=$3 wantpeer=$4 got
  got=$(listing "LIBRARY m.dll\nEXPORTS\n$line\n" "$opts" | tail -n +3)
  [ "$got" = "$want" ] || { echo "line [$line] opts [$opts]: got [$got] want [$want]"; return 1; }
  if [ $have_peer = 1 ] && [ -n "$wantpeer" ]; then
    got=$(peer "$line")
    [ "$got" = "$wantpeer" ] || { echo "line [$line]: llvm-dlltool read [$got], the table says [$wantpeer]"; return 1; }
  fi
  rows=$((rows + 1))
}
check 'foo'                 '    foo'                ''  'foo name;'
check 'foo = bar @3'        '    foo = bar ; @3'     ''  'foo name;'   # on purpose: the peer imports foo
check 'foo=bar'             '    foo = bar'          ''  'foo name;'
check 'foo= bar'            '    foo = bar'          ''  'foo name;'
check 'foo =bar'            '    foo = bar'          ''  'foo name;'
check "foo\t=\tbar"         '    foo = bar'          ''  'foo name;'
check 'foo = bar @3'        '    bar ; @3'           -i  ''
check 'foo == bar'          '    foo = bar'          ''  'alias'
check 'foo==bar @2'         '    foo = bar ; @2'     ''  'alias'
check 'fwd = other.fwdImpl' '    fwd'                ''  'fwd name;'
check 'fwd=python3x.fwd'    '    fwd'                ''  'fwd name;'
check 'foo = foo'           '    foo'                ''  'foo name;'
check 'foo bar @3'          '    foo = bar ; @3'     ''  ''   # the older form of foo = bar
check 'f;'                  '    f'                  ''  'f name;'
check 'g; comment'          '    g'                  ''  'g name;'
check 'NSS_Init;'           '    NSS_Init'           ''  'NSS_Init name;'
check 'a ; comment'         '    a'                  ''  'a name;'
check 'foo @1'              '    foo ; @1'           ''  'foo name;'
check 'foo @ 1'             '    foo ; @1'           ''  'foo name;'
check 'foo @65535'          '    foo @65535'         -f  'foo name;'
check 'foo @007'            '    foo ; @7'           ''  'foo name;'
check 'foo @3 NONAME'       '    foo @3'             ''  'foo ordinal;'
check 'foo NONAME @3'       '    foo @3'             ''  'error'   # the peer wants the ordinal first
check 'foo = bar @4 NONAME' '    foo @4'             ''  'foo ordinal;'
check 'foo PRIVATE'         ''                      ''  '-'
check 'foo @5 PRIVATE DATA' ''                      -f  '-'
check '_HUGE DATA'          '    _HUGE'              ''  ''
check 'x data CONSTANT @6'  '    x ; @6'             ''  ''
check 'y = DATA @7'         '    y ; @7'             ''  ''
check '_Sleep@4'            '    _Sleep@4'           ''  '_Sleep@4 name;'
check '?f@@YAXXZ @9'        '    ?f@@YAXXZ ; @9'     ''  '?f@@YAXXZ name;'
check '"a b" = "c d"'       '    "a b" = "c d"'      ''  ''
check '"DATA"'              '    "DATA"'             ''  'DATA name;'
# Fastcall names as gendef writes them: both peers import the name.
check '@_calloc_crt@8'      '    "@_calloc_crt@8"'   ''  '@_calloc_crt@8 name;'
check '@foo@4 @7'           '    "@foo@4" ; @7'      ''  '@foo@4 name;'
check '@foo@4 @ 7'          '    "@foo@4" ; @7'      ''  '@foo@4 name;'
check 'f = @g@8 @2'         '    f = "@g@8" ; @2'    ''  'f name;'
# '==' after the attributes and after '=': GNU imports iswctype, c and
# AltTestFunction2; llvm-dlltool links to nothing.
check 'w DATA == iswctype'  '    w = iswctype'       ''  'alias'
check 'a = b == c'          '    a = c'              ''  'alias'
check 'a = b == c'          '    b = c'              -i  ''
check 'a = b == c'          '    a = c'              -s  ''
check 'ImpLibName2 = Implementation2 == AltTestFunction2' '    ImpLibName2 = AltTestFunction2' '' 'alias'
# A dot after '==' is no forwarder: GNU imports other.b.
check 'a == other.b'        '    a == other.b'       ''  'alias'
# Small letters at the start of an export line: names for both peers.
check 'data DATA'           '    "data"'             ''  'data name;'
check 'constant CONSTANT'   '    "constant"'         ''  'constant name;'
check 'version'             '    "version"'          ''  'version name;'
check 'exports'             '    "exports"'          ''  'exports name;'
# An alias of a NONAME export, before it or after it: lld links strlwr by
# ordinal 1415 through llvm-dlltool's alias; GNU imports the name _strlwr.
check '_strlwr @1415 NONAME\nstrlwr == _strlwr' $'    _strlwr @1415\n    strlwr @1415' '' '_strlwr ordinal;'
check 'strlwr == _strlwr\n_strlwr @1415 NONAME' $'    strlwr @1415\n    _strlwr @1415' '' '_strlwr ordinal;'
# -s: the DLL's own DEF file, as both peers read `a = b`.
check 'a = b'               '    a'                  -s  'a name;'
check 'a = b @3'            '    a @3'               -sf ''
check 'fwd = other.fn'      '    fwd'                -s  ''
[ $rows = 52 ]

# A UTF-8 byte-order mark at the start of the file is passed over.
[ "$(listing '\xEF\xBB\xBFLIBRARY bom.dll\nEXPORTS\nfoo @2\n')" = $'LIBRARY BOM\nEXPORTS\n    foo ; @2' ]
[ "$(listing '\xEF\xBB\xBF; saved by an editor\r\n\r\nLIBRARY m\r\nEXPORTS\r\nf\r\n' | tail -n +3)" = '    f' ]

# Every line end, a NUL in a comment, and NULs that pad the end of the file.
[ "$(listing 'LIBRARY m\nEXPORTS\nf @1\rg @2\r\nh\n\ni ; a\x00b\nj = k ; c\r\nl\r\r\nm\n\x00\x00' | tail -n +3)" = \
  $'    f ; @1\n    g ; @2\n    h\n    i\n    j = k\n    l\n    m' ]

# Statements: the first definition on the EXPORTS line, several EXPORTS,
# statements that say nothing for the library and are never exports, and a
# LIBRARY that repeats its name or comes last.
[ "$(listing 'LIBRARY m\nEXPORTS foo\nbar\n' | tail -n +3)" = $'    foo\n    bar' ]
[ "$(listing 'LIBRARY m\nEXPORTS ; here\nbar\n' | tail -n +3)" = "    bar" ]
[ "$(listing 'LIBRARY m BASE=0x10000000\nDESCRIPTION "x; y"\nVERSION 1.0\nHEAPSIZE 4096,1024\nSTACKSIZE 1\nEXPORTS\na\nSECTIONS\n  .text READ EXECUTE\n  .data READ WRITE SHARED\nEXPORTS\nb\nSTUB x.exe\nCODE PRELOAD\nDATA MULTIPLE\n' | tail -n +3)" = $'    a\n    b' ]
[ "$(listing 'EXPORTS\nf\nLIBRARY late.dll\nLIBRARY LATE.DLL\n' | head -1)" = "LIBRARY LATE" ]
[ "$(listing 'NAME prog.exe\nEXPORTS\nf\n' | head -1)" = "LIBRARY PROG.EXE" ]
# NAME without an extension names an EXE, as both peers write it (app.exe);
# LIBRARY keeps what it is given (the peers write app.dll, as the loader
# reads it).
listing 'NAME app\nEXPORTS\nf\n' >/dev/null; grep -q ' modname:APP.EXE$' out.txt
listing 'LIBRARY app\nEXPORTS\nf\n' >/dev/null; grep -q ' modname:APP$' out.txt
listing 'NAME "my app"\nEXPORTS\nf\n' >/dev/null; grep -q ' modname:MY APP.EXE$' out.txt
# A statement's keyword is in capitals or small letters: in mixed case it
# is an export's name, and inside EXPORTS only capitals end the section
# (the listing quotes every name spelled as a keyword).
[ "$(listing 'library m\nexports\nData DATA\nVersion\nName @2\ndata\nDATA\nEXPORTS\nx\n' | tail -n +3)" = \
  $'    "Data"\n    "Version"\n    "Name" ; @2\n    "data"\n    x' ]
[ "$(listing 'LIBRARY BASE=0x400000\nEXPORTS\nf\n' -Dgiven.dll | head -1)" = "LIBRARY GIVEN" ]

# -D names the DLL: over the LIBRARY line, for a file without one, and for
# LIBRARY alone; in both spellings.
[ "$(listing 'LIBRARY m.dll\nEXPORTS\nf\n' '-D other.dll' | head -1)" = "LIBRARY OTHER" ]
[ "$(listing 'EXPORTS\nf\n' -Dgcrypt-20.dll | tail -n +1 | head -1)" = "LIBRARY GCRYPT-20" ]
[ "$(listing 'LIBRARY\nEXPORTS\nf\n' '-D x.dll' | head -1)" = "LIBRARY X" ]
printf 'MZ' > notdef.dll
arc -D x.dll out.a notdef.dll; expect_rc 1
grep -q -- '-D names the DLL of a DEF file' err.txt
arc out.a t.def -D; expect_rc 1
# -i and -s read the second name in opposite ways: one of them only.
arc -i -s out.a t.def; expect_rc 1
expect_err "$prog: -i and -s read a DEF file's second name in opposite ways: give one"
[ ! -e out.a ]

# Errors: FILE:LINE and what was expected, exit 2 and no output.
bad() {
  printf "$1" > b.def
  arc b.o b.def; expect_rc 2
  expect_err "$prog: fatal error: $2"
  [ ! -e b.o ]
}
bad 'LIBRARY m\nEXPORTS\nfoo @x\n'          "b.def:3: expected a number after '@', found 'x'"
bad 'LIBRARY m\nEXPORTS\nfoo @7x\n'         "b.def:3: expected a number after '@', found '7x'"
bad 'LIBRARY m\nEXPORTS\nfoo @\n'           "b.def:3: expected a number after '@', found the end of the line"
bad 'LIBRARY m\nEXPORTS\nf\n\nfoo @70000\n' 'b.def:5: ordinal 70000 out of range 1-65535'
bad 'LIBRARY m\nEXPORTS\nfoo @0\n'          'b.def:3: ordinal 0 out of range 1-65535'
bad 'LIBRARY m\nEXPORTS\nfoo @-3\n'         'b.def:3: ordinal -3 out of range 1-65535'
bad 'LIBRARY m\nEXPORTS\nfoo @99999999999999999999\n' 'b.def:3: ordinal 99999999999999999999 out of range 1-65535'
bad 'LIBRARY m\nEXPORTS\nfoo NONAME\n'      "b.def:3: NONAME export 'foo' has no ordinal"
bad 'LIBRARY m\nEXPORTS\nfoo =\n'           "b.def:3: expected a name after '=', found the end of the line"
bad 'LIBRARY m\nEXPORTS\nfoo = bar 3\n'     "b.def:3: unexpected '3' in the export of 'foo'"
bad 'LIBRARY m\nEXPORTS\nfoo DATA 3\n'      "b.def:3: unexpected '3' in the export of 'foo'"
x70=$(printf 'x%.0s' $(seq 70))  # a long name is cut in the message
bad "LIBRARY m\nEXPORTS\n$x70 @1 foo\n"   "b.def:3: unexpected 'foo' in the export of '${x70:0:61}"
bad 'LIBRARY m\nEXPORTS\n"foo\n'            'b.def:3: unterminated quoted name'
bad 'LIBRARY m\nEXPORTS\n"foo\nbar" @1\n'    'b.def:3: unterminated quoted name'
bad "LIBRARY m\nEXPORTS\n'foo\rbar' @1\n"    'b.def:3: unterminated quoted name'
bad 'LIBRARY m\nEXPORTS\n""\n'              'b.def:3: empty name'
bad "LIBRARY m\nEXPORTS\nfoo = ''\n"         'b.def:3: empty name'
bad 'LIBRARY ""\nEXPORTS\nfoo\n'            'b.def:1: expecting module name'
bad 'LIBRARY a.dll\nEXPORTS\nf\nLIBRARY b.dll\n' "b.def:4: LIBRARY names a second module, 'b.dll'"
bad "LIBRARY $(printf 'x%.0s' $(seq 261))\n" 'b.def:1: module name too long'
bad 'LIBRARY\nEXPORTS\nf\n'                 'b.def:1: LIBRARY names no DLL; name it with -D NAME'
bad 'EXPORTS\nfoo @1\n'                     'b.def: DEF file has no LIBRARY line naming the DLL; name it with -D NAME'
bad '; comment\n\nexports\nfoo\n'           'b.def: DEF file has no LIBRARY line naming the DLL; name it with -D NAME'
bad ''                                      'b.def: expecting module name'
bad 'LIBRARY m\nfoo\n'                      "b.def:2: unexpected 'foo' where a statement belongs"
bad 'LIBRARY m\nEXPORTS\nf\n"a\x00b"\n'     'b.def:4: NUL byte in a name'
bad 'LIBRARY m\nEXPORTS\nf\ni\x00 junk\n'     'b.def:4: NUL byte in a name'
bad 'LIBRARY m\nEXPORTS\n\x00\ng\n'          'b.def:3: NUL byte in a name'
bad 'LIBRARY m\nEXPORTS\nfoo @bar\n'        "b.def:3: expected a number after '@', found 'bar'"
bad 'LIBRARY m\nEXPORTS\nfoo @ "7"\n'       "b.def:3: expected a number after '@', found '7'"
bad 'LIBRARYX m\nEXPORTS\n'                 'b.def: unrecognized file format'
# A byte-order mark counts only at the very start.
bad '\n\xEF\xBB\xBFLIBRARY m\nEXPORTS\n'    'b.def: unrecognized file format'

# A DEF file that a Debian package installs beside its DLL and its .dll.a
# (libgcrypt's, which has no LIBRARY line): named with -D, it gives what the
# DLL gives, export for export and ordinal for ordinal, and the names of
# the import library.
gdef=/usr/x86_64-w64-mingw32/lib/libgcrypt.def
gdll=/usr/x86_64-w64-mingw32/bin/libgcrypt-20.dll
glib=/usr/x86_64-w64-mingw32/lib/libgcrypt.dll.a
if [ -f $gdef ] && [ -f $gdll ] && [ -f $glib ]; then
  arc -e -D libgcrypt-20.dll g.o $gdef; expect_rc 0
  arc -x g.o; expect_rc 0; tail -n +2 out.txt > fromdef.txt
  arc -e d.o $gdll; expect_rc 0
  arc -x d.o; expect_rc 0; tail -n +2 out.txt > fromdll.txt
  [ "$(wc -l < fromdef.txt)" -gt 200 ]
  diff <(sort fromdef.txt) <(sort fromdll.txt)   # the DLL lists its names sorted
  arc -e l.o $glib; expect_rc 0
  arc -x l.o; expect_rc 0
  diff <(tail -n +3 fromdef.txt | awk '{print $1}' | sort) <(tail -n +4 out.txt | awk '{print $1}' | sort)
  arc g2.o $gdef; expect_rc 2
  expect_err "$prog: fatal error: $gdef: DEF file has no LIBRARY line naming the DLL; name it with -D NAME"
fi

# A module name of 260 characters passes.
printf "LIBRARY $(printf 'y%.0s' $(seq 260))\nEXPORTS\nf\n" > long.def
arc -e long.o long.def; expect_rc 0

# A long file with a line of 70,000 characters and a last line without a
# line end; the same file through a pipe gives the same object.
x70k=$(head -c 70000 /dev/zero | tr '\0' x)
{
  printf 'LIBRARY m\r\nEXPORTS\r\n'
  printf ';%65504s\r\n' ''
  printf 'split @1\r\nlong_%s @2\nlast @3' "$x70k"
} > blocks.def
arc -e blocks.o blocks.def; expect_rc 0
arc -x blocks.o; expect_rc 0
[ "$(tail -n +4 out.txt | tr '\n' '|')" = "    split ; @1|    long_$x70k ; @2|    last ; @3|" ] || { cut -c1-80 out.txt; false; }
if [ "${WINE_TARGET:-}" != 1 ]; then
  set +e; $ARCSTUB -e -d piped.o /dev/stdin < <(cat blocks.def); rc=$?; set -e; expect_rc 0
  cmp blocks.o piped.o
fi
# A no-effect attribute at the end of each export line changes nothing:
# the same bytes.  Real files and the line shapes they use: blanks and tabs
# anywhere, CR LF, comments glued on, '=' and '==' with and without blanks,
# forwarders, quoted names, keywords after '=', ordinals at the edges, a
# last line without its end.
with_attribute() {  # FILE ATTRIBUTE: the attribute before each export line's comment
  awk -v a="$2" '
    /^[ \t]*(EXPORTS|exports)([ \t;]|\r?$)/ { inx = 1; print; next }
    /^[ \t]*[A-Z]+([ \t;]|\r?$)/ { inx = 0 }
    inx && !/^[ \t]*(;|\r?$)/ {
      cr = sub(/\r$/, "");
      n = index($0, ";"); if (n == 0) n = length($0) + 1;
      $0 = substr($0, 1, n - 1) " " a substr($0, n); if (cr) $0 = $0 "\r"
    }
    { print }' "$1"
}
{
  printf 'LIBRARY shapes.dll\r\nEXPORTS\r\n'
  printf 'plain\r\n\tTabbed\t@7\t\r\nglued;comment\r\nOk @ 65535 ;c\r\nedge @1\r\n'
  printf 'a=b\r\nc = d @2\r\ne== f\r\ng ==h @3\r\nfwd = other.fn @4\r\n"quoted name" @5\r\n'
  printf 'h = "quoted" @6\r\nData = x @8\r\ni = DATA\r\nj = private\r\nk = _Sleep@4 @9\r\nl = m@@YAXXZ\r\n'
  printf 'same = same @10\r\nlast = z @11'
} > shapes.def
for def in shapes.def ${gdef:-}; do
  with_attribute "$def" CONSTANT > attr.def
  SOURCE_DATE_EPOCH=0 arc -D shapes.dll out.a "$def"; expect_rc 0; mv out.a short.a
  SOURCE_DATE_EPOCH=0 arc -D shapes.dll out.a attr.def; expect_rc 0
  cmp short.a out.a || { diff "$def" attr.def | head; false; }
  SOURCE_DATE_EPOCH=0 arc -i -D shapes.dll out.a "$def"; expect_rc 0; mv out.a short.a
  SOURCE_DATE_EPOCH=0 arc -i -D shapes.dll out.a attr.def; expect_rc 0
  cmp short.a out.a
done
grep -c CONSTANT attr.def >/dev/null
ok
