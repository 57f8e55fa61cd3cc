/* Reads the Stubsmith window from another process, the way a user's tools
   would: finds the top-level window by its caption (waiting for it to
   appear), then prints one line per control with its class, its place and
   size in its parent's client area, whether it is visible, and its text, as WM_GETTEXT
   gives it.  The rich edit's text is printed last, between "log:" and
   "end log".

     probe CAPTION

   Exit code 0, or 1 when no such window appears within 20 seconds. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

static HWND form;
static HWND log_window;

static void print_text(HWND w) {
  static wchar_t text[1 << 16];
  DWORD_PTR n = 0;
  text[0] = 0;
  SendMessageTimeoutW(w, WM_GETTEXT, sizeof text / sizeof text[0], (LPARAM)text,
                      SMTO_ABORTIFHUNG, 5000, &n);
  printf("%ls", text);
}

static BOOL CALLBACK print_child(HWND w, LPARAM unused) {
  wchar_t cls[64];
  RECT r;
  GetClassNameW(w, cls, 64);
  GetWindowRect(w, &r);
  MapWindowPoints(NULL, GetParent(w), (POINT *)&r, 2);
  if (!_wcsicmp(cls, L"RICHEDIT50W"))
    log_window = w;
  printf("%ls %ld,%ld %ldx%ld %s\"", cls, r.left, r.top, r.right - r.left,
         r.bottom - r.top, IsWindowVisible(w) ? "visible" : "hidden");
  if (w != log_window)
    print_text(w);
  printf("\"\n");
  return TRUE;
}

static HWND find_form(const wchar_t *caption) {
  for (int i = 0; i < 200; i++) {
    HWND w = FindWindowW(NULL, caption);
    if (w)
      return w;
    Sleep(100);
  }
  return NULL;
}

int wmain(int argc, wchar_t **argv) {
  if (argc < 2)
    return 2;
  form = find_form(argv[1]);
  if (!form) {
    fprintf(stderr, "probe: no window \"%ls\"\n", argv[1]);
    return 1;
  }
  Sleep(500);

  RECT client;
  POINT origin = {0, 0};
  GetClientRect(form, &client);
  ClientToScreen(form, &origin);
  printf("caption \"");
  print_text(form);
  printf("\"\nclient %ldx%ld at %ld,%ld\n", client.right, client.bottom,
         origin.x, origin.y);
  EnumChildWindows(form, print_child, 0);
  if (log_window) {
    printf("log:\n");
    print_text(log_window);
    printf("\nend log\n");
  }
  fflush(stdout);
  return 0;
}
