// The run sequence the driver, the harness and the fuzz targets share: the
// output in memory equals the file, a failed run leaves the file as it was
// and no temporary beside it, also when the fatal error comes from the
// output's own writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#else
#include <sys/stat.h>
#include <sys/xattr.h>
#endif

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
const char BAD[] = "EXPORTS\nfoo\n";
const char BAD_LATER[] = "LIBRARY demo.dll\nEXPORTS\nfoo\nbar @x\n";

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

// The temporaries of the output in the current folder.
std::vector<std::string> temporaries() {
  std::vector<std::string> found;
  for (const auto &entry : std::filesystem::directory_iterator(".")) {
    std::string name = entry.path().filename().string();
    if (name.rfind(".arcstub-", 0) == 0) found.push_back(name);
  }
  return found;
}

bool temporary_left() { return !temporaries().empty(); }

// Whether anyone but the file's owner may read it: POSIX group or other
// bits; on Windows an entry of its DACL for Everyone (Wine shows the bits
// for others that way).
bool others_may_read(const std::string &path) {
#ifdef _WIN32
  std::wstring w(path.begin(), path.end());
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(w.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &sd) != ERROR_SUCCESS)
    return true;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
  bool found = !dacl;  // no DACL at all: everyone may
  for (DWORD i = 0; dacl && i < dacl->AceCount; i++) {
    ACE_HEADER *ace;
    if (GetAce(dacl, i, reinterpret_cast<void **>(&ace)) && ace->AceType == ACCESS_ALLOWED_ACE_TYPE &&
        EqualSid(&reinterpret_cast<ACCESS_ALLOWED_ACE *>(ace)->SidStart, everyone))
      found = true;
  }
  FreeSid(everyone);
  LocalFree(sd);
  return found;
#else
  struct stat st;
  return stat(path.c_str(), &st) != 0 || (st.st_mode & 077) != 0;
#endif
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
    EXPECT_EQ(r.err, harness::fatal_line("DEF file has no LIBRARY line naming the DLL; name it with -D NAME"));
    EXPECT_EQ(testkit::read_file(path), "precious");
    r = run(BAD_LATER, path, archive);
    EXPECT_EQ(r.status, RUN_FAILED);
    EXPECT_EQ(r.err, harness::fatal_line("line 4: expected a number after '@', found 'x'"));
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
  std::string own = "/proc/" + std::to_string(getpid()) + "/fd/4";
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
                              output_failed(ENOSPC);
                            }),
               FatalError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            harness::fatal_line("unable to create output file " + path + ": " + strerror(ENOSPC)));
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
              harness::fatal_line(std::string("unable to create output file no-such-dir/x.a: ") + strerror(ENOENT)));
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
    EXPECT_EQ(err, harness::fatal_line(std::string("") + strerror(EISDIR)));
    EXPECT_FALSE(testkit::file_exists(out));
  }
}
#endif

// The temporary: a fresh random name each time, and private (mode 0600;
// on Windows no access for others) while the bytes go in, however open
// the file it replaces is.
TEST(OutputFile, TemporaryIsPrivateUnderARandomName) {
  std::string path = testkit::test_stem() + ".a";
  testkit::write_file(path, "precious");
#ifndef _WIN32
  chmod(path.c_str(), 0644);
#endif
  std::vector<std::string> names;
  for (int round = 0; round < 2; round++) {
    OutputFile out;
    out.open(path.c_str());
    out.writer().write("new", 3);
    std::vector<std::string> temps = temporaries();
    ASSERT_EQ(temps.size(), 1u);
    const std::string &name = temps[0];
    ASSERT_EQ(name.size(), 9u + 12u + 4u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    for (char c : name.substr(9, 12)) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c))) << name;
    EXPECT_FALSE(others_may_read(name)) << name;
    names.push_back(name);
  }  // abandoned
  EXPECT_NE(names[0], names[1]);
  EXPECT_EQ(testkit::read_file(path), "precious");
  EXPECT_FALSE(temporary_left());
  remove(path.c_str());
}

// A replaced file keeps what it had: on POSIX its permission bits and
// extended attributes (where the file system keeps user attributes); on
// Windows (ReplaceFileW) its content is replaced and the name is the same
// file's, its attributes kept.
TEST(OutputFile, ReplacementKeepsWhatTheFileHad) {
  std::string path = testkit::test_stem() + ".a";
  testkit::write_file(path, "precious");
#ifdef _WIN32
  std::wstring w(path.begin(), path.end());
  ASSERT_TRUE(SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_ARCHIVE));
#else
  chmod(path.c_str(), 0604);
  bool xattrs = setxattr(path.c_str(), "user.arcstub_test", "kept", 4, 0) == 0;
#endif
  output_write(path.c_str(), [](IBinaryRAWriter &out, const OutputFile &) { out.write("new", 3); });
  EXPECT_EQ(testkit::read_file(path), "new");
  EXPECT_FALSE(temporary_left());
#ifdef _WIN32
  DWORD attr = GetFileAttributesW(w.c_str());
  EXPECT_NE(attr, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attr & FILE_ATTRIBUTE_ARCHIVE);
#else
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  if (xattrs) {
    char value[16] = {};
    EXPECT_EQ(getxattr(path.c_str(), "user.arcstub_test", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  }
#endif
  // A second replace over the first, and a new file beside it.
  output_write(path.c_str(), [](IBinaryRAWriter &out, const OutputFile &) { out.write("newer", 5); });
  EXPECT_EQ(testkit::read_file(path), "newer");
  std::string fresh = testkit::test_stem() + "_fresh.a";
  remove(fresh.c_str());
  output_write(fresh.c_str(), [](IBinaryRAWriter &out, const OutputFile &) { out.write("first", 5); });
  EXPECT_EQ(testkit::read_file(fresh), "first");
  EXPECT_FALSE(temporary_left());
  remove(path.c_str());
  remove(fresh.c_str());
}

// The rename: over a file that exists (ReplaceFileW on Windows) and to a
// name that is free (MoveFileExW); the source is gone either way, and a
// source that is not there ends the run with the caller's words and the
// system's reason.
TEST(OutputFile, RenameReplaces) {
  std::string from = testkit::test_stem() + "_from", to = testkit::test_stem() + "_to";
  const OsFailure fail{"unable to rename temporary file to", to.c_str()};
  remove(to.c_str());
  testkit::write_file(from, "one");
  os_rename_replace(from.c_str(), to.c_str(), fail);
  EXPECT_EQ(testkit::read_file(to), "one");
  EXPECT_FALSE(testkit::file_exists(from));
  testkit::write_file(from, "two");
  os_rename_replace(from.c_str(), to.c_str(), fail);
  EXPECT_EQ(testkit::read_file(to), "two");
  EXPECT_FALSE(testkit::file_exists(from));
  testing::internal::CaptureStderr();
  EXPECT_THROW(os_rename_replace(from.c_str(), to.c_str(), fail), FatalError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            harness::fatal_line("unable to rename temporary file to " + to + ": " + strerror(ENOENT)));
  EXPECT_EQ(testkit::read_file(to), "two");
  remove(to.c_str());
}

// The exclusive create answers the failures its caller goes on from (a
// name that is taken) and ends the run for the others: a folder on the way
// that is missing or is a file with the words given for it, each with the
// system's reason; what stood at a taken name is left as it was.
TEST(OutputFile, CreateNewAnswersOrEnds) {
  std::string taken = testkit::test_stem() + "_taken", file = testkit::test_stem() + "_file";
  testkit::write_file(taken, "theirs");
  testkit::write_file(file, "a file");
  const OsFailure fail{"unable to create temporary file in", "here"};
  const OsFailure no_folder{"unable to create output file", "there"};
  FILE *fp = nullptr;
  EXPECT_EQ(os_create_new(taken.c_str(), &fp, true, fail, no_folder), OS_NAME_TAKEN);
  EXPECT_EQ(testkit::read_file(taken), "theirs");
#ifdef _WIN32
  const int file_on_the_way = ENOENT;  // Windows: the path is not found
#else
  const int file_on_the_way = ENOTDIR;
#endif
  const struct {
    std::string path;
    int err;
  } ends[] = {{testkit::test_stem() + "_no_such_dir/x.tmp", ENOENT}, {file + "/x.tmp", file_on_the_way}};
  for (const auto &c : ends) {
    testing::internal::CaptureStderr();
    EXPECT_THROW(os_create_new(c.path.c_str(), &fp, true, fail, no_folder), FatalError) << c.path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              harness::fatal_line(std::string("unable to create output file there: ") + strerror(c.err)))
        << c.path;
  }
  std::string made = testkit::test_stem() + "_made";
  remove(made.c_str());
  ASSERT_EQ(os_create_new(made.c_str(), &fp, false, fail, no_folder), OS_CREATED);
  fclose(fp);
  EXPECT_TRUE(testkit::file_exists(made));
  remove(made.c_str());
  remove(taken.c_str());
  remove(file.c_str());
}

// The random names: the length asked for, letters and digits, different
// from call to call.
TEST(OutputFile, RandomNames) {
  char a[13], b[13];
  os_random_name(a, 12);
  os_random_name(b, 12);
  EXPECT_EQ(strlen(a), 12u);
  EXPECT_STRNE(a, b);
  for (char c : std::string(a)) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c)));
}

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
