// Runs an export reader through the tool's own run sequence on bytes made by
// a test, and lists the object it wrote with the -x listing.  Its files are
// the test's scratch files (testkit.h).
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "arcrun.h"
#include "reader.h"
#include "diag.h"
#include "dump.h"
#include "importobj.h"
#include "testkit.h"

namespace harness {

struct Listing {
  int status;
  std::string out;   // the listing, without its first (path-bearing) line
  std::string head;  // that first line
  std::string err;
};

// The -x listing of an object file.
inline Listing list_object(const std::string &path) {
  std::string outPath = path + ".out", errPath = path + ".err";
  FILE *out = fopen(outPath.c_str(), "wb");
  FILE *err = fopen(errPath.c_str(), "wb");
  Listing l;
  l.status = dump_import_object_to(path.c_str(), out, err);
  fclose(out);
  fclose(err);
  std::string all = testkit::read_file(outPath);
  size_t nl = all.find('\n');
  l.head = nl == std::string::npos ? all : all.substr(0, nl);
  l.out = nl == std::string::npos ? "" : all.substr(nl + 1);
  l.err = testkit::read_file(errPath);
  remove(outPath.c_str());
  remove(errPath.c_str());
  return l;
}

struct Outcome {
  bool ok;          // no fatal error
  std::string err;  // what fatalError printed
  Listing listing;  // the listing of the object written, when ok
};

// The tool's run on the given input bytes: the library's run sequence, with
// -e (or making the archive), into a file that is then listed.  errno holds
// a wrong value when the run starts, as an earlier call may leave it: every
// message a reader test checks is thereby checked not to come from a
// leftover errno.
inline Outcome run_reader(OpenReaderFn open, const std::string &bytes, int flags = 0, bool archive = false,
                          int stale_errno = ENOENT) {
  std::string stem = testkit::test_stem();
  std::string inPath = stem + ".in", objPath = stem + ".o";
  testkit::write_file(inPath, bytes);
  FILE *in = fopen(inPath.c_str(), "rb");
  Outcome o{false, "", {}};
  RunRequest req;
  req.open_reader = open;
  req.flags = flags;
  req.archive = archive;
  req.output = objPath.c_str();
  testing::internal::CaptureStderr();
  errno = stale_errno;
  o.ok = run_arcstub(in, req) == RUN_OK;
  o.err = testing::internal::GetCapturedStderr();
  fclose(in);
  if (o.ok) o.listing = list_object(objPath);
  remove(inPath.c_str());
  remove(objPath.c_str());
  return o;
}

// The fatal-error line as the tool prints it.
inline std::string fatal_line(const std::string &msg) {
  return std::string(programName) + ": fatal error: " + msg + "\n";
}

}  // namespace harness
