// Random-access byte sources and sinks for the archive packaging.
//
// IBinaryRAReader and IBinaryRAWriter are the two interfaces the archive
// builder moves bytes through.  FileWriter is a writer over a stdio stream
// (which it owns and closes), BinaryMemoryReader a reader over a borrowed
// block of memory, PayloadWriter the archive member payload writer that copies
// a member's bytes from a reader, and copyBytes the chunked copy behind it.
//
// Positions and lengths are 32-bit; seek offsets are 32-bit signed.  The
// operations answer true on success and report failures only through their
// results (and, for files, an optional error listener).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "arwrite.h"

// Seek origins; whenceMap maps each to the platform's SEEK_* constant.
enum class SeekOrigin : uint8_t { BEGIN = 0, CUR = 1, END = 2 };
#define WHENCE(origin) (static_cast<int>(SeekOrigin::origin))
extern const int whenceMap[3];

class IBinaryRAReader {
public:
  virtual ~IBinaryRAReader() {}
  // Copies exactly n bytes and advances the position, or fails copying nothing.
  virtual bool read(void *dst, uint32_t n) = 0;
  virtual bool seek(SeekOrigin origin, int32_t offset) = 0;
  virtual uint32_t tell() = 0;
};

class IBinaryRAWriter {
public:
  virtual ~IBinaryRAWriter() {}
  virtual bool write(const void *src, uint32_t n) = 0;
  virtual bool seek(SeekOrigin origin, int32_t offset) = 0;
  virtual uint32_t tell() = 0;
};

// Told of a failed file operation: true for a failed write (or a failed close
// of a stream used for writing), false for a failed seek (or a failed close of
// a stream used for reading).  Nothing in arcstub installs one.
class IFileErrorListener {
public:
  virtual ~IFileErrorListener() {}
  virtual void fileError(bool writing) = 0;
};

// State of a class that works on a stdio stream.  Not polymorphic.
class BaseFileOps {
public:
  bool forReading = false;
  IFileErrorListener *errorListener = nullptr;
  FILE *stream = nullptr;
  bool ownsStream = false;

  // Closes the stream now, if it is open and owned, and forgets it.  Answers
  // false when the close failed (the listener, if any, is told too).  The
  // destructor calls it and drops the answer; a caller that must know whether
  // the data reached the file calls it first.
  bool close();

protected:
  BaseFileOps(FILE *fp, bool reading, bool owns) : forReading(reading), stream(fp), ownsStream(owns) {}
  ~BaseFileOps() { close(); }
  void report(bool writing) {
    if (errorListener) errorListener->fileError(writing);
  }

private:
  BaseFileOps(const BaseFileOps &) = delete;
  BaseFileOps &operator=(const BaseFileOps &) = delete;
};

class FileWriter : public BaseFileOps, public virtual IBinaryRAWriter {
public:
  // Takes ownership of an open stream; destroying the writer closes it.
  explicit FileWriter(FILE *fp) : BaseFileOps(fp, false, true) {}
  // Borrows the stream when owns is false: the caller flushes and closes it.
  FileWriter(FILE *fp, bool owns) : BaseFileOps(fp, false, owns) {}
  ~FileWriter() override {}
  bool write(const void *src, uint32_t n) override;
  // Seeking past the end is allowed; skipped bytes read as zero.
  bool seek(SeekOrigin origin, int32_t offset) override;
  // The stream's position; 0xFFFFFFFF when the platform cannot tell it.
  uint32_t tell() override;
};

// A writer that collects the bytes in memory, front to back: the output of a
// run that goes nowhere on disk (the fuzz targets, the tests).  It cannot
// seek; the writers of this tool never need to.
class MemoryWriter : public virtual IBinaryRAWriter {
public:
  ~MemoryWriter() override {}
  bool write(const void *src, uint32_t n) override {
    bytes.append(static_cast<const char *>(src), n);
    return true;
  }
  bool seek(SeekOrigin, int32_t) override { return false; }
  uint32_t tell() override { return static_cast<uint32_t>(bytes.size()); }
  std::string bytes;
};

// Gathers small pieces (symbols, names, offsets) into 16 KB writes, so the
// writer underneath sees few calls.  The first failed write is sticky: later
// pieces are dropped and flush answers false.
class BatchWriter {
public:
  explicit BatchWriter(IBinaryRAWriter &o) : out(o) {}
  bool put(const void *src, uint32_t n) {
    if (!ok || n > sizeof buf - used) return putSlow(src, n);
    memcpy(buf + used, src, n);
    used += n;
    return true;
  }
  bool flush();

private:
  bool putSlow(const void *src, uint32_t n);

  IBinaryRAWriter &out;
  uint32_t used = 0;
  bool ok = true;
  uint8_t buf[16384];
};

class BinaryMemoryReader : public virtual IBinaryRAReader {
public:
  BinaryMemoryReader(const void *block, uint32_t length)
      : data(static_cast<const uint8_t *>(block)), pos(0), size(length) {}
  ~BinaryMemoryReader() override {}
  bool read(void *dst, uint32_t n) override;
  bool seek(SeekOrigin origin, int32_t offset) override;
  uint32_t tell() override { return pos; }

  const uint8_t *data;  // borrowed
  uint32_t pos;
  uint32_t size;
};

class PayloadWriter : public virtual IARMemberPayloadWriter {
public:
  explicit PayloadWriter(IBinaryRAReader &src) : source(&src) {}
  ~PayloadWriter() override {}
  bool writePayload(IBinaryRAWriter &out, uint32_t n) override;

  IBinaryRAReader *source;  // borrowed
};

// Copies n bytes from the reader's position to the writer's position in chunks
// of at most 4096 bytes.  0 on success, 1 when a read failed, -1 when a write
// failed; the chunks before the failing one stay written.
int copyBytes(IBinaryRAWriter &writer, IBinaryRAReader &reader, uint32_t n);
