// The input of a run, as one read-only span of bytes (reader.h).
//
// A regular file is mapped (mmap, or a file mapping on Windows), so its
// bytes cost no copy and no more memory than the pages a reader touches.
// Anything else (a pipe, a terminal, a device, a file that cannot be
// mapped, a file that claims no size such as those under /proc) is read
// whole into memory in blocks that double, the limit checked before each
// growth.  The span stays valid until the InputBytes is destroyed.
//
// No format that arcstub reads reaches past 4 GiB: a PE image's file
// offsets, an import library's index offsets and the import object's own
// offsets are all 32-bit.  A larger input is refused at once, before any
// reader runs.
#pragma once

#include <cstdint>
#include <cstdio>

#include "reader.h"

const uint64_t INPUT_LIMIT = 0xFFFFFFFFull;

class InputBytes {
public:
  InputBytes() = default;
  ~InputBytes();
  InputBytes(const InputBytes &) = delete;
  InputBytes &operator=(const InputBytes &) = delete;

  // Takes every byte of the open stream fp; name is the input's path for
  // the line of a mapped file cut short under the run.  A failed read or
  // an input past INPUT_LIMIT ends the run through fatalError (with the
  // file that a DiagFile names).
  void load(FILE *fp, const char *name);
  Span span() const { return Span{data, size}; }

private:
  bool map(FILE *fp, uint64_t size, const char *name);
  void readWhole(FILE *fp);

  const uint8_t *data = nullptr;
  uint64_t size = 0;
  void *mapping = nullptr;  // the mapped view, when the file is mapped
  uint8_t *heap = nullptr;  // the bytes read whole, otherwise
  char lostLine[512];       // the line for a mapped file cut short under the run
};
