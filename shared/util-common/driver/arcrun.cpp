// The run (see arcrun.h).  A fatal error anywhere in it, a failed write of
// the output included, unwinds past the reader and the import object,
// which their owners release, to the caller's recovery point; the output
// file abandons its temporary itself as the error passes, so the
// destination is never touched by a run that fails.
#include "arcrun.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// The reader's modules, each one's import object made when it is asked for:
// the last one made is kept, and made again only for another module, in
// the same object.  A module is read while its input is the file that
// fatal errors name.  The symbols a module's exports repeat are reported
// the first time the module is made, each once, with the places of both
// exports.
class ReaderModules : public ImportModules {
public:
  ReaderModules(ExportReader &r, uint32_t n, const char *input)
      : reader(r), modules(n), input(input), reported(n, false) {}
  uint32_t count() override { return modules; }
  bool totals(ExportReader::Totals &t) override { return reader.totals(t); }
  import_object *make(uint32_t i) override {
    if (made != i || !object) {
      DiagFile about(input);
      made = NOT_MADE;
      reader.selectModule(i);
      if (object)
        import_object_clear(object.get(), reader.expectedExports());
      else
        object.reset(import_object_new("", reader.expectedExports()));
      reader.emitExports(object.get());
      char module[MODULE_NAME_SIZE];
      reader.moduleName(module, MODULE_NAME_SIZE);
      import_object_set_module(object.get(), module);
      dllName = module;
      made = i;
      if (!reported[i]) reportDuplicates();
      reported[i] = true;
    }
    return object.get();
  }
  const std::string &dll() override { return dllName; }
  // A module read again gave another object: the input changed under the
  // run (the reader reads its names again where they lie, checked).
  void changed() override {
    DiagFile about(input);
    fatalError("the input file changed while it was read");
  }

private:
  void reportDuplicates() {
    const import_duplicate *d;
    uint32_t n = import_object_duplicates(object.get(), &d);
    const char *file = input ? input : "input";
    for (uint32_t k = 0; k < n; k++) {
      char again[80], first[80];
      reader.placeText(d[k].again, again, sizeof again);
      reader.placeText(d[k].first, first, sizeof first);
      warning_message("%s%s: '%.*s' is exported again; the first, at %s%s, is kept", file, again,
                      (int)std::min<size_t>(d[k].name.size(), 1024), d[k].name.data(), file, first);
    }
  }

  enum : uint32_t { NOT_MADE = UINT32_MAX };
  ExportReader &reader;
  uint32_t modules;
  const char *input;
  std::vector<bool> reported;
  owned<import_object, import_object_free> object;
  uint32_t made = NOT_MADE;
  std::string dllName;
};

// The input's reader, with its flags.  The module is named once its
// exports are read: a DEF file may name it anywhere.
std::unique_ptr<ExportReader> open_reader(Span in, const RunRequest &req) {
  stream_blocks_prepare((int64_t)in.size);
  std::unique_ptr<ExportReader> reader(req.open_reader(in));
  if (!reader) fatalError("unrecognized file format");
  reader->flags = req.flags;
  reader->dll_name = req.dll_name;
  return reader;
}

void write_output(ReaderModules &modules, const RunRequest &req, IBinaryRAWriter &out,
                  const ARBuilder::MemberInfo &owner) {
  if (!req.archive) {
    import_object *obj = modules.make(0);
    out.expect(import_object_size(obj));
    import_object_write(obj, out);
    return;
  }
  write_import_archive(modules, req.member_path ? req.member_path : req.output, owner, out);
}

// The fixed date of the request, with owner and group 0, when it has one.
bool fixed_owner(const RunRequest &req, ARBuilder::MemberInfo &owner) {
  if (!req.fixed_date) return false;
  owner = {req.date, 0, 0, 0, 0};
  return true;
}

void run_steps(Span in, const RunRequest &req) {
  OutputName named(req.output);  // also for an output refused before it is opened
  std::unique_ptr<ExportReader> reader;
  uint32_t count;
  {
    // Every fatal error of the reading names the input.
    DiagFile about(req.input);
    reader = open_reader(in, req);
    count = reader->moduleCount();
    if (count == 0) fatalError("no imports");
    if (count > 1 && !req.archive)
      fatalError("the import library names %u DLLs; -e writes the object of one", (unsigned)count);
  }
  // Bad input met while the archive is written (a module read in the
  // archive's one pass) fails with the output as it was: the output file
  // abandons its temporary (outfile.h).
  ReaderModules modules(*reader, count, req.input);
  if (req.sink) {
    ARBuilder::MemberInfo owner = {static_cast<int32_t>(time(nullptr)), 0, 0, 0, 0};
    if (!fixed_owner(req, owner)) os_process_owner(&owner.uid, &owner.gid);
    write_output(modules, req, *req.sink, owner);
    return;
  }
  output_write(req.output, [&](IBinaryRAWriter &out, const OutputFile &file) {
    ARBuilder::MemberInfo owner = {0, 0, 0, 0, 0};
    if (!fixed_owner(req, owner)) file.owner(owner.date, owner.uid, owner.gid);
    write_output(modules, req, out, owner);
  });
}

bool ext_is(const char *ext, const char *want) { return ascii_iequal(ext, strlen(ext), want, strlen(want)); }

}  // namespace

void arcrun_bytes(Span in, const RunRequest &req) { run_steps(in, req); }

void arcrun_file(FILE *in, const RunRequest &req) {
  InputBytes bytes;
  {
    DiagFile about(req.input);
    if (!req.sink && os_same_file(in, req.output)) fatalError("input and output are the same file");
    bytes.load(in, req.input ? req.input : "the input");
  }
  run_steps(bytes.span(), req);
}

int run_arcstub_bytes(Span in, const RunRequest &req) {
  return recover([&] { arcrun_bytes(in, req); }) ? RUN_FAILED : RUN_OK;
}

int run_arcstub(FILE *in, const RunRequest &req) {
  return recover([&] { arcrun_file(in, req); }) ? RUN_FAILED : RUN_OK;
}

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
