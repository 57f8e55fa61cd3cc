// A run of bytes that lie in memory for the whole run: the input, a part of
// it, or bytes a test or a fuzz target hands over.
//
// The bytes may change under the run while it reads them: a mapped file
// stays open to other programs, and a mapping does not shield the run from
// their writes.  So a value is read from the span once, at the moment it is
// used, through the checked reads below, and never read again to be used
// after a check of an earlier reading: a name is measured once and then
// used by its length, never by looking for its NUL a second time.
#pragma once

#include <cstdint>
#include <cstring>

#include "le.h"

// A run of bytes: the input, or a part of it.
struct Span {
  const uint8_t *data = nullptr;
  uint64_t size = 0;

  // Whether the n bytes at off lie wholly inside.
  bool has(uint64_t off, uint64_t n) const { return off <= size && n <= size - off; }
  const uint8_t *at(uint64_t off) const { return data + off; }
  // The n bytes at off, which the caller has checked with has().
  Span sub(uint64_t off, uint64_t n) const { return Span{data + off, n}; }

  // Checked reads: false when the field does not lie wholly inside.
  bool le16At(uint64_t off, uint16_t *v) const {
    if (!has(off, 2)) return false;
    *v = le16(data + off);
    return true;
  }
  bool le32At(uint64_t off, uint32_t *v) const {
    if (!has(off, 4)) return false;
    *v = le32(data + off);
    return true;
  }
  // The NUL-terminated string at off: true with its length, the NUL not
  // counted, when it starts and ends inside.
  bool stringAt(uint64_t off, uint64_t *len) const {
    if (off >= size) return false;
    const void *nul = memchr(data + off, 0, (size_t)(size - off));
    if (!nul) return false;
    *len = (uint64_t)((const uint8_t *)nul - (data + off));
    return true;
  }
  // The length of the bytes at off up to the first NUL or the span's end
  // (0 at or past the end): a name measured again where it is used.
  uint64_t textLength(uint64_t off) const {
    if (off >= size) return 0;
    const void *nul = memchr(data + off, 0, (size_t)(size - off));
    return nul ? (uint64_t)((const uint8_t *)nul - (data + off)) : size - off;
  }
};
