// The open dialog: the system's explorer-style file dialog, with several
// files allowed, a filter given as "Name|pattern|Name|pattern" and the
// chosen names in Files.
#pragma once

#include "Classes.h"

typedef unsigned TOpenOptions;
const TOpenOptions ofHideReadOnly = 1, ofAllowMultiSelect = 2, ofEnableSizing = 4;

class TOpenDialog : public TComponent {
public:
  using TComponent::TComponent;
  String InitialDir, DefaultExt, Filter, FileName;
  TOpenOptions Options = ofHideReadOnly | ofEnableSizing;
  TStringList *Files() { return &FFiles; }
  // Shows the dialog; true when the user chose one or more files.
  bool Execute(HWND Owner = nullptr);

private:
  TStringList FFiles;
};
