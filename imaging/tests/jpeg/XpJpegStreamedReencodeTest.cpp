// The streamed re-encode writes what the whole-pixmap write makes of the
// decoded picture, while it holds no pixmap beyond a reduced decode for the
// thumbnail.

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/geometry/XpFitSize.h"
#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/pixmap/XpPixmapAllocationHook.h"
#include "imaging/pixmap/XpPixmapTypes.h"
#include "imaging/pixmap/XpReaderPixelLimit.h"
#include "imaging/tests/jpeg/JpegBuilder.h"
#include "imaging/tests/jpeg/JpegTestSupport.h"
#include "imaging/tags/XpTiffTagIds.h"
#include "platform/fs/XpFile.h"
#include "platform/memory/XpMemoryFile.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

// Marker byte of the APP1 segment, which FindSegment looks up to reach the Exif block of a written
// file.
constexpr uint8_t kApp1 = 0xE1;
constexpr uint16_t kTagDateTime = 306;
// IFD1 tags giving the thumbnail JPEG's offset and byte count; the offset counts from the TIFF
// block, so ThumbnailOf adds kExifHeadSize to reach it inside the APP1 payload.
constexpr uint16_t kTagJpegOffset = 513;
constexpr uint16_t kTagJpegLength = 514;
// "Exif" and two zeros before the TIFF block.
constexpr size_t kExifHeadSize = 6;
// Quality the sources are encoded at with libjpeg before the writer under test reads them.
constexpr int32_t kSourceQuality = 85;
constexpr uint8_t kMarkerStart = 0xFF;
constexpr uint8_t kSof0 = 0xC0;
constexpr uint8_t kSof2 = 0xC2;
// After the SOF marker: length (2), precision (1), height (2), width (2).
constexpr size_t kSofHeightOffset = 5;
constexpr size_t kSofWidthOffset = 7;
// A reduced thumbnail source stays this close to the full one, per channel
// on average.
constexpr double kThumbnailTolerance = 3.0;

// Chroma layouts of the sources; kGrey encodes a single component and skips SetSampling.
enum class Sampling { k444, k422, k420, kGrey };

// libjpeg's sampling factors of the luma component (chroma 1 x 1).
void SetSampling(jpeg_compress_struct& info, Sampling sampling) {
  // k444 gives 1 x 1, k422 gives 2 x 1 and k420 gives 2 x 2, so chroma is subsampled by those
  // factors against luma.
  const int horizontal = sampling == Sampling::k444 ? 1 : 2;
  const int vertical = sampling == Sampling::k420 ? 2 : 1;
  info.comp_info[0].h_samp_factor = horizontal;
  info.comp_info[0].v_samp_factor = vertical;
}

// The BGR pixmap as a JPEG stream without APP markers.
std::vector<uint8_t> EncodeSource(const XpPixmapBase& pixmap, Sampling sampling, bool progressive) {
  const bool grey = sampling == Sampling::kGrey;
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* output = nullptr;
  unsigned long outputSize = 0;
  jpeg_mem_dest(&info, &output, &outputSize);
  info.image_width = static_cast<JDIMENSION>(pixmap.width);
  info.image_height = static_cast<JDIMENSION>(pixmap.height);
  info.input_components = grey ? 1 : 3;
  // JCS_EXT_BGR lets libjpeg-turbo take the pixmap's BGR rows as they are, with no swap to RGB.
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  // jpeg_set_defaults sets every compression parameter to its default, so the JFIF, quality,
  // sampling and progression settings must come after it.
  jpeg_set_defaults(&info);
  // Leaving out the JFIF header keeps the stream free of APP markers, so BuildSource alone decides
  // which APP segments the source carries.
  info.write_JFIF_header = FALSE;
  jpeg_set_quality(&info, kSourceQuality, TRUE);
  if (!grey) {
    SetSampling(info, sampling);
  }
  if (progressive) {
    jpeg_simple_progression(&info);
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> greyRow(static_cast<size_t>(pixmap.width));
  for (int32_t y = 0; y < pixmap.height; ++y) {
    JSAMPROW line = const_cast<JSAMPROW>(pixmap.GetPlane(0)->Row(y));
    if (grey) {
      for (int32_t x = 0; x < pixmap.width; ++x) {
        // The grey source takes the middle byte of each BGR pixel, its green value.
        greyRow[x] = line[x * 3 + 1];
      }
      line = greyRow.data();
    }
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // jpeg_mem_dest allocates its buffer with malloc, so the bytes are copied out and the buffer is
  // released with free.
  std::vector<uint8_t> stream(output, output + outputSize);
  std::free(output);
  return stream;
}

// Writes the value high byte first, as JPEG headers store it: 16400 becomes 0x40, 0x10.
void PutBigEndian16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes.at(at) = static_cast<uint8_t>(value >> 8);
  bytes.at(at + 1) = static_cast<uint8_t>(value);
}

// The stream with its frame header declaring width x height; the scan's
// data runs out long before such a picture ends.
std::vector<uint8_t> Declaring(std::vector<uint8_t> bytes, uint16_t width, uint16_t height) {
  // Only the first baseline or progressive frame header is patched; a stream with neither keeps
  // its bytes and fails the test.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == kMarkerStart && (bytes[i + 1] == kSof0 || bytes[i + 1] == kSof2)) {
      PutBigEndian16(bytes, i + kSofHeightOffset, height);
      PutBigEndian16(bytes, i + kSofWidthOffset, width);
      return bytes;
    }
  }
  ADD_FAILURE() << "no frame header";
  return bytes;
}

// A whole grey picture of side x side (a multiple of 16) of level 128: every
// block codes the same, so the scan is a 16 x 16 one's (four blocks in
// three bytes) repeated for each 16 x 16 tile.
std::vector<uint8_t> WholeGreyFrame(uint16_t side) {
  // For side 16400 this gives 16400 / 16 = 1025 tiles per side, 1,050,625 tiles and 3,151,875
  // bytes of scan, built without ever encoding the large picture.
  constexpr int32_t kTile = 16;
  constexpr size_t kTileScanBytes = 3;
  const std::vector<uint8_t> tile = BuildFrame(kTile, kTile, FrameModel::kGrey, 128, 128, 128);
  const size_t start = ScanDataStart(tile);
  // The tile's scan ends with its end-of-image marker.
  if (start + kTileScanBytes + 2 != tile.size()) {
    ADD_FAILURE() << "the tile's scan is not " << kTileScanBytes << " bytes";
    return {};
  }
  const auto scan = tile.begin() + static_cast<std::ptrdiff_t>(start);
  // The tile's header up to its scan data, with the frame declaring side x side instead of 16 x
  // 16.
  std::vector<uint8_t> bytes = Declaring(std::vector<uint8_t>(tile.begin(), scan), side, side);
  const size_t perSide = side / kTile;
  const size_t tiles = perSide * perSide;
  bytes.reserve(bytes.size() + tiles * kTileScanBytes + 2);
  for (size_t index = 0; index < tiles; ++index) {
    bytes.insert(bytes.end(), scan, scan + kTileScanBytes);
  }
  // The tile's last two bytes, its end marker, close the repeated scan.
  bytes.insert(bytes.end(), tile.end() - 2, tile.end());
  return bytes;
}

// Empty when the file has no APP1 segment.
std::vector<uint8_t> App1Payload(const std::vector<uint8_t>& file) {
  const std::optional<JpegSegment> app1 = FindSegment(JpegSegments(file), kApp1);
  return app1 ? app1->payload : std::vector<uint8_t>();
}

// The file without its APP1 segment.
std::vector<uint8_t> WithoutApp1(const std::vector<uint8_t>& file) {
  const std::optional<JpegSegment> app1 = FindSegment(JpegSegments(file), kApp1);
  if (!app1) {
    return file;
  }
  // The segment's payload follows its marker and length.
  const size_t start = app1->offset;
  // Four bytes are the marker and the two-byte length: an APP1 at offset 2 with a 100-byte payload
  // spans bytes 2 to 105.
  const size_t end = start + 4 + app1->payload.size();
  std::vector<uint8_t> rest(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(start));
  rest.insert(rest.end(), file.begin() + static_cast<std::ptrdiff_t>(end), file.end());
  return rest;
}

// Empty when there is no Exif block or no IFD0, which makes TakeDateOf fail.
std::string DateTimeOf(const std::vector<uint8_t>& file) {
  const auto tags = ParseExifPayload(App1Payload(file));
  return tags && tags->GetIFD(0) != nullptr ? ValueBytes(*tags->GetIFD(0), kTagDateTime) : "";
}

// Both writes stamp the time of writing: the earlier file takes the later
// one's, which has the same length.
void TakeDateOf(const std::vector<uint8_t>& from, std::vector<uint8_t>& file) {
  const std::string wanted = DateTimeOf(from);
  const std::string stamped = DateTimeOf(file);
  // Equal lengths keep every other offset in the file unchanged after the swap; an empty stamp
  // would be found at every position, and the loop below would never advance.
  ASSERT_EQ(wanted.size(), stamped.size());
  ASSERT_FALSE(stamped.empty());
  for (auto at = std::search(file.begin(), file.end(), stamped.begin(), stamped.end());
       at != file.end(); at = std::search(at, file.end(), stamped.begin(), stamped.end())) {
    // Continuing the search after the copied text replaces every occurrence without matching the
    // same place again.
    at = std::copy(wanted.begin(), wanted.end(), at);
  }
}

// The embedded thumbnail's JPEG of a written file.
std::vector<uint8_t> ThumbnailOf(const std::vector<uint8_t>& file) {
  const std::vector<uint8_t> payload = App1Payload(file);
  const auto tags = ParseExifPayload(payload);
  if (!tags || tags->GetIFD(1) == nullptr) {
    return {};
  }
  const uint32_t start = tags->GetIFD(1)->GetLong(kTagJpegOffset);
  const uint32_t length = tags->GetIFD(1)->GetLong(kTagJpegLength);
  // The tag's offset counts from the TIFF block, which follows the six-byte Exif head in the
  // payload.
  const size_t at = kExifHeadSize + start;
  // An offset or length reaching past the payload gives an empty thumbnail, which the tests treat
  // as missing.
  if (at + length > payload.size()) {
    return {};
  }
  return std::vector<uint8_t>(payload.begin() + static_cast<std::ptrdiff_t>(at),
                              payload.begin() + static_cast<std::ptrdiff_t>(at + length));
}

// Mean absolute difference per byte of the two RGB buffers, for example 3.0 when every channel is
// off by 3; callers first check that width and height match.
double MeanDifference(const DecodedJpeg& a, const DecodedJpeg& b) {
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    sum += std::abs(int32_t{a.rgb[i]} - int32_t{b.rgb[i]});
  }
  return a.rgb.empty() ? 0 : sum / static_cast<double>(a.rgb.size());
}

// Both paths share writer_, so the whole-pixmap write and the streamed re-encode use the same
// writer settings and name.
class XpJpegStreamedReencode : public testsupport::HermeticTest {
 protected:
  // The source in a file of its own.
  std::filesystem::path Source(const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = Dir("in") / "source.jpg";
    WriteBytes(path, bytes);
    return path;
  }

  // What the whole-pixmap path makes of the source: the tags and the
  // picture read, then written.
  std::vector<uint8_t> WrittenFromPixmap(const std::filesystem::path& source) {
    XpImageIoJpeg reader;
    // Tags and pixels are read separately, as the streamed path below also reads the tags on their
    // own.
    const XpSharedPtr<XpTiffTagManager> tags = reader.ReadTagsFromPath(PathText(source));
    const std::unique_ptr<XpPixmapBase> pixmap(
        reader.ReadPixmapFromPath(PathText(source), 1, nullptr, false, false));
    EXPECT_NE(pixmap, nullptr);
    const std::filesystem::path target = Dir("out") / "whole.jpg";
    EXPECT_EQ(writer_.WriteToPath(pixmap.get(), tags, PathText(target), nullptr, XpRect(), false,
                                  false),
              kXpOk);
    return ReadBytes(target);
  }

  // The streamed path: the source stays an open file, passed with its stream starting at offset 0,
  // and only the tags are read ahead.
  XpResult Reencode(const std::filesystem::path& source, const std::filesystem::path& target) {
    XpImageIoJpeg reader;
    const XpSharedPtr<XpTiffTagManager> tags = reader.ReadTagsFromPath(PathText(source));
    XpFile file;
    EXPECT_EQ(file.OpenPath(PathText(source), kXpOpenRead), kXpOk);
    return writer_.ReencodeToPath(file, 0, tags, PathText(target));
  }

  std::vector<uint8_t> Streamed(const std::filesystem::path& source) {
    const std::filesystem::path target = Dir("out") / "streamed.jpg";
    EXPECT_EQ(Reencode(source, target), kXpOk);
    return ReadBytes(target);
  }

  // AWriterWithoutANameIsRefused shows that a default-constructed writer is refused, so the
  // fixture's writer is given a name.
  XpImageIoJpeg writer_{70, u"Orvane"};
};

struct SourceCase {
  int32_t width;
  int32_t height;
  Sampling sampling;
  // 0: no Exif block.
  uint16_t orientation;
  bool withProfile;
  bool noise;
};

// The source described by the case.
std::vector<uint8_t> BuildSource(const SourceCase& c) {
  const auto pixmap = c.noise ? NoiseBGR(c.width, c.height, 7) : GradientBGR(c.width, c.height);
  const std::vector<uint8_t> stream = EncodeSource(*pixmap, c.sampling, false);
  std::vector<JpegSegment> segments;
  if (c.orientation != 0) {
    // The Exif segment, when there is one, comes before the ICC profile segment.
    segments.push_back(ExifSegment(*Ifd0Tags(c.orientation)));
  }
  if (c.withProfile) {
    segments.push_back(IccSegment(1, 1, std::vector<uint8_t>(300, 0x5A)));
  }
  return WithSegments(stream, segments);
}

std::string Describe(const SourceCase& c) {
  return std::to_string(c.width) + " x " + std::to_string(c.height) + " sampling " +
         std::to_string(static_cast<int>(c.sampling)) + " orientation " +
         std::to_string(c.orientation) + (c.withProfile ? " with profile" : "");
}

// The thumbnail's covering scale is 1 for these: the files are the same.
TEST_F(XpJpegStreamedReencode, GivesTheWholePixmapWritesFileByteForByte) {
  // Each case is small enough that the thumbnail comes from the full-size decode, so both writes
  // must match in every byte.
  const SourceCase cases[] = {
      {1, 1, Sampling::k420, 0, false, true},
      {17, 9, Sampling::k444, 0, false, true},
      {160, 120, Sampling::k420, 0, false, true},
      {160, 120, Sampling::k422, 6, false, false},
      {250, 190, Sampling::k420, 8, true, true},
      {301, 70, Sampling::k444, 1, false, true},
      {90, 230, Sampling::kGrey, 3, false, false},
      {200, 150, Sampling::k422, 0, true, true},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(Describe(c));
    const std::filesystem::path source = Source(BuildSource(c));
    std::vector<uint8_t> whole = WrittenFromPixmap(source);
    const std::vector<uint8_t> streamed = Streamed(source);
    // Both writes stamp their own time, so the whole write takes the streamed write's time before
    // the byte comparison.
    TakeDateOf(streamed, whole);
    // Checking that the thumbnail is present keeps the equality below from passing on two files
    // that both lack one.
    EXPECT_FALSE(ThumbnailOf(streamed).empty());
    EXPECT_TRUE(streamed == whole);
  }
}

// Larger pictures take their thumbnail from a reduced decode: everything
// else is the same, and the thumbnail shows the same picture.
TEST_F(XpJpegStreamedReencode, LargerPicturesDifferOnlyInTheirThumbnail) {
  struct Case {
    SourceCase source;
    int32_t scale;
  };
  const Case cases[] = {
      {{640, 480, Sampling::k420, 0, false, false}, 4},
      {{1000, 200, Sampling::k422, 6, true, false}, 4},
      {{1300, 1000, Sampling::k444, 8, false, false}, 8},
      {{400, 300, Sampling::kGrey, 0, false, false}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.source));
    const std::filesystem::path source = Source(BuildSource(c.source));
    std::vector<uint8_t> whole = WrittenFromPixmap(source);
    const std::vector<uint8_t> streamed = Streamed(source);
    TakeDateOf(streamed, whole);
    // Apart from the APP1 segment, the streamed file must match the whole write byte for byte.
    EXPECT_TRUE(WithoutApp1(streamed) == WithoutApp1(whole));

    const auto wholeTags = ParseExifPayload(App1Payload(whole));
    const auto streamedTags = ParseExifPayload(App1Payload(streamed));
    ASSERT_TRUE(wholeTags && streamedTags);
    ASSERT_NE(streamedTags->GetIFD(1), nullptr);
    const XpTiffTagIFD* exif = streamedTags->GetExifIFD();
    ASSERT_NE(exif, nullptr);
    // Every Exif IFD tag of the streamed file must carry the same value bytes as in the whole
    // write.
    for (const uint16_t tag : TagsOf(*exif)) {
      EXPECT_EQ(ValueBytes(*exif, tag), ValueBytes(*wholeTags->GetExifIFD(), tag)) << tag;
    }
    EXPECT_EQ(TagsOf(*streamedTags->GetIFD(0)), TagsOf(*wholeTags->GetIFD(0)));
    for (const uint16_t tag : TagsOf(*streamedTags->GetIFD(0))) {
      // The Exif IFD pointer is checked only for presence, through the tag list; its value is left
      // out of the comparison.
      if (tag != kXpTiffTagExifIFD) {
        EXPECT_EQ(ValueBytes(*streamedTags->GetIFD(0), tag),
                  ValueBytes(*wholeTags->GetIFD(0), tag))
            << tag;
      }
    }
    EXPECT_EQ(TagsOf(*streamedTags->GetIFD(1)), TagsOf(*wholeTags->GetIFD(1)));
    for (const uint16_t tag : TagsOf(*streamedTags->GetIFD(1))) {
      // The thumbnails come from different decodes, so their byte counts may differ; every other
      // IFD1 tag must match.
      if (tag != kTagJpegLength) {
        EXPECT_EQ(ValueBytes(*streamedTags->GetIFD(1), tag),
                  ValueBytes(*wholeTags->GetIFD(1), tag))
            << tag;
      }
    }

    const DecodedJpeg wholeThumbnail = DecodeJpeg(ThumbnailOf(whole));
    const DecodedJpeg streamedThumbnail = DecodeJpeg(ThumbnailOf(streamed));
    ASSERT_TRUE(wholeThumbnail.ok && streamedThumbnail.ok);
    EXPECT_EQ(streamedThumbnail.width, wholeThumbnail.width);
    EXPECT_EQ(streamedThumbnail.height, wholeThumbnail.height);
    // Both thumbnails are the same size and may differ by less than 3 per channel on average.
    EXPECT_LT(MeanDifference(streamedThumbnail, wholeThumbnail), kThumbnailTolerance);
    // The scale of the reduced decode: the fitted thumbnail still covered.
    XpSize fitted;
    // 640 x 480 fits 160 x 120 exactly, and 640 / 4 = 160 and 480 / 4 = 120 still cover it, which
    // is the case's scale 4.
    XpFitSizeInside(c.source.width, c.source.height, 160, 120, fitted.cx, fitted.cy);
    EXPECT_EQ(XpImageIoJpeg::ScaleCovering(XpSize(c.source.width, c.source.height), fitted),
              c.scale);
  }
}

// A whole 16400 x 16400 picture, beyond what a whole-pixmap read takes.
TEST_F(XpJpegStreamedReencode, APictureBeyondThePixelLimitIsWrittenWithoutItsPixmap) {
  constexpr uint16_t kSide = 16400;
  // The side must exceed the reader's pixel limit, or the refusal checked below would not happen.
  static_assert(uint64_t{kSide} * kSide > kXpMaxReaderPixels);
  const std::filesystem::path source = Source(WholeGreyFrame(kSide));
  XpImageIoJpeg reader;
  // The whole-pixmap read refuses this picture, so only the streamed path can write it.
  EXPECT_EQ(std::unique_ptr<XpPixmapBase>(
                reader.ReadPixmapFromPath(PathText(source), 1, nullptr, false, false)),
            nullptr);

  const std::filesystem::path target = Dir("out") / "large.jpg";
  size_t largest = 0;
  {
    // The count covers only the re-encode, so the reads that follow are not measured.
    XpScopedPixmapAllocationCount count;
    ASSERT_EQ(Reencode(source, target), kXpOk);
    largest = count.LargestBytes();
  }
  // The reduced decode at 1/8 is the largest pixmap.
  XpPixmapBGR24NoHandle reduced;
  // 16400 / 8 = 2050, so the reference is a 2050 x 2050 BGR pixmap, allocated here only to learn
  // its block size.
  ASSERT_EQ(reduced.Allocate(kSide / 8, kSide / 8), kXpOk);
  // Equality shows that no allocation during the re-encode was larger than the reduced decode.
  EXPECT_EQ(largest, reduced.blockSize);

  XpSize size;
  ASSERT_EQ(reader.ReadImageSizeFlag0FromPath(PathText(target), &size), kXpOk);
  EXPECT_EQ(size, XpSize(kSide, kSide));
  const std::unique_ptr<XpPixmapBase> thumbnail(
      reader.ReadOrientedPixmapFromPath(PathText(target)));
  ASSERT_NE(thumbnail, nullptr);
  // A square picture fitted inside 160 x 120 gives a 120 x 120 thumbnail.
  EXPECT_EQ(XpSize(thumbnail->width, thumbnail->height), XpSize(120, 120));
  // No temporary file is left in the output directory after the write.
  EXPECT_TRUE(TempNamesIn(Dir("out")).empty());
}

TEST_F(XpJpegStreamedReencode, UnreadableSourcesWriteNothing) {
  const auto pixmap = GradientBGR(32, 32);
  const std::vector<uint8_t> plain = EncodeSource(*pixmap, Sampling::k420, false);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Each source is refused with the same result, and neither the target nor a temporary file is
  // created; a progressive frame declaring 16400 x 16400 is refused too, unlike the baseline
  // picture of that size in the test above.
  const Case cases[] = {
      {"not a JPEG", std::vector<uint8_t>(200, 0x42)},
      {"a CMYK frame", BuildFrame(32, 32, FrameModel::kCmyk, 10, 20, 30)},
      {"a header cut short", std::vector<uint8_t>(plain.begin(), plain.begin() + 40)},
      {"a progressive stream beyond the pixel limit",
       Declaring(EncodeSource(*pixmap, Sampling::k420, true), 16400, 16400)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path target = Dir("out") / "refused.jpg";
    EXPECT_EQ(Reencode(Source(c.bytes), target), kXpErrImageNoTiffBlock);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(TempNamesIn(Dir("out")).empty());
  }
}

TEST_F(XpJpegStreamedReencode, AWriterWithoutANameIsRefused) {
  const auto pixmap = GradientBGR(32, 32);
  const std::filesystem::path source = Source(EncodeSource(*pixmap, Sampling::k420, false));
  XpImageIoJpeg unnamed;
  XpFile file;
  ASSERT_EQ(file.OpenPath(PathText(source), kXpOpenRead), kXpOk);
  const std::filesystem::path target = Dir("out") / "unnamed.jpg";
  // The tags are an empty pointer here; the missing writer name is what the result reports.
  EXPECT_EQ(unnamed.ReencodeToPath(file, 0, XpSharedPtr<XpTiffTagManager>(), PathText(target)),
            kXpErrImageNoWriterName);
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
