// The PE export reader on images made byte by byte: a DOS header, the NT
// headers in the PE32 or PE32+ layout, one section holding the export data
// (directory, address table, name pointers, name ordinals, module name,
// names).  Each case edits one field and states what the tool must do.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "reader_harness.h"

namespace {

// Builds a small PE image in memory. A case sets the plain fields, calls build() to lay out the
// bytes and record where the edited fields landed, then may damage the result through put16, put32
// and dir32. Changing a plain field after build() has no effect on the bytes until build() runs
// again, and the off* members are 0 before the first call.
struct PeImage {
  // What build() lays out.
  uint16_t Machine = 0x14C;
  // 0x10B means PE32 and 0x20B PE32+. build() uses the wider layout if either this or Machine
  // 0x8664 asks for it.
  uint16_t Magic = 0x10B;
  std::string module = "demo.dll";
  // An export's ordinal is Base plus its index in the address table: Gamma has index 2, so with
  // Base 1 it is @3.
  uint32_t Base = 1;
  // The number is the zero-based index into the address table, not the ordinal. The order here
  // becomes the order of the name table.
  std::vector<std::pair<std::string, uint16_t>> names = {{"Alpha", 0}, {"Beta", 1}, {"Gamma", 2}};
  // Should exceed each index in names; build() doesn't check. Entries that no name refers to
  // become unnamed exports.
  uint32_t NumberOfFunctions = 3;
  uint32_t lead = 0;   // bytes of the section before the export directory
  uint32_t dirs = 16;  // data directories in the optional header
  uint32_t pad = 0;    // bytes of the optional header after the directories

  // The image and the file offsets of the fields that cases edit.
  std::string bytes;
  // offDir0 is the first data directory, the export one: its RVA comes first and its size 4 bytes
  // later.
  uint32_t offFileHeader = 0, offOptional = 0, offNumberOfRvaAndSizes = 0, offDir0 = 0, offSection0 = 0;
  // exportRva is an address in the loaded image and exportSize a byte count, unlike the file
  // offsets beside them. The default image has 0x1000 and 96.
  uint32_t offExportDir = 0, offNamePointers = 0, offNameOrdinals = 0, exportRva = 0, exportSize = 0;

  // The section sits at file offset RAW and at address VA, so RVA 0x1046 is file offset 0x246. The
  // headers must fit below RAW, or the section's data would overwrite them; the default ones end
  // at 352.
  static constexpr uint32_t LFANEW = 64, RAW = 0x200, VA = 0x1000;

  void put16(uint32_t off, uint16_t v) { testkit::put16(bytes, off, v); }
  void put32(uint32_t off, uint32_t v) { testkit::put32(bytes, off, v); }
  void puts(uint32_t off, const std::string &s) {
    // Counts the terminating NUL as well, so the string is written whole even at the end of the
    // image.
    if (bytes.size() < off + s.size() + 1) bytes.resize(off + s.size() + 1);
    bytes.replace(off, s.size() + 1, s.c_str(), s.size() + 1);
  }
  // Export-directory fields by their offset in the directory.
  void dir32(uint32_t field, uint32_t v) { put32(offExportDir + field, v); }

  void build() {
    bool plus = Machine == 0x8664 || Magic == 0x20B;
    // Starting from zeros makes build() repeatable and leaves each header field not set below at
    // 0.
    bytes.assign(RAW, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // Offset 60 of the DOS header is e_lfanew, which tells where the NT headers start.
    put32(60, LFANEW);
    // puts() writes "PE" and one NUL; the fourth byte of the signature is already zero.
    puts(LFANEW, "PE");
    offFileHeader = LFANEW + 4;
    offOptional = offFileHeader + 20;
    // The size of the optional header before its data directories. In both layouts the directory
    // count is the last 4 bytes of this part, so the offsets below need no further case: for PE32
    // the count is at 180 and the directories start at 184.
    uint32_t fixed = plus ? 112 : 96;
    offNumberOfRvaAndSizes = offOptional + fixed - 4;
    put16(offFileHeader, Machine);
    put16(offFileHeader + 2, 1);                        // NumberOfSections
    // Includes pad, so that a reader that steps over the optional header by this size arrives at
    // offSection0. The default is 96 + 16 * 8 = 224.
    put16(offFileHeader + 16, fixed + dirs * 8 + pad);  // SizeOfOptionalHeader
    put16(offOptional, Magic);
    put32(offNumberOfRvaAndSizes, dirs);
    offDir0 = offOptional + fixed;
    offSection0 = offDir0 + dirs * 8 + pad;

    // The export data, laid out at RVA VA + lead.
    exportRva = VA + lead;
    uint32_t n = (uint32_t)names.size();
    // Offsets from the start of the directory, which is 40 bytes long. With three functions and
    // three names they are 40, 52, 64 and 70.
    uint32_t eat = 40, npt = eat + 4 * NumberOfFunctions, not_ = npt + 4 * n, strs = not_ + 2 * n;
    // Holds the directory and tables but no strings yet. p32 and p16 don't grow it, so they may
    // write only to places that already exist.
    std::string data(strs, '\0');
    auto p32 = [&](uint32_t off, uint32_t v) {
      for (int i = 0; i < 4; i++) data[off + i] = (char)(v >> (8 * i));
    };
    auto p16 = [&](uint32_t off, uint16_t v) {
      data[off] = (char)v;
      data[off + 1] = (char)(v >> 8);
    };
    // The RVA must be taken before the name is appended, while the size of data is still the place
    // where it will start: 0x1000 + 70 = 0x1046.
    p32(12, exportRva + (uint32_t)data.size());  // Name
    data += module + '\0';
    p32(16, Base);
    p32(20, NumberOfFunctions);
    p32(24, n);
    p32(28, exportRva + eat);
    p32(32, exportRva + npt);
    p32(36, exportRva + not_);
    // Made-up code addresses. They lie beyond the small export data, since an address inside it
    // would mean a forwarder.
    for (uint32_t i = 0; i < NumberOfFunctions; i++) p32(eat + 4 * i, 0x2000 + 16 * i);
    for (uint32_t i = 0; i < n; i++) {
      // As with the module name, the pointer is stored before the append moves the end of data.
      p32(npt + 4 * i, exportRva + (uint32_t)data.size());
      p16(not_ + 2 * i, names[i].second);
      data += names[i].first + '\0';
    }
    // The default comes to 70 bytes of tables, 9 for the module name and 17 for the three names,
    // each with its NUL: 96.
    exportSize = (uint32_t)data.size();
    offExportDir = RAW + lead;
    offNamePointers = offExportDir + npt;
    offNameOrdinals = offExportDir + not_;

    // Rounds up to a multiple of 0x200, so 96 bytes of data take 512 in the file.
    uint32_t raw = (lead + exportSize + 0x1FF) & ~0x1FFu;
    put32(offDir0, exportRva);
    put32(offDir0 + 4, exportSize);
    puts(offSection0, ".edata");
    // The exact size, not the rounded one. That is why export data just one byte longer is refused
    // although the raw data has room for it.
    put32(offSection0 + 8, lead + exportSize);  // VirtualSize
    put32(offSection0 + 12, VA);                // VirtualAddress
    put32(offSection0 + 16, raw);               // SizeOfRawData
    put32(offSection0 + 20, RAW);               // PointerToRawData
    // The file ends where the section's raw data ends, at 1024 bytes by default. It has to grow
    // first, because replace() must find the bytes it overwrites.
    bytes.resize(RAW + raw, '\0');
    bytes.replace(offExportDir, data.size(), data);
  }
};

// Offsets of fields within the export directory, for dir32(). The cases pass the count of names as
// a plain 24.
enum : uint32_t { Name = 12, Base = 16, AddressOfFunctions = 28, AddressOfNames = 32, AddressOfNameOrdinals = 36 };

const char *const EXTERNAL = "invalid PE file: export data external to export data";
// Expected when no section can supply the range the data directory gives; EXTERNAL is for data
// that was found but is too short or points outside itself.
const char *const UNABLE = "invalid PE file: unable to read exports";
const char *const NO_DLL = "invalid PE file: the export directory names no DLL";
// A read that runs out of file: the file ended, whatever errno held.
const char *const END_OF_FILE = "unexpected end of file";
// What the default fields list as: the module in capitals without ".dll", and each ordinal after a
// semicolon because -f is not given.
const char *const DEFAULT_EXPORTS = "LIBRARY DEMO\nEXPORTS\n    Alpha ; @1\n    Beta ; @2\n    Gamma ; @3\n";

struct PeCase {
  const char *name;
  std::function<void(PeImage &)> edit;  // applied to the built image
  const char *error;                    // the fatal message
};

// Here set runs before build(), so it may change the layout; PeCase::edit runs after it and
// patches bytes.
PeImage rebuilt(const std::function<void(PeImage &)> &set) {
  PeImage p;
  set(p);
  p.build();
  return p;
}

// Several values sit where 32-bit arithmetic would hide the damage. NumberOfNames 0x40000001 times
// 4 is 2^32 + 4, which would wrap to a table of 4 bytes. "Name at an empty string" points at
// offset 78, the NUL that ends "demo.dll".
std::vector<PeCase> damaged_cases() {
  return {
      {"short DOS header", [](PeImage &p) { p.bytes.resize(63); }, "unrecognized file format"},
      {"no MZ", [](PeImage &p) { p.bytes[0] = 'Z'; }, "unrecognized file format"},
      {"no PE at e_lfanew", [](PeImage &p) { p.put32(60, 32); }, "unrecognized file format"},
      {"e_lfanew past the end", [](PeImage &p) { p.put32(60, 0x7FFFFFF0); }, "unrecognized file format"},
      {
          "e_lfanew beyond stdio offsets",
          [](PeImage &p) { p.put32(60, 0xFFFFFFF0); },
          "unrecognized file format",
      },
      {"PE32+ block cut short",
       [](PeImage &p) {
         // The cut leaves 130 bytes from the signature on: enough for the PE32 headers, 4 + 20 +
         // 96 = 120, but not for the PE32+ ones, 136. The case therefore fails as expected only if
         // Magic is heeded.
         p.put16(p.offOptional, 0x20B);
         p.bytes.resize(PeImage::LFANEW + 130);
       },
       "Invalid PE file"},
      {"section table cut short", [](PeImage &p) { p.bytes.resize(p.offSection0 + 20); }, "Invalid PE file"},
      {"optional header shorter than its fixed part", [](PeImage &p) { p.put16(p.offFileHeader + 16, 90); },
       "Invalid PE file"},
      {"optional header past the file", [](PeImage &p) { p.put16(p.offFileHeader + 16, 0xFFFF); }, "Invalid PE file"},
      {"no export directory", [](PeImage &p) { p.put32(p.offDir0 + 4, 0); }, "no exports"},
      {"no data directories at all", [](PeImage &p) { p.put32(p.offNumberOfRvaAndSizes, 0); }, "no exports"},
      {"a directory that names no export", [](PeImage &p) { p.dir32(24, 0); }, "no exports"},
      // 0x20000000 directories are 2^32 bytes: zero if the size wrapped.
      {"directory size that wraps 32 bits",
       [](PeImage &p) {
         p.put32(p.offNumberOfRvaAndSizes, 0x20000000);
         // Without sections the export RVA can't be found, so a reader that gets past the
         // directory count ends in UNABLE and not in "no exports".
         p.put16(p.offFileHeader + 2, 0);
       },
       UNABLE},
      {"export RVA in no section", [](PeImage &p) { p.put32(p.offDir0, 0x9000); }, UNABLE},
      {"export data runs past its section", [](PeImage &p) { p.put32(p.offDir0 + 4, p.exportSize + 1); }, UNABLE},
      // RVA + Size is 2^32 + 0x800: in 32 bits it would fit the section.
      {"export size that wraps 32 bits", [](PeImage &p) { p.put32(p.offDir0 + 4, 0xFFFFF800); }, UNABLE},
      {"directory-only size with raw data before it",
       [](PeImage &p) {
         // Replaces the whole image, so the offsets used next belong to the new layout, with the
         // directory 16 bytes into its section.
         p = rebuilt([](PeImage &q) { q.lead = 16; });
         // A size of 40 covers the directory alone, which makes the reader take the data up to the
         // end of the raw data instead.
         p.put32(p.offDir0 + 4, 40);
         // The room left would be 8 - 16, which wraps to a huge number if subtracted unsigned.
         p.put32(p.offSection0 + 16, 8);  // SizeOfRawData below the directory's place
       },
       UNABLE},
      {"raw data past the end of the file", [](PeImage &p) { p.put32(p.offSection0 + 20, 0x100000); }, END_OF_FILE},
      {"raw data beyond stdio offsets", [](PeImage &p) { p.put32(p.offSection0 + 20, 0xFFFFF000); }, END_OF_FILE},
      {"directory-only data shorter than the directory",
       [](PeImage &p) {
         p.put32(p.offDir0 + 4, 40);
         // Leaves 20 bytes to read, half of the 40-byte directory.
         p.put32(p.offSection0 + 16, 20);
       },
       EXTERNAL},
      {"Name past the data", [](PeImage &p) { p.dir32(Name, p.exportRva + p.exportSize + 1); }, EXTERNAL},
      {"Name at the very end", [](PeImage &p) { p.dir32(Name, p.exportRva + p.exportSize); }, EXTERNAL},
      {"Name below the data", [](PeImage &p) { p.dir32(Name, p.exportRva - 1); }, EXTERNAL},
      // Name 0 would read the directory's first bytes as an empty name.
      {"Name 0", [](PeImage &p) { p.dir32(Name, 0); }, NO_DLL},
      {"Name at an empty string", [](PeImage &p) { p.dir32(Name, p.exportRva + 40 + 4 * 3 + 4 * 3 + 2 * 3 + 8); },
       NO_DLL},
      // Alpha gets 65535, Beta the first ordinal past it; 32-bit sums
      // would wrap the second case round to 0.
      {"an ordinal past 65535", [](PeImage &p) { p.dir32(Base, 65535); },
       "invalid PE file: the ordinal of 'Beta', 65536, is past 65535"},
      {"Base plus the entry past 32 bits", [](PeImage &p) { p.dir32(Base, 0xFFFFFFFF); },
       "invalid PE file: the ordinal of 'Alpha', 4294967295, is past 65535"},
      {"AddressOfNames past the data", [](PeImage &p) { p.dir32(AddressOfNames, p.exportRva + p.exportSize + 1); },
       EXTERNAL},
      {"AddressOfFunctions past the data",
       [](PeImage &p) { p.dir32(AddressOfFunctions, p.exportRva + p.exportSize + 1); }, EXTERNAL},
      {"AddressOfNameOrdinals past the data",
       [](PeImage &p) { p.dir32(AddressOfNameOrdinals, p.exportRva + p.exportSize + 1); }, EXTERNAL},
      {"name pointer table runs out of the data",
       [](PeImage &p) { p.dir32(AddressOfNames, p.exportRva + p.exportSize - 2); }, EXTERNAL},
      {"name-ordinal table runs out of the data",
       [](PeImage &p) { p.dir32(AddressOfNameOrdinals, p.exportRva + p.exportSize - 1); }, EXTERNAL},
      {"NumberOfNames far past the tables", [](PeImage &p) { p.dir32(24, 0x40000001); }, EXTERNAL},
      {"name RVA outside the data", [](PeImage &p) { p.put32(p.offNamePointers + 4, 0x500); }, EXTERNAL},
      // The data ends with the last name's NUL: a name's start is all that is checked.
      {"name RVA at the data's end", [](PeImage &p) { p.put32(p.offNamePointers + 4, p.exportRva + p.exportSize); },
       EXTERNAL},
      {"name RVA just below the data", [](PeImage &p) { p.put32(p.offNamePointers + 4, p.exportRva - 1); }, EXTERNAL},
      {"last name without its NUL", [](PeImage &p) { p.put32(p.offDir0 + 4, p.exportSize - 1); }, EXTERNAL},
  };
}

TEST(PeReader, DamagedImages) {
  for (const PeCase &c : damaged_cases()) {
    SCOPED_TRACE(c.name);
    // A fresh image for each case, so that one edit can't leak into the next.
    PeImage p;
    p.build();
    c.edit(p);
    harness::Outcome o = harness::run_reader(openPeReader, p.bytes);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.err, harness::fatal_line(c.error));
  }
}

TEST(PeReader, ModuleNameLimit) {
  // One character more than the limit; the name of 256 + 4 = 260 further down must pass.
  std::string long_name = std::string(257, 'm') + ".dll";  // 261 characters
  harness::Outcome o = harness::run_reader(openPeReader, rebuilt([&](PeImage &q) { q.module = long_name; }).bytes);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.err, harness::fatal_line("module name '" + long_name + "' too long"));

  std::string fits = std::string(256, 'm') + ".dll";
  o = harness::run_reader(openPeReader, rebuilt([&](PeImage &q) { q.module = fits; }).bytes);
  ASSERT_TRUE(o.ok) << o.err;
  // 8 is the length of "LIBRARY ". The comparison stops after the 256 capitals and leaves the rest
  // of the listing unchecked.
  EXPECT_EQ(o.listing.out.substr(0, 8 + 256), "LIBRARY " + std::string(256, 'M'));
}

// A change goes in set if the layout must follow from it, and in edit if one field is to disagree
// with the rest or needs an offset known only after build().
struct GoodCase {
  const char *name;
  std::function<void(PeImage &)> set;   // before build
  std::function<void(PeImage &)> edit;  // after build
  int flags;
  const char *listing;
};

TEST(PeReader, Exports) {
  auto none = [](PeImage &) {};
  std::vector<GoodCase> cases = {
      {"PE32, Base 1", none, none, 0, DEFAULT_EXPORTS},
      {"-f marks every nonzero ordinal", none, none, READER_PREFER_ORDINAL,
       "LIBRARY DEMO\nEXPORTS\n    Alpha @1\n    Beta @2\n    Gamma @3\n"},
      {"-i changes nothing", none, none, READER_INTERNAL_NAMES, DEFAULT_EXPORTS},
      {"PE32+ by Machine", [](PeImage &p) { p.Machine = 0x8664, p.Magic = 0x20B; }, none, 0, DEFAULT_EXPORTS},
      // ARM64 names its layout only by Magic.
      {"PE32+ by Magic alone", [](PeImage &p) { p.Machine = 0xAA64, p.Magic = 0x20B; }, none, 0, DEFAULT_EXPORTS},
      {"names in name-table order, not ordinal order",
       [](PeImage &p) {
         p.names = {{"Zeta", 2}, {"Alpha", 0}, {"Mid", 1}};
       },
       none, 0, "LIBRARY DEMO\nEXPORTS\n    Zeta ; @3\n    Alpha ; @1\n    Mid ; @2\n"},
      {"the last ordinal, 65535",
       [](PeImage &p) {
         // 65533 + 2 = 65535, the highest ordinal accepted; DamagedImages has the first one past
         // it.
         p.Base = 65533;
         p.names = {{"Last", 2}, {"First", 0}};
       },
       none, READER_PREFER_ORDINAL, "LIBRARY DEMO\nEXPORTS\n    Last @65535\n    First @65533\n"},
      {"Base 0: ordinal 0 is no link by ordinal",
       [](PeImage &p) {
         // Zero gets ordinal 0 + 0, which is listed without "@" even under -f, while One gets @1.
         p.Base = 0;
         p.names = {{"Zero", 0}, {"One", 1}};
       },
       none, READER_PREFER_ORDINAL, "LIBRARY DEMO\nEXPORTS\n    Zero\n    One @1\n"},
      {"a module of another extension keeps it", [](PeImage &p) { p.module = "classpnp.sys"; }, none, 0,
       "LIBRARY CLASSPNP.SYS\nEXPORTS\n    Alpha ; @1\n    Beta ; @2\n    Gamma ; @3\n"},
      {"unnamed exports are not passed",
       [](PeImage &p) {
         // Index 3 with Base 1 gives @4. The other four entries have no name and must not appear.
         p.NumberOfFunctions = 5;
         p.names = {{"Named", 3}};
       },
       none, 0, "LIBRARY DEMO\nEXPORTS\n    Named ; @4\n"},
      {"directory-only size reads to the end of the raw data", none, [](PeImage &p) { p.put32(p.offDir0 + 4, 40); }, 0,
       DEFAULT_EXPORTS},
      // The loader finds the sections by SizeOfOptionalHeader, and reads only
      // the directories that NumberOfRvaAndSizes counts within the header.
      {"15 data directories", [](PeImage &p) { p.dirs = 15; }, none, 0, DEFAULT_EXPORTS},
      {"1 data directory", [](PeImage &p) { p.dirs = 1; }, none, 0, DEFAULT_EXPORTS},
      {"room after the directories", [](PeImage &p) { p.pad = 24; }, none, 0, DEFAULT_EXPORTS},
      {"a directory count past the optional header", none,
       [](PeImage &p) { p.put32(p.offNumberOfRvaAndSizes, 0xFFFFFFFF); }, 0, DEFAULT_EXPORTS},
      {"a table offset equal to the data size passes", none,
       [](PeImage &p) { p.dir32(AddressOfFunctions, p.exportRva + p.exportSize); }, 0, DEFAULT_EXPORTS},
  };
  for (const GoodCase &c : cases) {
    SCOPED_TRACE(c.name);
    PeImage p;
    // The order matters: set feeds build(), and build() would wipe out an edit made before it.
    c.set(p);
    p.build();
    c.edit(p);
    harness::Outcome o = harness::run_reader(openPeReader, p.bytes, c.flags);
    ASSERT_TRUE(o.ok) << o.err;
    EXPECT_EQ(o.listing.status, 0) << o.listing.err;
    EXPECT_EQ(o.listing.out, c.listing);
  }
}

}  // namespace
