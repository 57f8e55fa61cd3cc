// The guards of the output on POSIX systems: what an interruption or a
// crash undoes before the process ends (osfile.h: os_guard_remove,
// os_guard_restore, os_on_input_lost).
//
// SIGINT, SIGTERM and SIGHUP undo the guarded output and end the process as
// their default action does.  A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) undoes it as well, so that no temporary outlives the run, then
// ends as it would have; a SIGBUS that the kernel raises on a mapped input
// cut short under the run is the input's fault and ends the run with its
// line and exit code 2.  The handlers use async-signal-safe calls alone.
#ifndef _WIN32
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "osfile.h"

namespace {

// The guarded output, read by the handler.  `what` is published last and
// taken back first: the handler sees either nothing or a complete record.
enum { GUARD_NONE, GUARD_REMOVE, GUARD_RESTORE };
std::atomic<int> guard_what{GUARD_NONE};
int guard_fd = -1;
const char *guard_path = nullptr;
const char *guard_bytes = nullptr;
size_t guard_len = 0;
off_t guard_size = 0;

const int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Undoes the guarded output, with async-signal-safe calls only: unlink,
// pwrite, ftruncate.
void undo_guarded() {
  switch (guard_what.exchange(GUARD_NONE)) {
  case GUARD_REMOVE: unlink(guard_path); break;
  case GUARD_RESTORE: {
    size_t done = 0;
    while (done < guard_len) {
      ssize_t w = pwrite(guard_fd, guard_bytes + done, guard_len - done, static_cast<off_t>(done));
      if (w <= 0 && errno != EINTR) break;
      if (w > 0) done += static_cast<size_t>(w);
    }
    ftruncate(guard_fd, guard_size);
    break;
  }
  default: break;
  }
}

// Async-signal-safe calls only: the undo, sigaction, raise.
extern "C" void on_interrupt(int sig) {
  int saved = errno;
  undo_guarded();
  // The default action, once this handler returns and the signal is
  // unblocked: the process ends with the signal's own status.
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
  errno = saved;
}

void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  for (int sig : guarded_signals) sigaddset(&sa.sa_mask, sig);
  for (int sig : guarded_signals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

// A crash: a fault of the process's own (SIGSEGV, SIGBUS, SIGFPE, SIGILL)
// or an abort.  The handler undoes the guarded output too, then gives the
// signal back to the action met when it was installed: the default one
// ends the process with the signal's status and its core, a sanitizer's
// reports the fault.
const int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction crash_before[sizeof crash_signals / sizeof crash_signals[0]];

// The line of a mapped input cut short under the run, and where the input
// lies (os_on_input_lost).
const char *bus_line = nullptr;
size_t bus_len = 0;
uintptr_t input_from = 0, input_to = 0;

// Async-signal-safe calls only: write, the undo, sigaction, raise.
extern "C" void on_crash(int sig, siginfo_t *info, void *) {
  int saved = errno;
  uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  if (sig == SIGBUS && bus_line && info->si_code > 0 && at >= input_from && at < input_to) {
    // A page of the mapped input beyond the file's present end: the line,
    // the undo, and the run's failure.  The one end of the process outside
    // main: a fault's handler cannot unwind to the recovery point, and
    // _exit is async-signal-safe where exit is not.
    ssize_t w = write(2, bus_line, bus_len);
    (void)w;
    undo_guarded();
    _exit(2);
  }
  undo_guarded();
  // A fault comes again as the instruction runs again, an abort as the
  // signal raised here is unblocked; either way the earlier action takes it.
  for (size_t i = 0; i < sizeof crash_signals / sizeof crash_signals[0]; i++) {
    if (crash_signals[i] != sig) continue;
    if (crash_before[i].sa_handler == SIG_IGN) crash_before[i].sa_handler = SIG_DFL;
    sigaction(sig, &crash_before[i], nullptr);
  }
  raise(sig);
  errno = saved;
}

// An alternate stack, so that the handler runs after the stack itself
// overflowed; one that a sanitizer set up already is kept.
void take_alternate_stack() {
  static char stack[64 * 1024];
  stack_t old;
  if (sigaltstack(nullptr, &old) != 0 || !(old.ss_flags & SS_DISABLE)) return;
  stack_t ss;
  memset(&ss, 0, sizeof ss);
  ss.ss_sp = stack;
  ss.ss_size = sizeof stack;
  sigaltstack(&ss, nullptr);
}

void install_crash_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  take_alternate_stack();
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_crash;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : guarded_signals) sigaddset(&sa.sa_mask, sig);  // one undo at a time
  for (size_t i = 0; i < sizeof crash_signals / sizeof crash_signals[0]; i++)
    sigaction(crash_signals[i], &sa, &crash_before[i]);
}

}  // namespace

void os_guard_remove(FILE *fp, const char *path) {
  install_handlers();
  install_crash_handlers();
  guard_what.store(GUARD_NONE);
  guard_fd = fp ? fileno(fp) : -1;
  guard_path = path;
  guard_what.store(GUARD_REMOVE);
}

void os_guard_restore(FILE *fp, const char *bytes, size_t n, int64_t size) {
  install_handlers();
  install_crash_handlers();
  guard_what.store(GUARD_NONE);
  guard_fd = fileno(fp);
  guard_bytes = bytes;
  guard_len = bytes ? n : 0;
  guard_size = static_cast<off_t>(size);
  guard_what.store(GUARD_RESTORE);
}

void os_guard_clear() { guard_what.store(GUARD_NONE); }

void os_on_input_lost(const char *line, const void *bytes, uint64_t size) {
  bus_line = line;
  bus_len = strlen(line);
  input_from = reinterpret_cast<uintptr_t>(bytes);
  input_to = input_from + static_cast<uintptr_t>(size);
  install_crash_handlers();
}

void os_hold_interrupts(bool hold) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : guarded_signals) sigaddset(&set, sig);
  sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

#endif  // !_WIN32
