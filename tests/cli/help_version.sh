#!/usr/bin/env bash
# How the tool explains itself: the usage for -h, --help and /? on standard
# output with exit 0, for a mistake on standard error with exit 1; -V and
# --version print the name, the version of the build and the licence.
# Every option the usage names is described in the manual page (rendered
# with man -l, without a warning) and in the README.
. "$(dirname "$0")/common.inc"
src=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^project(arcstub VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ]

# ARGS|STREAM|STATUS|TEXT: STREAM holds TEXT, the other stream nothing.
while IFS='|' read -r args stream status text; do
  if [ -n "$args" ]; then arc $args; else arc; fi
  expect_rc $status
  if [ $stream = out ]; then
    [ ! -s err.txt ] || { echo "$args: stderr not empty"; cat err.txt; false; }
    cp out.txt printed.txt
  else
    [ ! -s out.txt ] || { echo "$args: stdout not empty"; cat out.txt; false; }
    cp err.txt printed.txt
  fi
  case $text in
  usage)
    # On standard error the line that names the mistake comes first.
    line=1; [ $stream = err ] && line=2
    grep -qx "$prog: Stubcraft import archive maker $version" <(sed -n ${line}p printed.txt)
    grep -q 'MIT License' printed.txt
    grep -qx '     PE:  .dll, .exe' printed.txt
    cp printed.txt usage.txt ;;
  version)
    printf '%s\n' "arcstub $version" "MIT License.  Copyright the Stubsmith developers." | diff - printed.txt ;;
  esac
done <<'CASES'
-h|out|0|usage
--help|out|0|usage
-fh|out|0|usage
/?|out|0|usage
-V|out|0|version
--version|out|0|version
-e --version|out|0|version
-n|err|1|usage
-n --help|err|1|usage
|err|1|usage
out.a|err|1|usage
CASES
# /? only where the options stand: after them it is an operand.
arc out.a '/?'; expect_rc 1
expect_err "$prog: error: /?: unrecognized input file type, specify -d, -o, -p, or -l"
[ ! -s out.txt ] && [ ! -e out.a ]

# Every option of the usage (the words before the colon of its option
# lines), and the input kinds it names.
arc -h; cp out.txt usage.txt
grep -oE '^     (-[A-Za-z]|--[a-z]+|/\?)(, (-[A-Za-z]|--[a-z]+|/\?))*' usage.txt |
  tr ',' '\n' | tr -d ' ' | sort -u > options.txt
[ "$(wc -l < options.txt)" = 15 ] || { echo "options in the usage:"; cat options.txt; false; }
for kind in -f -d -o -p -l -i -s -e -D -x -h --help '/?' -V --version; do
  grep -qxF -- "$kind" options.txt
done

# OPT stands in FILE as a word of its own.
documented() {
  local re; re=$(printf '%s' "$2" | sed 's/[?]/[?]/g')
  grep -qE -- "(^|[^[:alnum:]_-])$re([^[:alnum:]_-]|\$)" "$1" || { echo "$1 does not describe $2"; false; }
}

# The manual page: rendered by man, no warning, every section, every option.
command -v man >/dev/null || { echo "skipped: no man (scripts/setup installs man-db)"; exit 77; }
page=$src/docs/arcstub.1.in   # as written; install.sh reads the installed page, version put in
LC_ALL=C MANWIDTH=100 man --warnings -l "$page" > man.txt 2> warnings.txt
[ ! -s warnings.txt ] || { cat warnings.txt; false; }
for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' ENVIRONMENT EXAMPLES 'SEE ALSO'; do
  grep -qx "$section" man.txt
done
sed -n '/^ENVIRONMENT$/,/^[A-Z]/p' man.txt | grep -q SOURCE_DATE_EPOCH
while read -r opt; do
  documented man.txt "$opt"
  documented "$src/README.md" "$opt"
done < options.txt
documented "$src/README.md" SOURCE_DATE_EPOCH
ok
