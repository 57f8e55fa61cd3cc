#!/usr/bin/env bash
# A folder as input, for every reader and for -x: refused when it is opened,
# with the system's text for EISDIR, before the output path is touched.
. "$(dirname "$0")/common.inc"

mkdir dir x.def x.obj x.dll x.exe
echo keep > kept.a
# Each reader, chosen by its option and by the extension.
for args in "-d out.a dir" "-o out.a dir" "-p out.a dir" "-fpe out.a dir" \
            "out.a x.def" "out.a x.obj" "out.a x.dll" "out.a x.exe" "-d kept.a dir"; do
  arc $args; expect_rc 2
  set -- $args; in=${!#}
  expect_err "$prog: error: $in: Is a directory"
  [ "$(grep -c . err.txt)" = 1 ]
  [ ! -s out.txt ] && [ ! -e out.a ]
done
[ "$(cat kept.a)" = keep ]

# -x: its own exit code.
for d in dir x.def; do
  arc -x $d; expect_rc 1
  expect_err "$prog: error: $d: Is a directory"
  [ ! -s out.txt ]
done
ok
