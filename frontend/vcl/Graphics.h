// Colours and fonts.  A TColor is 0x00BBGGRR for a plain colour, or a system
// colour index with the high bit set (clBtnFace).  A TFont describes a font
// and makes its GDI handle on demand; the control that owns it is told of
// every change so it can pass the new font on to its window.
#pragma once

#include "System.h"

typedef int TColor;

const TColor clSystemColor = (TColor)0x80000000;
const TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
const TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
const TColor clBlack = 0x000000;
const TColor clWhite = 0xFFFFFF;

COLORREF ColorToRGB(TColor Color);
// A brush of that colour, kept for the life of the program.
HBRUSH ColorBrush(TColor Color);

// Pixels at design resolution (96 dots per inch) to pixels on the screen.
int ScaleToScreen(int Pixels);
// The screen's resolution in dots per inch, as ScaleToScreen uses it: the
// system's, unless set.  Setting it changes the scale of the fonts and the
// controls made from then on, not of those that exist.
int ScreenPixelsPerInch();
void SetScreenPixelsPerInch(int Dpi);

class TFont {
public:
  TFont();
  ~TFont();
  TFont(const TFont &) = delete;
  TFont &operator=(const TFont &) = delete;

  const String &Name() const { return FName; }
  int Height() const { return FHeight; }  // negative: character height in design pixels
  bool Bold() const { return FBold; }
  TColor Color() const { return FColor; }
  BYTE Charset() const { return FCharset; }
  void SetBold(bool Bold);
  void SetColor(TColor Color);
  void SetCharset(BYTE Charset);

  HFONT Handle();
  std::function<void()> OnChange;

private:
  void Changed();
  String FName;
  int FHeight;
  bool FBold;
  TColor FColor;
  BYTE FCharset;
  HFONT FHandle;
};
