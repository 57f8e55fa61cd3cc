// Archive builder: an `ar` archive (arformat.h) in the System V layout
// that GNU tools use: the symbol index member "/", the long-name member
// "//", then the members, each named by an offset into "//".
//
// Members are collected by addMember; finish computes the whole layout
// first (the index's size and the members' offsets follow from the names and
// the payload sizes) and then writes the archive front to back, without a
// seek, so a pipe serves as well as a file.  A failed write raises the
// run's fatal error where it happens (binaryio.h), and so does an archive
// that would outgrow its 32-bit offsets, before a byte is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "binaryio.h"

class BatchWriter;
class IBinaryRAWriter;

// Writes a member's bytes into the archive.
class IARMemberPayloadWriter {
public:
  virtual ~IARMemberPayloadWriter() {}
  // Writes exactly n bytes at the output's current position.
  virtual void writePayload(IBinaryRAWriter &out, uint32_t n) = 0;
};

// The names a member adds to the symbol index, written when the index is.
class IARIndexNames {
public:
  virtual ~IARIndexNames() {}
  virtual uint32_t count() const = 0;
  // Bytes of all the names, each with its NUL.
  virtual uint64_t size() const = 0;
  // Into the index's own batch, so that the index has one buffer.
  virtual void write(BatchWriter &out) const = 0;
};

// Ends the run for an archive that would outgrow its 32-bit offsets.  The
// message has always ended in a blank line; scripts match it as it is.
[[noreturn]] void archiveTooLarge();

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

  struct Member {
    MemberInfo info;
    IARMemberPayloadWriter *payload;  // borrowed until finish returns
    const IARIndexNames *index;       // borrowed until finish returns
    uint32_t nameOffset;              // in the long-name table
    uint32_t headerOffset;            // set by finish
  };

  // The output's position must be the start of the archive.
  explicit ARBuilder(IBinaryRAWriter &out);
  // Leaves the output and the payload writers alone.
  ~ARBuilder();

  // Room for n members, for a caller that knows how many it adds.
  void reserve(uint32_t n) { members.reserve(n); }

  // A member, its payload and the names the index lists for it (both
  // borrowed until finish returns).  The name is copied.
  void addMember(const char *name, const MemberInfo &info, IARMemberPayloadWriter &payload, const IARIndexNames &index);

  // Writes the whole archive.  Called once.  An archive that would
  // outgrow its 32-bit offsets ends the run with "unable to create output
  // file: error generating archive contents" before anything is written.
  void finish();

private:
  ARBuilder(const ARBuilder &) = delete;
  ARBuilder &operator=(const ARBuilder &) = delete;

  bool layOut();
  void padLongNames();
  void writeIndex();
  void writeLongNames();
  void writeMember(const Member &m);
  void padToEven(uint64_t size);

  BufferedWriter output;  // gathers the headers and payloads of many members
  std::vector<Member> members;
  std::string longNames;  // "//": begins with a NUL, each name ended by "/\n"
  uint32_t indexCount = 0;
  uint32_t indexSize = 0;  // ar_size of "/"
  uint64_t archiveSize = 0;
};
