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
// Tokens are separated by space, TAB, VT and BS; ';' starts a comment
// where a token would start; a token that starts with a quote runs to the
// next same quote and then on to a separator.  Used as a name, such a token
// loses its quote pair ("KERNEL32.dll" names KERNEL32.dll); a name left
// empty by that ("") is refused.  Every other statement before EXPORTS is
// passed over; after it every line is an export.
//
// Lines end at LF, CR or CR LF.  The file is read in 64 KB blocks, and an
// export line that ends inside its block is read where it lies: its tokens
// stop at the line's end, and the end is looked for only from where the
// reading of the line stopped, so most bytes are looked at once.  Every
// other line is cut out (its end made a NUL), and only a line that runs
// over the end of a block is copied, into a buffer of its own.
#include <cerrno>
#include <cstdio>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "arcstub.h"
#include "diag.h"
#include "importobj.h"
#include "le.h"
#include "textio.h"
#include "xmem.h"

namespace {

struct Token {
  const char *s = nullptr;
  size_t n = 0;
  bool quoted = false;  // starts with a quote
  explicit operator bool() const { return s != nullptr; }
};

// What each byte is to the tokenizer: a separator, the end of the line
// (the LF or CR of a line read in its block, the NUL of one cut out; a NUL
// inside a line ends what is read of it), or part of a token.  One table
// look-up per byte instead of five compares.
enum : uint8_t { PART = 0, SEPARATOR = 1, LINE_END = 2 };

struct ByteClasses {
  uint8_t of[256] = {};
  constexpr ByteClasses() {
    of[(unsigned char)' '] = of[(unsigned char)'\t'] = of[(unsigned char)'\v'] = SEPARATOR;
    of[(unsigned char)'\b'] = SEPARATOR;
    of[0] = of[(unsigned char)'\n'] = of[(unsigned char)'\r'] = LINE_END;
  }
};
constexpr ByteClasses CLASSES;

// What each byte is where a token may start: a separator to pass over, the
// end of what the line has to say (its end, a ';' comment), a quote, or the
// start of a plain token.  One look-up settles the common case, a plain
// token after one separator.
enum : uint8_t { START_PLAIN = 0, START_SEPARATOR = 1, START_END = 2, START_QUOTE = 3 };

struct StartClasses {
  uint8_t of[256] = {};
  constexpr StartClasses() {
    for (int c = 0; c < 256; c++)
      if (CLASSES.of[c] == SEPARATOR)
        of[c] = START_SEPARATOR;
      else if (CLASSES.of[c] == LINE_END)
        of[c] = START_END;
    of[(unsigned char)';'] = START_END;
    of[(unsigned char)'\''] = of[(unsigned char)'"'] = START_QUOTE;
  }
};
constexpr StartClasses STARTS;

// Every line handed to the tokenizer is followed, after its end, by at
// least LINE_PAD - 1 more bytes that may be read, so that a token's end is
// found 16 bytes at a time: a name is 30 characters on average.
enum { LINE_PAD = 16 };

// The first byte at or after p that ends a token: a separator or a line end.
// Every such byte is at most ' ', so the vector scan looks for those bytes
// (one compare for the sixteen) and the table settles each one it finds.
const char *token_end(const char *p) {
#ifdef __SSE2__
  const __m128i space = _mm_set1_epi8(' ');
  for (;;) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    unsigned low = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, space), v));
    for (; low; low &= low - 1) {
      const char *q = p + __builtin_ctz(low);
      if (CLASSES.of[(unsigned char)*q] != PART) return q;
    }
    p += 16;
  }
#else
  while (CLASSES.of[(unsigned char)*p] == PART) p++;
  return p;
#endif
}

// The first LF or CR in [p, end), or end.  The block has LINE_PAD readable
// bytes after end.
char *line_end(char *p, char *end) {
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (; p < end; p += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    if (unsigned m = (unsigned)_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)))) {
      char *q = p + __builtin_ctz(m);
      return q < end ? q : end;
    }
  }
  return end;
#else
  while (p < end && *p != '\n' && *p != '\r') p++;
  return p;
#endif
}

// The quote that closes the one at p, in the same line.
const char *closing_quote(const char *p) {
  for (const char *q = p + 1;; q++) {
    if (*q == *p) return q;
    if (CLASSES.of[(unsigned char)*q] == LINE_END) fatalError("unterminated quote");
  }
}

// The tokenizer runs a few times a line: inlined where it is called, the
// DEF reader takes 7 % fewer instructions in all.
#if defined(__GNUC__)
#define TOKENIZER_INLINE __attribute__((always_inline)) inline
#else
#define TOKENIZER_INLINE inline
#endif

// The next token of a line, or an empty Token at the end or at a comment.
TOKENIZER_INLINE Token next_token(const char **pp) {
  const char *p = *pp;
  uint8_t k;
  while ((k = STARTS.of[(unsigned char)*p]) == START_SEPARATOR) p++;
  Token t;
  const char *start = p;
  if (k != START_PLAIN) {
    if (k == START_END) {
      *pp = p;
      return t;
    }
    p = closing_quote(p) + 1;  // START_QUOTE
    t.quoted = true;
  }
  p = token_end(p);
  t.s = start;
  t.n = (size_t)(p - start);
  *pp = p;
  return t;
}

bool token_is(Token t, const char *word) { return t && ascii_iequal(t.s, t.n, word, strlen(word)); }

// The attribute keywords NONAME, DATA, PRIVATE and CONSTANT, in any case.
// Each has a length of its own, so the length picks the one word to compare
// and its first letter settles most tokens: nearly every token tested here
// is an import name or an ordinal ("@12"), and a line has one or two.
TOKENIZER_INLINE bool is_keyword(Token t) {
  const char *word;
  switch (t.n) {
  case 4: word = "DATA"; break;
  case 6: word = "NONAME"; break;
  case 7: word = "PRIVATE"; break;
  case 8: word = "CONSTANT"; break;
  default: return false;
  }
  if ((t.s[0] & ~0x20) != word[0]) return false;
  return ascii_iequal(t.s, t.n, word, t.n);
}

// A quoted token without its quote and the quote that closes it, copied
// into buf (room for t.n bytes).
Token unquoted(Token t, char *buf) {
  const char *close = (const char *)memchr(t.s + 1, t.s[0], t.n - 1);
  size_t j = 0;
  for (const char *p = t.s + 1; p < t.s + t.n; p++)
    if (p != close) buf[j++] = *p;
  Token name;
  name.s = buf;
  name.n = j;
  return name;
}

// A name token as a name: the token itself, or, when it is quoted, the
// token unquoted into buf.
TOKENIZER_INLINE Token name_of(Token t, char *buf) { return t.quoted ? unquoted(t, buf) : t; }

// White space as the C library's isspace sees it in the "C" locale.
bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Up to eight ASCII digits read eight bytes at a time: n (1 to 8) digits
// at p, whose eight bytes may be read, as their number; -1 when one of them
// is no digit.  The digits are moved to the top of the word and '0's fill
// in below them, as leading zeros; the conversion multiplies pairs, then
// quads, then the two halves into place.
int64_t eight_digits(const char *p, size_t n) {
  const uint64_t ZEROS = 0x3030303030303030ull;
  unsigned shift = 8 * (unsigned)(8 - n);
  uint64_t v = le64(reinterpret_cast<const uint8_t *>(p));
  if (shift) v = (v << shift) | (ZEROS >> (64 - shift));
  // Every byte 0x30 to 0x39: its high nibble 3, and adding 6 leaves it so.
  if (((v & 0xF0F0F0F0F0F0F0F0ull) | (((v + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) !=
      0x3333333333333333ull)
    return -1;
  v -= ZEROS;
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
      32;
  return (int64_t)(uint32_t)v;
}

// The ordinal token: '@', then what "%hu" accepts, modulo 65536, so a
// token of any length gives the value of its whole digit run.
uint16_t parse_ordinal(Token t) {
  if (t.n < 1 || t.s[0] != '@') fatalError("invalid file format");
  // The usual form, "@" and one to eight digits: the token lies in a line
  // that has LINE_PAD readable bytes after its end.
  if (t.n >= 2 && t.n <= 9) {
    int64_t v = eight_digits(t.s + 1, t.n - 1);
    if (v >= 0) return (uint16_t)v;
  }
  const char *p = t.s + 1, *end = t.s + t.n;
  bool negative = false;
  if (p == end || (unsigned)(*p - '0') > 9) {  // "@12", the usual form, needs none of this
    while (p < end && is_c_space(*p)) p++;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == end || *p < '0' || *p > '9') fatalError("invalid file format");
  }
  // 2^32 is a multiple of 65536: wrapping in 32 bits and cutting to 16 at
  // the end gives the same value as folding in each digit modulo 65536.
  uint32_t v = 0;
  for (; p < end; p++) {
    uint32_t digit = (uint32_t)(unsigned char)*p - '0';
    if (digit > 9) break;
    v = v * 10 + digit;
  }
  v &= 0xFFFF;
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
    stream_block_free((uint8_t *)block_);
  }

  bool readModule();

  void moduleName(char *buf, int n) override {
    if (!copy_string_to(buf, n, module_)) fatalError("module name too long");
  }

  void emitExports(import_object *obj) override;
  // The names are most of a DEF file's bytes.
  uint64_t expectedNameBytes() override { return input_size; }

private:
  enum { BLOCK_SIZE = 1 << 16 };
  bool refill();
  void append(const char *s, size_t n);
  int32_t nextLine();
  bool findExports();
  const char *emitLine(import_object *obj, const char *line);
  char *module_ = nullptr;
  const char *cur_ = nullptr;  // the current line, in block_ or in line_
  char *block_ = nullptr;
  size_t block_len_ = 0;
  size_t block_pos_ = 0;
  size_t last_lf_end_ = 0;  // just past the block's last LF; 0 without one
  bool skip_lf_ = false;    // the last line ended in a CR at the end of a block
  char *line_ = nullptr;    // a line that spans blocks
  size_t line_len_ = 0;
  size_t line_cap_ = 0;
  char *names_ = nullptr;
  int32_t names_cap_ = 0;
};

bool DefExportReader::refill() {
  if (!block_) {
    // Room for the tokenizer to read past a line that ends the block; set,
    // as the tail of a short last block is never filled.
    block_ = (char *)stream_block_new(BLOCK_SIZE + LINE_PAD);
    memset(block_, 0, BLOCK_SIZE + LINE_PAD);
  }
  errno = 0;
  block_len_ = fread(block_, 1, BLOCK_SIZE, input);
  block_pos_ = 0;
  last_lf_end_ = block_len_;
  while (last_lf_end_ > 0 && block_[last_lf_end_ - 1] != '\n') last_lf_end_--;
  // A read that fails is no end of the file: the exports after it would be
  // missing from an archive that looks complete.
  if (block_len_ < BLOCK_SIZE && ferror(input)) fatal_errno(read_error(input));
  return block_len_ > 0;
}

// Adds bytes to the spanning line, which stays zero-terminated.
void DefExportReader::append(const char *s, size_t n) {
  size_t need = line_len_ + n + LINE_PAD;         // the NUL and the tokenizer's room
  if (need > (size_t)INT32_MAX) out_of_memory();  // a line past 2 GiB: beyond any buffer of the tool
  if (need > line_cap_) {
    size_t cap = line_cap_ ? line_cap_ : 128;
    while (cap < need) cap = cap > (size_t)INT32_MAX / 2 ? (size_t)INT32_MAX : cap * 2;
    line_ = (char *)xrealloc(line_, (int32_t)cap);
    line_cap_ = cap;
  }
  memcpy(line_ + line_len_, s, n);
  line_len_ += n;
  memset(line_ + line_len_, 0, LINE_PAD);
}

// The next line cut out into cur_, without its line end, and its length
// counted with its one line-end character (CR LF counts as one); -1 at the
// end of the file.
int32_t DefExportReader::nextLine() {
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
    // The line ends at the first LF or CR.
    char *start = block_ + block_pos_, *end = block_ + block_len_;
    char *p = line_end(start, end);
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
bool DefExportReader::findExports() {
  int32_t count;
  while ((count = nextLine()) >= 0) {
    if (count < 8) continue;
    const char *p = cur_;
    if (!token_is(next_token(&p), "EXPORTS")) continue;
    if (!next_token(&p)) return true;
  }
  return false;
}

// Adds the export of a line; where the reading of the line stopped, which
// is never past its end.
const char *DefExportReader::emitLine(import_object *obj, const char *line) {
  const char *p = line;
  Token first = next_token(&p);
  if (!first) return p;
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

  // Quoted names lose their quotes in a buffer of the reader's; every
  // other name goes from the line to the import object as it stands, with
  // its length.
  size_t need = first.n + second.n;
  if (need > (size_t)names_cap_) {
    names_ = (char *)xrealloc(names_, (int32_t)need);
    names_cap_ = (int32_t)need;
  }
  Token symbol = name_of(first, names_);
  Token import_name = name_of(second, names_ + first.n);
  if (symbol.n == 0 || (second && import_name.n == 0)) fatalError("invalid file format");

  uint16_t ord = ordinal ? parse_ordinal(ordinal) : 0;
  if ((flags & READER_INTERNAL_NAMES) && second) {
    symbol = import_name;
    import_name = Token();
  }
  import_object_add_n(obj, reader_by_ordinal(flags, ord), ord, symbol.s, (uint32_t)symbol.n, import_name.s,
                      (uint32_t)import_name.n);
  return p;
}

// A line that starts before the block's last LF ends inside the block: it
// is read where it lies, and its end (an LF, a CR, a CR LF) looked for from
// where the reading stopped.  A CR before that LF has its LF in the block.
void DefExportReader::emitExports(import_object *obj) {
  if (!findExports()) return;
  for (;;) {
    if (!skip_lf_ && block_pos_ < last_lf_end_) {
      char *stop = const_cast<char *>(emitLine(obj, block_ + block_pos_));
      char *p = line_end(stop, block_ + last_lf_end_);
      p += *p == '\r' && p[1] == '\n';
      block_pos_ = (size_t)(p - block_) + 1;
      continue;
    }
    if (nextLine() < 0) return;
    emitLine(obj, cur_);
  }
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
    if (nextLine() < 0) fatalError("expecting module name");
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
  Token bare = name_of(name, module_);
  if (bare.s != module_) memcpy(module_, bare.s, bare.n);
  module_[bare.n] = 0;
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
