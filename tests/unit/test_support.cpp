// Support library: allocation, growbuf, the line reader and the path functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "diag.h"
#include "testkit.h"
#include "textio.h"
#include "xmem.h"

TEST(Xmem, ZeroSizeGivesUsableBlock) {
  char *p = (char *)xmalloc(0);
  p[0] = 'x';
  xfree(p);
}

TEST(Xmem, ImpossibleSizeIsFatal) {
  EXPECT_THROW(xmalloc(-1), FatalError);
  EXPECT_THROW(xmalloc_n(1u << 20, 1u << 20), FatalError);
}

TEST(Growbuf, ReservationsAreExactAndOffsetsStable) {
  growbuf *gb = growbuf_new();
  EXPECT_EQ(growbuf_size(gb), 1);
  EXPECT_EQ(growbuf_data(gb)[0], 0);
  uint8_t *p;
  EXPECT_EQ(growbuf_reserve(gb, 5, &p), 1);
  memcpy(p, "hello", 5);
  EXPECT_EQ(growbuf_size(gb), 6);
  EXPECT_EQ(growbuf_reserve(gb, 3, &p), 6);
  memcpy(p, "abc", 3);
  EXPECT_EQ(growbuf_size(gb), 9);
  EXPECT_EQ(growbuf_reserve(gb, 0, &p), 9);
  EXPECT_EQ(growbuf_size(gb), 9);
  EXPECT_EQ(memcmp(growbuf_data(gb) + 1, "helloabc", 8), 0);
  growbuf_free(gb);
}

// Reads every line of the given bytes; returns "count:text" items.
static std::string read_lines(const std::string &bytes, int32_t *cap_after = nullptr) {
  std::string path = testkit::scratch_path("lines");
  testkit::write_file(path, bytes);
  FILE *fp = fopen(path.c_str(), "rb");
  char *buf = nullptr;
  int32_t cap = 0, n;
  std::string out;
  while ((n = read_text_line(&buf, &cap, fp)) >= 0) out += std::to_string(n) + ":" + buf + "|";
  out += std::to_string(n) + ":" + buf;
  if (cap_after) *cap_after = cap;
  xfree(buf);
  fclose(fp);
  remove(path.c_str());
  return out;
}

TEST(ReadTextLine, LineEnds) {
  struct {
    const char *in, *want;
  } cases[] = {
      {"abc\n", "4:abc|-1:"},    {"abc", "3:abc|-1:"},      {"", "-1:"},        {"\n", "1:|-1:"},
      {"a\r\nb", "2:a|1:b|-1:"}, {"a\rb\r", "2:a|2:b|-1:"}, {"a\r", "2:a|-1:"}, {"x\n\ny\n", "2:x|1:|2:y|-1:"},
  };
  for (auto &c : cases) EXPECT_EQ(read_lines(c.in), c.want) << c.in;
}

TEST(ReadTextLine, LongLastLineGrowsBuffer) {
  int32_t cap;
  std::string line(300, 'q');
  EXPECT_EQ(read_lines(line, &cap), "300:" + line + "|-1:");
  EXPECT_EQ(cap, 384);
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
