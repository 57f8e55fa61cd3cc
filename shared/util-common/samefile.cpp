// Same-file test for the output path against the open input.
//
// Writing the output truncates it first, so an output path that names the
// input would destroy the input before a byte of it was read.
#include "samefile.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

bool same_file(FILE *in, const char *path) {
  HANDLE hin = (HANDLE)_get_osfhandle(_fileno(in));
  HANDLE hout = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (hin == INVALID_HANDLE_VALUE || hout == INVALID_HANDLE_VALUE) {
    if (hout != INVALID_HANDLE_VALUE) CloseHandle(hout);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION a, b;
  bool same = GetFileInformationByHandle(hin, &a) && GetFileInformationByHandle(hout, &b) &&
              a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
              a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(hout);
  return same;
}
#else
#include <sys/stat.h>

bool same_file(FILE *in, const char *path) {
  struct stat a, b;
  if (fstat(fileno(in), &a) != 0 || stat(path, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
#endif
