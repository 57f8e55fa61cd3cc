// Binary reader and writer classes: FileWriter over a stdio stream,
// BinaryMemoryReader over a block, PayloadWriter and copyBytes.
//
// The assertion reports of this file name fixed source lines, the same in
// every build: 22, 23 and 24 for the start-up checks, 267 for the seek
// origin.

#include "binaryio.h"

#include <cstring>

#include "diag.h"
#include "stdio_fast.h"

const int whenceMap[3] = {SEEK_SET, SEEK_CUR, SEEK_END};

namespace {

// Runs once at program start, before main.
struct WhenceMapCheck {
  WhenceMapCheck() {
    // Each origin must map to its platform constant.
    ARC_ASSERT_AT(whenceMap[WHENCE(BEGIN)] == SEEK_SET, 22);
    ARC_ASSERT_AT(whenceMap[WHENCE(CUR)] == SEEK_CUR, 23);
    ARC_ASSERT_AT(whenceMap[WHENCE(END)] == SEEK_END, 24);
  }
};
const WhenceMapCheck whenceMapCheck;

}  // namespace

// ---------------------------------------------------------------------------
// BaseFileOps

bool BaseFileOps::close() {
  if (!stream) return true;
  bool ok = true;
  if (ownsStream) {
    if (fclose(stream) != 0) {
      ok = false;
      report(!forReading);
    }
  }
  stream = nullptr;
  return ok;
}

// ---------------------------------------------------------------------------
// FileWriter

bool FileWriter::write(const void *src, uint32_t n) {
  if (n == 0) return stream != nullptr;
  if (stream && fwrite_nolock(src, n, 1, stream) == 1) return true;
  report(true);
  return false;
}

bool FileWriter::seek(SeekOrigin origin, int32_t offset) {
  unsigned o = static_cast<unsigned>(origin);
  if (stream && o < 3 && fseek(stream, static_cast<long>(offset), whenceMap[o]) == 0) return true;
  report(false);
  return false;
}

uint32_t FileWriter::tell() {
  if (!stream) return UINT32_MAX;
  long p = ftell(stream);
  if (p < 0 || static_cast<unsigned long>(p) >= UINT32_MAX) return UINT32_MAX;
  return static_cast<uint32_t>(p);
}

// ---------------------------------------------------------------------------
// BatchWriter

bool BatchWriter::putSlow(const void *src, uint32_t n) {
  if (!ok || !flush()) return false;
  if (n >= sizeof buf) return ok = out.write(src, n);
  memcpy(buf + used, src, n);
  used += n;
  return true;
}

bool BatchWriter::flush() {
  if (ok && used) ok = out.write(buf, used);
  used = 0;
  return ok;
}

// ---------------------------------------------------------------------------
// copyBytes and PayloadWriter

int copyBytes(IBinaryRAWriter &writer, IBinaryRAReader &reader, uint32_t n) {
  uint8_t buf[4096];
  while (n > 0) {
    uint32_t chunk = n < sizeof buf ? n : static_cast<uint32_t>(sizeof buf);
    if (!reader.read(buf, chunk)) return 1;
    if (!writer.write(buf, chunk)) return -1;
    n -= chunk;
  }
  return 0;
}

bool PayloadWriter::writePayload(IBinaryRAWriter &out, uint32_t n) { return copyBytes(out, *source, n) == 0; }

// ---------------------------------------------------------------------------
// BinaryMemoryReader

bool BinaryMemoryReader::read(void *dst, uint32_t n) {
  // Checked without wrapping: pos <= size always holds, so size - pos is the
  // number of bytes left and a huge n can never pass the test.
  if (n > size - pos) return false;
  if (n) memcpy(dst, data + pos, n);
  pos += n;
  return true;
}

bool BinaryMemoryReader::seek(SeekOrigin origin, int32_t offset) {
  // The offset is taken as unsigned and added with wrapping, so a negative
  // CUR offset moves backwards, as far as the start.
  uint32_t off = static_cast<uint32_t>(offset);
  uint32_t np;
  switch (origin) {
  case SeekOrigin::BEGIN:
    if (off > size) return false;
    np = off;
    break;
  case SeekOrigin::CUR:
    np = pos + off;
    if (np > size) return false;
    break;
  case SeekOrigin::END:
    if (off > size) return false;
    np = size - off;
    break;
  default: ARC_ASSERT_AT(!"Illegal seek mode", 267);
  }
  pos = np;
  return true;
}
