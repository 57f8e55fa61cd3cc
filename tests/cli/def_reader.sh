#!/usr/bin/env bash
# The DEF reader: keywords, tokens, quotes, ordinals and its errors.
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

# Table: export line | listing of that export (with and without -i / -f).
# The rows are gathered, and those with the same options go into one DEF:
# the listing keeps the order of the lines, one line per export.
rows=()
check() { rows+=("$1"$'\x1f'"$2"$'\x1f'"${3:-}"); }
check_rows() {
  local opts line want o def got i
  for opts in "" -i -f; do
    def='LIBRARY m.dll\nEXPORTS\n'
    local lines=() wants=()
    for row in "${rows[@]}"; do
      IFS=$'\x1f' read -r line want o <<<"$row"
      [ "$o" = "$opts" ] || continue
      def+="$line\n"; lines+=("$line"); wants+=("$want")
    done
    mapfile -t got < <(listing "$def" "$opts" | tail -n +3)
    [ ${#got[@]} = ${#wants[@]} ] || { echo "opts [$opts]: ${#got[@]} exports listed for ${#wants[@]} lines"; return 1; }
    for i in "${!wants[@]}"; do
      [ "${got[$i]}" = "${wants[$i]}" ] || { echo "line [${lines[$i]}] opts [$opts]: got [${got[$i]}] want [${wants[$i]}]"; return 1; }
    done
  done
}
check 'foo = bar @3'   '    foo = bar ; @3'
check 'foo = bar @3'   '    bar ; @3' -i
check 'foo bar @3'     '    foo = bar'
check 'foo @3 NONAME'  '    foo @3' -f
check 'foo @0'         '    foo' -f
check 'foo=bar'        '    foo=bar'
check 'foo = foo'      '    foo'
check "foo\t=\tbar"    '    foo = bar'
check 'a ; comment'    '    a'
check 'foo @-1'        '    foo ; @65535'
check 'foo @7x'        '    foo ; @7'
check 'foo @65536'     '    foo'
check 'foo @65537'     '    foo ; @1'
check 'foo @999999999' '    foo ; @51711'
check 'foo @12345678'  '    foo ; @24910'
check 'foo @1234567x'  '    foo ; @54919'
check 'foo @99999999'  '    foo ; @57599'
check 'foo @+12'       '    foo ; @12'
check 'foo @007'       '    foo ; @7'
# An ordinal token is read whole, however long: digits past the first 63
# characters, and blanks before them, count.
zeros70=$(printf '0%.0s' $(seq 70)); ff63=$(printf '\\f%.0s' $(seq 63))
check "foo @${zeros70}5"      '    foo ; @5'
check "foo @${ff63}5"         '    foo ; @5'
check "foo @${ff63}-${zeros70}1" '    foo ; @65535'
check "foo @${zeros70}65537"  '    foo ; @1'
# Keywords and the ordinal in any order after the names.
check 'foo DATA @3'             '    foo ; @3'
check 'bar = b NONAME @4'       '    bar = b ; @4'
check 'bar = b NONAME @4'       '    b ; @4' -i
check 'x @5 PRIVATE DATA'       '    x @5' -f
check 'x data Private @6 NONAME' '    x ; @6'
check 'y = DATA @7'             '    y ; @7'
check_rows

# A UTF-8 byte-order mark at the start of the file is passed over.
[ "$(listing '\xEF\xBB\xBFLIBRARY bom.dll\nEXPORTS\nfoo @2\n')" = $'LIBRARY BOM\nEXPORTS\n    foo ; @2' ]
[ "$(listing '\xEF\xBB\xBF; saved by an editor\r\n\r\nLIBRARY m\r\nEXPORTS\r\nf\r\n' | tail -n +3)" = '    f' ]

# Every line end, a NUL inside a line (the rest of the line is not read)
# and a comment, in lines read where they lie in the block.
[ "$(listing 'LIBRARY m\nEXPORTS\nf @1\rg @2\r\nh\n\ni\x00 junk @x\nj = k ; c\r\nl\r\r\nm\n' | tail -n +3)" = \
  $'    f ; @1\n    g ; @2\n    h\n    i\n    j = k\n    l\n    m' ]

# An export file without EXPORTS, or with EXPORTS followed by a name, has no exports.
[ "$(listing 'LIBRARY m\nfoo\n' | tail -n +3)" = "" ]
[ "$(listing 'LIBRARY m\nEXPORTS foo\nbar\n' | tail -n +3)" = "" ]
[ "$(listing 'LIBRARY m\nEXPORTS ; here\nbar\n' | tail -n +3)" = "    bar" ]
# A keyword line after EXPORTS is just another export.
[ "$(listing 'LIBRARY m\nEXPORTS\nIMPORTS\n' | tail -n +3)" = "    IMPORTS" ]

# Errors: message, exit 2 and no output.
bad() {
  printf "$1" > b.def
  arc b.o b.def; expect_rc 2
  expect_err "$prog: fatal error: b.def: $2"
  [ ! -e b.o ]
}
bad 'LIBRARY m\nEXPORTS\nfoo =bar\n'       'invalid file format'
bad 'LIBRARY m\nEXPORTS\nfoo = bar 3\n'    'invalid file format'
bad 'LIBRARY m\nEXPORTS\nfoo @x\n'         'invalid file format'
bad 'LIBRARY m\nEXPORTS\nfoo @ 3\n'        'invalid file format'
bad 'LIBRARY m\nEXPORTS\n"foo\n'           'unterminated quote'
bad 'LIBRARY m\nEXPORTS\n"foo\nbar" @1\n'   'unterminated quote'
bad "LIBRARY m\nEXPORTS\n'foo\rbar' @1\n"   'unterminated quote'
bad 'LIBRARY\n'                            'expecting module name'
bad ''                                     'expecting module name'
# A DEF file without its LIBRARY line: the DLL's name is not guessed.
bad 'NAME m\nEXPORTS\nfoo\n'               'DEF file has no LIBRARY line naming the DLL'
bad '; comment\n\nEXPORTS\nfoo @1\n'        'DEF file has no LIBRARY line naming the DLL'
bad 'exports\nfoo\n'                       'DEF file has no LIBRARY line naming the DLL'
bad 'LIBRARYX m\nEXPORTS\n'                'unrecognized file format'
bad "LIBRARY $(printf 'x%.0s' $(seq 261))\n" 'module name too long'
# Names left empty once their quotes are gone.
bad 'LIBRARY m\nEXPORTS\n""\n'              'invalid file format'
bad "LIBRARY m\nEXPORTS\n'' @1\n"           'invalid file format'
bad 'LIBRARY m\nEXPORTS\nfoo = ""\n'        'invalid file format'
bad "LIBRARY m\nEXPORTS\nfoo ''\n"          'invalid file format'
bad 'LIBRARY ""\nEXPORTS\nfoo\n'            'expecting module name'
bad "LIBRARY '' x\nEXPORTS\nfoo\n"          'expecting module name'
# After the keywords, a token that is no ordinal; an ordinal token without digits.
bad 'LIBRARY m\nEXPORTS\nfoo DATA 3\n'      'invalid file format'
bad 'LIBRARY m\nEXPORTS\nfoo = b NONAME x\n' 'invalid file format'
bad "LIBRARY m\nEXPORTS\nfoo @${ff63}\n"    'invalid file format'
# A byte-order mark counts only at the very start.
bad '\n\xEF\xBB\xBFLIBRARY m\nEXPORTS\n'   'unrecognized file format'
bad ' \xEF\xBB\xBFLIBRARY m\nEXPORTS\n'    'unrecognized file format'

# A module name of 260 characters passes.
printf "LIBRARY $(printf 'y%.0s' $(seq 260))\nEXPORTS\nf\n" > long.def
arc -e long.o long.def; expect_rc 0

# Lines are cut from 64 KB blocks: a CR LF split by the end of the first
# block (the CR at offset 65535), a line of 70,000 characters over the end of
# the second, and a last line without a line end.  The same file through a
# pipe gives the same object.
x70k=$(head -c 70000 /dev/zero | tr '\0' x)
{
  printf 'LIBRARY m\r\nEXPORTS\r\n'    # 20 bytes
  printf ';%65504s\r\n' ''               # 65,507 bytes: "split @1" ends at 65535
  printf 'split @1\r\nlong_%s @2\nlast @3' "$x70k"
} > blocks.def
[ "$(head -c 65536 blocks.def | tail -c 2 | od -An -c | tr -d ' ')" = '1\r' ]
arc -e blocks.o blocks.def; expect_rc 0
arc -x blocks.o; expect_rc 0
[ "$(tail -n +4 out.txt | tr '\n' '|')" = "    split ; @1|    long_$x70k ; @2|    last ; @3|" ] || { cut -c1-80 out.txt; false; }
if [ "${WINE_TARGET:-}" != 1 ]; then
  set +e; $ARCSTUB -e -d piped.o /dev/stdin < <(cat blocks.def); rc=$?; set -e; expect_rc 0
  cmp blocks.o piped.o
fi
ok
