// One-pass writer of ELF64 relocatable objects.
//
// The ELF header's 64 bytes are skipped at create and written last, with a
// seek back to 0, once e_shoff and e_shnum are known.  Each section is begun
// at the aligned file position (the gap is made by seeking, so it reads as
// zero), its bytes are streamed, and ending it records sh_size.  The
// section-name table ".shstrtab" and then the section header table (aligned
// to 4) close the object.  Writes are not checked one by one; the first
// failing write or seek is remembered and answered by elfout_close.
#include "elfout.h"

#include <cerrno>
#include <cstring>

#include "diag.h"
#include "le.h"
#include "stdio_fast.h"
#include "xmem.h"

// Zero passes this test as well, so an alignment of 0 gets through the assertion in elfout_align
// and is then treated like 1: no padding.
#define IS_POW2(x) (((x) & ((x)-1)) == 0)

// Keeps the first errno only, since later failures often just follow from it. EIO stands in when
// errno is 0, because a write_errno of 0 means success to elfout_close.
static void note_error(elf_file *ef) {
  if (!ef->write_errno) ef->write_errno = errno ? errno : EIO;
}

void elfout_write(elf_file *ef, const void *p, size_t n) {
  if (n && fwrite_nolock(p, 1, n, ef->fp) != n) note_error(ef);
}

static void seek_to(elf_file *ef, int64_t pos) {
  if (fseek(ef->fp, (long)pos, SEEK_SET) != 0) note_error(ef);
}

static int64_t position(elf_file *ef) { return ftell(ef->fp); }

elf_file *elfout_create(FILE *fp, uint16_t e_type, uint16_t phnum) {
  elf_file *ef = elf_file_new(fp);
  strtab_init(&ef->shstrtab);
  ef->shstrtab.ef = ef;

  Elf64_Ehdr *h = (Elf64_Ehdr *)xmalloc(sizeof(Elf64_Ehdr));
  memset(h, 0, sizeof(*h));
  h->e_ident[0] = 0x7F;
  h->e_ident[1] = 'E';
  h->e_ident[2] = 'L';
  h->e_ident[3] = 'F';
  h->e_ident[4] = 2;  // EI_CLASS: ELFCLASS64
  h->e_ident[5] = 1;  // EI_DATA: ELFDATA2LSB
  h->e_ident[6] = 1;  // EI_VERSION: EV_CURRENT
  h->e_type = e_type;
  h->e_machine = EM_X86_64;
  h->e_version = 1;
  h->e_ehsize = EHDR_SIZE;
  h->e_phentsize = 0;
  h->e_phnum = phnum;
  h->e_shentsize = SHDR_SIZE;
  // Counts the all-zero entry at index 0, so the first section begun gets index 1.
  h->e_shnum = 1;
  h->e_shstrndx = 0;
  ef->header = h;

  ef->sht_slots = 16;
  ef->sht = (Elf64_Shdr *)xmalloc_n(ef->sht_slots, sizeof(Elf64_Shdr));
  memset(&ef->sht[0], 0, sizeof(Elf64_Shdr));

  // Section offsets are taken straight from ftell, so the object has to start at the beginning of
  // its stream.
  ARC_ASSERT(ftell(ef->fp) == 0);
  seek_to(ef, EHDR_SIZE);
  return ef;
}

// Moves up to the next multiple of align: at position 70 with align 8, (70 + 7) & ~7 gives 72. A
// position already on a multiple stays.
int64_t elfout_align(elf_file *ef, uint64_t align) {
  ARC_ASSERT(IS_POW2(align));
  int64_t pos = position(ef);
  if (align > 1 && pos % (int64_t)align) {
    pos = (pos + (int64_t)align - 1) & ~((int64_t)align - 1);
    seek_to(ef, pos);
  }
  return pos;
}

// The returned pointer reaches into ef->sht, which may move when a later section doubles the table
// (index 16 grows it from 16 slots to 32). Fill in its fields before beginning another section.
Elf64_Shdr *elfout_begin_section(elf_file *ef, const char *name, uint32_t sh_type, uint64_t sh_flags, uint64_t align) {
  uint32_t shndx = ef->header->e_shnum++;
  ARC_ASSERT(shndx <= ef->sht_slots);
  if (shndx == ef->sht_slots) {
    ef->sht_slots *= 2;
    ef->sht = (Elf64_Shdr *)xrealloc(ef->sht, (int32_t)(ef->sht_slots * sizeof(Elf64_Shdr)));
  }
  Elf64_Shdr *sh = &ef->sht[shndx];
  memset(sh, 0, sizeof(*sh));
  sh->sh_name = strtab_add(&ef->shstrtab, name);
  sh->sh_type = sh_type;
  sh->sh_flags = sh_flags;
  sh->sh_offset = (uint64_t)elfout_align(ef, align);
  sh->sh_addralign = align;
  return sh;
}

// The size is the distance from sh_offset to the current position, so this must run before the
// next section begins and with the stream at the end of the data.
void elfout_end_section(elf_file *ef) {
  uint16_t shndx = elfout_last_section(ef);
  ARC_ASSERT(ef->sht[shndx].sh_type != SHT_NOBITS);
  ef->sht[shndx].sh_size = (uint64_t)position(ef) - ef->sht[shndx].sh_offset;
}

uint16_t elfout_last_section(const elf_file *ef) { return (uint16_t)(ef->header->e_shnum - 1); }

// The caller sets cur_strtab, still without contents, beforehand. Symbol numbering starts at 1
// because the null symbol written here takes index 0.
Elf64_Shdr *elfout_begin_symtab(elf_file *ef, const char *name, uint32_t sh_type, uint64_t sh_flags) {
  ARC_ASSERT(ef->cur_strtab && !ef->cur_strtab->contents);
  ef->next_index = 1;
  strtab_init(ef->cur_strtab);
  ef->cur_strtab->ef = ef;
  Elf64_Shdr *sh = elfout_begin_section(ef, name, sh_type, sh_flags, 4);
  sh->sh_info = 1;
  sh->sh_entsize = SYM_SIZE;
  static const uint8_t null_sym[SYM_SIZE] = {0};
  elfout_write(ef, null_sym, SYM_SIZE);
  return sh;
}

uint32_t elfout_add_symbol(elf_file *ef, const char *name, uint64_t value, uint32_t size, int binding, int type,
                           uint16_t shndx) {
  Elf64_Sym sym;
  sym.st_name = strtab_add(ef->cur_strtab, name);
  sym.st_info = (uint8_t)((binding << 4) + (type & 15));
  sym.st_other = 0;
  sym.st_shndx = shndx;
  sym.st_value = value;
  sym.st_size = size;
  uint8_t buf[SYM_SIZE];
  sym_write(buf, &sym);
  elfout_write(ef, buf, SYM_SIZE);
  // sh_info starts at 1 for the null symbol and grows with each local, so two locals leave 3, the
  // index of the first non-local symbol. That holds only if all locals are added first.
  if (binding == STB_LOCAL) ef->sht[elfout_last_section(ef)].sh_info++;
  return ef->next_index++;
}

void elfout_end_symtab(elf_file *ef, const char *name, uint64_t sh_flags) {
  // The string table is begun right after this section ends, so it receives the index that e_shnum
  // holds now.
  ef->sht[elfout_last_section(ef)].sh_link = ef->header->e_shnum;
  elfout_end_section(ef);
  elfout_write_strtab(ef, ef->cur_strtab, name, sh_flags);
  strtab_release(ef->cur_strtab);
}

void elfout_write_strtab(elf_file *ef, elf_strtab *st, const char *name, uint64_t sh_flags) {
  // Beginning the section first matters for ".shstrtab": it adds the table's own name before
  // contents and len are read.
  elfout_begin_section(ef, name, SHT_STRTAB, sh_flags, 1);
  elfout_write(ef, st->contents, st->len);
  elfout_end_section(ef);
}

Elf64_Shdr *elfout_begin_rel(elf_file *ef, const char *name, uint64_t sh_flags, uint16_t sh_link, uint16_t sh_info) {
  // Relocations have no null entry, so they count from 0. The counter is shared with symbols.
  ef->next_index = 0;
  Elf64_Shdr *sh = elfout_begin_section(ef, name, SHT_REL, sh_flags, 8);
  sh->sh_link = sh_link;
  sh->sh_info = sh_info;
  sh->sh_entsize = REL_SIZE;
  return sh;
}

uint32_t elfout_add_rel(elf_file *ef, uint64_t offset, uint32_t syndx, uint8_t type) {
  Elf64_Rel rel;
  rel.r_offset = offset;
  // The symbol index fills the upper 32 bits: symbol 5 with type 1 gives 0x500000001.
  rel.r_info = ((uint64_t)syndx << 32) + type;
  ARC_ASSERT(ELF_R_SYM(rel.r_info) == syndx);
  uint8_t buf[REL_SIZE];
  rel_write(buf, &rel);
  elfout_write(ef, buf, REL_SIZE);
  return ef->next_index++;
}

int elfout_close(elf_file *ef) {
  Elf64_Ehdr *h = ef->header;
  if (h->e_shnum > 1) {
    // Set before the name table is begun, while e_shnum still equals the index it will get.
    h->e_shstrndx = h->e_shnum;
    elfout_write_strtab(ef, &ef->shstrtab, ".shstrtab", 0);
    h->e_shoff = (uint64_t)elfout_align(ef, 4);
    uint8_t buf[SHDR_SIZE];
    for (uint32_t i = 0; i < h->e_shnum; i++) {
      shdr_write(buf, &ef->sht[i]);
      elfout_write(ef, buf, SHDR_SIZE);
    }
  } else {
    // Without sections the null entry is not written either, and e_shoff stays 0.
    h->e_shnum = 0;
  }
  seek_to(ef, 0);
  uint8_t ehdr[EHDR_SIZE];
  ehdr_write(ehdr, h);
  elfout_write(ef, ehdr, EHDR_SIZE);
  // Copied out because ef is freed before the return.
  int err = ef->write_errno;
  elf_file_free(ef);
  return err;
}

// Frees the writer's state without writing the name table, section headers or ELF header.
void elfout_abandon(elf_file *ef) { elf_file_free(ef); }
