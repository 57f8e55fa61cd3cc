// The run sequence the driver, the harness and the fuzz targets share: the
// output in memory equals the file, a failed run leaves the file as it was
// and no temporary beside it, also when the fatal error comes from the
// output's own writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "arcrun.h"
#include "binaryio.h"
#include "diag.h"
#include "osfile.h"
#include "outfile.h"
#include "reader_harness.h"

namespace {

const char GOOD[] = "LIBRARY demo.dll\nEXPORTS\nAlpha @5\nBeta @7\nGamma = GammaImpl\nDelta = Delta\n";
// Refused by the reader's open function, and one that fails on its last
// line, after exports were collected (the run releases the reader and the
// import object as the error passes: the sanitizer build checks that).
const char BAD[] = "NAME demo.dll\nEXPORTS\nfoo\n";
const char BAD_LATER[] = "LIBRARY demo.dll\nEXPORTS\nfoo\nbar =baz\n";

struct Outcome {
  int status;
  std::string err;
};

Outcome run(const std::string &def, const std::string &output, bool archive, IBinaryRAWriter *sink = nullptr,
            const RunRequest &base = RunRequest()) {
  std::string in = testkit::test_stem() + ".def";
  testkit::write_file(in, def);
  FILE *fp = fopen(in.c_str(), "rb");
  RunRequest req = base;
  req.open_reader = openDefReader;
  req.archive = archive;
  req.output = output.c_str();
  req.sink = sink;
  testing::internal::CaptureStderr();
  Outcome r{run_arcstub(fp, req), ""};
  r.err = testing::internal::GetCapturedStderr();
  fclose(fp);
  remove(in.c_str());
  return r;
}

// The archive with its member's date blanked (the time of writing).
std::string blank_date(std::string ar) {
  if (ar.size() > 182 + 28) ar.replace(182 + 16, 12, 12, ' ');
  return ar;
}

// Whether a temporary of the output is left in the current folder.
bool temporary_left() {
  for (int n = 0; n < 4; n++) {
    std::string name = ".arcstub-" + std::to_string(os_process_id()) + "-" + std::to_string(n) + ".tmp";
    if (FILE *fp = fopen(name.c_str(), "rb")) {
      fclose(fp);
      return true;
    }
  }
  return false;
}

}  // namespace

TEST(RunSequence, MemoryEqualsFile) {
  std::string path = "demo_HV.a";  // the member name demo_HV, as in the worked example
  for (bool archive : {false, true}) {
    MemoryWriter mem;
    ASSERT_EQ(run(GOOD, path, archive, &mem).status, RUN_OK);
    ASSERT_EQ(run(GOOD, path, archive).status, RUN_OK);
    std::string file = testkit::read_file(path);
    EXPECT_EQ(archive ? blank_date(mem.bytes) : mem.bytes, archive ? blank_date(file) : file);
    EXPECT_EQ(file.size(), archive ? 1106u : 864u);
  }
  remove(path.c_str());
}

TEST(RunSequence, FailureLeavesTheOutput) {
  std::string path = testkit::test_stem() + ".a";
  testkit::write_file(path, "precious");
  for (bool archive : {false, true}) {
    Outcome r = run(BAD, path, archive);
    EXPECT_EQ(r.status, RUN_FAILED);
    EXPECT_EQ(r.err, harness::fatal_line("DEF file has no LIBRARY line naming the DLL"));
    EXPECT_EQ(testkit::read_file(path), "precious");
    r = run(BAD_LATER, path, archive);
    EXPECT_EQ(r.status, RUN_FAILED);
    EXPECT_EQ(r.err, harness::fatal_line("invalid file format"));
    EXPECT_EQ(testkit::read_file(path), "precious");
  }
  ASSERT_EQ(run(GOOD, path, true).status, RUN_OK);
  EXPECT_EQ(testkit::read_file(path).substr(0, 8), "!<arch>\n");
  EXPECT_FALSE(temporary_left());
  remove(path.c_str());
}

TEST(RunSequence, SameFileIsRefused) {
  std::string in = testkit::test_stem() + ".def";
  testkit::write_file(in, GOOD);
  FILE *fp = fopen(in.c_str(), "rb");
  RunRequest req;
  req.open_reader = openDefReader;
  req.output = in.c_str();
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_arcstub(fp, req), RUN_FAILED);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), harness::fatal_line("input and output are the same file"));
  fclose(fp);
  EXPECT_EQ(testkit::read_file(in), GOOD);
  remove(in.c_str());
}

// An abandoned output removes its temporary and leaves the destination.
TEST(OutputFile, AbandonLeavesTheDestination) {
  std::string path = testkit::test_stem() + ".a";
  testkit::write_file(path, "precious");
  {
    OutputFile out;
    out.open(path.c_str());
    out.writer().write("new", 3);
    EXPECT_TRUE(temporary_left());
  }  // destroyed without commit
  EXPECT_EQ(testkit::read_file(path), "precious");
  EXPECT_FALSE(temporary_left());
  {
    OutputFile out;
    out.open(path.c_str());
    out.writer().write("new", 3);
    out.commit();
  }
  EXPECT_EQ(testkit::read_file(path), "new");
  EXPECT_FALSE(temporary_left());
  remove(path.c_str());
}

// The paths that name a descriptor already open, written through it rather
// than reopened; look-alikes are paths like any other.
TEST(OutputFile, NamedDescriptors) {
#ifdef _WIN32
  EXPECT_EQ(os_named_descriptor("/dev/stdout"), -1);
#else
  std::string own = "/proc/" + std::to_string(os_process_id()) + "/fd/4";
  const std::pair<std::string, int> cases[] = {
      {"/dev/stdin", 0},
      {"/dev/stdout", 1},
      {"/dev/stderr", 2},
      {"/dev/fd/0", 0},
      {"/dev/fd/17", 17},
      {"/proc/self/fd/3", 3},
      {own, 4},
      {"/dev/stdout2", -1},
      {"/dev/fd/", -1},
      {"/dev/fd/1x", -1},
      {"/dev/fd/99999999999", -1},
      {"/proc/self/cwd/p.a", -1},
      {"/proc/1/fd/1", -1},
      {"dev/stdout", -1},
      {"/dev/std", -1},
      {"/dev/null", -1},
  };
  for (const auto &c : cases) EXPECT_EQ(os_named_descriptor(c.first.c_str()), c.second) << c.first;
#endif
}

// A write that fails raises the fatal error where it fails; unwinding past
// the output removes the temporary, and the destination stays.
TEST(OutputFile, FatalErrorInTheWritesLeavesTheDestination) {
  std::string path = testkit::test_stem() + ".a";
  testkit::write_file(path, "precious");
  testing::internal::CaptureStderr();
  EXPECT_THROW(output_write(path.c_str(),
                            [](IBinaryRAWriter &out, const OutputFile &) {
                              out.write("half", 4);
                              EXPECT_TRUE(temporary_left());
                              outputFailed(ENOSPC);
                            }),
               FatalError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            harness::fatal_line("unable to create output file: " + std::to_string(ENOSPC) + ": " + strerror(ENOSPC)));
  EXPECT_EQ(testkit::read_file(path), "precious");
  EXPECT_FALSE(temporary_left());
  remove(path.c_str());
}

// An output that cannot be opened: the run's fatal error names the reason,
// and nothing is made.
TEST(RunSequence, UnopenableOutput) {
  for (bool archive : {false, true}) {
    Outcome r = run(GOOD, "no-such-dir/x.a", archive);
    EXPECT_EQ(r.status, RUN_FAILED);
    EXPECT_EQ(r.err,
              harness::fatal_line("unable to create output file: " + std::to_string(ENOENT) + ": " + strerror(ENOENT)));
  }
  EXPECT_FALSE(testkit::file_exists("no-such-dir/x.a"));
}

#ifndef _WIN32
// A read that fails (here a folder's stream, which POSIX lets fopen make) is
// a fatal error with the system's reason, never the end of the input: an
// archive cut short there would look complete.
TEST(RunSequence, FailedReadIsFatal) {
  const OpenReaderFn readers[] = {openDefReader, openOmfReader, openPeReader, openCoffLibReader};
  for (OpenReaderFn open : readers) {
    FILE *fp = fopen(".", "rb");
    ASSERT_NE(fp, nullptr);
    std::string out = testkit::test_stem() + ".a";
    RunRequest req;
    req.open_reader = open;
    req.output = out.c_str();
    testing::internal::CaptureStderr();
    int status = run_arcstub(fp, req);
    std::string err = testing::internal::GetCapturedStderr();
    fclose(fp);
    EXPECT_EQ(status, RUN_FAILED);
    EXPECT_EQ(err, harness::fatal_line(strerror(EISDIR)));
    EXPECT_FALSE(testkit::file_exists(out));
  }
}
#endif

// A fixed date (SOURCE_DATE_EPOCH): the member's date is it, owner and group
// 0, in memory and in the file alike; the member's name comes from
// member_path when one is given.
TEST(RunSequence, FixedDateAndMemberName) {
  std::string path = "demo_HV.a";
  RunRequest fixed;
  fixed.fixed_date = true;
  fixed.date = 1700000000;
  MemoryWriter mem;
  ASSERT_EQ(run(GOOD, path, true, &mem, fixed).status, RUN_OK);
  ASSERT_EQ(run(GOOD, path, true, nullptr, fixed).status, RUN_OK);
  std::string file = testkit::read_file(path);
  remove(path.c_str());
  EXPECT_EQ(mem.bytes, file);
  // The member header after the index and the long-name table (which
  // holds the member's name): date, uid, gid.
  ASSERT_GT(file.size(), 182u + 60u);
  EXPECT_NE(file.find("demo_HV/\n"), std::string::npos);
  EXPECT_EQ(file.substr(182 + 16, 12), "1700000000  ");
  EXPECT_EQ(file.substr(182 + 28, 12), "0     0     ");

  RunRequest named = fixed;
  named.member_path = "dir/input.def";
  MemoryWriter other;
  ASSERT_EQ(run(GOOD, path, true, &other, named).status, RUN_OK);
  EXPECT_NE(other.bytes.find("input/\n"), std::string::npos);
  EXPECT_EQ(other.bytes.find("demo_HV/\n"), std::string::npos);
}
