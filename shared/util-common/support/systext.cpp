// The process's text at its edges (see systext.h).
#include "systext.h"

#include <cstdarg>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <shellapi.h>

// UTF-8 to UTF-16.  Bytes that are not UTF-8 become U+FFFD.
std::wstring widen(const char *s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s, -1, &w[0], n);
  w.resize(static_cast<size_t>(n - 1));
  return w;
}

// UTF-16 to the given code page (CP_UTF8 or CP_ACP).
std::string narrow(const wchar_t *w, int wlen, unsigned cp) {
  int n = WideCharToMultiByte(cp, 0, w, wlen, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(cp, 0, w, wlen, &s[0], n, nullptr, nullptr);
  return s;
}

void os_utf8_args(int *argc, char ***argv) {
  int n = 0;
  wchar_t **wargv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wargv) return;  // keep the runtime's
  // Kept for the whole process, as argv is.
  static std::vector<std::string> args;
  static std::vector<char *> pointers;
  for (int i = 0; i < n; i++) args.push_back(narrow(wargv[i], -1, CP_UTF8));
  LocalFree(wargv);
  for (std::string &a : args) pointers.push_back(&a[0]);
  pointers.push_back(nullptr);
  *argc = n;
  *argv = pointers.data();
}

static bool write_converted(FILE *stream, const char *text, size_t len) {
  int wn = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(len), nullptr, 0);
  std::wstring w(static_cast<size_t>(wn > 0 ? wn : 0), L'\0');
  if (wn > 0) MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(len), &w[0], wn);

  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode;
  if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
    // What the stream holds goes out first, so that the order is kept.
    fflush(stream);
    std::wstring crlf;  // the console wants the line ends that text mode adds
    for (wchar_t c : w) {
      if (c == L'\n') crlf += L'\r';
      crlf += c;
    }
    DWORD written = 0;
    return WriteConsoleW(h, crlf.data(), static_cast<DWORD>(crlf.size()), &written, nullptr) && written == crlf.size();
  }
  std::string ansi = narrow(w.data(), static_cast<int>(w.size()), CP_ACP);
  return fwrite(ansi.data(), 1, ansi.size(), stream) == ansi.size();
}

bool os_write_text(FILE *stream, const char *text, size_t len) {
  if (len == 0) return true;
  try {
    return write_converted(stream, text, len);
  } catch (const std::bad_alloc &) {
    // No room to convert (the message may be the out-of-memory one):
    // the bytes as they are beat no message.
    return fwrite(text, 1, len, stream) == len;
  }
}

#else  // POSIX

void os_utf8_args(int *, char ***) {}

bool os_write_text(FILE *stream, const char *text, size_t len) { return fwrite(text, 1, len, stream) == len; }
#endif

void os_fprintf(FILE *stream, const char *fmt, ...) {
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  char *big = nullptr;
  if (static_cast<size_t>(n) >= sizeof small) {
    // A long path: from the plain allocator; without room, the message cut
    // short beats none.
    big = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
    if (big) {
      va_start(ap, fmt);
      vsnprintf(big, static_cast<size_t>(n) + 1, fmt, ap);
      va_end(ap);
    } else {
      n = sizeof small - 1;
    }
  }
  os_write_text(stream, big ? big : small, static_cast<size_t>(n));
  fflush(stream);
  free(big);
}
