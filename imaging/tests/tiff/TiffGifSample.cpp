// tiffgifsample FOLDER: writes sample.tif (64 x 48 as stored, Orientation
// 6, LZW, red on the left half and blue on the right) and sample.gif (an
// animated 40 x 30 GIF of two images) into the folder.
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "imaging/tests/gif/GifBuilder.h"
#include "imaging/tests/tiff/TiffFixtures.h"

namespace {

// Stored size; Orientation 6 makes readers that apply it show the picture turned, as 48 x 64.
constexpr uint32_t kTiffWidth = 64;
constexpr uint32_t kTiffHeight = 48;
constexpr uint16_t kGifWidth = 40;
constexpr uint16_t kGifHeight = 30;
constexpr uint16_t kFrameDelay = 50;

TiffLayout SampleTiff() {
  TiffLayout layout;
  layout.width = kTiffWidth;
  layout.height = kTiffHeight;
  for (uint32_t y = 0; y < kTiffHeight; ++y) {
    for (uint32_t x = 0; x < kTiffWidth; ++x) {
      // Left half is mostly red (220, 30, 20), right half mostly blue (20, 30, 220), so a turned
      // or mirrored read is easy to spot.
      const bool left = x < kTiffWidth / 2;
      layout.rgb.insert(layout.rgb.end(), {static_cast<uint8_t>(left ? 220 : 20), 30,
                                       static_cast<uint8_t>(left ? 20 : 220)});
    }
  }
  layout.compression = COMPRESSION_LZW;
  layout.orientation = 6;
  return layout;
}

std::vector<uint8_t> SampleGif() {
  // Each frame fills the whole screen with one index, 1 and then 2, red and blue in the table
  // given to Screen.
  const std::vector<uint8_t> first(size_t{kGifWidth} * kGifHeight, 1);
  const std::vector<uint8_t> second(size_t{kGifWidth} * kGifHeight, 2);
  return GifBuilder()
      .Screen(kGifWidth, kGifHeight, {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {255, 255, 255}}, 0)
      .GraphicControl(kFrameDelay, -1)
      .Image(0, 0, kGifWidth, kGifHeight, first)
      .GraphicControl(kFrameDelay, -1)
      .Image(0, 0, kGifWidth, kGifHeight, second)
      .Trailer()
      .Bytes();
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsageText = "usage: tiffgifsample FOLDER\n";
  // Help goes to standard output with status 0; a wrong argument count goes to standard error with
  // status 2.
  if (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
    std::fputs(kUsageText, stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsageText, stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  // The error_code overload keeps an existing or uncreatable folder from throwing; a folder that
  // cannot be made shows up when the files are written.
  std::filesystem::create_directories(folder, error);
  if (!WriteTiff(folder / "sample.tif", SampleTiff())) {
    std::fprintf(stderr, "tiffgifsample: writing sample.tif failed\n");
    return 1;
  }
  const std::vector<uint8_t> gif = SampleGif();
  std::ofstream out(folder / "sample.gif", std::ios::binary);
  out.write(reinterpret_cast<const char*>(gif.data()), static_cast<std::streamsize>(gif.size()));
  // The stream's state after the write tells whether any bytes failed to go out.
  if (!out) {
    std::fprintf(stderr, "tiffgifsample: writing sample.gif failed\n");
    return 1;
  }
  return 0;
}
