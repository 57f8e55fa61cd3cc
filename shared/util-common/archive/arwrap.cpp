// Archive wrapping.  write_import_archive lets the archive builder ask the
// run's modules for each member as often as it needs: one member per DLL,
// its payload the module's import object, its index names the object's
// symbols.  A lone member is named after the output path's stem, several
// after the stem and their DLL; every header carries a date, owner and
// group, its size, and ar_mode 0.
//
// The builder asks for a member's description, then its index names and
// payload, in each of its passes (the layout, then the writing, or the
// writing alone when the modules foretell their totals), and each answer
// comes from the module's object, made anew only when another module's was
// made last: each object is made once a pass, memory does not grow with
// the number of DLLs, and a run of one module makes its object once.

#include "arwrap.h"

#include <cstdint>
#include <string>

#include "importobj.h"
#include "textio.h"

namespace {

// The member name: the stem of the path.
std::string memberName(const char *path) {
  std::string name(static_cast<size_t>(path_stem(nullptr, path)) + 1, '\0');
  name.resize(static_cast<size_t>(path_stem(&name[0], path)));
  return name;
}

class ModuleMembers : public IARMembers {
public:
  ModuleMembers(ImportModules &m, const char *outputPath, const ARBuilder::MemberInfo &owner)
      : modules(m), total(m.count()), stem(memberName(outputPath)), owner(owner) {}

  uint32_t count() override { return total; }

  bool foresee(Totals &t) override {
    ExportReader::Totals m;
    if (!modules.totals(m)) return false;
    t.symbols = m.exports;
    t.namesSize = m.symbolBytes;
    // Each name is the stem, and with several members '_' and the DLL.
    t.memberNames = (uint64_t)total * stem.size() + (total != 1 ? total + m.moduleNameBytes : 0);
    t.mostPayload =
        import_objects_most_size(total, m.exports, m.entries, m.symbolBytes, m.importBytes, m.moduleNameBytes);
    return true;
  }

  void describe(uint32_t i, Description &d) override {
    import_object *obj = modules.make(i);
    uint64_t size = import_object_size(obj);
    if (size > INT32_MAX) archive_too_large();
    d.info = owner;
    d.info.mode = 0;
    d.info.size = static_cast<uint32_t>(size);
    d.symbols = import_object_symbol_count(obj);
    d.namesSize = import_object_names_size(obj);
    // Assigned into the name's own buffer, which the builder's passes reuse.
    d.name.assign(stem);
    if (total != 1) d.name.append("_").append(modules.dll());
    // A '/' or a line end would end the name early in the long-name table.
    for (char &c : d.name)
      if (c == '/' || c == '\n') c = '_';
  }

  void changed() override { modules.changed(); }

  void writeIndexNames(uint32_t i, BatchWriter &out) override { import_object_write_names(modules.make(i), out); }

  void writePayload(uint32_t i, BatchWriter &out) override { import_object_write(modules.make(i), out); }

private:
  ImportModules &modules;
  uint32_t total;
  std::string stem;
  ARBuilder::MemberInfo owner;
};

}  // namespace

void write_import_archive(ImportModules &modules, const char *outputPath, const ARBuilder::MemberInfo &owner,
                          IBinaryRAWriter &out) {
  ModuleMembers members(modules, outputPath, owner);
  ARBuilder builder(out);
  builder.write(members);
}
