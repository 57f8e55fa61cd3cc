// ELF64 reader.  An object is read where it lies in a stdio file, at offset 0
// or inside an archive member, with positioned reads only: the 64-byte header
// (e_shoff, e_shnum, e_shstrndx), the section header table (taken as 64 bytes
// apart whatever e_shentsize says), and on request a section's bytes, a string
// table or a symbol table whose entries are repacked to 24 bytes apart.
//
// Every size and offset that comes from the object is checked before it is
// used: an absolute position never lies before base_offset nor past the
// 2 GiB that the stdio seek takes, and a section is loaded only when all of
// its bytes lie inside the file, so a forged sh_size can neither wrap an
// addition nor ask for more memory than the file holds.

#include "elfread.h"

#include <climits>
#include <cstring>

#include "diag.h"
#include "textio.h"
#include "xmem.h"

namespace {

// Positions stop at POS_LIMIT (textio.h), so objects past 2 GiB are not
// read.
// base_offset + rel as an absolute position, when it and a read of n bytes
// from there stay within POS_LIMIT.
bool absolute(const elf_file *ef, uint64_t rel, uint64_t n, int64_t *abs) {
  if (ef->base_offset < 0 || ef->base_offset > POS_LIMIT) return false;
  uint64_t room = static_cast<uint64_t>(POS_LIMIT - ef->base_offset);
  if (rel > room || n > room - rel) return false;
  *abs = ef->base_offset + static_cast<int64_t>(rel);
  return true;
}

}  // namespace

elf_file *elfread_open(FILE *fp) { return elfread_open_at(fp, 0); }

elf_file *elfread_open_at(FILE *fp, int64_t offset) {
  // Freed if the open fails or a fatal error unwinds through it.
  owned<elf_file, elf_file_free> owner(elf_file_new(fp));
  elf_file *ef = owner.get();
  ef->base_offset = offset;

  uint8_t raw[EHDR_SIZE];
  int64_t pos;
  if (!absolute(ef, 0, EHDR_SIZE, &pos) || !elfread_read(ef, pos, raw, EHDR_SIZE)) return nullptr;
  if (raw[0] != 0x7F || raw[1] != 'E' || raw[2] != 'L' || raw[3] != 'F') return nullptr;
  ef->header = static_cast<Elf64_Ehdr *>(xmalloc(sizeof(Elf64_Ehdr)));
  ehdr_read(raw, ef->header);

  uint16_t shnum = ef->header->e_shnum;
  if (shnum != 0) {
    // e_shentsize is not consulted: the headers are taken as 64 bytes apart.
    uint64_t bytes = static_cast<uint64_t>(shnum) * SHDR_SIZE;
    if (ef->header->e_shoff == 0 || !absolute(ef, ef->header->e_shoff, bytes, &pos)) return nullptr;
    owned<uint8_t, xfree> rawsh(static_cast<uint8_t *>(xmalloc_n(shnum, SHDR_SIZE)));
    if (!elfread_read(ef, pos, rawsh.get(), bytes)) return nullptr;
    ef->sht = static_cast<Elf64_Shdr *>(xmalloc_n(shnum, sizeof(Elf64_Shdr)));
    for (uint32_t i = 0; i < shnum; i++) shdr_read(rawsh.get() + static_cast<size_t>(i) * SHDR_SIZE, &ef->sht[i]);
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

void *elfread_read(elf_file *ef, int64_t offset, void *buf, uint64_t n) {
  ARC_ASSERT(ef);
  // Only positions the 32-bit seek can take; never a byte more than asked.
  if (offset < 0 || n > static_cast<uint64_t>(POS_LIMIT)) return nullptr;
  return read_at(ef->fp, static_cast<uint64_t>(offset), buf, static_cast<size_t>(n)) ? buf : nullptr;
}

uint8_t *elfread_section_data(elf_file *ef, uint16_t index) {
  const Elf64_Shdr *sh = elf_section(ef, index);
  if (!sh) return nullptr;
  int64_t pos;
  if (!absolute(ef, sh->sh_offset, sh->sh_size, &pos)) return nullptr;
  // All of the section must lie inside the file before its size is allocated.
  if (sh->sh_size != 0) {
    int64_t fsize = stream_size(ef->fp);
    if (fsize < 0 || pos > fsize || static_cast<int64_t>(sh->sh_size) > fsize - pos) return nullptr;
  }
  uint8_t *buf = static_cast<uint8_t *>(xmalloc_n(sh->sh_size ? sh->sh_size : 1, 1));
  if (!elfread_read(ef, pos, buf, sh->sh_size)) {
    xfree(buf);
    return nullptr;
  }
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
