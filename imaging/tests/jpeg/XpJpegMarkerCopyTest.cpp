/*
 * Tests that a lossless JPEG run copies the APPn and COM segments of its source, checking three
 * behaviours: where a supplied Exif block is placed, that Photoshop thumbnails are left out under
 * a transform, and that no Adobe segment is added for CMYK. Each test builds a frame, puts chosen
 * segments into it with WithSegments, and passes it through Copied. Copied runs XpJpegLosslessRun
 * between two memory files and returns the output bytes. MarkerSegments then keeps only the APPn
 * and COM segments of the output. Their codes and payloads are compared, in order, with the
 * expected list.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/jpeg/XpJpegLosslessRun.h"
#include "imaging/tests/jpeg/LosslessTestSupport.h"
#include "platform/memory/XpMemoryFile.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

// Marker codes compared against JpegSegment::code; APP0 through APP15 occupy 0xE0 to 0xEF.
constexpr uint8_t kApp0 = 0xE0;
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp14 = 0xEE;
constexpr uint8_t kComment = 0xFE;

// Only these kinds are compared, so frame, table and scan segments never affect a test.
bool IsCopiedKind(uint8_t code) { return (code >= kApp0 && code <= 0xEF) || code == kComment; }

// The APPn and COM segments of a stream, in order.
std::vector<JpegSegment> MarkerSegments(const std::vector<uint8_t>& bytes) {
  std::vector<JpegSegment> kept;
  for (const JpegSegment& segment : JpegSegments(bytes)) {
    if (IsCopiedKind(segment.code)) {
      kept.push_back(segment);
    }
  }
  return kept;
}

// Used to check that a replacement neither duplicates nor drops segments of a kind, whatever their
// order.
int CountOf(const std::vector<JpegSegment>& segments, uint8_t code) {
  int count = 0;
  for (const JpegSegment& segment : segments) {
    count += segment.code == code ? 1 : 0;
  }
  return count;
}

// Gives text such as "225:30 254:9 " (code and payload size) for failure messages.
std::string Describe(const std::vector<JpegSegment>& segments) {
  std::string text;
  for (const JpegSegment& segment : segments) {
    text += std::to_string(segment.code) + ":" + std::to_string(segment.payload.size()) + " ";
  }
  return text;
}

// The checks here use EXPECT rather than ASSERT because gtest's ASSERT macros need a void
// function. A failed open or run is reported, and the bytes written so far are still returned.
std::vector<uint8_t> Copied(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& exif,
                            int32_t code = 0) {
  XpMemoryFile source;
  XpMemoryFile destination;
  EXPECT_EQ(source.Open(kXpOpenReadWrite), kXpOk);
  EXPECT_EQ(source.Write(stream.data(), stream.size(), nullptr), kXpOk);
  EXPECT_EQ(destination.Open(kXpOpenReadWrite), kXpOk);
  XpJpegLosslessRun run;
  run.source = &source;
  run.destination = &destination;
  // An empty block becomes a null pointer, so the run gets no new Exif block and copies the
  // segments as they are.
  run.exif = exif.empty() ? nullptr : exif.data();
  run.exifSize = exif.size();
  // Zero is the untransformed copy. The tests compare it against nonzero codes.
  run.transform = code;
  EXPECT_EQ(run.Run(), kXpOk);
  // Only GetDataSize bytes are taken, i.e. what the run actually wrote.
  const auto* bytes = static_cast<const uint8_t*>(destination.GetBuffer());
  return std::vector<uint8_t>(bytes, bytes + destination.GetDataSize());
}

// Fixture whose SourceSegments order is relied on by index in every test: index 2 is the Exif APP1
// and index 0 the JFIF APP0.
class XpJpegMarkerCopy : public testsupport::HermeticTest {
 protected:
  // APP0 JFIF, an XMP APP1, the Exif APP1, APP2 ICC, APP14 Adobe, a COM.
  static std::vector<JpegSegment> SourceSegments() {
    ExifPicture picture;
    // The Exif APP1 is lifted from a full Exif JPEG, so its payload is exactly what a real file
    // carries.
    const std::vector<JpegSegment> exifOnly = JpegSegments(BuildExifJpeg(picture));
    return {JfifSegment(),  XmpSegment(), *FindSegment(exifOnly, kApp1),
            IccSegment(1, 1, {1, 2, 3, 4, 5}), AdobeSegment(), CommentSegment("a comment")};
  }
};

// The new block follows the JFIF APP0 that leads a file, as JFIF asks, and
// comes first in a file that begins otherwise.
TEST_F(XpJpegMarkerCopy, ANewExifBlockFollowsALeadingJfifAndReplacesOnlyTheOldOne) {
  // all[2].payload doubles as the new block. The output must match it byte for byte wherever it
  // lands.
  const std::vector<JpegSegment> all = SourceSegments();
  // The third segment is the Exif one.
  const std::vector<uint8_t> exif = all[2].payload;
  struct Case {
    const char* name;
    std::vector<JpegSegment> source;
    std::vector<JpegSegment> expected;
  };
  // In "JFIF first" the block moves from third to second place. With XMP first it moves to the
  // front. When Exif already leads, the order is unchanged.
  const std::vector<Case> cases = {
      {"JFIF first", all, {all[0], all[2], all[1], all[3], all[4], all[5]}},
      {"XMP first", {all[1], all[2], all[5]}, {all[2], all[1], all[5]}},
      {"Exif first, then JFIF", {all[2], all[0], all[5]}, {all[2], all[0], all[5]}},
  };
  for (const Case& row : cases) {
    const std::vector<uint8_t> stream =
        WithSegments(BuildSampledFrame(64, 48, Sampling::k422), row.source);
    // Both an untransformed copy and transform 6 must give the same segment layout.
    for (const int32_t code : {0, 6}) {
      SCOPED_TRACE(std::string(row.name) + ", transform " + std::to_string(code));
      const std::vector<uint8_t> output = Copied(stream, exif, code);
      // Guards the parse below against an empty or truncated output.
      ASSERT_GT(output.size(), 16u);
      const std::vector<JpegSegment> copied = MarkerSegments(output);
      // The new block where it belongs, then the others in their order,
      // byte for byte: the XMP APP1 stays.
      ASSERT_EQ(copied.size(), row.expected.size()) << Describe(copied);
      for (size_t index = 0; index < row.expected.size(); ++index) {
        EXPECT_EQ(copied[index].code, row.expected[index].code) << index;
        EXPECT_EQ(copied[index].payload, row.expected[index].payload) << index;
      }
      // Offset 2 is just past the two-byte SOI marker, so no other segment precedes the first
      // copied one.
      EXPECT_EQ(copied[0].offset, 2u);
      // Equal APP1 counts show the old Exif APP1 was replaced, not kept alongside the new one. The
      // XMP APP1 is still counted.
      EXPECT_EQ(CountOf(copied, kApp1), CountOf(row.source, kApp1));
      EXPECT_EQ(CountOf(copied, kApp0), CountOf(row.source, kApp0));
      EXPECT_EQ(CountOf(copied, kApp14), CountOf(row.source, kApp14));
    }
  }
}

TEST_F(XpJpegMarkerCopy, WithoutABlockEverySegmentIsCopiedInOrderAndNoneAdded) {
  const std::vector<JpegSegment> all = SourceSegments();
  // A camera file: Exif first, no JFIF; and the full mix of segments.
  const std::vector<std::vector<JpegSegment>> sources = {
      {all[2], all[3], all[5]},
      all,
  };
  // Greyscale as well as 4:2:2 sampling, so the copy does not depend on the component layout.
  for (const Sampling sampling : {Sampling::k422, Sampling::kGrey}) {
    for (const std::vector<JpegSegment>& segments : sources) {
      SCOPED_TRACE(Describe(segments));
      const std::vector<uint8_t> stream =
          WithSegments(BuildSampledFrame(64, 48, sampling), segments);
      // With no block the output segments must equal the source list exactly, with nothing
      // inserted or reordered.
      const std::vector<JpegSegment> copied = MarkerSegments(Copied(stream, {}));
      ASSERT_EQ(copied.size(), segments.size()) << Describe(copied);
      for (size_t index = 0; index < segments.size(); ++index) {
        EXPECT_EQ(copied[index].code, segments[index].code) << index;
        EXPECT_EQ(copied[index].payload, segments[index].payload) << index;
      }
    }
  }
}

TEST_F(XpJpegMarkerCopy, CmykSourcesGetNoAdobeMarkerOfTheLibrary) {
  const std::vector<uint8_t> frame = BuildFrame(32, 32, FrameModel::kCmyk, 10, 200, 30);
  const std::vector<JpegSegment> segments = SourceSegments();
  // The CMYK source carries no segments of its own, so the new Exif APP1 must be the only marker
  // segment and must sit right after SOI.
  const std::vector<uint8_t> output = Copied(frame, segments[2].payload);
  const std::vector<JpegSegment> copied = MarkerSegments(output);
  ASSERT_EQ(copied.size(), 1u) << Describe(copied);
  EXPECT_EQ(copied[0].code, kApp1);
  EXPECT_EQ(copied[0].offset, 2u);
}

// Photoshop segments of every layout: unchanged by a copy without a
// transform; with one, the thumbnail resources go and every other byte of
// the segment stays, or the segment goes when nothing else is left.
TEST_F(XpJpegMarkerCopy, ATransformLeavesOutOnlyThePhotoshopThumbnails) {
  const PhotoshopResource iptc{0x0404, "abc", {0x1C, 0x02, 0x78, 0x00, 0x01, 'x'}, 0};
  const PhotoshopResource digest{0x0425, "", std::vector<uint8_t>(16, 0x5A), 0};
  const PhotoshopResource odd{0x03ED, "ab", {1, 2, 3}, 0};
  const PhotoshopResource thumbnail{
      0x040C, "", PhotoshopThumbnailData(BuildFrame(16, 8, FrameModel::kRgb, 0, 0, 250)), 0};
  PhotoshopResource oldThumbnail = thumbnail;
  oldThumbnail.id = 0x0409;
  PhotoshopResource unpadded = thumbnail;
  // Makes the data length odd by appending a byte when it is even, e.g. 100 becomes 101, so the
  // thumbnail needs a pad byte.
  if (unpadded.data.size() % 2 == 0) {
    unpadded.data.push_back(7);
  }
  const PhotoshopResource broken{0x0404, "", {1, 2, 3, 4}, 1000};
  const std::vector<uint8_t> trailing = {0, 0, 0};

  struct Case {
    const char* name;
    JpegSegment source;
    // Empty: no segment is left.
    std::vector<uint8_t> transformed;
  };
  std::vector<Case> cases = {
      {"thumbnail between two resources", PhotoshopSegment({iptc, thumbnail, digest}),
       PhotoshopSegment({iptc, digest}).payload},
      {"older thumbnail first, odd sizes behind", PhotoshopSegment({oldThumbnail, odd, iptc}),
       PhotoshopSegment({odd, iptc}).payload},
      {"both thumbnails", PhotoshopSegment({thumbnail, odd, oldThumbnail}),
       PhotoshopSegment({odd}).payload},
      {"nothing but a thumbnail", PhotoshopSegment({thumbnail}), {}},
      {"no thumbnail", PhotoshopSegment({iptc, odd}), PhotoshopSegment({iptc, odd}).payload},
      {"a resource running past the end after the thumbnail",
       PhotoshopSegment({thumbnail, broken}), PhotoshopSegment({broken}).payload},
  };
  // A last thumbnail of odd size without its pad byte.
  Case last{"an odd last thumbnail without its pad byte", PhotoshopSegment({iptc, unpadded}),
            PhotoshopSegment({iptc}).payload};
  // Drops the final payload byte, the pad of the odd last thumbnail, so the segment ends without
  // it.
  last.source.payload.pop_back();
  cases.push_back(last);
  // Bytes behind the last resource that make none.
  Case behind{"bytes behind the resources", PhotoshopSegment({thumbnail, iptc}),
              PhotoshopSegment({iptc}).payload};
  // The same three trailing bytes go into source and expected, so they must survive the removal of
  // the thumbnail untouched.
  behind.source.payload.insert(behind.source.payload.end(), trailing.begin(), trailing.end());
  behind.transformed.insert(behind.transformed.end(), trailing.begin(), trailing.end());
  cases.push_back(behind);

  for (const Case& row : cases) {
    // The Photoshop segment sits at index 1 between a JFIF and a COM. Neighbours on both sides
    // show that nothing around it moves.
    const std::vector<JpegSegment> segments = {JfifSegment(), row.source,
                                               CommentSegment("after")};
    const std::vector<uint8_t> stream =
        WithSegments(BuildSampledFrame(64, 48, Sampling::k422), segments);
    // Code 0 expects the segment unchanged. Codes 1 and 5 expect the stripped payload.
    for (const int32_t code : {0, 1, 5}) {
      SCOPED_TRACE(std::string(row.name) + ", transform " + std::to_string(code));
      std::vector<JpegSegment> expected = segments;
      // An empty transformed payload means the whole Photoshop segment is gone, leaving only JFIF
      // and COM.
      if (code != 0 && row.transformed.empty()) {
        expected.erase(expected.begin() + 1);
      } else if (code != 0) {
        expected[1].payload = row.transformed;
      }
      const std::vector<JpegSegment> copied = MarkerSegments(Copied(stream, {}, code));
      ASSERT_EQ(copied.size(), expected.size()) << Describe(copied);
      for (size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(copied[index].code, expected[index].code) << index;
        EXPECT_EQ(copied[index].payload, expected[index].payload) << index;
      }
    }
  }
}

}  // namespace
