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
// Every symbol defined in quarnel.imports is listed; its st_value is its slot
// in that section (0 = no entry).  Objects with the older signature
// 0xFB0001FB treat value 0 as slot 0 like any other, so such a symbol shows
// the header words read as an entry.  A symbol whose slot lies past the
// table is reported on the error stream and skipped, its listing line left
// open.  Names whose offset lies outside the string table print as
// "(null)"; the module name must lie inside it.
#include "dump.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "diag.h"
#include "elfread.h"
#include "importobj.h"
#include "le.h"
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

// What the listing has loaded; released on every way out.
struct Listing {
  FILE *fp = nullptr;
  elf_file *ef = nullptr;
  uint8_t *slots = nullptr;
  uint64_t nslots = 0;
  uint16_t importsIndex = 0;
  elf_strtab *strtab = nullptr;  // owned by symtab once that is loaded
  elf_symtab *symtab = nullptr;

  ~Listing() {
    if (symtab) elfread_free_symtab(symtab);
    else if (strtab) elfread_free_strtab(strtab);
    xfree(slots);
    if (ef) elfread_close(ef);
    if (fp) fclose(fp);
  }
};

int fail(FILE *err, const char *msg) {
  fputs(msg, err);
  return 1;
}

int load(Listing &l, const char *path, FILE *err) {
  if (!path) return fail(err, "no input name specified\n");
  l.fp = os_open_input(path);
  if (!l.fp) {
    fprintf(err, "error opening %s: %s\n", path, strerror(errno));
    return 1;
  }
  l.ef = elfread_open(l.fp);
  if (!l.ef) {
    fprintf(err, "error opening %s: not a valid ELF file?\n", path);
    return 1;
  }

  l.importsIndex = elf_find_section(l.ef, "quarnel.imports");
  if (!l.importsIndex) return fail(err, "object does not contain a quarnel.imports section\n");
  l.slots = elfread_section_data(l.ef, l.importsIndex);
  if (!l.slots) return fail(err, "object's quarnel.imports section cannot be read\n");
  l.nslots = elf_section(l.ef, l.importsIndex)->sh_size / 8;
  if (l.nslots == 0) return fail(err, "object's quarnel.imports section has no header\n");

  uint16_t strndx = elf_find_section(l.ef, ".strtab");
  if (!strndx) return fail(err, "object lost it's string table\n");
  l.strtab = elfread_strtab(l.ef, strndx);
  if (!l.strtab) return fail(err, "object's string table cannot be read\n");

  uint16_t symndx = elf_find_section(l.ef, ".symtab");
  if (!symndx) return fail(err, "object lost it's symbol table\n");
  // A load that fails after accepting the section's type has released the
  // string table handed to it; one refused for its type has not.
  uint32_t type = elf_section(l.ef, symndx)->sh_type;
  bool takesStrtab = type == SHT_SYMTAB || type == SHT_DYNSYM || type == SHT_PROGBITS;
  l.symtab = elfread_symtab(l.ef, symndx, l.strtab);
  if (!l.symtab) {
    if (takesStrtab) l.strtab = nullptr;
    return fail(err, "object's symbol table cannot be read\n");
  }
  return 0;
}

// An ordinal in decimal, as "%hu" prints it.
void put_ordinal(uint16_t v, FILE *out) {
  char digits[5];
  int n = 0;
  do digits[n++] = (char)('0' + v % 10);
  while (v /= 10);
  while (n) putc(digits[--n], out);
}

// One symbol's line: its name, then what its slot says.  Written piece by
// piece with fputs and putc: a listing has one line per export, and
// formatting each through fprintf costs more than the rest of the dump.
void list_symbol(const Listing &l, const Elf64_Sym *sym, bool older, FILE *out, FILE *err) {
  const char *name = name_or_null(l.strtab, sym->st_name);
  fputs("    ", out);
  fputs(name, out);
  if (sym->st_value == 0 && !older) {
    putc('\n', out);
    return;
  }
  if (sym->st_value >= l.nslots) {
    // The line stays open: on a shared terminal or pipe the message ends it.
    fflush(out);
    fprintf(err, "%s: invalid import symbol '%s'\n", programName, name);
    return;
  }
  ImportSlot s = read_slot(l.slots + sym->st_value * 8);
  if (s.name) {
    fputs(" = ", out);
    fputs(name_or_null(l.strtab, s.name), out);
  }
  if (s.ordinal) {
    const char *tag = (s.flags & IMPORT_FLAG_BY_ORDINAL) ? "@" : (s.flags & IMPORT_FLAG_HINT) ? "; hint=" : "; @";
    putc(' ', out);
    fputs(tag, out);
    put_ordinal(s.ordinal, out);
  }
  putc('\n', out);
}

int list(const char *path, FILE *out, FILE *err) {
  Listing l;
  if (int rc = load(l, path, err)) return rc;

  uint32_t signature = le32(l.slots);
  const char *modname = strtab_get(l.strtab, le32(l.slots + 4));
  if (!modname) return fail(err, "object's module name lies outside its string table\n");

  fprintf(out, "; eio:%s signature:%08x modname:%s\n", path, signature, modname);
  int stem = (int)(path_extension(modname) - modname);
  fprintf(out, "LIBRARY %.*s\n", stem, modname);

  bool older = signature == IMPORT_SIGNATURE_OLD;
  uint32_t count = symtab_count(l.symtab);
  if (count > 0) fputs("EXPORTS\n", out);
  for (uint32_t i = 1; i < count; i++) {
    const Elf64_Sym *sym = symtab_get(l.symtab, i);
    if (sym->st_shndx == l.importsIndex) list_symbol(l, sym, older, out, err);
  }
  return 0;
}

}  // namespace

int dump_import_object_to(const char *path, FILE *out, FILE *err) {
  try {
    return list(path, out, err);
  } catch (const FatalError &) {
    return 2;  // fatalError has printed the reason
  }
}

void dump_import_object(const char *path) {
  int rc = dump_import_object_to(path, stdout, stderr);
  fflush(stdout);
  fflush(stderr);
  exit(rc);
}
