// The OMF import-definition reader on files made record by record: THEADR,
// IMPDEF comments (class 0xA0, subtype 1), MODEND, and whatever a case
// needs to break.
#include <string>
#include <vector>

#include "reader_harness.h"

namespace {

// An OMF record: type, 16-bit length (fields + checksum), fields, checksum.
std::string record(uint8_t type, const std::string &fields, bool goodChecksum = true) {
  // The buffer grows in file order, because the checksum is taken over what is already in it. For
  // theadr() with "imports" it comes to 80 09 00, the count byte 07, the seven letters and the
  // checksum: 12 bytes.
  std::string r;
  r += (char)type;
  // The stored length covers the checksum byte too, hence the 1 added. Fields must stay within
  // 65534 bytes or the cast wraps.
  uint16_t len = (uint16_t)(fields.size() + 1);
  r += (char)len;
  r += (char)(len >> 8);
  r += fields;
  uint8_t sum = 0;
  // The type and length bytes take part in the sum along with the fields.
  for (char c : r) sum = (uint8_t)(sum + (uint8_t)c);
  // A good record sums to 0 modulo 256. The bad one sums to 0x55 whatever its fields hold, so it
  // can't come out right by chance.
  r += (char)(goodChecksum ? (uint8_t)-sum : (uint8_t)(0x55 - sum));
  return r;
}

// The count is a single byte, so s may have at most 255 characters. An empty string becomes one
// zero byte, which is how a case leaves the entry name empty.
std::string counted(const std::string &s) { return std::string(1, (char)s.size()) + s; }

std::string theadr(const std::string &name = "imports") { return record(0x80, counted(name)); }

std::string impdef_by_name(const std::string &internal, const std::string &module, const std::string &entry,
                           bool goodChecksum = true) {
  // The explicit length 4 is needed: the literal starts with a NUL, and without it the string
  // would be empty. The last of the four bytes is 0 when an entry name follows and 1 when an
  // ordinal does.
  std::string f = std::string("\0\xA0\x01\0", 4) + counted(internal) + counted(module) + counted(entry);
  return record(0x88, f, goodChecksum);
}

std::string impdef_by_ordinal(const std::string &internal, const std::string &module, uint16_t ordinal) {
  std::string f = std::string("\0\xA0\x01\x01", 4) + counted(internal) + counted(module);
  // The ordinal goes low byte first and takes the place of the counted entry name: 7 is stored as
  // 07 00.
  f += (char)ordinal;
  f += (char)(ordinal >> 8);
  return record(0x88, f);
}

std::string modend() { return record(0x8A, std::string(1, '\0')); }

// A null error selects the listing check; otherwise the run must fail with that message and
// listing is not looked at.
struct OmfCase {
  const char *name;
  std::string bytes;
  int flags;
  const char *error;    // the fatal message; "" for the system's text; null for a listing
  const char *listing;  // LIBRARY line and exports
};

// A record cut off by the end of the file.
const char *const END_OF_FILE = "unexpected end of file";

TEST(OmfReader, Files) {
  // No MODEND here, so that each case can append its own ending. The two module names differ, so
  // the listing shows which one was taken.
  std::string two = theadr() + impdef_by_ordinal("Foo", "mod.dll", 7) + impdef_by_name("Bar", "other.dll", "BarImpl");
  std::string cut = theadr() + impdef_by_name("Foo", "mod.dll", "FooImpl");
  // The six bytes are the checksum and "oImpl". The count byte still promises 7 characters, but
  // "Fo" is what remains.
  cut.resize(cut.size() - 6);  // inside the entry name
  // The two -i cases fix the order of the reader's checks: without a definition the complaint is
  // the missing definition, and with one it is the option. In the listings, -f turns "Foo ; @7"
  // into "Foo @7".
  std::vector<OmfCase> cases = {
      {"by ordinal", theadr() + impdef_by_ordinal("Foo", "mod.dll", 7) + modend(), 0, nullptr,
       "LIBRARY MOD\nEXPORTS\n    Foo ; @7\n"},
      {"by ordinal with -f", theadr() + impdef_by_ordinal("Foo", "mod.dll", 7) + modend(), READER_PREFER_ORDINAL,
       nullptr, "LIBRARY MOD\nEXPORTS\n    Foo @7\n"},
      {"by name", theadr() + impdef_by_name("Foo", "mod.dll", "FooImpl") + modend(), 0, nullptr,
       "LIBRARY MOD\nEXPORTS\n    Foo = FooImpl\n"},
      {"empty entry name", theadr() + impdef_by_name("Foo", "mod.dll", "") + modend(), 0, nullptr,
       "LIBRARY MOD\nEXPORTS\n    Foo\n"},
      // Only the first definition names the module; bytes after MODEND are never read.
      {"two definitions, then MODEND and junk", two + modend() + "\x96junk", 0, nullptr,
       "LIBRARY MOD\nEXPORTS\n    Foo ; @7\n    Bar = BarImpl\n"},
      {"MODEND32 ends the definitions", two + record(0x8B, std::string(1, '\0')) + "\x88", 0, nullptr,
       "LIBRARY MOD\nEXPORTS\n    Foo ; @7\n    Bar = BarImpl\n"},
      {"the end of the file ends the definitions", two, 0, nullptr,
       "LIBRARY MOD\nEXPORTS\n    Foo ; @7\n    Bar = BarImpl\n"},
      {"a wrong checksum is accepted", theadr() + impdef_by_name("Foo", "mod.dll", "X", false) + modend(), 0, nullptr,
       "LIBRARY MOD\nEXPORTS\n    Foo = X\n"},
      {"no definition", theadr() + modend(), 0, "no import definitions", nullptr},
      {"-i without a definition", theadr() + modend(), READER_INTERNAL_NAMES, "no import definitions", nullptr},
      {"THEADR alone", theadr(), 0, "no import definitions", nullptr},
      {"THEADR longer than the file", std::string("\x80\xFF\x7F", 3), 0, END_OF_FILE, nullptr},
      {"THEADR cut after its type", std::string("\x80\x09\x00", 3), 0, END_OF_FILE, nullptr},
      {"a definition without its checksum",
       (theadr() + impdef_by_name("Foo", "mod.dll", "X"))
           .substr(0, theadr().size() + impdef_by_name("Foo", "mod.dll", "X").size() - 1),
       0, END_OF_FILE, nullptr},
      {"-i with a definition", theadr() + impdef_by_name("Foo", "mod.dll", "FooImpl") + modend(), READER_INTERNAL_NAMES,
       "-i not supported with object files", nullptr},
      {"a COFF object", std::string("\x4C\x01\x03\0", 4) + std::string(60, '\0'), 0, "expected THEADR\n", nullptr},
      {"an empty file", "", 0, "expected THEADR\n", nullptr},
      {"LNAMES after THEADR", theadr() + record(0x96, counted("CODE")), 0, "expected COMENT\n", nullptr},
      {"a COMENT of class 0x9F", theadr() + record(0x88, std::string("\0\x9F", 2) + "lib") + modend(), 0,
       "expected an IMPDEF record\n", nullptr},
      {"an EXPDEF comment", theadr() + record(0x88, std::string("\0\xA0\x02\0", 4) + counted("Foo")), 0,
       "expected an IMPDEF record\n", nullptr},
      {"a definition cut off mid-name", cut, 0, END_OF_FILE, nullptr},
      {"a record cut off before its class", theadr() + std::string("\x88\x10\0\0", 4), 0, END_OF_FILE, nullptr},
  };
  for (const OmfCase &c : cases) {
    SCOPED_TRACE(c.name);
    harness::Outcome o = harness::run_reader(openOmfReader, c.bytes, c.flags);
    if (!c.error) {
      // ASSERT leaves the whole test at the first rejected file, since there is no listing to
      // compare.
      ASSERT_TRUE(o.ok) << o.err;
      EXPECT_EQ(o.listing.status, 0) << o.listing.err;
      EXPECT_EQ(o.listing.out, c.listing);
    } else {
      EXPECT_FALSE(o.ok);
      // A message that ends in a newline is followed by an empty line.
      EXPECT_EQ(o.err, harness::fatal_line(c.error));
    }
  }
}

}  // namespace
