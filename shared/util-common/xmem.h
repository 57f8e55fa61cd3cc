// Allocation that never hands back a missing block, and the growable buffer.
//
// xmalloc and xrealloc end the run through fatalError (with the system's
// out-of-memory text) when the heap is exhausted, so no caller carries an
// out-of-memory branch.  growbuf is an exactly sized byte block that starts
// with one zero byte; the archive builder keeps its long-name table in one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Ends the run as an exhausted heap does: fatalError with the system's
// out-of-memory text.  Also for a size beyond what a table may hold.
[[noreturn]] void out_of_memory();

void *xmalloc(int32_t size);
void *xrealloc(void *p, int32_t size);
void xfree(void *p);

// Size-checked forms for callers whose sizes come from file data: a size that
// does not fit in 32 bits is treated like an exhausted heap.
void *xmalloc_n(uint64_t count, uint64_t elem);

struct growbuf {
  uint8_t *data;
  int32_t size;
};

growbuf *growbuf_new();
int32_t growbuf_reserve(growbuf *gb, int32_t n, uint8_t **out);
int32_t growbuf_size(const growbuf *gb);
uint8_t *growbuf_data(growbuf *gb);
void growbuf_free(growbuf *gb);

// The owner of a record or block that a fatal error may unwind past: the
// record's own free function releases it however the scope ends, and
// release() hands it on to whoever keeps it.
template <typename T, auto Free>
struct free_with {
  void operator()(T *p) const { Free(p); }
};
template <typename T, auto Free>
using owned = std::unique_ptr<T, free_with<T, Free>>;
