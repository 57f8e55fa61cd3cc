// Path functions and the size of an input stream.
//
// The path functions walk their
// strings as UTF-8 and return addresses inside the string they are given:
// '\\' and '/' separate folders, and a drive colon ends the drive prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

int utf8_seq_len(unsigned char c);
const char *utf8_next(const char *p);
const char *utf8_find_char(const char *s, unsigned char c);

const char *path_file_name(const char *path);
const char *path_extension(const char *path);
int32_t path_stem(char *out, const char *path);

// The size of the file behind a stream, or -1 when it cannot be told; the
// stream's position is kept.  Readers check sizes taken from a damaged
// header against it before they allocate that much.
int64_t stream_size(FILE *fp);

// The error number of a read from fp that came back short: the one its
// call set when the stream saw an error (EIO if it set none), 0 at the end
// of the file.  The caller clears errno before the read, so that nothing an
// earlier call left there is taken for the read's.
int read_error(FILE *fp);

// Two byte strings compared once ASCII letters are folded to one case;
// other bytes (UTF-8 among them) compare as they are, unsigned, and a
// string that is the start of the other comes first.  DLL names, DEF
// keywords and file extensions are matched so.  Below, equal or above 0.
int ascii_icompare(const char *a, size_t an, const char *b, size_t bn);
inline bool ascii_iequal(const char *a, size_t an, const char *b, size_t bn) {
  return an == bn && ascii_icompare(a, an, b, bn) == 0;
}

// Copies s with its NUL into buf, which holds size bytes; false, with buf
// untouched, when it does not fit.
bool copy_string_to(char *buf, int size, const char *s);

// Positioned input, for the readers that read files in place.  Positions
// handed to the stdio seek are signed 32-bit (a long on Windows), so no byte
// at or past POS_LIMIT can be reached.
const int64_t POS_LIMIT = INT32_MAX;

// n bytes at pos; false when the range passes POS_LIMIT, the seek fails or
// the file ends first.
bool read_at(FILE *fp, uint64_t pos, void *buf, size_t n);

// The same for bytes already known to lie inside the file: failing, it is
// the system's failure (or a file that shrank under us), a fatal error.
void read_exact_at(FILE *fp, uint64_t pos, void *buf, size_t n);
