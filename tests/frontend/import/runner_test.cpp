// The tool runner without a window: a recording host stands in for the
// form, and the fake tool beside this program stands in for the tools.
#include "ToolRunner.h"
#include "scratch.h"

#include <gtest/gtest.h>

namespace {

const wchar_t SEPARATOR[] = L"<separator>";

struct Call {
  std::wstring format, arg;
  bool failure;  // appended in the failure colour
};

class RecordingHost : public ToolRunnerHost {
public:
  std::vector<Call> calls;
  int pumps = 0;

  void AppendLog(const wchar_t *format) override { calls.push_back({format, L"", false}); }
  void AppendLog(const wchar_t *format, const wchar_t *arg) override { calls.push_back({format, arg, false}); }
  void AppendFailure(const wchar_t *format, const wchar_t *arg) override { calls.push_back({format, arg, true}); }
  void AppendSeparator() override { calls.push_back({SEPARATOR, L"", false}); }
  void ProcessMessages() override {
    pumps++;
    pumped = true;
  }
  static bool pumped;  // a pump since the last peek: the poll loop, not the drain
};
bool RecordingHost::pumped;

// One file's block, taken apart: the pieces of tool output between the
// "Command>" line and the closing lines, and what the closing line says:
// the output name of "Output>", or the text of "Failed> exit code %s".
struct Block {
  std::wstring command, output, failed;
  std::vector<std::wstring> pieces;
  std::wstring Text() const {
    std::wstring all;
    for (const std::wstring &p : pieces) all += p;
    return all;
  }
};

// Checks the frame of every block in calls and answers the blocks.
std::vector<Block> Blocks(const std::vector<Call> &calls) {
  std::vector<Block> blocks;
  size_t i = 0;
  while (i < calls.size()) {
    Block b;
    EXPECT_EQ(L"Command> %s\r\n", calls[i].format);
    b.command = calls[i++].arg;
    while (i < calls.size() && calls[i].format == L"%s") b.pieces.push_back(calls[i++].arg);
    if (i + 3 > calls.size()) {
      ADD_FAILURE() << "block cut short";
      break;
    }
    EXPECT_EQ(L"\r\n", calls[i++].format);
    if (calls[i].failure) {
      EXPECT_EQ(L"Failed> exit code %s\r\n", calls[i].format);
      b.failed = calls[i++].arg;
    } else {
      EXPECT_EQ(L"Output> %s\r\n", calls[i].format);
      b.output = calls[i++].arg;
    }
    EXPECT_EQ(SEPARATOR, calls[i++].format);
    blocks.push_back(b);
  }
  return blocks;
}

std::wstring Pattern(size_t size) {
  std::wstring text;
  for (size_t i = 0; i < size; i++) text += (wchar_t)(L'a' + i % 26);
  return text;
}

std::wstring Ansi(const char *bytes) {
  wchar_t wide[64];
  int n = MultiByteToWideChar(CP_ACP, 0, bytes, -1, wide, 64);
  return std::wstring(wide, n > 0 ? n - 1 : 0);
}

// Runs the fake arcstub.exe once per input name, all in one session;
// results[i] is what Run answered for the i-th.
std::vector<Block> RunAll(RecordingHost &host, std::vector<std::wstring> inputs, const PipeApi &api = SYSTEM_PIPE_API,
                          std::vector<bool> *results = nullptr) {
  ToolSession session(host, OwnFolder(), api);
  EXPECT_TRUE(session.Open());
  for (const std::wstring &input : inputs) {
    std::wstring output = OutputName(input, L"_HV.a");
    bool ok = session.Run(L"arcstub.exe", CommandLine(ToolForPage(1), L"", output, input), output);
    if (results) results->push_back(ok);
  }
  return Blocks(host.calls);
}

}  // namespace

TEST(Runner, BlocksOfOnePress) {
  ToolRecord record;
  RecordingHost host;
  std::vector<std::wstring> inputs = {
      L"C:\\in\\empty.dll",   L"C:\\in\\exact2048.dll", L"C:\\in\\big5000.dll",
      L"C:\\in\\percent.dll", L"C:\\in\\high.dll",      L"C:\\in\\stderr.dll",
  };
  std::vector<bool> results;
  std::vector<Block> blocks = RunAll(host, inputs, SYSTEM_PIPE_API, &results);
  ASSERT_EQ(inputs.size(), blocks.size());

  // the tool saw exactly the command line of the "Command>" line; each
  // ended with exit code 0
  std::vector<std::string> lines = record.CommandLines();
  ASSERT_EQ(inputs.size(), lines.size());
  for (size_t i = 0; i < inputs.size(); i++) {
    EXPECT_EQ(L"arcstub.exe -- \"" + OutputName(inputs[i], L"_HV.a") + L"\" \"" + inputs[i] + L"\"", blocks[i].command);
    EXPECT_EQ(Narrow(blocks[i].command), lines[i]);
    EXPECT_EQ(OutputName(inputs[i], L"_HV.a"), blocks[i].output);
    EXPECT_TRUE(results[i]);
  }

  EXPECT_TRUE(blocks[0].pieces.empty());
  ASSERT_EQ(1u, blocks[1].pieces.size());
  EXPECT_EQ(Pattern(2048), blocks[1].pieces[0]);
  EXPECT_EQ(Pattern(5000), blocks[2].Text());
  EXPECT_GE(blocks[2].pieces.size(), 3u);
  for (const std::wstring &piece : blocks[2].pieces) EXPECT_LE(piece.size(), 2048u);
  EXPECT_EQ(L"%s %d", blocks[3].Text());
  EXPECT_EQ(Ansi("\xE9\xFC\xA3"), blocks[4].Text());
  EXPECT_EQ(L"on stderr\r\n", blocks[5].Text());
  EXPECT_GT(host.pumps, 0);
}

// Once the child has ended the runner empties the pipe, so output written
// just before the exit stays in its own block.  The peek below hides the
// output the first time the poll loop sees it and gives the child time to
// end: the moment a runner that stops at the first empty peek gets wrong.
// (When the child ends before the loop sees its output at all, the race
// happened by itself and nothing needs hiding.)
static bool hidden;
static BOOL WINAPI LatePeek(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read, LPDWORD total, LPDWORD left) {
  bool inLoop = RecordingHost::pumped;
  RecordingHost::pumped = false;
  BOOL ok = PeekNamedPipe(pipe, buffer, size, read, total, left);
  if (ok && *read > 0 && !hidden && inLoop) {
    hidden = true;
    Sleep(1000);
    *read = 0;
  }
  return ok;
}

TEST(Runner, OutputBeforeExitStaysInItsBlock) {
  RecordingHost host;
  PipeApi api = SYSTEM_PIPE_API;
  api.peekNamedPipe = LatePeek;
  hidden = false;
  std::vector<Block> blocks = RunAll(host, {L"late.dll", L"empty.dll"}, api);
  ASSERT_EQ(2u, blocks.size());
  EXPECT_EQ(L"late words", blocks[0].Text());
  EXPECT_TRUE(blocks[1].pieces.empty());
}

// A tool that ends with another exit code than 0 gets "Failed>" with the
// code in place of "Output>": its file was not written.  Its own output
// stays in the block, and the next file still runs.
TEST(Runner, NonZeroExitCodeFails) {
  RecordingHost host;
  std::vector<bool> results;
  std::vector<Block> blocks = RunAll(host, {L"C:\\in\\exit7.dll", L"C:\\in\\empty.dll"}, SYSTEM_PIPE_API, &results);
  ASSERT_EQ(2u, blocks.size());
  EXPECT_EQ(L"fake tool failed\r\n", blocks[0].Text());
  EXPECT_EQ(L"7", blocks[0].failed);
  EXPECT_EQ(L"", blocks[0].output);
  EXPECT_EQ(L"C:\\in\\empty_HV.a", blocks[1].output);
  EXPECT_EQ((std::vector<bool>{false, true}), results);
}

static BOOL WINAPI FailingCreatePipe(PHANDLE, PHANDLE, LPSECURITY_ATTRIBUTES, DWORD) { return FALSE; }

static int peekFailures, readFailures;
static BOOL WINAPI PeekFailingOnce(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read, LPDWORD total, LPDWORD left) {
  if (peekFailures++ == 0) return FALSE;
  return PeekNamedPipe(pipe, buffer, size, read, total, left);
}
static BOOL WINAPI ReadFailingOnce(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
  if (readFailures++ == 0) {
    *read = 0;
    return FALSE;
  }
  return ReadFile(pipe, buffer, size, read, overlapped);
}

// Runs one file whose first pipe call fails: right after the "Command>"
// line come the error line and the separator, and then the tool's output
// as usual.
static void ExpectErrorThenOutput(const PipeApi &api, const wchar_t *error) {
  RecordingHost host;
  ToolSession session(host, OwnFolder(), api);
  ASSERT_TRUE(session.Open());
  session.Run(L"arcstub.exe", L"arcstub.exe \"o\" \"percent\"", L"o");
  ASSERT_GE(host.calls.size(), 3u);
  EXPECT_EQ(error, host.calls[1].format);
  EXPECT_EQ(SEPARATOR, host.calls[2].format);
  host.calls.erase(host.calls.begin() + 1, host.calls.begin() + 3);
  std::vector<Block> blocks = Blocks(host.calls);
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(L"%s %d", blocks[0].Text());
}

TEST(Runner, PipeFailures) {
  {  // no pipe: two lines, and the press runs nothing
    RecordingHost host;
    PipeApi api = SYSTEM_PIPE_API;
    api.createPipe = FailingCreatePipe;
    ToolSession session(host, OwnFolder(), api);
    EXPECT_FALSE(session.Open());
    ASSERT_EQ(2u, host.calls.size());
    EXPECT_EQ(L"[Error] CreatePipe failed.\r\n", host.calls[0].format);
    EXPECT_EQ(SEPARATOR, host.calls[1].format);
  }
  {  // a failed peek: its two lines, then the run goes on
    PipeApi api = SYSTEM_PIPE_API;
    api.peekNamedPipe = PeekFailingOnce;
    peekFailures = 0;
    ExpectErrorThenOutput(api, L"[Error] PeekNamedPipe failed.\r\n");
  }
  {  // a failed read: its two lines (the first ends with CR alone)
    PipeApi api = SYSTEM_PIPE_API;
    api.readFile = ReadFailingOnce;
    readFailures = 0;
    ExpectErrorThenOutput(api, L"[Error] ReadFile failed.\r");
  }
}

// A tool found nowhere ends its block after two lines and the next file
// still runs.  A tool planted in the current directory is never started,
// even when the program's folder has none.
TEST(Runner, ToolLookupSkipsCurrentDirectory) {
  ToolRecord record;
  std::wstring planted = ScratchFolder(L"planted");
  std::wstring own = OwnFolder();
  ASSERT_TRUE(CopyFileW((own + L"arcstub.exe").c_str(), (planted + L"arcstub.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW((own + L"arcstub.exe").c_str(), (planted + L"dllport32.exe").c_str(), FALSE));
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(planted.c_str()));

  EXPECT_EQ(L"", FindTool(ScratchFolder(L"empty"), L"arcstub.exe"));
  EXPECT_EQ(L"", FindTool(L"", L"arcstub.exe"));
  EXPECT_EQ(L"", FindTool(L".\\", L"arcstub.exe"));
  EXPECT_EQ(own + L"arcstub.exe", FindTool(own, L"arcstub.exe"));

  RecordingHost host;
  bool started;
  {
    ToolSession nowhere(host, ScratchFolder(L"empty"));
    ASSERT_TRUE(nowhere.Open());
    started = nowhere.Run(L"dllport32.exe", L"dllport32.exe \"o_HV.lib\" \"x.dll\"", L"o_HV.lib");
    ToolSession beside(host, own);
    ASSERT_TRUE(beside.Open());
    beside.Run(L"arcstub.exe", L"arcstub.exe \"o_HV.a\" \"empty.dll\"", L"o_HV.a");
  }
  SetCurrentDirectoryW(previous);

  // the tool that could not start: its error line, then "Failed>" with
  // the system's text for a file not found
  EXPECT_FALSE(started);
  ASSERT_EQ(8u, host.calls.size());
  EXPECT_EQ(L"Command> %s\r\n", host.calls[0].format);
  EXPECT_EQ(L"dllport32.exe \"o_HV.lib\" \"x.dll\"", host.calls[0].arg);
  EXPECT_EQ(L"[Error] CreateProcess failed.\r\n", host.calls[1].format);
  EXPECT_EQ(L"Failed> %s\r\n", host.calls[2].format);
  EXPECT_TRUE(host.calls[2].failure);
  EXPECT_EQ(SystemErrorText(ERROR_FILE_NOT_FOUND), host.calls[2].arg);
  EXPECT_NE(L"", host.calls[2].arg);
  EXPECT_EQ(SEPARATOR, host.calls[3].format);
  host.calls.erase(host.calls.begin(), host.calls.begin() + 4);
  EXPECT_EQ(1u, Blocks(host.calls).size());

  std::vector<std::string> lines = record.Lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(Narrow(own + L"arcstub.exe|arcstub.exe \"o_HV.a\" \"empty.dll\""), lines[0]);
}
