// Archive builder.  The format is described once, in arformat.h; what this
// writer chooses within it:
//
//   "!<arch>\n", then "/" (the System V index), then "//" (a NUL, then
//   "name/\n" for every member, then '\n' up to an even size of at least
//   8), then the members, each named "/<offset into //>".

#include "arwrite.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "arformat.h"
#include "binaryio.h"
#include "diag.h"
#include "le.h"
#include "xmem.h"

namespace {

// Formats a number into exactly the field's width ("%-*d" / "%-*o"):
// left-justified, space-filled, cut to the width when longer.  By hand: an
// archive of many members has five such fields in every header.
void putNum(char *field, size_t width, long long v, bool octal) {
  unsigned base = octal ? 8 : 10;
  bool negative = !octal && v < 0;
  unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  char digits[32];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + u % base);
    u /= base;
  } while (u);
  char text[40];
  size_t len = 0;
  if (negative) text[len++] = '-';
  while (n) text[len++] = digits[--n];
  memset(field, ' ', width);
  memcpy(field, text, len < width ? len : width);
}
#define SET_DEC(field, v) putNum(field, sizeof(field), static_cast<long long>(v), false)
#define SET_OCT(field, v) putNum(field, sizeof(field), static_cast<long long>(v), true)

// A fresh header: name all spaces, "0" and spaces in each numeric field,
// ar_fmag set.
void initHeader(ArHeader &h) {
  memset(h.ar_name, ' ', sizeof h.ar_name);
  SET_DEC(h.ar_date, 0);
  SET_DEC(h.ar_uid, 0);
  SET_DEC(h.ar_gid, 0);
  SET_OCT(h.ar_mode, 0);
  SET_DEC(h.ar_size, 0);
  h.ar_fmag[0] = '`';
  h.ar_fmag[1] = '\n';
}

// Stores a literal name ("/" or "//") followed by spaces.
void setLiteralName(ArHeader &hdr, const char *name) {
  int len = static_cast<int>(strlen(name));
  ARC_ASSERT_AT(len < (int)sizeof(hdr.ar_name), 132);
  memset(hdr.ar_name, ' ', sizeof hdr.ar_name);
  memcpy(hdr.ar_name, name, static_cast<size_t>(len));
}

// Stores a long-name reference "/<offset>" followed by spaces.
void setLongNameRef(ArHeader &hdr, uint32_t offset) {
  hdr.ar_name[0] = '/';
  putNum(hdr.ar_name + 1, sizeof hdr.ar_name - 1, offset, false);
}

const uint32_t ARCHIVE_LIMIT = INT32_MAX;  // every offset in the archive is 32-bit

}  // namespace

void archiveTooLarge() { fatalError("unable to create output file: error generating archive contents\n"); }

ARBuilder::ARBuilder(IBinaryRAWriter &out) : output(out) {}

// One "\n" after a member of odd size, so the next header starts even.
void ARBuilder::padToEven(uint64_t size) {
  if (size & 1) output.write("\n", 1);
}

namespace {

// What the first pass over the members finds: the sizes of the index and
// the long-name table, and where the first member starts.
struct Layout {
  uint32_t indexCount = 0;
  uint32_t indexSize = 0;      // ar_size of "/"
  uint32_t longNamesSize = 0;  // ar_size of "//", its padding included
  uint64_t firstMember = 0;
  uint64_t archiveSize = 0;
};

// GNU ar pads "//" with '\n' to an even size of at least 8 bytes and counts
// the padding in ar_size; binutils readelf refuses a table that is odd or
// shorter ("long name table is too small").  Every other reader takes both.
uint64_t padded_long_names(uint64_t size) { return size < 8 ? 8 : size + (size & 1); }

// False when the archive would outgrow its 32-bit offsets.
bool lay_out(IARMembers &members, Layout &at) {
  uint32_t n = members.count();
  uint64_t count = 0, names = 0, longNames = 1, memberBytes = 0;  // "//" begins with a NUL
  IARMembers::Description d;
  for (uint32_t i = 0; i < n; i++) {
    members.describe(i, d);
    count += d.symbols;
    names += d.namesSize;
    longNames += d.name.size() + 2;
    memberBytes += AR_HDR_SIZE + (uint64_t)d.info.size + (d.info.size & 1);
    if (count > ARCHIVE_LIMIT / 4 || longNames > ARCHIVE_LIMIT || memberBytes > ARCHIVE_LIMIT) return false;
  }
  uint64_t index = 4 + 4 * count + names;
  if (index > ARCHIVE_LIMIT - AR_HDR_SIZE) return false;
  at.indexCount = static_cast<uint32_t>(count);
  at.indexSize = static_cast<uint32_t>(index);
  at.longNamesSize = static_cast<uint32_t>(padded_long_names(longNames));
  uint64_t pos = 8 + AR_HDR_SIZE + index;
  pos += pos & 1;
  pos += AR_HDR_SIZE + at.longNamesSize;
  at.firstMember = pos;
  at.archiveSize = pos + memberBytes;
  return at.archiveSize <= ARCHIVE_LIMIT;
}

}  // namespace

void ARBuilder::write(IARMembers &members) {
  Layout at;
  if (!lay_out(members, at)) archiveTooLarge();
  uint32_t n = members.count();
  IARMembers::Description d;
  output.expect(at.archiveSize);
  output.write("!<arch>\n", 8);

  // "/": the count, one member-header offset per name, the names.
  ArHeader hdr;
  initHeader(hdr);
  setLiteralName(hdr, "/");
  SET_DEC(hdr.ar_size, at.indexSize);
  output.write(&hdr, AR_HDR_SIZE);
  {
    BatchWriter w(output);
    uint8_t be[4];
    put_be32(be, at.indexCount);
    w.put(be, 4);
    uint64_t pos = at.firstMember;
    for (uint32_t i = 0; i < n; i++) {
      members.describe(i, d);
      put_be32(be, static_cast<uint32_t>(pos));
      for (uint32_t left = d.symbols; left > 0;) {
        uint32_t k;
        uint8_t *p = w.run(4, left, &k);
        for (uint32_t j = 0; j < k; j++) memcpy(p + 4 * j, be, 4);
        left -= k;
      }
      pos += AR_HDR_SIZE + (uint64_t)d.info.size + (d.info.size & 1);
    }
    for (uint32_t i = 0; i < n; i++) members.writeIndexNames(i, w);
    w.flush();
  }
  padToEven(at.indexSize);

  // "//": a NUL, then the members' names, each ended by "/\n", then '\n'
  // up to the padded size.
  initHeader(hdr);
  setLiteralName(hdr, "//");
  SET_DEC(hdr.ar_size, at.longNamesSize);
  output.write(&hdr, AR_HDR_SIZE);
  output.write("", 1);
  uint64_t written = 1;
  for (uint32_t i = 0; i < n; i++) {
    members.describe(i, d);
    output.write(d.name.data(), static_cast<uint32_t>(d.name.size()));
    output.write("/\n", 2);
    written += d.name.size() + 2;
  }
  for (; written < at.longNamesSize; written++) output.write("\n", 1);

  // The members, each "/<offset of its name>".
  uint32_t nameOffset = 1;
  for (uint32_t i = 0; i < n; i++) {
    members.describe(i, d);
    initHeader(hdr);
    SET_DEC(hdr.ar_date, d.info.date);
    SET_OCT(hdr.ar_mode, d.info.mode);
    SET_DEC(hdr.ar_uid, d.info.uid);
    SET_DEC(hdr.ar_gid, d.info.gid);
    setLongNameRef(hdr, nameOffset);
    SET_DEC(hdr.ar_size, d.info.size);
    output.write(&hdr, AR_HDR_SIZE);
    members.writePayload(i, output);
    padToEven(d.info.size);
    nameOffset += static_cast<uint32_t>(d.name.size()) + 2;
  }
  output.flush();
}
