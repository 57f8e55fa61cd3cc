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

#include "diag.h"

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
