/* An empty program, built with and without a version block, whose file
   version the window's version text reads. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE a, HINSTANCE b, LPSTR c, int d) { return 0; }
