// Listing of an import object.
//
// Reads the object through the ELF reader and prints it in the manner of a
// module-definition file:
//
//   ; eio:<path> signature:<signature> modname:<module>
//   LIBRARY <module without its extension>
//   EXPORTS
//       <symbol>[ = <import name>][ @<ordinal> | ; hint=<hint> | ; @<ordinal>]
//
// The object may also stand in an `ar` archive, as the tool's default run
// leaves it: every member that is an ELF object with a quarnel.imports
// section is listed in turn, read in place, each with its own first line
// naming it as <path>(<member>) (an archive made from a library of several
// DLLs holds one such member per DLL).  An archive without such a member gets the messages of
// a lone object: "not a valid ELF file?" when no member is ELF at all.
//
// Every symbol defined in quarnel.imports is listed; its st_value is its slot
// in that section (0 = no entry).  Objects with the older signature
// 0xFB0001FB treat value 0 as slot 0 like any other, so such a symbol shows
// the header words read as an entry.  A symbol whose slot lies past the
// table is reported on the error stream and skipped, its listing line left
// open.  Names whose offset lies outside the string table print as
// "(null)"; the module name must lie inside it.  Every write of the listing
// is checked: the first failure, the final flush included, is reported
// once the listing ends.
#include "dump.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "arcrun.h"
#include "arread.h"
#include "binaryio.h"
#include "diag.h"
#include "elfread.h"
#include "importobj.h"
#include "le.h"
#include "input.h"
#include "osfile.h"
#include "textio.h"
#include "xmem.h"

namespace {

// One slot of quarnel.imports: the header (signature, modname) or an entry
// (import-name offset, ordinal, flags).
struct ImportSlot {
  uint32_t name;  // signature in the header slot
  uint16_t ordinal;
  uint16_t flags;  // with ordinal: the header's modname word
};

ImportSlot read_slot(const uint8_t *p) {
  ImportSlot s;
  s.name = le32(p);
  s.ordinal = le16(p + 4);
  s.flags = le16(p + 6);
  return s;
}

const char *name_or_null(const elf_strtab *st, uint32_t off) {
  const char *s = strtab_get(st, off);
  return s ? s : "(null)";
}

int close_file(FILE *fp) { return fclose(fp); }

// What the listing has loaded, each part with its owner: released on every
// way out in the reverse order, the symbol table before the string table it
// borrows.
struct Listing {
  owned<char, xfree> member;  // the archive member listed, or null for a lone object
  owned<elf_file, elfread_close> ef;
  owned<uint8_t, xfree> slots;
  uint64_t nslots = 0;
  uint16_t importsIndex = 0;
  owned<elf_strtab, elfread_free_strtab> strtab;
  owned<elf_symtab, elfread_free_symtab> symtab;
};

// "<program>: error: <path>[(<member>)]: <msg>"; the listing's status 1.
int fail(FILE *err, const char *path, const char *member, const char *msg) {
  if (member)
    errorMessage(err, "%s(%s): %s", path, member, msg);
  else
    errorMessage(err, "%s: %s", path, msg);
  return 1;
}

// The tables of the object opened in l.ef.
int load(Listing &l, const char *path, FILE *err) {
  elf_file *ef = l.ef.get();
  const char *member = l.member.get();
  l.importsIndex = elf_find_section(ef, "quarnel.imports");
  if (!l.importsIndex) return fail(err, path, member, "object does not contain a quarnel.imports section");
  l.slots.reset(elfread_section_data(ef, l.importsIndex));
  if (!l.slots) return fail(err, path, member, "object's quarnel.imports section cannot be read");
  l.nslots = elf_section(ef, l.importsIndex)->sh_size / 8;
  if (l.nslots == 0) return fail(err, path, member, "object's quarnel.imports section has no header");

  uint16_t strndx = elf_find_section(ef, ".strtab");
  // "it's" as the tool has always printed it: scripts and callers match the
  // text word for word.
  if (!strndx) return fail(err, path, member, "object lost it's string table");
  l.strtab.reset(elfread_strtab(ef, strndx));
  if (!l.strtab) return fail(err, path, member, "object's string table cannot be read");

  uint16_t symndx = elf_find_section(ef, ".symtab");
  if (!symndx) return fail(err, path, member, "object lost it's symbol table");
  l.symtab.reset(elfread_symtab(ef, symndx, l.strtab.get()));
  if (!l.symtab) return fail(err, path, member, "object's symbol table cannot be read");
  return 0;
}

// The listing's stream.  Every write is checked, and the first failure's
// error number kept for the report at the end: errno is cleared before each
// call, so the number is the failing call's own.
struct Out {
  FILE *fp;
  int error = 0;

  void check(bool ok) {
    if (!ok && !error) error = os_write_error();
  }
  void text(const char *s) {
    os_before_write();
    check(fputs(s, fp) != EOF);
  }
  void text(const char *s, size_t n) {
    os_before_write();
    check(fwrite(s, 1, n, fp) == n);
  }
  void put(char c) {
    os_before_write();
    check(putc(c, fp) != EOF);
  }
  void flush() {
    os_before_write();
    check(fflush(fp) == 0);
  }
};

// An ordinal in decimal, as "%hu" prints it.
void put_ordinal(uint16_t v, Out &out) {
  char digits[5];
  int n = 0;
  do digits[n++] = (char)('0' + v % 10);
  while (v /= 10);
  while (n) out.put(digits[--n]);
}

// One symbol's line: its name, then what its slot says.  Written piece by
// piece: a listing has one line per export, and formatting each through
// fprintf costs more than the rest of the dump.
void list_symbol(const Listing &l, const char *path, const Elf64_Sym *sym, bool older, Out &out, FILE *err) {
  const char *name = name_or_null(l.strtab.get(), sym->st_name);
  out.text("    ");
  out.text(name);
  if (sym->st_value == 0 && !older) {
    out.put('\n');
    return;
  }
  if (sym->st_value >= l.nslots) {
    // The line stays open: on a shared terminal or pipe the message ends it.
    out.flush();
    if (l.member)
      os_fprintf(err, "%s: warning: %s(%s): invalid import symbol '%s'\n", programName, path, l.member.get(), name);
    else
      os_fprintf(err, "%s: warning: %s: invalid import symbol '%s'\n", programName, path, name);
    return;
  }
  ImportSlot s = read_slot(l.slots.get() + sym->st_value * 8);
  if (s.name) {
    out.text(" = ");
    out.text(name_or_null(l.strtab.get(), s.name));
  }
  if (s.ordinal) {
    const char *tag = (s.flags & IMPORT_FLAG_BY_ORDINAL) ? "@" : (s.flags & IMPORT_FLAG_HINT) ? "; hint=" : "; @";
    out.put(' ');
    out.text(tag);
    put_ordinal(s.ordinal, out);
  }
  out.put('\n');
}

// The listing of one loaded object.
int list_object(const Listing &l, const char *path, Out &out, FILE *err) {
  uint32_t signature = le32(l.slots.get());
  const char *modname = strtab_get(l.strtab.get(), le32(l.slots.get() + 4));
  if (!modname) return fail(err, path, l.member.get(), "object's module name lies outside its string table");

  out.text("; eio:");
  out.text(path);
  if (l.member) {
    out.put('(');
    out.text(l.member.get());
    out.put(')');
  }
  char sig[32];
  snprintf(sig, sizeof sig, " signature:%08x modname:", (unsigned)signature);
  out.text(sig);
  out.text(modname);
  out.text("\nLIBRARY ");
  out.text(modname, (size_t)(path_extension(modname) - modname));
  out.put('\n');

  bool older = signature == IMPORT_SIGNATURE_OLD;
  uint32_t count = symtab_count(l.symtab.get());
  if (count > 0) out.text("EXPORTS\n");
  for (uint32_t i = 1; i < count; i++) {
    const Elf64_Sym *sym = symtab_get(l.symtab.get(), i);
    if (sym->st_shndx == l.importsIndex) list_symbol(l, path, sym, older, out, err);
  }
  return 0;
}

// Every member of the archive that holds quarnel.imports, in turn.
int list_archive(Span bytes, const char *path, Out &out, FILE *err) {
  ArReader ar(bytes);
  bool sawElf = false, listed = false;
  ar_member m;
  while (ar.next(&m)) {
    if (m.special) continue;
    owned<elf_file, elfread_close> ef(elfread_open(bytes.sub(m.data_offset, m.size)));
    if (!ef) continue;
    sawElf = true;
    if (!elf_find_section(ef.get(), "quarnel.imports")) continue;
    Listing l;
    const char *name = ar.name();
    l.member.reset((char *)xmalloc_n(strlen(name) + 1, 1));
    strcpy(l.member.get(), name);
    l.ef = std::move(ef);
    if (int rc = load(l, path, err)) return rc;
    if (int rc = list_object(l, path, out, err)) return rc;
    listed = true;
  }
  if (listed) return 0;
  if (sawElf) return fail(err, path, nullptr, "object does not contain a quarnel.imports section");
  return fail(err, path, nullptr, "not a valid ELF file?");
}

// The listing of the import object or archive in bytes.
int list_bytes(Span bytes, const char *path, Out &out, FILE *err) {
  if (arread_is_archive(bytes)) return list_archive(bytes, path, out, err);
  Listing l;
  l.ef.reset(elfread_open(bytes));
  if (!l.ef) return fail(err, path, nullptr, "not a valid ELF file?");
  if (int rc = load(l, path, err)) return rc;
  return list_object(l, path, out, err);
}

// A file's bytes, or a message and false.
bool load_file(const char *path, InputBytes &bytes, FILE *err) {
  owned<FILE, close_file> fp(os_open_input(path));
  if (!fp) {
    fail(err, path, nullptr, strerror(errno));
    return false;
  }
  DiagFile about(path);
  bytes.load(fp.get(), path);
  return true;
}

int list(const char *path, Out &out, FILE *err) {
  if (!path) return fail(err, "-x", nullptr, "no input name specified");
  InputBytes bytes;
  if (!load_file(path, bytes, err)) return 1;
  return list_bytes(bytes.span(), path, out, err);
}

// Whether the bytes hold an import object or archive as the tool writes
// them: an ELF object, or an archive with an ELF member.  Anything else is
// an input to convert first.
bool is_listing_input(Span bytes) {
  if (arread_is_archive(bytes)) {
    ArReader ar(bytes);
    ar_member m;
    while (ar.next(&m)) {
      if (m.special) continue;
      if (owned<elf_file, elfread_close>(elfread_open(bytes.sub(m.data_offset, m.size)))) return true;
    }
    return false;
  }
  return owned<elf_file, elfread_close>(elfread_open(bytes)) != nullptr;
}

// An input of any kind: the run makes its archive in memory, with the
// member named after the input's stem, and the archive is listed as the
// file's.  Status 2 when the run failed (its fatal line is printed).
int list_converted(Span input, const char *path, const ExportsRequest &what, Out &out, FILE *err) {
  MemoryWriter archive;
  RunRequest req;
  req.open_reader = what.reader;
  req.flags = what.flags;
  req.dll_name = what.dll_name;
  req.output = path;
  req.input = path;
  req.sink = &archive;
  if (run_arcstub_bytes(input, req) != RUN_OK) return 2;
  return list_bytes(Span{(const uint8_t *)archive.bytes.data(), archive.bytes.size()}, path, out, err);
}

// -x: an import object or archive as it is; any other input, or any input
// with its kind forced, converted first.
int list_any(const char *path, ExportsRequest what, Out &out, FILE *err) {
  if (!path) return list(path, out, err);
  InputBytes bytes;
  if (!load_file(path, bytes, err)) return 1;
  if (!what.reader) {
    if (is_listing_input(bytes.span())) return list_bytes(bytes.span(), path, out, err);
    what.reader = reader_for_extension(path);
    if (!what.reader) return fail(err, path, nullptr, "unrecognized input file type, specify -d, -o, -p, or -l");
  }
  return list_converted(bytes.span(), path, what, out, err);
}

// The listing's status, after its final flush: a failed write of the
// listing makes a listing that went well a failure.
int finish(Out &o, int rc, FILE *err) {
  o.flush();
  if (o.error) {
    errorMessage(err, "standard output: write error: %s", strerror(o.error));
    if (rc == 0) rc = 1;
  }
  return rc;
}

}  // namespace

int dump_import_object_to(const char *path, FILE *out, FILE *err) {
  Out o{out};
  int rc;
  try {
    rc = list(path, o, err);
  } catch (const FatalError &) {
    rc = 2;  // fatalError has printed the reason
  }
  return finish(o, rc, err);
}

int dump_exports_to(const char *path, const ExportsRequest &what, FILE *out, FILE *err) {
  Out o{out};
  int rc;
  try {
    rc = list_any(path, what, o, err);
  } catch (const FatalError &) {
    rc = 2;
  }
  return finish(o, rc, err);
}

void dump_exports(const char *path, const ExportsRequest &what) {
  int rc = dump_exports_to(path, what, stdout, stderr);
  fflush(stderr);
  exit(rc);
}
