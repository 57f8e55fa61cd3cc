// Archive wrapping.  writeImportArchive lays the archive out from the import
// object's counts and streams the object as the member's payload.  The
// member is named after the output path's stem, and its header carries a
// date, owner and group, its size, and ar_mode 0.

#include "arwrap.h"

#include <cstdint>
#include <string>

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
  void write(IBinaryRAWriter &out) const override { import_object_write_names(obj, out); }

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

void writeImportArchive(import_object *obj, const char *outputPath, const ARBuilder::MemberInfo &owner,
                        IBinaryRAWriter &out) {
  uint64_t size = import_object_size(obj);
  if (size > INT32_MAX) archiveTooLarge();
  ARBuilder::MemberInfo info = owner;
  info.mode = 0;
  info.size = static_cast<uint32_t>(size);
  ImportObjectMember member(obj);
  ARBuilder builder(out);
  builder.addMember(memberName(outputPath).c_str(), info, member, member);
  builder.finish();
}
