// The output file (see outfile.h for the kinds of destination).
//
// The temporary is named ".arcstub-XXXXXXXXXXXX.tmp" in the destination's
// folder, the X's drawn from the system's random source: the same file
// system, so the rename cannot turn into a copy; created exclusively and
// retried under a new name when one is taken, so it is never someone
// else's file and no one can block a run by making the names first; and
// created with mode 0600 (on Windows a DACL for its owner alone), so no
// one else can open it while it is written.  Only when every byte is out
// does it take the replaced file's owner, group, mode and extended
// attributes (a new file: what a file created 0666 gets), and then the
// rename is the one step that replaces the destination (ReplaceFileW on
// Windows, which keeps the replaced file's security); until it, the
// destination is untouched, and after it the destination is whole.
//
// /dev/stdout, /dev/fd/N and /proc/self/fd/N name a descriptor this process
// already holds: reopening the path would truncate what an append redirect
// gave us (and renaming over it would take the bytes away from the file
// the descriptor is on), so they are written through a duplicate of the
// descriptor.  Every other path under /proc (/proc/self/cwd/x.a) leads to a
// file like any path does, and gets the same replace.
//
// A temporary of a megabyte or more has its room set aside in one piece
// before the first byte (the writers say how large the output will be).
// Left to itself, ext4 allocates such a file only at the rename over the
// old one (its auto_da_alloc): the rename call allocates the whole new file
// and starts its writes.  With the room set aside the rename has nothing to
// allocate, and the old file, made the same way, is freed in one piece.
// The bytes themselves go to the device in the system's own time, as any
// written file's do: starting their writes from this process only adds the
// device's queue to the run (bench/README.md has the cost).
//
// In a folder that takes no new file the file itself must be written.  It
// is locked first, for the whole sequence, so that a second run waits and
// the file always ends as one whole output.  Its old content is read; the
// new bytes are gathered in memory, written over the old from the start
// and the file cut to their length; if any of that fails, the old content
// is written back the same way.  The file is never truncated before the
// new bytes are complete, and a file whose content cannot be read is
// refused before it is touched.
//
// An interruption (SIGINT, SIGTERM, SIGHUP; Ctrl+C on Windows) removes the
// temporary, or writes an in-place file's old content back, before the
// process ends with the signal (osfile.h, os_guard_*): the guard is set
// before the first byte and cleared only once the output stands whole.
#include "outfile.h"

#include <cerrno>
#include <ctime>
#include <new>

#include "diag.h"
#include "osfile.h"
#include "stdio_fast.h"
#include "textio.h"
#include "xmem.h"

namespace {

enum { TEMP_TRIES = 100, TEMP_RANDOM = 12, READ_CHUNK = 1 << 16, RESERVE_FROM = 1 << 20 };

// The largest old content kept in memory for a write in place: no archive
// of this tool is larger (its offsets are 32 bits), and past it a copy in
// memory is not a safe bet.
const int64_t KEEP_LIMIT = INT32_MAX;

// Windows cannot say where a dangling symbolic link leads, nor (under Wine,
// for a POSIX link) that a missing path is a link at all: a temporary
// renamed over such a path would replace the link.  There a missing output
// is made where it is named, through any link, and removed through its own
// handle when the run fails.  POSIX links are followed by hand
// (os_link_target), dangling or not.
#ifdef _WIN32
const bool dangling_links_resolve = false;
#else
const bool dangling_links_resolve = true;
#endif

// The errno value of the C stream call that just failed (after errno was
// cleared before it); EIO for a call that failed without one.
int call_error() { return errno ? errno : EIO; }

// Interruptions wait while one lives (os_hold_interrupts), also when the
// step it guards ends in a fatal error.
class InterruptsHeld {
public:
  InterruptsHeld() { os_hold_interrupts(true); }
  ~InterruptsHeld() { os_hold_interrupts(false); }
  InterruptsHeld(const InterruptsHeld &) = delete;
  InterruptsHeld &operator=(const InterruptsHeld &) = delete;
};

// The output's path as the user named it, for the messages.
const char *output_name = nullptr;

// How a failure of the output reads: "unable to create output file PATH:
// REASON".
OsFailure output_failure() { return {"unable to create output file", output_name}; }

// The folder of a path that ends in a file name, as a message names it.
std::string folder_of(const std::string &path) {
  std::string folder(path.c_str(), static_cast<size_t>(path_file_name(path.c_str()) - path.c_str()));
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder.empty() ? "." : folder;
}

// An in-place output whose old content cannot be read into memory.
OsFailure keep_failure() {
  return {"unable to create output file", output_name, "cannot keep its old content to put back"};
}

}  // namespace

OutputName::OutputName(const char *path) : saved(output_name) { output_name = path; }
OutputName::~OutputName() { output_name = saved; }

void output_failed(int err) { fatal_system(err, output_failure()); }

void IBinaryRAWriter::writeAt(uint64_t, const void *, uint32_t) { ARC_ASSERT(placing()); }

void IBinaryRAWriter::cut(uint64_t) { ARC_ASSERT(placing()); }

void OutputFile::Sink::write(const void *src, uint32_t n) {
  if (gather) {
    gather->append(static_cast<const char *>(src), n);
  } else {
    os_before_write();
    if (n && fwrite_nolock(src, 1, n, fp) != n) output_failed(os_write_error());
  }
}

void OutputFile::Sink::writeAt(uint64_t pos, const void *src, uint32_t n) {
  if (gather) return put_at(*gather, pos, src, n);
  os_before_write();
  if (!os_write_at(fp, pos, src, n)) output_failed(os_write_error());
}

void OutputFile::Sink::cut(uint64_t size) {
  if (gather) return cut_to(*gather, size);
  os_truncate(fp, static_cast<int64_t>(size), output_failure());
}

void OutputFile::Sink::expect(uint64_t total) {
  if (!temporary || total < RESERVE_FROM) return;
  os_reserve_space(fp, static_cast<int64_t>(total));
}

void OutputFile::open(const char *path) {
  naming.reset(new OutputName(path));
  std::string target = os_link_target(path);
  int fd = os_named_descriptor(target.c_str());
  if (fd >= 0) {
    openDescriptor(fd);
  } else {
    OsFileInfo st;
    os_stat(path, &st, output_failure());
    if (st.kind == OS_MISSING && !dangling_links_resolve) {
      {
        InterruptsHeld held;
        sink.fp = os_create_through(path, output_failure());
        os_guard_remove(sink.fp, nullptr);  // through the handle, never the link
      }
      mode = MADE;
      sink.place = true;
      dest = path;
    } else if (st.kind == OS_REGULAR || st.kind == OS_MISSING) {
      dest = target;
      openReplacement(st.kind == OS_REGULAR);
    } else {
      sink.fp = os_fopen(path, "wb", output_failure());
      mode = STRAIGHT;
    }
  }
  // The writers hand over their bytes in large blocks (BatchWriter gathers
  // the small pieces): a buffer of the stream's would only copy them again,
  // and without one a failed write leaves nothing pending.
  setvbuf(sink.fp, nullptr, _IONBF, 0);

  OsFileInfo now;
  if (os_fstat(sink.fp, &now) && now.kind == OS_REGULAR) {
    date = static_cast<int32_t>(now.mtime);
    uid = now.uid;
    gid = now.gid;
  } else {
    date = static_cast<int32_t>(time(nullptr));
    os_process_owner(&uid, &gid);
  }
}

void OutputFile::openDescriptor(int fd) {
  sink.fp = os_descriptor_stream(fd, output_failure());
  mode = DESCRIPTOR;
  // A regular file behind it (a redirect) is cut back to its old size if
  // the run fails or is interrupted: what a ">>" kept stays, and a ">" is
  // left empty.
  OsFileInfo st;
  if (os_fstat(sink.fp, &st) && st.kind == OS_REGULAR) {
    keptSize = st.size;
    os_guard_restore(sink.fp, nullptr, 0, keptSize);
  }
}

void OutputFile::openReplacement(bool exists) {
  std::string folder(dest.c_str(), static_cast<size_t>(path_file_name(dest.c_str()) - dest.c_str()));
  // A folder that is not there is the output's fault, as the message says;
  // any other failure is the temporary's, named by its folder.  A folder
  // that refuses new files leaves an existing output to be written in place.
  std::string shown = folder_of(dest);
  OsFailure temporary_failure{"unable to create temporary file in", shown.c_str()};
  OsCreateAnswer answer = OS_NAME_TAKEN;
  {
    // From the creation to the guard, an interruption waits: a temporary
    // is never made without the means to remove it.
    InterruptsHeld held;
    for (int n = 0; n < TEMP_TRIES && answer == OS_NAME_TAKEN; n++) {
      char random[TEMP_RANDOM + 1];
      os_random_name(random, TEMP_RANDOM);
      temp = folder + ".arcstub-" + random + ".tmp";
      answer = os_create_new(temp.c_str(), &sink.fp, exists, temporary_failure, output_failure());
    }
    if (answer == OS_CREATED) os_guard_remove(sink.fp, temp.c_str());
  }
  if (answer == OS_CREATED) {
    mode = REPLACE;
    sink.temporary = true;
    sink.place = true;
    return;
  }
  temp.clear();
  if (answer == OS_FOLDER_REFUSES) {
    openInPlace();
    return;
  }
  fatal_system(EEXIST, temporary_failure);  // every name tried was taken
}

// The folder takes no new file, but the file itself may be written.
void OutputFile::openInPlace() {
  sink.fp = os_fopen(dest.c_str(), "r+b", output_failure());  // neither truncates nor creates
  mode = IN_PLACE;
  // Held until the stream closes: a second run waits here, and reads what
  // this one leaves.
  os_lock(sink.fp, {"unable to lock output file", output_name});

  OsFileInfo st;
  os_fstat(sink.fp, &st, keep_failure());
  if (st.size > KEEP_LIMIT) fatal_system(EFBIG, keep_failure());
  try {
    kept.reserve(static_cast<size_t>(st.size));
    char chunk[READ_CHUNK];
    size_t n;
    errno = 0;
    while ((n = fread(chunk, 1, sizeof chunk, sink.fp)) > 0) {
      kept.append(chunk, n);
      if (kept.size() > static_cast<size_t>(KEEP_LIMIT)) fatal_system(EFBIG, keep_failure());
    }
  } catch (const std::bad_alloc &) {
    fatal_system(ENOMEM, keep_failure());
  }
  if (ferror(sink.fp)) fatal_system(call_error(), keep_failure());
  sink.gather = &fresh;
  sink.place = true;
}

void OutputFile::owner(int32_t &d, uint32_t &u, uint32_t &g) const {
  d = date;
  u = uid;
  g = gid;
}

// Writes bytes over the file from its start and cuts it to their length.
void OutputFile::overwrite(const std::string &bytes) {
  clearerr(sink.fp);
  errno = 0;
  if (fseek(sink.fp, 0, SEEK_SET) != 0) output_failed(call_error());
  os_before_write();
  if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), sink.fp) != bytes.size()) output_failed(os_write_error());
  os_truncate(sink.fp, static_cast<int64_t>(bytes.size()), output_failure());
}

// Puts the old content back.  Each step is tried even when the one before
// failed: a write that stops at a limit or a full disk stops where the new
// bytes stopped too, and what lies past that was never overwritten.
void OutputFile::restore() {
  clearerr(sink.fp);
  if (fseek(sink.fp, 0, SEEK_SET) == 0 && !kept.empty()) fwrite(kept.data(), 1, kept.size(), sink.fp);
  os_truncate(sink.fp, static_cast<int64_t>(kept.size()));
}

void OutputFile::commitInPlace() {
  // From the first byte over the old ones until the file is whole again.
  // A failure on the way ends the run there, and abandon puts the old
  // content back as the fatal error unwinds past this output.
  os_guard_restore(sink.fp, kept.data(), kept.size(), static_cast<int64_t>(kept.size()));
  overwriting = true;
  overwrite(fresh);
  overwriting = false;
  os_guard_clear();
  closeStream();
}

// Flushes and closes the stream.  A failure ends the run once the stream
// is closed, with the reason of the first step that failed.
void OutputFile::closeStream() {
  FILE *fp = sink.fp;
  if (!fp) return;
  sink.fp = nullptr;
  os_before_write();
  int err = 0;
  if (fflush(fp) != 0) err = os_write_error();
  if (ferror(fp) && !err) err = EIO;  // a write error seen only by the stream
  errno = 0;
  if (fclose(fp) != 0 && !err) err = call_error();
  if (err) output_failed(err);
}

// Closes the stream of an output that is given up, without a word: its
// failure, if any, is told already.
void OutputFile::dropStream() {
  if (sink.fp) fclose(sink.fp);
  sink.fp = nullptr;
}

void OutputFile::commit() {
  if (mode == IN_PLACE) {
    commitInPlace();
  } else if (sink.fp) {
    os_before_write();
    if (fflush(sink.fp) != 0 || ferror(sink.fp)) output_failed(os_write_error());
    if (mode == REPLACE) {
      os_take_attributes(sink.fp, dest.c_str());
      os_guard_remove(nullptr, temp.c_str());  // by its name from here: the handle closes
    } else {
      os_guard_clear();  // every byte is out
    }
    closeStream();
    if (mode == REPLACE) {
      // The rename and the end of the guard as one step: an interruption
      // after the rename must not remove a name that belongs to the output.
      InterruptsHeld held;
      os_rename_replace(temp.c_str(), dest.c_str(), {"unable to rename temporary file to", output_name});
      os_guard_clear();
    }
  }
  mode = NONE;
  sink.gather = nullptr;
  temp.clear();
  kept.clear();
  fresh.clear();
}

void OutputFile::abandon() {
  switch (mode) {
  case MADE:
    if (sink.fp) os_discard(sink.fp, dest.c_str());  // the file through its handle, not the link
    sink.fp = nullptr;
    break;
  case DESCRIPTOR:
    if (sink.fp && keptSize >= 0) os_truncate(sink.fp, keptSize);
    dropStream();
    break;
  case REPLACE:
    dropStream();
    os_remove(temp.c_str());
    break;
  case IN_PLACE:
    // Once the new bytes have begun to go over the old ones, the old go
    // back before the guard that would put them back is cleared.
    if (overwriting) {
      restore();
      os_guard_clear();
    }
    dropStream();
    break;
  default:  // STRAIGHT cannot take back
    dropStream();
    break;
  }
  if (mode != NONE) os_guard_clear();
  mode = NONE;
  overwriting = false;
  sink.gather = nullptr;
  temp.clear();
  kept.clear();
  fresh.clear();
}
