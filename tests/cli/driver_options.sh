#!/usr/bin/env bash
# Options, usage, the choice of reader and the driver's exit codes.
. "$(dirname "$0")/common.inc"

printf 'LIBRARY demo.dll\nEXPORTS\n  Alpha @5\n' > in.def

# -h: usage on standard output, exit 0; -h before an invalid option wins.
# (help_version.sh: every way to ask for it, and every option documented.)
arc -h; expect_rc 0
grep -qx 'usage: arcstub \[-f\] \[-d\] \[-o\] \[-p\] \[-l\] \[-i | -s\] \[-e\] \[-D NAME\] outputfile inputfile' out.txt
grep -qx '     PE:  .dll, .exe' out.txt
head -1 out.txt | grep -q "^$prog: "
arc -h -n; expect_rc 0
arc --help -n; expect_rc 0

# Wrong command lines: ARGS (words as the shell reads them)|EXIT|FIRST LINE
# of standard error (after "PROGRAM: ")|whether the usage follows.  Nothing
# on standard output, no file written.
arc -e obj.o in.def; expect_rc 0
cp in.def in.dll
while IFS='|' read -r args status first usage; do
  rm -f out.a extra
  eval "set -- $args"
  arc "$@"; expect_rc "$status"
  [ "$(head -1 err.txt)" = "$prog: $first" ] || { echo "$args: first line"; cat err.txt; false; }
  if [ "$usage" = usage ]; then
    sed -n 2p err.txt | grep -q "^$prog: Stubcraft import archive maker "
    grep -qx '     Creates an import archive from an input file.' err.txt
  else
    [ "$(grep -c . err.txt)" = 1 ]
  fi
  [ ! -s out.txt ] && [ ! -e out.a ] && [ ! -e extra ]
done <<'CASES'
-n|1|unknown option '-n'|usage
-n -h|1|unknown option '-n'|usage
-fn out.a in.def|1|unknown option '-n'|usage
-z out.a in.def|1|unknown option '-z'|usage
-fé out.a in.def|1|unknown option '-é'|usage
--kill-at out.a in.def|1|unknown option '--kill-at'|usage
--output-lib out.a in.def|1|unknown option '--output-lib'|usage
--help=x|1|unknown option '--help=x'|usage
-f --version-x out.a in.def|1|unknown option '--version-x'|usage
|1|missing output and input files|usage
out.a|1|missing input file|usage
-- -f|1|missing input file|usage
out.a in.def extra|1|extra operand 'extra'|usage
out.a in.def -f|1|extra operand '-f'|usage
-- out.a in.def --|1|extra operand '--'|usage
-x|1|-x takes one file|usage
-fx|1|-x takes one file|usage
-x obj.o more operands|1|-x takes one file|usage
-x obj.o extra|1|-x takes one file|usage
-x obj.o -x obj.o|1|-x takes one file|usage
-D|1|-D needs the name of the DLL|usage
-D '' out.a in.def|1|-D needs the name of the DLL|usage
-D '' -x in.def|1|-D needs the name of the DLL|usage
-D x.dll out.a in.dll|1|in.dll: -D names the DLL of a DEF file, and this input is not read as one|usage
-D x.dll -x in.dll|1|in.dll: -D names the DLL of a DEF file, and this input is not read as one|usage
-D x.dll -x obj.o|1|obj.o: -D names the DLL of a DEF file, and this input is not read as one|usage
-p -D x.dll -x in.def|1|in.def: -D names the DLL of a DEF file, and this input is not read as one|usage
out.a in.txt|1|error: in.txt: unrecognized input file type, specify -d, -o, -p, or -l|
out.a missing.def|2|error: missing.def: No such file or directory|
-x missing.o|1|error: missing.o: No such file or directory|
CASES
# -h and -V where they stand end the reading: what follows is not looked at.
arc -h --kill-at; expect_rc 0
arc -V -x; expect_rc 0

# The input kind: by extension, case-blind; otherwise an option must say it.
for name in in dir.old/in in. in.txt; do
  mkdir -p dir.old; cp in.def "$name"
  arc out.a "$name"; expect_rc 1
  expect_err "$prog: error: $name: unrecognized input file type, specify -d, -o, -p, or -l"
  [ ! -e out.a ]
done
arc -d out.a in; expect_rc 0
cp in.def IN.DEF; arc out2.a IN.DEF; expect_rc 0
nm -s out2.a | grep -q '^Alpha in out2'

# -d then -p: the last one counts, so a DEF file is read as a PE file.
arc -d out3.a in.dll; expect_rc 0
arc -d -p out3.a in.dll; expect_rc 2
expect_err "$prog: fatal error: in.dll: unrecognized file format"

# "--" alone ends the options and is skipped; a lone "-" is an operand.
arc -- out4.a in.def; expect_rc 0; [ -f out4.a ]
arc -- -f in.def; expect_rc 0; [ -f ./-f ]
arc -e - in.def; expect_rc 0; readelf -h ./- | grep -q 'REL (Relocatable file)'

# -x: the listing of one file, which is the rest of the word or the next
# one; the options are all read first, so they count after -x too.
arc -x obj.o; expect_rc 0
grep -qx 'LIBRARY DEMO' out.txt
cp out.txt listing.txt
for word in -xobj.o -fxobj.o; do
  arc $word; expect_rc 0; cmp out.txt listing.txt
done
arc -x in.dll -d; expect_rc 0; grep -qx 'LIBRARY DEMO' out.txt
arc -x in.def -D other.dll; expect_rc 0; grep -qx 'LIBRARY OTHER' out.txt
# An input named like an option is the file of -x, not an option.
cp in.def ./-x.def
arc -x -x.def; expect_rc 0; grep -qx 'LIBRARY DEMO' out.txt

# A missing input: exit 2, nothing created, an existing output left alone.
echo keep > keep.a
arc keep.a missing.def; expect_rc 2
expect_err "$prog: error: missing.def: No such file or directory"
grep -qx keep keep.a
# A short read sets no error number: the message says what happened instead
# of the system's text for "no error".
printf '\x80\x05\x00\x03abc\x00\x88\x10\x00\x00\xa0\x01\x00\x05Al' > cut.obj
arc cut.a cut.obj; expect_rc 2
expect_err "$prog: fatal error: cut.obj: unexpected end of file"
ok
