// "Import Library" on a hidden main form: the names of the source edit, the
// active tab's tool and options, the log blocks and the output folder.  The
// fake tool beside this program answers as arcstub.exe and dllport32.exe.
#include "Formmain.h"
#include "ToolRunner.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <richedit.h>

#include <cstdio>

namespace {

class ImportCommand : public ::testing::Test {
protected:
  static TFrmMain *form;
  static std::wstring in;  // a folder whose name holds a blank

  static void SetUpTestSuite() {
    // The main form: the message loop's dialog keys work on it.
    Application->Initialize();
    Application->CreateForm(&form);
    in = ScratchFolder(L"in") + L"My Files\\";
    CreateDirectoryW(in.c_str(), NULL);
    for (const wchar_t *name :
         {L"a.dll", L"empty.dll", L"percent.dll", L"late.dll", L"silent.dll", L"exit7.dll", L"empty.DEF", L"empty.txt"})
      Touch(in + name);
  }

  void SetUp() override {
    form->vLogDblClick(nullptr);
    form->PageType->SetActivePageIndex(0);
    for (TCheckBox *box : Boxes()) box->SetChecked(false);
    form->vOption_Win64_D->SetText(L"");
  }

  static std::vector<TCheckBox *> Boxes() {
    return {form->vOption_Win32_a, form->vOption_Win32_aa, form->vOption_Win32_c, form->vOption_Win32_f,
            form->vOption_Win32_w, form->vOption_Win64_f,  form->vOption_Win64_d, form->vOption_Win64_o,
            form->vOption_Win64_p, form->vOption_Win64_l};
  }

  static std::wstring Log() { return form->vLog->Lines()->Text(); }

  // The block of a file whose tool printed output (empty for none).
  static std::wstring Block(const std::wstring &command, const std::wstring &output, const std::wstring &printed) {
    std::wstring block = L"Command> " + command + L"\r\n";
    if (!printed.empty()) block += printed + L"\r\n";
    return block + L"\r\nOutput> " + output + L"\r\n" + LOG_SEPARATOR;
  }

  // The first piece of in + "x.dll" split at its blank: "...\\My".
  static std::wstring My() { return in.substr(0, in.size() - 7); }

  static std::wstring Skipped(const std::wstring &name) { return L"Skipped> " + name + L": no such file\r\n"; }
};

TFrmMain *ImportCommand::form;
std::wstring ImportCommand::in;

// Two files in one press, between names that are skipped, each with its
// line: a folder, a missing file, and a name with a blank typed without
// quotes among other names, which falls apart into two names that do not
// exist.  Empty items name nothing and are passed over without a word.
TEST_F(ImportCommand, BlocksOfOnePress) {
  form->PageType->SetActivePageIndex(1);
  form->vSourceFile->SetText(in + L"a.dll , \"" + in + L"empty.dll\",,\"" + in + L"\",missing.dll,\"" + in +
                             L"percent.dll\",");
  std::wstring expected =
      Skipped(My()) + Skipped(L"Files\\a.dll") +
      Block(L"arcstub.exe -- \"" + in + L"empty_HV.a\" \"" + in + L"empty.dll\"", in + L"empty_HV.a", L"") +
      Skipped(in) + Skipped(L"missing.dll") +
      Block(L"arcstub.exe -- \"" + in + L"percent_HV.a\" \"" + in + L"percent.dll\"", in + L"percent_HV.a", L"%s %d") +
      L"Done: 2 imported, 0 failed, 4 skipped.\r\n";
  form->BtnImportClick(nullptr);
  EXPECT_EQ(expected, Log());
  EXPECT_EQ(in, form->OutputDir());
}

// -D's DLL name goes to the inputs read as DEF files only: those named
// .def in any case, or every input with -d.
TEST_F(ImportCommand, DllNameGoesToDefInputs) {
  form->PageType->SetActivePageIndex(1);
  form->vOption_Win64_D->SetText(L" libgcrypt-20.dll ");
  std::wstring def = in + L"empty.DEF", dll = in + L"empty.dll", txt = in + L"empty.txt";
  form->vSourceFile->SetText(L"\"" + def + L"\",\"" + dll + L"\"");
  form->BtnImportClick(nullptr);
  EXPECT_EQ(Block(L"arcstub.exe -D \"libgcrypt-20.dll\" -- \"" + in + L"empty_HV.a\" \"" + def + L"\"",
                  in + L"empty_HV.a", L"") +
                Block(L"arcstub.exe -- \"" + in + L"empty_HV.a\" \"" + dll + L"\"", in + L"empty_HV.a", L"") +
                L"Done: 2 imported, 0 failed, 0 skipped.\r\n",
            Log());

  form->vLogDblClick(nullptr);
  form->vOption_Win64_d->SetChecked(true);
  form->vSourceFile->SetText(L"\"" + txt + L"\"");
  form->BtnImportClick(nullptr);
  EXPECT_EQ(Block(L"arcstub.exe -d -D \"libgcrypt-20.dll\" -- \"" + in + L"empty_HV.a\" \"" + txt + L"\"",
                  in + L"empty_HV.a", L"") +
                L"Done: 1 imported, 0 failed, 0 skipped.\r\n",
            Log());
}

// A -D name with a double quote is refused before any run; the press still
// ends with its "Done:" line, every existing file counted as failed and a
// missing one as skipped.  A press that names no file says only the error.
TEST_F(ImportCommand, RefusedDllNameFailsThePress) {
  ToolRecord record;
  form->PageType->SetActivePageIndex(1);
  form->vOption_Win64_D->SetText(L"a\"b.dll");
  std::wstring error = L"[Error] -D: a DLL name holds no double quote.\r\n" + std::wstring(LOG_SEPARATOR);
  struct Case {
    std::wstring text, log;
  } cases[] = {
      {L"\"" + in + L"empty.DEF\",\"" + in + L"empty.dll\",missing.dll",
       error + Skipped(L"missing.dll") + L"Done: 0 imported, 2 failed, 1 skipped.\r\n"},
      {L"\"" + in + L"empty.dll\"", error + L"Done: 0 imported, 1 failed, 0 skipped.\r\n"},
      {L"", error},
  };
  for (const Case &c : cases) {
    form->vLogDblClick(nullptr);
    form->vSourceFile->SetText(c.text);
    form->BtnImportClick(nullptr);
    EXPECT_EQ(c.log, Log()) << Narrow(c.text);
  }
  EXPECT_EQ(0u, record.CommandLines().size());
}

// A relative name that begins with '-' reaches each tool as a name: after
// "--" for arcstub.exe, as ".\-x.dll" for dllport32.exe, which may not take
// "--".  The open dialog then starts in the folder the name is in.
TEST_F(ImportCommand, NameThatLooksLikeAnOption) {
  ToolRecord record;
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryW(in.c_str()));
  Touch(in + L"-x.dll");
  form->vSourceFile->SetText(L"-x.dll");
  for (int page : {0, 1}) {
    form->PageType->SetActivePageIndex(page);
    form->BtnImportClick(nullptr);
  }
  SetCurrentDirectoryW(before);
  std::vector<std::string> lines = record.CommandLines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("dllport32.exe \".\\-x_HV.lib\" \".\\-x.dll\"", lines[0]);
  EXPECT_EQ("arcstub.exe -- \"-x_HV.a\" \"-x.dll\"", lines[1]);
  EXPECT_NE(std::wstring::npos, Log().find(L"Output> .\\-x_HV.lib\r\n"));
  EXPECT_NE(std::wstring::npos, Log().find(L"Output> -x_HV.a\r\n"));
  EXPECT_EQ(in, form->InputDir());
}

// A run whose tool ends with another exit code than 0 ends with "Failed>"
// in the failure colour, and the closing line counts it.
TEST_F(ImportCommand, FailedRunIsMarkedAndCounted) {
  form->PageType->SetActivePageIndex(1);
  form->vSourceFile->SetText(L"\"" + in + L"exit7.dll\",\"" + in + L"empty.dll\"");
  form->BtnImportClick(nullptr);
  std::wstring expected =
      L"Command> arcstub.exe -- \"" + in + L"exit7_HV.a\" \"" + in +
      L"exit7.dll\"\r\nfake tool failed\r\n\r\nFailed> exit code 7\r\n" + LOG_SEPARATOR +
      Block(L"arcstub.exe -- \"" + in + L"empty_HV.a\" \"" + in + L"empty.dll\"", in + L"empty_HV.a", L"") +
      L"Done: 1 imported, 1 failed, 0 skipped.\r\n";
  EXPECT_EQ(expected, Log());

  // the colour of the first character of each line, read from the control
  String raw = form->vLog->RawText();
  auto colorAt = [&](const wchar_t *line) {
    size_t at = raw.find(line);
    EXPECT_NE(String::npos, at) << line;
    form->vLog->SetSelStart((int)at);
    form->vLog->SetSelLength(1);
    CHARFORMAT2W cf = {};
    cf.cbSize = sizeof cf;
    SendMessageW(form->vLog->Handle(), EM_GETCHARFORMAT, SCF_SELECTION, (LPARAM)&cf);
    return cf.crTextColor;
  };
  EXPECT_EQ(ColorToRGB(FAILED_COLOR), colorAt(L"Failed> exit code 7"));
  EXPECT_EQ(ColorToRGB(clWhite), colorAt(L"Output> "));
  EXPECT_EQ(ColorToRGB(clWhite), colorAt(L"Done: "));
  EXPECT_NE(ColorToRGB(FAILED_COLOR), ColorToRGB(clWhite));
}

// The whole text of the edit is one name when, trimmed, it holds no comma
// and no double quote and names an existing file: a path with blanks
// typed or pasted as it is.  Otherwise the comma text rules hold.
TEST_F(ImportCommand, TypedPathWithBlanks) {
  form->PageType->SetActivePageIndex(1);
  std::wstring empty = in + L"empty.dll";
  std::wstring block = Block(L"arcstub.exe -- \"" + in + L"empty_HV.a\" \"" + empty + L"\"", in + L"empty_HV.a", L"");
  struct Case {
    std::wstring text, log;
  } cases[] = {
      {empty, block + L"Done: 1 imported, 0 failed, 0 skipped.\r\n"},
      {L"  \t" + empty + L"  ", block + L"Done: 1 imported, 0 failed, 0 skipped.\r\n"},
      {in + L"nothere.dll",
       Skipped(My()) + Skipped(L"Files\\nothere.dll") + L"Done: 0 imported, 0 failed, 2 skipped.\r\n"},
      {empty + L",", Skipped(My()) + Skipped(L"Files\\empty.dll") + L"Done: 0 imported, 0 failed, 2 skipped.\r\n"},
  };
  for (const Case &c : cases) {
    form->vLogDblClick(nullptr);
    form->vSourceFile->SetText(c.text);
    form->BtnImportClick(nullptr);
    EXPECT_EQ(c.log, Log()) << c.text;
  }
}

TEST_F(ImportCommand, NothingToRunWritesNothing) {
  std::wstring before = form->OutputDir();
  for (const wchar_t *text : {L"", L"  ", L",,"}) {
    form->vSourceFile->SetText(text);
    form->BtnImportClick(nullptr);
  }
  EXPECT_EQ(L"", Log());
  form->vSourceFile->SetText(L"missing.dll");
  form->BtnImportClick(nullptr);
  EXPECT_EQ(Skipped(L"missing.dll") + L"Done: 0 imported, 0 failed, 1 skipped.\r\n", Log());
  EXPECT_EQ(before, form->OutputDir());
}

// Enter in the source edit presses "Import Library": the key goes through
// the message loop's dialog navigation as a typed key does.
TEST_F(ImportCommand, EnterInTheSourceEditImports) {
  form->PageType->SetActivePageIndex(1);
  form->vSourceFile->SetText(L"\"" + in + L"empty.dll\"");
  HWND edit = form->vSourceFile->Handle();
  PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0x001C0001);
  PostMessageW(edit, WM_KEYUP, VK_RETURN, 0xC01C0001);
  Application->ProcessMessages();
  EXPECT_EQ(Block(L"arcstub.exe -- \"" + in + L"empty_HV.a\" \"" + in + L"empty.dll\"", in + L"empty_HV.a", L"") +
                L"Done: 1 imported, 0 failed, 0 skipped.\r\n",
            Log());
  EXPECT_EQ(L"\"" + in + L"empty.dll\"", form->vSourceFile->Text());
}

// The fake dllport32.exe sits beside this program: the window opens on the
// Win32 tab, without the notice that the tool is missing.
TEST(FirstTab, Win32WhenItsToolIsFound) {
  TFrmMain *form = new TFrmMain(nullptr);
  EXPECT_EQ(0, form->PageType->ActivePageIndex());
  EXPECT_FALSE(IsWindowVisible(form->LabelNoWin32Tool->Handle()));
  EXPECT_FALSE(GetWindowLongW(form->LabelNoWin32Tool->Handle(), GWL_STYLE) & WS_VISIBLE);
  form->Free();
}

// Each tab passes its own ticked boxes; the other tab's are ignored.
TEST_F(ImportCommand, OptionsOfTheActiveTabOnly) {
  ToolRecord record;
  for (TCheckBox *box : Boxes()) box->SetChecked(true);
  form->vOption_Win32_aa->SetChecked(false);
  form->vOption_Win64_d->SetChecked(false);
  form->vSourceFile->SetText(L"\"" + in + L"empty.dll\"");
  form->PageType->SetActivePageIndex(0);
  form->BtnImportClick(nullptr);
  form->PageType->SetActivePageIndex(1);
  form->BtnImportClick(nullptr);

  std::vector<std::string> lines = record.CommandLines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(Narrow(L"dllport32.exe -a -c -f -w \"" + in + L"empty_HV.lib\" \"" + in + L"empty.dll\""), lines[0]);
  EXPECT_EQ(Narrow(L"arcstub.exe -f -o -p -l -- \"" + in + L"empty_HV.a\" \"" + in + L"empty.dll\""), lines[1]);
  EXPECT_NE(std::wstring::npos, Log().find(L"Command> " + std::wstring(lines[1].begin(), lines[1].end())));
}

// A press made while a tool runs is a whole import of its own, with its own
// list; the interrupted one finishes afterwards with the list it had.  The
// timer fires in the first message pump of the interrupted run (its tool
// pauses before it prints), changes the list and presses again.
static TFrmMain *pressed;
static std::wstring nestedList;

static void CALLBACK PressAgain(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(NULL, timer);
  pressed->vSourceFile->SetText(nestedList);
  pressed->BtnImportClick(nullptr);
}

TEST_F(ImportCommand, NestedPress) {
  form->PageType->SetActivePageIndex(1);
  form->vSourceFile->SetText(L"\"" + in + L"late.dll\"");
  pressed = form;
  nestedList = L"\"" + in + L"empty.dll\"";
  SetTimer(NULL, 0, 1, PressAgain);
  form->BtnImportClick(nullptr);

  std::wstring late = L"arcstub.exe -- \"" + in + L"late_HV.a\" \"" + in + L"late.dll\"";
  std::wstring expected =
      L"Command> " + late + L"\r\n" +
      Block(L"arcstub.exe -- \"" + in + L"empty_HV.a\" \"" + in + L"empty.dll\"", in + L"empty_HV.a", L"") +
      L"Done: 1 imported, 0 failed, 0 skipped.\r\n" + L"late words\r\n\r\nOutput> " + in + L"late_HV.a\r\n" +
      LOG_SEPARATOR + L"Done: 1 imported, 0 failed, 0 skipped.\r\n";
  EXPECT_EQ(expected, Log());
  EXPECT_EQ(nestedList, form->vSourceFile->Text());
}

// Processor time of this process (user and kernel) in seconds.
static double CpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  ULARGE_INTEGER k = {{kernel.dwLowDateTime, kernel.dwHighDateTime}};
  ULARGE_INTEGER u = {{user.dwLowDateTime, user.dwHighDateTime}};
  return (k.QuadPart + u.QuadPart) / 1e7;
}

static std::wstring logMidway;

static void CALLBACK ReadLogMidway(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(NULL, timer);
  logMidway = pressed->vLog->Lines()->Text();
}

// While the tool is silent the window waits for it instead of polling flat
// out, and what the tool printed before its pause is in the log during the
// pause.  Processor time is compared, not elapsed time, with a loose bound
// of an eighth of the pause: under Wine here a loop that never waits took
// about 30% of it (and Wine's server more), the waiting one 3%.
TEST_F(ImportCommand, SilentToolCostsTheWindowLittleProcessorTime) {
  const double PAUSE = 2.0;  // the fake tool's silence
  form->PageType->SetActivePageIndex(1);
  form->vSourceFile->SetText(L"\"" + in + L"silent.dll\"");
  pressed = form;
  logMidway.clear();
  SetTimer(NULL, 0, 1000, ReadLogMidway);
  double before = CpuSeconds();
  form->BtnImportClick(nullptr);
  double used = CpuSeconds() - before;
  printf("processor time while the tool was silent for %.1f s: %.3f s (%.0f%% of the pause)\n", PAUSE, used,
         100 * used / PAUSE);

  EXPECT_LT(used, PAUSE / 8);
  EXPECT_NE(std::wstring::npos, logMidway.find(L"working\r\n"));
  EXPECT_EQ(std::wstring::npos, logMidway.find(L"done"));
  std::wstring silent = L"arcstub.exe -- \"" + in + L"silent_HV.a\" \"" + in + L"silent.dll\"";
  EXPECT_EQ(L"Command> " + silent + L"\r\nworking\r\n" + L"done\r\n\r\nOutput> " + in + L"silent_HV.a\r\n" +
                LOG_SEPARATOR + L"Done: 1 imported, 0 failed, 0 skipped.\r\n",
            Log());
}

}  // namespace
