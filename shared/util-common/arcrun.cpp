// The run (see arcrun.h).  A fatal error anywhere in it, a failed write of
// the output included, unwinds to the one recovery point here, which
// releases the reader and the import object; the output file abandons its
// temporary itself as the error passes, so the destination is never
// touched by a run that fails.
#include "arcrun.h"

#include <cerrno>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "arwrap.h"
#include "binaryio.h"
#include "diag.h"
#include "importobj.h"
#include "input.h"
#include "osfile.h"
#include "outfile.h"
#include "textio.h"
#include "xmem.h"

namespace {

// What the run has made, each part with its owner, so that a fatal error
// releases it on its way to the recovery point.
struct RunState {
  std::unique_ptr<ExportReader> reader;
  std::vector<owned<import_object, import_object_free>> objects;  // one per module
  std::vector<std::string> dlls;                                  // each module's DLL name
};

// The exports, collected into one import object per module.  The module is
// named once its exports are read: a DEF file may name it anywhere.
void collect(RunState &st, Span in, const RunRequest &req) {
  diag_set_input(req.input);
  stream_blocks_prepare((int64_t)in.size);
  st.reader.reset(req.open_reader(in));
  if (!st.reader) fatalError("unrecognized file format");
  st.reader->flags = req.flags;
  st.reader->dll_name = req.dll_name;
  uint32_t count = st.reader->moduleCount();
  if (count == 0) fatalError("no imports in %s", diag_input());
  if (count > 1 && !req.archive)
    fatalError("the import library names %u DLLs; -e writes the object of one", (unsigned)count);
  st.objects.reserve(count);  // so that no object is made that a failed growth would lose
  st.dlls.reserve(count);
  for (uint32_t i = 0; i < count; i++) {
    st.reader->selectModule(i);
    st.objects.emplace_back(import_object_new("", st.reader->expectedExports()));
    st.reader->emitExports(st.objects.back().get());
    char module[MODULE_NAME_SIZE];
    st.reader->moduleName(module, MODULE_NAME_SIZE);
    import_object_set_module(st.objects.back().get(), module);
    st.dlls.emplace_back(module);
  }
}

void write_output(RunState &st, const RunRequest &req, IBinaryRAWriter &out, const ARBuilder::MemberInfo &owner) {
  if (!req.archive) {
    out.expect(import_object_size(st.objects[0].get()));
    import_object_write(st.objects[0].get(), out);
    return;
  }
  std::vector<ImportArchiveMember> members;
  for (size_t i = 0; i < st.objects.size(); i++) members.push_back({st.objects[i].get(), st.dlls[i].c_str()});
  writeImportArchive(members.data(), (uint32_t)members.size(), req.output, owner, out);
}

void run_steps(Span in, const RunRequest &req) {
  RunState st;
  collect(st, in, req);
  if (req.sink) {
    ARBuilder::MemberInfo owner = {static_cast<int32_t>(time(nullptr)), 0, 0, 0, 0};
    os_process_owner(&owner.uid, &owner.gid);
    write_output(st, req, *req.sink, owner);
    return;
  }
  output_write(req.output, [&](IBinaryRAWriter &out, const OutputFile &file) {
    ARBuilder::MemberInfo owner = {0, 0, 0, 0, 0};
    file.owner(owner.date, owner.uid, owner.gid);
    write_output(st, req, out, owner);
  });
}

// The one recovery point: a fatal error anywhere in the run ends here.
template <typename Steps>
int recover(Steps steps) {
  try {
    try {
      steps();
    } catch (const std::bad_alloc &) {
      fatal_errno(ENOMEM);
    }
  } catch (const FatalError &) {
    return RUN_FAILED;
  }
  return RUN_OK;
}

}  // namespace

int run_arcstub_bytes(Span in, const RunRequest &req) {
  return recover([&] { run_steps(in, req); });
}

int run_arcstub(FILE *in, const RunRequest &req) {
  return recover([&] {
    if (!req.sink && os_same_file(in, req.output)) fatalError("input and output are the same file");
    InputBytes bytes;
    bytes.load(in, req.input ? req.input : "the input");
    run_steps(bytes.span(), req);
  });
}
