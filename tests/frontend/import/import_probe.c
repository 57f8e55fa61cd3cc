/* import_probe: drives a running Stubsmith window from another process, the
 * way a user would, and prints what its log then shows.
 *
 *   import_probe --check          exits 0 at once (can Wine run us at all?)
 *   import_probe TEXT TAB         waits for the window, types TEXT into the
 *                                 source edit, selects tab TAB (0 or 1),
 *                                 presses "Import Library", prints the log
 *                                 as UTF-8 with one LF per line, and closes
 *                                 the window.
 *
 * The window is found by the start of its caption, its controls by their
 * window classes.  BM_CLICK is sent, not posted, so it returns only when the
 * import has finished. */
#include <windows.h>
#include <commctrl.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

struct controls {
  HWND edit, tab, button, log;
};

static BOOL CALLBACK find_main(HWND hwnd, LPARAM found) {
  wchar_t caption[256];
  DWORD pid;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != GetCurrentProcessId() && GetWindowTextW(hwnd, caption, 256) && wcsncmp(caption, L"Stubsmith ", 10) == 0) {
    *(HWND *)found = hwnd;
    return FALSE;
  }
  return TRUE;
}

static BOOL CALLBACK find_control(HWND hwnd, LPARAM param) {
  struct controls *c = (struct controls *)param;
  wchar_t cls[64], text[64];
  GetClassNameW(hwnd, cls, 64);
  GetWindowTextW(hwnd, text, 64);
  if (!lstrcmpiW(cls, L"Edit")) {
    if (!c->edit) c->edit = hwnd;  // the source list: the first edit made, before the tabs' own
  } else if (!lstrcmpiW(cls, WC_TABCONTROLW))
    c->tab = hwnd;
  else if (!lstrcmpiW(cls, L"RICHEDIT50W"))
    c->log = hwnd;
  else if (!lstrcmpiW(cls, L"Button") && !wcscmp(text, L"&Import Library"))
    c->button = hwnd;
  return TRUE;
}

static void print_utf8(const wchar_t *text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  _setmode(_fileno(stdout), _O_BINARY);
  char *bytes = malloc(n);
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, n, NULL, NULL);
  for (char *p = bytes; *p; p++) {
    if (*p == '\r') {
      putchar('\n');
      if (p[1] == '\n') p++;
    } else
      putchar(*p);
  }
  free(bytes);
}

int wmain(int argc, wchar_t **argv) {
  HWND main = NULL;
  struct controls c = {0};
  DWORD_PTR result;
  int i;

  if (argc == 2 && !wcscmp(argv[1], L"--check")) return 0;
  if (argc != 3) {
    fputs("usage: import_probe TEXT TAB\n", stderr);
    return 2;
  }
  for (i = 0; i < 600 && !main; i++) {
    EnumWindows(find_main, (LPARAM)&main);
    if (!main) Sleep(100);
  }
  if (!main) {
    fputs("import_probe: no Stubsmith window\n", stderr);
    return 1;
  }
  EnumChildWindows(main, find_control, (LPARAM)&c);
  if (!c.edit || !c.tab || !c.button || !c.log) {
    fputs("import_probe: controls not found\n", stderr);
    return 1;
  }
  SendMessageW(c.edit, WM_SETTEXT, 0, (LPARAM)argv[1]);
  SendMessageW(c.tab, TCM_SETCURSEL, _wtoi(argv[2]), 0);
  if (!SendMessageTimeoutW(c.button, BM_CLICK, 0, 0, SMTO_NORMAL, 120000, &result)) {
    fputs("import_probe: the import did not finish\n", stderr);
    return 1;
  }
  int length = (int)SendMessageW(c.log, WM_GETTEXTLENGTH, 0, 0);
  wchar_t *text = calloc(length + 1, sizeof *text);
  SendMessageW(c.log, WM_GETTEXT, length + 1, (LPARAM)text);
  print_utf8(text);
  PostMessageW(main, WM_CLOSE, 0, 0);
  return 0;
}
