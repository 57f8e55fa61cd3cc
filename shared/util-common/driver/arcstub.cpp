// arcstub: makes an import archive from a DLL or EXE, a DEF file, an OMF
// object of import definitions or a COFF import library.
//
//   arcstub [options] outputfile inputfile
//   arcstub [-d|-o|-p|-l] [-D NAME] -x file   list the exports of any input as a DEF-style text
//   arcstub -h | --help | /?        usage, on standard output
//   arcstub -V | --version          name, version and licence
//
// main reads the command line into a Command, then runs its one step: the
// run, the listing, the usage or the version.  The run picks the reader (by
// -d/-o/-p/-l or the input's extension), opens the input, and hands it to
// the library's run (arcrun.h): let the reader name the module, pass its
// exports to the import-object writer, then write the archive (or with -e
// the bare object) once.
//
// Every failure is a FatalError that goes on to main's one recovery point
// and becomes the exit status: 1 for a command line the tool cannot take
// (its line, "<program>: <what is wrong>", then the usage, on standard
// error, as GNU tools word it), 2 for a run that failed, which leaves the
// output path as it was.  Nothing else ends the process.
//
// The options are single letters after '-', several to a word (-fe); -D
// takes a value, -x a file, each the rest of the word or the next one.
// "--" alone ends the options; --help and --version are the only long
// words, and /? (as Windows' commands take it) is -h.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "arcrun.h"
#include "arcstub_version.h"
#include "reader.h"
#include "diag.h"
#include "dump.h"
#include "osfile.h"
#include "systext.h"
#include "textio.h"
#include "textwriter.h"

namespace {

enum { EXIT_USAGE = 1, EXIT_FAILED = 2 };

// The usage text.  Every option has its line; the manual page
// (docs/arcstub.1.in) and the README describe each one again, and a test holds the three to
// the same list.  It follows programName.
const char USAGE_HEAD[] = ": Stubcraft import archive maker " ARCSTUB_VERSION "\n"
                          "Makes import libraries for the Halvorn toolchain.  MIT License.\n\n";
const char USAGE_BODY[] = "usage: arcstub [-f] [-d] [-o] [-p] [-l] [-i | -s] [-e] [-D NAME] outputfile inputfile\n"
                          "       arcstub [-d | -o | -p | -l] [-f] [-i | -s] [-D NAME] -x file\n"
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
                          "        an input of any kind above) as a DEF file; no other operand\n"
                          "     -h, --help, /?: print this usage on standard output, and end\n"
                          "     -V, --version: print the version and the licence, and end\n"
                          "\n"
                          "     File type is by default based on extension:\n"
                          "     OMF: .obj\n"
                          "     DEF: .def\n"
                          "     PE:  .dll, .exe\n"
                          "     LIB: .lib, .a\n"
                          "     -x lists an import object or archive as it is, and converts any\n"
                          "     other file first: its kind by -d, -o, -p or -l, or else by the\n"
                          "     extension.\n"
                          "\n"
                          "     SOURCE_DATE_EPOCH, a number of seconds since 1970, fixes the members'\n"
                          "     date, with owner and group 0: the same input gives the same bytes.\n";

void usage(TextWriter &out) {
  out.message(programName);
  out.message(USAGE_HEAD);
  out.message(USAGE_BODY);
}

void version(TextWriter &out) {
  out.message("arcstub " ARCSTUB_VERSION "\n"
              "MIT License.  Copyright the Stubsmith developers.\n");
}

// A command line the tool cannot take: "<program>: <what is wrong>", then
// the usage, on standard error; status 1.  Nothing has been read or written.
// A failed write to standard error has nowhere to be reported.
[[noreturn]] void usage_error(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

void usage_error(const char *fmt, ...) {
  char what[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(what, sizeof what, fmt, ap);
  va_end(ap);
  os_fprintf(stderr, "%s: %s\n", programName, what);
  for (const char *part : {programName, USAGE_HEAD, USAGE_BODY}) os_write_text(stderr, part, strlen(part));
  fflush(stderr);
  throw FatalError{EXIT_USAGE};
}

// The option scanner: hands out option letters one at a time and stops at
// the first argument that is not an option; "--" ends the options and is
// skipped, a lone "-" is an operand.  The words --help, --version and /?
// are handed out as the letters h, V and h; any other word that begins
// with "--" is refused.
struct OptionScanner {
  int argc;
  char **argv;
  int index = 1;
  const char *pos = nullptr;
  const char *letter = nullptr;  // the letter last handed out, in its word

  // The next letter, or 0 when the options end.
  int next() {
    if (!pos || !*pos) {
      if (index >= argc) return 0;
      const char *arg = argv[index];
      if (strcmp(arg, "--help") == 0 || strcmp(arg, "/?") == 0) return index++, 'h';
      if (strcmp(arg, "--version") == 0) return index++, 'V';
      if (arg[0] != '-' || arg[1] == 0) return 0;
      if (arg[1] == '-') {
        if (arg[2]) usage_error("unknown option '%s'", arg);
        index++;
        return 0;
      }
      pos = arg + 1;
    }
    letter = pos;
    pos = utf8_next(pos);  // a letter outside ASCII is named whole in the message
    int c = (unsigned char)*letter;
    if (!*pos) {
      index++;
      pos = nullptr;
    }
    return c;
  }

  // The letter last handed out, as the message of an unknown one names it.
  int letterLength() const { return (int)(utf8_next(letter) - letter); }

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

  int operands() const { return argc - index; }
  const char *operand(int i) const { return argv[index + i]; }
};

// What the command line asks for: one step, and what it works on.
enum class Step { RUN, LIST, USAGE, VERSION };

struct Command {
  Step step = Step::RUN;
  RunRequest run;
  const char *listed = nullptr;  // -x: the file to list
};

// Reads the options, then the operands.  -h and -V end the reading where
// they stand, so nothing after them is looked at; -x takes its file and
// leaves the listing to main.  The operands of a run are the output and
// the input; the listing takes none.
Command read_command(int argc, char **argv) {
  Command cmd;
  RunRequest &run = cmd.run;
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
      if (!run.dll_name || !*run.dll_name) usage_error("-D needs the name of the DLL");
      break;
    case 'x':
      if (cmd.listed) usage_error("-x takes one file");
      cmd.listed = opts.value();
      if (!cmd.listed) usage_error("-x takes one file");
      cmd.step = Step::LIST;
      break;
    case 'h': cmd.step = Step::USAGE; return cmd;
    case 'V': cmd.step = Step::VERSION; return cmd;
    default: usage_error("unknown option '-%.*s'", opts.letterLength(), opts.letter);
    }
  }
  if ((run.flags & READER_INTERNAL_NAMES) && (run.flags & READER_ENTRY_NAMES))
    usage_error("-i and -s read a DEF file's second name in opposite ways: give one");
  if (cmd.step == Step::LIST) {
    if (opts.operands() != 0) usage_error("-x takes one file");
    return cmd;
  }
  switch (opts.operands()) {
  case 0: usage_error("missing output and input files");
  case 1: usage_error("missing input file");
  case 2: break;
  default: usage_error("extra operand '%s'", opts.operand(2));
  }
  run.output = opts.operand(0);
  run.input = opts.operand(1);
  return cmd;
}

// -D names the DLL of a DEF file: with any other reader, whether forced or
// picked by the extension, it is refused, for the run and the listing
// alike.
void check_dll_name(const Command &cmd, const char *path) {
  if (!cmd.run.dll_name) return;
  OpenReaderFn reader = cmd.run.open_reader ? cmd.run.open_reader : reader_for_extension(path);
  if (reader != openDefReader)
    usage_error("%s: -D names the DLL of a DEF file, and this input is not read as one", path);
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
  if (p == value || *p) inputError("SOURCE_DATE_EPOCH: '%s' is not a decimal number of seconds", value);
  long long seconds = 0;
  for (p = value; *p; p++) {
    seconds = seconds * 10 + (*p - '0');
    if (seconds > INT32_MAX)
      inputError("SOURCE_DATE_EPOCH: '%s' is past the latest date a member holds, %ld", value, (long)INT32_MAX);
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

// Closes the input however the run ends.
struct CloseFile {
  void operator()(FILE *fp) const { fclose(fp); }
};

// The run: the reader, the date, the input, then the library's run.
void run_file(Command &cmd) {
  RunRequest &run = cmd.run;
  if (!run.open_reader) run.open_reader = reader_for_extension(run.input);
  if (!run.open_reader) {
    DiagFile about(run.input);
    inputError("unrecognized input file type, specify -d, -o, -p, or -l");
  }
  source_date(run);
  check_dll_name(cmd, run.input);

  std::unique_ptr<FILE, CloseFile> in(os_open_input(run.input));
  if (!in) {
    // Worded as the run's other refusals of its input, with a run's status.
    error_message(stderr, "%s: %s", run.input, strerror(errno));
    throw FatalError{EXIT_FAILED};
  }
#ifdef SIGXFSZ
  // A file-size limit is then a failed write like a full disk: reported,
  // and the output left as it was, instead of a kill mid-file.
  signal(SIGXFSZ, SIG_IGN);
#endif
  if (run.archive && !output_has_own_name(run.output)) run.member_path = run.input;
  arcrun_file(in.get(), run);
}

void run_step(Command &cmd, TextWriter &out) {
  switch (cmd.step) {
  case Step::RUN: return run_file(cmd);
  case Step::LIST:
    check_dll_name(cmd, cmd.listed);
    return dump_exports(cmd.listed, {cmd.run.open_reader, cmd.run.flags, cmd.run.dll_name}, out, stderr);
  case Step::USAGE: return usage(out);
  case Step::VERSION: return version(out);
  }
}

}  // namespace

// The one place the process ends: every failure has printed its line and
// comes here as its status.
int main(int argc, char **argv) {
  os_utf8_args(&argc, &argv);
  programName = path_file_name(argc > 0 && argv[0] ? argv[0] : "arcstub");
  TextWriter out(stdout);
  int status = recover_printing(out, [&] {
    Command cmd = read_command(argc, argv);
    run_step(cmd, out);
  });
  fflush(stderr);
  return status;
}
