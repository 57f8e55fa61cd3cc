// COFF import library reader, its long-form members (see coffreader.h).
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
#include <algorithm>
#include <cstring>
#include <string_view>

#include "coffreader.h"
#include "diag.h"
#include "le.h"
#include "sorting.h"
#include "textio.h"

namespace coff_library {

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

}  // namespace coff_library
