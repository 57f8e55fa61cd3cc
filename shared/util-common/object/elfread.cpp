// ELF64 reader.  An object is read where it lies in a span, a whole file or
// an archive member: the 64-byte header (e_shoff, e_shnum, e_shstrndx), the
// section header table (taken as 64 bytes apart whatever e_shentsize says),
// and on request a section's bytes, a string table or a symbol table whose
// entries are repacked to 24 bytes apart.
//
// Every size and offset that comes from the object is checked against the
// span before it is used, so a forged sh_size can neither wrap an addition
// nor ask for more memory than the object holds.

#include "elfread.h"

#include <cstring>

#include "diag.h"
#include "xmem.h"

elf_file *elfread_open(Span bytes) {
  // Freed if the open fails or a fatal error unwinds through it.
  owned<elf_file, elf_file_free> owner(elf_file_new(bytes));
  elf_file *ef = owner.get();

  uint8_t raw[EHDR_SIZE];
  if (!elfread_read(ef, 0, raw, EHDR_SIZE)) return nullptr;
  if (raw[0] != 0x7F || raw[1] != 'E' || raw[2] != 'L' || raw[3] != 'F') return nullptr;
  ef->header = static_cast<Elf64_Ehdr *>(xmalloc(sizeof(Elf64_Ehdr)));
  ehdr_read(raw, ef->header);

  uint16_t shnum = ef->header->e_shnum;
  if (shnum != 0) {
    // e_shentsize is not consulted: the headers are taken as 64 bytes apart.
    uint64_t bytes_ = static_cast<uint64_t>(shnum) * SHDR_SIZE;
    if (ef->header->e_shoff == 0 || !ef->bytes.has(ef->header->e_shoff, bytes_)) return nullptr;
    const uint8_t *rawsh = ef->bytes.at(ef->header->e_shoff);
    ef->sht = static_cast<Elf64_Shdr *>(xmalloc_n(shnum, sizeof(Elf64_Shdr)));
    for (uint32_t i = 0; i < shnum; i++) shdr_read(rawsh + static_cast<size_t>(i) * SHDR_SIZE, &ef->sht[i]);
  }

  uint16_t shstrndx = ef->header->e_shstrndx;
  if (shstrndx != 0) {
    // Its type is not examined: any section whose bytes start with NUL will do.
    owned<char, xfree> data(reinterpret_cast<char *>(elfread_section_data(ef, shstrndx)));
    if (!data) return nullptr;
    uint32_t size = static_cast<uint32_t>(elf_section(ef, shstrndx)->sh_size);
    if (!strtab_attach(&ef->shstrtab, data.get(), size)) return nullptr;
    data.release();  // the table's now (moved by its realloc)
    ef->shstrtab.ef = ef;
    ef->shstrtab.shndx = shstrndx;
  }

  return owner.release();
}

void elfread_close(elf_file *ef) {
  if (ef) elf_file_free(ef);
}

void *elfread_read(elf_file *ef, uint64_t offset, void *buf, uint64_t n) {
  ARC_ASSERT(ef);
  if (!ef->bytes.has(offset, n)) return nullptr;
  memcpy(buf, ef->bytes.at(offset), static_cast<size_t>(n));
  return buf;
}

// A copy of a section's bytes, once all of them are known to lie inside
// the object, so that its size is never allocated on a forged header's word.
uint8_t *elfread_section_data(elf_file *ef, uint16_t index) {
  const Elf64_Shdr *sh = elf_section(ef, index);
  if (!sh || !ef->bytes.has(sh->sh_offset, sh->sh_size)) return nullptr;
  uint8_t *buf = static_cast<uint8_t *>(xmalloc_n(sh->sh_size ? sh->sh_size : 1, 1));
  memcpy(buf, ef->bytes.at(sh->sh_offset), static_cast<size_t>(sh->sh_size));
  return buf;
}

elf_strtab *elfread_strtab(elf_file *ef, uint16_t index) {
  const Elf64_Shdr *sh = elf_section(ef, index);
  if (!sh || sh->sh_type != SHT_STRTAB) return nullptr;
  owned<char, xfree> data(reinterpret_cast<char *>(elfread_section_data(ef, index)));
  if (!data) return nullptr;
  uint32_t size = static_cast<uint32_t>(sh->sh_size);  // checked against the file
  owned<elf_strtab, xfree> st(static_cast<elf_strtab *>(xmalloc(sizeof(elf_strtab))));
  memset(st.get(), 0, sizeof(elf_strtab));
  if (!strtab_attach(st.get(), data.get(), size)) return nullptr;
  data.release();  // the table's now (moved by its realloc)
  st->ef = ef;
  st->shndx = index;
  return st.release();
}

void elfread_free_strtab(elf_strtab *st) {
  ARC_ASSERT(st);
  xfree(st->contents);
  xfree(st);
}

void elfread_free_symtab(elf_symtab *st) {
  ARC_ASSERT(st);
  xfree(st->sym);
  if (st->own_strtab) elfread_free_strtab(st->own_strtab);
  xfree(st);
}

elf_symtab *elfread_symtab(elf_file *ef, uint16_t index, elf_strtab *strtab) {
  const Elf64_Shdr *sh = elf_section(ef, index);
  if (!sh || (sh->sh_type != SHT_SYMTAB && sh->sh_type != SHT_DYNSYM && sh->sh_type != SHT_PROGBITS)) return nullptr;

  // A caller's string table is borrowed; one loaded here is the symbol
  // table's own, released by every failure until the table takes it.
  owned<elf_strtab, elfread_free_strtab> loaded;
  if (!strtab) {
    if (sh->sh_link > 0xFFFF) return nullptr;
    loaded.reset(elfread_strtab(ef, static_cast<uint16_t>(sh->sh_link)));
    if (!loaded) return nullptr;
    strtab = loaded.get();
  }
  if (strtab->shndx != sh->sh_link) return nullptr;

  uint64_t entsize = sh->sh_entsize;
  if (entsize < SYM_SIZE || sh->sh_size % entsize != 0) return nullptr;
  uint64_t count = sh->sh_size / entsize;
  owned<uint8_t, xfree> raw(elfread_section_data(ef, index));
  if (!raw) return nullptr;
  owned<Elf64_Sym, xfree> syms;
  if (entsize == sizeof(Elf64_Sym)) {
    // The usual case: the record has the on-disk layout, field for field,
    // and each field is read from the very bytes it is stored to, so the
    // entries are converted where they lie; no second array of them.
    static_assert(sizeof(Elf64_Sym) == SYM_SIZE, "Elf64_Sym has the on-disk size");
    syms.reset(reinterpret_cast<Elf64_Sym *>(raw.release()));
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(syms.get());
    for (uint64_t i = 0; i < count; i++) sym_read(bytes + i * entsize, &syms.get()[i]);
  } else {
    // count <= sh_size / 24, and sh_size lies within the file.
    syms.reset(static_cast<Elf64_Sym *>(xmalloc_n(count ? count : 1, sizeof(Elf64_Sym))));
    for (uint64_t i = 0; i < count; i++) sym_read(raw.get() + i * entsize, &syms.get()[i]);
  }

  owned<elf_symtab, xfree> st(static_cast<elf_symtab *>(xmalloc(sizeof(elf_symtab))));
  memset(st.get(), 0, sizeof(elf_symtab));
  st->ef = ef;
  if (!symtab_attach(st.get(), syms.get(), static_cast<uint32_t>(count), strtab)) return nullptr;
  st->shndx = index;
  // The symbol table owns its entries, and the string table it loaded.
  syms.release();
  st->own_strtab = loaded.release();
  return st.release();
}
