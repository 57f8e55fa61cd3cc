#!/usr/bin/env bash
# Exhausted memory on large inputs, under an address-space limit: exit 2, the
# fatal-error line with the system's text, and a file standing at the output
# path left as it was.
. "$(dirname "$0")/common.inc"
[ "${WINE_TARGET:-}" = 1 ] && { echo "skipped: needs POSIX limits"; exit 77; }
PY=/usr/bin/python3

limit=40000  # KB of address space: ample for the tool, far less than its inputs
# A sanitizer build reserves terabytes of address space and cannot start.
( ulimit -v $limit; $ARCSTUB -h >/dev/null 2>&1 ) 2>/dev/null || { echo "skipped: the tool cannot start under ulimit -v"; exit 77; }

# limited ARGS...: the tool under the address-space limit.
limited() {
  set +e
  ( ulimit -v $limit; exec $ARCSTUB "$@" ) >out.txt 2>err.txt
  rc=$?
  set -e
}

# A DEF streamed through a pipe, never stored: 64 MB in a single name.
name() { head -c 64000000 /dev/zero | tr '\0' a; }

# The module name: the reader runs out before the output is made.
echo keep > out.a
limited -d out.a <(printf 'LIBRARY '; name; printf '\nEXPORTS\nf\n'); expect_rc 2
expect_err "$prog: fatal error: Cannot allocate memory"
[ "$(cat out.a)" = keep ]

# An export name: memory runs out while the exports are collected.
limited -d out.a <(printf 'LIBRARY m.dll\nEXPORTS\n'; name; echo); expect_rc 2
expect_err "$prog: fatal error: Cannot allocate memory"
[ "$(cat out.a)" = keep ]

# A PE file of 200 MB (sparse on disk) whose export data fills its one
# section: the reader cannot hold the copy it takes.
$PY - big.dll <<'PY'
import struct, sys
size = 200 << 20
raw, va = 0x200, 0x1000
img = bytearray(raw)
img[0:2] = b"MZ"
struct.pack_into("<I", img, 60, 64)
img[64:68] = b"PE\0\0"
struct.pack_into("<HHIIIHH", img, 68, 0x14C, 1, 0, 0, 0, 96 + 16 * 8, 0x2102)
opt = 88
struct.pack_into("<H", img, opt, 0x10B)                  # Magic: PE32
struct.pack_into("<I", img, opt + 92, 16)                # NumberOfRvaAndSizes
struct.pack_into("<II", img, opt + 96, va, size)         # export directory
sec = opt + 96 + 16 * 8
img[sec:sec + 8] = b".edata\0\0"
struct.pack_into("<IIII", img, sec + 8, size, va, size, raw)  # VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData
with open(sys.argv[1], "wb") as f:
    f.write(img)
    f.truncate(raw + size)
PY
echo keep > out.a
limited out.a big.dll; expect_rc 2
expect_err "$prog: fatal error: Cannot allocate memory"
[ "$(cat out.a)" = keep ]
rm big.dll
ok
