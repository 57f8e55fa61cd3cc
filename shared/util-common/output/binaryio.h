// Byte sinks for the output: the interface the writers of the import object
// and the archive put their bytes through, a sink in memory, and a batcher
// that gathers small pieces into large writes.
//
// A sink appends; a sink that holds the whole output (a file of its own,
// memory) also takes bytes at any place, so that a writer of several parts
// (an archive's index, its long names and its members) writes each part
// where it goes in one pass, while a pipe takes the parts one after the
// other.  A sink that cannot take the bytes raises the run's fatal error
// where the write fails (see diag.h); a write that returns has taken all of
// them, so no writer carries a failure flag or checks an answer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "xmem.h"

// Ends the run for an output that cannot be made or written:
// "unable to create output file <path>: <the system's text for err>", with
// the path of the run's output (OutputName, outfile.h).
[[noreturn]] void output_failed(int err);

class IBinaryRAWriter {
public:
  virtual ~IBinaryRAWriter() {}
  // Appends n bytes, or ends the run through fatalError.
  virtual void write(const void *src, uint32_t n) = 0;
  // Says, before the first write, how many bytes the writes will come to:
  // a file may set its room aside at once.  Only a hint.
  virtual void expect(uint64_t total) { (void)total; }
  // Whether writeAt may be called: false for a pipe, a terminal or a
  // descriptor that the process was handed.
  virtual bool placing() const { return false; }
  // Puts n bytes at pos, counted from the first byte the sink took; the
  // output grows as needed, and every byte of it is put before the end.
  virtual void writeAt(uint64_t pos, const void *src, uint32_t n);
  // Ends the output at size, for a writer of a placing sink whose bytes
  // went past it.
  virtual void cut(uint64_t size);
};

// Puts n bytes at pos of bytes, which grows as needed: the output of a
// sink that gathers it in memory.
inline void put_at(std::string &bytes, uint64_t pos, const void *src, uint32_t n) {
  if (bytes.size() < pos + n) bytes.resize(static_cast<size_t>(pos + n));
  if (n) memcpy(&bytes[static_cast<size_t>(pos)], src, n);
}

// Ends bytes at size, when they went past it.
inline void cut_to(std::string &bytes, uint64_t size) {
  if (bytes.size() > size) bytes.resize(static_cast<size_t>(size));
}

// A writer that collects the bytes in memory: the output of a run that goes
// nowhere on disk (the fuzz targets, the tests).
class MemoryWriter : public IBinaryRAWriter {
public:
  void write(const void *src, uint32_t n) override { bytes.append(static_cast<const char *>(src), n); }
  bool placing() const override { return true; }
  void writeAt(uint64_t pos, const void *src, uint32_t n) override { put_at(bytes, pos, src, n); }
  void cut(uint64_t size) override { cut_to(bytes, size); }
  std::string bytes;
};

// Gathers small pieces (symbols, names, offsets) into writes of BATCH
// bytes, so the writer underneath sees few calls and the output file needs
// no buffer of its own.  A large piece (DIRECT) goes straight through once
// what is gathered has gone.
class BatchWriter {
public:
  // A piece of DIRECT bytes or more is large enough for a write of its
  // own: copying it into the batch would cost more than the call it saves
  // (an import object's own batches, passed on by an archive's writer).
  enum : uint32_t { BATCH = 1u << 18, DIRECT = BATCH / 4 };

  explicit BatchWriter(IBinaryRAWriter &o) : out(o), buf(stream_block_new(BATCH)) {}
  ~BatchWriter() { stream_block_free(buf); }
  BatchWriter(const BatchWriter &) = delete;
  BatchWriter &operator=(const BatchWriter &) = delete;
  void put(const void *src, uint32_t n) {
    if (n == 0) return;  // an empty piece may come without bytes (a null pointer)
    if (n >= DIRECT || n > BATCH - used) return putLarge(src, n);
    memcpy(buf + used, src, n);
    used += n;
  }
  // A name of n bytes and its NUL.
  void putName(const char *s, uint32_t n) {
    if (n >= BATCH - used) {
      put(s, n);
      put("", 1);
      return;
    }
    copy_name(buf + used, s, n);
    buf[used + n] = 0;
    used += n + 1;
  }
  // Room for n bytes (n at most BATCH), which the caller fills at once.
  uint8_t *room(uint32_t n) {
    if (n > BATCH - used) flush();
    uint8_t *p = buf + used;
    used += n;
    return p;
  }
  // Room for as many records of `size` bytes as fit, at most `want` (and
  // at least one: the batch is flushed when none fits), for a writer that
  // fills a run of records with its own pointer.  The count goes to *n.
  uint8_t *run(uint32_t size, uint32_t want, uint32_t *n) {
    if (size > BATCH - used) flush();
    uint32_t fit = (uint32_t)(BATCH - used) / size;
    *n = fit < want ? fit : want;
    return room(*n * size);
  }
  void flush() {
    if (used) out.write(buf, used);
    used = 0;
  }

private:
  // memcpy for the short names that most imports have, in moves of a
  // fixed size that overlap in the middle: a call per name, and its choice
  // by size, cost more than the copy.  Nothing past the name is read.
  static void copy_name(uint8_t *dst, const char *src, uint32_t n) {
    if (n >= 16 && n <= 32) {
      memcpy(dst, src, 16);
      memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n >= 8 && n < 16) {
      memcpy(dst, src, 8);
      memcpy(dst + n - 8, src + n - 8, 8);
    } else {
      memcpy(dst, src, n);
    }
  }

  void putLarge(const void *src, uint32_t n) {
    flush();
    if (n >= DIRECT) return out.write(src, n);
    memcpy(buf, src, n);
    used = n;
  }

  IBinaryRAWriter &out;
  uint8_t *buf;  // a stream block (xmem.h)
  uint32_t used = 0;
};

// A writer that gathers what is written through it into the batches of a
// BatchWriter: for a writer of many small pieces (the headers and payloads
// of an archive of many members), which would otherwise cost a write of
// the file for each.  flush() sends the rest on.
class BufferedWriter : public IBinaryRAWriter {
public:
  explicit BufferedWriter(IBinaryRAWriter &o) : out(o), batch(o) {}
  void write(const void *src, uint32_t n) override { batch.put(src, n); }
  void expect(uint64_t total) override { out.expect(total); }
  void flush() { batch.flush(); }
  // The batches themselves, for a writer of records and names.
  BatchWriter &batches() { return batch; }

private:
  IBinaryRAWriter &out;
  BatchWriter batch;
};
