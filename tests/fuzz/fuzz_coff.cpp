// Fuzz target: the COFF import library reader on arbitrary bytes, run as the
// tool runs it, once with no reader flags and once with -f and -i (which
// must change nothing, but go through the same emitting path).
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::run_reader(openCoffLibReader, data, size, 0);
  fuzz::run_reader(openCoffLibReader, data, size, READER_PREFER_ORDINAL | READER_INTERNAL_NAMES);
  return 0;
}
