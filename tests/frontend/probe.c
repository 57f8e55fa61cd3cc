/* Reads the Stubsmith window from another process, the way a user's tools
   would: finds the top-level window by its caption (waiting for it to
   appear), then prints one line per control with its class, its place and
   size in its parent's client area, whether it is visible, and its text, as
   WM_GETTEXT gives it.  Then, for every visible check box, its place on the
   screen and the count of dark pixels ("ink", luminance below 128) that its
   caption leaves when drawn in the window's option font, regular and bold,
   black on the button face: the reference for a screenshot of it.  Then the
   control with the keyboard focus, as "focus CLASS X,Y "TEXT"" (the text of
   buttons only: an edit's is what was typed).  The rich edit's text is
   printed last, between "log:" and "end log".

     probe CAPTION                 the report
     probe --size WxH CAPTION      sizes the window's client area to W x H
                                   (the window may refuse to go below its
                                   smallest size), then the report
     probe --trail N CAPTION       prints "ready", then a focus line for the
                                   focus at that moment and for every change of
                                   it, until N changes or 60 seconds
     probe --clipboard             the text on the clipboard, then "end clipboard"

   Exit code 0, or 1 when no such window appears within 20 seconds. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

static HWND form;
static HWND log_window;

/* Dark pixels of text drawn in Tahoma -11 (at the screen's resolution) of
   the given weight, black on the button face; an '&' underlines the letter
   after it, as on a button. */
static int ink(const wchar_t *text, int weight) {
  HDC screen = GetDC(NULL);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO bi;
  ZeroMemory(&bi, sizeof bi);
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 128;
  bi.bmiHeader.biHeight = -32;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  DWORD *bits;
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, (void **)&bits, NULL, 0);
  HGDIOBJ old_bmp = SelectObject(dc, bmp);
  LOGFONTW lf = {0};
  lf.lfHeight = MulDiv(-11, dpi, 96);
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpyW(lf.lfFaceName, L"Tahoma");
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old_font = SelectObject(dc, font);
  RECT all = {0, 0, 128, 32};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  RECT place = {4, 4, 128, 32};
  DrawTextW(dc, text, -1, &place, DT_SINGLELINE);
  GdiFlush();
  int n = 0;
  for (int i = 0; i < 128 * 32; i++) {
    DWORD p = bits[i];
    int lum = (299 * ((p >> 16) & 255) + 587 * ((p >> 8) & 255) + 114 * (p & 255)) / 1000;
    n += lum < 128;
  }
  SelectObject(dc, old_font);
  SelectObject(dc, old_bmp);
  DeleteObject(font);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(NULL, screen);
  return n;
}

static BOOL CALLBACK print_check_box(HWND w, LPARAM unused) {
  wchar_t cls[64], text[64];
  RECT r;
  GetClassNameW(w, cls, 64);
  if (_wcsicmp(cls, L"Button") || (GetWindowLongW(w, GWL_STYLE) & BS_TYPEMASK) != BS_AUTOCHECKBOX ||
      !IsWindowVisible(w))
    return TRUE;
  GetWindowTextW(w, text, 64);
  GetWindowRect(w, &r);
  printf("check \"%ls\" at %ld,%ld %ldx%ld ink regular %d bold %d\n", text, r.left, r.top, r.right - r.left,
         r.bottom - r.top, ink(text, FW_NORMAL), ink(text, FW_BOLD));
  return TRUE;
}

static void print_text(HWND w) {
  static wchar_t text[1 << 16];
  DWORD_PTR n = 0;
  text[0] = 0;
  SendMessageTimeoutW(w, WM_GETTEXT, sizeof text / sizeof text[0], (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &n);
  printf("%ls", text);
}

static BOOL CALLBACK print_child(HWND w, LPARAM unused) {
  wchar_t cls[64];
  RECT r;
  GetClassNameW(w, cls, 64);
  GetWindowRect(w, &r);
  MapWindowPoints(NULL, GetParent(w), (POINT *)&r, 2);
  if (!_wcsicmp(cls, L"RICHEDIT50W")) log_window = w;
  printf("%ls %ld,%ld %ldx%ld %s\"", cls, r.left, r.top, r.right - r.left, r.bottom - r.top,
         IsWindowVisible(w) ? "visible" : "hidden");
  if (w != log_window) print_text(w);
  printf("\"\n");
  return TRUE;
}

/* The focus of the window's thread, from another process. */
static HWND focus_of(HWND w) {
  GUITHREADINFO info;
  ZeroMemory(&info, sizeof info);
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(w, NULL), &info)) return NULL;
  return info.hwndFocus;
}

static void print_focus(HWND w) {
  wchar_t cls[64];
  RECT r;
  if (!w) {
    printf("focus none\n");
    return;
  }
  GetClassNameW(w, cls, 64);
  GetWindowRect(w, &r);
  MapWindowPoints(NULL, GetParent(w), (POINT *)&r, 2);
  printf("focus %ls %ld,%ld \"", cls, r.left, r.top);
  if (!_wcsicmp(cls, L"Button")) print_text(w);
  printf("\"\n");
  fflush(stdout);
}

static int trail(int changes) {
  HWND last = focus_of(form);
  printf("ready\n");
  print_focus(last);
  DWORD start = GetTickCount();
  while (changes > 0 && GetTickCount() - start < 60000) {
    HWND now = focus_of(form);
    if (now != last) {
      print_focus(now);
      last = now;
      changes--;
    }
    Sleep(10);
  }
  return changes > 0;
}

static void size_client(const wchar_t *size) {
  int w = 0, h = 0;
  if (swscanf(size, L"%dx%d", &w, &h) != 2) return;
  RECT r = {0, 0, w, h};
  AdjustWindowRectEx(&r, GetWindowLongW(form, GWL_STYLE), FALSE, GetWindowLongW(form, GWL_EXSTYLE));
  SetWindowPos(form, NULL, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

static HWND find_form(const wchar_t *caption) {
  for (int i = 0; i < 200; i++) {
    HWND w = FindWindowW(NULL, caption);
    if (w) return w;
    Sleep(100);
  }
  return NULL;
}

static int print_clipboard(void) {
  if (!OpenClipboard(NULL)) return 1;
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  if (h) {
    printf("%ls", (const wchar_t *)GlobalLock(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  printf("\nend clipboard\n");
  return 0;
}

int wmain(int argc, wchar_t **argv) {
  if (argc == 2 && !wcscmp(argv[1], L"--clipboard")) return print_clipboard();
  const wchar_t *size = NULL;
  int changes = -1;
  if (argc == 4 && !wcscmp(argv[1], L"--size")) size = argv[2];
  if (argc == 4 && !wcscmp(argv[1], L"--trail")) changes = _wtoi(argv[2]);
  if (argc != 2 && !size && changes < 0) return 2;
  const wchar_t *caption = argv[argc - 1];
  form = find_form(caption);
  if (!form) {
    fprintf(stderr, "probe: no window \"%ls\"\n", caption);
    return 1;
  }
  if (changes >= 0) return trail(changes);
  if (size) size_client(size);
  Sleep(500);

  RECT client;
  POINT origin = {0, 0};
  GetClientRect(form, &client);
  ClientToScreen(form, &origin);
  printf("caption \"");
  print_text(form);
  printf("\"\nclient %ldx%ld at %ld,%ld\n", client.right, client.bottom, origin.x, origin.y);
  EnumChildWindows(form, print_child, 0);
  EnumChildWindows(form, print_check_box, 0);
  print_focus(focus_of(form));
  if (log_window) {
    printf("log:\n");
    print_text(log_window);
    printf("\nend log\n");
  }
  fflush(stdout);
  return 0;
}
