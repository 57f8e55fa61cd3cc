// Archive wrapping.  writeImportArchive lays the archive out from the import
// object's counts and streams the object as the member's payload; nothing is
// read back.  wrapInArchive works on an object already on disk: the object is
// read whole into memory and its symbols collected before the file is
// truncated, and only then is the archive written into it.  Either way the
// member is named after the path's stem (D:\out\demo_HV.a gives demo_HV), its
// header carries a date, owner and group, its size, and ar_mode 0.

#include "arwrap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "binaryio.h"
#include "elfmisc.h"
#include "importobj.h"
#include "osfile.h"
#include "textio.h"
#include "xmem.h"

namespace {

int close_stream(FILE *fp) { return fclose(fp); }
void free_block(void *p) { free(p); }

// The import object as a member's payload and index names.
class ImportObjectMember : public virtual IARMemberPayloadWriter, public IARIndexNames {
public:
  explicit ImportObjectMember(import_object *obj) : io(obj) {}
  bool writePayload(IBinaryRAWriter &out, uint32_t) override { return import_object_write(io, out); }
  uint32_t count() const override { return import_object_symbol_count(io); }
  uint64_t size() const override { return import_object_names_size(io); }
  bool write(IBinaryRAWriter &out) const override { return import_object_write_names(io, out); }

private:
  import_object *io;
};

// The member name: the stem of the path.
std::string memberName(const char *path) {
  std::string name(static_cast<size_t>(path_stem(nullptr, path)) + 1, '\0');
  name.resize(static_cast<size_t>(path_stem(&name[0], path)));
  return name;
}

}  // namespace

bool writeImportArchive(const ImportArchiveMember *members, uint32_t count, const char *outputPath,
                        const ARBuilder::MemberInfo &owner, IBinaryRAWriter &out) {
  std::string stem = memberName(outputPath);
  std::vector<ImportObjectMember> parts;
  std::vector<std::string> names;
  std::vector<ARBuilder::MemberInfo> infos;
  parts.reserve(count);
  for (uint32_t i = 0; i < count; i++) {
    uint64_t size = import_object_size(members[i].object);
    if (size > INT32_MAX) return false;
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
  return builder.finish();
}

bool getMemberInfo(ARBuilder::MemberInfo &info, const char *path) {
  os_file_info st;
  if (os_stat(path, &st) != 0 || st.kind == OS_MISSING) return false;
  // Every position in the archive is 32-bit and the ELF reader stops at 2 GiB.
  if (st.size < 0 || static_cast<uint64_t>(st.size) > INT32_MAX) return false;
  info.date = static_cast<int32_t>(st.mtime);
  info.uid = st.uid;
  info.gid = st.gid;
  info.size = static_cast<uint32_t>(st.size);
  return true;
}

bool wrapInArchive(const char *path) {
  // The member's attributes, before anything is read.
  ARBuilder::MemberInfo info = {0, 0, 0, 0, 0};
  if (!getMemberInfo(info, path)) return false;

  std::string name = memberName(path);

  // The block for the whole object (plain allocator: a failure is a false
  // result, not a fatal error).
  owned<void, free_block> block(malloc(info.size ? info.size : 1));
  if (!block) return false;

  // Read the symbols and then the bytes of the object.
  owned<FILE, close_stream> in(os_fopen(path, "rb"));
  if (!in) return false;
  std::vector<MiscSym::SymWithLinkage> symbols;
  if (!MiscSym::collectSymbols(in.get(), symbols)) return false;
  if (fseek(in.get(), 0, SEEK_SET) != 0) return false;
  if (info.size && fread(block.get(), 1, info.size, in.get()) != info.size) return false;  // short read
  in.reset();

  // The object is all in memory: the archive replaces it.  The path is
  // truncated, not deleted and created anew: when it is a symbolic link,
  // deleting it would leave the bare object in the link's target and put a
  // new file in place of the link.
  BinaryMemoryReader reader(block.get(), info.size);

  FILE *out = os_fopen(path, "wb");
  if (!out) return false;
  // The index names go out one by one and the object in 4 KB chunks: a
  // 64 KB buffer turns them into few large writes.  glibc takes the size
  // only together with a buffer; the stream is closed before this returns.
  static char out_buffer[1 << 16];
  setvbuf(out, out_buffer, _IOFBF, sizeof out_buffer);

  bool ok;
  {
    FileWriter writer(out);  // owns the stream from here on
    ARBuilder builder(writer);
    PayloadWriter payload(reader);
    builder.addMember(name.c_str(), info, payload, std::move(symbols));
    ok = builder.finish();

    // A failed flush or close means the archive is not all there.
    if (fflush(out) != 0) ok = false;
    block.reset();
    if (!writer.close()) ok = false;
  }
  return ok;
}
