// Allocation that never hands back a missing block, and the growable buffers.
//
// xmalloc and xrealloc end the run through fatalError (with the system's
// out-of-memory text) when the heap is exhausted, so no caller carries an
// out-of-memory branch.  growbuf is an exactly sized byte block that starts
// with one zero byte; the archive builder keeps its long-name table in one.
// bigbuf is the block of a table that may grow to megabytes (the import
// object's names and records, a DLL's export data).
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

// A table's block.  Its owner says how large it expects the table to grow
// (the reader knows it from its input's size); a table expected to pass
// BIGBUF_LARGE bytes is, on 64-bit Linux, given address space for four
// times that up front and grows in place there, 2 MB at a time, on 2 MB
// pages where the system has them (past the reservation it goes on as a
// heap block).  A page fault costs the same for 4 KB as for 2 MB, and under
// some virtual machines a fault of a fresh page costs 10 to 15
// microseconds: the 700 faults of a 3 MB table cost more than the rest of
// a run.  Every other table is a heap block that doubles.  The bytes past
// the used part are unset.
enum : uint32_t { BIGBUF_LARGE = 1u << 20 };

struct bigbuf {
  uint8_t *data;
  uint32_t cap;   // bytes that may be written at data
  void *mapping;  // the reserved address space, or null for a heap block
  uint64_t span;  // the reserved bytes from data on
};

// An empty table with room for initial bytes (at least 1).
void bigbuf_init(bigbuf *b, uint32_t initial, uint64_t expected);
// Makes room for need bytes in all; the table may move.  Past 2 GiB - 1
// the run ends as an exhausted heap does.
void bigbuf_grow(bigbuf *b, uint64_t need);
// Also takes a zeroed bigbuf, never initialised.
void bigbuf_free(bigbuf *b);

// The run's stream blocks: the blocks, up to STREAM_BLOCK_MAX bytes each,
// through which a reader takes its input and a BatchWriter gathers the
// output.  Once stream_blocks_prepare has seen an input of BIGBUF_LARGE
// bytes or more, on 64-bit Linux, they lie together on one 2 MB page made
// for the process (one fault, where each block's sixteen 4 KB pages would
// cost one each); otherwise, or when that page's blocks are all taken, a
// block is a heap block.  The bytes of a new block are unset.
enum : uint32_t { STREAM_BLOCK_MAX = 1u << 17 };

void stream_blocks_prepare(int64_t input_size);
uint8_t *stream_block_new(uint32_t size);
// Also takes null.
void stream_block_free(uint8_t *block);

// The owner of a record or block that a fatal error may unwind past: the
// record's own free function releases it however the scope ends, and
// release() hands it on to whoever keeps it.
template <typename T, auto Free>
struct free_with {
  void operator()(T *p) const { Free(p); }
};
template <typename T, auto Free>
using owned = std::unique_ptr<T, free_with<T, Free>>;
