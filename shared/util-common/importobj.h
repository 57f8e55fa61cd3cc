// The import object: an ELF64 relocatable object in which every export is a
// global function symbol defined in the table section "quarnel.imports".
//
// Layout (seven sections, in file order): .symtab, .strtab, quarnel.imports
// (8-byte slots: header {signature 0xFB0002FB, modname}, then one entry
// {import-name offset, ordinal, flags} per import that needs one),
// .rel.quarnel.imports (one R_X86_64_64 against the module symbol
// "__impmod_<MODULE>"), .comment ("Quillark Import Library", no NUL) and
// .shstrtab, then the section header table.
#pragma once

#include <cstdint>

enum : uint32_t {
  IMPORT_SIGNATURE = 0xFB0002FB,
  IMPORT_SIGNATURE_OLD = 0xFB0001FB,
  IMPORT_FLAG_BY_ORDINAL = 1,
  IMPORT_FLAG_HINT = 2,
};

struct import_object;

import_object *import_object_create(const char *path, const char *module_name);
int import_object_add(import_object *io, uint16_t byOrdinal, uint16_t ordinal, const char *symbol,
                      const char *importName);
int import_object_finish(import_object *io);

// Closes the output stream of a live writer after a fatal error (driver clean-up).
void import_object_discard(import_object *io);

// Set when import_object_create has opened (created or truncated) the output
// path; the driver deletes the output after a fatal error only then.
extern bool import_object_output_opened;
