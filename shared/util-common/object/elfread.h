// ELF64 reader: opens an object that lies in a span of bytes (a whole file,
// or an archive member where it lies) and loads, on request, section
// contents, string tables and symbol tables.
//
// Every offset found in the object counts from the span's start; every read
// must find all the bytes asked for inside the span.
//
// Who owns what: the caller owns the elf_file (elfread_close), each block
// from elfread_section_data (xfree), each string table from elfread_strtab
// (elfread_free_strtab) and each symbol table (elfread_free_symtab).  None
// of these reads takes over anything it is given: elfread_symtab borrows a
// caller's string table, which must outlive the symbol table, and with
// none given loads the linked one itself and frees it with the symbol
// table.  A read that fails releases all it made and answers null; only a
// fatal error (exhausted memory) unwinds, and leaks nothing either.
#pragma once

#include "elfutil.h"

elf_file *elfread_open(Span bytes);
void elfread_close(elf_file *ef);
void *elfread_read(elf_file *ef, uint64_t offset, void *buf, uint64_t n);
uint8_t *elfread_section_data(elf_file *ef, uint16_t index);
elf_strtab *elfread_strtab(elf_file *ef, uint16_t index);
void elfread_free_strtab(elf_strtab *st);
elf_symtab *elfread_symtab(elf_file *ef, uint16_t index, elf_strtab *strtab);
void elfread_free_symtab(elf_symtab *st);
