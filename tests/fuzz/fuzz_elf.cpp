// Fuzz target: the ELF reader and the -x listing on arbitrary bytes.
//
// The listing reads the object the way -x does; then every section is read
// as raw data, as a string table and as a symbol table against its sh_link,
// so that each read meets every kind of header, not only the ones the
// listing picks by name.  A read that is refused ends only itself.  The
// object is also opened a few bytes into its bytes, as an archive member is.
#include "diag.h"
#include "elfread.h"
#include "fuzz_common.h"

namespace {

// Runs the read; a refusal (printed on the null stream) ends it.
template <typename Read>
void attempt(Read read) {
  try {
    read();
  } catch (const FatalError &) {
  }
}

void walk_sections(const ElfFile &ef) {
  uint16_t n = ef.sectionCount();
  for (uint32_t i = 0; i < n && i < 64; i++) {
    uint16_t index = static_cast<uint16_t>(i);
    attempt([&] {
      Span data = ef.contents(index);
      if (data.size) (void)data.data[data.size - 1];
    });
    attempt([&] {
      ElfStringTable st = ef.stringTable(index);
      (void)st.get(0).size();
    });
    attempt([&] {
      ElfSymbolTable st = ef.symbolTable(index);
      ElfStringTable names = ef.stringTable(static_cast<uint16_t>(ef.section(index).sh_link));
      for (uint32_t k = 0; k < st.count(); k++) {
        Elf64_Sym sym = st.symbol(k);
        if (names.contains(sym.st_name)) (void)names.get(sym.st_name).size();
      }
    });
  }
  for (const char *name : {".strtab", ".symtab", "quarnel.imports"}) (void)ef.findSection(name);
}

void read_at(Span bytes, uint64_t offset) {
  if (offset > bytes.size) return;
  Span object = bytes.sub(offset, bytes.size - offset);
  if (!ElfFile::isObject(object)) return;
  walk_sections(ElfFile(object));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::write_input(data, size);
  (void)dump_import_object_to(fuzz::input_file().path.c_str(), fuzz::null_stream(), fuzz::null_stream());
  DiagStream quiet(fuzz::null_stream());
  read_at(Span{data, size}, 0);
  read_at(Span{data, size}, 8);
  return 0;
}
