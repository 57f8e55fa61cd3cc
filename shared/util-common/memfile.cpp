// A readable stream over bytes in memory.
#include "memfile.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>

FILE *memfile_open(const void *data, size_t n) {
  wchar_t dir[MAX_PATH + 1], name[MAX_PATH + 1];
  DWORD len = GetTempPathW(MAX_PATH + 1, dir);
  if (len == 0 || len > MAX_PATH || !GetTempFileNameW(dir, L"arc", 0, name)) {
    errno = EACCES;
    return nullptr;
  }
  // "T": kept in memory as far as the system can; "D": deleted on fclose.
  FILE *fp = _wfopen(name, L"w+bTD");
  if (!fp) {
    int saved = errno;
    DeleteFileW(name);
    errno = saved;
    return nullptr;
  }
  if (fwrite(data, 1, n, fp) != n || fflush(fp) != 0 || fseek(fp, 0, SEEK_SET) != 0) {
    int saved = errno ? errno : EIO;
    fclose(fp);
    errno = saved;
    return nullptr;
  }
  return fp;
}

#else

FILE *memfile_open(const void *data, size_t n) {
  // The stream only reads, so the bytes are never written through the cast.
  return fmemopen(const_cast<void *>(data), n, "rb");
}

#endif
