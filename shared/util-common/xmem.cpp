// Allocation wrappers and the growable byte buffer.
//
// Sizes are signed 32-bit, as everywhere in the tool's record code; a size
// that cannot be represented (negative, or a product of file-derived counts
// past 2 GiB) is treated exactly like an exhausted heap: fatalError with the
// system's out-of-memory text.  growbuf is grown exactly, never doubled: it
// only ever holds the archive's long-name table, a few bytes per member.
#include "xmem.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diag.h"

#if defined(__linux__) && UINTPTR_MAX > 0xFFFFFFFFu
#include <sys/mman.h>
#define BIGBUF_RESERVE 1
#endif

void out_of_memory() { fatal_errno(ENOMEM); }

void *xmalloc(int32_t size) {
  if (size < 0) out_of_memory();
  void *p = malloc(size ? (size_t)size : 1);
  if (!p) out_of_memory();
  return p;
}

void *xrealloc(void *p, int32_t size) {
  if (size <= 0) out_of_memory();
  void *q = realloc(p, (size_t)size);
  if (!q) out_of_memory();
  return q;
}

void xfree(void *p) { free(p); }

void *xmalloc_n(uint64_t count, uint64_t elem) {
  if (elem && count > (uint64_t)INT32_MAX / elem) out_of_memory();
  return xmalloc((int32_t)(count * elem));
}

growbuf *growbuf_new() {
  growbuf *gb = (growbuf *)xmalloc(sizeof(growbuf));
  gb->data = (uint8_t *)xmalloc(1);
  gb->data[0] = 0;
  gb->size = 1;
  return gb;
}

int32_t growbuf_reserve(growbuf *gb, int32_t n, uint8_t **out) {
  int32_t old = gb->size;
  if (n < 0 || n > INT32_MAX - old) out_of_memory();
  if (n > 0) gb->data = (uint8_t *)xrealloc(gb->data, old + n);
  *out = gb->data + old;
  gb->size = old + n;
  return old;
}

int32_t growbuf_size(const growbuf *gb) { return gb->size; }

uint8_t *growbuf_data(growbuf *gb) { return gb->data; }

void growbuf_free(growbuf *gb) {
  if (!gb) return;
  xfree(gb->data);
  xfree(gb);
}

// ---------------------------------------------------------------------------
// bigbuf

namespace {

const uint64_t TABLE_LIMIT = INT32_MAX;  // no table of the tool passes 2 GiB - 1

#ifdef BIGBUF_RESERVE
const uint64_t HUGE_PAGE = 2u << 20;
const uint64_t LEAST_RESERVE = 64u << 20;

uint64_t round_up(uint64_t v, uint64_t to) { return (v + to - 1) / to * to; }

// Address space for four times the expected size (at least 64 MB, at most
// the limit), aligned to 2 MB and inaccessible until it is grown into;
// false where the system refuses it.  Reserved space counts against no
// memory limit until it is made writable, only against an address-space
// limit (ulimit -v), hence not the whole 2 GiB.
bool reserve(bigbuf *b, uint64_t expected) {
  if (expected > TABLE_LIMIT) expected = TABLE_LIMIT;  // a sparse file may claim exabytes
  uint64_t span = round_up(expected * 4 > LEAST_RESERVE ? expected * 4 : LEAST_RESERVE, HUGE_PAGE);
  if (span > round_up(TABLE_LIMIT, HUGE_PAGE)) span = round_up(TABLE_LIMIT, HUGE_PAGE);
  void *m = mmap(nullptr, (size_t)(span + HUGE_PAGE), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) return false;
  // Advice only: without transparent huge pages the table has 4 KB pages.
  uint8_t *start = (uint8_t *)round_up((uint64_t)(uintptr_t)m, HUGE_PAGE);
  madvise(start, (size_t)span, MADV_HUGEPAGE);
  b->mapping = m;
  b->span = span;
  b->data = start;
  b->cap = 0;
  return true;
}

void unreserve(bigbuf *b) {
  munmap(b->mapping, (size_t)(b->span + HUGE_PAGE));
  b->mapping = nullptr;
}

// Makes the reserved space writable up to need, in whole 2 MB steps (a
// step is one huge page when the system has one to give); false when need
// lies past the reservation.
bool grow_reserved(bigbuf *b, uint64_t need) {
  uint64_t to = round_up(need, HUGE_PAGE);
  if (to > b->span) return false;
  if (to > TABLE_LIMIT) to = TABLE_LIMIT;
  if (mprotect(b->data + b->cap, (size_t)(to - b->cap), PROT_READ | PROT_WRITE) != 0) out_of_memory();
  b->cap = (uint32_t)to;
  return true;
}
#endif

}  // namespace

void bigbuf_init(bigbuf *b, uint32_t initial, uint64_t expected) {
  b->data = nullptr;
  b->cap = 0;
  b->mapping = nullptr;
  b->span = 0;
  if (initial == 0) initial = 1;
#ifdef BIGBUF_RESERVE
  if (expected >= BIGBUF_LARGE && reserve(b, expected)) {
    if (grow_reserved(b, initial)) return;
    unreserve(b);
  }
#else
  (void)expected;
#endif
  b->data = (uint8_t *)xmalloc((int32_t)initial);
  b->cap = initial;
}

void bigbuf_grow(bigbuf *b, uint64_t need) {
  if (need <= b->cap) return;
  if (need > TABLE_LIMIT) out_of_memory();
  uint64_t cap = b->cap;
  while (cap < need) cap = cap * 2 > TABLE_LIMIT ? TABLE_LIMIT : cap * 2;
#ifdef BIGBUF_RESERVE
  if (b->mapping) {
    if (grow_reserved(b, need)) return;
    // Four times the guess was not enough: the table goes on as a heap
    // block.
    uint8_t *block = (uint8_t *)xmalloc((int32_t)cap);
    memcpy(block, b->data, b->cap);
    unreserve(b);
    b->data = block;
    b->cap = (uint32_t)cap;
    return;
  }
#endif
  b->data = (uint8_t *)xrealloc(b->data, (int32_t)cap);
  b->cap = (uint32_t)cap;
}

void bigbuf_free(bigbuf *b) {
#ifdef BIGBUF_RESERVE
  if (b->mapping) {
    unreserve(b);
    b->data = nullptr;
    return;
  }
#endif
  xfree(b->data);
  b->data = nullptr;
}

// ---------------------------------------------------------------------------
// stream blocks

namespace {

#ifdef BIGBUF_RESERVE
enum { STREAM_SLOTS = (int)(HUGE_PAGE / STREAM_BLOCK_MAX) };
uint8_t *stream_page;  // made once, kept for the process
bool stream_taken[STREAM_SLOTS];
#endif

}  // namespace

void stream_blocks_prepare(int64_t input_size) {
#ifdef BIGBUF_RESERVE
  if (stream_page || input_size < (int64_t)BIGBUF_LARGE) return;
  // Twice the page's size, so that an aligned page lies inside; the rest
  // is never touched and costs no memory.
  void *m = mmap(nullptr, (size_t)(2 * HUGE_PAGE), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return;
  stream_page = (uint8_t *)round_up((uint64_t)(uintptr_t)m, HUGE_PAGE);
  madvise(stream_page, (size_t)HUGE_PAGE, MADV_HUGEPAGE);  // advice only, as for the tables
#else
  (void)input_size;
#endif
}

uint8_t *stream_block_new(uint32_t size) {
  if (size > STREAM_BLOCK_MAX) out_of_memory();
#ifdef BIGBUF_RESERVE
  if (stream_page)
    for (int i = 0; i < STREAM_SLOTS; i++)
      if (!stream_taken[i]) {
        stream_taken[i] = true;
        return stream_page + (size_t)i * STREAM_BLOCK_MAX;
      }
#endif
  return (uint8_t *)xmalloc((int32_t)size);
}

void stream_block_free(uint8_t *block) {
#ifdef BIGBUF_RESERVE
  if (stream_page && block >= stream_page && block < stream_page + HUGE_PAGE) {
    stream_taken[(block - stream_page) / STREAM_BLOCK_MAX] = false;
    return;
  }
#endif
  xfree(block);
}
