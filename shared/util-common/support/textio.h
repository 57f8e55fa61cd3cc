// Path functions, and the text helpers that the readers share.
//
// The path functions walk their
// strings as UTF-8 and return addresses inside the string they are given:
// '\\' and '/' separate folders, and a drive colon ends the drive prefix.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

int utf8_seq_len(unsigned char c);
const char *utf8_next(const char *p);
const char *utf8_find_char(const char *s, unsigned char c);

const char *path_file_name(const char *path);
const char *path_extension(const char *path);
int32_t path_stem(char *out, const char *path);

// Two byte strings compared once ASCII letters are folded to one case;
// other bytes (UTF-8 among them) compare as they are, unsigned, and a
// string that is the start of the other comes first.  DLL names, DEF
// keywords and file extensions are matched so.  Below, equal or above 0.
int ascii_icompare(const char *a, size_t an, const char *b, size_t bn);
inline bool ascii_iequal(const char *a, size_t an, const char *b, size_t bn) {
  return an == bn && ascii_icompare(a, an, b, bn) == 0;
}

// A name's length as printf's "%.*s" takes it.
inline int shown_length(std::string_view n) { return n.size() < INT_MAX ? (int)n.size() : INT_MAX; }

// Copies s with its NUL into buf, which holds size bytes; false, with buf
// untouched, when it does not fit.
bool copy_string_to(char *buf, int size, const char *s);
