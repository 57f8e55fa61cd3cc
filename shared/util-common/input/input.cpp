// The input of a run: a mapped file, or the bytes of a stream read whole.
#include "input.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag.h"
#include "osfile.h"
#include "xmem.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace {

[[noreturn]] void too_large() { fatalError("too large: an input is limited to 4 GiB"); }

}  // namespace

InputBytes::~InputBytes() {
#ifdef _WIN32
  if (mapping) UnmapViewOfFile(mapping);
#else
  if (mapping) munmap(mapping, (size_t)size);
#endif
  free(heap);
}

void InputBytes::load(FILE *fp, const char *name) {
  OsFileInfo info;
  if (os_fstat(fp, &info) && info.kind == OS_REGULAR && info.size > 0) {
    if ((uint64_t)info.size > INPUT_LIMIT) too_large();
    if (map(fp, (uint64_t)info.size, name)) return;
  }
  readWhole(fp);
}

// Maps the whole file read-only; false when the system declines (the file
// is then read whole instead).
bool InputBytes::map(FILE *fp, uint64_t length, const char *name) {
  if (length > (uint64_t)SIZE_MAX) return false;
#ifdef _WIN32
  HANDLE file = (HANDLE)_get_osfhandle(_fileno(fp));
  if (file == INVALID_HANDLE_VALUE) return false;
  HANDLE section = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!section) return false;
  void *view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, (SIZE_T)length);
  CloseHandle(section);  // the view keeps the mapping alive
  if (!view) return false;
#else
#ifdef MAP_POPULATE
  // Every page mapped at once: a reader goes through all of them, and one
  // call costs less than a fault per page.
  const int flags = MAP_PRIVATE | MAP_POPULATE;
#else
  const int flags = MAP_PRIVATE;
#endif
  void *view = mmap(nullptr, (size_t)length, PROT_READ, flags, fileno(fp), 0);
  if (view == MAP_FAILED) return false;
#endif
  mapping = view;
  data = (const uint8_t *)view;
  // Another program may cut the file short under the run.
  snprintf(lostLine, sizeof lostLine, "%s: fatal error: %s: the input file changed while it was read\n", programName,
           name);
  size = length;
  os_on_input_lost(lostLine, data, size);
  return true;
}

// Reads the stream to its end in blocks that double.
void InputBytes::readWhole(FILE *fp) {
  size_t cap = 0, used = 0;
  for (;;) {
    if (used == cap) {
      if ((uint64_t)used >= INPUT_LIMIT + 1) too_large();
      size_t want = cap ? cap * 2 : 64 * 1024;
      if ((uint64_t)want > INPUT_LIMIT + 1) want = (size_t)(INPUT_LIMIT + 1);
      if (want <= cap) out_of_memory();  // a 32-bit host's address space
      uint8_t *grown = (uint8_t *)realloc(heap, want);
      if (!grown) out_of_memory();
      heap = grown;
      cap = want;
    }
    errno = 0;
    size_t n = fread(heap + used, 1, cap - used, fp);
    used += n;
    if (n == 0) {
      if (ferror(fp)) fatal_errno(errno ? errno : EIO);
      break;
    }
  }
  if ((uint64_t)used > INPUT_LIMIT) too_large();
  data = heap ? heap : (const uint8_t *)"";
  size = used;
}
