// Archive reader: the walk from header to header of an `ar` archive, whose
// layout and member names arformat.h describes.
//
// The index and the long-name table are both optional, and the walk does
// not consult the index.  The pad byte after the last member may be
// missing.  Every read is positioned and checked against the file's size
// first, within POS_LIMIT (textio.h); a member whose data runs past the end
// of the file ends the walk as damage, and so does a header cut short or
// without its "`\n".  A member's name is built only when asked for, and is
// cut at 4096 bytes, so the walk stays linear whatever the long-name table
// holds.
#include "arread.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "arformat.h"
#include "textio.h"
#include "xmem.h"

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

char *copy_text(const char *s, size_t n) {
  char *p = (char *)xmalloc_n(n + 1, 1);
  memcpy(p, s, n);
  p[n] = 0;
  return p;
}

}  // namespace

struct ar_reader {
  FILE *fp;
  int64_t file_size;
  int64_t next;      // header offset of the next member
  char *long_names;  // the "//" member's data, once met
  int64_t long_size;
  char *name;      // the current member's name, once asked for
  char field[16];  // the current member's ar_name
  bool damaged;
  const char *damage;  // what was wrong, when the walk stopped at damage
  int error;           // why the stream could not tell its size
};

namespace {

// The longest member name built; a longer one is cut.  The scan for a
// name's end stops there too, so a table without line ends costs each
// member no more than this.
const size_t NAME_LIMIT = 4096;

// The name at an offset of the long-name table: up to its "\n" (a '/'
// before it belongs to the ending), a NUL or the table's end.  Null when the
// offset lies outside the table.
char *long_name(const ar_reader *ar, int64_t offset) {
  if (!ar->long_names || offset >= ar->long_size) return nullptr;
  const char *s = ar->long_names + offset;
  size_t room = (size_t)(ar->long_size - offset), n = 0;
  if (room > NAME_LIMIT + 1) room = NAME_LIMIT + 1;
  while (n < room && s[n] != '\n' && s[n] != 0) n++;
  if (n < room && s[n] == '\n' && n > 0 && s[n - 1] == '/') n--;
  return copy_text(s, n > NAME_LIMIT ? NAME_LIMIT : n);
}

// The member's name, from its header field and the long-name table.
char *member_name(const ar_reader *ar, const char *field) {
  size_t n = sizeof(ArHeader::ar_name);
  while (n > 0 && field[n - 1] == ' ') n--;
  if (is_special(field, n)) return copy_text(field, n);
  if (n > 1 && field[0] == '/') {
    int64_t offset;
    if (parse_decimal(field + 1, n - 1, &offset))
      if (char *s = long_name(ar, offset)) return s;
    return copy_text(field, n);  // a reference that leads nowhere names itself
  }
  const char *slash = (const char *)memchr(field, '/', n);
  return copy_text(field, slash ? (size_t)(slash - field) : n);
}

}  // namespace

bool arread_is_archive(FILE *fp) {
  char magic[sizeof AR_MAGIC];
  return read_at(fp, 0, magic, sizeof magic) && memcmp(magic, AR_MAGIC, sizeof magic) == 0;
}

ar_reader *arread_open(FILE *fp) {
  if (!arread_is_archive(fp)) return nullptr;
  ar_reader *ar = (ar_reader *)xmalloc(sizeof(ar_reader));
  memset(ar, 0, sizeof *ar);
  ar->fp = fp;
  errno = 0;
  ar->file_size = stream_size(fp);
  ar->next = sizeof AR_MAGIC;
  if (ar->file_size < 0) {
    ar->damaged = true;
    ar->error = errno ? errno : EIO;
  }
  return ar;
}

// Stops the walk at damage; false, for the caller to return.
static bool stop(ar_reader *ar, const char *what) {
  ar->damaged = true;
  ar->damage = what;
  return false;
}

bool arread_next(ar_reader *ar, ar_member *m) {
  xfree(ar->name);
  ar->name = nullptr;
  if (ar->damaged || ar->next >= ar->file_size) return false;

  ArHeader h;
  int64_t size;
  int64_t data = ar->next + (int64_t)sizeof h;
  if (ar->file_size - ar->next < (int64_t)sizeof h || !read_at(ar->fp, ar->next, &h, sizeof h))
    return stop(ar, "archive member header cut short");
  if (memcmp(h.ar_fmag, "`\n", 2) != 0) return stop(ar, "archive member header without its end marker");
  if (!parse_decimal(h.ar_size, sizeof h.ar_size, &size)) return stop(ar, "archive member size is not a number");
  if (size > ar->file_size - data) return stop(ar, "archive member runs past the end of the file");

  size_t n = sizeof h.ar_name;
  while (n > 0 && h.ar_name[n - 1] == ' ') n--;
  bool special = is_special(h.ar_name, n);
  memcpy(ar->field, h.ar_name, sizeof ar->field);
  if (special && n == 2) {
    char *table = (char *)xmalloc_n((uint64_t)size + 1, 1);
    if (!read_at(ar->fp, data, table, (size_t)size)) {
      xfree(table);
      return stop(ar, "archive member runs past the end of the file");
    }
    xfree(ar->long_names);
    ar->long_names = table;
    ar->long_size = size;
  }

  m->header_offset = ar->next;
  m->data_offset = data;
  m->size = size;
  m->special = special;
  ar->next = data + size + (size & 1);
  return true;
}

const char *arread_name(ar_reader *ar) {
  if (!ar->name) ar->name = member_name(ar, ar->field);
  return ar->name;
}

bool arread_damaged(const ar_reader *ar) { return ar->damaged; }

const char *arread_damage(const ar_reader *ar) { return ar->damage; }

int arread_error(const ar_reader *ar) { return ar->error; }

void arread_close(ar_reader *ar) {
  if (!ar) return;
  xfree(ar->long_names);
  xfree(ar->name);
  xfree(ar);
}
