// PE export reader: the module name and the named exports of a DLL or EXE.
//
// A PE image starts with the 64-byte DOS header ("MZ"), whose e_lfanew names
// the NT headers: the "PE\0\0" signature, the 20-byte COFF file header and
// the optional header.  The optional header has a fixed part (96 bytes in
// PE32, 112 in PE32+, told apart by Machine 0x8664 or Magic 0x20B) ending
// with NumberOfRvaAndSizes, then that many 8-byte data directories.  The
// section table (40 bytes per section) is taken to follow the directories
// directly; SizeOfOptionalHeader is not consulted.
//
// Data directory 0 locates the export data by RVA: the 40-byte export
// directory and, usually behind it, the name pointer table (32-bit RVAs),
// the name-ordinal table (16-bit indexes relative to Base) and the names.
// The reader copies that data out of the section that holds it while it is
// opened, turns the directory's RVAs into offsets within the copy, and
// checks that every table entry and every name it will touch lies wholly
// inside the copy, so nothing is ever read from outside it.  A directory
// whose recorded size is 40 or less is taken to run to the end of its
// section's raw data, as some linkers record only the directory itself.
//
// Exports without a name (NONAME) have no entry in the name tables and are
// not passed; forwarders are passed like any other name.  The export address
// table is never read.
#include <cerrno>
#include <climits>
#include <cstring>

#include "arcstub.h"
#include "coffformat.h"
#include "diag.h"
#include "importobj.h"
#include "le.h"
#include "textio.h"
#include "xmem.h"

namespace {

enum : uint32_t {
  DOS_HEADER_SIZE = 64,
  NT_BLOCK_PE32 = 120,      // signature + file header + PE32 fixed part
  NT_BLOCK_PE32PLUS = 136,  // signature + file header + PE32+ fixed part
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

// The length of the file, so that sizes taken from a damaged header are
// refused before anything that large is allocated (0 when it cannot be told).
uint64_t file_length(FILE *fp) {
  int64_t size = stream_size(fp);
  return size > 0 ? (uint64_t)size : 0;
}

[[noreturn]] void external_data() { fatalError("invalid PE file: export data external to export data"); }

class PeExportReader : public ExportReader {
public:
  explicit PeExportReader(FILE *in) : ExportReader(in) {}

  void moduleName(char *buf, int n) override;
  void emitExports(import_object *obj) override;
  uint64_t expectedNameBytes() override { return exportSize; }

  // The header copy.
  FileHeader fileHeader{};
  OptionalHeader optionalHeader{};
  bool pe32plus = false;
  uint8_t *tables = nullptr;  // data directories, then section headers
  uint32_t numDirectories = 0;

  // The export data, with the directory's RVAs turned into offsets.
  bigbuf exportBuf{};
  uint8_t *exportData = nullptr;
  uint32_t exportSize = 0;
  uint32_t exportRva = 0;
  ExportDirectory dir{};

  DataDirectory directory(uint32_t i) const {
    DataDirectory d;
    read_data_directory(tables + (size_t)i * DATA_DIRECTORY_SIZE, &d);
    return d;
  }
  SectionHeader section(uint32_t i) const {
    SectionHeader s;
    read_section_header(tables + (size_t)numDirectories * DATA_DIRECTORY_SIZE + (size_t)i * SECTION_HEADER_SIZE, &s);
    return s;
  }

  bool readHeaders(uint32_t e_lfanew);
  void readExportData();
  uint32_t nameOffset(uint32_t rva) const;
  void checkName(uint32_t off) const;
  void checkTables() const;

protected:
  ~PeExportReader() override {
    xfree(tables);
    bigbuf_free(&exportBuf);
  }
};

// Reads the NT headers at e_lfanew and the two tables behind them.  Answers
// false when the file turns out not to be a PE file.
bool PeExportReader::readHeaders(uint32_t e_lfanew) {
  uint8_t nt[NT_BLOCK_PE32PLUS];
  errno = 0;
  if (!read_at(input, e_lfanew, nt, NT_BLOCK_PE32)) {
    if (ferror(input)) fatal_errno(read_error(input));
    return false;
  }
  if (nt[0] != 'P' || nt[1] != 'E') return false;
  read_file_header(nt + 4, &fileHeader);

  // Magic lies inside the PE32 block, so both signs of PE32+ are known now.
  // Machine alone would read ARM64 and other PE32+ images with the PE32
  // layout and find no exports.
  uint16_t magic = le16(nt + 24);
  pe32plus = fileHeader.Machine == IMAGE_FILE_MACHINE_AMD64 || magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
  uint32_t block = pe32plus ? NT_BLOCK_PE32PLUS : NT_BLOCK_PE32;
  if (pe32plus && !read_at(input, e_lfanew, nt, NT_BLOCK_PE32PLUS)) return false;
  read_optional_header(nt + 24, pe32plus, &optionalHeader);

  // Both tables in one read, right after the fixed part.  The size is worked
  // out in 64 bits and checked against the file before anything is
  // allocated, so a damaged count can neither wrap nor exhaust the heap.
  numDirectories = optionalHeader.NumberOfRvaAndSizes;
  uint64_t size =
      (uint64_t)numDirectories * DATA_DIRECTORY_SIZE + (uint64_t)fileHeader.NumberOfSections * SECTION_HEADER_SIZE;
  uint64_t pos = (uint64_t)e_lfanew + block;
  uint64_t length = file_length(input);
  if (pos > length || size > length - pos) fatalError("Invalid PE file");
  tables = (uint8_t *)xmalloc_n(size ? size : 1, 1);
  if (!read_at(input, pos, tables, (size_t)size)) fatalError("Invalid PE file");
  return true;
}

// Copies the export data out of its section and checks what it points at.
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

  // A read past the end of the file fails as a short read would, but before
  // a buffer of that size is allocated.
  uint64_t pos = (uint64_t)sec.PointerToRawData + inSection;
  uint64_t length = file_length(input);
  if (pos > length || size > length - pos) fatal_errno(0);
  // The names are most of it: a DLL of 65,000 exports has megabytes.
  bigbuf_init(&exportBuf, 1, size);
  bigbuf_grow(&exportBuf, size);
  exportData = exportBuf.data;
  exportSize = (uint32_t)size;
  read_exact_at(input, pos, exportData, (size_t)size);

  // The directory itself must lie inside the data it begins.
  if (exportSize < EXPORT_DIRECTORY_SIZE) external_data();
  read_export_directory(exportData, &dir);

  uint32_t *fields[] = {&dir.Name, &dir.AddressOfNames, &dir.AddressOfFunctions, &dir.AddressOfNameOrdinals};
  for (uint32_t *f : fields) {
    if (*f) *f -= exportRva;
    if (*f > exportSize) external_data();
  }

  checkName(dir.Name);
  checkTables();
}

// The offset in the export data of the name at an RVA; wraps around (and so
// fails every bound) for an RVA below the export data.
uint32_t PeExportReader::nameOffset(uint32_t rva) const { return rva - exportRva; }

// A name must start inside the export data and end with a NUL before it ends.
void PeExportReader::checkName(uint32_t off) const {
  if (off >= exportSize || !memchr(exportData + off, 0, exportSize - off)) external_data();
}

// Every entry of the name pointer and name-ordinal tables, and every name
// they lead to, lies wholly inside the export data.
// When the export data ends with a NUL, as the names at its end make it,
// every name that starts inside it ends inside it too, and the start is
// all there is to check.
void PeExportReader::checkTables() const {
  uint64_t n = dir.NumberOfNames;
  if (dir.AddressOfNames + n * 4 > exportSize || dir.AddressOfNameOrdinals + n * 2 > exportSize) external_data();
  bool ends_with_nul = exportSize && exportData[exportSize - 1] == 0;
  for (uint32_t i = 0; i < dir.NumberOfNames; i++) {
    uint32_t off = nameOffset(le32(exportData + dir.AddressOfNames + (size_t)i * 4));
    if (ends_with_nul) {
      if (off >= exportSize) external_data();
    } else {
      checkName(off);
    }
  }
}

void PeExportReader::moduleName(char *buf, int n) {
  const char *name = exportData ? (const char *)exportData + dir.Name : "";
  if (!copy_string_to(buf, n, name)) fatalError("module name '%s' too long", name);
}

void PeExportReader::emitExports(import_object *obj) {
  for (uint32_t i = 0; i < dir.NumberOfNames; i++) {
    uint32_t nameRva = le32(exportData + dir.AddressOfNames + (size_t)i * 4);
    const char *symbol = (const char *)exportData + nameOffset(nameRva);
    uint16_t ordinal = (uint16_t)(le16(exportData + dir.AddressOfNameOrdinals + (size_t)i * 2) + dir.Base);
    import_object_add(obj, reader_by_ordinal(flags, ordinal), ordinal, symbol, nullptr);
  }
}

}  // namespace

ExportReader *openPeReader(FILE *fp) {
  uint8_t raw[DOS_HEADER_SIZE];
  DosHeader dos;
  errno = 0;
  bool isPe = read_at(fp, 0, raw, sizeof raw);
  if (!isPe && ferror(fp)) fatal_errno(read_error(fp));  // no verdict on the format: the read failed
  if (isPe) {
    read_dos_header(raw, &dos);
    isPe = raw[0] == 'M' && raw[1] == 'Z';
  }
  if (!isPe) {
    fseek(fp, 0, SEEK_SET);
    return nullptr;
  }

  // Until it is handed to the driver, the reader is released with its
  // owner, also when a fatal error unwinds through here.
  owned<PeExportReader, destroy_reader> r(new PeExportReader(fp));
  if (!r->readHeaders(dos.e_lfanew)) {
    fseek(fp, 0, SEEK_SET);
    return nullptr;
  }
  r->readExportData();
  return r.release();
}
