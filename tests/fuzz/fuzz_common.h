// What every fuzz target shares: the tool's own run sequence on the input
// bytes, with its output in memory, and the listing of what it wrote.
//
// The readers take the fuzzer's bytes as they are, the span of the run.  No
// case makes a file: the object to be listed lives in one in-memory file
// (memfd) that every case empties and refills, and the listing opens it by
// its /proc/self/fd path; the targets of the listing itself put their input
// in another such file.  A fatal error ends the case, not the
// process: the run sequence catches it, and every record the error unwinds
// past has an owner that releases it, so the targets run with leak
// detection on: a case that leaks is a finding.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arcrun.h"
#include "reader.h"
#include "binaryio.h"
#include "diag.h"
#include "dump.h"

namespace fuzz {

struct MemFile {
  FILE *fp;
  std::string path;  // /proc/self/fd/N
};

inline MemFile make_mem_file(const char *name) {
  int fd = memfd_create(name, 0);
  if (fd < 0) abort();
  FILE *fp = fdopen(fd, "w+b");
  if (!fp) abort();
  return {fp, "/proc/self/fd/" + std::to_string(fd)};
}

// The file emptied and refilled with the bytes, positioned at its start;
// aborts when that fails, which is no finding of the code under test.
inline FILE *refill(const MemFile &f, const void *data, size_t size) {
  if (ftruncate(fileno(f.fp), 0) != 0) abort();
  rewind(f.fp);
  if (size && fwrite(data, 1, size, f.fp) != size) abort();
  if (fflush(f.fp) != 0) abort();
  rewind(f.fp);
  return f.fp;
}

// The file that the listing targets read their input from.
inline const MemFile &input_file() {
  static MemFile f = make_mem_file("input");
  return f;
}

inline void write_input(const uint8_t *data, size_t size) { refill(input_file(), data, size); }

inline const MemFile &object_file() {
  static MemFile f = make_mem_file("object");
  return f;
}

inline FILE *null_stream() {
  static FILE *fp = fopen("/dev/null", "w");
  if (!fp) abort();
  return fp;
}

// The tool's run for one reader and one set of reader flags, the bare
// object written into memory: RUN_OK with the object's bytes, or
// RUN_FAILED.
inline int run_object(OpenReaderFn open, const uint8_t *data, size_t size, int flags, std::string *bytes) {
  MemoryWriter out;
  RunRequest req;
  req.open_reader = open;
  req.flags = flags;
  req.archive = false;
  req.output = "fuzz.o";
  req.sink = &out;
  int status = run_arcstub_bytes(Span{data, size}, req);
  *bytes = std::move(out.bytes);
  return status;
}

// An object that was finished must list cleanly: the writer never makes
// what the listing refuses.
inline void list_object(const std::string &bytes) {
  refill(object_file(), bytes.data(), bytes.size());
  if (dump_import_object_to(object_file().path.c_str(), null_stream(), null_stream()) != 0) abort();
}

// The run, and the listing of what it made.
inline void run_reader(OpenReaderFn open, const uint8_t *data, size_t size, int flags) {
  std::string bytes;
  if (run_object(open, data, size, flags, &bytes) == RUN_OK) list_object(bytes);
}

}  // namespace fuzz
