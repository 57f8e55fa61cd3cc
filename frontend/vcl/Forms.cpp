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

// Keyboard navigation between controls comes from IsDialogMessage.
bool TApplication::ProcessMessage(MSG &msg) {
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (msg.message == WM_QUIT) {
    FTerminated = true;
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
