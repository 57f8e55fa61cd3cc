// Archive wrapping: an `ar` archive that holds an import object as its
// only member, indexed by the object's defined non-local symbols.
//
// writeImportArchive makes it straight from the import object in memory, in
// one pass; wrapInArchive turns an object file already on disk into one.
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
// ar_mode 0 and its object's size.  False when a write fails or the archive
// would outgrow its 32-bit offsets.
bool writeImportArchive(const ImportArchiveMember *members, uint32_t count, const char *outputPath,
                        const ARBuilder::MemberInfo &owner, IBinaryRAWriter &out);

// The object file at path rewritten in place as its archive.  True when the
// archive has been written; false when any step fails, including a short
// read of the object and a failed flush or close of the archive (the data
// would not be all there).  Prints nothing.  std::bad_alloc from the member
// records, and FatalError from the ELF reader's or the long-name table's
// allocation, pass through to the caller; every stream this step opened is
// closed on the way out.  The tool itself no longer uses it: it writes the
// archive straight from the import object.
bool wrapInArchive(const char *path);

// Sets date, uid, gid and size from the file's status and answers true; false
// (record untouched) when the status cannot be read or the file is too large
// for the archive's 32-bit positions.  mode is not touched.
bool getMemberInfo(ARBuilder::MemberInfo &info, const char *path);
