// ToolRunner: the pieces of the import command that need no window.
//
// For every input name the import command builds one command line for a
// console tool (dllport32.exe on the Win32 tab, arcstub.exe on the Win64 tab),
// starts the tool hidden with its standard output and standard error on one
// anonymous pipe, copies what it prints into the log, and reads its exit code
// to tell the log whether it succeeded.  This file holds
// the naming rules (option text, output name, output folder, command line),
// the lookup of the tool's executable and the runner itself.  The runner talks
// to the window only through ToolRunnerHost, so it can be driven without one.
#pragma once

#include <windows.h>
#include <string>

// Per-tab data, chosen by the page control's active page index.
struct ToolChoice {
  const wchar_t *tool;    // bare program name, first token of the command line
  const wchar_t *suffix;  // replaces the input's extension in the output name
  // Whether the tool takes "--" as the end of its options (arcstub does);
  // the names for one that does not are made so that none looks like an
  // option (NameNotOption).
  bool endsOptions;
};

ToolChoice ToolForPage(int pageIndex);  // 0 = Win32, anything else = Win64

// The option text of a run: the texts of the ticked boxes of the active tab
// (" -a", " -aa", " -c", " -f", " -w" on Win32; " -f", " -d", " -o", " -p",
// " -l", " -s" on Win64), concatenated in that order.  ticked[i] is the state of the
// i-th box of that tab; count must be the tab's number of boxes.
enum { WIN32_OPTION_COUNT = 5, WIN64_OPTION_COUNT = 6 };
std::wstring OptionText(int pageIndex, const bool *ticked);

// The output name: the input with its extension replaced by the suffix.  The
// extension starts at the last '.' that comes after every '\', '/' and ':';
// a name without one gets the suffix appended.
std::wstring OutputName(const std::wstring &input, const wchar_t *suffix);

// Everything up to and including the last '\', '/' or ':'; empty when none.
std::wstring FolderPart(const std::wstring &path);

// The input name as the tool is given it: as it is for a tool that takes
// "--"; through NameNotOption for any other.
std::wstring NameForTool(const ToolChoice &tool, const std::wstring &input);

// A name that no tool reads as an option, naming the same file: a relative
// name that begins with '-' gets ".\" before it ("-x.dll" becomes
// ".\-x.dll"), and the '/' that begin a name become '\' (both separate
// folders, and "/x" may be taken for a Windows-style option).
std::wstring NameNotOption(const std::wstring &name);

// tool, options, " --" when the tool takes it, a blank, "output", a blank,
// "input": the names come after the options whatever they look like.
std::wstring CommandLine(const ToolChoice &tool, const std::wstring &options, const std::wstring &output,
                         const std::wstring &input);

// The full path of a name, relative to the current folder; the name itself
// when the system cannot make one.
std::wstring FullPathName(const std::wstring &name);

// Full path of the tool to start, or empty when it is found nowhere.  Looked
// for in ownFolder (the folder of the running program), then the system
// folders, then the absolute folders of PATH.  The current directory and
// relative PATH entries are never searched, so a file planted there cannot
// be started in place of the tool.
std::wstring FindTool(const std::wstring &ownFolder, const wchar_t *tool);

// True when path names a file (not a folder), following links.
bool IsExistingFile(const std::wstring &path);

// The system's text for an error code, without its final line break.
std::wstring SystemErrorText(DWORD code);

// What the runner needs from the window.  Every log line goes through
// AppendLog with a fixed format: a format without directives, or one with a
// single %s filled by arg.  AppendFailure appends the same way, in the colour
// that marks a failed run.  AppendSeparator appends the log's separator line.
class ToolRunnerHost {
public:
  virtual ~ToolRunnerHost() {}
  virtual void AppendLog(const wchar_t *format) = 0;
  virtual void AppendLog(const wchar_t *format, const wchar_t *arg) = 0;
  virtual void AppendFailure(const wchar_t *format, const wchar_t *arg) = 0;
  virtual void AppendSeparator() = 0;
  virtual void ProcessMessages() = 0;
};

// The system calls on the pipe, replaceable so that their failures can be
// provoked.
struct PipeApi {
  BOOL(WINAPI *createPipe)(PHANDLE, PHANDLE, LPSECURITY_ATTRIBUTES, DWORD);
  BOOL(WINAPI *peekNamedPipe)(HANDLE, LPVOID, DWORD, LPDWORD, LPDWORD, LPDWORD);
  BOOL(WINAPI *readFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
};
extern const PipeApi SYSTEM_PIPE_API;

// One press of "Import Library": one pipe, one set of start-up data, and the
// tools of that press run one after the other on them.  A nested press makes
// its own ToolSession, so it never touches the pipe of the press it
// interrupts.
class ToolSession {
public:
  enum { CHUNK = 2048 };

  ToolSession(ToolRunnerHost &host, const std::wstring &ownFolder, const PipeApi &api = SYSTEM_PIPE_API);
  ~ToolSession();

  // Creates the pipe; on failure logs its two lines and answers false, and
  // the press runs nothing.
  bool Open();

  // The whole block of one file: the "Command>" line, the run and the
  // closing lines.  A tool that ends with exit code 0 gets the "Output>"
  // line naming outputName; one that ends with another code, or cannot be
  // started, gets a "Failed>" line with the code or the system's text.
  // Answers whether the tool ran and ended with 0.
  bool Run(const wchar_t *tool, const std::wstring &commandLine, const std::wstring &outputName);

  ToolSession(const ToolSession &) = delete;
  ToolSession &operator=(const ToolSession &) = delete;

private:
  bool Start(const wchar_t *tool, const std::wstring &commandLine);
  DWORD Poll();
  DWORD CopyPiece();
  void Drain();

  ToolRunnerHost &host;
  std::wstring ownFolder;
  PipeApi api;
  HANDLE readEnd;
  HANDLE writeEnd;
  STARTUPINFOW startup;
  PROCESS_INFORMATION process;
  char buffer[CHUNK + 1];
};
