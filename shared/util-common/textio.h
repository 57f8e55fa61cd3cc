// Path functions and the size of an input stream.
//
// The path functions walk their
// strings as UTF-8 and return addresses inside the string they are given:
// '\\' and '/' separate folders, and a drive colon ends the drive prefix.
#pragma once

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
