#!/usr/bin/env bash
# Every import library that Debian's packages install here, read as a linker
# reads it: mingw-w64's for x86-64 and i686, and Wine's own (libwine-dev).
# An independent reader (one Python start for all of them) finds each
# library's import symbols (the __imp_ symbols defined in .idata$5, and the
# symbols of short imports) and the DLLs that its import descriptors and
# short imports name.  The archive made from each library must list exactly
# those symbols, each once, and only those DLLs, each once; a library of no
# imports is refused and nothing is written.
. "$(dirname "$0")/common.inc"
libs=()
for dir in /usr/x86_64-w64-mingw32/lib /usr/i686-w64-mingw32/lib /usr/lib/x86_64-linux-gnu/wine/x86_64-windows; do
  [ -d $dir ] || { echo "skipped: no $dir (scripts/setup installs it)"; exit 77; }
  libs+=($dir/lib*.a)
done
# Under a sanitizer every seventh library, of every kind: the full set runs
# in the native build.  Fewer than that many read means the packages are
# not all there.
least=1000
if [ "${SANITIZED:-0}" = 1 ]; then
  least=140
  sample=()
  for ((i = 0; i < ${#libs[@]}; i += 7)); do sample+=("${libs[i]}"); done
  libs=("${sample[@]}")
fi
mkdir made
# Two starts of the tool per library and nothing more: the archive, then
# its listing.  The checks are all in one Python start below.
n=0
for lib in "${libs[@]}"; do
  rm -f out.a
  rc=0
  $ARCSTUB out.a "$lib" > /dev/null 2> made/$n.err || rc=$?
  if [ -e out.a ]; then
    echo "$rc made" > made/$n.rc
    $ARCSTUB -x out.a > made/$n.x
  else
    echo "$rc none" > made/$n.rc
  fi
  n=$((n + 1))
done
sed -i 's/\r$//' made/*.err
/usr/bin/python3 - "$prog" $least made "${libs[@]}" <<'PY'
import struct, sys

prog = sys.argv.pop(1)
least = int(sys.argv.pop(1))

def members(data):
    pos = 8
    while pos + 60 <= len(data):
        name, size = data[pos:pos + 16].rstrip(b' '), int(data[pos + 48:pos + 58])
        body = data[pos + 60:pos + 60 + size]
        pos += 60 + size + (size & 1)
        if name not in (b'/', b'//', b'/SYM64/'):
            yield body

def cstr(b, off):
    return b[off:b.index(b'\0', off)].decode('latin-1')

def read_lib(path):
    imps, dlls, defs, names = set(), set(), {}, []
    for m in members(open(path, 'rb').read()):
        if len(m) < 20:
            continue
        sig1, sig2, ver = struct.unpack_from('<HHH', m)
        if sig1 == 0 and sig2 == 0xFFFF:
            if ver == 0:
                strs = m[20:20 + struct.unpack_from('<I', m, 12)[0]].split(b'\0')
                imps.add(strs[0].decode('latin-1'))
                dlls.add(strs[1].decode('latin-1').lower())
            continue
        if sig1 not in (0x14C, 0x8664):
            continue
        _, nsec, _, symptr, nsym, opt, _ = struct.unpack_from('<HHIIIHH', m)
        secs = []
        for i in range(nsec):
            o = 20 + opt + 40 * i
            rsize, rptr, relptr = struct.unpack_from('<III', m, o + 16)
            secs.append((m[o:o + 8].rstrip(b'\0'), rsize, rptr, relptr, struct.unpack_from('<H', m, o + 32)[0]))
        strtab = symptr + 18 * nsym
        def symname(i):
            o = symptr + 18 * i
            if m[o:o + 4] == b'\0\0\0\0':
                return cstr(m, strtab + struct.unpack_from('<I', m, o + 4)[0])
            return m[o:o + 8].rstrip(b'\0').decode('latin-1')
        i = 0
        while i < nsym:
            o = symptr + 18 * i
            value, secno = struct.unpack_from('<Ih', m, o + 8)
            if m[o + 16] == 2 and secno > 0:
                name = symname(i)
                sec, rsize, rptr = secs[secno - 1][:3]
                defs.setdefault(name, m[rptr + value:rptr + rsize])
                if sec == b'.idata$5' and name.startswith('__imp_'):
                    imps.add(name[6:])
            i += 1 + m[o + 17]
        # The descriptor's Name field (offset 12) is relocated against the
        # symbol on the DLL name, which any member may define.
        for sec, rsize, rptr, relptr, nrel in secs:
            for k in range(nrel if sec == b'.idata$2' and rsize >= 20 else 0):
                va, si = struct.unpack_from('<II', m, relptr + 10 * k)
                if va == 12:
                    names.append(symname(si))
    for n in names:
        dlls.add(cstr(defs[n], 0).lower())
    return dlls, imps

# What the tool made of each library: its exit status, its message, and
# the listing of its archive.
def listing(text):
    dlls, syms = [], []
    for line in text.splitlines():
        if line.startswith('; eio:'):
            dlls.append(line.split('modname:', 1)[1].lower())
        elif line.startswith('    '):
            # A name that a DEF reader would read otherwise is quoted.
            q = line[4]
            syms.append(line[5:line.index(q, 5)] if q in '"\'' else line.split()[0])
    return dlls, syms

failed = 0
def fail(path, what):
    global failed
    failed += 1
    print('%s: %s' % (path, what))

made = sys.argv[1]
for n, path in enumerate(sys.argv[2:]):
    dlls, imps = read_lib(path)
    status = open('%s/%d.rc' % (made, n)).read().split()
    err = open('%s/%d.err' % (made, n)).read()
    if not imps:
        # A static library, or one that only declares a DLL: nothing to import.
        if status != ['2', 'none'] or err != '%s: fatal error: %s: no imports\n' % (prog, path):
            fail(path, 'not refused as a library of no imports: %s %s' % (status, err))
        continue
    if status != ['0', 'made']:
        fail(path, 'failed: %s %s' % (status, err))
        continue
    got_dlls, got_syms = listing(open('%s/%d.x' % (made, n)).read())
    # Each symbol once over all members, and every member's DLL one that the
    # library names (a DLL whose every symbol an earlier DLL of the library
    # already gave has no member).
    if sorted(got_syms) != sorted(imps):
        fail(path, 'symbols differ: %s' % sorted(set(got_syms) ^ imps)[:5])
    if len(set(got_dlls)) != len(got_dlls) or not set(got_dlls) <= dlls:
        fail(path, 'members of unknown or doubled DLLs: %s' % got_dlls[:5])
print('%d libraries read, %d failed' % (len(sys.argv) - 2, failed))
sys.exit(1 if failed or len(sys.argv) - 2 < least else 0)
PY

# A library of three one-import DLLs, its index written by llvm-ar, cut
# where its third member begins: the walk ends cleanly there, and only the
# index tells the cut.  The library whole gives three DLLs; cut, it is
# refused and nothing is written, while ar itself lists two members.
if command -v llvm-ar >/dev/null; then
  mkdir cut && cd cut
  /usr/bin/python3 - <<'PY'
import struct
for sym, dll in (("fa", "a.dll"), ("fb", "b.dll"), ("fc", "c.dll")):
    names = sym.encode() + b"\0" + dll.encode() + b"\0"
    header = struct.pack("<HHHHIIHH", 0, 0xFFFF, 0, 0x8664, 0, len(names), 0, 1 << 2)
    open(sym + ".obj", "wb").write(header + names)
PY
  llvm-ar rcs --format=gnu three.a fa.obj fb.obj fc.obj
  arc three.a.out three.a; expect_rc 0
  arc -x three.a.out; [ "$(grep -c '^LIBRARY ' out.txt)" = 3 ]
  third=$(/usr/bin/python3 -c "
import struct, sys
d = open('three.a', 'rb').read()
count = struct.unpack_from('>I', d, 68)[0]
print(max(struct.unpack_from('>%dI' % count, d, 72)))")
  head -c "$third" three.a > cut.a
  [ "$(ar t cut.a | wc -l)" = 2 ]
  for opts in "-l out.a" "-l -x"; do
    rm -f out.a
    arc $opts cut.a; expect_rc 2
    expect_err "$prog: fatal error: cut.a: unexpected end of file"
    [ ! -e out.a ] && [ ! -s out.txt ]
  done
  cd ..
fi
ok
