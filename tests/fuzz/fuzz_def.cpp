// Fuzz target: the DEF reader on arbitrary bytes, run as the tool runs it,
// with no reader flags, with -s and -f, and with -f and -i: the flags pick
// other names of the same definitions for the object, through the same
// parse.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::run_reader(openDefReader, data, size, 0);
  fuzz::run_reader(openDefReader, data, size, READER_ENTRY_NAMES | READER_PREFER_ORDINAL);
  fuzz::run_reader(openDefReader, data, size, READER_PREFER_ORDINAL | READER_INTERNAL_NAMES);
  return 0;
}
