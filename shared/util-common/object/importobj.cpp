// The import-object writer.
//
// The adds only collect: each import keeps one record that points at its
// names where the reader has them (the input's bytes, or the reader's own
// tables, which both outlive the object), so no name is copied until it is
// written.  The string table is laid out by the counts alone: a NUL, the
// module name, then each import's symbol name and, when it has one, its
// import name, then the module symbol's name, each with its NUL.  An empty
// name takes no room (offset 0 is the table's first NUL).  So every offset
// follows from a running sum while the sections are written, and the layout
// is known before the first byte:
//
//   offset 0     ELF header (e_shoff known up front)
//   64           .symtab: null symbol, one per import, the module symbol
//   +24(N+2)     .strtab
//   align 4      quarnel.imports: header slot, then the E entries
//   align 8      .rel.quarnel.imports: one R_X86_64_64 at offset 0
//   +16          .comment, 23 bytes, no NUL
//   +23          .shstrtab, 73 bytes
//   align 4      seven section headers
//
// Bytes skipped by rounding are zero.  An import has an entry only when it
// has something a plain symbol cannot say: an import name that differs from
// its symbol, an ordinal, or the link-by-ordinal flag; its symbol's
// st_value is then its slot number (entries are numbered in order, so the
// slot is a running count) and st_size 8, otherwise both are 0.
//
// Each symbol is defined once: an add that repeats a symbol is left out
// and kept in the list of duplicates, with the places of both adds, for
// the run to report.  The adds only note each symbol's hash, in order; the
// repeats are found when the object is first asked about its symbols: the
// notes are spread by their hashes' top bits into parts of a few hundred,
// each searched with a small table that stays in the cache, and the
// repeats' records are taken out.  A table of all the symbols, probed as
// each one arrives, would cost a cache miss for nearly every export of a
// large DLL.  Until then the counts include the repeats: a repeat can only
// make an object smaller.

// The object's offsets are 32-bit, and an archive member holding it must
// stay within the archive's own 32-bit offsets: an object that would pass
// OBJECT_LIMIT is refused as the add that passes it arrives, before more
// memory is taken for it.
#include "importobj.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "binaryio.h"
#include "diag.h"
#include "elfutil.h"
#include "le.h"
#include "namehash.h"
#include "xmem.h"

static const char COMMENT[] = "Quillark Import Library";  // 23 bytes, written without its NUL
static const char SHSTRTAB[] = "\0.symtab\0.strtab\0quarnel.imports\0.rel.quarnel.imports\0.comment\0.shstrtab";
enum : uint32_t {
  MODSYM_BUF = 360,
  SHSTRTAB_SIZE = sizeof SHSTRTAB,  // 73, the last NUL included
  COMMENT_SIZE = sizeof COMMENT - 1,
  SYMTAB_SHNDX = 1,
  STRTAB_SHNDX = 2,
  IMPORTS_SHNDX = 3,
  REL_SHNDX = 4,
  COMMENT_SHNDX = 5,
  SHSTRTAB_SHNDX = 6,
  SECTION_COUNT = 7,
};
static const uint64_t OBJECT_LIMIT = 0x7FFFFFFF;
static const uint64_t HEADROOM = 64 * 1024;  // the headers' and the module's names, within the limit

// Where each section lies; computed once all imports are in.
struct import_layout {
  uint64_t symtab, strtab, imports, rel, comment, shstrtab, shoff, size;
};

// One import, as the writer keeps it: its symbol where the reader has it,
// and what its quarnel.imports entry {ordinal, flags} holds.  An import
// name of its own is rarer: it takes the record that follows, which holds
// only the name, and a bit of the symbol's length says that it is there.
// So the records stay small for the passes of the writing, in one table.
struct import_record {
  const char *name;
  uint32_t name_len;  // with HAS_IMPORT
  uint16_t ordinal;
  uint16_t flags;

  enum : uint32_t { HAS_IMPORT = 1u << 31 };  // above every length an object can hold
  uint32_t length() const { return name_len & ~HAS_IMPORT; }
  bool has_import() const { return name_len & HAS_IMPORT; }
  // An entry says what a plain symbol cannot: an import name that differs
  // from the symbol, an ordinal, or the link-by-ordinal flag.
  bool has_entry() const { return has_import() || ordinal || flags; }
  // The record after this one: the next import's.
  const import_record *next() const { return this + (has_import() ? 2 : 1); }
};

// A symbol added: its hash, its record's index and the reader's place of
// the add.
struct seen_symbol {
  uint32_t hash;
  uint32_t record;
  uint32_t place;
};
// The symbols of a part of the notes, searched with one table.
enum : uint32_t { PART_SYMBOLS = 256 };

// A repeated symbol: its record, and the places of its first add and its own.
struct repeat {
  uint32_t record;
  uint32_t first;
  uint32_t again;
};

struct import_object {
  std::string modname;  // upper-cased a-z
  std::string modsym;   // "__impmod_<MODULE>", once sealed
  bool sealed = false;
  std::vector<import_record, LargeAllocator<import_record>> records;  // with the import names
  uint32_t symbols = 0;                                               // imports
  uint32_t count = 0;                                                 // imports with an entry
  uint64_t names_len = 0;   // the imports' names in the string table, each with its NUL
  uint64_t names_size = 0;  // the index names: every import symbol with its NUL
  uint32_t strtab_len = 0;
  uint64_t bytes = HEADROOM;  // the object's size so far, with room for the headers and the module's names
  import_layout at{};
  std::vector<seen_symbol, LargeAllocator<seen_symbol>> seen;  // every kept symbol's note, in order
  bool settled = true;                                         // no add since the repeats were last found
  std::vector<import_duplicate> duplicates;                    // the adds left out, as they are found
};

import_object *import_object_new(const char *module_name, uint64_t expected_exports) {
  std::unique_ptr<import_object> obj(new import_object);
  import_object_clear(obj.get(), expected_exports);
  import_object_set_module(obj.get(), module_name);
  return obj.release();
}

void import_object_set_module(import_object *obj, const char *module_name) {
  ARC_ASSERT(!obj->sealed);
  obj->modname = module_name;
  for (char &c : obj->modname)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
}

void import_object_free(import_object *obj) { delete obj; }

void import_object_clear(import_object *obj, uint64_t expected_exports) {
  obj->records.clear();
  // A guess from the input's size: capped, so that a 32-bit process never
  // asks for more address space up front than a large object needs.
  if (expected_exports) {
    obj->records.reserve((size_t)std::min<uint64_t>(expected_exports, 1u << 20));
    obj->seen.reserve((size_t)std::min<uint64_t>(expected_exports, 1u << 20));
  }
  obj->modsym.clear();
  obj->sealed = false;
  obj->symbols = obj->count = obj->strtab_len = 0;
  obj->names_len = obj->names_size = 0;
  obj->bytes = HEADROOM;
  obj->at = import_layout{};
  obj->seen.clear();
  obj->settled = true;
  obj->duplicates.clear();
}

void import_object_add_n(import_object *obj, uint16_t byOrdinal, uint16_t ordinal, const char *symbol,
                         uint64_t symbolLength, const char *importName, uint64_t importLength, uint32_t place) {
  ARC_ASSERT(!obj->sealed);
  // A name past 2 GiB is more than a string table may hold.
  if (symbolLength >= OBJECT_LIMIT || importLength >= OBJECT_LIMIT)
    fatalError("too large: an import object is limited to 2 GiB");
  uint32_t symbolLen = (uint32_t)symbolLength, importLen = (uint32_t)importLength;
  if (importName && (importLen == 0 || (importLen == symbolLen && memcmp(importName, symbol, symbolLen) == 0)))
    importName = nullptr;
  bool entry = importName || byOrdinal || ordinal;
  uint64_t adds = (symbolLen ? (uint64_t)symbolLen + 1 : 0) + (importName ? (uint64_t)importLen + 1 : 0);
  // The symbol, its names and its entry; what sealing adds has its room
  // in the limit from the start.
  obj->bytes += SYM_SIZE + adds + (entry ? 8 : 0);
  if (obj->bytes > OBJECT_LIMIT) fatalError("too large: an import object is limited to 2 GiB");
  // Made where it lies, field by field: a record put together on the stack
  // and copied in one 16-byte move waits for its narrower stores.
  obj->settled = false;
  seen_symbol &note = obj->seen.emplace_back();
  note.hash = name_hash(std::string_view(symbol, symbolLen));
  note.record = (uint32_t)obj->records.size();
  note.place = place;
  import_record &r = obj->records.emplace_back();
  r.name = symbol;
  r.name_len = symbolLen | (importName ? uint32_t{import_record::HAS_IMPORT} : 0u);
  r.ordinal = ordinal;
  r.flags = byOrdinal;
  if (importName) {
    import_record &i = obj->records.emplace_back();
    i.name = importName;
    i.name_len = importLen;
  }
  obj->symbols++;
  obj->names_len += adds;
  obj->names_size += (uint64_t)symbolLen + 1;  // the name and its NUL; "" is the NUL alone
  if (entry) obj->count++;
}

void import_object_add(import_object *obj, uint16_t byOrdinal, uint16_t ordinal, const char *symbol,
                       const char *importName, uint32_t place) {
  import_object_add_n(obj, byOrdinal, ordinal, symbol, strlen(symbol), importName, importName ? strlen(importName) : 0,
                      place);
}

static uint64_t align_up(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }

// Where the imports' names start in the string table: after its first NUL
// and the module name's.
static uint32_t symbols_offset(const import_object *obj) {
  return 1 + (obj->modname.empty() ? 0 : (uint32_t)obj->modname.size() + 1);
}

// ---------------------------------------------------------------------------
// The repeated symbols.

static bool same_symbol(const import_record &a, const import_record &b) {
  return a.length() == b.length() && memcmp(a.name, b.name, a.length()) == 0;
}

// The repeats in part[0, n), whose notes are in the order of their adds:
// each symbol whose name an earlier note of the part has goes to *found,
// with its first's place.
static void find_repeats(const import_object *obj, const seen_symbol *part, uint32_t n, std::vector<uint32_t> &slots,
                         std::vector<repeat> *found) {
  uint32_t size = 2;
  while (size < 2 * n) size *= 2;
  slots.assign(size, 0);  // a note's index in the part plus one
  uint32_t mask = size - 1;
  for (uint32_t i = 0; i < n; i++) {
    for (uint32_t k = part[i].hash & mask;; k = (k + 1) & mask) {
      if (!slots[k]) {
        slots[k] = i + 1;
        break;
      }
      const seen_symbol &first = part[slots[k] - 1];
      if (first.hash == part[i].hash && same_symbol(obj->records[first.record], obj->records[part[i].record])) {
        found->push_back(repeat{part[i].record, first.place, part[i].place});
        break;
      }
    }
  }
}

// Takes the repeats' records and notes out, each with what it added to the
// counts; the notes that stay follow their records.  Every symbol's record
// has one note, in the same order.
static void drop_records(import_object *obj, const std::vector<repeat> &repeats) {
  auto &records = obj->records;
  auto &seen = obj->seen;
  size_t out = 0, kept = 0, k = 0;
  for (size_t j = 0; j < seen.size(); j++) {
    uint32_t i = seen[j].record;
    const import_record &r = records[i];
    size_t span = r.has_import() ? 2 : 1;
    if (k < repeats.size() && repeats[k].record == i) {
      uint32_t n = r.length();
      uint64_t adds = (n ? (uint64_t)n + 1 : 0) + (r.has_import() ? (uint64_t)records[i + 1].name_len + 1 : 0);
      obj->symbols--;
      obj->names_len -= adds;
      obj->names_size -= (uint64_t)n + 1;
      obj->bytes -= SYM_SIZE + adds + (r.has_entry() ? 8 : 0);
      if (r.has_entry()) obj->count--;
      k++;
      continue;
    }
    if (out != i) std::copy_n(records.begin() + i, span, records.begin() + (ptrdiff_t)out);
    seen[kept] = seen[j];
    seen[kept++].record = (uint32_t)out;
    out += span;
  }
  records.resize(out);
  seen.resize(kept);
}

// Finds the repeated symbols since the last time and leaves them out.  The
// notes are spread into parts by their hashes' top bits, in their order, so
// that a symbol and its repeats meet in one part, searched in the cache.
static void settle(import_object *obj) {
  if (obj->settled) return;
  obj->settled = true;
  const auto &seen = obj->seen;
  uint32_t n = (uint32_t)seen.size(), bits = 0;
  while ((n >> bits) > PART_SYMBOLS) bits++;
  std::vector<repeat> repeats;
  std::vector<uint32_t> slots;
  if (bits == 0) {
    if (n > 1) find_repeats(obj, seen.data(), n, slots, &repeats);
  } else {
    std::vector<uint32_t> start((size_t(1) << bits) + 1, 0);
    for (const seen_symbol &s : seen) start[(s.hash >> (32 - bits)) + 1]++;
    for (size_t p = 1; p < start.size(); p++) start[p] += start[p - 1];
    std::vector<seen_symbol, LargeAllocator<seen_symbol>> spread(n);
    std::vector<uint32_t> at(start.begin(), start.end() - 1);
    for (const seen_symbol &s : seen) spread[at[s.hash >> (32 - bits)]++] = s;
    for (size_t p = 0; p + 1 < start.size(); p++)
      find_repeats(obj, spread.data() + start[p], start[p + 1] - start[p], slots, &repeats);
  }
  if (repeats.empty()) return;
  // In the order the repeats came, as their records lie.
  std::sort(repeats.begin(), repeats.end(), [](const repeat &a, const repeat &b) { return a.record < b.record; });
  for (const repeat &r : repeats) {
    const import_record &rec = obj->records[r.record];
    obj->duplicates.push_back(import_duplicate{std::string_view(rec.name, rec.length()), r.first, r.again});
  }
  drop_records(obj, repeats);
}

// Closes the object to adds: the repeated symbols go, the module symbol's
// name ends the string table, and every section's place follows.
static void seal(import_object *obj) {
  if (obj->sealed) return;
  settle(obj);
  static const char PREFIX[] = "__impmod_";
  // A longer name is cut, to MODSYM_BUF - 1 bytes in all.
  obj->modsym.assign(PREFIX).append(obj->modname, 0, MODSYM_BUF - sizeof PREFIX);
  obj->strtab_len = (uint32_t)(symbols_offset(obj) + obj->names_len + obj->modsym.size() + 1);
  obj->sealed = true;

  import_layout &at = obj->at;
  at.symtab = EHDR_SIZE;
  at.strtab = at.symtab + (uint64_t)SYM_SIZE * (obj->symbols + 2);
  at.imports = align_up(at.strtab + obj->strtab_len, 4);
  at.rel = align_up(at.imports + 8 + 8 * (uint64_t)obj->count, 8);
  at.comment = at.rel + REL_SIZE;
  at.shstrtab = at.comment + COMMENT_SIZE;
  at.shoff = align_up(at.shstrtab + SHSTRTAB_SIZE, 4);
  at.size = at.shoff + (uint64_t)SHDR_SIZE * SECTION_COUNT;
}

uint64_t import_objects_most_size(uint64_t modules, uint64_t symbols, uint64_t entries, uint64_t symbol_bytes,
                                  uint64_t import_bytes, uint64_t module_bytes) {
  // Each object: its header, the null and the module symbols, the string
  // table's first NUL, the module's name and "__impmod_" with it, each with
  // its NUL, the table's header slot, the relocation, .comment, .shstrtab,
  // the section headers, and at most 3, 7 and 3 bytes of padding before
  // quarnel.imports, .rel.quarnel.imports and the section headers.
  static const char PREFIX_NUL[] = "__impmod_";
  const uint64_t fixed = EHDR_SIZE + 2 * SYM_SIZE + 1 + 1 + sizeof PREFIX_NUL + 8 + REL_SIZE + COMMENT_SIZE +
                         SHSTRTAB_SIZE + (uint64_t)SHDR_SIZE * SECTION_COUNT + 3 + 7 + 3;
  return modules * fixed + symbols * SYM_SIZE + entries * 8 + symbol_bytes + import_bytes + 2 * module_bytes;
}

uint32_t import_object_duplicates(import_object *obj, const import_duplicate **list) {
  settle(obj);
  *list = obj->duplicates.data();
  return (uint32_t)obj->duplicates.size();
}

uint64_t import_object_size(import_object *obj) {
  seal(obj);
  return obj->at.size;
}

// ---------------------------------------------------------------------------
// Writing, one section after the other.

// Zeros up to a section's offset.
static void pad_to(BatchWriter &w, uint64_t &pos, uint64_t to) {
  static const uint8_t zeros[8] = {0};
  ARC_ASSERT(to >= pos && to - pos < sizeof zeros);
  w.put(zeros, (uint32_t)(to - pos));
  pos = to;
}

// The ELF header and the section headers hold the same bytes in every
// object but for the sections' offsets and sizes: they are made once, and
// each object's are put into a copy.  An archive of many one-import DLLs
// is more than half section headers.
enum : uint32_t { E_SHOFF = 40, SH_OFFSET = 24, SH_SIZE = 32 };
struct HeaderBytes {
  uint8_t ehdr[EHDR_SIZE];
  uint8_t shdrs[SHDR_SIZE * SECTION_COUNT];
  HeaderBytes() {
    Elf64_Ehdr h;
    memset(&h, 0, sizeof h);
    static const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 2 /* ELFCLASS64 */, 1 /* ELFDATA2LSB */, 1 /* EV_CURRENT */};
    memcpy(h.e_ident, ident, sizeof ident);
    h.e_type = ET_REL;
    h.e_machine = EM_X86_64;
    h.e_version = 1;
    h.e_ehsize = EHDR_SIZE;
    h.e_shentsize = SHDR_SIZE;
    h.e_shnum = SECTION_COUNT;
    h.e_shstrndx = SECTION_COUNT - 1;
    ehdr_write(ehdr, &h);  // e_shoff: each object's
    // {sh_name, sh_type, sh_flags, sh_addr, sh_offset, sh_size, sh_link, sh_info, sh_addralign, sh_entsize},
    // sh_offset and the sizes that vary each object's.
    const Elf64_Shdr sht[SECTION_COUNT] = {
        {0, SHT_NULL, 0, 0, 0, 0, 0, 0, 0, 0},
        {1, SHT_SYMTAB, 0, 0, 0, 0, STRTAB_SHNDX, 1, 4, SYM_SIZE},
        {9, SHT_STRTAB, 0, 0, 0, 0, 0, 0, 1, 0},
        {17, SHT_PROGBITS, 0, 0, 0, 0, STRTAB_SHNDX, 0, 4, 0},
        {33, SHT_REL, 0, 0, 0, REL_SIZE, SYMTAB_SHNDX, IMPORTS_SHNDX, 8, REL_SIZE},
        {54, SHT_PROGBITS, 0, 0, 0, COMMENT_SIZE, 0, 0, 0, 0},
        {63, SHT_STRTAB, 0, 0, 0, SHSTRTAB_SIZE, 0, 0, 1, 0},
    };
    for (uint32_t i = 0; i < SECTION_COUNT; i++) shdr_write(shdrs + SHDR_SIZE * i, &sht[i]);
  }
};
static const HeaderBytes header_bytes;

static void write_header(const import_object *obj, BatchWriter &w) {
  uint8_t *p = w.room(EHDR_SIZE);
  memcpy(p, header_bytes.ehdr, EHDR_SIZE);
  put_le64(p + E_SHOFF, obj->at.shoff);
}

static void write_symbol(BatchWriter &w, uint32_t name, uint64_t value, uint64_t size, uint16_t shndx) {
  Elf64_Sym s = {name, (uint8_t)((STB_GLOBAL << 4) | STT_FUNC), 0, shndx, value, size};
  sym_write(w.room(SYM_SIZE), &s);
}

// The string-table offsets of the imports' names, in the order the table
// holds them.
struct NameCursor {
  uint32_t off;
  // The offsets of one import's symbol and import name (0: none).
  void next(const import_record *r, uint32_t *symbol, uint32_t *import) {
    uint32_t n = r->length();
    *symbol = n ? off : 0;
    if (n) off += n + 1;
    *import = 0;
    if (r->has_import()) {
      *import = off;
      off += r[1].name_len + 1;
    }
  }
};

static void write_symtab(const import_object *obj, BatchWriter &w) {
  static const uint8_t null_sym[SYM_SIZE] = {0};
  w.put(null_sym, SYM_SIZE);
  // In runs that fill the batch, each symbol put with a pointer of its own.
  const import_record *r = obj->records.data();
  uint32_t total = obj->symbols;
  NameCursor names{symbols_offset(obj)};
  uint32_t slot = 0;
  for (uint32_t i = 0; i < total;) {
    uint32_t n;
    uint8_t *p = w.run(SYM_SIZE, total - i, &n);
    for (uint32_t end = i + n; i < end; i++, p += SYM_SIZE, r = r->next()) {
      uint32_t name, import;
      names.next(r, &name, &import);
      bool entry = r->has_entry();
      if (entry) slot++;
      Elf64_Sym s = {name,           (uint8_t)((STB_GLOBAL << 4) | STT_FUNC), 0, IMPORTS_SHNDX, entry ? slot : 0,
                     entry ? 8u : 0u};
      sym_write(p, &s);
    }
  }
  write_symbol(w, obj->strtab_len - (uint32_t)obj->modsym.size() - 1, 0, 0, SHN_UNDEF);
}

// The string table: its NUL, the module name, the imports' names where the
// readers keep them, the module symbol's name.
static void write_strtab(const import_object *obj, BatchWriter &w) {
  w.put("", 1);
  if (!obj->modname.empty()) w.put(obj->modname.c_str(), (uint32_t)obj->modname.size() + 1);
  for (const import_record &r : obj->records)
    if (uint32_t n = r.length()) w.putName(r.name, n);  // a symbol, or the import name after it
  w.put(obj->modsym.c_str(), (uint32_t)obj->modsym.size() + 1);
}

static void write_imports(const import_object *obj, BatchWriter &w) {
  uint8_t slot[8];
  put_le32(slot, IMPORT_SIGNATURE);                  // signature
  put_le32(slot + 4, obj->modname.empty() ? 0 : 1);  // modname: right after the table's first NUL
  w.put(slot, 8);
  // The entries lie in the records of the imports that have one.
  const import_record *r = obj->records.data();
  NameCursor names{symbols_offset(obj)};
  for (uint32_t i = 0; i < obj->count;) {
    uint32_t n;
    uint8_t *p = w.run(8, obj->count - i, &n);
    for (uint32_t end = i + n; i < end; i++, p += 8, r = r->next()) {
      uint32_t name, import;
      for (;; r = r->next()) {
        names.next(r, &name, &import);
        if (r->has_entry()) break;
      }
      put_le32(p, import);          // import name
      put_le16(p + 4, r->ordinal);  // ordinal
      put_le16(p + 6, r->flags);    // flags
    }
  }
}

static void write_rel(const import_object *obj, BatchWriter &w) {
  Elf64_Rel r = {0, ((uint64_t)(obj->symbols + 1) << 32) | R_X86_64_64};  // the module symbol, at the header slot
  uint8_t buf[REL_SIZE];
  rel_write(buf, &r);
  w.put(buf, REL_SIZE);
}

static void write_section_headers(const import_object *obj, BatchWriter &w) {
  const import_layout &at = obj->at;
  uint8_t *p = w.room(SHDR_SIZE * SECTION_COUNT);
  memcpy(p, header_bytes.shdrs, sizeof header_bytes.shdrs);
  // Where each section lies, and the sizes of the tables.
  auto place = [p](uint32_t section, uint64_t offset) { put_le64(p + SHDR_SIZE * section + SH_OFFSET, offset); };
  auto size = [p](uint32_t section, uint64_t bytes) { put_le64(p + SHDR_SIZE * section + SH_SIZE, bytes); };
  place(SYMTAB_SHNDX, at.symtab);
  size(SYMTAB_SHNDX, at.strtab - at.symtab);
  place(STRTAB_SHNDX, at.strtab);
  size(STRTAB_SHNDX, obj->strtab_len);
  place(IMPORTS_SHNDX, at.imports);
  size(IMPORTS_SHNDX, 8 + 8 * (uint64_t)obj->count);
  place(REL_SHNDX, at.rel);
  place(COMMENT_SHNDX, at.comment);
  place(SHSTRTAB_SHNDX, at.shstrtab);
}

void import_object_write(import_object *obj, IBinaryRAWriter &out) {
  BatchWriter w(out);
  import_object_write(obj, w);
  w.flush();
}

void import_object_write(import_object *obj, BatchWriter &w) {
  seal(obj);
  const import_layout &at = obj->at;
  write_header(obj, w);
  write_symtab(obj, w);
  write_strtab(obj, w);
  uint64_t pos = at.strtab + obj->strtab_len;
  pad_to(w, pos, at.imports);
  write_imports(obj, w);
  pos = at.imports + 8 + 8 * (uint64_t)obj->count;
  pad_to(w, pos, at.rel);
  write_rel(obj, w);
  w.put(COMMENT, COMMENT_SIZE);
  w.put(SHSTRTAB, SHSTRTAB_SIZE);
  pos = at.shstrtab + SHSTRTAB_SIZE;
  pad_to(w, pos, at.shoff);
  write_section_headers(obj, w);
}

uint32_t import_object_symbol_count(import_object *obj) {
  settle(obj);
  return obj->symbols;
}

uint64_t import_object_names_size(import_object *obj) {
  settle(obj);
  return obj->names_size;
}

// Every symbol's name with its NUL, in order; an empty name is the NUL alone.
void import_object_write_names(import_object *obj, BatchWriter &w) {
  settle(obj);
  for (const import_record *r = obj->records.data(), *end = r + obj->records.size(); r != end; r = r->next())
    w.putName(r->name, r->length());
}
