// ELF64 reader.  An object is read where it lies in a span, a whole file or
// an archive member: the 64-byte header, the section header table and, on
// request, a section's bytes, a string table or a symbol table, each a view
// of the span's bytes.  Section headers and symbols are read from their
// bytes when asked for, so a symbol table whose entries lie more than 24
// bytes apart is read as it stands.
//
// Every check is a yes-or-no helper that answers whether the part lies
// whole inside the span; the public reads raise the one message of each
// part when the answer is no.  A header is read once for each question and
// the answer comes from that reading, as the bytes may change under the
// run between two readings.
#include "elfread.h"

#include <cstring>

#include "diag.h"
#include "le.h"

std::string_view ElfStringTable::get(uint32_t offset) const {
  ARC_ASSERT(contains(offset));
  const char *s = reinterpret_cast<const char *>(bytes.at(offset));
  const void *nul = memchr(s, 0, static_cast<size_t>(bytes.size - offset));
  return std::string_view(
      s, nul ? static_cast<size_t>(static_cast<const char *>(nul) - s) : static_cast<size_t>(bytes.size - offset));
}

Elf64_Sym ElfSymbolTable::symbol(uint32_t i) const {
  ARC_ASSERT(i < entries);
  Elf64_Sym sym;
  sym_read(bytes.at(i * entsize), &sym);
  return sym;
}

bool ElfFile::isObject(Span bytes) {
  ElfFile probe;
  return probe.load(bytes);
}

ElfFile::ElfFile(Span bytes) {
  if (!load(bytes)) inputError("not a valid ELF file?");
}

bool ElfFile::load(Span in) {
  bytes = in;
  if (!bytes.has(0, EHDR_SIZE)) return false;
  const uint8_t *raw = bytes.at(0);
  if (raw[0] != 0x7F || raw[1] != 'E' || raw[2] != 'L' || raw[3] != 'F') return false;
  ehdr_read(raw, &ehdr);

  if (ehdr.e_shnum != 0) {
    // e_shentsize is not consulted: the headers are taken as 64 bytes apart.
    uint64_t size = static_cast<uint64_t>(ehdr.e_shnum) * SHDR_SIZE;
    if (ehdr.e_shoff == 0 || !bytes.has(ehdr.e_shoff, size)) return false;
    headers = bytes.sub(ehdr.e_shoff, size);
  }

  if (ehdr.e_shstrndx != 0) {
    // Its type is not examined: any section whose bytes start with NUL will do.
    Span names;
    if (!sectionBytes(ehdr.e_shstrndx, names) || names.size == 0 || names.data[0] != 0) return false;
    shstrtab = ElfStringTable(names, ehdr.e_shstrndx);
  }
  return true;
}

Elf64_Shdr ElfFile::section(uint16_t index) const {
  ARC_ASSERT(index < sectionCount());
  Elf64_Shdr sh;
  shdr_read(headers.at(static_cast<uint64_t>(index) * SHDR_SIZE), &sh);
  return sh;
}

uint16_t ElfFile::findSection(const char *name) const {
  for (uint16_t i = 1; i < sectionCount(); i++) {
    uint32_t at = section(i).sh_name;
    if (shstrtab.contains(at) && shstrtab.get(at) == name) return i;
  }
  return 0;
}

bool ElfFile::sectionBytes(uint16_t index, Span &out) const {
  if (index >= sectionCount()) return false;
  return sectionBytes(section(index), out);
}

bool ElfFile::sectionBytes(const Elf64_Shdr &sh, Span &out) const {
  if (!bytes.has(sh.sh_offset, sh.sh_size)) return false;
  out = bytes.sub(sh.sh_offset, sh.sh_size);
  return true;
}

Span ElfFile::contents(uint16_t index) const {
  Span out;
  if (sectionBytes(index, out)) return out;
  std::string_view name;
  uint32_t at = index < sectionCount() ? section(index).sh_name : 0;
  if (shstrtab.contains(at)) name = shstrtab.get(at);
  if (name.empty()) inputError("object's section %u cannot be read", static_cast<unsigned>(index));
  inputError("object's %.*s section cannot be read", static_cast<int>(name.size()), name.data());
}

bool ElfFile::stringTableAt(uint16_t index, ElfStringTable &out) const {
  Span table;
  if (index >= sectionCount()) return false;
  Elf64_Shdr sh = section(index);
  if (sh.sh_type != SHT_STRTAB || !sectionBytes(sh, table) || table.size == 0 || table.data[0] != 0) return false;
  out = ElfStringTable(table, index);
  return true;
}

ElfStringTable ElfFile::stringTable(uint16_t index) const {
  ElfStringTable out;
  if (!stringTableAt(index, out)) inputError("object's string table cannot be read");
  return out;
}

bool ElfFile::symbolTableAt(uint16_t index, const ElfStringTable &names, ElfSymbolTable &out) const {
  if (index >= sectionCount()) return false;
  Elf64_Shdr sh = section(index);
  if (sh.sh_type != SHT_SYMTAB && sh.sh_type != SHT_DYNSYM && sh.sh_type != SHT_PROGBITS) return false;
  if (names.index() != sh.sh_link) return false;
  if (sh.sh_entsize < SYM_SIZE || sh.sh_size % sh.sh_entsize != 0) return false;
  Span table;
  if (!sectionBytes(sh, table)) return false;
  // Fewer entries than the span has bytes: within 32 bits for any input.
  uint64_t count = sh.sh_size / sh.sh_entsize;
  if (count == 0 || count > UINT32_MAX) return false;
  Elf64_Sym zero;
  sym_read(table.data, &zero);
  if (zero.st_name || zero.st_info || zero.st_other || zero.st_shndx || zero.st_value || zero.st_size) return false;
  out.bytes = table;
  out.entsize = sh.sh_entsize;
  out.entries = static_cast<uint32_t>(count);
  return true;
}

ElfSymbolTable ElfFile::symbolTable(uint16_t index, const ElfStringTable &names) const {
  ElfSymbolTable out;
  if (!symbolTableAt(index, names, out)) inputError("object's symbol table cannot be read");
  return out;
}

ElfSymbolTable ElfFile::symbolTable(uint16_t index) const {
  ElfStringTable names;
  ElfSymbolTable out;
  uint32_t link = index < sectionCount() ? section(index).sh_link : 0x10000;
  bool linked = link <= 0xFFFF && stringTableAt(static_cast<uint16_t>(link), names);
  if (!linked || !symbolTableAt(index, names, out)) inputError("object's symbol table cannot be read");
  return out;
}
