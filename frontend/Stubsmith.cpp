// Program entry of Stubsmith: the application object, the main form and
// the message loop.  Exceptions from event handlers are shown where the
// window layer catches them and the loop goes on; anything thrown outside a
// handler (while the form is made) is shown here and ends the program.
#include "Formmain.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  try {
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(&FrmMain);
    Application->Run();
  } catch (...) {
    HandleException();
  }
  return 0;
}
