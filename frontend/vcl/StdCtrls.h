// The standard controls: label (STATIC), edit with a text hint (EDIT),
// push button and check box (BUTTON), and group box (a container of our
// own that paints its frame and caption, and that other controls are
// placed on).
#pragma once

#include "Controls.h"

class TLabel : public TControl {
public:
  using TControl::TControl;
  void SetWordWrap(bool On) { FWordWrap = On; }
  // On (the default), the label takes the size of its caption.
  void SetAutoSize(bool On);
  // On, an '&' in the caption underlines the next letter, and Alt with that
  // letter moves the focus to the control that follows the label; off (the
  // default), an '&' is shown as it is.  Set before the label gets its
  // parent.
  void SetShowAccelChar(bool On) { FShowAccelChar = On; }

protected:
  void CreateParams(TCreateParams &Params) override;
  void CreateWnd() override;
  HBRUSH CtlColor(HDC DC) override;

private:
  void AdjustSize();
  bool FWordWrap = false;
  bool FAutoSize = true;
  bool FShowAccelChar = false;
};

class TEdit : public TControl {
public:
  using TControl::TControl;
  String Text() const { return Caption(); }
  void SetText(const String &Text) { SetCaption(Text); }
  // The grey text shown while the edit is empty.
  void SetTextHint(const String &Hint);
  // The most characters the user may enter; 0, the default, for as many as
  // the control can hold (0x7FFFFFFE), not the control's own 30,000.
  void SetMaxLength(int Length);
  // Each character typed, Enter included; the handler may set Key to 0 to
  // swallow it.  While it is set, Enter comes to the edit rather than
  // pressing a dialog's default button.
  std::function<void(TObject *Sender, wchar_t &Key)> OnKeyPress;

protected:
  void CreateParams(TCreateParams &Params) override;
  void CreateWnd() override;
  void WndProc(TMessage &Message) override;
  HBRUSH CtlColor(HDC DC) override { return nullptr; }

private:
  String FTextHint;
  int FMaxLength = 0;
};

class TButton : public TControl {
public:
  using TControl::TControl;
  TNotifyEvent OnClick;
  void Click() {
    if (OnClick) OnClick(this);
  }

protected:
  void CreateParams(TCreateParams &Params) override;
  void CNCommand(WORD Code) override;
  // Enter presses the button that has the focus, as Space does.
  bool DialogKey(WORD Key) override;
  HBRUSH CtlColor(HDC DC) override { return nullptr; }
};

class TCheckBox : public TControl {
public:
  using TControl::TControl;
  bool Checked() const;
  void SetChecked(bool Checked);

protected:
  void CreateParams(TCreateParams &Params) override;
};

class TGroupBox : public TControl {
public:
  using TControl::TControl;

protected:
  void CreateParams(TCreateParams &Params) override;
  void WndProc(TMessage &Message) override;
};
