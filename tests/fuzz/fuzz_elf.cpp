// Fuzz target: the ELF reader and the -x listing on arbitrary bytes.
//
// The listing reads the object the way -x does; then every section is loaded
// as raw data, as a string table and as a symbol table against its sh_link,
// so that each loader meets every kind of header, not only the ones the
// listing picks by name.  The object is also opened a few bytes into its
// bytes, as an archive member is.
#include "elfread.h"
#include "fuzz_common.h"
#include "xmem.h"

namespace {

void walk_sections(elf_file *ef) {
  uint16_t n = elf_section_count(ef);
  for (uint32_t i = 0; i < n && i < 64; i++) {
    uint16_t index = static_cast<uint16_t>(i);
    if (uint8_t *data = elfread_section_data(ef, index)) xfree(data);
    if (elf_strtab *st = elfread_strtab(ef, index)) elfread_free_strtab(st);
    if (elf_symtab *st = elfread_symtab(ef, index, nullptr)) {
      for (uint32_t k = 0; k < symtab_count(st); k++) {
        const Elf64_Sym *sym = symtab_get(st, k);
        if (const char *name = strtab_get(st->strtab, sym->st_name)) (void)strlen(name);
      }
      elfread_free_symtab(st);
    }
  }
  for (const char *name : {".strtab", ".symtab", "quarnel.imports"}) (void)elf_find_section(ef, name);
}

void read_at(Span bytes, uint64_t offset) {
  elf_file *ef = nullptr;
  if (offset > bytes.size) return;
  try {
    ef = elfread_open(bytes.sub(offset, bytes.size - offset));
    if (ef) walk_sections(ef);
  } catch (const FatalError &) {
  }
  elfread_close(ef);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::write_input(data, size);
  (void)dump_import_object_to(fuzz::input_file().path.c_str(), fuzz::null_stream(), fuzz::null_stream());
  read_at(Span{data, size}, 0);
  read_at(Span{data, size}, 8);
  return 0;
}
