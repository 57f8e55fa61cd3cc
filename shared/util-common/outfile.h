// The output file: where the finished bytes of a run go, and how they
// replace what stood there.
//
// The bytes are all made in memory before the output is opened, and are
// written once, front to back, without a seek.  What happens around them
// depends on the destination:
//
// - A regular file, or a path that does not exist yet: a new temporary file
//   in the destination's folder (for a symbolic link, the folder of the file
//   the link finally names) takes the bytes, is flushed and closed, and is
//   renamed over the destination.  A failure anywhere removes the temporary
//   and leaves the destination as it was, content and links.  The
//   replacement keeps the permission bits of the file it replaces.
// - A folder that refuses new files while the destination in it is a file
//   that can be written: the bytes go straight into the file.
// - Anything else (a pipe, a FIFO, a terminal, /dev/null, /dev/stdout): the
//   bytes are written straight through.
//
// Every failure (the open, a write, the flush, the close, the rename) ends
// the run through outputFailed where it happens; the OutputFile then
// abandons its temporary as the fatal error unwinds past it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "binaryio.h"

class OutputFile {
public:
  OutputFile() = default;
  // Abandons an output that was not committed.
  ~OutputFile() { abandon(); }

  // Opens the destination for the path.
  void open(const char *path);
  // Where the bytes go.
  IBinaryRAWriter &writer() { return sink; }
  // What an archive member made now says of itself: the date, owner and
  // group of the file being written (the time and the process's ids for a
  // pipe or a device; owner and group are 0 on Windows).
  void owner(int32_t &date, uint32_t &uid, uint32_t &gid) const;
  // Flushes, closes and puts the file in place.  The output is done with
  // either way.
  void commit();
  // Closes the output and removes the temporary; the destination is left
  // as it was.  Does nothing once committed or abandoned.
  void abandon();

private:
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Writes through to the stream.
  class Sink : public IBinaryRAWriter {
  public:
    void write(const void *src, uint32_t n) override;
    uint32_t tell() override { return pos; }
    FILE *fp = nullptr;
    uint32_t pos = 0;
  };

  int open_replacement(const char *path, bool exists);
  int close_stream();

  Sink sink;
  std::string temp;  // the temporary; empty when writing straight through
  std::string dest;  // what the temporary is renamed to
  std::string made;  // a file this run created in place, removed if it fails
  int32_t date = 0;
  uint32_t uid = 0, gid = 0;
};

// The bytes that write puts into the writer, as the output at path.
template <class Write>
void output_write(const char *path, Write &&write) {
  OutputFile out;
  out.open(path);
  write(out.writer(), static_cast<const OutputFile &>(out));
  out.commit();
}
