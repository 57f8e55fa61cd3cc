// ELF64 reader, in the manner of LLVM's Object library: an ElfFile views an
// object where it lies in a span of bytes (a whole file, or an archive
// member where it lies) and hands out its sections, string tables and
// symbol tables as views of those same bytes.  Nothing is copied and
// nothing is allocated: every table is a small value that the caller keeps
// as long as it likes, and that is valid as long as the span's bytes are,
// which are the caller's.
//
// Every offset found in the object counts from the span's start, and every
// size and offset is checked against the span before it is used, so a
// forged sh_size can neither wrap an addition nor reach past the object.
//
// A part that cannot be read ends the run through inputError, in the words
// of the -x listing ("object's string table cannot be read"), about the
// file of the DiagFile in force.  Whether bytes hold an object at all is a
// question that ElfFile::isObject answers.
#pragma once

#include <cstdint>
#include <string_view>

#include "elfutil.h"
#include "span.h"

// A string table (SHT_STRTAB) whose first byte is NUL, so offset 0 is the
// empty string.  A string runs to its NUL or, in a table that does not end
// with one, to the table's end.  The default table holds nothing.
class ElfStringTable {
public:
  ElfStringTable() = default;

  // The section the table is, 0 for the default table.
  uint16_t index() const { return shndx; }
  // Whether offset lies inside the table.
  bool contains(uint32_t offset) const { return offset < bytes.size; }
  // The string at offset, which lies inside the table.
  std::string_view get(uint32_t offset) const;

private:
  friend class ElfFile;
  ElfStringTable(Span table, uint16_t section) : bytes(table), shndx(section) {}

  Span bytes;
  uint16_t shndx = 0;
};

// A symbol table: sh_entsize bytes apart (24 or more), entry 0 all zeros,
// its names in the string table that its sh_link names.
class ElfSymbolTable {
public:
  ElfSymbolTable() = default;

  // The number of entries, the zero entry included; at least 1.
  uint32_t count() const { return entries; }
  // Entry i, for i below count(), as its 24 bytes read.
  Elf64_Sym symbol(uint32_t i) const;

private:
  friend class ElfFile;

  Span bytes;
  uint64_t entsize = SYM_SIZE;
  uint32_t entries = 0;
};

// An ELF64 object: the 64-byte header (e_shoff, e_shnum, e_shstrndx), the
// section header table (taken as 64 bytes apart whatever e_shentsize says)
// and the section-name table that e_shstrndx names (0: none, so no section
// is found by name).  ELFCLASS32 objects are read with the same layout.
class ElfFile {
public:
  // Whether the bytes hold an object that opens: the ELF magic in a whole
  // header, a section header table inside the span where e_shnum asks for
  // one, and a section-name table (of any type) inside the span whose
  // first byte is NUL where e_shstrndx names one.
  static bool isObject(Span bytes);

  // Opens the object in bytes: "not a valid ELF file?" when isObject says no.
  explicit ElfFile(Span bytes);

  uint16_t sectionCount() const { return ehdr.e_shnum; }
  // Section header index, for index below sectionCount().
  Elf64_Shdr section(uint16_t index) const;
  // The first section after the null one with this name; 0 when none has it.
  uint16_t findSection(const char *name) const;

  // A section's bytes: "object's NAME section cannot be read" when the
  // section is missing or lies outside the span.
  Span contents(uint16_t index) const;
  // "object's string table cannot be read" when the section is missing, is
  // no SHT_STRTAB, lies outside the span, or does not start with NUL.
  ElfStringTable stringTable(uint16_t index) const;
  // A symbol table (SHT_SYMTAB, SHT_DYNSYM or SHT_PROGBITS) with the names
  // given, which must be the table its sh_link names; the second form finds
  // that table itself.  "object's symbol table cannot be read" when the
  // section is of another type, its link is another table or none, its
  // sh_entsize is below 24 or does not divide its size, it lies outside the
  // span, or it has no entries or a first entry that is not all zeros.
  ElfSymbolTable symbolTable(uint16_t index, const ElfStringTable &names) const;
  ElfSymbolTable symbolTable(uint16_t index) const;

private:
  ElfFile() = default;
  bool load(Span in);
  bool sectionBytes(uint16_t index, Span &out) const;
  bool sectionBytes(const Elf64_Shdr &sh, Span &out) const;
  bool stringTableAt(uint16_t index, ElfStringTable &out) const;
  bool symbolTableAt(uint16_t index, const ElfStringTable &names, ElfSymbolTable &out) const;

  Span bytes;
  Elf64_Ehdr ehdr{};
  Span headers;  // e_shnum section headers, 64 bytes apart
  ElfStringTable shstrtab;
};
