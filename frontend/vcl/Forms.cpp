// Top-level form windows, the message loop and the application object.
#include "Forms.h"

#include <commctrl.h>

#include <exception>
#include <string>
#include <vector>

static TApplication TheApplication;
TApplication *Application = &TheApplication;

TForm::TForm(TComponent *Owner) : TControl(Owner) {
  FVisible = false;
  CreateHandle(nullptr);
}

TForm::TForm(TComponent *Owner, int) : TForm(Owner) {}

TForm::~TForm() {}

void TForm::CreateParams(TCreateParams &p) {
  Application->Initialize();
  p.ClassName = ContainerClassName();
  p.Style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  p.ExStyle = WS_EX_CONTROLPARENT;
  if (Application->MainFormOnTaskBar) p.ExStyle |= WS_EX_APPWINDOW;
}

void TForm::AfterConstruction() {
  if (OnCreate) OnCreate(this);
}

void TForm::BeforeDestruction() {
  if (!FDestroyFired && OnDestroy) {
    FDestroyFired = true;
    OnDestroy(this);
  }
  if (FHandle) DestroyWindow(FHandle);
}

// The client area in design pixels; the window grows by its frame.
void TForm::SetClientSize(int Width, int Height) {
  RECT r = {0, 0, ScaleToScreen(Width), ScaleToScreen(Height)};
  AdjustWindowRectEx(&r, GetWindowLongW(FHandle, GWL_STYLE), FALSE, GetWindowLongW(FHandle, GWL_EXSTYLE));
  SetWindowPos(FHandle, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetMinClientSize(int Width, int Height) {
  FMinClientWidth = ScaleToScreen(Width);
  FMinClientHeight = ScaleToScreen(Height);
}

// Painting the whole window off screen first keeps the log from flickering.
void TForm::SetDoubleBuffered(bool On) {
  LONG ex = GetWindowLongW(FHandle, GWL_EXSTYLE);
  ex = On ? ex | WS_EX_COMPOSITED : ex & ~WS_EX_COMPOSITED;
  SetWindowLongW(FHandle, GWL_EXSTYLE, ex);
}

// Each size is loaded as its own image of the icon resource, so the small
// icon is the picture drawn for that size and not the large one scaled
// down.  Shared images: the system frees them with the program.
void TForm::SetIcon(const wchar_t *Name) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  struct {
    WPARAM which;
    int cx, cy;
  } sizes[] = {{ICON_BIG, SM_CXICON, SM_CYICON}, {ICON_SMALL, SM_CXSMICON, SM_CYSMICON}};
  for (const auto &s : sizes) {
    HANDLE icon = LoadImageW(module, Name, IMAGE_ICON, GetSystemMetrics(s.cx), GetSystemMetrics(s.cy), LR_SHARED);
    SendMessageW(FHandle, WM_SETICON, s.which, (LPARAM)icon);
  }
}

void TForm::Center() {
  RECT r, work;
  GetWindowRect(FHandle, &r);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int w = r.right - r.left, h = r.bottom - r.top;
  SetWindowPos(FHandle, nullptr, work.left + (work.right - work.left - w) / 2,
               work.top + (work.bottom - work.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::Show() {
  if (FPosition == poScreenCenter) Center();
  SetVisible(true);
  UpdateWindow(FHandle);
}

void TForm::WndProc(TMessage &m) { Dispatch(&m); }

void TForm::SetActiveControl(TControl *Control) { FActiveWnd = Control ? Control->Handle() : nullptr; }

// The control of the focus window, or of the nearest window around it that
// is one; null when the focus is outside the form.
TControl *TForm::FocusedControl() const {
  HWND w = GetFocus();
  if (!w || !IsChild(FHandle, w)) return nullptr;
  for (; w && w != FHandle; w = GetParent(w))
    if (TControl *c = TControl::FromHandle(w)) return c;
  return nullptr;
}

void TForm::RememberFocus() {
  if (TControl *c = FocusedControl()) FActiveWnd = c->Handle();
}

// The active control when it can take the focus now (it may be on a page
// that is hidden since), else the first of the tab order.
void TForm::FocusActiveControl() {
  std::vector<TControl *> order;
  GetTabOrderList(order);
  if (order.empty()) return;
  TControl *target = order[0];
  for (TControl *c : order)
    if (c->Handle() == FActiveWnd) target = c;
  target->SetFocus();
}

// An edit reached from the keyboard has its text selected, ready to be
// typed over, as in a dialog box; the log (several lines) keeps its caret.
// The focus rectangles show from the first key on.
void TForm::FocusFromKeyboard(TControl *Control) {
  Control->SetFocus();
  FActiveWnd = Control->Handle();
  LRESULT code = SendMessageW(Control->Handle(), WM_GETDLGCODE, 0, 0);
  if ((code & DLGC_HASSETSEL) && !(GetWindowLongW(Control->Handle(), GWL_STYLE) & ES_MULTILINE))
    SendMessageW(Control->Handle(), EM_SETSEL, 0, -1);
  SendMessageW(FHandle, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

void TForm::SelectNext(TControl *Current, bool GoForward) {
  std::vector<TControl *> order;
  GetTabOrderList(order);
  if (order.empty()) return;
  int n = (int)order.size(), at = -1;
  for (int i = 0; i < n; i++)
    if (order[i] == Current) at = i;
  int next = at < 0 ? (GoForward ? 0 : n - 1) : (at + (GoForward ? 1 : n - 1)) % n;
  FocusFromKeyboard(order[next]);
}

// The system's dialog navigation moves the focus with WM_NEXTDLGCTL: to the
// window in WParam when LParam is set, else to the next control (the
// previous one when WParam is set).  A label's letter sends it twice: to
// the label, then on; from a label, "on" is the first control made after
// it that Tab stops at (the edit it names), as in a dialog box.
void TForm::NextDialogControl(WPARAM WParam, LPARAM LParam) {
  if (LOWORD(LParam)) {
    if (IsChild(FHandle, (HWND)WParam)) ::SetFocus((HWND)WParam);
    return;
  }
  TControl *current = FocusedControl();
  if (current && !current->TabStop()) {
    std::vector<TControl *> order;
    GetTabOrderList(order);
    for (HWND w = GetWindow(current->Handle(), GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
      for (TControl *c : order)
        if (c->Handle() == w) return FocusFromKeyboard(c);
  }
  SelectNext(current, WParam == 0);
}

bool TForm::KeyDown(WORD Key, TShiftState Shift) {
  if (KeyPreview && OnKeyDown) {
    OnKeyDown(this, Key, Shift);
    if (Key == 0) return true;
  }
  if (Key == VK_TAB && !(Shift & (ssCtrl | ssAlt))) {
    SelectNext(FocusedControl(), !(Shift & ssShift));
    return true;
  }
  TControl *focused = FocusedControl();
  return !(Shift & (ssCtrl | ssAlt)) && focused && focused->DialogKey(Key);
}

void TForm::Dispatch(void *Message) {
  TMessage &m = *(TMessage *)Message;
  switch (m.Msg) {
  case WM_SIZE:
    if (m.WParam != SIZE_MINIMIZED) {
      RECT r;
      GetClientRect(FHandle, &r);
      FWidth = r.right;
      FHeight = r.bottom;
      AlignControls();
    }
    DefaultHandler(m);
    break;
  case WM_GETMINMAXINFO:
    DefaultHandler(m);
    if (FMinClientWidth > 0) {
      RECT r = {0, 0, FMinClientWidth, FMinClientHeight};
      AdjustWindowRectEx(&r, GetWindowLongW(FHandle, GWL_STYLE), FALSE, GetWindowLongW(FHandle, GWL_EXSTYLE));
      MINMAXINFO *info = (MINMAXINFO *)m.LParam;
      info->ptMinTrackSize.x = r.right - r.left;
      info->ptMinTrackSize.y = r.bottom - r.top;
    }
    break;
  case WM_ACTIVATE:
    // Leaving for another window: the control with the focus gets it back
    // on return.
    if (LOWORD(m.WParam) == WA_INACTIVE) RememberFocus();
    DefaultHandler(m);
    break;
  case WM_SETFOCUS:
    FocusActiveControl();
    m.Result = 0;
    break;
  case WM_NEXTDLGCTL:
    NextDialogControl(m.WParam, m.LParam);
    m.Result = 0;
    break;
  case WM_CLOSE:
    // Closing the main form ends the program; other forms only hide.
    SetVisible(false);
    if (Application->MainForm() == this) Application->Terminate();
    m.Result = 0;
    break;
  default: DefaultHandler(m);
  }
}

TApplication::~TApplication() {
  while (!FForms.empty()) {
    TForm *f = FForms.back();
    FForms.pop_back();
    f->Free();
  }
}

void TApplication::Initialize() {
  static bool done;
  if (done) return;
  done = true;
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
  InitCommonControlsEx(&icc);
}

void TApplication::Terminate() {
  FTerminated = true;
  PostQuitMessage(0);
}

static TShiftState KeyShiftState() {
  TShiftState shift = 0;
  if (GetKeyState(VK_SHIFT) < 0) shift |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) shift |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
  return shift;
}

// The form that a window belongs to, or null.
static TForm *FormOf(HWND Wnd) {
  return Wnd ? dynamic_cast<TForm *>(TControl::FromHandle(GetAncestor(Wnd, GA_ROOT))) : nullptr;
}

// A key goes to its form first (TForm::KeyDown); the rest of the keyboard
// navigation between controls comes from IsDialogMessage.  An exception
// from a key handler is shown as one from any other handler, and the key
// counts as used.
bool TApplication::ProcessMessage(MSG &msg) {
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (msg.message == WM_QUIT) {
    FTerminated = true;
    return true;
  }
  if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
    TForm *form = FormOf(msg.hwnd);
    if (form && CatchAtBoundary<bool>(true, [&] { return form->KeyDown((WORD)msg.wParam, KeyShiftState()); }))
      return true;
  }
  HWND main = FMainForm ? FMainForm->Handle() : nullptr;
  if (!main || !IsDialogMessageW(main, &msg)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (ProcessMessage(msg)) {
  }
}

void TApplication::Run() {
  if (FMainForm) FMainForm->Show();
  MSG msg;
  while (!FTerminated) {
    if (!ProcessMessage(msg)) WaitMessage();
  }
}

void TApplication::ShowException(const Exception &E) {
  String title = ExeName();
  size_t slash = title.find_last_of(L"\\");
  if (slash != String::npos) title.erase(0, slash + 1);
  size_t dot = title.find_last_of(L'.');
  if (dot != String::npos) title.erase(dot);
  String text = E.Message;
  if (!text.empty() && text.back() != L'.') text += L'.';
  MessageBoxW(FMainForm ? FMainForm->Handle() : nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONSTOP);
}

// The exception being handled, as an Exception: a standard exception keeps
// its text, anything else shows an empty message.
static Exception CurrentException() {
  try {
    throw;
  } catch (const Exception &e) {
    return e;
  } catch (const std::exception &e) {
    std::string what = e.what();
    return Exception(String(what.begin(), what.end()));
  } catch (...) {
    return Exception(L"");
  }
}

// Runs at the boundary to Windows, so showing must not throw in turn.
void HandleException() {
  try {
    Exception e = CurrentException();
    if (Application->OnException)
      Application->OnException(e);
    else
      Application->ShowException(e);
  } catch (...) {
  }
}

// The buffer grows until the name fits: a name that fills it may have been
// cut.
String TApplication::ExeName() const {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), (DWORD)buf.size());
    if (n == 0) return String();
    if (n < buf.size()) return String(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}
