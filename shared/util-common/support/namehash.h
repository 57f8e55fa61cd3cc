// A hash of a name, eight bytes at a time, for the tables that find names
// again (the import object's repeated symbols, the import library reader's
// symbols and DLLs).  Only tables in memory use it: no hash is written.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

// The 0x20 bit of every byte of w that is an ASCII capital letter.
inline uint64_t capitals(uint64_t w) {
  const uint64_t ONES = 0x0101010101010101ull;
  uint64_t low = w & (0x7F * ONES);                // no byte carries into the next below
  uint64_t fromA = low + (0x80 - 'A') * ONES;      // bit 7: the byte is 'A' or above
  uint64_t pastZ = low + (0x80 - 'Z' - 1) * ONES;  // bit 7: the byte is past 'Z'
  return (fromA & ~pastZ & ~w & 0x80 * ONES) >> 2;
}

// A hash of a name, eight bytes at a time; with `fold`, capital letters
// hash as small ones (DLL names, which Windows compares so).
inline uint32_t name_hash(std::string_view s, bool fold = false) {
  const char *p = s.data();
  size_t n = s.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  while (n) {
    uint64_t w = 0;
    size_t k = n < 8 ? n : 8;
    memcpy(&w, p, k);
    if (fold) w |= capitals(w);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
    p += k;
    n -= k;
  }
  return (uint32_t)(h ^ (h >> 29));
}
