// k2tiffreadbench: what the TIFF reader costs for every coding and layout,
// in time and peak memory. "write" makes a 6000 x 4000 page through libtiff
// in each coding (colour, grey and one bit a pixel), in strips, in one strip
// and in tiles; "read" reads each file given with the reader of this build,
// each run in a child of its own, and prints the best and the middle wall
// time and processor time of the runs and the children's peak resident
// size.
//
//   k2tiffreadbench write FOLDER
//   k2tiffreadbench read PATH... [--divisor N] [--runs N]
//
// Exit status: 0 done, 1 a write or a read failed, 2 bad usage.

#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchHelp.h"
#include "imaging/tiff/XpImageIoTiff.h"
#include "platform/text/XpString.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr const char* kUsageText =
    "usage: k2tiffreadbench write FOLDER\n"
    "       k2tiffreadbench read PATH... [--divisor N] [--runs N]\n";

constexpr uint32_t kPageWidth = 6000;
constexpr uint32_t kPageHeight = 4000;
constexpr uint32_t kMargin = 400;
constexpr uint32_t kLineHeight = 64;
constexpr uint32_t kMarkHeight = 32;
constexpr uint8_t kPaper = 236;
constexpr uint8_t kInk = 30;
constexpr uint32_t kNoiseSpan = 13;
constexpr uint8_t kBlackBelow = 128;
constexpr uint32_t kTileSide = 256;
constexpr uint32_t kStripRows = 64;
constexpr uint32_t kJpegStripRows = 16;
constexpr int kJpegQuality = 90;
constexpr int kDefaultRuns = 5;
constexpr double kMicroseconds = 1e6;

// A small generator, so that every page is the same on every run.
class Noise {
 public:
  uint32_t Below(uint32_t limit) {
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 16) % limit;
  }

 private:
  uint32_t seed_ = 1;
};

// A text page: lines of marks of varied widths on paper with a little
// sensor noise, one grey byte a pixel.
std::vector<uint8_t> TextPage() {
  std::vector<uint8_t> page(size_t{kPageWidth} * kPageHeight);
  Noise noise;
  for (uint8_t& pixel : page) {
    // Below(13) gives 0 to 12 and kNoiseSpan / 2 is 6 in integer division, so the paper runs from
    // 230 to 242. It never reaches kBlackBelow, so no noise turns into ink.
    pixel = static_cast<uint8_t>(kPaper - kNoiseSpan / 2 + noise.Below(kNoiseSpan));
  }
  // Each line is a band of kLineHeight rows. Bands start at 400, 464 and so on, while the band's
  // bottom stays above kPageHeight - kMargin (3600). Marks sit on the band's first kMarkHeight
  // rows, flush with row line + 32, so the rest of the band stays blank as the space between
  // lines.
  for (uint32_t line = kMargin; line + kLineHeight < kPageHeight - kMargin; line += kLineHeight) {
    for (uint32_t x = kMargin; x + kMarkHeight < kPageWidth - kMargin;) {
      // A mark is 10 to 25 pixels wide (kMarkHeight / 3 plus Below(16)) and 16 to 31 high. The
      // loop's bound x + 32 < 5600 keeps the widest mark inside the page.
      const uint32_t width = kMarkHeight / 3 + noise.Below(kMarkHeight / 2);
      const uint32_t height = kMarkHeight / 2 + noise.Below(kMarkHeight / 2);
      for (uint32_t y = line + kMarkHeight - height; y < line + kMarkHeight; ++y) {
        std::fill_n(page.begin() + static_cast<std::ptrdiff_t>(size_t{y} * kPageWidth + x),
                    width, kInk);
      }
      // The gap after a mark is 8 pixels. About one time in six, Below(6) is 0 and a further 32
      // are added as a word space.
      x += width + kMarkHeight / 4 + (noise.Below(6) == 0 ? kMarkHeight : 0);
    }
  }
  return page;
}

enum class Pixels { kColour, kGrey, kBilevel };

// Where the rows of a file lie: strips of 64 rows (16 for JPEG), strips of
// libtiff's default size (about 8 KB), one strip, or tiles.
enum class Layout { kStrips, kSmallStrips, kOneStrip, kTiles };

struct Output {
  const char* name;
  Pixels pixels;
  uint16_t compression;
  Layout layout;
};

// Every coding libtiff writes for the kind of pixels, in each layout.
const Output kOutputs[] = {
    {"colour-none-strips", Pixels::kColour, COMPRESSION_NONE, Layout::kStrips},
    {"colour-none-one-strip", Pixels::kColour, COMPRESSION_NONE, Layout::kOneStrip},
    {"colour-lzw-strips", Pixels::kColour, COMPRESSION_LZW, Layout::kStrips},
    {"colour-lzw-small-strips", Pixels::kColour, COMPRESSION_LZW, Layout::kSmallStrips},
    {"colour-lzw-one-strip", Pixels::kColour, COMPRESSION_LZW, Layout::kOneStrip},
    {"colour-lzw-tiles", Pixels::kColour, COMPRESSION_LZW, Layout::kTiles},
    {"colour-deflate-strips", Pixels::kColour, COMPRESSION_ADOBE_DEFLATE, Layout::kStrips},
    {"colour-deflate-small-strips", Pixels::kColour, COMPRESSION_ADOBE_DEFLATE,
     Layout::kSmallStrips},
    {"colour-deflate-one-strip", Pixels::kColour, COMPRESSION_ADOBE_DEFLATE, Layout::kOneStrip},
    {"colour-deflate-tiles", Pixels::kColour, COMPRESSION_ADOBE_DEFLATE, Layout::kTiles},
    {"colour-packbits-strips", Pixels::kColour, COMPRESSION_PACKBITS, Layout::kStrips},
    {"colour-packbits-one-strip", Pixels::kColour, COMPRESSION_PACKBITS, Layout::kOneStrip},
    {"colour-zstd-strips", Pixels::kColour, COMPRESSION_ZSTD, Layout::kStrips},
    {"colour-zstd-one-strip", Pixels::kColour, COMPRESSION_ZSTD, Layout::kOneStrip},
    {"colour-lzma-strips", Pixels::kColour, COMPRESSION_LZMA, Layout::kStrips},
    {"colour-lzma-one-strip", Pixels::kColour, COMPRESSION_LZMA, Layout::kOneStrip},
    {"colour-jpeg-strips", Pixels::kColour, COMPRESSION_JPEG, Layout::kStrips},
    {"colour-jpeg-one-strip", Pixels::kColour, COMPRESSION_JPEG, Layout::kOneStrip},
    {"grey-none-strips", Pixels::kGrey, COMPRESSION_NONE, Layout::kStrips},
    {"grey-lzw-strips", Pixels::kGrey, COMPRESSION_LZW, Layout::kStrips},
    {"grey-lzw-one-strip", Pixels::kGrey, COMPRESSION_LZW, Layout::kOneStrip},
    {"grey-deflate-strips", Pixels::kGrey, COMPRESSION_ADOBE_DEFLATE, Layout::kStrips},
    {"grey-deflate-one-strip", Pixels::kGrey, COMPRESSION_ADOBE_DEFLATE, Layout::kOneStrip},
    {"grey-packbits-strips", Pixels::kGrey, COMPRESSION_PACKBITS, Layout::kStrips},
    {"bilevel-g3-strips", Pixels::kBilevel, COMPRESSION_CCITTFAX3, Layout::kStrips},
    {"bilevel-g3-one-strip", Pixels::kBilevel, COMPRESSION_CCITTFAX3, Layout::kOneStrip},
    {"bilevel-g4-strips", Pixels::kBilevel, COMPRESSION_CCITTFAX4, Layout::kStrips},
    {"bilevel-g4-one-strip", Pixels::kBilevel, COMPRESSION_CCITTFAX4, Layout::kOneStrip},
    {"bilevel-lzw-strips", Pixels::kBilevel, COMPRESSION_LZW, Layout::kStrips},
    {"bilevel-lzw-one-strip", Pixels::kBilevel, COMPRESSION_LZW, Layout::kOneStrip},
    {"bilevel-deflate-strips", Pixels::kBilevel, COMPRESSION_ADOBE_DEFLATE, Layout::kStrips},
    {"bilevel-deflate-one-strip", Pixels::kBilevel, COMPRESSION_ADOBE_DEFLATE,
     Layout::kOneStrip},
    {"bilevel-packbits-one-strip", Pixels::kBilevel, COMPRESSION_PACKBITS, Layout::kOneStrip},
};

// This is the count of samples a pixel. With 8 bits a sample it is also the bytes a pixel, so row
// buffers sized kPageWidth * SamplesOf hold 6000 bytes for bilevel, more than its 750 packed
// bytes.
uint16_t SamplesOf(Pixels pixels) { return pixels == Pixels::kColour ? 3 : 1; }

// Row y of the page as the file stores it: one bit a pixel (black below the
// middle), a grey byte, or a colour page of paper tinted warm with every
// third line of marks in blue.
void PageRow(const std::vector<uint8_t>& page, Pixels pixels, uint32_t y, uint8_t* row) {
  const uint8_t* source = page.data() + size_t{y} * kPageWidth;
  switch (pixels) {
    case Pixels::kBilevel:
      // Bits are ORed in, so the row is cleared first. Pixels pack first into the high bit: x = 9
      // sets 0x40 in byte 1. A set bit is black under the MINISWHITE photometric that SetFields
      // gives bilevel files.
      std::fill_n(row, (kPageWidth + 7) / 8, 0);
      for (uint32_t x = 0; x < kPageWidth; ++x) {
        if (source[x] < kBlackBelow) {
          row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
      return;
    case Pixels::kGrey:
      std::copy_n(source, kPageWidth, row);
      return;
    case Pixels::kColour: {
      // Rows of every third band are blue: y / 64 of 0, 3, 6 and so on.
      const bool blue = (y / kLineHeight) % 3 == 0;
      for (uint32_t x = 0; x < kPageWidth; ++x) {
        const uint8_t grey = source[x];
        const bool ink = grey < kBlackBelow;
        row[3 * x] = static_cast<uint8_t>(ink && blue ? grey / 2 : grey);
        // Paper keeps its red and loses a little green and more blue. For grey 236 the pixel is
        // 236, 228, 213. Ink outside blue bands stays neutral grey with the same scaling.
        row[3 * x + 1] = static_cast<uint8_t>(ink && blue ? grey / 2 : grey * 31 / 32);
        row[3 * x + 2] = static_cast<uint8_t>(ink && blue ? grey * 4 : grey * 29 / 32);
      }
      return;
    }
  }
}

// This must run before the first row or tile is written. The kSmallStrips case calls
// TIFFDefaultStripSize, which sizes strips from the width, bits and samples set above, so those
// fields have to come first.
void SetFields(TIFF* tiff, const Output& output) {
  const bool bilevel = output.pixels == Pixels::kBilevel;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kPageWidth);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kPageHeight);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, SamplesOf(output.pixels));
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, output.compression);
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  if (bilevel) {
    photometric = PHOTOMETRIC_MINISWHITE;
  } else if (output.pixels == Pixels::kColour) {
    photometric = PHOTOMETRIC_RGB;
  }
  if (output.compression == COMPRESSION_JPEG) {
    // JPEG files are stored as YCbCr. JPEGCOLORMODE_RGB lets libtiff take the RGB rows PageRow
    // makes and convert them itself. Only colour entries in kOutputs use JPEG.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, kJpegQuality);
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  } else {
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  }
  if (output.compression == COMPRESSION_ADOBE_DEFLATE ||
      output.compression == COMPRESSION_LZW) {
    // The horizontal predictor is set only for LZW and Deflate with 8-bit samples. Bilevel rows of
    // packed bits take none.
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, bilevel ? PREDICTOR_NONE : PREDICTOR_HORIZONTAL);
  }
  switch (output.layout) {
    case Layout::kOneStrip:
      TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kPageHeight);
      break;
    case Layout::kStrips:
      TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                   output.compression == COMPRESSION_JPEG ? kJpegStripRows : kStripRows);
      break;
    case Layout::kSmallStrips:
      TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
      break;
    case Layout::kTiles:
      TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTileSide);
      TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTileSide);
      break;
  }
}

bool WriteTiles(TIFF* tiff, const std::vector<uint8_t>& page, const Output& output) {
  const size_t pixelBytes = SamplesOf(output.pixels);
  std::vector<uint8_t> row(size_t{kPageWidth} * pixelBytes);
  std::vector<uint8_t> tile(size_t{kTileSide} * kTileSide * pixelBytes);
  // The 6000 x 4000 page becomes 24 columns by 16 rows of 256-pixel tiles. The last column is 112
  // pixels wide and the last row 160 high.
  for (uint32_t top = 0; top < kPageHeight; top += kTileSide) {
    for (uint32_t left = 0; left < kPageWidth; left += kTileSide) {
      // Clearing each tile keeps the padding of edge tiles at zero instead of pixels left from the
      // tile before. Each page row is rebuilt once for every tile column it crosses.
      std::fill(tile.begin(), tile.end(), 0);
      for (uint32_t y = top; y < std::min(top + kTileSide, kPageHeight); ++y) {
        PageRow(page, output.pixels, y, row.data());
        const uint32_t width = std::min(kTileSide, kPageWidth - left);
        std::copy_n(row.begin() + static_cast<std::ptrdiff_t>(left * pixelBytes),
                    width * pixelBytes,
                    tile.begin() + static_cast<std::ptrdiff_t>((y - top) * kTileSide * pixelBytes));
      }
      // TIFFWriteTile reports a failure with -1, and the first failure ends the page.
      if (TIFFWriteTile(tiff, tile.data(), left, top, 0, 0) < 0) {
        return false;
      }
    }
  }
  return true;
}

bool WritePage(const std::filesystem::path& path, const std::vector<uint8_t>& page,
               const Output& output) {
  // An existing file of the same name is overwritten.
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) {
    return false;
  }
  SetFields(tiff, output);
  bool written = true;
  if (output.layout == Layout::kTiles) {
    written = WriteTiles(tiff, page, output);
  } else {
    std::vector<uint8_t> row(size_t{kPageWidth} * SamplesOf(output.pixels));
    // Rows go in order from 0, as libtiff needs for compressed strips. The loop stops at the first
    // row TIFFWriteScanline does not accept with 1.
    for (uint32_t y = 0; y < kPageHeight && written; ++y) {
      PageRow(page, output.pixels, y, row.data());
      written = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
    }
  }
  // The file is closed on failure too, so the handle is released whatever the result.
  TIFFClose(tiff);
  return written;
}

int Write(const std::filesystem::path& folder) {
  std::error_code error;
  // An error here is not reported. A folder that cannot be made shows up as the first WritePage
  // failing.
  std::filesystem::create_directories(folder, error);
  const std::vector<uint8_t> page = TextPage();
  // Every file is drawn from the one grey page, so all codings hold the same picture. Writing
  // stops at the first file that fails, and the files before it stay.
  for (const Output& output : kOutputs) {
    const std::filesystem::path path = folder / (std::string(output.name) + ".tif");
    if (!WritePage(path, page, output)) {
      std::fprintf(stderr, "k2tiffreadbench: writing %s failed\n", path.c_str());
      return kFailed;
    }
    std::printf("%s %ju bytes\n", path.c_str(),
                static_cast<uintmax_t>(std::filesystem::file_size(path, error)));
  }
  return kDone;
}

// One read in a child: its wall time and the child's processor time in
// seconds and its peak resident size in kilobytes; a negative time when it
// failed.
struct Run {
  // -1 means the read failed or its time never reached the parent.
  double seconds = -1;
  double processorSeconds = 0;
  long peakKb = 0;
};

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / kMicroseconds;
}

Run ReadInChild(const std::string& path, int32_t divisor) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    return Run();
  }
  // Each read runs in a forked child, so the peak resident size wait4 gives is that read's alone.
  // The parent's memory and earlier runs do not add to it.
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    XpImageIoTiff reader;
    // The clock covers only the reader's own work: not the fork, not the reader's construction,
    // and not the child's exit.
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<XpPixmapBase> pixmap(
        reader.ReadPixmapFromPath(XpString::FromUtf8(path), divisor, nullptr, false, false));
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    const double seconds = pixmap != nullptr ? spent.count() : -1;
    const ssize_t sent = write(pipeEnds[1], &seconds, sizeof seconds);
    // _exit leaves the child without running exit handlers or flushing stdio buffers inherited
    // from the parent. Its status shows whether the whole time was sent.
    _exit(sent == sizeof seconds ? 0 : 1);
  }
  // The parent closes its write end so that a child dying before it writes gives a short read
  // here, and so a failed run. If fork failed, the read sees end of file at once for the same
  // reason.
  close(pipeEnds[1]);
  Run run;
  if (child < 0 || read(pipeEnds[0], &run.seconds, sizeof run.seconds) != sizeof run.seconds) {
    run.seconds = -1;
  }
  close(pipeEnds[0]);
  int status = 0;
  struct rusage usage = {};
  // wait4 reaps the child and gives its usage. ru_maxrss is in kilobytes on Linux. Processor time
  // is the child's user plus system time.
  if (child > 0 && wait4(child, &status, 0, &usage) == child) {
    run.peakKb = usage.ru_maxrss;
    run.processorSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  }
  return run;
}

int Read(const std::string& path, int32_t divisor, int runs) {
  std::vector<double> times;
  std::vector<double> processorTimes;
  long peakKb = 0;
  // One failed run ends the file with kFailed and prints nothing for it. runs must be at least 1,
  // which main ensures, or front() below would read an empty vector.
  for (int i = 0; i < runs; ++i) {
    const Run run = ReadInChild(path, divisor);
    if (run.seconds < 0) {
      std::fprintf(stderr, "k2tiffreadbench: reading %s failed\n", path.c_str());
      return kFailed;
    }
    times.push_back(run.seconds);
    processorTimes.push_back(run.processorSeconds);
    peakKb = std::max(peakKb, run.peakKb);
  }
  // Wall and processor times are sorted apart, so their best and middle may come from different
  // runs. The middle is element size / 2: for 5 runs the third, for 4 the upper of the two middle
  // ones.
  std::sort(times.begin(), times.end());
  std::sort(processorTimes.begin(), processorTimes.end());
  std::printf("%s divisor %d: best %.3f s, middle %.3f s, processor best %.3f s, middle %.3f s, "
              "peak %ld MB\n",
              path.c_str(), static_cast<int>(divisor), times.front(), times[times.size() / 2],
              processorTimes.front(), processorTimes[processorTimes.size() / 2], peakKb / 1024);
  // Each file's line goes out as it is done, even when stdout is a pipe.
  std::fflush(stdout);
  return kDone;
}

int Usage() {
  std::fputs(kUsageText, stderr);
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (BenchAsksForHelp(argc, argv)) {
    std::fputs(kUsageText, stdout);
    return kDone;
  }
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // "write" takes exactly one folder. Other counts fall to the check below and get the usage text.
  if (arguments.size() == 2 && arguments[0] == "write") {
    return Write(arguments[1]);
  }
  if (arguments.size() < 2 || arguments[0] != "read") {
    return Usage();
  }
  int32_t divisor = 1;
  int runs = kDefaultRuns;
  std::vector<std::string> paths;
  for (size_t i = 1; i < arguments.size(); ++i) {
    // Options may stand anywhere among the paths. "read a.tif --runs 3 b.tif" reads a.tif and
    // b.tif, three runs each.
    if (arguments[i] != "--divisor" && arguments[i] != "--runs") {
      paths.push_back(arguments[i]);
      continue;
    }
    // A missing value or one atoi cannot read gives 0, and so the usage text. The same holds for
    // zero or a negative number.
    const int value = i + 1 < arguments.size() ? std::atoi(arguments[i + 1].c_str()) : 0;
    if (value <= 0) {
      return Usage();
    }
    (arguments[i] == "--divisor" ? divisor : runs) = value;
    ++i;
  }
  if (paths.empty()) {
    return Usage();
  }
  int status = kDone;
  // A failed file marks the status but the remaining paths are still read.
  for (const std::string& path : paths) {
    std::error_code error;
    if (Read(std::filesystem::absolute(path, error).string(), divisor, runs) != kDone) {
      status = kFailed;
    }
  }
  return status;
}
