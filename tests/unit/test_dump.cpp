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
    std::string path = testkit::test_stem() + ".o";
    Listed l = list(path, c.module, c.imports, c.patch);
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.out, c.out);
    EXPECT_EQ(l.err, *c.err ? me + ": warning: " + path + ": " + c.err : "");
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
      {"not ELF", [](ObjectBytes &o) { o.b[0] = 'x'; }, "not a valid ELF file?"},
      {"no quarnel.imports", rename_section(17), "object does not contain a quarnel.imports section"},
      {"no .strtab", rename_section(9), "object lost it's string table"},
      {"no .symtab", rename_section(1), "object lost it's symbol table"},
      {"quarnel.imports out of the file", [](ObjectBytes &o) { put_le64(o.at(o.shdr(IMPORTS) + 24), 0x100000); },
       "object's quarnel.imports section cannot be read"},
      {"quarnel.imports without its header", [](ObjectBytes &o) { put_le64(o.at(o.shdr(IMPORTS) + 32), 4); },
       "object's quarnel.imports section has no header"},
      {".strtab not a string table", [](ObjectBytes &o) { put_le32(o.at(o.shdr(STRTAB) + 4), 1); },
       "object's string table cannot be read"},
      {".symtab with 16-byte entries", [](ObjectBytes &o) { put_le64(o.at(o.shdr(SYMTAB) + 56), 16); },
       "object's symbol table cannot be read"},
      {".symtab of another type", [](ObjectBytes &o) { put_le32(o.at(o.shdr(SYMTAB) + 4), 9); },
       "object's symbol table cannot be read"},
      {"module name outside the string table", [](ObjectBytes &o) { put_le32(o.at(o.section(IMPORTS) + 4), 0xFFFF); },
       "object's module name lies outside its string table"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Listed l = list(path, "demo.dll", SAMPLE, c.patch);
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.head + l.out, "");
    EXPECT_EQ(l.err, std::string(programName) + ": error: " + path + ": " + c.err + "\n");
  }

  harness::Listing none = harness::list_object(path);  // removed by list()
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err.rfind(std::string(programName) + ": error: " + path + ": ", 0), 0u) << none.err;

  testing::internal::CaptureStderr();
  EXPECT_EQ(dump_import_object_to(nullptr, stdout, stderr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(programName) + ": error: -x: no input name specified\n");
}

// -x on an input of another kind: converted in memory as a run converts it,
// then listed; the kind by the extension, or forced.
struct Exports {
  int status;
  std::string out, err;
};

Exports list_exports(const std::string &path, OpenReaderFn forced, int flags) {
  std::string outPath = path + ".out", errPath = path + ".err";
  FILE *out = fopen(outPath.c_str(), "wb");
  FILE *err = fopen(errPath.c_str(), "wb");
  Exports e;
  testing::internal::CaptureStderr();  // a fatal error of the conversion
  e.status = dump_exports_to(path.c_str(), {forced, flags, nullptr}, out, err);
  std::string fatal = testing::internal::GetCapturedStderr();
  fclose(out);
  fclose(err);
  e.out = testkit::read_file(outPath);
  e.err = testkit::read_file(errPath) + fatal;
  remove(outPath.c_str());
  remove(errPath.c_str());
  return e;
}

TEST(Dump, ConvertedInputs) {
  const std::string def = "LIBRARY demo.dll\nEXPORTS\n  Alpha @5\n  Beta = BetaImpl\n";
  const std::string body = " signature:fb0002fb modname:DEMO.DLL\nLIBRARY DEMO\nEXPORTS\n";
  std::string stem = testkit::test_stem();
  struct Case {
    const char *name;
    std::string file;
    OpenReaderFn forced;
    int flags, status;
    std::string out, err;
  };
  std::vector<Case> cases = {
      {"a DEF file by its extension", stem + ".def", nullptr, 0, 0,
       "; eio:" + stem + ".def(" + stem + ")" + body + "    Alpha ; @5\n    Beta = BetaImpl\n", ""},
      {"-f marks the ordinal as the link", stem + ".def", nullptr, READER_PREFER_ORDINAL, 0,
       "; eio:" + stem + ".def(" + stem + ")" + body + "    Alpha @5\n    Beta = BetaImpl\n", ""},
      {"-i: the second name is the symbol", stem + ".def", nullptr, READER_INTERNAL_NAMES, 0,
       "; eio:" + stem + ".def(" + stem + ")" + body + "    Alpha ; @5\n    BetaImpl\n", ""},
      {"a kind forced over the extension", stem + ".txt", openDefReader, 0, 0,
       "; eio:" + stem + ".txt(" + stem + ")" + body + "    Alpha ; @5\n    Beta = BetaImpl\n", ""},
      {"no kind", stem + ".txt", nullptr, 0, 1, "",
       std::string(programName) + ": error: " + stem +
           ".txt: unrecognized input file type, specify -d, -o, -p, or -l\n"},
      {"the wrong kind forced: the reader's fatal error", stem + ".def", openPeReader, 0, 2, "",
       std::string(programName) + ": fatal error: " + stem + ".def: unrecognized file format\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testkit::write_file(c.file, def);
    Exports e = list_exports(c.file, c.forced, c.flags);
    remove(c.file.c_str());
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.out, c.out);
    EXPECT_EQ(e.err, c.err);
  }
}

// An import object stays itself: listed as it is, whatever its name says.
TEST(Dump, ImportObjectNamedLikeAnInput) {
  std::string path = testkit::test_stem() + ".dll";
  write_object(path, "demo.dll", SAMPLE);
  Exports e = list_exports(path, nullptr, 0);
  remove(path.c_str());
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out.substr(0, e.out.find('\n')), "; eio:" + path + " signature:fb0002fb modname:DEMO.DLL");
  EXPECT_EQ(e.err, "");
}

}  // namespace
