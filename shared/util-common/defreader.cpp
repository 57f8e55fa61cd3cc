// Module-definition (DEF) file reader.
//
// Understood: a LIBRARY line naming the module (the first token of the file
// must be LIBRARY; a UTF-8 byte-order mark before it, as Windows editors
// save it, is skipped), an EXPORTS line alone on its line, and one export
// per line after it:
//
//   name [attributes]            symbol only
//   name = import [attributes]   symbol and import name
//   name import                  symbol and import name, nothing more read
//
// The attributes are the keywords NONAME, DATA, PRIVATE and CONSTANT (any
// case; they have no effect) and one "@ordinal", in any order.  The first
// token among them that is not a keyword is the ordinal token, and nothing
// after it is read.  The ordinal is read as "%hu" would read it: blanks, an
// optional sign and at least one digit, taken modulo 65536; characters after
// the digits do not count.  The token is read whole, whatever its length.
//
// Tokens are separated by space, TAB, VT, BS and CR; ';' starts a comment
// where a token would start; a token that starts with a quote runs to the
// next same quote and then on to a separator.  Used as a name, such a token
// loses its quote pair ("KERNEL32.dll" names KERNEL32.dll); a name left
// empty by that ("") is refused.  Every other statement before EXPORTS is
// passed over; after it every line is an export.
//
// Lines end at LF, CR or CR LF, as the line reader of textio.h takes them;
// they are cut out of 64 KB blocks of the file, in place, so that a byte
// costs a compare and not a library call.  Only a line that runs over the
// end of a block is copied, into a buffer of its own.
#include <cstdio>
#include <cstring>

#include "arcstub.h"
#include "diag.h"
#include "importobj.h"
#include "textio.h"
#include "xmem.h"

namespace {

struct Token {
  const char *s = nullptr;
  size_t n = 0;
  explicit operator bool() const { return s != nullptr; }
};

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\b' || c == '\r'; }

// The next token of a line, or an empty Token at the end or at a comment.
Token next_token(const char **pp) {
  const char *p = *pp;
  while (*p && is_separator(*p)) p++;
  Token t;
  if (!*p || *p == ';') {
    *pp = p;
    return t;
  }
  const char *start = p;
  if (*p == '\'' || *p == '"') {
    const char *close = strchr(p + 1, *p);
    if (!close) fatalError("unterminated quote");
    p = close + 1;
  }
  while (*p && !is_separator(*p)) p++;
  t.s = start;
  t.n = (size_t)(p - start);
  *pp = p;
  return t;
}

bool token_is(Token t, const char *word) {
  size_t n = strlen(word);
  if (!t || t.n != n) return false;
  for (size_t i = 0; i < n; i++) {
    char c = t.s[i];
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

bool is_keyword(Token t) {
  return token_is(t, "NONAME") || token_is(t, "DATA") || token_is(t, "PRIVATE") || token_is(t, "CONSTANT");
}

// Copies a name token into out (room for t.n + 1 bytes), dropping a leading
// quote and the quote that closes it.
void copy_name(Token t, char *out) {
  size_t j = 0;
  if (t.n && (t.s[0] == '\'' || t.s[0] == '"')) {
    const char *close = (const char *)memchr(t.s + 1, t.s[0], t.n - 1);
    for (const char *p = t.s + 1; p < t.s + t.n; p++)
      if (p != close) out[j++] = *p;
  } else {
    memcpy(out, t.s, t.n);
    j = t.n;
  }
  out[j] = 0;
}

// White space as the C library's isspace sees it in the "C" locale.
bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The ordinal token: '@', then what "%hu" accepts.  Each digit is folded in
// modulo 65536 as it comes, so a token of any length gives the value of its
// whole digit run.
uint16_t parse_ordinal(Token t) {
  if (t.n < 1 || t.s[0] != '@') fatalError("invalid file format");
  const char *p = t.s + 1, *end = t.s + t.n;
  while (p < end && is_c_space(*p)) p++;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p == end || *p < '0' || *p > '9') fatalError("invalid file format");
  uint32_t v = 0;
  for (; p < end && *p >= '0' && *p <= '9'; p++) v = (v * 10 + (uint32_t)(*p - '0')) & 0xFFFF;
  return (uint16_t)(negative ? 0u - v : v);
}

// The reader owns its growing line and name buffers: the driver destroys
// it at the recovery point, so a fatal error in a phase frees them too.
class DefExportReader : public ExportReader {
public:
  explicit DefExportReader(FILE *in) : ExportReader(in) {}
  ~DefExportReader() override {
    xfree(module_);
    xfree(line_);
    xfree(names_);
    xfree(block_);
  }

  bool readModule();

  void moduleName(char *buf, int n) override {
    size_t len = strlen(module_);
    if (len + 1 > (size_t)n) fatalError("module name too long");
    memcpy(buf, module_, len + 1);
  }

  void emitExports(import_object *io) override;

private:
  enum { BLOCK_SIZE = 1 << 16 };
  bool refill();
  void append(const char *s, size_t n);
  int32_t next_line();
  bool find_exports();
  void emit_line(import_object *io, const char *line);
  char *module_ = nullptr;
  const char *cur_ = nullptr;  // the current line, in block_ or in line_
  char *block_ = nullptr;
  size_t block_len_ = 0;
  size_t block_pos_ = 0;
  bool skip_lf_ = false;  // the last line ended in a CR at the end of a block
  char *line_ = nullptr;  // a line that spans blocks
  size_t line_len_ = 0;
  size_t line_cap_ = 0;
  char *names_ = nullptr;
  int32_t names_cap_ = 0;
};

bool DefExportReader::refill() {
  if (!block_) block_ = (char *)xmalloc(BLOCK_SIZE);
  block_len_ = fread(block_, 1, BLOCK_SIZE, input);
  block_pos_ = 0;
  return block_len_ > 0;
}

// Adds bytes to the spanning line, which stays zero-terminated.
void DefExportReader::append(const char *s, size_t n) {
  size_t need = line_len_ + n + 1;
  if (need > (size_t)INT32_MAX) out_of_memory();  // as the line reader's growth would
  if (need > line_cap_) {
    size_t cap = line_cap_ ? line_cap_ : 128;
    while (cap < need) cap = cap > (size_t)INT32_MAX / 2 ? (size_t)INT32_MAX : cap * 2;
    line_ = (char *)xrealloc(line_, (int32_t)cap);
    line_cap_ = cap;
  }
  memcpy(line_ + line_len_, s, n);
  line_len_ += n;
  line_[line_len_] = 0;
}

// The next line into cur_, without its line end, and its length as the line
// reader counts it (with its one line-end character; CR LF counts as one);
// -1 at the end of the file.
int32_t DefExportReader::next_line() {
  bool spanning = false;
  line_len_ = 0;
  for (;;) {
    if (block_pos_ == block_len_ && !refill()) {
      if (!spanning) return -1;
      cur_ = line_;  // the last line, without a line end
      return (int32_t)line_len_;
    }
    if (skip_lf_) {
      skip_lf_ = false;
      if (block_[block_pos_] == '\n') block_pos_++;
      continue;
    }
    // The line ends at the first LF or CR: two vector scans (memchr), as
    // most lines are short and end in LF.
    char *start = block_ + block_pos_, *end = block_ + block_len_;
    char *lf = (char *)memchr(start, '\n', (size_t)(end - start));
    char *lim = lf ? lf : end;
    char *cr = (char *)memchr(start, '\r', (size_t)(lim - start));
    char *p = cr ? cr : lim;
    if (p == end) {
      append(start, (size_t)(p - start));
      spanning = true;
      block_pos_ = block_len_;
      continue;
    }
    char c = *p;
    *p = 0;
    block_pos_ = (size_t)(p - block_) + 1;
    if (c == '\r') {
      if (block_pos_ < block_len_) {
        if (block_[block_pos_] == '\n') block_pos_++;
      } else {
        skip_lf_ = true;
      }
    }
    if (!spanning) {
      cur_ = start;
      return (int32_t)(p - start) + 1;
    }
    append(start, (size_t)(p - start));
    cur_ = line_;
    return (int32_t)line_len_ + 1;
  }
}

// Looks for a line whose only token is EXPORTS.
bool DefExportReader::find_exports() {
  int32_t count;
  while ((count = next_line()) >= 0) {
    if (count < 8) continue;
    const char *p = cur_;
    if (!token_is(next_token(&p), "EXPORTS")) continue;
    if (!next_token(&p)) return true;
  }
  return false;
}

void DefExportReader::emit_line(import_object *io, const char *line) {
  const char *p = line;
  Token first = next_token(&p);
  if (!first) return;
  Token second, ordinal;
  Token t = next_token(&p);
  if (t && t.n == 1 && t.s[0] == '=') {
    t = next_token(&p);
    if (t && !is_keyword(t)) {
      second = t;
      t = next_token(&p);
    }
  } else if (t && t.s[0] == '=') {
    fatalError("invalid file format");
  } else if (t && t.s[0] != '@' && !is_keyword(t)) {
    second = t;  // "name import": the rest of the line is not read
    t = Token();
  }
  // The attributes: keywords are passed over; the first other token is the
  // ordinal token, and ends what is read of the line.
  while (t && is_keyword(t)) t = next_token(&p);
  ordinal = t;

  // Room for both names, each with its NUL.
  size_t need = first.n + second.n + 2;
  if (need > (size_t)names_cap_) {
    names_ = (char *)xrealloc(names_, (int32_t)need);
    names_cap_ = (int32_t)need;
  }
  char *first_name = names_;
  char *second_name = first_name + first.n + 1;
  copy_name(first, first_name);
  if (second) copy_name(second, second_name);
  if (!*first_name || (second && !*second_name)) fatalError("invalid file format");

  uint16_t ord = ordinal ? parse_ordinal(ordinal) : 0;
  const char *symbol = first_name;
  const char *import_name = second ? second_name : nullptr;
  if ((flags & READER_INTERNAL_NAMES) && second) {
    symbol = second_name;
    import_name = nullptr;
  }
  import_object_add(io, reader_by_ordinal(flags, ord), ord, symbol, import_name);
}

void DefExportReader::emitExports(import_object *io) {
  if (!find_exports()) return;
  while (next_line() >= 0) emit_line(io, cur_);
}

// The first token of the file must be LIBRARY; the next one names the
// module.  False when the file does not start with LIBRARY.  A file that
// starts with another statement of a DEF file is one, without the line
// that names its DLL: the DLL's name cannot be guessed (libgcrypt.def
// describes libgcrypt-20.dll), so that is the message.
bool DefExportReader::readModule() {
  Token first;
  const char *p = nullptr;
  for (bool at_start = true; !first; at_start = false) {
    if (next_line() < 0) fatalError("expecting module name");
    p = cur_;
    if (at_start && strncmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;  // UTF-8 byte-order mark
    first = next_token(&p);
  }
  if (!token_is(first, "LIBRARY")) {
    static const char *const statements[] = {"EXPORTS", "NAME",     "DESCRIPTION", "STACKSIZE", "HEAPSIZE",
                                             "CODE",    "DATA",     "SECTIONS",    "VERSION",   "IMPORTS",
                                             "STUB",    "SEGMENTS", "EXETYPE"};
    for (const char *w : statements)
      if (token_is(first, w)) fatalError("DEF file has no LIBRARY line naming the DLL");
    return false;
  }
  Token name = next_token(&p);
  if (!name) fatalError("expecting module name");
  module_ = (char *)xmalloc_n(1, name.n + 1);
  copy_name(name, module_);
  if (!*module_) fatalError("expecting module name");
  return true;
}

}  // namespace

ExportReader *openDefReader(FILE *fp) {
  // Until it is handed to the driver, the reader is released with its
  // owner, also when a fatal error unwinds through here.
  owned<DefExportReader, destroy_reader> r(new DefExportReader(fp));
  if (!r->readModule()) return nullptr;
  return r.release();
}
