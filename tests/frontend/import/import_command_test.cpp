// "Import Library" on a hidden main form: the names of the source edit, the
// active tab's tool and options, the log blocks and the output folder.  The
// fake tool beside this program answers as arcstub.exe and dllport32.exe.
#include "Formmain.h"
#include "ToolRunner.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

class ImportCommand : public ::testing::Test {
protected:
  static TFrmMain *form;
  static std::wstring in;  // a folder whose name holds a blank

  static void SetUpTestSuite() {
    Application->Initialize();
    form = new TFrmMain(Application);
    in = ScratchFolder(L"in") + L"My Files\\";
    CreateDirectoryW(in.c_str(), NULL);
    for (const wchar_t *name : {L"a.dll", L"empty.dll", L"percent.dll", L"late.dll", L"silent.dll"}) Touch(in + name);
  }

  void SetUp() override {
    form->vLogDblClick(nullptr);
    form->PageType->SetActivePageIndex(0);
    for (TCheckBox *box : Boxes()) box->SetChecked(false);
  }

  static std::vector<TCheckBox *> Boxes() {
    return {form->vOption_Win32_a, form->vOption_Win32_aa, form->vOption_Win32_c,
            form->vOption_Win32_f, form->vOption_Win32_w,  form->vOption_Win64_f,
            form->vOption_Win64_d, form->vOption_Win64_o,  form->vOption_Win64_p};
  }

  static std::wstring Log() { return form->vLog->Lines()->Text(); }

  // The block of a file whose tool printed output (empty for none).
  static std::wstring Block(const std::wstring &command, const std::wstring &output, const std::wstring &printed) {
    std::wstring block = L"Command> " + command + L"\r\n";
    if (!printed.empty()) block += printed + L"\r\n";
    return block + L"\r\nOutput> " + output + L"\r\n" + LOG_SEPARATOR;
  }
};

TFrmMain *ImportCommand::form;
std::wstring ImportCommand::in;

// Two files in one press, between names that are skipped without a word: a
// folder, a missing file, and a name with a blank typed without quotes,
// which falls apart into two names that do not exist.
TEST_F(ImportCommand, BlocksOfOnePress) {
  form->PageType->SetActivePageIndex(1);
  form->vSourceFile->SetText(in + L"a.dll , \"" + in + L"empty.dll\",\"" + in + L"\",missing.dll,\"" + in +
                             L"percent.dll\"");
  // the unquoted first name is split at its blank
  std::wstring expected =
      Block(L"arcstub.exe \"" + in + L"empty_HV.a\" \"" + in + L"empty.dll\"", in + L"empty_HV.a", L"") +
      Block(L"arcstub.exe \"" + in + L"percent_HV.a\" \"" + in + L"percent.dll\"", in + L"percent_HV.a", L"%s %d");
  form->BtnImportClick(nullptr);
  EXPECT_EQ(expected, Log());
  EXPECT_EQ(in, form->OutputDir());
}

TEST_F(ImportCommand, NothingToRunWritesNothing) {
  std::wstring before = form->OutputDir();
  for (const wchar_t *text : {L"", L"missing.dll", L",,"}) {
    form->vSourceFile->SetText(text);
    form->BtnImportClick(nullptr);
  }
  form->vSourceFile->SetText(in + L"a.dll");  // "...\My" and "Files\a.dll"
  form->BtnImportClick(nullptr);
  EXPECT_EQ(L"", Log());
  EXPECT_EQ(before, form->OutputDir());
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
  EXPECT_EQ(Narrow(L"arcstub.exe -f -o -p \"" + in + L"empty_HV.a\" \"" + in + L"empty.dll\""), lines[1]);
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

  std::wstring late = L"arcstub.exe \"" + in + L"late_HV.a\" \"" + in + L"late.dll\"";
  std::wstring expected =
      L"Command> " + late + L"\r\n" +
      Block(L"arcstub.exe \"" + in + L"empty_HV.a\" \"" + in + L"empty.dll\"", in + L"empty_HV.a", L"") +
      L"late words\r\n\r\nOutput> " + in + L"late_HV.a\r\n" + LOG_SEPARATOR;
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
  std::wstring silent = L"arcstub.exe \"" + in + L"silent_HV.a\" \"" + in + L"silent.dll\"";
  EXPECT_EQ(
      L"Command> " + silent + L"\r\nworking\r\n" + L"done\r\n\r\nOutput> " + in + L"silent_HV.a\r\n" + LOG_SEPARATOR,
      Log());
}

}  // namespace
