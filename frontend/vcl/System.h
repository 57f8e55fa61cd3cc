// The base of the window layer: the wide text type, the root object, the
// exception the application object shows, event handler types and the raw
// window message that a form's Dispatch receives.
//
// The layer follows the naming of Delphi-style component libraries so that the
// form code reads like a form unit, but it is our own and small: only what the
// Stubsmith window needs, on plain Win32 controls.  Properties are methods: a
// getter named after the property (Text()) and a setter with a Set prefix.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

typedef std::wstring String;

class TObject {
public:
  virtual ~TObject() {}
  // Runs just before destruction, while the object is still whole; forms
  // fire OnDestroy here.  Free() is the way to end an object that has one.
  virtual void BeforeDestruction() {}
  void Free() {
    BeforeDestruction();
    delete this;
  }
};

// Thrown objects that the application object knows how to show.
class Exception {
public:
  explicit Exception(const String &message) : Message(message) {}
  virtual ~Exception() {}
  String Message;
};

typedef std::function<void(TObject *Sender)> TNotifyEvent;

// The modifier keys held down with a key.
typedef unsigned TShiftState;
const TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4;

// A key pressed (a virtual-key code); the handler may set Key to 0 to keep
// it from going further.
typedef std::function<void(TObject *Sender, WORD &Key, TShiftState Shift)> TKeyEvent;

// One window message as a form's Dispatch receives it; Result is what the
// window procedure returns.
struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};
