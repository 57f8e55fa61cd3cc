// The export readers' common interface.
//
// A reader is made by its open function from the input stream, gives the
// module name once, then passes every export, in input order, to the
// import-object writer (once per module, for the readers of libraries that
// gather several DLLs).  Bad input ends the run through fatalError.
#pragma once

#include <cstdint>
#include <cstdio>

struct import_object;

enum { READER_PREFER_ORDINAL = 1, READER_INTERNAL_NAMES = 2 };
enum { MODULE_NAME_SIZE = 261 };

class ExportReader {
public:
  virtual void destroy() { delete this; }
  // A reader of a library that gathers several DLLs gives one module per
  // DLL; moduleName and emitExports then speak of the selected one.  0
  // modules: the input holds no import at all.
  virtual uint32_t moduleCount() { return 1; }
  virtual void selectModule(uint32_t) {}
  virtual void moduleName(char *buf, int n) = 0;
  virtual void emitExports(import_object *obj) = 0;
  // About how many bytes the selected module's names will take, from the
  // input's size: the import object sizes its tables by it.
  virtual uint64_t expectedNameBytes() { return 0; }

  FILE *input = nullptr;
  int flags = 0;
  // The input's size in bytes, as the driver measured it once for the
  // run; 0 when it cannot be told (a pipe).
  uint64_t input_size = 0;

protected:
  explicit ExportReader(FILE *in) : input(in) {}
  virtual ~ExportReader() = default;
};

typedef ExportReader *(*OpenReaderFn)(FILE *);

// The owner's deleter for a reader (see owned<> in xmem.h).
inline void destroy_reader(ExportReader *r) { r->destroy(); }

ExportReader *openDefReader(FILE *fp);
ExportReader *openPeReader(FILE *fp);
ExportReader *openOmfReader(FILE *fp);
ExportReader *openCoffLibReader(FILE *fp);

// byOrdinal as every reader computes it.
static inline uint16_t reader_by_ordinal(int flags, uint16_t ordinal) {
  return (flags & READER_PREFER_ORDINAL) && ordinal != 0 ? 1 : 0;
}
