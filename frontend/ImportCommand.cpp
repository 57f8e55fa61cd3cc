// ImportCommand: what "Import Library" does.
//
// For every name in the source edit that is an existing file, the tool of
// the active tab is run once with the ticked options of that tab, told to
// write the input's name with the tab's suffix in place of its extension.
// The tool's own text is the only report of success or failure: its exit
// code and its output file are not looked at.  One press owns one pipe and
// one name list; a press made while a tool runs (the runner keeps the
// message queue moving) is a complete import of its own.
#include "Formmain.h"
#include "ToolRunner.h"

namespace {

// The form as the runner sees it.
class FormHost : public ToolRunnerHost {
public:
  explicit FormHost(TFrmMain &form) : form(form) {}
  void AppendLog(const wchar_t *format) override { form.AppendLog(format); }
  void AppendLog(const wchar_t *format, const wchar_t *arg) override { form.AppendLog(format, arg); }
  void AppendSeparator() override { form.AppendLog(LOG_SEPARATOR); }
  void ProcessMessages() override { Application->ProcessMessages(); }

private:
  TFrmMain &form;
};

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
                                       vOption_Win64_o->Checked(), vOption_Win64_p->Checked()};
    options = OptionText(page, ticked);
  }

  TStringList names;
  names.SetCommaText(vSourceFile->Text());
  for (int i = 0; i < names.Count(); i++) {
    const String &input = names[i];
    if (!IsExistingFile(input)) continue;
    String output = OutputName(input, choice.suffix);
    FOutputDir = FolderPart(output);
    session.Run(choice.tool, CommandLine(choice.tool, options, output, input), output);
  }
}
