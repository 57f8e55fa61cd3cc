// The run (see arcrun.h).  A fatal error anywhere in it, a failed write of
// the output included, unwinds to the one recovery point here, which
// releases the reader and the import object; the output file abandons its
// temporary itself as the error passes, so the destination is never
// touched by a run that fails.
#include "arcrun.h"

#include <cerrno>
#include <ctime>
#include <new>

#include "arwrap.h"
#include "binaryio.h"
#include "diag.h"
#include "importobj.h"
#include "osfile.h"
#include "outfile.h"
#include "xmem.h"

namespace {

// What the run has made, each part with its owner, so that a fatal error
// releases it on its way to the recovery point.
struct RunState {
  owned<ExportReader, destroy_reader> reader;
  owned<import_object, import_object_free> obj;
};

// The exports, collected into an import object.
import_object *collect(RunState &st, FILE *in, const RunRequest &req) {
  st.reader.reset(req.open_reader(in));
  if (!st.reader) fatalError("unrecognized file format");
  char module[MODULE_NAME_SIZE];
  st.reader->moduleName(module, MODULE_NAME_SIZE);
  st.obj.reset(import_object_new(module));
  st.reader->flags = req.flags;
  st.reader->emitExports(st.obj.get());
  return st.obj.get();
}

void write_output(import_object *obj, const RunRequest &req, IBinaryRAWriter &out, const ARBuilder::MemberInfo &owner) {
  if (req.archive)
    writeImportArchive(obj, req.output, owner, out);
  else
    import_object_write(obj, out);
}

void run_steps(FILE *in, const RunRequest &req) {
  if (!req.sink && os_same_file(in, req.output)) fatalError("input and output are the same file");

  RunState st;
  import_object *obj = collect(st, in, req);
  if (req.sink) {
    ARBuilder::MemberInfo owner = {static_cast<int32_t>(time(nullptr)), 0, 0, 0, 0};
    os_process_owner(&owner.uid, &owner.gid);
    write_output(obj, req, *req.sink, owner);
    return;
  }
  output_write(req.output, [&](IBinaryRAWriter &out, const OutputFile &file) {
    ARBuilder::MemberInfo owner = {0, 0, 0, 0, 0};
    file.owner(owner.date, owner.uid, owner.gid);
    write_output(obj, req, out, owner);
  });
}

}  // namespace

int run_arcstub(FILE *in, const RunRequest &req) {
  try {
    try {
      run_steps(in, req);
    } catch (const std::bad_alloc &) {
      fatal_errno(ENOMEM);
    }
  } catch (const FatalError &) {
    return RUN_FAILED;
  }
  return RUN_OK;
}
