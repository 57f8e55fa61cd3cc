// What every fuzz target shares: a private scratch folder, the input bytes
// as a stdio stream, and the tool's run from a reader to a finished import
// object with the recovery point that fatalError unwinds to.
//
// A fatal error ends the case, not the process: the target catches
// FatalError, releases what the driver would release, and returns.  Memory a
// reader took before the error is left behind on purpose (the tool exits right
// after one), so the targets run with leak detection off.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "arcstub.h"
#include "diag.h"
#include "dump.h"
#include "importobj.h"

namespace fuzz {

// A folder of this process's own, made once, so that targets run side by
// side never share a path.  It lies in memory (/dev/shm) unless $TMPDIR says
// otherwise: a case must never wait on a busy disk, or the 1 s limit would
// report the machine's load as a hang of the code under test.
inline const std::string &scratch() {
  static std::string dir = [] {
    const char *tmp = getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string d = base + "/arcstub-fuzz-XXXXXX";
    if (!mkdtemp(&d[0])) abort();
    return d;
  }();
  static bool cleaned = atexit([] { std::filesystem::remove_all(dir); }) == 0;
  (void)cleaned;
  return dir;
}

inline std::string scratch_path(const char *name) { return scratch() + "/" + name; }

// The bytes as a real file (skips past its end and seeks from its end behave
// as they do on disk, which a memory stream does not copy), opened for
// reading.  One file serves every case: it is emptied and refilled, never
// opened again.
inline FILE *open_bytes(const uint8_t *data, size_t size) {
  static FILE *fp = fopen(scratch_path("input").c_str(), "w+b");
  if (!fp || ftruncate(fileno(fp), 0) != 0) abort();
  rewind(fp);
  if (size && fwrite(data, 1, size, fp) != size) abort();
  if (fflush(fp) != 0) abort();
  rewind(fp);
  return fp;
}

// The bytes written to path; aborts when the scratch folder fails us, which
// is no finding of the code under test.
inline void write_bytes(const std::string &path, const uint8_t *data, size_t size) {
  FILE *fp = fopen(path.c_str(), "wb");
  if (!fp || (size && fwrite(data, 1, size, fp) != size) || fclose(fp) != 0) abort();
}

inline FILE *null_stream() {
  static FILE *fp = fopen("/dev/null", "w");
  if (!fp) abort();
  return fp;
}

// The driver's run for one reader and one set of reader flags: module name,
// import object, exports, finish.  An object that was finished must list
// cleanly: the writer never makes what the listing refuses.
inline void run_reader(OpenReaderFn open, const uint8_t *data, size_t size, int flags) {
  std::string out = scratch_path("out.o");
  FILE *in = open_bytes(data, size);
  ExportReader *reader = nullptr;
  import_object *writer = nullptr;
  bool finished = false;
  try {
    reader = open(in);
    if (reader) {
      char module[MODULE_NAME_SIZE];
      reader->moduleName(module, MODULE_NAME_SIZE);
      writer = import_object_create(out.c_str(), module);
      if (writer) {
        reader->flags = flags;
        reader->emitExports(writer);
        import_object *w = writer;
        writer = nullptr;
        finished = import_object_finish(w) == 0;
      }
    }
  } catch (const FatalError &) {
  }
  if (writer) import_object_discard(writer);
  if (reader) reader->destroy();
  if (finished && dump_import_object_to(out.c_str(), null_stream(), null_stream()) != 0) abort();
  remove(out.c_str());
}

}  // namespace fuzz
