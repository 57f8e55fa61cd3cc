// The main form in process: created hidden, driven through its handlers and
// window messages, read back through its components.
#include "Formmain.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <vector>

namespace {

String OwnFolder() {
  String exe = Application->ExeName();
  return exe.substr(0, exe.find_last_of(L'\\') + 1);
}

class FormTest : public ::testing::Test {
protected:
  void SetUp() override {
    form = new TFrmMain(nullptr);
    form->AfterConstruction();
  }
  void TearDown() override { form->Free(); }

  String Log() { return form->vLog->Lines()->Text(); }

  TFrmMain *form;
};

// An HDROP as the shell makes it: a DROPFILES header, then the wide names,
// each ended by a zero, and one more zero.
HDROP MakeDrop(const std::vector<String> &names) {
  size_t chars = 1;
  for (const String &n : names)
    chars += n.size() + 1;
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

TEST_F(FormTest, StartsWithCaptionFolderEmptyListAndWin32Tab) {
  // This test program has no version block.
  EXPECT_EQ(L"Stubsmith 0.0.0.0 - Stubcraft Tool for Halvorn", form->Caption());
  EXPECT_EQ(OwnFolder(), form->OutputDir());
  EXPECT_EQ(L"", form->vSourceFile->Text());
  EXPECT_EQ(0, form->PageType->ActivePageIndex());
  for (TCheckBox *c : {form->vOption_Win32_a, form->vOption_Win32_aa,
                       form->vOption_Win32_c, form->vOption_Win32_f,
                       form->vOption_Win32_w, form->vOption_Win64_f,
                       form->vOption_Win64_d, form->vOption_Win64_o,
                       form->vOption_Win64_p})
    EXPECT_FALSE(c->Checked());
  EXPECT_EQ(OwnFolder(), form->OpenDlg->InitialDir);
  EXPECT_EQ(ofHideReadOnly | ofAllowMultiSelect | ofEnableSizing,
            form->OpenDlg->Options);

  RECT r;
  GetClientRect(form->Handle(), &r);
  EXPECT_EQ(ScaleToScreen(548), r.right);
  EXPECT_EQ(ScaleToScreen(458), r.bottom);
}

TEST_F(FormTest, BannerIsFramedBySeparators) {
  String log = Log();
  String head = String(LOG_SEPARATOR) + L"Stubsmith\r\n";
  ASSERT_EQ(head, log.substr(0, head.size()));
  EXPECT_EQ(String(LOG_SEPARATOR),
            log.substr(log.size() - wcslen(LOG_SEPARATOR)));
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
      {L"\"a.dll\"", {L"D:\\x\\b.dll", L"D:\\x\\c.dll"},
       L"\"a.dll\",\"D:\\x\\b.dll\",\"D:\\x\\c.dll\""},
      {L"a.dll", {L"D:\\My Files\\b.dll"}, L"a.dll,\"D:\\My Files\\b.dll\""},
  };
  for (const Case &c : cases) {
    form->vSourceFile->SetText(c.before);
    LRESULT r = SendMessageW(form->Handle(), WM_DROPFILES,
                             (WPARAM)MakeDrop(c.dropped), 0);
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
    for (int i = 0; i < list.Count(); i++)
      EXPECT_EQ(c.items[i], list[i]) << c.text;
  }
}

TEST(CommaText, WritesItemsAndReadsThemBack) {
  struct Case {
    std::vector<String> items;
    const wchar_t *text;
  } cases[] = {
      {{L"D:\\x\\a.dll"}, L"D:\\x\\a.dll"},
      {{L"D:\\My Files\\a.dll", L"b.dll"}, L"\"D:\\My Files\\a.dll\",b.dll"},
      {{L"a,b", L"say \"hi\"", L"tab\there"},
       L"\"a,b\",\"say \"\"hi\"\"\",\"tab\there\""},
      {{L""}, L"\"\""},
      {{}, L""},
  };
  for (const Case &c : cases) {
    TStringList list;
    for (const String &s : c.items)
      list.Add(s);
    EXPECT_EQ(c.text, list.CommaText());
    TStringList back;
    back.SetCommaText(list.CommaText());
    ASSERT_EQ(list.Count(), back.Count()) << c.text;
    for (int i = 0; i < list.Count(); i++)
      EXPECT_EQ(list[i], back[i]);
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

// The user may type into the log; an edit that keeps its length must still
// be seen by the next append.
TEST_F(FormTest, AppendLogSeesEditsTypedIntoTheLog) {
  form->vLogDblClick(form);
  form->AppendLog(L"abc\r\n");
  form->vLog->SetSelStart(3);
  form->vLog->SetSelLength(1);
  SendMessageW(form->vLog->Handle(), WM_CHAR, L'z', 0);
  ASSERT_EQ(L"abcz", form->vLog->RawText());
  form->AppendLog(L"x");
  EXPECT_EQ(L"abcz\r\nx\r\n", Log());
}

// The log as it would be if every append rewrote the whole text: all lines,
// each followed by CR LF, then the new text.
void RewriteAppend(TRichEdit *log, const String &text) {
  log->Lines()->SetText(log->Lines()->Text() + text);
}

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
    for (const String &t : texts)
      form->AppendLog(L"%s", t.c_str());
    String appended = form->vLog->RawText();
    int caret = form->vLog->SelStart();

    form->vLogDblClick(form);
    for (const String &t : texts)
      RewriteAppend(form->vLog, t);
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
  for (const Case &c : cases)
    EXPECT_EQ(c.text, TFrmMain::GetFileVersionText(c.path)) << c.path;
}

}  // namespace
