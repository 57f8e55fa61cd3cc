#!/usr/bin/env bash
# The shipped programs do not depend on the folder they were built in: no
# absolute path of the source tree or of the build folder stands in their
# bytes (an assertion names its file relative to the source tree), and a
# Windows program's header carries no link time.  Two builds of one commit
# in two folders then give the same bytes; scripts/check-rebuild builds
# twice and compares them whole.
#
#   build_paths.sh SOURCE_DIR BUILD_DIR PROGRAM...
set -euo pipefail
src=$1 build=$2
shift 2
for exe in "$@"; do
  [ -f "$exe" ] || { echo "$exe: missing"; exit 1; }
  for dir in "$src" "$build"; do
    if grep -qaF -- "$dir" "$exe"; then
      echo "$exe holds the absolute path $dir:"
      strings -a "$exe" | grep -F -- "$dir" | head -5
      exit 1
    fi
  done
  case $exe in
  *.exe)
    stamp=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^Time\/Date[[:space:]]*//p')
    case $stamp in
    *1970*) ;;
    *) echo "$exe carries its link time: $stamp"; exit 1 ;;
    esac ;;
  esac
done
echo "no build path in: $*"
