// Archive builder: an `ar` archive in the System V layout that GNU
// tools use: "!<arch>\n", the symbol index member "/", the long-name member
// "//", then the members, each named by an offset into "//".
//
// Members are collected by addMember and written by finish in one forward
// pass, with gaps for the index header and offsets that are filled by seeking
// back; the output must therefore allow seeking beyond its end.
#pragma once

#include <cstdint>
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
    IARMemberPayloadWriter *payload;  // borrowed until finish returns
    std::vector<MiscSym::SymWithLinkage> symbols;
    uint32_t nameOffset;    // set by finish
    uint32_t headerOffset;  // set by finish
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

  // Writes the whole archive; false as soon as a write, seek or payload
  // writer fails (the partial archive stays).  Called once.
  bool finish();

private:
  ARBuilder(const ARBuilder &) = delete;
  ARBuilder &operator=(const ARBuilder &) = delete;

  IBinaryRAWriter &output;
  std::vector<Member> members;
  growbuf *longNames;
  uint32_t indexBodyStart = 0;
  uint32_t offsetArrayStart = 0;
};
