// File-system calls on UTF-8 paths.
//
// Windows keeps two encodings of every name: UTF-16, which the wide API
// takes whole, and the ANSI code page, which the narrow API uses and which
// holds only a few hundred characters.  So on Windows every path crosses
// into the system as UTF-16 here (systext.h: widen, narrow).  A Win32 error
// code becomes the errno value that the messages print
// (ERROR_FILE_NOT_FOUND is ENOENT, and so on).
//
// Each platform's half speaks as the C library does, a result that says
// failure with errno set, in functions of its own; the calls of osfile.h,
// at the end, turn a failure into the run's end or into the answer their
// callers decide on.
#ifdef _WIN32
#define _CRT_RAND_S  // rand_s: the system's random source, through the runtime
#endif
#include "osfile.h"

#include "systext.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// n letters and digits from the random bytes (as many as were got), then a
// terminating zero; positions without a random byte take the mix's.
static void name_from(const unsigned char *raw, size_t got, char *buf, size_t n, uint64_t mix) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static unsigned calls;
  mix ^= ++calls * UINT64_C(0xBF58476D1CE4E5B9);
  for (size_t i = 0; i < n; i++) {
    unsigned v;
    if (i < got) {
      v = raw[i];
    } else {
      mix ^= mix >> 31;
      mix *= UINT64_C(0x94D049BB133111EB);
      v = static_cast<unsigned>(mix >> 40);
    }
    buf[i] = alphabet[v % 62];
  }
  buf[n] = '\0';
}

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>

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

namespace {

FILE *open_path(const char *path, const char *mode) { return _wfopen(widen(path).c_str(), widen(mode).c_str()); }

}  // namespace

FILE *os_open_input(const char *path) {
  std::wstring w = widen(path);
  if (is_directory(w)) {
    errno = EISDIR;
    return nullptr;
  }
  return _wfopen(w.c_str(), L"rb");
}

namespace {

// Marks the file behind the handle for deletion when its last handle
// closes: the file itself goes, whatever name or link led to it.
bool delete_on_close(HANDLE h) {
  FILE_DISPOSITION_INFO info;
  info.DeleteFile = TRUE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

// A stream on a handle just made by this process; a failure on the way
// deletes the file again (through the handle, or by its name when one is
// given and the handle was opened without DELETE) and answers nullptr with
// errno set.
FILE *stream_on_new(HANDLE h, const std::wstring *name) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  FILE *fp = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (fp) return fp;
  int e = errno ? errno : EMFILE;
  bool marked = delete_on_close(h);
  if (fd < 0)
    CloseHandle(h);
  else
    _close(fd);  // closes the handle too
  if (!marked && name) DeleteFileW(name->c_str());
  errno = e;
  return nullptr;
}

}  // namespace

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

namespace {

FILE *create_exclusive(const char *path) {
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

}  // namespace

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
  name_from(raw, got, buf, n, mix);
}

namespace {

FILE *create_through(const char *path) {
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

}  // namespace

void os_discard(FILE *fp, const char *path) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
  bool marked = h != INVALID_HANDLE_VALUE && delete_on_close(h);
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

int os_named_descriptor(const char *) { return -1; }

namespace {

FILE *duplicate_stream(int fd) {
  int dup_fd = _dup(fd);
  if (dup_fd < 0) return nullptr;
  FILE *fp = _fdopen(dup_fd, "wb");
  if (!fp) _close(dup_fd);
  return fp;
}

bool truncate_stream(FILE *fp, int64_t size) {
  fflush(fp);  // what it can: a write that failed before must not stop the cut
  if (int e = _chsize_s(_fileno(fp), size)) {
    errno = e;
    return false;
  }
  return _fseeki64(fp, size, SEEK_SET) == 0;
}

}  // namespace

// The system's lazy writer takes a file's bytes in its own time, and nothing
// waits for them at a replacing move.
void os_reserve_space(FILE *, int64_t) {}

void os_remove(const char *path) { _wremove(widen(path).c_str()); }

namespace {

// The full path of a name: Wine's ReplaceFileW takes no relative one.
std::wstring full_path(const char *path) {
  std::wstring w = widen(path);
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, &full[0], nullptr);
  if (n == 0 || n >= full.size()) return w;
  full.resize(n);
  return full;
}

bool rename_over(const char *from, const char *to) {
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

}  // namespace

// ReplaceFileW keeps the replaced file's security descriptor, attributes
// and streams; a file made where nothing stood was never a temporary.
void os_take_attributes(FILE *, const char *) {}

namespace {

bool lock_stream(FILE *fp) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
  OVERLAPPED at;
  memset(&at, 0, sizeof at);
  if (h != INVALID_HANDLE_VALUE && LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at)) return true;
  errno = h == INVALID_HANDLE_VALUE ? EBADF : errno_from_win32(GetLastError());
  return false;
}

}  // namespace

namespace {

// The guarded output, read by the console's handler, which runs on a
// thread of its own.  `what` is published last and taken back first.
enum { GUARD_NONE, GUARD_REMOVE, GUARD_RESTORE };
std::atomic<int> guard_what{GUARD_NONE};
HANDLE guard_handle = INVALID_HANDLE_VALUE;
std::wstring guard_path;
const char *guard_bytes = nullptr;
size_t guard_len = 0;
int64_t guard_size = 0;
HANDLE main_thread = nullptr;  // the thread that writes the output
CRITICAL_SECTION hold_lock;

// Ctrl+C, Ctrl+Break, a closed console, a logoff or a shutdown.  The thread
// that writes is stopped before the file is touched through its handle
// (system calls alone, no heap: the stopped thread may hold its lock); a
// temporary named by its path is deleted while it runs on.  Then the
// process ends with the status Windows gives an interrupted program.
BOOL WINAPI on_console_event(DWORD) {
  EnterCriticalSection(&hold_lock);
  int what = guard_what.exchange(GUARD_NONE);
  if (what == GUARD_NONE) {
    LeaveCriticalSection(&hold_lock);
    return FALSE;  // the next handler, in the end the system's
  }
  if (what == GUARD_REMOVE && guard_handle == INVALID_HANDLE_VALUE) {
    DeleteFileW(guard_path.c_str());
  } else {
    if (main_thread) SuspendThread(main_thread);
    if (what == GUARD_REMOVE) {
      if (!delete_on_close(guard_handle) && !guard_path.empty()) DeleteFileW(guard_path.c_str());
    } else {
      OVERLAPPED at;
      size_t done = 0;
      while (done < guard_len) {
        memset(&at, 0, sizeof at);
        at.Offset = static_cast<DWORD>(done);
        at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(done) >> 32);
        DWORD chunk = static_cast<DWORD>(guard_len - done < (1u << 30) ? guard_len - done : (1u << 30)), wrote = 0;
        if (!WriteFile(guard_handle, guard_bytes + done, chunk, &wrote, &at) || wrote == 0) break;
        done += wrote;
      }
      LARGE_INTEGER end;
      end.QuadPart = guard_size;
      if (SetFilePointerEx(guard_handle, end, nullptr, FILE_BEGIN)) SetEndOfFile(guard_handle);
    }
  }
  // The handler runs on a thread of its own, which cannot unwind the
  // main thread to its recovery point: the process ends here.
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

void install_handler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  InitializeCriticalSection(&hold_lock);
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

HANDLE handle_of(FILE *fp) { return fp ? reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp))) : INVALID_HANDLE_VALUE; }

}  // namespace

void os_guard_remove(FILE *fp, const char *path) {
  install_handler();
  std::wstring w = path ? widen(path) : std::wstring();  // before the guard: the handler allocates nothing
  os_hold_interrupts(true);
  guard_what.store(GUARD_NONE);
  guard_handle = handle_of(fp);
  guard_path.swap(w);
  guard_what.store(GUARD_REMOVE);
  os_hold_interrupts(false);
}

void os_guard_restore(FILE *fp, const char *bytes, size_t n, int64_t size) {
  install_handler();
  os_hold_interrupts(true);
  guard_what.store(GUARD_NONE);
  guard_handle = handle_of(fp);
  guard_bytes = bytes;
  guard_len = bytes ? n : 0;
  guard_size = size;
  guard_what.store(GUARD_RESTORE);
  os_hold_interrupts(false);
}

void os_guard_clear() { guard_what.store(GUARD_NONE); }

// A mapped file that shrinks raises an in-page error on Windows, which the
// run does not catch: there is no signal to take it.
void os_on_input_lost(const char *) {}

void os_hold_interrupts(bool hold) {
  install_handler();
  if (hold)
    EnterCriticalSection(&hold_lock);
  else
    LeaveCriticalSection(&hold_lock);
}

namespace {

// What an open handle leads to: a file on a disk (a file or a folder), or
// anything else (a console, NUL, a pipe).
bool fill_from_handle(HANDLE h, os_file_info *info) {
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

bool stat_path(const char *path, os_file_info *info) {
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

bool stat_stream(FILE *fp, os_file_info *info) {
  memset(info, 0, sizeof *info);
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  return fill_from_handle(h, info);
}

}  // namespace

unsigned long os_process_id() { return GetCurrentProcessId(); }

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

#else  // POSIX
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>

namespace {

uint16_t le16(const char *p) {
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}

// Every extended attribute of one file onto another: user.*, security.*,
// trusted.* and the POSIX ACL (system.posix_acl_access).  One that the
// target's file system or the process's rights refuse is passed over.
void copy_xattrs(const char *from, int to) {
  ssize_t n = listxattr(from, nullptr, 0);
  if (n <= 0) return;
  std::string names(static_cast<size_t>(n), '\0');
  n = listxattr(from, &names[0], names.size());
  if (n <= 0) return;
  std::string value;
  for (size_t at = 0; at < static_cast<size_t>(n); at += strlen(&names[at]) + 1) {
    const char *name = &names[at];
    ssize_t len = getxattr(from, name, nullptr, 0);
    if (len < 0) continue;
    value.resize(static_cast<size_t>(len));
    len = getxattr(from, name, len ? &value[0] : nullptr, value.size());
    if (len < 0) continue;
    fsetxattr(to, name, value.data(), static_cast<size_t>(len), 0);
  }
}

// A folder with a default ACL gives a new file that ACL instead of the
// umask, its owner, group-class and other entries cut to the mode the
// file is created with.  The temporary was created 0600, so the entries
// it holds are cut too far: the ACL that a file created 0666 would have
// gets set instead (which sets the mode with it).  The xattr holds a
// 4-byte version and 8-byte entries: 16-bit tag, 16-bit permissions,
// 32-bit id.  False when the folder has no default ACL (or it cannot be
// read or set): then the mode is 0666 less the umask.
bool take_default_acl(const char *path, int fd) {
  std::string folder(path);
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  char acl[4 + 8 * 256];
  ssize_t n = getxattr(folder.c_str(), "system.posix_acl_default", acl, sizeof acl);
  if (n < 4 || (n - 4) % 8 != 0) return false;
  enum { USER_OBJ = 0x01, GROUP_OBJ = 0x04, MASK = 0x10, OTHER = 0x20 };
  bool has_mask = false;
  for (ssize_t at = 4; at < n; at += 8)
    if (le16(acl + at) == MASK) has_mask = true;
  for (ssize_t at = 4; at < n; at += 8) {
    uint16_t tag = le16(acl + at);
    // The group class is the mask where there is one, else the owning group.
    if (tag == USER_OBJ || tag == OTHER || tag == (has_mask ? MASK : GROUP_OBJ)) {
      uint16_t perm = le16(acl + at + 2) & 06;
      acl[at + 2] = static_cast<char>(perm);
      acl[at + 3] = 0;
    }
  }
  return fsetxattr(fd, "system.posix_acl_access", acl, static_cast<size_t>(n), 0) == 0;
}

}  // namespace

void os_before_write() { errno = 0; }

int os_write_error() { return errno ? errno : EIO; }

FILE *os_open_input(const char *path) {
  FILE *fp = fopen(path, "rb");
  if (!fp) return nullptr;
  struct stat st;
  if (fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(fp);
    errno = EISDIR;
    return nullptr;
  }
  return fp;
}

namespace {

FILE *open_path(const char *path, const char *mode) { return fopen(path, mode); }

FILE *create_exclusive(const char *path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE *fp = fdopen(fd, "wb");
  if (!fp) {
    int e = errno;
    close(fd);
    unlink(path);  // made by us a moment ago (O_EXCL)
    errno = e;
  }
  return fp;
}

// Dangling links are followed by hand here (os_link_target), so the output
// is never made through one; this is the plain exclusive create.
FILE *create_through(const char *path) { return create_exclusive(path); }

}  // namespace

void os_discard(FILE *fp, const char *path) {
  fclose(fp);
  unlink(path);
}

int os_named_descriptor(const char *path) {
  static const struct {
    const char *name;
    int fd;
  } fixed[] = {{"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}};
  for (const auto &f : fixed)
    if (strcmp(path, f.name) == 0) return f.fd;

  std::string own = "/proc/" + std::to_string(getpid()) + "/fd/";
  const char *prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/", own.c_str()};
  for (const char *prefix : prefixes) {
    size_t n = strlen(prefix);
    if (strncmp(path, prefix, n) != 0) continue;
    const char *p = path + n;
    long fd = 0;
    if (!*p) return -1;
    for (; *p >= '0' && *p <= '9' && fd <= INT32_MAX; p++) fd = fd * 10 + (*p - '0');
    return *p || fd > INT32_MAX ? -1 : static_cast<int>(fd);
  }
  return -1;
}

namespace {

FILE *duplicate_stream(int fd) {
  int dup_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return nullptr;
  FILE *fp = fdopen(dup_fd, "wb");  // "w" of fdopen truncates nothing
  if (!fp) {
    int e = errno;
    close(dup_fd);
    errno = e;
  }
  return fp;
}

bool truncate_stream(FILE *fp, int64_t size) {
  fflush(fp);  // what it can: a write that failed before must not stop the cut
  if (ftruncate(fileno(fp), static_cast<off_t>(size)) != 0) return false;
  return fseeko(fp, static_cast<off_t>(size), SEEK_SET) == 0;
}

}  // namespace

void os_reserve_space(FILE *fp, int64_t size) {
#ifdef __linux__
  int saved = errno;  // a hint: a file system without it just allocates as it goes
  fallocate(fileno(fp), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
  errno = saved;
#else
  (void)fp, (void)size;
#endif
}

void os_remove(const char *path) { remove(path); }

namespace {

bool rename_over(const char *from, const char *to) { return rename(from, to) == 0; }

}  // namespace

void os_random_name(char *buf, size_t n) {
  unsigned char raw[64];
  size_t got = 0;
  while (got < n && got < sizeof raw) {
    ssize_t r = getrandom(raw + got, std::min(n, sizeof raw) - got, 0);
    if (r > 0) {
      got += static_cast<size_t>(r);
    } else if (errno != EINTR) {
      break;
    }
  }
  // Without the random source (a kernel before getrandom, a seccomp
  // filter): the time, the process and the place, mixed.  The exclusive
  // create keeps even a guessed name from being anyone else's file.
  uint64_t mix = static_cast<uint64_t>(time(nullptr)) * 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(getpid()) << 20 ^
                 reinterpret_cast<uintptr_t>(buf);
  name_from(raw, got, buf, n, mix);
}

void os_take_attributes(FILE *fp, const char *old_path) {
  int fd = fileno(fp);
  int saved = errno;
  struct stat st;
  if (stat(old_path, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (!take_default_acl(old_path, fd)) {
      mode_t mask = umask(0);
      umask(mask);
      fchmod(fd, 0666 & ~mask);
    }
    errno = saved;
    return;
  }
  // Owner and group first (a change of owner may clear mode bits), then
  // the mode; the file stays 0600 until it has its final group.  Without
  // the right to give the file away, the group alone where the process is
  // a member of it.
  struct stat mine;
  if (fstat(fd, &mine) == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid)) {
    if (fchown(fd, st.st_uid, st.st_gid) != 0 && mine.st_gid != st.st_gid)
      fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  }
  fchmod(fd, st.st_mode & 0777);
  copy_xattrs(old_path, fd);
  errno = saved;
}

namespace {

bool lock_stream(FILE *fp) {
  int r;
  while ((r = flock(fileno(fp), LOCK_EX)) != 0 && errno == EINTR) {
  }
  return r == 0;
}

}  // namespace

namespace {

// The guarded output, read by the handler.  `what` is published last and
// taken back first: the handler sees either nothing or a complete record.
enum { GUARD_NONE, GUARD_REMOVE, GUARD_RESTORE };
std::atomic<int> guard_what{GUARD_NONE};
int guard_fd = -1;
const char *guard_path = nullptr;
const char *guard_bytes = nullptr;
size_t guard_len = 0;
off_t guard_size = 0;

const int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Undoes the guarded output, with async-signal-safe calls only: unlink,
// pwrite, ftruncate.
void undo_guarded() {
  switch (guard_what.exchange(GUARD_NONE)) {
  case GUARD_REMOVE: unlink(guard_path); break;
  case GUARD_RESTORE: {
    size_t done = 0;
    while (done < guard_len) {
      ssize_t w = pwrite(guard_fd, guard_bytes + done, guard_len - done, static_cast<off_t>(done));
      if (w <= 0 && errno != EINTR) break;
      if (w > 0) done += static_cast<size_t>(w);
    }
    ftruncate(guard_fd, guard_size);
    break;
  }
  default: break;
  }
}

// Async-signal-safe calls only: the undo, sigaction, raise.
extern "C" void on_interrupt(int sig) {
  int saved = errno;
  undo_guarded();
  // The default action, once this handler returns and the signal is
  // unblocked: the process ends with the signal's own status.
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
  errno = saved;
}

void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  for (int sig : guarded_signals) sigaddset(&sa.sa_mask, sig);
  for (int sig : guarded_signals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace

void os_guard_remove(FILE *fp, const char *path) {
  install_handlers();
  guard_what.store(GUARD_NONE);
  guard_fd = fp ? fileno(fp) : -1;
  guard_path = path;
  guard_what.store(GUARD_REMOVE);
}

void os_guard_restore(FILE *fp, const char *bytes, size_t n, int64_t size) {
  install_handlers();
  guard_what.store(GUARD_NONE);
  guard_fd = fileno(fp);
  guard_bytes = bytes;
  guard_len = bytes ? n : 0;
  guard_size = static_cast<off_t>(size);
  guard_what.store(GUARD_RESTORE);
}

void os_guard_clear() { guard_what.store(GUARD_NONE); }

namespace {

const char *bus_line = nullptr;
size_t bus_len = 0;

// A page of a mapped input beyond the file's present end: the line, the
// undo, and the run's failure.  The one end of the process outside main: a
// fault's handler cannot unwind to the recovery point, and _exit is
// async-signal-safe where exit is not.
extern "C" void on_bus_error(int) {
  if (bus_line) {
    ssize_t w = write(2, bus_line, bus_len);
    (void)w;
  }
  undo_guarded();
  _exit(2);
}

}  // namespace

void os_on_input_lost(const char *line) {
  bus_line = line;
  bus_len = strlen(line);
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_bus_error;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGBUS, &sa, nullptr);
}

void os_hold_interrupts(bool hold) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : guarded_signals) sigaddset(&set, sig);
  sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

namespace {

void fill_info(const struct stat &st, os_file_info *info) {
  info->kind = S_ISREG(st.st_mode) ? OS_REGULAR : S_ISDIR(st.st_mode) ? OS_DIRECTORY : OS_OTHER;
  info->size = st.st_size;
  info->mtime = st.st_mtime;
  info->uid = static_cast<uint32_t>(st.st_uid);
  info->gid = static_cast<uint32_t>(st.st_gid);
}

bool stat_path(const char *path, os_file_info *info) {
  memset(info, 0, sizeof *info);
  struct stat st;
  if (stat(path, &st) != 0) {
    if (errno != ENOENT) return false;
    info->kind = OS_MISSING;
    return true;
  }
  fill_info(st, info);
  return true;
}

bool stat_stream(FILE *fp, os_file_info *info) {
  memset(info, 0, sizeof *info);
  struct stat st;
  if (fstat(fileno(fp), &st) != 0) return false;
  fill_info(st, info);
  return true;
}

}  // namespace

unsigned long os_process_id() { return static_cast<unsigned long>(getpid()); }

void os_process_owner(uint32_t *uid, uint32_t *gid) {
  *uid = static_cast<uint32_t>(geteuid());
  *gid = static_cast<uint32_t>(getegid());
}

std::string os_link_target(const char *path) {
  // Followed by hand, not by realpath(): a dangling link still names the
  // place where its target is to be made.  40 hops, as the kernel allows.
  std::string cur = path;
  for (int hops = 0; hops < 40 && os_named_descriptor(cur.c_str()) < 0; hops++) {
    struct stat st;
    if (lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    ssize_t n = readlink(cur.c_str(), &link[0], link.size());
    if (n < 0 || static_cast<size_t>(n) >= link.size()) break;
    link.resize(static_cast<size_t>(n));
    if (link[0] == '/') {
      cur = link;
    } else {
      size_t slash = cur.rfind('/');
      cur = (slash == std::string::npos ? std::string() : cur.substr(0, slash + 1)) + link;
    }
  }
  return cur;
}

bool os_same_file(FILE *in, const char *path) {
  struct stat a, b;
  if (fstat(fileno(in), &a) != 0 || stat(path, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

#endif

// The calls of osfile.h over each platform's half.  errno is cleared before
// a call whose failure is reported, so the number is the failing call's
// own (EIO for a call that failed without one).

namespace {

[[noreturn]] void failed(const os_failure &fail) { fatal_system(errno ? errno : EIO, fail); }

}  // namespace

FILE *os_fopen(const char *path, const char *mode, const os_failure &fail) {
  errno = 0;
  FILE *fp = open_path(path, mode);
  if (!fp) failed(fail);
  return fp;
}

os_create_answer os_create_new(const char *path, FILE **fp, bool refusal_answers, const os_failure &fail,
                               const os_failure &no_folder) {
  errno = 0;
  *fp = create_exclusive(path);
  if (*fp) return OS_CREATED;
  int err = errno ? errno : EIO;
  if (err == EEXIST) return OS_NAME_TAKEN;
  if (refusal_answers && (err == EACCES || err == EPERM || err == EROFS)) return OS_FOLDER_REFUSES;
  fatal_system(err, err == ENOENT || err == ENOTDIR ? no_folder : fail);
}

FILE *os_create_through(const char *path, const os_failure &fail) {
  errno = 0;
  FILE *fp = create_through(path);
  if (!fp) failed(fail);
  return fp;
}

FILE *os_descriptor_stream(int fd, const os_failure &fail) {
  errno = 0;
  FILE *fp = duplicate_stream(fd);
  if (!fp) failed(fail);
  return fp;
}

void os_truncate(FILE *fp, int64_t size, const os_failure &fail) {
  errno = 0;
  if (!truncate_stream(fp, size)) failed(fail);
}

bool os_truncate(FILE *fp, int64_t size) { return truncate_stream(fp, size); }

void os_rename_replace(const char *from, const char *to, const os_failure &fail) {
  errno = 0;
  if (!rename_over(from, to)) failed(fail);
}

void os_lock(FILE *fp, const os_failure &fail) {
  errno = 0;
  if (!lock_stream(fp)) failed(fail);
}

void os_stat(const char *path, os_file_info *info, const os_failure &fail) {
  errno = 0;
  if (!stat_path(path, info)) failed(fail);
}

bool os_stat(const char *path, os_file_info *info) { return stat_path(path, info); }

void os_fstat(FILE *fp, os_file_info *info, const os_failure &fail) {
  errno = 0;
  if (!stat_stream(fp, info)) failed(fail);
}

bool os_fstat(FILE *fp, os_file_info *info) { return stat_stream(fp, info); }
