// The one writer of text for a reader: the usage and the version for -h and
// -V, and the -x listing, on standard output (or on a stream a test hands
// over).
//
// Every write is checked where it happens.  The C runtime reports a short
// write through errno (on Windows through the system's last error too,
// which os_before_write clears and os_write_error reads), and the first
// write that fails, the final flush included, ends the work with the
// status-1 raise, inputError: "<program>: error: standard output: write
// error: <the system's text>", about no file.  Nothing goes on writing into
// a stream that has failed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "diag.h"
#include "osfile.h"

class TextWriter {
public:
  explicit TextWriter(FILE *fp) : fp(fp) {}

  // Bytes as they are: the listing, whose names are the file's bytes.
  void text(const char *s, size_t n) {
    os_before_write();
    check(fwrite(s, 1, n, fp) == n);
  }
  void text(const char *s) { text(s, strlen(s)); }
  void text(std::string_view s) { text(s.data(), s.size()); }
  void put(char c) {
    os_before_write();
    check(putc(c, fp) != EOF);
  }
  // Text of the tool's own, as the reader of the stream expects it
  // (os_write_text: a Windows console in UTF-16, a pipe in the ANSI code
  // page): the usage and the version.
  void message(const char *s);
  void flush() {
    os_before_write();
    check(fflush(fp) == 0);
  }

private:
  void check(bool ok) {
    if (!ok) failed();
  }
  [[noreturn]] void failed();

  FILE *fp;
};

// The recovery point of work that prints through out: the steps, then the
// final flush.  The flush runs also after a failure, so that what was
// printed before it reaches its reader; a failed flush fails work that
// went well, and is reported after work that failed.  Answers 0 or the
// status of the first failure.
template <typename Steps>
int recover_printing(TextWriter &out, Steps steps) {
  int status = recover(steps);
  int flushed = recover([&] { out.flush(); });
  return status ? status : flushed;
}
