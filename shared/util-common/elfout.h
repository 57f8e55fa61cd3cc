// One-pass ELF64 relocatable-object writer over a stdio file.
//
// Section contents are streamed to the file as they are produced; only the
// section headers and the string tables stay in memory.  The section-name
// table, the section header table and, with a seek back to 0, the ELF header
// are written by elfout_close.  The import object does not use it: its
// layout follows from its counts, so it is written front to back without a
// seek (importobj.cpp); this writer is for objects whose layout is known
// only as they are written, and needs a stream it can seek in.
#pragma once

#include "elfutil.h"

elf_file *elfout_create(FILE *fp, uint16_t e_type, uint16_t phnum);
int64_t elfout_align(elf_file *ef, uint64_t align);
Elf64_Shdr *elfout_begin_section(elf_file *ef, const char *name, uint32_t sh_type, uint64_t sh_flags, uint64_t align);
void elfout_end_section(elf_file *ef);
uint16_t elfout_last_section(const elf_file *ef);
Elf64_Shdr *elfout_begin_symtab(elf_file *ef, const char *name, uint32_t sh_type, uint64_t sh_flags);
uint32_t elfout_add_symbol(elf_file *ef, const char *name, uint64_t value, uint32_t size, int binding, int type,
                           uint16_t shndx);
void elfout_end_symtab(elf_file *ef, const char *name, uint64_t sh_flags);
void elfout_write_strtab(elf_file *ef, elf_strtab *st, const char *name, uint64_t sh_flags);
Elf64_Shdr *elfout_begin_rel(elf_file *ef, const char *name, uint64_t sh_flags, uint16_t sh_link, uint16_t sh_info);
uint32_t elfout_add_rel(elf_file *ef, uint64_t offset, uint32_t symndx, uint8_t type);
// Answers the first write or seek error of the whole object (0 if none).
int elfout_close(elf_file *ef);
void elfout_abandon(elf_file *ef);

// Raw bytes of the open section; a failed write is remembered in
// ef->write_errno so that the caller can report it when it closes the file.
void elfout_write(elf_file *ef, const void *p, size_t n);
