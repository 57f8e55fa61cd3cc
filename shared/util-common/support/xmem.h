// Exhausted memory, the run's stream blocks, the allocator of large
// tables and the owner of a C-style record.
//
// Every allocation here ends the run through fatalError (with the system's
// out-of-memory text) when the heap is exhausted, so no caller carries an
// out-of-memory branch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Ends the run as an exhausted heap does: fatalError with the system's
// out-of-memory text.  Also for a size beyond what a table may hold.
[[noreturn]] void out_of_memory();

// An input of this size or more makes the stream blocks share one 2 MB page.
enum : uint32_t { LARGE_INPUT = 1u << 20 };

// The run's stream blocks: the blocks, up to STREAM_BLOCK_MAX bytes each,
// through which a BatchWriter gathers the output.  Once
// stream_blocks_prepare has seen an input of LARGE_INPUT bytes or more, on
// 64-bit Linux, they lie together on one 2 MB page made for the process
// (one fault, where each block's sixteen 4 KB pages would cost one each:
// under some virtual machines a fault of a fresh page costs as much as
// writing it); otherwise, or when that page's blocks are all taken, a block
// is a heap block.  The bytes of a new block are unset.
enum : uint32_t { STREAM_BLOCK_MAX = 1u << 18 };

void stream_blocks_prepare(int64_t input_size);
uint8_t *stream_block_new(uint32_t size);
// Also takes null.
void stream_block_free(uint8_t *block);

// An allocator for the standard containers of tables that may grow to
// megabytes (the import object's records): a block of LARGE_BLOCK bytes or
// more is, on 64-bit Linux, a mapping of its own advised onto 2 MB pages,
// so that filling it costs a fault per 2 MB rather than per 4 KB (sixty-four
// faults of fresh 4 KB pages cost more than clearing a 2 MB page); a smaller
// one comes from the heap.  Exhaustion ends the run as out_of_memory does.
enum : uint32_t { LARGE_BLOCK = 1u << 18 };
void *large_block_new(size_t bytes);
void large_block_free(void *p, size_t bytes);

template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U> &) {}
  T *allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) out_of_memory();
    return static_cast<T *>(large_block_new(n * sizeof(T)));
  }
  void deallocate(T *p, size_t n) { large_block_free(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const LargeAllocator<U> &) const {
    return true;
  }
  template <typename U>
  bool operator!=(const LargeAllocator<U> &) const {
    return false;
  }
};

// The owner of a record or block that a fatal error may unwind past: the
// record's own free function releases it however the scope ends, and
// release() hands it on to whoever keeps it.
template <typename T, auto Free>
struct free_with {
  void operator()(T *p) const { Free(p); }
};
template <typename T, auto Free>
using owned = std::unique_ptr<T, free_with<T, Free>>;
