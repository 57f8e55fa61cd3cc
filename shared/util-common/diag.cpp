// Diagnostics: the fatal-error line and the assertion report.
//
// A fatal error prints "<programName>: fatal error: " and either the caller's
// message or, without one, the system's text for errno ("unexpected end of
// file" when errno is 0, as after a short read), then a newline.  It
// then throws FatalError, which only a recovery point catches: the driver,
// which removes a half-made output and exits with 2, or a test or fuzz target.
#include "diag.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *programName = "arcstub";

void fatalError(const char *fmt, ...) {
  int saved = errno;
  fprintf(stderr, "%s: fatal error: ", programName);
  if (fmt) {
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
  } else if (saved) {
    fputs(strerror(saved), stderr);
  } else {
    // A short read at the end of the input sets no error number; the
    // system's text for 0 would read as success.
    fputs("unexpected end of file", stderr);
  }
  fputc('\n', stderr);
  fflush(stderr);
  errno = saved;
  throw FatalError{};
}

void assertFailed(const char *cond, const char *file, unsigned line) {
  fprintf(stderr, "%s:%u: Assertion `%s' failed.\n", file, line, cond);
  fflush(stderr);
  abort();
}
