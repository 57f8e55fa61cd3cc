#!/usr/bin/env bash
# Seed corpora for the fuzz targets, made fresh from small sources each run
# (nothing binary is kept in the tree):
#   def/      a handful of DEF files: names, ordinals, "=", quotes, keywords;
#   pe/       a DLL built by mingw-w64 for each of PE32 and PE32+, with a
#             forwarder and an unnamed export, plus an EXE that exports;
#   omf/      THEADR, IMPDEF comments by name and by ordinal, MODEND;
#   elf/      import objects written by the tool itself, and a gcc object;
#             archives of them (the tool's own, and GNU ar's);
#   archive/  the archives of elf/ without their magic;
#   coff/     import libraries from llvm-dlltool (short imports, x86-64 and
#             i386 with -k) and from mingw-w64's dlltool (GNU members, both
#             machines), and an EXPORTAS member from a byte builder.
# usage: make_seeds.sh OUTDIR ARCSTUB
set -euo pipefail
mkdir -p "$1"
out=$(cd "$1" && pwd)
arcstub=$2
rm -rf "$out"
mkdir -p "$out"/{def,pe,omf,elf,archive,coff}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# DEF files.
printf 'LIBRARY demo.dll\nEXPORTS\n  Alpha @5\n  Beta\n' > "$out/def/plain.def"
printf 'LIBRARY "my lib.dll"\r\nEXPORTS\r\n  Alpha = RealAlpha @1\r\n  Beta RealBeta\r\n' > "$out/def/crlf.def"
printf 'LIBRARY k32\nDESCRIPTION "x"\nEXPORTS\n  "quoted name" @7 NONAME\n  Data DATA\n  Priv @9 PRIVATE ; comment\n  Const = c CONSTANT\n' > "$out/def/keywords.def"
printf "LIBRARY 'q.dll'\nEXPORTS\n  'a b' = 'c d' @65535\n  e=f\n" > "$out/def/quotes.def"
printf '\xEF\xBB\xBFLIBRARY bom.dll\nEXPORTS\n  a DATA @3\n  b = c NONAME PRIVATE @0000000000000000000000000000000000000000000000000000000000000000004\n' > "$out/def/order.def"

# PE files: exports with ordinals from a base, a forwarder, an unnamed one.
cat > demo.c <<'C'
int Alpha(void) { return 1; }
int Beta(void) { return 2; }
int Gamma(void) { return 3; }
int DllMainCRTStartup(void *h, unsigned r, void *p) { return 1; }
C
printf 'LIBRARY tiny.dll\nEXPORTS\n  Alpha @3\n  Beta\n  Gamma @5 NONAME\n  Fwd = kernel32.Sleep\n' > demo.def
x86_64-w64-mingw32-gcc -Os -s -shared -nostdlib -Wl,--entry=DllMainCRTStartup -o "$out/pe/tiny64.dll" demo.c demo.def
i686-w64-mingw32-gcc -Os -s -shared -nostdlib -Wl,--enable-stdcall-fixup -Wl,--entry=_DllMainCRTStartup \
  -o "$out/pe/tiny32.dll" demo.c demo.def
cat > app.c <<'C'
__declspec(dllexport) int AppHook(void) { return 7; }
int mainCRTStartup(void) { return AppHook(); }
C
x86_64-w64-mingw32-gcc -Os -s -nostdlib -Wl,--entry=mainCRTStartup -o "$out/pe/app.exe" app.c

# OMF import definitions.
/usr/bin/python3 - "$out/omf" <<'PY'
import sys
def rec(t, body):
    r = bytes([t]) + (len(body) + 1).to_bytes(2, "little") + body
    return r + bytes([-sum(r) & 0xFF])
def counted(s):
    return bytes([len(s)]) + s.encode()
def impdef(internal, module, entry):
    if isinstance(entry, int):
        return rec(0x88, b"\0\xa0\x01\x01" + counted(internal) + counted(module) + entry.to_bytes(2, "little"))
    return rec(0x88, b"\0\xa0\x01\0" + counted(internal) + counted(module) + counted(entry))
head = rec(0x80, counted("imports"))
files = {
    "three.obj": head + impdef("Sleep", "kernel32.dll", 7) + impdef("Beep2", "kernel32.dll", "Beep")
                 + impdef("Plain", "kernel32.dll", "") + rec(0x8A, b"\0"),
    "modend32.obj": head + impdef("X", "m.dll", 65535) + rec(0x8B, b"\0") + b"trailing",
    "empty.obj": head,
}
for name, data in files.items():
    open(sys.argv[1] + "/" + name, "wb").write(data)
PY

# ELF objects: import objects as the tool writes them, and a compiler's.
ASAN_OPTIONS=detect_leaks=0 "$arcstub" -e "$out/elf/plain.o" "$out/def/plain.def"
ASAN_OPTIONS=detect_leaks=0 "$arcstub" -e -f "$out/elf/keywords.o" "$out/def/keywords.def"
ASAN_OPTIONS=detect_leaks=0 "$arcstub" -e "$out/elf/omf.o" "$out/omf/three.obj"
ASAN_OPTIONS=detect_leaks=0 "$arcstub" -e "$out/elf/pe64.o" "$out/pe/tiny64.dll"
printf 'int counter;\nstatic int hidden;\n__attribute__((weak)) int soft(void) { return hidden; }\nextern int ext(void);\nint call(void) { return ext() + counter; }\n' > cc.c
gcc -c -Os -o "$out/elf/cc.o" cc.c
# Archives for the listing's member walk: the tool's own, and GNU ar's with
# a long name, its index and a member without quarnel.imports before ours.
ASAN_OPTIONS=detect_leaks=0 "$arcstub" "$out/elf/plain_HV.a" "$out/def/plain.def"
cp "$out/elf/plain.o" a_member_name_longer_than_16.o
ar rc "$out/elf/gnu.a" "$out/elf/cc.o" a_member_name_longer_than_16.o
# The archive target puts the magic in front of every case itself.
for a in plain_HV gnu; do tail -c +9 "$out/elf/$a.a" > "$out/archive/$a"; done

# COFF import libraries: every name type llvm-dlltool writes, GNU members
# with ordinals in 8- and 4-byte thunks.  The DEFs stay small: GNU dlltool
# writes three members per export, and the target reads at most 8 KB.
printf 'LIBRARY c64.dll\nEXPORTS\n  Plain\n  ByOrd @5 NONAME\n  Datum DATA\n  Alias = Target\n' > c64.def
printf 'LIBRARY c32.dll\nEXPORTS\n  _under\n  Std@4\n  @fast@8\n  ByOrd @3 NONAME\n' > c32.def
llvm-dlltool -m i386:x86-64 -d c64.def -l "$out/coff/short64.lib"
llvm-dlltool -m i386 -k -d c32.def -l "$out/coff/short32.lib"
x86_64-w64-mingw32-dlltool -d c64.def -l "$out/coff/gnu64.a"
i686-w64-mingw32-dlltool -k -d c32.def -l "$out/coff/gnu32.a"
/usr/bin/python3 - "$out/coff/exportas.lib" <<'PY'
import sys
names = b"Sym\0mod.dll\0Real\0"
member = (b"\0\0\xff\xff\0\0\x64\x86" + bytes(4) + len(names).to_bytes(4, "little")
          + bytes(2) + (4 << 2).to_bytes(2, "little") + names)
header = b"%-16s%-12s%-6s%-6s%-8s%-10d`\n" % (b"mod.dll/", b"0", b"0", b"0", b"644", len(member))
open(sys.argv[1], "wb").write(b"!<arch>\n" + header + member)
PY
