// Archive wrapping: an `ar` archive of import objects, one member per DLL,
// indexed by the objects' import symbols.
//
// write_import_archive makes it straight from the modules of the run: the
// layout follows from each object's counts, and then each object, made
// again, is written as its member's payload while its index names and long
// name go to their own places; nothing is read back.  Where the modules
// tell their totals before any object is made (a library's reader does)
// and the output takes bytes at any place, the layout follows from those,
// and each object is made once (the archive's builder checks the totals,
// and lays the archive out again from the objects when they differ).  The
// objects are made when they are needed, one after the other in the same
// place, so a library of a hundred thousand DLLs never holds more than one
// of them.
#pragma once

#include <string>

#include "arwrite.h"
#include "reader.h"

struct import_object;

// The modules of a run: how many, and each one's import object, made again
// whenever another module's was made last (the same object each time).
class ImportModules {
public:
  virtual ~ImportModules() {}
  virtual uint32_t count() = 0;
  // What the modules' imports come to in all, when it is known before any
  // object is made (ExportReader::totals); false when it is not.
  virtual bool totals(ExportReader::Totals &) { return false; }
  // Module i's object, the modules' own until the next call.
  virtual import_object *make(uint32_t i) = 0;
  // The DLL of the module made last.
  virtual const std::string &dll() = 0;
  // Raises the run's fatal error for modules that were made differently
  // before (IARMembers::changed).
  virtual void changed() = 0;
};

// The archive of the modules' import objects, each a member with its own
// index names.  A lone member is named after the stem of
// outputPath (D:\out\demo_HV.a gives demo_HV); each of several after the
// stem and its DLL (demo_HV_kernel32.dll), so that every name is unique and
// shows the DLL.  Every member carries the date, uid and gid of owner,
// ar_mode 0 and its object's size.  A failed write, or an archive that would
// outgrow its 32-bit offsets, ends the run through fatalError.
void write_import_archive(ImportModules &modules, const char *outputPath, const ARBuilder::MemberInfo &owner,
                          IBinaryRAWriter &out);
