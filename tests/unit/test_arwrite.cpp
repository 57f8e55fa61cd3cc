// The archive builder (ARBuilder) with its members' payloads and index
// names given to it, as the import-object wrapping gives them, and the wrapping
// itself (write_import_archive) on the worked example.

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "arwrap.h"
#include "arwrite.h"
#include "binaryio.h"
#include "diag.h"
#include "importobj.h"
#include "le.h"
#include "testkit.h"

#include <gtest/gtest.h>

using testkit::MemWriter;

namespace {

// A word of the symbol index, which holds its count and offsets big-endian.
uint32_t index_word(const uint8_t *p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

// What the builder asks of one member, as a test gives it.
struct Payload {
  virtual ~Payload() {}
  virtual void writePayload(BatchWriter &out, uint32_t n) = 0;
};
struct IndexNames {
  virtual ~IndexNames() {}
  virtual uint32_t count() const = 0;
  virtual uint64_t size() const = 0;
  virtual void write(BatchWriter &out) const = 0;
};

// The members of a test's archive, each with its name (copied), header
// attributes, payload and index names.
struct Members : IARMembers {
  struct Entry {
    std::string name;
    ARBuilder::MemberInfo info;
    Payload *payload;
    const IndexNames *index;
  };
  std::vector<Entry> entries;
  void add(const char *name, const ARBuilder::MemberInfo &info, Payload &payload, const IndexNames &index) {
    entries.push_back(Entry{name, info, &payload, &index});
  }
  uint32_t count() override { return static_cast<uint32_t>(entries.size()); }
  void describe(uint32_t i, Description &d) override {
    d.name = entries[i].name;
    d.info = entries[i].info;
    d.symbols = entries[i].index->count();
    d.namesSize = entries[i].index->size();
  }
  void changed() override { fatalError("the members changed"); }
  void writeIndexNames(uint32_t i, BatchWriter &out) override { entries[i].index->write(out); }
  void writePayload(uint32_t i, BatchWriter &out) override {
    entries[i].payload->writePayload(out, entries[i].info.size);
  }
};

// A member's bytes.
struct BytesPayload : Payload {
  explicit BytesPayload(std::vector<uint8_t> b) : bytes(std::move(b)) {}
  void writePayload(BatchWriter &out, uint32_t n) override {
    EXPECT_EQ(n, bytes.size());
    out.put(bytes.data(), n);
  }
  std::vector<uint8_t> bytes;
};

// The names a member adds to the index, written one by one.
struct Names : IndexNames {
  Names(std::initializer_list<const char *> l) : names(l.begin(), l.end()) {}
  uint32_t count() const override { return static_cast<uint32_t>(names.size()); }
  uint64_t size() const override {
    uint64_t n = 0;
    for (const std::string &s : names) n += s.size() + 1;
    return n;
  }
  void write(BatchWriter &out) const override {
    for (const std::string &s : names) out.put(s.c_str(), static_cast<uint32_t>(s.size() + 1));
  }
  std::vector<std::string> names;
};

struct FailingPayload : Payload {
  void writePayload(BatchWriter &, uint32_t) override { output_failed(EIO); }
};

std::string str(const std::vector<uint8_t> &v, size_t off, size_t n) {
  return std::string(reinterpret_cast<const char *>(v.data()) + off, n);
}

// A 60-byte member header as the builder must write it.
std::string header(const std::string &name, long long date, unsigned uid, unsigned gid, unsigned mode,
                   unsigned long size) {
  char buf[80];
  snprintf(buf, sizeof buf, "%-16s%-12lld%-6u%-6u%-8o%-10lu`\n", name.c_str(), date, uid, gid, mode, size);
  return std::string(buf, 60);
}

ARBuilder::MemberInfo info(uint32_t size, int32_t date = 0, uint16_t mode = 0, uint32_t uid = 0, uint32_t gid = 0) {
  ARBuilder::MemberInfo i;
  i.date = date;
  i.mode = mode;
  i.uid = uid;
  i.gid = gid;
  i.size = size;
  return i;
}

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 13 + 1);
  return v;
}

// ---------------------------------------------------------------------------
// ARBuilder, each case into a writer that takes every part at its place (a
// file, memory) and into one that only appends (a pipe): the same bytes.

class ARBuilderParts : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Sinks, ARBuilderParts, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool> &p) { return p.param ? "Placed" : "Appended"; });

// "//" holds its NUL and seven '\n': even, and the 8 bytes readelf wants.
TEST_P(ARBuilderParts, NoMemberIs140Bytes) {
  MemWriter w(GetParam());
  {
    Members m;
    ARBuilder b(w);
    b.write(m);
  }
  std::string want = "!<arch>\n" + header("/", 0, 0, 0, 0, 4) + std::string(4, '\0') + header("//", 0, 0, 0, 0, 8) +
                     std::string(1, '\0') + std::string(7, '\n');
  ASSERT_EQ(want.size(), 140u);
  EXPECT_EQ(str(w.bytes, 0, w.bytes.size()), want);
}

// The demo archive's layout, with a stand-in for the 864-byte object.
TEST_P(ARBuilderParts, WorkedExampleLayout) {
  std::vector<uint8_t> obj = pattern(864);
  BytesPayload pw(obj);
  Names syms = {"Alpha", "Beta", "Gamma", "Delta"};
  MemWriter w(GetParam());
  {
    Members m;
    ARBuilder b(w);
    m.add("demo_HV", info(864, 1700000000), pw, syms);
    b.write(m);
  }
  const std::vector<uint8_t> &a = w.bytes;
  ASSERT_EQ(a.size(), 1106u);
  EXPECT_EQ(str(a, 0, 8), "!<arch>\n");
  EXPECT_EQ(str(a, 8, 60), header("/", 0, 0, 0, 0, 43));
  EXPECT_EQ(index_word(&a[68]), 4u);
  for (int i = 0; i < 4; i++) EXPECT_EQ(index_word(&a[72 + 4 * i]), 182u);
  EXPECT_EQ(str(a, 88, 23), std::string("Alpha\0Beta\0Gamma\0Delta\0", 23));
  EXPECT_EQ(a[111], '\n');
  EXPECT_EQ(str(a, 112, 60), header("//", 0, 0, 0, 0, 10));
  EXPECT_EQ(str(a, 172, 10), std::string("\0demo_HV/\n", 10));
  EXPECT_EQ(str(a, 182, 60), header("/1", 1700000000, 0, 0, 0, 864));
  EXPECT_EQ(str(a, 182, 16), "/1              ");
  EXPECT_EQ(0, memcmp(&a[242], obj.data(), 864));
}

TEST_P(ARBuilderParts, OddAndEvenPayloads) {
  for (uint32_t size : {5u, 6u, 0u, 1u}) {
    std::vector<uint8_t> obj = pattern(size);
    BytesPayload pw(obj);
    Names none = {};
    MemWriter w(GetParam());
    {
      Members m;
      ARBuilder b(w);
      m.add("m", info(size), pw, none);
      b.write(m);
    }
    // index at 8 (size 4) ends at 72; "//" of 4 bytes padded to 8 ends at 140; member at 140.
    const std::vector<uint8_t> &a = w.bytes;
    ASSERT_GE(a.size(), 200u + size);
    EXPECT_EQ(str(a, 8, 60), header("/", 0, 0, 0, 0, 4));
    EXPECT_EQ(str(a, 72, 60), header("//", 0, 0, 0, 0, 8));
    EXPECT_EQ(str(a, 132, 8), std::string("\0m/\n\n\n\n\n", 8));
    EXPECT_EQ(str(a, 140, 60), header("/1", 0, 0, 0, 0, size));
    EXPECT_TRUE(std::equal(obj.begin(), obj.end(), a.begin() + 200));
    if (size % 2) {
      ASSERT_EQ(a.size(), 200u + size + 1) << size;
      EXPECT_EQ(a.back(), '\n');
    } else {
      EXPECT_EQ(a.size(), 200u + size) << size;
    }
  }
}

// Every header field, a name listed twice and an empty name.
TEST_P(ARBuilderParts, HeaderFieldsAndNames) {
  BytesPayload pw(pattern(8));
  Names syms = {"g", "w", "g", ""};
  MemWriter w(GetParam());
  {
    Members m;
    ARBuilder b(w);
    m.add("", info(8, 123456789, 0644, 1000, 100), pw, syms);
    b.write(m);
  }
  const std::vector<uint8_t> &a = w.bytes;
  // 4 indexed: g, w, g, "" -> S = 4 + 16 + 2 + 2 + 2 + 1 = 27, odd: "\n" at 95
  EXPECT_EQ(str(a, 8, 60), header("/", 0, 0, 0, 0, 27));
  EXPECT_EQ(index_word(&a[68]), 4u);
  EXPECT_EQ(str(a, 88, 7), std::string("g\0w\0g\0\0", 7));
  EXPECT_EQ(a[95], '\n');
  // The empty name: "/\n", still /1; the table padded to 8.
  EXPECT_EQ(str(a, 96, 60), header("//", 0, 0, 0, 0, 8));
  EXPECT_EQ(str(a, 156, 8), std::string("\0/\n\n\n\n\n\n", 8));
  EXPECT_EQ(str(a, 164, 60), header("/1", 123456789, 1000, 100, 0644, 8));
  EXPECT_EQ(str(a, 164 + 40, 8), "644     ");
  for (int i = 0; i < 4; i++) EXPECT_EQ(index_word(&a[72 + 4 * i]), 164u) << i;  // same offset for the twin
  EXPECT_EQ(a.size(), 232u);
}

TEST_P(ARBuilderParts, NoIndexedSymbolGivesFourByteIndex) {
  BytesPayload pw(pattern(4));
  Names none = {};
  MemWriter w(GetParam());
  {
    Members m;
    ARBuilder b(w);
    m.add("x", info(4), pw, none);
    b.write(m);
  }
  EXPECT_EQ(str(w.bytes, 8, 60), header("/", 0, 0, 0, 0, 4));
  EXPECT_EQ(str(w.bytes, 68, 4), std::string(4, '\0'));
  EXPECT_EQ(str(w.bytes, 72, 4), "//  ");
}

TEST_P(ARBuilderParts, TwoMembersInOrder) {
  BytesPayload p1(pattern(3)), p2(pattern(10));
  Names n1 = {"a", "b"}, n2 = {"c"};
  MemWriter w(GetParam());
  {
    Members m;
    ARBuilder b(w);
    m.add("first", info(3), p1, n1);
    m.add("a_rather_long_member_name", info(10), p2, n2);
    b.write(m);
  }
  const std::vector<uint8_t> &a = w.bytes;
  // index: 4 + 12 + 6 = 22 -> 8..90; "//": 1 + 7 + 27 = 35, padded to 36 -> 90+60=150..186
  EXPECT_EQ(index_word(&a[68]), 3u);
  EXPECT_EQ(str(a, 90, 60), header("//", 0, 0, 0, 0, 36));
  EXPECT_EQ(str(a, 150, 36), std::string("\0first/\na_rather_long_member_name/\n\n", 36));
  EXPECT_EQ(str(a, 186, 60), header("/1", 0, 0, 0, 0, 3));
  // first member: 186 + 60 + 3 = 249, pad -> 250; its name took "first/\n" at 1..7
  EXPECT_EQ(str(a, 250, 60), header("/8", 0, 0, 0, 0, 10));
  EXPECT_EQ(index_word(&a[72]), 186u);
  EXPECT_EQ(index_word(&a[76]), 186u);
  EXPECT_EQ(index_word(&a[80]), 250u);
  EXPECT_EQ(a.size(), 320u);
}

// Each write of the archive, failed in turn, ends the run with the
// output's fatal error, which passes out of the builder untouched.
TEST_P(ARBuilderParts, EveryFailingWriteRaises) {
  Names syms = {"Alpha", "Beta"};
  size_t total;
  {
    BytesPayload pw(pattern(150000));
    MemWriter w(GetParam());
    Members m;
    ARBuilder b(w);
    m.add("m", info(150000), pw, syms);
    b.write(m);
    total = w.writes.size();
  }
  // The headers gathered, the large payload straight through, the rest.
  ASSERT_GE(total, 2u);
  for (size_t k = 1; k <= total; k++) {
    BytesPayload pw(pattern(150000));
    MemWriter w(GetParam());
    w.failOnWrite = static_cast<int>(k);
    Members m;
    ARBuilder b(w);
    m.add("m", info(150000), pw, syms);
    testing::internal::CaptureStderr();
    EXPECT_THROW(b.write(m), FatalError) << "write " << k;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(w.writes.size(), k);
  }
}

TEST_P(ARBuilderParts, FailingPayloadRaises) {
  FailingPayload fp;
  Names none = {};
  MemWriter w(GetParam());
  Members m;
  ARBuilder b(w);
  m.add("m", info(5), fp, none);
  testing::internal::CaptureStderr();
  EXPECT_THROW(b.write(m), FatalError);
  testing::internal::GetCapturedStderr();
}

// The builder copies each name out of the source's answer before it asks
// again.  This source hands its names over in storage of its own (swapped
// into the description) and then writes over whatever storage it got back:
// a builder that kept a pointer into an earlier answer would put X's, or
// another member's name, into the archive.  Long, short and long names.
TEST_P(ARBuilderParts, CopiesTheName) {
  struct OneBuffer : Members {
    std::string buf;
    void describe(uint32_t i, Description &d) override {
      Members::describe(i, d);
      buf.assign(entries[i].name);
      d.name.swap(buf);
      std::fill(buf.begin(), buf.end(), 'X');
    }
  };
  BytesPayload pw(pattern(2));
  Names none = {};
  MemWriter w(GetParam());
  OneBuffer m;
  ARBuilder b(w);
  m.add("a_long_member_name", info(2), pw, none);
  m.add("b", info(2), pw, none);
  m.add("c_long_member_nam", info(2), pw, none);
  b.write(m);
  const std::vector<uint8_t> &a = w.bytes;
  // "/" 8..72; "//" 1 + 20 + 3 + 19 = 43, padded to 44: 72..176; members of 62 bytes.
  ASSERT_EQ(a.size(), 176u + 3 * 62);
  EXPECT_EQ(str(a, 72, 60), header("//", 0, 0, 0, 0, 44));
  EXPECT_EQ(str(a, 132, 44), std::string("\0a_long_member_name/\nb/\nc_long_member_nam/\n\n", 44));
  EXPECT_EQ(str(a, 176, 60), header("/1", 0, 0, 0, 0, 2));
  EXPECT_EQ(str(a, 238, 60), header("/21", 0, 0, 0, 0, 2));
  EXPECT_EQ(str(a, 300, 60), header("/24", 0, 0, 0, 0, 2));
}

// An index that would outgrow the archive's 32-bit offsets is refused with
// its own message before a byte is written.
TEST_P(ARBuilderParts, TooLargeIndexWritesNothing) {
  struct Huge : IndexNames {
    uint32_t count() const override { return 0x20000000; }
    uint64_t size() const override { return 0; }
    void write(BatchWriter &) const override { ADD_FAILURE(); }
  } huge;
  BytesPayload pw(pattern(2));
  MemWriter w(GetParam());
  Members m;
  ARBuilder b(w);
  m.add("m", info(2), pw, huge);
  testing::internal::CaptureStderr();
  EXPECT_THROW(b.write(m), FatalError);
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      std::string(programName) + ": fatal error: unable to create output file: error generating archive contents\n\n");
  EXPECT_TRUE(w.writes.empty());
}

// A source that foretells its totals: the archive is written in one pass
// from the foresight when it holds, and laid out from the members and
// written again over it when it does not, the output cut to the archive.
// Either way the bytes are those of the source that cannot tell; a sink
// that only appends never uses a foresight.
TEST_P(ARBuilderParts, ForesightRightOrWrongGivesTheSameBytes) {
  struct Foreseeing : Members {
    Totals t{};
    int described = 0;
    bool foresee(Totals &out) override {
      out = t;
      return true;
    }
    void describe(uint32_t i, Description &d) override {
      described++;
      Members::describe(i, d);
    }
  };
  BytesPayload p1(pattern(3)), p2(pattern(10)), p3(pattern(7));
  Names n1 = {"a", "bb"}, n2 = {}, n3 = {"ccc"};
  auto fill = [&](Members &m) {
    m.add("first", info(3, 5), p1, n1);
    m.add("second_member", info(10, 5), p2, n2);
    m.add("third", info(7, 5), p3, n3);
  };
  MemWriter plain(GetParam());
  {
    Members m;
    fill(m);
    ARBuilder(plain).write(m);
  }
  // Three index names of 9 bytes; names of 5, 13 and 5 bytes; payloads of
  // 20 bytes.
  const IARMembers::Totals right = {3, 9, 23, 20};
  struct Case {
    const char *what;
    IARMembers::Totals t;
    bool used;  // written from the foresight, in one pass
  } cases[] = {
      {"right", right, true},
      {"room at most, more than it takes", {3, 9, 23, 4000}, true},
      {"room below what it takes", {3, 9, 23, 1}, true},
      {"a symbol too many", {4, 11, 23, 20}, false},
      {"a symbol too few", {2, 5, 23, 20}, false},
      {"names' bytes over", {3, 10, 23, 20}, false},
      {"names' bytes under", {3, 8, 23, 20}, false},
      {"member names over", {3, 9, 25, 20}, false},
      {"member names under", {3, 9, 19, 20}, false},
      {"past the archive's offsets", {3, 9, 23, 0x7FFFFFFF}, false},
  };
  for (const Case &c : cases) {
    MemWriter w(GetParam());
    Foreseeing m;
    m.t = c.t;
    fill(m);
    ARBuilder(w).write(m);
    EXPECT_EQ(w.bytes, plain.bytes) << c.what;
    // One pass describes each member once; the layout and the writing, the
    // writing of an appending sink (a pass for each part), or a foresight
    // found wrong and the passes after it, more often.
    if (GetParam() && c.used)
      EXPECT_EQ(m.described, 3) << c.what;
    else
      EXPECT_GE(m.described, 6) << c.what;
  }
}

// Members that answer one pass differently from the pass before (an input
// that changed under the run) end the run through changed(), whatever the
// sink: a member that grows, and two that trade a byte, which leaves every
// total as it was; also after a wrong foresight.  The first pass is the
// layout's, or the foresight's and then the layout's.
TEST_P(ARBuilderParts, MembersThatChangeEndTheRun) {
  struct Changing : Members {
    std::vector<int> delta;  // each member's size from the second time it is described
    std::vector<int> seen;
    bool foretell = false;
    bool foresee(Totals &t) override {
      t = {0, 0, 0, 0};
      return foretell;
    }
    void describe(uint32_t i, Description &d) override {
      Members::describe(i, d);
      if (seen.size() <= i) seen.resize(i + 1);
      if (seen[i]++ >= (foretell ? 2 : 1)) d.info.size = static_cast<uint32_t>(d.info.size + delta[i]);
      sizes[i] = d.info.size;
    }
    void writePayload(uint32_t i, BatchWriter &out) override {
      std::vector<uint8_t> bytes = pattern(sizes[i]);
      out.put(bytes.data(), sizes[i]);
    }
    std::map<uint32_t, uint32_t> sizes;
  };
  BytesPayload unused(pattern(0));
  Names n1 = {"a"}, n2 = {"b"};
  struct Case {
    const char *what;
    std::vector<int> delta;
    bool foretell;
  } cases[] = {
      {"a member grows", {0, 2}, false},
      {"two members trade a byte", {1, -1}, false},
      {"a member grows after a wrong foresight", {2, 0}, true},
  };
  for (const Case &c : cases) {
    MemWriter w(GetParam());
    Changing m;
    m.delta = c.delta;
    m.foretell = c.foretell;
    m.add("first", info(3), unused, n1);
    m.add("second", info(10), unused, n2);
    testing::internal::CaptureStderr();
    EXPECT_THROW(ARBuilder(w).write(m), FatalError) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(programName) + ": fatal error: the members changed\n")
        << c.what;
  }
}

// ---------------------------------------------------------------------------
// write_import_archive

// End to end: the demo import object (864 bytes) becomes the 1106-byte
// archive, byte for byte; the module symbol is not in the index.
TEST(WriteImportArchive, WorkedExampleByteForByte) {
  import_object *obj = import_object_new("demo.dll");
  import_object_add(obj, 1, 5, "Alpha", nullptr);
  import_object_add(obj, 0, 7, "Beta", nullptr);
  import_object_add(obj, 0, 0, "Gamma", "GammaImpl");
  import_object_add(obj, 0, 0, "Delta", "Delta");
  MemoryWriter bare;
  import_object_write(obj, bare);
  ASSERT_EQ(bare.bytes.size(), 864u);
  MemWriter w;
  ARBuilder::MemberInfo owner = info(0, 1700000123, 0777, 1000, 100);
  testkit::OneModule module(obj, "demo.dll");
  write_import_archive(module, "D:\\out\\demo_HV.a", owner, w);
  import_object_free(obj);

  const std::vector<uint8_t> &a = w.bytes;
  std::string want = "!<arch>\n" + header("/", 0, 0, 0, 0, 43);
  want += std::string("\0\0\0\4", 4);
  for (int i = 0; i < 4; i++) want += std::string("\0\0\0\xB6", 4);
  want += std::string("Alpha\0Beta\0Gamma\0Delta\0", 23) + "\n";
  want += header("//", 0, 0, 0, 0, 10) + std::string("\0demo_HV/\n", 10);
  want += header("/1", 1700000123, 1000, 100, 0, 864);  // ar_mode 0 whatever the owner says
  want += bare.bytes;
  ASSERT_EQ(want.size(), 1106u);
  EXPECT_EQ(str(a, 0, a.size()), want);
}

// The index lists every import symbol in order, whatever lies between the
// names in the string table: import names, ordinal-only entries, an empty
// name, a name that is its own import name, and no import at all.
TEST(WriteImportArchive, IndexNamesInOrder) {
  struct Case {
    std::vector<testkit::Import> imports;
    std::string names;  // the index names, each with its NUL
  } cases[] = {
      {{}, ""},
      {{{0, 0, "a", nullptr}, {0, 0, "b", nullptr}}, std::string("a\0b\0", 4)},
      {{{0, 0, "a", "x"}, {0, 0, "b", "y"}}, std::string("a\0b\0", 4)},
      {{{0, 0, "a", "a"}, {0, 3, "bb", nullptr}, {1, 4, "c", "zz"}}, std::string("a\0bb\0c\0", 7)},
      {{{0, 0, "a", "x"}, {0, 0, "", nullptr}, {0, 0, "c", "y"}}, std::string("a\0\0c\0", 5)},
      {{{0, 0, "", "x"}, {0, 0, "b", nullptr}}, std::string("\0b\0", 3)},
  };
  for (const Case &c : cases) {
    import_object *obj = import_object_new("m.dll");
    for (const testkit::Import &i : c.imports) import_object_add(obj, i.byOrdinal, i.ordinal, i.symbol, i.importName);
    MemWriter w;
    testkit::OneModule module(obj, "m.dll");
    write_import_archive(module, "m.a", info(0), w);
    import_object_free(obj);
    uint32_t count = index_word(&w.bytes[68]);
    ASSERT_EQ(count, c.imports.size());
    EXPECT_EQ(str(w.bytes, 72 + 4 * count, c.names.size()), c.names) << c.imports.size();
    // The index ends where its size says (then at most one pad byte).
    EXPECT_EQ(std::stoul(str(w.bytes, 8 + 48, 10)), 4 + 4 * count + c.names.size());
  }
}

}  // namespace
