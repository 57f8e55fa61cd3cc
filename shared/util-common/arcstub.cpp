// arcstub: makes an import archive from a DLL or EXE, a DEF file, an OMF
// object of import definitions or a COFF import library.
//
//   arcstub [options] outputfile inputfile
//   arcstub -x file        list an import object as a DEF-style text
//   arcstub -h             usage
//
// The run: pick the reader (by -d/-o/-p/-l or the input's extension), open the
// input, let the reader name the module and pass its exports to the
// import-object writer, then write the archive (or with -e the bare object)
// once.  The run itself is the library's (arcrun.h); every failure after the
// input is open is a fatal error that ends it with exit code 2 and leaves
// the output path as it was.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>

#include "arcrun.h"
#include "reader.h"
#include "diag.h"
#include "dump.h"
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
  const char *dll_name = nullptr;  // -D
};

// Writes the usage text, through the console or in the code page its reader
// expects.  0, or the error number of the first write or flush that failed.
int usage(FILE *out) {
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
  os_before_write();
  bool ok = os_write_text(out, programName, strlen(programName)) && os_write_text(out, head, sizeof head - 1) &&
            os_write_text(out, body, sizeof body - 1);
  if (!ok) return os_write_error();
  os_before_write();
  if (fflush(out) != 0) return os_write_error();
  return 0;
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
    if (pos && *pos) return pos;
    return index < argc ? argv[index] : nullptr;
  }

  // An option's value: the rest of the current argument (-DNAME), else the
  // whole next one (-D NAME); null when there is none.
  const char *value() {
    const char *v = nullptr;
    if (pos && *pos) {
      v = pos;
      index++;
    } else if (index < argc) {
      v = argv[index++];
    }
    pos = nullptr;
    return v;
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
    case 'D':
      run.dll_name = opts.value();
      if (!run.dll_name || !*run.dll_name) {
        os_fprintf(stderr, "%s: error: -D needs the name of the DLL\n", programName);
        usage_error();
      }
      break;
    case 'x': dump_import_object(opts.x_argument());  // ends the process
    case 'h':
      if (int err = usage(stdout)) {
        os_fprintf(stderr, "%s: error: write error: %s\n", programName, strerror(err));
        exit(EXIT_USAGE);
      }
      exit(0);
    default: os_fprintf(stderr, "%s: error: invalid option\n", programName); usage_error();
    }
  }
  if (argc - opts.index != 2) usage_error();
  run.output = argv[opts.index];
  run.input = argv[opts.index + 1];
}

bool ext_is(const char *ext, const char *want) { return ascii_iequal(ext, strlen(ext), want, strlen(want)); }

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

}  // namespace

int main(int argc, char **argv) {
  os_utf8_args(&argc, &argv);
  programName = path_file_name(argc > 0 && argv[0] ? argv[0] : "arcstub");
  Run run;
  parse_options(run, argc, argv);

  if (!run.open_reader) run.open_reader = reader_for_extension(run.input);
  if (!run.open_reader) {
    os_fprintf(stderr, "unrecognized input file type, specify -d, -o, -p, or -l\n");
    return EXIT_USAGE;
  }

  if (run.dll_name && run.open_reader != openDefReader) {
    os_fprintf(stderr, "%s: error: -D names the DLL of a DEF file; %s is not read as one\n", programName, run.input);
    usage_error();
  }

  FILE *in = os_open_input(run.input);
  if (!in) {
    os_fprintf(stderr, "error: couldn't open %s: %s\n", run.input, strerror(errno));
    return EXIT_FAILED;
  }
#ifdef SIGXFSZ
  // A file-size limit is then a failed write like a full disk: reported,
  // and the output left as it was, instead of a kill mid-file.
  signal(SIGXFSZ, SIG_IGN);
#endif
  RunRequest req;
  req.open_reader = run.open_reader;
  req.flags = run.flags;
  req.archive = run.archive;
  req.output = run.output;
  req.input = run.input;
  req.dll_name = run.dll_name;
  return run_arcstub(in, req);
}
