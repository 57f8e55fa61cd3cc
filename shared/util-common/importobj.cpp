// The import-object writer.
//
// Symbols go to the file as soon as each export is added (.symtab is the
// first section and is streamed); the 8-byte quarnel.imports entries stay in
// memory until finish, because the table section comes after .strtab.  An
// export gets an entry only when it has something a plain symbol cannot say:
// an import name that differs from its symbol, an ordinal, or the
// link-by-ordinal flag.  Its symbol's st_value is then its slot number and
// st_size 8; otherwise both are 0 and the symbol still lives in section 3.
#include "importobj.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "elfout.h"
#include "le.h"
#include "osfile.h"
#include "xmem.h"

bool import_object_output_opened = false;

static const char COMMENT[] = "Quillark Import Library";  // 23 bytes, written without its NUL
enum { ENTRY_GROWTH = 4096, MODSYM_BUF = 360, STREAM_BUF = 1 << 16 };

// One quarnel.imports slot: {import-name offset, ordinal, flags}.
struct import_entry {
  uint32_t name;
  uint16_t ordinal;
  uint16_t flags;
};

struct import_object {
  elf_file *ef;
  FILE *fp;
  char *path;
  char *modname;
  int error;
  import_entry *entries;
  uint32_t count;
  uint32_t capacity;
  uint32_t modname_offset;
  uint16_t symtab_shndx;
  uint16_t imports_shndx;
};

import_object *import_object_create(const char *path, const char *module_name) {
  size_t plen = strlen(path) + 1, mlen = strlen(module_name) + 1;
  // The stream's buffer lives at the end of the same block: it must outlive
  // the stream, which is closed before the record is freed.
  import_object *io = (import_object *)xmalloc_n(1, sizeof(import_object) + plen + mlen + STREAM_BUF);
  memset(io, 0, sizeof(*io));
  io->path = (char *)(io + 1);
  io->modname = io->path + plen;
  memcpy(io->path, path, plen);
  for (size_t i = 0; i < mlen; i++) {
    char c = module_name[i];
    io->modname[i] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
  }

  io->fp = os_fopen(path, "wb");
  if (!io->fp) {
    int e = errno;
    xfree(io);
    errno = e;
    return nullptr;
  }
  import_object_output_opened = true;
  // Large buffer: the object is written front to back in small pieces.
  // glibc ignores the size unless it is also given the buffer.
  setvbuf(io->fp, io->modname + mlen, _IOFBF, STREAM_BUF);

  io->ef = elfout_create(io->fp, ET_REL, 0);
  elfout_begin_symtab(io->ef, ".symtab", SHT_SYMTAB, 0);
  io->symtab_shndx = elfout_last_section(io->ef);
  io->imports_shndx = (uint16_t)(io->symtab_shndx + 2);
  io->modname_offset = strtab_add(io->ef->cur_strtab, io->modname);
  return io;
}

int import_object_add(import_object *io, uint16_t byOrdinal, uint16_t ordinal, const char *symbol,
                      const char *importName) {
  if (io->error) return io->error;
  if (importName && (!*importName || strcmp(importName, symbol) == 0)) importName = nullptr;

  uint32_t slot = 0;
  if (importName || byOrdinal || ordinal) slot = ++io->count;
  elfout_add_symbol(io->ef, symbol, slot, slot ? 8 : 0, STB_GLOBAL, STT_FUNC, io->imports_shndx);
  if (!slot) return 0;

  if (io->count > io->capacity) {
    uint64_t cap = (uint64_t)io->capacity + ENTRY_GROWTH;
    if (cap * sizeof(import_entry) > (uint64_t)INT32_MAX) {
      io->error = ENOMEM;
      return io->error;
    }
    io->entries = (import_entry *)xrealloc(io->entries, (int32_t)(cap * sizeof(import_entry)));
    io->capacity = (uint32_t)cap;
  }
  import_entry *e = &io->entries[slot - 1];
  e->ordinal = ordinal;
  e->flags = byOrdinal;
  e->name = importName ? strtab_add(io->ef->cur_strtab, importName) : 0;
  return 0;
}

static void write_imports_section(import_object *io) {
  Elf64_Shdr *sh = elfout_begin_section(io->ef, "quarnel.imports", SHT_PROGBITS, 0, 4);
  sh->sh_link = io->ef->sht[io->symtab_shndx].sh_link;

  uint8_t slot[8];
  put_le32(slot, IMPORT_SIGNATURE);     // signature
  put_le32(slot + 4, io->modname_offset);  // modname
  elfout_write(io->ef, slot, 8);

  // Entries are converted in batches so the stream sees few large writes.
  uint8_t buf[8 * 512];
  uint32_t n = 0;
  for (uint32_t i = 0; i < io->count; i++) {
    const import_entry *e = &io->entries[i];
    put_le32(buf + 8 * n, e->name);        // import name
    put_le16(buf + 8 * n + 4, e->ordinal);  // ordinal
    put_le16(buf + 8 * n + 6, e->flags);    // flags
    if (++n == 512) {
      elfout_write(io->ef, buf, sizeof buf);
      n = 0;
    }
  }
  elfout_write(io->ef, buf, 8 * n);
  elfout_end_section(io->ef);
}

static int write_rest(import_object *io) {
  char modsym[MODSYM_BUF];
  snprintf(modsym, sizeof modsym, "__impmod_%s", io->modname);
  uint32_t modsym_index = elfout_add_symbol(io->ef, modsym, 0, 0, STB_GLOBAL, STT_FUNC, SHN_UNDEF);
  elfout_end_symtab(io->ef, ".strtab", 0);

  write_imports_section(io);

  elfout_begin_rel(io->ef, ".rel.quarnel.imports", 0, io->symtab_shndx, io->imports_shndx);
  elfout_add_rel(io->ef, 0, modsym_index, R_X86_64_64);
  elfout_end_section(io->ef);

  elfout_begin_section(io->ef, ".comment", SHT_PROGBITS, 0, 0);
  elfout_write(io->ef, COMMENT, sizeof COMMENT - 1);
  elfout_end_section(io->ef);

  elf_file *ef = io->ef;
  io->ef = nullptr;
  return elfout_close(ef);
}

int import_object_finish(import_object *io) {
  int result = io->error;
  if (result) {
    elfout_abandon(io->ef);
    io->ef = nullptr;
  } else {
    result = write_rest(io);
  }
  // A write error may be recorded only in the stream's error flag; a full
  // disk must never pass for success.
  errno = 0;
  if (fflush(io->fp) != 0 && !result) result = errno ? errno : EIO;
  if (ferror(io->fp) && !result) result = EIO;
  FILE *fp = io->fp;
  io->fp = nullptr;
  errno = 0;
  if (fclose(fp) != 0 && !result) result = errno ? errno : EIO;
  xfree(io->entries);
  xfree(io);
  return result;
}

void import_object_discard(import_object *io) {
  if (!io) return;
  if (io->ef) elfout_abandon(io->ef);
  if (io->fp) fclose(io->fp);
  xfree(io->entries);
  xfree(io);
}
