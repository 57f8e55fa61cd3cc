// Archive wrapping.  writeImportArchive lays the archive out from the import
// objects' counts and streams each object as its member's payload: one
// member per DLL.  A lone member is named after the output path's stem,
// several after the stem and their DLL; every header carries a date, owner
// and group, its size, and ar_mode 0.

#include "arwrap.h"

#include <cstdint>
#include <string>
#include <vector>

#include "importobj.h"
#include "textio.h"

namespace {

// The import object as a member's payload and index names.
class ImportObjectMember : public IARMemberPayloadWriter, public IARIndexNames {
public:
  explicit ImportObjectMember(import_object *o) : obj(o) {}
  void writePayload(IBinaryRAWriter &out, uint32_t) override { import_object_write(obj, out); }
  uint32_t count() const override { return import_object_symbol_count(obj); }
  uint64_t size() const override { return import_object_names_size(obj); }
  void write(BatchWriter &out) const override { import_object_write_names(obj, out); }

private:
  import_object *obj;
};

// The member name: the stem of the path.
std::string memberName(const char *path) {
  std::string name(static_cast<size_t>(path_stem(nullptr, path)) + 1, '\0');
  name.resize(static_cast<size_t>(path_stem(&name[0], path)));
  return name;
}

}  // namespace

void writeImportArchive(const ImportArchiveMember *members, uint32_t count, const char *outputPath,
                        const ARBuilder::MemberInfo &owner, IBinaryRAWriter &out) {
  std::string stem = memberName(outputPath);
  std::vector<ImportObjectMember> parts;
  std::vector<std::string> names;
  std::vector<ARBuilder::MemberInfo> infos;
  parts.reserve(count);
  for (uint32_t i = 0; i < count; i++) {
    uint64_t size = import_object_size(members[i].object);
    if (size > INT32_MAX) archiveTooLarge();
    ARBuilder::MemberInfo info = owner;
    info.mode = 0;
    info.size = static_cast<uint32_t>(size);
    infos.push_back(info);
    parts.emplace_back(members[i].object);
    names.push_back(count == 1 ? stem : stem + "_" + members[i].dll);
    // A '/' or a line end would end the name early in the long-name table.
    for (char &c : names.back())
      if (c == '/' || c == '\n') c = '_';
  }
  ARBuilder builder(out);
  for (uint32_t i = 0; i < count; i++) builder.addMember(names[i].c_str(), infos[i], parts[i], parts[i]);
  builder.finish();
}
