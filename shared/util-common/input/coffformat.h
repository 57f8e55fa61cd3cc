// The COFF headers that PE images and COFF objects share.
//
// IMAGE_FILE_HEADER (20 bytes) opens an object and follows the "PE\0\0"
// signature of an image; the section table (40 bytes an entry) follows the
// optional header, whose size the file header gives (0 in an object).  All
// fields little-endian; a section name of 8 bytes has no NUL.
#pragma once

#include <cstdint>

enum : uint32_t { FILE_HEADER_SIZE = 20, SECTION_HEADER_SIZE = 40 };

// IMAGE_FILE_HEADER.
struct FileHeader {
  uint16_t Machine;
  uint16_t NumberOfSections;
  uint32_t TimeDateStamp;
  uint32_t PointerToSymbolTable;
  uint32_t NumberOfSymbols;
  uint16_t SizeOfOptionalHeader;
  uint16_t Characteristics;
};

// IMAGE_SECTION_HEADER.
struct SectionHeader {
  char Name[8];
  uint32_t VirtualSize;
  uint32_t VirtualAddress;
  uint32_t SizeOfRawData;
  uint32_t PointerToRawData;
  uint32_t PointerToRelocations;
  uint32_t PointerToLinenumbers;
  uint16_t NumberOfRelocations;
  uint16_t NumberOfLinenumbers;
  uint32_t Characteristics;
};

void read_file_header(const uint8_t *p, FileHeader *h);
void read_section_header(const uint8_t *p, SectionHeader *s);
