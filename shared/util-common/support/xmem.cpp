// Exhausted memory, the stream blocks and the large blocks.
//
// A block that cannot be had, or a size beyond what a table may hold, ends
// the run as an exhausted heap does: fatalError with the system's
// out-of-memory text.
#include "xmem.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diag.h"

#if defined(__linux__) && UINTPTR_MAX > 0xFFFFFFFFu
#include <sys/mman.h>
#define STREAM_PAGE 1
#endif

void out_of_memory() { fatal_errno(ENOMEM); }

// ---------------------------------------------------------------------------
// stream blocks

namespace {

#ifdef STREAM_PAGE
const uint64_t HUGE_PAGE = 2u << 20;

uint64_t round_up(uint64_t v, uint64_t to) { return (v + to - 1) / to * to; }

enum { STREAM_SLOTS = (int)(HUGE_PAGE / STREAM_BLOCK_MAX) };
uint8_t *stream_page;  // made once, kept for the process
bool stream_taken[STREAM_SLOTS];
#endif

}  // namespace

void stream_blocks_prepare(int64_t input_size) {
#ifdef STREAM_PAGE
  if (stream_page || input_size < (int64_t)LARGE_INPUT) return;
  // Twice the page's size, so that an aligned page lies inside; the rest
  // is never touched and costs no memory.
  void *m = mmap(nullptr, (size_t)(2 * HUGE_PAGE), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return;
  stream_page = (uint8_t *)round_up((uint64_t)(uintptr_t)m, HUGE_PAGE);
  madvise(stream_page, (size_t)HUGE_PAGE, MADV_HUGEPAGE);  // advice only: without huge pages, 4 KB pages
#else
  (void)input_size;
#endif
}

uint8_t *stream_block_new(uint32_t size) {
  if (size > STREAM_BLOCK_MAX) out_of_memory();
#ifdef STREAM_PAGE
  if (stream_page)
    for (int i = 0; i < STREAM_SLOTS; i++)
      if (!stream_taken[i]) {
        stream_taken[i] = true;
        return stream_page + (size_t)i * STREAM_BLOCK_MAX;
      }
#endif
  void *p = malloc(size ? size : 1);
  if (!p) out_of_memory();
  return static_cast<uint8_t *>(p);
}

void stream_block_free(uint8_t *block) {
#ifdef STREAM_PAGE
  if (stream_page && block >= stream_page && block < stream_page + HUGE_PAGE) {
    stream_taken[(block - stream_page) / STREAM_BLOCK_MAX] = false;
    return;
  }
#endif
  free(block);
}

// ---------------------------------------------------------------------------
// large blocks

void *large_block_new(size_t bytes) {
#ifdef STREAM_PAGE
  if (bytes >= LARGE_BLOCK) {
    // Twice a huge page more than asked, so that an aligned start lies
    // inside; its offset is kept in the word before the block.
    size_t span = (size_t)round_up(bytes, HUGE_PAGE) + HUGE_PAGE;
    void *m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) out_of_memory();
    uint8_t *start = (uint8_t *)round_up((uint64_t)(uintptr_t)m + 1, HUGE_PAGE);
    madvise(start, (size_t)round_up(bytes, HUGE_PAGE), MADV_HUGEPAGE);  // advice only
    // The mapping's start and length, in the first page before the block.
    uintptr_t *note = (uintptr_t *)start - 2;
    note[0] = (uintptr_t)m;
    note[1] = span;
    return start;
  }
#endif
  void *p = malloc(bytes ? bytes : 1);
  if (!p) out_of_memory();
  return p;
}

void large_block_free(void *p, size_t bytes) {
  if (!p) return;
#ifdef STREAM_PAGE
  if (bytes >= LARGE_BLOCK) {
    uintptr_t *note = (uintptr_t *)p - 2;
    munmap((void *)note[0], (size_t)note[1]);
    return;
  }
#else
  (void)bytes;
#endif
  free(p);
}
