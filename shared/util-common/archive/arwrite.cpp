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
#include <memory>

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

void archive_too_large() { fatalError("unable to create output file: error generating archive contents\n"); }

ARBuilder::ARBuilder(IBinaryRAWriter &out) : out(out) {}

namespace {

// What the first pass over the members finds: the sizes of the index and
// the long-name table, and where the first member starts.
struct Layout {
  uint32_t indexCount = 0;
  uint32_t indexSize = 0;      // ar_size of "/"
  uint32_t longNamesSize = 0;  // ar_size of "//", its padding included
  uint64_t firstMember = 0;
  uint64_t archiveSize = 0;
  uint64_t shape = 0;  // the members' descriptions, in order (Tally::shape); 0 for a foresight's
};

// What the members' descriptions come to, member by member: the index's
// names and their bytes, the long-name table's bytes before its padding
// ("//" begins with a NUL), the members' bytes with their headers and
// padding, and a digest of the descriptions (each one's size, index names
// and name), so that two passes that make the same layout member by
// member tally the same, and one whose members moved a byte between them
// does not.
struct Tally {
  uint64_t count = 0, names = 0, longNames = 1, memberBytes = 0, shape = 0;
  void add(const IARMembers::Description &d) {
    const uint64_t K = 0x9E3779B97F4A7C15ull;
    shape = (shape ^ (d.info.size | (uint64_t)d.symbols << 32)) * K;
    shape = (shape ^ (d.namesSize ^ (uint64_t)d.name.size() << 40)) * K;
    shape ^= shape >> 29;
    count += d.symbols;
    names += d.namesSize;
    longNames += d.name.size() + 2;
    memberBytes += AR_HDR_SIZE + (uint64_t)d.info.size + (d.info.size & 1);
  }
  // Whether the totals already pass the archive's 32-bit offsets.
  bool outgrown() const {
    return count > ARCHIVE_LIMIT / 4 || longNames > ARCHIVE_LIMIT || memberBytes > ARCHIVE_LIMIT;
  }
};

// GNU ar pads "//" with '\n' to an even size of at least 8 bytes and counts
// the padding in ar_size; binutils readelf refuses a table that is odd or
// shorter ("long name table is too small").  Every other reader takes both.
uint64_t padded_long_names(uint64_t size) { return size < 8 ? 8 : size + (size & 1); }

// The layout of members that tally so; false when the archive would
// outgrow its 32-bit offsets.
bool lay_out_tally(const Tally &t, Layout &at) {
  if (t.outgrown()) return false;
  uint64_t index = 4 + 4 * t.count + t.names;
  if (index > ARCHIVE_LIMIT - AR_HDR_SIZE) return false;
  at.indexCount = static_cast<uint32_t>(t.count);
  at.indexSize = static_cast<uint32_t>(index);
  at.longNamesSize = static_cast<uint32_t>(padded_long_names(t.longNames));
  uint64_t pos = 8 + AR_HDR_SIZE + index;
  pos += pos & 1;
  pos += AR_HDR_SIZE + at.longNamesSize;
  at.firstMember = pos;
  at.archiveSize = pos + t.memberBytes;
  at.shape = t.shape;
  return at.archiveSize <= ARCHIVE_LIMIT;
}

// The layout from every member's description; false when the archive would
// outgrow its 32-bit offsets.
bool lay_out(IARMembers &members, Layout &at) {
  Tally t;
  IARMembers::Description d;
  for (uint32_t i = 0, n = members.count(); i < n; i++) {
    members.describe(i, d);
    t.add(d);
    if (t.outgrown()) return false;
  }
  return lay_out_tally(t, at);
}

// The layout from the source's foresight, with the archive's size at its
// most; false when the source cannot tell or the archive might outgrow its
// offsets (the members then tell).
bool foreseen_layout(IARMembers &members, Layout &at) {
  IARMembers::Totals f;
  if (!members.foresee(f)) return false;
  uint64_t n = members.count();
  if (f.memberNames > ARCHIVE_LIMIT || f.mostPayload > ARCHIVE_LIMIT) return false;
  Tally t;
  t.count = f.symbols;
  t.names = f.namesSize;
  t.longNames = 1 + f.memberNames + 2 * n;
  t.memberBytes = (AR_HDR_SIZE + 1) * n + f.mostPayload;
  return lay_out_tally(t, at);
}

// Whether the members tallied so far fit a layout from a foresight: the
// index, the long names and the archive's 32-bit offsets.
bool fits(const Tally &t, const Layout &at) {
  return t.count <= at.indexCount && 4 + 4 * t.count + t.names <= at.indexSize && t.longNames <= at.longNamesSize &&
         at.firstMember + t.memberBytes <= ARCHIVE_LIMIT;
}

// Whether members that tally so make the layout: one from a foresight by
// its totals, one from the members also member by member.
bool makes(const Tally &t, const Layout &at, bool foreseen) {
  Layout got;
  return lay_out_tally(t, got) && got.indexCount == at.indexCount && got.indexSize == at.indexSize &&
         got.longNamesSize == at.longNamesSize &&
         (foreseen || (got.shape == at.shape && got.archiveSize == at.archiveSize));
}

// The archive's parts, in file order: the magic, "/" and its offsets; the
// index's names; "//"; the members.
enum : unsigned { OFFSETS = 1, INDEX_NAMES = 2, LONG_NAMES = 4, MEMBERS = 8, ALL_PARTS = 15 };

// One part's bytes, placed where the part has got to in a sink that
// places them; appended to any other, which takes the parts one after the
// other.
class PartWriter : public IBinaryRAWriter {
public:
  PartWriter(IBinaryRAWriter &out, uint64_t start) : out(out), pos(start) {}
  void write(const void *src, uint32_t n) override {
    if (out.placing())
      out.writeAt(pos, src, n);
    else
      out.write(src, n);
    pos += n;
  }

private:
  IBinaryRAWriter &out;
  uint64_t pos;
};

// A part of the archive and its batches, when the pass writes it.
struct Part {
  Part(IBinaryRAWriter &out, uint64_t start) : to(out, start), batch(to) {}
  PartWriter to;
  BufferedWriter batch;
};

std::unique_ptr<Part> part_at(IBinaryRAWriter &out, unsigned parts, unsigned which, uint64_t start) {
  return std::unique_ptr<Part>(parts & which ? new Part(out, start) : nullptr);
}

ArHeader literal_header(const char *name, uint32_t size) {
  ArHeader hdr;
  initHeader(hdr);
  setLiteralName(hdr, name);
  SET_DEC(hdr.ar_size, size);
  return hdr;
}

// One pass over the members that writes the parts asked for, each member
// described (made) once: its index offsets, index names, long name and
// member, each at its own place.  Answers where the archive ends, or 0
// when the members do not make the layout: a layout from a foresight
// (`foreseen`) is checked by its totals as the pass goes, which stops,
// before it writes past the archive's limit, at the first member that
// shows it wrong; one from the members, member by member at the end.
uint64_t write_parts(IARMembers &members, const Layout &at, IBinaryRAWriter &out, unsigned parts,
                     bool foreseen = false) {
  uint64_t namesAt = 8 + AR_HDR_SIZE + 4 + 4 * (uint64_t)at.indexCount;
  uint64_t longNamesAt = 8 + AR_HDR_SIZE + at.indexSize + (at.indexSize & 1);
  std::unique_ptr<Part> offsets = part_at(out, parts, OFFSETS, 0);
  std::unique_ptr<Part> names = part_at(out, parts, INDEX_NAMES, namesAt);
  std::unique_ptr<Part> longNames = part_at(out, parts, LONG_NAMES, longNamesAt);
  std::unique_ptr<Part> bodies = part_at(out, parts, MEMBERS, at.firstMember);
  if (offsets) {
    // "/": the count, one member-header offset per name, the names.
    offsets->batch.write("!<arch>\n", 8);
    ArHeader hdr = literal_header("/", at.indexSize);
    offsets->batch.write(&hdr, AR_HDR_SIZE);
    uint8_t be[4];
    put_be32(be, at.indexCount);
    offsets->batch.write(be, 4);
  }
  if (longNames) {
    // "//": a NUL, then the members' names, each ended by "/\n", then '\n'
    // up to the padded size.
    ArHeader hdr = literal_header("//", at.longNamesSize);
    longNames->batch.write(&hdr, AR_HDR_SIZE);
    longNames->batch.write("", 1);
  }

  IARMembers::Description d;
  Tally t;  // the members before this one
  // The header of the member before, whose date, owner, group and mode the
  // next member most often shares.
  ArHeader hdr;
  ARBuilder::MemberInfo shown{};
  bool fresh = true;
  for (uint32_t i = 0, n = members.count(); i < n; i++) {
    members.describe(i, d);
    uint64_t pos = at.firstMember + t.memberBytes;             // its header
    uint32_t nameOffset = static_cast<uint32_t>(t.longNames);  // its name in "//"
    t.add(d);
    if (foreseen && !fits(t, at)) return 0;
    if (offsets) {
      BatchWriter &words = offsets->batch.batches();
      uint8_t be[4];
      put_be32(be, static_cast<uint32_t>(pos));
      for (uint32_t left = d.symbols; left > 0;) {
        uint32_t k;
        uint8_t *p = words.run(4, left, &k);
        for (uint32_t j = 0; j < k; j++) memcpy(p + 4 * j, be, 4);
        left -= k;
      }
    }
    if (names) members.writeIndexNames(i, names->batch.batches());
    if (longNames) {
      longNames->batch.write(d.name.data(), static_cast<uint32_t>(d.name.size()));
      longNames->batch.write("/\n", 2);
    }
    if (bodies) {
      // Each member "/<offset of its name>".
      if (fresh || d.info.date != shown.date || d.info.mode != shown.mode || d.info.uid != shown.uid ||
          d.info.gid != shown.gid) {
        initHeader(hdr);
        SET_DEC(hdr.ar_date, d.info.date);
        SET_OCT(hdr.ar_mode, d.info.mode);
        SET_DEC(hdr.ar_uid, d.info.uid);
        SET_DEC(hdr.ar_gid, d.info.gid);
        shown = d.info;
        fresh = false;
      }
      setLongNameRef(hdr, nameOffset);
      SET_DEC(hdr.ar_size, d.info.size);
      bodies->batch.write(&hdr, AR_HDR_SIZE);
      members.writePayload(i, bodies->batch.batches());
      if (d.info.size & 1) bodies->batch.write("\n", 1);
    }
  }

  if (offsets) offsets->batch.flush();
  if (names) {
    if (at.indexSize & 1) names->batch.write("\n", 1);
    names->batch.flush();
  }
  if (longNames) {
    for (uint64_t written = t.longNames; written < at.longNamesSize; written++) longNames->batch.write("\n", 1);
    longNames->batch.flush();
  }
  if (bodies) bodies->batch.flush();
  return makes(t, at, foreseen) ? at.firstMember + t.memberBytes : 0;
}

}  // namespace

// Where the sink places the parts and the source foresees the totals, the
// archive in one pass, each member made once, and the output cut where the
// archive ends (the room set aside for it is at its most); should the
// members not come to the foresight, they are laid out and written again
// over it.  Otherwise the layout first, from every member, then the parts:
// in one pass where the sink places them, else one pass for each, in file
// order.  A pass whose members do not make the layout they made before
// ends the run (IARMembers::changed).
void ARBuilder::write(IARMembers &members) {
  Layout at;
  bool tried = out.placing() && foreseen_layout(members, at);
  if (tried) {
    out.expect(at.archiveSize);
    if (uint64_t end = write_parts(members, at, out, ALL_PARTS, true)) return out.cut(end);
  }
  if (!lay_out(members, at)) archive_too_large();
  if (!tried) out.expect(at.archiveSize);
  if (!out.placing()) {
    for (unsigned part : {OFFSETS, INDEX_NAMES, LONG_NAMES, MEMBERS})
      if (!write_parts(members, at, out, part)) members.changed();
    return;
  }
  if (!write_parts(members, at, out, ALL_PARTS)) members.changed();
  if (tried) out.cut(at.archiveSize);
}
