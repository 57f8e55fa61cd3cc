// Common controls: the page control (a tab control whose pages are tab
// sheets, tabs of a fixed size) and the rich edit on Msftedit.dll
// (RICHEDIT50W) with its lines.
//
// The page control is one stop of the Tab key, its strip of tabs, followed
// by the controls of the page shown; with the focus on the strip the left
// and right arrows change the page.  A page that is hidden
// while the focus is in it hands the focus to the strip, so the keyboard
// is never left on a control nobody sees.
#pragma once

#include "Controls.h"

class TTabSheet;

class TPageControl : public TControl {
public:
  using TControl::TControl;
  // Fixed tab size in design pixels.
  void SetTabSize(int Width, int Height);
  int ActivePageIndex() const;
  void SetActivePageIndex(int Index);
  int PageCount() const { return (int)FPages.size(); }
  // The next page, or the previous one, round from the last to the first.
  void SelectNextPage(bool GoForward);

protected:
  friend class TTabSheet;
  void CreateParams(TCreateParams &Params) override;
  void CreateWnd() override;
  void WndProc(TMessage &Message) override;
  LRESULT CNNotify(NMHDR *Header) override;
  RECT AlignRect() override;
  void ShowActivePage();

private:
  std::vector<TTabSheet *> FPages;
  int FTabWidth = 50, FTabHeight = 20;
};

class TTabSheet : public TControl {
public:
  using TControl::TControl;
  // Adds the sheet as the next page of PageControl.
  void SetPageControl(TPageControl *PageControl);

protected:
  void CreateParams(TCreateParams &Params) override;
};

class TRichEdit;

// The text of a rich edit seen as lines: every paragraph followed by CR LF.
class TRichEditStrings {
public:
  explicit TRichEditStrings(TRichEdit *Edit) : FEdit(Edit) {}
  String Text() const;
  void SetText(const String &Text);
  int Count() const;

private:
  TRichEdit *FEdit;
};

class TRichEdit : public TControl {
public:
  explicit TRichEdit(TComponent *Owner);
  TRichEditStrings *Lines() { return &FLines; }
  // Read-only, the text takes no typing, pasting or cutting, and can still
  // be selected and copied.  Set before the edit gets its parent.
  void SetReadOnly(bool On) { FReadOnly = On; }
  void Clear();
  // The text as the control keeps it: paragraphs end with a bare CR.
  String RawText() const;
  int TextLength() const;
  // Characters Start up to End of the text as the control keeps it.
  String TextRange(int Start, int End) const;
  int SelStart() const;
  void SetSelStart(int Start);
  int SelLength() const;
  void SetSelLength(int Length);
  // Caret to the end of the text, nothing selected.  Unlike SetSelStart
  // with the length, this needs no look-up of a character position.
  void SelectEnd();
  // The control's modification flag: set by edits, cleared on request.
  bool Modified() const;
  void SetModified(bool On);
  // Replaces the selection by Text (at the caret when nothing is selected).
  void ReplaceSel(const String &Text);
  // The text colour of the selection; on an empty selection, of the text
  // typed or inserted there next.
  void SetSelColor(TColor Color);
  TNotifyEvent OnDblClick;

protected:
  void CreateParams(TCreateParams &Params) override;
  void CreateWnd() override;
  void WndProc(TMessage &Message) override;
  void FontChanged() override;

private:
  void ApplyColors();
  TRichEditStrings FLines;
  bool FReadOnly = false;
};
