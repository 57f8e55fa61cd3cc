// Archive wrapping: an `ar` archive that holds an import object as its
// only member, indexed by the object's import symbols.
//
// writeImportArchive makes it straight from the import object in memory, in
// one pass: the layout follows from the object's counts, and the object is
// streamed as the member's payload; nothing is read back.
#pragma once

#include "arwrite.h"

struct import_object;

// One import object of an archive and the DLL it imports from.
struct ImportArchiveMember {
  import_object *object;
  const char *dll;
};

// The archive of the import objects, written front to back, each a member
// with its own index names.  A lone member is named after the stem of
// outputPath (D:\out\demo_HV.a gives demo_HV); each of several after the
// stem and its DLL (demo_HV_kernel32.dll), so that every name is unique and
// shows the DLL.  Every member carries the date, uid and gid of owner,
// ar_mode 0 and its object's size.  A failed write, or an archive that would
// outgrow its 32-bit offsets, ends the run through fatalError.
void writeImportArchive(const ImportArchiveMember *members, uint32_t count, const char *outputPath,
                        const ARBuilder::MemberInfo &owner, IBinaryRAWriter &out);
