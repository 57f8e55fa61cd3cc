// BinaryMemoryReader, copyBytes, PayloadWriter and FileWriter.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "binaryio.h"
#include "testkit.h"

#include <gtest/gtest.h>

using testkit::MemWriter;
using testkit::read_bytes;
using testkit::scratch_path;

namespace {

// Bytes step by 7 modulo 256, so 256 in a row are all different. The ten-byte block used by the
// reader tests is 3, 10, 17 and so on up to 66, which never meets the 0xAA fill of the read test.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

// ---------------------------------------------------------------------------
// BinaryMemoryReader

struct SeekRow {
  uint32_t start;  // position before the seek
  SeekOrigin origin;
  // For END the offset counts back from the end: over ten bytes, 3 lands on 7 and 10 on 0, while
  // -1 would lie past the end and is refused. For BEGIN and CUR it is added as usual.
  int32_t offset;
  bool ok;
  // A refused seek leaves the position alone, so in those rows this equals start.
  uint32_t after;
};

class MemoryReaderSeek : public ::testing::TestWithParam<SeekRow> {};

TEST_P(MemoryReaderSeek, OverTenBytes) {
  const SeekRow &r = GetParam();
  std::vector<uint8_t> block = pattern(10);
  BinaryMemoryReader rd(block.data(), 10);
  ASSERT_TRUE(rd.seek(SeekOrigin::BEGIN, static_cast<int32_t>(r.start)));
  EXPECT_EQ(rd.seek(r.origin, r.offset), r.ok);
  EXPECT_EQ(rd.tell(), r.after);
  EXPECT_EQ(rd.pos, r.after);
}

// Position 10, just past the last byte, is legal and 11 is not, from whichever origin it is
// reached. The last row steps back by INT32_MIN, whose negation does not fit in an int32_t, so a
// range check that negated the offset in that type would overflow.
INSTANTIATE_TEST_SUITE_P(Table, MemoryReaderSeek,
                         ::testing::Values(SeekRow{0, SeekOrigin::END, 0, true, 10},     //
                                           SeekRow{4, SeekOrigin::END, 10, true, 0},     //
                                           SeekRow{4, SeekOrigin::END, 11, false, 4},    //
                                           SeekRow{4, SeekOrigin::END, 3, true, 7},      //
                                           SeekRow{4, SeekOrigin::END, -1, false, 4},    //
                                           SeekRow{2, SeekOrigin::CUR, -4, false, 2},    //
                                           SeekRow{6, SeekOrigin::CUR, -4, true, 2},     //
                                           SeekRow{6, SeekOrigin::CUR, -6, true, 0},     //
                                           SeekRow{3, SeekOrigin::CUR, 7, true, 10},     //
                                           SeekRow{3, SeekOrigin::CUR, 8, false, 3},     //
                                           SeekRow{3, SeekOrigin::CUR, 0, true, 3},      //
                                           SeekRow{5, SeekOrigin::BEGIN, 0, true, 0},    //
                                           SeekRow{5, SeekOrigin::BEGIN, 10, true, 10},  //
                                           SeekRow{5, SeekOrigin::BEGIN, 11, false, 5},  //
                                           SeekRow{5, SeekOrigin::BEGIN, -1, false, 5},  //
                                           SeekRow{10, SeekOrigin::CUR, INT32_MIN, false, 10}));

// Reads are all or nothing: after is start + n when ok is true and start when it is false, even if
// part of the request was there.
struct ReadRow {
  uint32_t start;
  uint32_t n;
  bool ok;
  uint32_t after;
};

class MemoryReaderRead : public ::testing::TestWithParam<ReadRow> {};

TEST_P(MemoryReaderRead, OverTenBytes) {
  const ReadRow &r = GetParam();
  std::vector<uint8_t> block = pattern(10);
  BinaryMemoryReader rd(block.data(), 10);
  ASSERT_TRUE(rd.seek(SeekOrigin::BEGIN, static_cast<int32_t>(r.start)));
  std::vector<uint8_t> dst(16, 0xAA);
  // The destination has 16 bytes, so a larger n is first tried as 16. That already exceeds the
  // ten-byte block and fails without moving the position, so the full request below still begins
  // at r.start, and its result replaces this one.
  bool ok = rd.read(dst.data(), r.n > 16 ? 16 : r.n);
  if (r.n > 16) ok = rd.read(dst.data(), r.n);  // must fail before copying anything
  EXPECT_EQ(ok, r.ok);
  EXPECT_EQ(rd.tell(), r.after);
  if (r.ok) {
    EXPECT_EQ(0, memcmp(dst.data(), block.data() + r.start, r.n));
    for (size_t i = r.n; i < dst.size(); i++) EXPECT_EQ(dst[i], 0xAA) << i;  // nothing past n
  } else {
    // Row {3, 8} has seven bytes available, yet none of them may be delivered.
    for (uint8_t b : dst) EXPECT_EQ(b, 0xAA);
  }
}

// In the wrapping rows a 32-bit sum gives 5 + 0xFFFFFFFF = 4 and 1 + 0xFFFFFFFF = 0, both within
// the block. A check written as pos + n <= size would therefore let them through; n has to be
// compared with what is left.
INSTANTIATE_TEST_SUITE_P(Table, MemoryReaderRead,
                         ::testing::Values(ReadRow{0, 10, true, 10},           // the whole block
                                           ReadRow{10, 1, false, 10},          // past the end
                                           ReadRow{10, 0, true, 10},           // nothing at the end
                                           ReadRow{0, 0, true, 0},             //
                                           ReadRow{3, 4, true, 7},             //
                                           ReadRow{3, 7, true, 10},            //
                                           ReadRow{3, 8, false, 3},            //
                                           ReadRow{0, 11, false, 0},           //
                                           ReadRow{5, 0xFFFFFFFFu, false, 5},  // would wrap pos + n
                                           ReadRow{1, 0xFFFFFFFFu, false, 1}));

// Four and six bytes use up the block exactly, so the third read fails and the position stays at
// 10.
TEST(MemoryReader, SequentialReads) {
  std::vector<uint8_t> block = pattern(10);
  BinaryMemoryReader rd(block.data(), 10);
  uint8_t a[4], b[6], c[1];
  EXPECT_TRUE(rd.read(a, 4));
  EXPECT_TRUE(rd.read(b, 6));
  EXPECT_FALSE(rd.read(c, 1));
  EXPECT_EQ(0, memcmp(a, block.data(), 4));
  EXPECT_EQ(0, memcmp(b, block.data() + 4, 6));
  EXPECT_EQ(rd.tell(), 10u);
}

// With no bytes the start and the end coincide at 0: a zero-length read and a seek to the end
// succeed without a block behind them, and anything further fails.
TEST(MemoryReader, EmptyBlock) {
  BinaryMemoryReader rd(nullptr, 0);
  uint8_t x;
  EXPECT_TRUE(rd.read(&x, 0));
  EXPECT_FALSE(rd.read(&x, 1));
  EXPECT_TRUE(rd.seek(SeekOrigin::END, 0));
  EXPECT_FALSE(rd.seek(SeekOrigin::CUR, 1));
}

TEST(MemoryReaderDeathTest, IllegalSeekOrigin) {
  // This style runs the test binary again for the child process instead of only forking, which is
  // more dependable when threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<uint8_t> block = pattern(10);
  BinaryMemoryReader rd(block.data(), 10);
  // The pattern includes the assertion's line number, 267, so it has to be updated whenever that
  // assertion moves within its source file.
  EXPECT_DEATH(rd.seek(static_cast<SeekOrigin>(3), 0), "binaryio.*:267: Assertion `!\"Illegal seek mode\"' failed");
}

// The map is indexed by seek origin, so its order must follow the enumerators; reordering one
// without the other would turn one kind of seek into another.
TEST(WhenceMap, MapsToPlatformConstants) {
  EXPECT_EQ(whenceMap[WHENCE(BEGIN)], SEEK_SET);
  EXPECT_EQ(whenceMap[WHENCE(CUR)], SEEK_CUR);
  EXPECT_EQ(whenceMap[WHENCE(END)], SEEK_END);
}

// ---------------------------------------------------------------------------
// copyBytes and PayloadWriter

// A reader over a block that records each read's size.
class RecordingReader : public BinaryMemoryReader {
public:
  using BinaryMemoryReader::BinaryMemoryReader;
  std::vector<uint32_t> reads;
  // Counted from 1; 0 lets every read through to the block.
  int failOnRead = 0;
  bool read(void *dst, uint32_t n) override {
    // Recorded before the outcome is known, so a failing read also appears in the list that the
    // table expects.
    reads.push_back(n);
    if (failOnRead && static_cast<int>(reads.size()) == failOnRead) return false;
    return BinaryMemoryReader::read(dst, n);
  }
};

struct CopyRow {
  uint32_t blockSize;
  uint32_t n;
  int failRead;
  int failWrite;
  // 0 when all n bytes were copied, 1 when a read failed, -1 when a write failed.
  int result;
  std::vector<uint32_t> reads;
  // The sizes asked for, the refused write included: a failure on write 1 still lists {4096}.
  std::vector<uint32_t> writes;
};

class CopyBytes : public ::testing::TestWithParam<CopyRow> {};

TEST_P(CopyBytes, Chunking) {
  const CopyRow &r = GetParam();
  std::vector<uint8_t> block = pattern(r.blockSize);
  RecordingReader rd(block.data(), r.blockSize);
  rd.failOnRead = r.failRead;
  MemWriter wr;
  wr.failOnWrite = r.failWrite;
  EXPECT_EQ(copyBytes(wr, rd, r.n), r.result);
  EXPECT_EQ(rd.reads, r.reads);
  EXPECT_EQ(wr.writes, r.writes);
  // What was written is the block's beginning.
  ASSERT_LE(wr.bytes.size(), block.size());
  // This form of std::equal takes its length from the first range alone, so the size check above
  // must stop the test before the comparison could run past the block.
  EXPECT_TRUE(std::equal(wr.bytes.begin(), wr.bytes.end(), block.begin()));
}

// Copying goes in chunks of 4096 with the remainder last: 10000 = 4096 + 4096 + 1808. Asking for
// 12000 makes the third read 3808 with only 1808 left; it is refused whole, so those 1808 bytes
// are never written and 8192 arrive.
INSTANTIATE_TEST_SUITE_P(Table, CopyBytes,
                         ::testing::Values(CopyRow{10000, 10000, 0, 0, 0, {4096, 4096, 1808}, {4096, 4096, 1808}},
                                           CopyRow{10000, 0, 0, 0, 0, {}, {}},
                                           CopyRow{4096, 4096, 0, 0, 0, {4096}, {4096}},
                                           CopyRow{8192, 4097, 0, 0, 0, {4096, 1}, {4096, 1}},
                                           CopyRow{10, 1, 0, 0, 0, {1}, {1}},
                                           // more than the source holds: the full chunks, then the failing read
                                           CopyRow{10000, 12000, 0, 0, 1, {4096, 4096, 3808}, {4096, 4096}},
                                           CopyRow{10000, 10000, 2, 0, 1, {4096, 4096}, {4096}},
                                           CopyRow{10000, 10000, 0, 1, -1, {4096}, {4096}},
                                           CopyRow{10000, 10000, 0, 3, -1, {4096, 4096, 1808}, {4096, 4096, 1808}}));

// The payload begins wherever the source stands, with no rewind: from 10, ninety bytes end at 100.
// A caller has to position the reader first.
TEST(PayloadWriter, CopiesFromTheSourcePosition) {
  std::vector<uint8_t> block = pattern(100);
  BinaryMemoryReader rd(block.data(), 100);
  ASSERT_TRUE(rd.seek(SeekOrigin::BEGIN, 10));
  MemWriter wr;
  PayloadWriter pw(rd);
  EXPECT_TRUE(pw.writePayload(wr, 90));
  ASSERT_EQ(wr.bytes.size(), 90u);
  EXPECT_EQ(0, memcmp(wr.bytes.data(), block.data() + 10, 90));
  EXPECT_EQ(rd.tell(), 100u);
}

TEST(PayloadWriter, MoreThanTheSourceHolds) {
  std::vector<uint8_t> block = pattern(10000);
  BinaryMemoryReader rd(block.data(), 10000);
  MemWriter wr;
  PayloadWriter pw(rd);
  EXPECT_FALSE(pw.writePayload(wr, 12000));
  EXPECT_EQ(wr.bytes.size(), 8192u);  // every complete chunk that was available
  EXPECT_EQ(wr.writes, (std::vector<uint32_t>{4096, 4096}));
}

// A refused write and a source that is too short both come back as false, so the result alone does
// not tell them apart.
TEST(PayloadWriter, WriteFailure) {
  std::vector<uint8_t> block = pattern(10);
  BinaryMemoryReader rd(block.data(), 10);
  MemWriter wr;
  wr.failOnWrite = 1;
  PayloadWriter pw(rd);
  EXPECT_FALSE(pw.writePayload(wr, 10));
}

// ---------------------------------------------------------------------------
// FileWriter

struct CountingListener : IFileErrorListener {
  // Failed seeks count under otherFailures, failed writes under writeFailures.
  int writeFailures = 0, otherFailures = 0;
  void fileError(bool writing) override { (writing ? writeFailures : otherFailures)++; }
};

TEST(FileWriter, WritesSeeksAndTells) {
  std::string path = scratch_path("fw");
  FILE *fp = fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  {
    // The writer owns the stream, so the block must end before the file is read back; until then
    // the bytes may still sit in the stream's buffer.
    FileWriter fw(fp);
    EXPECT_FALSE(fw.forReading);
    EXPECT_TRUE(fw.ownsStream);
    EXPECT_EQ(fw.errorListener, nullptr);
    EXPECT_EQ(fw.tell(), 0u);
    EXPECT_TRUE(fw.write("abcdef", 6));
    EXPECT_EQ(fw.tell(), 6u);
    // From 6 back to 2, so that XY replaces c and d; the seek to the end must still find 6, as
    // overwriting does not lengthen the file.
    EXPECT_TRUE(fw.seek(SeekOrigin::CUR, -4));
    EXPECT_EQ(fw.tell(), 2u);
    EXPECT_TRUE(fw.write("XY", 2));
    EXPECT_TRUE(fw.seek(SeekOrigin::END, 0));
    EXPECT_EQ(fw.tell(), 6u);
    EXPECT_TRUE(fw.seek(SeekOrigin::BEGIN, 0));
    EXPECT_TRUE(fw.write("", 0));
    EXPECT_EQ(fw.tell(), 0u);
  }  // the destructor closes the stream
  EXPECT_EQ(read_bytes(path), (std::vector<uint8_t>{'a', 'b', 'X', 'Y', 'e', 'f'}));
  remove(path.c_str());
}

TEST(FileWriter, SeekPastTheEndLeavesZeros) {
  std::string path = scratch_path("gap");
  FILE *fp = fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  {
    FileWriter fw(fp);
    EXPECT_TRUE(fw.write("abc", 3));
    EXPECT_TRUE(fw.seek(SeekOrigin::CUR, 60));  // 60 bytes past the end
    EXPECT_EQ(fw.tell(), 63u);
    // Seeking alone does not extend a file; this byte at offset 63 does, making 64 bytes with the
    // gap at 3 to 62.
    EXPECT_TRUE(fw.write("z", 1));
    EXPECT_TRUE(fw.close());
    // A cleared stream is how the second close and the destructor can tell that nothing is left to
    // close.
    EXPECT_EQ(fw.stream, nullptr);
    EXPECT_TRUE(fw.close());  // closing twice is harmless
  }
  std::vector<uint8_t> got = read_bytes(path);
  ASSERT_EQ(got.size(), 64u);
  EXPECT_EQ(got[0], 'a');
  for (size_t i = 3; i < 63; i++) EXPECT_EQ(got[i], 0) << i;
  EXPECT_EQ(got[63], 'z');
  remove(path.c_str());
}

TEST(FileWriter, FailuresReachTheListener) {
  std::string path = scratch_path("ro");
  testkit::write_bytes(path, {1, 2, 3});
  FILE *fp = fopen(path.c_str(), "rb");  // a stream that cannot be written
  ASSERT_NE(fp, nullptr);
  // Declared outside the block so that it outlives the writer, whose destructor can still report a
  // failed close.
  CountingListener l;
  {
    FileWriter fw(fp);
    EXPECT_FALSE(fw.write("abc", 3));  // no listener yet: just the result
    fw.errorListener = &l;
    EXPECT_FALSE(fw.write("abc", 3));
    EXPECT_EQ(l.writeFailures, 1);
    EXPECT_FALSE(fw.seek(SeekOrigin::BEGIN, -1));
    EXPECT_EQ(l.otherFailures, 1);
    // Earlier failures do not disable the writer, and the end is still 3 because neither write
    // reached the file.
    EXPECT_TRUE(fw.seek(SeekOrigin::END, 0));
    EXPECT_EQ(fw.tell(), 3u);
  }
  // Some C libraries (Windows') also fail the close of a stream that holds a
  // refused write; that close, of a stream not used for reading, is a write
  // failure too.
  EXPECT_GE(l.writeFailures, 1);
  // One for the refused write made with a listener set, and at most one more for the close.
  EXPECT_LE(l.writeFailures, 2);
  EXPECT_EQ(l.otherFailures, 1);
  remove(path.c_str());
}

TEST(FileWriter, ClosedWriterRefusesWork) {
  std::string path = scratch_path("closed");
  FILE *fp = fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  FileWriter fw(fp);
  EXPECT_TRUE(fw.close());
  EXPECT_FALSE(fw.write("a", 1));
  // An open writer accepts an empty write, but a closed one refuses it, so the stream has to be
  // checked whatever the length.
  EXPECT_FALSE(fw.write("", 0));
  EXPECT_FALSE(fw.seek(SeekOrigin::BEGIN, 0));
  // UINT32_MAX stands for no position, so callers must not use it as an offset.
  EXPECT_EQ(fw.tell(), UINT32_MAX);
  remove(path.c_str());
}

#ifdef __linux__
// A close whose buffered data cannot reach the device fails, and says so.
TEST(FileWriter, FailedCloseIsReported) {
  FILE *fp = fopen("/dev/full", "wb");
  if (!fp) GTEST_SKIP() << "no /dev/full";
  CountingListener l;
  FileWriter fw(fp);
  fw.errorListener = &l;
  // Ten bytes fit in the stream's buffer, so the device is not touched until close flushes them,
  // and only then does the error show.
  EXPECT_TRUE(fw.write("0123456789", 10));  // buffered
  EXPECT_FALSE(fw.close());
  EXPECT_EQ(l.writeFailures, 1);
  // The stream is given up even when closing fails, since closing a FILE a second time is
  // undefined behaviour.
  EXPECT_EQ(fw.stream, nullptr);
}
#endif

}  // namespace
