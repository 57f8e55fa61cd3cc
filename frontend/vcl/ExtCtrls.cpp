// Panel window and its painting.
#include "ExtCtrls.h"

void TPanel::CreateParams(TCreateParams &p) {
  p.ClassName = ContainerClassName();
  // Keeps the fill in WndProc from painting over the child windows.
  p.Style |= WS_CLIPCHILDREN;
  p.ExStyle |= WS_EX_CONTROLPARENT;
}

void TPanel::WndProc(TMessage &m) {
  if (m.Msg != WM_PAINT) return TControl::WndProc(m);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(FHandle, &ps);
  RECT r;
  GetClientRect(FHandle, &r);
  FillRect(dc, &r, ColorBrush(FColor));
  // The edge comes after the fill, which covers the whole client area and would erase it.
  DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
  EndPaint(FHandle, &ps);
  m.Result = 0;
}
