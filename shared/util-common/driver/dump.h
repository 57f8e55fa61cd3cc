// The listing of an import object (-x): a DEF-style view of the module name
// and of every import with its import name and ordinal.  The object may
// stand alone or inside an import archive.
#pragma once

#include <cstdio>

#include "reader.h"

class TextWriter;

// Prints the listing of the import object at path, or of the one inside the
// archive at path, to out, and any failure to err.  Returns the exit status:
// 0 for a listing (also when single symbols were reported invalid), 1 when
// the object cannot be listed or a write to out (its final flush included)
// failed, reported as "<program>: error: standard output: write error:
// <reason>".  An exhausted heap (reported by fatalError) gives 2.  Ends
// nothing itself.
int dump_import_object_to(const char *path, FILE *out, FILE *err);

// How -x converts an input that is no import object: the reader that the
// options force (null: the input's extension picks it, as for a run), the
// reader flags (READER_*) and -D's DLL name.
struct ExportsRequest {
  OpenReaderFn reader = nullptr;
  int flags = 0;
  const char *dll_name = nullptr;
};

// The listing of any input: an import object or archive as above; any
// other file, or any file whose reader is forced, is converted in memory as
// a run would convert it, and the archive it gives is listed, one block per
// DLL.  Status as above, and 2 when the conversion ends in a fatal error.
int dump_exports_to(const char *path, const ExportsRequest &what, FILE *out, FILE *err);

// The -x step of the driver: the listing of any input, as above, through
// out, with the warnings about single symbols on err.  A failure goes on
// to the caller's recovery point with its status.  path is never null.
void dump_exports(const char *path, const ExportsRequest &what, TextWriter &out, FILE *err);
