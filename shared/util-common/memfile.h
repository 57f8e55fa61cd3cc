// A stdio stream over bytes in memory, for the readers that take a FILE:
// the listing of an archive that a run made in memory (-x on an input that
// is not an import object).
#pragma once

#include <cstddef>
#include <cstdio>

// A stream that reads the n bytes at data (which must outlive it) from
// offset 0 and can seek, closed with fclose; null with errno set when it
// cannot be made.  On POSIX systems fmemopen; on Windows, where the C
// runtime has none, a temporary file that is deleted when it is closed.
FILE *memfile_open(const void *data, size_t n);
