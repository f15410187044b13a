/*
 * Exercises the TIFF reader and its in-place tag rewrite against files written on the fly into a
 * hermetic folder. Fixture helpers write a TiffLayout through WriteTiff and read it back through
 * ReadPixmapFromPath. Each test then checks one path: divisor reduction, orientation, compression,
 * strip and tile layouts, dot range, progress observers, ICC profiles, and cut or hostile input.
 * The maker-note tests build whole tag trees, write them to disk, call RewriteTagsInPlace, and
 * compare the bytes and reparsed trees before and after. GetLastError is checked right after the
 * call whose outcome it should report.
 */
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/icc/icc_profile.h"
#include "imaging/tests/gif/GifTestSupport.h"
#include "imaging/tests/icc/IccProfileBuilder.h"
#include "imaging/tests/jpeg/JpegTestSupport.h"
#include "imaging/tests/tags/ChangedWrites.h"
#include "imaging/tests/tags/TagTreeSupport.h"
#include "imaging/tests/tags/TiffBlockBuilder.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "imaging/format/XpFormatChecker.h"
#include "imaging/tests/tiff/TiffFixtures.h"
#include "imaging/tiff/XpImageIoTiff.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

// The letter pictures: a b c / d e f, each letter its own colour.
constexpr char kLetters[] = "abcdef";

// Gives letter k (0 for 'a' up to 5 for 'f') its own RGB colour. Each channel steps by a fixed
// amount, so no two letters share a channel value: 'a' is 20,250,5 and 'f' is 220,100,105.
std::array<uint8_t, 3> RgbOfLetter(char letter) {
  const int k = letter - 'a';
  return {static_cast<uint8_t>(20 + k * 40), static_cast<uint8_t>(250 - k * 30),
          static_cast<uint8_t>(5 + k * 20)};
}

// The pixmap as rows of letters; '?' for a colour of no letter.
std::vector<std::string> LettersOf(const XpPixmapBase& pixmap) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < pixmap.height; ++y) {
    std::string row;
    for (int32_t x = 0; x < pixmap.width; ++x) {
      const auto bgr = PixelAt(pixmap, x, y);
      char found = '?';
      for (const char* letter = kLetters; *letter != 0; ++letter) {
        const auto rgb = RgbOfLetter(*letter);
        // Pixels come back in BGR order, so each is matched against the letter's RGB with the
        // first and third channels swapped. A pixel matching no letter stays '?', so a wrong
        // colour or a misplaced pixel shows up in the row strings.
        if (bgr[0] == rgb[2] && bgr[1] == rgb[1] && bgr[2] == rgb[0]) {
          found = *letter;
        }
      }
      row += found;
    }
    rows.push_back(row);
  }
  return rows;
}

// Progress observer that records every percentage it is told. It answers 1 while stop is set,
// which the reader treats as a request to end the read (see ObserverStopsTheReadAndSeesItsEnd); it
// answers 0 otherwise.
class StopAtFirstCall : public IXpImageProgress {
 public:
  int32_t OnProgress(int32_t percent) override {
    seen.push_back(percent);
    return stop ? 1 : 0;
  }
  bool stop = true;
  std::vector<int32_t> seen;
};

// Fixture whose helpers write TIFFs under the hermetic folder's tiffs directory and read them with
// one shared reader_, so GetLastError after a Read reports that read.
class TiffTest : public testsupport::HermeticTest {
 protected:
  XpString Write(const TiffLayout& layout, const std::string& name = "picture.tif") {
    const auto path = Dir("tiffs") / name;
    // EXPECT_TRUE does not stop the test, so a failed write still returns the path and the later
    // read is what fails.
    EXPECT_TRUE(WriteTiff(path, layout));
    return PathText(path);
  }

  // Writes the 3 by 2 letter picture, rows abc over def, with the given orientation tag and strip
  // height. The file name carries both values, so each combination gets its own file.
  XpString WriteLetters(uint16_t orientation, uint32_t rowsPerStrip = 16) {
    TiffLayout layout;
    layout.width = 3;
    layout.height = 2;
    for (const char* letter = kLetters; *letter != 0; ++letter) {
      const auto rgb = RgbOfLetter(*letter);
      layout.rgb.insert(layout.rgb.end(), rgb.begin(), rgb.end());
    }
    layout.orientation = orientation;
    layout.rowsPerStrip = rowsPerStrip;
    return Write(layout, "letters" + std::to_string(orientation) + "-" +
                             std::to_string(rowsPerStrip) + ".tif");
  }

  // Defaults are divisor 1, no orientation applied and no observer. The unique_ptr takes ownership
  // of the returned pixmap, and nullptr means the read failed.
  std::unique_ptr<XpPixmapBase> Read(const XpString& path, int32_t divisor = 1,
                                     bool applyOrientation = false,
                                     IXpImageProgress* observer = nullptr) {
    return std::unique_ptr<XpPixmapBase>(
        reader_.ReadPixmapFromPath(path, divisor, observer, false, applyOrientation));
  }

  XpImageIoTiff reader_;
};

}  // namespace

namespace tiff_reader {

using XpImageIoTiff = TiffTest;

TEST_F(XpImageIoTiff, DivisorReducesRowsThenWidth) {
  TiffLayout layout;
  layout.width = 1000;
  layout.height = 999;
  layout.rgb = SolidRgb(1000, 999, 9, 99, 199);
  layout.compression = COMPRESSION_LZW;
  const XpString path = Write(layout);
  struct Case {
    int32_t divisor;
    int32_t width;
    int32_t height;
  };
  // Height is rounded up and width down. With divisor 4, 1000 gives 250 and 999 gives 250 (249.75
  // up); with divisor 32, 1000 gives 31 (31.25 down) and 999 gives 32 (31.2 up). The last pixel
  // must still be the solid colour in BGR order.
  for (const Case& c : {Case{4, 250, 250}, Case{1, 1000, 999}, Case{32, 31, 32}}) {
    const auto pixmap = Read(path, c.divisor);
    ASSERT_NE(pixmap, nullptr) << c.divisor;
    EXPECT_EQ(pixmap->width, c.width) << c.divisor;
    EXPECT_EQ(pixmap->height, c.height) << c.divisor;
    EXPECT_EQ(PixelAt(*pixmap, c.width - 1, c.height - 1), (std::array<uint8_t, 3>{199, 99, 9}));
  }
  // Divisors 3, 0, 64 and -2 each yield no pixmap and the bad-region error; only 1, 4 and 32 are
  // shown accepted.
  for (int32_t divisor : {3, 0, 64, -2}) {
    EXPECT_EQ(Read(path, divisor), nullptr) << divisor;
    EXPECT_EQ(reader_.GetLastError(), kXpErrImageBadRegion) << divisor;
  }
}

TEST_F(XpImageIoTiff, SizeTurnsForOrientationsFiveToEight) {
  TiffLayout layout;
  layout.width = 30;
  layout.height = 20;
  layout.rgb = SolidRgb(30, 20, 1, 2, 3);
  for (uint16_t orientation : {1, 3, 5, 6, 8}) {
    layout.orientation = orientation;
    const XpString path = Write(layout, "o" + std::to_string(orientation) + ".tif");
    // Flag0 reports the size as displayed, swapping width and height for orientations 5 to 8.
    // Flag1 reports the stored 30 by 20 for every orientation.
    const bool turned = orientation >= 5;
    XpSize size;
    EXPECT_EQ(reader_.ReadImageSizeFlag0FromPath(path, &size), kXpOk);
    EXPECT_EQ(size.cx, turned ? 20 : 30) << orientation;
    EXPECT_EQ(size.cy, turned ? 30 : 20) << orientation;
    EXPECT_EQ(reader_.ReadImageSizeFlag1FromPath(path, &size), kXpOk);
    EXPECT_EQ(size.cx, 30) << orientation;
    EXPECT_EQ(size.cy, 20) << orientation;
  }
}

TEST_F(XpImageIoTiff, RedComesOutRedForEveryCompression) {
  struct Case {
    uint16_t compression;
    int tolerance;
  };
  // JPEG is lossy, so its red may drift by up to 4 per channel. The lossless compressions must
  // give exactly BGR 0,0,255.
  const Case cases[] = {{COMPRESSION_NONE, 0},
                        {COMPRESSION_LZW, 0},
                        {COMPRESSION_ADOBE_DEFLATE, 0},
                        {COMPRESSION_JPEG, 4}};
  for (const Case& c : cases) {
    TiffLayout layout;
    layout.width = 16;
    layout.height = 16;
    layout.rgb = SolidRgb(16, 16, 255, 0, 0);
    layout.compression = c.compression;
    const auto pixmap = Read(Write(layout, "red" + std::to_string(c.compression) + ".tif"));
    ASSERT_NE(pixmap, nullptr) << c.compression;
    for (const auto& bgr : AllPixels(*pixmap)) {
      EXPECT_LE(bgr[0], c.tolerance) << c.compression;
      EXPECT_LE(bgr[1], c.tolerance) << c.compression;
      EXPECT_GE(bgr[2], 255 - c.tolerance) << c.compression;
    }
  }
}

TEST_F(XpImageIoTiff, OrientationsComeOutStoredOrUpright) {
  using Rows = std::vector<std::string>;
  const Rows stored = {"abc", "def"};
  struct Case {
    uint16_t orientation;
    Rows plain;
    Rows applied;
  };
  const Case cases[] = {
      {1, stored, stored},
      {2, stored, {"cba", "fed"}},
      {3, stored, {"fed", "cba"}},
      {4, stored, {"def", "abc"}},
      {5, stored, {"ad", "be", "cf"}},
      {6, stored, {"da", "eb", "fc"}},
      {7, stored, {"fc", "eb", "da"}},
      {8, stored, {"cf", "be", "ad"}},
  };
  // One strip, and one strip per row.
  for (const uint32_t rowsPerStrip : {16u, 1u}) {
    // Plain reads keep the stored rows for every orientation. Applied reads flip the picture for 2
    // to 4, and for 5 to 8 also swap its axes, so the 3 by 2 picture comes out 2 wide and 3 tall.
    for (const Case& c : cases) {
      const XpString path = WriteLetters(c.orientation, rowsPerStrip);
      const auto plain = Read(path);
      const auto applied = Read(path, 1, true);
      ASSERT_NE(plain, nullptr) << c.orientation;
      ASSERT_NE(applied, nullptr) << c.orientation;
      EXPECT_EQ(LettersOf(*plain), c.plain) << c.orientation << " rows/strip " << rowsPerStrip;
      EXPECT_EQ(LettersOf(*applied), c.applied) << c.orientation << " rows/strip " << rowsPerStrip;
    }
  }
}

// A tall picture, each stored row its own colour, read scanline by
// scanline, in bands of whole strips or rows of tiles, and of subsampled
// JPEG rows: every divisor-th row counted from the bottom lands in its place
// whatever the layout and the orientation.
TEST_F(XpImageIoTiff, EveryLayoutReadInBandsPutsEachRowInItsPlace) {
  constexpr uint32_t kWidth = 6;
  constexpr uint32_t kHeight = 150;
  constexpr uint8_t kGreen = 100;
  // Row y gets red value y, which fits in a byte because kHeight is 150. In the bilevel cases
  // every third row is black and the rest are white.
  auto rowRed = [](uint32_t row) { return static_cast<uint8_t>(row); };
  auto rowIsBlack = [](uint32_t row) { return row % 3 == 0; };
  enum class Pixels { kRgb, kGrey, kBilevel };
  struct Case {
    const char* name;
    uint16_t compression;
    uint32_t rowsPerStrip;
    uint32_t tileSide;
    bool subsampled;
    Pixels pixels;
    int tolerance;
  };
  // Strips of interleaved samples are read row by row, JPEG strips and
  // tiles a whole strip or row of tiles at a time.
  const Case cases[] = {
      {"one-strip", COMPRESSION_ADOBE_DEFLATE, 1000, 0, false, Pixels::kRgb, 0},
      {"small-strips", COMPRESSION_LZW, 7, 0, false, Pixels::kRgb, 0},
      {"large-strips", COMPRESSION_NONE, 40, 0, false, Pixels::kRgb, 0},
      {"small-tiles", COMPRESSION_ADOBE_DEFLATE, 0, 16, false, Pixels::kRgb, 0},
      {"large-tiles", COMPRESSION_NONE, 0, 64, false, Pixels::kRgb, 0},
      {"jpeg-ycbcr-strips", COMPRESSION_JPEG, 64, 0, true, Pixels::kRgb, 8},
      {"jpeg-ycbcr-one-strip", COMPRESSION_JPEG, 1000, 0, true, Pixels::kRgb, 8},
      {"grey-one-strip", COMPRESSION_LZW, 1000, 0, false, Pixels::kGrey, 0},
      {"grey-large-strips", COMPRESSION_ADOBE_DEFLATE, 40, 0, false, Pixels::kGrey, 0},
      {"grey-large-tiles", COMPRESSION_NONE, 0, 64, false, Pixels::kGrey, 0},
      {"bilevel-one-strip", COMPRESSION_ADOBE_DEFLATE, 1000, 0, false, Pixels::kBilevel, 0},
  };
  for (const Case& c : cases) {
    TiffLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    const bool bilevel = c.pixels == Pixels::kBilevel;
    const bool grey = c.pixels == Pixels::kGrey;
    for (uint32_t y = 0; y < kHeight; ++y) {
      // Red and blue both carry the row's value, and later only column 0 is checked, through those
      // two channels. Green is the fixed kGreen for RGB, or equals red so grey and bilevel pixels
      // stay neutral.
      const uint8_t red = bilevel ? (rowIsBlack(y) ? 0 : 255) : rowRed(y);
      const uint8_t green = bilevel || grey ? red : kGreen;
      for (uint32_t x = 0; x < kWidth; ++x) {
        layout.rgb.insert(layout.rgb.end(), {red, green, red});
      }
    }
    layout.compression = c.compression;
    layout.rowsPerStrip = c.rowsPerStrip;
    layout.tileSide = c.tileSide;
    layout.subsampledYCbCr = c.subsampled;
    layout.bilevel = bilevel;
    layout.grey = grey;
    // The plain read ignores the orientation tag, so orientations 1, 3 and 6 must all give rows in
    // stored order.
    for (const uint16_t orientation : {1, 3, 6}) {
      layout.orientation = orientation;
      const XpString path =
          Write(layout, std::string(c.name) + "-" + std::to_string(orientation) + ".tif");
      for (const int32_t divisor : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << c.name << " orientation " << orientation
                                        << " divisor " << divisor);
        const auto pixmap = Read(path, divisor);
        ASSERT_NE(pixmap, nullptr);
        ASSERT_EQ(pixmap->height, static_cast<int32_t>((kHeight + divisor - 1) / divisor));
        for (int32_t row = 0; row < pixmap->height; ++row) {
          // Row r of the reduced pixmap holds stored row r*divisor + 149 % divisor, so the last
          // stored row is always kept. For divisor 4 the rows are 1, 5, ..., 149, which is 38
          // rows, matching (150 + 3) / 4 from the height check.
          const uint32_t stored = static_cast<uint32_t>(row * divisor) + (kHeight - 1) % divisor;
          const auto bgr = PixelAt(*pixmap, 0, row);
          const int red = bilevel ? (rowIsBlack(stored) ? 0 : 255) : rowRed(stored);
          ASSERT_NEAR(bgr[2], red, c.tolerance) << "row " << row << " stored " << stored;
          ASSERT_NEAR(bgr[0], red, c.tolerance) << "row " << row << " stored " << stored;
        }
      }
    }
  }
}

TEST_F(XpImageIoTiff, DotRangeMapsTheChannels) {
  struct Case {
    uint16_t low;
    uint16_t high;
    std::vector<uint8_t> expected;
  };
  // Each case writes grey 255, 200 and 127 with the given dot range. The ranges 0-255 and the
  // equal-ended 10-10 leave the values as written, while 0-127 maps them to 255, 145 and 0.
  const Case cases[] = {
      {0, 255, {255, 200, 127}},
      {10, 10, {255, 200, 127}},
      {0, 127, {255, 145, 0}},
  };
  for (const Case& c : cases) {
    TiffLayout layout;
    layout.width = 3;
    layout.height = 1;
    layout.rgb = {255, 255, 255, 200, 200, 200, 127, 127, 127};
    layout.hasDotRange = true;
    layout.dotLow = c.low;
    layout.dotHigh = c.high;
    const auto pixmap = Read(Write(layout));
    ASSERT_NE(pixmap, nullptr) << c.low << "-" << c.high;
    for (int32_t x = 0; x < 3; ++x) {
      const uint8_t v = c.expected[static_cast<size_t>(x)];
      EXPECT_EQ(PixelAt(*pixmap, x, 0), (std::array<uint8_t, 3>{v, v, v}))
          << c.low << "-" << c.high << " x " << x;
    }
  }
}

TEST_F(XpImageIoTiff, ObserverStopsTheReadAndSeesItsEnd) {
  TiffLayout layout;
  layout.width = 8;
  layout.height = 600;
  layout.rgb = SolidRgb(8, 600, 1, 2, 3);
  const XpString path = Write(layout);
  // The stopper answers its first call, at 0 percent, with 1. The read then ends with the stopped
  // error and no pixmap, and no further progress is reported.
  StopAtFirstCall stopper;
  EXPECT_EQ(Read(path, 1, false, &stopper), nullptr);
  EXPECT_EQ(reader_.GetLastError(), kXpErrImageStopped);
  EXPECT_EQ(stopper.seen, std::vector<int32_t>{0});

  // A watcher that never stops sees the read through to 100. With divisor 2 the 600 rows become
  // 300, and it is told 0, 42, 85 and 100.
  StopAtFirstCall watcher;
  watcher.stop = false;
  EXPECT_NE(Read(path, 2, false, &watcher), nullptr);
  EXPECT_EQ(watcher.seen, (std::vector<int32_t>{0, 42, 85, 100}));
}

TEST_F(XpImageIoTiff, IccProfileOfIfd0) {
  TiffLayout layout;
  layout.rgb = SolidRgb(1, 1, 1, 2, 3);
  // The profile carries only a desc tag; reading it back from IFD 0 must give that text and leave
  // the last error at kXpOk.
  layout.iccProfile = IccProfileBuilder().Tag("desc", IccDescData("Studio RGB")).Build();
  XpSharedPtr<icc_profile> profile = reader_.ReadIccProfileFromPath(Write(layout, "icc.tif"));
  ASSERT_TRUE(profile);
  EXPECT_EQ(reader_.GetLastError(), kXpOk);
  EXPECT_EQ(profile->GetTag("desc").GetTextDescriptionType().GetText(), XpStringA("Studio RGB"));

  // Without a profile the read yields an empty pointer and the tag-not-found error, not a generic
  // failure.
  layout.iccProfile.clear();
  EXPECT_FALSE(reader_.ReadIccProfileFromPath(Write(layout, "plain.tif")));
  EXPECT_EQ(reader_.GetLastError(), kXpErrImageTagNotFound);
}

TEST_F(XpImageIoTiff, OrientedReadIsNotSupported) {
  TiffLayout layout;
  layout.rgb = SolidRgb(1, 1, 1, 2, 3);
  // ReadOrientedPixmapFromPath is refused with the not-supported error even for a valid one-pixel
  // file.
  EXPECT_EQ(reader_.ReadOrientedPixmapFromPath(Write(layout)), nullptr);
  EXPECT_EQ(reader_.GetLastError(), kXpErrImageNotSupported);
}

// A block of IFD 0, Exif with a marked maker note, Interop, GPS and IFD 1,
// one byte longer than written so that its size is odd.
std::vector<uint8_t> OddMakerNoteFile(bool bigEndian, bool with2002) {
  // With with2002, the maker note already holds tag 0x2002, so a rewrite can patch it in place;
  // without it, the tag must be added. Padding with 0xEE makes the size odd, so anything appended
  // must first pad to an even offset.
  auto tree = FullTagTree(bigEndian);
  if (with2002) {
    tree->GetMakerNoteIFD()->SetLong(0x2002, 77);
  }
  std::vector<uint8_t> bytes = WrittenBytes(*tree);
  if (bytes.size() % 2 == 0) {
    bytes.push_back(0xEE);
  }
  return bytes;
}

std::unique_ptr<XpTiffTagManager> ParseFile(const std::filesystem::path& path) {
  // Parses the bytes as they are on disk, so a rewrite is seen exactly as it was stored.
  return ParsedBytes(ReadBytes(path));
}

TEST_F(XpImageIoTiff, MakerNoteUpdateAppendsIfd0AndKeepsIfd1) {
  for (bool bigEndian : {false, true}) {
    const auto path = Dir("notes") / (bigEndian ? "mm.tif" : "ii.tif");
    const std::vector<uint8_t> before = OddMakerNoteFile(bigEndian, false);
    WriteBytes(path, before);
    const auto original = ParsedBytes(before);
    ASSERT_NE(original->GetIFD(1), nullptr);
    // A second parse gets the new tag, so GetSize(true) gives the byte size the rewritten IFD 0
    // should take.
    auto expectedTree = ParsedBytes(before);
    expectedTree->GetMakerNoteIFD()->SetLong(0x2002, 0x12345678);
    const auto ifd0Size = static_cast<size_t>(expectedTree->GetIFD(0)->GetSize(true));

    ASSERT_EQ(reader_.RewriteTagsInPlace(PathText(path), 0x12345678), kXpOk) << bigEndian;
    const std::vector<uint8_t> after = ReadBytes(path);
    // The first IFD offset sits at byte 4 of the TIFF header, in the file's byte order. Since
    // before.size() is odd, the new IFD 0 lands at before.size() + 1 after a zero pad byte, and
    // the file grows by exactly that byte plus ifd0Size.
    const uint32_t newIfd0 = Load32At(after, 4, bigEndian);
    EXPECT_EQ(newIfd0, before.size() + 1) << bigEndian;
    EXPECT_EQ(newIfd0 % 2, 0u);
    EXPECT_EQ(after[before.size()], 0) << bigEndian;
    EXPECT_EQ(after.size(), before.size() + 1 + ifd0Size) << bigEndian;

    const auto reparsed = ParseFile(path);
    ASSERT_NE(reparsed->GetMakerNoteIFD(), nullptr);
    EXPECT_EQ(reparsed->GetMakerNoteIFD()->GetLong(0x2002), 0x12345678u);
    ASSERT_NE(reparsed->GetIFD(1), nullptr) << bigEndian;
    // IFD 1 must keep every entry as first written, even though IFD 0 moved.
    EXPECT_EQ(DescribeIFD(*reparsed->GetIFD(1)), DescribeIFD(*original->GetIFD(1)));
  }
}

TEST_F(XpImageIoTiff, MakerNoteUpdatePatchesAnExistingTag) {
  const auto path = Dir("notes") / "patched.tif";
  const std::vector<uint8_t> before = OddMakerNoteFile(false, true);
  WriteBytes(path, before);
  ASSERT_EQ(reader_.RewriteTagsInPlace(PathText(path), 0x0A0B0C0D), kXpOk);
  const std::vector<uint8_t> after = ReadBytes(path);
  // With 0x2002 already present, only its 4-byte value changes in place, and the file keeps its
  // length.
  ASSERT_EQ(after.size(), before.size());
  size_t changed = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    changed += before[i] != after[i] ? 1 : 0;
  }
  EXPECT_EQ(changed, 4u);
  EXPECT_EQ(ParsedBytes(after)->GetMakerNoteIFD()->GetLong(0x2002), 0x0A0B0C0Du);
}

// An IFD 0 that does not read back as it was written is taken back: the
// file is as it was, byte for byte.
TEST_F(XpImageIoTiff, AMakerNoteUpdateThatDoesNotReadBackIsTakenBack) {
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "Motorola" : "Intel");
    const auto path = Dir("notes") / "taken-back.tif";
    const std::vector<uint8_t> before = OddMakerNoteFile(bigEndian, false);
    WriteBytes(path, before);
    // The ChangedWrites object lives only across the rewrite, and must report at least one changed
    // write, so IFD 0 does not read back as written. The rewrite must then return kXpErrImaging
    // and leave the file byte for byte as before.
    XpResult result = kXpOk;
    {
      // IFD 0's DateTime.
      ChangedWrites writes("2009:05:06 07:08:09");
      result = reader_.RewriteTagsInPlace(PathText(path), 0x12345678);
      EXPECT_GT(writes.Changes(), 0);
    }
    EXPECT_EQ(result, kXpErrImaging);
    EXPECT_EQ(ReadBytes(path), before);
  }
}

TEST_F(XpImageIoTiff, MakerNoteUpdateFailures) {
  // A missing file gives file-not-found, and the attempt does not create it.
  EXPECT_EQ(reader_.RewriteTagsInPlace(PathText(Dir("notes") / "missing.tif"), 1),
            kXpErrFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(Dir("notes") / "missing.tif"));
  TiffLayout layout;
  layout.rgb = SolidRgb(1, 1, 1, 2, 3);
  // A plain TIFF with no maker note gives tag-not-found.
  EXPECT_EQ(reader_.RewriteTagsInPlace(Write(layout), 1), kXpErrImageTagNotFound);
  const auto text = Dir("notes") / "text.tif";
  WriteBytes(text, {'h', 'e', 'l', 'l', 'o'});
  // Five bytes of text hold no TIFF block; the error is no-TIFF-block, and the file keeps its five
  // bytes.
  EXPECT_EQ(reader_.RewriteTagsInPlace(PathText(text), 1), kXpErrImageNoTiffBlock);
  EXPECT_EQ(ReadBytes(text).size(), 5u);
}

TEST_F(XpImageIoTiff, HugeHeaderIsRefusedBeforeAllocating) {
  // The IFD declares a 70000 by 70000 picture with one 8-bit sample, about 4.9 billion bytes, in a
  // single strip. The file holds only 16 bytes of strip data at offset 200, and the read must fail
  // with the out-of-memory error.
  TiffBlockBuilder block;
  block.Header(8).Ifd({{256, 4, 1, 70000},
                       {257, 4, 1, 70000},
                       {258, 3, 1, 8},
                       {259, 3, 1, 1},
                       {262, 3, 1, 1},
                       {273, 4, 1, 200},
                       {277, 3, 1, 1},
                       {278, 4, 1, 70000},
                       {279, 4, 1, 16}});
  block.At(200).Bytes(std::string(16, 'x'));
  const auto path = Dir("hostile") / "huge.tif";
  WriteBytes(path, block.Data());
  EXPECT_EQ(Read(PathText(path)), nullptr);
  EXPECT_EQ(reader_.GetLastError(), kXpErrOutOfMemory);
}

TEST_F(XpImageIoTiff, CutFilesEndQuietly) {
  TiffLayout layout;
  layout.width = 20;
  layout.height = 30;
  layout.rgb = SolidRgb(20, 30, 5, 6, 7);
  layout.rowsPerStrip = 4;
  const XpString path = Write(layout, "whole.tif");
  const std::vector<uint8_t> bytes = ReadBytes(Dir("tiffs") / "whole.tif");
  // 20 by 30 RGB is 1800 bytes of uncompressed samples, so with its header and tags the file lies
  // between 1800 and 2200 bytes.
  ASSERT_GT(bytes.size(), 1800u);
  ASSERT_LT(bytes.size(), 2200u);
  const auto cutPath = Dir("hostile") / "cut.tif";
  testing::internal::CaptureStderr();
  // Every prefix from empty to whole is read. None may print to standard error, and any pixmap
  // that comes back must still be 20 wide. The whole file must still read afterwards.
  for (size_t length = 0; length <= bytes.size(); ++length) {
    WriteBytes(cutPath,
               std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length)));
    const auto pixmap = Read(PathText(cutPath));
    if (pixmap != nullptr) {
      EXPECT_EQ(pixmap->width, 20) << length;
    }
  }
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "");
  EXPECT_NE(Read(path), nullptr);
}

TEST_F(XpImageIoTiff, CheckerDatesTiffThroughTheReader) {
  // Tag 36867 in the Exif IFD carries the date; XpFormatChecker must get it through the TIFF
  // reader and split it into its six fields.
  auto tree = FullTagTree(false);
  tree->GetExifIFD()->SetAscii(36867, "2021:03:04 05:06:07");
  const auto path = Dir("dated") / "dated.tif";
  WriteBytes(path, WrittenBytes(*tree));
  XpDateTime date;
  ASSERT_TRUE(XpFormatChecker::GetShootingDate(PathText(path), date));
  EXPECT_EQ(date.GetYear(), 2021);
  EXPECT_EQ(date.GetMonth(), 3);
  EXPECT_EQ(date.GetDay(), 4);
  EXPECT_EQ(date.GetHour(), 5);
  EXPECT_EQ(date.GetMinute(), 6);
  EXPECT_EQ(date.GetSecond(), 7);
}

}  // namespace tiff_reader
