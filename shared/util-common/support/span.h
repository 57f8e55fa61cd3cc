// A run of bytes that lie in memory for the whole run: the input, a part of
// it, or bytes a test or a fuzz target hands over.  Every offset is checked
// with has() before the bytes are read.
#pragma once

#include <cstdint>

// A run of bytes: the input, or a part of it.
struct Span {
  const uint8_t *data = nullptr;
  uint64_t size = 0;

  // Whether the n bytes at off lie wholly inside.
  bool has(uint64_t off, uint64_t n) const { return off <= size && n <= size - off; }
  const uint8_t *at(uint64_t off) const { return data + off; }
  // The n bytes at off, which the caller has checked with has().
  Span sub(uint64_t off, uint64_t n) const { return Span{data + off, n}; }
};
