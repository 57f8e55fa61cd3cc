// Scratch folders and the fake tool's record, shared by the import tests.
//
// The test program sits in a folder of its own together with two copies of
// the fake tool, arcstub.exe and dllport32.exe, so the tool lookup, which
// looks in the running program's folder first, finds them there.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

// A new empty folder under the temporary folder, with a trailing backslash.
inline std::wstring ScratchFolder(const wchar_t *name) {
  static int serial;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring dir = std::wstring(temp) + L"import-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                     std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++serial) + L"-" + name + L"\\";
  CreateDirectoryW(dir.c_str(), NULL);
  return dir;
}

// The folder of this test program, with its trailing backslash.
inline std::wstring OwnFolder() {
  std::vector<wchar_t> name(32768);
  DWORD n = GetModuleFileNameW(NULL, name.data(), (DWORD)name.size());
  std::wstring path(name.data(), n);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

inline void Touch(const std::wstring &path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

// Points the fake tool's record at a fresh file and reads it back: one line
// per started tool, "<its own path>|<its command line>".
class ToolRecord {
public:
  ToolRecord() {
    path = ScratchFolder(L"record") + L"record.txt";
    DeleteFileW(path.c_str());
    SetEnvironmentVariableW(L"FAKE_TOOL_RECORD", path.c_str());
  }
  ~ToolRecord() { SetEnvironmentVariableW(L"FAKE_TOOL_RECORD", NULL); }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return lines;
    std::string text;
    char chunk[4096];
    DWORD n;
    while (ReadFile(h, chunk, sizeof chunk, &n, NULL) && n > 0) text.append(chunk, n);
    CloseHandle(h);
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  // The command lines alone.
  std::vector<std::string> CommandLines() const {
    std::vector<std::string> lines = Lines();
    for (std::string &line : lines) line = line.substr(line.find('|') + 1);
    return lines;
  }

private:
  std::wstring path;
};

inline std::string Narrow(const std::wstring &text) {
  std::string out;
  for (wchar_t c : text) out += (char)c;
  return out;
}
