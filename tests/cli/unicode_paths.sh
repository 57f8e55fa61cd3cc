#!/usr/bin/env bash
# Names beyond ASCII: folders and files in Cyrillic, CJK and CP1252 letters,
# given as relative and as absolute paths.  On Windows the tool must take its
# command line in UTF-16 and reach the files through the wide API; natively,
# a name that is not UTF-8 at all must keep its extension.
. "$(dirname "$0")/common.inc"

printf 'LIBRARY "uni.dll"\nEXPORTS\nfoo\nbar @2\n' > base.def

# The Windows form of an absolute path: Wine shows the Linux root as Z:.
abs() {
  if [ "${WINE_TARGET:-}" = 1 ]; then echo "Z:$(tr / '\\' <<<"$PWD/$1")"; else echo "$PWD/$1"; fi
}

# made OUT: OUT is an archive whose index lists both exports under the member
# named after OUT's stem.
made() {
  expect_rc 0
  local member; member=$(basename "$1"); member=${member%.*}
  nm -s "$1" > nm.txt
  grep -qxF "foo in $member" nm.txt && grep -qxF "bar in $member" nm.txt || { cat nm.txt; return 1; }
}

for dir in 'Папка 日本' '日本語' 'Grüße'; do
  mkdir -p "$dir"
  for name in 'größe' 'Жук' '漢字'; do
    cp base.def "$dir/$name.def"
    arc "$dir/${name}_HV.a" "$dir/$name.def"; made "$dir/${name}_HV.a"
  done
  arc "$(abs "$dir/Жук_A.a")" "$(abs "$dir/größe.def")"; made "$dir/Жук_A.a"
done

# An output name that no ANSI code page holds beside a plain input.
arc 'Ж_HV.a' base.def; made 'Ж_HV.a'
arc -e 'Ж.o' base.def; expect_rc 0
arc -x 'Ж.o'; expect_rc 0
grep -qx '    bar ; @2' out.txt

# A message that names such a path reads right when captured through a pipe:
# on Windows it arrives in the ANSI code page (CP1252 here), which the front
# end's log decodes.
arc x.a 'nicht_da_größe.def'; expect_rc 2
if [ "${WINE_TARGET:-}" = 1 ]; then iconv -f CP1252 -t UTF-8 err.txt > err8.txt && mv err8.txt err.txt; fi
expect_err "$prog: error: nicht_da_größe.def: No such file or directory"
[ ! -e x.a ]

# Natively, names in Latin-1 bytes: 0xF6 must not swallow the "." after it.
if [ "${WINE_TARGET:-}" != 1 ]; then
  cp base.def "$(printf 'gr\xf6\xdfe.def')"
  arc "$(printf 'gr\xf6\xdfe_HV.a')" "$(printf 'gr\xf6\xdfe.def')"; made "$(printf 'gr\xf6\xdfe_HV.a')"
  # A PE input by its extension: this one is not a PE file, which the PE
  # reader (and not the extension rule) reports.
  cp base.def "$(printf 'd\xe9.dll')"
  arc out.a "$(printf 'd\xe9.dll')"; expect_rc 2
  expect_err "$prog: fatal error: $(printf 'd\xe9.dll'): unrecognized file format"
fi
ok
