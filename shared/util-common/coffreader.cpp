// COFF import library reader: the imports of a Microsoft or a GNU import
// library (.lib, .a).
//
// An import library is an ar archive: the magic "!<arch>\n", then members,
// each a 60-byte text header (name, date, uid, gid, mode, decimal size,
// "`\n") and that many bytes, padded to an even offset.  The linker members
// ("/", and "/SYM64/") and the long-name member ("//") are passed over, and
// so is every member that is neither of the two forms of import below
// (ordinary objects, anonymous objects).
//
// A short import member (lib.exe, link.exe, llvm-dlltool) is a 20-byte
// header, Sig1 0 and Sig2 0xFFFF with Version 0, then SizeOfData bytes: the
// symbol name and the DLL name, each NUL-terminated, and for the name type
// EXPORTAS a third string, the name to import.  The Type (code, data,
// const) does not matter here; the Name Type decides what is imported:
//   ORDINAL     the ordinal in the Ordinal/Hint field, linked by ordinal;
//   NAME        the symbol name itself;
//   NOPREFIX    the symbol name without one leading '?', '@' or '_';
//   UNDECORATE  that, cut at the first '@' (i386 stdcall and fastcall names);
//   EXPORTAS    the third string.
// For the named types the field is only the loader's search hint (GNU
// dlltool writes its own numbering there), not an ordinal, so named imports
// are passed without one and -f cannot turn them into ordinal links.
//
// A GNU dlltool library holds one COFF object per import and two more per
// DLL.  An import member defines __imp_<symbol> in .idata$5, over its thunk:
// with the top bit set (bit 63 of an 8-byte thunk, bit 31 of a 4-byte one,
// as the Machine says) the low 16 bits are the ordinal, otherwise the thunk
// holds the offset of a hint/name entry (16-bit hint, NUL-terminated name)
// in .idata$6.  The member's .idata$7 is relocated against the head member's
// symbol (_head_<lib>), the head's .idata$2 import descriptor against
// <lib>_iname, and the tail member defines <lib>_iname in its .idata$7 over
// the DLL name.  The reader follows that chain to learn each import's DLL;
// an import whose chain is broken gets the library's DLL when the library
// names just one.
//
// The output names one module: every import must come from the DLL of the
// first (compared without regard to ASCII case, as Windows compares them).
//
// The whole library is read while the reader is opened.  Every size taken
// from an ar header or a COFF header is checked in 64-bit arithmetic against
// the member and the file before anything is read or allocated, and every
// string must end inside what holds it.  A file that does not begin with the
// magic, or an archive of members none of which is COFF (a Unix static
// library), is not this reader's input.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "arcstub.h"
#include "arread.h"
#include "coffformat.h"
#include "diag.h"
#include "importobj.h"
#include "le.h"
#include "textio.h"
#include "xmem.h"

namespace {

enum : uint32_t {
  IMPORT_HEADER_SIZE = 20,
  SYMBOL_SIZE = 18,
  RELOCATION_SIZE = 10,
  IMAGE_SYM_CLASS_EXTERNAL = 2,
};

enum : uint16_t {
  IMPORT_OBJECT_HDR_SIG2 = 0xFFFF,
  IMPORT_OBJECT_ORDINAL = 0,
  IMPORT_OBJECT_NAME = 1,
  IMPORT_OBJECT_NAME_NO_PREFIX = 2,
  IMPORT_OBJECT_NAME_UNDECORATE = 3,
  IMPORT_OBJECT_NAME_EXPORTAS = 4,
};

// IMPORT_OBJECT_HEADER, with Type and NameType taken out of their word.
struct ImportObjectHeader {
  uint16_t Sig1;
  uint16_t Sig2;
  uint16_t Version;
  uint16_t Machine;
  uint32_t TimeDateStamp;
  uint32_t SizeOfData;
  uint16_t OrdinalOrHint;
  uint16_t Type;      // bits 0-1 of the word
  uint16_t NameType;  // bits 2-4
};

// IMAGE_SYMBOL.  A name whose first four bytes are 0 lies in the string
// table at the offset in the next four.
struct Symbol {
  uint8_t Name[8];
  uint32_t Value;
  int16_t SectionNumber;
  uint16_t Type;
  uint8_t StorageClass;
  uint8_t NumberOfAuxSymbols;
};

// IMAGE_RELOCATION.
struct Relocation {
  uint32_t VirtualAddress;
  uint32_t SymbolTableIndex;
  uint16_t Type;
};

void read_import_header(const uint8_t *p, ImportObjectHeader *h) {
  h->Sig1 = le16(p);
  h->Sig2 = le16(p + 2);
  h->Version = le16(p + 4);
  h->Machine = le16(p + 6);
  h->TimeDateStamp = le32(p + 8);
  h->SizeOfData = le32(p + 12);
  h->OrdinalOrHint = le16(p + 16);
  h->Type = le16(p + 18) & 3;
  h->NameType = (le16(p + 18) >> 2) & 7;
}

void read_symbol(const uint8_t *p, Symbol *s) {
  memcpy(s->Name, p, 8);
  s->Value = le32(p + 8);
  s->SectionNumber = (int16_t)le16(p + 12);
  s->Type = le16(p + 14);
  s->StorageClass = p[16];
  s->NumberOfAuxSymbols = p[17];
}

void read_relocation(const uint8_t *p, Relocation *r) {
  r->VirtualAddress = le32(p);
  r->SymbolTableIndex = le32(p + 4);
  r->Type = le16(p + 8);
}

// The machines whose objects may be import members, and the width of their
// import thunks.
int thunk_size(uint16_t machine) {
  switch (machine) {
  case 0x14C:  // i386
  case 0x1C0:  // ARM
  case 0x1C2:  // Thumb
  case 0x1C4:  // ARMv7
    return 4;
  case 0x8664:  // x86-64
  case 0xAA64:  // ARM64
  case 0xA641:  // ARM64EC
  case 0xA64E:  // ARM64X
  case 0x200:   // IA-64
    return 8;
  default: return 0;
  }
}

[[noreturn]] void damaged(const char *what) { fatalError("invalid import library: %s", what); }

// stdio offsets are longs (32 bits on Windows): larger offsets cannot be
// reached and count as failed seeks.
bool seek_to(FILE *fp, uint64_t off) {
  if (off > (uint64_t)LONG_MAX) return false;
  return fseek(fp, (long)off, SEEK_SET) == 0;
}

// A read of bytes already known to lie inside the file: failing, it is the
// system's failure (or a file that shrank under us).
void read_exact_at(FILE *fp, uint64_t off, void *buf, size_t n) {
  errno = 0;
  if (!seek_to(fp, off) || fread(buf, 1, n, fp) != n) fatal_errno(read_error(fp));
}

// A name that need not end in a NUL (short COFF names fill all 8 bytes).
struct Name {
  const char *s;
  size_t n;
  bool is(const char *w) const { return strlen(w) == n && memcmp(s, w, n) == 0; }
  bool starts(const char *w) const { return strlen(w) <= n && memcmp(s, w, strlen(w)) == 0; }
  bool ends(const char *w) const { return strlen(w) <= n && memcmp(s + n - strlen(w), w, strlen(w)) == 0; }
};

bool same_dll(const char *a, const char *b) { return ascii_iequal(a, strlen(a), b, strlen(b)); }

// One import as the archive gives it; names are offsets in the reader's pool
// (0 = none).
struct Import {
  uint32_t symbol;
  uint32_t importName;
  uint32_t dll;      // short import: its DLL name
  uint32_t head;     // GNU member: the head symbol its .idata$7 points at
  uint16_t ordinal;  // nonzero only for imports by ordinal
};

// A name of the GNU chain and what it leads to: a head symbol to its
// <lib>_iname symbol, or an _iname symbol to its DLL name.
struct Link {
  uint32_t from;
  uint32_t to;
};

// A COFF object member laid out in memory, with its tables checked.
struct Object {
  const uint8_t *data;
  uint64_t size;
  FileHeader header;
  uint64_t sectionTable;
  uint64_t symbolTable;
  uint64_t stringTable;
  uint32_t stringTableSize;

  SectionHeader section(int i) const {  // 1-based, as SectionNumber counts
    SectionHeader s;
    read_section_header(data + sectionTable + (uint64_t)(i - 1) * SECTION_HEADER_SIZE, &s);
    return s;
  }
  Symbol symbol(uint32_t i) const {
    Symbol s;
    read_symbol(data + symbolTable + (uint64_t)i * SYMBOL_SIZE, &s);
    return s;
  }
  Name symbolName(const Symbol &s) const;
  Name sectionName(int i) const {
    const char *p = (const char *)data + sectionTable + (uint64_t)(i - 1) * SECTION_HEADER_SIZE;
    return Name{p, strnlen(p, 8)};
  }
  // The raw data of a section, checked against the member.
  const uint8_t *sectionData(int i, uint32_t *n) const;
  // The symbol of the first relocation of section i at offset `at`.
  bool relocationAt(int i, uint32_t at, Symbol *target) const;
};

Name Object::symbolName(const Symbol &s) const {
  if (le32(s.Name) != 0) return Name{(const char *)s.Name, strnlen((const char *)s.Name, 8)};
  uint32_t off = le32(s.Name + 4);
  if (off < 4 || off >= stringTableSize) damaged("COFF symbol name lies outside the string table");
  const char *p = (const char *)data + stringTable + off;
  const void *end = memchr(p, 0, stringTableSize - off);
  if (!end) damaged("COFF symbol name runs past the string table");
  return Name{p, (size_t)((const char *)end - p)};
}

const uint8_t *Object::sectionData(int i, uint32_t *n) const {
  SectionHeader s = section(i);
  if ((uint64_t)s.PointerToRawData + s.SizeOfRawData > size) damaged("COFF section data runs past its member");
  *n = s.SizeOfRawData;
  return data + s.PointerToRawData;
}

bool Object::relocationAt(int i, uint32_t at, Symbol *target) const {
  SectionHeader s = section(i);
  uint64_t end = (uint64_t)s.PointerToRelocations + (uint64_t)s.NumberOfRelocations * RELOCATION_SIZE;
  if (end > size) damaged("COFF relocations run past their member");
  for (uint32_t k = 0; k < s.NumberOfRelocations; k++) {
    Relocation r;
    read_relocation(data + s.PointerToRelocations + (uint64_t)k * RELOCATION_SIZE, &r);
    if (r.VirtualAddress != at) continue;
    if (r.SymbolTableIndex >= header.NumberOfSymbols) damaged("COFF relocation names a symbol past the table");
    *target = symbol(r.SymbolTableIndex);
    return true;
  }
  return false;
}

// Grows an xmalloc'd array to hold at least `need` elements.
template <class T>
void reserve(T *&p, uint32_t &cap, uint64_t need) {
  if (need <= cap) return;
  uint64_t n = std::max<uint64_t>(need, (uint64_t)cap * 2 + 64);
  uint64_t limit = (uint64_t)INT32_MAX / sizeof(T);
  if (need > limit) fatal_errno(ENOMEM);
  n = std::min(n, limit);
  p = (T *)xrealloc(p, (int32_t)(n * sizeof(T)));
  cap = (uint32_t)n;
}

struct IdataSections;

class CoffLibExportReader : public ExportReader {
public:
  explicit CoffLibExportReader(FILE *in) : ExportReader(in) { addName("", 0); }

  void moduleName(char *buf, int n) override;
  void emitExports(import_object *obj) override;

  bool readArchive();
  void resolveModule();

protected:
  ~CoffLibExportReader() override {
    xfree(pool);
    xfree(imports);
    xfree(heads);
    xfree(tails);
    xfree(member);
  }

private:
  char *pool = nullptr;  // NUL-terminated names one after another; 0 is ""
  uint32_t poolSize = 0, poolCap = 0;
  Import *imports = nullptr;
  uint32_t numImports = 0, capImports = 0;
  Link *heads = nullptr;  // head symbol -> _iname symbol
  uint32_t numHeads = 0, capHeads = 0;
  Link *tails = nullptr;  // _iname symbol -> DLL name
  uint32_t numTails = 0, capTails = 0;
  uint8_t *member = nullptr;  // the member being read
  uint32_t memberCap = 0;
  uint32_t module = 0;   // the module's DLL name; 0 until resolved
  uint32_t soleDll = 0;  // the one DLL the tails name, once asked for

  const char *name(uint32_t off) const { return pool + off; }
  uint32_t addName(const char *s, size_t n);
  uint32_t addName(Name nm) { return addName(nm.s, nm.n); }
  void addImport(const Import &imp);
  void addLink(Link *&table, uint32_t &count, uint32_t &cap, uint32_t from, uint32_t to);

  const uint8_t *loadMember(uint64_t off, uint64_t size);
  bool readMember(uint64_t off, uint64_t size);
  void readShortImport(const ImportObjectHeader &h, uint64_t off, uint64_t size);
  void readObject(const uint8_t *data, uint64_t size);
  void readImportMember(const Object &obj, const IdataSections &ids);
  void readTailMember(const Object &obj, const IdataSections &ids);
  void readHeadMember(const Object &obj, const IdataSections &ids);
  void readImportThunk(const Object &obj, const Symbol &sym, Name symbolName, uint32_t head, int idata6);

  uint32_t find(const Link *table, uint32_t count, uint32_t from) const;
  uint32_t dllOf(const Import &imp);
  uint32_t onlyDll(const char *symbol);
};

uint32_t CoffLibExportReader::addName(const char *s, size_t n) {
  uint32_t off = poolSize;
  reserve(pool, poolCap, (uint64_t)poolSize + n + 1);
  memcpy(pool + off, s, n);
  pool[off + n] = 0;
  poolSize += (uint32_t)n + 1;
  return off;
}

void CoffLibExportReader::addImport(const Import &imp) {
  reserve(imports, capImports, (uint64_t)numImports + 1);
  imports[numImports++] = imp;
}

void CoffLibExportReader::addLink(Link *&table, uint32_t &count, uint32_t &cap, uint32_t from, uint32_t to) {
  reserve(table, cap, (uint64_t)count + 1);
  table[count++] = Link{from, to};
}

// The member's bytes in the reader's buffer; the caller has checked them
// against the file.
const uint8_t *CoffLibExportReader::loadMember(uint64_t off, uint64_t size) {
  if (size > memberCap) {
    xfree(member);
    member = nullptr;
    memberCap = 0;
    member = (uint8_t *)xmalloc_n(size, 1);
    memberCap = (uint32_t)size;
  }
  read_exact_at(input, off, member, (size_t)size);
  return member;
}

// Every member in turn.  Answers whether the archive can be an import
// library: it holds a COFF member, or nothing but the index and long names
// (mingw-w64 ships such an empty library for a DLL without imports).
bool CoffLibExportReader::readArchive() {
  owned<ar_reader, arread_close> ar(arread_open(input));
  if (!ar) return false;
  bool sawCoff = false, sawOther = false;
  ar_member m;
  while (arread_next(ar.get(), &m)) {
    if (m.special) continue;  // the symbol indexes and the long names
    if (readMember((uint64_t)m.data_offset, (uint64_t)m.size))
      sawCoff = true;
    else
      sawOther = true;
  }
  if (const char *what = arread_damage(ar.get())) damaged(what);
  if (arread_damaged(ar.get())) fatal_errno(arread_error(ar.get()));  // the stream cannot tell its size
  return sawCoff || !sawOther;
}

// One member; answers whether it is a COFF member (import or object).
bool CoffLibExportReader::readMember(uint64_t off, uint64_t size) {
  if (size < IMPORT_HEADER_SIZE) return false;
  uint8_t raw[IMPORT_HEADER_SIZE];
  read_exact_at(input, off, raw, sizeof raw);
  ImportObjectHeader h;
  read_import_header(raw, &h);
  if (h.Sig1 == 0 && h.Sig2 == IMPORT_OBJECT_HDR_SIG2) {
    // Version 0 is a short import; later versions are anonymous objects
    // (big objects, LTO code), which hold no imports.
    if (h.Version == 0) readShortImport(h, off, size);
    return true;
  }
  if (!thunk_size(h.Sig1)) return false;  // Sig1 stands where an object's Machine does
  readObject(loadMember(off, size), size);
  return true;
}

void CoffLibExportReader::readShortImport(const ImportObjectHeader &h, uint64_t off, uint64_t size) {
  if (h.SizeOfData > size - IMPORT_HEADER_SIZE) damaged("import member's names run past the member");
  const char *p = (const char *)loadMember(off + IMPORT_HEADER_SIZE, h.SizeOfData);
  const char *end = p + h.SizeOfData;

  const char *strings[3] = {nullptr, nullptr, nullptr};
  int count = h.NameType == IMPORT_OBJECT_NAME_EXPORTAS ? 3 : 2;
  static const char *const missing[3] = {"import member's symbol name has no end",
                                         "import member's DLL name has no end",
                                         "import member's export name has no end"};
  for (int i = 0; i < count; i++) {
    const char *nul = p < end ? (const char *)memchr(p, 0, (size_t)(end - p)) : nullptr;
    if (!nul) damaged(missing[i]);
    strings[i] = p;
    p = nul + 1;
  }
  const char *symbol = strings[0];
  if (!*symbol) damaged("import member without a symbol name");
  if (!*strings[1]) damaged("import member without a DLL name");

  Import imp{};
  imp.symbol = addName(symbol, strlen(symbol));
  imp.dll = addName(strings[1], strlen(strings[1]));
  const char *importName = symbol;
  size_t n = strlen(symbol);
  switch (h.NameType) {
  case IMPORT_OBJECT_ORDINAL:
    if (h.OrdinalOrHint == 0) fatalError("invalid import library: %s is imported by ordinal 0", symbol);
    imp.ordinal = h.OrdinalOrHint;
    importName = nullptr;
    break;
  case IMPORT_OBJECT_NAME: break;
  case IMPORT_OBJECT_NAME_UNDECORATE:
  case IMPORT_OBJECT_NAME_NO_PREFIX:
    if (*importName == '?' || *importName == '@' || *importName == '_') {
      importName++;
      n--;
    }
    if (h.NameType == IMPORT_OBJECT_NAME_UNDECORATE) {
      const char *at = (const char *)memchr(importName, '@', n);
      if (at) n = (size_t)(at - importName);
    }
    break;
  case IMPORT_OBJECT_NAME_EXPORTAS:
    importName = strings[2];
    n = strlen(importName);
    break;
  default: fatalError("invalid import library: %s has the unknown name type %u", symbol, (unsigned)h.NameType);
  }
  if (importName) imp.importName = addName(importName, n);
  addImport(imp);
}

// A COFF object: a GNU import, head or tail member, or an ordinary object
// that adds nothing.
// The COFF file header and where its tables lie, each checked against the
// member.  False when the object has no symbols to look at.
static bool read_object_tables(const uint8_t *data, uint64_t size, Object *obj) {
  read_file_header(data, &obj->header);
  const FileHeader &fh = obj->header;
  obj->sectionTable = FILE_HEADER_SIZE + (uint64_t)fh.SizeOfOptionalHeader;
  if (obj->sectionTable + (uint64_t)fh.NumberOfSections * SECTION_HEADER_SIZE > size)
    damaged("COFF section table runs past its member");
  if (fh.NumberOfSymbols == 0) return false;
  obj->symbolTable = fh.PointerToSymbolTable;
  obj->stringTable = obj->symbolTable + (uint64_t)fh.NumberOfSymbols * SYMBOL_SIZE;
  if (obj->stringTable > size) damaged("COFF symbol table runs past its member");
  // The string table's size word counts itself; a member that ends right
  // after the symbols has none.
  obj->stringTableSize = size - obj->stringTable >= 4 ? le32(data + obj->stringTable) : 0;
  if (obj->stringTableSize > size - obj->stringTable) damaged("COFF string table runs past its member");
  return true;
}

// The .idata sections this reader looks into, by their 1-based numbers (0:
// none), and the first external symbol that each of .idata$2, .idata$5 and
// .idata$7 defines: a head's descriptor symbol, an import's __imp_ symbol, a
// tail's _iname symbol.
struct IdataSections {
  static const uint32_t NONE = UINT32_MAX;
  int idata2 = 0, idata5 = 0, idata6 = 0, idata7 = 0;
  uint32_t first2 = NONE, first5 = NONE, first7 = NONE;
};

static IdataSections find_idata(const Object &obj) {
  IdataSections ids;
  for (int i = obj.header.NumberOfSections; i >= 1; i--) {
    Name n = obj.sectionName(i);
    if (n.is(".idata$2")) ids.idata2 = i;
    if (n.is(".idata$5")) ids.idata5 = i;
    if (n.is(".idata$6")) ids.idata6 = i;
    if (n.is(".idata$7")) ids.idata7 = i;
  }
  if (!ids.idata2 && !ids.idata5 && !ids.idata7) return ids;
  // dlltool's members define no other symbols there, and measuring no more
  // than three names and two relocations per member keeps the reading
  // linear in the member's size, however many symbols a damaged one lists
  // under one long name.
  for (uint32_t i = 0; i < obj.header.NumberOfSymbols; i += 1 + obj.symbol(i).NumberOfAuxSymbols) {
    Symbol sym = obj.symbol(i);
    if (sym.SectionNumber <= 0 || sym.StorageClass != IMAGE_SYM_CLASS_EXTERNAL) continue;
    if (sym.SectionNumber == ids.idata2 && ids.first2 == IdataSections::NONE) ids.first2 = i;
    if (sym.SectionNumber == ids.idata5 && ids.first5 == IdataSections::NONE) ids.first5 = i;
    if (sym.SectionNumber == ids.idata7 && ids.first7 == IdataSections::NONE) ids.first7 = i;
  }
  return ids;
}

void CoffLibExportReader::readObject(const uint8_t *data, uint64_t size) {
  Object obj{data, size, {}, 0, 0, 0, 0};
  if (!read_object_tables(data, size, &obj)) return;
  IdataSections ids = find_idata(obj);
  if (ids.first5 != IdataSections::NONE) readImportMember(obj, ids);
  if (ids.first7 != IdataSections::NONE) readTailMember(obj, ids);
  if (ids.first2 != IdataSections::NONE) readHeadMember(obj, ids);
}

// An import member: its __imp_ symbol in .idata$5.
void CoffLibExportReader::readImportMember(const Object &obj, const IdataSections &ids) {
  Symbol sym = obj.symbol(ids.first5);
  Name n = obj.symbolName(sym);
  if (!n.starts("__imp_")) return;
  // The import's .idata$7 word is relocated against its head.
  Symbol head;
  uint32_t headName = ids.idata7 && obj.relocationAt(ids.idata7, 0, &head) ? addName(obj.symbolName(head)) : 0;
  readImportThunk(obj, sym, n, headName, ids.idata6);
}

// A tail member: the DLL name behind its _iname symbol in .idata$7.
void CoffLibExportReader::readTailMember(const Object &obj, const IdataSections &ids) {
  Symbol sym = obj.symbol(ids.first7);
  Name n = obj.symbolName(sym);
  if (!n.ends("_iname")) return;
  uint32_t len;
  const uint8_t *sec = obj.sectionData(ids.idata7, &len);
  if (sym.Value >= len || !memchr(sec + sym.Value, 0, len - sym.Value))
    damaged("GNU tail member's DLL name has no end");
  const char *dll = (const char *)sec + sym.Value;
  if (!*dll) damaged("GNU tail member without a DLL name");
  uint32_t from = addName(n);
  addLink(tails, numTails, capTails, from, addName(dll, strlen(dll)));
}

// A head member: the descriptor's Name field, 12 bytes into .idata$2, is
// relocated against the tail's _iname symbol.
void CoffLibExportReader::readHeadMember(const Object &obj, const IdataSections &ids) {
  Symbol iname;
  if (!obj.relocationAt(ids.idata2, 12, &iname)) return;
  Name n = obj.symbolName(iname);
  if (!n.ends("_iname")) return;
  uint32_t to = addName(n);
  addLink(heads, numHeads, capHeads, addName(obj.symbolName(obj.symbol(ids.first2))), to);
}

// One __imp_ symbol of a GNU import member: its thunk in .idata$5 holds an
// ordinal or leads to a hint/name entry in .idata$6.
void CoffLibExportReader::readImportThunk(const Object &obj, const Symbol &sym, Name symbolName, uint32_t head,
                                          int idata6) {
  Import imp{};
  Name bare{symbolName.s + 6, symbolName.n - 6};
  if (bare.n == 0) damaged("GNU import member without a symbol name");
  imp.symbol = addName(bare);
  imp.head = head;

  int width = thunk_size(obj.header.Machine);
  uint32_t len;
  const uint8_t *thunks = obj.sectionData(sym.SectionNumber, &len);
  if ((uint64_t)sym.Value + (uint32_t)width > len) damaged("GNU import member's thunk lies outside .idata$5");
  const uint8_t *t = thunks + sym.Value;
  bool byOrdinal = width == 8 ? (t[7] & 0x80) != 0 : (t[3] & 0x80) != 0;
  if (byOrdinal) {
    imp.ordinal = le16(t);
    if (imp.ordinal == 0) fatalError("invalid import library: %s is imported by ordinal 0", name(imp.symbol));
  } else {
    // The thunk holds the hint/name entry's offset in .idata$6 (the addend
    // of its relocation, in the low 32 bits).
    if (!idata6) fatalError("invalid import library: %s has no hint/name entry", name(imp.symbol));
    uint32_t n;
    const uint8_t *hintName = obj.sectionData(idata6, &n);
    uint32_t at = le32(t);
    if (at >= n || n - at < 3 || !memchr(hintName + at + 2, 0, n - at - 2))
      fatalError("invalid import library: the hint/name entry of %s has no end", name(imp.symbol));
    const char *importName = (const char *)hintName + at + 2;
    imp.importName = addName(importName, strlen(importName));
  }
  addImport(imp);
}

// The `to` of the link from `from` (the names compared as strings), or 0.
uint32_t CoffLibExportReader::find(const Link *table, uint32_t count, uint32_t from) const {
  const char *key = name(from);
  const Link *end = table + count;
  const Link *it =
      std::lower_bound(table, end, key, [&](const Link &l, const char *k) { return strcmp(name(l.from), k) < 0; });
  return it != end && strcmp(name(it->from), key) == 0 ? it->to : 0;
}

// The DLL of the library's tails when they name just one; otherwise the
// import cannot be placed.
uint32_t CoffLibExportReader::onlyDll(const char *symbol) {
  if (soleDll) return soleDll;
  if (numTails == 0) fatalError("invalid import library: no DLL name for %s", symbol);
  uint32_t first = tails[0].to;
  for (uint32_t i = 1; i < numTails; i++)
    if (!same_dll(name(first), name(tails[i].to)))
      fatalError("import library names more than one DLL: %s, %s", name(first), name(tails[i].to));
  soleDll = first;
  return first;
}

uint32_t CoffLibExportReader::dllOf(const Import &imp) {
  if (imp.dll) return imp.dll;
  uint32_t iname = imp.head ? find(heads, numHeads, imp.head) : 0;
  uint32_t dll = iname ? find(tails, numTails, iname) : 0;
  return dll ? dll : onlyDll(name(imp.symbol));
}

// Gives every import its DLL and checks that they name one module.
void CoffLibExportReader::resolveModule() {
  auto byName = [this](const Link &a, const Link &b) { return strcmp(name(a.from), name(b.from)) < 0; };
  std::stable_sort(heads, heads + numHeads, byName);
  std::stable_sort(tails, tails + numTails, byName);
  for (uint32_t i = 0; i < numImports; i++) {
    uint32_t dll = dllOf(imports[i]);
    if (!module) {
      // moduleName refuses a longer name in any case; refused here, it
      // bounds each comparison below.
      module = dll;
      if (strlen(name(module)) >= MODULE_NAME_SIZE) fatalError("module name '%s' too long", name(module));
    } else if (dll != module && !same_dll(name(module), name(dll))) {
      fatalError("import library names more than one DLL: %s, %s", name(module), name(dll));
    }
  }
}

void CoffLibExportReader::moduleName(char *buf, int n) {
  const char *m = name(module);
  if (!copy_string_to(buf, n, m)) fatalError("module name '%s' too long", m);
}

// Imports by ordinal are linked by ordinal whatever the flags say; named
// imports carry no ordinal, so neither -f nor -i changes them.
void CoffLibExportReader::emitExports(import_object *obj) {
  for (uint32_t i = 0; i < numImports; i++) {
    const Import &imp = imports[i];
    import_object_add(obj, imp.ordinal ? 1 : 0, imp.ordinal, name(imp.symbol),
                      imp.importName ? name(imp.importName) : nullptr);
  }
}

}  // namespace

ExportReader *openCoffLibReader(FILE *fp) {
  if (!arread_is_archive(fp)) {
    fseek(fp, 0, SEEK_SET);
    return nullptr;
  }
  // Until it is handed to the driver, the reader is released with its
  // owner, also when a fatal error unwinds through here.
  owned<CoffLibExportReader, destroy_reader> r(new CoffLibExportReader(fp));
  if (!r->readArchive()) {
    fseek(fp, 0, SEEK_SET);
    return nullptr;
  }
  r->resolveModule();
  return r.release();
}
