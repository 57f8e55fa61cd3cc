// A COFF object as an import library holds it: a member laid out where
// it lies in the input, with its section table, symbol table (18 bytes a
// symbol, auxiliary records counted in NumberOfAuxSymbols) and string table
// (a 32-bit size that counts itself, then NUL-terminated names) found and
// checked against the member before anything in them is read.
//
// Each header, symbol and relocation is copied out of the member when it is
// asked for, and every offset in it is checked against the member before
// the bytes it leads to are read: what was checked is what is used, even
// when the input changes under the run.  A name is a std::string_view of
// the bytes where it lies, measured once, no further than what holds it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "coffformat.h"

enum : uint32_t { SYMBOL_SIZE = 18, RELOCATION_SIZE = 10 };

// IMAGE_SYMBOL.  A name whose first four bytes are 0 lies in the string
// table at the offset in the next four.
struct Symbol {
  uint8_t Name[8];
  uint32_t Value;
  int16_t SectionNumber;
  uint16_t Type;
  uint8_t StorageClass;
  uint8_t NumberOfAuxSymbols;
};

// IMAGE_RELOCATION.
struct Relocation {
  uint32_t VirtualAddress;
  uint32_t SymbolTableIndex;
  uint16_t Type;
};

void read_symbol(const uint8_t *p, Symbol *s);
void read_relocation(const uint8_t *p, Relocation *r);

// The machines whose objects may be import members, and the width of their
// import thunks (0: another machine).
int thunk_size(uint16_t machine);

// Ends the run with "invalid import library: WHAT".
[[noreturn]] void damaged(const char *what);

// Whether a name begins with w.
inline bool name_starts(std::string_view name, std::string_view w) { return name.compare(0, w.size(), w) == 0; }

// A COFF object member laid out in memory, with its tables checked.
struct Object {
  const uint8_t *data;
  uint64_t size;
  uint64_t fileOffset;  // of its first byte in the archive
  FileHeader header;
  uint64_t sectionTable;
  uint64_t symbolTable;
  uint64_t stringTable;
  uint32_t stringTableSize;
  mutable uint64_t budget;  // string-table bytes that names may still scan

  SectionHeader section(int i) const {  // 1-based, as SectionNumber counts
    SectionHeader s;
    read_section_header(data + sectionTable + (uint64_t)(i - 1) * SECTION_HEADER_SIZE, &s);
    return s;
  }
  Symbol symbol(uint32_t i) const {
    Symbol s;
    read_symbol(data + symbolTable + (uint64_t)i * SYMBOL_SIZE, &s);
    return s;
  }
  // A short name (all 8 bytes of it without a NUL) points into s itself,
  // which must outlive the name.
  std::string_view symbolName(const Symbol &s) const;
  std::string_view sectionName(int i) const {
    if (i <= 0 || i > header.NumberOfSections) return std::string_view();
    const char *p = (const char *)data + sectionTable + (uint64_t)(i - 1) * SECTION_HEADER_SIZE;
    return std::string_view(p, strnlen(p, 8));
  }
  // The raw data of a section, checked against the member.
  const uint8_t *sectionData(int i, uint32_t *n) const;
  // The symbol of the first relocation of section i at offset `at`.
  bool relocationAt(int i, uint32_t at, Symbol *target) const;
  // Section i's relocations, checked against the member.
  const uint8_t *relocations(int i, uint32_t *count) const;
  Symbol relocationTarget(const uint8_t *reloc) const;
};

// The COFF file header and where its tables lie, each checked against the
// member.  False when the object has no symbols to look at.
bool read_object_tables(Object *obj);
