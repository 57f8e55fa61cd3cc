// Regression cases for faults found by the fuzz targets and the sanitizer
// build, kept as the smallest bytes that showed them.  Each case names what
// went wrong; run under the asan preset, an out-of-bounds read here is a
// failure even where the plain build would pass.
#include <cerrno>
#include <string>

#include "le.h"
#include "reader_harness.h"

namespace {

// A message must not take its system text from a leftover errno: a cut-off
// OMF record reaches the end of the file with errno still set by an
// earlier, successful call (the sanitizer build's start-up leaves ENOENT),
// which would print "No such file or directory".  Every reader's messages,
// the system's text among them, are swept with several leftover values (the
// reader tests run with one: reader_harness.h).
TEST(Regress, FatalMessagesIgnoreStaleErrno) {
  struct Case {
    const char *name;
    OpenReaderFn open;
    std::string bytes;
    const char *message;
  };
  // THEADR "imports", then an IMPDEF comment cut in the middle of its
  // internal name ("Al" of a 5-byte name).
  const std::string cut("\x80\x09\x00\x07imports\x00\x88\x10\x00\x00\xA0\x01\x00\x05"
                        "Al",
                        21);
  const Case cases[] = {
      {"OMF definition cut off", openOmfReader, cut, "unexpected end of file"},
      {"OMF record cut before its length", openOmfReader, cut.substr(0, 14), "unexpected end of file"},
      {"OMF without THEADR", openOmfReader, "", "expected THEADR\n"},
      {"DEF without LIBRARY", openDefReader, "EXPORTS x\n",
       "DEF file has no LIBRARY line naming the DLL; name it with -D NAME"},
      {"DEF without a module name", openDefReader, "LIBRARY\n", "line 1: LIBRARY names no DLL; name it with -D NAME"},
      {"DEF open quote", openDefReader, "LIBRARY m\nEXPORTS\n\"foo\n", "line 3: unterminated quoted name"},
      {"DEF bad export", openDefReader, "LIBRARY m\nEXPORTS\nfoo =\n",
       "line 3: expected a name after '=', found the end of the line"},
      {"PE without a header", openPeReader, "MZ", "unrecognized file format"},
      {"library header cut", openCoffLibReader, "!<arch>\n/               0           0     0     644     4     ",
       "unexpected end of file"},
  };
  for (const Case &c : cases) {
    for (int stale : {0, ENOENT, EACCES, ENOTTY}) {
      SCOPED_TRACE(std::string(c.name) + ", errno " + std::to_string(stale));
      harness::Outcome o = harness::run_reader(c.open, c.bytes, 0, false, stale);
      EXPECT_FALSE(o.ok);
      EXPECT_EQ(o.err, harness::fatal_line(c.message));
    }
  }
}

// The listing's string table loaded from a file need not end with a NUL:
// a name running to the table's end is cut there, never read beyond it.
TEST(Regress, ListingNameAtUnterminatedTableEnd) {
  std::string path = testkit::test_stem() + ".o";
  // .strtab (section 2) shortened to end just before the NUL of "Last".
  testkit::ElfBytes o{testkit::import_object_bytes("m.dll", {{0, 3, "Last", nullptr}})};
  uint64_t start = o.section(2);
  size_t last = o.b.find(std::string("Last\0", 5), start);
  ASSERT_NE(last, std::string::npos);
  put_le64(o.at(o.shdr(2) + 32), last + 4 - start);
  testkit::write_file(path, o.b);

  harness::Listing l = harness::list_object(path);
  remove(path.c_str());
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(l.out, "LIBRARY M\nEXPORTS\n    Last ; @3\n");
}

// Inputs that a fuzz target once reported, each with the outcome it must keep.
// The PE image (a mutated mingw EXE with e_lfanew 0) was reported as a hang:
// a one-second limit met a stalled temporary-file open on a loaded machine,
// while the case itself takes microseconds.  It is kept as found.
TEST(Regress, FuzzInputs) {
  struct Case {
    const char *name;
    OpenReaderFn open;
    std::string bytes;
    const char *error;
  };
  const Case cases[] = {
      {"PE: mutated EXE, e_lfanew 0", openPeReader,
       std::string("\x4d\x5a\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff\x00\x00"
                   "\xb8\x00\x00\x00\x00\x00\x00\x00\x40\x00\x00\x00\x00\x00\x00\x60"
                   "\x40\x00\x03\x9f\x68\x00\x00\xff\xff\xff\x48\x00\x00\x00\x2a\x00"
                   "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                   "\x00\x00\x00\x00\x80\x00\x00\x00\x0e\x1f\xba\x0e\x00\xb4\x09\xcd"
                   "\x21\xb8\x01\x4c\xcd\x21\x54\x68\x69\x73\x20\x70\x72\x6f\x8e\x72"
                   "\x61\x6d\x20\x63\x61\x6e\x6e\x6f\x74\x20\x62\x65\x20\x72\x75\x6e"
                   "\x20\x69\x6e\x20\x44\x4f\x53\x20\x6d\x6f\x64\x65\x2e\x0d\x0d\x0a"
                   "\x24\x00\x00\x00\x00\x00\x00\x00\x50\x45\x00\x21\x6b\x00\x00\x00"
                   "\x62\x62\x62\x62\x62\x62\x62\x62\x62\x62\x62\x62\x62\x62\x62\x62"
                   "\x62\x62\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x28\x50"
                   "\x00\x00\x2c\x50\x00\x00\x30\x50\x00\x00\x00\x10\x00\x00\x3a\x50"
                   "\x00\x00\x00\x00\x61\x70\x70\x2e\x65\x78\x12\x00\x00\x00\x65\x00"
                   "\x41\x70\x48\x6f\x6f\x6b\x32\x00\x00\x00\x00\x00\x27\x41\x70\x70"
                   "\x48\x6f\x6f\x6b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0f\x00\x00"
                   "\x00\x00\x00\x00\x28\x00\x00\x00\x01\x00\x00\xf0\x00\x00\x00\x00"
                   "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
                   266),
       "unrecognized file format"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    harness::Outcome o = harness::run_reader(c.open, c.bytes);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.err, harness::fatal_line(c.error));
  }
}

}  // namespace
