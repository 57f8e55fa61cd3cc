// OMF import-definition reader.
//
// An OMF object is a sequence of records: a type byte, a 16-bit record
// length, the record's fields and a checksum byte.  An import library in OMF
// form is a THEADR (0x80) followed by COMENT records (0x88) of class 0xA0,
// subtype 0x01 (IMPDEF), each of which defines one import:
//
//   ordinal flag (byte), internal name, module name (counted strings),
//   then a 16-bit ordinal when the flag is not 0, else the entry name.
//
// A counted string is a length byte (0..255) and that many bytes.  A MODEND
// (0x8A) or MODEND32 (0x8B) record, or the end of the file between records,
// ends the definitions; whatever follows it is never looked at.  The COMENT
// record length is not trusted: the next record is taken to start right
// after the checksum byte behind the definition's last field, and checksums
// are not verified.  A record cut short by the end of the file is an error,
// and so is a file without a single definition: it has nothing to import.
// The module is the first definition's.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "reader.h"
#include "diag.h"
#include "importobj.h"
#include "le.h"

namespace {

enum : uint8_t {
  THEADR = 0x80,
  COMENT = 0x88,
  MODEND = 0x8A,
  MODEND32 = 0x8B,
  COMENT_CLASS_OMF_EXTENSION = 0xA0,
  OMF_EXT_IMPDEF = 0x01,
};

// The fields of one IMPDEF comment, its counted strings where they lie in
// the input.
struct ImpDef {
  uint8_t ordinalFlag;
  std::string_view internal_name;
  std::string_view module_name;
  std::string_view entry_name;
  uint16_t ordinal;
};

// A cursor over the records, front to back; every read checks that its
// bytes are there.
struct Cursor {
  Span in;
  uint64_t pos = 0;

  bool atEnd() const { return pos >= in.size; }
  void need(uint64_t n) const {
    if (!in.has(pos, n)) unexpected_eof();
  }
  uint8_t u8() {
    need(1);
    return in.data[pos++];
  }
  uint16_t u16() {
    need(2);
    uint16_t v = le16(in.at(pos));
    pos += 2;
    return v;
  }
  std::string_view counted() {
    uint8_t len = u8();
    need(len);
    std::string_view c((const char *)in.at(pos), len);
    pos += len;
    return c;
  }
  void skip(uint64_t n) {
    need(n);
    pos += n;
  }
};

// This message and the two of read_impdef end in a newline of their own, so
// the fatal-error line is followed by an empty one: kept, as callers and
// scripts match the output line for line.
void read_theadr(Cursor &c) {
  if (c.atEnd() || c.u8() != THEADR) fatalError("expected THEADR\n");
  c.skip(c.u16());
}

// The next import definition; false at MODEND, MODEND32 or the end of the
// file.
bool read_impdef(Cursor &c, ImpDef *d) {
  if (c.atEnd()) return false;
  uint8_t type = c.u8();
  if (type == MODEND || type == MODEND32) return false;
  if (type != COMENT) fatalError("expected COMENT\n");
  c.u16();    // record length: not used
  c.skip(1);  // comment type
  uint8_t cls = c.u8();
  uint8_t subtype = c.u8();
  if (cls != COMENT_CLASS_OMF_EXTENSION || subtype != OMF_EXT_IMPDEF) fatalError("expected an IMPDEF record\n");

  d->ordinalFlag = c.u8();
  d->internal_name = c.counted();
  d->module_name = c.counted();
  if (d->ordinalFlag) {
    d->ordinal = c.u16();
    d->entry_name = std::string_view();
  } else {
    d->ordinal = 0;
    d->entry_name = c.counted();
  }
  c.skip(1);  // checksum
  return true;
}

class OmfExportReader : public ExportReader {
public:
  explicit OmfExportReader(Span in) : ExportReader(in) {}
  void moduleName(char *buf, int n) override;
  // A definition's place is the offset of its COMENT record.
  void placeText(uint32_t at, char *buf, size_t cap) override {
    snprintf(buf, cap, " (record at offset 0x%x)", (unsigned)at);
  }
  void emitExports(import_object *obj) override;

private:
  std::string_view module;  // the first definition's
};

void OmfExportReader::moduleName(char *buf, int cap) {
  // The caller's buffer holds any counted string.
  ARC_ASSERT(cap > 255);
  memcpy(buf, module.data(), module.size());
  buf[module.size()] = 0;
}

void OmfExportReader::emitExports(import_object *obj) {
  Cursor c{input};
  read_theadr(c);
  ImpDef def;
  bool first = true;
  for (uint64_t at = c.pos; read_impdef(c, &def); at = c.pos) {
    if (flags & READER_INTERNAL_NAMES) fatalError("-i not supported with object files");
    if (first) module = def.module_name;
    first = false;
    import_object_add_n(obj, reader_by_ordinal(flags, def.ordinal), def.ordinal, def.internal_name.data(),
                        def.internal_name.size(), def.entry_name.data(), def.entry_name.size(), (uint32_t)at);
  }
  if (first) fatalError("no import definitions");
}

}  // namespace

ExportReader *openOmfReader(Span in) { return new OmfExportReader(in); }
