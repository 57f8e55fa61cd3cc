// The short import member of a Microsoft import library.
//
// A short import member (lib.exe, link.exe, llvm-dlltool) is a 20-byte
// header, Sig1 0 and Sig2 0xFFFF with Version 0, then SizeOfData bytes: the
// symbol name and the DLL name, each NUL-terminated, and for the name type
// EXPORTAS a third string, the name to import.  The Type (code, data,
// const) does not matter here; the Name Type decides what is imported:
//   ORDINAL     the ordinal in the Ordinal/Hint field, linked by ordinal;
//   NAME        the symbol name itself;
//   NOPREFIX    the symbol name without one leading '?', '@' or '_';
//   UNDECORATE  that, cut at the first '@' (i386 stdcall and fastcall names);
//   EXPORTAS    the third string.
// For the named types the field is only the loader's search hint (GNU
// dlltool writes its own numbering there), not an ordinal, so named imports
// are passed without one and -f cannot turn them into ordinal links.
#pragma once

#include <cstdint>
#include <string_view>

#include "span.h"

enum : uint32_t {
  IMPORT_HEADER_SIZE = 20,
};

enum : uint16_t {
  IMPORT_OBJECT_HDR_SIG2 = 0xFFFF,
  IMPORT_OBJECT_ORDINAL = 0,
  IMPORT_OBJECT_NAME = 1,
  IMPORT_OBJECT_NAME_NO_PREFIX = 2,
  IMPORT_OBJECT_NAME_UNDECORATE = 3,
  IMPORT_OBJECT_NAME_EXPORTAS = 4,
};

// IMPORT_OBJECT_HEADER, with Type and NameType taken out of their word.
struct ImportObjectHeader {
  uint16_t Sig1;
  uint16_t Sig2;
  uint16_t Version;
  uint16_t Machine;
  uint32_t TimeDateStamp;
  uint32_t SizeOfData;
  uint16_t OrdinalOrHint;
  uint16_t Type;      // bits 0-1 of the word
  uint16_t NameType;  // bits 2-4
};

// Reads the 20-byte header at p (the caller has checked that it is there).
void read_import_header(const uint8_t *p, ImportObjectHeader *h);

// An import's names and ordinal, where they lie; importName is empty with
// no bytes for an import by ordinal.
struct ImportView {
  std::string_view symbol;
  std::string_view importName;
  std::string_view dll;
  uint16_t ordinal;
  uint32_t at;
};

// The names of a short import member's data, size bytes at off of the
// input, as its Name Type gives the name to import (above).  The
// member is read with its checks whenever its names are used.
ImportView read_short_import(Span input, uint64_t off, uint64_t size);
