// File-system calls on UTF-8 paths: the calls of osfile.h over each
// platform's own (osfile_sys.h), which turn a failure into the run's end or
// into the answer their callers decide on.
#include "osfile.h"

#include <cerrno>
#include <cstdint>

#include "osfile_sys.h"

void sys_name_from(const unsigned char *raw, size_t got, char *buf, size_t n, uint64_t mix) {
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

// The calls of osfile.h over each platform's half.  errno is cleared before
// a call whose failure is reported, so the number is the failing call's
// own (EIO for a call that failed without one).

namespace {

[[noreturn]] void call_failed(const OsFailure &fail) { fatal_system(errno ? errno : EIO, fail); }

}  // namespace

FILE *os_fopen(const char *path, const char *mode, const OsFailure &fail) {
  errno = 0;
  FILE *fp = sys_open_path(path, mode);
  if (!fp) call_failed(fail);
  return fp;
}

OsCreateAnswer os_create_new(const char *path, FILE **fp, bool refusal_answers, const OsFailure &fail,
                             const OsFailure &no_folder) {
  errno = 0;
  *fp = sys_create_exclusive(path);
  if (*fp) return OS_CREATED;
  int err = errno ? errno : EIO;
  if (err == EEXIST) return OS_NAME_TAKEN;
  if (refusal_answers && (err == EACCES || err == EPERM || err == EROFS)) return OS_FOLDER_REFUSES;
  fatal_system(err, err == ENOENT || err == ENOTDIR ? no_folder : fail);
}

FILE *os_create_through(const char *path, const OsFailure &fail) {
  errno = 0;
  FILE *fp = sys_create_through(path);
  if (!fp) call_failed(fail);
  return fp;
}

FILE *os_descriptor_stream(int fd, const OsFailure &fail) {
  errno = 0;
  FILE *fp = sys_duplicate_stream(fd);
  if (!fp) call_failed(fail);
  return fp;
}

void os_truncate(FILE *fp, int64_t size, const OsFailure &fail) {
  errno = 0;
  if (!sys_truncate_stream(fp, size)) call_failed(fail);
}

bool os_truncate(FILE *fp, int64_t size) { return sys_truncate_stream(fp, size); }

void os_rename_replace(const char *from, const char *to, const OsFailure &fail) {
  errno = 0;
  if (!sys_rename_over(from, to)) call_failed(fail);
}

void os_lock(FILE *fp, const OsFailure &fail) {
  errno = 0;
  if (!sys_lock_stream(fp)) call_failed(fail);
}

void os_stat(const char *path, OsFileInfo *info, const OsFailure &fail) {
  errno = 0;
  if (!sys_stat_path(path, info)) call_failed(fail);
}

bool os_stat(const char *path, OsFileInfo *info) { return sys_stat_path(path, info); }

void os_fstat(FILE *fp, OsFileInfo *info, const OsFailure &fail) {
  errno = 0;
  if (!sys_stat_stream(fp, info)) call_failed(fail);
}

bool os_fstat(FILE *fp, OsFileInfo *info) { return sys_stat_stream(fp, info); }
