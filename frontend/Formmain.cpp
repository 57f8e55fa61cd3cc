// The main window: its components and layout, the start-up, the log and the
// small commands (open dialog, drop, open folder, clear log).  The import
// command lives in ImportCommand.cpp.
#include "Formmain.h"
#include "ToolRunner.h"

#include <cstdarg>
#include <cwchar>

const wchar_t LOG_SEPARATOR[] = L"--------------------------------------------------------------------\r\n";

TFrmMain *FrmMain;

static const TColor DESCRIPTION_GREY = 7105644;  // red, green, blue 108
static const TColor NOTICE_RED = 0x0000B0;

TFrmMain::TFrmMain(TComponent *Owner) : TForm(Owner) {
  CreateComponents();
  SetCaption(L"Stubsmith " + GetFileVersionText(Application->ExeName()) + L" - Stubcraft Tool for Halvorn");

  FOutputDir = FolderPart(Application->ExeName());
  FInputDir = FOutputDir;

  // Every kind the tools read comes first, so that the dialog shows them
  // all at once; each kind follows on its own.
  OpenDlg->InitialDir = FInputDir;
  OpenDlg->DefaultExt = L".dll";
  OpenDlg->Filter = L"All supported (*.dll;*.exe;*.def;*.obj;*.lib;*.a)|*.dll;*.exe;*.def;*.obj;*.lib;*.a|"
                    L"DLL File(*.dll)|*.dll|DEF File(*.def)|*.def|"
                    L"OBJ File(*.obj)|*.obj|EXE File(*.exe)|*.exe|"
                    L"Import Library(*.lib;*.a)|*.lib;*.a|"
                    L"Any File(*.*)|*.*";
  OpenDlg->Options = ofHideReadOnly | ofAllowMultiSelect | ofEnableSizing;

  // The window opens on the tab whose tool can be started; the Win32 tab
  // says so when its tool is found nowhere.
  bool win32Tool = !FindTool(FolderPart(Application->ExeName()), ToolForPage(0).tool).empty();
  PageType->SetActivePageIndex(win32Tool ? 0 : 1);
  LabelNoWin32Tool->SetVisible(!win32Tool);

  WriteBanner();
}

TFrmMain::TFrmMain(TComponent *Owner, int Dummy) : TForm(Owner, Dummy) {}

TFrmMain::~TFrmMain() {}

void TFrmMain::Dispatch(void *Message) {
  TMessage &m = *(TMessage *)Message;
  switch (m.Msg) {
  case WM_DROPFILES: WMDropFiles(m); break;
  default: TForm::Dispatch(Message);
  }
}

// Creates a control of type T on Parent at the given design place.
template <class T>
static T *Make(TComponent *Owner, TControl *Parent, const wchar_t *Caption, int Left, int Top, int Width, int Height,
               TAnchors Anchors = akLeft | akTop) {
  T *c = new T(Owner);
  c->SetCaption(Caption);
  c->SetBounds(Left, Top, Width, Height);
  c->SetAnchors(Anchors);
  c->SetParent(Parent);
  return c;
}

static TCheckBox *MakeOption(TComponent *Owner, TControl *Parent, const wchar_t *Caption, int Top) {
  TCheckBox *c = Make<TCheckBox>(Owner, Parent, Caption, 14, Top, 40, 17);
  c->Font()->SetBold(true);
  return c;
}

// Labels keep their design size when the window is resized: their text
// fits it, and a wider label would paint its background over the controls
// beside it.
static TLabel *MakeDescription(TComponent *Owner, TControl *Parent, const wchar_t *Caption, int Top, bool WordWrap) {
  TLabel *l = new TLabel(Owner);
  l->SetCaption(Caption);
  l->SetBounds(58, Top, 534, 13);
  l->SetAnchors(akLeft | akTop);
  l->SetAutoSize(false);
  l->SetWordWrap(WordWrap);
  l->Font()->SetColor(DESCRIPTION_GREY);
  l->SetParent(Parent);
  return l;
}

static TGroupBox *MakeOptionsBox(TComponent *Owner, TTabSheet *Sheet) {
  TGroupBox *g = Make<TGroupBox>(Owner, Sheet, L" Options ", 3, 3, 605, 145);
  g->SetAlignWithMargins(true);
  g->SetAlign(alClient);
  return g;
}

void TFrmMain::CreateComponents() {
  SetCaption(L"FrmMain");
  SetColor(clBtnFace);
  SetClientSize(640, 458);
  // Narrower, the rows of options would not fit; lower, the log would be
  // gone.
  SetMinClientSize(640, 360);
  SetPosition(poScreenCenter);
  SetDoubleBuffered(true);
  SetIcon(L"MAINICON");
  OnCreate = [this](TObject *s) { FormCreate(s); };
  OnDestroy = [this](TObject *s) { FormDestroy(s); };
  KeyPreview = true;
  OnKeyDown = [this](TObject *s, WORD &k, TShiftState sh) { FormKeyDown(s, k, sh); };

  OpenDlg = new TOpenDialog(this);

  Panel1 = Make<TPanel>(this, this, L"", 0, 0, 640, 256);
  Panel1->SetAlign(alTop);

  // Alt+S reaches the edit through its label, the control before it.
  Label1 = new TLabel(this);
  Label1->SetShowAccelChar(true);
  Label1->SetCaption(L"&Source File:");
  Label1->SetBounds(11, 15, 56, 13);
  Label1->SetParent(Panel1);
  vSourceFile = Make<TEdit>(this, Panel1, L"", 82, 11, 508, 21, akLeft | akTop | akRight);
  vSourceFile->SetTextHint(L"Drop files here");
  vSourceFile->OnKeyPress = [this](TObject *s, wchar_t &k) { vSourceFileKeyPress(s, k); };
  BtnOpenDir = Make<TButton>(this, Panel1, L"...", 596, 9, 34, 25, akTop | akRight);
  BtnOpenDir->OnClick = [this](TObject *s) { BtnOpenDirClick(s); };

  PageType = Make<TPageControl>(this, Panel1, L"", 11, 38, 619, 181, akLeft | akTop | akRight);
  PageType->SetTabSize(50, 20);
  TabWin32 = new TTabSheet(this);
  TabWin32->SetCaption(L"Win32");
  TabWin32->SetPageControl(PageType);
  TabWin64 = new TTabSheet(this);
  TabWin64->SetCaption(L"Win64");
  TabWin64->SetPageControl(PageType);
  CreateWin32Options();
  CreateWin64Options();
  PageType->SetActivePageIndex(0);

  BtnImport = Make<TButton>(this, Panel1, L"&Import Library", 11, 221, 444, 28, akLeft | akTop | akRight);
  BtnImport->Font()->SetBold(true);
  BtnImport->OnClick = [this](TObject *s) { BtnImportClick(s); };
  BtnOpenLibDir = Make<TButton>(this, Panel1, L"Open imported file folde&r", 460, 221, 170, 28, akTop | akRight);
  BtnOpenLibDir->OnClick = [this](TObject *s) { BtnOpenLibDirClick(s); };

  vLog = new TRichEdit(this);
  vLog->SetColor(clBlack);
  vLog->Font()->SetColor(clWhite);
  vLog->Font()->SetCharset(HANGEUL_CHARSET);
  vLog->SetBounds(0, 256, 640, 202);
  vLog->SetAlign(alClient);
  vLog->SetReadOnly(true);
  vLog->SetParent(this);
  vLog->OnDblClick = [this](TObject *s) { vLogDblClick(s); };

  SetActiveControl(vSourceFile);
}

void TFrmMain::CreateWin32Options() {
  Options = MakeOptionsBox(this, TabWin32);
  vOption_Win32_a = MakeOption(this, Options, L"-&a", 23);
  Label2 = MakeDescription(this, Options,
                           L"Adds '_' alias for cdecl functions for compatibility with "
                           L"Microsoft libraries.",
                           25, false);
  Label11 = MakeDescription(this, Options,
                            L"If the identifier already begins with an underscore (_), it is "
                            L"skipped.",
                            39, false);
  // "-aa" has no letter of its own: Alt+A belongs to "-a".
  vOption_Win32_aa = MakeOption(this, Options, L"-aa", 54);
  Label3 = MakeDescription(this, Options,
                           L"Forces the creation of an '_' alias for cdecl functions for "
                           L"compatibility with Microsoft libraries.",
                           56, false);
  Label12 = MakeDescription(this, Options,
                            L"If the identifier begins with an underscore (_), adds a second "
                            L"underscore.",
                            70, false);
  vOption_Win32_c = MakeOption(this, Options, L"-&c", 85);
  Label4 = MakeDescription(this, Options, L"Emits warning on case sensitive symbols.", 87, true);
  vOption_Win32_f = MakeOption(this, Options, L"-&f", 103);
  Label5 = MakeDescription(this, Options, L"Forces imports by name.", 105, true);
  vOption_Win32_w = MakeOption(this, Options, L"-&w", 121);
  Label6 = MakeDescription(this, Options, L"Emits no warnings.", 123, true);
  // On the frame's top line, beside the caption: the one free row.
  LabelNoWin32Tool = MakeDescription(this, Options,
                                     L"dllport32.exe was not found: put it beside Stubsmith.exe or in a "
                                     L"folder of PATH.",
                                     0, false);
  LabelNoWin32Tool->SetBounds(64, 0, 534, 13);
  LabelNoWin32Tool->Font()->SetColor(NOTICE_RED);
  LabelNoWin32Tool->SetVisible(false);
}

void TFrmMain::CreateWin64Options() {
  GroupBox1 = MakeOptionsBox(this, TabWin64);
  vOption_Win64_f = MakeOption(this, GroupBox1, L"-&f", 23);
  Label7 = MakeDescription(this, GroupBox1, L"prefer to link by ordinal (dangerous)", 25, true);
  vOption_Win64_d = MakeOption(this, GroupBox1, L"-&d", 41);
  Label8 = MakeDescription(this, GroupBox1, L"assume input is a DEF file", 43, true);
  // -s shares the -d row, the one with room to spare.  Its letter has no
  // accelerator: Alt+S belongs to the source file's label.
  Label8->SetBounds(58, 43, 226, 13);
  Label8->SetAnchors(akLeft | akTop);
  vOption_Win64_s = Make<TCheckBox>(this, GroupBox1, L"-s", 300, 41, 40, 17);
  vOption_Win64_s->Font()->SetBold(true);
  Label16 = MakeDescription(this, GroupBox1, L"DEF of the DLL's own build: a = b exports a", 43, true);
  Label16->SetBounds(344, 43, 248, 13);
  vOption_Win64_o = MakeOption(this, GroupBox1, L"-&o", 59);
  Label9 = MakeDescription(this, GroupBox1, L"assume input is an OMF object file", 61, true);
  vOption_Win64_p = MakeOption(this, GroupBox1, L"-&p", 77);
  Label10 = MakeDescription(this, GroupBox1, L"assume input is a PE file", 79, true);
  vOption_Win64_l = MakeOption(this, GroupBox1, L"-&l", 95);
  Label13 = MakeDescription(this, GroupBox1, L"assume input is a COFF import library", 97, true);
  // -D: its caption as a check box's, its description (whose letter
  // reaches the edit made right after it) to the edit's right.  The edit
  // grows with the window and the description moves with its right edge.
  Label14 = MakeDescription(this, GroupBox1, L"-D", 116, false);
  Label14->SetBounds(14, 116, 40, 13);
  Label14->Font()->SetBold(true);
  Label14->Font()->SetColor(clWindowText);
  Label15 = new TLabel(this);
  Label15->SetShowAccelChar(true);
  Label15->SetCaption(L"DLL &name for DEF inputs, over their LIBRARY line");
  Label15->SetBounds(226, 116, 366, 13);
  Label15->SetAnchors(akTop | akRight);
  Label15->SetAutoSize(false);
  Label15->Font()->SetColor(DESCRIPTION_GREY);
  Label15->SetParent(GroupBox1);
  vOption_Win64_D = Make<TEdit>(this, GroupBox1, L"", 58, 113, 160, 21, akLeft | akTop | akRight);
}

void TFrmMain::WriteBanner() {
  AppendLog(LOG_SEPARATOR);
  AppendLog(L"Stubsmith\r\n");
  AppendLog(L"Made by the Stubsmith developers for the Halvorn toolchain.\r\n");
  AppendLog(L"Questions and reports: the project's issue tracker.\r\n");
  AppendLog(LOG_SEPARATOR);
}

void TFrmMain::FormCreate(TObject *Sender) { DragAcceptFiles(Handle(), TRUE); }

void TFrmMain::FormDestroy(TObject *Sender) {
  if (Handle()) DragAcceptFiles(Handle(), FALSE);
}

static String FormatText(const wchar_t *format, va_list ap) {
  va_list count;
  va_copy(count, ap);
  int n = _vscwprintf(format, count);
  va_end(count);
  if (n <= 0) return String();
  String text(n + 1, L'\0');
  _vsnwprintf(&text[0], n + 1, format, ap);
  text.resize(n);
  return text;
}

static bool IsLineBreak(wchar_t c) { return c == L'\r' || c == L'\n'; }

// Whether the log is empty or ends with a line break.  Reading a character
// at a position can cost a walk over the whole log, so the answer that the
// last append left is used while the log has the length it had then and
// the control reports no edit since (the user cannot type into the log,
// but its text can be set around the append).
bool TFrmMain::LogEndsWithLineBreak() {
  int len = vLog->TextLength();
  if (len == 0) return true;
  if (len == FLogLength && !vLog->Modified()) return FLogEndsWithBreak;
  return IsLineBreak(vLog->TextRange(len - 1, len)[0]);
}

// The text goes at the end, after a line break when the log does not end
// with one: the same text as rewriting the whole log as its lines followed
// by the new text, at a cost that grows with the text and not with the log.
void TFrmMain::AppendLog(const wchar_t *Format, ...) {
  va_list ap;
  va_start(ap, Format);
  String text = FormatText(Format, ap);
  va_end(ap);
  AppendText(text, vLog->Font()->Color());
}

void TFrmMain::AppendLogInColor(TColor Color, const wchar_t *Format, ...) {
  va_list ap;
  va_start(ap, Format);
  String text = FormatText(Format, ap);
  va_end(ap);
  AppendText(text, Color);
}

// The colour is set on the empty selection at the end, so the inserted text
// takes it; every append sets its own.
void TFrmMain::AppendText(String text, TColor Color) {
  bool endsWithBreak = LogEndsWithLineBreak();
  if (!endsWithBreak) text.insert(0, L"\r\n");
  vLog->SelectEnd();
  vLog->SetSelColor(Color);
  vLog->ReplaceSel(text);

  FLogLength = vLog->TextLength();
  FLogEndsWithBreak = text.empty() ? endsWithBreak : IsLineBreak(text.back());
  vLog->SetModified(false);

  vLog->SelectEnd();
  SendMessageW(vLog->Handle(), EM_SCROLLCARET, 0, 0);
}

void TFrmMain::WMDropFiles(TMessage &Message) {
  AddDroppedFiles((HDROP)Message.WParam);
  Message.Result = 0;
}

void TFrmMain::AddDroppedFiles(HDROP Drop) {
  UINT count = DragQueryFileW(Drop, 0xFFFFFFFF, nullptr, 0);
  String text = vSourceFile->Text();
  for (UINT i = 0; i < count; i++) {
    UINT len = DragQueryFileW(Drop, i, nullptr, 0);
    String name(len + 1, L'\0');
    name.resize(DragQueryFileW(Drop, i, &name[0], len + 1));
    if (!text.empty()) text += L',';
    text += L'"' + name + L'"';
    FInputDir = FolderPart(name);
  }
  DragFinish(Drop);
  vSourceFile->SetText(text);
}

// The dialog starts in the folder of the last input; a file name left from
// the last time would take it back to that file's folder instead.
void TFrmMain::BtnOpenDirClick(TObject *Sender) {
  OpenDlg->InitialDir = FInputDir;
  OpenDlg->FileName = L"";
  if (!OpenDlg->Execute(Handle())) return;
  vSourceFile->SetText(OpenDlg->Files()->CommaText());
  FInputDir = FolderPart((*OpenDlg->Files())[0]);
}

void TFrmMain::BtnOpenLibDirClick(TObject *Sender) {
  ShellExecuteW(nullptr, L"open", FOutputDir.c_str(), nullptr, nullptr, SW_SHOW);
}

void TFrmMain::vLogDblClick(TObject *Sender) { vLog->Clear(); }

// Enter in the source edit presses "Import Library".
void TFrmMain::vSourceFileKeyPress(TObject *Sender, wchar_t &Key) {
  if (Key != L'\r') return;
  Key = 0;
  BtnImport->Click();
}

// Ctrl+Tab and Ctrl+Shift+Tab change the tab wherever the focus is.
void TFrmMain::FormKeyDown(TObject *Sender, WORD &Key, TShiftState Shift) {
  if (Key != VK_TAB || !(Shift & ssCtrl)) return;
  PageType->SelectNextPage(!(Shift & ssShift));
  Key = 0;
}

String TFrmMain::GetFileVersionText(const String &Path) {
  unsigned v[4] = {0, 0, 0, 0};
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(Path.c_str(), &handle);
  if (size) {
    std::vector<BYTE> block(size);
    VS_FIXEDFILEINFO *info = nullptr;
    UINT len = 0;
    if (GetFileVersionInfoW(Path.c_str(), 0, size, block.data()) &&
        VerQueryValueW(block.data(), L"\\", (void **)&info, &len) && info && len >= sizeof *info) {
      v[0] = HIWORD(info->dwFileVersionMS);
      v[1] = LOWORD(info->dwFileVersionMS);
      v[2] = HIWORD(info->dwFileVersionLS);
      v[3] = LOWORD(info->dwFileVersionLS);
    }
  }
  wchar_t buf[64];
  swprintf(buf, 64, L"%u.%u.%u.%u", v[0], v[1], v[2], v[3]);
  return buf;
}
