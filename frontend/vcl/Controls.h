// The control base of the window layer.  A TControl is a component with a
// window: it is created when it gets its parent, keeps its bounds in screen
// pixels, and is laid out again by its parent whenever the parent's size
// changes, by its Align (alTop, alClient) or else by its Anchors.
//
// The Tab key visits the controls in reading order: the children of a
// container row by row from the top, each row from the left, a container's
// own children right after it.  Controls that are hidden, or on a hidden
// container (the pages of a page control but the active one), are passed
// over, so the order always follows what the window shows.
//
// Every control window is subclassed by one procedure that routes the
// window's messages to the object's WndProc, and hands the notifications a
// child sends its parent (WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR*) back to the
// child's object, so a button handles its own click and a label picks its
// own colours.  That procedure is the layer's entry from Windows, and no
// exception gets past it (CatchAtBoundary).
#pragma once

#include "Classes.h"
#include "Graphics.h"

#include <vector>

enum TAlign { alNone, alTop, alClient };

typedef unsigned TAnchors;
const TAnchors akLeft = 1, akTop = 2, akRight = 4;

// Shows the exception being handled (inside a catch block) the way the
// application object shows exceptions; the application object provides it.
// Never throws.
void HandleException();

// Every entry from Windows into our code (window procedures, and any
// callback handed to the system) runs its body through here.  An exception
// must never unwind into the system's frames: the i686 build uses DWARF
// unwinding, which cannot walk through them, and the program would end.  A
// caught exception is shown and the entry answers Fallback; the program
// goes on.
template <class R, class F>
R CatchAtBoundary(R Fallback, F Body) noexcept {
  try {
    return Body();
  } catch (...) {
    HandleException();
    return Fallback;
  }
}

// The window class of plain containers (forms, panels, tab sheets): a
// button-face background and double clicks.
const wchar_t *ContainerClassName();

struct TCreateParams {
  const wchar_t *ClassName;
  DWORD Style;
  DWORD ExStyle;
};

class TControl : public TComponent {
public:
  explicit TControl(TComponent *Owner);
  ~TControl() override;

  HWND Handle() const { return FHandle; }
  TControl *Parent() const { return FParent; }
  // Places the control on Parent and creates its window there.
  void SetParent(TControl *Parent);

  // Bounds in design pixels; kept scaled to the screen.
  void SetBounds(int Left, int Top, int Width, int Height);
  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }

  void SetAlign(TAlign Align);
  void SetAnchors(TAnchors Anchors) { FAnchors = Anchors; }
  void SetAlignWithMargins(bool On);
  TAnchors Anchors() const { return FAnchors; }
  TAlign Align() const { return FAlign; }

  String Caption() const;
  void SetCaption(const String &Caption);
  TColor Color() const { return FColor; }
  void SetColor(TColor Color);
  TFont *Font() { return &FFont; }
  void SetVisible(bool Visible);
  // Shown, as far as this control is concerned: its window may still sit
  // on a hidden parent.
  bool Visible() const { return FVisible; }

  // Whether the Tab key stops here: the window's WS_TABSTOP style.
  bool TabStop() const;
  // The controls inside this one that the Tab key visits, in reading order.
  void GetTabOrderList(std::vector<TControl *> &List);
  // The keyboard focus to this control's window.
  void SetFocus();
  // Whether the focus is on this control's window or one inside it.
  bool ContainsFocus() const;

  static TControl *FromHandle(HWND Wnd);

protected:
  virtual void CreateParams(TCreateParams &Params) = 0;
  // Called once the window exists, to pass on settings made before.
  virtual void CreateWnd() {}
  virtual void WndProc(TMessage &Message);
  void DefaultHandler(TMessage &Message);
  // Notifications that this control's window sent its parent.
  virtual void CNCommand(WORD Code) {}
  // A key of the form's own navigation (TForm::KeyDown) pressed while this
  // control has the focus; answers whether the control used it.
  virtual bool DialogKey(WORD Key) { return false; }
  virtual LRESULT CNNotify(NMHDR *Header) { return 0; }
  virtual HBRUSH CtlColor(HDC DC);
  // The part of the client area that aligned children share.
  virtual RECT AlignRect();
  virtual void FontChanged();
  void CreateHandle(HWND ParentWnd);
  void AlignControls();
  void RememberAnchorOrigin();
  // The children as a reader meets them (see the head of this file).
  std::vector<TControl *> ReadingOrder() const;

  HWND FHandle = nullptr;
  TControl *FParent = nullptr;
  std::vector<TControl *> FControls;
  String FCaption;
  TColor FColor = clBtnFace;
  TFont FFont;
  bool FVisible = true;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;

private:
  friend LRESULT CALLBACK ControlProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  friend class TForm;  // hands DialogKey the keys of its navigation
  void PlaceChild(TControl *Child, RECT &Rest);

  TAlign FAlign = alNone;
  TAnchors FAnchors = akLeft | akTop;
  bool FAlignWithMargins = false;
  // Bounds and parent size at the time the bounds were set: anchors keep the
  // distances measured then.
  RECT FOrigin = {};
  int FOriginParentWidth = 0, FOriginParentHeight = 0;
};
