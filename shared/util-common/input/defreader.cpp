// Module-definition (DEF) file reader: a lexer and a parser over the whole
// text, in the language that Microsoft documents for its linker and that
// LLVM's and GNU's tools read.
//
// Lexing.  Line ends (LF, CR, CR LF) end export definitions; blanks (space,
// TAB, VT, BS) separate tokens.  A ';' outside quotes starts a comment
// that runs to the end of its line, wherever it stands (`foo;` is `foo`).
// '=', '==' and ',' are tokens of their own, so `a=b`, `a = b`, `a= b` and
// `a =b` are alike.  A name may be quoted with "..." or '...', closed on
// its own line; the quotes are not part of it.  '@', '?', '$' and '.' are
// ordinary in a plain name (`_Sleep@4`, `?f@@YAXXZ`), at its start too:
// where a name stands, `@foo@4` is a fastcall name (gendef writes them).
// Only after an export's names does a word that begins with '@' give the
// ordinal, the number glued to it or the next word (`@7`, `@ 7`).  A NUL
// byte has no place in a name or between tokens: outside a comment it is
// an error, unless only NULs follow it to the end of the text (the padding
// some editors leave).  Attributes are matched without regard to case; a
// statement in capitals or, outside EXPORTS, in small letters, so that an
// export named Data or Version stays an export.  A quoted name is never a
// keyword.  A UTF-8 byte-order mark at the very start is skipped.
//
// Statements, in any order:
//   LIBRARY [name] [BASE=address]      the DLL, its name as given (the
//                                      loader adds ".dll" to a name without
//                                      an extension)
//   NAME [name] [BASE=address]         the same for an EXE: a name without
//                                      an extension gets ".exe"
//   EXPORTS [definition]               definitions follow, one per line, until
//                                      a line that starts with a statement in
//                                      capitals (`data DATA` is an export)
//   DESCRIPTION, VERSION, STACKSIZE, HEAPSIZE, STUB, CODE, DATA, EXETYPE,
//   SUBSYSTEM                          the rest of the line: no effect here
//   SECTIONS, SEGMENTS, IMPORTS        the lines up to the next statement:
//                                      no effect here
// A second LIBRARY or NAME may repeat the module's name, never change it.
//
// An export definition:
//   entryname [= internal | = module.name | internal] (attribute | == name)*
//   attribute: @ordinal | NONAME | PRIVATE | DATA | CONSTANT
// The symbol is entryname.  `a == b` imports b under a, wherever the '=='
// stands among the attributes, and `a = b == c` imports c under a.  `a = b`
// (or the older `a b`) imports b under a too, b taken as the DLL's name for
// it; with -i, b becomes the symbol and is imported by its own name; with
// -s the file is the DLL's own, where b is only the code behind its export
// a, which is what is imported.  With a dot after '=' (`a = other.b`) the
// DLL forwards its export a, which is what is imported; after '==' a dot
// is part of the name.  NONAME exports are imported by their ordinal (1 to
// 65535, required), and so is an import name that is a NONAME export of
// the file (`strlwr == _strlwr` after `_strlwr @1415 NONAME`), before or
// after it; PRIVATE ones are left out of the library, DATA and CONSTANT
// change nothing here.  An export is placed by its line: the import object
// keeps a symbol's first export and the run reports a repeated one.
//
// Names go to the import object where they lie in the input: nothing is
// copied per name.  Every error names the file and the line.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "diag.h"
#include "importobj.h"
#include "reader.h"
#include "textio.h"

namespace {

enum Kind : uint8_t { T_NAME, T_EQUAL, T_EQUAL_EQUAL, T_COMMA, T_EOL, T_EOF };

struct Token {
  Kind kind = T_EOF;
  bool quoted = false;
  const char *s = "";
  uint32_t n = 0;
  uint32_t line = 0;
};

// What each byte is to the lexer.
enum : uint8_t { PART = 0, BLANK, LF, CR, COMMENT, EQUAL, COMMA, QUOTE, NUL };

struct ByteClasses {
  uint8_t of[256] = {};
  constexpr ByteClasses() {
    of[(unsigned char)' '] = of[(unsigned char)'\t'] = of[(unsigned char)'\v'] = BLANK;
    of[(unsigned char)'\b'] = BLANK;
    of[(unsigned char)'\n'] = LF;
    of[(unsigned char)'\r'] = CR;
    of[(unsigned char)';'] = COMMENT;
    of[0] = NUL;
    of[(unsigned char)'='] = EQUAL;
    of[(unsigned char)','] = COMMA;
    of[(unsigned char)'"'] = of[(unsigned char)'\''] = QUOTE;
  }
};
constexpr ByteClasses CLASSES;

// A name byte: anything that ends no plain name.  Quotes inside a name are
// part of it; only a token that starts with one is quoted.
struct NameBytes {
  bool of[256] = {};
  constexpr NameBytes() {
    for (int c = 0; c < 256; c++) of[c] = CLASSES.of[c] == PART || CLASSES.of[c] == QUOTE;
  }
};
constexpr NameBytes NAME_BYTES;

// Every byte that ends a plain name is at most ' ' or one of ";=,": the
// vector scan below looks for those alone.
constexpr bool name_ends_are_few() {
  for (int c = 0; c < 256; c++)
    if (!NAME_BYTES.of[c] && c > ' ' && c != ';' && c != '=' && c != ',') return false;
  return true;
}
static_assert(name_ends_are_few(), "the vector scan misses a byte that ends a name");

// The end of a plain name that starts at p: the first byte in [p, stop)
// that no name holds, or stop.  Names make up most of a DEF file's bytes:
// sixteen of them at a time are compared with the few bytes that may end
// one, and the table settles each candidate; the rest go a byte at a time.
const char *name_end(const char *p, const char *stop) {
#ifdef __SSE2__
  const __m128i space = _mm_set1_epi8(' '), semicolon = _mm_set1_epi8(';'), equal = _mm_set1_epi8('='),
                comma = _mm_set1_epi8(',');
  while (stop - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, space), v);  // at most ' '
    __m128i marks =
        _mm_or_si128(_mm_cmpeq_epi8(v, semicolon), _mm_or_si128(_mm_cmpeq_epi8(v, equal), _mm_cmpeq_epi8(v, comma)));
    for (unsigned m = (unsigned)_mm_movemask_epi8(_mm_or_si128(low, marks)); m; m &= m - 1) {
      const char *q = p + __builtin_ctz(m);
      if (!NAME_BYTES.of[(unsigned char)*q]) return q;
    }
    p += 16;
  }
#endif
  while (p != stop && NAME_BYTES.of[(unsigned char)*p]) p++;
  return p;
}

class Lexer {
public:
  explicit Lexer(Span in) : cursor((const char *)in.data), end((const char *)in.data + in.size) {
    if (end - cursor >= 3 && memcmp(cursor, "\xEF\xBB\xBF", 3) == 0) cursor += 3;  // a UTF-8 byte-order mark
  }

  // The cursor lives in a local while a token is scanned: a store per byte
  // to the lexer would cost as much as the scan itself.
  Token next() {
    const char *p = cursor, *stop = end;
    Token t;
    for (;;) {
      t.line = line;
      if (p == stop) break;  // T_EOF
      const char *start = p;
      uint8_t cls = CLASSES.of[(unsigned char)*p];
      if (cls == BLANK) {
        p++;
        continue;
      }
      if (cls == COMMENT) {
        while (p != stop && *p != '\n' && *p != '\r') p++;
        continue;
      }
      if (cls == NUL) {
        while (p != stop && *p == 0) p++;
        if (p != stop) fatalErrorAtLine(line, "NUL byte in a name");
        continue;  // padding to the end of the text
      }
      if (cls == PART) {
        p = name_end(p, stop);
        t.kind = T_NAME;
        t.s = start;
        t.n = (uint32_t)(p - start);
        break;
      }
      p++;
      switch (cls) {
      case LF:
        line++;
        t.kind = T_EOL;
        break;
      case CR:
        if (p != stop && *p == '\n') p++;
        line++;
        t.kind = T_EOL;
        break;
      case EQUAL:
        t.kind = T_EQUAL;
        if (p != stop && *p == '=') {
          p++;
          t.kind = T_EQUAL_EQUAL;
        }
        break;
      case COMMA: t.kind = T_COMMA; break;
      default: cursor = p - 1; return quoted(t);  // QUOTE
      }
      break;
    }
    cursor = p;
    return t;
  }

  // The rest of the commonest export lines, after the entry name: blanks,
  // an optional "= name" or "== name" (a plain name), an optional
  // "@ordinal" (1 to 65535) and the line's end (a comment, LF, CR LF, or
  // the end of the text).  Most lines of a large DEF file have this shape,
  // and one scan of them costs a fraction of a token at a time.  On a match
  // the tail says what it holds and where the line ends, and take() moves
  // the lexer there; anything else leaves the lexer where it is, for the
  // full parse and its messages.
  struct Tail {
    Token import;         // T_EOF: none
    bool single = false;  // '=' rather than '=='
    uint16_t ordinal = 0;
    const char *next = nullptr;
    uint32_t lines = 0;
  };
  bool plainTail(Tail *t) const {
    const char *p = blanks(cursor);
    if (p != end && *p == '=') {
      t->single = ++p == end || *p != '=';
      p = blanks(t->single ? p : p + 1);
      if (p == end || CLASSES.of[(unsigned char)*p] != PART || *p == '@') return false;
      const char *start = p;
      p = name_end(p, end);
      t->import.kind = T_NAME;
      t->import.s = start;
      t->import.n = (uint32_t)(p - start);
      t->import.line = line;
      p = blanks(p);
    }
    uint32_t v = 0;
    if (p != end && *p == '@') {
      // At most five digits: a longer number is the full parse's.
      const char *digits = p = blanks(p + 1);
      const char *last = end - p > 5 ? p + 5 : end;
      for (; p != last && is_digit(*p); p++) v = v * 10 + (uint32_t)(*p - '0');
      if (p == digits || v == 0 || v > 65535 || (p != end && is_digit(*p))) return false;
      p = blanks(p);
    }
    if (p != end) {
      uint8_t cls = CLASSES.of[(unsigned char)*p];
      if (cls == COMMENT) {
        while (p != end && *p != '\n' && *p != '\r') p++;
        if (p != end) cls = CLASSES.of[(unsigned char)*p];
      }
      if (p != end) {
        if (cls != LF && cls != CR) return false;
        if (*p++ == '\r' && p != end && *p == '\n') p++;
        t->lines = 1;
      }
    }
    t->next = p;
    t->ordinal = (uint16_t)v;
    return true;
  }
  void take(const Tail &t) {
    cursor = t.next;
    line += t.lines;
  }

private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  const char *blanks(const char *p) const {
    while (p != end && CLASSES.of[(unsigned char)*p] == BLANK) p++;
    return p;
  }

  // A quoted name: up to the same quote, which must close on this line.
  Token quoted(Token t) {
    char q = *cursor++;
    const char *start = cursor;
    while (cursor != end && *cursor != q && *cursor != '\n' && *cursor != '\r') cursor++;
    if (cursor == end || *cursor != q) fatalErrorAtLine(t.line, "unterminated quoted name");
    if (memchr(start, 0, (size_t)(cursor - start))) fatalErrorAtLine(t.line, "NUL byte in a name");
    t.kind = T_NAME;
    t.quoted = true;
    t.s = start;
    t.n = (uint32_t)(cursor - start);
    cursor++;
    return t;
  }

  const char *cursor;
  const char *end;
  uint32_t line = 1;
};

// The keywords, each with its part in the language.
enum Keyword : uint8_t {
  K_NONE,
  // Statements.
  K_LIBRARY,
  K_NAME,
  K_EXPORTS,
  K_LINE,   // a statement whose line says nothing for the library
  K_BLOCK,  // a statement whose following lines say nothing for the library
  K_DATA,   // DATA: a statement at the start of a line, an attribute after a name
  // Attributes.
  K_NONAME,
  K_PRIVATE,
  K_CONSTANT,
};

bool is(const Token &t, const char *word) {
  return t.kind == T_NAME && !t.quoted && ascii_iequal(t.s, t.n, word, strlen(word));
}

// Their spellings.
struct KeywordWord {
  const char *word;
  uint8_t n;
  Keyword k;
};
constexpr KeywordWord KEYWORDS[] = {
    {"LIBRARY", 7, K_LIBRARY}, {"NAME", 4, K_NAME},       {"EXPORTS", 7, K_EXPORTS},   {"DATA", 4, K_DATA},
    {"NONAME", 6, K_NONAME},   {"PRIVATE", 7, K_PRIVATE}, {"CONSTANT", 8, K_CONSTANT}, {"DESCRIPTION", 11, K_LINE},
    {"VERSION", 7, K_LINE},    {"STACKSIZE", 9, K_LINE},  {"HEAPSIZE", 8, K_LINE},     {"STUB", 4, K_LINE},
    {"CODE", 4, K_LINE},       {"EXETYPE", 7, K_LINE},    {"SUBSYSTEM", 9, K_LINE},    {"SECTIONS", 8, K_BLOCK},
    {"SEGMENTS", 8, K_BLOCK},  {"IMPORTS", 7, K_BLOCK},
};

// For each capital letter, the lengths of the keywords that begin with it
// (bit n: a keyword of n letters): most names differ from every keyword in
// one or the other, and are told apart without a search.
struct KeywordShapes {
  uint16_t lengths[26] = {};
  constexpr KeywordShapes() {
    for (const KeywordWord &w : KEYWORDS) lengths[w.word[0] - 'A'] |= (uint16_t)(1u << w.n);
  }
};
constexpr KeywordShapes KEYWORD_SHAPES;

// The keyword that a name spelled as one is, by the table.
Keyword keyword_in_table(const Token &t) {
  char first = (char)(t.s[0] & ~0x20);
  for (const KeywordWord &w : KEYWORDS)
    if (w.n == t.n && w.word[0] == first && ascii_iequal(t.s, t.n, w.word, w.n)) return w.k;
  return K_NONE;
}

// A keyword or BASE, in any case, by the table.
bool spelled_as_keyword(const char *s, size_t n) {
  for (const KeywordWord &w : KEYWORDS)
    if (ascii_iequal(s, n, w.word, w.n)) return true;
  return ascii_iequal(s, n, "BASE", 4);
}

inline Keyword keyword_of(const Token &t) {
  if (t.kind != T_NAME || t.quoted || t.n > 15) return K_NONE;
  unsigned first = (unsigned)((t.s[0] & ~0x20) - 'A');
  if (first >= 26 || !(KEYWORD_SHAPES.lengths[first] >> t.n & 1)) return K_NONE;
  return keyword_in_table(t);
}

bool is_statement(Keyword k) { return k >= K_LIBRARY && k <= K_DATA; }

// `a = other.b`: the import name after a single '=' holds a dot, and the
// DLL forwards its export a to another DLL's b.
bool names_forwarder(const Token &import) { return memchr(import.s, '.', import.n) != nullptr; }

// A word that begins with '@' where an ordinal may stand: `@7`, or `@`
// before the number.
bool is_ordinal_word(const Token &t) { return t.kind == T_NAME && !t.quoted && t.n && t.s[0] == '@'; }

bool has_letter_between(const Token &t, char first, char last) {
  for (uint32_t i = 0; i < t.n; i++)
    if (t.s[i] >= first && t.s[i] <= last) return true;
  return false;
}

// A statement at the start of a line: its keyword in capitals, as the
// language writes it, or in small letters.  A name in mixed case (an export
// called Data or Version) is a name there.
Keyword statement_of(const Token &t) {
  Keyword k = keyword_of(t);
  if (!is_statement(k)) return K_NONE;
  return !has_letter_between(t, 'a', 'z') || !has_letter_between(t, 'A', 'Z') ? k : K_NONE;
}

// Inside EXPORTS only a statement in capitals ends the section: a word in
// small letters there is an export's name (`data DATA`, `constant`).
bool ends_exports(const Token &t) { return is_statement(keyword_of(t)) && !has_letter_between(t, 'a', 'z'); }

// What a token reads as in a message.
const char *shown(const Token &t, char *buf, size_t cap) {
  switch (t.kind) {
  case T_NAME: snprintf(buf, cap, "'%.*s'", (int)(t.n > 64 ? 64 : t.n), t.s); return buf;
  case T_EQUAL: return "'='";
  case T_EQUAL_EQUAL: return "'=='";
  case T_COMMA: return "','";
  default: return "the end of the line";
  }
}

// One export definition as it reads: its names, by the role each has, and
// its attributes.
struct Export {
  Token symbol;    // the entry name
  Token internal;  // after '=', or the older second plain name; none for a forwarder
  Token importAs;  // after '=='
  uint16_t ordinal = 0;
  bool noname = false;

  // The name after '=' (single) or '==': after '==' the import name; after
  // '=' the internal name, or nothing for a forwarder.
  void secondName(bool single, const Token &name) {
    if (!single)
      importAs = name;
    else if (!names_forwarder(name))
      internal = name;
  }
};

class DefExportReader : public ExportReader {
public:
  explicit DefExportReader(Span in) : ExportReader(in), lexer(in) { tok = lexer.next(); }

  // Whether the text begins as a DEF file does: with a statement, or with
  // nothing at all.
  bool looksLikeDef() {
    skipEmptyLines();
    return tok.kind == T_EOF || statement_of(tok) != K_NONE;
  }
  void moduleName(char *buf, int n) override;
  void emitExports(import_object *obj) override;
  // A line of a real DEF file is rarely shorter than this.
  uint64_t expectedExports() override { return input.size / 16; }
  void placeText(uint32_t line, char *buf, size_t cap) override { snprintf(buf, cap, ":%u", (unsigned)line); }

private:
  void advance() { tok = lexer.next(); }
  void skipEmptyLines() {
    while (tok.kind == T_EOL) advance();
  }
  void skipLine() {
    while (tok.kind != T_EOL && tok.kind != T_EOF) advance();
  }
  [[noreturn]] void fail(uint32_t line, const char *fmt, const char *a = "", const char *b = "");
  [[noreturn]] void unexpected(const char *what);

  void parseStatements(import_object *obj);
  void parseModule(const Token &statement);
  void parseExports(import_object *obj);
  void parseExport(import_object *obj);
  void addExport(import_object *obj, const Export &e);
  void noteNoname(const Token &symbol, uint16_t ordinal);
  uint16_t parseOrdinal();
  Token expectName(const char *after);

  Lexer lexer;
  Token tok;
  std::string module;  // from LIBRARY or NAME
  bool named = false;
  uint32_t bareLine = 0;      // of a LIBRARY or NAME without a name
  bool anyStatement = false;  // whether the file holds any statement
  // The NONAME exports, by name: an import name that is one of them goes
  // by its ordinal.  When one comes after an import name that was added
  // by its name, the text is read again with all of them known.
  std::unordered_map<std::string_view, uint16_t> nonames;
  bool namedImports = false;  // whether an import name went to the object as a name
  bool readAgain = false;
  bool nonamesKnown = false;  // all of them, on the second reading
};

void DefExportReader::fail(uint32_t line, const char *fmt, const char *a, const char *b) {
  char text[512];
  snprintf(text, sizeof text, fmt, a, b);
  fatalErrorAtLine(line, "%s", text);
}

void DefExportReader::unexpected(const char *what) {
  char buf[80];
  fail(tok.line, "unexpected %s %s", shown(tok, buf, sizeof buf), what);
}

// name := a plain or quoted name, never empty.
Token DefExportReader::expectName(const char *after) {
  char buf[80];
  if (tok.kind != T_NAME) fail(tok.line, "expected a name after %s, found %s", after, shown(tok, buf, sizeof buf));
  if (tok.n == 0) fail(tok.line, "empty name");
  Token t = tok;
  advance();
  return t;
}

// module := (LIBRARY | NAME) [name] [BASE = number]
void DefExportReader::parseModule(const Token &statement) {
  Lexer after = lexer;
  bool base = is(tok, "BASE") && after.next().kind == T_EQUAL;
  if (tok.kind != T_NAME || base) {
    bareLine = statement.line;
    skipLine();
    return;
  }
  if (tok.n == 0) fail(tok.line, "expecting module name");
  bool exe = is(statement, "NAME");
  std::string name(tok.s, tok.n);
  if (exe && !memchr(tok.s, '.', tok.n)) name += ".exe";  // as the linker names the EXE it makes
  if (name.size() >= MODULE_NAME_SIZE) fail(tok.line, "module name too long");
  if (named && !ascii_iequal(module.data(), module.size(), name.data(), name.size())) {
    char buf[80];
    fail(tok.line, "%s names a second module, %s", exe ? "NAME" : "LIBRARY", shown(tok, buf, sizeof buf));
  }
  module = name;
  named = true;
  skipLine();  // BASE=address, which has no part in an import library
}

// ordinal := @number | @ number, 1 to 65535
uint16_t DefExportReader::parseOrdinal() {
  char buf[80];
  Token digits = tok;  // the word after its '@'
  digits.s++;
  digits.n--;
  advance();
  if (digits.n == 0) {
    if (tok.kind != T_NAME || tok.quoted)
      fail(tok.line, "expected a number after '@', found %s", shown(tok, buf, sizeof buf));
    digits = tok;
    advance();
  }
  const char *s = digits.s;
  uint32_t n = digits.n, i = s[0] == '-' ? 1 : 0;
  uint64_t v = 0;
  bool isNumber = n > i;
  for (uint32_t k = i; k < n && isNumber; k++) {
    isNumber = s[k] >= '0' && s[k] <= '9';
    v = v > 65535 ? v : v * 10 + (uint64_t)(s[k] - '0');  // past the range it only has to stay there
  }
  if (!isNumber) fail(digits.line, "expected a number after '@', found %s", shown(digits, buf, sizeof buf));
  if (i == 1 || v == 0 || v > 65535) {
    snprintf(buf, sizeof buf, "%.*s", (int)(n > 20 ? 20 : n), s);
    fail(digits.line, "ordinal %s out of range 1-65535", buf);
  }
  return (uint16_t)v;
}

// export := name [= name | name] (attribute | == name)* EOL
// attribute := ordinal | NONAME | PRIVATE | DATA | CONSTANT
void DefExportReader::parseExport(import_object *obj) {
  Export e;
  e.symbol = expectName("EXPORTS");
  if (tok.kind == T_EQUAL || tok.kind == T_EQUAL_EQUAL) {
    bool single = tok.kind == T_EQUAL;
    advance();
    // "name = DATA": an attribute where the name would be; no other name.
    if (keyword_of(tok) < K_DATA) {
      e.secondName(single, expectName(single ? "'='" : "'=='"));
    }
  } else if (tok.kind == T_NAME && keyword_of(tok) == K_NONE && !is_ordinal_word(tok)) {
    e.internal = tok;  // "name internal", the older form of "name = internal"
    if (tok.n == 0) fail(tok.line, "empty name");
    advance();
  }

  bool isPrivate = false;
  for (;;) {
    if (is_ordinal_word(tok)) {
      e.ordinal = parseOrdinal();
      continue;
    }
    if (tok.kind == T_EQUAL_EQUAL && e.importAs.kind != T_NAME) {
      advance();
      e.importAs = expectName("'=='");
      continue;
    }
    if (tok.kind == T_EOL || tok.kind == T_EOF) break;
    switch (keyword_of(tok)) {
    case K_NONAME: e.noname = true; break;
    case K_PRIVATE: isPrivate = true; break;
    case K_DATA:
    case K_CONSTANT: break;
    default: {
      char name[80];
      snprintf(name, sizeof name, "in the export of '%.*s'", (int)(e.symbol.n > 64 ? 64 : e.symbol.n), e.symbol.s);
      unexpected(name);
    }
    }
    advance();
  }
  if (e.noname) {
    char buf[80];
    if (!e.ordinal) fail(e.symbol.line, "NONAME export %s has no ordinal", shown(e.symbol, buf, sizeof buf));
    noteNoname(e.symbol, e.ordinal);
  }
  if (!isPrivate) addExport(obj, e);
}

// A NONAME export (PRIVATE ones too: the DLL still has them); the first of
// a name counts, as the first export of a symbol does.
void DefExportReader::noteNoname(const Token &symbol, uint16_t ordinal) {
  nonames.emplace(std::string_view(symbol.s, symbol.n), ordinal);
  if (namedImports && !nonamesKnown) readAgain = true;
}

// One export into the object, as its definition and the flags read it.
void DefExportReader::addExport(import_object *obj, const Export &e) {
  Token symbol = e.symbol, import;
  Token internal = flags & READER_ENTRY_NAMES ? Token() : e.internal;
  if (flags & READER_INTERNAL_NAMES) {
    if (internal.kind == T_NAME) {
      symbol = internal;
      import = e.importAs;
    } else if (e.importAs.kind == T_NAME) {
      symbol = e.importAs;  // by its own name
    }
  } else {
    import = e.importAs.kind == T_NAME ? e.importAs : internal;
  }
  uint16_t ordinal = e.ordinal, byOrdinal = e.noname ? 1 : reader_by_ordinal(flags, ordinal);
  const char *importName = nullptr;
  uint32_t importLen = 0;
  // A NONAME export has no name in the DLL to import.
  if (!e.noname && import.kind == T_NAME && !(import.n == symbol.n && memcmp(import.s, symbol.s, symbol.n) == 0)) {
    auto noname = nonames.empty() ? nonames.end() : nonames.find(std::string_view(import.s, import.n));
    if (noname != nonames.end()) {
      ordinal = noname->second;
      byOrdinal = 1;
    } else {
      importName = import.s;
      importLen = import.n;
      namedImports = true;
    }
  }
  import_object_add_n(obj, byOrdinal, ordinal, symbol.s, symbol.n, importName, importLen, e.symbol.line);
}

// exports := EXPORTS [export] (EOL export?)*, up to a line that starts
// with a statement in capitals.
void DefExportReader::parseExports(import_object *obj) {
  for (;;) {
    skipEmptyLines();
    if (tok.kind == T_EOF || ends_exports(tok)) return;
    Lexer::Tail tail;
    // A keyword after '=' may be an attribute: the full parse decides.
    if (tok.kind == T_NAME && tok.n && !(flags & READER_FULL_PARSE) && lexer.plainTail(&tail) &&
        keyword_of(tail.import) == K_NONE) {
      lexer.take(tail);
      Export e;
      e.symbol = tok;
      e.ordinal = tail.ordinal;
      e.secondName(tail.single, tail.import);
      addExport(obj, e);
      advance();
      continue;
    }
    parseExport(obj);
  }
}

void DefExportReader::parseStatements(import_object *obj) {
  for (;;) {
    skipEmptyLines();
    if (tok.kind == T_EOF) return;
    Token statement = tok;
    Keyword k = statement_of(statement);
    if (k == K_NONE) unexpected("where a statement belongs");
    anyStatement = true;
    advance();
    switch (k) {
    case K_LIBRARY:
    case K_NAME: parseModule(statement); break;
    case K_EXPORTS: parseExports(obj); break;
    case K_BLOCK:
      // Its lines up to the next statement.
      for (skipLine(); skipEmptyLines(), tok.kind != T_EOF && statement_of(tok) == K_NONE;) skipLine();
      break;
    default: skipLine(); break;
    }
  }
}

// The text once; again, from its start, when an import name went to the
// object as a name before a NONAME export of that name could be known.
void DefExportReader::emitExports(import_object *obj) {
  parseStatements(obj);
  if (!readAgain) return;
  import_object_clear(obj);
  lexer = Lexer(input);
  tok = lexer.next();
  named = false;
  bareLine = 0;
  nonamesKnown = true;
  parseStatements(obj);
}

// The DLL: -D's name, else the LIBRARY or NAME statement's.  A DLL's name
// cannot be guessed from the file's (libgcrypt.def describes
// libgcrypt-20.dll).
void DefExportReader::moduleName(char *buf, int cap) {
  if (dll_name) {
    if (!copy_string_to(buf, cap, dll_name)) fatalError("module name too long");
    return;
  }
  if (!anyStatement) fatalError("expecting module name");
  if (!named && bareLine) fail(bareLine, "LIBRARY names no DLL; name it with -D NAME");
  if (!named) fatalError("DEF file has no LIBRARY line naming the DLL; name it with -D NAME");
  ARC_ASSERT(module.size() < (size_t)cap);
  memcpy(buf, module.c_str(), module.size() + 1);
}

}  // namespace

bool def_is_keyword(const char *s, size_t n) { return spelled_as_keyword(s, n); }

ExportReader *openDefReader(Span in) {
  std::unique_ptr<DefExportReader> r(new DefExportReader(in));
  if (!r->looksLikeDef()) return nullptr;
  return r.release();
}
