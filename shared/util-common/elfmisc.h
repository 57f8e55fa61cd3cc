// Symbol collection: the non-local symbols of an ELF object, with
// their linkage, in symbol-table order, for the archive's symbol index.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct elf_file;

namespace MiscSym {

enum class Linkage : uint8_t {
  Global = 0,     // defined, binding STB_GLOBAL
  Weak = 1,       // defined, any other non-local binding (2..15)
  Undefined = 2,  // section index SHN_UNDEF, whatever the binding
};

struct SymWithLinkage {
  std::string name;
  Linkage linkage;
};

// Reads the ELF object that begins at the stream's current position and
// appends its non-local symbols to the list, in ascending symbol index.  True
// when the whole symbol table was read; false (list unchanged) when the object
// cannot be read or has no usable SHT_SYMTAB section.  The stream stays open,
// its position wherever reading left it.  A table of any size is read whole
// (no 16-bit limit on symbol positions).  Symbols whose st_name lies outside
// the string table are skipped.
bool collectSymbols(FILE *fp, std::vector<SymWithLinkage> &list);

}  // namespace MiscSym

// Stores in *index the first section index (from 0 up) whose sh_type is
// SHT_SYMTAB and answers true; false (index untouched) when there is none.
bool findSymtabSection(elf_file *ef, uint16_t *index);
