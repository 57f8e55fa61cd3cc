// Window classes, styles and behaviour of the standard controls.
#include "StdCtrls.h"

#include <commctrl.h>

void TLabel::CreateParams(TCreateParams &p) {
  p.ClassName = L"STATIC";
  p.Style |= SS_NOPREFIX | (FWordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP);
}

void TLabel::CreateWnd() { AdjustSize(); }

void TLabel::SetAutoSize(bool On) {
  FAutoSize = On;
  AdjustSize();
}

// The caption's extent in the label's font.
void TLabel::AdjustSize() {
  if (!FAutoSize || !FHandle)
    return;
  HDC dc = GetDC(FHandle);
  HGDIOBJ old = SelectObject(dc, FFont.Handle());
  SIZE size = {};
  GetTextExtentPoint32W(dc, FCaption.c_str(), (int)FCaption.size(), &size);
  SelectObject(dc, old);
  ReleaseDC(FHandle, dc);
  FWidth = size.cx;
  FHeight = size.cy;
  RememberAnchorOrigin();
  SetWindowPos(FHandle, nullptr, 0, 0, FWidth, FHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A label shows its parent's background: only its text is drawn.
HBRUSH TLabel::CtlColor(HDC DC) {
  SetTextColor(DC, ColorToRGB(FFont.Color()));
  SetBkMode(DC, TRANSPARENT);
  return ColorBrush(FParent ? FParent->Color() : FColor);
}

void TEdit::CreateParams(TCreateParams &p) {
  p.ClassName = L"EDIT";
  p.Style |= WS_TABSTOP | ES_AUTOHSCROLL;
  p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TEdit::CreateWnd() {
  if (!FTextHint.empty())
    SetTextHint(FTextHint);
}

void TEdit::SetTextHint(const String &Hint) {
  FTextHint = Hint;
  if (FHandle)
    SendMessageW(FHandle, EM_SETCUEBANNER, TRUE, (LPARAM)FTextHint.c_str());
}

void TButton::CreateParams(TCreateParams &p) {
  p.ClassName = L"BUTTON";
  p.Style |= WS_TABSTOP | BS_PUSHBUTTON;
}

void TButton::CNCommand(WORD Code) {
  if (Code == BN_CLICKED)
    Click();
}

void TCheckBox::CreateParams(TCreateParams &p) {
  p.ClassName = L"BUTTON";
  p.Style |= WS_TABSTOP | BS_AUTOCHECKBOX;
}

bool TCheckBox::Checked() const {
  return SendMessageW(FHandle, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TCheckBox::SetChecked(bool Checked) {
  SendMessageW(FHandle, BM_SETCHECK, Checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TGroupBox::CreateParams(TCreateParams &p) {
  p.ClassName = L"BUTTON";
  p.Style |= BS_GROUPBOX | WS_CLIPCHILDREN;
  p.ExStyle |= WS_EX_CONTROLPARENT;
}

// The button class paints only the frame and caption of a group box; the
// inside is filled here, or whatever was behind it would show through.
void TGroupBox::WndProc(TMessage &m) {
  if (m.Msg != WM_ERASEBKGND)
    return TControl::WndProc(m);
  RECT r;
  GetClientRect(FHandle, &r);
  FillRect((HDC)m.WParam, &r, ColorBrush(FColor));
  m.Result = 1;
}
