// Archive reader: walks the members of an `ar` archive (System V and GNU
// layouts) in a stdio file and names each one, so that a member can then be
// read in place (the ELF reader opens it at its data offset).
#pragma once

#include <cstdint>
#include <cstdio>

struct ar_reader;

// One member as the walk meets it.
struct ar_member {
  int64_t header_offset;  // of the 60-byte header
  int64_t data_offset;    // of the first data byte
  int64_t size;           // ar_size
  bool special;           // the symbol index "/" or "/SYM64/", or the long-name table "//"
};

// Whether the stream begins with the archive signature "!<arch>\n".  The
// stream's position is left undefined.
bool arread_is_archive(FILE *fp);

// A walk over the archive in fp, or nullptr when fp does not begin with the
// signature.  fp stays the caller's.
ar_reader *arread_open(FILE *fp);

// The next member: true with *m filled in, false at the end of the archive
// or at the first damaged header (then arread_damaged tells so).
bool arread_next(ar_reader *ar, ar_member *m);

// The current member's name with the layout's decoration removed
// ("demo.o/" and "/<offset into //>" both give demo.o), at most 4096 bytes.
// Built when asked for, so that a walk that needs no names costs no scan
// of the long-name table; valid until the next arread_next or
// arread_close.
const char *arread_name(ar_reader *ar);

// Whether the walk stopped at damage: a header cut short or without its
// "`\n" terminator, an ar_size that is no decimal number, or data that runs
// past the end of the file.
bool arread_damaged(const ar_reader *ar);

// What the damage was, in a few words ("archive member header cut short"),
// or nullptr: no damage, or a file whose size the stream could not tell.
const char *arread_damage(const ar_reader *ar);

// The error number of the stream when it could not tell its size (EIO when
// the call set none); 0 otherwise.
int arread_error(const ar_reader *ar);

void arread_close(ar_reader *ar);
