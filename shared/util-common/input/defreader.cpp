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

#include "diag.h"
#include "importobj.h"
#include "reader.h"
#include "textio.h"

namespace {

enum Kind : uint8_t { T_NAME, T_EQUAL, T_EQUAL_EQUAL, T_COMMA, T_EOL, T_EOF };

// A token: its text points into the input (a quoted name's without its
// quotes), and its line is the one it starts on.
struct Token {
  Kind kind = T_EOF;
  bool quoted = false;
  uint32_t line = 0;
  std::string_view text;
};

// What each byte is to the lexer.  A plain name runs over PART and QUOTE
// bytes (quotes inside a name are part of it; only a token that starts
// with one is quoted), so one comparison with the table's entry tells
// whether a byte goes on with a name.
enum : uint8_t { PART = 0, QUOTE, BLANK, LF, CR, COMMENT, EQUAL, COMMA, NUL };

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

inline uint8_t class_of(char c) { return CLASSES.of[(unsigned char)c]; }

// The end of a plain name whose first byte is p[-1]: the first byte in
// [p, stop) that no name holds, or stop.  Names make up most of a DEF
// file's bytes: while eight bytes remain, the end is compared once for
// the eight.
inline const char *name_end(const char *p, const char *stop) {
  for (; stop - p >= 8; p += 8)
    for (int i = 0; i < 8; i++)
      if (class_of(p[i]) > QUOTE) return p + i;
  while (p != stop && class_of(*p) <= QUOTE) p++;
  return p;
}

class Lexer {
public:
  explicit Lexer(Span in) : cursor((const char *)in.data), end((const char *)in.data + in.size) {
    if (end - cursor >= 3 && memcmp(cursor, "\xEF\xBB\xBF", 3) == 0) cursor += 3;  // a UTF-8 byte-order mark
  }

  // token := name | '=' | '==' | ',' | EOL | EOF, after any blanks and
  // comment; its text is its bytes.  The cursor lives in a local while a
  // token is scanned: a store per byte to the lexer would cost as much as
  // the scan itself.  Names and line ends, the commonest tokens, are told
  // first.  The token is written field by field where the parser reads
  // it, never copied whole.
  void next(Token *t) {
    const char *p = cursor, *stop = end, *start;
    Kind kind = T_EOF;
    for (;;) {
      while (p != stop && class_of(*p) == BLANK) p++;
      start = p;
      if (p == stop) break;
      uint8_t cls = class_of(*p++);
      if (cls == PART) {
        p = name_end(p, stop);
        kind = T_NAME;
        break;
      }
      if (cls == LF || cls == CR) {
        if (cls == CR && p != stop && *p == '\n') p++;
        kind = T_EOL;
        break;
      }
      if (cls == COMMENT) {
        while (p != stop && *p != '\n' && *p != '\r') p++;
        continue;
      }
      if (cls == NUL) {
        while (p != stop && *p == 0) p++;
        if (p != stop) fatal_error_at_line(line, "NUL byte in a name");
        continue;  // padding to the end of the text
      }
      if (cls == QUOTE) {
        cursor = start;
        return quoted(t);
      }
      kind = cls == COMMA ? T_COMMA : T_EQUAL;
      if (cls == EQUAL && p != stop && *p == '=') {
        p++;
        kind = T_EQUAL_EQUAL;
      }
      break;
    }
    t->kind = kind;
    t->quoted = false;
    t->line = line;
    t->text = std::string_view(start, (size_t)(p - start));
    line += kind == T_EOL;
    cursor = p;
  }

private:
  // A quoted name: up to the same quote, which must close on this line.
  void quoted(Token *t) {
    char q = *cursor++;
    const char *start = cursor;
    while (cursor != end && *cursor != q && *cursor != '\n' && *cursor != '\r') cursor++;
    if (cursor == end || *cursor != q) fatal_error_at_line(line, "unterminated quoted name");
    if (memchr(start, 0, (size_t)(cursor - start))) fatal_error_at_line(line, "NUL byte in a name");
    t->kind = T_NAME;
    t->quoted = true;
    t->line = line;
    t->text = std::string_view(start, (size_t)(cursor - start));
    cursor++;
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

bool iequal(std::string_view a, std::string_view b) { return ascii_iequal(a.data(), a.size(), b.data(), b.size()); }

// Their spellings.
struct KeywordWord {
  std::string_view word;
  Keyword k;
};
constexpr KeywordWord KEYWORDS[] = {
    {"LIBRARY", K_LIBRARY}, {"NAME", K_NAME},       {"EXPORTS", K_EXPORTS},   {"DATA", K_DATA},
    {"NONAME", K_NONAME},   {"PRIVATE", K_PRIVATE}, {"CONSTANT", K_CONSTANT}, {"DESCRIPTION", K_LINE},
    {"VERSION", K_LINE},    {"STACKSIZE", K_LINE},  {"HEAPSIZE", K_LINE},     {"STUB", K_LINE},
    {"CODE", K_LINE},       {"EXETYPE", K_LINE},    {"SUBSYSTEM", K_LINE},    {"SECTIONS", K_BLOCK},
    {"SEGMENTS", K_BLOCK},  {"IMPORTS", K_BLOCK},
};
constexpr size_t KEYWORD_COUNT = sizeof KEYWORDS / sizeof KEYWORDS[0];

// The keywords by their length and first letter, which pick at most two
// of them: a name's length and first letter index its one or two
// candidates, and most names are told from every keyword without a letter
// compared.
struct KeywordIndex {
  enum { LONGEST = 11, WAYS = 2 };
  uint8_t at[LONGEST + 1][26][WAYS] = {};  // 1 + the word's place in KEYWORDS; 0: none
  constexpr KeywordIndex() {
    for (size_t i = 0; i < KEYWORD_COUNT; i++) {
      uint8_t *slot = at[KEYWORDS[i].word.size()][KEYWORDS[i].word[0] - 'A'];
      *(slot[0] ? &slot[1] : &slot[0]) = (uint8_t)(i + 1);
    }
  }
  // Whether no two keywords share a length and a first letter with a
  // third, and each fits.
  static constexpr bool fits() {
    int count[LONGEST + 1][26] = {};
    for (const KeywordWord &w : KEYWORDS)
      if (w.word.size() > LONGEST || ++count[w.word.size()][w.word[0] - 'A'] > WAYS) return false;
    return true;
  }
};
static_assert(KeywordIndex::fits(), "a keyword's length and first letter pick more than two words");
constexpr KeywordIndex KEYWORD_INDEX;

// The keyword that a word is spelled as, in any case.
inline Keyword keyword_spelled(std::string_view s) {
  unsigned first = (unsigned)((s.empty() ? 0 : s[0] & ~0x20) - 'A');
  if (s.size() > KeywordIndex::LONGEST || first >= 26) return K_NONE;
  const uint8_t *ways = KEYWORD_INDEX.at[s.size()][first];
  for (int w = 0; w < KeywordIndex::WAYS && ways[w]; w++)
    if (iequal(s, KEYWORDS[ways[w] - 1].word)) return KEYWORDS[ways[w] - 1].k;
  return K_NONE;
}

// The keyword that a token is: a plain name spelled as one.
inline Keyword keyword_of(const Token &t) { return t.kind == T_NAME && !t.quoted ? keyword_spelled(t.text) : K_NONE; }

bool is(const Token &t, std::string_view word) { return t.kind == T_NAME && !t.quoted && iequal(t.text, word); }

bool is_statement(Keyword k) { return k >= K_LIBRARY && k <= K_DATA; }

// `a = other.b`: the import name after a single '=' holds a dot, and the
// DLL forwards its export a to another DLL's b.
bool names_forwarder(std::string_view import) { return import.find('.') != std::string_view::npos; }

// A word that begins with '@' where an ordinal may stand: `@7`, or `@`
// before the number.
bool is_ordinal_word(const Token &t) { return t.kind == T_NAME && !t.quoted && !t.text.empty() && t.text[0] == '@'; }

bool has_letter_between(std::string_view s, char first, char last) {
  for (char c : s)
    if (c >= first && c <= last) return true;
  return false;
}

// A statement at the start of a line: its keyword in capitals, as the
// language writes it, or in small letters.  A name in mixed case (an export
// called Data or Version) is a name there.
Keyword statement_of(const Token &t) {
  Keyword k = keyword_of(t);
  if (!is_statement(k)) return K_NONE;
  return !has_letter_between(t.text, 'a', 'z') || !has_letter_between(t.text, 'A', 'Z') ? k : K_NONE;
}

// Inside EXPORTS only a statement in capitals ends the section: a word in
// small letters there is an export's name (`data DATA`, `constant`).
bool ends_exports(const Token &t) { return is_statement(keyword_of(t)) && !has_letter_between(t.text, 'a', 'z'); }

// A name as a message quotes it: at most its first 64 bytes.
int shown_length(std::string_view s) { return (int)(s.size() > 64 ? 64 : s.size()); }
const char *shown_name(std::string_view s, char *buf, size_t cap) {
  snprintf(buf, cap, "'%.*s'", shown_length(s), s.data());
  return buf;
}

// What a token reads as in a message.
const char *shown(const Token &t, char *buf, size_t cap) {
  switch (t.kind) {
  case T_NAME: return shown_name(t.text, buf, cap);
  case T_EQUAL: return "'='";
  case T_EQUAL_EQUAL: return "'=='";
  case T_COMMA: return "','";
  default: return "the end of the line";
  }
}

// One export definition as it reads: its names, by the role each has (an
// empty one is absent: no name is empty), and its attributes.
struct Export {
  std::string_view symbol;    // the entry name
  std::string_view internal;  // after '=', or the older second plain name; none for a forwarder
  std::string_view importAs;  // after '=='
  uint32_t line = 0;
  uint16_t ordinal = 0;
  bool noname = false;
  bool isPrivate = false;
};

class DefExportReader : public ExportReader {
public:
  explicit DefExportReader(Span in) : ExportReader(in), lexer(in) { advance(); }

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
  void advance() { lexer.next(&tok); }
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
  void parseAttributes(Export *e);
  void addExport(import_object *obj, const Export &e);
  void noteNoname(std::string_view symbol, uint16_t ordinal);
  uint16_t parseOrdinal();
  std::string_view expectName(const char *after);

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
  fatal_error_at_line(line, "%s", text);
}

void DefExportReader::unexpected(const char *what) {
  char buf[80];
  fail(tok.line, "unexpected %s %s", shown(tok, buf, sizeof buf), what);
}

// name := a plain or quoted name, never empty
std::string_view DefExportReader::expectName(const char *after) {
  char buf[80];
  if (tok.kind != T_NAME) fail(tok.line, "expected a name after %s, found %s", after, shown(tok, buf, sizeof buf));
  if (tok.text.empty()) fail(tok.line, "empty name");
  std::string_view name = tok.text;
  advance();
  return name;
}

// module := (LIBRARY | NAME) [name] [BASE = number]
void DefExportReader::parseModule(const Token &statement) {
  Lexer after = lexer;
  Token next;
  bool base = is(tok, "BASE") && (after.next(&next), next.kind == T_EQUAL);
  if (tok.kind != T_NAME || base) {
    bareLine = statement.line;
    skipLine();
    return;
  }
  if (tok.text.empty()) fail(tok.line, "expecting module name");
  bool exe = is(statement, "NAME");
  std::string name(tok.text);
  if (exe && tok.text.find('.') == std::string_view::npos) name += ".exe";  // as the linker names the EXE it makes
  if (name.size() >= MODULE_NAME_SIZE) fail(tok.line, "module name too long");
  if (named && !iequal(module, name)) {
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
  std::string_view s = tok.text.substr(1);  // the word after its '@'
  uint32_t line = tok.line;
  advance();
  if (s.empty()) {
    if (tok.kind != T_NAME || tok.quoted)
      fail(tok.line, "expected a number after '@', found %s", shown(tok, buf, sizeof buf));
    s = tok.text;
    line = tok.line;
    advance();
  }
  size_t i = s[0] == '-' ? 1 : 0;
  uint64_t v = 0;
  bool isNumber = s.size() > i;
  for (size_t k = i; k < s.size() && isNumber; k++) {
    isNumber = s[k] >= '0' && s[k] <= '9';
    v = v > 65535 ? v : v * 10 + (uint64_t)(s[k] - '0');  // past the range it only has to stay there
  }
  if (!isNumber) fail(line, "expected a number after '@', found %s", shown_name(s, buf, sizeof buf));
  if (i == 1 || v == 0 || v > 65535) {
    snprintf(buf, sizeof buf, "%.*s", (int)(s.size() > 20 ? 20 : s.size()), s.data());
    fail(line, "ordinal %s out of range 1-65535", buf);
  }
  return (uint16_t)v;
}

// attributes := (ordinal | '==' name | NONAME | PRIVATE | DATA | CONSTANT)* EOL
// with one '==' name in an export at most
void DefExportReader::parseAttributes(Export *e) {
  for (;;) {
    if (is_ordinal_word(tok)) {
      e->ordinal = parseOrdinal();
      continue;
    }
    if (tok.kind == T_EQUAL_EQUAL && e->importAs.empty()) {
      advance();
      e->importAs = expectName("'=='");
      continue;
    }
    if (tok.kind == T_EOL || tok.kind == T_EOF) return;
    switch (keyword_of(tok)) {
    case K_NONAME: e->noname = true; break;
    case K_PRIVATE: e->isPrivate = true; break;
    case K_DATA:
    case K_CONSTANT: break;
    default: {
      char name[80];
      snprintf(name, sizeof name, "in the export of '%.*s'", shown_length(e->symbol), e->symbol.data());
      unexpected(name);
    }
    }
    advance();
  }
}

// export := name [= name | == name | name] attributes
// After '=' the second name is the internal one, or nothing for a
// forwarder; after '==' it is the import name.  In its place an attribute
// may stand (`name = DATA`).
void DefExportReader::parseExport(import_object *obj) {
  Export e;
  e.line = tok.line;
  e.symbol = expectName("EXPORTS");
  if (tok.kind == T_EQUAL || tok.kind == T_EQUAL_EQUAL) {
    bool single = tok.kind == T_EQUAL;
    advance();
    if (keyword_of(tok) < K_DATA) {
      std::string_view name = expectName(single ? "'='" : "'=='");
      if (!single)
        e.importAs = name;
      else if (!names_forwarder(name))
        e.internal = name;
    }
  } else if (tok.kind == T_NAME && !is_ordinal_word(tok) && keyword_of(tok) == K_NONE) {
    e.internal = tok.text;  // "name internal", the older form of "name = internal"
    if (tok.text.empty()) fail(tok.line, "empty name");
    advance();
  }
  parseAttributes(&e);
  if (e.noname) {
    char buf[80];
    if (!e.ordinal) fail(e.line, "NONAME export %s has no ordinal", shown_name(e.symbol, buf, sizeof buf));
    noteNoname(e.symbol, e.ordinal);
  }
  if (!e.isPrivate) addExport(obj, e);
}

// A NONAME export (PRIVATE ones too: the DLL still has them); the first of
// a name counts, as the first export of a symbol does.
void DefExportReader::noteNoname(std::string_view symbol, uint16_t ordinal) {
  nonames.emplace(symbol, ordinal);
  if (namedImports && !nonamesKnown) readAgain = true;
}

// One export into the object, as its definition and the flags read it.
void DefExportReader::addExport(import_object *obj, const Export &e) {
  std::string_view symbol = e.symbol, import;
  std::string_view internal = flags & READER_ENTRY_NAMES ? std::string_view() : e.internal;
  if (flags & READER_INTERNAL_NAMES) {
    if (!internal.empty()) {
      symbol = internal;
      import = e.importAs;
    } else if (!e.importAs.empty()) {
      symbol = e.importAs;  // by its own name
    }
  } else {
    import = !e.importAs.empty() ? e.importAs : internal;
  }
  uint16_t ordinal = e.ordinal, byOrdinal = e.noname ? 1 : reader_by_ordinal(flags, ordinal);
  std::string_view importName;  // none: imported by the symbol's name, or by ordinal
  // A NONAME export has no name in the DLL to import.
  if (!e.noname && !import.empty() && import != symbol) {
    auto noname = nonames.empty() ? nonames.end() : nonames.find(import);
    if (noname != nonames.end()) {
      ordinal = noname->second;
      byOrdinal = 1;
    } else {
      importName = import;
      namedImports = true;
    }
  }
  import_object_add_n(obj, byOrdinal, ordinal, symbol.data(), symbol.size(), importName.data(), importName.size(),
                      e.line);
}

// exports := EXPORTS [export] (EOL export?)*, up to a line that starts
// with a statement in capitals
void DefExportReader::parseExports(import_object *obj) {
  for (;;) {
    skipEmptyLines();
    if (tok.kind == T_EOF || ends_exports(tok)) return;
    parseExport(obj);
  }
}

// statements := (statement | EOL)* EOF
// statement := module | exports | line | block
// line := (DESCRIPTION | VERSION | STACKSIZE | HEAPSIZE | STUB | CODE | DATA
//          | EXETYPE | SUBSYSTEM) token* EOL
// block := (SECTIONS | SEGMENTS | IMPORTS) token* (EOL token*)*, up to a
//          line that starts with a statement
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
  advance();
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

bool def_is_keyword(std::string_view name) { return keyword_spelled(name) != K_NONE || iequal(name, "BASE"); }

ExportReader *openDefReader(Span in) {
  std::unique_ptr<DefExportReader> r(new DefExportReader(in));
  if (!r->looksLikeDef()) return nullptr;
  return r.release();
}
