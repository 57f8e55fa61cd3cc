// The DEF reader: its line ends and token ends, the forms real DEF files
// use, the flags that change what an export imports, repeated exports and
// the NUL byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader.h"
#include "reader_harness.h"

namespace {

// The export lines of the listing, each ended by '|'.
std::string export_lines(const harness::Outcome &o) {
  std::string names;
  for (size_t at = 0; (at = o.listing.out.find("\n    ", at)) != std::string::npos;) {
    at += 5;
    names += o.listing.out.substr(at, o.listing.out.find('\n', at) - at) + "|";
  }
  return names;
}

}  // namespace

// The line ends as the DEF reader takes them (LF, CR, CR LF, none at the
// end), shown by the exports listed after "EXPORTS".
TEST(DefLines, LineEnds) {
  struct {
    const char *body, *want;
  } cases[] = {
      {"abc\n", "abc|"},    {"abc", "abc|"},        {"", ""},      {"\n", ""},
      {"a\r\nb", "a|b|"},   {"a\rb\r", "a|b|"},     {"a\r", "a|"}, {"x\n\ny\n", "x|y|"},
      {"x\r\r\ny", "x|y|"}, {"x\n\r\n\ry", "x|y|"},
  };
  for (auto &c : cases) {
    harness::Outcome o = harness::run_reader(openDefReader, std::string("LIBRARY m\rEXPORTS\r\n") + c.body);
    ASSERT_TRUE(o.ok) << c.body << o.err;
    std::string names;
    for (size_t at = 0; (at = o.listing.out.find("\n    ", at)) != std::string::npos;) {
      at += 5;
      names += o.listing.out.substr(at, o.listing.out.find('\n', at) - at) + "|";
    }
    EXPECT_EQ(names, c.want) << c.body;
  }
}

// Names of many lengths, with bytes that look like separators but are not
// (control characters, \f, bytes past 0x7F), each followed by each
// separator.
TEST(DefLines, TokenEnds) {
  std::vector<std::string> names;
  for (size_t n : {1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 49}) names.push_back(std::string(n, 'n') + "Z");
  names.push_back("a\x01"
                  "b\x1f\x7f\x80\xff\x0c.");
  names.push_back("\xc3\xa9t\xc3\xa9_\x0c_\x0c_\x0c_\x0c_\x0c_\x0c_\x0c_\x0c");
  for (const char *sep : {" ", "\t", "\v", "\b", " \t\v\b "}) {  // CR ends the line
    std::string def = "LIBRARY m\nEXPORTS\n", want;
    int ordinal = 1;
    for (const std::string &name : names) {
      def += sep + name + sep + "@" + std::to_string(ordinal) + sep + "\n";
      want += "    " + name + " ; @" + std::to_string(ordinal++) + "\n";  // an ordinal, not by ordinal
    }
    harness::Outcome o = harness::run_reader(openDefReader, def);
    ASSERT_TRUE(o.ok) << o.err;
    EXPECT_EQ(o.listing.out.substr(o.listing.out.find("    ")), want) << (int)sep[0];
  }
}

// A last line far longer than a read block, without a line end.
TEST(DefLines, LongLastLine) {
  std::string name(70000, 'q');
  harness::Outcome o = harness::run_reader(openDefReader, "LIBRARY m\nEXPORTS\n" + name);
  ASSERT_TRUE(o.ok) << o.err;
  EXPECT_NE(o.listing.out.find("\n    " + name + "\n"), std::string::npos);
}

// The forms of real DEF files, each as its listing shows what it imports.
TEST(DefForms, WhatEachFormImports) {
  struct {
    const char *lines;
    int flags;
    const char *want;
  } cases[] = {
      // A word that begins with '@' is a name where a name stands, an
      // ordinal after the names.
      {"@_calloc_crt@8\n", 0, "\"@_calloc_crt@8\"|"},
      {"@foo@4 @7\n@bar@4 @ 8\n", 0, "\"@foo@4\" ; @7|\"@bar@4\" ; @8|"},
      {"f = @g@8 @2\n", 0, "f = \"@g@8\" ; @2|"},
      {"@\n", 0, "\"@\"|"},
      // '==' after the attributes, and after '='.
      {"w DATA == iswctype\n", 0, "w = iswctype|"},
      {"a @3 PRIVATE == b\nc @4 == d\n", 0, "c = d ; @4|"},
      {"a = b == c\n", 0, "a = c|"},
      {"a = b == c\n", READER_INTERNAL_NAMES, "b = c|"},
      {"a b == c\n", 0, "a = c|"},
      {"a == other.b\n", 0, "a == other.b|"},
      // -s: the DLL's own DEF file.
      {"a = b\nc d @2\nfwd = other.fn\n", READER_ENTRY_NAMES, "a|c ; @2|fwd|"},
      {"a == b\na2 = x == c\n", READER_ENTRY_NAMES, "a = b|a2 = c|"},
      {"a = b @4\n", READER_ENTRY_NAMES | READER_PREFER_ORDINAL, "a @4|"},
      // Small letters at the start of an export line are names; capitals
      // end the section.
      {"data DATA\nconstant CONSTANT\nversion\nexports\nlibrary x\n", 0,
       "\"data\"|\"constant\"|\"version\"|\"exports\"|\"library\" = x|"},
      {"a\nVERSION 1.0\nEXPORTS\nb\n", 0, "a|b|"},
      // An import name that is a NONAME export goes by its ordinal, before
      // or after it, PRIVATE or not; a named one stays a name.
      {"_strlwr @1415 NONAME\nstrlwr == _strlwr\n", 0, "_strlwr @1415|strlwr @1415|"},
      {"strlwr == _strlwr\nx = y\n_strlwr @1415 NONAME\n", 0, "strlwr @1415|x = y|_strlwr @1415|"},
      {"s = h\nh @9 NONAME PRIVATE\n", 0, "s @9|"},
      {"s = h\nh @9 NONAME\n", READER_ENTRY_NAMES, "s|h @9|"},
      {"a == b\nb @5\nq @6 NONAME\n", 0, "a = b|b ; @5|q @6|"},
  };
  for (auto &c : cases) {
    harness::Outcome o = harness::run_reader(openDefReader, std::string("LIBRARY m\nEXPORTS\n") + c.lines, c.flags);
    ASSERT_TRUE(o.ok) << c.lines << o.err;
    EXPECT_EQ(export_lines(o), c.want) << c.lines << " flags " << c.flags;
    EXPECT_EQ(o.err, "") << c.lines;
  }
}

// NAME without an extension names an EXE; LIBRARY keeps what it is given.
TEST(DefForms, ModuleNames) {
  struct {
    const char *text, *modname;
  } cases[] = {
      {"NAME app\n", "APP.EXE"},
      {"NAME app.exe\n", "APP.EXE"},
      {"NAME \"my app\"\n", "MY APP.EXE"},
      {"NAME app.x\n", "APP.X"},
      {"LIBRARY app\n", "APP"},
      {"LIBRARY app.exe\n", "APP.EXE"},
      {"NAME app\nNAME APP.EXE\n", "APP.EXE"},
  };
  for (auto &c : cases) {
    harness::Outcome o = harness::run_reader(openDefReader, std::string(c.text) + "EXPORTS\nf\n");
    ASSERT_TRUE(o.ok) << c.text << o.err;
    EXPECT_NE(o.listing.head.find(std::string("modname:") + c.modname), std::string::npos) << c.text << o.listing.head;
  }
  harness::Outcome o = harness::run_reader(openDefReader, "NAME app\nLIBRARY app\nEXPORTS\nf\n");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.err, harness::fatal_line("line 2: LIBRARY names a second module, 'app'"));
  std::string long_name(257, 'n');  // 261 bytes with ".exe"
  o = harness::run_reader(openDefReader, "NAME " + long_name + "\nEXPORTS\nf\n");
  EXPECT_EQ(o.err, harness::fatal_line("line 1: module name too long"));
}

// A symbol exported twice is defined once, by its first export, and one
// warning names both lines.
TEST(DefForms, RepeatedExportKeepsTheFirst) {
  harness::Outcome o =
      harness::run_reader(openDefReader, "LIBRARY m\nEXPORTS\nfoo @3\nbar\nfoo = other @4\n\"bar\" DATA\nbaz\n");
  ASSERT_TRUE(o.ok) << o.err;
  EXPECT_EQ(export_lines(o), "foo ; @3|bar|baz|");
  EXPECT_EQ(o.err, std::string(programName) +
                       ": warning: input:5: 'foo' is exported again; the first, at input:3, is kept\n" + programName +
                       ": warning: input:6: 'bar' is exported again; the first, at input:4, is kept\n");
}

// A NUL byte in a name, or where a token would start, is an error with its
// line; in a comment, and as padding at the end of the text, it is not.
TEST(DefForms, NulByte) {
  struct {
    std::string text;
    int line;  // 0: read, and the exports are a|b|
  } cases[] = {
      {std::string("a\n\"b\0c\"\n", 8), 4},  {std::string("a\nb\0c\n", 6), 4},      {std::string("a\nb \0\n", 6), 4},
      {std::string("a\n\0b\n", 5), 4},       {std::string("a = b\0\nb\n", 9), 3},   {std::string("a\nb @1\0\n", 8), 4},
      {std::string("a ; x\0y\nb\n", 10), 0}, {std::string("a\nb\n\0\0\0\0", 8), 0}, {std::string("a\nb\0\0", 5), 0},
  };
  for (auto &c : cases) {
    harness::Outcome o = harness::run_reader(openDefReader, "LIBRARY m\nEXPORTS\n" + c.text);
    if (c.line == 0) {
      ASSERT_TRUE(o.ok) << o.err;
      EXPECT_EQ(export_lines(o), "a|b|");
    } else {
      EXPECT_FALSE(o.ok);
      EXPECT_EQ(o.err, harness::fatal_line("line " + std::to_string(c.line) + ": NUL byte in a name"));
    }
  }
}
