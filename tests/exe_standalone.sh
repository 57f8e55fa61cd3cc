#!/usr/bin/env bash
# The shipped Windows programs run alone from one folder: each imports only
# DLLs that every Windows installation has (no libgcc, libstdc++ or
# winpthread beside it), has the expected machine and subsystem, and
# Stubsmith carries its version block and manifest.  This runs in every
# Windows build, also where the machine cannot execute the programs.
set -euo pipefail
bin=$1
machine=$2   # PE32 or PE32+
version=$3   # the project's, which Stubsmith's version block carries
system_dlls='^(KERNEL32|USER32|GDI32|COMCTL32|COMDLG32|SHELL32|VERSION|ADVAPI32|msvcrt|ole32|OLEAUT32|UxTheme)\.(dll|DLL)$'

check() {
  local exe=$1 subsystem=$2
  local dump; dump=$(x86_64-w64-mingw32-objdump -p "$exe")
  grep -q "^Magic.*($machine)" <<<"$dump" || { echo "$exe: not $machine"; exit 1; }
  grep -q "^Subsystem.*($subsystem)" <<<"$dump" || { echo "$exe: not a $subsystem program"; exit 1; }
  local bad; bad=$(sed -n 's/^\tDLL Name: //p' <<<"$dump" | grep -viE "$system_dlls" || true)
  [ -z "$bad" ] || { echo "$exe imports DLLs that are not part of Windows: $bad"; exit 1; }
}

check "$bin/arcstub.exe" "Windows CUI"
check_stubsmith() {
  check "$bin/Stubsmith.exe" "Windows GUI"
  x86_64-w64-mingw32-objdump -h "$bin/Stubsmith.exe" | grep -q ' \.rsrc ' || { echo "Stubsmith.exe has no resources"; exit 1; }
  local wide narrow
  wide=$(strings -el "$bin/Stubsmith.exe"); narrow=$(strings "$bin/Stubsmith.exe")
  grep -qxF "$version" <<<"$wide" || { echo "Stubsmith.exe lacks its file version"; exit 1; }
  grep -q 'True/PM' <<<"$narrow" || { echo "Stubsmith.exe lacks its manifest"; exit 1; }
}
[ ! -f "$bin/Stubsmith.exe" ] || check_stubsmith
echo "OK: standalone executables in $bin"
