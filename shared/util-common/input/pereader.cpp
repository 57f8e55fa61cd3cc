// PE export reader: the module name and the named exports of a DLL or EXE.
//
// A PE image starts with the 64-byte DOS header ("MZ"), whose e_lfanew names
// the NT headers: the "PE\0\0" signature, the 20-byte COFF file header and
// the optional header.  The optional header has a fixed part (96 bytes in
// PE32, 112 in PE32+, told apart by Machine 0x8664 or Magic 0x20B) ending
// with NumberOfRvaAndSizes, then that many 8-byte data directories.  As the
// loader does, the section table (40 bytes per section) is found at the
// optional header plus SizeOfOptionalHeader, and a data directory counts
// only when it is below NumberOfRvaAndSizes and lies inside the optional
// header: an image may keep fewer than the usual 16.
//
// Data directory 0 locates the export data by RVA: the 40-byte export
// directory and, usually behind it, the name pointer table (32-bit RVAs),
// the name-ordinal table (16-bit indexes relative to Base) and the names.
// The reader finds the section that holds that data, turns the directory's
// RVAs into offsets within it, and reads every table entry and every name
// through the span's checked reads as it uses it, so nothing is ever read
// from outside it, even when another program rewrites the file during the
// run: each name is measured once, up to its NUL inside the export data,
// and then passed by that length.  A directory whose recorded size is 40 or
// less is taken to run to the end of its section's raw data, as some
// linkers record only the directory itself.
//
// The directory's Name is the DLL's name, and must name one: 0 or an empty
// string is refused.  An export's ordinal is Base plus its entry in the
// name-ordinal table, and one past 65535 is refused, as an import cannot
// carry it.  Exports without a name (NONAME) have no entry in the name
// tables and are not passed; forwarders are passed like any other name.
// The export address table is never read.  An image without an export
// directory, or whose directory names no export, has nothing to import
// from.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "reader.h"
#include "coffformat.h"
#include "diag.h"
#include "importobj.h"
#include "le.h"
#include "textio.h"

namespace {

enum : uint32_t {
  DOS_HEADER_SIZE = 64,
  NT_BLOCK_PE32 = 120,  // signature + file header + PE32 fixed part
  DATA_DIRECTORY_SIZE = 8,
  EXPORT_DIRECTORY_SIZE = 40,
  IMAGE_FILE_MACHINE_AMD64 = 0x8664,
  IMAGE_NT_OPTIONAL_HDR64_MAGIC = 0x20B,
  IMAGE_DIRECTORY_ENTRY_EXPORT = 0,
};

// IMAGE_DOS_HEADER: only the signature and the NT-header offset matter.
struct DosHeader {
  uint16_t e_magic;   // offset 0: "MZ"
  uint32_t e_lfanew;  // offset 60
};

// The fields of the optional header's fixed part that this reader uses.
// Magic is at offset 0 of both layouts; NumberOfRvaAndSizes is the last
// field, at offset 92 (PE32) or 108 (PE32+).
struct OptionalHeader {
  uint16_t Magic;
  uint32_t NumberOfRvaAndSizes;
};

// IMAGE_DATA_DIRECTORY.
struct DataDirectory {
  uint32_t VirtualAddress;
  uint32_t Size;
};

// IMAGE_EXPORT_DIRECTORY.
struct ExportDirectory {
  uint32_t Characteristics;
  uint32_t TimeDateStamp;
  uint16_t MajorVersion;
  uint16_t MinorVersion;
  uint32_t Name;
  uint32_t Base;
  uint32_t NumberOfFunctions;
  uint32_t NumberOfNames;
  uint32_t AddressOfFunctions;
  uint32_t AddressOfNames;
  uint32_t AddressOfNameOrdinals;
};

void read_dos_header(const uint8_t *p, DosHeader *h) {
  h->e_magic = le16(p);
  h->e_lfanew = le32(p + 60);
}

void read_optional_header(const uint8_t *p, bool pe32plus, OptionalHeader *h) {
  h->Magic = le16(p);
  h->NumberOfRvaAndSizes = le32(p + (pe32plus ? 108 : 92));
}

void read_data_directory(const uint8_t *p, DataDirectory *d) {
  d->VirtualAddress = le32(p);
  d->Size = le32(p + 4);
}

void read_export_directory(const uint8_t *p, ExportDirectory *d) {
  d->Characteristics = le32(p);
  d->TimeDateStamp = le32(p + 4);
  d->MajorVersion = le16(p + 8);
  d->MinorVersion = le16(p + 10);
  d->Name = le32(p + 12);
  d->Base = le32(p + 16);
  d->NumberOfFunctions = le32(p + 20);
  d->NumberOfNames = le32(p + 24);
  d->AddressOfFunctions = le32(p + 28);
  d->AddressOfNames = le32(p + 32);
  d->AddressOfNameOrdinals = le32(p + 36);
}

[[noreturn]] void external_data() { fatalError("invalid PE file: export data external to export data"); }

[[noreturn]] void no_module_name() { fatalError("invalid PE file: the export directory names no DLL"); }

class PeExportReader : public ExportReader {
public:
  explicit PeExportReader(Span in) : ExportReader(in) {}

  void moduleName(char *buf, int n) override;
  // An export's place is its entry in the name pointer table, numbered
  // from 0 as objdump -p lists it.
  void placeText(uint32_t i, char *buf, size_t cap) override { snprintf(buf, cap, " (name pointer %u)", (unsigned)i); }
  void emitExports(import_object *obj) override;
  uint64_t expectedExports() override { return dir.NumberOfNames; }

  FileHeader fileHeader{};
  OptionalHeader optionalHeader{};
  uint64_t optionalAt = 0;      // offset of the optional header
  uint32_t fixedSize = 0;       // of its fixed part: 96 in PE32, 112 in PE32+
  uint64_t sectionsAt = 0;      // offset of the section table
  uint32_t numDirectories = 0;  // the directories that lie inside the optional header

  // The export data, with the directory's RVAs turned into offsets within it.
  Span exportData;
  uint32_t exportRva = 0;
  ExportDirectory dir{};
  uint64_t moduleLen = 0;  // the module name's length, measured once

  DataDirectory directory(uint32_t i) const {
    DataDirectory d;
    read_data_directory(input.at(optionalAt + fixedSize + (uint64_t)i * DATA_DIRECTORY_SIZE), &d);
    return d;
  }
  SectionHeader section(uint32_t i) const {
    SectionHeader s;
    read_section_header(input.at(sectionsAt + (uint64_t)i * SECTION_HEADER_SIZE), &s);
    return s;
  }

  bool readHeaders(uint32_t e_lfanew);
  void readExportData();
  void checkTables() const;
};

// Reads the NT headers at e_lfanew and finds the two tables.  Answers false
// when the file turns out not to be a PE file.
bool PeExportReader::readHeaders(uint32_t e_lfanew) {
  if (!input.has(e_lfanew, NT_BLOCK_PE32)) return false;
  const uint8_t *nt = input.at(e_lfanew);
  if (nt[0] != 'P' || nt[1] != 'E' || nt[2] != 0 || nt[3] != 0) return false;
  read_file_header(nt + 4, &fileHeader);

  // Magic lies inside the PE32 block, so both signs of PE32+ are known now.
  // Machine alone would read ARM64 and other PE32+ images with the PE32
  // layout and find no exports.
  uint16_t magic = le16(nt + 24);
  bool pe32plus = fileHeader.Machine == IMAGE_FILE_MACHINE_AMD64 || magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
  fixedSize = pe32plus ? 112 : 96;
  optionalAt = (uint64_t)e_lfanew + 4 + FILE_HEADER_SIZE;
  sectionsAt = optionalAt + fileHeader.SizeOfOptionalHeader;
  if (fileHeader.SizeOfOptionalHeader < fixedSize || !input.has(optionalAt, fileHeader.SizeOfOptionalHeader))
    fatalError("Invalid PE file");
  read_optional_header(input.at(optionalAt), pe32plus, &optionalHeader);

  uint32_t room = (fileHeader.SizeOfOptionalHeader - fixedSize) / DATA_DIRECTORY_SIZE;
  numDirectories = optionalHeader.NumberOfRvaAndSizes < room ? optionalHeader.NumberOfRvaAndSizes : room;
  if (!input.has(sectionsAt, (uint64_t)fileHeader.NumberOfSections * SECTION_HEADER_SIZE))
    fatalError("Invalid PE file");
  return true;
}

// Finds the export data in its section and checks what it points at.
void PeExportReader::readExportData() {
  DataDirectory exp = {0, 0};
  if (numDirectories > IMAGE_DIRECTORY_ENTRY_EXPORT) exp = directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  if (exp.Size == 0) return;  // no export directory: no name, no exports
  exportRva = exp.VirtualAddress;

  // The first section, in table order, whose virtual range holds the RVA.
  // 64-bit sums so that a range near 4 GiB cannot wrap around.
  bool found = false;
  SectionHeader sec;
  for (uint32_t i = 0; i < fileHeader.NumberOfSections && !found; i++) {
    sec = section(i);
    found = sec.VirtualAddress <= exportRva && exportRva < (uint64_t)sec.VirtualAddress + sec.VirtualSize;
  }
  if (!found || (uint64_t)sec.VirtualAddress + sec.VirtualSize < (uint64_t)exportRva + exp.Size)
    fatalError("invalid PE file: unable to read exports");

  uint32_t inSection = exportRva - sec.VirtualAddress;
  uint64_t size = exp.Size;
  if (size <= EXPORT_DIRECTORY_SIZE) {
    // The directory alone was recorded: read to the end of the raw data.
    if (sec.SizeOfRawData < inSection) fatalError("invalid PE file: unable to read exports");
    size = sec.SizeOfRawData - inSection;
  }
  uint64_t pos = (uint64_t)sec.PointerToRawData + inSection;
  if (!input.has(pos, size)) unexpected_eof();
  exportData = input.sub(pos, size);

  // The directory itself must lie inside the data it begins.
  if (exportData.size < EXPORT_DIRECTORY_SIZE) external_data();
  read_export_directory(exportData.data, &dir);

  uint32_t *fields[] = {&dir.Name, &dir.AddressOfNames, &dir.AddressOfFunctions, &dir.AddressOfNameOrdinals};
  for (uint32_t *f : fields) {
    if (*f) *f -= exportRva;
    if (*f > exportData.size) external_data();
  }

  // Name 0 would read the directory's own first bytes as the DLL's name.
  if (dir.Name == 0) no_module_name();
  if (!exportData.stringAt(dir.Name, &moduleLen)) external_data();
  if (moduleLen == 0) no_module_name();
  checkTables();
}

// The name pointer and name-ordinal tables lie wholly inside the export
// data; the names they lead to are checked as they are read.
void PeExportReader::checkTables() const {
  uint64_t n = dir.NumberOfNames;
  if (!exportData.has(dir.AddressOfNames, n * 4) || !exportData.has(dir.AddressOfNameOrdinals, n * 2)) external_data();
}

void PeExportReader::moduleName(char *buf, int n) {
  const char *name = (const char *)exportData.at(dir.Name);
  if (moduleLen >= (uint64_t)n) fatalError("module name '%.*s' too long", (int)moduleLen, name);
  memcpy(buf, name, (size_t)moduleLen);
  buf[moduleLen] = 0;
}

// Each name pointer is read once and its name measured inside the export
// data.  A name's RVA below the export data wraps around and fails the
// bound.
void PeExportReader::emitExports(import_object *obj) {
  for (uint32_t i = 0; i < dir.NumberOfNames; i++) {
    uint32_t rva;
    uint16_t index;
    uint64_t len;
    if (!exportData.le32At(dir.AddressOfNames + (uint64_t)i * 4, &rva) ||
        !exportData.le16At(dir.AddressOfNameOrdinals + (uint64_t)i * 2, &index))
      external_data();
    uint32_t off = rva - exportRva;
    if (!exportData.stringAt(off, &len)) external_data();
    const char *symbol = (const char *)exportData.at(off);
    // The ordinal is Base plus the export's index; an import carries 16 bits.
    uint64_t ordinal = (uint64_t)index + dir.Base;
    if (ordinal > 65535)
      fatalError("invalid PE file: the ordinal of '%.*s', %llu, is past 65535", (int)std::min<uint64_t>(len, 1024),
                 symbol, (unsigned long long)ordinal);
    import_object_add_n(obj, reader_by_ordinal(flags, (uint16_t)ordinal), (uint16_t)ordinal, symbol, len, nullptr, 0,
                        i);
  }
}

}  // namespace

ExportReader *openPeReader(Span in) {
  if (!in.has(0, DOS_HEADER_SIZE) || in.data[0] != 'M' || in.data[1] != 'Z') return nullptr;
  DosHeader dos;
  read_dos_header(in.data, &dos);
  std::unique_ptr<PeExportReader> r(new PeExportReader(in));
  if (!r->readHeaders(dos.e_lfanew)) return nullptr;
  r->readExportData();
  if (r->dir.NumberOfNames == 0) fatalError("no exports");
  return r.release();
}
