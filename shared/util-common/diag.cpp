// Diagnostics: the fatal-error line and the assertion report.
//
// A fatal error prints "<programName>: fatal error: " and the caller's
// message, or for fatal_errno the system's text for the error number given
// ("unexpected end of file" for 0, as after a short read), then a newline.
// It then throws FatalError, which only a recovery point catches: the run
// in arcrun.cpp, which exits with 2, or a test or fuzz target.  Whatever
// the run had open is released as the error passes (an OutputFile puts the
// destination back as it was).
#include "diag.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "osfile.h"

const char *programName = "arcstub";

static const char *input_path = nullptr;

const char *diag_input() { return input_path ? input_path : "the input"; }
void diag_set_input(const char *path) { input_path = path; }

namespace {

// A fatal-error line, on the stack: this also reports an exhausted heap.  A
// longer line is cut.
struct Line {
  char text[8192];
  size_t len;
  size_t room() const { return sizeof text - 1 - len; }  // one byte is kept for the newline
};

void begin(Line &line) {
  int n = snprintf(line.text, sizeof line.text, "%s: fatal error: ", programName);
  line.len = static_cast<size_t>(n);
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

}  // namespace

void fatalError(const char *fmt, ...) {
  Line line;
  begin(line);
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line.text + line.len, line.room(), fmt, ap);
  va_end(ap);
  print_and_throw(line);
}

void unexpected_eof() { fatalError("%s: unexpected end of file", diag_input()); }

void fatal_errno(int e) {
  Line line;
  begin(line);
  // The system's text for 0 would read as success.
  snprintf(line.text + line.len, line.room(), "%s", e ? strerror(e) : "unexpected end of file");
  print_and_throw(line);
}

void assertFailed(const char *cond, const char *file, unsigned line) {
  fprintf(stderr, "%s:%u: Assertion `%s' failed.\n", file, line, cond);
  fflush(stderr);
  abort();
}
