#!/usr/bin/env bash
# Benchmark of arcstub against its peers: builds the native tool, generates
# the inputs into build/bench/ (a DEF and a PE32+ DLL of 65,000 exports and
# of four times as many, a DEF of 65,000 names 30 to 60 characters long,
# and import libraries of 100,000 and 400,000 one-import DLLs), checks the DLLs with objdump, builds the copy-limit helper
# (copylimit.c), then times our tool, the peers and the copy limit
# alternately and prints each target met or missed.
#
#   bench/arcstub.sh [REPS]          REPS alternating pairs per comparison (7)
#   bench/arcstub.sh --compare OLD   run OLD (another arcstub binary) and the
#                                    fresh build on every input and compare
#                                    their outputs byte for byte
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in llvm-dlltool llvm-readobj x86_64-w64-mingw32-objdump python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing: run scripts/setup" >&2; exit 1; }
done

cmake --preset native >/dev/null
cmake --build --preset native -j2 --target arcstub >/dev/null
ARCSTUB=$PWD/build/native/bin/arcstub
WORK=$PWD/build/bench
mkdir -p "$WORK/out"

# Inputs are made again only when their generator changed.
generate() {  # generator count output [long]
  local gen=bench/$1
  if [ ! -s "$3" ] || [ "$gen" -nt "$3" ] || [ bench/gen_def.py -nt "$3" ]; then
    echo "bench: generating $(basename "$3")"
    python3 "$gen" "$2" "$3.tmp" ${4:-} && mv "$3.tmp" "$3"
  fi
}
generate gen_def.py 65000 "$WORK/def65k.def"
generate gen_def.py 260000 "$WORK/def260k.def"
generate gen_def.py 65000 "$WORK/deflong65k.def" long
generate gen_pe.py 65000 "$WORK/dll65k.dll"
generate gen_pe.py 260000 "$WORK/dll260k.dll"
generate gen_implib.py 100000 "$WORK/lib100k.a"
generate gen_implib.py 400000 "$WORK/lib400k.a"

# The DLLs must be what a real reader takes them for: PE32+ with every name.
check_dll() {  # file count
  local dump="$WORK/out/objdump.txt" names
  x86_64-w64-mingw32-objdump -p "$1" >"$dump"
  grep -q 'Magic.*(PE32+)' "$dump" || { echo "bench: $1 is not PE32+" >&2; exit 1; }
  names=$(grep -c $'^\t\\[ *[0-9]*\\] [A-Za-z]' "$dump" || true)
  [ "$names" -eq "$2" ] || { echo "bench: objdump lists $names names in $1, not $2" >&2; exit 1; }
  rm -f "$dump"
}
check_dll "$WORK/dll65k.dll" 65000
check_dll "$WORK/dll260k.dll" 260000

# The copy limit: read the input, write a file of the output's size.
if [ ! -x "$WORK/copylimit" ] || [ bench/copylimit.c -nt "$WORK/copylimit" ]; then
  cc -O2 -o "$WORK/copylimit" bench/copylimit.c
fi

if [ "${1:-}" = "--compare" ]; then
  exec python3 bench/compare_outputs.py "$2" "$ARCSTUB" "$WORK"
fi
exec python3 bench/arcstub_bench.py "$ARCSTUB" "$WORK" "${1:-7}"
