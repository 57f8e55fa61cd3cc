// Fuzz target: the symbol collection and the archive builder on arbitrary
// bytes taken as a member, the archive written into memory.
//
// When the step reports success the archive is read back by hand and must
// hold what was asked: the "!<arch>\n" magic, an index "/" whose count is the
// number of defined non-local symbols the collection found and whose offsets
// all lead to the one member's header, the long-name table "//", and the
// member itself with the input's bytes unchanged.
#include <new>
#include <string>
#include <vector>

#include "arwrite.h"
#include "binaryio.h"
#include "elfmisc.h"
#include "fuzz_common.h"

namespace {

uint32_t be32(const std::string &s, size_t off) {
  if (off + 4 > s.size()) abort();
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data()) + off;
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// The decimal size field of the member header at off, checked for its
// terminator "`\n"; answers the offset of the member's data.
size_t member(const std::string &ar, size_t off, const char *name, uint64_t *size) {
  if (off + 60 > ar.size() || ar.compare(off + 58, 2, "`\n") != 0) abort();
  if (name && ar.compare(off, strlen(name), name) != 0) abort();
  *size = strtoull(ar.substr(off + 48, 10).c_str(), nullptr, 10);
  if (off + 60 + *size > ar.size()) abort();
  return off + 60;
}

size_t even(size_t off) { return off + (off & 1); }

void check_archive(const std::string &ar, const uint8_t *data, size_t size, size_t indexed) {
  if (ar.compare(0, 8, "!<arch>\n") != 0) abort();
  uint64_t indexSize, namesSize, memberSize;
  size_t index = member(ar, 8, "/ ", &indexSize);
  if (be32(ar, index) != indexed) abort();
  size_t names = member(ar, even(index + indexSize), "//", &namesSize);
  size_t header = even(names + namesSize);
  size_t body = member(ar, header, "/", &memberSize);
  if (memberSize != size || ar.compare(body, size, reinterpret_cast<const char *>(data), size) != 0) abort();
  for (size_t i = 0; i < indexed; i++)
    if (be32(ar, index + 4 + 4 * i) != header) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // What the index must list: the collection's defined symbols.
  std::vector<MiscSym::SymWithLinkage> symbols;
  bool collected = false;
  try {
    collected = MiscSym::collectSymbols(fuzz::open_bytes(data, size), symbols);
  } catch (const FatalError &) {
  } catch (const std::bad_alloc &) {
  }
  if (!collected) return 0;  // no archive without a symbol table
  size_t indexed = 0;
  for (const MiscSym::SymWithLinkage &s : symbols)
    if (s.linkage != MiscSym::Linkage::Undefined) indexed++;

  MemoryWriter out;
  BinaryMemoryReader source(data, static_cast<uint32_t>(size));
  PayloadWriter payload(source);
  ARBuilder builder(out);
  ARBuilder::MemberInfo info = {0, 0, 0, 0, static_cast<uint32_t>(size)};
  builder.addMember("member", info, payload, std::move(symbols));
  if (!builder.finish()) abort();  // memory takes every byte
  check_archive(out.bytes, data, size, indexed);
  return 0;
}
