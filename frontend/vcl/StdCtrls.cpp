// Window classes, styles and behaviour of the standard controls.
#include "StdCtrls.h"

#include <commctrl.h>

void TLabel::CreateParams(TCreateParams &p) {
  p.ClassName = L"STATIC";
  p.Style |= (FShowAccelChar ? 0 : SS_NOPREFIX) | (FWordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP);
}

void TLabel::CreateWnd() { AdjustSize(); }

void TLabel::SetAutoSize(bool On) {
  FAutoSize = On;
  AdjustSize();
}

// The caption's extent in the label's font, with its '&' taken as the label
// shows it.
void TLabel::AdjustSize() {
  if (!FAutoSize || !FHandle) return;
  HDC dc = GetDC(FHandle);
  HGDIOBJ old = SelectObject(dc, FFont.Handle());
  RECT r = {0, 0, 0, 0};
  DrawTextW(dc, FCaption.c_str(), (int)FCaption.size(), &r,
            DT_CALCRECT | DT_SINGLELINE | (FShowAccelChar ? 0 : DT_NOPREFIX));
  SelectObject(dc, old);
  ReleaseDC(FHandle, dc);
  FWidth = r.right;
  FHeight = r.bottom;
  RememberAnchorOrigin();
  SetWindowPos(FHandle, nullptr, 0, 0, FWidth, FHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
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
  SetMaxLength(FMaxLength);
  if (!FTextHint.empty()) SetTextHint(FTextHint);
}

// With a key handler the edit asks for Enter itself: the message loop's
// dialog navigation would otherwise take it.
void TEdit::WndProc(TMessage &m) {
  if (m.Msg == WM_GETDLGCODE && OnKeyPress) {
    DefaultHandler(m);
    if (m.WParam == VK_RETURN) m.Result |= DLGC_WANTALLKEYS;
    return;
  }
  if (m.Msg == WM_CHAR && OnKeyPress) {
    wchar_t key = (wchar_t)m.WParam;
    OnKeyPress(this, key);
    if (key == 0) {
      m.Result = 0;
      return;
    }
    m.WParam = key;
  }
  DefaultHandler(m);
}

void TEdit::SetMaxLength(int Length) {
  FMaxLength = Length;
  if (FHandle) SendMessageW(FHandle, EM_LIMITTEXT, Length, 0);
}

void TEdit::SetTextHint(const String &Hint) {
  FTextHint = Hint;
  if (FHandle) SendMessageW(FHandle, EM_SETCUEBANNER, TRUE, (LPARAM)FTextHint.c_str());
}

void TButton::CreateParams(TCreateParams &p) {
  p.ClassName = L"BUTTON";
  p.Style |= WS_TABSTOP | BS_PUSHBUTTON;
}

void TButton::CNCommand(WORD Code) {
  if (Code == BN_CLICKED) Click();
}

bool TButton::DialogKey(WORD Key) {
  if (Key != VK_RETURN) return false;
  Click();
  return true;
}

void TCheckBox::CreateParams(TCreateParams &p) {
  p.ClassName = L"BUTTON";
  p.Style |= WS_TABSTOP | BS_AUTOCHECKBOX;
}

bool TCheckBox::Checked() const { return SendMessageW(FHandle, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void TCheckBox::SetChecked(bool Checked) {
  SendMessageW(FHandle, BM_SETCHECK, Checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Not a BUTTON-class group box: with Common Controls 6 the check boxes
// inside one of those draw their captions in the group box's font, and the
// bold option letters came out regular.  A plain container keeps every
// child's own font and paints the frame and caption itself.
void TGroupBox::CreateParams(TCreateParams &p) {
  p.ClassName = ContainerClassName();
  p.Style |= WS_CLIPCHILDREN;
  p.ExStyle |= WS_EX_CONTROLPARENT;
}

// An etched frame whose top line runs through the middle of the caption,
// and the caption 8 pixels in from the left on the box's own background.
void TGroupBox::WndProc(TMessage &m) {
  if (m.Msg == WM_SETTEXT) {
    TControl::WndProc(m);
    InvalidateRect(FHandle, nullptr, TRUE);
    return;
  }
  if (m.Msg != WM_PAINT) return TControl::WndProc(m);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(FHandle, &ps);
  RECT r;
  GetClientRect(FHandle, &r);
  FillRect(dc, &r, ColorBrush(FColor));
  HGDIOBJ old = SelectObject(dc, FFont.Handle());
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  RECT frame = r;
  frame.top += tm.tmHeight / 2;
  DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  SIZE size = {};
  GetTextExtentPoint32W(dc, FCaption.c_str(), (int)FCaption.size(), &size);
  RECT text = {ScaleToScreen(8), 0, ScaleToScreen(8) + size.cx, tm.tmHeight};
  SetTextColor(dc, ColorToRGB(FFont.Color()));
  SetBkColor(dc, ColorToRGB(FColor));
  ExtTextOutW(dc, text.left, text.top, ETO_OPAQUE | ETO_CLIPPED, &text, FCaption.c_str(), (UINT)FCaption.size(),
              nullptr);
  SelectObject(dc, old);
  EndPaint(FHandle, &ps);
  m.Result = 0;
}
