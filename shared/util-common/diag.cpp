// Diagnostics: the fatal-error line and the assertion report.
//
// A fatal error prints "<programName>: fatal error: " and either the caller's
// message or, without one, the system's text for errno ("unexpected end of
// file" when errno is 0, as after a short read), then a newline.  It
// then throws FatalError, which only a recovery point catches: the run's
// (arcrun.cpp), which makes the driver exit with 2, or a test or fuzz
// target.  A half-made output is removed on the way by its OutputFile.
#include "diag.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "osfile.h"

const char *programName = "arcstub";

void fatalError(const char *fmt, ...) {
  int saved = errno;
  // On the stack: this also reports an exhausted heap.  A longer line is cut.
  char line[8192];
  int len = snprintf(line, sizeof line, "%s: fatal error: ", programName);
  size_t room = sizeof line - 1 - static_cast<size_t>(len);  // keep one byte for the newline
  if (fmt) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line + len, room, fmt, ap);
    va_end(ap);
  } else if (saved) {
    snprintf(line + len, room, "%s", strerror(saved));
  } else {
    // A short read at the end of the input sets no error number; the
    // system's text for 0 would read as success.
    snprintf(line + len, room, "%s", "unexpected end of file");
  }
  size_t n = strlen(line);
  line[n++] = '\n';
  os_write_text(stderr, line, n);
  fflush(stderr);
  errno = saved;
  throw FatalError{};
}

void assertFailed(const char *cond, const char *file, unsigned line) {
  fprintf(stderr, "%s:%u: Assertion `%s' failed.\n", file, line, cond);
  fflush(stderr);
  abort();
}
