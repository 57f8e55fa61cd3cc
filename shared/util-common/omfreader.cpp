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
// (0x8A) or MODEND32 (0x8B) record, or the end of the file, ends the
// definitions; whatever follows it is never looked at.  The COMENT record
// length is not trusted: the next record is taken to start right after the
// checksum byte behind the definition's last field, and checksums are not
// verified.  Skips are relative seeks whose result is ignored, so a skip
// past the end of the file shows only as the end at the next read.
//
// The stream is read twice from the start: once for the module name (the
// first definition's) and once for the exports.
#include <cerrno>
#include <cstring>

#include "arcstub.h"
#include "diag.h"
#include "importobj.h"
#include "le.h"
#include "textio.h"

namespace {

enum : uint8_t {
  THEADR = 0x80,
  COMENT = 0x88,
  MODEND = 0x8A,
  MODEND32 = 0x8B,
  COMENT_CLASS_OMF_EXTENSION = 0xA0,
  OMF_EXT_IMPDEF = 0x01,
};

// The fields of one IMPDEF comment.
struct ImpDef {
  uint8_t ordinalFlag;
  char internal_name[257];
  char module_name[257];
  char entry_name[257];
  uint16_t ordinal;
};

// Every read must deliver all its bytes; a short one ends the run with the
// system's text for the read's own error, or says that the file ended.
void read_exact(FILE *fp, void *buf, size_t n) {
  errno = 0;
  if (fread(buf, 1, n, fp) != n) fatal_errno(read_error(fp));
}

uint8_t read_u8(FILE *fp) {
  uint8_t b;
  read_exact(fp, &b, 1);
  return b;
}

uint16_t read_u16(FILE *fp) {
  uint8_t b[2];
  read_exact(fp, b, 2);
  return le16(b);
}

// A counted string into a 257-byte buffer, NUL-terminated.
void read_counted(FILE *fp, char *buf) {
  uint8_t len = read_u8(fp);
  read_exact(fp, buf, len);
  buf[len] = 0;
}

void skip(FILE *fp, long n) { (void)fseek(fp, n, SEEK_CUR); }

void read_theadr(FILE *fp) {
  errno = 0;
  int type = fgetc(fp);
  if (type == EOF && ferror(fp)) fatal_errno(read_error(fp));
  // This message and the two of read_impdef end in a newline of their own,
  // so the fatal-error line is followed by an empty one: kept, as callers
  // and scripts match the output line for line.
  if (type != THEADR) fatalError("expected THEADR\n");
  skip(fp, read_u16(fp));
}

// The next import definition; false at MODEND, MODEND32 or the end of the
// file.
bool read_impdef(FILE *fp, ImpDef *d) {
  errno = 0;
  int type = fgetc(fp);
  if (type == EOF || type == MODEND || type == MODEND32) {
    if (type == EOF && ferror(fp)) fatal_errno(read_error(fp));
    return false;
  }
  if (type != COMENT) fatalError("expected COMENT\n");
  read_u16(fp);  // record length: not used
  skip(fp, 1);   // comment type
  uint8_t cls = read_u8(fp);
  uint8_t subtype = read_u8(fp);
  if (cls != COMENT_CLASS_OMF_EXTENSION || subtype != OMF_EXT_IMPDEF) fatalError("expected an IMPDEF record\n");

  d->ordinalFlag = read_u8(fp);
  read_counted(fp, d->internal_name);
  read_counted(fp, d->module_name);
  if (d->ordinalFlag) {
    d->ordinal = read_u16(fp);
    d->entry_name[0] = 0;
  } else {
    d->ordinal = 0;
    read_counted(fp, d->entry_name);
  }
  skip(fp, 1);  // checksum
  return true;
}

class OmfExportReader : public ExportReader {
public:
  explicit OmfExportReader(FILE *in) : ExportReader(in) {}
  void moduleName(char *buf, int n) override;
  void emitExports(import_object *obj) override;
  // The names are most of an object of import definitions.
  uint64_t expectedNameBytes() override { return input_size; }

private:
  ImpDef def{};  // the definition being passed; its names are reused per export
};

// The first definition's module name; a file without one gives "".
void OmfExportReader::moduleName(char *buf, int cap) {
  // The caller's buffer must hold any counted string.
  using internal_name = decltype(def.internal_name);
  const size_t n = cap > 0 ? static_cast<size_t>(cap) : 0;
  ARC_ASSERT(n >= sizeof(internal_name));
  long start = ftell(input);
  read_theadr(input);
  buf[0] = 0;
  if (read_impdef(input, &def)) {
    bool fits = copy_string_to(buf, cap, def.module_name);
    ARC_ASSERT(fits);  // a counted string always does
  }
  fseek(input, start, SEEK_SET);
}

void OmfExportReader::emitExports(import_object *obj) {
  read_theadr(input);
  while (read_impdef(input, &def)) {
    if (flags & READER_INTERNAL_NAMES) fatalError("-i not supported with object files");
    import_object_add(obj, reader_by_ordinal(flags, def.ordinal), def.ordinal, def.internal_name, def.entry_name);
  }
}

}  // namespace

ExportReader *openOmfReader(FILE *fp) { return new OmfExportReader(fp); }
