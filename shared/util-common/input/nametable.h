// The import library reader's table of names: an open-addressed table of
// the imports by name that keeps only the imports' numbers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "namehash.h"
#include "xmem.h"

template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

// The imports by a name, each name's first: open addressing over words
// that hold an import's number and six bits of its name's hash, so that
// most probes compare no names.  A library of more than 2^26 imports (a
// gigabyte of symbols at the least) is more than the table holds.
class NameTable {
public:
  static const uint32_t NONE = UINT32_MAX;  // no import

  explicit NameTable(uint64_t n) {
    if (n >= INDEX) out_of_memory();
    uint64_t size = 64;
    while (size < n + n / 4) size *= 2;
    slots.assign((size_t)size, 0);
    mask = (uint32_t)(size - 1);
  }
  // The first import entered under the name of hash h for which same()
  // holds, or NONE; `i` is entered when none is and `add` is set.
  template <typename Same>
  uint32_t find(uint32_t h, uint32_t i, bool add, Same same) {
    uint32_t tag = (h >> 26) << 26;
    for (uint32_t k = h & mask;; k = (k + 1) & mask) {
      uint32_t slot = slots[k];
      if (slot == 0) {
        if (add) slots[k] = tag | (i + 1);
        return NONE;
      }
      if ((slot & ~INDEX) == tag && same((slot & INDEX) - 1)) return (slot & INDEX) - 1;
    }
  }

  // Enters imports 0 to n - 1 in order, each under the name whose hash is
  // hash(i), and calls found(i, first) with the first import entered under
  // the same name (same(first, i)), or NONE for a new name.  The hashes run
  // ahead of the probes, and each probe's slot is fetched meanwhile: the
  // table is larger than the caches.
  template <typename Hash, typename Same, typename Found>
  void enterAll(uint32_t n, Hash hash, Same same, Found found) {
    enum : uint32_t { AHEAD = 16 };
    uint32_t ahead[AHEAD];
    for (uint32_t i = 0; i < n + AHEAD; i++) {
      if (i >= AHEAD) {
        uint32_t k = i - AHEAD;
        found(k, find(ahead[k % AHEAD], k, true, [&](uint32_t j) { return same(j, k); }));
      }
      if (i < n) {
        uint32_t h = hash(i);
        ahead[i % AHEAD] = h;
        __builtin_prefetch(&slots[h & mask]);
      }
    }
  }
  // Empties the table for other names.
  void clear() { std::fill(slots.begin(), slots.end(), 0); }
  // The table's memory, for another use: at least n words.
  LargeVector<uint32_t> release() { return std::move(slots); }

private:
  static const uint32_t INDEX = (1u << 26) - 1;
  LargeVector<uint32_t> slots;
  uint32_t mask;
};
