// The tool's ways to give up, and its one form of message.
//
// Every message of the tool begins with "<program>: " and names the file it
// is about; diag_messages.md, beside this header, is the catalogue of them
// all.
//
// fatalError prints "<program>: fatal error: <message>\n" on standard error and
// unwinds to the recovery point that the caller set up (the driver, a fuzz
// target or a test) by throwing FatalError.  fatal_errno does the same with
// the system's text for an error number that the failing call handed over:
// the message never depends on what errno happens to hold by then.  Nothing between the raise and the
// recovery point goes on with its work.  assertFailed reports a broken
// internal rule and aborts; no input is meant to reach one.
//
// inputError is the same raise for a file that the -x listing refuses: it
// prints "<program>: error: <message>\n" on the stream of the DiagStream in
// force (standard error without one) and throws FatalError with status 1,
// where fatalError's status is 2.  The listing's recovery point ends with
// the status that the error carries; the run's meets only fatal errors.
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

#include <cstdarg>
#include <cstdio>

// The file-name part of argv[0]; prefixes every fatal-error line.
extern const char *programName;

// The input ends before the data it promises: "unexpected end of file",
// the same words from every reader.
[[noreturn]] void unexpected_eof();

// Thrown by fatalError (status 2) and inputError (status 1); caught only at
// a recovery point.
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
[[noreturn]] void fatalErrorAtLine(unsigned line, const char *fmt, ...)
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

// The file that the listing refuses: "<program>: error: <file>: <message>\n"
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
void errorMessage(FILE *stream, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// A warning that does not stop a successful run, on standard error:
// "<program>: warning: <message>\n".  It is the one thing such a run
// prints.
void warningMessage(const char *fmt, ...)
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
