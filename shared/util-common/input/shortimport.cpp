// The short import member (shortimport.h): its header and its names, each
// read with its checks where it is used, so that a member that changes
// under the run gives a clean error.
#include "shortimport.h"

#include <cstring>

#include "arformat.h"
#include "coffobject.h"
#include "diag.h"
#include "le.h"
#include "textio.h"

void read_import_header(const uint8_t *p, ImportObjectHeader *h) {
  h->Sig1 = le16(p);
  h->Sig2 = le16(p + 2);
  h->Version = le16(p + 4);
  h->Machine = le16(p + 6);
  h->TimeDateStamp = le32(p + 8);
  h->SizeOfData = le32(p + 12);
  h->OrdinalOrHint = le16(p + 16);
  h->Type = le16(p + 18) & 3;
  h->NameType = (le16(p + 18) >> 2) & 7;
}

// The names of a short import member's data, size bytes at off of the
// input, as its Name Type gives the name to import (see the top).  The
// member is read with its checks whenever its names are used.
ImportView read_short_import(Span input, uint64_t off, uint64_t size) {
  if (size < IMPORT_HEADER_SIZE || !input.has(off, size)) damaged("import member's names run past the member");
  ImportObjectHeader h;
  read_import_header(input.at(off), &h);
  if (h.SizeOfData > size - IMPORT_HEADER_SIZE) damaged("import member's names run past the member");
  const char *p = (const char *)input.at(off + IMPORT_HEADER_SIZE);
  const char *end = p + h.SizeOfData;

  std::string_view strings[3];
  int count = h.NameType == IMPORT_OBJECT_NAME_EXPORTAS ? 3 : 2;
  static const char *const missing[3] = {"import member's symbol name has no end",
                                         "import member's DLL name has no end",
                                         "import member's export name has no end"};
  for (int i = 0; i < count; i++) {
    const char *nul = p < end ? (const char *)memchr(p, 0, (size_t)(end - p)) : nullptr;
    if (!nul) damaged(missing[i]);
    strings[i] = std::string_view(p, (size_t)(nul - p));
    p = nul + 1;
  }
  ImportView v{strings[0], strings[0], strings[1], 0, (uint32_t)(off - AR_HDR_SIZE)};
  std::string_view symbol = v.symbol;
  if (symbol.empty()) damaged("import member without a symbol name");
  if (v.dll.empty()) damaged("import member without a DLL name");
  switch (h.NameType) {
  case IMPORT_OBJECT_ORDINAL:
    if (h.OrdinalOrHint == 0)
      fatalError("invalid import library: %.*s is imported by ordinal 0", shown_length(symbol), symbol.data());
    v.ordinal = h.OrdinalOrHint;
    v.importName = std::string_view();
    break;
  case IMPORT_OBJECT_NAME: break;
  case IMPORT_OBJECT_NAME_UNDECORATE:
  case IMPORT_OBJECT_NAME_NO_PREFIX:
    if (v.importName[0] == '?' || v.importName[0] == '@' || v.importName[0] == '_') v.importName.remove_prefix(1);
    if (h.NameType == IMPORT_OBJECT_NAME_UNDECORATE) v.importName = v.importName.substr(0, v.importName.find('@'));
    break;
  case IMPORT_OBJECT_NAME_EXPORTAS: v.importName = strings[2]; break;
  default:
    fatalError("invalid import library: %.*s has the unknown name type %u", shown_length(symbol), symbol.data(),
               (unsigned)h.NameType);
  }
  return v;
}
