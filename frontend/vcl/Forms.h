// Forms and the application object.  A form is a top-level container whose
// messages all pass through Dispatch, the place where a form unit adds its
// own message handlers (a switch on the message, the rest to the inherited
// Dispatch).  The application object owns the forms, runs the message loop
// and shows the exceptions that handlers throw.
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

protected:
  void CreateParams(TCreateParams &Params) override;
  void WndProc(TMessage &Message) override;

private:
  void Center();
  TPosition FPosition = poDesigned;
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
