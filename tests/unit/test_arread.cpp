// The archive walk on archives built byte by byte (each writer's way of
// naming members, missing pad bytes, damaged headers), and the -x listing
// finding the import object among an archive's members.
#include <cstring>
#include <string>
#include <vector>

#include "arread.h"
#include "reader_harness.h"

namespace {

// An archive as bytes: the signature, then members appended one by one.
struct ArBytes {
  std::string b = "!<arch>\n";

  // A member with a well-formed header; pad adds the '\n' after odd data.
  ArBytes &member(const std::string &name, const std::string &data, bool pad = true) {
    return header(name, std::to_string(data.size())).raw(data + (pad && data.size() % 2 ? "\n" : ""));
  }
  // A header with the given name and size field, "`\n" unless fmag says otherwise.
  ArBytes &header(const std::string &name, const std::string &size, const char *fmag = "`\n") {
    char h[61];
    snprintf(h, sizeof h, "%-16.16s%-12d%-6d%-6d%-8o%-10.10s%.2s", name.c_str(), 0, 0, 0, 0644, size.c_str(), fmag);
    b.append(h, 60);
    return *this;
  }
  ArBytes &raw(const std::string &s) {
    b += s;
    return *this;
  }
};

// A symbol index of the given member-header offsets: a big-endian count
// and offsets (4 bytes each, 8 for "/SYM64/"), then a name for each.
std::string index(const std::vector<uint64_t> &offsets, bool wide = false) {
  std::string b;
  auto put = [&](uint64_t v) {
    for (int i = wide ? 7 : 3; i >= 0; i--) b += (char)(v >> (8 * i));
  };
  put(offsets.size());
  for (uint64_t o : offsets) put(o);
  for (size_t i = 0; i < offsets.size(); i++) b += "s" + std::to_string(i) + '\0';
  return b;
}

struct Walk {
  bool opened = false;
  std::vector<std::string> members;  // "name size" or "[name] size" for the special ones
  std::vector<int64_t> offsets;      // of each member's data
  bool damaged = false;
  bool truncated = false;
};

Walk walk(const std::string &bytes) {
  Span in{(const uint8_t *)bytes.data(), bytes.size()};
  Walk w;
  if (arread_is_archive(in)) {
    ArReader ar(in);
    w.opened = true;
    ArMember m;
    while (ar.next(&m)) {
      std::string n = m.special ? "[" + std::string(ar.name()) + "]" : ar.name();
      w.members.push_back(n + " " + std::to_string(m.size));
      w.offsets.push_back((int64_t)m.data_offset);
    }
    w.damaged = ar.damage() != nullptr;
    w.truncated = ar.truncated();
  }
  return w;
}

using Names = std::vector<std::string>;

TEST(ArRead, Layouts) {
  struct Case {
    const char *name;
    std::string bytes;
    Names members;
  };
  std::vector<Case> cases = {
      {"GNU: index, long names, a short name",
       ArBytes()
           .member("/", std::string("\0\0\0\0", 4))
           .member("//", "a_long_member_name.o/\nanother_long_name.o/\n")
           .member("/22", "x")
           .member("short.o/", "yz")
           .member("/0", "w")
           .b,
       {"[/] 4", "[//] 43", "another_long_name.o 1", "short.o 2", "a_long_member_name.o 1"}},
      {"this tool's own: the table begins with a NUL",
       ArBytes().member("/", std::string(8, '\0')).member("//", std::string("\0demo_HV/\n", 10)).member("/1", "ELF").b,
       {"[/] 8", "[//] 10", "demo_HV 3"}},
      {"plain System V without index or table",
       ArBytes().member("a.o/", "1").member("b.o/", "22").b,
       {"a.o 1", "b.o 2"}},
      {"an index whose every offset is a member's header, in both widths, and Microsoft's second linker member",
       ArBytes()
           .member("/", index({8 + 60 + 18 + 60 + 40, 8 + 60 + 18 + 60 + 40}))
           .member("/", std::string(40, '\xff'))
           .member("a.obj/", "12")
           .b,
       {"[/] 18", "[/] 40", "a.obj 2"}},
      {"a 64-bit index",
       ArBytes().member("/SYM64/", index({8 + 60 + 20}, true)).member("a.o/", "1").b,
       {"[/SYM64/] 19", "a.o 1"}},
      {"names ended by blanks, and an empty 64-bit index",
       ArBytes().member("/SYM64/", "").member("old", "").b,
       {"[/SYM64/] 0", "old 0"}},
      {"table names ended by a bare newline",
       ArBytes().member("//", "plain\n").member("/0", "").b,
       {"[//] 6", "plain 0"}},
      {"a reference past the table, or without one, names itself",
       ArBytes().member("/7", "").member("//", "ab/\n").member("/4", "").member("/99", "").b,
       {"/7 0", "[//] 4", "/4 0", "/99 0"}},
      {"the last pad byte left out", ArBytes().member("a/", "1").member("b/", "333", false).b, {"a 1", "b 3"}},
      {"no members", "!<arch>\n", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Walk w = walk(c.bytes);
    EXPECT_TRUE(w.opened);
    EXPECT_EQ(w.members, c.members);
    EXPECT_FALSE(w.damaged);
  }
}

TEST(ArRead, DataOffsetsStepOverPadding) {
  Walk w = walk(ArBytes().member("a/", "odd").member("b/", "even").member("c/", "x").b);
  ASSERT_EQ(w.offsets.size(), 3u);
  EXPECT_EQ(w.offsets[0], 8 + 60);
  EXPECT_EQ(w.offsets[1], 8 + 60 + 4 + 60);
  EXPECT_EQ(w.offsets[2], 8 + 60 + 4 + 60 + 4 + 60);
}

// Damage ends the walk; the members before it have been handed out.  An
// end that comes too early (a header, a member or an index entry past it)
// is told apart from other damage.
TEST(ArRead, Damage) {
  struct Case {
    const char *name;
    std::string bytes;
    Names members;
    bool truncated = false;
  };
  std::string one = ArBytes().member("a/", "12").b;
  // An archive of an index and two members cut after its first member: the
  // walk ends cleanly there, and the index tells the cut.
  std::string cutAfterOne =
      ArBytes().member("/", index({8 + 60 + 18, 8 + 60 + 18 + 62})).member("a/", "12").member("b/", "34").b;
  cutAfterOne.resize(8 + 60 + 18 + 60 + 2);
  std::vector<Case> cases = {
      {"a header cut short", one + std::string(ArBytes().member("b/", "xy").b, 8, 30), {"a 2"}, true},
      {"a pad byte alone after the last member", one + "\n", {"a 2"}, true},
      {"data past the end of the file", ArBytes{one}.header("b/", "100").raw("short").b, {"a 2"}, true},
      {"the size of the whole seek range", ArBytes().header("a/", "9999999999").raw("x").b, {}, true},
      {"no \"`\\n\" at the header's end", ArBytes().header("a/", "2", "`x").raw("12").b, {}},
      {"a size that is no number", ArBytes().header("a/", "1x").raw("12").b, {}},
      {"an empty size field", ArBytes().header("a/", "").raw("12").b, {}},
      {"a negative size", ArBytes().header("a/", "-2").raw("12").b, {}},
      {"a long-name table that runs past the end", ArBytes().header("//", "50").raw("name/\n").b, {}, true},
      {"an index entry past the end: the archive cut after a member", cutAfterOne, {}, true},
      {"a 64-bit index entry past the end", ArBytes().member("/SYM64/", index({1u << 20}, true)).b, {}, true},
      {"an index entry that leaves no room for a header", ArBytes().member("/", index({8 + 60 + 12 + 1})).b, {}, true},
      {"an index whose count passes its member", ArBytes().member("/", std::string("\0\0\0\5\0\0\0\x44", 8)).b, {}},
      {"an index too short for its count", ArBytes().member("/", std::string(2, '\0')).b, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Walk w = walk(c.bytes);
    EXPECT_TRUE(w.opened);
    EXPECT_EQ(w.members, c.members);
    EXPECT_TRUE(w.damaged);
    EXPECT_EQ(w.truncated, c.truncated);
  }
}

TEST(ArRead, NotAnArchive) {
  for (const char *bytes : {"", "!<arch>", "!<thin>\n",
                            "\x7f"
                            "ELF"}) {
    SCOPED_TRACE(bytes);
    EXPECT_FALSE(walk(bytes).opened);
  }
}

// The listing of an archive: the import object found among the members.
struct Found {
  int status;
  std::string head, out, err;
};

Found list_archive(const std::string &bytes) {
  std::string path = testkit::test_stem() + ".a";
  testkit::write_file(path, bytes);
  harness::Listing l = harness::list_object(path);
  remove(path.c_str());
  return {l.status, l.head, l.out, l.err};
}

std::string object_bytes(const char *module) {
  return testkit::import_object_bytes(module, {{0, 5, "Alpha", nullptr}, {0, 0, "Beta", "BetaImpl"}});
}

TEST(ArRead, ListingFindsTheImportObject) {
  std::string obj = object_bytes("demo.dll");
  std::string notImports = obj;
  // Rename quarnel.imports in the section-name table: an ELF object without it.
  size_t at = notImports.find("quarnel.imports");
  ASSERT_NE(at, std::string::npos);
  notImports[at] = 'X';
  std::string path = testkit::test_stem() + ".a";
  const std::string listing = "LIBRARY DEMO\nEXPORTS\n    Alpha ; @5\n    Beta = BetaImpl\n";
  const std::string notElf = std::string(programName) + ": error: " + path + ": not a valid ELF file?\n";
  const std::string cutShort = std::string(programName) + ": error: " + path + ": unexpected end of file\n";

  struct Case {
    const char *name;
    std::string bytes;
    int status;
    std::string head, out, err;
  };
  std::string sig = " signature:fb0002fb modname:DEMO.DLL";
  std::vector<Case> cases = {
      {"after a text and an object without the section",
       ArBytes()
           .member("//", "the_import_object.o/\n")
           .member("note.txt/", "text")
           .member("other.o/", notImports)
           .member("/0", obj)
           .b,
       0, "; eio:" + path + "(the_import_object.o)" + sig, listing, ""},
      {"a member cut short after it: refused, nothing listed", ArBytes().member("demo_HV/", obj).header("x/", "100").b,
       1, "", "", cutShort},
      {"an index that names a member past the end: refused, nothing listed",
       ArBytes().member("/", index({68, 5000})).member("demo_HV/", obj).b, 1, "", "", cutShort},
      {"each of two in turn, with its own first line",
       ArBytes().member("one.o/", obj).member("two.o/", object_bytes("x.dll")).b, 0, "; eio:" + path + "(one.o)" + sig,
       listing + "; eio:" + path + "(two.o) signature:fb0002fb modname:X.DLL\nLIBRARY X\n" +
           listing.substr(listing.find('\n') + 1),
       ""},
      {"only an object without the section", ArBytes().member("other.o/", notImports).b, 1, "", "",
       std::string(programName) + ": error: " + path + ": object does not contain a quarnel.imports section\n"},
      {"only text", ArBytes().member("a.txt/", "text").b, 1, "", "", notElf},
      {"no members", ArBytes().b, 1, "", "", notElf},
      {"the object cut short", ArBytes().header("demo_HV/", std::to_string(obj.size())).raw(obj.substr(0, 100)).b, 1,
       "", "", cutShort},
      {"the object behind a damaged header", ArBytes().header("a/", "2", "``").raw("12").member("b/", obj).b, 1, "", "",
       std::string(programName) + ": error: " + path + ": archive member header without its end marker\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Found f = list_archive(c.bytes);
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.head, c.head);
    EXPECT_EQ(f.out, c.out);
    EXPECT_EQ(f.err, c.err);
  }
}

// A listing stream that takes no writes: reported once, status 1.
TEST(ArRead, ListingWriteError) {
  std::string path = testkit::test_stem() + ".a";
  testkit::write_file(path, ArBytes().member("m/", object_bytes("demo.dll")).b);
  std::string errPath = path + ".err";
  FILE *readOnly = fopen(path.c_str(), "rb");
  FILE *err = fopen(errPath.c_str(), "wb");
  EXPECT_EQ(dump_import_object_to(path.c_str(), readOnly, err), 1);
  fclose(readOnly);
  fclose(err);
  std::string msg = testkit::read_file(errPath);
  EXPECT_EQ(msg.rfind(std::string(programName) + ": error: standard output: write error: ", 0), 0u) << msg;
  EXPECT_EQ(msg.find('\n'), msg.size() - 1) << msg;
  remove(path.c_str());
  remove(errPath.c_str());
}

}  // namespace

namespace {

// A crafted library: a 6.6 MB long-name table without a line end, and
// 40,000 members that each name themselves by its first byte.  A walk that
// built every member's name would scan the whole table 40,000 times.
TEST(ArRead, LongNameTableWithoutLineEnds) {
  ArBytes a;
  a.member("//", std::string(6600000, 'n'));
  const int members = 40000;
  std::string header = ArBytes().member("/0", std::string(20, '\0')).b.substr(8);
  a.b.reserve(a.b.size() + members * header.size());
  for (int i = 0; i < members; i++) a.b += header;
  // The walk names no member unless asked; a name is cut at 4096 bytes.
  ArReader ar(Span{(const uint8_t *)a.b.data(), a.b.size()});
  ArMember m;
  int count = 0;
  while (ar.next(&m)) {
    if (!m.special && ++count == members) {
      EXPECT_EQ(ar.name(), std::string(4096, 'n'));
    }
  }
  EXPECT_EQ(count, members);
  EXPECT_EQ(ar.damage(), nullptr);

  // The COFF reader and the listing walk it whole, and refuse it.
  harness::Outcome o = harness::run_reader(openCoffLibReader, a.b);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.err, harness::fatal_line("unrecognized file format"));
  std::string path = testkit::test_stem() + ".a";
  testkit::write_file(path, a.b);
  harness::Listing l = harness::list_object(path);
  EXPECT_EQ(l.status, 1);
  EXPECT_EQ(l.err, std::string(programName) + ": error: " + path + ": not a valid ELF file?\n");
  remove(path.c_str());
}

}  // namespace
