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
#pragma once

#include <cstdint>

enum : uint32_t {
  IMPORT_SIGNATURE = 0xFB0002FB,
  IMPORT_SIGNATURE_OLD = 0xFB0001FB,
  IMPORT_FLAG_BY_ORDINAL = 1,
  IMPORT_FLAG_HINT = 2,
};

struct import_object;
class IBinaryRAWriter;

// A writer for the module (the name is upper-cased a-z only).
import_object *import_object_new(const char *module_name);
int import_object_add(import_object *io, uint16_t byOrdinal, uint16_t ordinal, const char *symbol,
                      const char *importName);
void import_object_free(import_object *io);

// The sticky error of the adds (ENOMEM when the entry table outgrew its
// 32-bit size), 0 while all is well.
int import_object_error(const import_object *io);

// The size of the finished object.  The first call closes the object to
// further adds (the module symbol joins the string table then).
uint64_t import_object_size(import_object *io);

// Writes the object front to back; false as soon as a write fails.
bool import_object_write(import_object *io, IBinaryRAWriter &out);

// What an archive's symbol index lists for the object: every import symbol
// (each a global definition), in order, each name with its NUL; the module
// symbol is undefined and is not listed.
uint32_t import_object_symbol_count(const import_object *io);
uint64_t import_object_names_size(const import_object *io);
bool import_object_write_names(const import_object *io, IBinaryRAWriter &out);

// The bare object written to a path (a new file renamed over the path, as
// every output is): import_object_create keeps the path, import_object_finish
// writes, frees the writer and answers 0 or an errno value.
import_object *import_object_create(const char *path, const char *module_name);
int import_object_finish(import_object *io);
