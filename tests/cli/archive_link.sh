#!/usr/bin/env bash
# Linkers find the import object through the archive's index: a relocatable
# link of a caller of one export pulls the member, a caller of anything else
# does not.
. "$(dirname "$0")/common.inc"
command -v as >/dev/null || { echo "skipped: no assembler"; exit 77; }

printf 'LIBRARY demo.dll\nEXPORTS\nAlpha @5\nBeta @7\nGamma = GammaImpl\n' > demo.def
arc demo.a demo.def; expect_rc 0

printf '\t.text\n\t.globl _start\n_start:\n\tcall Beta\n\tret\n' > caller.s
printf '\t.text\n\t.globl _start\n_start:\n\tcall Nobody\n\tret\n' > other.s
as --64 -o caller.o caller.s
as --64 -o other.o other.s

for linker in ld ld.lld; do
  command -v $linker >/dev/null || continue
  $linker -r -o x.o caller.o demo.a
  nm x.o > nm.txt
  grep -q ' Beta$' nm.txt && ! grep -q ' U Beta$' nm.txt
  grep -q ' U __impmod_DEMO.DLL$' nm.txt
  readelf -S x.o | grep -q quarnel.imports

  $linker -r -o y.o other.o demo.a
  ! readelf -S y.o | grep -q quarnel.imports
  nm y.o | grep -q ' U Nobody$'
done
ok
