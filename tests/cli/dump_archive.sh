#!/usr/bin/env bash
# -x on archives: the member that holds quarnel.imports is listed exactly as
# the object alone, whichever writer made the archive (the tool itself, GNU
# ar with or without its index and long names, llvm-ar, a plain System V
# archive without "/" or "//"), and the first line names ARCHIVE(MEMBER).
# Anything else in an archive, and a damaged member, gets the messages of a
# lone object, a member named as ARCHIVE(MEMBER).
. "$(dirname "$0")/common.inc"
PY=/usr/bin/python3

printf 'LIBRARY demo.dll\nEXPORTS\nAlpha @5\nBeta\nGamma = GammaImpl\n' > demo.def
arc -e demo.o demo.def; expect_rc 0
arc -x demo.o; expect_rc 0
tail -n +2 out.txt > want.txt
[ "$(wc -l < want.txt)" = 5 ]

# lists ARCHIVE: the listing is the object's; the member it names is the one
# that `ar t` shows for the import object.
lists() {
  member=$(ar t "$1" | grep -v -e '^plain\.o$' -e '^demo\.def$' -e '^note\.txt$')
  arc -x "$1"; expect_rc 0
  [ ! -s err.txt ] || { cat err.txt; return 1; }
  head -1 out.txt | grep -qxF "; eio:$1($member) signature:fb0002fb modname:DEMO.DLL" || { head -1 out.txt; return 1; }
  tail -n +2 out.txt | diff want.txt -
}

# The tool's own archive, from its default run.
arc demo_HV.a demo.def; expect_rc 0
lists demo_HV.a
[ "$(ar t demo_HV.a)" = demo_HV ]

# GNU ar: its index and the short name "demo.o/"; a long name through "//";
# no index at all.  llvm-ar in the GNU layout.
ar rc gnu.a demo.o; lists gnu.a
cp demo.o a_member_name_longer_than_16_bytes.o
ar rc gnulong.a a_member_name_longer_than_16_bytes.o; lists gnulong.a
ar rcS noindex.a demo.o; lists noindex.a
if command -v llvm-ar >/dev/null; then
  llvm-ar rc --format=gnu llvm.a a_member_name_longer_than_16_bytes.o; lists llvm.a
fi

# Plain System V, written here: names ended by '/', no "/" member, with and
# without a "//" table; the last member's pad byte left out.
$PY - demo.o <<'PY'
import sys
obj = open(sys.argv[1], "rb").read()
def member(name, data):
    h = b"%-16s%-12d%-6d%-6d%-8o%-10d`\n" % (name, 0, 0, 0, 0o644, len(data))
    return h + data + (b"\n" if len(data) % 2 else b"")
text = b"odd\n\n\n"  # 7 bytes: padded
open("sysv.a", "wb").write(b"!<arch>\n" + member(b"note.txt/", text) + member(b"demo.o/", obj))
table = b"a_long_name_for_the_object.o/\n"
body = member(b"//", table) + member(b"note.txt/", text) + member(b"/0", obj)
open("sysvlong.a", "wb").write(b"!<arch>\n" + body)
open("nopad.a", "wb").write(b"!<arch>\n" + member(b"demo.o/", obj + b"x")[:-1])
PY
lists sysv.a
lists sysvlong.a
arc -x nopad.a; expect_rc 0; tail -n +2 out.txt | diff want.txt -

# The import object behind members of other kinds: a plain object and a text.
printf 'int f(void) { return 1; }\n' > plain.c
cc -c plain.c -o plain.o
ar rc mixed.a plain.o demo.def demo.o; lists mixed.a

# A damaged member after a good one: the good one is listed, then the
# listing ends with the message of a lone object, naming ARCHIVE(MEMBER).  A
# member whose symbol's slot lies past the table gets the warning, naming it
# alike, and the listing goes on.  The parts are found by the section header
# table, as readelf shows it.
$PY - demo.o <<'PY'
import struct, sys
obj = bytearray(open(sys.argv[1], "rb").read())
shoff, = struct.unpack_from("<Q", obj, 40)
def shdr(i):
    return shoff + 64 * i
names_at, = struct.unpack_from("<Q", obj, shdr(6) + 24)
def index(name):
    for i in range(1, 7):
        off, = struct.unpack_from("<I", obj, shdr(i))
        if obj[names_at + off:].split(b"\0")[0] == name:
            return i
strtab, symtab = index(b".strtab"), index(b".symtab")
broken = bytearray(obj)
struct.pack_into("<I", broken, shdr(strtab) + 4, 1)  # SHT_PROGBITS: no string table
open("broken.o", "wb").write(broken)
slot = bytearray(obj)
syms, = struct.unpack_from("<Q", obj, shdr(symtab) + 24)
struct.pack_into("<Q", slot, syms + 24 + 8, 0xFFFF)  # symbol 1's slot
open("slot.o", "wb").write(slot)
PY
readelf -s slot.o | grep -q ' 0*ffff .* Alpha$'
cp demo.o good.o
ar rcS damaged.a good.o broken.o  # no index: ar reads no symbols from the broken one
arc -x damaged.a; expect_rc 1
expect_err "$prog: error: damaged.a(broken.o): object's string table cannot be read"
[ "$(wc -l < err.txt)" = 1 ]
head -1 out.txt | grep -qxF "; eio:damaged.a(good.o) signature:fb0002fb modname:DEMO.DLL"
tail -n +2 out.txt | diff want.txt -
ar rc slot.a slot.o
arc -x slot.a; expect_rc 0
expect_err "$prog: warning: slot.a(slot.o): invalid import symbol 'Alpha'"
grep -qxF "    Alpha    Beta" out.txt

# Anything else in an archive, nothing listed: an ELF object without the
# import section gets the message of a lone object; an archive without an
# ELF member is read as its extension says (.a: a COFF import library), and
# gets that reader's fatal error.
ar rc plain.a plain.o
ar rc text.a demo.def
printf '!<arch>\n' > empty.a
size=$(wc -c < demo_HV.a)
head -c $(( size - 100 )) demo_HV.a > cut.a   # the member's size runs past the end
while IFS='|' read -r file status msg; do
  arc -x "$file"; expect_rc $status
  expect_err "$msg"
  [ ! -s out.txt ]
done <<CASES
plain.a|1|$prog: error: plain.a: object does not contain a quarnel.imports section
text.a|2|$prog: fatal error: text.a: unrecognized file format
empty.a|2|$prog: fatal error: empty.a: no imports
cut.a|2|$prog: fatal error: cut.a: unexpected end of file
CASES
ok
