// Archive builder: an `ar` archive in the System V layout that GNU
// tools use: "!<arch>\n", the symbol index member "/", the long-name member
// "//", then the members, each named by an offset into "//".
//
// Members are collected by addMember; finish computes the whole layout
// first (the index's size and the members' offsets follow from the names and
// the payload sizes) and then writes the archive front to back, without a
// seek, so a pipe serves as well as a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "elfmisc.h"

class IBinaryRAWriter;
struct growbuf;

// Writes a member's bytes into the archive.
class IARMemberPayloadWriter {
public:
  virtual ~IARMemberPayloadWriter() {}
  // Writes exactly n bytes at the output's current position; false on failure.
  virtual bool writePayload(IBinaryRAWriter &out, uint32_t n) = 0;
};

// The names a member adds to the symbol index, written when the index is.
class IARIndexNames {
public:
  virtual ~IARIndexNames() {}
  virtual uint32_t count() const = 0;
  // Bytes of all the names, each with its NUL.
  virtual uint64_t size() const = 0;
  virtual bool write(IBinaryRAWriter &out) const = 0;
};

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
    std::string name;
    int32_t date;
    uint16_t mode;
    uint32_t uid;
    uint32_t gid;
    uint32_t size;
    IARMemberPayloadWriter *payload;          // borrowed until finish returns
    std::unique_ptr<IARIndexNames> ownIndex;  // the list given to addMember, if any
    const IARIndexNames *index;               // what the index lists for the member
    uint32_t nameOffset;                      // set by finish
    uint32_t headerOffset;                    // set by finish
  };

  // The output's position must be the start of the archive.
  explicit ARBuilder(IBinaryRAWriter &out);
  // Frees the long-name table and the member records; leaves the output and
  // the payload writers alone.
  ~ARBuilder();

  // The member keeps its own list of symbols: a caller that is done with
  // its list moves it in instead of having it copied name by name.
  void addMember(const char *name, const MemberInfo &info, IARMemberPayloadWriter &payload,
                 std::vector<MiscSym::SymWithLinkage> symbols);
  // A member whose index names come from elsewhere (borrowed until finish
  // returns).
  void addMember(const char *name, const MemberInfo &info, IARMemberPayloadWriter &payload, const IARIndexNames &index);

  // Writes the whole archive; false when it would outgrow the 32-bit
  // offsets, or as soon as a write or a payload writer fails (what was
  // written stays).  Called once.
  bool finish();

private:
  ARBuilder(const ARBuilder &) = delete;
  ARBuilder &operator=(const ARBuilder &) = delete;

  Member &newMember(const char *name, const MemberInfo &info, IARMemberPayloadWriter &payload);
  bool layOut();
  void padLongNames();
  bool writeIndex();
  bool writeLongNames();
  bool writeMember(const Member &m);
  bool padToEven(uint64_t size);

  IBinaryRAWriter &output;
  std::vector<Member> members;
  growbuf *longNames;
  uint32_t indexCount = 0;
  uint32_t indexSize = 0;  // ar_size of "/"
};
