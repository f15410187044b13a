#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/format/XpFormatChecker.h"
#include "imaging/io/XpImageIo.h"
#include "imaging/raw/XpImageIoMRW.h"
#include "imaging/tests/gif/GifBuilder.h"
#include "imaging/tests/jpeg/BoundedChild.h"
#include "imaging/tests/jpeg/CraftedJpeg.h"
#include "imaging/tests/jpeg/JpegTestSupport.h"
#include "imaging/tests/raw/RawFileBuilder.h"
#include "imaging/tests/tags/TiffBlockBuilder.h"
#include "imaging/tests/tiff/TiffFixtures.h"
#include "platform/testsupport/HermeticTest.h"

// What a picture costs follows its bytes: the TIFF, GIF and raw readers
// refuse a header that claims more than the file's data can fill, before
// allocating for it, and a reader told to refuse cut-off pictures refuses
// one whose data ends early, while a display read still shows it.
namespace {

constexpr uint64_t kCostBound = uint64_t{100} << 20;
constexpr uint64_t kLargestCraftedFile = uint64_t{64} << 10;

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// A TIFF of width x height 8-bit grey pixels in one uncompressed strip of
// stripBytes at offset 200, of which the file holds the first heldBytes.
std::vector<uint8_t> TiffClaim(uint32_t width, uint32_t height, uint32_t stripBytes,
                               uint32_t heldBytes) {
  TiffBlockBuilder block;
  block.Header(8).Ifd({{256, 4, 1, width},
                       {257, 4, 1, height},
                       {258, 3, 1, 8},
                       {259, 3, 1, 1},
                       {262, 3, 1, 1},
                       {273, 4, 1, 200},
                       {277, 3, 1, 1},
                       {278, 4, 1, height},
                       {279, 4, 1, stripBytes}});
  block.At(200).Bytes(std::string(heldBytes, '\x40'));
  return block.Data();
}


std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// An A4 page scanned at 300 dpi, one bit a pixel in one strip: lines of
// solid marks of varied sizes on white, as text is.
std::vector<uint8_t> ScannedPage(const std::filesystem::path& path) {
  constexpr uint32_t kWidth = 2480;
  constexpr uint32_t kHeight = 3508;
  constexpr uint32_t kMargin = 300;
  constexpr uint32_t kLine = 48;
  constexpr uint32_t kMark = 24;
  TiffLayout page;
  page.width = kWidth;
  page.height = kHeight;
  page.rgb.assign(size_t{kWidth} * kHeight * 3, 255);
  page.bilevel = true;
  page.compression = COMPRESSION_ADOBE_DEFLATE;
  page.rowsPerStrip = kHeight;
  uint32_t seed = 1;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  for (uint32_t line = kMargin; line + kLine < kHeight - kMargin; line += kLine) {
    for (uint32_t x = kMargin; x + kMark < kWidth - kMargin;) {
      const uint32_t width = kMark / 2 + next(kMark / 2);
      const uint32_t height = kMark / 2 + next(kMark / 2);
      for (uint32_t y = line + kMark - height; y < line + kMark; ++y) {
        std::fill_n(page.rgb.begin() + static_cast<std::ptrdiff_t>((size_t{y} * kWidth + x) * 3),
                    width * 3, 0);
      }
      x += width + kMark / 4 + (next(5) == 0 ? kMark : 0);
    }
  }
  EXPECT_TRUE(WriteTiff(path, page));
  return FileBytes(path);
}

// A page of one bit a pixel in one strip, larger than a page scanned at
// 600 dpi, with lineCount lines of text at its top and white below: its
// few bytes stand for far more pixels than text does.
std::vector<uint8_t> SparsePage(const std::filesystem::path& path, uint32_t side,
                                uint32_t lineCount, uint16_t compression,
                                uint16_t orientation = 0) {
  constexpr uint32_t kMark = 48;
  const std::vector<uint8_t> bits = TextPageBits(side, side, kMark, lineCount);
  EXPECT_TRUE(WriteBilevelBits(path, side, side, bits, compression, side, orientation));
  return FileBytes(path);
}

// A one-colour arithmetic-coded picture of 5000 x 4000 whose Exif block
// turns it a quarter: its few bytes pay for its pixels (60 MB) once, not
// for the turned copy beside them.
std::vector<uint8_t> TurnedUniformJpeg() {
  constexpr uint16_t kQuarterTurn = 6;
  CraftOptions uniform;
  uniform.width = 5000;
  uniform.height = 4000;
  uniform.scene = CraftScene::kUniform;
  uniform.arithmetic = true;
  const std::unique_ptr<XpTiffTagManager> tags = Ifd0Tags(kQuarterTurn);
  return WithSegments(CraftJpeg(uniform), {ExifSegment(*tags)});
}

std::vector<uint8_t> BlankPage(const std::filesystem::path& path, uint32_t rowsPerStrip,
                               uint16_t compression) {
  constexpr uint32_t kSide = 16384;
  EXPECT_TRUE(WriteBlankBilevelTiff(path, kSide, kSide, rowsPerStrip, compression));
  return FileBytes(path);
}

// A picture of varied indexes, so that its LZW data is as long as its pixels.
std::vector<uint8_t> GifWithImage(uint16_t side) {
  std::vector<uint8_t> pixels(static_cast<size_t>(side) * side);
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<uint8_t>((i * 7 + i / side) % 4);
  }
  return GifBuilder()
      .Screen(side, side, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}}, 0)
      .Image(0, 0, side, side, pixels)
      .Trailer()
      .Bytes();
}

// A 16384 x 16384 grey page whose 64 strips all point at one deflated band
// of 256 rows: the band pays for one strip, not for 64.
std::vector<uint8_t> SharedStreamPage(const std::filesystem::path& path) {
  constexpr uint32_t kSide = 16384;
  constexpr uint32_t kBandRows = 256;
  constexpr uint32_t kStrips = kSide / kBandRows;
  TiffLayout band;
  band.width = kSide;
  band.height = kBandRows;
  band.grey = true;
  band.compression = COMPRESSION_ADOBE_DEFLATE;
  band.rowsPerStrip = kBandRows;
  band.rgb.resize(size_t{kSide} * kBandRows * 3);
  for (size_t i = 0; i < band.rgb.size(); ++i) {
    band.rgb[i] = static_cast<uint8_t>((i / 3 % kSide) / 64 + (i / 3 / kSide) * 7 % 11);
  }
  EXPECT_TRUE(WriteTiff(path, band));
  return ShareFirstStrip(FileBytes(path), kStrips, kSide);
}

// The reader of a path: the factory's, and the MRW reader, which its callers
// make themselves.
XpSharedPtr<XpImageIo> ReaderFor(const XpString& path) {
  if (XpFormatChecker::KindFromExtension(path) == kXpKindMrw) {
    return XpSharedPtr<XpImageIo>(new XpImageIoMRW());
  }
  return XpImageIo::CreateForPath(path);
}

// Every read that gives pixels: whole, reduced (the converting export's),
// fitted to a box (the progress window's), whole and turned upright, and
// the oriented thumbnail read (a raw file's preview).
enum class Read { kFull, kReduced, kScaled, kTurned, kOriented };
constexpr int32_t kReducedScale = 4;

const char* NameOf(Read read) {
  switch (read) {
    case Read::kFull:
      return "full read";
    case Read::kReduced:
      return "reduced read";
    case Read::kScaled:
      return "scaled read";
    case Read::kTurned:
      return "turned read";
    case Read::kOriented:
    default:
      return "oriented read";
  }
}

// Only the raw readers have a picture for the oriented read: their preview.
bool HasOrientedRead(const char* extension) {
  return std::string(extension) == ".zkp" || std::string(extension) == ".mrw";
}

struct ReadOutcome {
  bool pixmap = false;
  XpResult result = kXpOk;
};

enum class Expect {
  kWhole,        // read either way
  kCutOff,       // refused when cut-off pictures are; a display read shows it
  kCutOffHidden, // refused when cut-off pictures are; libtiff shows none
  kUnreadable,   // no picture either way
  kBeyondBytes,  // refused either way, before anything is allocated for it
  kTurnedBeyondBytes  // read as stored; refused as kBeyondBytes when turned
};

struct Row {
  std::string name;
  const char* extension;
  std::vector<uint8_t> bytes;
  Expect expect;
};

class ReaderCodedBytes : public testsupport::HermeticTest {
 protected:
  XpString Write(const Row& row) {
    const auto path = Dir("files") / (row.name + row.extension);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(row.bytes.data()),
               static_cast<std::streamsize>(row.bytes.size()));
    return PathText(path);
  }

  // One read of path by the reader its name picks, in a child whose
  // resident growth must stay under the bound.
  ReadOutcome ReadBounded(const XpString& path, bool refuseCutOff, Read read) {
    const auto measured = RunMeasured<ReadOutcome>([&] {
      ReadOutcome outcome;
      XpSharedPtr<XpImageIo> reader = ReaderFor(path);
      if (!reader) {
        outcome.result = kXpErrImaging;
        return outcome;
      }
      reader->SetRefuseCutOff(refuseCutOff);
      std::unique_ptr<XpPixmapBase> pixmap;
      switch (read) {
        case Read::kFull:
          pixmap.reset(reader->ReadPixmapFromPath(path, 1, nullptr, false, false));
          break;
        case Read::kReduced:
          pixmap.reset(reader->ReadPixmapFromPath(path, kReducedScale, nullptr, true, false));
          break;
        case Read::kScaled:
          pixmap.reset(
              reader->ReadPixmapScaledFromPath(path, XpSize(160, 120), nullptr, false, false));
          break;
        case Read::kTurned:
          pixmap.reset(reader->ReadPixmapFromPath(path, 1, nullptr, false, true));
          break;
        case Read::kOriented:
          pixmap.reset(reader->ReadOrientedPixmapFromPath(path));
          break;
      }
      outcome.pixmap = pixmap != nullptr;
      outcome.result = reader->GetLastError();
      return outcome;
    });
    EXPECT_TRUE(measured.has_value()) << "the read did not end";
    if (!measured.has_value()) {
      return ReadOutcome{false, kXpErrImaging};
    }
    EXPECT_LT(measured->growth, kCostBound);
    return measured->value;
  }
};

// Each TIFF row again with its strips laid anew, all pointing at the first
// strip's bytes: bytes shared by strips buy nothing, so each variant is
// read or refused as the file it comes from. A file whose directory is cut
// off has no variant.
void AddSharedStripVariants(std::vector<Row>& rows) {
  const size_t count = rows.size();
  for (size_t i = 0; i < count; ++i) {
    if (std::string(rows[i].extension) != ".tif") {
      continue;
    }
    std::vector<uint8_t> shared = ShareFirstStrip(rows[i].bytes, 64);
    if (shared.empty()) {
      continue;
    }
    rows.push_back(Row{rows[i].name + "-shared-strips", ".tif", std::move(shared), rows[i].expect});
  }
}

std::vector<Row> Rows(const std::filesystem::path& scratch) {
  TiffLayout small;
  small.width = 40;
  small.height = 40;
  small.rgb = SolidRgb(40, 40, 9, 99, 199);
  small.rowsPerStrip = 8;
  EXPECT_TRUE(WriteTiff(scratch / "small.tif", small));
  const std::vector<uint8_t> tiff = FileBytes(scratch / "small.tif");
  const std::vector<uint8_t> gif = GifWithImage(64);
  ZkpLayout zkp;
  zkp.previewWidth = 320;
  zkp.previewHeight = 240;
  const std::vector<uint8_t> raw = BuildZkp(zkp);
  CraftOptions progressive;
  progressive.scans = CraftScans::kProgressive;
  MrwLayout smallMrw;
  smallMrw.previewWidth = 320;
  smallMrw.previewHeight = 240;
  MrwLayout claiming;
  claiming.previewBytes = CraftDeclaring(CraftJpeg(progressive), 16000, 16000);
  MrwLayout cutPreview;
  cutPreview.previewBytes = CraftCut(CraftJpeg(CraftOptions()), 0.5, true);
  constexpr uint16_t kFlatGifSide = 12000;
  std::vector<Row> rows = {
      {"tiff-whole", ".tif", tiff, Expect::kWhole},
      {"tiff-scanned-page", ".tif", ScannedPage(scratch / "page.tif"), Expect::kWhole},
      {"tiff-blank-deflate-one-strip", ".tif",
       BlankPage(scratch / "blank1.tif", UINT32_MAX, COMPRESSION_ADOBE_DEFLATE),
       Expect::kBeyondBytes},
      {"tiff-blank-deflate-strips", ".tif",
       BlankPage(scratch / "blank2.tif", 256, COMPRESSION_ADOBE_DEFLATE), Expect::kBeyondBytes},
      {"tiff-blank-g4", ".tif", BlankPage(scratch / "blank3.tif", UINT32_MAX, COMPRESSION_CCITTFAX4),
       Expect::kBeyondBytes},
      {"tiff-strip-first-cut-before-its-directory", ".tif", Cut(tiff, tiff.size() / 2),
       Expect::kUnreadable},
      {"tiff-directory-first-whole", ".tif", TiffClaim(40, 40, 1600, 1600), Expect::kWhole},
      {"tiff-directory-first-cut-in-its-strip", ".tif", TiffClaim(40, 40, 1600, 800),
       Expect::kCutOffHidden},
      {"tiff-claims-beyond-its-strip", ".tif", TiffClaim(16000, 16000, 256000000, 16),
       Expect::kBeyondBytes},
      {"tiff-claims-beyond-a-whole-strip", ".tif", TiffClaim(16000, 16000, 4096, 4096),
       Expect::kBeyondBytes},
      {"gif-whole", ".gif", gif, Expect::kWhole},
      {"gif-cut-in-its-image", ".gif", Cut(gif, gif.size() / 2), Expect::kCutOff},
      {"gif-flat-screen", ".gif",
       GifBuilder()
           .Screen(kFlatGifSide, kFlatGifSide, {{1, 2, 3}}, 0)
           .FlatImage(0, 0, kFlatGifSide, kFlatGifSide, 0)
           .Trailer()
           .Bytes(),
       Expect::kBeyondBytes},
      {"gif-screen-beyond-its-bytes", ".gif",
       GifBuilder().Screen(16000, 16000, {{1, 2, 3}}, 0).Image(0, 0, 1, 1, {0}).Trailer().Bytes(),
       Expect::kBeyondBytes},
      {"zkp-whole", ".zkp", raw, Expect::kWhole},
      {"zkp-preview-cut", ".zkp", Cut(raw, raw.size() - raw.size() / 4), Expect::kCutOff},
      {"mrw-whole", ".mrw", BuildMrw(smallMrw), Expect::kWhole},
      {"mrw-preview-cut", ".mrw", BuildMrw(cutPreview), Expect::kCutOff},
      {"mrw-preview-claims-beyond-its-bytes", ".mrw", BuildMrw(claiming), Expect::kBeyondBytes},
      {"tiff-strips-share-one-stream", ".tif", SharedStreamPage(scratch / "band.tif"),
       Expect::kBeyondBytes},
      {"tiff-sparse-bilevel-deflate", ".tif",
       SparsePage(scratch / "sparse1.tif", 10000, 28, COMPRESSION_ADOBE_DEFLATE),
       Expect::kBeyondBytes},
      {"tiff-sparse-bilevel-g4", ".tif",
       SparsePage(scratch / "sparse2.tif", 10000, 24, COMPRESSION_CCITTFAX4),
       Expect::kBeyondBytes},
      {"tiff-sparse-bilevel-lzw", ".tif",
       SparsePage(scratch / "sparse3.tif", 10000, 4, COMPRESSION_LZW),
       Expect::kBeyondBytes},
      {"tiff-sparse-bilevel-turned", ".tif",
       SparsePage(scratch / "sparse4.tif", 7500, 44, COMPRESSION_ADOBE_DEFLATE, 6),
       Expect::kBeyondBytes},
      {"jpeg-turned-beyond-its-bytes", ".jpg", TurnedUniformJpeg(), Expect::kTurnedBeyondBytes},
  };
  AddSharedStripVariants(rows);
  return rows;
}

TEST_F(ReaderCodedBytes, EveryReaderCostsWhatItsBytesHoldAndHonoursTheCutOffRefusal) {
  for (const Row& row : Rows(Dir("scratch"))) {
    SCOPED_TRACE(row.name);
    ASSERT_LT(row.bytes.size(), kLargestCraftedFile);
    const XpString path = Write(row);
    for (const Read read :
         {Read::kFull, Read::kReduced, Read::kScaled, Read::kTurned, Read::kOriented}) {
      SCOPED_TRACE(NameOf(read));
      const ReadOutcome display = ReadBounded(path, false, read);
      if (read == Read::kOriented) {
        // A display read: it shows what a cut-off preview holds.
        const bool shows = HasOrientedRead(row.extension) &&
                           (row.expect == Expect::kWhole || row.expect == Expect::kCutOff);
        EXPECT_EQ(display.pixmap, shows);
        if (row.expect == Expect::kBeyondBytes && HasOrientedRead(row.extension)) {
          EXPECT_EQ(display.result, kXpErrImageNoTiffBlock);
        }
        continue;
      }
      const ReadOutcome refusing = ReadBounded(path, true, read);
      Expect expect = row.expect;
      if (expect == Expect::kTurnedBeyondBytes) {
        expect = read == Read::kTurned ? Expect::kBeyondBytes : Expect::kWhole;
      }
      switch (expect) {
        case Expect::kWhole:
          EXPECT_TRUE(display.pixmap);
          EXPECT_TRUE(refusing.pixmap);
          break;
        case Expect::kCutOff:
          EXPECT_TRUE(display.pixmap);
          EXPECT_FALSE(refusing.pixmap);
          EXPECT_EQ(refusing.result, kXpErrImageNoTiffBlock);
          break;
        case Expect::kCutOffHidden:
          EXPECT_FALSE(refusing.pixmap);
          EXPECT_EQ(refusing.result, kXpErrImageNoTiffBlock);
          break;
        case Expect::kUnreadable:
          EXPECT_FALSE(display.pixmap);
          EXPECT_FALSE(refusing.pixmap);
          break;
        case Expect::kBeyondBytes:
        case Expect::kTurnedBeyondBytes:
          EXPECT_FALSE(display.pixmap);
          EXPECT_EQ(display.result, kXpErrImageNoTiffBlock);
          EXPECT_FALSE(refusing.pixmap);
          EXPECT_EQ(refusing.result, kXpErrImageNoTiffBlock);
          break;
      }
    }
    // The kind is told from the header alone, whatever the data claims.
    EXPECT_NE(XpFormatChecker::DetectFormatKind(path), kXpKindUnknown);
  }
}

}  // namespace

namespace {

// A MiB of bytes that are no part of a picture: padding (zeros, comments)
// or, after a raw file's preview, the sensor data.
constexpr size_t kPaddingBytes = size_t{1} << 20;

std::vector<uint8_t> Padded(std::vector<uint8_t> bytes) {
  bytes.resize(bytes.size() + kPaddingBytes, 0);
  return bytes;
}

// Bytes as varied as a sensor's data, and without a marker byte, as a
// scan's data is: read on from a preview, they would pass for its data.
std::vector<uint8_t> SensorData() {
  constexpr uint8_t kMarkerByte = 0xFF;
  std::vector<uint8_t> data(kPaddingBytes);
  uint32_t seed = 7;
  for (uint8_t& byte : data) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
    byte = byte == kMarkerByte ? byte - 1 : byte;
  }
  return data;
}

std::vector<Row> PaddedRows() {
  CraftOptions progressive;
  progressive.scans = CraftScans::kProgressive;
  const std::vector<uint8_t> claim = CraftDeclaring(CraftJpeg(progressive), 16000, 16000);
  ZkpLayout small;
  small.previewWidth = 320;
  small.previewHeight = 240;
  ZkpLayout claimingZkp;
  claimingZkp.previewBytes = claim;
  claimingZkp.after.assign(kPaddingBytes, 0);
  ZkpLayout cutClaimWithSensorData;
  // A frame that a MiB of data would pay for, whole, as a preview.
  cutClaimWithSensorData.previewBytes =
      CraftCut(CraftDeclaring(CraftJpeg(progressive), 8000, 8000), 0.5, false);
  cutClaimWithSensorData.previewLengthTag = true;
  cutClaimWithSensorData.after = SensorData();
  MrwLayout claimingMrw;
  claimingMrw.previewBytes = claim;
  return {
      {"jpeg-whole-and-zeros", ".jpg", Padded(CraftJpeg(progressive)), Expect::kWhole},
      {"jpeg-claim-and-zeros", ".jpg", Padded(claim), Expect::kBeyondBytes},
      {"jpeg-claim-after-comments", ".jpg", CraftCommentsFirst(claim, kPaddingBytes),
       Expect::kBeyondBytes},
      {"jpeg-cut-claim-and-zeros", ".jpg", Padded(CraftCut(claim, 0.5, false)),
       Expect::kBeyondBytes},
      {"gif-whole-and-zeros", ".gif", Padded(GifWithImage(64)), Expect::kWhole},
      {"gif-screen-beyond-its-bytes-and-zeros", ".gif",
       Padded(GifBuilder().Screen(16000, 16000, {{1, 2, 3}}, 0).Image(0, 0, 1, 1, {0}).Bytes()),
       Expect::kBeyondBytes},
      {"zkp-whole-and-zeros", ".zkp", Padded(BuildZkp(small)), Expect::kWhole},
      {"zkp-preview-claim-and-zeros", ".zkp", BuildZkp(claimingZkp), Expect::kBeyondBytes},
      {"zkp-cut-preview-claim-and-sensor-data", ".zkp", BuildZkp(cutClaimWithSensorData),
       Expect::kBeyondBytes},
      {"mrw-preview-claim-and-zeros", ".mrw", Padded(BuildMrw(claimingMrw)),
       Expect::kBeyondBytes},
  };
}

// Padding buys nothing: a picture padded with a MiB costs what it did
// without, and a raw preview is its declared bytes, not the data after it.
TEST_F(ReaderCodedBytes, BytesThatAreNoPartOfThePictureBuyNothing) {
  for (const Row& row : PaddedRows()) {
    SCOPED_TRACE(row.name);
    const XpString path = Write(row);
    for (const Read read : {Read::kFull, Read::kReduced, Read::kScaled, Read::kOriented}) {
      SCOPED_TRACE(NameOf(read));
      if (read == Read::kOriented && !HasOrientedRead(row.extension)) {
        continue;
      }
      for (const bool refuseCutOff : {false, true}) {
        const ReadOutcome outcome = ReadBounded(path, refuseCutOff, read);
        EXPECT_EQ(outcome.pixmap, row.expect == Expect::kWhole);
        if (row.expect == Expect::kBeyondBytes) {
          EXPECT_EQ(outcome.result, kXpErrImageNoTiffBlock);
        }
      }
    }
  }
}

}  // namespace
