/*
 * Exercises XpImageIoGIF on GIFs built with GifBuilder, decoded from memory files or from files
 * written into a per-test directory. Cases cover format kind, interlacing, background and
 * transparency, size and scaled reads, hostile and cut files, tightly coded LZW data, and refusal
 * of screens too large or too thinly paid for. The last group arms the pixmap allocation-failure
 * seam, so whether the reader allocated can be seen from a later probe.
 */
#include <gtest/gtest.h>

#include <memory>

#include "imaging/gif/GifLibrary.h"
#include "imaging/format/XpFormatChecker.h"
#include "imaging/gif/XpImageIoGIF.h"
#include "imaging/pixmap/XpPixmapAllocationHook.h"
#include "imaging/pixmap/XpPixmapTypes.h"
#include "imaging/tests/gif/GifBuilder.h"
#include "imaging/tests/gif/GifTestSupport.h"
#include "imaging/tests/jpeg/JpegTestSupport.h"
#include "platform/memory/XpMemoryFile.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

using Rgb = GifBuilder::Rgb;
using Bgr = std::array<uint8_t, 3>;

const Rgb kRed{200, 10, 20};
const Rgb kGreen{30, 180, 40};
const Rgb kBlue{50, 60, 170};
const Rgb kWhite{255, 255, 255};
const Bgr kBlack{0, 0, 0};

// Pixmap pixels come back as blue, green, red triples.
Bgr BgrOf(const Rgb& colour) { return {colour.blue, colour.green, colour.red}; }

class XpImageIoGIF : public testsupport::HermeticTest {
 protected:
  XpString Write(const std::vector<uint8_t>& bytes, const char* name = "picture.gif") {
    const auto path = Dir("gifs") / name;
    WriteBytes(path, bytes);
    return PathText(path);
  }

  // Decodes up to image imageIndex from bytes held in memory.
  std::unique_ptr<XpPixmapBase> Decode(const std::vector<uint8_t>& bytes, int32_t imageIndex = 0) {
    // XpMemoryFile takes a non-const pointer, hence the const_cast over the test's bytes.
    XpMemoryFile file(const_cast<uint8_t*>(bytes.data()), bytes.size(), false);
    EXPECT_EQ(file.Open(kXpOpenRead), kXpOk);
    XpFormatKind kind = 0;
    // The caller owns the returned pixmap; the kind out-value is not checked here.
    return std::unique_ptr<XpPixmapBase>(reader_.DecodeGif(file, 0, false, kind, imageIndex));
  }

  ::XpImageIoGIF reader_;
};

TEST_F(XpImageIoGIF, KindLooksAtTheDelaysUpToTheSecondImage) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    XpFormatKind kind;
  };
  const std::vector<uint8_t> pixel = {0};
  // Only delays up to the second image decide the kind. A delay before image 2 makes the file
  // animated, while one before image 3 does not.
  const Case cases[] = {
      {"delay only before the second image",
       GifBuilder()
           .Screen(1, 1, {kRed, kGreen}, 0)
           .GraphicControl(0, -1)
           .Image(0, 0, 1, 1, pixel)
           .GraphicControl(10, -1)
           .Image(0, 0, 1, 1, pixel)
           .Trailer()
           .Bytes(),
       kXpKindAnimatedGif},
      {"delay only after the second image",
       GifBuilder()
           .Screen(1, 1, {kRed, kGreen}, 0)
           .Image(0, 0, 1, 1, pixel)
           .Image(0, 0, 1, 1, pixel)
           .GraphicControl(10, -1)
           .Image(0, 0, 1, 1, pixel)
           .Trailer()
           .Bytes(),
       kXpKindGif},
      {"one still image",
       GifBuilder().Screen(1, 1, {kRed}, 0).Image(0, 0, 1, 1, pixel).Trailer().Bytes(),
       kXpKindGif},
      {"not a GIF", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0}, kXpKindUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reader_.GetKindOfPath(Write(c.bytes)), c.kind) << c.name;
  }
  // A missing file gives an unknown kind and leaves an error set.
  EXPECT_EQ(reader_.GetKindOfPath(u"/no/such/file.gif"), kXpKindUnknown);
  EXPECT_NE(reader_.GetLastError(), kXpOk);
}

TEST_F(XpImageIoGIF, InterlacedImageEqualsItsPlainTwin) {
  // Height 19 reaches all four interlace passes, the last ones partly filled.
  std::vector<uint8_t> pixels(7 * 19);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Entry (3 * row + column) mod 4. Row 0 column 1 gives 1, green.
    pixels[i] = static_cast<uint8_t>((i / 7 * 3 + i % 7) % 4);
  }
  const std::vector<Rgb> map = {kRed, kGreen, kBlue, kWhite};
  const auto plain =
      Decode(GifBuilder().Screen(7, 19, map, 0).Image(0, 0, 7, 19, pixels).Trailer().Bytes());
  const auto interlaced = Decode(
      GifBuilder().Screen(7, 19, map, 0).Image(0, 0, 7, 19, pixels, {}, true).Trailer().Bytes());
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(interlaced, nullptr);
  EXPECT_EQ(AllPixels(*interlaced), AllPixels(*plain));
  // Rows differ: row y begins with entry 3y mod 4.
  EXPECT_EQ(PixelAt(*plain, 0, 1), BgrOf(kWhite));
  EXPECT_EQ(PixelAt(*plain, 0, 2), BgrOf(kBlue));
  EXPECT_EQ(PixelAt(*plain, 1, 0), BgrOf(kGreen));
}

TEST_F(XpImageIoGIF, BackgroundAndTransparency) {
  // Screen 3 x 1, background entry 2; the image's index 1 is transparent.
  const auto transparent = Decode(GifBuilder()
                                      .Screen(3, 1, {kRed, kGreen, kBlue, kWhite}, 2)
                                      .GraphicControl(0, 1)
                                      .Image(0, 0, 3, 1, {0, 1, 3})
                                      .Trailer()
                                      .Bytes());
  ASSERT_NE(transparent, nullptr);
  // Transparent index 1 shows the background entry 2, blue, while indexes 0 and 3 show red and
  // white.
  EXPECT_EQ(AllPixels(*transparent),
            (std::vector<Bgr>{BgrOf(kRed), BgrOf(kBlue), BgrOf(kWhite)}));

  const auto noMap =
      Decode(GifBuilder().Screen(2, 2, {}, 0).Image(0, 0, 2, 2, {1, 2, 3, 4}).Trailer().Bytes());
  ASSERT_NE(noMap, nullptr);
  // With no map at all, every index decodes as black.
  EXPECT_EQ(AllPixels(*noMap), std::vector<Bgr>(4, kBlack));
}

TEST_F(XpImageIoGIF, SizeIsTheLogicalScreen) {
  XpSize size;
  const auto bytes = GifBuilder()
                         .Screen(33, 17, {kRed}, 0)
                         .Image(2, 2, 4, 4, std::vector<uint8_t>(16))
                         .Trailer()
                         .Bytes();
  // The size reported is the 33 x 17 logical screen, not the 4 x 4 image.
  EXPECT_EQ(reader_.ReadImageSizeFlag0FromPath(Write(bytes), &size), kXpOk);
  EXPECT_EQ(size.cx, 33);
  EXPECT_EQ(size.cy, 17);
  // JPEG bytes under a .gif name are rejected with this error code.
  EXPECT_EQ(reader_.ReadImageSizeFlag0FromPath(Write({0xFF, 0xD8, 0xFF, 0xD9}, "jpeg.gif"), &size),
            kXpErrImageNoTiffBlock);
}

TEST_F(XpImageIoGIF, ScaledReadFitsAndEnlarges) {
  const auto path = Write(GifBuilder()
                              .Screen(4, 2, {kRed}, 0)
                              .Image(0, 0, 4, 2, std::vector<uint8_t>(8))
                              .Trailer()
                              .Bytes());
  std::unique_ptr<XpPixmapBase> fitted(
      reader_.ReadPixmapScaledFromPath(path, XpSize(16, 16), nullptr, false, false));
  ASSERT_NE(fitted, nullptr);
  EXPECT_EQ(fitted->width, 16);
  EXPECT_EQ(fitted->height, 8);
  // Scale 1 gives the native size.
  std::unique_ptr<XpPixmapBase> whole(reader_.ReadPixmapFromPath(path, 1, nullptr, false, false));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->width, 4);
  EXPECT_EQ(whole->height, 2);
  // Oriented reads are not supported for GIF and say so through the last error.
  EXPECT_EQ(reader_.ReadOrientedPixmapFromPath(path), nullptr);
  EXPECT_EQ(reader_.GetLastError(), kXpErrImageNotSupported);
}

// Hostile files: each draws only inside the pixmap and reads only inside
// the maps (checked under ASan), with the pixels the reader promises.
TEST_F(XpImageIoGIF, HostileImagesStayInsideTheirBuffers) {
  // 10 x 10 at (5, 5) on an 8 x 8 screen: only the 3 x 3 corner shows.
  const auto clipped = Decode(GifBuilder()
                                  .Screen(8, 8, {kRed, kGreen}, 0)
                                  .Image(5, 5, 10, 10, std::vector<uint8_t>(100, 1))
                                  .Trailer()
                                  .Bytes());
  ASSERT_NE(clipped, nullptr);
  // Pixels 5 to 7 of the screen are covered by the image and show green.
  EXPECT_EQ(PixelAt(*clipped, 7, 7), BgrOf(kGreen));
  EXPECT_EQ(PixelAt(*clipped, 5, 5), BgrOf(kGreen));
  // Column 4 lies left of the image, so it keeps the red background.
  EXPECT_EQ(PixelAt(*clipped, 4, 7), BgrOf(kRed));

  // Index 7 against a 2-entry local map leaves the background.
  const auto beyondMap = Decode(GifBuilder()
                                    .Screen(2, 1, {kRed, kGreen}, 0)
                                    .Image(0, 0, 2, 1, {7, 1}, {kBlue, kWhite})
                                    .Trailer()
                                    .Bytes());
  ASSERT_NE(beyondMap, nullptr);
  // Index 7 leaves pixel 0 as background red, while index 1 takes white from the local map.
  EXPECT_EQ(AllPixels(*beyondMap), (std::vector<Bgr>{BgrOf(kRed), BgrOf(kWhite)}));

  // Background 200 with a 4-entry global map is black.
  const auto farBackground = Decode(GifBuilder()
                                        .Screen(2, 1, {kRed, kGreen, kBlue, kWhite}, 200)
                                        .Image(0, 0, 1, 1, {1})
                                        .Trailer()
                                        .Bytes());
  ASSERT_NE(farBackground, nullptr);
  // The second pixel lies outside the 1 x 1 image, and background 200 is beyond the map, so it
  // shows black.
  EXPECT_EQ(AllPixels(*farBackground), (std::vector<Bgr>{BgrOf(kGreen), kBlack}));

  // A graphic-control block of length 2 sets no transparency.
  const auto shortControl = Decode(GifBuilder()
                                       .Screen(2, 1, {kRed, kGreen}, 1)
                                       .GraphicControl(0, 0, 2)
                                       .Image(0, 0, 2, 1, {0, 0})
                                       .Trailer()
                                       .Bytes());
  ASSERT_NE(shortControl, nullptr);
  // The flag byte survives the cut to 2 bytes but the index does not, so index 0 stays red instead
  // of showing the green background.
  EXPECT_EQ(AllPixels(*shortControl), (std::vector<Bgr>{BgrOf(kRed), BgrOf(kRed)}));
}

TEST_F(XpImageIoGIF, CutFileReturnsWhatWasDrawn) {
  auto bytes = GifBuilder()
                   .Screen(4, 4, {kRed, kGreen}, 0)
                   .Image(0, 0, 4, 4, std::vector<uint8_t>(16, 1))
                   .Trailer()
                   .Bytes();
  // Every prefix, from empty to whole, is decoded. Any pixmap returned has the screen's width and
  // no error recorded.
  for (size_t length = 0; length <= bytes.size(); ++length) {
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
    const auto pixmap = Decode(cut);
    if (pixmap != nullptr) {
      EXPECT_EQ(pixmap->width, 4) << length;
      EXPECT_EQ(reader_.GetLastError(), kXpOk) << length;
    }
  }
  // 30 bytes are 13 of header and screen, 6 of map and 10 of descriptor, plus the code size byte,
  // leaving no LZW data.
  bytes.resize(30);
  const auto cut = Decode(bytes);
  ASSERT_NE(cut, nullptr);
  // With no data decoded, pixel 0, 0 keeps the red background.
  EXPECT_EQ(PixelAt(*cut, 0, 0), BgrOf(kRed));
}

// The builder's flat images are what the crafted-file tables cost the
// reader: a run that grows a pixel a code, through every code width and a
// full table, decodes whole, to its last line. A screen of twice its sides
// costs more than its bytes and the floor of the budget pay for and is
// refused.
TEST_F(XpImageIoGIF, AFlatImageCodedAsTightlyAsLzwAllowsDecodesWholeButPaysForNoScreen) {
  // 10,000,000 pixels of one index.
  constexpr uint16_t kWidth = 4000;
  constexpr uint16_t kHeight = 2500;
  constexpr uint16_t kScreenSide = 64;
  auto flat = [&](uint16_t screenWidth, uint16_t screenHeight) {
    return GifBuilder()
        .Screen(screenWidth, screenHeight, {kRed, kGreen}, 0)
        .FlatImage(0, 0, kWidth, kHeight, 1)
        .Trailer()
        .Bytes();
  };
  // Only the 64 x 64 corner of the image lands on the screen.
  const auto small = flat(kScreenSide, kScreenSide);
  // Once the table is full, 12 bits stand for 3839 pixels.
  EXPECT_LT(small.size(), size_t{kWidth} * kHeight / 1000);
  reader_.SetRefuseCutOff(true);
  const auto pixmap = Decode(small);
  ASSERT_NE(pixmap, nullptr);
  for (int32_t y = 0; y < kScreenSide; ++y) {
    for (int32_t x = 0; x < kScreenSide; ++x) {
      ASSERT_EQ(PixelAt(*pixmap, x, y), BgrOf(kGreen)) << x << ", " << y;
    }
  }
  // An 8000 x 5000 screen with the same image data is refused.
  EXPECT_EQ(Decode(flat(2 * kWidth, 2 * kHeight)), nullptr);
  EXPECT_EQ(reader_.GetLastError(), kXpErrImageNoTiffBlock);
}

// The second image's descriptor replaces the first one's local map, which
// giflib frees itself (ASan sees a second free).
TEST_F(XpImageIoGIF, SecondImageWithLocalMapsDrawsOverTheFirst) {
  // Decoding up to image 1 draws both images, each through its own local map.
  const auto pixmap = Decode(GifBuilder()
                                 .Screen(2, 1, {kRed, kGreen}, 0)
                                 .Image(0, 0, 2, 1, {1, 1}, {kBlue, kWhite})
                                 .Image(1, 0, 1, 1, {0}, {kGreen, kRed})
                                 .Trailer()
                                 .Bytes(),
                             1);
  ASSERT_NE(pixmap, nullptr);
  // Pixel 0 keeps white from the first image's map; pixel 1 takes green from the second's.
  EXPECT_EQ(AllPixels(*pixmap), (std::vector<Bgr>{BgrOf(kWhite), BgrOf(kGreen)}));
}

TEST_F(XpImageIoGIF, CheckerClassifiesGifsThroughTheReader) {
  const std::vector<uint8_t> pixel = {0};
  const XpString animated = Write(GifBuilder()
                                      .Screen(1, 1, {kRed}, 0)
                                      .GraphicControl(7, -1)
                                      .Image(0, 0, 1, 1, pixel)
                                      .Image(0, 0, 1, 1, pixel)
                                      .Trailer()
                                      .Bytes(),
                                  "animated.gif");
  // The checker reaches the same animated and still kinds as the reader.
  EXPECT_EQ(XpFormatChecker::DetectFormatKind(animated), kXpKindAnimatedGif);
  const XpString still =
      Write(GifBuilder().Screen(1, 1, {kRed}, 0).Image(0, 0, 1, 1, pixel).Trailer().Bytes(),
            "still.gif");
  EXPECT_EQ(XpFormatChecker::DetectFormatKind(still), kXpKindGif);
}

// The allocator's seam is armed to fail the next pixmap allocation; a
// reader that refuses the screen leaves it armed for the probe after it.
// A screen within the pixel limit is still refused when its images hold too
// little data to paint it, and padding after the GIF pays for nothing.
TEST_F(XpImageIoGIF, ScreensBeyondThePixelLimitOrTheirBytesAreRefusedBeforeAllocating) {
  struct Case {
    uint16_t width;
    uint16_t height;
    // Rows of an image of varied indexes, kDataWidth wide: its LZW data,
    // more than a byte a pixel, pays for the screen.
    uint16_t paidRows;
    XpResult refusal;  // kXpOk: allocated
  };
  // The limit is 2^28 pixels; a byte pays for 1 KB of the pixmap.
  constexpr uint16_t kDataWidth = 1000;
  // 800 rows of 1000 literals at 9 bits come to over 900,000 bytes of LZW data.
  constexpr uint16_t kPaints16384Squared = 800;
  // 16384 * 16384 is exactly 2^28, while 16384 * 16385 is just over it. 65535 * 4096 = 268,431,360
  // fits, but 65535 * 4097 does not.
  const Case cases[] = {
      {37000, 37000, kPaints16384Squared, kXpErrOutOfMemory},
      {16384, 16385, kPaints16384Squared, kXpErrOutOfMemory},
      {65535, 4097, kPaints16384Squared, kXpErrOutOfMemory},
      {16384, 16384, kPaints16384Squared, kXpOk},
      {65535, 4096, kPaints16384Squared, kXpOk},
      {16384, 16384, 0, kXpErrImageNoTiffBlock},
      {8192, 4096, 0, kXpErrImageNoTiffBlock},
  };
  constexpr size_t kPadding = 1 << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " + " << c.paidRows);
    std::vector<uint8_t> pixels(size_t{kDataWidth} * c.paidRows);
    for (size_t i = 0; i < pixels.size(); ++i) {
      // Indexes cycle in steps of 7 so the rows are not uniform.
      pixels[i] = static_cast<uint8_t>(i * 7 % 256);
    }
    std::vector<uint8_t> bytes =
        c.paidRows == 0
            ? GifBuilder().Screen(c.width, c.height, {kRed}, 0).Image(0, 0, 1, 1, {0}).Trailer().Bytes()
            : GifBuilder()
                  .Screen(c.width, c.height, {kRed}, 0)
                  .Image(0, 0, kDataWidth, c.paidRows, pixels)
                  .Trailer()
                  .Bytes();
    if (c.paidRows == 0) {
      // A megabyte of zeros after the trailer adds bytes that must not count as data.
      bytes.resize(bytes.size() + kPadding);
    }
    XpMemoryFile file(bytes.data(), bytes.size(), false);
    ASSERT_EQ(file.Open(kXpOpenRead), kXpOk);
    // Arms the seam so the next pixmap allocation fails.
    XpScopedPixmapAllocationFailure nextFails(1);
    std::unique_ptr<XpPixmapBase> pixmap(reader_.ReadPixmap(file, 0, 1, nullptr, false, false));
    EXPECT_EQ(pixmap, nullptr);
    // Screens that pass the checks reach the armed allocation and fail with out-of-memory; refused
    // screens report their own refusal.
    EXPECT_EQ(reader_.GetLastError(),
              c.refusal == kXpOk ? kXpErrOutOfMemory : c.refusal);
    XpPixmapBGR24NoHandle probe;
    // A reader that refused before allocating leaves the seam armed, so the probe fails; one that
    // allocated used it up, so the probe succeeds.
    EXPECT_EQ(probe.Allocate(1, 1), c.refusal != kXpOk ? kXpErrOutOfMemory : kXpOk);
  }
}

TEST_F(XpImageIoGIF, AScreenBeyondTheLimitStillReportsItsSizeAndKind) {
  const std::vector<uint8_t> bytes =
      GifBuilder().Screen(37000, 37000, {kRed}, 0).Image(0, 0, 1, 1, {0}).Trailer().Bytes();
  // 37000 x 37000 is declared in no more than 40 bytes.
  EXPECT_LE(bytes.size(), 40u);
  XpMemoryFile file(const_cast<uint8_t*>(bytes.data()), bytes.size(), false);
  ASSERT_EQ(file.Open(kXpOpenRead), kXpOk);
  XpSize size;
  // Size and kind come from the header alone, without allocating the screen.
  EXPECT_EQ(reader_.ReadImageSize(file, 0, &size, false), kXpOk);
  EXPECT_EQ(size, XpSize(37000, 37000));
  EXPECT_EQ(reader_.GetKindOfPath(Write(bytes)), kXpKindGif);
  std::unique_ptr<XpPixmapBase> scaled(
      reader_.ReadPixmapScaled(file, 0, XpSize(160, 120), nullptr, false, false));
  // Scaling to 160 x 120 does not escape the screen limit.
  EXPECT_EQ(scaled, nullptr);
  EXPECT_EQ(reader_.GetLastError(), kXpErrOutOfMemory);
}

}  // namespace
