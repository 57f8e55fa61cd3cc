// Module-definition (DEF) file reader: a lexer and a parser over the whole
// text, in the language that Microsoft documents for its linker and that
// LLVM's and GNU's tools read.
//
// Lexing.  Line ends (LF, CR, CR LF) end export definitions; blanks (space,
// TAB, VT, BS) separate tokens.  A ';' outside quotes starts a comment
// that runs to the end of its line, wherever it stands (`foo;` is `foo`);
// so does a NUL.  '=', '==', '@' and ',' are tokens of their own, so
// `a=b`, `a = b`, `a= b` and `a =b` are alike and `@ 1` is `@1`.  A name
// may be quoted with "..." or '...', closed on its own line; the quotes are
// not part of it.  Inside a plain name '@', '?', '$' and '.' are ordinary
// (`_Sleep@4`, `?f@@YAXXZ`).  Attributes are matched without regard to
// case; a statement in capitals or in small letters, so that an export
// named Data or Version stays an export.  A quoted name is never a keyword.  A UTF-8 byte-order mark at the very
// start is skipped.
//
// Statements, in any order:
//   LIBRARY [name] [BASE=address]      the DLL (NAME: the same for an EXE)
//   EXPORTS [definition]               definitions follow, one per line, until
//                                      a line that starts with a statement
//   DESCRIPTION, VERSION, STACKSIZE, HEAPSIZE, STUB, CODE, DATA, EXETYPE,
//   SUBSYSTEM                          the rest of the line: no effect here
//   SECTIONS, SEGMENTS, IMPORTS        the lines up to the next statement:
//                                      no effect here
// A second LIBRARY or NAME may repeat the module's name, never change it.
//
// An export definition:
//   entryname [= internal | = module.name | == name] [name] attribute*
//   attribute: @ordinal | NONAME | PRIVATE | DATA | CONSTANT
// The symbol is entryname.  `a = b` and `a == b` import b under a (the
// DLL's name for it); with -i, b becomes the symbol and is imported by its
// own name.  With a dot on the right (`a = other.b`) the DLL forwards its
// export a, which is what is imported.  A second plain name (`a b`) is the
// import name, as `a = b`.  NONAME exports are imported by their ordinal
// (1 to 65535, required), PRIVATE ones are left out of the library, DATA
// and CONSTANT change nothing here.
//
// Names go to the import object where they lie in the input: nothing is
// copied per name.  Every error names the file and the line.
#include <cstdio>
#include <cstring>
#include <memory>

#include "diag.h"
#include "importobj.h"
#include "reader.h"
#include "textio.h"

namespace {

enum Kind : uint8_t { T_NAME, T_EQUAL, T_EQUAL_EQUAL, T_AT, T_COMMA, T_EOL, T_EOF };

struct Token {
  Kind kind = T_EOF;
  bool quoted = false;
  const char *s = "";
  uint32_t n = 0;
  uint32_t line = 0;
};

// What each byte is to the lexer.
enum : uint8_t { PART = 0, BLANK, LF, CR, COMMENT, EQUAL, COMMA, QUOTE };

struct ByteClasses {
  uint8_t of[256] = {};
  constexpr ByteClasses() {
    of[(unsigned char)' '] = of[(unsigned char)'\t'] = of[(unsigned char)'\v'] = BLANK;
    of[(unsigned char)'\b'] = BLANK;
    of[(unsigned char)'\n'] = LF;
    of[(unsigned char)'\r'] = CR;
    of[(unsigned char)';'] = of[0] = COMMENT;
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
      if (cls == PART && *p != '@') {
        while (p != stop && NAME_BYTES.of[(unsigned char)*p]) p++;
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
      case QUOTE: cursor = p - 1; return quoted(t);
      default: t.kind = T_AT; break;  // '@'
      }
      break;
    }
    cursor = p;
    return t;
  }

private:
  // A quoted name: up to the same quote, which must close on this line.
  Token quoted(Token t) {
    char q = *cursor++;
    const char *start = cursor;
    while (cursor != end && *cursor != q && *cursor != '\n' && *cursor != '\r') cursor++;
    if (cursor == end || *cursor != q) fatalErrorAtLine(t.line, "unterminated quoted name");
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

// The first letters of the keywords: C D E H I L N P S V.
constexpr uint32_t KEYWORD_INITIALS = 1u << ('C' - 'A') | 1u << ('D' - 'A') | 1u << ('E' - 'A') | 1u << ('H' - 'A') |
                                      1u << ('I' - 'A') | 1u << ('L' - 'A') | 1u << ('N' - 'A') | 1u << ('P' - 'A') |
                                      1u << ('S' - 'A') | 1u << ('V' - 'A');

Keyword keyword_of(const Token &t) {
  if (t.kind != T_NAME || t.quoted || t.n < 4 || t.n > 11) return K_NONE;
  static const struct {
    const char *word;
    uint8_t n;
    Keyword k;
  } words[] = {
      {"LIBRARY", 7, K_LIBRARY}, {"NAME", 4, K_NAME},       {"EXPORTS", 7, K_EXPORTS},   {"DATA", 4, K_DATA},
      {"NONAME", 6, K_NONAME},   {"PRIVATE", 7, K_PRIVATE}, {"CONSTANT", 8, K_CONSTANT}, {"DESCRIPTION", 11, K_LINE},
      {"VERSION", 7, K_LINE},    {"STACKSIZE", 9, K_LINE},  {"HEAPSIZE", 8, K_LINE},     {"STUB", 4, K_LINE},
      {"CODE", 4, K_LINE},       {"EXETYPE", 7, K_LINE},    {"SUBSYSTEM", 9, K_LINE},    {"SECTIONS", 8, K_BLOCK},
      {"SEGMENTS", 8, K_BLOCK},  {"IMPORTS", 7, K_BLOCK},
  };
  // Most names differ from every keyword in length or first letter.
  char first = (char)(t.s[0] & ~0x20);
  if (first < 'A' || first > 'Z' || !((1u << (first - 'A')) & KEYWORD_INITIALS)) return K_NONE;
  for (const auto &w : words)
    if (w.n == t.n && w.word[0] == first && ascii_iequal(t.s, t.n, w.word, w.n)) return w.k;
  return K_NONE;
}

bool is_statement(Keyword k) { return k >= K_LIBRARY && k <= K_DATA; }

// A statement at the start of a line: its keyword in capitals, as the
// language writes it, or in small letters.  A name in mixed case (an export
// called Data or Version) is a name there.
Keyword statement_of(const Token &t) {
  Keyword k = keyword_of(t);
  if (!is_statement(k)) return K_NONE;
  bool upper = true, lower = true;
  for (uint32_t i = 0; i < t.n; i++) {
    upper = upper && !(t.s[i] >= 'a' && t.s[i] <= 'z');
    lower = lower && !(t.s[i] >= 'A' && t.s[i] <= 'Z');
  }
  return upper || lower ? k : K_NONE;
}

// What a token reads as in a message.
const char *shown(const Token &t, char *buf, size_t cap) {
  switch (t.kind) {
  case T_NAME: snprintf(buf, cap, "'%.*s'", (int)(t.n > 64 ? 64 : t.n), t.s); return buf;
  case T_EQUAL: return "'='";
  case T_EQUAL_EQUAL: return "'=='";
  case T_AT: return "'@'";
  case T_COMMA: return "','";
  default: return "the end of the line";
  }
}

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

  void parseModule(const Token &statement);
  void parseExports(import_object *obj);
  void parseExport(import_object *obj);
  uint16_t parseOrdinal();
  Token expectName(const char *after);

  Lexer lexer;
  Token tok;
  Token module;  // from LIBRARY or NAME
  bool named = false;
  uint32_t bareLine = 0;      // of a LIBRARY or NAME without a name
  bool anyStatement = false;  // whether the file holds any statement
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
  if (tok.n >= MODULE_NAME_SIZE) fail(tok.line, "module name too long");
  if (named && !ascii_iequal(module.s, module.n, tok.s, tok.n)) {
    char buf[80];
    fail(tok.line, "%s names a second module, %s", is(statement, "NAME") ? "NAME" : "LIBRARY",
         shown(tok, buf, sizeof buf));
  }
  module = tok;
  named = true;
  skipLine();  // BASE=address, which has no part in an import library
}

// ordinal := @ number, 1 to 65535
uint16_t DefExportReader::parseOrdinal() {
  char buf[80];
  advance();  // '@'
  if (tok.kind != T_NAME || tok.quoted)
    fail(tok.line, "expected a number after '@', found %s", shown(tok, buf, sizeof buf));
  const char *s = tok.s;
  uint32_t n = tok.n, i = s[0] == '-' ? 1 : 0;
  uint64_t v = 0;
  for (uint32_t k = i; k < n; k++) {
    if (s[k] < '0' || s[k] > '9') fail(tok.line, "expected a number after '@', found %s", shown(tok, buf, sizeof buf));
    v = v > 65535 ? v : v * 10 + (uint64_t)(s[k] - '0');  // past the range it only has to stay there
  }
  if (n == i) fail(tok.line, "expected a number after '@', found %s", shown(tok, buf, sizeof buf));
  if (i == 1 || v == 0 || v > 65535) {
    snprintf(buf, sizeof buf, "%.*s", (int)(n > 20 ? 20 : n), s);
    fail(tok.line, "ordinal %s out of range 1-65535", buf);
  }
  advance();
  return (uint16_t)v;
}

// export := name [(= | ==) name | name] attribute* EOL
// attribute := ordinal | NONAME | PRIVATE | DATA | CONSTANT
void DefExportReader::parseExport(import_object *obj) {
  Token symbol = expectName("EXPORTS");
  Token import;
  bool forwarder = false;
  if (tok.kind == T_EQUAL || tok.kind == T_EQUAL_EQUAL) {
    bool single = tok.kind == T_EQUAL;
    advance();
    // "name = DATA": an attribute where the name would be; no import name.
    Keyword k = keyword_of(tok);
    if (k < K_DATA) {
      import = expectName(single ? "'='" : "'=='");
      forwarder = single && memchr(import.s, '.', import.n) != nullptr;
    }
  } else if (tok.kind == T_NAME && keyword_of(tok) == K_NONE) {
    import = tok;  // "name import", the older form of "name = import"
    if (import.n == 0) fail(tok.line, "empty name");
    advance();
  }

  uint16_t ordinal = 0;
  bool noname = false, isPrivate = false;
  for (;;) {
    if (tok.kind == T_AT) {
      ordinal = parseOrdinal();
      continue;
    }
    if (tok.kind == T_EOL || tok.kind == T_EOF) break;
    switch (keyword_of(tok)) {
    case K_NONAME: noname = true; break;
    case K_PRIVATE: isPrivate = true; break;
    case K_DATA:
    case K_CONSTANT: break;
    default: {
      char name[80];
      snprintf(name, sizeof name, "in the export of '%.*s'", (int)(symbol.n > 64 ? 64 : symbol.n), symbol.s);
      unexpected(name);
    }
    }
    advance();
  }
  if (noname && !ordinal) {
    char buf[80];
    fail(symbol.line, "NONAME export %s has no ordinal", shown(symbol, buf, sizeof buf));
  }
  if (isPrivate) return;

  if (forwarder) import = Token();  // the DLL exports the entry name itself
  if ((flags & READER_INTERNAL_NAMES) && import.kind == T_NAME) {
    symbol = import;
    import = Token();
  }
  uint16_t byOrdinal = noname ? 1 : reader_by_ordinal(flags, ordinal);
  const char *importName = import.kind == T_NAME ? import.s : nullptr;
  if (noname) importName = nullptr;  // the DLL has no name for it
  import_object_add_n(obj, byOrdinal, ordinal, symbol.s, symbol.n, importName, importName ? import.n : 0);
}

// exports := EXPORTS [export] (EOL export?)*, up to a line that starts
// with a statement.
void DefExportReader::parseExports(import_object *obj) {
  for (;;) {
    skipEmptyLines();
    if (tok.kind == T_EOF || statement_of(tok) != K_NONE) return;
    parseExport(obj);
  }
}

void DefExportReader::emitExports(import_object *obj) {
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
  ARC_ASSERT(module.n < (uint32_t)cap);
  memcpy(buf, module.s, module.n);
  buf[module.n] = 0;
}

}  // namespace

ExportReader *openDefReader(Span in) {
  std::unique_ptr<DefExportReader> r(new DefExportReader(in));
  if (!r->looksLikeDef()) return nullptr;
  return r.release();
}
