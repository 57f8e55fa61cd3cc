// Forms and the application object.  A form is a top-level container whose
// messages all pass through Dispatch, the place where a form unit adds its
// own message handlers (a switch on the message, the rest to the inherited
// Dispatch).  The application object owns the forms, runs the message loop
// and shows exceptions that escape it.
#pragma once

#include "Controls.h"

#include <vector>

enum TPosition { poDesigned, poScreenCenter };

class TForm : public TControl {
public:
  explicit TForm(TComponent *Owner);
  // Same as the one above; the integer is not used.
  TForm(TComponent *Owner, int Dummy);
  ~TForm() override;
  void BeforeDestruction() override;

  void SetClientSize(int Width, int Height);
  void SetPosition(TPosition Position) { FPosition = Position; }
  void SetDoubleBuffered(bool On);
  void SetIcon(HICON Icon);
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
  // Registers the common controls and loads the rich edit library.
  void Initialize();
  bool MainFormOnTaskBar = false;
  // Makes a form of type T, owned by the application; the first one made
  // is the main form.
  template <class T> void CreateForm(T **Reference) {
    T *form = new T(this);
    *Reference = form;
    form->AfterConstruction();
    FForms.push_back(form);
    if (!FMainForm)
      FMainForm = form;
  }
  TForm *MainForm() const { return FMainForm; }
  // Shows the main form and dispatches messages until it is closed.
  void Run();
  // Dispatches every message waiting in the queue, then returns.
  void ProcessMessages();
  bool Terminated() const { return FTerminated; }
  void Terminate();
  // The standard message box for an exception that escaped the loop.
  void ShowException(const Exception &E);
  // Full path of the running program.
  String ExeName() const;

private:
  bool ProcessMessage(MSG &Msg);
  TForm *FMainForm = nullptr;
  std::vector<TForm *> FForms;
  bool FTerminated = false;
};

extern TApplication *Application;
