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

# Invalid options, wrong operand counts: usage on standard error, exit 1.
for args in "-n" "-n -h" "-fn out.a in.def"; do
  arc $args; expect_rc 1
  expect_err "$prog: error: invalid option"
  grep -qx '     Creates an import archive from an input file.' err.txt
  [ ! -s out.txt ]
done
for args in "" "out.a" "out.a in.def -f" "out.a in.def extra"; do
  arc $args; expect_rc 1
  grep -q '^usage: arcstub' err.txt
  [ ! -e out.a ] && [ ! -e extra ]
done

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
cp in.def in.dll
arc -d out3.a in.dll; expect_rc 0
arc -d -p out3.a in.dll; expect_rc 2
expect_err "$prog: fatal error: in.dll: unrecognized file format"

# "--" ends the options and is skipped; a lone "-" is an operand.
arc -- out4.a in.def; expect_rc 0; [ -f out4.a ]
arc -- -f in.def; expect_rc 0; [ -f ./-f ]
arc -e - in.def; expect_rc 0; readelf -h ./- | grep -q 'REL (Relocatable file)'

# -x: the listing ends the run; its argument is the rest of the word or the next one.
arc -e obj.o in.def; expect_rc 0
arc -x obj.o more operands; expect_rc 0
grep -qx 'LIBRARY DEMO' out.txt
cp out.txt listing.txt
arc -x; expect_rc 1; expect_err "$prog: error: -x: no input name specified"
for word in -xobj.o -fxobj.o; do
  arc $word; expect_rc 0; cmp out.txt listing.txt
done
arc -xmissing.o; expect_rc 1; expect_err "$prog: error: missing.o: No such file or directory"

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
