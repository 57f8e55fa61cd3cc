// The export readers' common interface, and the input they all read.
//
// The run hands every reader the whole input as one read-only span of
// bytes that stays valid for the whole run (input.h makes it: a mapped file,
// or the bytes of a pipe read whole).  A reader reads by offset within the
// span, every offset and length checked against its end, names the module,
// then passes every export, in input order, to the import-object writer
// (once per module, for the reader of libraries that gather several DLLs).
// Names passed to the writer may point into the span or into the reader's
// own tables: both outlive the writer.  Bad input ends the run through
// fatalError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "span.h"

struct import_object;

// -f, -i, -s.  READER_ENTRY_NAMES (-s) reads a DEF file as the DLL's own:
// `a = b` is the export a, implemented by b, and imports a.
enum { READER_PREFER_ORDINAL = 1, READER_INTERNAL_NAMES = 2, READER_ENTRY_NAMES = 4 };
enum { MODULE_NAME_SIZE = 261 };

class ExportReader {
public:
  virtual ~ExportReader() = default;
  // A reader of a library that gathers several DLLs gives one module per
  // DLL; moduleName and emitExports then speak of the selected one.  0
  // modules: the input holds nothing to import.
  virtual uint32_t moduleCount() { return 1; }
  virtual void selectModule(uint32_t) {}
  virtual void moduleName(char *buf, int n) = 0;
  virtual void emitExports(import_object *obj) = 0;
  // How many exports the selected module holds, when the reader knows it
  // before it passes them (0: unknown): the import object sizes its table.
  virtual uint64_t expectedExports() { return 0; }
  // What the modules' exports come to in all, for a reader of several
  // modules that knows it before any module's exports are passed: their
  // count; their symbols' bytes and the bytes of the import names that
  // differ from their symbols, each with a NUL; how many have an ordinal
  // or such an import name; and the module names' bytes.  A foresight,
  // not a promise: the objects leave a symbol that a module repeats out,
  // and the input may change under the run.  False: the reader does not
  // know.
  struct Totals {
    uint64_t exports;
    uint64_t symbolBytes;
    uint64_t importBytes;
    uint64_t entries;
    uint64_t moduleNameBytes;
  };
  virtual bool totals(Totals &) { return false; }
  // The words that follow the input's name for the place the reader gave
  // an export (import_object_add): ":LINE" for a text, " (WHAT N)" for a
  // binary file.
  virtual void placeText(uint32_t place, char *buf, size_t cap) = 0;

  Span input;
  int flags = 0;
  const char *dll_name = nullptr;  // -D: the DLL that a DEF file's exports come from

protected:
  explicit ExportReader(Span in) : input(in) {}
};

typedef ExportReader *(*OpenReaderFn)(Span);

ExportReader *openDefReader(Span in);
// Whether a name is spelled as a word of the DEF language (a keyword, or
// BASE of the LIBRARY line), in any case: one that a DEF file must quote
// for it to read back as a name.
bool def_is_keyword(std::string_view name);
ExportReader *openPeReader(Span in);
ExportReader *openOmfReader(Span in);
ExportReader *openCoffLibReader(Span in);

// byOrdinal as every reader computes it.
static inline uint16_t reader_by_ordinal(int flags, uint16_t ordinal) {
  return (flags & READER_PREFER_ORDINAL) && ordinal != 0 ? 1 : 0;
}
