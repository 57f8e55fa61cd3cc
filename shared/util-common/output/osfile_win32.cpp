// File-system calls on UTF-8 paths, on Windows (see osfile_sys.h).
//
// Windows keeps two encodings of every name: UTF-16, which the wide API
// takes whole, and the ANSI code page, which the narrow API uses and which
// holds only a few hundred characters.  So every path crosses into the
// system as UTF-16 here (systext.h: widen, narrow).  A Win32 error code
// becomes the errno value that the messages print (ERROR_FILE_NOT_FOUND is
// ENOENT, and so on).
#ifdef _WIN32
#define _CRT_RAND_S  // rand_s: the system's random source, through the runtime
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "osfile.h"
#include "osfile_sys.h"
#include "systext.h"

namespace {

int errno_from_win32(DWORD e) {
  switch (e) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_DRIVE:
  case ERROR_BAD_NETPATH:
  case ERROR_BAD_PATHNAME: return ENOENT;
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS: return EEXIST;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
  case ERROR_WRITE_PROTECT:
  case ERROR_UNABLE_TO_REMOVE_REPLACED:  // ReplaceFileW: the file in use, or not ours to replace
  case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
  case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: return EACCES;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL: return ENOSPC;
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY: return ENOMEM;
  case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
  case ERROR_DIRECTORY: return ENOTDIR;
  case ERROR_NOT_SAME_DEVICE: return EXDEV;
  default: return EINVAL;
  }
}

bool is_directory(const std::wstring &w) {
  DWORD attr = GetFileAttributesW(w.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

FILE *sys_open_path(const char *path, const char *mode) { return _wfopen(widen(path).c_str(), widen(mode).c_str()); }

FILE *os_open_input(const char *path) {
  std::wstring w = widen(path);
  if (is_directory(w)) {
    errno = EISDIR;
    return nullptr;
  }
  return _wfopen(w.c_str(), L"rb");
}

bool sys_delete_on_close(void *h) {
  FILE_DISPOSITION_INFO info;
  info.DeleteFile = TRUE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

// A stream on a handle just made by this process; a failure on the way
// deletes the file again (through the handle, or by its name when one is
// given and the handle was opened without DELETE) and answers nullptr with
// errno set.
static FILE *stream_on_new(HANDLE h, const std::wstring *name) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  FILE *fp = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (fp) return fp;
  int e = errno ? errno : EMFILE;
  bool marked = sys_delete_on_close(h);
  if (fd < 0)
    CloseHandle(h);
  else
    _close(fd);  // closes the handle too
  if (!marked && name) DeleteFileW(name->c_str());
  errno = e;
  return nullptr;
}

namespace {

// A security descriptor whose DACL grants the process's user alone, and
// inherits nothing from the folder: the temporary is private while it is
// written.  Built once; null when the token cannot be read (the file then
// takes the folder's ACL, as any file does).
SECURITY_ATTRIBUTES *private_security() {
  static SECURITY_ATTRIBUTES sa;
  static SECURITY_DESCRIPTOR sd;
  static union {
    ACL acl;
    char room[256];
  } acl;
  static union {
    TOKEN_USER user;
    char room[256];
  } token_user;
  static int state = 0;  // 0 not yet built, 1 built, -1 cannot be
  if (state) return state > 0 ? &sa : nullptr;
  state = -1;
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD n = 0;
  bool got = GetTokenInformation(token, TokenUser, &token_user, sizeof token_user, &n);
  CloseHandle(token);
  if (!got || !InitializeAcl(&acl.acl, sizeof acl, ACL_REVISION) ||
      !AddAccessAllowedAce(&acl.acl, ACL_REVISION, FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE,
                           token_user.user.User.Sid) ||
      !InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&sd, TRUE, &acl.acl, FALSE) ||
      !SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return nullptr;
  sa.nLength = sizeof sa;
  sa.lpSecurityDescriptor = &sd;
  sa.bInheritHandle = FALSE;
  state = 1;
  return &sa;
}

}  // namespace

FILE *sys_create_exclusive(const char *path) {
  std::wstring w = widen(path);
  // DELETE: an interruption removes the file through this handle.
  HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, private_security(),
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errno_from_win32(GetLastError());
    return nullptr;
  }
  return stream_on_new(h, &w);  // a name of our own, no link: removed by name if need be
}

void os_random_name(char *buf, size_t n) {
  unsigned char raw[64];
  size_t got = 0;
  for (; got < n && got + 4 <= sizeof raw; got += 4) {
    unsigned int v;
    if (rand_s(&v) != 0) break;
    memcpy(raw + got, &v, 4);
  }
  uint64_t mix = static_cast<uint64_t>(GetTickCount64()) * UINT64_C(0x9E3779B97F4A7C15) ^
                 static_cast<uint64_t>(GetCurrentProcessId()) << 20 ^ reinterpret_cast<uintptr_t>(buf);
  sys_name_from(raw, got, buf, n, mix);
}

FILE *sys_create_through(const char *path) {
  std::wstring w = widen(path);
  // DELETE: a failed run removes the file through this handle.
  auto create = [&](DWORD how) {
    return CreateFileW(w.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, how,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE h = create(CREATE_NEW);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
    // The name is taken: by a file that appeared since the caller looked,
    // or by a dangling link that CREATE_NEW will not follow (Wine, where
    // it is O_EXCL).  Only when nothing is there to open through the name
    // is the link's target made.
    HANDLE there = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (there != INVALID_HANDLE_VALUE) {
      CloseHandle(there);
      errno = EEXIST;
      return nullptr;
    }
    h = create(CREATE_ALWAYS);
  }
  if (h == INVALID_HANDLE_VALUE) {
    errno = errno_from_win32(GetLastError());
    return nullptr;
  }
  return stream_on_new(h, nullptr);
}

void os_discard(FILE *fp, const char *path) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
  bool marked = h != INVALID_HANDLE_VALUE && sys_delete_on_close(h);
  fclose(fp);
  if (!marked) _wremove(widen(path).c_str());
}

void os_before_write() {
  errno = 0;
  SetLastError(0);
}

int os_write_error() {
  // A short WriteFile that the system called no error: the runtime made
  // EINVAL of the empty last error.  (EBADF and the like are its own.)
  if (GetLastError() == 0 && (errno == 0 || errno == EINVAL)) return ENOSPC;
  return errno ? errno : EIO;
}

bool os_write_at(FILE *fp, uint64_t pos, const void *src, uint32_t n) {
  if (_fseeki64(fp, static_cast<long long>(pos), SEEK_SET) != 0) return false;
  return n == 0 || fwrite(src, 1, n, fp) == n;
}

int os_named_descriptor(const char *) { return -1; }

FILE *sys_duplicate_stream(int fd) {
  int dup_fd = _dup(fd);
  if (dup_fd < 0) return nullptr;
  FILE *fp = _fdopen(dup_fd, "wb");
  if (!fp) _close(dup_fd);
  return fp;
}

bool sys_truncate_stream(FILE *fp, int64_t size) {
  fflush(fp);  // what it can: a write that failed before must not stop the cut
  if (int e = _chsize_s(_fileno(fp), size)) {
    errno = e;
    return false;
  }
  return _fseeki64(fp, size, SEEK_SET) == 0;
}

// The system's lazy writer takes a file's bytes in its own time, and nothing
// waits for them at a replacing move.
void os_reserve_space(FILE *, int64_t) {}

void os_remove(const char *path) { _wremove(widen(path).c_str()); }

// The full path of a name: Wine's ReplaceFileW takes no relative one.
static std::wstring full_path(const char *path) {
  std::wstring w = widen(path);
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, &full[0], nullptr);
  if (n == 0 || n >= full.size()) return w;
  full.resize(n);
  return full;
}

bool sys_rename_over(const char *from, const char *to) {
  std::wstring wfrom = full_path(from), wto = full_path(to);
  BOOL done;
  if (GetFileAttributesW(wto.c_str()) != INVALID_FILE_ATTRIBUTES)
    done = ReplaceFileW(wto.c_str(), wfrom.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
  else
    done = MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (done) return true;
  errno = errno_from_win32(GetLastError());
  return false;
}

// ReplaceFileW keeps the replaced file's security descriptor, attributes
// and streams; a file made where nothing stood was never a temporary.
void os_take_attributes(FILE *, const char *) {}

bool sys_lock_stream(FILE *fp) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
  OVERLAPPED at;
  memset(&at, 0, sizeof at);
  if (h != INVALID_HANDLE_VALUE && LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at)) return true;
  errno = h == INVALID_HANDLE_VALUE ? EBADF : errno_from_win32(GetLastError());
  return false;
}

// What an open handle leads to: a file on a disk (a file or a folder), or
// anything else (a console, NUL, a pipe).
static bool fill_from_handle(HANDLE h, OsFileInfo *info) {
  if (GetFileType(h) != FILE_TYPE_DISK) {
    info->kind = OS_OTHER;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION fi;
  if (!GetFileInformationByHandle(h, &fi)) {
    errno = errno_from_win32(GetLastError());
    return false;
  }
  info->kind = (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? OS_DIRECTORY : OS_REGULAR;
  info->size = static_cast<int64_t>((static_cast<uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow);
  // FILETIME counts 100 ns from 1601; 11644473600 s lie between then and 1970.
  uint64_t ticks = (static_cast<uint64_t>(fi.ftLastWriteTime.dwHighDateTime) << 32) | fi.ftLastWriteTime.dwLowDateTime;
  info->mtime = static_cast<int64_t>(ticks / 10000000) - INT64_C(11644473600);
  return true;
}

bool sys_stat_path(const char *path, OsFileInfo *info) {
  memset(info, 0, sizeof *info);
  std::wstring w = widen(path);
  // What it leads to: opened through every link, with no access asked.
  HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) {
      // Also the target of a dangling link: whether the path is one makes
      // no difference, as a missing output is made through it either way.
      info->kind = OS_MISSING;
      return true;
    }
    // A file that will not be opened even for its attributes (held by
    // another process without sharing): its attributes, when it is no link.
    DWORD attr = GetFileAttributesW(w.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_REPARSE_POINT)) {
      info->kind = (attr & FILE_ATTRIBUTE_DIRECTORY) ? OS_DIRECTORY : OS_REGULAR;
      return true;
    }
    errno = errno_from_win32(e);
    return false;
  }
  bool got = fill_from_handle(h, info);
  CloseHandle(h);
  return got;
}

bool sys_stat_stream(FILE *fp, OsFileInfo *info) {
  memset(info, 0, sizeof *info);
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  return fill_from_handle(h, info);
}

void os_process_owner(uint32_t *uid, uint32_t *gid) { *uid = *gid = 0; }

std::string os_link_target(const char *path) {
  // A file that exists is asked for its final name; one that does not is
  // created where it is named.
  HANDLE h = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  std::string target;
  if (h != INVALID_HANDLE_VALUE) {
    wchar_t buf[32768];
    DWORD n = GetFinalPathNameByHandleW(h, buf, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n > 0 && n < 32768) target = narrow(buf, static_cast<int>(n), CP_UTF8);
    CloseHandle(h);
  }
  if (target.empty()) target = path;
  return target;
}

bool os_same_file(FILE *in, const char *path) {
  HANDLE hin = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(in)));
  HANDLE hout = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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

#endif  // _WIN32
