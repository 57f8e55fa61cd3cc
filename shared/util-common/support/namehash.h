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

// The last 1 to 8 bytes of a name of `size` bytes, the k at p, as one
// word with the bytes in order from its low end and zeros above, read with
// whole loads that stay inside the name: a word put together byte by byte
// on the stack would make its load wait for every narrow store.  The
// name's last bytes stay at the low end, where the hash's last round
// carries them into every bit of the hash.
inline uint64_t last_word(const char *p, size_t k, size_t size) {
  if (size >= 8) {
    uint64_t w;
    memcpy(&w, p + k - 8, 8);  // overlaps the word before, inside the name
    return w >> (8 * (8 - k));
  }
  if (k >= 4) {
    uint32_t lo, hi;
    memcpy(&lo, p, 4);
    memcpy(&hi, p + k - 4, 4);
    return lo | ((uint64_t)hi >> (8 * (8 - k))) << 32;
  }
  return (uint64_t)(uint8_t)p[0] | (uint64_t)(uint8_t)p[k / 2] << (8 * (k / 2)) |
         (uint64_t)(uint8_t)p[k - 1] << (8 * (k - 1));
}

// A hash of a name, eight bytes at a time; with `fold`, capital letters
// hash as small ones (DLL names, which Windows compares so).
inline uint32_t name_hash(std::string_view s, bool fold = false) {
  const char *p = s.data();
  size_t n = s.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  auto mix = [&](uint64_t w) {
    if (fold) w |= capitals(w);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  };
  for (; n > 8; p += 8, n -= 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    mix(w);
  }
  if (n) mix(last_word(p, n, s.size()));
  // A round carries a word's high bytes only into the high bits: the last
  // word's are brought down and spread over every bit (a 64-bit finalizer
  // of the MurmurHash3 kind), so that names that differ only there (the
  // last digits of numbered names) still fall into different slots.
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return (uint32_t)h;
}
