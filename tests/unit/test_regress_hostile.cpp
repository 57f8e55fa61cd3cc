// Regression cases for faults found by the fuzz targets and the sanitizer
// build, kept as the smallest bytes that showed them.  Each case names what
// went wrong; run under the asan preset, an out-of-bounds read here is a
// failure even where the plain build would pass.
#include <cerrno>
#include <string>

#include "le.h"
#include "reader_harness.h"

namespace {

// A cut-off OMF record reached the end of the file with errno still set by
// an earlier, successful call (the sanitizer build's start-up left ENOENT),
// and the fatal error printed "No such file or directory" for it.
TEST(Regress, OmfShortReadIgnoresStaleErrno) {
  // THEADR "imports", then an IMPDEF comment cut in the middle of its
  // internal name ("Al" of a 5-byte name).
  const std::string cut("\x80\x09\x00\x07imports\x00\x88\x10\x00\x00\xA0\x01\x00\x05" "Al", 21);
  for (int stale : {0, ENOENT, EACCES}) {
    SCOPED_TRACE(stale);
    errno = stale;
    harness::Outcome o = harness::run_reader(openOmfReader, cut);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.err, harness::fatal_line("unexpected end of file"));
  }
}

// The listing's string table loaded from a file need not end with a NUL:
// a name running to the table's end is cut there, never read beyond it.
TEST(Regress, ListingNameAtUnterminatedTableEnd) {
  std::string path = harness::test_stem() + ".o";
  import_object *io = import_object_create(path.c_str(), "m.dll");
  ASSERT_TRUE(io);
  import_object_add(io, 0, 3, "Last", nullptr);
  ASSERT_EQ(import_object_finish(io), 0);

  // .strtab (section 2) shortened to end just before the NUL of "Last".
  std::string b = harness::read_file(path);
  uint64_t shdr = le64((const uint8_t *)&b[0x28]) + 64 * 2;
  uint64_t start = le64((const uint8_t *)&b[shdr + 24]);
  size_t last = b.find(std::string("Last\0", 5), start);
  ASSERT_NE(last, std::string::npos);
  put_le64((uint8_t *)&b[shdr + 32], last + 4 - start);
  harness::write_file(path, b);

  harness::Listing l = harness::list_object(path);
  remove(path.c_str());
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(l.out, "LIBRARY M\nEXPORTS\n    Last ; @3\n");
}

}  // namespace
