// The guards of the output on Windows: what an interruption or a crash
// undoes before the process ends (osfile.h: os_guard_remove,
// os_guard_restore, os_on_input_lost).
//
// A console's Ctrl+C, Ctrl+Break or close undoes the guarded output and
// ends the process as an interrupted program ends.  A crash (an exception
// that nothing handles, or abort) undoes it as well, so that no temporary
// outlives the run, then ends as it would have.
#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include "osfile.h"
#include "osfile_sys.h"
#include "systext.h"

namespace {

// The guarded output, read by the handlers, the console's on a thread of
// its own.  `what` is published last and taken back first.
enum { GUARD_NONE, GUARD_REMOVE, GUARD_RESTORE };
std::atomic<int> guard_what{GUARD_NONE};
HANDLE guard_handle = INVALID_HANDLE_VALUE;
std::wstring guard_path;
const char *guard_bytes = nullptr;
size_t guard_len = 0;
int64_t guard_size = 0;
HANDLE main_thread = nullptr;  // the thread that writes the output
CRITICAL_SECTION hold_lock;

// Undoes the guarded output with system calls alone, no heap (a stopped
// thread may hold its lock).  From another thread (the console's handler)
// the thread that writes is stopped before the file is touched through its
// handle; a temporary named by its path is deleted while it runs on.
void undo_guarded(bool from_other_thread) {
  int what = guard_what.exchange(GUARD_NONE);
  if (what == GUARD_NONE) return;
  if (what == GUARD_REMOVE && guard_handle == INVALID_HANDLE_VALUE) {
    DeleteFileW(guard_path.c_str());
    return;
  }
  if (from_other_thread && main_thread) SuspendThread(main_thread);
  if (what == GUARD_REMOVE) {
    if (!sys_delete_on_close(guard_handle) && !guard_path.empty()) DeleteFileW(guard_path.c_str());
    return;
  }
  OVERLAPPED at;
  size_t done = 0;
  while (done < guard_len) {
    memset(&at, 0, sizeof at);
    at.Offset = static_cast<DWORD>(done);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(done) >> 32);
    DWORD chunk = static_cast<DWORD>(guard_len - done < (1u << 30) ? guard_len - done : (1u << 30)), wrote = 0;
    if (!WriteFile(guard_handle, guard_bytes + done, chunk, &wrote, &at) || wrote == 0) break;
    done += wrote;
  }
  LARGE_INTEGER end;
  end.QuadPart = guard_size;
  if (SetFilePointerEx(guard_handle, end, nullptr, FILE_BEGIN)) SetEndOfFile(guard_handle);
}

// Ctrl+C, Ctrl+Break, a closed console, a logoff or a shutdown, on a thread
// of the console's own: the undo, then the process ends with the status
// Windows gives an interrupted program.
BOOL WINAPI on_console_event(DWORD) {
  EnterCriticalSection(&hold_lock);
  if (guard_what.load() == GUARD_NONE) {
    LeaveCriticalSection(&hold_lock);
    return FALSE;  // the next handler, in the end the system's
  }
  undo_guarded(true);
  // The handler runs on a thread of its own, which cannot unwind the
  // main thread to its recovery point: the process ends here.
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

// A crash: an exception that nothing handles (an access violation, an
// illegal instruction, a division by zero...), met on the thread that
// raised it.  The undo, then the filter that was there before (the
// runtime's), and in the end the system's report.  An in-page error on the
// mapped input (the file cut short, a network file gone) is the input's
// fault: its line and exit code 2.
LPTOP_LEVEL_EXCEPTION_FILTER filter_before = nullptr;
const char *lost_line = nullptr;
uintptr_t input_from = 0, input_to = 0;

// Whether the exception is an in-page error on the mapped input.
bool input_lost(const EXCEPTION_RECORD *r) {
  if (r->ExceptionCode != EXCEPTION_IN_PAGE_ERROR || !lost_line || r->NumberParameters < 2) return false;
  uintptr_t at = static_cast<uintptr_t>(r->ExceptionInformation[1]);
  return at >= input_from && at < input_to;
}

LONG WINAPI on_exception(EXCEPTION_POINTERS *e) {
  if (input_lost(e->ExceptionRecord)) {
    DWORD wrote;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), lost_line, static_cast<DWORD>(strlen(lost_line)), &wrote, nullptr);
    undo_guarded(false);
    TerminateProcess(GetCurrentProcess(), 2);
  }
  undo_guarded(false);
  return filter_before ? filter_before(e) : EXCEPTION_CONTINUE_SEARCH;
}

// abort(), which the runtime turns into SIGABRT without an exception.
extern "C" void on_abort(int sig) {
  undo_guarded(false);
  signal(sig, SIG_DFL);
  raise(sig);
}

void install_handler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  InitializeCriticalSection(&hold_lock);
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(on_console_event, TRUE);
  filter_before = SetUnhandledExceptionFilter(on_exception);
  signal(SIGABRT, on_abort);
}

HANDLE handle_of(FILE *fp) { return fp ? reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp))) : INVALID_HANDLE_VALUE; }

}  // namespace

void os_guard_remove(FILE *fp, const char *path) {
  install_handler();
  std::wstring w = path ? widen(path) : std::wstring();  // before the guard: the handler allocates nothing
  os_hold_interrupts(true);
  guard_what.store(GUARD_NONE);
  guard_handle = handle_of(fp);
  guard_path.swap(w);
  guard_what.store(GUARD_REMOVE);
  os_hold_interrupts(false);
}

void os_guard_restore(FILE *fp, const char *bytes, size_t n, int64_t size) {
  install_handler();
  os_hold_interrupts(true);
  guard_what.store(GUARD_NONE);
  guard_handle = handle_of(fp);
  guard_bytes = bytes;
  guard_len = bytes ? n : 0;
  guard_size = size;
  guard_what.store(GUARD_RESTORE);
  os_hold_interrupts(false);
}

void os_guard_clear() { guard_what.store(GUARD_NONE); }

void os_on_input_lost(const char *line, const void *bytes, uint64_t size) {
  install_handler();
  lost_line = line;
  input_from = reinterpret_cast<uintptr_t>(bytes);
  input_to = input_from + static_cast<uintptr_t>(size);
}

void os_hold_interrupts(bool hold) {
  install_handler();
  if (hold)
    EnterCriticalSection(&hold_lock);
  else
    LeaveCriticalSection(&hold_lock);
}

#endif  // _WIN32
