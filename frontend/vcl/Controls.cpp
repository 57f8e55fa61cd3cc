// Window creation, message routing and layout of the control base.
#include "Controls.h"

#include <commctrl.h>

#include <algorithm>

static const wchar_t OBJECT_PROP[] = L"StubsmithControl";

LRESULT CALLBACK ControlProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, UINT_PTR Id, DWORD_PTR Ref);

const wchar_t *ContainerClassName() {
  static const wchar_t NAME[] = L"StubsmithContainer";
  static ATOM atom;
  if (!atom) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = NAME;
    atom = RegisterClassExW(&wc);
  }
  return NAME;
}

TControl::TControl(TComponent *Owner) : TComponent(Owner) {
  FFont.OnChange = [this] { FontChanged(); };
}

// The child controls go first, while the list that holds them still exists:
// each one takes itself out of this list, and out of its owner's.  Only then
// does the component base delete what else this control owns.
TControl::~TControl() {
  while (!FControls.empty()) delete FControls.back();
  if (FHandle) DestroyWindow(FHandle);
  if (FParent) {
    std::vector<TControl *> &list = FParent->FControls;
    for (size_t i = 0; i < list.size(); i++)
      if (list[i] == this) {
        list.erase(list.begin() + i);
        break;
      }
  }
}

TControl *TControl::FromHandle(HWND Wnd) { return Wnd ? (TControl *)GetPropW(Wnd, OBJECT_PROP) : nullptr; }

void TControl::SetParent(TControl *Parent) {
  FParent = Parent;
  Parent->FControls.push_back(this);
  CreateHandle(Parent->Handle());
  RememberAnchorOrigin();
}

void TControl::CreateHandle(HWND ParentWnd) {
  TCreateParams p = {};
  p.Style = WS_CLIPSIBLINGS;
  CreateParams(p);
  if (ParentWnd) p.Style |= WS_CHILD;
  if (FVisible) p.Style |= WS_VISIBLE;
  FHandle = CreateWindowExW(p.ExStyle, p.ClassName, FCaption.c_str(), p.Style, FLeft, FTop, FWidth, FHeight, ParentWnd,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!FHandle) throw Exception(L"Cannot create a window of class " + String(p.ClassName));
  SetPropW(FHandle, OBJECT_PROP, this);
  SetWindowSubclass(FHandle, ControlProc, 0, (DWORD_PTR)this);
  SendMessageW(FHandle, WM_SETFONT, (WPARAM)FFont.Handle(), FALSE);
  CreateWnd();
}

void TControl::SetBounds(int Left, int Top, int Width, int Height) {
  FLeft = ScaleToScreen(Left);
  FTop = ScaleToScreen(Top);
  FWidth = ScaleToScreen(Width);
  FHeight = ScaleToScreen(Height);
  RememberAnchorOrigin();
  if (FHandle) MoveWindow(FHandle, FLeft, FTop, FWidth, FHeight, TRUE);
  AlignControls();
  if (FParent) FParent->AlignControls();
}

void TControl::RememberAnchorOrigin() {
  FOrigin = {FLeft, FTop, FLeft + FWidth, FTop + FHeight};
  if (FParent) {
    FOriginParentWidth = FParent->FWidth;
    FOriginParentHeight = FParent->FHeight;
  }
}

void TControl::SetAlign(TAlign Align) {
  FAlign = Align;
  if (FParent) FParent->AlignControls();
}

void TControl::SetAlignWithMargins(bool On) {
  FAlignWithMargins = On;
  if (FParent) FParent->AlignControls();
}

String TControl::Caption() const {
  if (!FHandle) return FCaption;
  int n = GetWindowTextLengthW(FHandle);
  String s(n + 1, L'\0');
  s.resize(GetWindowTextW(FHandle, &s[0], n + 1));
  return s;
}

void TControl::SetCaption(const String &Caption) {
  FCaption = Caption;
  if (FHandle) SetWindowTextW(FHandle, Caption.c_str());
}

void TControl::SetColor(TColor Color) {
  FColor = Color;
  if (FHandle) InvalidateRect(FHandle, nullptr, TRUE);
}

void TControl::SetVisible(bool Visible) {
  FVisible = Visible;
  if (FHandle) ShowWindow(FHandle, Visible ? SW_SHOW : SW_HIDE);
}

void TControl::FontChanged() {
  if (FHandle) {
    SendMessageW(FHandle, WM_SETFONT, (WPARAM)FFont.Handle(), TRUE);
    InvalidateRect(FHandle, nullptr, TRUE);
  }
}

// Text in the font's colour on the control's own background.
HBRUSH TControl::CtlColor(HDC DC) {
  SetTextColor(DC, ColorToRGB(FFont.Color()));
  SetBkColor(DC, ColorToRGB(FColor));
  return ColorBrush(FColor);
}

RECT TControl::AlignRect() {
  RECT r = {0, 0, FWidth, FHeight};
  return r;
}

// Aligned children take their strip of Rest (alTop from the top, alClient
// all that is left); the others keep their anchored distances.
void TControl::PlaceChild(TControl *c, RECT &Rest) {
  int m = c->FAlignWithMargins ? ScaleToScreen(3) : 0;
  if (c->FAlign == alTop) {
    c->FLeft = Rest.left + m;
    c->FTop = Rest.top + m;
    c->FWidth = Rest.right - Rest.left - 2 * m;
    Rest.top += c->FHeight + 2 * m;
  } else if (c->FAlign == alClient) {
    c->FLeft = Rest.left + m;
    c->FTop = Rest.top + m;
    c->FWidth = Rest.right - Rest.left - 2 * m;
    c->FHeight = Rest.bottom - Rest.top - 2 * m;
  } else {
    int dw = FWidth - c->FOriginParentWidth;
    RECT o = c->FOrigin;
    c->FLeft = o.left, c->FTop = o.top;
    c->FWidth = o.right - o.left, c->FHeight = o.bottom - o.top;
    if (c->FAnchors & akRight) {
      if (c->FAnchors & akLeft)
        c->FWidth += dw;
      else
        c->FLeft += dw;
    }
  }
}

void TControl::AlignControls() {
  RECT rest = AlignRect();
  for (TControl *c : FControls)
    if (c->FAlign == alTop || c->FAlign == alNone) PlaceChild(c, rest);
  for (TControl *c : FControls)
    if (c->FAlign == alClient) PlaceChild(c, rest);
  for (TControl *c : FControls)
    if (c->FHandle) MoveWindow(c->FHandle, c->FLeft, c->FTop, c->FWidth, c->FHeight, TRUE);
  for (TControl *c : FControls) c->AlignControls();
}

bool TControl::TabStop() const { return FHandle && (GetWindowLongW(FHandle, GWL_STYLE) & WS_TABSTOP); }

void TControl::SetFocus() {
  if (FHandle) ::SetFocus(FHandle);
}

bool TControl::ContainsFocus() const {
  HWND focus = GetFocus();
  return FHandle && focus && (focus == FHandle || IsChild(FHandle, focus));
}

// Sorted by top edge, then cut into rows: a row is the control nearest the
// top and every control that starts above its bottom edge (a label beside
// the edit it names starts a few pixels lower); each row is read from the
// left.
std::vector<TControl *> TControl::ReadingOrder() const {
  std::vector<TControl *> order = FControls;
  std::stable_sort(order.begin(), order.end(), [](const TControl *a, const TControl *b) {
    return a->FTop != b->FTop ? a->FTop < b->FTop : a->FLeft < b->FLeft;
  });
  for (size_t row = 0; row < order.size();) {
    int bottom = order[row]->FTop + order[row]->FHeight;
    size_t end = row + 1;
    while (end < order.size() && order[end]->FTop < bottom) end++;
    std::stable_sort(order.begin() + row, order.begin() + end,
                     [](const TControl *a, const TControl *b) { return a->FLeft < b->FLeft; });
    row = end;
  }
  return order;
}

void TControl::GetTabOrderList(std::vector<TControl *> &List) {
  for (TControl *c : ReadingOrder()) {
    if (!c->FVisible || !c->FHandle) continue;
    if (c->TabStop() && IsWindowEnabled(c->FHandle)) List.push_back(c);
    c->GetTabOrderList(List);
  }
}

void TControl::DefaultHandler(TMessage &m) { m.Result = DefSubclassProc(FHandle, m.Msg, m.WParam, m.LParam); }

void TControl::WndProc(TMessage &m) { DefaultHandler(m); }

// The window procedure of every control, and so the one entry from Windows
// into the layer: the control's own messages, the notifications its
// children send it (a click, a tab change) and a form's Dispatch
// (WM_DROPFILES) all run inside the boundary.
LRESULT CALLBACK ControlProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, UINT_PTR Id, DWORD_PTR Ref) {
  TControl *self = (TControl *)Ref;
  return CatchAtBoundary<LRESULT>(0, [&]() -> LRESULT {
    switch (Msg) {
    case WM_COMMAND:
      if (TControl *child = TControl::FromHandle((HWND)LParam)) {
        child->CNCommand(HIWORD(WParam));
        return 0;
      }
      break;
    case WM_NOTIFY:
      if (TControl *child = TControl::FromHandle(((NMHDR *)LParam)->hwndFrom)) return child->CNNotify((NMHDR *)LParam);
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      if (TControl *child = TControl::FromHandle((HWND)LParam))
        if (HBRUSH b = child->CtlColor((HDC)WParam)) return (LRESULT)b;
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(Wnd, ControlProc, Id);
      RemovePropW(Wnd, OBJECT_PROP);
      self->FHandle = nullptr;
      return DefSubclassProc(Wnd, Msg, WParam, LParam);
    }
    TMessage m = {Msg, WParam, LParam, 0};
    self->WndProc(m);
    return m.Result;
  });
}
