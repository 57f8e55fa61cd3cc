// A COFF object as an import library holds it: a member laid out where
// it lies in the input, with its section table, symbol table (18 bytes a
// symbol, auxiliary records counted in NumberOfAuxSymbols) and string table
// (a 32-bit size that counts itself, then NUL-terminated names) found and
// checked against the member before anything in them is read.
//
// Each header, symbol and relocation is copied out of the member when it is
// asked for, and every offset in it is checked against the member before
// the bytes it leads to are read: what was checked is what is used, even
// when the input changes under the run.  The library's names are compared
// where they lie, each read no further than the bytes that hold it.
#pragma once

#include <cstdint>
#include <cstring>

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

// A name by its bytes and length, which need not end in a NUL (short COFF
// names fill all 8 bytes).
struct Name {
  const char *s;
  size_t n;
  bool is(const char *w) const { return strlen(w) == n && memcmp(s, w, n) == 0; }
  bool starts(const char *w) const { return strlen(w) <= n && memcmp(s, w, strlen(w)) == 0; }
};

// A name where it lies, with the bytes that may be read for it: up to the
// input's end for a name in the input, whose NUL another program may have
// taken away since it was read.  Compared without being measured first: the
// sorts compare names often, and most differ early.
struct Text {
  const char *s;
  size_t room;
};

// Byte order, as strcmp compares; a name with no NUL in its room ends there.
int text_compare(Text a, Text b);
// The same without regard to ASCII case, as Windows compares DLL names.
int text_icompare(Text a, Text b);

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
  // A short name points into s itself, which must outlive the Name.
  Name symbolName(const Symbol &s) const;
  Name sectionName(int i) const {
    if (i <= 0 || i > header.NumberOfSections) return Name{"", 0};
    const char *p = (const char *)data + sectionTable + (uint64_t)(i - 1) * SECTION_HEADER_SIZE;
    return Name{p, strnlen(p, 8)};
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
