// The message of a failed system call: the failure's words, then the
// system's text for its error number, raised through fatalError.
//
// It lives apart from osfile.cpp, whose calls raise through it: the
// diagnostics print through osfile, so osfile includes nothing of theirs.
#include <cstring>

#include "diag.h"
#include "osfile.h"

void fatal_system(int err, const os_failure &fail) {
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
