// The output file: where the finished bytes of a run go, and how they
// replace what stood there.
//
// The bytes are all made in memory before the output is opened, and are
// written once: front to back, or each part where it goes in a file (or a
// gathering) that is the run's own.  What happens around them
// depends on the destination:
//
// - A regular file, or a path that does not exist yet: a new temporary file
//   in the destination's folder (for a symbolic link, the folder of the file
//   the link finally names) takes the bytes, is flushed and closed, and is
//   renamed over the destination.  A failure anywhere removes the temporary
//   and leaves the destination as it was, content and links.  The
//   temporary is private (0600) until every byte is out; the replacement
//   then takes the owner, group, permission bits and extended attributes
//   (ACL) of the file it replaces.
// - A folder that refuses new files while the destination in it is a file
//   that can be written: the old content is read into memory first (or the
//   run is refused before anything is touched), the new bytes are gathered
//   in memory and written over the file only when complete, and a failure
//   writes the old content back; the file is locked throughout, so a
//   second run waits.
// - A descriptor the process already has open (/dev/stdout, /dev/fd/N):
//   written through that descriptor, so an append redirect appends.  A run
//   that fails cuts a regular file behind it back to what it held.
// - Anything else (a pipe, a FIFO, a terminal, /dev/null): the bytes are
//   written straight through.
// - Windows, a dangling link: the target is made through the link, and
//   removed through its own handle if the run fails; the link stays.
//
// Every failure (the open, a write, the flush, the close, the rename) ends
// the run through a fatal error that names the path, where it happens
// (output_failed for the writes); the OutputFile then
// abandons its temporary, or puts back what it overwrote, as the fatal
// error unwinds past it.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "binaryio.h"

// Names the output in the messages of a run's output failures, from its
// construction to its end: "unable to create output file PATH: REASON",
// also for a failure that comes before the file is opened.
class OutputName {
public:
  explicit OutputName(const char *path);
  ~OutputName();

private:
  OutputName(const OutputName &) = delete;
  OutputName &operator=(const OutputName &) = delete;
  const char *saved;
};

class OutputFile {
public:
  OutputFile() = default;
  // Abandons an output that was not committed.
  ~OutputFile() { abandon(); }

  // Opens the destination for the path.  An output that must be written in
  // place but whose old content cannot be kept is refused before the file
  // is touched.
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

  // How the bytes reach the destination (see above).
  enum Mode { NONE, REPLACE, IN_PLACE, DESCRIPTOR, STRAIGHT, MADE };

  // Writes through to the stream, or into memory when `gather` is set.
  class Sink : public IBinaryRAWriter {
  public:
    void write(const void *src, uint32_t n) override;
    void expect(uint64_t total) override;
    bool placing() const override { return place; }
    void writeAt(uint64_t pos, const void *src, uint32_t n) override;
    void cut(uint64_t size) override;
    FILE *fp = nullptr;
    std::string *gather = nullptr;
    bool temporary = false;  // REPLACE: fp is the temporary
    bool place = false;      // REPLACE, MADE, IN_PLACE: the whole output is the run's own
  };

  void openDescriptor(int fd);
  void openReplacement(bool exists);
  void openInPlace();
  void overwrite(const std::string &bytes);
  void restore();
  void commitInPlace();
  void closeStream();
  void dropStream();

  Sink sink;
  Mode mode = NONE;
  std::string temp;          // REPLACE: the temporary
  std::string dest;          // REPLACE, IN_PLACE, MADE: the file written
  std::string kept;          // IN_PLACE: the old content
  std::string fresh;         // IN_PLACE: the new bytes, gathered
  int64_t keptSize = -1;     // DESCRIPTOR: the regular file's size before the run, -1 if none
  bool overwriting = false;  // IN_PLACE: the new bytes have begun to go over the old ones
  int32_t date = 0;
  uint32_t uid = 0, gid = 0;
  std::unique_ptr<OutputName> naming;  // the path in messages, while open
};

// The bytes that write puts into the writer, as the output at path.
template <class Write>
void output_write(const char *path, Write &&write) {
  OutputFile out;
  out.open(path);
  write(out.writer(), static_cast<const OutputFile &>(out));
  out.commit();
}
