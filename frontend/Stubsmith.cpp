// Program entry of Stubsmith: the application object, the main form and
// the message loop.  Anything thrown out of the loop is shown in the
// application's exception box.
#include "Formmain.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  try {
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(&FrmMain);
    Application->Run();
  } catch (const Exception &e) {
    Application->ShowException(e);
  } catch (const std::exception &e) {
    std::string what = e.what();
    Application->ShowException(Exception(String(what.begin(), what.end())));
  } catch (...) {
    Application->ShowException(Exception(L""));
  }
  return 0;
}
