#include <gtest/gtest.h>
#include <sys/wait.h>

#include <tiffio.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/format/XpFormatChecker.h"
#include "imaging/io/XpImageIo.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "imaging/tests/gif/GifTestSupport.h"
#include "imaging/tests/jpeg/JpegTestSupport.h"
#include "imaging/tests/tiff/TiffFixtures.h"
#include "platform/testsupport/HermeticTest.h"

// Pictures as libtiff's own encoders write them, in every coding, layout
// and pixel kind, are read by every entry point that the accessor reaches
// for a TIFF: size and tags, the export's whole read, the converting
// export's reduced read that refuses cut-off pictures, the progress
// window's fitted read, the format checker and xpimage decode.
namespace {

namespace fs = std::filesystem;

constexpr int32_t kReducedScale = 4;
constexpr int32_t kBoxWidth = 160;
constexpr int32_t kBoxHeight = 120;
constexpr uint8_t kBlackBelow = 128;

enum class Pixels { kBilevel, kGrey, kRgb };
enum class Scene { kFlat, kSmooth, kNoisy };

const char* NameOf(Pixels pixels) {
  switch (pixels) {
    case Pixels::kBilevel:
      return "bilevel";
    case Pixels::kGrey:
      return "grey";
    case Pixels::kRgb:
    default:
      return "rgb";
  }
}

const char* NameOf(Scene scene) {
  switch (scene) {
    case Scene::kFlat:
      return "flat";
    case Scene::kSmooth:
      return "smooth";
    case Scene::kNoisy:
    default:
      return "noisy";
  }
}

// Red, green, blue of a scene, top row first.
std::vector<uint8_t> SceneRgb(Scene scene, uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t{width} * height * 3);
  uint32_t seed = 7;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      switch (scene) {
        case Scene::kFlat:
          rgb.insert(rgb.end(), {200, 120, 40});
          break;
        case Scene::kSmooth:
          rgb.insert(rgb.end(), {static_cast<uint8_t>(x * 255 / width),
                                 static_cast<uint8_t>(y * 255 / height),
                                 static_cast<uint8_t>((x + y) * 127 / (width + height))});
          break;
        case Scene::kNoisy:
          for (int c = 0; c < 3; ++c) {
            seed = seed * 1103515245u + 12345u;
            rgb.push_back(static_cast<uint8_t>(seed >> 16));
          }
          break;
      }
    }
  }
  return rgb;
}

// The blue, green, red a reader gives for a scene's pixel of that kind.
std::array<uint8_t, 3> Expected(Pixels pixels, const uint8_t* rgb) {
  switch (pixels) {
    case Pixels::kBilevel: {
      const uint8_t level = rgb[0] < kBlackBelow ? 0 : 255;
      return {level, level, level};
    }
    case Pixels::kGrey:
      return {rgb[0], rgb[0], rgb[0]};
    case Pixels::kRgb:
    default:
      return {rgb[2], rgb[1], rgb[0]};
  }
}

struct Layout {
  const char* name;
  // 0: one strip.
  uint32_t rowsPerStrip;
  uint32_t tileSide;
};

struct ToolRun {
  int status = -1;
  std::string output;
};

// xpimage with the arguments; its standard output and error together.
ToolRun RunXpImage(const std::string& arguments) {
  const std::string command = std::string("'") + KAVO_XPIMAGE_PATH + "' " + arguments + " 2>&1";
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return run;
  }
  char buffer[256];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    run.output.append(buffer, got);
  }
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class StandardTiffFiles : public testsupport::HermeticTest {
 protected:
  // Every entry point accepts the picture at path; expected(x, y) is the
  // blue, green, red of its pixel.
  template <typename Pixel>
  void ExpectEveryEntryPointReads(const fs::path& path, uint32_t width, uint32_t height,
                                  Pixel expected) {
    const XpString text = PathText(path);
    EXPECT_EQ(XpFormatChecker::DetectFormatKind(text), kXpKindTiff);
    XpSharedPtr<XpImageIo> reader = XpImageIo::CreateForPath(text);
    ASSERT_TRUE(reader);

    XpSize size;
    ASSERT_EQ(reader->ReadImageSizeFlag0FromPath(text, &size), kXpOk);
    EXPECT_EQ(size.cx, static_cast<int32_t>(width));
    EXPECT_EQ(size.cy, static_cast<int32_t>(height));
    ASSERT_EQ(reader->ReadImageSizeFlag1FromPath(text, &size), kXpOk);
    const XpSharedPtr<XpTiffTagManager> tags = reader->ReadTagsFromPath(text);
    ASSERT_TRUE(tags);
    EXPECT_NE(tags->GetIFD(0), nullptr);

    // The export's whole read, every pixel in its place.
    std::unique_ptr<XpPixmapBase> whole(reader->ReadPixmapFromPath(text, 1, nullptr, false, false));
    ASSERT_NE(whole, nullptr) << "whole read: " << std::hex << reader->GetLastError();
    ASSERT_EQ(whole->width, static_cast<int32_t>(width));
    ASSERT_EQ(whole->height, static_cast<int32_t>(height));
    size_t wrong = 0;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        wrong += PixelAt(*whole, static_cast<int32_t>(x), static_cast<int32_t>(y)) !=
                         expected(x, y)
                     ? 1
                     : 0;
      }
    }
    EXPECT_EQ(wrong, 0u);
    whole.reset();

    // The converting export's reduced read, which refuses cut-off pictures.
    reader->SetRefuseCutOff(true);
    std::unique_ptr<XpPixmapBase> reduced(
        reader->ReadPixmapFromPath(text, kReducedScale, nullptr, true, false));
    ASSERT_NE(reduced, nullptr) << "reduced read: " << std::hex << reader->GetLastError();
    EXPECT_EQ(reduced->height, static_cast<int32_t>((height + kReducedScale - 1) / kReducedScale));
    reader->SetRefuseCutOff(false);

    // The progress window's read fitted to its box.
    std::unique_ptr<XpPixmapBase> fitted(reader->ReadPixmapScaledFromPath(
        text, XpSize(kBoxWidth, kBoxHeight), nullptr, true, true));
    ASSERT_NE(fitted, nullptr) << "fitted read: " << std::hex << reader->GetLastError();
    EXPECT_LE(fitted->width, kBoxWidth);
    EXPECT_LE(fitted->height, kBoxHeight);

    const fs::path decoded = Dir("decoded") / (path.stem().string() + ".jpg");
    const ToolRun run = RunXpImage("decode '" + path.string() + "' '" + decoded.string() + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(std::to_string(width) + " x " + std::to_string(height)),
              std::string::npos)
        << run.output;
  }
};

}  // namespace

namespace tiff_standard_files {

using XpImageIoTiffStandardFiles = StandardTiffFiles;

// Flat, smooth and noisy scenes in every coding libtiff writes without
// loss, in one strip, in many strips and in tiles, bilevel, grey and RGB.
TEST_F(XpImageIoTiffStandardFiles, EveryCodingLayoutAndPixelKindIsReadByEveryEntryPoint) {
  constexpr uint32_t kWidth = 301;
  constexpr uint32_t kHeight = 203;
  const uint16_t faxCodings[] = {COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX4};
  const uint16_t codings[] = {COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS,
                              COMPRESSION_NONE};
  // Tiles of 128 x 128: libtiff reads no uncompressed tile of under 1 KB
  // through a client without a file mapping.
  const Layout layouts[] = {{"one-strip", 0, 0}, {"strips", 16, 0}, {"tiles", 0, 128}};
  for (const Pixels pixels : {Pixels::kBilevel, Pixels::kGrey, Pixels::kRgb}) {
    std::vector<uint16_t> kinds(std::begin(codings), std::end(codings));
    if (pixels == Pixels::kBilevel) {
      kinds.insert(kinds.begin(), std::begin(faxCodings), std::end(faxCodings));
    }
    for (const uint16_t coding : kinds) {
      for (const Layout& layout : layouts) {
        for (const Scene scene : {Scene::kFlat, Scene::kSmooth, Scene::kNoisy}) {
          const std::string name = std::string(NameOf(pixels)) + "-" + std::to_string(coding) +
                                   "-" + layout.name + "-" + NameOf(scene);
          SCOPED_TRACE(name);
          TiffLayout file;
          file.width = kWidth;
          file.height = kHeight;
          file.rgb = SceneRgb(scene, kWidth, kHeight);
          file.compression = coding;
          file.rowsPerStrip = layout.rowsPerStrip == 0 ? kHeight : layout.rowsPerStrip;
          file.tileSide = layout.tileSide;
          file.bilevel = pixels == Pixels::kBilevel;
          file.grey = pixels == Pixels::kGrey;
          const fs::path path = Dir("tiffs") / (name + ".tif");
          ASSERT_TRUE(WriteTiff(path, file));
          const std::vector<uint8_t>& rgb = file.rgb;
          ExpectEveryEntryPointReads(path, kWidth, kHeight, [&](uint32_t x, uint32_t y) {
            return Expected(pixels, rgb.data() + (size_t{y} * kWidth + x) * 3);
          });
        }
      }
    }
  }
}

// A4 text pages as a scanner writes them, one bit a pixel in one strip:
// at 300 dpi in every coding, at 600 dpi in the codings scanners use, and
// a short letter at 600 dpi, a page that is mostly white.
TEST_F(XpImageIoTiffStandardFiles, ScannedTextPagesAreReadByEveryEntryPoint) {
  struct Page {
    const char* name;
    uint32_t width;
    uint32_t height;
    uint32_t markSide;
    uint32_t lineCount;
    uint16_t coding;
  };
  const Page pages[] = {
      {"300dpi-g3", 2480, 3508, 24, 0, COMPRESSION_CCITTFAX3},
      {"300dpi-g4", 2480, 3508, 24, 0, COMPRESSION_CCITTFAX4},
      {"300dpi-lzw", 2480, 3508, 24, 0, COMPRESSION_LZW},
      {"300dpi-deflate", 2480, 3508, 24, 0, COMPRESSION_ADOBE_DEFLATE},
      {"300dpi-packbits", 2480, 3508, 24, 0, COMPRESSION_PACKBITS},
      {"300dpi-none", 2480, 3508, 24, 0, COMPRESSION_NONE},
      {"300dpi-letter-deflate", 2480, 3508, 24, 12, COMPRESSION_ADOBE_DEFLATE},
      {"600dpi-g3", 4960, 7016, 48, 0, COMPRESSION_CCITTFAX3},
      {"600dpi-g4", 4960, 7016, 48, 0, COMPRESSION_CCITTFAX4},
      {"600dpi-lzw", 4960, 7016, 48, 0, COMPRESSION_LZW},
      {"600dpi-deflate", 4960, 7016, 48, 0, COMPRESSION_ADOBE_DEFLATE},
      {"600dpi-letter-g4", 4960, 7016, 48, 12, COMPRESSION_CCITTFAX4},
  };
  for (const Page& page : pages) {
    const std::vector<uint8_t> bits =
        TextPageBits(page.width, page.height, page.markSide, page.lineCount);
    const fs::path path = Dir("pages") / (std::string(page.name) + ".tif");
    ASSERT_TRUE(WriteBilevelBits(path, page.width, page.height, bits, page.coding, page.height));
    SCOPED_TRACE(testing::Message() << page.name << ", " << fs::file_size(path) << " bytes");
    const size_t rowBytes = (page.width + 7) / 8;
    ExpectEveryEntryPointReads(path, page.width, page.height, [&](uint32_t x, uint32_t y) {
      const bool black = (bits[y * rowBytes + x / 8] & (0x80 >> (x % 8))) != 0;
      const uint8_t level = black ? 0 : 255;
      return std::array<uint8_t, 3>{level, level, level};
    });
  }
}

}  // namespace tiff_standard_files

namespace tiff_standard_files {

// A picture that is not read is refused in words after its code: a blank
// page far larger than its bytes can pay for, and a file that is no TIFF.
TEST_F(XpImageIoTiffStandardFiles, ARefusedDecodeSaysWhyInWords) {
  const fs::path blank = Dir("refused") / "blank.tif";
  ASSERT_TRUE(WriteBlankBilevelTiff(blank, 16384, 16384, 16384, COMPRESSION_CCITTFAX4));
  const fs::path text = Dir("refused") / "text.tif";
  std::ofstream(text) << "not a picture";
  struct Case {
    fs::path path;
    std::string words;
  };
  const Case cases[] = {
      {blank, "claims more pixels than its data can hold"},
      {text, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    const ToolRun run =
        RunXpImage("decode '" + c.path.string() + "' '" + (Dir("refused") / "out.jpg").string() + "'");
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string prefix = "xpimage: decode failed: 0x";
    ASSERT_EQ(run.output.rfind(prefix, 0), 0u) << run.output;
    // After the four digits of the code, ": " and the words.
    const std::string after = run.output.substr(prefix.size() + 4);
    EXPECT_EQ(after.rfind(": ", 0), 0u) << run.output;
    EXPECT_GT(after.size(), 12u) << run.output;
    EXPECT_NE(run.output.find(c.words), std::string::npos) << run.output;
  }
}

}  // namespace tiff_standard_files
