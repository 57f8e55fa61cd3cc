// The import library reader's own declarations, shared by its two files:
// coffreader.cpp reads the library, its short imports and its aliases, and
// groups the imports into modules; coffgnu.cpp reads the long-form members
// that GNU dlltool, GNU ld and winebuild write, and ties each of their
// imports to its DLL.  Nothing outside the reader uses them: the run knows
// the reader as an ExportReader (reader.h, openCoffLibReader).
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "arformat.h"
#include "coffobject.h"
#include "nametable.h"
#include "reader.h"
#include "shortimport.h"
#include "span.h"
#include "textio.h"
#include "xmem.h"

namespace coff_library {

enum : uint32_t {
  IMAGE_SYM_CLASS_EXTERNAL = 2,
  IMAGE_SYM_CLASS_WEAK_EXTERNAL = 105,
};

const uint32_t NONE = UINT32_MAX;
// A name's offset with this bit set lies in the input, not in the pool.
const uint32_t IN_INPUT = 0x80000000u;
// An import with this bit set is a record of its own (see the reader's
// imports); without it, the offset of a short import's member header.
const uint32_t FULL = 0x80000000u;
// An import that no object takes: its symbol came from another DLL first.
const uint32_t DROPPED = UINT32_MAX, LEFT_OUT = 0x80000000u;

// A long-form import or an alias as the archive gives it; names are
// offsets in the reader's pool (0 = none).
struct Import {
  uint32_t symbol;
  uint32_t importName;
  uint32_t dll;      // the DLL name: a short import's own, the others' once resolved
  uint32_t member;   // a long-form import's object (numbered in archive order), or NONE
  uint16_t ordinal;  // nonzero only for imports by ordinal
  uint32_t at;       // the offset of its member's header, the place the run reports it by
};

// A defined external symbol, and where its bytes lie in the file (room: how
// many of its section's bytes follow it; 0 for a section without data).
struct Def {
  uint32_t name;
  uint32_t member;
  uint64_t at;
  uint32_t room;
};

// An undefined external symbol that a relocation of an import member names.
struct Ref {
  uint32_t member;
  uint32_t name;
};

// An import descriptor whose Name field is relocated against a symbol that
// another member defines (resolved at the end), or the DLL name itself.
struct Descriptor {
  uint32_t member;
  uint32_t target;  // the symbol's name, or 0
  uint32_t dll;     // the DLL name once known, or 0
};

// A weak external whose default is another symbol.
struct Alias {
  uint32_t alias;
  uint32_t target;
};

inline bool has_ordinal_bit(const uint8_t *thunk, int width) { return (thunk[width - 1] & 0x80) != 0; }

inline bool same_dll(std::string_view a, std::string_view b) {
  return ascii_iequal(a.data(), a.size(), b.data(), b.size());
}

class CoffLibExportReader : public ExportReader {
public:
  explicit CoffLibExportReader(Span in) : ExportReader(in) { addName("", 0); }

  uint32_t moduleCount() override { return (uint32_t)moduleEnds.size(); }
  void selectModule(uint32_t i) override { current = i; }
  void moduleName(char *buf, int n) override;
  void placeText(uint32_t at, char *buf, size_t cap) override {
    snprintf(buf, cap, " (member at offset 0x%x)", (unsigned)at);
  }
  void emitExports(import_object *obj) override;
  bool totals(Totals &t) override {
    t = foreseen;
    return true;
  }

  bool readArchive();
  void resolve();

private:
  // Names the input holds with their NUL are used where they lie (their
  // offset in the input, with IN_INPUT set); the others are copied here,
  // NUL-terminated, one after another.  Offset 0 is "".
  std::vector<char> pool;
  // Every import in archive order (then the aliases), and once grouped,
  // the kept ones in module order: a short import's member header offset,
  // or with FULL set, the number of its record in `full`.
  LargeVector<uint32_t> imports;
  std::vector<Import> full;
  std::vector<Def> defs;
  std::vector<Ref> refs;
  std::vector<Descriptor> descriptors;
  std::vector<Alias> aliases;
  uint32_t objects = 0;  // COFF objects met so far

  // Where each module's imports end in `imports` (each begins where the
  // one before ends).  A module is named by its DLL's first import in the
  // library, which is its own first unless a symbol of it was left out for
  // an earlier DLL's: those few are named in `dllNames`.
  LargeVector<uint32_t> moduleEnds;
  std::vector<std::pair<uint32_t, uint32_t>> dllNames;  // module, name, by module
  uint32_t current = 0;
  Totals foreseen{};  // the kept imports' and the modules' names, as grouped

  // A name as it is when used: one in the input is measured again, up to
  // its NUL or the input's end, as the input may have changed under the
  // run since it was read.
  std::string_view name(uint32_t off) const {
    if (off & IN_INPUT)
      return std::string_view((const char *)input.at(off & ~IN_INPUT), (size_t)input.textLength(off & ~IN_INPUT));
    return std::string_view(pool.data() + off);
  }
  uint32_t addName(const char *s, size_t n);
  uint32_t addName(std::string_view nm) { return addName(nm.data(), nm.size()); }
  ImportView view(uint32_t entry) const;
  ImportView readView(uint32_t entry) const;
  mutable uint32_t viewed = NONE;  // the import of lastView
  mutable ImportView lastView;
  // The offset of an import's DLL name.
  uint32_t dllName(uint32_t entry) { return entry & FULL ? full[entry & ~FULL].dll : addName(view(entry).dll); }
  std::string_view moduleDll(uint32_t module) const;
  void addImport(const Import &imp) {
    if (full.size() >= FULL) out_of_memory();
    full.push_back(imp);
    imports.push_back(FULL | (uint32_t)(full.size() - 1));
  }

  bool readMember(uint64_t off, uint64_t size);
  void readObject(Object &obj);
  void readDescriptor(const Object &obj, uint32_t memberNo, int section, uint32_t nameField);
  void readImportThunk(const Object &obj, const Symbol &sym, std::string_view symbolName, uint32_t memberNo);
  bool importByEntry(const Object &obj, int section, uint32_t at, Import *imp, bool *found);
  void readHintName(const Object &obj, int section, uint64_t entry, Import *imp);
  void readRefs(const Object &obj, uint32_t memberNo);

  const Def *findDef(uint32_t nameOff) const;
  uint32_t dllAt(const Def &d, std::string_view symbol);
  void resolveDescriptors();
  void resolveImports();
  void resolveAliases();
  void groupModules();
};

}  // namespace coff_library
