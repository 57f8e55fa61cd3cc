// Archive builder.  The archive as written (see also arwrite.h):
//
//   "!<arch>\n"
//   "/"  member: count N (4 bytes big-endian), N member-header offsets (4 bytes
//        big-endian each), then the N symbol names, each ending with a NUL
//   "//" member: a NUL, then "name/\n" for every member
//   the members, each named "/<offset into //>"
//
// Every member header starts at an even offset: a member that ends odd is
// followed by one "\n" that its ar_size does not count.  Numeric header
// fields are ASCII, left-justified and space-filled, never NUL-terminated.

#include "arwrite.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "binaryio.h"
#include "diag.h"
#include "le.h"
#include "xmem.h"

namespace {

// The 60-byte member header; every field is ASCII, padded with spaces and
// never zero-terminated.
struct ArHeader {
  char ar_name[16];
  char ar_date[12];
  char ar_uid[6];
  char ar_gid[6];
  char ar_mode[8];
  char ar_size[10];
  char ar_fmag[2];
};
static_assert(sizeof(ArHeader) == 60, "ar_hdr is 60 bytes");

const uint32_t AR_HDR_SIZE = 60;

// Formats a number into exactly the field's width ("%-*d" / "%-*o"):
// left-justified, space-filled, cut to the width when longer.
void putNum(char *field, size_t width, long long v, bool octal) {
  char buf[48];
  if (octal)
    snprintf(buf, sizeof buf, "%-*llo", static_cast<int>(width), static_cast<unsigned long long>(v));
  else
    snprintf(buf, sizeof buf, "%-*lld", static_cast<int>(width), v);
  memcpy(field, buf, width);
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
  if (!(len < (int)sizeof(hdr.ar_name)))
    // Reported at a fixed line, the same in every build.
    assertFailed("len < (int)sizeof(hdr.ar_name)", __FILE__, 132);
  memset(hdr.ar_name, ' ', sizeof hdr.ar_name);
  memcpy(hdr.ar_name, name, static_cast<size_t>(len));
}

// Stores a long-name reference "/<offset>" followed by spaces.
void setLongNameRef(ArHeader &hdr, uint32_t offset) {
  char buf[24];
  int n = snprintf(buf, sizeof buf, "/%lu", static_cast<unsigned long>(offset));
  memset(hdr.ar_name, ' ', sizeof hdr.ar_name);
  memcpy(hdr.ar_name, buf, static_cast<size_t>(n));
}

bool isIndexed(const MiscSym::SymWithLinkage &s) {
  return s.linkage == MiscSym::Linkage::Global || s.linkage == MiscSym::Linkage::Weak;
}

// The writer's position; false when it cannot be told.
bool position(IBinaryRAWriter &out, uint32_t &p) {
  p = out.tell();
  return p != UINT32_MAX;
}

// One "\n" when the position is odd.
bool padToEven(IBinaryRAWriter &out) {
  uint32_t p;
  if (!position(out, p)) return false;
  return (p & 1) == 0 || out.write("\n", 1);
}

}  // namespace

ARBuilder::ARBuilder(IBinaryRAWriter &out) : output(out), longNames(growbuf_new()) {}

ARBuilder::~ARBuilder() { growbuf_free(longNames); }

void ARBuilder::addMember(const char *name, const MemberInfo &info, IARMemberPayloadWriter &payload,
                          std::vector<MiscSym::SymWithLinkage> symbols) {
  Member m;
  m.name = name;
  m.date = info.date;
  m.mode = info.mode;
  m.uid = info.uid;
  m.gid = info.gid;
  m.size = info.size;
  m.payload = &payload;
  m.symbols = std::move(symbols);
  m.nameOffset = 0;
  m.headerOffset = 0;
  members.push_back(std::move(m));
}

bool ARBuilder::finish() {
  IBinaryRAWriter &out = output;
  ArHeader hdr;

  // 1. Global header.
  if (!out.write("!<arch>\n", 8)) return false;

  // 2. Symbol index member: header and offsets are left as gaps.
  if (!out.seek(SeekOrigin::CUR, static_cast<int32_t>(AR_HDR_SIZE))) return false;
  if (!position(out, indexBodyStart)) return false;
  static const uint8_t zero4[4] = {0, 0, 0, 0};
  if (!out.write(zero4, 4)) return false;
  if (!position(out, offsetArrayStart)) return false;

  uint64_t count = 0;
  for (const Member &m : members)
    for (const MiscSym::SymWithLinkage &s : m.symbols)
      if (isIndexed(s)) count++;
  if (count > (uint64_t)(INT32_MAX / 4)) return false;  // positions are 32-bit
  uint32_t n = static_cast<uint32_t>(count);
  if (!out.seek(SeekOrigin::CUR, static_cast<int32_t>(4 * n))) return false;

  for (Member &m : members) {
    if (m.name.size() > (size_t)(INT32_MAX - 2)) return false;
    int32_t len = static_cast<int32_t>(m.name.size());
    uint8_t *dst;
    int32_t off = growbuf_reserve(longNames, len + 2, &dst);
    memcpy(dst, m.name.data(), static_cast<size_t>(len));
    dst[len] = '/';
    dst[len + 1] = '\n';
    m.nameOffset = static_cast<uint32_t>(off);
    for (const MiscSym::SymWithLinkage &s : m.symbols) {
      if (!isIndexed(s)) continue;
      if (s.name.size() >= UINT32_MAX) return false;
      if (!out.write(s.name.c_str(), static_cast<uint32_t>(s.name.size() + 1))) return false;
    }
  }

  uint32_t here;
  if (!position(out, here)) return false;
  uint32_t indexSize = here - indexBodyStart;
  if (indexSize > (uint32_t)(INT32_MAX - AR_HDR_SIZE)) return false;
  initHeader(hdr);
  setLiteralName(hdr, "/");
  SET_DEC(hdr.ar_size, indexSize);
  if (!out.seek(SeekOrigin::CUR, -static_cast<int32_t>(indexSize + AR_HDR_SIZE))) return false;
  if (!out.write(&hdr, AR_HDR_SIZE)) return false;
  uint8_t be[4];
  put_be32(be, n);
  if (!out.write(be, 4)) return false;
  if (!out.seek(SeekOrigin::CUR, static_cast<int32_t>(indexSize - 4))) return false;
  if (!padToEven(out)) return false;

  // 3. Long-name member.
  uint32_t tableSize = static_cast<uint32_t>(growbuf_size(longNames));
  initHeader(hdr);
  setLiteralName(hdr, "//");
  SET_DEC(hdr.ar_size, tableSize);
  if (!out.write(&hdr, AR_HDR_SIZE)) return false;
  if (!out.write(growbuf_data(longNames), tableSize)) return false;
  if (!padToEven(out)) return false;

  // 4. The members.
  for (Member &m : members) {
    if (!position(out, m.headerOffset)) return false;
    initHeader(hdr);
    SET_DEC(hdr.ar_date, m.date);
    SET_OCT(hdr.ar_mode, m.mode);
    SET_DEC(hdr.ar_uid, m.uid);
    SET_DEC(hdr.ar_gid, m.gid);
    setLongNameRef(hdr, m.nameOffset);
    SET_DEC(hdr.ar_size, m.size);
    if (!out.write(&hdr, AR_HDR_SIZE)) return false;
    if (!m.payload->writePayload(out, m.size)) return false;
    if (!padToEven(out)) return false;
  }

  // 5. Fill in the index offsets.
  uint32_t end;
  if (!position(out, end)) return false;
  if (end > (uint32_t)INT32_MAX) return false;
  if (!out.seek(SeekOrigin::BEGIN, static_cast<int32_t>(offsetArrayStart))) return false;
  for (const Member &m : members)
    for (const MiscSym::SymWithLinkage &s : m.symbols) {
      if (!isIndexed(s)) continue;
      put_be32(be, m.headerOffset);
      if (!out.write(be, 4)) return false;
    }
  if (!out.seek(SeekOrigin::BEGIN, static_cast<int32_t>(end))) return false;
  return true;
}
