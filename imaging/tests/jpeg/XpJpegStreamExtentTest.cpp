/*
 * Checks XpJpegMeasureStream, which reports for a JPEG stream starting at a given file offset how
 * many bytes belong to it, how many of those are entropy-coded scan data, and whether an end
 * marker closes it. Measure wraps a byte vector in a memory file, moves the file position away
 * from the start, measures, and checks afterwards that the position is unchanged. The first test
 * runs a table of hand-built streams joined from the shared head and end pieces. The second
 * measures a crafted full stream alone, with comments placed first, and embedded at an offset.
 */
#include "imaging/jpeg/XpJpegStreamExtent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/tests/jpeg/CraftedJpeg.h"
#include "imaging/tests/jpeg/JpegTestSupport.h"
#include "platform/memory/XpMemoryFile.h"

namespace {

// SOI, then a scan header of one component.
const std::vector<uint8_t> kHead = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 0x01,
                                    0x01, 0x00, 0x00, 0x3F, 0x00};
// The two-byte end marker the cases append after the scan data; it counts in length but never in
// entropyBytes.
const std::vector<uint8_t> kEnd = {0xFF, 0xD9};
// SOI, an arithmetic-coded frame header (SOF9) of one component, then the
// same scan header.
const std::vector<uint8_t> kArithmeticHead = {
    0xFF, 0xD8, 0xFF, 0xC9, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00,
    0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};

// Concatenates the parts in order, so Join({kHead, {1, 2, 3}, kEnd}) is 12 + 3 + 2 = 17 bytes.
std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> bytes;
  for (const std::vector<uint8_t>& part : parts) {
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  return bytes;
}

XpJpegStreamExtent Measure(std::vector<uint8_t> bytes, int64_t start = 0) {
  XpMemoryFile file(bytes.data(), bytes.size(), false);
  EXPECT_EQ(file.Open(kXpOpenRead), kXpOk);
  // Measuring from a position other than 0 lets the Tell check below show that XpJpegMeasureStream
  // puts the position back where the caller had it, rather than leaving it at the start or the
  // end.
  constexpr int64_t kStoodAt = 3;
  EXPECT_EQ(file.Seek(kStoodAt, kXpSeekBegin), kXpOk);
  const XpJpegStreamExtent extent = XpJpegMeasureStream(file, start);
  EXPECT_EQ(file.Tell(), kStoodAt);
  return extent;
}

// What belongs to a stream, what of it is data, and whether the file ends
// it with its own end marker, byte by byte. Without an end marker the
// stream keeps every byte of its last scan, but for the zeros that end an
// arithmetic-coded scan's data: its decoder reads zeros past its data.
TEST(XpJpegStreamExtent, CountsTheScansDataAndKeepsEveryByteOfTheLastScan) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t length;
    uint64_t entropyBytes;
    bool ended;
  };
  // Expected lengths are written against the head sizes: with kHead at 12 bytes, "data and the end
  // marker" expects 12 + 3 data + 2 marker = 17, and "bytes after the end marker" expects the same
  // 17, since bytes past the marker do not belong to the stream.
  const size_t head = kHead.size();
  const size_t arithmeticHead = kArithmeticHead.size();
  const Case cases[] = {
      {"data and the end marker", Join({kHead, {1, 2, 3}, kEnd}), head + 5, 3, true},
      {"bytes after the end marker", Join({kHead, {1, 2, 3}, kEnd, {0, 0, 7, 7}}), head + 5, 3,
       true},
      {"zeros ending the data", Join({kHead, {1, 0, 2, 0, 0}, kEnd}), head + 7, 3, true},
      {"no end marker", Join({kHead, {1, 2, 3}}), head + 3, 3, false},
      {"no end marker, zeros after", Join({kHead, {1, 2, 3}, std::vector<uint8_t>(5000, 0)}),
       head + 5003, 3, false},
      {"no end marker, a scan ending in zeros", Join({kHead, {1, 0, 2, 0, 0}}), head + 5, 3,
       false},
      {"arithmetic, no end marker, zeros after",
       Join({kArithmeticHead, {1, 2, 3}, std::vector<uint8_t>(5000, 0)}), arithmeticHead + 3, 3,
       false},
      {"arithmetic, data and the end marker", Join({kArithmeticHead, {1, 2, 0, 0}, kEnd}),
       arithmeticHead + 6, 2, true},
      {"a stuffed byte", Join({kHead, {1, 0xFF, 0x00, 0, 0}, kEnd}), head + 7, 3, true},
      {"fill bytes before the marker", Join({kHead, {1, 2, 0xFF, 0xFF, 0xFF}, kEnd}), head + 7, 2,
       true},
      {"restart markers", Join({kHead, {1, 0, 0xFF, 0xD0, 2, 3, 0, 0xFF, 0xD1, 4}, kEnd}),
       head + 12, 4, true},
      {"a comment after the scan",
       Join({kHead, {1, 2}, {0xFF, 0xFE, 0x00, 0x06, 9, 9, 9, 9}, kEnd}), head + 12, 2, true},
      {"a comment after the scan and no end marker",
       Join({kHead, {1, 2}, {0xFF, 0xFE, 0x00, 0x06, 9, 9, 9, 9}}), head + 10, 2, false},
      {"two scans", Join({kHead, {1, 2}, {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00},
                          {3, 4, 5}, kEnd}),
       head + 17, 5, true},
      {"two scans and no end marker",
       Join({kHead, {1, 2}, {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}, {3, 4, 5}}),
       head + 15, 5, false},
      {"an end marker's first byte only", Join({kHead, {1, 2, 3}, {0xFF}}), head + 4, 3, false},
      {"a segment longer than the file", Join({kHead, {1}, {0xFF, 0xFE, 0x40, 0x00, 1}}),
       head + 1, 1, false},
      {"a scan ending in zeros, then a segment longer than the file",
       Join({kHead, {1, 0, 0}, {0xFF, 0xFE, 0x40, 0x00, 1}}), head + 3, 1, false},
      {"arithmetic, a scan ending in zeros, then a segment longer than the file",
       Join({kArithmeticHead, {1, 0, 0}, {0xFF, 0xFE, 0x40, 0x00, 1}}), arithmeticHead + 1, 1,
       false},
      {"two scans, then a segment longer than the file",
       Join({kHead, {1, 2}, {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}, {3, 4, 5},
             {0xFF, 0xC4, 0x40, 0x00}}),
       head + 15, 5, false},
      {"nothing", {}, 0, 0, false},
  };
  // SCOPED_TRACE tags each failing expectation with the case name, since every case runs the same
  // three checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const XpJpegStreamExtent extent = Measure(c.bytes);
    EXPECT_EQ(extent.length, c.length);
    EXPECT_EQ(extent.entropyBytes, c.entropyBytes);
    EXPECT_EQ(extent.ended, c.ended);
  }
}

// Tables, APPn and comment segments before the scan are no data; a stream
// inside a file is measured from its start.
TEST(XpJpegStreamExtent, SegmentsAreNoDataAndAStreamIsMeasuredFromItsStart) {
  const std::vector<uint8_t> stream = CraftJpeg(CraftOptions());
  // The crafted stream ends with the end marker right after its scan, so every byte from the scan
  // data's start up to those last two bytes is data.
  const uint64_t data = stream.size() - kEnd.size() - ScanDataStart(stream);
  const XpJpegStreamExtent whole = Measure(stream);
  EXPECT_EQ(whole.length, stream.size());
  EXPECT_EQ(whole.entropyBytes, data);
  EXPECT_TRUE(whole.ended);
  // Comment segments placed before the scan, sized by the 100000 argument, must leave the data
  // count unchanged.
  const std::vector<uint8_t> commented = CraftCommentsFirst(stream, 100000);
  EXPECT_EQ(Measure(commented).entropyBytes, data);
  // 77 bytes of 0xFF come before the stream and two bytes after it; measured from 77, length
  // covers only the stream, so neither the leading fill nor the trailing bytes are counted.
  const std::vector<uint8_t> inside = Join({std::vector<uint8_t>(77, 0xFF), stream, {1, 2}});
  const XpJpegStreamExtent placed = Measure(inside, 77);
  EXPECT_EQ(placed.length, stream.size());
  EXPECT_EQ(placed.entropyBytes, data);
}

}  // namespace
