// Module-definition (DEF) file reader.
//
// Understood: a LIBRARY line naming the module (the first token of the file
// must be LIBRARY), an EXPORTS line alone on its line, and one export per line
// after it:
//
//   name                     symbol only
//   name @ord [keywords]     with an ordinal
//   name = import [@ord]     symbol and import name
//   name import              symbol and import name, nothing more read
//
// Tokens are separated by space, TAB, VT, BS and CR; ';' starts a comment
// where a token would start; a token that starts with a quote runs to the
// next same quote and then on to a separator.  Used as a name, such a token
// loses its quote pair ("KERNEL32.dll" names KERNEL32.dll).  The keywords
// NONAME, DATA, PRIVATE and CONSTANT, in any case, stand where a second name
// or an ordinal would and have no effect.  Every other statement before
// EXPORTS is passed over; after it every line is an export.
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

// The usual ordinal, "@" and up to 9 digits, converted directly: sscanf's
// "%hu" gives the same value modulo 65536 (nothing after the digits
// counts), but costs more than all the rest of an export line.  Anything
// else (blanks, a sign, longer digit runs) goes to sscanf itself.
bool plain_ordinal(Token t, uint16_t *v) {
  uint32_t n = 0;
  size_t i = 1;
  for (; i < t.n && i <= 9 && t.s[i] >= '0' && t.s[i] <= '9'; i++) n = n * 10 + (uint32_t)(t.s[i] - '0');
  if (i == 1 || (i < t.n && t.s[i] >= '0' && t.s[i] <= '9')) return false;
  *v = (uint16_t)n;
  return true;
}

uint16_t parse_ordinal(Token t) {
  if (t.n < 1 || t.s[0] != '@') fatalError("invalid file format");
  uint16_t quick;
  if (plain_ordinal(t, &quick)) return quick;
  char buf[64];
  size_t n = t.n - 1 < sizeof buf - 1 ? t.n - 1 : sizeof buf - 1;
  memcpy(buf, t.s + 1, n);
  buf[n] = 0;
  unsigned short v;
  if (sscanf(buf, "%hu", &v) != 1) fatalError("invalid file format");
  return v;
}

class DefExportReader : public ExportReader {
public:
  DefExportReader(FILE *in, char *module) : ExportReader(in), module_(module) {}
  ~DefExportReader() override { xfree(module_); }

  void moduleName(char *buf, int n) override {
    size_t len = strlen(module_);
    if (len + 1 > (size_t)n) fatalError("module name too long");
    memcpy(buf, module_, len + 1);
  }

  void emitExports(import_object *io) override;

private:
  bool find_exports(char **line, int32_t *cap);
  void emit_line(import_object *io, const char *line, char **names, int32_t *names_cap);
  char *module_;
};

// Looks for a line whose only token is EXPORTS.
bool DefExportReader::find_exports(char **line, int32_t *cap) {
  int32_t count;
  while ((count = read_text_line(line, cap, input)) >= 0) {
    if (count < 8) continue;
    const char *p = *line;
    if (!token_is(next_token(&p), "EXPORTS")) continue;
    if (!next_token(&p)) return true;
  }
  return false;
}

void DefExportReader::emit_line(import_object *io, const char *line, char **names, int32_t *names_cap) {
  const char *p = line;
  Token first = next_token(&p);
  if (!first) return;
  Token second, ordinal;
  Token t = next_token(&p);
  if (t) {
    if (t.n == 1 && t.s[0] == '=') {
      second = next_token(&p);
      if (second) ordinal = next_token(&p);
    } else if (t.s[0] == '=') {
      fatalError("invalid file format");
    } else if (t.s[0] == '@') {
      ordinal = t;
    } else {
      second = t;
    }
  }
  if (is_keyword(second)) second = Token();
  if (is_keyword(ordinal)) ordinal = Token();

  // Room for both names, each with its NUL.
  size_t need = first.n + second.n + 2;
  if (need > (size_t)*names_cap) {
    *names_cap = (int32_t)need;
    *names = (char *)xrealloc(*names, *names_cap);
  }
  char *first_name = *names;
  char *second_name = first_name + first.n + 1;
  copy_name(first, first_name);
  if (second) copy_name(second, second_name);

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
  char *line = nullptr;
  int32_t cap = 0;
  if (!find_exports(&line, &cap)) {
    xfree(line);
    return;
  }
  char *names = nullptr;
  int32_t names_cap = 0;
  while (read_text_line(&line, &cap, input) >= 0) emit_line(io, line, &names, &names_cap);
  xfree(names);
  xfree(line);
}

}  // namespace

ExportReader *openDefReader(FILE *fp) {
  char *line = nullptr;
  int32_t cap = 0;
  Token first;
  const char *p = nullptr;
  while (!first) {
    if (read_text_line(&line, &cap, fp) < 0) fatalError("expecting module name");
    p = line;
    first = next_token(&p);
  }
  if (!token_is(first, "LIBRARY")) {
    xfree(line);
    return nullptr;
  }
  Token name = next_token(&p);
  if (!name) fatalError("expecting module name");
  char *module = (char *)xmalloc_n(1, name.n + 1);
  copy_name(name, module);
  xfree(line);
  return new DefExportReader(fp, module);
}
