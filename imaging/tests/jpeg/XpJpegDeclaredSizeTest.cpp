// What reading, turning, rewriting or re-encoding a JPEG costs follows its
// bytes, not what its header declares: a frame the paths cannot afford is
// refused from its header, and a stream whose data ends early is no
// picture to write. Each row runs in a bounded child, so that a path that
// decodes what it should refuse fails fast instead of running away.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/jpeg/XpJpegCoefficientTransform.h"
#include "imaging/pixmap/XpPixmapAllocationHook.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "imaging/tests/jpeg/BoundedChild.h"
#include "imaging/tests/jpeg/JpegBuilder.h"
#include "imaging/tests/jpeg/LosslessTestSupport.h"
#include "platform/fs/XpFile.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kSof0 = 0xC0;
constexpr uint8_t kSof2 = 0xC2;
// A frame header's payload: precision (1), height (2), width (2).
constexpr size_t kFrameHeightAt = 1;
constexpr size_t kFrameWidthAt = 3;
// A segment's marker and length before its payload.
constexpr size_t kSegmentHead = 4;
constexpr uint8_t kEndOfImage[] = {0xFF, 0xD9};
const XpSize kThumbnailBox(160, 120);

void PutBigEndian16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes.at(at) = static_cast<uint8_t>(value >> 8);
  bytes.at(at + 1) = static_cast<uint8_t>(value);
}

// The stream with its frame header declaring width x height; its scan's
// data is the small picture's.
std::vector<uint8_t> Declaring(std::vector<uint8_t> bytes, uint16_t width, uint16_t height) {
  for (const JpegSegment& segment : JpegSegments(bytes)) {
    if (segment.code == kSof0 || segment.code == kSof2) {
      const size_t payload = segment.offset + kSegmentHead;
      PutBigEndian16(bytes, payload + kFrameHeightAt, height);
      PutBigEndian16(bytes, payload + kFrameWidthAt, width);
      return bytes;
    }
  }
  ADD_FAILURE() << "no frame header";
  return bytes;
}

// The stream with its scan's data cut at fraction of it; an end-of-image
// marker follows when asked.
std::vector<uint8_t> CutScan(const std::vector<uint8_t>& bytes, double fraction, bool withEnd) {
  const size_t start = ScanDataStart(bytes);
  const auto kept = static_cast<size_t>(static_cast<double>(bytes.size() - start) * fraction);
  std::vector<uint8_t> cut(bytes.begin(),
                           bytes.begin() + static_cast<std::ptrdiff_t>(start + kept));
  if (withEnd) {
    cut.insert(cut.end(), std::begin(kEndOfImage), std::end(kEndOfImage));
  }
  return cut;
}

enum class Fixture {
  // A whole 64 x 48 picture with Exif, maker note and 160 x 120 thumbnail.
  kWhole,
  // A progressive 16 x 16 picture with Exif whose frame declares 20000 x
  // 20000.
  kProgressive20000,
  // The same as one baseline scan.
  kBaseline20000,
  // Whole pictures whose IFD 1 stream declares the size.
  kThumbnail16000,
  kThumbnail640,
  kThumbnail2048,
  kThumbnail2048By2049,
  // A baseline frame of 65500 x 65500 whose scan's data ends at once.
  kScanEndsAtOnce65500,
  // The whole picture cut inside its scan's data.
  kCutMidway,
  // The whole picture with two stray bytes before its frame header, which
  // the library skips with a warning.
  kStrayBytes,
};

const char* NameOf(Fixture fixture) {
  switch (fixture) {
    case Fixture::kWhole:
      return "whole 64 x 48";
    case Fixture::kProgressive20000:
      return "progressive declaring 20000 x 20000";
    case Fixture::kBaseline20000:
      return "baseline declaring 20000 x 20000";
    case Fixture::kThumbnail16000:
      return "thumbnail declaring 16000 x 16000";
    case Fixture::kThumbnail640:
      return "thumbnail of 640 x 480";
    case Fixture::kThumbnail2048:
      return "thumbnail declaring 2048 x 2048";
    case Fixture::kThumbnail2048By2049:
      return "thumbnail declaring 2048 x 2049";
    case Fixture::kScanEndsAtOnce65500:
      return "65500 x 65500 whose scan ends at once";
    case Fixture::kCutMidway:
      return "whole picture cut midway through its scan";
    case Fixture::kStrayBytes:
    default:
      return "whole picture with stray bytes before its frame";
  }
}

ExifPicture SmallPicture() {
  ExifPicture picture;
  picture.width = 16;
  picture.height = 16;
  return picture;
}

ExifPicture WithThumbnail(std::vector<uint8_t> stream) {
  ExifPicture picture;
  picture.thumbnail = true;
  picture.thumbnailStream = std::move(stream);
  return picture;
}

// The stream with two zero bytes before its frame header.
std::vector<uint8_t> WithStrayBytes(std::vector<uint8_t> bytes) {
  for (const JpegSegment& segment : JpegSegments(bytes)) {
    if (segment.code == kSof0) {
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(segment.offset), {0, 0});
      return bytes;
    }
  }
  ADD_FAILURE() << "no frame header";
  return bytes;
}

// The small picture's Exif segment over another stream.
std::vector<uint8_t> WithExifOf(const std::vector<uint8_t>& stream) {
  const std::optional<JpegSegment> exif =
      FindSegment(JpegSegments(BuildExifJpeg(SmallPicture())), kApp1);
  return exif ? WithSegments(stream, {*exif}) : stream;
}

std::vector<uint8_t> Build(Fixture fixture) {
  switch (fixture) {
    case Fixture::kProgressive20000:
      return Declaring(WithExifOf(BuildProgressiveFrame(16, 16, FrameModel::kRgb, 200, 30, 60)),
                       20000, 20000);
    case Fixture::kBaseline20000:
      return Declaring(BuildExifJpeg(SmallPicture()), 20000, 20000);
    case Fixture::kThumbnail16000:
      return BuildExifJpeg(WithThumbnail(Declaring(ThumbnailStream(), 16000, 16000)));
    case Fixture::kThumbnail640:
      return BuildExifJpeg(WithThumbnail(BuildFrame(640, 480, FrameModel::kRgb, 20, 90, 200)));
    case Fixture::kThumbnail2048:
      return BuildExifJpeg(WithThumbnail(Declaring(ThumbnailStream(), 2048, 2048)));
    case Fixture::kThumbnail2048By2049:
      return BuildExifJpeg(WithThumbnail(Declaring(ThumbnailStream(), 2048, 2049)));
    case Fixture::kScanEndsAtOnce65500:
      return CutScan(Declaring(BuildExifJpeg(SmallPicture()), 65500, 65500), 0, true);
    case Fixture::kCutMidway:
      return CutScan(BuildExifJpeg(WithThumbnail({})), 0.5, false);
    case Fixture::kStrayBytes:
      return WithStrayBytes(BuildExifJpeg(WithThumbnail({})));
    case Fixture::kWhole:
    default:
      return BuildExifJpeg(WithThumbnail({}));
  }
}

enum class Path { kRead, kScaledRead, kThumbnail, kTransform, kTagRewrite, kReencode };

const char* NameOf(Path path) {
  switch (path) {
    case Path::kRead:
      return "read";
    case Path::kScaledRead:
      return "scaled read";
    case Path::kThumbnail:
      return "thumbnail";
    case Path::kTransform:
      return "transform";
    case Path::kTagRewrite:
      return "tag rewrite";
    case Path::kReencode:
    default:
      return "re-encode";
  }
}

bool IsRead(Path path) {
  return path == Path::kRead || path == Path::kScaledRead || path == Path::kThumbnail;
}

// What one path made of a fixture.
struct Observed {
  XpResult result = kXpOk;
  // The pixmap read; 0 x 0 for none.
  int32_t width = 0;
  int32_t height = 0;
  // Pixmap allocations asked for.
  int32_t pixmaps = 0;
  // The written file exists; for the rewrite, the picture changed.
  bool wrote = false;
};

struct Row {
  Fixture fixture;
  Path path;
  XpResult result;
  // The pixmap of a read that succeeds.
  XpSize size;
  // A read refused from the header asks for no pixmap.
  bool fromHeader;
};

std::string Describe(const Row& row) {
  return std::string(NameOf(row.fixture)) + ", " + NameOf(row.path);
}

class XpJpegDeclaredSize : public testsupport::HermeticTest {
 protected:
  // Runs the row's path on its fixture in a bounded child.
  std::optional<Observed> Run(const Row& row, int32_t index) {
    const std::filesystem::path folder = Dir("row" + std::to_string(index));
    const std::filesystem::path source = folder / "source.jpg";
    const std::vector<uint8_t> bytes = Build(row.fixture);
    WriteBytes(source, bytes);
    const std::filesystem::path target = folder / "written.jpg";
    return RunBounded<Observed>([&] {
      Observed observed;
      std::unique_ptr<XpPixmapBase> read;
      XpScopedPixmapAllocationCount count;
      observed.result = RunPath(row.path, source, target, read);
      observed.pixmaps = count.Count();
      observed.wrote = row.path == Path::kTagRewrite ? ReadBytes(source) != bytes
                                                     : std::filesystem::exists(target);
      if (read != nullptr) {
        observed.width = read->width;
        observed.height = read->height;
      }
      return observed;
    });
  }

  // A read's pixmap goes into read.
  static XpResult RunPath(Path path, const std::filesystem::path& source,
                          const std::filesystem::path& target,
                          std::unique_ptr<XpPixmapBase>& read) {
    XpImageIoJpeg io(XpImageIoJpeg::kDefaultQuality, u"Orvane");
    const XpString sourceText = PathText(source);
    switch (path) {
      case Path::kRead:
        read.reset(io.ReadPixmapFromPath(sourceText, 1, nullptr, false, false));
        return io.GetLastError();
      case Path::kScaledRead:
        read.reset(io.ReadPixmapScaledFromPath(sourceText, kThumbnailBox, nullptr, true, true));
        return io.GetLastError();
      case Path::kThumbnail:
        read.reset(io.ReadOrientedPixmapFromPath(sourceText));
        return io.GetLastError();
      case Path::kTransform:
        return io.TransformLossless(sourceText, PathText(target),
                                    XpJpegCoefficientTransform::kRotate180, false);
      case Path::kTagRewrite:
        return io.WriteImageUniqueId(sourceText, 1, 2);
      case Path::kReencode:
      default:
        return Reencode(io, sourceText, PathText(target));
    }
  }

  static XpResult Reencode(XpImageIoJpeg& io, const XpString& source, const XpString& target) {
    const XpSharedPtr<XpTiffTagManager> tags = io.ReadTagsFromPath(source);
    XpFile file;
    const XpResult opened = file.OpenPath(source, kXpOpenRead);
    return opened != kXpOk ? opened : io.ReencodeToPath(file, 0, tags, target);
  }

  void Check(const std::vector<Row>& rows) {
    int32_t index = 0;
    for (const Row& row : rows) {
      SCOPED_TRACE(Describe(row));
      const std::optional<Observed> observed = Run(row, index++);
      ASSERT_TRUE(observed.has_value()) << "ran away";
      EXPECT_EQ(observed->result, row.result);
      if (IsRead(row.path)) {
        const XpSize size = row.result == kXpOk ? row.size : XpSize();
        EXPECT_EQ(XpSize(observed->width, observed->height), size);
      } else {
        EXPECT_EQ(observed->wrote, row.result == kXpOk);
      }
      if (row.fromHeader) {
        EXPECT_EQ(observed->pixmaps, 0);
      }
    }
  }
};

// The reader's pixel limit bounds what each path holds: the reduced output
// and the coefficients of a multi-scan frame for a read, and every
// coefficient for the lossless paths; a thumbnail's frame stays far below
// it.
TEST_F(XpJpegDeclaredSize, EachPathRefusesFromTheHeaderWhatItCouldNotHold) {
  const XpSize none;
  const std::vector<Row> rows = {
      {Fixture::kWhole, Path::kRead, kXpOk, XpSize(64, 48), false},
      {Fixture::kWhole, Path::kScaledRead, kXpOk, kThumbnailBox, false},
      {Fixture::kWhole, Path::kThumbnail, kXpOk, kThumbnailBox, false},
      {Fixture::kWhole, Path::kTransform, kXpOk, none, false},
      {Fixture::kWhole, Path::kTagRewrite, kXpOk, none, false},
      {Fixture::kWhole, Path::kReencode, kXpOk, none, false},

      {Fixture::kProgressive20000, Path::kRead, kXpErrOutOfMemory, none, true},
      {Fixture::kProgressive20000, Path::kScaledRead, kXpErrOutOfMemory, none, true},
      {Fixture::kProgressive20000, Path::kTransform, kXpErrOutOfMemory, none, false},
      {Fixture::kProgressive20000, Path::kTagRewrite, kXpErrOutOfMemory, none, false},
      {Fixture::kProgressive20000, Path::kReencode, kXpErrImageNoTiffBlock, none, false},

      // One scan: the reduced read would hold only its output, but the
      // frame is more than its bytes could fill.
      {Fixture::kBaseline20000, Path::kRead, kXpErrOutOfMemory, none, true},
      {Fixture::kBaseline20000, Path::kScaledRead, kXpErrImageNoTiffBlock, none, true},
      {Fixture::kBaseline20000, Path::kTransform, kXpErrOutOfMemory, none, false},
      {Fixture::kBaseline20000, Path::kTagRewrite, kXpErrOutOfMemory, none, false},

      {Fixture::kThumbnail16000, Path::kThumbnail, kXpErrOutOfMemory, none, true},
      {Fixture::kThumbnail16000, Path::kRead, kXpOk, XpSize(64, 48), false},
      // The copy goes without the thumbnail it cannot have.
      {Fixture::kThumbnail16000, Path::kTransform, kXpOk, none, false},
      {Fixture::kThumbnail640, Path::kThumbnail, kXpOk, XpSize(640, 480), false},
      {Fixture::kThumbnail2048, Path::kThumbnail, kXpOk, XpSize(2048, 2048), false},
      {Fixture::kThumbnail2048By2049, Path::kThumbnail, kXpErrOutOfMemory, none, true},
  };
  Check(rows);
}

// A read shows what a cut-off stream holds, the rest filled in; a written
// picture never shows what the stream does not hold. Other damage the
// library warns of and reads past leaves the re-encode as it was, while a
// lossless copy refuses every warning.
TEST_F(XpJpegDeclaredSize, AStreamWhoseDataEndsEarlyIsReadButNeverWritten) {
  const XpSize none;
  const std::vector<Row> rows = {
      {Fixture::kCutMidway, Path::kRead, kXpOk, XpSize(64, 48), false},
      {Fixture::kCutMidway, Path::kScaledRead, kXpOk, kThumbnailBox, false},
      {Fixture::kCutMidway, Path::kReencode, kXpErrImageNoTiffBlock, none, false},
      {Fixture::kCutMidway, Path::kTransform, kXpErrImageNoTiffBlock, none, false},
      {Fixture::kCutMidway, Path::kTagRewrite, kXpErrImageNoTiffBlock, none, false},

      {Fixture::kBaseline20000, Path::kReencode, kXpErrImageNoTiffBlock, none, false},

      {Fixture::kScanEndsAtOnce65500, Path::kRead, kXpErrOutOfMemory, none, true},
      {Fixture::kScanEndsAtOnce65500, Path::kReencode, kXpErrImageNoTiffBlock, none, false},
      {Fixture::kScanEndsAtOnce65500, Path::kTransform, kXpErrOutOfMemory, none, false},

      {Fixture::kStrayBytes, Path::kRead, kXpOk, XpSize(64, 48), false},
      {Fixture::kStrayBytes, Path::kReencode, kXpOk, none, false},
      {Fixture::kStrayBytes, Path::kTransform, kXpErrImageNoTiffBlock, none, false},
  };
  Check(rows);
}

}  // namespace
