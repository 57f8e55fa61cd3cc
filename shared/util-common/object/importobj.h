// The import object: an ELF64 relocatable object in which every export is a
// global function symbol defined in the table section "quarnel.imports".
//
// Layout (seven sections, in file order): .symtab, .strtab, quarnel.imports
// (8-byte slots: header {signature 0xFB0002FB, modname}, then one entry
// {import-name offset, ordinal, flags} per import that needs one),
// .rel.quarnel.imports (one R_X86_64_64 against the module symbol
// "__impmod_<MODULE>"), .comment ("Quillark Import Library", no NUL) and
// .shstrtab, then the section header table.
//
// The writer collects the exports in memory and computes the whole layout
// from them, so the object can be written front to back in one pass, into a
// pipe as well as a file, or wrapped in an archive without being read back.
// It keeps each name where the reader has it: the names handed to an add
// must stay valid until the object is freed.
#pragma once

#include <cstdint>
#include <string_view>

enum : uint32_t {
  IMPORT_SIGNATURE = 0xFB0002FB,
  IMPORT_SIGNATURE_OLD = 0xFB0001FB,
  IMPORT_FLAG_BY_ORDINAL = 1,
  IMPORT_FLAG_HINT = 2,
};

struct import_object;
class BatchWriter;
class IBinaryRAWriter;

// A writer for the module (the name is upper-cased a-z only).
// expected_exports is the reader's count of exports when it knows it
// (ExportReader::expectedExports); a wrong guess costs memory or time,
// never a byte of the output.
import_object *import_object_new(const char *module_name, uint64_t expected_exports = 0);
// Names the module, for a reader that learns it only as it reads the exports.
void import_object_set_module(import_object *obj, const char *module_name);
// An object that would pass its 2 GiB limit ends the run with
// "FILE: too large: an import object is limited to 2 GiB".
//
// Each symbol is defined once: an add whose symbol an earlier add gave is
// left out, and recorded as a duplicate with both adds' places.  A place
// is the reader's own number for where an export stands in its input (a
// DEF file's line, a PE file's name pointer), which the reader words
// (ExportReader::placeText).
void import_object_add(import_object *obj, uint16_t byOrdinal, uint16_t ordinal, const char *symbol,
                       const char *importName, uint32_t place = 0);
// The same with the names' lengths, for a reader that knows them already
// (the names need no NUL; importName may be null).  A reader of bytes that
// may change under it passes the lengths it measured: the names are never
// measured again.
void import_object_add_n(import_object *obj, uint16_t byOrdinal, uint16_t ordinal, const char *symbol,
                         uint64_t symbolLength, const char *importName, uint64_t importLength, uint32_t place = 0);
// Forgets every add and opens the object again, keeping its memory and its
// module name: for a reader that reads its exports again, and for a run of
// many modules, which makes each one's object in the same place.
void import_object_clear(import_object *obj, uint64_t expected_exports = 0);
void import_object_free(import_object *obj);

// A symbol added again: its name, the place of the add that is kept and
// that of the one left out.
struct import_duplicate {
  std::string_view name;
  uint32_t first;
  uint32_t again;
};
// The duplicates in the order their second adds came; *list points at them.
uint32_t import_object_duplicates(import_object *obj, const import_duplicate **list);

// The repeated symbols are found and left out when the duplicates, the
// symbol count or the names' size is first asked after an add.
//
// The size of the finished object.  The first call closes the object to
// further adds (the module symbol joins the string table then), and so does
// the first write.
uint64_t import_object_size(import_object *obj);

// The most that the objects of `modules` modules come to in all, when
// they hold `symbols` imports, `entries` of them with an entry, whose
// symbols' names take `symbol_bytes` bytes with their NULs, whose import
// names of their own `import_bytes`, and whose module names
// `module_bytes`: their exact size but for each object's padding, counted
// at its most.
uint64_t import_objects_most_size(uint64_t modules, uint64_t symbols, uint64_t entries, uint64_t symbol_bytes,
                                  uint64_t import_bytes, uint64_t module_bytes);

// Writes the object front to back (a failed write raises; binaryio.h).
void import_object_write(import_object *obj, IBinaryRAWriter &out);
// The same into the batches of a writer of many pieces (an archive's
// members), which the caller flushes.
void import_object_write(import_object *obj, BatchWriter &w);

// What an archive's symbol index lists for the object: every import symbol
// (each a global definition), in order, each name with its NUL; the module
// symbol is undefined and is not listed.
uint32_t import_object_symbol_count(import_object *obj);
uint64_t import_object_names_size(import_object *obj);
void import_object_write_names(import_object *obj, BatchWriter &out);
