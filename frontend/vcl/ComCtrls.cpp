// Page control, tab sheets and the rich edit.
#include "ComCtrls.h"

#include <commctrl.h>
#include <richedit.h>

void TPageControl::CreateParams(TCreateParams &p) {
  p.ClassName = WC_TABCONTROLW;
  // TCM_SETITEMSIZE sets the tab width only on a fixed-width or owner-drawn strip, so SetTabSize
  // depends on TCS_FIXEDWIDTH.
  p.Style |= WS_TABSTOP | WS_CLIPCHILDREN | TCS_FIXEDWIDTH;
  p.ExStyle |= WS_EX_CONTROLPARENT;
}

// A SetTabSize made before the window exists only stores its numbers; this call sends them once
// there is a handle.
void TPageControl::CreateWnd() { SetTabSize(FTabWidth, FTabHeight); }

void TPageControl::SetTabSize(int Width, int Height) {
  FTabWidth = Width;
  FTabHeight = Height;
  if (FHandle) SendMessageW(FHandle, TCM_SETITEMSIZE, 0, MAKELPARAM(ScaleToScreen(Width), ScaleToScreen(Height)));
}

int TPageControl::ActivePageIndex() const { return (int)SendMessageW(FHandle, TCM_GETCURSEL, 0, 0); }

// TCM_SETCURSEL sends no TCN_SELCHANGE, so the pages must be switched here; a click by the user
// reaches ShowActivePage through CNNotify instead.
void TPageControl::SetActivePageIndex(int Index) {
  SendMessageW(FHandle, TCM_SETCURSEL, Index, 0);
  ShowActivePage();
}

void TPageControl::SelectNextPage(bool GoForward) {
  int n = PageCount();
  if (n == 0) return;
  // Going back adds n - 1 instead of subtracting 1, which keeps the sum from going negative: with
  // 3 pages, back from page 0 gives (0 + 2) % 3 = 2.
  SetActivePageIndex((ActivePageIndex() + (GoForward ? 1 : n - 1)) % n);
}

void TPageControl::ShowActivePage() {
  int active = ActivePageIndex();
  // This loop must finish before the next one hides anything, while the focus can still be found
  // inside the page that is leaving.
  for (int i = 0; i < PageCount(); i++)
    if (i != active && FPages[i]->ContainsFocus()) SetFocus();
  for (int i = 0; i < PageCount(); i++) FPages[i]->SetVisible(i == active);
}

// The arrows change the page through TCM_SETCURSEL and not through the tab
// control's own keys: Wine's tab control then leaves the tab it came from
// marked pressed, and takes the next click on that tab for a click on a
// pressed button, which selects nothing.
void TPageControl::WndProc(TMessage &m) {
  if (m.Msg == WM_KEYDOWN && (m.WParam == VK_LEFT || m.WParam == VK_RIGHT)) {
    int index = ActivePageIndex() + (m.WParam == VK_RIGHT ? 1 : -1);
    // Unlike SelectNextPage, the arrows stop at both ends. The key is swallowed even then, so it
    // never reaches the tab control's own handling.
    if (index >= 0 && index < PageCount()) SetActivePageIndex(index);
    m.Result = 0;
    return;
  }
  TControl::WndProc(m);
}

LRESULT TPageControl::CNNotify(NMHDR *h) {
  if (h->code == TCN_SELCHANGE) ShowActivePage();
  return 0;
}

// The pages fill the display area below the tabs.
RECT TPageControl::AlignRect() {
  RECT r = {0, 0, Width(), Height()};
  if (FHandle) SendMessageW(FHandle, TCM_ADJUSTRECT, FALSE, (LPARAM)&r);
  return r;
}

void TTabSheet::CreateParams(TCreateParams &p) {
  p.ClassName = ContainerClassName();
  p.Style |= WS_CLIPCHILDREN;
  p.ExStyle |= WS_EX_CONTROLPARENT;
}

// The page control must already have its window, and the sheet its caption, because the tab copies
// its text here.
void TTabSheet::SetPageControl(TPageControl *pc) {
  int index = pc->PageCount();
  // Set before SetParent, which creates the window and reads FVisible for WS_VISIBLE: the first
  // sheet starts shown, later ones hidden.
  FVisible = index == 0;
  SetAlign(alClient);
  SetParent(pc);
  pc->FPages.push_back(this);
  TCITEMW item = {};
  item.mask = TCIF_TEXT;
  item.pszText = (wchar_t *)FCaption.c_str();
  SendMessageW(pc->Handle(), TCM_INSERTITEMW, index, (LPARAM)&item);
  // The display area depends on the strip of tabs, so the layout is repeated now that the tab is
  // in.
  pc->AlignControls();
}

// The rich edit's window class comes from Msftedit.dll, loaded once.
static void LoadRichEditLibrary() {
  static HMODULE lib;
  // If loading fails, lib stays null and the next rich edit tries again; meanwhile the window
  // class is missing and CreateHandle throws.
  if (!lib) lib = LoadLibraryW(L"Msftedit.dll");
}

TRichEdit::TRichEdit(TComponent *Owner) : TControl(Owner), FLines(this) {}

void TRichEdit::CreateParams(TCreateParams &p) {
  LoadRichEditLibrary();
  p.ClassName = MSFTEDIT_CLASS;
  p.Style |= WS_TABSTOP | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | ES_NOHIDESEL;
  if (FReadOnly) p.Style |= ES_READONLY;
  p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TRichEdit::CreateWnd() {
  // The default limit of 32767 characters would cut a long log short.
  SendMessageW(FHandle, EM_EXLIMITTEXT, 0, 0x7FFFFFF0);
  ApplyColors();
}

void TRichEdit::FontChanged() {
  // The base sends WM_SETFONT first, so that the format from ApplyColors has the last word. That
  // format covers all text, so colours given by SetSelColor are lost on a font change.
  TControl::FontChanged();
  ApplyColors();
}

// Background, and the character format of present and future text.
void TRichEdit::ApplyColors() {
  if (!FHandle) return;
  SendMessageW(FHandle, EM_SETBKGNDCOLOR, 0, ColorToRGB(FColor));
  CHARFORMAT2W cf = {};
  cf.cbSize = sizeof cf;
  cf.dwMask = CFM_COLOR | CFM_FACE | CFM_SIZE | CFM_CHARSET | CFM_BOLD;
  cf.crTextColor = ColorToRGB(FFont.Color());
  // Height is expected as a negative number of pixels at 96 to the inch: -13 gives 13 * 1440 / 96
  // = 195 twips, or 9.75 points.
  cf.yHeight = -FFont.Height() * 1440 / 96;  // twips
  cf.bCharSet = FFont.Charset();
  // CFM_BOLD is in the mask, so 0 here removes bold instead of leaving it as it was.
  cf.dwEffects = FFont.Bold() ? CFE_BOLD : 0;
  lstrcpynW(cf.szFaceName, FFont.Name().c_str(), LF_FACESIZE);
  SendMessageW(FHandle, EM_SETCHARFORMAT, SCF_DEFAULT, (LPARAM)&cf);
  SendMessageW(FHandle, EM_SETCHARFORMAT, SCF_ALL, (LPARAM)&cf);
}

void TRichEdit::WndProc(TMessage &m) {
  // The control handles the double click first, so OnDblClick sees the selection it has made.
  TControl::WndProc(m);
  if (m.Msg == WM_LBUTTONDBLCLK && OnDblClick) OnDblClick(this);
}

void TRichEdit::Clear() { SetWindowTextW(FHandle, L""); }

String TRichEdit::RawText() const {
  // Code page 1200 is UTF-16, so the count is in wchar_t units, with one for each bare CR.
  GETTEXTLENGTHEX len = {GTL_NUMCHARS | GTL_PRECISE, 1200};
  int n = (int)SendMessageW(FHandle, EM_GETTEXTLENGTHEX, (WPARAM)&len, 0);
  String s(n + 1, L'\0');
  GETTEXTEX get = {};
  // cb is in bytes and includes the terminating null; the returned count leaves the null out, so
  // resize trims it.
  get.cb = (n + 1) * sizeof(wchar_t);
  get.flags = GT_DEFAULT;
  get.codepage = 1200;
  s.resize(SendMessageW(FHandle, EM_GETTEXTEX, (WPARAM)&get, (LPARAM)&s[0]));
  return s;
}

int TRichEdit::TextLength() const {
  GETTEXTLENGTHEX len = {GTL_NUMCHARS | GTL_PRECISE, 1200};
  return (int)SendMessageW(FHandle, EM_GETTEXTLENGTHEX, (WPARAM)&len, 0);
}

// Start must not exceed End, and End must be a real position, as the buffer is sized from their
// difference: 2 to 5 reserves 4 characters, three of text and the null.
String TRichEdit::TextRange(int Start, int End) const {
  String s(End - Start + 1, L'\0');
  TEXTRANGEW r = {{Start, End}, &s[0]};
  s.resize(SendMessageW(FHandle, EM_GETTEXTRANGE, 0, (LPARAM)&r));
  return s;
}

int TRichEdit::SelStart() const {
  CHARRANGE r;
  SendMessageW(FHandle, EM_EXGETSEL, 0, (LPARAM)&r);
  return r.cpMin;
}

void TRichEdit::SetSelStart(int Start) {
  CHARRANGE r = {Start, Start};
  SendMessageW(FHandle, EM_EXSETSEL, 0, (LPARAM)&r);
}

int TRichEdit::SelLength() const {
  CHARRANGE r;
  SendMessageW(FHandle, EM_EXGETSEL, 0, (LPARAM)&r);
  return r.cpMax - r.cpMin;
}

void TRichEdit::SetSelLength(int Length) {
  CHARRANGE r;
  SendMessageW(FHandle, EM_EXGETSEL, 0, (LPARAM)&r);
  // Only the end moves; the start of the selection stays.
  r.cpMax = r.cpMin + Length;
  SendMessageW(FHandle, EM_EXSETSEL, 0, (LPARAM)&r);
}

// A collapsed selection past the end lands at the end.
void TRichEdit::SelectEnd() {
  CHARRANGE r = {0x7FFFFFFF, 0x7FFFFFFF};
  SendMessageW(FHandle, EM_EXSETSEL, 0, (LPARAM)&r);
}

bool TRichEdit::Modified() const { return SendMessageW(FHandle, EM_GETMODIFY, 0, 0) != 0; }

void TRichEdit::SetModified(bool On) { SendMessageW(FHandle, EM_SETMODIFY, On, 0); }

// FALSE keeps the replacement out of the undo history.
void TRichEdit::ReplaceSel(const String &Text) { SendMessageW(FHandle, EM_REPLACESEL, FALSE, (LPARAM)Text.c_str()); }

void TRichEdit::SetSelColor(TColor Color) {
  CHARFORMAT2W cf = {};
  cf.cbSize = sizeof cf;
  // With colour alone in the mask, face, size and bold stay as they are.
  cf.dwMask = CFM_COLOR;
  cf.crTextColor = ColorToRGB(Color);
  SendMessageW(FHandle, EM_SETCHARFORMAT, SCF_SELECTION, (LPARAM)&cf);
}

// A paragraph ends with CR, LF or CR LF; each becomes CR LF, and a last
// paragraph without an end gets one.
String TRichEditStrings::Text() const {
  String raw = FEdit->RawText(), out;
  out.reserve(raw.size() + raw.size() / 16);
  for (size_t i = 0; i < raw.size(); i++) {
    wchar_t c = raw[i];
    if (c == L'\r' || c == L'\n') {
      // Skipping the LF of a CR LF pair keeps it from counting as a second line end.
      if (c == L'\r' && i + 1 < raw.size() && raw[i + 1] == L'\n') i++;
      out += L"\r\n";
    } else {
      out += c;
    }
  }
  // Empty text stays empty, while "a\rb" becomes "a\r\nb\r\n".
  if (!out.empty() && out.back() != L'\n') out += L"\r\n";
  return out;
}

void TRichEditStrings::SetText(const String &Text) { SetWindowTextW(FEdit->Handle(), Text.c_str()); }

// Every paragraph in Text() ends with exactly one LF, so counting them counts lines: "a\rb" gives
// 2, empty text 0. Each call copies the whole text, which is costly on a long log.
int TRichEditStrings::Count() const {
  String text = Text();
  int n = 0;
  for (wchar_t c : text) n += c == L'\n';
  return n;
}
