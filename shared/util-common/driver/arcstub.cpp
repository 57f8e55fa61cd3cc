// arcstub: makes an import archive from a DLL or EXE, a DEF file, an OMF
// object of import definitions or a COFF import library.
//
//   arcstub [options] outputfile inputfile
//   arcstub [-d|-o|-p|-l] -x file   list the exports of any input as a DEF-style text
//   arcstub -h | --help | /?        usage, on standard output
//   arcstub -V | --version          name, version and licence
//
// The run: pick the reader (by -d/-o/-p/-l or the input's extension), open the
// input, let the reader name the module and pass its exports to the
// import-object writer, then write the archive (or with -e the bare object)
// once.  The run itself is the library's (arcrun.h); every failure after the
// input is open is a fatal error that ends it with exit code 2 and leaves
// the output path as it was.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arcrun.h"
#include "arcstub_version.h"
#include "reader.h"
#include "diag.h"
#include "dump.h"
#include "osfile.h"
#include "systext.h"
#include "textio.h"

namespace {

enum { EXIT_USAGE = 1, EXIT_FAILED = 2 };

// Writes text through the console or in the code page its reader expects,
// then flushes.  0, or the error number of the first write or flush that
// failed.
int write_all(FILE *out, const char *const *parts, size_t count) {
  os_before_write();
  for (size_t i = 0; i < count; i++)
    if (!os_write_text(out, parts[i], strlen(parts[i]))) return os_write_error();
  os_before_write();
  if (fflush(out) != 0) return os_write_error();
  return 0;
}

// The usage text.  Every option has its line; the manual page
// (docs/arcstub.1.in) and the README describe each one again, and a test holds the three to
// the same list.
int usage(FILE *out) {
  static const char head[] = ": Stubcraft import archive maker " ARCSTUB_VERSION "\n"
                             "Makes import libraries for the Halvorn toolchain.  MIT License.\n\n";
  static const char body[] = "usage: arcstub [-f] [-d] [-o] [-p] [-l] [-i | -s] [-e] [-D NAME] outputfile inputfile\n"
                             "       arcstub [-d | -o | -p | -l] -x file\n"
                             "       arcstub -h | --help | /? | -V | --version\n"
                             "     Creates an import archive from an input file.\n"
                             "     Valid input files are OMF object files that contain only\n"
                             "     import definitions (IMPDEF COMENT records), PE files, DEF files,\n"
                             "     and COFF import libraries.\n"
                             "\n"
                             "     -f: prefer to link by ordinal (dangerous)\n"
                             "     -d: assume input is a DEF file\n"
                             "     -o: assume input is an OMF object file\n"
                             "     -p: assume input is a PE file\n"
                             "     -l: assume input is a COFF import library\n"
                             "     -i: DEF: an export's second name becomes its symbol (refused for OMF)\n"
                             "     -s: DEF: the DLL's own DEF file: a = b exports a, implemented by b\n"
                             "     -e: write the bare import object, not an archive\n"
                             "     -D NAME: DEF: name the DLL, over the file's LIBRARY line\n"
                             "     -x file: list the exports of file (an import object or archive, or\n"
                             "        an input of any kind above) as a DEF file, and end\n"
                             "     -h, --help, /?: print this usage on standard output, and end\n"
                             "     -V, --version: print the version and the licence, and end\n"
                             "\n"
                             "     File type is by default based on extension:\n"
                             "     OMF: .obj\n"
                             "     DEF: .def\n"
                             "     PE:  .dll, .exe\n"
                             "     LIB: .lib, .a\n"
                             "     -x lists an import object or archive as it is, and converts any\n"
                             "     other file first: its kind by -d, -o, -p or -l before -x, or else\n"
                             "     by the extension.\n"
                             "\n"
                             "     SOURCE_DATE_EPOCH, a number of seconds since 1970, fixes the members'\n"
                             "     date, with owner and group 0: the same input gives the same bytes.\n";
  const char *parts[] = {programName, head, body};
  return write_all(out, parts, 3);
}

int version(FILE *out) {
  static const char text[] = "arcstub " ARCSTUB_VERSION "\n"
                             "MIT License.  Copyright the Stubsmith developers.\n";
  const char *parts[] = {text};
  return write_all(out, parts, 1);
}

// Ends a run whose only work was text on standard output (the usage, the
// version): 0, or 1 when it could not be written.
[[noreturn]] void end_printed(int err) {
  if (err) {
    errorMessage(stderr, "standard output: write error: %s", strerror(err));
    exit(EXIT_USAGE);
  }
  exit(0);
}

[[noreturn]] void usage_error() {
  usage(stderr);
  exit(EXIT_USAGE);
}

// The option scanner: hands out option letters one at a time and stops at
// the first argument that is not an option; "--" ends the options and is
// skipped, a lone "-" is an operand.  The words --help, --version and (as
// Windows' commands take it) /? are handed out as the letters h, V and h.
struct OptionScanner {
  int argc;
  char **argv;
  int index = 1;
  const char *pos = nullptr;

  // The next letter, or 0 when the options end.
  int next() {
    if (!pos || !*pos) {
      if (index >= argc) return 0;
      const char *arg = argv[index];
      if (strcmp(arg, "--help") == 0 || strcmp(arg, "/?") == 0) return index++, 'h';
      if (strcmp(arg, "--version") == 0) return index++, 'V';
      if (arg[0] != '-' || arg[1] == 0) return 0;
      if (arg[1] == '-') {
        index++;
        return 0;
      }
      pos = arg + 1;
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

void parse_options(RunRequest &run, int argc, char **argv) {
  OptionScanner opts{argc, argv};
  for (int c; (c = opts.next());) {
    switch (c) {
    case 'd': run.open_reader = openDefReader; break;
    case 'o': run.open_reader = openOmfReader; break;
    case 'p': run.open_reader = openPeReader; break;
    case 'l': run.open_reader = openCoffLibReader; break;
    case 'f': run.flags |= READER_PREFER_ORDINAL; break;
    case 'i': run.flags |= READER_INTERNAL_NAMES; break;
    case 's': run.flags |= READER_ENTRY_NAMES; break;
    case 'e': run.archive = false; break;
    case 'D':
      run.dll_name = opts.value();
      if (!run.dll_name || !*run.dll_name) {
        errorMessage(stderr, "-D needs the name of the DLL");
        usage_error();
      }
      break;
    case 'x': dump_exports(opts.x_argument(), {run.open_reader, run.flags, run.dll_name});  // ends the process
    case 'h': end_printed(usage(stdout));
    case 'V': end_printed(version(stdout));
    default: errorMessage(stderr, "invalid option"); usage_error();
    }
  }
  if ((run.flags & READER_INTERNAL_NAMES) && (run.flags & READER_ENTRY_NAMES)) {
    errorMessage(stderr, "-i and -s read a DEF file's second name in opposite ways: give one");
    usage_error();
  }
  if (argc - opts.index != 2) usage_error();
  run.output = argv[opts.index];
  run.input = argv[opts.index + 1];
}

// SOURCE_DATE_EPOCH: a decimal number of seconds since 1970 that fixes the
// members' date (reproducible-builds.org).  Unset: the output's own date.
// A value that is no such number, or lies past what a member's date holds
// here (2^31 - 1), ends the run before anything is read.
void source_date(RunRequest &req) {
  const char *value = getenv("SOURCE_DATE_EPOCH");
  if (!value) return;
  const char *p = value;
  while (*p >= '0' && *p <= '9') p++;
  if (p == value || *p) {
    errorMessage(stderr, "SOURCE_DATE_EPOCH: '%s' is not a decimal number of seconds", value);
    exit(EXIT_USAGE);
  }
  long long seconds = 0;
  for (p = value; *p; p++) {
    seconds = seconds * 10 + (*p - '0');
    if (seconds > INT32_MAX) {
      errorMessage(stderr, "SOURCE_DATE_EPOCH: '%s' is past the latest date a member holds, %ld", value,
                   (long)INT32_MAX);
      exit(EXIT_USAGE);
    }
  }
  req.fixed_date = true;
  req.date = static_cast<int32_t>(seconds);
}

// Whether the output path is a name of its own, whose stem can name the
// member: not a descriptor the process already holds (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N), nor a pipe, a FIFO or a device.
bool output_has_own_name(const char *path) {
  if (os_named_descriptor(path) >= 0) return false;
  OsFileInfo info;
  return !os_stat(path, &info) || info.kind != OS_OTHER;
}

}  // namespace

int main(int argc, char **argv) {
  os_utf8_args(&argc, &argv);
  programName = path_file_name(argc > 0 && argv[0] ? argv[0] : "arcstub");
  RunRequest run;
  parse_options(run, argc, argv);

  if (!run.open_reader) run.open_reader = reader_for_extension(run.input);
  if (!run.open_reader) {
    errorMessage(stderr, "%s: unrecognized input file type, specify -d, -o, -p, or -l", run.input);
    return EXIT_USAGE;
  }
  source_date(run);

  if (run.dll_name && run.open_reader != openDefReader) {
    errorMessage(stderr, "%s: -D names the DLL of a DEF file, and this input is not read as one", run.input);
    usage_error();
  }

  FILE *in = os_open_input(run.input);
  if (!in) {
    errorMessage(stderr, "%s: %s", run.input, strerror(errno));
    return EXIT_FAILED;
  }
#ifdef SIGXFSZ
  // A file-size limit is then a failed write like a full disk: reported,
  // and the output left as it was, instead of a kill mid-file.
  signal(SIGXFSZ, SIG_IGN);
#endif
  if (run.archive && !output_has_own_name(run.output)) run.member_path = run.input;
  return run_arcstub(in, run);
}
