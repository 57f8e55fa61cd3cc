// Diagnostics: the fatal-error line, the error line and the assertion report.
//
// A fatal error prints "<programName>: fatal error: ", the file a DiagFile
// names, if any, and the caller's message, or for fatal_errno the system's
// text for the error number given ("unexpected end of file" for 0, as after
// a short read), then a newline.  It then throws FatalError, which only
// recover (diag.h) catches: in `main`, or in the library's entry points for
// the tests and fuzz targets.  Whatever the run had open is released as the
// error passes (an OutputFile puts the destination back as it was).
//
// The listing's refusal, inputError, and the messages that do not end a
// run, error_message and warning_message, share one line: "<programName>:
// error: " (or "warning: "), then the message, which for inputError starts
// with the file a DiagFile names.
#include "diag.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "systext.h"

const char *programName = "arcstub";

namespace {

const char *diagFile = nullptr;
FILE *diagStream = nullptr;  // null: standard error

// A fatal-error line, on the stack: this also reports an exhausted heap.  A
// longer line is cut.
struct Line {
  char text[8192];
  size_t len;
  size_t room() const { return sizeof text - 1 - len; }  // one byte is kept for the newline
};

void begin(Line &line, const char *file) {
  int n = file ? snprintf(line.text, sizeof line.text, "%s: fatal error: %s: ", programName, file)
               : snprintf(line.text, sizeof line.text, "%s: fatal error: ", programName);
  line.len = n < 0 ? 0 : static_cast<size_t>(n) < sizeof line.text ? static_cast<size_t>(n) : sizeof line.text - 1;
}

// Prints the line on standard error and raises; the caller's errno stays
// as it was.
[[noreturn]] void print_and_throw(Line &line) {
  int saved = errno;
  size_t n = strlen(line.text);
  line.text[n++] = '\n';
  os_write_text(stderr, line.text, n);
  fflush(stderr);
  errno = saved;
  throw FatalError{};
}

// "<programName>: <kind>: ", the file if one is given, and the message, on
// the stack as a fatal line; a longer message is cut.
void print_line(FILE *stream, const char *kind, const char *file, const char *fmt, va_list ap) {
  char text[8192];
  size_t room = sizeof text - 1;  // one byte is kept for the newline
  int n = snprintf(text, room, "%s: %s: ", programName, kind);
  size_t len = n < 0 ? 0 : static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
  if (file) {
    snprintf(text + len, room - len, "%s: ", file);
    len = strlen(text);
  }
  vsnprintf(text + len, room - len, fmt, ap);
  len = strlen(text);
  text[len++] = '\n';
  os_write_text(stream, text, len);
  fflush(stream);
}

}  // namespace

void fatalError(const char *fmt, ...) {
  Line line;
  begin(line, diagFile);
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line.text + line.len, line.room(), fmt, ap);
  va_end(ap);
  print_and_throw(line);
}

void fatal_error_at_line(unsigned lineNo, const char *fmt, ...) {
  Line line;
  begin(line, nullptr);
  size_t at = line.len;
  if (diagFile)
    snprintf(line.text + at, line.room(), "%s:%u: ", diagFile, lineNo);
  else
    snprintf(line.text + at, line.room(), "line %u: ", lineNo);
  line.len = strlen(line.text);
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line.text + line.len, line.room(), fmt, ap);
  va_end(ap);
  print_and_throw(line);
}

void unexpected_eof() { fatalError("unexpected end of file"); }

void fatal_errno(int e) {
  Line line;
  begin(line, e == ENOMEM ? nullptr : diagFile);
  // The system's text for 0 would read as success.
  snprintf(line.text + line.len, line.room(), "%s", e ? strerror(e) : "unexpected end of file");
  print_and_throw(line);
}

DiagFile::DiagFile(const char *path) : saved(diagFile) { diagFile = path; }
DiagFile::~DiagFile() { diagFile = saved; }

void error_message(FILE *stream, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  print_line(stream, "error", nullptr, fmt, ap);
  va_end(ap);
}

void warning_message(const char *fmt, ...) {
  int saved = errno;
  va_list ap;
  va_start(ap, fmt);
  print_line(stderr, "warning", nullptr, fmt, ap);
  va_end(ap);
  errno = saved;
}

void inputError(const char *fmt, ...) {
  int saved = errno;
  va_list ap;
  va_start(ap, fmt);
  print_line(diagStream ? diagStream : stderr, "error", diagFile, fmt, ap);
  va_end(ap);
  errno = saved;
  throw FatalError{1};
}

DiagStream::DiagStream(FILE *stream) : saved(diagStream) { diagStream = stream; }
DiagStream::~DiagStream() { diagStream = saved; }

void assertFailed(const char *cond, const char *file, unsigned line) {
  fprintf(stderr, "%s:%u: Assertion `%s' failed.\n", file, line, cond);
  fflush(stderr);
  abort();
}

void fatal_system(int err, const OsFailure &fail) {
  const char *reason = err > 0 ? strerror(err) : "internal error";
  const char *what = fail.what;
  if (fail.path && fail.detail)
    fatalError("%s %s: %s: %s", what, fail.path, fail.detail, reason);
  else if (fail.path)
    fatalError("%s %s: %s", what, fail.path, reason);
  else if (fail.detail)
    fatalError("%s: %s: %s", what, fail.detail, reason);
  else
    fatalError("%s: %s", what, reason);
}
