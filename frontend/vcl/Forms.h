// Forms and the application object.  A form is a top-level container whose
// messages all pass through Dispatch, the place where a form unit adds its
// own message handlers (a switch on the message, the rest to the inherited
// Dispatch).  The application object owns the forms, runs the message loop
// and shows the exceptions that handlers throw.
//
// The keyboard: a form never keeps the focus itself but hands it on to its
// active control (the one that had it when the form last lost it, or the
// one set before the form is shown).  Every key pressed in a form's
// controls passes the form first (KeyDown): its OnKeyDown when KeyPreview is
// set, then Tab and Shift+Tab, which move the focus round the controls in
// reading order (TControl::GetTabOrderList), from any control, the log
// included; then the focused control's own keys (Enter on a button).  The
// rest (Alt with a letter, the arrows in a group of check boxes) is the
// system's dialog navigation.
#pragma once

#include "Controls.h"

#include <vector>

enum TPosition { poDesigned, poScreenCenter };

class TForm : public TControl {
public:
  explicit TForm(TComponent *Owner);
  // CreateNew: the bare form, without what a derived form's own
  // constructor adds to it; the integer is not used.
  TForm(TComponent *Owner, int Dummy);
  ~TForm() override;
  void BeforeDestruction() override;

  void SetClientSize(int Width, int Height);
  // The smallest client area the user can size the window to, in design
  // pixels.
  void SetMinClientSize(int Width, int Height);
  void SetPosition(TPosition Position) { FPosition = Position; }
  void SetDoubleBuffered(bool On);
  // The icon resource Name of the program: its large image for the task
  // bar and the Alt+Tab list, its small image for the caption.
  void SetIcon(const wchar_t *Name);
  void Show();

  TNotifyEvent OnCreate, OnDestroy;
  // Fires OnCreate; the application object calls it after construction.
  void AfterConstruction();

  virtual void Dispatch(void *Message);

  // The control that gets the focus when the form does; null until set or
  // until a control of the form has had the focus.
  TControl *ActiveControl() const { return TControl::FromHandle(FActiveWnd); }
  void SetActiveControl(TControl *Control);
  // The focus to the control after Current in the tab order, or before it
  // when GoForward is false, round from one end to the other; from the
  // first (or last) when Current is not in the order.
  void SelectNext(TControl *Current, bool GoForward);

  // Sees each key pressed in one of the form's windows before that window
  // does; a handler that sets Key to 0 keeps it from the control.
  bool KeyPreview = false;
  TKeyEvent OnKeyDown;
  // A key pressed in the form: OnKeyDown, then Tab and Shift+Tab, then the
  // focused control's DialogKey.  Answers whether the key is used up.
  bool KeyDown(WORD Key, TShiftState Shift);

protected:
  void CreateParams(TCreateParams &Params) override;
  void WndProc(TMessage &Message) override;

private:
  void Center();
  void RememberFocus();
  void FocusActiveControl();
  void FocusFromKeyboard(TControl *Control);
  void NextDialogControl(WPARAM WParam, LPARAM LParam);
  TControl *FocusedControl() const;
  TPosition FPosition = poDesigned;
  // A window handle rather than a pointer: a control that is gone leaves
  // no dangling reference, only a handle that names no control.
  HWND FActiveWnd = nullptr;
  int FMinClientWidth = 0, FMinClientHeight = 0;
  bool FDestroyFired = false;
};

class TApplication : public TComponent {
public:
  TApplication() : TComponent(nullptr) {}
  ~TApplication() override;
  // Registers the common controls.
  void Initialize();
  bool MainFormOnTaskBar = false;
  // Makes a form of type T, owned by the application; the first one made
  // is the main form.
  template <class T>
  void CreateForm(T **Reference) {
    T *form = new T(this);
    *Reference = form;
    form->AfterConstruction();
    FForms.push_back(form);
    if (!FMainForm) FMainForm = form;
  }
  TForm *MainForm() const { return FMainForm; }
  // Shows the main form and dispatches messages until it is closed.
  void Run();
  // Dispatches every message waiting in the queue, then returns.
  void ProcessMessages();
  void Terminate();
  // The standard message box for an exception that a handler threw.
  void ShowException(const Exception &E);
  // When set, takes the place of ShowException for handler exceptions.
  std::function<void(const Exception &E)> OnException;
  // Full path of the running program, however long.
  String ExeName() const;

private:
  bool ProcessMessage(MSG &Msg);
  TForm *FMainForm = nullptr;
  std::vector<TForm *> FForms;
  bool FTerminated = false;
};

extern TApplication *Application;
