// Path functions and the readers' text helpers.
//
// The path functions step through UTF-8 a character at a time (a byte
// outside any valid sequence is a character of its own), never past a
// terminating zero, and treat '\\' and '/' as folder separators and
// everything up to the first ':' as a drive prefix.
#include "textio.h"

#include <cstring>

int utf8_seq_len(unsigned char c) {
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  if (c < 0xF8) return 4;
  if (c < 0xFC) return 5;
  if (c < 0xFE) return 6;
  return 0;
}

// A lead byte and its continuation bytes (10xxxxxx) make one character; a
// byte that begins no such sequence (Latin-1 text, say) is one character on
// its own, so that it cannot swallow the '.' or '\\' after it.
const char *utf8_next(const char *p) {
  if (*p == 0) return p;
  int n = utf8_seq_len((unsigned char)*p);
  for (int i = 1; i < n; i++)
    if (((unsigned char)p[i] & 0xC0) != 0x80) return p + 1;
  return p + (n ? n : 1);
}

const char *utf8_find_char(const char *s, unsigned char c) {
  for (;; s = utf8_next(s)) {
    if ((unsigned char)*s == c) return s;
    if (*s == 0) return nullptr;
  }
}

static const char *after_drive(const char *path) {
  const char *colon = utf8_find_char(path, ':');
  return colon ? colon + 1 : path;
}

const char *path_file_name(const char *path) {
  const char *start = after_drive(path);
  for (const char *p = path; *p; p = utf8_next(p))
    if (*p == '\\' || *p == '/') start = p + 1;
  return start;
}

const char *path_extension(const char *path) {
  const char *dot = nullptr;
  const char *p = after_drive(path);
  for (; *p; p = utf8_next(p)) {
    if (*p == '.')
      dot = p;
    else if (*p == '\\' || *p == '/')
      dot = nullptr;
  }
  return dot ? dot : p;
}

int32_t path_stem(char *out, const char *path) {
  const char *name = path_file_name(path);
  int32_t len = (int32_t)(path_extension(name) - name);
  if (out) {
    for (int32_t i = 0; i < len; i++) out[i] = name[i];
    out[len] = 0;
  }
  return len;
}

int ascii_icompare(const char *a, size_t an, const char *b, size_t bn) {
  size_t n = an < bn ? an : bn;
  for (size_t i = 0; i < n; i++) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
    if (x != y) return x < y ? -1 : 1;
  }
  return an < bn ? -1 : an > bn ? 1 : 0;
}

bool copy_string_to(char *buf, int size, const char *s) {
  size_t len = strlen(s);
  if (size <= 0 || len >= (size_t)size) return false;
  memcpy(buf, s, len + 1);
  return true;
}
