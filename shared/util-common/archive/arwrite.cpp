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

ARBuilder::ARBuilder(IBinaryRAWriter &out) : output(out), longNames(1, '\0') {}

ARBuilder::~ARBuilder() = default;

void ARBuilder::addMember(const char *name, const MemberInfo &info, IARMemberPayloadWriter &payload,
                          const IARIndexNames &index) {
  members.emplace_back();
  Member &m = members.back();
  // Into the long-name table at once: the name is all that is kept of it.
  size_t len = strlen(name);
  if (longNames.size() + len + 2 > ARCHIVE_LIMIT) archiveTooLarge();
  m.nameOffset = static_cast<uint32_t>(longNames.size());
  longNames.append(name, len);
  longNames += "/\n";
  m.info = info;
  m.payload = &payload;
  m.index = &index;
  m.headerOffset = 0;
}

// The index's size, the long-name table and every member's offset, before
// a byte is written.  False when the archive would outgrow its offsets.
bool ARBuilder::layOut() {
  uint64_t count = 0, names = 0;
  for (const Member &m : members) {
    count += m.index->count();
    names += m.index->size();
  }
  if (count > ARCHIVE_LIMIT / 4) return false;
  uint64_t index = 4 + 4 * count + names;
  if (index > ARCHIVE_LIMIT - AR_HDR_SIZE) return false;
  indexCount = static_cast<uint32_t>(count);
  indexSize = static_cast<uint32_t>(index);

  padLongNames();

  uint64_t pos = 8 + AR_HDR_SIZE + index;
  pos += pos & 1;
  pos += AR_HDR_SIZE + static_cast<uint64_t>(longNames.size());
  pos += pos & 1;
  for (Member &m : members) {
    if (pos > ARCHIVE_LIMIT) return false;
    m.headerOffset = static_cast<uint32_t>(pos);
    pos += AR_HDR_SIZE + static_cast<uint64_t>(m.info.size);
    pos += pos & 1;
  }
  archiveSize = pos;
  return pos <= ARCHIVE_LIMIT;
}

// GNU ar pads "//" with '\n' to an even size of at least 8 bytes and counts
// the padding in ar_size; binutils readelf refuses a table that is odd or
// shorter ("long name table is too small").  Every other reader takes both.
void ARBuilder::padLongNames() {
  size_t size = longNames.size();
  size_t want = size < 8 ? 8 : size + (size & 1);
  longNames.append(want - size, '\n');
}

// One "\n" after a member of odd size, so the next header starts even.
void ARBuilder::padToEven(uint64_t size) {
  if (size & 1) output.write("\n", 1);
}

// "/": the count, one member-header offset per name, the names.
void ARBuilder::writeIndex() {
  ArHeader hdr;
  initHeader(hdr);
  setLiteralName(hdr, "/");
  SET_DEC(hdr.ar_size, indexSize);
  output.write(&hdr, AR_HDR_SIZE);

  BatchWriter w(output);
  uint8_t be[4];
  put_be32(be, indexCount);
  w.put(be, 4);
  for (const Member &m : members) {
    for (uint32_t left = m.index->count(); left > 0;) {
      uint32_t n;
      uint8_t *p = w.run(4, left, &n);
      put_be32(be, m.headerOffset);
      for (uint32_t i = 0; i < n; i++) memcpy(p + 4 * i, be, 4);
      left -= n;
    }
  }
  for (const Member &m : members) m.index->write(w);
  w.flush();
  padToEven(indexSize);
}

// "//": the members' names, each ended by "/\n".
void ARBuilder::writeLongNames() {
  uint32_t tableSize = static_cast<uint32_t>(longNames.size());
  ArHeader hdr;
  initHeader(hdr);
  setLiteralName(hdr, "//");
  SET_DEC(hdr.ar_size, tableSize);
  output.write(&hdr, AR_HDR_SIZE);
  output.write(longNames.data(), tableSize);
  padToEven(tableSize);
}

void ARBuilder::writeMember(const Member &m) {
  ArHeader hdr;
  initHeader(hdr);
  SET_DEC(hdr.ar_date, m.info.date);
  SET_OCT(hdr.ar_mode, m.info.mode);
  SET_DEC(hdr.ar_uid, m.info.uid);
  SET_DEC(hdr.ar_gid, m.info.gid);
  setLongNameRef(hdr, m.nameOffset);
  SET_DEC(hdr.ar_size, m.info.size);
  output.write(&hdr, AR_HDR_SIZE);
  m.payload->writePayload(output, m.info.size);
  padToEven(m.info.size);
}

void ARBuilder::finish() {
  if (!layOut()) archiveTooLarge();
  output.expect(archiveSize);
  output.write("!<arch>\n", 8);
  writeIndex();
  writeLongNames();
  for (const Member &m : members) writeMember(m);
  output.flush();
}
