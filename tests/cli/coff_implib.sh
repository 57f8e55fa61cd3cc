#!/usr/bin/env bash
# COFF import libraries as input: short imports written by llvm-dlltool,
# GNU long-form members written by mingw-w64's dlltool, both for x86-64 and
# i386, and the import libraries that Debian's mingw-w64 packages install.
# The listing made from a library must equal the listing made from the DEF
# it was built from; the symbols read from a mingw-w64 library must be the
# __imp_ symbols that nm finds in it.
. "$(dirname "$0")/common.inc"
for tool in llvm-dlltool x86_64-w64-mingw32-dlltool llvm-nm nm; do
  command -v $tool >/dev/null || { echo "skipped: no $tool"; exit 77; }
done

# listing OUT IN [OPTION...]: the import object's listing without its first
# (path-bearing) line, which stays in out.txt, the exports sorted: GNU
# dlltool stores its members in the reverse of the DEF's order.
listing() {
  local out=$1 in=$2
  shift 2
  arc "$@" -e obj.o "$in"; expect_rc 0
  arc -x obj.o; expect_rc 0
  { sed -n '2,3p' out.txt; tail -n +4 out.txt | sort; } > "$out"
}

# The DEF cases both tools write alike: plain names, an ordinal-only export
# (NONAME), a datum (DATA: only its __imp_ symbol).  An export by ordinal is
# linked by ordinal, which the DEF's listing shows with -f.
cat > x.def <<'EOF'
LIBRARY x.dll
EXPORTS
  plain
  Second
  byord @5 NONAME
  other @65535 NONAME
  datum DATA
EOF
listing want.txt x.def -f
llvm-dlltool -m i386:x86-64 -d x.def -l x.lib
x86_64-w64-mingw32-dlltool -d x.def -l x.a
for lib in x.lib x.a; do
  listing got.txt $lib
  diff want.txt got.txt
  # -f and -i change nothing: named imports carry no ordinal.
  listing got_fi.txt $lib -f -i
  diff want.txt got_fi.txt
done

# Where the DEF's meaning and the tools' part.  "alias = target" makes this
# tool import "target" under the symbol "alias", while both dlltools read
# it as a DLL export "alias" implemented by "target" and import "alias".  An
# ordinal on a named export reaches the library only as the loader's hint,
# which is no ordinal to link by (GNU dlltool even numbers unnumbered names
# there), so the library's listing has none.  Both tools add ".dll" to a
# LIBRARY name without an extension, as this tool's DEF reader does not.
cat > parted.def <<'EOF'
LIBRARY parted
EXPORTS
  alias = target
  hinted @7
EOF
listing want_def.txt parted.def
printf '%s\n' 'LIBRARY PARTED' EXPORTS '    alias = target' '    hinted ; @7' | diff - want_def.txt
llvm-dlltool -m i386:x86-64 -d parted.def -l parted.lib
x86_64-w64-mingw32-dlltool -d parted.def -l parted.a
for lib in parted.lib parted.a; do
  listing got.txt $lib
  grep -qx '; eio:obj.o signature:fb0002fb modname:PARTED.DLL' out.txt
  printf '%s\n' 'LIBRARY PARTED' EXPORTS '    alias' '    hinted' | diff - got.txt
done

# i386: decorated symbols.  llvm-dlltool writes NOPREFIX for C names
# ("_plain" imports "plain") and, with -k, UNDECORATE for stdcall and
# fastcall names ("_Std@4" imports "Std"); GNU dlltool writes the same
# import names into .idata$6, and marks an ordinal by bit 31 of a 4-byte
# thunk.  C++ and fastcall names keep their own form without -k.
cat > s.def <<'EOF'
LIBRARY s.dll
EXPORTS
  plain
  Std@4
  @fast@8
  _under
  ?cpp@@YAXXZ
  byord @5 NONAME
  datum DATA
EOF
printf '%s\n' 'LIBRARY S' EXPORTS '    ?cpp@@YAXXZ' '    "@fast@8"' '    _Std@4 = Std@4' '    __under = _under' \
  '    _byord @5' '    _datum = datum' '    _plain = plain' > want32.txt
sed -e 's/_Std@4 = Std@4/_Std@4 = Std/' -e 's/"@fast@8"$/"@fast@8" = fast/' want32.txt > want32k.txt
llvm-dlltool -m i386 -d s.def -l s.lib
llvm-dlltool -m i386 -k -d s.def -l sk.lib
libs32="s.lib:want32.txt sk.lib:want32k.txt"
if command -v i686-w64-mingw32-dlltool >/dev/null; then
  i686-w64-mingw32-dlltool -d s.def -l s.a
  i686-w64-mingw32-dlltool -k -d s.def -l sk.a
  libs32="$libs32 s.a:want32.txt sk.a:want32k.txt"
fi
for pair in $libs32; do
  listing got.txt ${pair%%:*}
  LC_ALL=C sort -o got.txt got.txt
  LC_ALL=C sort ${pair#*:} | diff - got.txt
done

# The usage names -l and the extensions.  The extension picks the reader
# in any case; -l forces it; the archive indexes every symbol.  This is
# Stubsmith's Win64 command for a .lib.
arc -h; expect_rc 0
grep -qx '     -l: assume input is a COFF import library' out.txt
grep -qx '     LIB: .lib, .a' out.txt
cp x.lib X.LIB; cp x.a Y.A; cp x.lib x.bin
for lib in X.LIB Y.A; do
  arc -e obj.o $lib; expect_rc 0
done
arc out.a x.bin; expect_rc 1
expect_err "$prog: error: x.bin: unrecognized input file type, specify -d, -o, -p, or -l"
listing got.txt x.bin -l
diff want.txt got.txt
arc x_HV.a x.lib; expect_rc 0
[ ! -s err.txt ]
nm -s x_HV.a > nm.txt
for s in plain Second byord other datum; do grep -qx "$s in x_HV" nm.txt; done
grep -q ' U __impmod_X.DLL$' nm.txt

# What is not a COFF import library: an archive of ELF objects, a .lib
# without the archive magic.  A damaged library (cut inside a member) ends the run with its
# reason, and no output is made.
echo 'int f(void) { return 0; }' > f.c
gcc -c -o f.o f.c
ar rc elf.a f.o
head -c 64 x.lib | tail -c 56 > notar.lib
for bad in elf.a notar.lib; do
  arc out.a $bad; expect_rc 2
  expect_err "$prog: fatal error: $bad: unrecognized file format"
  [ ! -e out.a ]
done
head -c $(( $(stat -c %s x.lib) - 5 )) x.lib > cut.lib
arc out.a cut.lib; expect_rc 2
expect_err "$prog: fatal error: cut.lib: unexpected end of file"
[ ! -e out.a ]

# mingw-w64's own import libraries: one DLL each, ordinary objects among
# the import members in some.  Our symbols are exactly the __imp_ symbols
# of their .idata$5 sections (nm's "I"), the prefix dropped.  llvm-nm lists
# them as GNU nm does, ten times faster on archives of a thousand members.
mingwlib=$(dirname "$(x86_64-w64-mingw32-gcc -print-file-name=libkernel32.a 2>/dev/null || echo /usr/x86_64-w64-mingw32/lib/x)")
[ -f "$mingwlib/libkernel32.a" ] || mingwlib=/usr/x86_64-w64-mingw32/lib
for name in kernel32 user32 ws2_32; do
  cp "$mingwlib/lib$name.a" .
  llvm-nm -P lib$name.a 2>/dev/null | awk '$2 == "I" && $1 ~ /^__imp_/ { print substr($1, 7) }' | LC_ALL=C sort > nm_$name.txt
  [ "$(wc -l < nm_$name.txt)" -gt 100 ]
  arc -e obj.o lib$name.a; expect_rc 0
  arc -x obj.o; expect_rc 0
  grep -qix "LIBRARY $name" out.txt
  # A name spelled as a keyword (HeapSize) is listed within quotes.
  tail -n +4 out.txt | awk '{ print $1 }' | sed 's/^"\(.*\)"$/\1/' | LC_ALL=C sort | diff nm_$name.txt -
done

ok
