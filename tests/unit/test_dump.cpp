// The -x listing of import objects written by the import-object writer, some
// of them patched afterwards where the writer cannot produce the case (the
// older signature, a symbol past the table, damaged sections).
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "le.h"
#include "reader_harness.h"

namespace {

using testkit::Import;

// The worked example of the import-object format.
const std::vector<Import> SAMPLE = {
    {1, 5, "Alpha", nullptr}, {0, 7, "Beta", nullptr}, {0, 0, "Gamma", "GammaImpl"}, {0, 0, "Delta", "Delta"}};

void write_object(const std::string &path, const char *module, const std::vector<Import> &imports) {
  testkit::write_import_object(path, module, imports);
}

// Field access in a written object: section headers and symbols by index.
struct ObjectBytes : testkit::ElfBytes {
  uint64_t symbol(int i) { return section(1) + 24 * (uint64_t)i; }
};

enum { SYMTAB = 1, STRTAB = 2, IMPORTS = 3, SHSTRTAB = 6 };

struct Listed {
  int status;
  std::string head, out, err;
};

Listed list(const std::string &path, const char *module, const std::vector<Import> &imports,
            const std::function<void(ObjectBytes &)> &patch = nullptr) {
  write_object(path, module, imports);
  if (patch) {
    ObjectBytes o{{testkit::read_file(path)}};
    patch(o);
    testkit::write_file(path, o.b);
  }
  harness::Listing l = harness::list_object(path);
  remove(path.c_str());
  return {l.status, l.head, l.out, l.err};
}

TEST(Dump, WorkedExample) {
  Listed l = list("sample.o", "demo.dll", SAMPLE);
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.head, "; eio:sample.o signature:fb0002fb modname:DEMO.DLL");
  EXPECT_EQ(l.out, "LIBRARY DEMO\nEXPORTS\n    Alpha @5\n    Beta ; @7\n    Gamma = GammaImpl\n    Delta\n");
  EXPECT_EQ(l.err, "");
}

TEST(Dump, Listings) {
  struct Case {
    const char *name, *module;
    std::vector<Import> imports;
    std::function<void(ObjectBytes &)> patch;
    const char *out, *err;
  };
  std::string me = programName;
  std::vector<Case> cases = {
      {"no imports", "demo.dll", {}, nullptr, "LIBRARY DEMO\nEXPORTS\n", ""},
      {"module name without a dot", "kernel", {}, nullptr, "LIBRARY KERNEL\nEXPORTS\n", ""},
      {"a dot before the last backslash", "dir.d\\mod", {}, nullptr, "LIBRARY DIR.D\\MOD\nEXPORTS\n", ""},
      {"flags 1 with ordinal 0 prints no tag",
       "m.dll",
       {{1, 0, "NoOrd", nullptr}},
       nullptr,
       "LIBRARY M\nEXPORTS\n    NoOrd\n",
       ""},
      {"flags 2: the ordinal is a hint",
       "m.dll",
       {{2, 9, "Hinted", nullptr}},
       nullptr,
       "LIBRARY M\nEXPORTS\n    Hinted ; hint=9\n",
       ""},
      // The line of the invalid symbol stays open; the next line follows it.
      {"a symbol value past the table",
       "m.dll",
       {{0, 1, "Bad", nullptr}, {0, 2, "Good", nullptr}},
       [](ObjectBytes &o) { put_le64(o.at(o.symbol(1) + 8), 3); },
       "LIBRARY M\nEXPORTS\n    Bad    Good ; @2\n",
       "invalid import symbol 'Bad'\n"},
      {"a symbol name outside the string table",
       "m.dll",
       {{0, 1, "Lost", nullptr}},
       [](ObjectBytes &o) { put_le32(o.at(o.symbol(1)), 0xFFFF); },
       "LIBRARY M\nEXPORTS\n    (null) ; @1\n",
       ""},
      {"an import name outside the string table",
       "m.dll",
       {{0, 0, "Sym", "Imp"}},
       [](ObjectBytes &o) { put_le32(o.at(o.section(IMPORTS) + 8), 0xFFFF); },
       "LIBRARY M\nEXPORTS\n    Sym = (null)\n",
       ""},
      // Older objects read value 0 as slot 0, the header: the signature
      // stands for the import name, the module-name offset for the ordinal.
      {"the older signature",
       "m.dll",
       {{0, 0, "Plain", nullptr}, {1, 4, "ByOrd", nullptr}},
       [](ObjectBytes &o) { put_le32(o.at(o.section(IMPORTS)), 0xFB0001FB); },
       "LIBRARY M\nEXPORTS\n    Plain = (null) ; @1\n    ByOrd @4\n",
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Listed l = list(testkit::test_stem() + ".o", c.module, c.imports, c.patch);
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.out, c.out);
    EXPECT_EQ(l.err, *c.err ? me + ": " + c.err : "");
  }
}

TEST(Dump, OlderSignatureHead) {
  Listed l = list(testkit::test_stem() + ".o", "m.dll", {},
                  [](ObjectBytes &o) { put_le32(o.at(o.section(IMPORTS)), 0xFB0001FB); });
  EXPECT_NE(l.head.find(" signature:fb0001fb modname:M.DLL"), std::string::npos) << l.head;
}

// Objects that cannot be listed: one message on the error stream, status 1,
// and nothing on the output stream.
TEST(Dump, Failures) {
  std::string path = testkit::test_stem() + ".o";
  auto rename_section = [](int nameOffset) {
    return [nameOffset](ObjectBytes &o) { o.b[o.section(SHSTRTAB) + nameOffset] = 'X'; };
  };
  struct Case {
    const char *name;
    std::function<void(ObjectBytes &)> patch;
    std::string err;
  };
  std::vector<Case> cases = {
      {"not ELF", [](ObjectBytes &o) { o.b[0] = 'x'; }, "error opening " + path + ": not a valid ELF file?\n"},
      {"no quarnel.imports", rename_section(17), "object does not contain a quarnel.imports section\n"},
      {"no .strtab", rename_section(9), "object lost it's string table\n"},
      {"no .symtab", rename_section(1), "object lost it's symbol table\n"},
      {"quarnel.imports out of the file", [](ObjectBytes &o) { put_le64(o.at(o.shdr(IMPORTS) + 24), 0x100000); },
       "object's quarnel.imports section cannot be read\n"},
      {"quarnel.imports without its header", [](ObjectBytes &o) { put_le64(o.at(o.shdr(IMPORTS) + 32), 4); },
       "object's quarnel.imports section has no header\n"},
      {".strtab not a string table", [](ObjectBytes &o) { put_le32(o.at(o.shdr(STRTAB) + 4), 1); },
       "object's string table cannot be read\n"},
      {".symtab with 16-byte entries", [](ObjectBytes &o) { put_le64(o.at(o.shdr(SYMTAB) + 56), 16); },
       "object's symbol table cannot be read\n"},
      {".symtab of another type", [](ObjectBytes &o) { put_le32(o.at(o.shdr(SYMTAB) + 4), 9); },
       "object's symbol table cannot be read\n"},
      {"module name outside the string table", [](ObjectBytes &o) { put_le32(o.at(o.section(IMPORTS) + 4), 0xFFFF); },
       "object's module name lies outside its string table\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Listed l = list(path, "demo.dll", SAMPLE, c.patch);
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.head + l.out, "");
    EXPECT_EQ(l.err, c.err);
  }

  harness::Listing none = harness::list_object(path);  // removed by list()
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err.rfind("error opening " + path + ": ", 0), 0u) << none.err;

  testing::internal::CaptureStderr();
  EXPECT_EQ(dump_import_object_to(nullptr, stdout, stderr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "no input name specified\n");
}

}  // namespace
