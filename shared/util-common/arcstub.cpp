// arcstub: makes an import archive from a DLL or EXE, a DEF file, an OMF
// object of import definitions or a COFF import library.
//
//   arcstub [options] outputfile inputfile
//   arcstub -x file        list an import object as a DEF-style text
//   arcstub -h             usage
//
// The run: pick the reader (by -d/-o/-p/-l or the input's extension), open the
// input, let the reader name the module and pass its exports to the
// import-object writer, then (unless -e) rewrite the output as an archive.
// Every failure after the input is open is a fatal error that unwinds to
// the one recovery point in main: it destroys the reader, closes the writer,
// removes the output if this run created it, and exits with 2.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "arcstub.h"
#include "arwrap.h"
#include "diag.h"
#include "dump.h"
#include "importobj.h"
#include "osfile.h"
#include "textio.h"

namespace {

enum { EXIT_USAGE = 1, EXIT_FAILED = 2 };

struct Run {
  OpenReaderFn open_reader = nullptr;
  int flags = 0;
  bool archive = true;
  const char *output = nullptr;
  const char *input = nullptr;
  ExportReader *reader = nullptr;
  import_object *writer = nullptr;
};

// Writes the usage text, through the console or in the code page its reader
// expects.  False, with errno set, when a write or the flush fails.
bool usage(FILE *out) {
  static const char head[] = ": Stubcraft import archive maker " ARCSTUB_VERSION "\n"
                             "Makes import libraries for the Halvorn toolchain.\n\n";
  static const char body[] = "usage: arcstub [-f] [-d] [-o] [-p] outputfile inputfile\n"
                             "     Creates an import archive from an input file.\n"
                             "     Valid input files are OMF object files that contain only\n"
                             "     EXPDEF COMENT records, PE files, DEF files, and COFF\n"
                             "     import libraries.\n"
                             "\n"
                             "     -f: prefer to link by ordinal (dangerous)\n"
                             "     -d: assume input is a DEF file\n"
                             "     -o: assume input is an OMF object file\n"
                             "     -p: assume input is a PE file\n"
                             "     -l: assume input is a COFF import library\n"
                             "\n"
                             "     File type is by default based on extension:\n"
                             "     OMF: .obj\n"
                             "     DEF: .def\n"
                             "     PE:  .dll, .exe\n"
                             "     LIB: .lib, .a\n";
  bool ok = os_write_text(out, programName, strlen(programName)) && os_write_text(out, head, sizeof head - 1) &&
            os_write_text(out, body, sizeof body - 1);
  int e = errno;
  if (fflush(out) != 0) return false;
  errno = e;
  return ok;
}

[[noreturn]] void usage_error() {
  usage(stderr);
  exit(EXIT_USAGE);
}

// The option scanner: hands out option letters one at a time and stops at
// the first argument that is not an option; "--" ends the options and is
// skipped, a lone "-" is an operand.
struct OptionScanner {
  int argc;
  char **argv;
  int index = 1;
  const char *pos = nullptr;

  // The next letter, or 0 when the options end.
  int next() {
    if (!pos || !*pos) {
      if (index >= argc || argv[index][0] != '-' || argv[index][1] == 0) return 0;
      if (argv[index][1] == '-') {
        index++;
        return 0;
      }
      pos = argv[index] + 1;
    }
    int c = (unsigned char)*pos++;
    if (!*pos) {
      index++;
      pos = nullptr;
    }
    return c;
  }

  // What -x lists: the rest of the current argument, else the next one.
  const char *x_argument() const {
    if (pos && *pos) return argv[index];
    return index < argc ? argv[index] : nullptr;
  }
};

void parse_options(Run &run, int argc, char **argv) {
  OptionScanner opts{argc, argv};
  for (int c; (c = opts.next());) {
    switch (c) {
    case 'd': run.open_reader = openDefReader; break;
    case 'o': run.open_reader = openOmfReader; break;
    case 'p': run.open_reader = openPeReader; break;
    case 'l': run.open_reader = openCoffLibReader; break;
    case 'f': run.flags |= READER_PREFER_ORDINAL; break;
    case 'i': run.flags |= READER_INTERNAL_NAMES; break;
    case 'e': run.archive = false; break;
    case 'x': dump_import_object(opts.x_argument());  // ends the process
    case 'h':
      if (!usage(stdout)) {
        os_eprintf("%s: error: write error: %s\n", programName, strerror(errno));
        exit(EXIT_USAGE);
      }
      exit(0);
    default:
      os_eprintf("%s: error: invalid option\n", programName);
      usage_error();
    }
  }
  if (argc - opts.index != 2) usage_error();
  run.output = argv[opts.index];
  run.input = argv[opts.index + 1];
}

bool ext_is(const char *ext, const char *want) {
  for (; *ext && *want; ext++, want++) {
    char c = *ext;
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (c != *want) return false;
  }
  return !*ext && !*want;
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

void make_output(Run &run, FILE *in) {
  if (os_same_file(in, run.output)) fatalError("input and output are the same file");
  errno = 0;  // a failed look at the output path says nothing about later reads

  run.reader = run.open_reader(in);
  if (!run.reader) fatalError("unrecognized file format");

  char module[MODULE_NAME_SIZE];
  run.reader->moduleName(module, MODULE_NAME_SIZE);

  int err;
  run.writer = import_object_create(run.output, module);
  if (run.writer) {
    run.reader->flags = run.flags;
    run.reader->emitExports(run.writer);
    import_object *w = run.writer;
    err = import_object_finish(w);
    run.writer = nullptr;
  } else {
    err = errno;
  }
  if (err) fatalError("unable to create output file: %d: %s", err, err > 0 ? strerror(err) : "internal error");

  if (run.archive && !wrapInArchive(run.output))
    fatalError("unable to create output file: error generating archive contents\n");
}

// Only a regular file can be a half-made output.  A device or a pipe named
// as the output (/dev/null, say) was written through, not made, and is never
// removed.
bool is_regular_file(const char *path) {
  os_file_info st;
  return os_stat(path, &st) == 0 && st.kind == OS_REGULAR;
}

// The recovery point's clean-up, run exactly once after a fatal error.
[[noreturn]] void clean_up(Run &run) {
  if (run.reader) run.reader->destroy();
  if (run.writer) import_object_discard(run.writer);
  if (import_object_output_opened && is_regular_file(run.output)) os_remove(run.output);
  exit(EXIT_FAILED);
}

}  // namespace

int main(int argc, char **argv) {
#if defined(__GLIBC__)
  // The run allocates a few megabytes in phases (tables of the writer, then
  // the archive step's copy of the object); kept on the heap instead of
  // mapped and unmapped per block, each phase reuses the pages the last one
  // freed instead of faulting in fresh ones.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
  os_utf8_args(&argc, &argv);
  programName = path_file_name(argc > 0 && argv[0] ? argv[0] : "arcstub");
  Run run;
  parse_options(run, argc, argv);

  if (!run.open_reader) run.open_reader = reader_for_extension(run.input);
  if (!run.open_reader) {
    os_eprintf("unrecognized input file type, specify -d, -o, or -p\n");
    return EXIT_USAGE;
  }

  FILE *in = os_open_input(run.input);
  if (!in) {
    os_eprintf("error: couldn't open %s: %s\n", run.input, strerror(errno));
    return EXIT_FAILED;
  }
  // A DEF file is read one character at a time: fill from the file in large
  // blocks rather than the default 4 KB.  Static, as the stream is never
  // closed before exit.
  static char in_buffer[1 << 16];
  setvbuf(in, in_buffer, _IOFBF, sizeof in_buffer);

  try {
    try {
      make_output(run, in);
    } catch (const std::bad_alloc &) {
      errno = ENOMEM;
      fatalError(nullptr);
    }
  } catch (const FatalError &) {
    clean_up(run);
  }
  return 0;
}
