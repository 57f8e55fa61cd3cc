// A COFF object member of an import library (see coffobject.h).
#include "coffobject.h"

#include <cstring>

#include "diag.h"
#include "le.h"

void read_symbol(const uint8_t *p, Symbol *s) {
  memcpy(s->Name, p, 8);
  s->Value = le32(p + 8);
  s->SectionNumber = (int16_t)le16(p + 12);
  s->Type = le16(p + 14);
  s->StorageClass = p[16];
  s->NumberOfAuxSymbols = p[17];
}

void read_relocation(const uint8_t *p, Relocation *r) {
  r->VirtualAddress = le32(p);
  r->SymbolTableIndex = le32(p + 4);
  r->Type = le16(p + 8);
}

int thunk_size(uint16_t machine) {
  switch (machine) {
  case 0x14C:  // i386
  case 0x1C0:  // ARM
  case 0x1C2:  // Thumb
  case 0x1C4:  // ARMv7
    return 4;
  case 0x8664:  // x86-64
  case 0xAA64:  // ARM64
  case 0xA641:  // ARM64EC
  case 0xA64E:  // ARM64X
  case 0x200:   // IA-64
    return 8;
  default: return 0;
  }
}

[[noreturn]] void damaged(const char *what) { fatalError("invalid import library: %s", what); }

std::string_view Object::symbolName(const Symbol &s) const {
  if (le32(s.Name) != 0) return std::string_view((const char *)s.Name, strnlen((const char *)s.Name, 8));
  uint32_t off = le32(s.Name + 4);
  if (off < 4 || off >= stringTableSize) damaged("COFF symbol name lies outside the string table");
  const char *p = (const char *)data + stringTable + off;
  const void *end = memchr(p, 0, stringTableSize - off);
  if (!end) damaged("COFF symbol name runs past the string table");
  size_t n = (size_t)((const char *)end - p);
  if (n + 1 > budget) damaged("COFF symbol names overlap beyond any object's need");
  budget -= n + 1;
  return std::string_view(p, n);
}

const uint8_t *Object::sectionData(int i, uint32_t *n) const {
  SectionHeader s = section(i);
  if ((uint64_t)s.PointerToRawData + s.SizeOfRawData > size) damaged("COFF section data runs past its member");
  *n = s.SizeOfRawData;
  return data + s.PointerToRawData;
}

const uint8_t *Object::relocations(int i, uint32_t *count) const {
  SectionHeader s = section(i);
  uint64_t end = (uint64_t)s.PointerToRelocations + (uint64_t)s.NumberOfRelocations * RELOCATION_SIZE;
  if (end > size) damaged("COFF relocations run past their member");
  *count = s.NumberOfRelocations;
  return data + s.PointerToRelocations;
}

Symbol Object::relocationTarget(const uint8_t *reloc) const {
  Relocation r;
  read_relocation(reloc, &r);
  if (r.SymbolTableIndex >= header.NumberOfSymbols) damaged("COFF relocation names a symbol past the table");
  return symbol(r.SymbolTableIndex);
}

bool Object::relocationAt(int i, uint32_t at, Symbol *target) const {
  uint32_t count;
  const uint8_t *relocs = relocations(i, &count);
  for (uint32_t k = 0; k < count; k++) {
    const uint8_t *r = relocs + (uint64_t)k * RELOCATION_SIZE;
    if (le32(r) != at) continue;
    *target = relocationTarget(r);
    return true;
  }
  return false;
}

// The COFF file header and where its tables lie, each checked against the
// member.  False when the object has no symbols to look at.
bool read_object_tables(Object *obj) {
  read_file_header(obj->data, &obj->header);
  const FileHeader &fh = obj->header;
  obj->sectionTable = FILE_HEADER_SIZE + (uint64_t)fh.SizeOfOptionalHeader;
  if (obj->sectionTable + (uint64_t)fh.NumberOfSections * SECTION_HEADER_SIZE > obj->size)
    damaged("COFF section table runs past its member");
  if (fh.NumberOfSymbols == 0) return false;
  obj->symbolTable = fh.PointerToSymbolTable;
  obj->stringTable = obj->symbolTable + (uint64_t)fh.NumberOfSymbols * SYMBOL_SIZE;
  if (obj->stringTable > obj->size) damaged("COFF symbol table runs past its member");
  // The string table's size word counts itself; a member that ends right
  // after the symbols has none.
  obj->stringTableSize = obj->size - obj->stringTable >= 4 ? le32(obj->data + obj->stringTable) : 0;
  if (obj->stringTableSize > obj->size - obj->stringTable) damaged("COFF string table runs past its member");
  // Real objects measure each name once, or a few times where names share
  // a tail; a damaged one may point every symbol at one long string.
  obj->budget = 16 * obj->size + 4096;
  return true;
}
