// The run sequence the driver, the harness and the fuzz targets share: the
// output in memory equals the file, a failed run leaves the file as it was
// and no temporary beside it, and the output file's writer refuses to seek.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "arcrun.h"
#include "binaryio.h"
#include "osfile.h"
#include "outfile.h"
#include "reader_harness.h"

namespace {

const char GOOD[] = "LIBRARY demo.dll\nEXPORTS\nAlpha @5\nBeta @7\nGamma = GammaImpl\nDelta = Delta\n";
// Refused by the reader's open function.  (A DEF that fails on a later line
// is the command-line tests' case: the reader then leaves its line buffers
// to the end of the process, which a leak check here would report.)
const char BAD[] = "NAME demo.dll\nEXPORTS\nfoo\n";

struct Outcome {
  int status;
  std::string err;
};

Outcome run(const std::string &def, const std::string &output, bool archive, IBinaryRAWriter *sink = nullptr) {
  std::string in = testkit::test_stem() + ".def";
  testkit::write_file(in, def);
  FILE *fp = fopen(in.c_str(), "rb");
  RunRequest req;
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

// An abandoned output removes its temporary and leaves the destination; the
// writer goes forward only.
TEST(OutputFile, AbandonLeavesTheDestination) {
  std::string path = testkit::test_stem() + ".a";
  testkit::write_file(path, "precious");
  {
    OutputFile out;
    ASSERT_EQ(out.open(path.c_str()), 0);
    EXPECT_TRUE(out.writer().write("new", 3));
    EXPECT_FALSE(out.writer().seek(SeekOrigin::BEGIN, 0));
    EXPECT_TRUE(temporary_left());
  }  // destroyed without commit
  EXPECT_EQ(testkit::read_file(path), "precious");
  EXPECT_FALSE(temporary_left());
  {
    OutputFile out;
    ASSERT_EQ(out.open(path.c_str()), 0);
    EXPECT_TRUE(out.writer().write("new", 3));
    EXPECT_EQ(out.commit(), 0);
  }
  EXPECT_EQ(testkit::read_file(path), "new");
  EXPECT_FALSE(temporary_left());
  remove(path.c_str());
}
