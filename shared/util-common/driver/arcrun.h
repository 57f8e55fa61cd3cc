// One run of the tool, from an open input to the finished output: open the
// reader, name the module, collect the exports into the import object, and
// write the archive (or, with -e, the bare object) once.  A library that
// gathers several DLLs gives one import object per DLL, each a member of
// the one archive.
//
// The driver, the unit tests and the fuzz targets all run this one sequence;
// the tests and the fuzz targets may hand it a writer in memory instead of
// the output file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "reader.h"

class IBinaryRAWriter;

struct RunRequest {
  OpenReaderFn open_reader = nullptr;
  int flags = 0;                    // READER_PREFER_ORDINAL, READER_INTERNAL_NAMES
  bool archive = true;              // false: the bare object (-e)
  const char *output = nullptr;     // the output path as given; the member is named after it
  const char *input = nullptr;      // the input path as given, for messages; may be null
  const char *dll_name = nullptr;   // -D: the DLL of a DEF file's exports
  IBinaryRAWriter *sink = nullptr;  // when set, the bytes go here and no file is touched
  // The path whose stem names the archive's member; the output's own when
  // null.  An output with no name of its own (a descriptor, a pipe, a
  // device) takes the input's.
  const char *member_path = nullptr;
  // A fixed date for every member, with owner and group 0, so that the same
  // input gives the same bytes (SOURCE_DATE_EPOCH); otherwise the output's
  // own date, owner and group.
  bool fixed_date = false;
  int32_t date = 0;
};

// The run: the input is taken whole from the open stream first
// (input.h).  A fatal error prints its line, releases everything the run
// made, leaves the output path as it was before the run, and goes on to
// the caller's recovery point (recover, diag.h).
void arcrun_file(FILE *in, const RunRequest &req);
// The same run on input bytes already in memory.
void arcrun_bytes(Span in, const RunRequest &req);

enum { RUN_OK = 0, RUN_FAILED = 2 };

// The run at a recovery point of its own, for the tests and fuzz targets:
// RUN_OK, or RUN_FAILED after a fatal error.
int run_arcstub(FILE *in, const RunRequest &req);
int run_arcstub_bytes(Span in, const RunRequest &req);

// The reader that an input's extension names, without regard to case:
// .def DEF, .obj OMF, .dll and .exe PE, .lib and .a COFF import library;
// null for any other name.
OpenReaderFn reader_for_extension(const char *path);
