// ImportCommand: what "Import Library" does.
//
// For every name in the source edit that is an existing file, the tool of
// the active tab is run once with the ticked options of that tab, told to
// write the input's name with the tab's suffix in place of its extension.
// Each file's block ends with "Output>" when its tool ended with exit code
// 0 and with "Failed>" otherwise; a name that is no existing file gets a
// "Skipped>" line, and a "Done:" line counts the three kinds at the end of
// every press that names a file.  A -D name that cannot be passed fails the
// whole press before any run: each existing file of it counts as failed.
// The names come after the options on the tool's command line, so that
// none is read as one, whatever it begins with.  One press owns one pipe and one name list; a press made while
// a tool runs (the runner keeps the message queue moving) is a complete
// import of its own.
#include "Formmain.h"
#include "ToolRunner.h"

namespace {

// The form as the runner sees it.
class FormHost : public ToolRunnerHost {
public:
  explicit FormHost(TFrmMain &form) : form(form) {}
  void AppendLog(const wchar_t *format) override { form.AppendLog(format); }
  void AppendLog(const wchar_t *format, const wchar_t *arg) override { form.AppendLog(format, arg); }
  void AppendFailure(const wchar_t *format, const wchar_t *arg) override {
    form.AppendLogInColor(FAILED_COLOR, format, arg);
  }
  void AppendSeparator() override { form.AppendLog(LOG_SEPARATOR); }
  void ProcessMessages() override { Application->ProcessMessages(); }

private:
  TFrmMain &form;
};

bool IsBlankOrControl(wchar_t c) { return c <= L' '; }

String Trim(const String &text) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlankOrControl(text[first])) first++;
  while (last > first && IsBlankOrControl(text[last - 1])) last--;
  return text.substr(first, last - first);
}

// The names of the source edit.  A text that, trimmed, holds no comma and
// no double quote and names an existing file is that one name, blanks and
// all: a path typed or pasted as it is.  Any other text is comma text, in
// which a name with blanks needs its double quotes.
void ReadSourceNames(const String &text, TStringList &names) {
  String trimmed = Trim(text);
  if (!trimmed.empty() && trimmed.find_first_of(L",\"") == String::npos && IsExistingFile(trimmed)) {
    names.Add(trimmed);
    return;
  }
  names.SetCommaText(text);
}

// Whether a name ends in ".def", in any case: arcstub reads it as a DEF file.
bool IsDefName(const String &name) {
  return name.size() >= 4 && _wcsicmp(name.c_str() + name.size() - 4, L".def") == 0;
}

}  // namespace

void TFrmMain::BtnImportClick(TObject *Sender) {
  FormHost host(*this);
  ToolSession session(host, FolderPart(Application->ExeName()));
  if (!session.Open()) return;

  int page = PageType->ActivePageIndex();
  ToolChoice choice = ToolForPage(page);
  std::wstring options;
  if (page == 0) {
    bool ticked[WIN32_OPTION_COUNT] = {vOption_Win32_a->Checked(), vOption_Win32_aa->Checked(),
                                       vOption_Win32_c->Checked(), vOption_Win32_f->Checked(),
                                       vOption_Win32_w->Checked()};
    options = OptionText(page, ticked);
  } else {
    bool ticked[WIN64_OPTION_COUNT] = {vOption_Win64_f->Checked(), vOption_Win64_d->Checked(),
                                       vOption_Win64_o->Checked(), vOption_Win64_p->Checked(),
                                       vOption_Win64_l->Checked(), vOption_Win64_s->Checked()};
    options = OptionText(page, ticked);
  }
  // -D goes to the inputs read as DEF files: all of them with -d, else
  // those named .def.  No DLL's name holds a double quote, and one would
  // end the quoted argument.
  String dllName = page == 1 ? Trim(vOption_Win64_D->Text()) : String();
  bool dllNameRefused = dllName.find(L'"') != String::npos;
  if (dllNameRefused) {
    AppendLog(L"[Error] -D: a DLL name holds no double quote.\r\n");
    AppendLog(LOG_SEPARATOR);
  }
  bool allDef = page == 1 && vOption_Win64_d->Checked();

  // Empty items (",," or a comma at the end) name nothing and are passed
  // over without a word.
  TStringList names;
  ReadSourceNames(vSourceFile->Text(), names);
  int imported = 0, failed = 0, skipped = 0;
  for (int i = 0; i < names.Count(); i++) {
    if (names[i].empty()) continue;
    if (!IsExistingFile(names[i])) {
      AppendLog(L"Skipped> %s: no such file\r\n", names[i].c_str());
      skipped++;
      continue;
    }
    if (dllNameRefused) {
      failed++;
      continue;
    }
    String input = NameForTool(choice, names[i]);
    String output = OutputName(input, choice.suffix);
    FOutputDir = FolderPart(output);
    FInputDir = FolderPart(FullPathName(input));
    std::wstring withDll = options;
    if (!dllName.empty() && (allDef || IsDefName(input))) withDll += L" -D \"" + dllName + L"\"";
    if (session.Run(choice.tool, CommandLine(choice, withDll, output, input), output))
      imported++;
    else
      failed++;
  }
  if (imported + failed + skipped > 0)
    AppendLog(L"Done: %d imported, %d failed, %d skipped.\r\n", imported, failed, skipped);
}
