// Archive reader: walks the members of an `ar` archive (System V and GNU
// layouts) that lies in a span of bytes, and names each one, so that a
// member can then be read where it lies.
#pragma once

#include <cstdint>
#include <string>

#include "span.h"

// One member as the walk meets it.
struct ArMember {
  uint64_t data_offset;  // of the first data byte, within the archive's span
  uint64_t size;         // ar_size
  bool special;          // the symbol index "/" or "/SYM64/", or the long-name table "//"
};

// Whether the bytes begin with the archive signature "!<arch>\n".
bool arread_is_archive(Span in);

// A walk over the archive in `in` (which begins with the signature).
class ArReader {
public:
  explicit ArReader(Span in);

  // The next member: true with *m filled in, false at the end of the
  // archive or at the first damaged header (then damage() tells so).
  bool next(ArMember *m);

  // The current member's name with the layout's decoration removed
  // ("demo.o/" and "/<offset into //>" both give demo.o), at most 4096
  // bytes.  Built when asked for, so that a walk that needs no names costs
  // no scan of the long-name table; valid until the next call of next().
  const char *name();

  // What the damage was, in a few words ("archive member header cut
  // short"), or nullptr: a header cut short or without its "`\n"
  // terminator, an ar_size that is no decimal number, data that runs past
  // the end of the archive, or a symbol index that is larger than its
  // member or names a member header past the end.
  const char *damage() const { return what; }
  // Whether that damage is the archive's end coming too early.
  bool truncated() const { return cutShort; }

private:
  bool stop(const char *damage, bool truncated);
  bool checkIndex(Span index, bool wide);

  Span bytes;
  uint64_t nextHeader;     // header offset of the next member
  Span longNames;          // the "//" member's data, once met
  std::string memberName;  // the current member's name, once asked for
  bool named = false;      // whether memberName is built
  char field[16] = {};     // the current member's ar_name
  const char *what = nullptr;
  bool cutShort = false;
  bool indexSeen = false;  // the first index has been checked
};
