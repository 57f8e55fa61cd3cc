#!/usr/bin/env bash
# The forms of import library that tools here write, beyond one plain DLL:
# delay-load (dlltool -y), llvm-dlltool's aliases, libraries of several DLLs
# (libucrt.a) and of doubled symbols (libucrtbase.a), GNU ld's .dll.a files
# against their own DLLs, a static library, a library read from a pipe.
. "$(dirname "$0")/common.inc"
for tool in llvm-dlltool x86_64-w64-mingw32-dlltool as ld nm; do
  command -v $tool >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
mingw=/usr/x86_64-w64-mingw32
[ -f $mingw/lib/libucrt.a ] && [ -f $mingw/lib/libz.dll.a ] || { echo "skipped: scripts/setup installs mingw-w64"; exit 77; }

# exports FILE: the listing's export lines, sorted.
exports() { arc -x "$1"; expect_rc 0; grep '^    ' out.txt | LC_ALL=C sort; }

cat > x.def <<'EOF2'
LIBRARY foo.dll
EXPORTS
  LongFunctionName
  OrdOnly @5 NONAME
EOF2
# Delay-load: the thunk holds a stub's address; names and ordinals come
# from .idata$4.
x86_64-w64-mingw32-dlltool -d x.def -y delay.a
arc out.a delay.a; expect_rc 0
printf '%s\n' '    LongFunctionName' '    OrdOnly @5' | diff - <(exports out.a)
grep -qx '; eio:out.a(out) signature:fb0002fb modname:FOO.DLL' out.txt

# llvm-dlltool's alias imports its target's name under its own symbol.
printf 'LIBRARY foo.dll\nEXPORTS\n  Target\n  Alias == Target\n' > alias.def
llvm-dlltool -m i386:x86-64 -d alias.def -l alias.lib
arc out.a alias.lib; expect_rc 0
printf '%s\n' '    Alias = Target' '    Target' | diff - <(exports out.a)

# libucrt.a: one member per DLL, named after it; ld pulls in exactly the
# members of the three DLLs that an object calls into (a relocatable link:
# the module symbols are for the final toolchain's linker).
cp $mingw/lib/libucrt.a .
arc ucrt.a libucrt.a; expect_rc 0
[ "$(ar t ucrt.a | wc -l)" -ge 10 ]
[ -z "$(ar t ucrt.a | sort | uniq -d)" ]
ar t ucrt.a | grep -qx 'ucrt_api-ms-win-crt-math-l1-1-0.dll'
nm -s ucrt.a | grep -qx 'hypot in ucrt_api-ms-win-crt-math-l1-1-0.dll'
cat > call.s <<'EOF2'
  .globl _start
_start:
  call hypot
  call strlen
  call fopen
EOF2
as -o call.o call.s
ld -r -o call.r.o -M call.o ucrt.a > map.txt
grep -o 'ucrt.a(ucrt_[^)]*)' map.txt | sort -u > pulled.txt
printf '%s\n' 'ucrt.a(ucrt_api-ms-win-crt-math-l1-1-0.dll)' 'ucrt.a(ucrt_api-ms-win-crt-stdio-l1-1-0.dll)' \
  'ucrt.a(ucrt_api-ms-win-crt-string-l1-1-0.dll)' | diff - pulled.txt

# libucrtbase.a defines hypot twice: listed once, and ld links a call to it.
cp $mingw/lib/libucrtbase.a .
arc base.a libucrtbase.a; expect_rc 0
[ "$(nm -s base.a | grep -cx 'hypot in base')" = 1 ]
ld -r -o call2.o call.o base.a
nm call2.o | grep -q ' U __impmod_UCRTBASE.DLL$'
! nm call2.o | grep -q ' U hypot$'

# GNU ld's .dll.a files read as their DLLs do: the same module, the same
# symbols and import names.  Only the DLL's ordinals, which a named import
# of a library does not carry (it links by name), stand in the DLL's
# listing as hints.
for pair in lib/libz.dll.a:lib/zlib1.dll lib/libgcrypt.dll.a:bin/libgcrypt-20.dll \
  lib/libgpg-error.dll.a:bin/libgpg-error-0.dll; do
  lib=$mingw/${pair%%:*} dll=$mingw/${pair#*:}
  [ -f $lib ] && [ -f $dll ] || { echo "skipped: $lib (scripts/setup installs it)"; exit 77; }
  arc fromlib.a $lib; expect_rc 0
  arc -x fromlib.a; expect_rc 0
  tail -n +2 out.txt | LC_ALL=C sort > a.txt
  arc fromdll.a $dll; expect_rc 0
  arc -x fromdll.a; expect_rc 0
  tail -n +2 out.txt | sed 's/ ; @[0-9]*$//' | LC_ALL=C sort > b.txt
  diff a.txt b.txt
  [ "$(wc -l < a.txt)" -gt 50 ]
done

# A static library imports nothing: refused, nothing written.
cp $mingw/lib/libuuid.a .
arc out2.a libuuid.a; expect_rc 2
expect_err "$prog: fatal error: libuuid.a: no imports"
[ ! -e out2.a ]

ok
