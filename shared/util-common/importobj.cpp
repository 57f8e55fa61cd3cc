// The import-object writer.
//
// The adds only collect: the string table grows as names arrive, and each
// import keeps one 12-byte record: its name's offset, a bit that says
// whether it has a quarnel.imports entry, and that entry's 8-byte slot.
// Both tables are bigbufs (xmem.h), sized for what the reader expects from
// its input, so a large object grows in place on few pages.  Everything
// else of the object follows from the counts, so its layout is known before
// the first byte is written:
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
#include "importobj.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "binaryio.h"
#include "diag.h"
#include "elfutil.h"
#include "le.h"
#include "xmem.h"

static const char COMMENT[] = "Quillark Import Library";  // 23 bytes, written without its NUL
static const char SHSTRTAB[] = "\0.symtab\0.strtab\0quarnel.imports\0.rel.quarnel.imports\0.comment\0.shstrtab";
enum : uint32_t {
  MODSYM_BUF = 360,
  SHSTRTAB_SIZE = sizeof SHSTRTAB,  // 73, the last NUL included
  COMMENT_SIZE = sizeof COMMENT - 1,
  HAS_ENTRY = 0x80000000u,  // in an import's word; the string table stays below 2 GiB
  SYMTAB_SHNDX = 1,
  STRTAB_SHNDX = 2,
  IMPORTS_SHNDX = 3,
  SECTION_COUNT = 7,
};

// One quarnel.imports slot: {import-name offset, ordinal, flags}.
struct import_entry {
  uint32_t name;
  uint16_t ordinal;
  uint16_t flags;
};

// Where each section lies; computed once all imports are in.
struct import_layout {
  uint64_t symtab, strtab, imports, rel, comment, shstrtab, shoff, size;
};

// One import, as the writer keeps it: its symbol's name, and its
// quarnel.imports entry when it has one.  One record per import, in one
// table, so a large object has two tables: the names and these.
struct import_record {
  uint32_t name;  // st_name | HAS_ENTRY
  import_entry entry;
};

struct import_object {
  char *modname;
  bool sealed;
  bigbuf strtab;  // the string table as it grows: a NUL, then the names
  uint32_t strtab_len;
  bigbuf records;  // import_record, one per import
  uint32_t nimports;
  uint32_t count;  // imports with an entry
  uint32_t modname_offset;
  uint32_t symbols_offset;  // where the first import's name goes
  uint32_t modsym_offset;
  bool has_empty_symbol;
  uint64_t names_size;  // the index names: every import symbol with its NUL
  import_layout at;
};

// A name of n bytes (no NUL needed) and a NUL after it, at the table's end;
// "" is offset 0, the table's first byte.
static inline uint32_t strtab_put(import_object *obj, const char *s, uint32_t n) {
  if (n == 0) return 0;
  uint64_t end = (uint64_t)obj->strtab_len + n + 1;
  if (end > obj->strtab.cap) bigbuf_grow(&obj->strtab, end);
  char *dst = (char *)obj->strtab.data + obj->strtab_len;
  memcpy(dst, s, n);
  dst[n] = 0;
  uint32_t off = obj->strtab_len;
  obj->strtab_len = (uint32_t)end;
  return off;
}

// A name's length; one past 2 GiB is more than a string table may hold.
static uint32_t name_length(const char *s) {
  size_t n = strlen(s);
  if (n >= (size_t)INT32_MAX) out_of_memory();
  return (uint32_t)n;
}

import_object *import_object_new(const char *module_name, uint64_t expected_names) {
  size_t mlen = strlen(module_name) + 1;
  // Zeroed first, so that its owner can free it at any later step.
  owned<import_object, import_object_free> owner((import_object *)xmalloc_n(1, sizeof(import_object) + mlen));
  import_object *obj = owner.get();
  memset(obj, 0, sizeof(*obj));
  obj->modname = (char *)(obj + 1);
  for (size_t i = 0; i < mlen; i++) {
    char c = module_name[i];
    obj->modname[i] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
  }
  // The records grow with the names: an object of many names has both
  // tables large.
  bigbuf_init(&obj->strtab, 4096, expected_names);
  bigbuf_init(&obj->records, 1024 * sizeof(import_record), expected_names);
  obj->strtab.data[0] = 0;
  obj->strtab_len = 1;
  obj->modname_offset = strtab_put(obj, obj->modname, name_length(obj->modname));
  obj->symbols_offset = obj->strtab_len;
  return owner.release();
}

void import_object_free(import_object *obj) {
  if (!obj) return;
  bigbuf_free(&obj->strtab);
  bigbuf_free(&obj->records);
  xfree(obj);
}

// A record table past 2 GiB describes more imports than the 32-bit object
// can hold: the output is refused with the system's text for exhausted
// memory.
static void grow_records(import_object *obj, uint64_t end) {
  if (end > (uint64_t)INT32_MAX) outputFailed(ENOMEM);
  bigbuf_grow(&obj->records, end);
}

void import_object_add_n(import_object *obj, uint16_t byOrdinal, uint16_t ordinal, const char *symbol,
                         uint32_t symbolLen, const char *importName, uint32_t importLen) {
  ARC_ASSERT(!obj->sealed);
  if (importName && (importLen == 0 || (importLen == symbolLen && memcmp(importName, symbol, symbolLen) == 0)))
    importName = nullptr;
  bool entry = importName || byOrdinal || ordinal;
  uint64_t end = ((uint64_t)obj->nimports + 1) * sizeof(import_record);
  if (end > obj->records.cap) grow_records(obj, end);

  import_record *r = (import_record *)obj->records.data + obj->nimports++;
  uint32_t name = strtab_put(obj, symbol, symbolLen);
  if (!symbolLen) obj->has_empty_symbol = true;
  r->name = name | (entry ? (uint32_t)HAS_ENTRY : 0u);
  obj->names_size += (uint64_t)symbolLen + 1;  // the name and its NUL; "" is the NUL alone
  if (!entry) return;
  obj->count++;
  r->entry.ordinal = ordinal;
  r->entry.flags = byOrdinal;
  r->entry.name = importName ? strtab_put(obj, importName, importLen) : 0;  // right after the symbol's own name
}

void import_object_add(import_object *obj, uint16_t byOrdinal, uint16_t ordinal, const char *symbol,
                       const char *importName) {
  import_object_add_n(obj, byOrdinal, ordinal, symbol, name_length(symbol), importName,
                      importName ? name_length(importName) : 0);
}

static uint64_t align_up(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }

// Closes the object to adds: the module symbol's name ends the string
// table, and every section's place follows.
static void seal(import_object *obj) {
  if (obj->sealed) return;
  char modsym[MODSYM_BUF];
  snprintf(modsym, sizeof modsym, "__impmod_%s", obj->modname);  // a longer name is cut
  obj->modsym_offset = strtab_put(obj, modsym, name_length(modsym));
  obj->sealed = true;

  import_layout &at = obj->at;
  at.symtab = EHDR_SIZE;
  at.strtab = at.symtab + (uint64_t)SYM_SIZE * (obj->nimports + 2);
  at.imports = align_up(at.strtab + obj->strtab_len, 4);
  at.rel = align_up(at.imports + 8 + 8 * (uint64_t)obj->count, 8);
  at.comment = at.rel + REL_SIZE;
  at.shstrtab = at.comment + COMMENT_SIZE;
  at.shoff = align_up(at.shstrtab + SHSTRTAB_SIZE, 4);
  at.size = at.shoff + (uint64_t)SHDR_SIZE * SECTION_COUNT;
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

static void write_header(const import_object *obj, BatchWriter &w) {
  Elf64_Ehdr h;
  memset(&h, 0, sizeof h);
  static const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 2 /* ELFCLASS64 */, 1 /* ELFDATA2LSB */, 1 /* EV_CURRENT */};
  memcpy(h.e_ident, ident, sizeof ident);
  h.e_type = ET_REL;
  h.e_machine = EM_X86_64;
  h.e_version = 1;
  h.e_shoff = obj->at.shoff;
  h.e_ehsize = EHDR_SIZE;
  h.e_shentsize = SHDR_SIZE;
  h.e_shnum = SECTION_COUNT;
  h.e_shstrndx = SECTION_COUNT - 1;
  uint8_t buf[EHDR_SIZE];
  ehdr_write(buf, &h);
  w.put(buf, EHDR_SIZE);
}

static void write_symbol(BatchWriter &w, uint32_t name, uint64_t value, uint64_t size, uint16_t shndx) {
  Elf64_Sym s = {name, (uint8_t)((STB_GLOBAL << 4) | STT_FUNC), 0, shndx, value, size};
  sym_write(w.room(SYM_SIZE), &s);
}

static void write_symtab(const import_object *obj, BatchWriter &w) {
  static const uint8_t null_sym[SYM_SIZE] = {0};
  w.put(null_sym, SYM_SIZE);
  // In runs that fill the batch, each symbol put with a pointer of its own.
  const import_record *records = (const import_record *)obj->records.data;
  uint32_t slot = 0;
  for (uint32_t i = 0; i < obj->nimports;) {
    uint32_t n;
    uint8_t *p = w.run(SYM_SIZE, obj->nimports - i, &n);
    for (uint32_t end = i + n; i < end; i++, p += SYM_SIZE) {
      uint32_t word = records[i].name;
      bool entry = (word & HAS_ENTRY) != 0;
      if (entry) slot++;
      Elf64_Sym s = {word & ~HAS_ENTRY, (uint8_t)((STB_GLOBAL << 4) | STT_FUNC), 0, IMPORTS_SHNDX, entry ? slot : 0,
                     entry ? 8u : 0u};
      sym_write(p, &s);
    }
  }
  write_symbol(w, obj->modsym_offset, 0, 0, SHN_UNDEF);
}

static void write_imports(const import_object *obj, BatchWriter &w) {
  uint8_t slot[8];
  put_le32(slot, IMPORT_SIGNATURE);         // signature
  put_le32(slot + 4, obj->modname_offset);  // modname
  w.put(slot, 8);
  // The entries lie in the records of the imports that have one.
  const import_record *r = (const import_record *)obj->records.data;
  for (uint32_t i = 0; i < obj->count;) {
    uint32_t n;
    uint8_t *p = w.run(8, obj->count - i, &n);
    for (uint32_t end = i + n; i < end; i++, p += 8, r++) {
      while (!(r->name & HAS_ENTRY)) r++;
      put_le32(p, r->entry.name);         // import name
      put_le16(p + 4, r->entry.ordinal);  // ordinal
      put_le16(p + 6, r->entry.flags);    // flags
    }
  }
}

static void write_rel(const import_object *obj, BatchWriter &w) {
  Elf64_Rel r = {0, ((uint64_t)(obj->nimports + 1) << 32) | R_X86_64_64};  // the module symbol, at the header slot
  uint8_t buf[REL_SIZE];
  rel_write(buf, &r);
  w.put(buf, REL_SIZE);
}

static void write_section_headers(const import_object *obj, BatchWriter &w) {
  const import_layout &at = obj->at;
  // {sh_name, sh_type, sh_flags, sh_addr, sh_offset, sh_size, sh_link, sh_info, sh_addralign, sh_entsize}
  const Elf64_Shdr sht[SECTION_COUNT] = {
      {0, SHT_NULL, 0, 0, 0, 0, 0, 0, 0, 0},
      {1, SHT_SYMTAB, 0, 0, at.symtab, at.strtab - at.symtab, STRTAB_SHNDX, 1, 4, SYM_SIZE},
      {9, SHT_STRTAB, 0, 0, at.strtab, obj->strtab_len, 0, 0, 1, 0},
      {17, SHT_PROGBITS, 0, 0, at.imports, 8 + 8 * (uint64_t)obj->count, STRTAB_SHNDX, 0, 4, 0},
      {33, SHT_REL, 0, 0, at.rel, REL_SIZE, SYMTAB_SHNDX, IMPORTS_SHNDX, 8, REL_SIZE},
      {54, SHT_PROGBITS, 0, 0, at.comment, COMMENT_SIZE, 0, 0, 0, 0},
      {63, SHT_STRTAB, 0, 0, at.shstrtab, SHSTRTAB_SIZE, 0, 0, 1, 0},
  };
  uint8_t buf[SHDR_SIZE];
  for (const Elf64_Shdr &sh : sht) {
    shdr_write(buf, &sh);
    w.put(buf, SHDR_SIZE);
  }
}

void import_object_write(import_object *obj, IBinaryRAWriter &out) {
  seal(obj);
  const import_layout &at = obj->at;
  BatchWriter w(out);
  write_header(obj, w);
  write_symtab(obj, w);
  w.put(obj->strtab.data, obj->strtab_len);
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
  w.flush();
}

uint32_t import_object_symbol_count(const import_object *obj) { return obj->nimports; }

uint64_t import_object_names_size(const import_object *obj) { return obj->names_size; }

// The symbols' names lie in the string table in import order, each import
// name right after its symbol's: the index's names are the table's runs
// between the import names, written as they lie.  An empty symbol name
// (offset 0) has no place in the table; with one, each name is written
// alone.
void import_object_write_names(const import_object *obj, BatchWriter &w) {
  const char *strtab = (const char *)obj->strtab.data;
  const import_record *records = (const import_record *)obj->records.data;
  if (obj->has_empty_symbol) {
    for (uint32_t i = 0; i < obj->nimports; i++) {
      const char *name = strtab + (records[i].name & ~HAS_ENTRY);
      w.put(name, (uint32_t)strlen(name) + 1);
    }
    return;
  }
  uint32_t end = obj->sealed ? obj->modsym_offset : obj->strtab_len;
  uint32_t from = obj->symbols_offset;
  for (uint32_t i = 0; i < obj->nimports; i++) {
    if (!(records[i].name & HAS_ENTRY)) continue;
    uint32_t import_name = records[i].entry.name;
    if (!import_name) continue;
    w.put(strtab + from, import_name - from);
    from = i + 1 < obj->nimports ? records[i + 1].name & ~HAS_ENTRY : end;
  }
  w.put(strtab + from, end - from);
}
