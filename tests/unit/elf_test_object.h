// Hand-built ELF64 objects, and streams over them, for the unit tests of the
// ELF reader, the symbol collection and the archive step.
//
// ElfTestObject lays out: the 64-byte header, then each section's bytes in
// the order added, then the section-name table (the last section, when asked
// for), then the section header table.  Every field can be overridden after
// build() by patching the bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "elfutil.h"
#include "le.h"
#include "span.h"
#include "testkit.h"

#include <gtest/gtest.h>

namespace elftest {

// Symbol bindings and a section index that the fixtures give their symbols
// and that the tool itself never writes.
enum : uint32_t { STB_LOCAL = 0, STB_WEAK = 2, SHN_ABS = 0xFFF1 };

struct Section {
  std::string name;
  uint32_t type = SHT_PROGBITS;
  uint32_t link = 0;
  uint32_t info = 0;
  uint64_t entsize = 0;
  std::vector<uint8_t> data;
  // When set, these replace what build() computes.
  bool forceSize = false;
  uint64_t size = 0;
  bool forceOffset = false;
  uint64_t offset = 0;
};

// Symbol bytes in the ELF64 layout (24 bytes), optionally padded to entsize.
inline void addSym(std::vector<uint8_t> &out, uint32_t name, uint8_t bind, uint8_t type, uint16_t shndx,
                   uint64_t value = 0, uint64_t size = 0, size_t entsize = SYM_SIZE, uint8_t pad = 0xEE) {
  uint8_t b[SYM_SIZE];
  Elf64_Sym s{};
  s.st_name = name;
  s.st_info = static_cast<uint8_t>((bind << 4) | (type & 0xF));
  s.st_shndx = shndx;
  s.st_value = value;
  s.st_size = size;
  put_le32(b, s.st_name);
  b[4] = s.st_info;
  b[5] = s.st_other;
  put_le16(b + 6, s.st_shndx);
  put_le64(b + 8, s.st_value);
  put_le64(b + 16, s.st_size);
  out.insert(out.end(), b, b + SYM_SIZE);
  for (size_t i = SYM_SIZE; i < entsize; i++) out.push_back(pad);
}

// A string table built by appending; offset 0 is the empty string.
struct StrTab {
  std::vector<uint8_t> bytes{0};
  uint32_t add(const std::string &s) {
    uint32_t off = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    return off;
  }
};

struct ElfTestObject {
  std::vector<Section> sections;  // index 0 is the null section
  bool withShstrtab = true;
  uint8_t elfClass = 2;  // ELFCLASS64

  ElfTestObject() {
    sections.push_back(Section{});
    sections[0].type = SHT_NULL;
  }

  uint16_t add(Section s) {
    sections.push_back(std::move(s));
    return static_cast<uint16_t>(sections.size() - 1);
  }
  uint16_t add(const std::string &name, uint32_t type, std::vector<uint8_t> data, uint32_t link = 0,
               uint64_t entsize = 0) {
    Section s;
    s.name = name;
    s.type = type;
    s.data = std::move(data);
    s.link = link;
    s.entsize = entsize;
    return add(std::move(s));
  }

  // Offsets of the parts of the last build, for patching.
  uint64_t shoff = 0;
  uint16_t shstrndx = 0;

  std::vector<uint8_t> build() {
    std::vector<Section> all = sections;
    StrTab names;
    std::vector<uint32_t> nameOff(all.size() + 1, 0);
    for (size_t i = 1; i < all.size(); i++) nameOff[i] = names.add(all[i].name);
    shstrndx = 0;
    if (withShstrtab) {
      Section sh;
      sh.name = ".shstrtab";
      sh.type = SHT_STRTAB;
      nameOff[all.size()] = names.add(sh.name);
      sh.data = names.bytes;
      all.push_back(sh);
      shstrndx = static_cast<uint16_t>(all.size() - 1);
    }
    std::vector<uint8_t> out(EHDR_SIZE, 0);
    std::vector<uint64_t> off(all.size(), 0);
    for (size_t i = 1; i < all.size(); i++) {
      while (out.size() % 8) out.push_back(0);
      off[i] = out.size();
      out.insert(out.end(), all[i].data.begin(), all[i].data.end());
    }
    while (out.size() % 8) out.push_back(0);
    shoff = out.size();
    for (size_t i = 0; i < all.size(); i++) {
      uint8_t h[SHDR_SIZE] = {0};
      const Section &s = all[i];
      if (i != 0) {
        put_le32(h, nameOff[i]);
        put_le32(h + 4, s.type);
        put_le64(h + 24, s.forceOffset ? s.offset : off[i]);
        put_le64(h + 32, s.forceSize ? s.size : s.data.size());
        put_le32(h + 40, s.link);
        put_le32(h + 44, s.info);
        put_le64(h + 48, 1);
        put_le64(h + 56, s.entsize);
      }
      out.insert(out.end(), h, h + SHDR_SIZE);
    }
    uint8_t *e = out.data();
    e[0] = 0x7F;
    e[1] = 'E';
    e[2] = 'L';
    e[3] = 'F';
    e[4] = elfClass;
    e[5] = 1;  // little-endian
    e[6] = 1;  // EV_CURRENT
    put_le16(e + 16, ET_REL);
    put_le16(e + 18, EM_X86_64);
    put_le32(e + 20, 1);
    put_le64(e + 40, shoff);
    put_le16(e + 52, EHDR_SIZE);
    put_le16(e + 58, SHDR_SIZE);
    put_le16(e + 60, static_cast<uint16_t>(all.size()));
    put_le16(e + 62, shstrndx);
    return out;
  }
};

inline void setShnum(std::vector<uint8_t> &o, uint16_t v) { put_le16(o.data() + 60, v); }
inline void setShstrndx(std::vector<uint8_t> &o, uint16_t v) { put_le16(o.data() + 62, v); }
inline void setShoff(std::vector<uint8_t> &o, uint64_t v) { put_le64(o.data() + 40, v); }

// The given bytes as the span an object is read from.
struct ObjectBytes {
  std::vector<uint8_t> bytes;
  Span span;
  explicit ObjectBytes(const std::vector<uint8_t> &b) : bytes(b), span{bytes.data(), bytes.size()} {}
};

}  // namespace elftest
