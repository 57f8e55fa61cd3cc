#!/usr/bin/env bash
# The release as a user gets it:
#
#   release_check.sh DIST VERSION NAME...
#
# For each NAME (x86, x64), DIST/stubsmith-VERSION-NAME.zip unpacks to one
# folder holding exactly Stubsmith.exe, arcstub.exe, README.md (the user's,
# not the developers' build notes), the screenshot it shows, and LICENSE;
# both programs are stripped (no debug sections, no symbols), and the
# version blocks of both read back with the project's version (pefile, an
# independent reader).  DIST/SHA256SUMS lists every archive in DIST and
# sha256sum -c accepts it.
set -euo pipefail
dist=$(cd "$1" && pwd)
version=$2
shift 2
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

[ -f "$dist/SHA256SUMS" ] || fail "no SHA256SUMS in $dist"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS"
for archive in "$dist"/*.zip "$dist"/*.tar.gz; do
  [ -e "$archive" ] || continue
  grep -qE "^[0-9a-f]{64}  $(basename "$archive")\$" "$dist/SHA256SUMS" || fail "$(basename "$archive") is not in SHA256SUMS"
done

for name in "$@"; do
  win=stubsmith-$version-$name
  zip=$dist/$win.zip
  [ -f "$zip" ] || fail "no $zip"
  mkdir "$work/$name"
  (cd "$work/$name" && unzip -q "$zip")
  (cd "$work/$name" && find . -type f | sort) >"$work/files"
  printf './%s/%s\n' "$win" LICENSE "$win" README.md "$win" Stubsmith.exe "$win" arcstub.exe \
    "$win" stubsmith-window.png | sort >"$work/expected"
  diff "$work/expected" "$work/files" || fail "$win.zip: the files"
  dir=$work/$name/$win

  grep -q '^## The window' "$dir/README.md" || fail "$win: README.md is not the user's README"
  ! grep -q 'scripts/test' "$dir/README.md" || fail "$win: README.md holds the developers' notes"
  grep -q 'stubsmith-window.png' "$dir/README.md" || fail "$win: README.md does not show the screenshot"
  grep -qx 'Copyright the Stubsmith developers' "$dir/LICENSE" || fail "$win: LICENSE"
  file "$dir/stubsmith-window.png" | grep -q 'PNG image data' || fail "$win: the screenshot is no PNG"

  for exe in Stubsmith.exe arcstub.exe; do
    x86_64-w64-mingw32-objdump -h "$dir/$exe" >"$work/sections"
    ! grep -q ' \.debug' "$work/sections" || fail "$win/$exe has debug sections"
    x86_64-w64-mingw32-objdump -t "$dir/$exe" >"$work/symbols" 2>&1 || true
    grep -q 'no symbols' "$work/symbols" || fail "$win/$exe keeps its symbols"
  done

  /usr/bin/python3 - "$dir" "$version" <<'PY' || fail "$win: version blocks"
import sys, pefile
folder, version = sys.argv[1], sys.argv[2]
want = {
    "arcstub.exe": {"FileVersion": version, "ProductName": "Stubsmith", "OriginalFilename": "arcstub.exe"},
    "Stubsmith.exe": {"FileVersion": version, "ProductName": "Stubsmith", "OriginalFilename": "Stubsmith.exe"},
}
ok = True
for exe, values in want.items():
    pe = pefile.PE(f"{folder}/{exe}")
    strings = {}
    for info in getattr(pe, "FileInfo", [[]])[0] if hasattr(pe, "FileInfo") else []:
        for table in getattr(info, "StringTable", []):
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    for key, value in values.items():
        if strings.get(key) != value:
            print(f"{exe}: {key} is {strings.get(key)!r}, not {value!r}")
            ok = False
    if not strings.get("FileDescription"):
        print(f"{exe}: no FileDescription")
        ok = False
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
    if numbers != tuple(int(x) for x in version.split(".")):
        print(f"{exe}: fixed file version {numbers}")
        ok = False
sys.exit(0 if ok else 1)
PY
done
echo ok
