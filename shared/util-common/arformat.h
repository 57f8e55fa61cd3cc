// The System V / GNU ar archive as read and written here.
//
// "!<arch>\n", then members, each a 60-byte header and its data padded with
// '\n' to an even size.  Every header field is ASCII, padded with spaces and
// never zero-terminated; ar_size is decimal, ar_mode octal, and ar_fmag the
// two bytes "`\n".  Special members: "/" (the symbol index), "//" (the
// long-name table); "/N" names the long name at offset N of that table.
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
