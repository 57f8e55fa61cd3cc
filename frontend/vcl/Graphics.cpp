// Colours, brushes, screen scaling and fonts of the window layer.
#include "Graphics.h"

#include <map>

// Turns colours into GDI values and brushes, and builds fonts lazily at the screen's scale. A font
// setter drops the cached handle through Changed, and the next Handle call builds another using
// the shared screenDpi.
COLORREF ColorToRGB(TColor Color) {
  if (Color & clSystemColor) return GetSysColor(Color & 0xFF);
  return (COLORREF)Color;
}

HBRUSH ColorBrush(TColor Color) {
  if (Color & clSystemColor) return GetSysColorBrush(Color & 0xFF);
  static std::map<TColor, HBRUSH> brushes;
  // A new entry starts null, so a brush is created on first use, and a failed creation is tried
  // again next time.
  HBRUSH &b = brushes[Color];
  if (!b) b = CreateSolidBrush((COLORREF)Color);
  return b;
}

static int screenDpi;

int ScreenPixelsPerInch() {
  if (!screenDpi) {
    HDC dc = GetDC(nullptr);
    screenDpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    if (screenDpi <= 0) screenDpi = 96;
  }
  return screenDpi;
}

// Zero makes the next read query the system again.
void SetScreenPixelsPerInch(int Dpi) { screenDpi = Dpi; }

int ScaleToScreen(int Pixels) { return MulDiv(Pixels, ScreenPixelsPerInch(), 96); }

TFont::TFont()
    : FName(L"Tahoma"), FHeight(-11), FBold(false), FColor(clWindowText), FCharset(DEFAULT_CHARSET), FHandle(nullptr) {}

TFont::~TFont() {
  if (FHandle) DeleteObject(FHandle);
}

void TFont::Changed() {
  if (FHandle) DeleteObject(FHandle);
  // Cleared before OnChange, so a handler calling Handle gets a font with the new settings.
  FHandle = nullptr;
  if (OnChange) OnChange();
}

void TFont::SetBold(bool Bold) {
  FBold = Bold;
  Changed();
}
void TFont::SetColor(TColor Color) {
  FColor = Color;
  Changed();
}
void TFont::SetCharset(BYTE Charset) {
  FCharset = Charset;
  Changed();
}

HFONT TFont::Handle() {
  if (!FHandle) {
    LOGFONTW lf = {};
    // At 120 dpi, -11 becomes -14.
    lf.lfHeight = ScaleToScreen(FHeight);
    lf.lfWeight = FBold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = FCharset;
    lf.lfQuality = DEFAULT_QUALITY;
    lstrcpynW(lf.lfFaceName, FName.c_str(), LF_FACESIZE);
    FHandle = CreateFontIndirectW(&lf);
  }
  return FHandle;
}
