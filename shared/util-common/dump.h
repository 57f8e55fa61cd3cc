// The listing of an import object (-x): a DEF-style view of the module name
// and of every import with its import name and ordinal.  The object may
// stand alone or inside an import archive.
#pragma once

#include <cstdio>

#include "arcstub.h"

// Prints the listing of the import object at path, or of the one inside the
// archive at path, to out, and any failure to err.  Returns the exit status:
// 0 for a listing (also when single symbols were reported invalid), 1 when
// the object cannot be listed or a write to out (its final flush included)
// failed, reported as "<program>: error: standard output: write error:
// <reason>".  An exhausted heap (reported by fatalError) gives 2.  Ends
// nothing itself.
int dump_import_object_to(const char *path, FILE *out, FILE *err);

// The listing of any input: an import object or archive as above; any
// other file, or any file when `forced` names its reader, is converted in
// memory as a run would convert it (with `flags`, READER_*), and the
// archive it gives is listed, one block per DLL.  Without `forced` the
// input's extension picks the reader, as for a run.  Status as above, and
// 2 when the conversion ends in a fatal error.
int dump_exports_to(const char *path, OpenReaderFn forced, int flags, FILE *out, FILE *err);

// The -x option: the listing on standard output, failures on standard
// error, then the process ends with the status above.  path may be null.
[[noreturn]] void dump_exports(const char *path, OpenReaderFn forced, int flags);
