// The COFF import library reader on archives made byte by byte: short
// import members of every name type, GNU dlltool members (tail, head and
// import objects with their .idata$ sections and relocations) for x86-64
// and i386, and libraries broken one field at a time.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reader_harness.h"

namespace {

using testkit::le16s;
using testkit::le32s;
using testkit::le64s;
using testkit::put32;

// An ar member header: name, date, uid, gid, mode, size, "`\n".
std::string ar_header(const std::string &name, const std::string &size) {
  // The seven field widths add up to 16+12+6+6+8+10+2 = 60, so the buffer needs 61 bytes for the
  // NUL that snprintf writes. The widths pad but do not cut: a name over 16 characters would shift
  // every later field, so callers keep names short. The size comes in as text, which lets a damage
  // case pass something like "12x".
  char h[61];
  snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10s`\n", name.c_str(), "0", "0", "0", "644", size.c_str());
  // The explicit length drops snprintf's NUL, since the next byte in the archive has to be the
  // first of the member's data.
  return std::string(h, 60);
}

// One archive member before it is laid out. The name is written into the header as it stands, so
// callers add the closing "/" themselves.
struct Member {
  std::string name;
  std::string data;
};

// "!<arch>\n" and the members, each padded to an even offset.
std::string archive(const std::vector<Member> &members) {
  std::string a = "!<arch>\n";
  for (const Member &m : members) {
    // The size field holds the real data length and leaves out the pad byte. A member of 29 bytes
    // is recorded as 29 although it takes up 30.
    a += ar_header(m.name, std::to_string(m.data.size())) + m.data;
    if (m.data.size() & 1) a += '\n';
  }
  return a;
}

// The values are written into the import header as they are, so their numbers matter, not just
// their order. Adding or renumbering an entry changes the bytes of the test libraries.
enum NameType { ORDINAL = 0, NAME = 1, NOPREFIX = 2, UNDECORATE = 3, EXPORTAS = 4 };

// A short import member: the 20-byte header, then the strings.
std::string short_import(const std::string &symbol, const std::string &dll, int nameType, uint16_t ordinalOrHint = 0,
                         const std::string &exportAs = "") {
  // The operands are std::string plus char, so each '\0' becomes a real byte in the string. "Sym"
  // and "mod.dll" give 4 + 8 = 12 bytes.
  std::string names = symbol + '\0' + dll + '\0';
  // Only EXPORTAS carries a third string. With any other name type the exportAs argument is
  // ignored.
  if (nameType == EXPORTAS) names += exportAs + '\0';
  // The fields land at fixed offsets that the tests later patch: Version at 4, SizeOfData at 12,
  // the ordinal or hint at 16 and Type at 18. The name type is shifted above the two low bits of
  // Type, so NAME is stored as 4 and EXPORTAS as 16, with the import type left at 0.
  return le16s(0) + le16s(0xFFFF) + le16s(0) + le16s(0x8664) + le32s(0) + le32s((uint32_t)names.size()) +
         le16s(ordinalOrHint) + le16s((uint16_t)(nameType << 2)) + names;
}

// A COFF object: file header, section table, each section's data and
// relocations, symbol table, string table.  build() records where these
// went, for the cases that damage them.
struct CoffObject {
  // A section as the tests describe it. Its name must fit in 8 bytes, because build() writes it
  // straight into the section header and not through the string table.
  struct Section {
    std::string name, data;
    std::vector<std::pair<uint32_t, uint32_t>> relocs;  // offset in the section, symbol index
  };
  // One symbol table entry along with its aux records. Its position in the symbols vector equals
  // its table index only while no earlier symbol has aux records.
  struct Sym {
    std::string name;
    // For a defined symbol, the offset within its section.
    uint32_t value;
    int16_t section;  // 0: undefined
    uint8_t storageClass;
    // The length has to be a multiple of 18, because the record count is taken from the length
    // divided by 18.
    std::string aux;  // aux records, 18 bytes each
  };
  uint16_t machine = 0x8664;
  std::vector<Section> sections;
  std::vector<Sym> symbols;
  // Byte offsets into the string that build() returned. They mean nothing until build() has run on
  // this very object, and a copy that was built keeps its offsets to itself.
  size_t offSymbols = 0, offStrings = 0;
  // These are indexed from 0 like the sections vector, while COFF section numbers start at 1. The
  // section that section() numbered 2 is therefore offData[1].
  std::vector<size_t> offSection, offData, offRelocs;

  // Returns the section's 1-based COFF number, to be passed on to symbol(). Relocations may name
  // symbols that are not added yet, so the caller has to add the symbols in the order that the
  // indexes assume.
  int section(const std::string &name, const std::string &data,
              std::vector<std::pair<uint32_t, uint32_t>> relocs = {}) {
    sections.push_back({name, data, relocs});
    return (int)sections.size();
  }
  // The symbol's index in the table (aux records count).
  uint32_t symbol(const std::string &name, int section, uint32_t value = 0, uint8_t storageClass = 2,
                  const std::string &aux = "") {
    // Indexes count 18-byte records and not symbols: after one symbol with one aux record the next
    // index is 2. Relocations and weak externals refer to symbols by this number.
    uint32_t index = 0;
    for (const Sym &s : symbols) index += 1 + (uint32_t)(s.aux.size() / 18);
    symbols.push_back({name, value, (int16_t)section, storageClass, aux});
    return index;
  }
  // The number of records for the file header, aux records included. The string table is found
  // right behind that many records, so a count of symbols alone would put it in the wrong place.
  uint32_t symbolCount() const {
    uint32_t n = 0;
    for (const Sym &s : symbols) n += 1 + (uint32_t)(s.aux.size() / 18);
    return n;
  }

  // Sections go into body and table in one pass, then the symbols, and the header comes last
  // because it needs the symbol table's offset. An import of Alpha for x86-64 has three sections,
  // so its data starts at 20 + 3 * 40 = 140. Data of 4, 8 and 8 bytes and one 10-byte relocation
  // put the symbols at 170, and two records of 18 bytes put the string table at 206.
  std::string build() {
    std::string strings;
    auto name8 = [&](const std::string &n) {
      // A name of exactly 8 bytes, such as .idata$6, fills the field and has no NUL.
      if (n.size() <= 8) return n + std::string(8 - n.size(), '\0');
      // A longer name is stored as four zero bytes and an offset into the string table. Offsets
      // count from the table's 4-byte size field, so the first long name is at 4; if that is
      // __imp_Alpha, 12 bytes with its NUL, the next one is at 16.
      std::string s = le32s(0) + le32s((uint32_t)(4 + strings.size()));
      strings += n + '\0';
      return s;
    };
    // Data begins behind the 20-byte file header and the 40-byte section headers. Offsets taken
    // while body grows are this base plus the body's current size.
    size_t pos = 20 + 40 * sections.size();
    std::string body;
    // The vectors are appended to below, so without clearing them a second build() of the same
    // object would leave the old offsets in front.
    offSection.clear(), offData.clear(), offRelocs.clear();
    std::string table;
    for (size_t i = 0; i < sections.size(); i++) {
      const Section &s = sections[i];
      // The start of this section's 40-byte header. The damage cases reach its fields from here:
      // the data pointer at +20 and the relocation pointer at +24.
      offSection.push_back(20 + 40 * i);
      offData.push_back(pos + body.size());
      body += s.data;
      // Recorded even for a section without relocations, where it is simply the end of the data.
      // Only a section with relocations has a record to patch there.
      offRelocs.push_back(pos + body.size());
      // A relocation record is 10 bytes: the offset, the symbol index and a 16-bit type. The
      // symbol index is at +4, which is where one damage case writes 99.
      for (auto r : s.relocs) body += le32s(r.first) + le32s(r.second) + le16s(3);
      // The padding length is an unsigned subtraction, so a section name over 8 bytes would wrap
      // around and make the string constructor throw. The two back() calls rely on the offsets
      // having been pushed just above.
      table += s.name + std::string(8 - s.name.size(), '\0') + le32s(0) + le32s(0) + le32s((uint32_t)s.data.size()) +
               le32s((uint32_t)offData.back()) + le32s((uint32_t)offRelocs.back()) + le32s(0) +
               le16s((uint16_t)s.relocs.size()) + le16s(0) + le32s(0xC0300040);
    }
    offSymbols = pos + body.size();
    std::string syms;
    // Each record is 18 bytes before its aux records, with the name at +0, the value at +8 and the
    // section number at +12. Calling name8 here also fills strings, so this loop has to finish
    // before the string table is written.
    for (const Sym &s : symbols)
      syms += name8(s.name) + le32s(s.value) + le16s((uint16_t)s.section) + le16s(0) + (char)s.storageClass +
              (char)(s.aux.size() / 18) + s.aux;
    offStrings = offSymbols + syms.size();
    std::string header = le16s(machine) + le16s((uint16_t)sections.size()) + le32s(0) + le32s((uint32_t)offSymbols) +
                         le32s(symbolCount()) + le16s(0) + le16s(0);
    // The size in front of the string table counts its own 4 bytes, so a table with no names still
    // says 4.
    return header + table + body + syms + le32s((uint32_t)(4 + strings.size())) + strings;
  }
};

// GNU dlltool's three kinds of member for one DLL, on x86-64 or i386.
struct Gnu {
  // The DLL name, written only into the tail's .idata$7. The other two kinds of member reach it
  // through symbols.
  std::string dll = "gnu.dll";
  // Goes into the two linking symbols. Two Gnu objects used in one archive need different values
  // here, or their heads and tails would define the same symbols.
  std::string lib = "gnu_a";
  // Written into the file header and also decides the thunk width, so it must be set before any
  // member is made.
  uint16_t machine = 0x8664;

  // The bytes in one thunk: 4 on i386 (0x14C), 8 for any other machine value.
  int width() const { return machine == 0x14C ? 4 : 8; }
  // Defined by the tail at the DLL name and left undefined in the head, whose descriptor refers to
  // it.
  std::string iname() const { return "__" + lib + "_iname"; }
  // Defined by the head and left undefined in each import. The path from an import to its DLL is
  // import, this symbol, the descriptor, the iname symbol, and then the string in the tail.
  std::string head() const { return "_head_" + lib; }

  CoffObject tail() const {
    CoffObject o;
    o.machine = machine;
    // One zero thunk in .idata$4 and one in .idata$5, the entries that close the two tables when a
    // program is linked. No symbol points at them, so they must not come out as imports.
    o.section(".idata$4", std::string(width(), '\0'));
    o.section(".idata$5", std::string(width(), '\0'));
    int s7 = o.section(".idata$7", dll + '\0');
    o.symbol(iname(), s7);
    return o;
  }
  CoffObject headObject() const {
    CoffObject o;
    o.machine = machine;
    // The 20-byte descriptor is all zero, and its DLL can be learned only from the relocation at
    // offset 12. Index 1 is the iname symbol because the head symbol is added first.
    int s2 = o.section(".idata$2", std::string(20, '\0'), {{12, 1}});  // Name field -> _iname
    o.symbol(head(), s2);
    o.symbol(iname(), 0);
    return o;
  }
  // An import: by name through .idata$6, or by ordinal when name is empty.
  CoffObject import(const std::string &symbol, const std::string &name, uint16_t ordinal = 0) const {
    CoffObject o;
    o.machine = machine;
    // An ordinal goes into the thunk with its top bit set: 5 becomes 0x8000000000000005 on x86-64,
    // and 65535 becomes 0x8000FFFF on i386. An import by name keeps a zero thunk, and the name is
    // then found in .idata$6. An empty name with ordinal 0 sets the top bit alone, which is the
    // input of the ordinal 0 error case.
    uint64_t thunk = name.empty() ? ordinal | (width() == 8 ? 1ull << 63 : 1ull << 31) : 0;
    o.section(".idata$7", le32s(0), {{0, 1}});  // -> the head
    int s5 = o.section(".idata$5", width() == 8 ? le64s(thunk) : le32s((uint32_t)thunk));
    // The entry is a 16-bit hint, here 3, and then the name with its NUL. The section is left out
    // for an ordinal, so section index 2 exists only in imports by name.
    if (!name.empty()) o.section(".idata$6", le16s(3) + name + '\0');
    // The order matters: this is symbol 0 and the head is symbol 1, the index that the .idata$7
    // relocation above already uses.
    o.symbol("__imp_" + symbol, s5);
    o.symbol(head(), 0);
    return o;
  }
};

// Takes a copy because build() changes its object, while the test lambdas hold const captures. The
// recorded offsets go away with the copy, so a case that patches bytes calls build() on its own
// object instead.
std::string coff(CoffObject o) { return o.build(); }

// A GNU library: symbol index, tail, head, then the given import members.
std::string gnu_library(const Gnu &g, const std::vector<std::string> &imports) {
  // The index says it holds zero symbols, so it promises nothing about the members behind it.
  std::vector<Member> m = {{"/", le32s(0)}, {"t.o/", coff(g.tail())}, {"h.o/", coff(g.headObject())}};
  for (size_t i = 0; i < imports.size(); i++) m.push_back({"s" + std::to_string(i) + ".o/", imports[i]});
  return archive(m);
}

// Microsoft's layout around short imports: two linker members, long names.
std::string ms_library(const std::vector<std::string> &imports) {
  // The explicit length is needed because a plain literal would end at its first NUL and give an
  // empty member.
  std::vector<Member> m = {{"/", std::string("\0\0\0\0", 4)}, {"/", le32s(0) + le32s(0)}, {"//", "long.dll/\n"}};
  // The name "/0" points to offset 0 of the long-name member, so each import is labelled long.dll.
  // The expected listings still show the DLL from inside the import record, which shows that the
  // member's label does not decide it.
  for (const std::string &i : imports) m.push_back({"/0", i});
  return archive(m);
}

// A library with a System V symbol index in front: a big-endian count,
// each symbol's member-header offset, the names.  One symbol per member.
std::string indexed_library(const std::vector<std::pair<std::string, std::string>> &symbolAndMember) {
  std::string names;
  for (const auto &sm : symbolAndMember) names += sm.first + '\0';
  // The size must be known before any offset is written, because the index stands in front of the
  // members it points to.
  size_t indexSize = 4 + 4 * symbolAndMember.size() + names.size();
  // The first member's header comes after the magic, the index header and the padded index. For
  // fa, fb and fc that is 4 + 12 + 9 = 25 bytes, so the first offset is 8 + 60 + 25 + 1 = 94.
  uint64_t at = 8 + 60 + indexSize + (indexSize & 1);
  std::string index;
  auto be = [&](uint64_t v) {
    // Written from the high byte down, since this index is big-endian, unlike the COFF fields
    // elsewhere in the tests.
    for (int i = 3; i >= 0; i--) index += (char)(v >> (8 * i));
  };
  be(symbolAndMember.size());
  // The index member is put in first to hold its place, and its data is filled in once all the
  // offsets are known.
  std::vector<Member> members = {{"/", ""}};
  for (const auto &sm : symbolAndMember) {
    be(at);
    // The step must match the padding in archive(). A 29-byte import takes 60 + 29 + 1 = 90 bytes,
    // so the offset after 94 is 184.
    at += 60 + sm.second.size() + (sm.second.size() & 1);
    members.push_back({"m.dll/", sm.second});
  }
  members[0].data = index + names;
  return archive(members);
}

// One row of a test table. Exactly one of listing and error is meant to be set, and listing
// decides which outcome is checked.
struct Case {
  const char *name;
  // A function and not a string, so the library is built only when its case runs, inside that
  // case's trace.
  std::function<std::string()> bytes;
  // READER_ bits handed to the reader; 0 for the default behaviour.
  int flags;
  const char *listing;  // the listing after its first line, or null for an error
  const char *error;    // the fatal message
};

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failed case
// therefore ends only its own check, and the caller's loop goes on to the next row.
void check(const Case &c) {
  SCOPED_TRACE(c.name);
  harness::Outcome o = harness::run_reader(openCoffLibReader, c.bytes(), c.flags);
  if (c.listing) {
    ASSERT_TRUE(o.ok) << o.err;
    EXPECT_EQ(o.listing.out, c.listing);
  } else {
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.err, harness::fatal_line(c.error));
  }
}

TEST(CoffReader, ShortImportNameTypes) {
  std::vector<Case> cases = {
      {"ORDINAL: by ordinal, linked by ordinal without -f",
       [] { return ms_library({short_import("Ord", "mod.dll", ORDINAL, 7)}); }, 0, "LIBRARY MOD\nEXPORTS\n    Ord @7\n",
       nullptr},
      {"NAME: the symbol; the hint is no ordinal, even with -f",
       [] { return ms_library({short_import("Plain", "mod.dll", NAME, 9)}); }, READER_PREFER_ORDINAL,
       "LIBRARY MOD\nEXPORTS\n    Plain\n", nullptr},
      {"NOPREFIX drops one leading _, ? or @",
       [] {
         // "__two" shows that a single character goes: the expected name is _two and not two.
         // "bare" has nothing to drop, and since its import name then equals the symbol, it is
         // listed without "=".
         return ms_library({short_import("_under", "mod.dll", NOPREFIX), short_import("__two", "mod.dll", NOPREFIX),
                            short_import("?cpp", "mod.dll", NOPREFIX), short_import("@at@4", "mod.dll", NOPREFIX),
                            short_import("bare", "mod.dll", NOPREFIX)});
       },
       0,
       "LIBRARY MOD\nEXPORTS\n    _under = under\n    __two = _two\n    ?cpp = cpp\n    \"@at@4\" = at@4\n    bare\n",
       nullptr},
      {"UNDECORATE also cuts at the first @",
       [] {
         // The prefix goes first and the cut comes second. In "@fast@8" the leading @ is dropped
         // and the cut is made at the next one, giving fast; cutting first would leave nothing.
         return ms_library({short_import("_Std@12", "mod.dll", UNDECORATE),
                            short_import("@fast@8", "mod.dll", UNDECORATE),
                            short_import("plain", "mod.dll", UNDECORATE)});
       },
       0, "LIBRARY MOD\nEXPORTS\n    _Std@12 = Std\n    \"@fast@8\" = fast\n    plain\n", nullptr},
      {"EXPORTAS names the import itself",
       [] { return ms_library({short_import("Sym", "mod.dll", EXPORTAS, 0, "RealName")}); }, 0,
       "LIBRARY MOD\nEXPORTS\n    Sym = RealName\n", nullptr},
      {"-i changes nothing", [] { return ms_library({short_import("_x@4", "mod.dll", UNDECORATE)}); },
       READER_INTERNAL_NAMES, "LIBRARY MOD\nEXPORTS\n    _x@4 = x\n", nullptr},
      {"Type bits (data, const) do not matter",
       [] {
         std::string data = short_import("Datum", "mod.dll", NAME);
         // Byte 18 is the low byte of Type and holds 4 for NAME. Setting bit 0 makes it 5, and the
         // name type in the bits above is still 1.
         data[18] |= 1;  // IMPORT_OBJECT_DATA
         std::string cnst = short_import("Konst", "mod.dll", NAME);
         cnst[18] |= 2;  // IMPORT_OBJECT_CONST
         return ms_library({data, cnst});
       },
       0, "LIBRARY MOD\nEXPORTS\n    Datum\n    Konst\n", nullptr},
      {"an anonymous object (Version 1) is skipped",
       [] {
         std::string anon = short_import("Gone", "other.dll", NAME);
         // Byte 4 is the low byte of Version, which is 0 in an import. The machine, the strings
         // and the rest of the record still look like one, so only this field can tell that it is
         // to be skipped.
         anon[4] = 1;
         return ms_library({anon, short_import("Kept", "mod.dll", NAME)});
       },
       0, "LIBRARY MOD\nEXPORTS\n    Kept\n", nullptr},
  };
  for (const Case &c : cases) check(c);
}

TEST(CoffReader, GnuMembers) {
  Gnu x64;
  Gnu i386;
  i386.machine = 0x14C;
  i386.lib = "gnu32_a";
  std::vector<Case> cases = {
      {"x86-64: names through .idata$6, ordinals by bit 63",
       [=] {
         return gnu_library(x64, {coff(x64.import("Alpha", "Alpha")), coff(x64.import("Ord", "", 5))});
       },
       0, "LIBRARY GNU\nEXPORTS\n    Alpha\n    Ord @5\n", nullptr},
      {"i386: decorated symbols, ordinals by bit 31",
       [=] {
         return gnu_library(i386, {coff(i386.import("_Std@4", "Std")), coff(i386.import("_Ord", "", 65535))});
       },
       0, "LIBRARY GNU\nEXPORTS\n    _Std@4 = Std\n    _Ord @65535\n", nullptr},
      {"x86-64 thunk with only bit 31 set is a name offset, not an ordinal",
       [=] {
         // The object is built by hand because the patch needs offData, which coff() would throw
         // away with its copy.
         CoffObject o = x64.import("Half", "Half");
         std::string b = o.build();
         // Writes the low half of the 8-byte .idata$5 thunk, making it 0x0000000080000005. With
         // the i386 test of bit 31 this would be ordinal 5; here it has to be read as an offset,
         // which lies far outside the name entry.
         put32(b, o.offData[1], 0x80000005);
         return gnu_library(x64, {b});
       },
       0, nullptr, "invalid import library: the hint/name entry of Half has no end"},
      {"tail and head after the imports, ordinary objects skipped",
       [=] {
         CoffObject plain;
         plain.section(".text", "\xC3");
         plain.symbol("helper", 1);
         // The import comes before the members that name its DLL, so the DLL cannot be settled in
         // the order of reading. The archive also has no symbol index.
         return archive({{"s0.o/", coff(x64.import("Late", "Late"))},
                         {"x.o/", coff(plain)},
                         {"t.o/", coff(x64.tail())},
                         {"h.o/", coff(x64.headObject())}});
       },
       0, "LIBRARY GNU\nEXPORTS\n    Late\n", nullptr},
      {"no relocation to the head: the one DLL of the library's descriptors",
       [=] {
         CoffObject lone = x64.import("Lone", "Lone");
         // Section 0 is .idata$7, and its relocation is the import's only reference to the head.
         // The DLL can then come only from the library as a whole, which works because there is
         // just one descriptor.
         lone.sections[0].relocs.clear();
         return archive({{"t.o/", coff(x64.tail())}, {"h.o/", coff(x64.headObject())}, {"s0.o/", coff(lone)}});
       },
       0, "LIBRARY GNU\nEXPORTS\n    Lone\n", nullptr},
      {"no descriptor at all: a tail alone names no import's DLL",
       [=] {
         // The import does refer to the head symbol, but no member defines it. The tail's DLL
         // string is not used as a guess.
         return archive({{"t.o/", coff(x64.tail())}, {"s0.o/", coff(x64.import("Lone", "Lone"))}});
       },
       0, nullptr, "invalid import library: no DLL name for Lone"},
      {"Wine's layout: the descriptor's own symbol, the name under any symbol",
       [=] {
         CoffObject tail;
         // Two more NULs than the string needs: the name ends at the first, and the padding must
         // not become part of it.
         int s7 = tail.section(".idata$7", "wined.dll" + std::string(3, '\0'));
         tail.symbol("__wine_import_wined_name", s7);
         CoffObject head;
         int s2 = head.section(".idata$2", std::string(20, '\0'), {{12, 1}});
         head.symbol("__wine_import_wined_desc", s2);
         head.symbol("__wine_import_wined_name", 0);
         CoffObject imp;
         // Unlike the imports made by Gnu, this zero thunk carries a relocation to its name entry.
         // The relocations in this object assume symbol 0 is .idata$6 and symbol 2 is the
         // descriptor, so the three symbol() calls below must keep their order.
         int s5 = imp.section(".idata$5", le64s(0), {{0, 0}});  // -> the .idata$6 entry
         int s6 = imp.section(".idata$6", le16s(0) + "Wined" + '\0');
         int s7i = imp.section(".idata$7", le32s(0), {{0, 2}});  // -> the descriptor
         (void)s7i;
         // Storage class 3 is a static symbol, here the section's own, which gives the thunk's
         // relocation something local to point at.
         imp.symbol(".idata$6", s6, 0, 3);
         imp.symbol("__imp_Wined", s5);
         imp.symbol("__wine_import_wined_desc", 0);
         return archive({{"h.o/", coff(head)}, {"t.o/", coff(tail)}, {"s.o/", coff(imp)}});
       },
       0, "LIBRARY WINED\nEXPORTS\n    Wined\n", nullptr},
      {"delay-load: the thunk points at a stub, the name or ordinal is in .idata$4",
       [=] {
         CoffObject head;
         int text = head.section(".text", "\xC3");
         // A delay-load descriptor is 32 bytes and has its name field at 4, where an ordinary one
         // is 20 bytes with the name at 12. Symbol 2 is the iname, which this member leaves
         // undefined and the tail defines.
         int desc = head.section(".text$2", std::string(32, '\0'), {{4, 2}});  // Name field -> _iname
         head.symbol("__tailMerge_d_a", text);
         head.symbol("__DELAY_IMPORT_DESCRIPTOR_d_a", desc);
         head.symbol(x64.iname(), 0);
         auto member = [](const std::string &symbol, const std::string &name, uint16_t ordinal) {
           CoffObject o;
           int t = o.section(".text", std::string(20, '\x90'));
           // The thunk's addend 6 is an offset into .text, no table offset.
           int s5 = o.section(".idata$5", le64s(6), {{0, 0}});
           // The real import entry, with the same coding as an ordinary thunk: bit 63 and the
           // ordinal, or zero with a relocation to the name. For OrdOnly it is 0x8000000000000005.
           std::string entry = name.empty() ? le64s(ordinal | 1ull << 63) : le64s(0);
           std::vector<std::pair<uint32_t, uint32_t>> r4;
           // Symbol 1 is .idata$6. The ordinal member gets no relocation here, although its
           // .idata$6 section still exists with an empty name.
           if (!name.empty()) r4.push_back({0, 1});
           o.section(".idata$4", entry, r4);
           int s6 = o.section(".idata$6", le16s(0) + name + '\0');
           o.symbol(".text", t, 0, 3);
           o.symbol(".idata$6", s6, 0, 3);
           o.symbol("__imp_" + symbol, s5);
           o.symbol("__tailMerge_d_a", 0);
           // Symbol 3 is the tail merge that the head object defines. These members have no
           // .idata$7, so this relocation is their one tie to the head and through it to the DLL.
           o.sections[0].relocs.push_back({14, 3});  // the stub jumps to the tail merge
           return o;
         };
         return archive({{"t.o/", coff(x64.tail())},
                         {"h.o/", coff(head)},
                         {"s1.o/", coff(member("LongFunctionName", "LongFunctionName", 0))},
                         {"s2.o/", coff(member("OrdOnly", "", 5))}});
       },
       0, "LIBRARY GNU\nEXPORTS\n    LongFunctionName\n    OrdOnly @5\n", nullptr},
      {"an alias of an import (a weak external with no section data) imports its target",
       [=] {
         CoffObject alias;
         alias.section(".drectve", "");
         uint32_t target = alias.symbol("Target", 0);
         // Storage class 105 marks a weak external. Its single aux record is 4 + 4 + 10 = 18 bytes
         // and starts with the index of the symbol it stands for. The alias takes the import name
         // of its target, so Alias is listed with TargetName and not with Target.
         alias.symbol("Alias", 0, 0, 105, le32s(target) + le32s(3) + std::string(10, '\0'));
         CoffObject stray;  // an alias of no import adds nothing
         uint32_t none = stray.symbol("Nowhere", 0);
         stray.symbol("Stray", 0, 0, 105, le32s(none) + le32s(3) + std::string(10, '\0'));
         // The alias comes first in the archive and its target only later, yet it is listed last,
         // after the direct imports. An alias can be resolved only when all members have been
         // seen.
         return archive({{"a.o/", coff(alias)},
                         {"n.o/", coff(stray)},
                         {"t.o/", coff(x64.tail())},
                         {"h.o/", coff(x64.headObject())},
                         {"s0.o/", coff(x64.import("Target", "TargetName"))},
                         {"s1.o/", coff(x64.import("ByOrd", "", 9))},
                         {"GNU.DLL/", short_import("Second", "gnu.dll", ORDINAL, 3)}});
       },
       0, "LIBRARY GNU\nEXPORTS\n    Target = TargetName\n    ByOrd @9\n    Second @3\n    Alias = TargetName\n",
       nullptr},
      {"the all-zero descriptor that ends the table is no DLL's",
       [=] {
         CoffObject end;
         // No relocation at all, unlike the damaged descriptor in DamagedLibraries, which has one
         // at the wrong offset. This one is passed over, while that one is an error.
         int s2 = end.section(".idata$2", std::string(20, '\0'));
         end.symbol("__NULL_IMPORT_DESCRIPTOR", s2);
         return archive({{"t.o/", coff(x64.tail())},
                         {"h.o/", coff(x64.headObject())},
                         {"n.o/", coff(end)},
                         {"s0.o/", coff(x64.import("Only", "Only"))}});
       },
       0, "LIBRARY GNU\nEXPORTS\n    Only\n", nullptr},
      {"each symbol once: the first member's import wins",
       [=] {
         // The two members define the same symbol with different import names, so the listing
         // shows which was kept. The later one is dropped without an error.
         return gnu_library(x64, {coff(x64.import("Twice", "First")), coff(x64.import("Other", "Other")),
                                  coff(x64.import("Twice", "Second"))});
       },
       0, "LIBRARY GNU\nEXPORTS\n    Twice = First\n    Other\n", nullptr},
      {"short and GNU members of one DLL, its name in two cases",
       [=] {
         std::vector<Member> m = {{"t.o/", coff(x64.tail())},
                                  {"h.o/", coff(x64.headObject())},
                                  {"s0.o/", coff(x64.import("FromGnu", "FromGnu"))},
                                  {"GNU.DLL/", short_import("FromMs", "GNU.DLL", NAME)}};
         return archive(m);
       },
       0, "LIBRARY GNU\nEXPORTS\n    FromGnu\n    FromMs\n", nullptr},
  };
  for (const Case &c : cases) check(c);
}

TEST(CoffReader, WhatIsNotAnImportLibrary) {
  CoffObject plain;
  plain.section(".text", "\xC3");
  plain.symbol("helper", 1);
  // The literal is split because E is a hex digit: written in one piece, the escape \x7f would run
  // on into the E of ELF.
  std::string elf = std::string("\x7f"
                                "ELF") +
                    std::string(60, '\0');
  // Each input here fails, and the message is what the test is about. An archive the reader
  // accepts but finds empty gives "no imports"; one it does not take as its own gives
  // "unrecognized file format".
  struct {
    const char *name;
    std::string bytes;
    bool recognized;
  } cases[] = {
      {"not an archive", "MZ" + std::string(100, '\0'), false},
      {"a thin archive", "!<thin>\n", false},
      {"an empty archive: a library of no imports", "!<arch>\n", true},
      {"only a symbol index and long names", archive({{"/", le32s(0)}, {"//", "long.o/\n"}}), true},
      {"an archive of ELF objects", archive({{"/", le32s(0)}, {"a.o/", elf}}), false},
      {"ordinary COFF objects only: no imports", archive({{"a.o/", coff(plain)}}), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    harness::Outcome o = harness::run_reader(openCoffLibReader, c.bytes);
    EXPECT_FALSE(o.ok);
    if (c.recognized) {
      EXPECT_EQ(o.err, harness::fatal_line("no imports"));
    } else {
      EXPECT_EQ(o.err, harness::fatal_line("unrecognized file format"));
    }
  }
}

// A library of several DLLs: one member per DLL, in the order in which each
// DLL first appears, the DLLs compared without regard to case.
TEST(CoffReader, SeveralDlls) {
  // Both keep the default machine. Only b gets new names, so that its head and iname symbols
  // differ from those of a.
  Gnu a, b;
  b.dll = "second.dll";
  b.lib = "second_a";
  struct {
    const char *name;
    std::string bytes;
    const char *listing;  // the whole archive's listing, its path cut out
  } cases[] = {
      {"short imports, one DLL spelled two ways",
       ms_library({short_import("A", "two.dll", NAME), short_import("B", "one.dll", NAME),
                   short_import("C", "TWO.DLL", ORDINAL, 4)}),
       "(out_two.dll) signature:fb0002fb modname:TWO.DLL\nLIBRARY TWO\nEXPORTS\n    A\n    C @4\n"
       "(out_one.dll) signature:fb0002fb modname:ONE.DLL\nLIBRARY ONE\nEXPORTS\n    B\n"},
      {"GNU members, each tied to its own descriptor",
       archive({{"t.o/", coff(a.tail())},
                {"h.o/", coff(a.headObject())},
                {"t2.o/", coff(b.tail())},
                {"h2.o/", coff(b.headObject())},
                {"s0.o/", coff(b.import("B", "B"))},
                {"s1.o/", coff(a.import("A", "A"))},
                {"s2.o/", coff(b.import("B2", "B2"))}}),
       "(out_second.dll) signature:fb0002fb modname:SECOND.DLL\nLIBRARY SECOND\nEXPORTS\n    B\n    B2\n"
       "(out_gnu.dll) signature:fb0002fb modname:GNU.DLL\nLIBRARY GNU\nEXPORTS\n    A\n"},
      {"a symbol of two DLLs is taken from the first; a DLL left with nothing has no member",
       ms_library({short_import("Dup", "one.dll", NAME), short_import("Dup", "two.dll", NAME),
                   short_import("Own", "three.dll", NAME), short_import("Dup", "four.dll", NAME),
                   short_import("More", "three.dll", NAME)}),
       "(out_one.dll) signature:fb0002fb modname:ONE.DLL\nLIBRARY ONE\nEXPORTS\n    Dup\n"
       "(out_three.dll) signature:fb0002fb modname:THREE.DLL\nLIBRARY THREE\nEXPORTS\n    Own\n    More\n"},
      {"a DLL is named as its first import spells it, also when that import is left out",
       ms_library({short_import("Dup", "one.dll", NAME), short_import("Dup", "Two.dll", NAME),
                   short_import("X", "TWO.DLL", NAME), short_import("Y", "tWo.dll", NAME)}),
       "(out_one.dll) signature:fb0002fb modname:ONE.DLL\nLIBRARY ONE\nEXPORTS\n    Dup\n"
       "(out_Two.dll) signature:fb0002fb modname:TWO.DLL\nLIBRARY TWO\nEXPORTS\n    X\n    Y\n"},
  };
  // This drives the whole program through files, because one run writes an archive of several
  // objects. The listing of that archive is then compared as a whole, so the order of the members
  // counts too.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string stem = testkit::test_stem();
    std::string inPath = stem + ".in", outPath = stem + ".a";
    testkit::write_file(inPath, c.bytes);
    FILE *in = fopen(inPath.c_str(), "rb");
    RunRequest req;
    req.open_reader = openCoffLibReader;
    req.output = outPath.c_str();
    ASSERT_EQ(run_arcstub(in, req), RUN_OK);
    fclose(in);
    // The members are named after the output's stem and their DLLs.
    harness::Listing l = harness::list_object(outPath);
    // The head has the first member's title line and out has the rest, so joining them gives the
    // listing in one piece.
    std::string all = l.head + "\n" + l.out;
    for (std::string cut : {"; eio:" + outPath, "(" + stem + "_"})
      for (size_t at; (at = all.find(cut)) != std::string::npos;)
        all.replace(at, cut.size(), cut[0] == '(' ? "(out_" : "");
    EXPECT_EQ(all, c.listing);
    remove(inPath.c_str());
    remove(outPath.c_str());
  }
  // -e writes one object: a library of two DLLs is refused.
  harness::Outcome o = harness::run_reader(
      openCoffLibReader, ms_library({short_import("A", "one.dll", NAME), short_import("B", "two.dll", NAME)}));
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.err, harness::fatal_line("the import library names 2 DLLs; -e writes the object of one"));
}

// What the reader foretells of its modules' objects (the archive is laid
// out from it) is what the objects hold, summed over the modules: repeats
// of a symbol in its DLL, symbols of two DLLs, a DLL left with nothing, a
// DLL named by an import that is left out, every name type, GNU members
// and an alias.
TEST(CoffReader, ForesightMatchesTheObjects) {
  Gnu x64, other;
  other.dll = "other.dll";
  other.lib = "other_a";
  CoffObject alias;
  alias.section(".drectve", "");
  uint32_t target = alias.symbol("Target", 0);
  // The same weak external layout as in the GnuMembers alias case. It adds one export, whose name
  // has to be counted in the totals as well.
  alias.symbol("Alias", 0, 0, 105, le32s(target) + le32s(3) + std::string(10, '\0'));
  const std::string libraries[] = {
      ms_library({short_import("A", "two.dll", NAME), short_import("A", "two.dll", ORDINAL, 4),
                  short_import("_B@8", "one.dll", UNDECORATE), short_import("?C", "TWO.DLL", NOPREFIX),
                  short_import("D", "one.dll", EXPORTAS, 0, "Dee"), short_import("E", "one.dll", EXPORTAS, 0, "E"),
                  short_import("B", "two.dll", ORDINAL, 9), short_import("A", "Two.dll", NAME)}),
      ms_library({short_import("Dup", "one.dll", NAME), short_import("Dup", "Two.dll", NAME),
                  short_import("X", "TWO.DLL", NAME), short_import("Dup", "three.dll", NAME),
                  short_import("Y", "tWo.dll", NAME), short_import("Dup", "one.dll", NAME)}),
      archive({{"a.o/", coff(alias)},
               {"t.o/", coff(x64.tail())},
               {"h.o/", coff(x64.headObject())},
               {"t2.o/", coff(other.tail())},
               {"h2.o/", coff(other.headObject())},
               {"s0.o/", coff(x64.import("Target", "TargetName"))},
               {"s1.o/", coff(other.import("ByOrd", "", 9))},
               {"s2.o/", coff(x64.import("Target", "Again"))},
               {"s3.o/", coff(other.import("Own", "Own"))},
               {"GNU.DLL/", short_import("Second", "gnu.dll", ORDINAL, 3)}}),
  };
  for (const std::string &bytes : libraries) {
    // The Span only points into bytes, so the string must live as long as the reader. Both end
    // with the loop's pass, the reader first.
    std::unique_ptr<ExportReader> r(
        openCoffLibReader(Span{reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()}));
    ASSERT_TRUE(r);
    ExportReader::Totals t;
    // The totals are asked for before any module is selected or any object is made, as they must
    // be when the archive is laid out ahead of its contents.
    ASSERT_TRUE(r->totals(t));
    uint64_t exports = 0, names = 0, moduleBytes = 0, size = 0;
    uint32_t n = r->moduleCount();
    for (uint32_t i = 0; i < n; i++) {
      // The selection holds for the calls that follow, so moduleName and emitExports below both
      // speak of module i. The object is made with the module's name first and then filled with
      // its exports.
      r->selectModule(i);
      char module[MODULE_NAME_SIZE];
      r->moduleName(module, sizeof module);
      owned<import_object, import_object_free> obj(import_object_new(module));
      r->emitExports(obj.get());
      exports += import_object_symbol_count(obj.get());
      names += import_object_names_size(obj.get());
      // Counted without the closing NUL, which is how moduleNameBytes is expected to count as
      // well.
      moduleBytes += strlen(module);
      size += import_object_size(obj.get());
    }
    EXPECT_EQ(t.exports, exports);
    EXPECT_EQ(t.symbolBytes, names);
    EXPECT_EQ(t.moduleNameBytes, moduleBytes);
    // The objects' size at its most is theirs with each one's padding
    // (at most 13 bytes) counted whole: off by an entry or a name, it
    // would be 8 bytes or more off.
    uint64_t most = import_objects_most_size(n, t.exports, t.entries, t.symbolBytes, t.importBytes, t.moduleNameBytes);
    // Together the two checks bound the estimate from both sides: never below the real size, and
    // above it by no more than 13 bytes for each object.
    EXPECT_LE(size, most);
    EXPECT_GE(size + 13 * n, most);
  }
}

// A library of many DLLs, interleaved, gives the same archive to a file, to
// memory (which takes each part of the archive at its place, as a file
// does) and to a writer that only appends (a pipe, which takes the parts
// one after the other).
TEST(CoffReader, ManyDllsToEverySink) {
  std::vector<std::string> imports;
  // The DLL number is i % 120, so DLLs 0 to 59 get three imports and 60 to 119 get two, 300 in
  // all, each far apart in the input. dll0.dll, for instance, gets f0, f120 and f240. Every third
  // import is by ordinal, and the ordinal is i + 1 because 0 is refused.
  for (int i = 0; i < 300; i++)
    imports.push_back(short_import("f" + std::to_string(i), "dll" + std::to_string(i % 120) + ".dll",
                                   i % 3 ? NAME : ORDINAL, (uint16_t)(i + 1)));
  std::string bytes = ms_library(imports);
  std::string stem = testkit::test_stem(), inPath = stem + ".in", outPath = stem + ".a";
  testkit::write_file(inPath, bytes);
  RunRequest req;
  req.open_reader = openCoffLibReader;
  req.output = outPath.c_str();
  // The results are compared byte for byte, so the date is pinned to keep the three runs from
  // differing by the clock.
  req.fixed_date = true;
  req.date = 1700000000;
  Span in{reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()};
  FILE *fp = fopen(inPath.c_str(), "rb");
  ASSERT_EQ(run_arcstub(fp, req), RUN_OK);
  fclose(fp);
  // The file's contents are read now as the reference for both later runs.
  std::string file = testkit::read_file(outPath);
  MemoryWriter memory;
  // From here on the bytes go to the sink. The output path stays set, because the members are
  // named after its stem and must match those in the file.
  req.sink = &memory;
  ASSERT_EQ(run_arcstub_bytes(in, req), RUN_OK);
  testkit::MemWriter appended(false);  // fails the test if asked for a place
  req.sink = &appended;
  ASSERT_EQ(run_arcstub_bytes(in, req), RUN_OK);
  EXPECT_EQ(memory.bytes, file);
  EXPECT_EQ(std::string(appended.bytes.begin(), appended.bytes.end()), file);
  // 120 members, in the order of each DLL's first import.
  harness::Listing l = harness::list_object(outPath);
  EXPECT_EQ(l.status, 0) << l.err;
  // The newline is part of the search: without it, "LIBRARY DLL1" would also match DLL10 or
  // DLL100.
  size_t first = l.out.find("LIBRARY DLL0\n"), second = l.out.find("LIBRARY DLL1\n");
  EXPECT_TRUE(first != std::string::npos && second != std::string::npos && first < second);
  remove(inPath.c_str());
  remove(outPath.c_str());
}

TEST(CoffReader, ModuleNameLimit) {
  // With the 4 characters of ".dll" the names are 260 and 261 long, one on each side of the limit.
  std::string fits = std::string(256, 'm') + ".dll", over = std::string(257, 'm') + ".dll";
  harness::Outcome o = harness::run_reader(openCoffLibReader, ms_library({short_import("F", fits, NAME)}));
  ASSERT_TRUE(o.ok) << o.err;
  o = harness::run_reader(openCoffLibReader, ms_library({short_import("F", over, NAME)}));
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.err, harness::fatal_line("module name '" + over + "' too long"));
}

// The library that the cut cases below cut: whole, its index names each
// member's header, and every DLL is there.
TEST(CoffReader, IndexedLibraryWhole) {
  std::string a = indexed_library({{"fa", short_import("fa", "a.dll", NAME)},
                                   {"fb", short_import("fb", "b.dll", NAME)},
                                   {"fc", short_import("fc", "c.dll", NAME)}});
  // Three DLLs succeed here with the last argument true, while the two-DLL library at the end of
  // SeveralDlls, run without it, is refused.
  harness::Outcome o = harness::run_reader(openCoffLibReader, a, 0, true);
  ASSERT_TRUE(o.ok) << o.err;
  EXPECT_EQ(o.listing.err, "");
  // The third DLL is the one the cut case removes, so finding it here shows that the uncut library
  // is read to its end.
  EXPECT_NE(o.listing.out.find("LIBRARY C\nEXPORTS\n    fc\n"), std::string::npos) << o.listing.out;
}

// Libraries broken in one place each; every one ends with its own message.
TEST(CoffReader, DamagedLibraries) {
  Gnu g;
  auto ms = [](std::function<void(std::string &)> edit) {
    // The inner lambda copies edit, because the parameter is gone when the case runs. The member
    // holds 17 bytes of names: Sym from offset 20, mod.dll from 24 and Real from 32. The edit
    // comes before the archive is made, so the archive header always fits the edited size and only
    // the import record is wrong.
    return [=] {
      std::string m = short_import("Sym", "mod.dll", EXPORTAS, 0, "Real");
      edit(m);
      return ms_library({m});
    };
  };
  // A GNU import member edited after it is laid out.
  auto gnu = [=](std::function<void(CoffObject &, std::string &)> edit) {
    // Edits get the bytes and the object whose offsets describe them. For Alpha, offSymbols + 8 is
    // the value of __imp_Alpha: setting it to 4 leaves only 4 of the section's 8 bytes for an
    // 8-byte thunk. Likewise offData[2] + 2 + 5 skips the hint and the five letters and lands on
    // the NUL.
    return [=] {
      CoffObject o = g.import("Alpha", "Alpha");
      std::string b = o.build();
      edit(o, b);
      return gnu_library(g, {b});
    };
  };
  // An intact import of 20 + 4 + 8 = 32 bytes. The size is even, so no pad byte hides a header
  // that claims one byte too many.
  std::string one = short_import("Sym", "mod.dll", NAME);
  std::vector<Case> cases = {
      {"archive header cut", [=] { return ms_library({one}).substr(0, 8 + 60 + 4 + 30); }, 0, nullptr,
       "unexpected end of file"},
      {"header without its end marker",
       [=] {
         // The end marker takes the last two of the 60 header bytes, so offset 58 after the 8-byte
         // magic is its first character.
         std::string a = archive({{"a/", one}});
         a[8 + 58] = 'x';
         return a;
       },
       0, nullptr, "invalid import library: archive member header without its end marker"},
      {"size that is not a number", [=] { return "!<arch>\n" + ar_header("a/", "12x") + one; }, 0, nullptr,
       "invalid import library: archive member size is not a number"},
      {"member that claims more than the file",
       [=] { return "!<arch>\n" + ar_header("a/", std::to_string(one.size() + 1)) + one; }, 0, nullptr,
       "unexpected end of file"},
      // The archive ends cleanly after a member; its index names the third.
      {"three DLLs cut at the third member",
       [] {
         std::string third = short_import("fc", "c.dll", NAME);
         std::string a = indexed_library(
             {{"fa", short_import("fa", "a.dll", NAME)}, {"fb", short_import("fb", "b.dll", NAME)}, {"fc", third}});
         // Takes off the third header, its 29 bytes of data and the pad byte, so the file ends at
         // 274, exactly where the index places the third member. Without the index nothing would
         // show that a member is gone.
         return a.substr(0, a.size() - 60 - third.size() - (third.size() & 1));
       },
       0, nullptr, "unexpected end of file"},
      {"an index whose count passes its member",
       [=] {
         // Read big-endian, the count is 256, which needs 1024 bytes of offsets in a member of 8.
         return archive({{"/", std::string("\0\0\1\0", 4) + le32s(0)}, {"a/", one}});
       },
       0, nullptr, "invalid import library: archive symbol index is larger than its member"},
      {"size far past any file (10 digits)", [=] { return "!<arch>\n" + ar_header("a/", "9999999999") + one; }, 0,
       nullptr, "unexpected end of file"},
      {"SizeOfData past the member", ms([](std::string &m) { put32(m, 12, 0x7FFFFFF0); }), 0, nullptr,
       "invalid import library: import member's names run past the member"},
      {"symbol name without its NUL", ms([](std::string &m) {
         // Keeps the three letters of Sym and cuts before the NUL. SizeOfData is lowered to match;
         // otherwise the check for names running past the member would fail first.
         m.resize(20 + 3);
         put32(m, 12, 3);
       }),
       0, nullptr, "invalid import library: import member's symbol name has no end"},
      {"DLL name without its NUL", ms([](std::string &m) {
         // Leaves "Sym", its NUL and "mod", 7 bytes in all, so the symbol name is whole and the
         // DLL name is the one without an end.
         m.resize(20 + 4 + 3);
         put32(m, 12, 7);
       }),
       0, nullptr, "invalid import library: import member's DLL name has no end"},
      {"EXPORTAS name without its NUL", ms([](std::string &m) {
         // Drops the NUL after Real. SizeOfData is worked out after the cut and becomes 36 - 20 =
         // 16.
         m.pop_back();
         put32(m, 12, (uint32_t)m.size() - 20);
       }),
       0, nullptr, "invalid import library: import member's export name has no end"},
      {"no names at all", ms([](std::string &m) {
         m.resize(20);
         put32(m, 12, 0);
       }),
       0, nullptr, "invalid import library: import member's symbol name has no end"},
      {"empty symbol name", [] { return ms_library({short_import("", "mod.dll", NAME)}); }, 0, nullptr,
       "invalid import library: import member without a symbol name"},
      {"empty DLL name", [] { return ms_library({short_import("S", "", NAME)}); }, 0, nullptr,
       "invalid import library: import member without a DLL name"},
      {"unknown name type", ms([](std::string &m) { m[18] = 5 << 2; }), 0, nullptr,
       "invalid import library: Sym has the unknown name type 5"},
      {"short import by ordinal 0", [] { return ms_library({short_import("Zero", "mod.dll", ORDINAL, 0)}); }, 0,
       nullptr, "invalid import library: Zero is imported by ordinal 0"},
      {"GNU import by ordinal 0", [=] { return gnu_library(g, {coff(g.import("Zero", "", 0))}); }, 0, nullptr,
       "invalid import library: Zero is imported by ordinal 0"},
      {"section table past the member", gnu([](CoffObject &, std::string &b) { b[2] = (char)200; }), 0, nullptr,
       "invalid import library: COFF section table runs past its member"},
      {"symbol table past the member", gnu([](CoffObject &, std::string &b) { put32(b, 12, 0x10000000); }), 0, nullptr,
       "invalid import library: COFF symbol table runs past its member"},
      {"string table size past the member", gnu([](CoffObject &o, std::string &b) { put32(b, o.offStrings, 0x1000); }),
       0, nullptr, "invalid import library: COFF string table runs past its member"},
      {"string table cut before the NUL of the last name", gnu([](CoffObject &o, std::string &b) {
         // The last byte is the NUL of _head_gnu_a, the last long name. The table's size goes from
         // 28 to 27, so the table still fits its member and only the name runs over.
         b.pop_back();
         put32(b, o.offStrings, (uint32_t)(b.size() - o.offStrings));
       }),
       0, nullptr, "invalid import library: COFF symbol name runs past the string table"},
      {"symbol name offset outside the string table",
       gnu([](CoffObject &o, std::string &b) { put32(b, o.offSymbols + 4, 0x5000); }), 0, nullptr,
       "invalid import library: COFF symbol name lies outside the string table"},
      {"section data past the member",
       gnu([](CoffObject &o, std::string &b) { put32(b, o.offSection[1] + 20, 0xFFFFFFF0); }), 0, nullptr,
       "invalid import library: COFF section data runs past its member"},
      {"relocations past the member",
       gnu([](CoffObject &o, std::string &b) { put32(b, o.offSection[0] + 24, 0xFFFFFFF0); }), 0, nullptr,
       "invalid import library: COFF relocations run past their member"},
      {"relocation to a symbol past the table",
       gnu([](CoffObject &o, std::string &b) { put32(b, o.offRelocs[0] + 4, 99); }), 0, nullptr,
       "invalid import library: COFF relocation names a symbol past the table"},
      {"thunk outside .idata$5", gnu([](CoffObject &o, std::string &b) { put32(b, o.offSymbols + 8, 4); }), 0, nullptr,
       "invalid import library: GNU import member's thunk lies outside .idata$5"},
      {"hint/name entry without its NUL", gnu([](CoffObject &o, std::string &b) { b[o.offData[2] + 2 + 5] = 'x'; }), 0,
       nullptr, "invalid import library: the hint/name entry of Alpha has no end"},
      {"named import without .idata$6",
       gnu([](CoffObject &o, std::string &b) { b.replace(o.offSection[2], 8, ".idata$9"); }), 0, nullptr,
       "invalid import library: Alpha has no hint/name entry"},
      {"tail's DLL name without its NUL",
       [=] {
         CoffObject t = g.tail();
         // Section 2 is .idata$7 with the DLL name. The cut is made before the build, so the
         // section header gives the shorter size and nothing but the missing NUL is wrong.
         t.sections[2].data.pop_back();
         return archive({{"t.o/", coff(t)}, {"h.o/", coff(g.headObject())}, {"s.o/", coff(g.import("A", "A"))}});
       },
       0, nullptr, "invalid import library: the DLL name at __gnu_a_iname has no end"},
      {"descriptor's name symbol defined nowhere",
       [=] {
         // The tail is left out, so the head's relocation leads to a symbol that no member
         // defines.
         return archive({{"h.o/", coff(g.headObject())}, {"s.o/", coff(g.import("A", "A"))}});
       },
       0, nullptr, "invalid import library: the DLL name of an import descriptor, __gnu_a_iname, is not defined"},
      {"descriptor without a relocation of its Name field",
       [=] {
         CoffObject h = g.headObject();
         // The relocation still leads to the iname symbol but sits at offset 0 and not at the Name
         // field at 12, so it does not count as the DLL name.
         h.sections[0].relocs = {{0, 1}};
         return archive({{"t.o/", coff(g.tail())}, {"h.o/", coff(h)}, {"s.o/", coff(g.import("A", "A"))}});
       },
       0, nullptr, "invalid import library: import descriptor without a DLL name"},
  };
  for (const Case &c : cases) check(c);
}

}  // namespace
