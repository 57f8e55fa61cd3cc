// The output file (see outfile.h for the three kinds of destination).
//
// The temporary is named ".arcstub-<pid>-<n>.tmp" in the destination's
// folder: the same file system, so the rename cannot turn into a copy, and
// created exclusively, so it is never someone else's file.  A rename is the
// one step that replaces the destination; until it, the destination is
// untouched, and after it the destination is whole.  The paths under
// /dev/fd, /dev/std* and /proc name an open file of some process: renaming
// over what they lead to would take the bytes away from that process's
// file, so they are written straight through even when they lead to a
// regular file.
#include "outfile.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "diag.h"
#include "osfile.h"
#include "stdio_fast.h"
#include "textio.h"
#include "xmem.h"

namespace {

enum { TEMP_TRIES = 100 };

// A path that names a stream the process already has open (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N): written straight through.
#ifdef _WIN32
bool names_open_file(const char *) { return false; }
#else
bool starts_with(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

bool names_open_file(const char *path) {
  return starts_with(path, "/dev/fd/") || starts_with(path, "/dev/std") || starts_with(path, "/proc/");
}
#endif

// Windows cannot say where a dangling symbolic link leads (Wine's view of a
// POSIX link included): a temporary renamed over such a path would replace
// the link.  There a missing output is made where it is named, through the
// link, and removed again when the run fails.
#ifdef _WIN32
const bool missing_is_made_in_place = true;
#else
const bool missing_is_made_in_place = false;
#endif

// A folder refuses a new file with one of these; a file in it may still be
// writable.
bool refused(int err) { return err == EACCES || err == EPERM || err == EROFS; }

}  // namespace

void outputFailed(int err) {
  fatalError("unable to create output file: %d: %s", err, err > 0 ? strerror(err) : "internal error");
}

void OutputFile::Sink::write(const void *src, uint32_t n) {
  errno = 0;
  if (n && fwrite_nolock(src, 1, n, fp) != n) outputFailed(errno ? errno : EIO);
  pos += n;
}

void OutputFile::open(const char *path) {
  os_file_info st;
  if (os_stat(path, &st) != 0) outputFailed(errno);
  errno = 0;
  if (st.kind == OS_MISSING && missing_is_made_in_place) {
    sink.fp = os_fopen(path, "wb");
    if (!sink.fp) outputFailed(errno ? errno : EIO);
    made = path;
  } else if ((st.kind == OS_REGULAR || st.kind == OS_MISSING) && !names_open_file(path)) {
    if (int err = open_replacement(path, st.kind == OS_REGULAR)) outputFailed(err);
  } else {
    sink.fp = os_fopen(path, "wb");
    if (!sink.fp) outputFailed(errno ? errno : EIO);
  }
  // The writers hand over their bytes in blocks of 64 KB or more
  // (BatchWriter): a buffer of the stream's would only copy them once more.
  setvbuf(sink.fp, nullptr, _IONBF, 0);

  os_file_info now;
  if (os_fstat(sink.fp, &now) == 0 && now.kind == OS_REGULAR) {
    date = static_cast<int32_t>(now.mtime);
    uid = now.uid;
    gid = now.gid;
  } else {
    date = static_cast<int32_t>(time(nullptr));
    os_process_owner(&uid, &gid);
  }
}

int OutputFile::open_replacement(const char *path, bool exists) {
  char *target = os_link_target(path);
  dest = target;
  xfree(target);
  std::string folder(dest.c_str(), static_cast<size_t>(path_file_name(dest.c_str()) - dest.c_str()));

  int err = 0;
  for (int n = 0; n < TEMP_TRIES && !sink.fp; n++) {
    temp = folder + ".arcstub-" + std::to_string(os_process_id()) + "-" + std::to_string(n) + ".tmp";
    sink.fp = os_create_new(temp.c_str());
    err = sink.fp ? 0 : errno ? errno : EIO;
    if (err != EEXIST) break;
  }
  if (sink.fp) {
    if (exists) os_copy_mode(sink.fp, dest.c_str());  // best effort: the bytes matter more
    return 0;
  }
  temp.clear();
  if (!(exists && refused(err))) return err;

  // The folder takes no new file, but the file itself may be written: all
  // the bytes are made already, so the window in which it is half-written
  // is as short as it can be.
  errno = 0;
  sink.fp = os_fopen(dest.c_str(), "wb");
  return sink.fp ? 0 : errno ? errno : EIO;
}

void OutputFile::owner(int32_t &d, uint32_t &u, uint32_t &g) const {
  d = date;
  u = uid;
  g = gid;
}

int OutputFile::close_stream() {
  if (!sink.fp) return 0;
  int err = 0;
  errno = 0;
  if (fflush(sink.fp) != 0 && !err) err = errno ? errno : EIO;
  if (ferror(sink.fp) && !err) err = EIO;  // a write error seen only by the stream
  errno = 0;
  if (fclose(sink.fp) != 0 && !err) err = errno ? errno : EIO;
  sink.fp = nullptr;
  return err;
}

void OutputFile::commit() {
  int err = close_stream();
  if (!err && !temp.empty() && os_rename_replace(temp.c_str(), dest.c_str()) != 0) err = errno ? errno : EIO;
  if (err) {
    abandon();
    outputFailed(err);
  }
  temp.clear();
  made.clear();
}

void OutputFile::abandon() {
  close_stream();
  if (!temp.empty()) os_remove(temp.c_str());
  if (!made.empty()) os_remove(made.c_str());
  temp.clear();
  made.clear();
}
