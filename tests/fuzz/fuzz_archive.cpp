// Fuzz target: the archive walk of the -x listing on arbitrary members.
//
// The input follows the "!<arch>\n" magic, so every case is an archive to
// the listing: the reader walks its headers, long names and sizes, and each
// member that looks like an ELF object is opened in place.  The listing
// must end with an answer, whatever the damage, and leak nothing.
#include <string>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes = "!<arch>\n";
  bytes.append(reinterpret_cast<const char *>(data), size);
  fuzz::write_input(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  (void)dump_import_object_to(fuzz::input_file().path.c_str(), fuzz::null_stream(), fuzz::null_stream());
  return 0;
}
