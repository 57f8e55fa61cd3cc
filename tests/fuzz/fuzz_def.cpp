// Fuzz target: the DEF reader on arbitrary bytes, run as the tool runs it,
// with no reader flags, with -s and -f, and with -f and -i.  The common
// export lines take a one-scan shortcut; the full parse of every line must
// give the same object, and fail where the shortcut's reading fails.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (int flags : {0, READER_ENTRY_NAMES | READER_PREFER_ORDINAL}) {
    std::string quick, full;
    int status = fuzz::run_object(openDefReader, data, size, flags, &quick);
    if (status == RUN_OK) fuzz::list_object(quick);
    if (fuzz::run_object(openDefReader, data, size, flags | READER_FULL_PARSE, &full) != status || full != quick)
      abort();
  }
  fuzz::run_reader(openDefReader, data, size, READER_PREFER_ORDINAL | READER_INTERNAL_NAMES);
  return 0;
}
