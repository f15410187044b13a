/*
 * Tests of XpImageIoJpeg::TransformLossless, which turns or flips a JPEG's coded data into a new
 * file and rewrites its Exif block to match. Each test places a built source in the "in"
 * directory, transforms it into "out/turned.jpg", then decodes the output and parses its APP1 Exif
 * block. The checks cover pixels, pixel-dimension tags, orientation, the thumbnail, segment order
 * and the result code. On refusal or failure, the source must be byte-for-byte unchanged and "out"
 * must stay empty. A test that transforms more than once removes the target first, because an
 * existing destination is refused.
 */
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "imaging/tests/jpeg/JpegBuilder.h"
#include "imaging/tests/jpeg/LosslessTestSupport.h"
#include "platform/result/XpResultTranslation.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

using testsupport::Fault;
using testsupport::SysCall;

constexpr uint16_t kTagOrientation = 274;
constexpr uint16_t kTagPixelX = 40962;
constexpr uint16_t kTagPixelY = 40963;
constexpr uint16_t kTagImageDescription = 270;
constexpr uint16_t kTagMake = 271;
constexpr uint16_t kTagMakerNote = 37500;
constexpr uint16_t kTagDateTimeOriginal = 36867;
constexpr uint16_t kTagUserComment = 37510;
constexpr uint8_t kApp1 = 0xE1;
// A source payload that fits one segment with a tiny thumbnail, and would
// not with a 160 x 120 one.
constexpr size_t kOverfullPayload = 65000;
// The overfull cases use a 16 x 12 thumbnail, so the source block fits one segment before the
// transform.
constexpr int32_t kTinyThumbnailWidth = 16;
constexpr int32_t kTinyThumbnailHeight = 12;

// The loose thresholds allow for lossy decoding; the built pictures carry a red 16 x 16 square at
// their top-left corner.
bool IsRed(const uint8_t* rgb) { return rgb[0] > 200 && rgb[1] < 70 && rgb[2] < 70; }

// These are the transform codes that the tests treat as exchanging width and height; every other
// code keeps them.
bool Swaps(int32_t code) { return code == 3 || code == 4 || code == 5 || code == 7; }

// PixelXDimension or PixelYDimension, SHORT or LONG.
uint32_t PixelDimension(const XpTiffTagIFD& exif, uint16_t tag) {
  const XpTiffTagDataBase* value = exif.FindTag(tag, false);
  if (value == nullptr) {
    return 0;
  }
  // Type 3 is the TIFF SHORT type. Any other type is read as LONG, and a missing tag gives 0 so
  // the caller can compare it with an expected size.
  return value->GetType() == 3 ? exif.GetShort(tag) : exif.GetLong(tag);
}

class XpImageIoJpegTransform : public testsupport::HermeticTest {
 protected:
  // Source and target sit in separate directories, so ExpectNoOutput can inspect "out" without the
  // source appearing there.
  std::filesystem::path Source() { return Dir("in") / "source.jpg"; }
  std::filesystem::path Target() { return Dir("out") / "turned.jpg"; }

  // The bytes are returned so a test can later check that the source was left unchanged.
  std::vector<uint8_t> PlaceSource(const std::vector<uint8_t>& bytes) {
    WriteBytes(Source(), bytes);
    return bytes;
  }

  XpResult Transform(int32_t code, bool applyOrientation) {
    return io_.TransformLossless(PathText(Source()), PathText(Target()), code, applyOrientation);
  }

  // Gives null when the output has no APP1 segment, and the tests assert against that.
  std::unique_ptr<XpTiffTagManager> TargetTags() {
    const auto exif = FindSegment(JpegSegments(ReadBytes(Target())), kApp1);
    return exif ? ParseExifPayload(exif->payload) : nullptr;
  }

  void ExpectNoOutput() {
    // The empty allow-list means "out" must hold no names at all: neither the target nor a
    // leftover temporary file.
    EXPECT_EQ(OtherNamesIn(Dir("out"), {}), std::vector<std::string>());
  }

  XpImageIoJpeg io_;
  testsupport::FaultInjection faults_;
};

TEST_F(XpImageIoJpegTransform, PartialIMCUsAreRefusedForEveryTransform) {
  struct Case {
    Sampling sampling;
    int32_t width;
    int32_t height;
    int32_t code;
    XpResult expected;
  };
  // With 4:2:0 sampling an MCU is 16 x 16, so a height of 47 (2 x 16 + 15) leaves a partial row
  // and is refused even for code 1; 48 is exactly 3 rows and passes. With 4:4:4 an MCU is 8 x 8,
  // so 44 is refused and 40 passes.
  const Case cases[] = {
      {Sampling::k420, 64, 47, 5, 0x8605}, {Sampling::k420, 64, 47, 1, 0x8605},
      {Sampling::k420, 64, 48, 5, kXpOk},  {Sampling::k444, 64, 44, 2, 0x8605},
      {Sampling::k444, 64, 40, 2, kXpOk},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height) + " code " +
                 std::to_string(row.code));
    // The previous row's output is cleared, since an existing destination would be refused.
    std::filesystem::remove(Target());
    ExifPicture picture;
    picture.sampling = row.sampling;
    picture.width = row.width;
    picture.height = row.height;
    const std::vector<uint8_t> original = PlaceSource(BuildExifJpeg(picture));
    EXPECT_EQ(Transform(row.code, false), row.expected);
    // The source must be unchanged whether the transform succeeded or not.
    EXPECT_EQ(ReadBytes(Source()), original);
    if (row.expected != kXpOk) {
      ExpectNoOutput();
      continue;
    }
    const bool swap = Swaps(row.code);
    const DecodedJpeg decoded = DecodeJpeg(ReadBytes(Target()));
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, swap ? row.height : row.width);
    EXPECT_EQ(decoded.height, swap ? row.width : row.height);
    const auto tags = TargetTags();
    ASSERT_NE(tags, nullptr);
    // Kept as SHORT unless swapped, which writes LONG.
    const XpTiffTagIFD& exif = *tags->GetExifIFD();
    EXPECT_EQ(swap ? exif.GetLong(kTagPixelX) : exif.GetShort(kTagPixelX),
              static_cast<uint32_t>(decoded.width));
    EXPECT_EQ(swap ? exif.GetLong(kTagPixelY) : exif.GetShort(kTagPixelY),
              static_cast<uint32_t>(decoded.height));
  }
}

TEST_F(XpImageIoJpegTransform, OrientationIsUndoneBeforeTheTransform) {
  const int32_t width = 64;
  const int32_t height = 48;
  // Every orientation 1 to 8 is crossed with every code 0 to 7; the source is written once per
  // orientation and reused for all eight codes.
  for (int32_t o = 1; o <= 8; ++o) {
    ExifPicture picture;
    picture.orientation = static_cast<uint16_t>(o);
    PlaceSource(BuildExifJpeg(picture));
    for (int32_t t = 0; t <= 7; ++t) {
      SCOPED_TRACE("o " + std::to_string(o) + " t " + std::to_string(t));
      std::filesystem::remove(Target());
      ASSERT_EQ(Transform(t, true), kXpOk);
      // Upright first, then t: where the red top-left corner goes.
      const int32_t upright = UprightCodeOf(o);
      const Placement first = TransformPlacement(upright, 0, 0, width, height);
      // The second step works on the upright size: when the upright code swaps, a 64 x 48 picture
      // becomes 48 x 64.
      const int32_t uprightWidth = Swaps(upright) ? height : width;
      const int32_t uprightHeight = Swaps(upright) ? width : height;
      const Placement corner =
          TransformPlacement(t, first.x, first.y, uprightWidth, uprightHeight);
      // Two swaps cancel each other, so the output is swapped only when exactly one of the two
      // steps swaps.
      const bool swapped = Swaps(upright) != Swaps(t);

      const DecodedJpeg decoded = DecodeJpeg(ReadBytes(Target()));
      ASSERT_TRUE(decoded.ok);
      ASSERT_EQ(decoded.width, swapped ? height : width);
      // A pixel 4 in from the corner, inside the red 16 x 16 square.
      const int32_t x = corner.x == 0 ? 4 : decoded.width - 5;
      const int32_t y = corner.y == 0 ? 4 : decoded.height - 5;
      EXPECT_TRUE(IsRed(decoded.Pixel(x, y)));

      const auto tags = TargetTags();
      ASSERT_NE(tags, nullptr);
      // The pixels are now upright, so the written orientation is reset to 1.
      EXPECT_EQ(tags->GetIFD(0)->GetShort(kTagOrientation), 1);
      // Stored as SHORT in the source, LONG (and swapped) when turned.
      EXPECT_EQ(tags->GetExifIFD()->GetLong(kTagPixelX), swapped ? 48u : 0u);
      EXPECT_EQ(tags->GetExifIFD()->GetShort(kTagPixelX), swapped ? 0 : 64);
      EXPECT_EQ(tags->GetExifIFD()->GetLong(kTagPixelY), swapped ? 64u : 0u);
    }
  }
}

TEST_F(XpImageIoJpegTransform, WithoutTheFlagTheOrientationIsKept) {
  ExifPicture picture;
  picture.orientation = 6;
  PlaceSource(BuildExifJpeg(picture));
  // Without the flag, orientation 6 is ignored for the pixels. Code 2 keeps the width at 64 and
  // moves the red corner to the bottom-left.
  ASSERT_EQ(Transform(2, false), kXpOk);
  const auto tags = TargetTags();
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(tags->GetIFD(0)->GetShort(kTagOrientation), 6);
  const DecodedJpeg decoded = DecodeJpeg(ReadBytes(Target()));
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.width, 64);
  EXPECT_TRUE(IsRed(decoded.Pixel(4, decoded.height - 5)));
}

TEST_F(XpImageIoJpegTransform, AnExistingDestinationIsNeverTouched) {
  PlaceSource(BuildExifJpeg(ExifPicture()));
  WriteBytes(Target(), {1, 2, 3});
  // The pre-existing three bytes must survive, and no temporary file may be left beside them.
  EXPECT_EQ(Transform(5, false), 0x810Au);
  EXPECT_EQ(ReadBytes(Target()), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(OtherNamesIn(Dir("out"), {"turned.jpg"}), std::vector<std::string>());

  std::filesystem::remove(Target());
  // A directory at the target path is refused in the same way and stays empty.
  std::filesystem::create_directory(Target());
  EXPECT_EQ(Transform(5, false), 0x810Au);
  EXPECT_TRUE(std::filesystem::is_empty(Target()));
  EXPECT_EQ(OtherNamesIn(Dir("out"), {"turned.jpg"}), std::vector<std::string>());
}

TEST_F(XpImageIoJpegTransform, TheThumbnailIsTurnedWithThePicture) {
  ExifPicture picture;
  picture.thumbnail = true;
  PlaceSource(BuildExifJpeg(picture));
  ASSERT_EQ(Transform(5, false), kXpOk);
  const std::vector<uint8_t> bytes = ReadBytes(Target());
  const auto exif = FindSegment(JpegSegments(bytes), kApp1);
  ASSERT_TRUE(exif.has_value());
  const auto tags = ParseExifPayload(exif->payload);
  ASSERT_NE(tags, nullptr);
  ASSERT_NE(tags->GetIFD(1), nullptr);
  // Tags 513 and 514 give the thumbnail stream's offset and length, counted from the TIFF header.
  const uint32_t offset = tags->GetIFD(1)->GetLong(513);
  const uint32_t length = tags->GetIFD(1)->GetLong(514);
  EXPECT_EQ(tags->GetIFD(1)->GetShort(kTagOrientation), 1);
  // The 6 skips the Exif identifier that precedes the TIFF header in the APP1 payload.
  ASSERT_LE(6u + offset + length, exif->payload.size());
  const std::vector<uint8_t> stream(exif->payload.begin() + 6 + offset,
                                    exif->payload.begin() + 6 + offset + length);
  const DecodedJpeg thumbnail = DecodeJpeg(stream);
  ASSERT_TRUE(thumbnail.ok);
  // The thumbnail keeps its 160 x 120 box after a swapping turn, which is why the turned picture
  // is fitted between bars.
  EXPECT_EQ(thumbnail.width, 160);
  EXPECT_EQ(thumbnail.height, 120);
  // Blue left, yellow right, turned a quarter clockwise: blue on top,
  // yellow below, fitted between black bars.
  const uint8_t* top = thumbnail.Pixel(80, 10);
  const uint8_t* bottom = thumbnail.Pixel(80, 110);
  // Column 3 falls inside a black bar beside the fitted picture.
  const uint8_t* side = thumbnail.Pixel(3, 60);
  EXPECT_GT(top[2], 180);
  EXPECT_LT(top[0], 80);
  EXPECT_GT(bottom[0], 180);
  EXPECT_GT(bottom[1], 180);
  EXPECT_LT(bottom[2], 80);
  EXPECT_LT(side[0] + side[1] + side[2], 40);

  std::filesystem::remove(Target());
  // A source without a thumbnail must not gain an IFD1.
  PlaceSource(BuildExifJpeg(ExifPicture()));
  ASSERT_EQ(Transform(5, false), kXpOk);
  const auto without = TargetTags();
  ASSERT_NE(without, nullptr);
  EXPECT_EQ(without->GetIFD(1), nullptr);
}

TEST_F(XpImageIoJpegTransform, XmpAndEveryOtherSegmentStayInTheirOrder) {
  ExifPicture picture;
  picture.before = {JfifSegment(), XmpSegment()};
  picture.after = {IccSegment(1, 1, {9, 8, 7}), XmpSegment(), CommentSegment("kept")};
  PlaceSource(BuildExifJpeg(picture));
  for (const bool applyOrientation : {false, true}) {
    SCOPED_TRACE(applyOrientation);
    std::filesystem::remove(Target());
    ASSERT_EQ(Transform(5, applyOrientation), kXpOk);
    const std::vector<uint8_t> bytes = ReadBytes(Target());
    std::vector<JpegSegment> markers;
    for (const JpegSegment& segment : JpegSegments(bytes)) {
      // Only APPn (0xE0 to 0xEF) and COM (0xFE) segments are compared, because the frame and scan
      // segments change with the transform.
      if ((segment.code >= 0xE0 && segment.code <= 0xEF) || segment.code == 0xFE) {
        markers.push_back(segment);
      }
    }
    // The JFIF APP0 first, the new Exif block behind it, then the others
    // as they were.
    const std::vector<JpegSegment> expected = {picture.before[0], picture.before[1],
                                               picture.after[0], picture.after[1],
                                               picture.after[2]};
    // One marker more than before: the rebuilt Exif block.
    ASSERT_EQ(markers.size(), expected.size() + 1);
    // Offset 2 places the JFIF segment immediately after the start-of-image marker.
    EXPECT_EQ(markers[0].offset, 2u);
    EXPECT_NE(ParseExifPayload(markers[1].payload), nullptr);
    for (size_t index = 0; index < expected.size(); ++index) {
      // Position 1 holds the new Exif block, so every expected entry after the first moves up one
      // place. For example, index 2 is found at position 3.
      const size_t at = index == 0 ? 0 : index + 1;
      EXPECT_EQ(markers[at].code, expected[index].code) << index;
      EXPECT_EQ(markers[at].payload, expected[index].payload) << index;
    }
  }
}

TEST_F(XpImageIoJpegTransform, FailuresLeaveNeitherFile) {
  struct Case {
    const char* name;
    size_t cutFromSource;
    std::function<void()> fault;
    XpResult expected;
  };
  const std::string out = Dir("out").string();
  const std::vector<Case> cases = {
      {"source cut inside the scan", 200, [] {}, 0x8602},
      {"destination made meanwhile", 0,
       [&] { faults_.Add(Fault(SysCall::kRename, out).Errno(EEXIST)); }, 0x810A},
      {"disk full in the temporary file", 0,
       [&] { faults_.Add(Fault(SysCall::kWrite, out).Errno(ENOSPC).AfterBytes(1000)); }, 0x8109},
      {"temporary file not flushed", 0,
       [&] { faults_.Add(Fault(SysCall::kFsync, out).Errno(EIO)); }, XpResultFromErrno(EIO)},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> bytes = BuildExifJpeg(ExifPicture());
    // A cut of 0 leaves the source whole, so that row's failure comes only from its injected
    // fault.
    bytes.resize(bytes.size() - row.cutFromSource);
    PlaceSource(bytes);
    // Faults are limited to system calls on "out", so the source is still read normally.
    row.fault();
    EXPECT_EQ(Transform(6, false), row.expected);
    // Faults are cleared before the checks and the next row, so those start free of any injected
    // failure.
    faults_.Clear();
    EXPECT_EQ(ReadBytes(Source()), bytes);
    ExpectNoOutput();
  }
}

// A block too big for one segment once rebuilt still describes the new
// pixels: the maker note, then the thumbnail give way, and the old block
// with its old thumbnail and sizes is never copied. The other segments
// stay in their order.
TEST_F(XpImageIoJpegTransform, AnOverfullBlockStillDescribesTheNewPixels) {
  // Each row builds a source whose Exif payload nearly fills a segment. It then checks what the
  // rebuilt block keeps and what it drops.
  struct Case {
    const char* name;
    // A UserComment (else ImageDescription) pads the source's payload to
    // this size; 0: no padding.
    bool userComment;
    size_t payloadSize;
    bool thumbnail;
    uint16_t orientation;
    int32_t code;
    bool applyOrientation;
    // The code the pixels went through.
    int32_t applied;
    bool keepsThumbnail;
  };
  const Case cases[] = {
      {"user comment, tiny thumbnail, turned a quarter", true, kOverfullPayload, true, 0, 5,
       false, 5, false},
      {"user comment, tiny thumbnail, transposed", true, kOverfullPayload, true, 0, 3, false, 3,
       false},
      {"user comment, tiny thumbnail, turned upright", true, kOverfullPayload, true, 6, 0, true,
       5, false},
      {"description the date overflows, flipped", false, 65520, false, 0, 2, false, 2, false},
      {"room to spare, tiny thumbnail, turned a quarter", false, 0, true, 0, 5, false, 5, true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ExifPicture picture;
    picture.padWithUserComment = row.userComment;
    picture.exifPayloadSize = row.payloadSize;
    picture.thumbnail = row.thumbnail;
    picture.thumbnailWidth = kTinyThumbnailWidth;
    picture.thumbnailHeight = kTinyThumbnailHeight;
    picture.orientation = row.orientation;
    picture.after = {IccSegment(1, 1, {4, 5, 6}), CommentSegment("camera")};
    const std::vector<uint8_t> original = PlaceSource(BuildExifJpeg(picture));
    const auto oldBlock = FindSegment(JpegSegments(original), kApp1);
    ASSERT_TRUE(oldBlock.has_value());
    // Values are padded to even sizes: the payload may miss by one.
    if (row.payloadSize != 0) {
      // Even-size padding of values lets the built payload differ from the requested size by one
      // either way.
      ASSERT_LE(oldBlock->payload.size(), row.payloadSize + 1);
      ASSERT_GE(oldBlock->payload.size() + 1, row.payloadSize);
    }

    std::filesystem::remove(Target());
    ASSERT_EQ(Transform(row.code, row.applyOrientation), kXpOk);
    std::vector<JpegSegment> markers;
    for (const JpegSegment& segment : JpegSegments(ReadBytes(Target()))) {
      if ((segment.code >= 0xE0 && segment.code <= 0xEF) || segment.code == 0xFE) {
        markers.push_back(segment);
      }
    }
    // No JFIF segment is built here, so the expected markers are the new Exif block, the ICC
    // segment and the comment.
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0].code, kApp1);
    EXPECT_EQ(markers[0].offset, 2u);
    // The old block, with its old sizes, must not be copied through unchanged.
    EXPECT_NE(markers[0].payload, oldBlock->payload);
    EXPECT_EQ(markers[1].payload, picture.after[0].payload);
    EXPECT_EQ(markers[2].payload, picture.after[1].payload);

    const std::vector<uint8_t>& payload = markers[0].payload;
    const auto tags = ParseExifPayload(payload);
    ASSERT_NE(tags, nullptr);
    ASSERT_NE(tags->GetExifIFD(), nullptr);
    // The expected string of 5 bytes includes the value's terminating zero; the date's 20 bytes do
    // the same.
    EXPECT_EQ(ValueBytes(*tags->GetIFD(0), kTagMake), std::string("KAVO", 5));
    EXPECT_EQ(ValueBytes(*tags->GetExifIFD(), kTagDateTimeOriginal),
              std::string("2020:01:02 03:04:05", 20));
    // What padded the block stays: the maker note gave way, and the
    // thumbnail where it had to.
    if (row.payloadSize != 0) {
      EXPECT_TRUE(row.userComment ? tags->GetExifIFD()->HasTag(kTagUserComment)
                                  : tags->GetIFD(0)->HasTag(kTagImageDescription));
    }
    // The maker note is dropped exactly in the padded rows and kept when there is room to spare.
    EXPECT_EQ(tags->GetExifIFD()->HasTag(kTagMakerNote), row.payloadSize == 0);
    const bool swaps = Swaps(row.applied);
    // The source is 64 x 48, so the dimensions follow the code actually applied. In the upright
    // row, orientation 6 applies code 5 even though code 0 was asked.
    EXPECT_EQ(PixelDimension(*tags->GetExifIFD(), kTagPixelX), swaps ? 48u : 64u);
    EXPECT_EQ(PixelDimension(*tags->GetExifIFD(), kTagPixelY), swaps ? 64u : 48u);
    const XpTiffTagIFD* ifd1 = tags->GetIFD(1);
    // Only the row with room to spare keeps a thumbnail; in the padded rows it gives way.
    EXPECT_EQ(ifd1 != nullptr, row.keepsThumbnail);
    if (ifd1 == nullptr) {
      continue;
    }
    // A thumbnail kept shows the new pixels: the halves, blue left and
    // yellow right, now above one another, fitted between black bars.
    const uint32_t offset = ifd1->GetLong(513);
    const uint32_t length = ifd1->GetLong(514);
    ASSERT_LE(6u + offset + length, payload.size());
    const DecodedJpeg thumbnail = DecodeJpeg(std::vector<uint8_t>(
        payload.begin() + 6 + offset, payload.begin() + 6 + offset + length));
    ASSERT_TRUE(thumbnail.ok);
    // The one row that keeps its thumbnail uses code 5, so the thumbnail must show a swapped
    // picture.
    EXPECT_TRUE(swaps);
    EXPECT_EQ(thumbnail.width, 160);
    EXPECT_EQ(thumbnail.height, 120);
    // Stops before sampling pixels at positions a thumbnail of the wrong size might not have.
    if (thumbnail.width != 160 || thumbnail.height != 120) {
      continue;
    }
    const uint8_t* side = thumbnail.Pixel(3, 60);
    const uint8_t* top = thumbnail.Pixel(80, 10);
    EXPECT_LT(side[0] + side[1] + side[2], 40);
    EXPECT_GT(top[2], 180);
    EXPECT_LT(top[0], 80);
  }
}

}  // namespace
