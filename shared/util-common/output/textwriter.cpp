// The checked writer of text for a reader (textwriter.h).
#include "textwriter.h"

#include <cstring>

#include "systext.h"

void TextWriter::message(const char *s) {
  os_before_write();
  check(os_write_text(fp, s, strlen(s)));
}

void TextWriter::failed() {
  int err = os_write_error();
  DiagFile none(nullptr);  // the stream is the subject, not the file being listed
  inputError("standard output: write error: %s", strerror(err));
}
