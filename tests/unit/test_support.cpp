// Support library: the diagnostics, the output batcher and the path
// functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "binaryio.h"
#include "diag.h"
#include "namehash.h"
#include "sorting.h"
#include "span.h"
#include "testkit.h"
#include "textio.h"

// A fatal line names the file of the DiagFile in force, and the line of a
// text input where one is given; an exhausted heap names no file.
TEST(Diag, FatalLineNamesTheFile) {
  auto line = [](const std::function<void()> &raise) {
    testing::internal::CaptureStderr();
    EXPECT_THROW(raise(), FatalError);
    return testing::internal::GetCapturedStderr();
  };
  std::string me = std::string(programName) + ": fatal error: ";
  EXPECT_EQ(line([] { fatalError("bad %d", 1); }), me + "bad 1\n");
  EXPECT_EQ(line([] { fatal_error_at_line(4, "bad"); }), me + "line 4: bad\n");
  {
    DiagFile about("in.def");
    EXPECT_EQ(line([] { fatalError("bad"); }), me + "in.def: bad\n");
    EXPECT_EQ(line([] { fatal_error_at_line(3, "bad %s", "token"); }), me + "in.def:3: bad token\n");
    EXPECT_EQ(line([] { fatal_errno(0); }), me + "in.def: unexpected end of file\n");
    EXPECT_EQ(line([] { fatal_errno(ENOMEM); }), me + strerror(ENOMEM) + "\n");
    {
      DiagFile inner(nullptr);
      EXPECT_EQ(line([] { fatalError("bad"); }), me + "bad\n");
    }
    EXPECT_EQ(line([] { fatalError("bad"); }), me + "in.def: bad\n");
  }
  EXPECT_EQ(line([] { fatalError("bad"); }), me + "bad\n");
}

// The listing's refusal: the error line, with the file of the DiagFile in
// force, on the stream of the DiagStream in force (standard error without
// one), and status 1 where a fatal error carries 2.
TEST(Diag, InputErrorLineAndStatus) {
  auto raised = [](const std::function<void()> &raise, int status) {
    testing::internal::CaptureStderr();
    try {
      raise();
      ADD_FAILURE() << "nothing raised";
    } catch (const FatalError &e) {
      EXPECT_EQ(e.status, status);
    }
    return testing::internal::GetCapturedStderr();
  };
  std::string me = std::string(programName) + ": error: ";
  EXPECT_EQ(raised([] { inputError("bad %d", 1); }, 1), me + "bad 1\n");
  EXPECT_EQ(raised([] { fatalError("bad"); }, 2), std::string(programName) + ": fatal error: bad\n");
  DiagFile about("x.a(m)");
  EXPECT_EQ(raised([] { inputError("bad"); }, 1), me + "x.a(m): bad\n");

  FILE *err = tmpfile();
  ASSERT_NE(err, nullptr);
  {
    DiagStream to(err);
    errno = EINTR;
    EXPECT_EQ(raised([] { inputError("on the stream"); }, 1), "");
    EXPECT_EQ(errno, EINTR);  // the caller's errno stays as it was
    EXPECT_EQ(raised([] { fatalError("bad"); }, 2), std::string(programName) + ": fatal error: x.a(m): bad\n");
  }
  EXPECT_EQ(raised([] { inputError("bad"); }, 1), me + "x.a(m): bad\n");
  rewind(err);
  char text[256] = {0};
  size_t n = fread(text, 1, sizeof text - 1, err);
  fclose(err);
  EXPECT_EQ(std::string(text, n), me + "x.a(m): on the stream\n");
}

// Runs of records fill each batch to the last whole record and go on in
// the next; pieces and runs of other sizes between them keep their order.
// Record sizes that divide the batch and ones that do not, each sized from
// the writer's own batch so that every case fills three batches and more.
TEST(BatchWriter, RunsOfRecordsAcrossBatches) {
  const uint32_t batch = BatchWriter::BATCH;
  for (uint32_t size : {4u, 8u, 24u, 40000u, batch / 3 + 1}) {
    testkit::MemWriter mem;
    std::string want;
    BatchWriter w(mem);
    w.put("abc", 3);
    want += "abc";
    uint32_t total = 3 * batch / size + 7, done = 0, value = 0;
    while (done < total) {
      uint32_t n;
      uint8_t *p = w.run(size, total - done, &n);
      ASSERT_GE(n, 1u);
      ASSERT_LE(n, total - done);
      for (uint32_t i = 0; i < n; i++, value++) {
        std::string record(size, (char)('A' + value % 26));
        memcpy(p + (size_t)i * size, record.data(), size);
        want += record;
      }
      done += n;
      w.put("|", 1);
      want += "|";
    }
    w.flush();
    EXPECT_EQ(std::string(mem.bytes.begin(), mem.bytes.end()), want) << "records of " << size << " bytes";
    // Full batches went out before the last, none larger than a batch.
    EXPECT_GE(mem.writes.size(), 4u) << "records of " << size << " bytes";
    for (uint32_t n : mem.writes) EXPECT_LE(n, batch) << "records of " << size << " bytes";
  }
}

// The tables that find names again index by the hash's low bits: names of
// any length that differ in one byte, at any place (the last bytes of
// numbered names included), spread over them; a letter's case counts only
// without `fold`.
TEST(NameHash, EveryByteReachesTheLowBits) {
  for (size_t len = 1; len <= 40; len++)
    for (size_t at = 0; at < len; at++) {
      std::set<uint32_t> slots;
      std::string name(len, 'm');
      for (int c = 0; c < 256; c++) {
        name[at] = static_cast<char>(c);
        slots.insert(name_hash(name) & 0xFF);
      }
      // 256 hashes into 256 slots: about 162 distinct when the byte counts
      // as a random one would, a handful when it barely counts.
      EXPECT_GT(slots.size(), 120u) << "length " << len << ", byte " << at;
    }
  EXPECT_EQ(name_hash("KERNEL32.dll", true), name_hash("kernel32.DLL", true));
  EXPECT_NE(name_hash("KERNEL32.dll"), name_hash("kernel32.DLL"));
  EXPECT_NE(name_hash("ab"), name_hash(std::string("ab\0", 3)));
}

TEST(Paths, FileNameExtensionStem) {
  struct {
    const char *path, *name, *ext;
    int stem;
  } cases[] = {
      {"D:\\dir\\sub/file.def", "file.def", ".def", 4},
      {"file.def", "file.def", ".def", 4},
      {"D:", "", "", 0},
      {"dir\\", "", "", 0},
      {"D:\\dir.d\\file", "file", "", 4},
      {"archive.tar.gz", "archive.tar.gz", ".gz", 11},
      {"name.", "name.", ".", 4},
      {".profile", ".profile", ".profile", 0},
      {"D:\\out\\zlib1_HV.a", "zlib1_HV.a", ".a", 8},
      {"/tmp/x.y/noext", "noext", "", 5},
  };
  for (auto &c : cases) {
    EXPECT_STREQ(path_file_name(c.path), c.name) << c.path;
    EXPECT_STREQ(path_extension(c.path), c.ext) << c.path;
    EXPECT_EQ(path_stem(nullptr, c.path), c.stem) << c.path;
  }
  char buf[32];
  EXPECT_EQ(path_stem(buf, "D:\\out\\zlib1_HV.a"), 8);
  EXPECT_STREQ(buf, "zlib1_HV");
}

TEST(Paths, Utf8StepsNeverPassTheEnd) {
  const char s[] = "a\xE9\x80";        // a 3-byte lead whose sequence is cut by the end
  EXPECT_EQ(utf8_next(s + 1), s + 2);  // not a whole sequence: one byte on its own
  EXPECT_EQ(utf8_next(s + 2), s + 3);
  EXPECT_EQ(utf8_next(s + 3), s + 3);
  EXPECT_EQ(utf8_seq_len(0xC1), 0);
  EXPECT_EQ(utf8_seq_len(0xFD), 6);
  EXPECT_STREQ(utf8_find_char("ab:c", ':'), ":c");
  EXPECT_EQ(utf8_find_char("abc", ':'), nullptr);
}

// A byte that begins no valid sequence is a character of its own: Latin-1
// names keep their separators and extensions; valid UTF-8 steps whole.
TEST(Paths, InvalidUtf8IsOneCharacterPerByte) {
  struct Case {
    const char *path, *name, *ext;
  } cases[] = {
      {"gr\xf6\xdf"
       "e.dll",
       "gr\xf6\xdf"
       "e.dll",
       ".dll"},                           // Latin-1 "grosse"
      {"d\xe9\\x.def", "x.def", ".def"},  // lead byte before a separator
      {"\xE9\\\\x.y", "x.y", ".y"},
      {"gr\xc3\xb6\xc3\x9f"
       "e.dll",
       "gr\xc3\xb6\xc3\x9f"
       "e.dll",
       ".dll"},  // the same in UTF-8
      {"\xd0\x9f\xd0\xb0/\xe6\x97\xa5.DEF", "\xe6\x97\xa5.DEF", ".DEF"},
      {"x\xff.obj", "x\xff.obj", ".obj"},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(path_file_name(c.path), c.name) << c.path;
    EXPECT_STREQ(path_extension(c.path), c.ext) << c.path;
  }
}

// ASCII letters fold; nothing else does (a UTF-8 'É' is not 'é'); lengths
// count, so a prefix or an embedded NUL never matches.
TEST(Strings, AsciiCaseInsensitiveEquality) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"KERNEL32.dll", "kernel32.DLL", true},
      {"def", "DEF", true},
      {"", "", true},
      {"@[`{", "@[`{", true},
      {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are no letters
      {"[", "{", false},
      {"mod", "mod.dll", false},
      {std::string("a\0b", 3), "a", false},
      {"\xC3\x89", "\xC3\xA9", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ascii_iequal(c.a.data(), c.a.size(), c.b.data(), c.b.size()), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(ascii_iequal(c.b.data(), c.b.size(), c.a.data(), c.a.size()), c.equal) << c.b << " / " << c.a;
  }
}

// A copy fits with its NUL or is not made at all.
TEST(Strings, CopyFitsOrLeavesTheBuffer) {
  char buf[8];
  memset(buf, '#', sizeof buf);
  EXPECT_FALSE(copy_string_to(buf, 8, "12345678"));  // 8 + NUL
  EXPECT_EQ(std::string(buf, 8), "########");
  EXPECT_FALSE(copy_string_to(buf, 0, ""));
  EXPECT_FALSE(copy_string_to(buf, -1, ""));
  EXPECT_TRUE(copy_string_to(buf, 8, "1234567"));
  EXPECT_STREQ(buf, "1234567");
  EXPECT_TRUE(copy_string_to(buf, 1, ""));
  EXPECT_STREQ(buf, "");
}

// The span's checked reads: a field that ends exactly at the span's end is
// read, one a byte past it is not, and an offset near 2^64 does not wrap
// into the span.  A string must end inside; measured again, one whose NUL
// is gone runs to the span's end and no further.
TEST(Span, CheckedReadsStayInside) {
  const uint8_t bytes[] = {0x34, 0x12, 'a', 'b', 0, 'c', 'd'};
  Span s{bytes, sizeof bytes};
  uint16_t v16 = 0;
  uint32_t v32 = 0;
  EXPECT_TRUE(s.le16At(0, &v16));
  EXPECT_EQ(v16, 0x1234);
  EXPECT_TRUE(s.le16At(5, &v16));
  EXPECT_FALSE(s.le16At(6, &v16));
  EXPECT_TRUE(s.le32At(3, &v32));
  EXPECT_FALSE(s.le32At(4, &v32));
  EXPECT_FALSE(s.le32At(UINT64_MAX - 1, &v32));
  uint64_t len = 99;
  EXPECT_TRUE(s.stringAt(2, &len));
  EXPECT_EQ(len, 2u);
  EXPECT_TRUE(s.stringAt(4, &len));
  EXPECT_EQ(len, 0u);
  EXPECT_FALSE(s.stringAt(5, &len));  // "cd" has no NUL before the end
  EXPECT_FALSE(s.stringAt(7, &len));
  EXPECT_FALSE(s.stringAt(UINT64_MAX, &len));
  EXPECT_EQ(s.textLength(2), 2u);
  EXPECT_EQ(s.textLength(5), 2u);
  EXPECT_EQ(s.textLength(7), 0u);
}

// The bounded sort: stable under a comparison that agrees with itself, and
// a permutation of what it was given, never a step outside, under one that
// answers at random (the input changing under the sort).
TEST(Sorting, StableAndInsideItsRange) {
  for (size_t n : {0u, 1u, 2u, 15u, 16u, 17u, 100u, 1000u}) {
    std::vector<uint32_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = (uint32_t)((i * 7919) % 13 * 1000 + i);  // key, then the original place
    std::vector<uint32_t> want = v;
    std::stable_sort(want.begin(), want.end(), [](uint32_t a, uint32_t b) { return a / 1000 < b / 1000; });
    stable_sort_bounded(v, [](uint32_t a, uint32_t b) { return a / 1000 < b / 1000; });
    EXPECT_EQ(v, want) << n;

    uint64_t state = 88172645463325252u;
    auto coin = [&](uint32_t, uint32_t) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      return (state & 1) != 0;
    };
    std::vector<uint32_t> got = want;
    stable_sort_bounded(got, coin);
    std::sort(got.begin(), got.end());
    std::vector<uint32_t> all = want;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(got, all) << n;
  }
}
