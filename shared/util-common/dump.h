// The listing of an import object (-x): a DEF-style view of the module name
// and of every import with its import name and ordinal.  The object may
// stand alone or inside an import archive.
#pragma once

#include <cstdio>

// Prints the listing of the import object at path, or of the one inside the
// archive at path, to out, and any failure to err.  Returns the exit status:
// 0 for a listing (also when single symbols were reported invalid), 1 when
// the object cannot be listed or a write to out (its final flush included)
// failed, reported as "<program>: error: write error: <reason>".  An
// exhausted heap (reported by fatalError) gives 2.  Ends nothing itself.
int dump_import_object_to(const char *path, FILE *out, FILE *err);

// The -x option: the listing on standard output, failures on standard
// error, then the process ends with the status above.  path may be null.
[[noreturn]] void dump_import_object(const char *path);
