// ToolRunner: naming rules, tool lookup and the pipe-polling runner of the
// import command.  See ToolRunner.h for the shapes of the texts.
//
// The runner never blocks the window for long: each cycle peeks the pipe,
// reads only bytes that are already there, asks with a zero time-out
// whether the child has ended, and lets the window handle its pending
// messages.  When the pipe was empty and the child still runs, the cycle
// first waits up to POLL_WAIT_MS for the child's end or for a message to
// the window: a silent tool then costs the window next to nothing, and
// output still shows within a few milliseconds (an anonymous pipe has
// nothing to wait on).  The parent holds the pipe's write end for the
// whole press, so the pipe never breaks; the end of a child is seen only
// by that wait.  Once it has ended, its exit code tells the log whether the
// file it was told to write is there: only exit code 0 earns the "Output>"
// line.
#include "ToolRunner.h"

#include <vector>

const PipeApi SYSTEM_PIPE_API = {CreatePipe, PeekNamedPipe, ReadFile};

static const DWORD POLL_WAIT_MS = 10;

// ---- naming rules --------------------------------------------------------

static const ToolChoice WIN32_TOOL = {L"dllport32.exe", L"_HV.lib", false};
static const ToolChoice WIN64_TOOL = {L"arcstub.exe", L"_HV.a", true};

static const wchar_t *const WIN32_OPTIONS[WIN32_OPTION_COUNT] = {L" -a", L" -aa", L" -c", L" -f", L" -w"};
static const wchar_t *const WIN64_OPTIONS[WIN64_OPTION_COUNT] = {L" -f", L" -d", L" -o", L" -p", L" -l", L" -s"};

ToolChoice ToolForPage(int pageIndex) { return pageIndex == 0 ? WIN32_TOOL : WIN64_TOOL; }

std::wstring OptionText(int pageIndex, const bool *ticked) {
  const wchar_t *const *texts = pageIndex == 0 ? WIN32_OPTIONS : WIN64_OPTIONS;
  int count = pageIndex == 0 ? WIN32_OPTION_COUNT : WIN64_OPTION_COUNT;
  std::wstring text;
  for (int i = 0; i < count; i++)
    if (ticked[i]) text += texts[i];
  return text;
}

// '/' counts as a folder separator as well: Windows accepts it in paths, and
// D:/libs.x/noext must not lose its last component to the '.' of a folder.
static const wchar_t PATH_STOPS[] = L"\\/:";

std::wstring OutputName(const std::wstring &input, const wchar_t *suffix) {
  size_t dot = input.rfind(L'.');
  size_t stop = input.find_last_of(PATH_STOPS);
  if (dot != std::wstring::npos && (stop == std::wstring::npos || dot > stop)) return input.substr(0, dot) + suffix;
  return input + suffix;
}

std::wstring FolderPart(const std::wstring &path) {
  size_t at = path.find_last_of(PATH_STOPS);
  if (at == std::wstring::npos) return std::wstring();
  return path.substr(0, at + 1);
}

std::wstring NameNotOption(const std::wstring &name) {
  if (!name.empty() && name[0] == L'-') return L".\\" + name;
  std::wstring safe = name;
  for (size_t i = 0; i < safe.size() && safe[i] == L'/'; i++) safe[i] = L'\\';
  return safe;
}

std::wstring NameForTool(const ToolChoice &tool, const std::wstring &input) {
  return tool.endsOptions ? input : NameNotOption(input);
}

std::wstring CommandLine(const ToolChoice &tool, const std::wstring &options, const std::wstring &output,
                         const std::wstring &input) {
  std::wstring line = tool.tool + options;
  if (tool.endsOptions) line += L" --";
  return line + L" \"" + output + L"\" \"" + input + L"\"";
}

std::wstring FullPathName(const std::wstring &name) {
  DWORD size = GetFullPathNameW(name.c_str(), 0, NULL, NULL);
  if (size == 0) return name;
  std::vector<wchar_t> full(size);
  DWORD n = GetFullPathNameW(name.c_str(), size, full.data(), NULL);
  if (n == 0 || n >= size) return name;
  return std::wstring(full.data(), n);
}

// ---- tool lookup ---------------------------------------------------------

// A link counts by what it points to: it is opened, which follows it.
bool IsExistingFile(const std::wstring &path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, NULL);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool isFile = GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(h);
  return isFile;
}

// Only "X:\..." and "\\server\..." name a folder independently of the
// current directory and the current drive.
static bool IsAbsoluteFolder(const std::wstring &dir) {
  if (dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/')) return true;
  return dir.size() >= 2 && (dir[0] == L'\\' || dir[0] == L'/') && (dir[1] == L'\\' || dir[1] == L'/');
}

static std::wstring Join(const std::wstring &dir, const wchar_t *name) {
  if (dir.empty() || dir[dir.size() - 1] == L'\\' || dir[dir.size() - 1] == L'/') return dir + name;
  return dir + L'\\' + name;
}

static std::wstring SystemFolder(UINT(WINAPI *query)(LPWSTR, UINT)) {
  wchar_t dir[MAX_PATH];
  UINT n = query(dir, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(dir, n) : std::wstring();
}

static std::vector<std::wstring> PathFolders() {
  std::vector<std::wstring> folders;
  DWORD size = GetEnvironmentVariableW(L"PATH", NULL, 0);
  if (size == 0) return folders;
  std::vector<wchar_t> value(size);
  DWORD n = GetEnvironmentVariableW(L"PATH", value.data(), size);
  if (n == 0 || n >= size) return folders;
  std::wstring path(value.data(), n);
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring dir = path.substr(start, end - start);
    if (dir.size() >= 2 && dir[0] == L'"' && dir[dir.size() - 1] == L'"') dir = dir.substr(1, dir.size() - 2);
    folders.push_back(dir);
    start = end + 1;
  }
  return folders;
}

std::wstring FindTool(const std::wstring &ownFolder, const wchar_t *tool) {
  std::vector<std::wstring> folders;
  folders.push_back(ownFolder);
  folders.push_back(SystemFolder(GetSystemDirectoryW));
  folders.push_back(SystemFolder(GetWindowsDirectoryW));
  std::vector<std::wstring> path = PathFolders();
  folders.insert(folders.end(), path.begin(), path.end());

  for (size_t i = 0; i < folders.size(); i++) {
    if (!IsAbsoluteFolder(folders[i])) continue;
    std::wstring candidate = Join(folders[i], tool);
    if (IsExistingFile(candidate)) return candidate;
  }
  return std::wstring();
}

std::wstring SystemErrorText(DWORD code) {
  wchar_t *text = NULL;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           NULL, code, 0, (LPWSTR)&text, 0, NULL);
  std::wstring message = n && text ? std::wstring(text, n) : L"error " + std::to_wstring(code);
  if (text) LocalFree(text);
  while (!message.empty() && (unsigned)message.back() <= L' ') message.pop_back();
  return message;
}

// ---- the runner ----------------------------------------------------------

ToolSession::ToolSession(ToolRunnerHost &host, const std::wstring &ownFolder, const PipeApi &api)
    : host(host), ownFolder(ownFolder), api(api), readEnd(NULL), writeEnd(NULL) {
  ZeroMemory(&startup, sizeof startup);
  ZeroMemory(&process, sizeof process);
}

ToolSession::~ToolSession() {
  if (readEnd) CloseHandle(readEnd);
  if (writeEnd) CloseHandle(writeEnd);
}

// Both ends are inheritable; the child gets the write end as its standard
// output and standard error, no standard input, and a hidden window.
bool ToolSession::Open() {
  SECURITY_ATTRIBUTES attributes;
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = NULL;
  attributes.bInheritHandle = TRUE;
  if (!api.createPipe(&readEnd, &writeEnd, &attributes, 0)) {
    readEnd = writeEnd = NULL;
    host.AppendLog(L"[Error] CreatePipe failed.\r\n");
    host.AppendSeparator();
    return false;
  }
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = NULL;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  ZeroMemory(&process, sizeof process);
  return true;
}

// The command line keeps the bare tool name as its first token; the program
// actually started is the one FindTool chose.  On failure the thread's last
// error says why (ERROR_FILE_NOT_FOUND for a tool found nowhere).
bool ToolSession::Start(const wchar_t *tool, const std::wstring &commandLine) {
  std::wstring program = FindTool(ownFolder, tool);
  if (program.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  return CreateProcessW(program.c_str(), line.data(), NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process) != 0;
}

// Bytes waiting in the pipe; 0 after a logged failure.
DWORD ToolSession::Poll() {
  DWORD peeked = 0;
  if (!api.peekNamedPipe(readEnd, buffer, CHUNK, &peeked, NULL, NULL)) {
    host.AppendLog(L"[Error] PeekNamedPipe failed.\r\n");
    host.AppendSeparator();
    return 0;
  }
  return peeked;
}

// One read of at most CHUNK bytes, shown as text of the ANSI code page.  It
// goes through "%s" so that a '%' in the tool's output stays as it is.
// Answers the number of bytes read.
DWORD ToolSession::CopyPiece() {
  DWORD count = 0;
  if (!api.readFile(readEnd, buffer, CHUNK, &count, NULL)) {
    host.AppendLog(L"[Error] ReadFile failed.\r");
    host.AppendSeparator();
    count = 0;
  }
  buffer[count] = '\0';
  int length = MultiByteToWideChar(CP_ACP, 0, buffer, -1, NULL, 0);
  std::vector<wchar_t> text(length > 0 ? length : 1, L'\0');
  if (length > 0) MultiByteToWideChar(CP_ACP, 0, buffer, -1, text.data(), length);
  host.AppendLog(L"%s", text.data());
  return count;
}

// After the child has ended, whatever it wrote after the last empty peek is
// still in the pipe; taking it now keeps it out of the next file's block.
// A failed read is tried again once; a second failure in a row gives up, so
// a pipe that cannot be read never holds the window in this loop.
void ToolSession::Drain() {
  int failures = 0;
  while (failures < 2 && Poll() > 0) failures = CopyPiece() > 0 ? 0 : failures + 1;
}

bool ToolSession::Run(const wchar_t *tool, const std::wstring &commandLine, const std::wstring &outputName) {
  host.AppendLog(L"Command> %s\r\n", commandLine.c_str());
  if (!Start(tool, commandLine)) {
    DWORD error = GetLastError();
    host.AppendLog(L"[Error] CreateProcess failed.\r\n");
    host.AppendFailure(L"Failed> %s\r\n", SystemErrorText(error).c_str());
    host.AppendSeparator();
    return false;
  }
  for (;;) {
    if (Poll() > 0)
      CopyPiece();
    else if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0)
      break;
    else
      MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, POLL_WAIT_MS, QS_ALLINPUT);
    host.ProcessMessages();
  }
  Drain();
  DWORD code = 0;
  bool exited = GetExitCodeProcess(process.hProcess, &code) != 0;
  DWORD error = GetLastError();
  host.AppendLog(L"\r\n");
  if (exited && code == 0)
    host.AppendLog(L"Output> %s\r\n", outputName.c_str());
  else if (exited)
    host.AppendFailure(L"Failed> exit code %s\r\n", std::to_wstring(code).c_str());
  else
    host.AppendFailure(L"Failed> %s\r\n", SystemErrorText(error).c_str());
  host.AppendSeparator();
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return exited && code == 0;
}
