// Fuzz target: the DEF reader on arbitrary bytes, run as the tool runs it,
// once with no reader flags and once with -f and -i.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::run_reader(openDefReader, data, size, 0);
  fuzz::run_reader(openDefReader, data, size, READER_PREFER_ORDINAL | READER_INTERNAL_NAMES);
  return 0;
}
