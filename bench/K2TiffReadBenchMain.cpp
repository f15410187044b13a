// k2tiffreadbench: what the TIFF reader costs on scanned pages, in time and
// peak memory. "write" makes the pages through libtiff, "read" reads one
// with the reader of this build in a child of its own and prints the best
// and the middle wall time of the runs and the child's peak resident size.
//
//   k2tiffreadbench write FOLDER
//   k2tiffreadbench read PATH [--divisor N] [--runs N]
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

#include "imaging/tiff/XpImageIoTiff.h"
#include "platform/text/XpString.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr uint32_t kPageWidth = 6000;
constexpr uint32_t kPageHeight = 4000;
constexpr uint32_t kMargin = 400;
constexpr uint32_t kLineHeight = 64;
constexpr uint32_t kMarkHeight = 32;
constexpr uint8_t kPaper = 236;
constexpr uint8_t kInk = 30;
constexpr uint32_t kNoiseSpan = 13;
constexpr uint8_t kBlackBelow = 128;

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
    pixel = static_cast<uint8_t>(kPaper - kNoiseSpan / 2 + noise.Below(kNoiseSpan));
  }
  for (uint32_t line = kMargin; line + kLineHeight < kPageHeight - kMargin; line += kLineHeight) {
    for (uint32_t x = kMargin; x + kMarkHeight < kPageWidth - kMargin;) {
      const uint32_t width = kMarkHeight / 3 + noise.Below(kMarkHeight / 2);
      const uint32_t height = kMarkHeight / 2 + noise.Below(kMarkHeight / 2);
      for (uint32_t y = line + kMarkHeight - height; y < line + kMarkHeight; ++y) {
        std::fill_n(page.begin() + static_cast<std::ptrdiff_t>(size_t{y} * kPageWidth + x),
                    width, kInk);
      }
      x += width + kMarkHeight / 4 + (noise.Below(6) == 0 ? kMarkHeight : 0);
    }
  }
  return page;
}

// The page in one strip, grey or (black below the middle) one bit a pixel.
bool WritePage(const std::filesystem::path& path, const std::vector<uint8_t>& page, bool bilevel,
               uint16_t compression) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) {
    return false;
  }
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kPageWidth);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kPageHeight);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
               bilevel ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kPageHeight);
  std::vector<uint8_t> row(bilevel ? (kPageWidth + 7) / 8 : kPageWidth);
  bool written = true;
  for (uint32_t y = 0; y < kPageHeight && written; ++y) {
    const uint8_t* source = page.data() + size_t{y} * kPageWidth;
    if (bilevel) {
      std::fill(row.begin(), row.end(), 0);
      for (uint32_t x = 0; x < kPageWidth; ++x) {
        if (source[x] < kBlackBelow) {
          row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
    } else {
      std::copy_n(source, kPageWidth, row.begin());
    }
    written = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
  }
  TIFFClose(tiff);
  return written;
}

int Write(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::vector<uint8_t> page = TextPage();
  struct Output {
    const char* name;
    bool bilevel;
    uint16_t compression;
  };
  const Output outputs[] = {{"grey-lzw-one-strip.tif", false, COMPRESSION_LZW},
                            {"bilevel-g4-one-strip.tif", true, COMPRESSION_CCITTFAX4}};
  for (const Output& output : outputs) {
    const std::filesystem::path path = folder / output.name;
    if (!WritePage(path, page, output.bilevel, output.compression)) {
      std::fprintf(stderr, "k2tiffreadbench: writing %s failed\n", path.c_str());
      return kFailed;
    }
    std::printf("%s %ju bytes\n", path.c_str(),
                static_cast<uintmax_t>(std::filesystem::file_size(path, error)));
  }
  return kDone;
}

// One read in a child: its wall time in seconds and its peak resident
// size in kilobytes; a negative time when it failed.
struct Run {
  double seconds = -1;
  long peakKb = 0;
};

Run ReadInChild(const std::string& path, int32_t divisor) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    return Run();
  }
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    XpImageIoTiff reader;
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<XpPixmapBase> pixmap(
        reader.ReadPixmapFromPath(XpString::FromUtf8(path), divisor, nullptr, false, false));
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    const double seconds = pixmap != nullptr ? spent.count() : -1;
    const ssize_t sent = write(pipeEnds[1], &seconds, sizeof seconds);
    _exit(sent == sizeof seconds ? 0 : 1);
  }
  close(pipeEnds[1]);
  Run run;
  if (child < 0 || read(pipeEnds[0], &run.seconds, sizeof run.seconds) != sizeof run.seconds) {
    run.seconds = -1;
  }
  close(pipeEnds[0]);
  int status = 0;
  struct rusage usage = {};
  if (child > 0 && wait4(child, &status, 0, &usage) == child) {
    run.peakKb = usage.ru_maxrss;
  }
  return run;
}

int Read(const std::string& path, int32_t divisor, int runs) {
  std::vector<double> times;
  long peakKb = 0;
  for (int i = 0; i < runs; ++i) {
    const Run run = ReadInChild(path, divisor);
    if (run.seconds < 0) {
      std::fprintf(stderr, "k2tiffreadbench: reading %s failed\n", path.c_str());
      return kFailed;
    }
    times.push_back(run.seconds);
    peakKb = std::max(peakKb, run.peakKb);
  }
  std::sort(times.begin(), times.end());
  std::printf("%s divisor %d: best %.3f s, middle %.3f s, peak %ld MB\n", path.c_str(),
              static_cast<int>(divisor), times.front(), times[times.size() / 2], peakKb / 1024);
  return kDone;
}

int Usage() {
  std::fprintf(stderr,
               "usage: k2tiffreadbench write FOLDER\n"
               "       k2tiffreadbench read PATH [--divisor N] [--runs N]\n");
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 2 && arguments[0] == "write") {
    return Write(arguments[1]);
  }
  if (arguments.size() < 2 || arguments[0] != "read") {
    return Usage();
  }
  int32_t divisor = 1;
  int runs = 5;
  for (size_t i = 2; i + 1 < arguments.size(); i += 2) {
    const int value = std::atoi(arguments[i + 1].c_str());
    if (arguments[i] == "--divisor" && value > 0) {
      divisor = value;
    } else if (arguments[i] == "--runs" && value > 0) {
      runs = value;
    } else {
      return Usage();
    }
  }
  if (arguments.size() % 2 != 0) {
    return Usage();
  }
  std::error_code error;
  return Read(std::filesystem::absolute(arguments[1], error).string(), divisor, runs);
}
