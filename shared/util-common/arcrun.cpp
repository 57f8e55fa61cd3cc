// The run (see arcrun.h).  A fatal error anywhere in it, a failed write of
// the output included, unwinds to the one recovery point here, which
// releases the reader and the import object; the output file abandons its
// temporary itself as the error passes, so the destination is never
// touched by a run that fails.
#include "arcrun.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "arwrap.h"
#include "binaryio.h"
#include "diag.h"
#include "importobj.h"
#include "osfile.h"
#include "outfile.h"
#include "textio.h"
#include "xmem.h"

namespace {

// What the run has made, each part with its owner, so that a fatal error
// releases it on its way to the recovery point.
struct RunState {
  owned<ExportReader, destroy_reader> reader;
  std::vector<owned<import_object, import_object_free>> objects;  // one per module
  std::vector<std::string> dlls;                                  // each module's DLL name
};

// The exports, collected into one import object per module.
void collect(RunState &st, FILE *in, const RunRequest &req) {
  int64_t size = stream_size(in);
  stream_blocks_prepare(size);
  st.reader.reset(req.open_reader(in));
  if (!st.reader) fatalError("unrecognized file format");
  st.reader->input_size = size > 0 ? (uint64_t)size : 0;
  uint32_t count = st.reader->moduleCount();
  if (count == 0) fatalError("no imports");
  if (count > 1 && !req.archive)
    fatalError("the import library names %u DLLs; -e writes the object of one", (unsigned)count);
  st.reader->flags = req.flags;
  st.objects.reserve(count);  // so that no object is made that a failed growth would lose
  st.dlls.reserve(count);
  for (uint32_t i = 0; i < count; i++) {
    st.reader->selectModule(i);
    char module[MODULE_NAME_SIZE];
    st.reader->moduleName(module, MODULE_NAME_SIZE);
    st.dlls.emplace_back(module);
    st.objects.emplace_back(import_object_new(module, st.reader->expectedNameBytes()));
    st.reader->emitExports(st.objects.back().get());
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
  const char *name_from = req.member_path ? req.member_path : req.output;
  writeImportArchive(members.data(), (uint32_t)members.size(), name_from, owner, out);
}

// The fixed date of the request, with owner and group 0, when it has one.
bool fixed_owner(const RunRequest &req, ARBuilder::MemberInfo &owner) {
  if (!req.fixed_date) return false;
  owner = {req.date, 0, 0, 0, 0};
  return true;
}

void run_steps(FILE *in, const RunRequest &req) {
  RunState st;
  {
    // Every fatal error of the reading names the input.
    DiagFile about(req.input);
    if (!req.sink && os_same_file(in, req.output)) fatalError("input and output are the same file");
    collect(st, in, req);
  }
  if (req.sink) {
    ARBuilder::MemberInfo owner = {static_cast<int32_t>(time(nullptr)), 0, 0, 0, 0};
    if (!fixed_owner(req, owner)) os_process_owner(&owner.uid, &owner.gid);
    write_output(st, req, *req.sink, owner);
    return;
  }
  output_write(req.output, [&](IBinaryRAWriter &out, const OutputFile &file) {
    ARBuilder::MemberInfo owner = {0, 0, 0, 0, 0};
    if (!fixed_owner(req, owner)) file.owner(owner.date, owner.uid, owner.gid);
    write_output(st, req, out, owner);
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

namespace {
bool ext_is(const char *ext, const char *want) { return ascii_iequal(ext, strlen(ext), want, strlen(want)); }
}  // namespace

OpenReaderFn reader_for_extension(const char *path) {
  const char *ext = path_extension(path);
  if (*ext != '.') return nullptr;
  ext++;
  if (ext_is(ext, "def")) return openDefReader;
  if (ext_is(ext, "obj")) return openOmfReader;
  if (ext_is(ext, "exe") || ext_is(ext, "dll")) return openPeReader;
  if (ext_is(ext, "lib") || ext_is(ext, "a")) return openCoffLibReader;
  return nullptr;
}
