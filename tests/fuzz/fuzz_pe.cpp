// Fuzz target: the PE reader on arbitrary bytes, run as the tool runs it,
// once with no reader flags and once with -f.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::run_reader(openPeReader, data, size, 0);
  fuzz::run_reader(openPeReader, data, size, READER_PREFER_ORDINAL);
  return 0;
}
