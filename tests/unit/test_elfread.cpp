// The ELF reader.

#include <cstring>
#include <string>
#include <vector>

#include "elf_test_object.h"
#include "elfread.h"
#include "elfutil.h"
#include "le.h"
#include "xmem.h"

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
    elftest::addSym(syms, names.add("second"), STB_WEAK, STT_FUNC, 1, 0x20, 8, entsize);
    elftest::addSym(syms, names.add("third"), STB_LOCAL, 0, SHN_ABS, 0x30, 0, entsize);
    text = o.add(".text", SHT_PROGBITS, textBytes);
    symtab = o.add(".symtab", SHT_SYMTAB, syms, 3, entsize);
    strtab = o.add(".strtab", SHT_STRTAB, names.bytes);
  }
};

void expectSymbols(elf_symtab *st) {
  ASSERT_NE(st, nullptr);
  ASSERT_EQ(symtab_count(st), 4u);
  const Elf64_Sym *z = symtab_get(st, 0);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->st_name, 0u);
  EXPECT_EQ(z->st_info, 0);
  const Elf64_Sym *s1 = symtab_get(st, 1);
  EXPECT_STREQ(strtab_get(st->strtab, s1->st_name), "first");
  EXPECT_EQ(s1->st_info, (STB_GLOBAL << 4) | STT_FUNC);
  EXPECT_EQ(s1->st_shndx, 1);
  EXPECT_EQ(s1->st_value, 0x10u);
  EXPECT_EQ(s1->st_size, 4u);
  const Elf64_Sym *s2 = symtab_get(st, 2);
  EXPECT_STREQ(strtab_get(st->strtab, s2->st_name), "second");
  EXPECT_EQ(s2->st_value, 0x20u);
  EXPECT_EQ(s2->st_size, 8u);
  const Elf64_Sym *s3 = symtab_get(st, 3);
  EXPECT_STREQ(strtab_get(st->strtab, s3->st_name), "third");
  EXPECT_EQ(s3->st_shndx, SHN_ABS);
  EXPECT_EQ(s3->st_value, 0x30u);
  EXPECT_EQ(symtab_get(st, 4), nullptr);
}

TEST(ElfRead, OpensAndLoads) {
  Fixture f;
  ObjectBytes ts(f.o.build());
  elf_file *ef = elfread_open(ts.span);
  ASSERT_NE(ef, nullptr);
  EXPECT_EQ(elf_section_count(ef), 5);
  EXPECT_EQ(elf_find_section(ef, ".text"), f.text);
  EXPECT_EQ(elf_find_section(ef, ".symtab"), f.symtab);
  EXPECT_EQ(elf_find_section(ef, ".shstrtab"), 4);
  EXPECT_EQ(elf_find_section(ef, ".nothing"), 0);
  EXPECT_EQ(elf_section(ef, 5), nullptr);

  uint8_t *d = elfread_section_data(ef, f.text);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(0, memcmp(d, f.textBytes.data(), f.textBytes.size()));
  xfree(d);
  EXPECT_EQ(elfread_section_data(ef, 5), nullptr);

  elf_strtab *st = elfread_strtab(ef, f.strtab);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->shndx, f.strtab);
  EXPECT_EQ(st->ef, ef);
  EXPECT_STREQ(strtab_get(st, 1), "first");
  elfread_free_strtab(st);
  EXPECT_EQ(elfread_strtab(ef, f.text), nullptr);  // not SHT_STRTAB
  EXPECT_EQ(elfread_strtab(ef, 9), nullptr);

  elf_symtab *sy = elfread_symtab(ef, f.symtab, nullptr);
  expectSymbols(sy);
  EXPECT_EQ(sy->shndx, f.symtab);
  EXPECT_EQ(sy->ef, ef);
  EXPECT_EQ(sy->strtab->shndx, f.strtab);
  elfread_free_symtab(sy);
  elfread_close(ef);
}

// An object that starts at byte 68 of a file reads everything relative to 68.
TEST(ElfRead, ObjectAtOffset68) {
  Fixture f;
  std::vector<uint8_t> bytes(68, 0xAB);
  std::vector<uint8_t> obj = f.o.build();
  bytes.insert(bytes.end(), obj.begin(), obj.end());
  ObjectBytes ts(bytes);
  EXPECT_EQ(elfread_open(ts.span), nullptr);  // byte 0 is no object
  elf_file *ef = elfread_open(ts.span.sub(68, ts.span.size - 68));
  ASSERT_NE(ef, nullptr);
  EXPECT_EQ(elf_section_count(ef), 5);
  EXPECT_EQ(elf_find_section(ef, ".strtab"), f.strtab);
  uint8_t *d = elfread_section_data(ef, f.text);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(0, memcmp(d, f.textBytes.data(), f.textBytes.size()));
  xfree(d);
  elf_symtab *sy = elfread_symtab(ef, f.symtab, nullptr);
  expectSymbols(sy);
  elfread_free_symtab(sy);
  elfread_close(ef);
  EXPECT_EQ(elfread_open(ts.span.sub(67, ts.span.size - 67)), nullptr);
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
    elf_file *ef = elfread_open(ts.span);
    ASSERT_NE(ef, nullptr);
    elf_symtab *sy = elfread_symtab(ef, f.symtab, nullptr);
    if (r.loads) {
      expectSymbols(sy);  // packed 24-byte entries, the same symbols
      elfread_free_symtab(sy);
    } else {
      EXPECT_EQ(sy, nullptr) << r.entsize;
    }
    elfread_close(ef);
  }
}

TEST(ElfRead, SizeNotAMultipleOfEntsize) {
  Fixture f;
  f.o.sections[f.symtab].data.resize(4 * SYM_SIZE + 5);
  ObjectBytes ts(f.o.build());
  elf_file *ef = elfread_open(ts.span);
  ASSERT_NE(ef, nullptr);
  EXPECT_EQ(elfread_symtab(ef, f.symtab, nullptr), nullptr);
  elfread_close(ef);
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
  elf_file *ef = elfread_open(ts.span);
  ASSERT_NE(ef, nullptr);
  EXPECT_EQ(elfread_symtab(ef, nonzero, nullptr), nullptr);
  EXPECT_EQ(elfread_symtab(ef, empty, nullptr), nullptr);
  EXPECT_EQ(elfread_symtab(ef, linkText, nullptr), nullptr);
  EXPECT_EQ(elfread_symtab(ef, linkFar, nullptr), nullptr);
  EXPECT_EQ(elfread_symtab(ef, note, nullptr), nullptr);
  EXPECT_EQ(elfread_symtab(ef, 200, nullptr), nullptr);
  for (uint16_t ok : {dyn, prog}) {
    elf_symtab *sy = elfread_symtab(ef, ok, nullptr);
    ASSERT_NE(sy, nullptr) << ok;
    EXPECT_EQ(symtab_count(sy), 1u);
    elfread_free_symtab(sy);
  }
  // A caller's string table is borrowed, whatever the outcome: used when it
  // is the linked one, and still the caller's to free after the symbol
  // table is gone or refused (ASan would see a leak or a double free).
  elf_strtab *linked = elfread_strtab(ef, f.strtab);
  elf_strtab *unlinked = elfread_strtab(ef, other);
  elf_symtab *sy = elfread_symtab(ef, f.symtab, linked);
  expectSymbols(sy);
  EXPECT_EQ(sy->strtab, linked);
  elfread_free_symtab(sy);
  EXPECT_EQ(elfread_symtab(ef, f.symtab, unlinked), nullptr);
  EXPECT_EQ(elfread_symtab(ef, nonzero, linked), nullptr);
  sy = elfread_symtab(ef, f.symtab, linked);  // usable again: never freed by a symbol table
  expectSymbols(sy);
  elfread_free_symtab(sy);
  elfread_free_strtab(linked);
  elfread_free_strtab(unlinked);
  elfread_close(ef);
}

TEST(ElfRead, StrtabMustStartWithNul) {
  ElfTestObject o;
  uint16_t s = o.add(".strtab", SHT_STRTAB, {'x', 0});
  uint16_t e = o.add(".empty", SHT_STRTAB, {});
  ObjectBytes ts(o.build());
  elf_file *ef = elfread_open(ts.span);
  ASSERT_NE(ef, nullptr);
  EXPECT_EQ(elfread_strtab(ef, s), nullptr);
  EXPECT_EQ(elfread_strtab(ef, e), nullptr);
  uint8_t *d = elfread_section_data(ef, e);  // an empty section still yields a buffer
  EXPECT_NE(d, nullptr);
  xfree(d);
  elfread_close(ef);
}

TEST(ElfRead, HeaderCases) {
  // Not ELF, too short.
  {
    ObjectBytes ts(std::vector<uint8_t>{0x7F, 'E', 'L', 'F', 2, 1});
    EXPECT_EQ(elfread_open(ts.span), nullptr);
  }
  {
    std::vector<uint8_t> b = Fixture().o.build();
    b[3] = 'G';
    ObjectBytes ts(b);
    EXPECT_EQ(elfread_open(ts.span), nullptr);
  }
  // ELFCLASS32 is still read with the ELF64 layout.
  {
    Fixture f;
    f.o.elfClass = 1;
    ObjectBytes ts(f.o.build());
    elf_file *ef = elfread_open(ts.span);
    ASSERT_NE(ef, nullptr);
    EXPECT_EQ(elf_find_section(ef, ".symtab"), f.symtab);
    elfread_close(ef);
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
    elf_file *ef = elfread_open(ts.span);
    ASSERT_NE(ef, nullptr);
    EXPECT_EQ(elf_section_count(ef), 0);
    EXPECT_EQ(elf_section(ef, 0), nullptr);
    EXPECT_EQ(elf_find_section(ef, ".text"), 0);
    EXPECT_EQ(elfread_section_data(ef, 0), nullptr);
    elfread_close(ef);
  }
  // e_shnum 0, e_shstrndx 1: does not open.
  elftest::setShstrndx(b, 1);
  {
    ObjectBytes ts(b);
    EXPECT_EQ(elfread_open(ts.span), nullptr);
  }
  // e_shnum 0 and e_shoff 0 is fine.
  elftest::setShstrndx(b, 0);
  elftest::setShoff(b, 0);
  {
    ObjectBytes ts(b);
    elf_file *ef = elfread_open(ts.span);
    EXPECT_NE(ef, nullptr);
    elfread_close(ef);
  }
}

TEST(ElfRead, ShstrndxCases) {
  Fixture f;
  std::vector<uint8_t> b = f.o.build();
  // e_shstrndx 0: opens, finds nothing by name.
  elftest::setShstrndx(b, 0);
  {
    ObjectBytes ts(b);
    elf_file *ef = elfread_open(ts.span);
    ASSERT_NE(ef, nullptr);
    EXPECT_EQ(elf_section_count(ef), 5);
    EXPECT_EQ(elf_find_section(ef, ".text"), 0);
    elfread_close(ef);
  }
  // Beyond e_shnum, or a table that does not start with NUL (.text): no open.
  for (uint16_t idx : {uint16_t(5), uint16_t(0xFFFF), f.text}) {
    elftest::setShstrndx(b, idx);
    ObjectBytes ts(b);
    EXPECT_EQ(elfread_open(ts.span), nullptr) << idx;
  }
  // Its type is not examined: .strtab works as a section-name table too.
  elftest::setShstrndx(b, f.strtab);
  {
    ObjectBytes ts(b);
    elf_file *ef = elfread_open(ts.span);
    ASSERT_NE(ef, nullptr);
    EXPECT_EQ(ef->shstrtab.shndx, f.strtab);
    elfread_close(ef);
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
      {0x80000000ull, 1},          // past the 2 GiB the reader takes
      {f.o.shoff, 0xFFFF},         // 4 MiB of headers that are not there
  };
  for (const Row &r : rows) {
    std::vector<uint8_t> c = b;
    elftest::setShoff(c, r.shoff);
    elftest::setShnum(c, r.shnum);
    elftest::setShstrndx(c, 0);
    ObjectBytes ts(c);
    EXPECT_EQ(elfread_open(ts.span), nullptr) << r.shoff << " " << r.shnum;
  }
}

// Forged sizes and offsets are refused without wrapping or allocating them.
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
    elf_file *ef = elfread_open(ts.span);
    ASSERT_NE(ef, nullptr);
    EXPECT_EQ(elfread_section_data(ef, f.text), nullptr) << r.offset << " " << r.size;
    EXPECT_EQ(elfread_strtab(ef, f.strtab), nullptr);
    EXPECT_EQ(elfread_symtab(ef, f.symtab, nullptr), nullptr);
    elfread_close(ef);
  }
}

TEST(ElfRead, ReadIsExact) {
  std::vector<uint8_t> bytes(100);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i);
  ObjectBytes ts(bytes);
  elf_file *ef = elf_file_new(ts.span);
  uint8_t buf[16];
  memset(buf, 0xCC, sizeof buf);
  EXPECT_EQ(elfread_read(ef, 10, buf, 8), buf);
  for (int i = 0; i < 8; i++) EXPECT_EQ(buf[i], 10 + i);
  for (int i = 8; i < 16; i++) EXPECT_EQ(buf[i], 0xCC);  // not a byte more
  EXPECT_EQ(elfread_read(ef, 95, buf, 8), nullptr);      // short read
  EXPECT_EQ(elfread_read(ef, 100, buf, 0), buf);
  EXPECT_EQ(elfread_read(ef, -1, buf, 1), nullptr);
  EXPECT_EQ(elfread_read(ef, 0, buf, 0xFFFFFFFFFFFFFFFFull), nullptr);
  EXPECT_EQ(elfread_read(ef, 0x7FFFFFFF, buf, 2), nullptr);
  elf_file_free(ef);
}

}  // namespace
