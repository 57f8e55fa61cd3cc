// File-system calls on UTF-8 paths.
//
// Inside the tool every path is a UTF-8 byte string.  On Windows each call
// here converts it to UTF-16 and uses the wide API, so a name that the ANSI
// code page cannot hold (Cyrillic, CJK) works; elsewhere they are the POSIX
// calls.
//
// A call that is given an OsFailure (diag.h) ends the run when it fails,
// with those words and the system's text (fatal_system); it returns only on
// success.
// Where a caller goes on after a failure, the call answers what that caller
// decides on: a bool (false: the call failed), or for an exclusive create a
// small enum of the failures it can go on from, the rest ending the run as
// above.  Hints and the clean-up of a failed run (a removal, a cut back,
// the attributes of a replacement) pass their failures over.  Two calls
// keep their C counterpart's answer, for the callers that report on their
// own: os_open_input (fopen's null and errno) and os_write_error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "diag.h"

// fopen, for a file whose failure ends the run.
FILE *os_fopen(const char *path, const char *mode, const OsFailure &fail);

// Opens an input for reading, null with errno set when it cannot (as
// fopen); a folder is refused with EISDIR on every platform (Linux would
// open it and fail at the first read).
FILE *os_open_input(const char *path);

// What os_create_new did: made the file, or met a failure that its caller
// goes on from.
enum OsCreateAnswer {
  OS_CREATED,
  OS_NAME_TAKEN,      // a file of that name is there
  OS_FOLDER_REFUSES,  // the folder takes no new file (no right to it, a read-only file system)
};

// Creates a new file for writing, *fp its stream when the answer is
// OS_CREATED.  The creation is exclusive, so the temporary beside an
// output is never someone else's file: a name that is taken answers
// OS_NAME_TAKEN.  The file is private from its first byte: mode 0600, and
// on Windows a DACL that grants its owner alone.  A folder that refuses
// the file answers OS_FOLDER_REFUSES where refusal_answers, and otherwise
// ends the run as `fail` says; a folder on the way that is missing, or is
// a file, ends it as `no_folder` says, and any other failure as `fail`
// says.  A failure after the file was made removes it again.
OsCreateAnswer os_create_new(const char *path, FILE **fp, bool refusal_answers, const OsFailure &fail,
                             const OsFailure &no_folder);

// Fills buf with n letters and digits drawn from the system's random
// source, and a terminating zero: a name that no one can make in advance.
void os_random_name(char *buf, size_t n);

// Creates a file that does not exist yet where the path leads: through a
// symbolic link, the link's target (Windows: where the output cannot be
// named through a dangling link).  A failure ends the run, a file that is
// there by then among them (EEXIST).
FILE *os_create_through(const char *path, const OsFailure &fail);

// Closes a stream from os_create_through and removes the file that it made,
// by the open handle where the system can (never a link that led there).
void os_discard(FILE *fp, const char *path);

// The descriptor that a path names as already open in this process:
// /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N, and /proc/self/fd/N or
// /proc/<own pid>/fd/N; -1 for every other path (always on Windows).
int os_named_descriptor(const char *path);

// A stream that writes through a duplicate of the descriptor: its file
// offset and flags (an append) are the descriptor's, and closing the
// stream leaves the descriptor open.  A failure ends the run.
FILE *os_descriptor_stream(int fd, const OsFailure &fail);

// A write through a C stream that may fail: os_before_write clears errno
// (and on Windows the system's last error) before it, and os_write_error
// gives the error number of a write that came back short, for the caller's
// message.  The Windows C runtime takes that number
// from the system's last error even when WriteFile succeeded with fewer
// bytes (a full disk, as Wine reports it): with nothing there, the disk
// was full.  Elsewhere it is errno, EIO if the call set none.
void os_before_write();
int os_write_error();

// Writes n bytes at pos of the file behind an unbuffered stream, the file
// growing as needed; false on a short or failed write (os_write_error
// words it).  The stream's own position is not used.
bool os_write_at(FILE *fp, uint64_t pos, const void *src, uint32_t n);

// Cuts the file behind the stream to size bytes and moves the stream's
// position there.  What the stream holds is flushed first as far as it
// goes.  The first form ends the run when the cut fails; the second, for
// the clean-up of a failed run, answers false.
void os_truncate(FILE *fp, int64_t size, const OsFailure &fail);
bool os_truncate(FILE *fp, int64_t size);

// Sets aside room on the disk for a file that will grow to size bytes,
// without changing its length: the file then lies in one piece instead of
// the pieces a file system allocates as the bytes come.  A hint with no
// result: Linux only (fallocate), nothing elsewhere.
void os_reserve_space(FILE *fp, int64_t size);

// Removes the file, as the clean-up of a failed run: a failure is passed
// over, as there is nothing left to try.
void os_remove(const char *path);

// Puts the finished file from in the place of to.  POSIX: rename().
// Windows: ReplaceFileW when to exists, which keeps the replaced file's
// security descriptor, attributes and alternate streams; MoveFileExW
// otherwise.  A failure ends the run.
void os_rename_replace(const char *from, const char *to, const OsFailure &fail);

// Gives a finished replacement, before it is renamed, what the file at
// old_path has: its owner and group as far as the process may set them,
// its permission bits (never set-id bits), then its extended attributes,
// which carry a POSIX ACL.  Where nothing stands at old_path the file gets
// what a file created there with mode 0666 gets: 0666 less the umask, or
// the folder's default ACL.  Each step that cannot be made is passed over
// without a word, as cp -p does on a file system without them.  Nothing on
// Windows, where os_rename_replace keeps what the replaced file has.
void os_take_attributes(FILE *fp, const char *old_path);

// Waits for an exclusive lock on the whole file behind the stream, held
// until the stream is closed (flock; LockFileEx on Windows).  A failure
// ends the run.
void os_lock(FILE *fp, const OsFailure &fail);

// What an interruption undoes: SIGINT, SIGTERM and SIGHUP (on Windows a
// console's Ctrl+C, Ctrl+Break or close) first undo the one guarded
// output, then end the process as the signal's default action does, so
// that a shell or make sees the interruption.  The undo is prepared here
// in full, before the first byte is written, and runs with
// async-signal-safe calls alone.  A signal the process ignores (nohup)
// stays ignored.
//
// os_guard_remove: remove the file behind fp; through the stream's handle
// where path is null (Windows, a file made through a link), else by path.
// os_guard_restore: write the n bytes back over the file from its start
// and cut it to size (bytes may be null: only the cut).  The pointers must
// stay valid until os_guard_clear.
void os_guard_remove(FILE *fp, const char *path);
void os_guard_restore(FILE *fp, const char *bytes, size_t n, int64_t size);
void os_guard_clear();
// A mapped input (the size bytes at bytes) that loses pages under the run
// (another program cuts the file short) raises SIGBUS where they are
// touched (on Windows an in-page error): this prints the line given (kept
// by the caller for the whole run), undoes the guarded output and ends the
// run with exit code 2.
void os_on_input_lost(const char *line, const void *bytes, uint64_t size);
// Holds interruptions back (they come when released), around a step that
// must not be cut in two, such as a rename and the clearing of its guard.
void os_hold_interrupts(bool hold);

enum OsFileKind { OS_MISSING, OS_REGULAR, OS_DIRECTORY, OS_OTHER };

struct OsFileInfo {
  OsFileKind kind;  // of what the path leads to, through links
  int64_t size;
  int64_t mtime;  // seconds since 1970
  uint32_t uid;   // 0 on Windows
  uint32_t gid;
};

// stat(), following links.  A path that does not exist is OS_MISSING, no
// failure.  On Windows from the Win32 API, not the C runtime's stat (which
// real Windows does not take through a link): a device or a pipe is
// OS_OTHER.  The first form ends the run when the path cannot be asked;
// the second answers false.
void os_stat(const char *path, OsFileInfo *info, const OsFailure &fail);
bool os_stat(const char *path, OsFileInfo *info);

// fstat() of an open stream, in the same two forms.
void os_fstat(FILE *fp, OsFileInfo *info, const OsFailure &fail);
bool os_fstat(FILE *fp, OsFileInfo *info);

// The process's effective user and group (both 0 on Windows).
void os_process_owner(uint32_t *uid, uint32_t *gid);

// The path that a chain of symbolic links finally names; the path itself when it is no link or cannot be resolved
// (a dangling link names where its target would be created).  The walk
// stops at a path that names an open descriptor (os_named_descriptor).
std::string os_link_target(const char *path);

// Whether the path names the file behind the open stream (the same inode,
// or on Windows the same volume and file index; also through links).
bool os_same_file(FILE *in, const char *path);
