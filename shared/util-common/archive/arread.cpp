// Archive reader: the walk from header to header of an `ar` archive, whose
// layout and member names arformat.h describes.
//
// The index and the long-name table are both optional.  The walk reads
// nothing from the index but checks its member offsets: a linker finds
// members through them, and an archive cut just after a member ends
// cleanly to the walk, while its index still promises the members that
// were cut off.  The pad byte after the last member may be missing.  Every
// header and member is checked against the span's end first; a header cut
// short, a member whose data runs past the end or an index entry past it
// ends the walk as a truncated archive, a header without its "`\n", a size
// that is no number or an index larger than its member as damage.  A
// member's name is built only when asked for, and is cut at 4096 bytes, so
// the walk stays linear whatever the long-name table holds.
#include "arread.h"

#include <cstring>

#include "arformat.h"
#include "le.h"

namespace {

// A decimal field: blanks, at least one digit, blanks.  The fields hold at
// most 15 digits, which never wrap; the caller weighs the value.
bool parse_decimal(const char *field, size_t width, int64_t *out) {
  size_t i = 0;
  while (i < width && field[i] == ' ') i++;
  size_t digits = i;
  int64_t v = 0;
  for (; i < width && field[i] >= '0' && field[i] <= '9'; i++) v = v * 10 + (field[i] - '0');
  if (i == digits) return false;
  for (; i < width; i++)
    if (field[i] != ' ') return false;
  *out = v;
  return true;
}

// The symbol index "/" or "/SYM64/", or the long-name table "//".
bool is_special(const char *field, size_t n) {
  return (n == 1 && field[0] == '/') || (n == 2 && memcmp(field, "//", 2) == 0) ||
         (n == 7 && memcmp(field, "/SYM64/", 7) == 0);
}

}  // namespace

bool arread_is_archive(Span in) { return in.has(0, AR_MAGIC_SIZE) && memcmp(in.data, AR_MAGIC, AR_MAGIC_SIZE) == 0; }

ArReader::ArReader(Span in) : bytes(in), nextHeader(AR_MAGIC_SIZE) {}

// The first symbol index: a big-endian count, then that many big-endian
// member-header offsets, 4 bytes each in "/" and 8 in "/SYM64/", then the
// names.  (Microsoft's second linker member, a second "/" of little-endian
// fields, follows the first and repeats its offsets.)  Every offset must
// leave room for a member header before the end of the archive.  An empty
// member holds no index.
bool ArReader::checkIndex(Span index, bool wide) {
  uint32_t width = wide ? 8 : 4;
  if (index.size == 0) return true;  // an empty member: no index at all
  if (index.size < width) return stop("archive symbol index is larger than its member", false);
  uint64_t count = wide ? be64(index.data) : be32(index.data);
  if (count > (index.size - width) / width) return stop("archive symbol index is larger than its member", false);
  for (uint64_t i = 0; i < count; i++) {
    const uint8_t *p = index.at(width + i * width);
    uint64_t offset = wide ? be64(p) : be32(p);
    if (!bytes.has(offset, AR_HDR_SIZE))
      return stop("archive symbol index names a member past the end of the file", true);
  }
  return true;
}

bool ArReader::stop(const char *damage, bool truncated) {
  what = damage;
  cutShort = truncated;
  return false;
}

// The longest member name built; a longer one is cut.  The scan for a
// name's end stops there too, so a table without line ends costs each
// member no more than this.
static const size_t NAME_LIMIT = 4096;

bool ArReader::next(ArMember *m) {
  named = false;
  if (what || nextHeader >= bytes.size) return false;

  if (!bytes.has(nextHeader, AR_HDR_SIZE)) return stop("archive member header cut short", true);
  ArHeader h;
  memcpy(&h, bytes.at(nextHeader), AR_HDR_SIZE);
  uint64_t data = nextHeader + AR_HDR_SIZE;
  int64_t size;
  if (memcmp(h.ar_fmag, "`\n", 2) != 0) return stop("archive member header without its end marker", false);
  if (!parse_decimal(h.ar_size, sizeof h.ar_size, &size)) return stop("archive member size is not a number", false);
  if (!bytes.has(data, (uint64_t)size)) return stop("archive member runs past the end of the file", true);

  size_t n = sizeof h.ar_name;
  while (n > 0 && h.ar_name[n - 1] == ' ') n--;
  bool special = is_special(h.ar_name, n);
  memcpy(field, h.ar_name, sizeof field);
  if (special && n == 2) longNames = bytes.sub(data, (uint64_t)size);
  if (special && n != 2 && !indexSeen) {
    indexSeen = true;
    if (!checkIndex(bytes.sub(data, (uint64_t)size), n == 7)) return false;
  }

  m->data_offset = data;
  m->size = (uint64_t)size;
  m->special = special;
  nextHeader = data + (uint64_t)size + ((uint64_t)size & 1);
  return true;
}

const char *ArReader::name() {
  if (named) return memberName.c_str();
  named = true;
  const char *raw = field;
  size_t n = sizeof field;
  while (n > 0 && raw[n - 1] == ' ') n--;
  if (is_special(raw, n)) {
    memberName.assign(raw, n);
  } else if (n > 1 && raw[0] == '/') {
    // The name at an offset of the long-name table: up to its "\n" (a '/'
    // before it belongs to the ending), a NUL or the table's end.  A
    // reference that leads nowhere names itself.
    int64_t offset;
    if (parse_decimal(raw + 1, n - 1, &offset) && (uint64_t)offset < longNames.size) {
      const char *s = (const char *)longNames.at((uint64_t)offset);
      uint64_t room = longNames.size - (uint64_t)offset, k = 0;
      if (room > NAME_LIMIT + 1) room = NAME_LIMIT + 1;
      while (k < room && s[k] != '\n' && s[k] != 0) k++;
      if (k < room && s[k] == '\n' && k > 0 && s[k - 1] == '/') k--;
      memberName.assign(s, k > NAME_LIMIT ? NAME_LIMIT : (size_t)k);
    } else {
      memberName.assign(raw, n);
    }
  } else {
    const char *slash = (const char *)memchr(raw, '/', n);
    memberName.assign(raw, slash ? (size_t)(slash - raw) : n);
  }
  return memberName.c_str();
}
