// Listing of an import object.
//
// Reads the object through the ELF reader and prints it as a
// module-definition file that the DEF reader reads back to the same
// imports (with -f, which makes its "@N" links by ordinal again):
//
//   ; eio:<path> signature:<signature> modname:<module>
//   LIBRARY <module>
//   EXPORTS
//       <symbol>[ = <import name> | == <import name>][ @<ordinal> | ; hint=<hint> | ; @<ordinal>]
//
// The module is written without ".DLL", which the loader adds to a name
// without an extension, and whole when what remains has an extension of its
// own or when the extension is another (CLASSPNP.SYS, WINSPOOL.DRV).  An
// import name that holds a dot is written after "==": after "=" the DEF
// language reads it as a forwarder to another DLL.  A name that the DEF
// reader would read otherwise than as it is written plainly (one that
// begins with a quote or '@', holds a blank, a line end, ';', '=' or ',',
// or is spelled as a keyword of the language in any case) is quoted, with
// '"', or with '\'' when it holds '"'.  Nothing escapes a quote in a DEF
// file, a quoted name closes on its line, and "" is no name: an empty name,
// or one with a line end or with both quote marks, cannot be written so.
// It is written within '"' all the same and reported on the error stream;
// the listing goes on.
//
// The object may also stand in an `ar` archive, as the tool's default run
// leaves it: every member that is an ELF object with a quarnel.imports
// section is listed in turn, read in place, each with its own first line
// naming it as <path>(<member>) (an archive made from a library of several
// DLLs holds one such member per DLL, and each block is a DEF file of its
// own).  An archive without such a member gets the messages of a lone
// object: "not a valid ELF file?" when no member is ELF at all.  An archive
// cut short or damaged is refused, not listed in part.
//
// Every symbol defined in quarnel.imports is listed; its st_value is its slot
// in that section (0 = no entry).  Objects with the older signature
// 0xFB0001FB treat value 0 as slot 0 like any other, so such a symbol shows
// the header words read as an entry.  A symbol whose slot lies past the
// table is reported on the error stream and skipped, its listing line left
// open.  Names whose offset lies outside the string table print as
// "(null)"; the module name must lie inside it.  Every write of the listing
// goes through the checked writer (textwriter.h): the first that fails, the
// final flush included, ends the listing.
//
// A file that cannot be listed is refused by one raise, inputError, about
// the file of the DiagFile in force (the path, or <path>(<member>) while a
// member is listed); it goes on to the caller's recovery point, and a
// conversion's fatal error the same way.  What the listing reads are views
// of the input's bytes, which it holds for its whole time.
#include "dump.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "arcrun.h"
#include "arread.h"
#include "binaryio.h"
#include "diag.h"
#include "elfread.h"
#include "importobj.h"
#include "le.h"
#include "input.h"
#include "osfile.h"
#include "systext.h"
#include "textio.h"
#include "textwriter.h"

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

std::string_view name_or_null(const ElfStringTable &st, uint32_t off) {
  return st.contains(off) ? st.get(off) : std::string_view("(null)");
}

// Closes the listed file however the listing ends.
struct CloseFile {
  void operator()(FILE *fp) const { fclose(fp); }
};

// What the listing reads of one object: views of the object's bytes.
struct Listing {
  Span slots;  // quarnel.imports: the header slot, then the entries
  uint16_t importsIndex = 0;
  ElfStringTable strings;
  ElfSymbolTable symbols;

  uint64_t slotCount() const { return slots.size / 8; }
};

// The tables of the object, checked in a fixed order: an object that lacks
// several gets the message of the first.
Listing load(const ElfFile &ef) {
  Listing l;
  l.importsIndex = ef.findSection("quarnel.imports");
  if (!l.importsIndex) inputError("object does not contain a quarnel.imports section");
  l.slots = ef.contents(l.importsIndex);
  if (l.slotCount() == 0) inputError("object's quarnel.imports section has no header");

  uint16_t strndx = ef.findSection(".strtab");
  // "it's" as the tool prints it: scripts and callers match the text word
  // for word.
  if (!strndx) inputError("object lost it's string table");
  l.strings = ef.stringTable(strndx);

  uint16_t symndx = ef.findSection(".symtab");
  if (!symndx) inputError("object lost it's symbol table");
  l.symbols = ef.symbolTable(symndx, l.strings);
  return l;
}

// An ordinal in decimal, as "%hu" prints it.
void put_ordinal(uint16_t v, TextWriter &out) {
  char digits[5];
  int n = 0;
  do digits[n++] = (char)('0' + v % 10);
  while (v /= 10);
  while (n) out.put(digits[--n]);
}

// Whether a byte keeps a plain DEF name together: anything but the blanks
// (space, TAB, VT, BS), the line ends, the comment's ';' and NUL, '=' and
// ','.  Other control bytes are a name's like any.
bool plain_name_byte(unsigned char c) {
  switch (c) {
  case ' ':
  case '\t':
  case '\v':
  case '\b':
  case '\n':
  case '\r':
  case ';':
  case 0:
  case '=':
  case ',': return false;
  default: return true;
  }
}

// The quote mark a name is written within, 0 when it reads back plainly,
// or -1 when no quoting carries it.
int quote_for(std::string_view name) {
  if (name.empty()) return -1;  // "" is no name to a DEF reader
  bool plain = name[0] != '@' && name[0] != '"' && name[0] != '\'' && !def_is_keyword(name);
  for (size_t i = 0; plain && i < name.size(); i++) plain = plain_name_byte((unsigned char)name[i]);
  if (plain) return 0;
  if (name.find_first_of("\r\n") != std::string_view::npos) return -1;
  if (name.find('"') == std::string_view::npos) return '"';
  if (name.find('\'') == std::string_view::npos) return '\'';
  return -1;
}

// A name as the DEF reader reads it back; one that cannot be written so
// is reported, and written within '"' all the same.
void put_name(std::string_view name, const std::string &file, TextWriter &out, FILE *err) {
  int q = quote_for(name);
  if (q == 0) return out.text(name);
  if (q < 0) {
    out.flush();
    int shown = name.size() < INT_MAX ? static_cast<int>(name.size()) : INT_MAX;
    os_fprintf(err, "%s: warning: %s: the name '%.*s' cannot be written to read back from a DEF file\n", programName,
               file.c_str(), shown, name.data());
    q = '"';
  }
  out.put((char)q);
  out.text(name);
  out.put((char)q);
}

// The module as LIBRARY names it: without ".DLL", which the loader adds to
// a name without an extension, unless what remains has an extension of its
// own ("A.SYS.DLL", "A..DLL") or is no file name (".DLL", "DIR\.DLL").
std::string_view library_name(const std::string &module) {
  const char *ext = path_extension(module.c_str());
  std::string_view stem(module.c_str(), (size_t)(ext - module.c_str()));
  if (!ascii_iequal(ext, strlen(ext), ".dll", 4) || stem.empty()) return module;
  size_t last = stem.find_last_of("\\/:.");
  if (last != std::string_view::npos && stem[last] == '.') return module;
  if (last == stem.size() - 1) return module;
  return stem;
}

// One symbol's line: its name, then what its slot says.  Written piece by
// piece: a listing has one line per export, and formatting each through
// fprintf costs more than the rest of the dump.
void list_symbol(const Listing &l, const std::string &file, const Elf64_Sym &sym, bool older, TextWriter &out,
                 FILE *err) {
  std::string_view name = name_or_null(l.strings, sym.st_name);
  out.text("    ");
  put_name(name, file, out, err);
  if (sym.st_value == 0 && !older) {
    out.put('\n');
    return;
  }
  if (sym.st_value >= l.slotCount()) {
    // The line stays open: on a shared terminal or pipe the message ends it.
    out.flush();
    int shown = name.size() < INT_MAX ? static_cast<int>(name.size()) : INT_MAX;
    os_fprintf(err, "%s: warning: %s: invalid import symbol '%.*s'\n", programName, file.c_str(), shown, name.data());
    return;
  }
  ImportSlot s = read_slot(l.slots.at(sym.st_value * 8));
  if (s.name) {
    std::string_view importName = name_or_null(l.strings, s.name);
    out.text(importName.find('.') == std::string_view::npos ? " = " : " == ");
    put_name(importName, file, out, err);
  }
  if (s.ordinal) {
    const char *tag = (s.flags & IMPORT_FLAG_BY_ORDINAL) ? "@" : (s.flags & IMPORT_FLAG_HINT) ? "; hint=" : "; @";
    out.put(' ');
    out.text(tag);
    put_ordinal(s.ordinal, out);
  }
  out.put('\n');
}

// The listing of one object, named file in its first line and in its
// messages: the path, or <path>(<member>) for an archive's member.
void list_object(const ElfFile &ef, const std::string &file, TextWriter &out, FILE *err) {
  DiagFile about(file.c_str());
  Listing l = load(ef);
  uint32_t signature = le32(l.slots.at(0));
  uint32_t modoff = le32(l.slots.at(4));
  if (!l.strings.contains(modoff)) inputError("object's module name lies outside its string table");
  std::string modname(l.strings.get(modoff));

  out.text("; eio:");
  out.text(file);
  char sig[32];
  snprintf(sig, sizeof sig, " signature:%08x modname:", (unsigned)signature);
  out.text(sig);
  out.text(modname);
  out.text("\nLIBRARY ");
  put_name(library_name(modname), file, out, err);
  out.put('\n');

  bool older = signature == IMPORT_SIGNATURE_OLD;
  uint32_t count = l.symbols.count();
  if (count > 0) out.text("EXPORTS\n");
  for (uint32_t i = 1; i < count; i++) {
    Elf64_Sym sym = l.symbols.symbol(i);
    if (sym.st_shndx == l.importsIndex) list_symbol(l, file, sym, older, out, err);
  }
}

// An archive cut short or damaged is refused before a line is listed.
void check_archive(Span bytes, const char *path) {
  ArReader ar(bytes);
  ArMember m;
  while (ar.next(&m)) {
  }
  if (!ar.damage()) return;
  DiagFile about(path);
  if (ar.truncated()) inputError("unexpected end of file");
  inputError("%s", ar.damage());
}

// Every member of the archive that holds quarnel.imports, in turn.
void list_archive(Span bytes, const char *path, TextWriter &out, FILE *err) {
  check_archive(bytes, path);
  ArReader ar(bytes);
  bool sawElf = false, listed = false;
  ArMember m;
  while (ar.next(&m)) {
    if (m.special) continue;
    Span member = bytes.sub(m.data_offset, m.size);
    if (!ElfFile::isObject(member)) continue;
    sawElf = true;
    ElfFile ef(member);
    if (!ef.findSection("quarnel.imports")) continue;
    list_object(ef, std::string(path) + "(" + ar.name() + ")", out, err);
    listed = true;
  }
  if (listed) return;
  DiagFile about(path);
  if (sawElf) inputError("object does not contain a quarnel.imports section");
  inputError("not a valid ELF file?");
}

// The listing of the import object or archive in bytes.
void list_bytes(Span bytes, const char *path, TextWriter &out, FILE *err) {
  if (arread_is_archive(bytes)) return list_archive(bytes, path, out, err);
  DiagFile about(path);
  ElfFile ef(bytes);
  list_object(ef, path, out, err);
}

// A file's bytes, held in bytes for the listing's time.
void load_file(const char *path, InputBytes &bytes) {
  DiagFile about(path);
  std::unique_ptr<FILE, CloseFile> fp(os_open_input(path));
  if (!fp) inputError("%s", strerror(errno));
  bytes.load(fp.get(), path);
}

void list(const char *path, TextWriter &out, FILE *err) {
  if (!path) {
    DiagFile about("-x");
    inputError("no input name specified");
  }
  InputBytes bytes;
  load_file(path, bytes);
  list_bytes(bytes.span(), path, out, err);
}

// Whether the bytes hold an import object or archive as the tool writes
// them: an ELF object, or an archive with an ELF member.  Anything else is
// an input to convert first.
bool is_listing_input(Span bytes) {
  if (!arread_is_archive(bytes)) return ElfFile::isObject(bytes);
  ArReader ar(bytes);
  ArMember m;
  while (ar.next(&m)) {
    if (!m.special && ElfFile::isObject(bytes.sub(m.data_offset, m.size))) return true;
  }
  return false;
}

// An input of any kind: the run makes its archive in memory, with the
// member named after the input's stem, and the archive is listed as the
// file's.  A fatal error of the run ends the listing with it.
void list_converted(Span input, const char *path, const ExportsRequest &what, TextWriter &out, FILE *err) {
  MemoryWriter archive;
  RunRequest req;
  req.open_reader = what.reader;
  req.flags = what.flags;
  req.dll_name = what.dll_name;
  req.output = path;
  req.input = path;
  req.sink = &archive;
  arcrun_bytes(input, req);
  list_bytes(Span{(const uint8_t *)archive.bytes.data(), archive.bytes.size()}, path, out, err);
}

// -x: an import object or archive as it is; any other input, or any input
// with its kind forced, converted first.
void list_any(const char *path, ExportsRequest what, TextWriter &out, FILE *err) {
  if (!path) return list(path, out, err);
  InputBytes bytes;
  load_file(path, bytes);
  if (!what.reader) {
    if (is_listing_input(bytes.span())) return list_bytes(bytes.span(), path, out, err);
    what.reader = reader_for_extension(path);
    if (!what.reader) {
      DiagFile about(path);
      inputError("unrecognized input file type, specify -d, -o, -p, or -l");
    }
  }
  list_converted(bytes.span(), path, what, out, err);
}

}  // namespace

void dump_exports(const char *path, const ExportsRequest &what, TextWriter &out, FILE *err) {
  list_any(path, what, out, err);
}

int dump_import_object_to(const char *path, FILE *out, FILE *err) {
  DiagStream to(err);
  TextWriter o(out);
  return recover_printing(o, [&] { list(path, o, err); });
}

int dump_exports_to(const char *path, const ExportsRequest &what, FILE *out, FILE *err) {
  DiagStream to(err);
  TextWriter o(out);
  return recover_printing(o, [&] { list_any(path, what, o, err); });
}
