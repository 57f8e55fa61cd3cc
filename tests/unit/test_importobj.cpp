// The import-object writer, checked byte by byte against the layout: the
// four-export example, an empty object, the growth of the entry table and
// the string-table rules.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diag.h"
#include "arwrap.h"
#include "binaryio.h"
#include "elfutil.h"
#include "importobj.h"
#include "le.h"
#include "testkit.h"
#include "xmem.h"
#include "xmem.h"

struct Section {
  uint32_t name, type;
  uint64_t offset, size;
  uint32_t link, info;
  uint64_t align, entsize;
};

static std::vector<uint8_t> object(const char *module, const std::vector<testkit::Import> &imports) {
  std::string b = testkit::import_object_bytes(module, imports);
  return std::vector<uint8_t>(b.begin(), b.end());
}

static Section section(const std::vector<uint8_t> &f, int i) {
  const uint8_t *p = f.data() + le64(&f[40]) + 64 * i;
  return {le32(p), le32(p + 4), le64(p + 24), le64(p + 32), le32(p + 40), le32(p + 44), le64(p + 48), le64(p + 56)};
}

TEST(ImportObject, WorkedExampleByteLayout) {
  std::vector<uint8_t> f = object(
      "demo.dll",
      {{1, 5, "Alpha", nullptr}, {0, 7, "Beta", nullptr}, {0, 0, "Gamma", "GammaImpl"}, {0, 0, "Delta", "Delta"}});
  ASSERT_EQ(f.size(), 864u);
  EXPECT_EQ(le64(&f[40]), 0x1A0u);  // e_shoff
  EXPECT_EQ(le16(&f[60]), 7);       // e_shnum
  EXPECT_EQ(le16(&f[62]), 6);       // e_shstrndx
  struct {
    uint32_t name, type;
    uint64_t offset, size;
    uint32_t link, info;
    uint64_t align, entsize;
  } want[] = {
      {0, 0, 0, 0, 0, 0, 0, 0},         {1, 2, 0x40, 0x90, 2, 1, 4, 24},   {9, 3, 0xD0, 0x3D, 0, 0, 1, 0},
      {17, 1, 0x110, 0x20, 2, 0, 4, 0}, {33, 9, 0x130, 0x10, 1, 3, 8, 16}, {54, 1, 0x140, 0x17, 0, 0, 0, 0},
      {63, 3, 0x157, 0x49, 0, 0, 1, 0},
  };
  for (int i = 0; i < 7; i++) {
    Section s = section(f, i);
    EXPECT_EQ(s.name, want[i].name) << i;
    EXPECT_EQ(s.type, want[i].type) << i;
    EXPECT_EQ(s.offset, want[i].offset) << i;
    EXPECT_EQ(s.size, want[i].size) << i;
    EXPECT_EQ(s.link, want[i].link) << i;
    EXPECT_EQ(s.info, want[i].info) << i;
    EXPECT_EQ(s.align, want[i].align) << i;
    EXPECT_EQ(s.entsize, want[i].entsize) << i;
  }
  const char strtab[] = "\0DEMO.DLL\0Alpha\0Beta\0Gamma\0GammaImpl\0Delta\0__impmod_DEMO.DLL";
  EXPECT_EQ(memcmp(&f[0xD0], strtab, sizeof strtab), 0);
  const uint8_t imports[] = {0xFB, 0x02, 0x00, 0xFB, 1, 0, 0, 0, 0,  0, 0, 0, 5, 0, 1, 0,
                             0,    0,    0,    0,    7, 0, 0, 0, 27, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(&f[0x110], imports, sizeof imports), 0);
  EXPECT_EQ(le64(&f[0x130]), 0u);
  EXPECT_EQ(le64(&f[0x138]), (5ull << 32) | 1);
  EXPECT_EQ(memcmp(&f[0x140], "Quillark Import Library", 23), 0);
  // Symbols 1..4: values 1, 2, 3, 0 and sizes 8, 8, 8, 0, all in section 3.
  uint64_t values[] = {1, 2, 3, 0}, sizes[] = {8, 8, 8, 0};
  for (int i = 0; i < 4; i++) {
    const uint8_t *sym = &f[0x40 + 24 * (i + 1)];
    EXPECT_EQ(sym[4], 0x12);
    EXPECT_EQ(le16(sym + 6), 3);
    EXPECT_EQ(le64(sym + 8), values[i]);
    EXPECT_EQ(le64(sym + 16), sizes[i]);
  }
  const uint8_t *modsym = &f[0x40 + 24 * 5];
  EXPECT_EQ(le32(modsym), 43u);
  EXPECT_EQ(le16(modsym + 6), 0);
}

TEST(ImportObject, NoImportsAndEmptyModuleName) {
  std::vector<uint8_t> f = object("", {});
  Section symtab = section(f, 1), strtab = section(f, 2), imports = section(f, 3), rel = section(f, 4);
  EXPECT_EQ(symtab.size, 48u);
  EXPECT_EQ(strtab.size, 11u);  // "\0__impmod_\0"
  EXPECT_EQ(imports.size, 8u);
  EXPECT_EQ(le32(&f[imports.offset + 4]), 0u);  // modname
  EXPECT_EQ(le64(&f[rel.offset + 8]), (1ull << 32) | 1);
}

TEST(ImportObject, EntryArrayGrowsPastOneBlock) {
  std::vector<std::string> names;
  std::vector<testkit::Import> imports;
  for (int i = 1; i <= 4097; i++) names.push_back("f" + std::to_string(i));
  for (int i = 1; i <= 4097; i++) imports.push_back({0, (uint16_t)i, names[i - 1].c_str(), nullptr});
  std::vector<uint8_t> f = object("m", imports);
  Section imp = section(f, 3);
  EXPECT_EQ(imp.size, 8u + 8u * 4097);
  EXPECT_EQ(le16(&f[imp.offset + 8 * 4097 + 4]), 4097);
}

// A table's bytes survive every growth: in place in its reserved space
// (expected large), as a heap block that moves, and from the one to the
// other when the table outgrows four times the guess (64 MB for 1 MB).

// Past 2 GiB - 1 no table of the tool may grow: the run ends as an
// exhausted heap ends it, and the table is still the caller's to free.

// The stream blocks of a large run share one page: each must be a block of
// its own, whole, also when more are taken than the page holds, and a
// block handed back must be given out again unharmed.
TEST(StreamBlocks, EachBlockIsItsOwn) {
  stream_blocks_prepare((int64_t)LARGE_INPUT);
  for (int round = 0; round < 2; round++) {
    std::vector<uint8_t *> blocks;
    for (int i = 0; i < 20; i++) {
      blocks.push_back(stream_block_new(STREAM_BLOCK_MAX));
      memset(blocks.back(), 'a' + i, STREAM_BLOCK_MAX);
    }
    for (int i = 0; i < 20; i++)
      for (uint32_t j = 0; j < STREAM_BLOCK_MAX; j += 511)
        if (blocks[i][j] != 'a' + i) FAIL() << "block " << i << " byte " << j;
    for (uint8_t *b : blocks) stream_block_free(b);
  }
  stream_block_free(nullptr);
}

// The tables sized for a large input (reserved, grown in place) and for a
// small one (heap blocks that double) give the same archive, index and
// object, through growth past the first block of each table.
TEST(ImportObject, TableSizingLeavesTheBytes) {
  std::vector<std::string> names;
  for (int i = 0; i < 6000; i++) names.push_back("Function_" + std::to_string(i) + std::string(i % 50, 'x'));
  std::vector<std::string> archives;
  for (uint64_t expected : {(uint64_t)0, (uint64_t)LARGE_INPUT, (uint64_t)64 << 20}) {
    import_object *obj = import_object_new("big.dll", expected);
    for (int i = 0; i < 6000; i++) {
      const char *s = names[i].c_str();
      switch (i % 4) {
      case 0: import_object_add(obj, 0, 0, s, nullptr); break;
      case 1: import_object_add(obj, 0, (uint16_t)i, s, nullptr); break;
      case 2: import_object_add(obj, 0, 0, s, names[i - 1].c_str()); break;
      default: import_object_add(obj, 1, (uint16_t)i, s, s); break;
      }
    }
    MemoryWriter out;
    testkit::OneModule module(obj, "big.dll");
    write_import_archive(module, "big.a", {0, 0, 0, 0, 0}, out);
    import_object_free(obj);
    archives.push_back(out.bytes);
  }
  EXPECT_GT(archives[0].size(), 6000u * 24);
  EXPECT_TRUE(archives[0] == archives[1]);
  EXPECT_TRUE(archives[0] == archives[2]);
}

// Each symbol is defined once: a repeated add is left out and recorded
// with both places, the first kept with its own import name and ordinal.
// Objects of a few symbols and of thousands (the notes spread into parts
// by their hashes), names that share their first eight bytes, and the
// empty name.
TEST(ImportObject, RepeatedSymbolsKeepTheFirst) {
  for (int count : {3, 8, 9, 5000}) {
    std::vector<std::string> names;
    for (int i = 0; i < count; i++) names.push_back("SameStart_" + std::to_string(i));
    names.push_back("");
    import_object *obj = import_object_new("dup.dll");
    for (size_t i = 0; i < names.size(); i++) import_object_add(obj, 0, 0, names[i].c_str(), "first", (uint32_t)i);
    // Every name again, in reverse, each with another import name.
    for (size_t i = names.size(); i-- > 0;)
      import_object_add(obj, 1, 7, names[i].c_str(), "second", (uint32_t)(100000 + i));
    EXPECT_EQ(import_object_symbol_count(obj), names.size()) << count;
    const import_duplicate *d;
    ASSERT_EQ(import_object_duplicates(obj, &d), names.size()) << count;
    for (size_t k = 0; k < names.size(); k++) {
      size_t i = names.size() - 1 - k;
      EXPECT_EQ(d[k].name, names[i]);
      EXPECT_EQ(d[k].first, i);
      EXPECT_EQ(d[k].again, 100000 + i);
    }
    MemoryWriter out;
    import_object_write(obj, out);
    // Only the first adds' import names are written.
    EXPECT_NE(out.bytes.find(std::string("first\0", 6)), std::string::npos);
    EXPECT_EQ(out.bytes.find("second"), std::string::npos);
    import_object_free(obj);
  }
}

// A question between adds finds the repeats so far; a later add that
// repeats a symbol kept by then is still left out, with the first's place.
TEST(ImportObject, RepeatsAfterAQuestion) {
  std::vector<std::string> names;  // the object keeps the names where they lie
  for (int i = 0; i < 300; i++) names.push_back("n" + std::to_string(i));
  import_object *obj = import_object_new("q.dll");
  for (int i = 0; i < 600; i++) import_object_add(obj, 0, 0, names[i % 300].c_str(), nullptr, (uint32_t)i);
  const import_duplicate *d;
  EXPECT_EQ(import_object_symbol_count(obj), 300u);
  EXPECT_EQ(import_object_duplicates(obj, &d), 300u);
  import_object_add(obj, 0, 0, "n7", nullptr, 1000);
  import_object_add(obj, 0, 0, "fresh", nullptr, 1001);
  EXPECT_EQ(import_object_symbol_count(obj), 301u);
  ASSERT_EQ(import_object_duplicates(obj, &d), 301u);
  EXPECT_EQ(d[300].name, "n7");
  EXPECT_EQ(d[300].first, 7u);
  EXPECT_EQ(d[300].again, 1000u);
  import_object_free(obj);
}

// A cleared object takes every symbol again, and forgets what it had.
TEST(ImportObject, ClearForgetsTheSymbols) {
  import_object *obj = import_object_new("c.dll");
  for (int i = 0; i < 20; i++) import_object_add(obj, 0, 0, i % 2 ? "odd" : "even", nullptr, (uint32_t)i);
  const import_duplicate *d;
  EXPECT_EQ(import_object_duplicates(obj, &d), 18u);
  import_object_clear(obj);
  EXPECT_EQ(import_object_symbol_count(obj), 0u);
  EXPECT_EQ(import_object_duplicates(obj, &d), 0u);
  import_object_add(obj, 0, 0, "odd", nullptr, 1);
  EXPECT_EQ(import_object_symbol_count(obj), 1u);
  EXPECT_EQ(import_object_duplicates(obj, &d), 0u);
  std::string fresh = testkit::import_object_bytes("c.dll", {{0, 0, "odd", nullptr}});
  MemoryWriter out;
  import_object_write(obj, out);
  EXPECT_TRUE(out.bytes == fresh);
  import_object_free(obj);
}
