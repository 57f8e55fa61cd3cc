// The byte converters of the ELF64 on-disk layouts, shared by the writer
// and the reader.
#include "elfutil.h"

#include <cstring>

#include "le.h"

// The caller must have 64 bytes at p, as ElfFile::load checks first; no field is validated here.
void ehdr_read(const uint8_t *p, Elf64_Ehdr *h) {
  memcpy(h->e_ident, p, 16);
  h->e_type = le16(p + 16);
  h->e_machine = le16(p + 18);
  h->e_version = le32(p + 20);
  h->e_entry = le64(p + 24);
  h->e_phoff = le64(p + 32);
  // Kept as found: load checks it against the span before using it.
  h->e_shoff = le64(p + 40);
  h->e_flags = le32(p + 48);
  h->e_ehsize = le16(p + 52);
  h->e_phentsize = le16(p + 54);
  h->e_phnum = le16(p + 56);
  h->e_shentsize = le16(p + 58);
  h->e_shnum = le16(p + 60);
  h->e_shstrndx = le16(p + 62);
}

// Fills all 64 bytes, so p needs no clearing beforehand.
void ehdr_write(uint8_t *p, const Elf64_Ehdr *h) {
  memcpy(p, h->e_ident, 16);
  put_le16(p + 16, h->e_type);
  put_le16(p + 18, h->e_machine);
  put_le32(p + 20, h->e_version);
  put_le64(p + 24, h->e_entry);
  put_le64(p + 32, h->e_phoff);
  // Offset 40 must stay equal to E_SHOFF, where write_header patches each object's value into the
  // copied header.
  put_le64(p + 40, h->e_shoff);
  put_le32(p + 48, h->e_flags);
  put_le16(p + 52, h->e_ehsize);
  put_le16(p + 54, h->e_phentsize);
  put_le16(p + 56, h->e_phnum);
  put_le16(p + 58, h->e_shentsize);
  put_le16(p + 60, h->e_shnum);
  put_le16(p + 62, h->e_shstrndx);
}

// sh_offset and sh_size come back unchecked; sectionBytes tests them against the span.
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
  // This offset and the next, 24 and 32, must match SH_OFFSET and SH_SIZE, which
  // write_section_headers patches.
  put_le64(p + 24, s->sh_offset);
  put_le64(p + 32, s->sh_size);
  put_le32(p + 40, s->sh_link);
  put_le32(p + 44, s->sh_info);
  put_le64(p + 48, s->sh_addralign);
  put_le64(p + 56, s->sh_entsize);
}

// Reads 24 bytes even where entries lie further apart.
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
  // The symbol index is the high half: with 5 imports the module symbol is 6, giving 0x600000001.
  put_le64(p + 8, r->r_info);
}
