// The ELF reader.

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "diag.h"
#include "elf_test_object.h"
#include "elfread.h"
#include "elfutil.h"
#include "le.h"

#include <gtest/gtest.h>

using elftest::ElfTestObject;
using elftest::ObjectBytes;

namespace {

// An object with .text, .symtab (entries of the given size), .strtab.
struct Fixture {
  ElfTestObject o;
  uint16_t text, symtab, strtab;
  std::vector<uint8_t> textBytes{'c', 'o', 'd', 'e', 0x90, 0xC3};
  explicit Fixture(uint64_t entsize = SYM_SIZE) {
    elftest::StrTab names;
    std::vector<uint8_t> syms;
    elftest::addSym(syms, 0, 0, 0, 0, 0, 0, entsize, 0);
    elftest::addSym(syms, names.add("first"), STB_GLOBAL, STT_FUNC, 1, 0x10, 4, entsize);
    elftest::addSym(syms, names.add("second"), elftest::STB_WEAK, STT_FUNC, 1, 0x20, 8, entsize);
    elftest::addSym(syms, names.add("third"), elftest::STB_LOCAL, 0, elftest::SHN_ABS, 0x30, 0, entsize);
    text = o.add(".text", SHT_PROGBITS, textBytes);
    symtab = o.add(".symtab", SHT_SYMTAB, syms, 3, entsize);
    strtab = o.add(".strtab", SHT_STRTAB, names.bytes);
  }
};

const char *const STRTAB = "object's string table cannot be read";
const char *const SYMTAB = "object's symbol table cannot be read";

// What a refused read prints: the line inputError writes on the stream of
// the DiagStream in force, here a file of its own, checked to end the read
// with status 1.  Empty when the read is not refused.
std::string refusal(const std::function<void()> &read) {
  FILE *err = tmpfile();
  EXPECT_NE(err, nullptr);
  {
    DiagStream to(err);
    try {
      read();
    } catch (const FatalError &e) {
      EXPECT_EQ(e.status, 1);
    }
  }
  std::string text;
  rewind(err);
  for (int c; (c = getc(err)) != EOF;) text += static_cast<char>(c);
  fclose(err);
  return text;
}

std::string line(const std::string &msg) { return std::string(programName) + ": error: " + msg + "\n"; }

// The fixture's symbols, their names read through the string table the
// caller found, as the listing reads them.
void expectSymbols(const ElfSymbolTable &st, const ElfStringTable &names) {
  ASSERT_EQ(st.count(), 4u);
  Elf64_Sym z = st.symbol(0);
  EXPECT_EQ(z.st_name, 0u);
  EXPECT_EQ(z.st_info, 0);
  Elf64_Sym s1 = st.symbol(1);
  EXPECT_EQ(names.get(s1.st_name), "first");
  EXPECT_EQ(s1.st_info, (STB_GLOBAL << 4) | STT_FUNC);
  EXPECT_EQ(s1.st_shndx, 1);
  EXPECT_EQ(s1.st_value, 0x10u);
  EXPECT_EQ(s1.st_size, 4u);
  Elf64_Sym s2 = st.symbol(2);
  EXPECT_EQ(names.get(s2.st_name), "second");
  EXPECT_EQ(s2.st_value, 0x20u);
  EXPECT_EQ(s2.st_size, 8u);
  Elf64_Sym s3 = st.symbol(3);
  EXPECT_EQ(names.get(s3.st_name), "third");
  EXPECT_EQ(s3.st_shndx, elftest::SHN_ABS);
  EXPECT_EQ(s3.st_value, 0x30u);
}

TEST(ElfRead, OpensAndLoads) {
  Fixture f;
  ObjectBytes ts(f.o.build());
  ASSERT_TRUE(ElfFile::isObject(ts.span));
  ElfFile ef(ts.span);
  EXPECT_EQ(ef.sectionCount(), 5);
  EXPECT_EQ(ef.findSection(".text"), f.text);
  EXPECT_EQ(ef.findSection(".symtab"), f.symtab);
  EXPECT_EQ(ef.findSection(".shstrtab"), 4);
  EXPECT_EQ(ef.findSection(".nothing"), 0);
  EXPECT_EQ(ef.findSection(""), 0);  // the null section is never found

  // A section's bytes where they lie, exactly sh_size of them.
  Span d = ef.contents(f.text);
  EXPECT_EQ(d.data, ts.span.data + ef.section(f.text).sh_offset);
  ASSERT_EQ(d.size, f.textBytes.size());
  EXPECT_EQ(0, memcmp(d.data, f.textBytes.data(), f.textBytes.size()));
  EXPECT_EQ(refusal([&] { ef.contents(5); }), line("object's section 5 cannot be read"));

  ElfStringTable st = ef.stringTable(f.strtab);
  EXPECT_EQ(st.index(), f.strtab);
  EXPECT_EQ(st.get(1), "first");
  EXPECT_EQ(st.get(0), "");
  EXPECT_EQ(refusal([&] { ef.stringTable(f.text); }), line(STRTAB));  // not SHT_STRTAB
  EXPECT_EQ(refusal([&] { ef.stringTable(9); }), line(STRTAB));

  ElfSymbolTable sy = ef.symbolTable(f.symtab);
  expectSymbols(sy, st);
}

// A refusal names the file of the DiagFile in force, as the listing words it.
TEST(ElfRead, RefusalNamesTheFile) {
  Fixture f;
  ObjectBytes ts(f.o.build());
  ElfFile ef(ts.span);
  DiagFile about("lib.a(member)");
  EXPECT_EQ(refusal([&] { ef.stringTable(f.text); }), line(std::string("lib.a(member): ") + STRTAB));
  EXPECT_EQ(refusal([&] { ElfFile(ts.span.sub(1, ts.span.size - 1)); }), line("lib.a(member): not a valid ELF file?"));
}

// An object that starts at byte 68 of a file reads everything relative to 68.
TEST(ElfRead, ObjectAtOffset68) {
  Fixture f;
  std::vector<uint8_t> bytes(68, 0xAB);
  std::vector<uint8_t> obj = f.o.build();
  bytes.insert(bytes.end(), obj.begin(), obj.end());
  ObjectBytes ts(bytes);
  EXPECT_FALSE(ElfFile::isObject(ts.span));  // byte 0 is no object
  EXPECT_EQ(refusal([&] { ElfFile(ts.span); }), line("not a valid ELF file?"));
  Span member = ts.span.sub(68, ts.span.size - 68);
  ASSERT_TRUE(ElfFile::isObject(member));
  ElfFile ef(member);
  EXPECT_EQ(ef.sectionCount(), 5);
  EXPECT_EQ(ef.findSection(".strtab"), f.strtab);
  Span d = ef.contents(f.text);
  ASSERT_EQ(d.size, f.textBytes.size());
  EXPECT_EQ(0, memcmp(d.data, f.textBytes.data(), f.textBytes.size()));
  expectSymbols(ef.symbolTable(f.symtab), ef.stringTable(f.strtab));
  EXPECT_FALSE(ElfFile::isObject(ts.span.sub(67, ts.span.size - 67)));
}

TEST(ElfRead, EntsizeTable) {
  struct Row {
    uint64_t entsize;
    bool loads;
  } rows[] = {{24, true}, {32, true}, {40, true}, {0, false}, {16, false}, {23, false}};
  for (const Row &r : rows) {
    Fixture f(r.entsize == 0 ? 24 : r.entsize);
    f.o.sections[f.symtab].entsize = r.entsize;
    ObjectBytes ts(f.o.build());
    ElfFile ef(ts.span);
    if (r.loads)
      expectSymbols(ef.symbolTable(f.symtab), ef.stringTable(f.strtab));  // entries r.entsize apart, the same symbols
    else
      EXPECT_EQ(refusal([&] { ef.symbolTable(f.symtab); }), line(SYMTAB)) << r.entsize;
  }
}

TEST(ElfRead, SizeNotAMultipleOfEntsize) {
  Fixture f;
  f.o.sections[f.symtab].data.resize(4 * SYM_SIZE + 5);
  ObjectBytes ts(f.o.build());
  ElfFile ef(ts.span);
  EXPECT_EQ(refusal([&] { ef.symbolTable(f.symtab); }), line(SYMTAB));
}

TEST(ElfRead, SymtabRules) {
  Fixture f;
  // A second table whose entry 0 is not zero, one with no entries, one whose
  // sh_link is not a string table, and a note that is no symbol table.
  std::vector<uint8_t> bad;
  elftest::addSym(bad, 1, 0, 0, 0);
  uint16_t nonzero = f.o.add(".bad", SHT_SYMTAB, bad, 3, SYM_SIZE);
  uint16_t empty = f.o.add(".empty", SHT_SYMTAB, {}, 3, SYM_SIZE);
  std::vector<uint8_t> good;
  elftest::addSym(good, 0, 0, 0, 0);
  uint16_t linkText = f.o.add(".linktext", SHT_SYMTAB, good, 1, SYM_SIZE);
  uint16_t linkFar = f.o.add(".linkfar", SHT_SYMTAB, good, 0x10003, SYM_SIZE);
  uint16_t dyn = f.o.add(".dyn", SHT_DYNSYM, good, 3, SYM_SIZE);
  uint16_t prog = f.o.add(".prog", SHT_PROGBITS, good, 3, SYM_SIZE);
  uint16_t note = f.o.add(".note", 7, good, 3, SYM_SIZE);
  uint16_t other = f.o.add(".other", SHT_STRTAB, {0, 'o', 0});
  ObjectBytes ts(f.o.build());
  ElfFile ef(ts.span);
  for (uint16_t index : {nonzero, empty, linkText, linkFar, note, uint16_t(200)})
    EXPECT_EQ(refusal([&] { ef.symbolTable(index); }), line(SYMTAB)) << index;
  for (uint16_t ok : {dyn, prog}) EXPECT_EQ(ef.symbolTable(ok).count(), 1u) << ok;
  // A caller's string table is used when it is the linked one, and refused
  // when it is another.
  ElfStringTable linked = ef.stringTable(f.strtab);
  ElfStringTable unlinked = ef.stringTable(other);
  ElfSymbolTable sy = ef.symbolTable(f.symtab, linked);
  expectSymbols(sy, linked);
  EXPECT_EQ(refusal([&] { ef.symbolTable(f.symtab, unlinked); }), line(SYMTAB));
  EXPECT_EQ(refusal([&] { ef.symbolTable(f.symtab, ElfStringTable()); }), line(SYMTAB));
  EXPECT_EQ(refusal([&] { ef.symbolTable(nonzero, linked); }), line(SYMTAB));
}

TEST(ElfRead, StrtabMustStartWithNul) {
  ElfTestObject o;
  uint16_t s = o.add(".strtab", SHT_STRTAB, {'x', 0});
  uint16_t e = o.add(".empty", SHT_STRTAB, {});
  ObjectBytes ts(o.build());
  ElfFile ef(ts.span);
  EXPECT_EQ(refusal([&] { ef.stringTable(s); }), line(STRTAB));
  EXPECT_EQ(refusal([&] { ef.stringTable(e); }), line(STRTAB));
  EXPECT_EQ(ef.contents(e).size, 0u);  // an empty section is read as no bytes
}

// A string runs to its NUL, or to the table's end in a table that does not
// end with one, never into the bytes after it; an offset past the end is
// outside.
TEST(ElfRead, StringTableEnds) {
  ElfTestObject o;
  uint16_t s = o.add(".strtab", SHT_STRTAB, {0, 'a', 'b', 0, 'c', 'd', 'e', 'f'});
  o.add(".next", SHT_PROGBITS, {'X', 'Y', 0});  // laid out right after it
  ObjectBytes ts(o.build());
  ElfFile ef(ts.span);
  ElfStringTable st = ef.stringTable(s);
  EXPECT_EQ(st.get(1), "ab");
  EXPECT_EQ(st.get(4), "cdef");
  EXPECT_EQ(st.get(7), "f");
  EXPECT_TRUE(st.contains(7));
  EXPECT_FALSE(st.contains(8));
  EXPECT_FALSE(st.contains(0xFFFFFFFF));
  EXPECT_FALSE(ElfStringTable().contains(0));
}

TEST(ElfRead, HeaderCases) {
  // Not ELF, too short.
  {
    ObjectBytes ts(std::vector<uint8_t>{0x7F, 'E', 'L', 'F', 2, 1});
    EXPECT_FALSE(ElfFile::isObject(ts.span));
  }
  {
    std::vector<uint8_t> b = Fixture().o.build();
    b[3] = 'G';
    ObjectBytes ts(b);
    EXPECT_FALSE(ElfFile::isObject(ts.span));
  }
  // ELFCLASS32 is still read with the ELF64 layout.
  {
    Fixture f;
    f.o.elfClass = 1;
    ObjectBytes ts(f.o.build());
    ASSERT_TRUE(ElfFile::isObject(ts.span));
    EXPECT_EQ(ElfFile(ts.span).findSection(".symtab"), f.symtab);
  }
}

TEST(ElfRead, ShnumZero) {
  Fixture f;
  std::vector<uint8_t> b = f.o.build();
  // e_shnum 0, e_shstrndx 0: opens, no sections, nothing found.
  elftest::setShnum(b, 0);
  elftest::setShstrndx(b, 0);
  {
    ObjectBytes ts(b);
    ASSERT_TRUE(ElfFile::isObject(ts.span));
    ElfFile ef(ts.span);
    EXPECT_EQ(ef.sectionCount(), 0);
    EXPECT_EQ(ef.findSection(".text"), 0);
    EXPECT_EQ(refusal([&] { ef.contents(0); }), line("object's section 0 cannot be read"));
  }
  // e_shnum 0, e_shstrndx 1: does not open.
  elftest::setShstrndx(b, 1);
  {
    ObjectBytes ts(b);
    EXPECT_FALSE(ElfFile::isObject(ts.span));
  }
  // e_shnum 0 and e_shoff 0 is fine.
  elftest::setShstrndx(b, 0);
  elftest::setShoff(b, 0);
  {
    ObjectBytes ts(b);
    EXPECT_TRUE(ElfFile::isObject(ts.span));
  }
}

TEST(ElfRead, ShstrndxCases) {
  Fixture f;
  std::vector<uint8_t> b = f.o.build();
  // e_shstrndx 0: opens, finds nothing by name.
  elftest::setShstrndx(b, 0);
  {
    ObjectBytes ts(b);
    ElfFile ef(ts.span);
    EXPECT_EQ(ef.sectionCount(), 5);
    EXPECT_EQ(ef.findSection(".text"), 0);
    EXPECT_EQ(ef.findSection(""), 0);
  }
  // Beyond e_shnum, or a table that does not start with NUL (.text): no open.
  for (uint16_t idx : {uint16_t(5), uint16_t(0xFFFF), f.text}) {
    elftest::setShstrndx(b, idx);
    ObjectBytes ts(b);
    EXPECT_FALSE(ElfFile::isObject(ts.span)) << idx;
  }
  // Its type is not examined: .strtab works as a section-name table too.
  elftest::setShstrndx(b, f.strtab);
  {
    ObjectBytes ts(b);
    ElfFile ef(ts.span);
    // A section is found by the name its sh_name gives in .strtab.
    ElfStringTable names = ef.stringTable(f.strtab);
    uint32_t at = ef.section(f.text).sh_name;
    ASSERT_TRUE(names.contains(at));
    EXPECT_EQ(ef.findSection(std::string(names.get(at)).c_str()), f.text);
    EXPECT_EQ(ef.findSection(".text"), 0);
  }
}

TEST(ElfRead, SectionHeadersOutOfReach) {
  Fixture f;
  std::vector<uint8_t> b = f.o.build();
  struct Row {
    uint64_t shoff;
    uint16_t shnum;
  } rows[] = {
      {0, 5},                      // e_shnum not 0 with e_shoff 0
      {f.o.shoff + 1, 5},          // the last header is cut short
      {f.o.shoff, 6},              // one header more than the file holds
      {0xFFFFFFFFFFFFFFC0ull, 5},  // wraps when added to the base
      {0x7FFFFFFFFFFFFFFFull, 1},  //
      {0x80000000ull, 1},          // past the end of a small object
      {f.o.shoff, 0xFFFF},         // 4 MiB of headers that are not there
  };
  for (const Row &r : rows) {
    std::vector<uint8_t> c = b;
    elftest::setShoff(c, r.shoff);
    elftest::setShnum(c, r.shnum);
    elftest::setShstrndx(c, 0);
    ObjectBytes ts(c);
    EXPECT_FALSE(ElfFile::isObject(ts.span)) << r.shoff << " " << r.shnum;
  }
}

// Forged sizes and offsets are refused without wrapping or reaching past
// the object.
TEST(ElfRead, ForgedSectionSizes) {
  struct Row {
    uint64_t offset;
    uint64_t size;
  } rows[] = {
      {64, 0xFFFFFFFFFFFFFFFFull}, {64, 0x7FFFFFFF}, {64, 0x100000000ull},  {0xFFFFFFFFFFFFFFFFull, 1},
      {0xFFFFFFFFFFFFFFF0ull, 32}, {64, 100000},     {0x7FFFFFF0ull, 0x20},
  };
  for (const Row &r : rows) {
    Fixture f;
    f.o.sections[f.text].forceOffset = true;
    f.o.sections[f.text].offset = r.offset;
    f.o.sections[f.text].forceSize = true;
    f.o.sections[f.text].size = r.size;
    f.o.sections[f.strtab].forceSize = true;
    f.o.sections[f.strtab].size = r.size;
    f.o.sections[f.strtab].forceOffset = true;
    f.o.sections[f.strtab].offset = r.offset;
    ObjectBytes ts(f.o.build());
    ElfFile ef(ts.span);
    EXPECT_EQ(refusal([&] { ef.contents(f.text); }), line("object's .text section cannot be read"))
        << r.offset << " " << r.size;
    EXPECT_EQ(refusal([&] { ef.stringTable(f.strtab); }), line(STRTAB));
    EXPECT_EQ(refusal([&] { ef.symbolTable(f.symtab); }), line(SYMTAB));
  }
}

// The bounds every read rests on: the n bytes at an offset lie inside the
// span, exactly, without wrapping.
TEST(ElfRead, SpanBoundsAreExact) {
  std::vector<uint8_t> bytes(100);
  Span s{bytes.data(), bytes.size()};
  EXPECT_TRUE(s.has(10, 8));
  EXPECT_TRUE(s.has(92, 8));
  EXPECT_FALSE(s.has(95, 8));  // a short read
  EXPECT_TRUE(s.has(100, 0));
  EXPECT_FALSE(s.has(101, 0));
  EXPECT_FALSE(s.has(static_cast<uint64_t>(-1), 1));
  EXPECT_FALSE(s.has(0, 0xFFFFFFFFFFFFFFFFull));
  EXPECT_FALSE(s.has(0x7FFFFFFF, 2));
}

}  // namespace
