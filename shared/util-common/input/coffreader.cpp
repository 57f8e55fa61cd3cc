// COFF import library reader: the imports of a Microsoft or a GNU import
// library (.lib, .a), read as a linker reads them.
//
// An import library is an ar archive (arformat.h).  The linker members ("/",
// "/SYM64/") and the long-name member ("//") are passed over; every other
// member is a short import, a COFF object or something else (passed over).
//
// A short import member (lib.exe, link.exe, llvm-dlltool) is read as
// shortimport.h describes it; a COFF object of a long-form library (GNU
// dlltool, GNU ld's --out-implib, Wine's winebuild), of a delay-load
// library, or an alias that llvm-dlltool writes, as coffgnu.cpp does.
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
#include "coffreader.h"
#include "nametable.h"
#include "diag.h"
#include "importobj.h"
#include "le.h"
#include "sorting.h"
#include "textio.h"
#include "xmem.h"

namespace coff_library {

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

}  // namespace coff_library

ExportReader *openCoffLibReader(Span in) {
  using coff_library::CoffLibExportReader;
  if (!arread_is_archive(in)) return nullptr;
  std::unique_ptr<CoffLibExportReader> r(new CoffLibExportReader(in));
  if (!r->readArchive()) return nullptr;
  r->resolve();
  if (r->moduleCount() == 0) fatalError("no imports");
  return r.release();
}
