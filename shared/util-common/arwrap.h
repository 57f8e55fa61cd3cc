// Archive wrapping step: turns the import object at a path into an
// `ar` archive at the same path that holds the object as its only member,
// indexed by the object's defined non-local symbols.
#pragma once

#include "arwrite.h"

// True when the archive has been written.  False when any step fails,
// including a short read of the object and a failed flush or close of the
// archive (the data would not be all there); the driver then reports "unable to create output
// file: error generating archive contents" and removes the path.  Prints
// nothing.  std::bad_alloc from the member records, and FatalError from the
// ELF reader's or the long-name table's allocation, pass through to the
// driver; every stream this step opened is closed on the way out.
bool wrapInArchive(const char *path);

// Sets date, uid, gid and size from the file's status and answers true; false
// (record untouched) when the status cannot be read or the file is too large
// for the archive's 32-bit positions.  mode is not touched.
bool getMemberInfo(ARBuilder::MemberInfo &info, const char *path);
