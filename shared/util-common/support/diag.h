// The tool's ways to give up, and its one form of message.
//
// Every message of the tool begins with "<program>: " and names the file it
// is about; diag_messages.md, beside this header, is the catalogue of them
// all.
//
// A failure is one exception, FatalError, whose status is the exit status
// it ends with: 2 for a run that failed, 1 for what the tool was given and
// cannot take.  It is raised where the failure is found, after its one line
// is printed, and caught at one recovery point, `recover` below: `main`
// wraps all its work in it, and so do the library's entry points that the
// unit tests and fuzz targets call.  Only `main` ends the process.
//
// fatalError prints "<program>: fatal error: <message>\n" on standard error
// and raises with status 2.  fatal_errno does the same with the system's
// text for an error number that the failing call handed over: the message
// never depends on what errno happens to hold by then.  Nothing between the
// raise and the recovery point goes on with its work.  assertFailed reports
// a broken internal rule and aborts; no input is meant to reach one.
//
// inputError is the raise with status 1: a file that the -x listing
// refuses, a value the run cannot take (SOURCE_DATE_EPOCH), a standard
// output that cannot be written.  It prints "<program>: error:
// <message>\n" on the stream of the DiagStream in force (standard error
// without one).  The driver's usage errors carry status 1 too, with the
// usage after their line.
//
// Clean-up on the fatal path has one rule: whatever a fatal error may
// unwind past is held by an owner: a standard container, a
// `std::unique_ptr`, or for the import object's C-style record
// `owned<T, free>` (xmem.h: a unique_ptr whose deleter is the record's own
// free function); or it belongs to a reader, which the recovery point
// destroys.  No guard records, no catch-and-rethrow: an owner's release()
// hands the record on once it is complete.
//
// While a DiagFile is in force, the file it names begins the message:
// "<program>: fatal error: <file>: <message>", so a reader's message names
// the input without knowing its path.  An exhausted heap is no fault of
// the file and is not prefixed.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <new>

// The file-name part of argv[0]; prefixes every fatal-error line.
extern const char *programName;

// The input ends before the data it promises: "unexpected end of file",
// the same words from every reader.
[[noreturn]] void unexpected_eof();

// Thrown by fatalError (status 2) and inputError (status 1), and by the
// driver for a command line it cannot take (status 1); caught only by
// recover.
struct FatalError {
  int status = 2;
};

[[noreturn]] void fatalError(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// fatalError for a place in a text input: "<file>:<line>: <message>" with
// the file of the DiagFile in force ("line <line>: <message>" without one).
[[noreturn]] void fatal_error_at_line(unsigned line, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The system's text for e; for 0, "unexpected end of file" (a short read at
// the end of the input fails without an error number of its own).
[[noreturn]] void fatal_errno(int e);

// The words of the message that ends the run when a system call fails,
// before the system's text: "<what> <path>: <the system's text>", with the
// detail between the two ("<what> <path>: <detail>: <the system's text>")
// when there is one, and "<what>: ..." when the path is null.
struct OsFailure {
  const char *what;
  const char *path;
  const char *detail = nullptr;
};

// Ends the run for a system call that failed with the error number err:
// the failure's words, then the system's text for err ("internal error"
// for a number that is none).  The calls of the operating system's seam
// (osfile.h) end a run through this one form.
[[noreturn]] void fatal_system(int err, const OsFailure &fail);

// The file that fatal errors are about while this is in force (null: none).
class DiagFile {
public:
  explicit DiagFile(const char *path);
  ~DiagFile();
  DiagFile(const DiagFile &) = delete;
  DiagFile &operator=(const DiagFile &) = delete;

private:
  const char *saved;
};

// What the tool was given and cannot take, such as a file that the listing
// refuses: "<program>: error: <file>: <message>\n"
// (with the file of the DiagFile in force; "<program>: error: <message>\n"
// without one) on the stream of the DiagStream in force, then FatalError
// with status 1.
[[noreturn]] void inputError(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The stream that inputError prints on while this is in force (standard
// error without one): the listing's error stream, which its caller chooses.
class DiagStream {
public:
  explicit DiagStream(FILE *stream);
  ~DiagStream();
  DiagStream(const DiagStream &) = delete;
  DiagStream &operator=(const DiagStream &) = delete;

private:
  FILE *saved;
};

// A message that is not fatal to a run in progress, on stream (standard
// error): "<program>: error: <message>\n".
void error_message(FILE *stream, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// A warning that does not stop a successful run, on standard error:
// "<program>: warning: <message>\n".  It is the one thing such a run
// prints.
void warning_message(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

[[noreturn]] void assertFailed(const char *cond, const char *file, unsigned line);

#define ARC_ASSERT(cond) ((cond) ? (void)0 : assertFailed(#cond, __FILE__, __LINE__))

// A check whose report names a given line rather than the one it stands on:
// a few reports keep the line numbers they have always carried, whatever
// the layout of the file around them.
#define ARC_ASSERT_AT(cond, line) ((cond) ? (void)0 : assertFailed(#cond, __FILE__, line))

// The recovery point: runs steps and answers 0, or the status of the
// FatalError that ended them, its line already printed.  An exhausted heap
// ends them as fatal_errno(ENOMEM) does.
template <typename Steps>
int recover(Steps &&steps) {
  try {
    try {
      steps();
    } catch (const std::bad_alloc &) {
      fatal_errno(ENOMEM);
    }
  } catch (const FatalError &e) {
    return e.status;
  }
  return 0;
}
