// The System V / GNU ar archive as read and written here.
//
//   "!<arch>\n"
//   member: 60-byte header, ar_size bytes of data, and one '\n' after data
//           of odd size (not counted in ar_size), so that every header
//           starts at an even offset
//
//   header: ar_name[16] ar_date[12] ar_uid[6] ar_gid[6] ar_mode[8]
//           ar_size[10] ar_fmag[2] = "`\n"
//
// Every header field is ASCII, left-justified, padded with spaces and never
// zero-terminated; ar_mode is octal, the other numbers decimal.  Member
// names:
//
//   "/"        the symbol index (System V and GNU): a big-endian count N, N
//              big-endian member-header offsets, N NUL-terminated names;
//              "/SYM64/" its 64-bit form
//   "//"       the long-name table: names each ended by "/\n" (GNU, and this
//              tool's own writer, whose table begins with a NUL) or by "\n"
//   "/<n>"     the name at offset n of the long-name table
//   "name/"    a short name, ended by '/' (GNU and System V)
//   "name"     a short name ended by blanks (older writers)
#pragma once

#include <cstdint>

struct ArHeader {
  char ar_name[16];
  char ar_date[12];
  char ar_uid[6];
  char ar_gid[6];
  char ar_mode[8];
  char ar_size[10];
  char ar_fmag[2];
};
static_assert(sizeof(ArHeader) == 60, "ar_hdr is 60 bytes");

const char AR_MAGIC[8] = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
const uint32_t AR_MAGIC_SIZE = sizeof AR_MAGIC;
const uint32_t AR_HDR_SIZE = sizeof(ArHeader);
