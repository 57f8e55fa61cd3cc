// COFF import library reader: the imports of a Microsoft or a GNU import
// library (.lib, .a), read as a linker reads them.
//
// An import library is an ar archive (arformat.h).  The linker members ("/",
// "/SYM64/") and the long-name member ("//") are passed over; every other
// member is a short import, a COFF object or something else (passed over).
//
// A short import member (lib.exe, link.exe, llvm-dlltool) is read as
// shortimport.h describes it.
//
// Long-form libraries (GNU dlltool, GNU ld's --out-implib, Wine's
// winebuild) spell the PE import tables out in COFF objects whose sections
// the linker concatenates by name:
//   .idata$2  the import descriptor (20 bytes); its Name field at offset 12
//             is relocated against the symbol that stands on the DLL name
//   .idata$4  the lookup table, .idata$5 the address table: one thunk per
//             import, 8 bytes on 64-bit machines and 4 on 32-bit ones; with
//             the top bit set the low 16 bits are the ordinal, otherwise the
//             thunk is relocated against the import's hint/name entry
//   .idata$6  hint/name entries: a 16-bit hint, then the name and its NUL
// An import member defines __imp_<symbol> over its .idata$5 thunk.  Nothing
// in it names the DLL: a relocation of the member (dlltool's and winebuild's
// .idata$7 word) names a symbol that the member holding the descriptor
// defines, which is what makes the linker pull that member in.  The reader
// does the same: every defined external symbol of the library is recorded
// with its member, each descriptor's Name relocation is followed to its
// symbol and so to the bytes of the DLL name, and each import member's
// undefined symbols lead to the member of its descriptor.  Symbol names such
// as _head_<lib> or <lib>_iname are never relied on.
//
// Delay-load libraries (dlltool -y) hold the delay descriptor instead,
// whose Name field is at offset 4, under the symbol
// __DELAY_IMPORT_DESCRIPTOR_<lib>; an import's .idata$5 thunk then points
// at a code stub and its name or ordinal is read from .idata$4.
//
// llvm-dlltool writes an alias ("Alias == Target" in a DEF) as an object
// with no section data and one weak external Alias whose default is
// Target; when Target is an import of the library, Alias imports the same
// name or ordinal from the same DLL.
//
// A library may hold the imports of several DLLs (mingw-w64's libucrt.a
// gathers fifteen): the imports are grouped by DLL, compared without
// regard to ASCII case as Windows compares them, in the order in which each
// DLL first appears, and each group is one module of the output.  A symbol
// that two DLLs define is taken from its first member, as a linker
// searching the library takes it (umbrella libraries such as mingw-w64's
// libwindowsapp.a name hundreds of functions in several API sets); one that
// a DLL defines twice reaches the import object twice, which keeps the
// first and reports both.
//
// A library of a hundred thousand DLLs keeps a word per import: a short
// import is kept as the offset of its member alone, and its names are read
// again where they lie, with the same checks, whenever they are used; a
// long-form import or an alias keeps a record of its names.  The imports
// are grouped through tables of their names' hashes, in one pass for the
// symbols and one for the DLLs, and then moved into their modules' order in
// place.
//
// Every size taken from an ar header or a COFF header is checked in 64-bit
// arithmetic against the member and the file before anything is read or
// allocated, and every string must end inside what holds it.  The names of
// one object are measured within a budget that grows with the object, so a
// damaged string table cannot make the reading quadratic.  A file that does
// not begin with the magic, or an archive of members none of which is COFF
// (a Unix static library), is not this reader's input.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "arformat.h"
#include "arread.h"
#include "nametable.h"
#include "reader.h"
#include "shortimport.h"
#include "coffobject.h"
#include "diag.h"
#include "importobj.h"
#include "le.h"
#include "sorting.h"
#include "textio.h"
#include "xmem.h"

namespace {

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

bool has_ordinal_bit(const uint8_t *thunk, int width) { return (thunk[width - 1] & 0x80) != 0; }

bool same_dll(std::string_view a, std::string_view b) { return ascii_iequal(a.data(), a.size(), b.data(), b.size()); }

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

ImportView CoffLibExportReader::view(uint32_t entry) const {
  // The module's object asks for its first import twice running, for the
  // name of its DLL: the names as they were measured a moment ago.
  if (entry == viewed) return lastView;
  viewed = entry;
  lastView = readView(entry);
  return lastView;
}

ImportView CoffLibExportReader::readView(uint32_t entry) const {
  if (!(entry & FULL))
    return read_short_import(input, entry + AR_HDR_SIZE,
                             input.size - std::min<uint64_t>(input.size, entry + AR_HDR_SIZE));
  const Import &imp = full[entry & ~FULL];
  std::string_view importName = imp.importName ? name(imp.importName) : std::string_view();
  return ImportView{name(imp.symbol), importName, name(imp.dll), imp.ordinal, imp.at};
}

uint32_t CoffLibExportReader::addName(const char *s, size_t n) {
  uintptr_t at = (uintptr_t)s - (uintptr_t)input.data;  // wraps for a name outside the input
  if (n && at < input.size && n < input.size - at && s[n] == 0 && at < IN_INPUT) return (uint32_t)at | IN_INPUT;
  uint64_t off = pool.size();
  if (off + n + 1 > (uint64_t)INT32_MAX) out_of_memory();
  viewed = NONE;  // the last view may point into the pool, which may move
  pool.insert(pool.end(), s, s + n);
  pool.push_back(0);
  return (uint32_t)off;
}

// Every member in turn.  Answers whether the archive can be an import
// library: it holds a COFF member, or nothing but the index and long names.
bool CoffLibExportReader::readArchive() {
  // Room for as many imports as the smallest member could make, up to a
  // million: pages of the table that go unused are never touched.
  imports.reserve((size_t)std::min<uint64_t>(input.size / (AR_HDR_SIZE + IMPORT_HEADER_SIZE + 4), 1u << 20));
  ArReader ar(input);
  bool sawCoff = false, sawOther = false;
  ArMember m;
  while (ar.next(&m)) {
    if (m.special) continue;  // the symbol indexes and the long names
    if (readMember(m.data_offset, m.size))
      sawCoff = true;
    else
      sawOther = true;
  }
  if (ar.truncated()) unexpected_eof();
  if (const char *what = ar.damage()) damaged(what);
  return sawCoff || !sawOther;
}

// One member; answers whether it is a COFF member (import or object).
bool CoffLibExportReader::readMember(uint64_t off, uint64_t size) {
  if (size < IMPORT_HEADER_SIZE) return false;
  ImportObjectHeader h;
  read_import_header(input.at(off), &h);
  if (h.Sig1 == 0 && h.Sig2 == IMPORT_OBJECT_HDR_SIG2) {
    // Version 0 is a short import; later versions are anonymous objects
    // (big objects, LTO code), which hold no imports.
    if (h.Version == 0) {
      ImportView v = read_short_import(input, off, size);
      if (v.at < FULL)
        imports.push_back(v.at);
      else
        addImport(Import{addName(v.symbol), v.importName.data() ? addName(v.importName) : 0, addName(v.dll), NONE,
                         v.ordinal, v.at});
    }
    return true;
  }
  if (!thunk_size(h.Sig1)) return false;  // Sig1 stands where an object's Machine does
  Object obj{input.at(off), size, off, {}, 0, 0, 0, 0, 0};
  if (read_object_tables(&obj)) readObject(obj);
  objects++;
  return true;
}

// A COFF object: its defined externals, its descriptors, its imports (and
// then the undefined symbols that tie them to a descriptor), or an alias.
void CoffLibExportReader::readObject(Object &obj) {
  uint32_t memberNo = objects;
  size_t importsBefore = imports.size();
  bool hasData = false;
  for (int i = 1; i <= obj.header.NumberOfSections; i++) {
    SectionHeader s = obj.section(i);
    if (s.SizeOfRawData) hasData = true;
    if (obj.sectionName(i) == ".idata$2" && s.SizeOfRawData >= 20) readDescriptor(obj, memberNo, i, 12);
  }
  Symbol sym;
  for (uint32_t i = 0; i < obj.header.NumberOfSymbols; i += 1 + sym.NumberOfAuxSymbols) {
    sym = obj.symbol(i);
    if (sym.StorageClass == IMAGE_SYM_CLASS_WEAK_EXTERNAL && sym.SectionNumber == 0 && !hasData &&
        sym.NumberOfAuxSymbols > 0 && i + 1 < obj.header.NumberOfSymbols) {
      // The aux record's TagIndex names the default.
      uint32_t tag = le32(obj.data + obj.symbolTable + (uint64_t)(i + 1) * SYMBOL_SIZE);
      if (tag >= obj.header.NumberOfSymbols) damaged("COFF weak external names a symbol past the table");
      Symbol tagged = obj.symbol(tag);  // a short name points into its record: keep it
      std::string_view alias = obj.symbolName(sym), target = obj.symbolName(tagged);
      if (name_starts(alias, "__imp_") && name_starts(target, "__imp_")) {
        alias.remove_prefix(6);
        target.remove_prefix(6);
      }
      if (!alias.empty() && !target.empty()) aliases.push_back(Alias{addName(alias), addName(target)});
      continue;
    }
    if (sym.SectionNumber <= 0 || sym.StorageClass != IMAGE_SYM_CLASS_EXTERNAL) continue;
    if (sym.SectionNumber > obj.header.NumberOfSections) damaged("COFF symbol lies in a section past the table");
    std::string_view n = obj.symbolName(sym);
    SectionHeader s = obj.section(sym.SectionNumber);
    Def d{addName(n), memberNo, 0, 0};
    if (s.SizeOfRawData > sym.Value && (uint64_t)s.PointerToRawData + s.SizeOfRawData <= obj.size) {
      d.at = obj.fileOffset + s.PointerToRawData + sym.Value;
      d.room = s.SizeOfRawData - sym.Value;
    }
    defs.push_back(d);
    if (name_starts(n, "__imp_") && obj.sectionName(sym.SectionNumber) == ".idata$5")
      readImportThunk(obj, sym, n, memberNo);
    else if (name_starts(n, "__DELAY_IMPORT_DESCRIPTOR_") || name_starts(n, "___DELAY_IMPORT_DESCRIPTOR_"))
      readDescriptor(obj, memberNo, sym.SectionNumber, sym.Value + 4);
  }
  if (imports.size() > importsBefore) readRefs(obj, memberNo);
}

// A descriptor's Name field at `nameField` of the section: relocated
// against the symbol on the DLL name.  A descriptor in a member of its own
// whose name lies in the same member is read at once.
void CoffLibExportReader::readDescriptor(const Object &obj, uint32_t memberNo, int section, uint32_t nameField) {
  Symbol target;
  if (!obj.relocationAt(section, nameField, &target)) {
    // The all-zero descriptor that ends the import table names no DLL.
    uint32_t len;
    const uint8_t *d = obj.sectionData(section, &len);
    bool zero = nameField == 12 && len >= 20;
    for (uint32_t i = 0; zero && i < 20; i++) zero = d[i] == 0;
    uint32_t count;
    obj.relocations(section, &count);
    if (zero && count == 0) return;
    damaged("import descriptor without a DLL name");
  }
  Descriptor d{memberNo, 0, 0};
  if (target.SectionNumber > 0 && target.StorageClass != IMAGE_SYM_CLASS_EXTERNAL) {
    // A local symbol (a section's own): the name lies here.
    if (target.SectionNumber > obj.header.NumberOfSections) damaged("COFF symbol lies in a section past the table");
    uint32_t len;
    const uint8_t *sec = obj.sectionData(target.SectionNumber, &len);
    const char *dll = (const char *)sec + target.Value;
    const char *nul = target.Value < len ? (const char *)memchr(dll, 0, len - target.Value) : nullptr;
    if (!nul) damaged("import descriptor's DLL name has no end");
    if (nul == dll) damaged("import descriptor without a DLL name");
    d.dll = addName(dll, (size_t)(nul - dll));
  } else {
    d.target = addName(obj.symbolName(target));
  }
  descriptors.push_back(d);
}

// The import named or numbered by the table entry at `at` of the section:
// an ordinal, or a relocation into .idata$6.  False when the entry names
// neither (*found tells whether there was an entry at all).
bool CoffLibExportReader::importByEntry(const Object &obj, int section, uint32_t at, Import *imp, bool *found) {
  int width = thunk_size(obj.header.Machine);
  uint32_t len;
  const uint8_t *table = obj.sectionData(section, &len);
  *found = (uint64_t)at + (uint32_t)width <= len;
  if (!*found) return false;
  const uint8_t *t = table + at;
  if (has_ordinal_bit(t, width)) {
    imp->ordinal = le16(t);
    if (imp->ordinal == 0) {
      std::string_view s = name(imp->symbol);
      fatalError("invalid import library: %.*s is imported by ordinal 0", shown_length(s), s.data());
    }
    return true;
  }
  Symbol target;
  if (!obj.relocationAt(section, at, &target)) return false;
  if (obj.sectionName(target.SectionNumber) != ".idata$6") return false;
  // The entry lies at the symbol plus the addend kept in the thunk's low
  // 32 bits.
  readHintName(obj, target.SectionNumber, (uint64_t)target.Value + le32(t), imp);
  return true;
}

// The import name of the hint/name entry at `entry` of the section.
void CoffLibExportReader::readHintName(const Object &obj, int section, uint64_t entry, Import *imp) {
  uint32_t n;
  const uint8_t *hintName = obj.sectionData(section, &n);
  const char *importName = (const char *)hintName + entry + 2;
  const char *nul = entry < n && n - entry >= 3 ? (const char *)memchr(importName, 0, n - entry - 2) : nullptr;
  if (!nul) {
    std::string_view s = name(imp->symbol);
    fatalError("invalid import library: the hint/name entry of %.*s has no end", shown_length(s), s.data());
  }
  imp->importName = addName(importName, (size_t)(nul - importName));
}

// One __imp_ symbol of a long-form import member: its .idata$5 thunk, or
// when that points elsewhere (a delay-load stub), the .idata$4 entry at
// the same offset.
void CoffLibExportReader::readImportThunk(const Object &obj, const Symbol &sym, std::string_view symbolName,
                                          uint32_t memberNo) {
  Import imp{};
  std::string_view bare = symbolName.substr(6);
  if (bare.empty()) damaged("GNU import member without a symbol name");
  imp.symbol = addName(bare);
  imp.member = memberNo;
  imp.at = (uint32_t)(obj.fileOffset - AR_HDR_SIZE);

  bool found;
  if (importByEntry(obj, sym.SectionNumber, sym.Value, &imp, &found)) {
    addImport(imp);
    return;
  }
  if (!found) damaged("GNU import member's thunk lies outside .idata$5");
  for (int i = 1; i <= obj.header.NumberOfSections; i++) {
    if (obj.sectionName(i) != ".idata$4") continue;
    if (importByEntry(obj, i, sym.Value, &imp, &found)) {
      addImport(imp);
      return;
    }
  }
  // A thunk without a relocation: older producers left the entry's offset
  // in .idata$6 in it.
  Symbol target;
  if (!obj.relocationAt(sym.SectionNumber, sym.Value, &target)) {
    uint32_t len;
    const uint8_t *thunks = obj.sectionData(sym.SectionNumber, &len);
    if ((uint64_t)sym.Value + 4 > len) damaged("GNU import member's thunk lies outside .idata$5");
    uint32_t at = le32(thunks + sym.Value);
    for (int i = 1; i <= obj.header.NumberOfSections; i++) {
      if (obj.sectionName(i) != ".idata$6") continue;
      readHintName(obj, i, at, &imp);
      addImport(imp);
      return;
    }
  }
  std::string_view s = name(imp.symbol);
  fatalError("invalid import library: %.*s has no hint/name entry", shown_length(s), s.data());
}

// The undefined external symbols that the member's relocations name: one
// of them leads to the member of the import's descriptor.
void CoffLibExportReader::readRefs(const Object &obj, uint32_t memberNo) {
  for (int i = 1; i <= obj.header.NumberOfSections; i++) {
    uint32_t count;
    const uint8_t *relocs = obj.relocations(i, &count);
    uint32_t last = NONE;
    for (uint32_t k = 0; k < count; k++) {
      const uint8_t *r = relocs + (uint64_t)k * RELOCATION_SIZE;
      uint32_t index = le32(r + 4);
      if (index == last) continue;
      last = index;
      Symbol target = obj.relocationTarget(r);
      if (target.SectionNumber != 0 || target.StorageClass != IMAGE_SYM_CLASS_EXTERNAL) continue;
      refs.push_back(Ref{memberNo, addName(obj.symbolName(target))});
    }
  }
}

// The first definition of a symbol in archive order, or null.
const Def *CoffLibExportReader::findDef(uint32_t nameOff) const {
  std::string_view key = name(nameOff);
  auto it = std::lower_bound(defs.begin(), defs.end(), key,
                             [&](const Def &d, std::string_view k) { return name(d.name) < k; });
  return it != defs.end() && name(it->name) == key ? &*it : nullptr;
}

// The DLL name at a symbol's bytes: it must end inside its section.
uint32_t CoffLibExportReader::dllAt(const Def &d, std::string_view symbol) {
  uint32_t room = std::min<uint32_t>(d.room, 4096);
  if (room == 0)
    fatalError("invalid import library: the DLL name at %.*s lies outside its section", shown_length(symbol),
               symbol.data());
  const char *dll = (const char *)input.at(d.at);
  const char *nul = (const char *)memchr(dll, 0, room);
  if (!nul && room < d.room) fatalError("module name '%.*s' too long", (int)room, dll);
  if (!nul) fatalError("invalid import library: the DLL name at %.*s has no end", shown_length(symbol), symbol.data());
  if (nul == dll) damaged("import descriptor without a DLL name");
  return addName(dll, (size_t)(nul - dll));
}

void CoffLibExportReader::resolveDescriptors() {
  for (Descriptor &d : descriptors) {
    if (d.dll) continue;
    const Def *def = findDef(d.target);
    std::string_view target = name(d.target);
    if (!def)
      fatalError("invalid import library: the DLL name of an import descriptor, %.*s, is not defined",
                 shown_length(target), target.data());
    Def copy = *def;
    d.dll = dllAt(copy, name(d.target));
  }
}

// Each long-form import gets the DLL of the descriptor that its member's
// undefined symbols lead to; without one, the DLL of the library when its
// descriptors name just one.
void CoffLibExportReader::resolveImports() {
  if (full.empty()) return;
  std::vector<uint32_t> dllOf(objects, 0);  // per object: its descriptor's DLL
  for (const Descriptor &d : descriptors)
    if (!dllOf[d.member]) dllOf[d.member] = d.dll;
  std::vector<uint32_t> firstRef(objects + 1, 0);  // refs are in member order
  for (const Ref &r : refs) firstRef[r.member + 1]++;
  for (uint32_t i = 0; i < objects; i++) firstRef[i + 1] += firstRef[i];

  uint32_t only = NONE;  // the one DLL of all descriptors, 0 when they name several
  for (Import &imp : full) {
    if (imp.member == NONE) continue;
    uint32_t dll = dllOf[imp.member];
    for (uint32_t k = firstRef[imp.member]; !dll && k < firstRef[imp.member + 1]; k++)
      if (const Def *def = findDef(refs[k].name)) dll = dllOf[def->member];
    if (!dll) {
      if (only == NONE) {
        only = descriptors.empty() ? 0 : descriptors[0].dll;
        for (const Descriptor &d : descriptors)
          if (!same_dll(name(d.dll), name(only))) only = 0;
      }
      if (!only) {
        std::string_view s = name(imp.symbol);
        fatalError("invalid import library: no DLL name for %.*s", shown_length(s), s.data());
      }
      dll = only;
    }
    imp.dll = dll;
  }
}

// An alias whose target is an import becomes an import of the same name or
// ordinal from the same DLL: the target's first import in archive order.
void CoffLibExportReader::resolveAliases() {
  if (aliases.empty()) return;
  uint32_t n = (uint32_t)imports.size();
  NameTable bySymbol(n);
  bySymbol.enterAll(
      n, [&](uint32_t i) { return name_hash(view(imports[i]).symbol, false); },
      [&](uint32_t j, uint32_t i) { return view(imports[j]).symbol == view(imports[i]).symbol; },
      [](uint32_t, uint32_t) {});
  for (const Alias &a : aliases) {
    std::string_view target = name(a.target);
    uint32_t i = bySymbol.find(name_hash(target, false), 0, false,
                               [&](uint32_t j) { return view(imports[j]).symbol == target; });
    if (i == NONE) continue;
    Import imp;
    if (imports[i] & FULL) {
      imp = full[imports[i] & ~FULL];
    } else {
      ImportView v = view(imports[i]);
      imp = Import{
          addName(v.symbol), v.importName.data() ? addName(v.importName) : 0, addName(v.dll), NONE, v.ordinal, v.at};
    }
    if (!imp.ordinal && !imp.importName) imp.importName = imp.symbol;
    imp.symbol = a.alias;
    addImport(imp);
  }
}

// The kept imports grouped by DLL, without regard to case, the DLLs in the
// order of their first import in the library and each one's imports in
// archive order; a DLL whose every symbol an earlier DLL gave has no
// module.  Each import is keyed by its DLL's first import, the modules'
// ends are counted at those keys, and the imports are moved to their
// places in their own table.
void CoffLibExportReader::groupModules() {
  uint32_t n = (uint32_t)imports.size();
  // Each import's key: first its DLL's hash and whether it is DROPPED
  // (LEFT_OUT), then DROPPED or its DLL's first import.
  LargeVector<uint32_t> key(n, 0);
  std::vector<uint32_t> longDll, tooLong;  // imports whose DLL is too long to name a module; the DLLs' first ones
  // What the kept imports bring to their objects (ExportReader::Totals),
  // but for the repeats of a symbol in its DLL, which the objects leave out.
  foreseen = Totals{};
  auto count_names = [&](const ImportView &v, int64_t sign) {
    bool named = !v.importName.empty() && v.importName != v.symbol;
    foreseen.symbolBytes += (uint64_t)sign * (v.symbol.size() + 1);
    foreseen.importBytes += named ? (uint64_t)sign * (v.importName.size() + 1) : 0;
    foreseen.entries += named || v.ordinal ? (uint64_t)sign : 0;
  };
  uint32_t repeats = 0;  // kept imports whose symbol their DLL gave before
  NameTable table(n);
  // Each symbol's first import, and the imports of the same symbol from
  // the same DLL (which the object keeps the first of, and reports),
  // reach an object; the others are left out.
  table.enterAll(
      n,
      [&](uint32_t i) {
        ImportView v = view(imports[i]);
        key[i] = name_hash(v.dll, true) & ~LEFT_OUT;
        if (v.dll.size() >= MODULE_NAME_SIZE) longDll.push_back(i);
        count_names(v, 1);
        foreseen.moduleNameBytes += v.dll.size();
        return name_hash(v.symbol, false);
      },
      [&](uint32_t j, uint32_t i) { return view(imports[j]).symbol == view(imports[i]).symbol; },
      [&](uint32_t i, uint32_t first) {
        if (first == NONE) return;
        // Either way the import adds nothing to an object: its module's
        // object keeps the first import of the symbol, and reports this one.
        if (same_dll(view(imports[first]).dll, view(imports[i]).dll))
          repeats++;
        else
          key[i] |= LEFT_OUT;
        count_names(view(imports[i]), -1);
      });
  // Each kept import keyed by its DLL's first import.  The module names'
  // bytes become those of the DLLs' first imports: every other import's
  // DLL, just compared, is taken off, and so, below, is a first import's
  // whose DLL keeps no import.
  table.clear();
  size_t nextLong = 0;
  std::vector<uint32_t> droppedFirst;  // first imports of their DLLs that are left out
  table.enterAll(
      n, [&](uint32_t i) { return key[i] & ~LEFT_OUT; },
      [&](uint32_t j, uint32_t i) { return same_dll(view(imports[j]).dll, view(imports[i]).dll); },
      [&](uint32_t i, uint32_t first) {
        while (nextLong < longDll.size() && longDll[nextLong] < i) nextLong++;
        if (first == NONE && nextLong < longDll.size() && longDll[nextLong] == i) tooLong.push_back(i);
        if (first != NONE) foreseen.moduleNameBytes -= view(imports[i]).dll.size();
        if (first == NONE && key[i] & LEFT_OUT) droppedFirst.push_back(i);
        key[i] = key[i] & LEFT_OUT ? DROPPED : first == NONE ? i : first;
      });
  moduleEnds = table.release();
  // Each DLL's count, at its first import, then where its module begins.
  moduleEnds.assign(n, 0);
  for (uint32_t i = 0; i < n; i++)
    if (key[i] != DROPPED) moduleEnds[key[i]]++;
  uint32_t kept = 0, modules = 0;
  for (uint32_t f = 0, nextLong = 0, nextDropped = 0; f < n; f++) {
    uint32_t count = moduleEnds[f];
    bool isLong = nextLong < tooLong.size() && tooLong[nextLong] == f;
    nextLong += isLong;
    bool isDroppedFirst = nextDropped < droppedFirst.size() && droppedFirst[nextDropped] == f;
    nextDropped += isDroppedFirst;
    if (!count) {
      if (isDroppedFirst) foreseen.moduleNameBytes -= view(imports[f]).dll.size();
      continue;
    }
    if (isLong) {
      std::string_view dll = view(imports[f]).dll;
      fatalError("module name '%.*s' too long", shown_length(dll), dll.data());
    }
    if (key[f] == DROPPED) dllNames.push_back({modules, dllName(imports[f])});
    moduleEnds[f] = kept;
    kept += count;
    modules++;
  }
  // Each import's place: its module's next, the left-out ones after all.
  uint32_t dropped = kept;
  for (uint32_t i = 0; i < n; i++) key[i] = key[i] == DROPPED ? dropped++ : moduleEnds[key[i]]++;
  // Each module's count now holds its end (never 0); the others are 0.
  uint32_t m = 0;
  for (uint32_t f = 0; f < n; f++)
    if (moduleEnds[f]) moduleEnds[m++] = moduleEnds[f];
  moduleEnds.resize(m);
  for (uint32_t i = 0; i < n; i++)
    while (key[i] != i) {
      uint32_t j = key[i];
      std::swap(imports[i], imports[j]);
      std::swap(key[i], key[j]);
    }
  imports.resize(kept);
  foreseen.exports = kept - repeats;
}

void CoffLibExportReader::resolve() {
  stable_sort_bounded(defs, [&](const Def &a, const Def &b) { return name(a.name) < name(b.name); });
  resolveDescriptors();
  resolveImports();
  resolveAliases();
  groupModules();
}

std::string_view CoffLibExportReader::moduleDll(uint32_t module) const {
  auto it = std::lower_bound(dllNames.begin(), dllNames.end(), std::make_pair(module, 0u));
  if (it != dllNames.end() && it->first == module) return name(it->second);
  return view(imports[module ? moduleEnds[module - 1] : 0]).dll;
}

void CoffLibExportReader::moduleName(char *buf, int n) {
  std::string_view m = moduleDll(current);
  if (m.size() >= (size_t)n) fatalError("module name '%.*s' too long", shown_length(m), m.data());
  memcpy(buf, m.data(), m.size());
  buf[m.size()] = 0;
}

// Imports by ordinal are linked by ordinal whatever the flags say; named
// imports carry no ordinal, so neither -f nor -i changes them.
void CoffLibExportReader::emitExports(import_object *obj) {
  for (uint32_t k = current ? moduleEnds[current - 1] : 0; k < moduleEnds[current]; k++) {
    ImportView v = view(imports[k]);
    import_object_add_n(obj, v.ordinal ? 1 : 0, v.ordinal, v.symbol.data(), v.symbol.size(), v.importName.data(),
                        v.importName.size(), v.at);
  }
}

}  // namespace

ExportReader *openCoffLibReader(Span in) {
  if (!arread_is_archive(in)) return nullptr;
  std::unique_ptr<CoffLibExportReader> r(new CoffLibExportReader(in));
  if (!r->readArchive()) return nullptr;
  r->resolve();
  if (r->moduleCount() == 0) fatalError("no imports");
  return r.release();
}
