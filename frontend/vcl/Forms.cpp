// Top-level form windows, the message loop and the application object.
#include "Forms.h"

#include <commctrl.h>

#include <exception>
#include <string>

static TApplication TheApplication;
TApplication *Application = &TheApplication;

TForm::TForm(TComponent *Owner) : TControl(Owner) {
  FVisible = false;
  CreateHandle(nullptr);
}

TForm::TForm(TComponent *Owner, int Dummy) : TForm(Owner) {}

TForm::~TForm() {}

void TForm::CreateParams(TCreateParams &p) {
  Application->Initialize();
  p.ClassName = ContainerClassName();
  p.Style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  p.ExStyle = WS_EX_CONTROLPARENT;
  if (Application->MainFormOnTaskBar)
    p.ExStyle |= WS_EX_APPWINDOW;
}

void TForm::AfterConstruction() {
  if (OnCreate)
    OnCreate(this);
}

void TForm::BeforeDestruction() {
  if (!FDestroyFired && OnDestroy) {
    FDestroyFired = true;
    OnDestroy(this);
  }
  if (FHandle)
    DestroyWindow(FHandle);
}

// The client area in design pixels; the window grows by its frame.
void TForm::SetClientSize(int Width, int Height) {
  RECT r = {0, 0, ScaleToScreen(Width), ScaleToScreen(Height)};
  AdjustWindowRectEx(&r, GetWindowLongW(FHandle, GWL_STYLE), FALSE,
                     GetWindowLongW(FHandle, GWL_EXSTYLE));
  SetWindowPos(FHandle, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Painting the whole window off screen first keeps the log from flickering.
void TForm::SetDoubleBuffered(bool On) {
  LONG ex = GetWindowLongW(FHandle, GWL_EXSTYLE);
  ex = On ? ex | WS_EX_COMPOSITED : ex & ~WS_EX_COMPOSITED;
  SetWindowLongW(FHandle, GWL_EXSTYLE, ex);
}

void TForm::SetIcon(HICON Icon) {
  SendMessageW(FHandle, WM_SETICON, ICON_BIG, (LPARAM)Icon);
  SendMessageW(FHandle, WM_SETICON, ICON_SMALL, (LPARAM)Icon);
}

void TForm::Center() {
  RECT r, work;
  GetWindowRect(FHandle, &r);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int w = r.right - r.left, h = r.bottom - r.top;
  SetWindowPos(FHandle, nullptr, work.left + (work.right - work.left - w) / 2,
               work.top + (work.bottom - work.top - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::Show() {
  if (FPosition == poScreenCenter)
    Center();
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
    if (Application->MainForm() == this)
      Application->Terminate();
    m.Result = 0;
    break;
  default:
    DefaultHandler(m);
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
  if (done)
    return;
  done = true;
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
  InitCommonControlsEx(&icc);
  LoadLibraryW(L"Msftedit.dll");
}

void TApplication::Terminate() {
  FTerminated = true;
  PostQuitMessage(0);
}

// Keyboard navigation between controls comes from IsDialogMessage.
bool TApplication::ProcessMessage(MSG &msg) {
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    return false;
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
  if (FMainForm)
    FMainForm->Show();
  MSG msg;
  while (!FTerminated) {
    if (!ProcessMessage(msg))
      WaitMessage();
  }
}

void TApplication::ShowException(const Exception &E) {
  String title = ExeName();
  size_t slash = title.find_last_of(L"\\");
  if (slash != String::npos)
    title.erase(0, slash + 1);
  size_t dot = title.find_last_of(L'.');
  if (dot != String::npos)
    title.erase(dot);
  String text = E.Message;
  if (!text.empty() && text.back() != L'.')
    text += L'.';
  MessageBoxW(FMainForm ? FMainForm->Handle() : nullptr, text.c_str(),
              title.c_str(), MB_OK | MB_ICONSTOP);
}

void HandleException() {
  try {
    throw;
  } catch (const Exception &e) {
    Application->ShowException(e);
  } catch (const std::exception &e) {
    std::string what = e.what();
    Application->ShowException(Exception(String(what.begin(), what.end())));
  } catch (...) {
    Application->ShowException(Exception(L""));
  }
}

String TApplication::ExeName() const {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, buf, sizeof buf / sizeof buf[0]);
  return String(buf, n);
}
