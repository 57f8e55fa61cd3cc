// Archive builder: an `ar` archive (arformat.h) in the System V layout
// that GNU tools use: the symbol index member "/", the long-name member
// "//", then the members, each named by an offset into "//".
//
// The builder keeps nothing of the members, so an archive of a hundred
// thousand members costs no memory per member.  The layout (the sizes of
// the index and of the long-name table, so where the first member starts)
// needs every member's totals before the first byte.  A source that
// foretells them (a library's reader counts them as it groups its
// imports) has each member asked for once, in one pass that puts its
// index offsets, index names, long name and header and payload each in
// its own place in the output, each part gathered in batches of its own;
// the pass checks the foresight as it goes, and a wrong one has the
// archive laid out from the members and written again over it.  Any
// other source is asked for every member twice: once for the layout's
// totals, and once to write it in the same way.  A sink that only appends
// (a pipe) takes the four parts one after the other, in a pass over the
// members for each, after the layout's pass.  A failed write raises the
// run's fatal error where it happens (binaryio.h), and so does an archive
// that would outgrow its 32-bit offsets, before a byte past them is
// written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "binaryio.h"

class BatchWriter;
class IBinaryRAWriter;

// Ends the run for an archive that would outgrow its 32-bit offsets.  The
// message ends in a blank line; scripts match it as it is.
[[noreturn]] void archive_too_large();

class IARMembers;

class ARBuilder {
public:
  // Header attributes of one member.
  struct MemberInfo {
    int32_t date;   // seconds since 1970-01-01 00:00 UTC
    uint16_t mode;  // written in octal
    uint32_t uid;
    uint32_t gid;
    uint32_t size;  // payload bytes
  };

  // The output's position must be the start of the archive.
  explicit ARBuilder(IBinaryRAWriter &out);

  // Writes the whole archive of the members.  Called once.  An archive that
  // would outgrow its 32-bit offsets ends the run with "unable to create
  // output file: error generating archive contents" before anything is
  // written.
  void write(IARMembers &members);

private:
  ARBuilder(const ARBuilder &) = delete;
  ARBuilder &operator=(const ARBuilder &) = delete;

  IBinaryRAWriter &out;
};

// The members of an archive, each described and written when the builder
// asks, as often as it asks: the same answers every time (the builder
// checks each pass against its layout, and calls changed() when they are
// not).  In a pass that writes, the builder asks for member i's
// description first, then for its index names and its payload, before it
// goes on to member i + 1.
class IARMembers {
public:
  struct Description {
    std::string name;            // no '/' and no line end
    ARBuilder::MemberInfo info;  // size included
    uint32_t symbols;            // the names it adds to the symbol index
    uint64_t namesSize;          // their bytes, each with its NUL
  };
  virtual ~IARMembers() {}
  // What the members' descriptions come to in all, when the source can
  // tell before it describes any: the index's names and their bytes, the
  // names' bytes, and at most how large the members' payloads are.  A
  // foresight that the builder checks against the descriptions; false: the
  // source cannot tell.
  struct Totals {
    uint64_t symbols;
    uint64_t namesSize;
    uint64_t memberNames;
    uint64_t mostPayload;
  };
  virtual bool foresee(Totals &) { return false; }
  virtual uint32_t count() = 0;
  virtual void describe(uint32_t i, Description &d) = 0;
  // Raises the run's fatal error for a source whose answers in a pass
  // differ from those the layout was made of: its input changed under the
  // run, and an archive of both would not hold together.
  virtual void changed() = 0;
  // Member i's index names, into the index's own batch.
  virtual void writeIndexNames(uint32_t i, BatchWriter &out) = 0;
  // Exactly the member's size in bytes, into the members' own batch.
  virtual void writePayload(uint32_t i, BatchWriter &out) = 0;
};
