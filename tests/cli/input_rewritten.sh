#!/usr/bin/env bash
# A DLL that another program rewrites while runs read it: a second process
# flips the name pointer table between its own RVAs and wild ones (far
# outside the image, just below the export data, at its last byte) and
# takes the NUL off the export data's last name, as fast as it can, while
# the tool reads the DLL again and again.  Every run either fails with one
# fatal-error line, exit 2 and the old output untouched, or writes a whole
# archive that readelf reads with one symbol per name; never a crash, and
# never a temporary left.  Bounded in runs and in time.
. "$(dirname "$0")/common.inc"
PY=/usr/bin/python3
for tool in x86_64-w64-mingw32-gcc cc readelf; do
  command -v $tool >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
ulimit -c 0

count=4000
{ echo 'LIBRARY big.dll'; echo EXPORTS; for i in $(seq $count); do echo "exported_function_number_$i = f"; done; } > big.def
echo 'int f(void) { return 0; }' > f.c
x86_64-w64-mingw32-gcc -shared -o big.dll f.c big.def

# Where the name pointer table and the export data lie in the file.
read -r names exp_rva exp_off exp_size < <($PY - big.dll <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", b, 60)[0]
nsec, optsize = struct.unpack_from("<H", b, pe + 6)[0], struct.unpack_from("<H", b, pe + 20)[0]
opt = pe + 24
fixed = 112 if struct.unpack_from("<H", b, opt)[0] == 0x20B else 96
rva, size = struct.unpack_from("<II", b, opt + fixed)
for i in range(nsec):
    s = opt + optsize + 40 * i
    vsize, va, rawsize, raw = struct.unpack_from("<IIII", b, s + 8)
    if va <= rva < va + vsize:
        off = lambda r: r - va + raw
        at = struct.unpack_from("<I", b, off(rva) + 32)[0]  # AddressOfNames
        print(off(at), rva, off(rva), size)
        break
PY
)
[ -n "$exp_size" ]

cat > rewriter.c <<'C'
/* rewriter FILE TABLE COUNT RVA EXPOFF EXPSIZE SECONDS: flips the COUNT
   name pointers at TABLE between their own values and wild ones, and the
   export data's last byte between NUL and 'A', until SECONDS pass or the
   file "stop" appears. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
  int fd = open(argv[1], O_RDWR);
  long table = atol(argv[2]), count = atol(argv[3]);
  uint32_t rva = (uint32_t)atol(argv[4]);
  long expoff = atol(argv[5]), expsize = atol(argv[6]);
  time_t end = time(NULL) + atol(argv[7]);
  uint32_t *own = malloc(count * 4), *wild = malloc(count * 4);
  if (fd < 0 || !own || !wild || pread(fd, own, count * 4, table) != count * 4) return 1;
  for (long i = 0; i < count; i++) {
    uint32_t kinds[] = {0xFFFFFFF0u, rva - 1, rva + (uint32_t)expsize - 1, 0x7FFF0000u};
    wild[i] = kinds[i % 4];
  }
  for (unsigned round = 0; time(NULL) < end && access("stop", F_OK) != 0; round++) {
    char last = round & 1 ? 'A' : 0;
    if (pwrite(fd, round & 1 ? wild : own, count * 4, table) != count * 4) return 1;
    if (pwrite(fd, &last, 1, expoff + expsize - 1) != 1) return 1;
    usleep(round & 1 ? 50 : 200);
  }
  pwrite(fd, own, count * 4, table);
  return 0;
}
C
cc -O2 -o rewriter rewriter.c

./rewriter big.dll "$names" $count "$exp_rva" "$exp_off" "$exp_size" 30 &
writer=$!
trap 'touch stop; wait $writer 2>/dev/null' EXIT

# Up to 150 runs, for at most 20 seconds.
runs=0 whole=0 refused=0
stop_at=$(($(date +%s) + 20))
while [ $runs -lt 150 ] && [ "$(date +%s)" -lt $stop_at ]; do
  echo old > out.a
  arc out.a big.dll
  runs=$((runs + 1))
  case $rc in
    0)
      readelf -sW out.a > syms.txt 2> readelf_err.txt || { echo "run $runs: readelf refuses the archive"; cat readelf_err.txt; false; }
      [ ! -s readelf_err.txt ] || { echo "run $runs: readelf warns"; cat readelf_err.txt; false; }
      [ "$(awk '$4 == "FUNC" && $5 == "GLOBAL" && $7 == 3' syms.txt | wc -l)" = $count ] || { echo "run $runs: not $count symbols"; false; }
      whole=$((whole + 1)) ;;
    2)
      [ "$(grep -c . err.txt)" = 1 ] && grep -q "^$prog: fatal error: big.dll: " err.txt || { echo "run $runs:"; cat err.txt; false; }
      grep -qx old out.a
      refused=$((refused + 1)) ;;
    *) echo "run $runs: exit $rc"; cat err.txt; false ;;
  esac
  [ -z "$(ls -A | grep '^\.arcstub-')" ] || { echo "run $runs: temporary left"; ls -A; false; }
done
touch stop
wait $writer
trap - EXIT
echo "$runs runs: $whole whole archives, $refused refused"
[ $runs -gt 0 ]
ok
