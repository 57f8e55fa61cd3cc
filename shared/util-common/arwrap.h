// Archive wrapping: an `ar` archive that holds an import object as its
// only member, indexed by the object's import symbols.
//
// writeImportArchive makes it straight from the import object in memory, in
// one pass: the layout follows from the object's counts, and the object is
// streamed as the member's payload; nothing is read back.
#pragma once

#include "arwrite.h"

struct import_object;

// The archive of the import object, written front to back.  The member is
// named after the stem of outputPath (D:\out\demo_HV.a gives demo_HV) and
// carries the date, uid and gid of owner, ar_mode 0 and the object's size.
// A failed write, or an archive that would outgrow its 32-bit offsets, ends
// the run through fatalError.
void writeImportArchive(import_object *obj, const char *outputPath, const ARBuilder::MemberInfo &owner,
                        IBinaryRAWriter &out);
