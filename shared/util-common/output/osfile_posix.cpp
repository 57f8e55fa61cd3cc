// File-system calls on UTF-8 paths, on POSIX systems (see osfile_sys.h):
// the C library's own calls, with the extended attributes and default ACLs
// of Linux where a replaced file's attributes are carried over.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "le.h"
#include "osfile.h"
#include "osfile_sys.h"

namespace {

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
  uint8_t acl[4 + 8 * 256];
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
      acl[at + 2] = static_cast<uint8_t>(perm);
      acl[at + 3] = 0;
    }
  }
  return fsetxattr(fd, "system.posix_acl_access", acl, static_cast<size_t>(n), 0) == 0;
}

}  // namespace

void os_before_write() { errno = 0; }

int os_write_error() { return errno ? errno : EIO; }

bool os_write_at(FILE *fp, uint64_t pos, const void *src, uint32_t n) {
  const char *p = static_cast<const char *>(src);
  while (n) {
    ssize_t put = pwrite(fileno(fp), p, n, static_cast<off_t>(pos));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    pos += static_cast<uint64_t>(put);
    n -= static_cast<uint32_t>(put);
  }
  return true;
}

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

FILE *sys_open_path(const char *path, const char *mode) { return fopen(path, mode); }

FILE *sys_create_exclusive(const char *path) {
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
FILE *sys_create_through(const char *path) { return sys_create_exclusive(path); }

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

FILE *sys_duplicate_stream(int fd) {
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

bool sys_truncate_stream(FILE *fp, int64_t size) {
  fflush(fp);  // what it can: a write that failed before must not stop the cut
  if (ftruncate(fileno(fp), static_cast<off_t>(size)) != 0) return false;
  return fseeko(fp, static_cast<off_t>(size), SEEK_SET) == 0;
}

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

bool sys_rename_over(const char *from, const char *to) { return rename(from, to) == 0; }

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
  sys_name_from(raw, got, buf, n, mix);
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

bool sys_lock_stream(FILE *fp) {
  int r;
  while ((r = flock(fileno(fp), LOCK_EX)) != 0 && errno == EINTR) {
  }
  return r == 0;
}

static void fill_info(const struct stat &st, OsFileInfo *info) {
  info->kind = S_ISREG(st.st_mode) ? OS_REGULAR : S_ISDIR(st.st_mode) ? OS_DIRECTORY : OS_OTHER;
  info->size = st.st_size;
  info->mtime = st.st_mtime;
  info->uid = static_cast<uint32_t>(st.st_uid);
  info->gid = static_cast<uint32_t>(st.st_gid);
}

bool sys_stat_path(const char *path, OsFileInfo *info) {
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

bool sys_stat_stream(FILE *fp, OsFileInfo *info) {
  memset(info, 0, sizeof *info);
  struct stat st;
  if (fstat(fileno(fp), &st) != 0) return false;
  fill_info(st, info);
  return true;
}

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

#endif  // !_WIN32
