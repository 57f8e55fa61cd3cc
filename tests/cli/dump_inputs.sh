#!/usr/bin/env bash
# -x on every kind of input: a real DLL (Wine's), a real DEF file (the one
# libgcrypt's mingw-w64 package ships, given the LIBRARY line it lacks), a
# real mingw-w64 import library and an OMF file built here are listed in
# the dump's form, their kind chosen as for a run (the extension, or an
# option before -x); the listing, fed back as a DEF file, gives the same
# symbols and import names, and with -f the same ordinals and module.  A library of several DLLs gives one block per
# DLL, as a run gives one member per DLL.
. "$(dirname "$0")/common.inc"

wine_dll=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll
mingw=/usr/x86_64-w64-mingw32/lib
for f in $wine_dll ${wine_dll%/*}/winspool.drv $mingw/libgcrypt.def $mingw/libkernel32.a $mingw/libucrt.a; do
  [ -f $f ] || { echo "skipped: $f is not installed (scripts/setup installs it)"; exit 77; }
done

# The exports of a listing: each symbol with its import name, without the
# ordinals and hints (a DEF line's "; @N" is a comment), sorted.
exports() { grep '^    ' "$1" | sed 's/ ;.*//; s/ @[0-9]*$//' | LC_ALL=C sort; }

# roundtrip NAME INPUT [OPTION...]: the listing of INPUT (with the options
# before -x), checked against a conversion of INPUT, then fed back.
roundtrip() {
  local name=$1 input=$2; shift 2
  arc "$@" -x "$input"; expect_rc 0
  [ ! -s err.txt ]
  cp out.txt $name.listing
  # The form: the comment line naming the file, LIBRARY, EXPORTS, exports.
  head -1 $name.listing | grep -q "^; eio:$input(.*) signature:fb0002fb modname:"
  sed -n 2p $name.listing | grep -q '^LIBRARY '
  sed -n 3p $name.listing | grep -qx EXPORTS
  # The same as a run's archive lists.
  arc "$@" $name.a "$input"; expect_rc 0
  arc -x $name.a; expect_rc 0
  diff <(tail -n +2 $name.listing) <(tail -n +2 out.txt)
  # Fed back: the same symbols in the index, the same import names.
  local f=; case " $* " in *" -f "*) f=-f ;; esac
  arc $f -d $name.back.a $name.listing; expect_rc 0
  arc -x $name.back.a; expect_rc 0
  diff <(exports $name.listing) <(exports out.txt)
  diff <(nm -s $name.a | grep ' in ' | sed 's/ in .*//' | sort) \
       <(nm -s $name.back.a | grep ' in ' | sed 's/ in .*//' | sort)
  [ "$(exports $name.listing | wc -l)" -gt 0 ]
}

# A DLL by its extension, and by -p whatever its name.
cp $wine_dll kernel32.dll
roundtrip dll kernel32.dll
cp $wine_dll k32.bin
roundtrip dllp k32.bin -p

# A DLL of another extension keeps it (the loader would add .dll to a name
# without one); with -f every ordinal is a link by ordinal, and fed back
# with -f the listing is the same, module and ordinals too.
cp ${wine_dll%/*}/winspool.drv winspool.drv
roundtrip drv winspool.drv -p -f
sed -n 2p drv.listing | grep -qx 'LIBRARY WINSPOOL.DRV'
diff <(tail -n +2 drv.listing) <(tail -n +2 out.txt)

# A real DEF file, with -f: ordinals become links by ordinal, fed back alike.
{ echo 'LIBRARY libgcrypt-20.dll'; cat $mingw/libgcrypt.def; } > gcrypt.def
roundtrip def gcrypt.def -f
grep -qx '    gcry_check_version @1' def.listing
cp gcrypt.def gcrypt.txt
roundtrip deftxt gcrypt.txt -d

# A mingw-w64 import library of one DLL: named imports and their symbols.
cp $mingw/libkernel32.a libkernel32.a
roundtrip lib libkernel32.a
[ "$(grep -c '^LIBRARY ' lib.listing)" = 1 ]

# An OMF file built here, by its extension: imports by ordinal and by name.
omf imp.obj "Sleep,kernel32.dll,#7" "Beep2,kernel32.dll,Beep" "Plain,kernel32.dll,"
roundtrip omf imp.obj -f
printf '%s\n' 'LIBRARY KERNEL32' EXPORTS '    Sleep @7' '    Beep2 = Beep' '    Plain' | diff - <(tail -n +2 omf.listing)

# A library of several DLLs: one block per DLL, each named as its member.
arc -x $mingw/libucrt.a; expect_rc 0
cp out.txt ucrt.listing
arc libucrt.a $mingw/libucrt.a; expect_rc 0
[ "$(grep -c '^LIBRARY ' ucrt.listing)" -gt 1 ]
grep '^; eio:' ucrt.listing | sed 's/.*(\(.*\)) .*/\1/' | diff - <(ar t libucrt.a | grep -v '^/')

# The kind as a run chooses it: none for an unknown extension; an option
# that names the wrong kind gets that reader's fatal error; an import
# archive is listed as it is, even with a library's extension.
arc -x gcrypt.txt; expect_rc 1
expect_err "$prog: error: gcrypt.txt: unrecognized input file type, specify -d, -o, -p, or -l"
arc -p -x gcrypt.def; expect_rc 2
expect_err "$prog: fatal error: gcrypt.def: unrecognized file format"
[ ! -s out.txt ]
arc -x lib.a; expect_rc 0
head -1 out.txt | grep -q '^; eio:lib.a(lib) signature:'
ok
