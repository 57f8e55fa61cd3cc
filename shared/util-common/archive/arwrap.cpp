// Archive wrapping.  writeImportArchive lays the archive out from the import
// objects' counts and streams each object as its member's payload: one
// member per DLL.  A lone member is named after the output path's stem,
// several after the stem and their DLL; every header carries a date, owner
// and group, its size, and ar_mode 0.
//
// Each module's object is made three times over: for its counts, for its
// index names and for its payload, and the modules keep only the last one
// made, so memory does not grow with the number of DLLs, and a run of one
// module makes its object once.

#include "arwrap.h"

#include <cstdint>
#include <string>
#include <vector>

#include "importobj.h"
#include "textio.h"

namespace {

// One member: its module, and the object's counts for the layout.
class ImportObjectMember : public IARMemberPayloadWriter, public IARIndexNames {
public:
  ImportObjectMember(ImportModules &m, uint32_t i, uint32_t symbols, uint64_t names)
      : modules(&m), index(i), symbols(symbols), names(names) {}
  void writePayload(IBinaryRAWriter &out, uint32_t) override { import_object_write(make(), out); }
  uint32_t count() const override { return symbols; }
  uint64_t size() const override { return names; }
  void write(BatchWriter &out) const override { import_object_write_names(make(), out); }

private:
  import_object *make() const {
    std::string dll;
    return modules->make(index, &dll);
  }
  ImportModules *modules;
  uint32_t index;
  uint32_t symbols;
  uint64_t names;
};

// The member name: the stem of the path.
std::string memberName(const char *path) {
  std::string name(static_cast<size_t>(path_stem(nullptr, path)) + 1, '\0');
  name.resize(static_cast<size_t>(path_stem(&name[0], path)));
  return name;
}

}  // namespace

void writeImportArchive(ImportModules &modules, const char *outputPath, const ARBuilder::MemberInfo &owner,
                        IBinaryRAWriter &out) {
  std::string stem = memberName(outputPath);
  uint32_t count = modules.count();
  std::vector<ImportObjectMember> parts;
  parts.reserve(count);
  ARBuilder builder(out);
  builder.reserve(count);
  for (uint32_t i = 0; i < count; i++) {
    std::string dll;
    import_object *obj = modules.make(i, &dll);
    uint64_t size = import_object_size(obj);
    if (size > INT32_MAX) archiveTooLarge();
    ARBuilder::MemberInfo info = owner;
    info.mode = 0;
    info.size = static_cast<uint32_t>(size);
    parts.emplace_back(modules, i, import_object_symbol_count(obj), import_object_names_size(obj));
    std::string name = count == 1 ? stem : stem + "_" + dll;
    // A '/' or a line end would end the name early in the long-name table.
    for (char &c : name)
      if (c == '/' || c == '\n') c = '_';
    builder.addMember(name.c_str(), info, parts.back(), parts.back());
  }
  builder.finish();
}
