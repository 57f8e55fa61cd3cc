/* Reads the Stubsmith window from another process, the way a user's tools
   would: finds the top-level window by its caption (waiting for it to
   appear), then prints one line per control with its class, its place and
   size in its parent's client area, whether it is visible, and its text, as
   WM_GETTEXT gives it.  Then, for every visible check box, its place on the
   screen and the count of dark pixels ("ink", luminance below 128) that its
   caption leaves when drawn in the window's option font, regular and bold,
   black on the button face: the reference for a screenshot of it.  The rich
   edit's text is printed last, between "log:" and "end log".

     probe CAPTION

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

static HWND find_form(const wchar_t *caption) {
  for (int i = 0; i < 200; i++) {
    HWND w = FindWindowW(NULL, caption);
    if (w) return w;
    Sleep(100);
  }
  return NULL;
}

int wmain(int argc, wchar_t **argv) {
  if (argc < 2) return 2;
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
  printf("\"\nclient %ldx%ld at %ld,%ld\n", client.right, client.bottom, origin.x, origin.y);
  EnumChildWindows(form, print_child, 0);
  EnumChildWindows(form, print_check_box, 0);
  if (log_window) {
    printf("log:\n");
    print_text(log_window);
    printf("\nend log\n");
  }
  fflush(stdout);
  return 0;
}
