// ELF64 records shared by the import-object writer and the reader.
//
// The on-disk layouts are kept as plain structs with the format's field names
// and are converted to and from bytes by the *_read/*_write helpers below
// (little-endian, fixed sizes: header 64, section header 64, symbol 24,
// relocation 16).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "le.h"

enum : uint32_t {
  ET_REL = 1,
  EM_X86_64 = 62,
  SHT_NULL = 0,
  SHT_PROGBITS = 1,
  SHT_SYMTAB = 2,
  SHT_STRTAB = 3,
  SHT_REL = 9,
  SHT_DYNSYM = 11,
  STB_GLOBAL = 1,
  STT_FUNC = 2,
  SHN_UNDEF = 0,
  R_X86_64_64 = 1,
};

struct Elf64_Ehdr {
  uint8_t e_ident[16];
  uint16_t e_type;
  uint16_t e_machine;
  uint32_t e_version;
  uint64_t e_entry;
  uint64_t e_phoff;
  uint64_t e_shoff;
  uint32_t e_flags;
  uint16_t e_ehsize;
  uint16_t e_phentsize;
  uint16_t e_phnum;
  uint16_t e_shentsize;
  uint16_t e_shnum;
  uint16_t e_shstrndx;
};

struct Elf64_Shdr {
  uint32_t sh_name;
  uint32_t sh_type;
  uint64_t sh_flags;
  uint64_t sh_addr;
  uint64_t sh_offset;
  uint64_t sh_size;
  uint32_t sh_link;
  uint32_t sh_info;
  uint64_t sh_addralign;
  uint64_t sh_entsize;
};

struct Elf64_Sym {
  uint32_t st_name;
  uint8_t st_info;
  uint8_t st_other;
  uint16_t st_shndx;
  uint64_t st_value;
  uint64_t st_size;
};

struct Elf64_Rel {
  uint64_t r_offset;
  uint64_t r_info;
};

enum { EHDR_SIZE = 64, SHDR_SIZE = 64, SYM_SIZE = 24, REL_SIZE = 16 };

void ehdr_read(const uint8_t *p, Elf64_Ehdr *h);
void ehdr_write(uint8_t *p, const Elf64_Ehdr *h);
void shdr_read(const uint8_t *p, Elf64_Shdr *s);
void shdr_write(uint8_t *p, const Elf64_Shdr *s);
void sym_read(const uint8_t *p, Elf64_Sym *s);
// Inline: the import-object writer puts one symbol for every export.
inline void sym_write(uint8_t *p, const Elf64_Sym *s) {
  put_le32(p, s->st_name);
  p[4] = s->st_info;
  p[5] = s->st_other;
  put_le16(p + 6, s->st_shndx);
  put_le64(p + 8, s->st_value);
  put_le64(p + 16, s->st_size);
}
void rel_write(uint8_t *p, const Elf64_Rel *r);
