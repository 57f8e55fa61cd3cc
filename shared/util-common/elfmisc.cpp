// Symbol collection.  A symbol's binding is the upper four bits of st_info:
// STB_LOCAL (0) is not collected, STB_GLOBAL (1) is Global, and every other
// binding (STB_WEAK and 3..15) is Weak.  Only st_shndx SHN_UNDEF (0) makes a
// symbol Undefined: SHN_ABS, SHN_COMMON and the rest count as defined.

#include "elfmisc.h"

#include <cstring>

#include "diag.h"
#include "elfread.h"
#include "elfutil.h"
#include "xmem.h"

bool findSymtabSection(elf_file *ef, uint16_t *index) {
  uint16_t count = elf_section_count(ef);
  for (uint32_t i = 0; i < count; i++) {
    const Elf64_Shdr *sh = elf_section(ef, static_cast<uint16_t>(i));
    if (sh && sh->sh_type == SHT_SYMTAB) {
      *index = static_cast<uint16_t>(i);
      return true;
    }
  }
  return false;
}

bool MiscSym::collectSymbols(FILE *fp, std::vector<SymWithLinkage> &list) {
  long here = ftell(fp);
  if (here < 0) return false;

  // The reader and its table are released however the collection ends: a
  // fatal error or std::bad_alloc passes through here as an exception.
  owned<elf_file, elfread_close> ef(elfread_open_at(fp, static_cast<int64_t>(here)));
  if (!ef) return false;

  uint16_t shndx;
  if (!findSymtabSection(ef.get(), &shndx)) return false;
  owned<elf_symtab, elfread_free_symtab> symtab(elfread_symtab(ef.get(), shndx, nullptr));
  if (!symtab) return false;

  // Collected apart first, so that the caller's list is untouched should the
  // standard allocation run out half way.
  std::vector<SymWithLinkage> found;
  uint32_t count = symtab_count(symtab.get());
  found.reserve(count);  // one block, not a doubling per power of two
  for (uint32_t i = 0; i < count; i++) {
    const Elf64_Sym *sym = symtab_get(symtab.get(), i);
    ARC_ASSERT_AT(sym, 52);
    unsigned binding = ELF_ST_BIND(sym->st_info);
    if (binding == STB_LOCAL) continue;
    const char *name = strtab_get(symtab->strtab, sym->st_name);
    if (!name) continue;  // st_name outside the string table: no name, not indexed
    // The last string of a table need not end with a NUL: stop at the table's end.
    size_t room = symtab->strtab->len - sym->st_name;
    const void *nul = memchr(name, 0, room);
    size_t len = nul ? static_cast<size_t>(static_cast<const char *>(nul) - name) : room;
    Linkage linkage = sym->st_shndx == SHN_UNDEF ? Linkage::Undefined
                      : binding == STB_GLOBAL    ? Linkage::Global
                                                 : Linkage::Weak;
    found.push_back(SymWithLinkage{std::string(name, len), linkage});
  }
  if (list.empty()) {
    list.swap(found);  // nothing of the caller's to keep: hand the list over whole
    return true;
  }
  list.reserve(list.size() + found.size());
  for (SymWithLinkage &s : found) list.push_back(std::move(s));
  return true;
}
