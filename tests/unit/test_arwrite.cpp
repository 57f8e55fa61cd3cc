// The archive builder (ARBuilder) and the wrapping step (wrapInArchive,
// getMemberInfo).

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <sys/utime.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#include <utime.h>
#endif

#include "arwrap.h"
#include "arwrite.h"
#include "binaryio.h"
#include "elf_test_object.h"
#include "importobj.h"
#include "le.h"

#include <gtest/gtest.h>

using elftest::ElfTestObject;
using MiscSym::Linkage;
using MiscSym::SymWithLinkage;
using testkit::file_exists;
using testkit::MemWriter;
using testkit::read_bytes;
using testkit::scratch_path;
using testkit::write_bytes;

namespace {

struct FailingPayload : IARMemberPayloadWriter {
  bool writePayload(IBinaryRAWriter &, uint32_t) override { return false; }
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
// ARBuilder

// "//" holds its NUL and seven '\n': even, and the 8 bytes readelf wants.
TEST(ARBuilder, NoMemberIs140Bytes) {
  MemWriter w;
  {
    ARBuilder b(w);
    EXPECT_TRUE(b.finish());
  }
  std::string want = "!<arch>\n" + header("/", 0, 0, 0, 0, 4) + std::string(4, '\0') + header("//", 0, 0, 0, 0, 8) +
                     std::string(1, '\0') + std::string(7, '\n');
  ASSERT_EQ(want.size(), 140u);
  EXPECT_EQ(str(w.bytes, 0, w.bytes.size()), want);
}

// The demo archive's layout, with a stand-in for the 864-byte object.
TEST(ARBuilder, WorkedExampleLayout) {
  std::vector<uint8_t> obj = pattern(864);
  BinaryMemoryReader rd(obj.data(), 864);
  PayloadWriter pw(rd);
  std::vector<SymWithLinkage> syms = {{"Alpha", Linkage::Global},
                                      {"Beta", Linkage::Global},
                                      {"Gamma", Linkage::Global},
                                      {"Delta", Linkage::Global},
                                      {"__impmod_DEMO.DLL", Linkage::Undefined}};
  MemWriter w;
  {
    ARBuilder b(w);
    b.addMember("demo_HV", info(864, 1700000000), pw, syms);
    ASSERT_TRUE(b.finish());
  }
  const std::vector<uint8_t> &a = w.bytes;
  ASSERT_EQ(a.size(), 1106u);
  EXPECT_EQ(str(a, 0, 8), "!<arch>\n");
  EXPECT_EQ(str(a, 8, 60), header("/", 0, 0, 0, 0, 43));
  EXPECT_EQ(be32(&a[68]), 4u);
  for (int i = 0; i < 4; i++) EXPECT_EQ(be32(&a[72 + 4 * i]), 182u);
  EXPECT_EQ(str(a, 88, 23), std::string("Alpha\0Beta\0Gamma\0Delta\0", 23));
  EXPECT_EQ(a[111], '\n');
  EXPECT_EQ(str(a, 112, 60), header("//", 0, 0, 0, 0, 10));
  EXPECT_EQ(str(a, 172, 10), std::string("\0demo_HV/\n", 10));
  EXPECT_EQ(str(a, 182, 60), header("/1", 1700000000, 0, 0, 0, 864));
  EXPECT_EQ(str(a, 182, 16), "/1              ");
  EXPECT_EQ(0, memcmp(&a[242], obj.data(), 864));
}

TEST(ARBuilder, OddAndEvenPayloads) {
  for (uint32_t size : {5u, 6u, 0u, 1u}) {
    std::vector<uint8_t> obj = pattern(size);
    BinaryMemoryReader rd(obj.data(), size);
    PayloadWriter pw(rd);
    MemWriter w;
    {
      ARBuilder b(w);
      b.addMember("m", info(size), pw, {});
      ASSERT_TRUE(b.finish());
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

TEST(ARBuilder, HeaderFieldsAndLinkages) {
  std::vector<uint8_t> obj = pattern(8);
  BinaryMemoryReader rd(obj.data(), 8);
  PayloadWriter pw(rd);
  std::vector<SymWithLinkage> syms = {{"g", Linkage::Global},
                                      {"u", Linkage::Undefined},
                                      {"w", Linkage::Weak},
                                      {"g", Linkage::Global},
                                      {"", Linkage::Global}};
  MemWriter w;
  {
    ARBuilder b(w);
    b.addMember("", info(8, 123456789, 0644, 1000, 100), pw, syms);
    ASSERT_TRUE(b.finish());
  }
  const std::vector<uint8_t> &a = w.bytes;
  // 4 indexed: g, w, g, "" -> S = 4 + 16 + 2 + 2 + 2 + 1 = 27, odd: "\n" at 95
  EXPECT_EQ(str(a, 8, 60), header("/", 0, 0, 0, 0, 27));
  EXPECT_EQ(be32(&a[68]), 4u);
  EXPECT_EQ(str(a, 88, 7), std::string("g\0w\0g\0\0", 7));
  EXPECT_EQ(a[95], '\n');
  // The empty name: "/\n", still /1; the table padded to 8.
  EXPECT_EQ(str(a, 96, 60), header("//", 0, 0, 0, 0, 8));
  EXPECT_EQ(str(a, 156, 8), std::string("\0/\n\n\n\n\n\n", 8));
  EXPECT_EQ(str(a, 164, 60), header("/1", 123456789, 1000, 100, 0644, 8));
  EXPECT_EQ(str(a, 164 + 40, 8), "644     ");
  for (int i = 0; i < 4; i++) EXPECT_EQ(be32(&a[72 + 4 * i]), 164u) << i;  // same offset for the twin
  EXPECT_EQ(a.size(), 232u);
}

TEST(ARBuilder, NoIndexedSymbolGivesFourByteIndex) {
  std::vector<uint8_t> obj = pattern(4);
  BinaryMemoryReader rd(obj.data(), 4);
  PayloadWriter pw(rd);
  MemWriter w;
  {
    ARBuilder b(w);
    b.addMember("x", info(4), pw, {{"__impmod_X", Linkage::Undefined}});
    ASSERT_TRUE(b.finish());
  }
  EXPECT_EQ(str(w.bytes, 8, 60), header("/", 0, 0, 0, 0, 4));
  EXPECT_EQ(str(w.bytes, 68, 4), std::string(4, '\0'));
  EXPECT_EQ(str(w.bytes, 72, 4), "//  ");
}

TEST(ARBuilder, TwoMembersInOrder) {
  std::vector<uint8_t> o1 = pattern(3), o2 = pattern(10);
  BinaryMemoryReader r1(o1.data(), 3), r2(o2.data(), 10);
  PayloadWriter p1(r1), p2(r2);
  MemWriter w;
  {
    ARBuilder b(w);
    b.addMember("first", info(3), p1, {{"a", Linkage::Global}, {"b", Linkage::Weak}});
    b.addMember("a_rather_long_member_name", info(10), p2, {{"c", Linkage::Global}});
    ASSERT_TRUE(b.finish());
  }
  const std::vector<uint8_t> &a = w.bytes;
  // index: 4 + 12 + 6 = 22 -> 8..90; "//": 1 + 7 + 27 = 35, padded to 36 -> 90+60=150..186
  EXPECT_EQ(be32(&a[68]), 3u);
  EXPECT_EQ(str(a, 90, 60), header("//", 0, 0, 0, 0, 36));
  EXPECT_EQ(str(a, 150, 36), std::string("\0first/\na_rather_long_member_name/\n\n", 36));
  EXPECT_EQ(str(a, 186, 60), header("/1", 0, 0, 0, 0, 3));
  // first member: 186 + 60 + 3 = 249, pad -> 250; its name took "first/\n" at 1..7
  EXPECT_EQ(str(a, 250, 60), header("/8", 0, 0, 0, 0, 10));
  EXPECT_EQ(be32(&a[72]), 186u);
  EXPECT_EQ(be32(&a[76]), 186u);
  EXPECT_EQ(be32(&a[80]), 250u);
  EXPECT_EQ(a.size(), 320u);
}

// Each write of finish, failed in turn, makes finish answer false; finish
// writes front to back and never seeks, so a pipe can take the archive.
TEST(ARBuilder, EveryFailingOperationFails) {
  std::vector<uint8_t> obj = pattern(5);
  std::vector<SymWithLinkage> syms = {{"Alpha", Linkage::Global}, {"Beta", Linkage::Weak}};
  int total;
  {
    BinaryMemoryReader rd(obj.data(), 5);
    PayloadWriter pw(rd);
    MemWriter w;
    ARBuilder b(w);
    b.addMember("m", info(5), pw, syms);
    ASSERT_TRUE(b.finish());
    total = w.ops;
    EXPECT_EQ(w.seeks, 0);
  }
  ASSERT_GT(total, 8);
  for (int k = 1; k <= total; k++) {
    BinaryMemoryReader rd(obj.data(), 5);
    PayloadWriter pw(rd);
    MemWriter w;
    w.failOnOp = k;
    ARBuilder b(w);
    b.addMember("m", info(5), pw, syms);
    EXPECT_FALSE(b.finish()) << "operation " << k;
  }
}

TEST(ARBuilder, FailingPayloadFails) {
  FailingPayload fp;
  MemWriter w;
  ARBuilder b(w);
  b.addMember("m", info(5), fp, {});
  EXPECT_FALSE(b.finish());
}

TEST(ARBuilder, ShortSourceFails) {
  std::vector<uint8_t> obj = pattern(5);
  BinaryMemoryReader rd(obj.data(), 5);
  PayloadWriter pw(rd);
  MemWriter w;
  ARBuilder b(w);
  b.addMember("m", info(6), pw, {});  // one byte more than the source holds
  EXPECT_FALSE(b.finish());
}

// The builder copies the caller's name and list.
TEST(ARBuilder, CopiesNameAndSymbols) {
  std::vector<uint8_t> obj = pattern(2);
  BinaryMemoryReader rd(obj.data(), 2);
  PayloadWriter pw(rd);
  MemWriter w;
  ARBuilder b(w);
  {
    std::string name = "nm";
    std::vector<SymWithLinkage> syms = {{"s", Linkage::Global}};
    b.addMember(name.c_str(), info(2), pw, syms);
    name = "zz";
    syms[0].name = "t";
  }
  ASSERT_TRUE(b.finish());
  EXPECT_EQ(str(w.bytes, 76, 2), std::string("s\0", 2));
  EXPECT_NE(std::string(w.bytes.begin(), w.bytes.end()).find(std::string("\0nm/\n", 5)), std::string::npos);
}

// Through a real file: the gaps are filled and the bytes match the memory run.
TEST(ARBuilder, ThroughFileWriter) {
  std::vector<uint8_t> obj = pattern(77);
  std::vector<SymWithLinkage> syms = {{"one", Linkage::Global}, {"two", Linkage::Global}};
  MemWriter mw;
  {
    BinaryMemoryReader rd(obj.data(), 77);
    PayloadWriter pw(rd);
    ARBuilder b(mw);
    b.addMember("lib", info(77, 42), pw, syms);
    ASSERT_TRUE(b.finish());
  }
  std::string path = scratch_path("a");
  FILE *fp = fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  {
    FileWriter fw(fp);
    BinaryMemoryReader rd(obj.data(), 77);
    PayloadWriter pw(rd);
    ARBuilder b(fw);
    b.addMember("lib", info(77, 42), pw, syms);
    ASSERT_TRUE(b.finish());
    EXPECT_EQ(fw.tell(), static_cast<uint32_t>(mw.bytes.size()));
  }
  EXPECT_EQ(read_bytes(path), mw.bytes);
  remove(path.c_str());
}

// ---------------------------------------------------------------------------
// wrapInArchive and getMemberInfo

// A small ELF object with a symbol table: Alpha and Beta global in section 1,
// w weak, the module symbol undefined, one local.
std::vector<uint8_t> smallObject() {
  ElfTestObject o;
  elftest::StrTab names;
  std::vector<uint8_t> syms;
  elftest::addSym(syms, 0, 0, 0, 0);
  elftest::addSym(syms, names.add("local"), STB_LOCAL, 0, 1);
  elftest::addSym(syms, names.add("Alpha"), STB_GLOBAL, STT_FUNC, 1, 0);
  elftest::addSym(syms, names.add("Beta"), STB_GLOBAL, STT_FUNC, 1, 8);
  elftest::addSym(syms, names.add("w"), STB_WEAK, STT_FUNC, 1, 16);
  elftest::addSym(syms, names.add("__impmod_DEMO.DLL"), STB_GLOBAL, 0, SHN_UNDEF);
  o.add("quarnel.imports", SHT_PROGBITS, std::vector<uint8_t>(24, 0x11));
  o.add(".symtab", SHT_SYMTAB, syms, 3, SYM_SIZE);
  o.add(".strtab", SHT_STRTAB, names.bytes);
  return o.build();
}

void setMtime(const std::string &path, long t) {
#ifdef _WIN32
  struct _utimbuf ub;
  ub.actime = t;
  ub.modtime = t;
  ASSERT_EQ(_utime(path.c_str(), &ub), 0);
#else
  struct utimbuf ub;
  ub.actime = t;
  ub.modtime = t;
  ASSERT_EQ(utime(path.c_str(), &ub), 0);
#endif
}

TEST(WrapInArchive, WrapsAnObject) {
  std::vector<uint8_t> obj = smallObject();
  std::string path = "wrapdemo_HV.a";
  write_bytes(path, obj);
  setMtime(path, 1600000000);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);

  ASSERT_TRUE(wrapInArchive(path.c_str()));
  std::vector<uint8_t> a = read_bytes(path);
  // index: Alpha, Beta, w -> 4 + 12 + 6 + 5 + 2 = 29 -> "\n" at 97
  EXPECT_EQ(str(a, 0, 8), "!<arch>\n");
  EXPECT_EQ(str(a, 8, 60), header("/", 0, 0, 0, 0, 29));
  EXPECT_EQ(be32(&a[68]), 3u);
  EXPECT_EQ(str(a, 84, 13), std::string("Alpha\0Beta\0w\0", 13));
  EXPECT_EQ(str(a, 98, 60), header("//", 0, 0, 0, 0, 14));
  EXPECT_EQ(str(a, 158, 14), std::string("\0wrapdemo_HV/\n", 14));
  size_t mh = 172;
  for (int i = 0; i < 3; i++) EXPECT_EQ(be32(&a[72 + 4 * i]), mh);
  EXPECT_EQ(str(a, mh, 60),
            header("/1", 1600000000, (unsigned)st.st_uid, (unsigned)st.st_gid, 0, (unsigned long)obj.size()));
  ASSERT_GE(a.size(), mh + 60 + obj.size());
  EXPECT_EQ(std::vector<uint8_t>(a.begin() + mh + 60, a.begin() + mh + 60 + obj.size()), obj);
  EXPECT_EQ(a.size(), mh + 60 + obj.size() + (obj.size() & 1));
  remove(path.c_str());
}

// End to end: the demo import object (864 bytes) becomes the 1106-byte
// archive, byte for byte.
TEST(WrapInArchive, WorkedExampleByteForByte) {
  std::string path = "demo_HV.a";
  import_object *io = import_object_create(path.c_str(), "demo.dll");
  ASSERT_NE(io, nullptr);
  import_object_add(io, 1, 5, "Alpha", nullptr);
  import_object_add(io, 0, 7, "Beta", nullptr);
  import_object_add(io, 0, 0, "Gamma", "GammaImpl");
  import_object_add(io, 0, 0, "Delta", "Delta");
  ASSERT_EQ(import_object_finish(io), 0);
  setMtime(path, 1700000123);
  std::vector<uint8_t> obj = read_bytes(path);
  ASSERT_EQ(obj.size(), 864u);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);

  ASSERT_TRUE(wrapInArchive(path.c_str()));
  std::vector<uint8_t> a = read_bytes(path);
  ASSERT_EQ(a.size(), 1106u);
  std::string want = "!<arch>\n" + header("/", 0, 0, 0, 0, 43);
  want += std::string("\0\0\0\4", 4);
  for (int i = 0; i < 4; i++) want += std::string("\0\0\0\xB6", 4);
  want += std::string("Alpha\0Beta\0Gamma\0Delta\0", 23) + "\n";
  want += header("//", 0, 0, 0, 0, 10) + std::string("\0demo_HV/\n", 10);
  want += header("/1", 1700000123, (unsigned)st.st_uid, (unsigned)st.st_gid, 0, 864);
  want += std::string(obj.begin(), obj.end());
  ASSERT_EQ(want.size(), 1106u);
  EXPECT_EQ(str(a, 0, a.size()), want);
  EXPECT_EQ(str(a, 112, 2), "//");
  EXPECT_EQ(str(a, 182, 2), "/1");
  remove(path.c_str());
}

TEST(WrapInArchive, MissingFileFails) {
  std::string path = scratch_path("missing.a");
  EXPECT_FALSE(wrapInArchive(path.c_str()));
  EXPECT_FALSE(file_exists(path));
}

// Failures before the delete leave the object untouched.
TEST(WrapInArchive, NotAnObjectLeavesTheFile) {
  std::string path = scratch_path("junk.a");
  std::vector<uint8_t> junk(300, 'j');
  write_bytes(path, junk);
  EXPECT_FALSE(wrapInArchive(path.c_str()));
  EXPECT_EQ(read_bytes(path), junk);
  remove(path.c_str());
}

TEST(WrapInArchive, EmptyFileFails) {
  std::string path = scratch_path("empty.a");
  write_bytes(path, {});
  EXPECT_FALSE(wrapInArchive(path.c_str()));
  EXPECT_TRUE(file_exists(path));
  remove(path.c_str());
}

TEST(WrapInArchive, NoSymbolTableLeavesTheFile) {
  ElfTestObject o;
  o.add("data", SHT_PROGBITS, {1, 2, 3});
  std::vector<uint8_t> obj = o.build();
  std::string path = scratch_path("nosym.a");
  write_bytes(path, obj);
  EXPECT_FALSE(wrapInArchive(path.c_str()));
  EXPECT_EQ(read_bytes(path), obj);
  remove(path.c_str());
}

TEST(GetMemberInfo, FillsFromTheStatus) {
  std::string path = scratch_path("gmi");
  write_bytes(path, std::vector<uint8_t>(123, 1));
  setMtime(path, 987654321);
  ARBuilder::MemberInfo i = info(0, 0, 0777, 5, 6);
  ASSERT_TRUE(getMemberInfo(i, path.c_str()));
  EXPECT_EQ(i.size, 123u);
  EXPECT_EQ(i.date, 987654321);
  EXPECT_EQ(i.mode, 0777);  // untouched
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(i.uid, static_cast<uint32_t>(st.st_uid));
  EXPECT_EQ(i.gid, static_cast<uint32_t>(st.st_gid));
#ifdef _WIN32
  EXPECT_EQ(i.uid, 0u);
  EXPECT_EQ(i.gid, 0u);
#endif
  remove(path.c_str());

  ARBuilder::MemberInfo j = info(7, 8, 9, 10, 11);
  EXPECT_FALSE(getMemberInfo(j, path.c_str()));
  EXPECT_EQ(j.size, 7u);
  EXPECT_EQ(j.date, 8);
  EXPECT_EQ(j.mode, 9);
  EXPECT_EQ(j.uid, 10u);
  EXPECT_EQ(j.gid, 11u);
}

#ifndef _WIN32
// A file too large for the archive's 32-bit positions is refused before
// anything is read (a sparse file; nothing is really written).
TEST(GetMemberInfo, RefusesFilesOver2GiB) {
  std::string path = scratch_path("huge");
  write_bytes(path, {0});
  if (truncate(path.c_str(), 3LL << 30) != 0) GTEST_SKIP() << "no sparse file";
  ARBuilder::MemberInfo i = info(1, 2, 3, 4, 5);
  EXPECT_FALSE(getMemberInfo(i, path.c_str()));
  EXPECT_EQ(i.size, 1u);
  EXPECT_FALSE(wrapInArchive(path.c_str()));
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);  // untouched
  remove(path.c_str());
}

// Running out of file size limit while the archive is written: finish or the
// flush fails, and the answer is false.  Run in a child so
// the limit stays there.
TEST(WrapInArchiveDeathTest, WriteFailureAnswersFalse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<uint8_t> obj = smallObject();
  std::string path = scratch_path("fsize.a");
  write_bytes(path, obj);
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = obj.size() + 20;  // the archive is larger than the object
        setrlimit(RLIMIT_FSIZE, &rl);
        bool ok = wrapInArchive(path.c_str());
        _exit(ok ? 0 : 3);
      },
      ::testing::ExitedWithCode(3), "");
  remove(path.c_str());
}

// AddressSanitizer reserves far more address space than any limit allows.
#if defined(__SANITIZE_ADDRESS__)
#define ARCSTUB_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARCSTUB_UNDER_ASAN 1
#endif
#endif

#ifndef ARCSTUB_UNDER_ASAN
// The block for the object cannot be allocated: false, the file untouched.
TEST(WrapInArchiveDeathTest, BlockAllocationFailureAnswersFalse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string path = scratch_path("bigobj.a");
  write_bytes(path, smallObject());
  if (truncate(path.c_str(), 1LL << 30) != 0) GTEST_SKIP() << "no sparse file";
  EXPECT_EXIT(
      {
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = 512LL << 20;
        setrlimit(RLIMIT_AS, &rl);
        bool ok = wrapInArchive(path.c_str());
        _exit(ok ? 0 : 3);
      },
      ::testing::ExitedWithCode(3), "");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1LL << 30);
  remove(path.c_str());
}
#endif
#endif

}  // namespace
