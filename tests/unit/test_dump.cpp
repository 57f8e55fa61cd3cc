// The -x listing of import objects written by the import-object writer, some
// of them patched afterwards where the writer cannot produce the case (the
// older signature, a symbol past the table, damaged sections).
#include <cctype>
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

// Names that the DEF reader would read otherwise are quoted, an import
// name with a dot follows "==", and a module keeps an extension other than
// .DLL.
TEST(Dump, NamesAndModulesAsTheDefReaderReadsThem) {
  struct Case {
    const char *name, *module;
    std::vector<Import> imports;
    const char *out;
  };
  std::vector<Case> cases = {
      {"blanks, ';', '=', ',' and an empty import name's absence",
       "m.dll",
       {{0, 0, "my func", nullptr}, {0, 0, "a;b", "c=d"}, {0, 0, "x,y", "tab\there"}},
       "LIBRARY M\nEXPORTS\n    \"my func\"\n    \"a;b\" = \"c=d\"\n    \"x,y\" = \"tab\there\"\n"},
      {"'@' and quotes at the start; inside a name they are its own",
       "m.dll",
       {{0, 0, "@fast@8", nullptr}, {0, 0, "\"q\"", "'s'"}, {0, 0, "in\"side", "it's"}, {0, 0, "_Sleep@4", nullptr}},
       "LIBRARY M\nEXPORTS\n    \"@fast@8\"\n    '\"q\"' = \"'s'\"\n    in\"side = it's\n    _Sleep@4\n"},
      {"keywords in any case",
       "m.dll",
       {{0, 0, "DATA", "noname"},
        {0, 0, "Exports", "PRIVATE"},
        {0, 0, "HeapSize", "constant"},
        {0, 0, "Datum", nullptr}},
       "LIBRARY M\nEXPORTS\n    \"DATA\" = \"noname\"\n    \"Exports\" = \"PRIVATE\"\n    \"HeapSize\" = \"constant\"\n"
       "    Datum\n"},
      {"an import name with a dot, which '=' would make a forwarder",
       "m.dll",
       {{0, 0, "alias", "real.name"}, {1, 7, "byOrd", "x.y"}, {0, 0, "dotted.sym", "plain"}},
       "LIBRARY M\nEXPORTS\n    alias == real.name\n    byOrd == x.y @7\n    dotted.sym = plain\n"},
      {"a module of another extension", "classpnp.sys", {}, "LIBRARY CLASSPNP.SYS\nEXPORTS\n"},
      {"an .EXE", "app.exe", {}, "LIBRARY APP.EXE\nEXPORTS\n"},
      {".DLL after an extension of its own", "x.sys.dll", {}, "LIBRARY X.SYS.DLL\nEXPORTS\n"},
      {".DLL after a bare dot", "x..dll", {}, "LIBRARY X..DLL\nEXPORTS\n"},
      {".DLL alone", ".dll", {}, "LIBRARY .DLL\nEXPORTS\n"},
      {".DLL after a folder", "dir\\.dll", {}, "LIBRARY DIR\\.DLL\nEXPORTS\n"},
      {"a module quoted", "my lib.dll", {}, "LIBRARY \"MY LIB\"\nEXPORTS\n"},
      {"a module spelled as a keyword", "exports.dll", {}, "LIBRARY \"EXPORTS\"\nEXPORTS\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Listed l = list(testkit::test_stem() + ".o", c.module, c.imports);
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.out, c.out);
    EXPECT_EQ(l.err, "");
  }
}

// The listing fed to the DEF reader with -f lists the same again.  Every
// byte (but NUL, which no name holds) at the start, inside and at the end
// of a symbol and of an import name with and without a dot, each keyword
// in three cases, as symbol and as import name; links by ordinal and
// import names.
TEST(Dump, ListingReadsBack) {
  std::vector<std::string> names;
  for (int b = 1; b < 256; b++) {
    if (b == '\n' || b == '\r') continue;  // no quoting carries them: below
    char c = (char)b;
    names.push_back(std::string(1, c) + "z");
    names.push_back(std::string("a") + c + "z");
    names.push_back(std::string("a") + c);
  }
  for (const char *w :
       {"LIBRARY", "NAME", "EXPORTS", "DATA", "NONAME", "PRIVATE", "CONSTANT", "DESCRIPTION", "VERSION", "STACKSIZE",
        "HEAPSIZE", "STUB", "CODE", "EXETYPE", "SUBSYSTEM", "SECTIONS", "SEGMENTS", "IMPORTS", "BASE"}) {
    std::string upper = w, lower = w, mixed = w;
    for (size_t i = 0; i < upper.size(); i++) {
      lower[i] = (char)tolower(upper[i]);
      if (i) mixed[i] = lower[i];
    }
    for (const std::string &k : {upper, lower, mixed}) names.push_back(k);
  }
  std::vector<std::string> imports;  // the import names, kept alive for the object
  for (size_t i = 0; i < names.size(); i++) imports.push_back(i % 2 ? names[i] + ".dot" : names[names.size() - 1 - i]);
  std::vector<Import> list_of;
  for (size_t i = 0; i < names.size(); i++)
    list_of.push_back({(uint16_t)(i % 3 == 0), (uint16_t)(i % 3 == 0 ? i + 1 : 0), names[i].c_str(),
                       i % 5 ? imports[i].c_str() : nullptr});
  Listed l = list(testkit::test_stem() + ".o", "x y.sys", list_of);
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(l.err, "");
  harness::Outcome back = harness::run_reader(openDefReader, l.out, READER_PREFER_ORDINAL);
  ASSERT_TRUE(back.ok) << back.err;
  EXPECT_EQ(back.listing.out, l.out);
}

// A line end, or both quote marks in a name that needs quoting, or no name
// at all: no DEF name carries it.  Listed within '"' all the same, and
// reported.
TEST(Dump, NamesNoQuotingCarries) {
  std::string path = testkit::test_stem() + ".o";
  Listed l =
      list(path, "m.dll",
           {{0, 0, "line\nend", nullptr}, {0, 0, "both \"'", nullptr}, {0, 0, "a\"b'c", nullptr}, {0, 0, "", nullptr}});
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.out, "LIBRARY M\nEXPORTS\n    \"line\nend\"\n    \"both \"'\"\n    a\"b'c\n    \"\"\n");
  std::string warn = std::string(programName) + ": warning: " + path + ": the name '";
  EXPECT_EQ(l.err, warn + "line\nend' cannot be written to read back from a DEF file\n" + warn +
                       "both \"'' cannot be written to read back from a DEF file\n" + warn +
                       "' cannot be written to read back from a DEF file\n");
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
