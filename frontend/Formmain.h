// The Stubsmith main window.  The user collects input file names (typed,
// picked in the open dialog or dropped on the window), chooses the target
// on the "Win32" or "Win64" tab, ticks options and presses "Import Library";
// everything the window and its tools have to say goes to the black log
// pane through AppendLog.
//
// The keyboard reaches everything: the focus starts in the source edit, Tab
// goes round the controls in reading order (the tab strip and the options
// of the shown tab among them), Ctrl+Tab and Ctrl+Shift+Tab change the tab
// from anywhere.  The log is read-only: it can be selected and copied, and
// Tab leaves it.  Resized, the window keeps every label's size: the edits,
// the tab strip and the log take the room, down to the window's design
// width.
//
// The components are public fields so that the import command
// (ImportCommand.cpp) and the tests can reach them; a form made by the
// CreateNew constructor has none of them (all null).
#pragma once

#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

#include <shellapi.h>

// Closes the banner and every block of the log: 68 hyphen-minus characters
// and CR LF.
extern const wchar_t LOG_SEPARATOR[];

// The colour of the log's "Failed>" lines: a light red that stands apart
// from the white text on the black log.
const TColor FAILED_COLOR = 0x5050FF;

class TFrmMain : public TForm {
public:
  // Components, in the order they are declared in the form.
  TOpenDialog *OpenDlg = nullptr;
  TPanel *Panel1 = nullptr;
  TEdit *vSourceFile = nullptr;
  TLabel *Label1 = nullptr;
  TButton *BtnOpenDir = nullptr;
  TButton *BtnImport = nullptr;
  TButton *BtnOpenLibDir = nullptr;
  TPageControl *PageType = nullptr;
  TTabSheet *TabWin32 = nullptr;
  TTabSheet *TabWin64 = nullptr;
  TGroupBox *Options = nullptr;
  TLabel *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr;
  TLabel *Label5 = nullptr, *Label6 = nullptr;
  TCheckBox *vOption_Win32_a = nullptr;
  TCheckBox *vOption_Win32_aa = nullptr;
  TCheckBox *vOption_Win32_c = nullptr;
  TCheckBox *vOption_Win32_f = nullptr;
  TCheckBox *vOption_Win32_w = nullptr;
  TGroupBox *GroupBox1 = nullptr;
  TLabel *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr;
  TLabel *Label10 = nullptr;
  TCheckBox *vOption_Win64_f = nullptr;
  TCheckBox *vOption_Win64_d = nullptr;
  TCheckBox *vOption_Win64_o = nullptr;
  TCheckBox *vOption_Win64_p = nullptr;
  TLabel *Label11 = nullptr, *Label12 = nullptr;
  TRichEdit *vLog = nullptr;
  // The -l row of the Win64 tab, and the notice on the Win32 tab shown
  // when its tool cannot be found.
  TCheckBox *vOption_Win64_l = nullptr;
  TLabel *Label13 = nullptr;
  // -s, on the -d row of the Win64 tab: a DEF file of the DLL's own build.
  TCheckBox *vOption_Win64_s = nullptr;
  TLabel *Label16 = nullptr;
  // The -D row of the Win64 tab: the DLL that a DEF file's exports come
  // from, given to arcstub for DEF inputs only.
  TLabel *Label14 = nullptr, *Label15 = nullptr;
  TEdit *vOption_Win64_D = nullptr;
  TLabel *LabelNoWin32Tool = nullptr;

  // Event handlers.
  void BtnOpenDirClick(TObject *Sender);
  void BtnImportClick(TObject *Sender);  // ImportCommand.cpp
  void BtnOpenLibDirClick(TObject *Sender);
  void vLogDblClick(TObject *Sender);
  void vSourceFileKeyPress(TObject *Sender, wchar_t &Key);
  void FormKeyDown(TObject *Sender, WORD &Key, TShiftState Shift);
  void FormCreate(TObject *Sender);
  void FormDestroy(TObject *Sender);

  explicit TFrmMain(TComponent *Owner);
  // CreateNew: the bare form without its components.
  TFrmMain(TComponent *Owner, int Dummy);
  ~TFrmMain() override;
  void Dispatch(void *Message) override;

  // Appends printf-formatted text to the log on a line of its own, puts the
  // caret at the end and scrolls it into view.  %s takes a wide string
  // (const wchar_t *).  Text that may hold a '%' goes through "%s".
  void AppendLog(const wchar_t *Format, ...);
  // The same, with the text in Color.
  void AppendLogInColor(TColor Color, const wchar_t *Format, ...);

  // Adds the names of a drop to vSourceFile, each in double quotes, after a
  // comma when the edit is not empty; releases the drop.
  void AddDroppedFiles(HDROP Drop);

  // The file version of an executable as "major.minor.release.build";
  // "0.0.0.0" when it has no readable version block.
  static String GetFileVersionText(const String &Path);

  const String &OutputDir() const { return FOutputDir; }
  const String &InputDir() const { return FInputDir; }

private:
  // The folder "Open imported file folder" opens: the program's own folder
  // at start, then the folder of the last file a tool was told to write.
  // Always ends with a separator (or is empty).
  String FOutputDir;
  // The folder the open dialog starts in: the program's own folder at
  // start, then the folder of the last input chosen in the dialog, dropped
  // or imported, as a full path with its separator.
  String FInputDir;

  // What the last append left: the log's length, and whether it ended
  // with a line break.  Trusted while the log reports no edit since.
  int FLogLength = -1;
  bool FLogEndsWithBreak = true;
  bool LogEndsWithLineBreak();
  void AppendText(String Text, TColor Color);

  void WMDropFiles(TMessage &Message);
  void CreateComponents();
  void CreateWin32Options();
  void CreateWin64Options();
  void WriteBanner();
};

extern TFrmMain *FrmMain;
