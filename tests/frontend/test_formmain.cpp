// The main form in process: created hidden, driven through its handlers and
// window messages, read back through its components.  Every form is made
// on the page heap, so a touch of its memory after it is freed faults.
#include "Formmain.h"
#include "page_heap.h"

#include <gtest/gtest.h>
#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>
#include <shlobj.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace {

std::string Narrow(const String &text) {
  std::string out;
  for (wchar_t c : text) out += c < 128 ? (char)c : '?';
  return out;
}

String OwnFolder() {
  String exe = Application->ExeName();
  return exe.substr(0, exe.find_last_of(L'\\') + 1);
}

TFrmMain *NewForm() {
  PageHeapScope paged;
  TFrmMain *form = new TFrmMain(nullptr);
  form->AfterConstruction();
  return form;
}

class FormTest : public ::testing::Test {
protected:
  void SetUp() override { form = NewForm(); }
  void TearDown() override { form->Free(); }

  String Log() { return form->vLog->Lines()->Text(); }

  TFrmMain *form;
};

// An HDROP as the shell makes it: a DROPFILES header, then the wide names,
// each ended by a zero, and one more zero.
HDROP MakeDrop(const std::vector<String> &names) {
  size_t chars = 1;
  for (const String &n : names) chars += n.size() + 1;
  HGLOBAL mem = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  DROPFILES *df = (DROPFILES *)GlobalLock(mem);
  df->pFiles = sizeof(DROPFILES);
  df->fWide = TRUE;
  wchar_t *p = (wchar_t *)(df + 1);
  for (const String &n : names) {
    memcpy(p, n.c_str(), n.size() * sizeof(wchar_t));
    p += n.size() + 1;
  }
  GlobalUnlock(mem);
  return (HDROP)mem;
}

// No dllport32.exe beside this program or on the search path: the window
// opens on the Win64 tab, and the Win32 tab carries the notice.
TEST_F(FormTest, StartsWithCaptionFolderEmptyListAndWin64Tab) {
  // This test program has no version block.
  EXPECT_EQ(L"Stubsmith 0.0.0.0 - Stubcraft Tool for Halvorn", form->Caption());
  EXPECT_EQ(OwnFolder(), form->OutputDir());
  EXPECT_EQ(L"", form->vSourceFile->Text());
  EXPECT_EQ(1, form->PageType->ActivePageIndex());
  EXPECT_TRUE(GetWindowLongW(form->LabelNoWin32Tool->Handle(), GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(form->Options, form->LabelNoWin32Tool->Parent());
  EXPECT_NE(String::npos, form->LabelNoWin32Tool->Caption().find(L"dllport32.exe was not found"));
  for (TCheckBox *c : {form->vOption_Win32_a, form->vOption_Win32_aa, form->vOption_Win32_c, form->vOption_Win32_f,
                       form->vOption_Win32_w, form->vOption_Win64_f, form->vOption_Win64_d, form->vOption_Win64_o,
                       form->vOption_Win64_p, form->vOption_Win64_l, form->vOption_Win64_s})
    EXPECT_FALSE(c->Checked());
  EXPECT_EQ(OwnFolder(), form->OpenDlg->InitialDir);
  EXPECT_EQ(OwnFolder(), form->InputDir());
  EXPECT_EQ(ofHideReadOnly | ofAllowMultiSelect | ofEnableSizing, form->OpenDlg->Options);
  // Every kind the tools read first; import libraries have their own entry,
  // just before "Any File".
  const String &filter = form->OpenDlg->Filter;
  String all = L"All supported (*.dll;*.exe;*.def;*.obj;*.lib;*.a)|*.dll;*.exe;*.def;*.obj;*.lib;*.a|";
  EXPECT_EQ(all, filter.substr(0, all.size()));
  size_t lib = filter.find(L"|*.lib;*.a|"), any = filter.find(L"Any File(*.*)|*.*");
  ASSERT_NE(String::npos, lib);
  ASSERT_NE(String::npos, any);
  EXPECT_LT(lib, any);
  EXPECT_EQ(any, filter.find(L'|', lib + 1) + 1);

  RECT r;
  GetClientRect(form->Handle(), &r);
  EXPECT_EQ(ScaleToScreen(640), r.right);
  EXPECT_EQ(ScaleToScreen(458), r.bottom);
}

// Why a control's text does not fit it, or empty when it fits: the text in
// the control's own font against the room the control gives it.
String Clipped(HWND w) {
  wchar_t cls[64];
  GetClassNameW(w, cls, 64);
  int n = GetWindowTextLengthW(w);
  String text(n + 1, L'\0');
  text.resize(GetWindowTextW(w, &text[0], n + 1));
  LONG style = GetWindowLongW(w, GWL_STYLE);
  RECT client;
  GetClientRect(w, &client);
  HDC dc = GetDC(w);
  HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(w, WM_GETFONT, 0, 0));
  // Each kind: the room for the text, and how the control draws it.
  int room = client.right, roomHeight = client.bottom;
  UINT format = DT_CALCRECT | DT_SINGLELINE;
  std::vector<RECT> tabs;
  if (!_wcsicmp(cls, L"Static")) {
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    if ((style & SS_TYPEMASK) == SS_LEFT) format = (format & ~DT_SINGLELINE) | DT_WORDBREAK;
  } else if (!_wcsicmp(cls, L"Button")) {
    if ((style & BS_TYPEMASK) == BS_AUTOCHECKBOX)
      room -= ScaleToScreen(13 + 4);  // the box and the gap after it
    else
      room -= 2 * ScaleToScreen(4);  // the frame and the padding
  } else if (!_wcsicmp(cls, WC_TABCONTROLW)) {
    for (int i = 0; i < TabCtrl_GetItemCount(w); i++) {
      RECT r;
      TabCtrl_GetItemRect(w, i, &r);
      tabs.push_back(r);
    }
  } else if (_wcsicmp(cls, ContainerClassName())) {
    text.clear();  // edits scroll, and the log is the log
  } else {
    room -= ScaleToScreen(8);  // a group box's caption starts 8 pixels in
  }
  String why;
  if (!text.empty()) {
    RECT r = {0, 0, room, 0};
    DrawTextW(dc, text.c_str(), (int)text.size(), &r, format);
    if (r.right > room || r.bottom > roomHeight)
      why = String(cls) + L" \"" + text + L"\" needs " + std::to_wstring(r.right) + L"x" + std::to_wstring(r.bottom) +
            L", has " + std::to_wstring(room) + L"x" + std::to_wstring(roomHeight);
  }
  for (size_t i = 0; i < tabs.size(); i++) {
    wchar_t item[64] = L"";
    TCITEMW t = {};
    t.mask = TCIF_TEXT;
    t.pszText = item;
    t.cchTextMax = 64;
    TabCtrl_GetItem(w, (int)i, &t);
    SIZE size;
    GetTextExtentPoint32W(dc, item, lstrlenW(item), &size);
    if (size.cx + ScaleToScreen(6) > tabs[i].right - tabs[i].left) why = L"tab \"" + String(item) + L"\"";
  }
  SelectObject(dc, old);
  ReleaseDC(w, dc);
  return why;
}

BOOL CALLBACK CollectClipped(HWND w, LPARAM found) {
  String why = Clipped(w);
  if (!why.empty()) ((std::vector<String> *)found)->push_back(why);
  return TRUE;
}

// At the resolutions of common screens, every caption, description, button
// text and tab fits its control, the notice of the Win32 tab included.
TEST(Layout, NoTextClippedAt96120And144Dpi) {
  int system = ScreenPixelsPerInch();
  for (int dpi : {96, 120, 144}) {
    SetScreenPixelsPerInch(dpi);
    TFrmMain *form = NewForm();
    form->LabelNoWin32Tool->SetVisible(true);
    std::vector<String> clipped;
    EnumChildWindows(form->Handle(), CollectClipped, (LPARAM)&clipped);
    for (const String &why : clipped) ADD_FAILURE() << dpi << " DPI: " << Narrow(why);
    // the one label beside another control
    RECT label, edit;
    GetWindowRect(form->Label1->Handle(), &label);
    GetWindowRect(form->vSourceFile->Handle(), &edit);
    EXPECT_LT(label.right, edit.left) << dpi << " DPI: \"Source File:\" runs into the edit";
    form->Free();
  }
  SetScreenPixelsPerInch(system);
}

// A window's place in its parent's client area.
RECT PlaceInParent(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  MapWindowPoints(nullptr, GetParent(w), (POINT *)&r, 2);
  return r;
}

String Describe(HWND w) {
  wchar_t cls[64], text[64] = L"";
  GetClassNameW(w, cls, 64);
  GetWindowTextW(w, text, 64);
  return String(cls) + L" \"" + text + L"\"";
}

// Each shown child of parent, and theirs: not empty, inside its parent's
// client area, and clear of every shown sibling.
void CollectOverlaps(HWND parent, std::vector<String> &found) {
  RECT room;
  GetClientRect(parent, &room);
  std::vector<HWND> shown;
  for (HWND w = GetWindow(parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
    if (GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) shown.push_back(w);
  for (size_t i = 0; i < shown.size(); i++) {
    RECT r = PlaceInParent(shown[i]), common;
    if (r.right <= r.left || r.bottom <= r.top) found.push_back(Describe(shown[i]) + L" is empty");
    if (r.left < 0 || r.top < 0 || r.right > room.right || r.bottom > room.bottom)
      found.push_back(Describe(shown[i]) + L" leaves " + Describe(parent));
    for (size_t j = i + 1; j < shown.size(); j++) {
      RECT other = PlaceInParent(shown[j]);
      if (IntersectRect(&common, &r, &other)) found.push_back(Describe(shown[i]) + L" overlaps " + Describe(shown[j]));
    }
    CollectOverlaps(shown[i], found);
  }
}

SIZE ClientSize(HWND w) {
  RECT r;
  GetClientRect(w, &r);
  return {r.right, r.bottom};
}

void SizeClient(HWND w, int width, int height) {
  RECT r = {0, 0, width, height};
  AdjustWindowRectEx(&r, GetWindowLongW(w, GWL_STYLE), FALSE, GetWindowLongW(w, GWL_EXSTYLE));
  SetWindowPos(w, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CALLBACK CollectLabel(HWND w, LPARAM labels) {
  wchar_t cls[64];
  GetClassNameW(w, cls, 64);
  if (!_wcsicmp(cls, L"Static")) ((std::vector<std::pair<HWND, RECT>> *)labels)->push_back({w, PlaceInParent(w)});
  return TRUE;
}

int Width(const RECT &r) { return r.right - r.left; }
int Height(const RECT &r) { return r.bottom - r.top; }

// Made wider and higher, then as small as it goes (its design width, and
// room for a few lines of log), at the resolutions of common screens:
// every label keeps its size (the -D description moves with the right
// edge), the edits and the log take the difference, and on either tab no
// control is empty, leaves its parent or overlaps another.
TEST(Layout, ResizedWindowKeepsLabelsAndNothingOverlaps) {
  int system = ScreenPixelsPerInch();
  for (int dpi : {96, 120, 144}) {
    SetScreenPixelsPerInch(dpi);
    TFrmMain *form = NewForm();
    HWND wnd = form->Handle();
    SIZE design = ClientSize(wnd);
    std::vector<std::pair<HWND, RECT>> labels;
    EnumChildWindows(wnd, CollectLabel, (LPARAM)&labels);
    ASSERT_GE(labels.size(), 16u);
    RECT source = PlaceInParent(form->vSourceFile->Handle()), dll = PlaceInParent(form->vOption_Win64_D->Handle());
    RECT log = PlaceInParent(form->vLog->Handle()), dllLabel = PlaceInParent(form->Label15->Handle());
    struct Size {
      int width, height;
    } sizes[] = {{design.cx + ScaleToScreen(200), design.cy + ScaleToScreen(120)}, {1, 1}};
    for (const Size &size : sizes) {
      SizeClient(wnd, size.width, size.height);
      SIZE now = ClientSize(wnd);
      if (size.width == 1) {
        EXPECT_EQ(ScaleToScreen(640), now.cx) << dpi << " DPI";
        EXPECT_EQ(ScaleToScreen(360), now.cy) << dpi << " DPI";
      }
      int dw = now.cx - design.cx, dh = now.cy - design.cy;
      String at = std::to_wstring(dpi) + L" DPI, " + std::to_wstring(now.cx) + L"x" + std::to_wstring(now.cy) + L": ";
      for (const auto &label : labels) {
        RECT r = PlaceInParent(label.first);
        EXPECT_EQ(Width(label.second), Width(r)) << Narrow(at + Describe(label.first));
        EXPECT_EQ(Height(label.second), Height(r)) << Narrow(at + Describe(label.first));
      }
      EXPECT_EQ(dllLabel.left + dw, PlaceInParent(form->Label15->Handle()).left) << Narrow(at);
      EXPECT_EQ(Width(source) + dw, Width(PlaceInParent(form->vSourceFile->Handle()))) << Narrow(at);
      EXPECT_EQ(Width(dll) + dw, Width(PlaceInParent(form->vOption_Win64_D->Handle()))) << Narrow(at);
      EXPECT_EQ(Width(log) + dw, Width(PlaceInParent(form->vLog->Handle()))) << Narrow(at);
      EXPECT_EQ(Height(log) + dh, Height(PlaceInParent(form->vLog->Handle()))) << Narrow(at);
      for (int page : {0, 1}) {
        form->PageType->SetActivePageIndex(page);
        std::vector<String> found;
        CollectOverlaps(wnd, found);
        for (const String &why : found) ADD_FAILURE() << Narrow(at) << "page " << page << ": " << Narrow(why);
      }
    }
    form->Free();
  }
  SetScreenPixelsPerInch(system);
}

// Shown when the form is: the window and each of its parents up to the
// form carry WS_VISIBLE.
bool ShownWithForm(HWND w, HWND form) {
  for (; w && w != form; w = GetParent(w))
    if (!(GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE)) return false;
  return w == form;
}

struct Mnemonics {
  HWND form;
  std::vector<std::pair<wchar_t, String>> found;  // letter, text
  std::vector<String> without;                    // buttons that have none
};

BOOL CALLBACK CollectMnemonic(HWND w, LPARAM param) {
  Mnemonics &m = *(Mnemonics *)param;
  wchar_t cls[64], text[256];
  GetClassNameW(w, cls, 64);
  GetWindowTextW(w, text, 256);
  LONG style = GetWindowLongW(w, GWL_STYLE);
  bool button = !_wcsicmp(cls, L"Button");
  bool label = !_wcsicmp(cls, L"Static") && !(style & SS_NOPREFIX);
  if (!ShownWithForm(w, m.form) || !(button || label)) return TRUE;
  const wchar_t *amp = wcschr(text, L'&');
  if (amp && amp[1])
    m.found.push_back({(wchar_t)towlower(amp[1]), text});
  else if (button)
    m.without.push_back(text);
  return TRUE;
}

// On each tab, Alt with a letter reaches one control: the letters of the
// controls shown together differ.  Every button and check box has one but
// "...", "-aa", whose only letter is "-a"'s, and "-s", whose only letter
// is "Source File"'s.
TEST_F(FormTest, MnemonicsDifferOnEachTab) {
  for (int page : {0, 1}) {
    form->PageType->SetActivePageIndex(page);
    Mnemonics m = {form->Handle(), {}, {}};
    EnumChildWindows(form->Handle(), CollectMnemonic, (LPARAM)&m);
    for (size_t i = 0; i < m.found.size(); i++)
      for (size_t j = i + 1; j < m.found.size(); j++)
        EXPECT_NE(m.found[i].first, m.found[j].first)
            << "page " << page << ": " << Narrow(m.found[i].second) << " and " << Narrow(m.found[j].second);
    std::vector<String> expected = {L"..."};
    expected.push_back(page == 0 ? L"-aa" : L"-s");
    EXPECT_EQ(expected, m.without) << "page " << page;
    EXPECT_GE(m.found.size(), 7u) << "page " << page;
  }
}

// The names of the controls that Tab visits, in its order.
std::vector<String> TabOrderNames(TFrmMain *form) {
  std::vector<TControl *> order;
  form->GetTabOrderList(order);
  std::vector<String> names;
  for (TControl *c : order) {
    String text = c->Caption();
    if (c == form->vLog) text = L"log";
    if (c == form->vSourceFile) text = L"source edit";
    if (c == form->vOption_Win64_D) text = L"-D edit";
    names.push_back(text);
  }
  return names;
}

// Tab visits the controls in reading order: the source edit, "...", the
// tab strip, the options of the shown tab only, the buttons and the log.
// The order comes from the places of the controls, not from when they
// were made: a check box added last at the top of the Win64 options is
// visited first among them.
TEST_F(FormTest, TabOrderIsReadingOrderOfTheShownTab) {
  std::vector<String> head = {L"source edit", L"...", L""};
  std::vector<String> tail = {L"&Import Library", L"Open imported file folde&r", L"log"};
  auto expected = [&](std::vector<String> options) {
    std::vector<String> all = head;
    all.insert(all.end(), options.begin(), options.end());
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  form->PageType->SetActivePageIndex(0);
  EXPECT_EQ(expected({L"-&a", L"-aa", L"-&c", L"-&f", L"-&w"}), TabOrderNames(form));
  form->PageType->SetActivePageIndex(1);
  EXPECT_EQ(expected({L"-&f", L"-&d", L"-s", L"-&o", L"-&p", L"-&l", L"-D edit"}), TabOrderNames(form));

  TCheckBox *added = new TCheckBox(form);
  added->SetCaption(L"-&x");
  added->SetBounds(300, 5, 40, 17);
  added->SetParent(form->GroupBox1);
  EXPECT_EQ(expected({L"-&x", L"-&f", L"-&d", L"-s", L"-&o", L"-&p", L"-&l", L"-D edit"}), TabOrderNames(form));
}

// Ctrl+Tab and Ctrl+Shift+Tab go round the tabs, wherever the key is
// pressed; Tab alone is no tab change.
TEST_F(FormTest, CtrlTabChangesTheTab) {
  struct Case {
    WORD key;
    TShiftState shift;
    int before, after;
  } cases[] = {
      {VK_TAB, ssCtrl, 0, 1},           {VK_TAB, ssCtrl, 1, 0}, {VK_TAB, ssCtrl | ssShift, 0, 1},
      {VK_TAB, ssCtrl | ssShift, 1, 0}, {VK_TAB, 0, 1, 1},      {VK_TAB, ssShift, 0, 0},
      {VK_RIGHT, ssCtrl, 0, 0},
  };
  for (const Case &c : cases) {
    form->PageType->SetActivePageIndex(c.before);
    bool used = form->KeyDown(c.key, c.shift);
    EXPECT_EQ(c.after, form->PageType->ActivePageIndex()) << c.key << " " << c.shift << " from " << c.before;
    TTabSheet *shown = c.after ? form->TabWin64 : form->TabWin32, *hidden = c.after ? form->TabWin32 : form->TabWin64;
    EXPECT_TRUE(GetWindowLongW(shown->Handle(), GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(GetWindowLongW(hidden->Handle(), GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(c.key == VK_TAB, used);
  }
}

TEST_F(FormTest, BannerIsFramedBySeparators) {
  String log = Log();
  String head = String(LOG_SEPARATOR) + L"Stubsmith\r\n";
  ASSERT_EQ(head, log.substr(0, head.size()));
  EXPECT_EQ(String(LOG_SEPARATOR), log.substr(log.size() - wcslen(LOG_SEPARATOR)));
  EXPECT_EQ(5, form->vLog->Lines()->Count());
  EXPECT_EQ(String::npos, log.find(L'%'));
  EXPECT_EQ(70u, wcslen(LOG_SEPARATOR));
}

TEST_F(FormTest, DropsAddQuotedNamesToTheList) {
  struct Case {
    const wchar_t *before;
    std::vector<String> dropped;
    const wchar_t *after;
  } cases[] = {
      {L"", {L"D:\\x\\b.dll"}, L"\"D:\\x\\b.dll\""},
      {L"", {L"D:\\x\\b.dll", L"D:\\x\\c.dll"}, L"\"D:\\x\\b.dll\",\"D:\\x\\c.dll\""},
      {L"\"a.dll\"", {L"D:\\x\\b.dll", L"D:\\x\\c.dll"}, L"\"a.dll\",\"D:\\x\\b.dll\",\"D:\\x\\c.dll\""},
      {L"a.dll", {L"D:\\My Files\\b.dll"}, L"a.dll,\"D:\\My Files\\b.dll\""},
  };
  for (const Case &c : cases) {
    form->vSourceFile->SetText(c.before);
    LRESULT r = SendMessageW(form->Handle(), WM_DROPFILES, (WPARAM)MakeDrop(c.dropped), 0);
    EXPECT_EQ(0, r);
    EXPECT_EQ(c.after, form->vSourceFile->Text()) << c.before;
  }
}

TEST(CommaText, ReadsItems) {
  struct Case {
    const wchar_t *text;
    std::vector<String> items;
  } cases[] = {
      {L"", {}},
      {L"a.dll", {L"a.dll"}},
      {L"  a.dll , b.dll", {L"a.dll", L"b.dll"}},
      {L"\"D:\\My Files\\a.dll\",b.dll", {L"D:\\My Files\\a.dll", L"b.dll"}},
      {L"D:\\My Files\\a.dll", {L"D:\\My", L"Files\\a.dll"}},
      {L"\"say \"\"hi\"\".dll\"", {L"say \"hi\".dll"}},
      {L"a,", {L"a", L""}},
      {L"a,,b", {L"a", L"", L"b"}},
      {L"\"open", {L"open"}},
      {L"\t\"a\"b,c", {L"a", L"b", L"c"}},
  };
  for (const Case &c : cases) {
    TStringList list;
    list.SetCommaText(c.text);
    ASSERT_EQ((int)c.items.size(), list.Count()) << c.text;
    for (int i = 0; i < list.Count(); i++) EXPECT_EQ(c.items[i], list[i]) << c.text;
  }
}

TEST(CommaText, WritesItemsAndReadsThemBack) {
  struct Case {
    std::vector<String> items;
    const wchar_t *text;
  } cases[] = {
      {{L"D:\\x\\a.dll"}, L"D:\\x\\a.dll"},
      {{L"D:\\My Files\\a.dll", L"b.dll"}, L"\"D:\\My Files\\a.dll\",b.dll"},
      {{L"a,b", L"say \"hi\"", L"tab\there"}, L"\"a,b\",\"say \"\"hi\"\"\",\"tab\there\""},
      {{L""}, L"\"\""},
      {{}, L""},
  };
  for (const Case &c : cases) {
    TStringList list;
    for (const String &s : c.items) list.Add(s);
    EXPECT_EQ(c.text, list.CommaText());
    TStringList back;
    back.SetCommaText(list.CommaText());
    ASSERT_EQ(list.Count(), back.Count()) << c.text;
    for (int i = 0; i < list.Count(); i++) EXPECT_EQ(list[i], back[i]);
  }
}

TEST_F(FormTest, AppendLogPutsEachTextOnALineOfItsOwn) {
  form->vLogDblClick(form);
  form->AppendLog(L"no break");
  form->AppendLog(L"Command> %s\r\n", L"arcstub.exe \"D:\\x_HV.a\" \"D:\\x.dll\"");
  form->AppendLog(L"%s", L"100%d %s done");
  EXPECT_EQ(L"no break\r\nCommand> arcstub.exe \"D:\\x_HV.a\" \"D:\\x.dll\"\r\n"
            L"100%d %s done\r\n",
            Log());
  EXPECT_EQ(form->vLog->TextLength(), form->vLog->SelStart());
  EXPECT_EQ(0, form->vLog->SelLength());
}

// What ReadOpenDialog saw of the open dialog: the folder it shows and its
// first filter.
struct DialogSeen {
  bool found = false;
  String folder, filter;
};
DialogSeen openDialog;

BOOL CALLBACK FindDialog(HWND w, LPARAM found) {
  wchar_t cls[64];
  GetClassNameW(w, cls, 64);
  if (wcscmp(cls, L"#32770") || !IsWindowVisible(w)) return TRUE;
  *(HWND *)found = w;
  return FALSE;
}

// Runs in the dialog's own message loop: reads the dialog once it is up,
// then cancels it.
void CALLBACK ReadOpenDialog(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindDialog, (LPARAM)&dialog);
  if (!dialog) return;
  KillTimer(nullptr, timer);
  wchar_t text[MAX_PATH] = L"";
  SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, (LPARAM)text);
  openDialog.folder = text;
  text[0] = 0;
  SendMessageW(GetDlgItem(dialog, cmb1), CB_GETLBTEXT, 0, (LPARAM)text);
  openDialog.filter = text;
  openDialog.found = true;
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

// The open dialog starts in the folder of the last input (here a file
// dropped on the window) and offers every kind the tools read first.
// Read from the dialog itself, which is then cancelled: the edit keeps
// its text.
TEST_F(FormTest, OpenDialogStartsInTheLastInputsFolder) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  String folder = String(temp) + L"formmain-dialog-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  String dll = folder + L"\\in.dll";
  CloseHandle(CreateFileW(dll.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  SendMessageW(form->Handle(), WM_DROPFILES, (WPARAM)MakeDrop({dll}), 0);
  EXPECT_EQ(folder + L"\\", form->InputDir());

  openDialog = DialogSeen();
  SetTimer(nullptr, 0, 100, ReadOpenDialog);
  form->BtnOpenDirClick(nullptr);
  ASSERT_TRUE(openDialog.found);
  EXPECT_EQ(0, _wcsicmp(folder.c_str(), openDialog.folder.c_str())) << Narrow(openDialog.folder);
  EXPECT_EQ(L"All supported (*.dll;*.exe;*.def;*.obj;*.lib;*.a)", openDialog.filter);
  EXPECT_EQ(L"\"" + dll + L"\"", form->vSourceFile->Text());
  DeleteFileW(dll.c_str());
  RemoveDirectoryW(folder.c_str());
}

// The clipboard's text, or "(none)".
String ClipboardText() {
  String text = L"(none)";
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    text = (const wchar_t *)GlobalLock(h);
    GlobalUnlock(h);
  }
  CloseClipboard();
  return text;
}

void SetClipboardText(const String &text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  memcpy(GlobalLock(mem), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(mem);
  SetClipboardData(CF_UNICODETEXT, mem);
  CloseClipboard();
}

// The log takes no typing, pasting, cutting or deleting, whatever is
// selected; what is selected can be copied; the appends still write it.
TEST_F(FormTest, LogIsReadOnlyAndCanBeCopied) {
  HWND log = form->vLog->Handle();
  form->vLogDblClick(form);
  form->AppendLog(L"abc\r\n");
  String before = form->vLog->RawText();
  SetClipboardText(L"pasted");
  form->vLog->SetSelStart(1);
  form->vLog->SetSelLength(1);
  SendMessageW(log, WM_CHAR, L'z', 0);
  SendMessageW(log, WM_KEYDOWN, VK_DELETE, 0);
  SendMessageW(log, WM_PASTE, 0, 0);
  SendMessageW(log, WM_CUT, 0, 0);
  EXPECT_EQ(before, form->vLog->RawText());
  EXPECT_TRUE(GetWindowLongW(log, GWL_STYLE) & ES_READONLY);

  SendMessageW(log, EM_SETSEL, 0, -1);
  SendMessageW(log, WM_COPY, 0, 0);
  String copied = ClipboardText();
  EXPECT_EQ(L"abc", copied.substr(0, 3));
  EXPECT_EQ(before, form->vLog->RawText());

  form->AppendLog(L"x");
  EXPECT_EQ(L"abc\r\nx\r\n", Log());
}

// The log as it would be if every append rewrote the whole text: all lines,
// each followed by CR LF, then the new text.
void RewriteAppend(TRichEdit *log, const String &text) { log->Lines()->SetText(log->Lines()->Text() + text); }

TEST_F(FormTest, AppendAtTheEndMatchesRewritingTheLog) {
  std::vector<std::vector<String>> cases = {
      {L"abc"},
      {L"abc", L"def"},
      {L"a\r\n", L"b"},
      {L"ReadFile failed.\r", L"----\r\n"},
      {L"unix\nline", L"next"},
      {L"", L"a"},
      {L"a", L""},
      {L"\r\n", L"\r\n", L"x"},
      {L"one\r\ntwo", L"three\r\n", L"four"},
      {L"piece cut in the mid", L"dle of a line\r\n"},
  };
  for (const auto &texts : cases) {
    form->vLogDblClick(form);
    for (const String &t : texts) form->AppendLog(L"%s", t.c_str());
    String appended = form->vLog->RawText();
    int caret = form->vLog->SelStart();

    form->vLogDblClick(form);
    for (const String &t : texts) RewriteAppend(form->vLog, t);
    EXPECT_EQ(form->vLog->RawText(), appended) << texts[0];
    EXPECT_EQ(form->vLog->TextLength(), caret);
  }
}

TEST_F(FormTest, DoubleClickClearsTheLogBannerIncluded) {
  SendMessageW(form->vLog->Handle(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(L"", Log());
  form->AppendLog(L"Command> %s\r\n", L"x");
  EXPECT_EQ(L"Command> x\r\n", Log());
}

TEST(GetFileVersionText, ReadsTheFileVersionOrGivesZeros) {
  struct Case {
    String path;
    const wchar_t *text;
  } cases[] = {
      {OwnFolder() + L"version_fixture.exe", L"10.20.300.4000"},
      {OwnFolder() + L"noversion_fixture.exe", L"0.0.0.0"},
      {OwnFolder() + L"missing.exe", L"0.0.0.0"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.text, TFrmMain::GetFileVersionText(c.path)) << c.path;
}

// Closing the window in each of its ways, then freeing the form: the form
// and its components go without touching freed memory (the page heap
// would fault), and the window with them.
TEST(FormLife, OpenCloseAndFree) {
  enum Way { FREE_ONLY, CLOSE_THEN_FREE, DESTROY_THEN_FREE, FREE_TWO };
  for (Way way : {FREE_ONLY, CLOSE_THEN_FREE, DESTROY_THEN_FREE, FREE_TWO}) {
    TFrmMain *form = NewForm();
    TFrmMain *second = way == FREE_TWO ? NewForm() : nullptr;
    HWND wnd = form->Handle();
    // Hiding a shown window costs Wine seconds on a bare X server; two ways
    // are enough for it.
    if (way == CLOSE_THEN_FREE || way == DESTROY_THEN_FREE) {
      form->Show();
      ASSERT_TRUE(IsWindowVisible(wnd)) << way;
    }
    if (way == CLOSE_THEN_FREE) {
      SendMessageW(wnd, WM_CLOSE, 0, 0);
      EXPECT_FALSE(IsWindowVisible(wnd));
      wchar_t text[64];
      EXPECT_GT(GetWindowTextW(wnd, text, 64), 0) << "closed form answers";
    }
    if (way == DESTROY_THEN_FREE) DestroyWindow(wnd);
    form->Free();
    EXPECT_FALSE(IsWindow(wnd)) << way;
    if (second) second->Free();
  }
}

// Width and height of an icon's colour image.
SIZE IconSize(HICON icon) {
  SIZE size = {0, 0};
  ICONINFO info;
  if (!icon || !GetIconInfo(icon, &info)) return size;
  BITMAP bm = {};
  GetObjectW(info.hbmColor, sizeof bm, &bm);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  size.cx = bm.bmWidth;
  size.cy = bm.bmHeight;
  return size;
}

// The caption shows the icon's own small image, not the large one scaled.
TEST_F(FormTest, LargeAndSmallIconsAreTheirOwnImages) {
  HICON big = (HICON)SendMessageW(form->Handle(), WM_GETICON, ICON_BIG, 0);
  HICON smallIcon = (HICON)SendMessageW(form->Handle(), WM_GETICON, ICON_SMALL, 0);
  ASSERT_NE(nullptr, big);
  ASSERT_NE(nullptr, smallIcon);
  EXPECT_NE(big, smallIcon);
  EXPECT_EQ(GetSystemMetrics(SM_CXICON), IconSize(big).cx);
  EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), IconSize(smallIcon).cx);
  EXPECT_EQ(GetSystemMetrics(SM_CYSMICON), IconSize(smallIcon).cy);
}

// CreateNew makes the bare form: a window, and none of the components.
TEST(FormLife, CreateNewBuildsNoComponents) {
  TFrmMain *form;
  {
    PageHeapScope paged;
    form = new TFrmMain(nullptr, 0);
  }
  EXPECT_TRUE(IsWindow(form->Handle()));
  EXPECT_EQ(nullptr, GetWindow(form->Handle(), GW_CHILD));
  EXPECT_EQ(nullptr, form->OpenDlg);
  EXPECT_EQ(nullptr, form->Panel1);
  EXPECT_EQ(nullptr, form->vLog);
  EXPECT_EQ(nullptr, form->vOption_Win64_p);
  EXPECT_EQ(L"", form->Caption());
  form->Free();
}

// The source edit keeps lists far longer than the edit control's own limit
// of 30,000 characters, whether pasted and typed (both go through the
// control's limit) or dropped.
TEST_F(FormTest, SourceEditTakesMoreThanAMillionCharacters) {
  HWND edit = form->vSourceFile->Handle();
  EXPECT_EQ(0x7FFFFFFE, (int)SendMessageW(edit, EM_GETLIMITTEXT, 0, 0));

  String pasted(1000000, L'x');
  pasted += L"\\last.dll";
  form->vSourceFile->SetText(L"");
  SendMessageW(edit, EM_REPLACESEL, TRUE, (LPARAM)pasted.c_str());
  SendMessageW(edit, WM_CHAR, L'z', 0);
  String text = form->vSourceFile->Text();
  ASSERT_EQ(pasted.size() + 1, text.size());
  EXPECT_EQ(L"\\last.dllz", text.substr(text.size() - 10));

  std::vector<String> names;
  for (int i = 0; i < 200; i++) names.push_back(L"C:\\" + String(250, L'd') + L"\\lib" + std::to_wstring(i) + L".dll");
  form->vSourceFile->SetText(L"");
  SendMessageW(form->Handle(), WM_DROPFILES, (WPARAM)MakeDrop(names), 0);
  TStringList list;
  list.SetCommaText(form->vSourceFile->Text());
  ASSERT_EQ(200, list.Count());
  EXPECT_EQ(names.back(), list[199]);
}

// A form whose drop handler throws, as the form's own Dispatch would.
class ThrowingDropForm : public TFrmMain {
public:
  using TFrmMain::TFrmMain;
  void Dispatch(void *Message) override {
    if (((TMessage *)Message)->Msg == WM_DROPFILES) throw Exception(L"drop");
    TFrmMain::Dispatch(Message);
  }
};

// A page control whose tab-change notification throws.
class ThrowingTabs : public TPageControl {
public:
  using TPageControl::TPageControl;

protected:
  LRESULT CNNotify(NMHDR *Header) override {
    if (Header->code == TCN_SELCHANGE) throw std::runtime_error("tab change");
    return TPageControl::CNNotify(Header);
  }
};

// An enumeration callback whose body throws, guarded as every callback
// handed to the system is.
BOOL CALLBACK ThrowingEnumProc(HWND, LPARAM) {
  return CatchAtBoundary<BOOL>(FALSE, []() -> BOOL { throw std::runtime_error("callback"); });
}

// A handler of every kind throws: a click and a tab change (the
// notifications a button and a tab control send their parent), a drop on
// the form, a double click on the log, an enumeration callback.  Each
// message goes straight from the system's SendMessage to the window that
// handles it, so nothing of ours stands between the handler and Windows
// but that window's own procedure.  Each exception is shown once, with its
// message, and never reaches the sender; the window answers afterwards and
// a real click (through the button class) runs the next handler.
TEST(Boundary, ThrownInHandlersIsShownAndTheProgramGoesOn) {
  std::vector<String> shown;
  Application->OnException = [&](const Exception &e) { shown.push_back(e.Message); };
  ThrowingDropForm *form;
  ThrowingTabs *tabs;
  {
    PageHeapScope paged;
    form = new ThrowingDropForm(nullptr);
    tabs = new ThrowingTabs(form);
    tabs->SetBounds(0, 0, 200, 100);
    tabs->SetParent(form);
    TTabSheet *sheets[2] = {new TTabSheet(form), new TTabSheet(form)};
    for (TTabSheet *sheet : sheets) {
      sheet->SetCaption(L"tab");
      sheet->SetPageControl(tabs);
    }
  }
  form->Show();

  struct Case {
    const wchar_t *kind;
    std::function<void()> deliver;
    const wchar_t *message;
  } cases[] = {
      {L"click",
       [&] {
         form->BtnImport->OnClick = [](TObject *) { throw Exception(L"click"); };
         HWND button = form->BtnImport->Handle();
         SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), (LPARAM)button);
       },
       L"click"},
      {L"tab change",
       [&] {
         NMHDR h = {tabs->Handle(), (UINT_PTR)GetDlgCtrlID(tabs->Handle()), (UINT)TCN_SELCHANGE};
         SendMessageW(form->Handle(), WM_NOTIFY, h.idFrom, (LPARAM)&h);
       },
       L"tab change"},
      {L"drop", [&] { SendMessageW(form->Handle(), WM_DROPFILES, (WPARAM)MakeDrop({L"C:\\x.dll"}), 0); }, L"drop"},
      {L"double click",
       [&] {
         form->vLog->OnDblClick = [](TObject *) { throw 42; };
         SendMessageW(form->vLog->Handle(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
       },
       L""},
      {L"enumeration callback", [&] { EnumChildWindows(form->Handle(), ThrowingEnumProc, 0); }, L"callback"},
  };
  for (const Case &c : cases) {
    shown.clear();
    bool reachedSender = false;
    try {
      c.deliver();
    } catch (...) {
      reachedSender = true;
    }
    EXPECT_FALSE(reachedSender) << c.kind;
    ASSERT_EQ(1u, shown.size()) << c.kind;
    EXPECT_EQ(c.message, shown[0]) << c.kind;

    wchar_t caption[128] = L"";
    DWORD_PTR n = 0;
    EXPECT_TRUE(SendMessageTimeoutW(form->Handle(), WM_GETTEXT, 128, (LPARAM)caption, SMTO_ABORTIFHUNG, 2000, &n))
        << c.kind;
    EXPECT_EQ(form->Caption(), caption) << c.kind;
    int clicks = 0;
    form->BtnImport->OnClick = [&](TObject *) { clicks++; };
    SendMessageW(form->BtnImport->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(1, clicks) << c.kind;
    EXPECT_EQ(1u, shown.size()) << c.kind;
  }
  Application->OnException = nullptr;
  form->Free();
}

}  // namespace
