#!/usr/bin/env bash
# Every archive reads cleanly in every reader, whatever the length of the
# member name: binutils readelf needs the long-name table "//" to be even and
# at least 8 bytes, so it is padded with '\n' (counted in its size); nm -s,
# ar t and llvm-nm must keep reading the same index and member.
. "$(dirname "$0")/common.inc"
for tool in readelf nm ar llvm-nm; do
  command -v $tool >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done

printf 'LIBRARY m.dll\nEXPORTS\nAlpha @1\nBeta\n' > m.def
stem=
stems=()
for n in $(seq 12); do
  stem=${stem}$(printf "\\x$(printf %x $((96 + n)))")   # a, ab, abc, ... abcdefghijkl
  arc $stem.a m.def; expect_rc 0


  readelf -a $stem.a >readelf.txt 2>readelf.err || { cat readelf.err; false; }
  [ ! -s readelf.err ] || { echo "readelf on $stem.a:"; cat readelf.err; false; }
  grep -qx "File: $stem.a($stem)" readelf.txt
  grep -q 'quarnel.imports' readelf.txt

  nm -s $stem.a >nm.txt
  grep -qx "Alpha in $stem" nm.txt && grep -qx "Beta in $stem" nm.txt
  [ "$(ar t $stem.a)" = $stem ]
  llvm-nm $stem.a >llvm-nm.txt
  grep -qx "$stem:" llvm-nm.txt
  grep -q ' Alpha$' llvm-nm.txt
  grep -q ' Beta$' llvm-nm.txt
  stems+=($stem)
done

# Each "//" table: a NUL, "stem/\n", then only '\n' up to an even size of
# at least 8, which its size field counts.  (One Python start for all.)
python3 - "${stems[@]}" <<'PY'
import sys
for stem in sys.argv[1:]:
    data = open(stem + ".a", "rb").read()
    pos = 8 + 60 + int(data[8 + 48:8 + 58])
    pos += pos & 1
    assert data[pos:pos + 2] == b"//", (stem, data[pos:pos + 16])
    size = int(data[pos + 48:pos + 58])
    body = data[pos + 60:pos + 60 + size]
    want = b"\0" + stem.encode() + b"/\n"
    assert size % 2 == 0 and size >= 8 and body.startswith(want), (stem, size, body)
    assert body[len(want):] == b"\n" * (size - len(want)), (stem, body)
PY
ok
