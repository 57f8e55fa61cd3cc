// The open dialog on GetOpenFileNameW.
#include "Dialogs.h"

#include <commdlg.h>

#include <vector>

// "A|B|C|D" becomes "A\0B\0C\0D\0\0".
static std::vector<wchar_t> FilterText(const String &filter) {
  std::vector<wchar_t> out(filter.begin(), filter.end());
  for (wchar_t &c : out)
    if (c == L'|') c = 0;
  out.push_back(0);
  out.push_back(0);
  return out;
}

// With several files the buffer holds the folder and then each name, every
// one ended by a zero, the list by a second zero; with one file it holds
// the full name.
static void ReadChosenNames(const wchar_t *buf, TStringList *files) {
  String first = buf;
  const wchar_t *p = buf + first.size() + 1;
  if (!*p) {
    files->Add(first);
    return;
  }
  String dir = first;
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  for (; *p; p += wcslen(p) + 1) files->Add(dir + p);
}

bool TOpenDialog::Execute(HWND Owner) {
  std::vector<wchar_t> filter = FilterText(Filter);
  std::vector<wchar_t> buf(65536, 0);
  lstrcpynW(buf.data(), FileName.c_str(), (int)buf.size());
  String ext = DefaultExt;
  if (!ext.empty() && ext[0] == L'.') ext.erase(0, 1);

  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = Owner;
  ofn.lpstrFilter = filter.data();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buf.data();
  ofn.nMaxFile = (DWORD)buf.size();
  ofn.lpstrInitialDir = InitialDir.empty() ? nullptr : InitialDir.c_str();
  ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
  ofn.Flags = OFN_EXPLORER;
  if (Options & ofHideReadOnly) ofn.Flags |= OFN_HIDEREADONLY;
  if (Options & ofAllowMultiSelect) ofn.Flags |= OFN_ALLOWMULTISELECT;
  if (Options & ofEnableSizing) ofn.Flags |= OFN_ENABLESIZING;

  if (!GetOpenFileNameW(&ofn)) return false;
  FFiles.Clear();
  ReadChosenNames(buf.data(), &FFiles);
  FileName = FFiles[0];
  return true;
}
