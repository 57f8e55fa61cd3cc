// What the unit tests share: scratch files, whole-file reads and writes, an
// in-memory writer that can be told to fail, import objects made from a
// list of imports, and little-endian patching of test bytes held in a
// string.
//
// Scratch files live in the current folder (ctest runs the test program from
// a fresh folder of its own, tests/in_fresh_folder.sh), named after the
// running test, so the same paths work natively and under Wine, and a death
// test's child, which runs the test again from its start, computes the
// paths of its parent.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arwrap.h"
#include "binaryio.h"
#include "importobj.h"
#include "le.h"

namespace testkit {

// "ut_<suite>_<test>", with the '/' of parameterized names made '_'.
inline std::string test_stem() {
  const testing::TestInfo *ti = testing::UnitTest::GetInstance()->current_test_info();
  std::string s = std::string("ut_") + ti->test_suite_name() + "_" + ti->name();
  for (char &c : s)
    if (c == '/') c = '_';
  return s;
}

// A scratch file of the running test: unique within the test (a counter that
// starts again with each test) and the same on each run of it.
inline std::string scratch_path(const std::string &tag) {
  static int counter = 0;
  static const testing::TestInfo *last = nullptr;
  const testing::TestInfo *ti = testing::UnitTest::GetInstance()->current_test_info();
  if (ti != last) {
    last = ti;
    counter = 0;
  }
  return test_stem() + "_" + std::to_string(++counter) + "_" + tag;
}

// The whole file; empty when it cannot be opened.
inline std::string read_file(const std::string &path) {
  std::string s;
  FILE *fp = fopen(path.c_str(), "rb");
  if (!fp) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
  fclose(fp);
  return s;
}

inline std::vector<uint8_t> read_bytes(const std::string &path) {
  std::string s = read_file(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

inline void write_data(const std::string &path, const void *data, size_t size) {
  FILE *fp = fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr) << path;
  if (size) {
    ASSERT_EQ(fwrite(data, 1, size, fp), size) << path;
  }
  ASSERT_EQ(fclose(fp), 0) << path;
}

inline void write_file(const std::string &path, const std::string &bytes) {
  write_data(path, bytes.data(), bytes.size());
}

inline void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  write_data(path, bytes.data(), bytes.size());
}

inline bool file_exists(const std::string &path) {
  FILE *fp = fopen(path.c_str(), "rb");
  if (fp) fclose(fp);
  return fp != nullptr;
}

// A writer into memory that records each write's size and can be told to
// fail its k-th write (failOnWrite, 1-based) as a full disk does: with the
// tool's "unable to create output file" fatal error.  It appends only, as a
// pipe does, or with `place` set also takes bytes at any place, as a file
// does.
class MemWriter : public IBinaryRAWriter {
public:
  explicit MemWriter(bool place = false) : place(place) {}
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> writes;  // the size of each write, a failed one too
  int failOnWrite = 0;

  void write(const void *src, uint32_t n) override { put(bytes.size(), src, n); }
  bool placing() const override { return place; }
  void writeAt(uint64_t pos, const void *src, uint32_t n) override {
    EXPECT_TRUE(place) << "a place asked of a writer that only appends";
    put(pos, src, n);
  }
  void cut(uint64_t size) override {
    EXPECT_TRUE(place) << "a cut asked of a writer that only appends";
    if (bytes.size() > size) bytes.resize(static_cast<size_t>(size));
  }

private:
  void put(uint64_t pos, const void *src, uint32_t n) {
    writes.push_back(n);
    if (static_cast<int>(writes.size()) == failOnWrite) output_failed(ENOSPC);
    if (bytes.size() < pos + n) bytes.resize(static_cast<size_t>(pos + n));
    std::copy(static_cast<const uint8_t *>(src), static_cast<const uint8_t *>(src) + n, bytes.begin() + pos);
  }
  bool place;
};

// The bytes of an import object made from the imports, as the tool writes
// it with -e; and the same written to a file.
struct Import {
  uint16_t byOrdinal, ordinal;
  const char *symbol, *importName;
};

inline std::string import_object_bytes(const char *module, const std::vector<Import> &imports) {
  import_object *obj = import_object_new(module);
  for (const Import &i : imports) import_object_add(obj, i.byOrdinal, i.ordinal, i.symbol, i.importName);
  MemoryWriter out;
  import_object_write(obj, out);
  import_object_free(obj);
  return out.bytes;
}

inline void write_import_object(const std::string &path, const char *module, const std::vector<Import> &imports) {
  write_file(path, import_object_bytes(module, imports));
}

// Little-endian fields as bytes, for building test input by concatenation.
inline std::string le16s(uint16_t v) { return std::string{(char)v, (char)(v >> 8)}; }
inline std::string le32s(uint32_t v) { return le16s((uint16_t)v) + le16s((uint16_t)(v >> 16)); }
inline std::string le64s(uint64_t v) { return le32s((uint32_t)v) + le32s((uint32_t)(v >> 32)); }

// Patching a field of test bytes; the bytes grow with zeros to hold it.
inline void put_bytes(std::string &b, size_t off, const std::string &field) {
  if (b.size() < off + field.size()) b.resize(off + field.size());
  b.replace(off, field.size(), field);
}
inline void put16(std::string &b, size_t off, uint16_t v) { put_bytes(b, off, le16s(v)); }
inline void put32(std::string &b, size_t off, uint32_t v) { put_bytes(b, off, le32s(v)); }
inline void put64(std::string &b, size_t off, uint64_t v) { put_bytes(b, off, le64s(v)); }

// An ELF64 file's bytes, with its section headers and section data found by
// index.
struct ElfBytes {
  std::string b;
  uint8_t *at(uint64_t off) { return (uint8_t *)&b[off]; }
  uint64_t shdr(int i) { return le64(at(0x28)) + 64 * (uint64_t)i; }  // from e_shoff
  uint64_t section(int i) { return le64(at(shdr(i) + 24)); }          // sh_offset
};

// One import object that a test has made, as the one module of an archive.
struct OneModule : ImportModules {
  import_object *object;
  std::string name;
  OneModule(import_object *o, const char *d) : object(o), name(d) {}
  uint32_t count() override { return 1; }
  import_object *make(uint32_t) override { return object; }
  const std::string &dll() override { return name; }
  void changed() override {
    ADD_FAILURE() << "one object, asked for again, cannot change";
    fatalError("the input file changed while it was read");
  }
};

}  // namespace testkit
