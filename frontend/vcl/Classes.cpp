// Component ownership and the comma-text form of a string list.
#include "Classes.h"

TComponent::TComponent(TComponent *Owner) : FOwner(Owner) {
  if (Owner) Owner->FComponents.push_back(this);
}

// Owned components go in reverse order of creation, so a child control is
// gone before the container it was placed on.
TComponent::~TComponent() {
  while (!FComponents.empty()) {
    TComponent *c = FComponents.back();
    FComponents.pop_back();
    c->FOwner = nullptr;
    delete c;
  }
  if (FOwner) {
    std::vector<TComponent *> &list = FOwner->FComponents;
    for (size_t i = 0; i < list.size(); i++)
      if (list[i] == this) {
        list.erase(list.begin() + i);
        break;
      }
  }
}

static bool NeedsQuotes(const String &s) {
  for (wchar_t c : s)
    if (c <= L' ' || c == L'"' || c == L',') return true;
  return false;
}

static String Quoted(const String &s) {
  String out = L"\"";
  for (wchar_t c : s) {
    out += c;
    if (c == L'"') out += L'"';
  }
  return out + L"\"";
}

String TStringList::CommaText() const {
  // A lone empty item must survive a round trip, so it is written as "".
  if (FItems.size() == 1 && FItems[0].empty()) return L"\"\"";
  String out;
  for (size_t i = 0; i < FItems.size(); i++) {
    if (i) out += L',';
    out += NeedsQuotes(FItems[i]) ? Quoted(FItems[i]) : FItems[i];
  }
  return out;
}

static bool IsBlank(wchar_t c) { return c != 0 && c <= L' '; }

// Reads a quoted item starting at the opening quote at p; a doubled quote
// stands for one; an item with no closing quote runs to the end.
static String ReadQuoted(const wchar_t *&p) {
  String s;
  p++;
  while (*p) {
    if (*p == L'"') {
      if (p[1] != L'"') {
        p++;
        break;
      }
      p++;
    }
    s += *p++;
  }
  return s;
}

void TStringList::SetCommaText(const String &Text) {
  Clear();
  const wchar_t *p = Text.c_str();
  while (IsBlank(*p)) p++;
  while (*p) {
    if (*p == L'"') {
      Add(ReadQuoted(p));
    } else {
      const wchar_t *start = p;
      while (*p > L' ' && *p != L',') p++;
      Add(String(start, p));
    }
    while (IsBlank(*p)) p++;
    if (*p == L',') {
      if (p[1] == 0) Add(L"");
      do p++;
      while (IsBlank(*p));
    }
  }
}
