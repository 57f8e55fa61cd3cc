// Symbol collection.

#include <cstring>
#include <string>
#include <vector>

#include "elf_test_object.h"
#include "elfmisc.h"
#include "elfread.h"

#include <gtest/gtest.h>

using elftest::addSym;
using elftest::ElfTestObject;
using elftest::StrTab;
using elftest::TempStream;
using MiscSym::Linkage;
using MiscSym::SymWithLinkage;

// Found by argument-dependent lookup; internal to this test program.
namespace MiscSym {
static bool operator==(const SymWithLinkage &a, const SymWithLinkage &b) {
  return a.name == b.name && a.linkage == b.linkage;
}
static std::ostream &operator<<(std::ostream &os, const SymWithLinkage &s) {
  return os << "{" << s.name << ", " << static_cast<int>(s.linkage) << "}";
}
}  // namespace MiscSym

namespace {

std::vector<SymWithLinkage> collectFrom(const std::vector<uint8_t> &bytes, bool *ok, long at = 0) {
  TempStream ts(bytes);
  std::vector<SymWithLinkage> list;
  EXPECT_EQ(fseek(ts.fp, at, SEEK_SET), 0);
  *ok = MiscSym::collectSymbols(ts.fp, list);
  return list;
}

// The mixed table: every linkage rule in one object.
std::vector<uint8_t> mixedObject(uint16_t *firstSymtab = nullptr) {
  ElfTestObject o;
  StrTab n;
  std::vector<uint8_t> s;
  addSym(s, 0, 0, 0, 0);                               // null: never collected
  addSym(s, n.add("loc"), STB_LOCAL, 0, 1);            // local: skipped
  addSym(s, n.add("Alpha"), STB_GLOBAL, STT_FUNC, 1);  // Global
  addSym(s, n.add("absval"), STB_GLOBAL, 0, SHN_ABS);  // SHN_ABS counts as defined
  addSym(s, n.add("wundef"), STB_WEAK, 0, SHN_UNDEF);  // weak undefined: Undefined
  addSym(s, 0, STB_GLOBAL, STT_FUNC, 1);               // st_name 0: empty name
  uint32_t twice = n.add("twice");
  addSym(s, twice, STB_GLOBAL, STT_FUNC, 1);  // listed twice
  addSym(s, twice, STB_GLOBAL, STT_FUNC, 1);
  addSym(s, n.add("wdef"), STB_WEAK, 0, 1);              // Weak
  addSym(s, n.add("bind3"), 3, 0, 1);                    // other binding: Weak
  addSym(s, n.add("bind15"), 15, 0, 0xFFF2);             // SHN_COMMON: defined, Weak
  addSym(s, n.add("gundef"), STB_GLOBAL, 0, SHN_UNDEF);  // Undefined
  addSym(s, 100000, STB_GLOBAL, 0, 1);                   // st_name outside: skipped
  addSym(s, n.add("last"), STB_GLOBAL, 0, 1);
  uint32_t tail = static_cast<uint32_t>(n.bytes.size());
  const char unterminated[] = {'t', 'a', 'i', 'l'};
  n.bytes.insert(n.bytes.end(), unterminated, unterminated + 4);  // no NUL at the table's end
  addSym(s, tail, STB_GLOBAL, 0, 1);

  // A dynamic table first (never looked for), then the symbol table, then a
  // second symbol table that is not read.
  StrTab dn;
  std::vector<uint8_t> d;
  addSym(d, 0, 0, 0, 0);
  addSym(d, dn.add("dynsym"), STB_GLOBAL, 0, 1);
  o.add(".text", SHT_PROGBITS, {0xC3});                           // 1
  o.add(".dynsym", SHT_DYNSYM, d, 3, SYM_SIZE);                   // 2
  o.add(".dynstr", SHT_STRTAB, dn.bytes);                         // 3
  uint16_t first = o.add(".symtab", SHT_SYMTAB, s, 5, SYM_SIZE);  // 4
  o.add(".strtab", SHT_STRTAB, n.bytes);                          // 5
  StrTab n2;
  std::vector<uint8_t> s2;
  addSym(s2, 0, 0, 0, 0);
  addSym(s2, n2.add("second_table"), STB_GLOBAL, 0, 1);
  o.add(".symtab", SHT_SYMTAB, s2, 7, SYM_SIZE);  // 6
  o.add(".strtab2", SHT_STRTAB, n2.bytes);        // 7
  if (firstSymtab) *firstSymtab = first;
  return o.build();
}

const std::vector<SymWithLinkage> kMixed = {
    {"Alpha", Linkage::Global},     {"absval", Linkage::Global}, {"wundef", Linkage::Undefined},
    {"", Linkage::Global},          {"twice", Linkage::Global},  {"twice", Linkage::Global},
    {"wdef", Linkage::Weak},        {"bind3", Linkage::Weak},    {"bind15", Linkage::Weak},
    {"gundef", Linkage::Undefined}, {"last", Linkage::Global},   {"tail", Linkage::Global},
};

TEST(CollectSymbols, MixedTable) {
  bool ok;
  std::vector<SymWithLinkage> got = collectFrom(mixedObject(), &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(got, kMixed);
}

TEST(CollectSymbols, AppendsToTheList) {
  TempStream ts(mixedObject());
  std::vector<SymWithLinkage> list = {{"before", Linkage::Weak}};
  ASSERT_TRUE(MiscSym::collectSymbols(ts.fp, list));
  ASSERT_EQ(list.size(), kMixed.size() + 1);
  EXPECT_EQ(list[0].name, "before");
  EXPECT_EQ(list[1].name, "Alpha");
}

// The object is read from the stream's current position.
TEST(CollectSymbols, AtTheStreamPosition) {
  std::vector<uint8_t> bytes(68, 0x55);
  std::vector<uint8_t> obj = mixedObject();
  bytes.insert(bytes.end(), obj.begin(), obj.end());
  bool ok;
  EXPECT_EQ(collectFrom(bytes, &ok, 68), kMixed);
  EXPECT_TRUE(ok);
  collectFrom(bytes, &ok, 0);
  EXPECT_FALSE(ok);
}

TEST(FindSymtabSection, FirstSymtabOnly) {
  uint16_t first = 0;
  TempStream ts(mixedObject(&first));
  elf_file *ef = elfread_open(ts.fp);
  ASSERT_NE(ef, nullptr);
  uint16_t idx = 999;
  EXPECT_TRUE(findSymtabSection(ef, &idx));
  EXPECT_EQ(idx, first);
  EXPECT_EQ(idx, 4);
  elfread_close(ef);

  ElfTestObject o;
  o.add(".dynsym", SHT_DYNSYM, std::vector<uint8_t>(SYM_SIZE, 0), 0, SYM_SIZE);
  TempStream ts2(o.build());
  ef = elfread_open(ts2.fp);
  ASSERT_NE(ef, nullptr);
  idx = 999;
  EXPECT_FALSE(findSymtabSection(ef, &idx));
  EXPECT_EQ(idx, 999);
  elfread_close(ef);
}

TEST(CollectSymbols, OnlyTheNullSymbol) {
  ElfTestObject o;
  o.add(".symtab", SHT_SYMTAB, std::vector<uint8_t>(SYM_SIZE, 0), 2, SYM_SIZE);
  o.add(".strtab", SHT_STRTAB, {0});
  bool ok;
  EXPECT_TRUE(collectFrom(o.build(), &ok).empty());
  EXPECT_TRUE(ok);
}

// Every failure leaves the caller's list as it was.
TEST(CollectSymbols, FailuresLeaveTheListUnchanged) {
  std::vector<std::vector<uint8_t>> cases;
  cases.push_back(std::vector<uint8_t>(200, 'x'));  // not ELF
  cases.push_back({});                              // empty file
  {
    ElfTestObject o;  // no SHT_SYMTAB (only a dynamic table)
    std::vector<uint8_t> d;
    addSym(d, 0, 0, 0, 0);
    o.add(".dynsym", SHT_DYNSYM, d, 2, SYM_SIZE);
    o.add(".dynstr", SHT_STRTAB, {0});
    cases.push_back(o.build());
  }
  {
    ElfTestObject o;  // entries of 16 bytes
    o.add(".symtab", SHT_SYMTAB, std::vector<uint8_t>(32, 0), 2, 16);
    o.add(".strtab", SHT_STRTAB, {0});
    cases.push_back(o.build());
  }
  {
    ElfTestObject o;  // sh_link names a section that is no string table
    o.add(".symtab", SHT_SYMTAB, std::vector<uint8_t>(SYM_SIZE, 0), 1, SYM_SIZE);
    cases.push_back(o.build());
  }
  {
    ElfTestObject o;  // string table without its leading NUL
    o.add(".symtab", SHT_SYMTAB, std::vector<uint8_t>(SYM_SIZE, 0), 2, SYM_SIZE);
    o.add(".strtab", SHT_STRTAB, {'a', 0});
    cases.push_back(o.build());
  }
  {
    ElfTestObject o;  // entry 0 not zero
    std::vector<uint8_t> s;
    addSym(s, 0, STB_GLOBAL, 0, 1);
    o.add(".symtab", SHT_SYMTAB, s, 2, SYM_SIZE);
    o.add(".strtab", SHT_STRTAB, {0});
    cases.push_back(o.build());
  }
  for (size_t i = 0; i < cases.size(); i++) {
    TempStream ts(cases[i]);
    std::vector<SymWithLinkage> list = {{"keep", Linkage::Global}};
    EXPECT_FALSE(MiscSym::collectSymbols(ts.fp, list)) << i;
    ASSERT_EQ(list.size(), 1u) << i;
    EXPECT_EQ(list[0].name, "keep");
  }
}

// No 16-bit limit on symbol positions: a table of any size is read whole.
TEST(CollectSymbols, SeventyThousandSymbols) {
  const uint32_t N = 70000;
  ElfTestObject o;
  StrTab n;
  std::vector<uint8_t> s;
  s.reserve((N + 2) * SYM_SIZE);
  addSym(s, 0, 0, 0, 0);
  for (uint32_t i = 0; i < N; i++) addSym(s, n.add("f" + std::to_string(i)), STB_GLOBAL, STT_FUNC, 1);
  addSym(s, n.add("__impmod_BIG.DLL"), STB_GLOBAL, 0, SHN_UNDEF);
  o.add(".text", SHT_PROGBITS, {0});
  o.add(".symtab", SHT_SYMTAB, s, 3, SYM_SIZE);
  o.add(".strtab", SHT_STRTAB, n.bytes);
  bool ok;
  std::vector<SymWithLinkage> got = collectFrom(o.build(), &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(got.size(), N + 1);
  EXPECT_EQ(got[0].name, "f0");
  EXPECT_EQ(got[65535].name, "f65535");
  EXPECT_EQ(got[N - 1].name, "f69999");
  EXPECT_EQ(got[N].linkage, Linkage::Undefined);
}

}  // namespace
