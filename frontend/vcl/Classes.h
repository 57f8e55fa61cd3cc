// Components and string lists.  A component owns the components created
// with it as owner and deletes them with itself.  TStringList is a list of
// wide texts that can be read and written as comma text, the format an
// edit holding several file names uses:
//
//   "D:\My Files\a.dll",D:\x\b.dll,"say ""hi"".dll"
//
// An item that contains a blank, a control character, a comma or a double
// quote is written in double quotes with inner quotes doubled; any other
// item is written bare; items are separated by commas.  Reading is looser
// (see SetCommaText).
#pragma once

#include "System.h"

#include <vector>

class TComponent : public TObject {
public:
  explicit TComponent(TComponent *Owner);
  ~TComponent() override;
  TComponent *Owner() const { return FOwner; }

private:
  TComponent *FOwner;
  std::vector<TComponent *> FComponents;
};

class TStringList : public TObject {
public:
  int Count() const { return (int)FItems.size(); }
  const String &operator[](int Index) const { return FItems[Index]; }
  void Add(const String &S) { FItems.push_back(S); }
  void Clear() { FItems.clear(); }

  // Items joined by commas, each quoted only when it needs to be.
  String CommaText() const;

  // Replaces the items by those of Text: leading blanks and control
  // characters (code 32 or less) before an item are skipped; an item that
  // begins with a double quote runs to the matching closing quote, a doubled
  // quote inside standing for one, and loses its quotes; any other item runs
  // up to the next comma or the next character of code 32 or less.  A comma
  // at the very end adds an empty item.
  void SetCommaText(const String &Text);

private:
  std::vector<String> FItems;
};
