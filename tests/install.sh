#!/usr/bin/env bash
# cmake --install puts the tool where a Unix tool goes: bin/arcstub, its
# manual page under share/man/man1 (which man renders), and the README,
# the LICENSE and the catalogue of messages under share/doc/arcstub.
#
#   install.sh BUILD_DIR SCRATCH
set -euo pipefail
build=$1 prefix=$2/prefix
rm -rf "$prefix"
mkdir -p "$2"
trap 'echo "FAILED: install line $LINENO"' ERR
cmake --install "$build" --prefix "$prefix" > "$2/install.log"
for f in bin/arcstub share/man/man1/arcstub.1 share/doc/arcstub/README.md share/doc/arcstub/LICENSE \
         share/doc/arcstub/diag_messages.md; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
[ -x "$prefix/bin/arcstub" ]
version=$("$prefix/bin/arcstub" --version | head -1)
grep -qx 'Copyright the Stubsmith developers' "$prefix/share/doc/arcstub/LICENSE"
command -v man >/dev/null || { echo "skipped: no man (scripts/setup installs man-db)"; exit 77; }
LC_ALL=C MANWIDTH=100 man --warnings -l "$prefix/share/man/man1/arcstub.1" > "$2/man.txt" 2> "$2/warnings.txt"
[ ! -s "$2/warnings.txt" ] || { cat "$2/warnings.txt"; exit 1; }
grep -q "$version" "$2/man.txt"
# Found by name through MANPATH, as man arcstub finds it.
MANPATH=$prefix/share/man LC_ALL=C MANWIDTH=100 man arcstub 2>/dev/null | grep -q '^NAME'
echo "OK: install"
