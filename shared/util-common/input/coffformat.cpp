// Readers of the COFF headers that PE images and COFF objects share (see
// coffformat.h): each converts the little-endian bytes into the record.
#include "coffformat.h"

#include <cstring>

#include "le.h"

void read_file_header(const uint8_t *p, FileHeader *h) {
  h->Machine = le16(p);
  h->NumberOfSections = le16(p + 2);
  h->TimeDateStamp = le32(p + 4);
  h->PointerToSymbolTable = le32(p + 8);
  h->NumberOfSymbols = le32(p + 12);
  h->SizeOfOptionalHeader = le16(p + 16);
  h->Characteristics = le16(p + 18);
}

void read_section_header(const uint8_t *p, SectionHeader *s) {
  memcpy(s->Name, p, 8);
  s->VirtualSize = le32(p + 8);
  s->VirtualAddress = le32(p + 12);
  s->SizeOfRawData = le32(p + 16);
  s->PointerToRawData = le32(p + 20);
  s->PointerToRelocations = le32(p + 24);
  s->PointerToLinenumbers = le32(p + 28);
  s->NumberOfRelocations = le16(p + 32);
  s->NumberOfLinenumbers = le16(p + 34);
  s->Characteristics = le32(p + 36);
}
