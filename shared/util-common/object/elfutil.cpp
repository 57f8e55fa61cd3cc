// ELF64 records shared by the writer and the reader: the context, string
// tables and symbol tables, and the byte converters of the on-disk layouts.
//
// A string table always starts with a NUL byte, so offset 0 is the empty
// string, and every string added ends with a NUL.  Strings are never shared
// or hashed: the import object stores each name where the writer adds it, so
// that an import name lands right after its symbol's own name.
#include "elfutil.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "diag.h"
#include "le.h"
#include "xmem.h"

void ehdr_read(const uint8_t *p, Elf64_Ehdr *h) {
  memcpy(h->e_ident, p, 16);
  h->e_type = le16(p + 16);
  h->e_machine = le16(p + 18);
  h->e_version = le32(p + 20);
  h->e_entry = le64(p + 24);
  h->e_phoff = le64(p + 32);
  h->e_shoff = le64(p + 40);
  h->e_flags = le32(p + 48);
  h->e_ehsize = le16(p + 52);
  h->e_phentsize = le16(p + 54);
  h->e_phnum = le16(p + 56);
  h->e_shentsize = le16(p + 58);
  h->e_shnum = le16(p + 60);
  h->e_shstrndx = le16(p + 62);
}

void ehdr_write(uint8_t *p, const Elf64_Ehdr *h) {
  memcpy(p, h->e_ident, 16);
  put_le16(p + 16, h->e_type);
  put_le16(p + 18, h->e_machine);
  put_le32(p + 20, h->e_version);
  put_le64(p + 24, h->e_entry);
  put_le64(p + 32, h->e_phoff);
  put_le64(p + 40, h->e_shoff);
  put_le32(p + 48, h->e_flags);
  put_le16(p + 52, h->e_ehsize);
  put_le16(p + 54, h->e_phentsize);
  put_le16(p + 56, h->e_phnum);
  put_le16(p + 58, h->e_shentsize);
  put_le16(p + 60, h->e_shnum);
  put_le16(p + 62, h->e_shstrndx);
}

void shdr_read(const uint8_t *p, Elf64_Shdr *s) {
  s->sh_name = le32(p);
  s->sh_type = le32(p + 4);
  s->sh_flags = le64(p + 8);
  s->sh_addr = le64(p + 16);
  s->sh_offset = le64(p + 24);
  s->sh_size = le64(p + 32);
  s->sh_link = le32(p + 40);
  s->sh_info = le32(p + 44);
  s->sh_addralign = le64(p + 48);
  s->sh_entsize = le64(p + 56);
}

void shdr_write(uint8_t *p, const Elf64_Shdr *s) {
  put_le32(p, s->sh_name);
  put_le32(p + 4, s->sh_type);
  put_le64(p + 8, s->sh_flags);
  put_le64(p + 16, s->sh_addr);
  put_le64(p + 24, s->sh_offset);
  put_le64(p + 32, s->sh_size);
  put_le32(p + 40, s->sh_link);
  put_le32(p + 44, s->sh_info);
  put_le64(p + 48, s->sh_addralign);
  put_le64(p + 56, s->sh_entsize);
}

void sym_read(const uint8_t *p, Elf64_Sym *s) {
  s->st_name = le32(p);
  s->st_info = p[4];
  s->st_other = p[5];
  s->st_shndx = le16(p + 6);
  s->st_value = le64(p + 8);
  s->st_size = le64(p + 16);
}

void rel_write(uint8_t *p, const Elf64_Rel *r) {
  put_le64(p, r->r_offset);
  put_le64(p + 8, r->r_info);
}

elf_file *elf_file_new(Span bytes) {
  elf_file *ef = new (xmalloc(sizeof(elf_file))) elf_file();
  ef->bytes = bytes;
  return ef;
}

void elf_file_free(elf_file *ef) {
  if (!ef) return;
  xfree(ef->shstrtab.contents);
  xfree(ef->header);
  xfree(ef->sht);
  xfree(ef);
}

uint16_t elf_section_count(const elf_file *ef) { return ef->header ? ef->header->e_shnum : 0; }

Elf64_Shdr *elf_section(elf_file *ef, uint16_t index) {
  if (!ef->sht || index >= elf_section_count(ef)) return nullptr;
  return &ef->sht[index];
}

uint16_t elf_find_section(elf_file *ef, const char *name) {
  if (!ef->shstrtab.contents) return 0;
  uint16_t n = elf_section_count(ef);
  for (uint16_t i = 1; i < n; i++) {
    const char *s = strtab_get(&ef->shstrtab, ef->sht[i].sh_name);
    if (s && strcmp(s, name) == 0) return i;
  }
  return 0;
}

elf_strtab *strtab_attach(elf_strtab *st, char *bytes, uint32_t size) {
  if (size == 0 || bytes[0] != 0) return nullptr;
  // A table loaded from a file need not end with a NUL; a guard byte past
  // its end keeps every string handed out by strtab_get terminated.
  if (size > (uint32_t)INT32_MAX - 1) return nullptr;
  bytes = (char *)xrealloc(bytes, (int32_t)size + 1);
  bytes[size] = 0;
  st->contents = bytes;
  st->len = size;
  st->shndx = 0;
  return st;
}

const char *strtab_get(const elf_strtab *st, uint32_t offset) {
  if (!st || !st->contents || offset >= st->len) return nullptr;
  return st->contents + offset;
}

elf_symtab *symtab_attach(elf_symtab *st, Elf64_Sym *syms, uint32_t count, elf_strtab *strtab) {
  if (count == 0) return nullptr;
  const Elf64_Sym &z = syms[0];
  if (z.st_name || z.st_info || z.st_other || z.st_shndx || z.st_value || z.st_size) return nullptr;
  if (!st->ef && strtab) st->ef = strtab->ef;
  ARC_ASSERT(!strtab || st->ef == strtab->ef);
  st->sym = syms;
  st->len = count;
  st->strtab = strtab;
  return st;
}

uint32_t symtab_count(const elf_symtab *st) { return st->len; }

const Elf64_Sym *symtab_get(const elf_symtab *st, uint32_t index) {
  ARC_ASSERT(st->sym);
  if (index >= st->len) return nullptr;
  return &st->sym[index];
}
