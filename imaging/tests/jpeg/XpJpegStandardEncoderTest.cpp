// Pictures as the standard encoders on this system write them (cjpeg,
// jpegtran, vips, ffmpeg: the tools scripts/install-deps.sh installs), made
// at test time in every coding, through every JPEG entry point: the reads,
// the copying export's re-encode, the lossless transform and the tag
// rewrites. What each path takes it shows as djpeg shows the same file;
// what each path that refuses cut-off pictures refuses is what was cut off
// or damaged.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/jpeg/XpJpegCoefficientTransform.h"
#include "imaging/pixmap/XpPixmapBase.h"
#include "imaging/tags/XpGPSInfo.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "imaging/tests/jpeg/CraftedJpeg.h"
#include "imaging/tests/jpeg/JpegTestSupport.h"
#include "platform/fs/XpFile.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/testsupport/RunQuietly.h"

namespace {

namespace fs = std::filesystem;

// Whole MCUs in every sampling, so that the transform turns every picture.
constexpr int32_t kWidth = 256;
constexpr int32_t kHeight = 192;
constexpr int32_t kReducedScale = 4;
const XpSize kDisplayBox(160, 120);
// How far the copying export's re-encode (quality 70) may stray from the
// picture, as the mean of its samples' differences.
constexpr double kMostReencodeError = 6.0;
// What follows a stream in a file: zeros, then bytes of another file.
constexpr size_t kTrailingZeros = 4096;
constexpr size_t kTrailingJunk = 1024;
// How far into a scan's data a cut lies, at the least.
constexpr size_t kCutInto = 8;
// djpeg's exit status when it only warned.
constexpr int kDjpegWarned = 2;

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kFirstRestart = 0xD0;
constexpr uint8_t kLastRestart = 0xD7;

// A PPM of a gradient with noise on every row, so that no coding's data
// ends before its last row; or with its lower half of one colour, whose
// blocks a Huffman coder writes as runs of zero bits.
std::vector<uint8_t> ScenePpm(int32_t width, int32_t height, bool flatLowerHalf) {
  const std::string head =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<uint8_t> bytes(head.begin(), head.end());
  uint32_t seed = 5;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t channel = 0; channel < 3; ++channel) {
        if (flatLowerHalf && y >= height / 2) {
          bytes.push_back(static_cast<uint8_t>(100 + 30 * channel));
          continue;
        }
        seed = seed * 1103515245U + 12345U;
        const int32_t noise = static_cast<int32_t>((seed >> 16) % 25) - 12;
        const int32_t value = 60 + x * 120 / width + y * 60 / height + channel * 20 + noise;
        bytes.push_back(static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value)));
      }
    }
  }
  return bytes;
}

// Red, green, blue of every pixel; a grey picture's level thrice.
struct Rgb {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> samples;

  bool operator==(const Rgb& other) const = default;
};

// A binary PPM (P6) or PGM (P5) as djpeg writes it.
Rgb ReadPnm(const fs::path& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  size_t at = 0;
  auto token = [&] {
    std::string text;
    while (at < bytes.size() && std::isspace(bytes[at]) != 0) {
      ++at;
    }
    while (at < bytes.size() && std::isspace(bytes[at]) == 0) {
      text.push_back(static_cast<char>(bytes[at++]));
    }
    return text;
  };
  const std::string magic = token();
  Rgb rgb;
  rgb.width = std::atoi(token().c_str());
  rgb.height = std::atoi(token().c_str());
  token();
  ++at;
  const size_t pixels = static_cast<size_t>(rgb.width) * rgb.height;
  const size_t channels = magic == "P5" ? 1 : 3;
  if ((magic != "P5" && magic != "P6") || bytes.size() < at + pixels * channels) {
    return Rgb{};
  }
  for (size_t pixel = 0; pixel < pixels; ++pixel) {
    for (size_t channel = 0; channel < 3; ++channel) {
      rgb.samples.push_back(bytes[at + pixel * channels + (channels == 1 ? 0 : channel)]);
    }
  }
  return rgb;
}

Rgb OfPixmap(const XpPixmapBase& pixmap) {
  Rgb rgb;
  rgb.width = pixmap.width;
  rgb.height = pixmap.height;
  for (int32_t y = 0; y < pixmap.height; ++y) {
    const uint8_t* row = pixmap.GetPlane(0)->Row(y);
    for (int32_t x = 0; x < pixmap.width; ++x) {
      rgb.samples.insert(rgb.samples.end(), {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]});
    }
  }
  return rgb;
}

Rgb OfDecoded(const DecodedJpeg& decoded) {
  return decoded.ok ? Rgb{decoded.width, decoded.height, decoded.rgb} : Rgb{};
}

double MeanDifference(const Rgb& one, const Rgb& other) {
  if (one.samples.size() != other.samples.size() || one.samples.empty()) {
    return 1e9;
  }
  double sum = 0;
  for (size_t at = 0; at < one.samples.size(); ++at) {
    sum += std::abs(int32_t{one.samples[at]} - int32_t{other.samples[at]});
  }
  return sum / static_cast<double>(one.samples.size());
}

// One encoder's way of writing the scene: commands run in turn, in which
// "{in}" is the scene, "{mid}" a file between them and "{out}" the JPEG.
struct Encoder {
  std::string name;
  std::vector<std::vector<std::string>> commands;
};

std::vector<std::string> Cjpeg(std::vector<std::string> options, const std::string& out = "{out}") {
  std::vector<std::string> command = {"cjpeg"};
  command.insert(command.end(), options.begin(), options.end());
  command.insert(command.end(), {"-outfile", out, "{in}"});
  return command;
}

Encoder ByCjpeg(const std::string& name, std::vector<std::string> options) {
  return {"cjpeg " + name, {Cjpeg(std::move(options))}};
}

Encoder ByJpegtran(const std::string& name, std::vector<std::string> options) {
  std::vector<std::string> command = {"jpegtran"};
  command.insert(command.end(), options.begin(), options.end());
  command.insert(command.end(), {"-outfile", "{out}", "{mid}"});
  return {"jpegtran " + name, {Cjpeg({"-quality", "80"}, "{mid}"), command}};
}

Encoder ByVips(const std::string& name, std::vector<std::string> options) {
  std::vector<std::string> command = {"vips", "jpegsave", "{in}", "{out}"};
  command.insert(command.end(), options.begin(), options.end());
  return {"vips " + name, {command}};
}

Encoder ByFfmpeg(const std::string& name, std::vector<std::string> options) {
  std::vector<std::string> command = {"ffmpeg", "-loglevel", "error", "-y", "-i", "{in}"};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back("{out}");
  return {"ffmpeg " + name, {command}};
}

// Every coding the encoders write: sequential and progressive, Huffman and
// arithmetic, with restart intervals, in every sampling, up to quality 100.
std::vector<Encoder> StandardEncoders() {
  return {
      ByCjpeg("baseline q75", {"-quality", "75"}),
      ByCjpeg("q100", {"-quality", "100"}),
      ByCjpeg("4:4:4", {"-quality", "90", "-sample", "1x1"}),
      ByCjpeg("4:2:2", {"-quality", "85", "-sample", "2x1"}),
      ByCjpeg("grey", {"-quality", "85", "-grayscale"}),
      ByCjpeg("optimized", {"-quality", "85", "-optimize"}),
      ByCjpeg("restart every row", {"-quality", "85", "-restart", "1"}),
      ByCjpeg("restart every 3 MCUs", {"-quality", "85", "-restart", "3B"}),
      ByCjpeg("progressive", {"-quality", "85", "-progressive"}),
      ByCjpeg("arithmetic", {"-quality", "85", "-arithmetic"}),
      ByCjpeg("arithmetic 4:4:4", {"-quality", "85", "-arithmetic", "-sample", "1x1"}),
      ByCjpeg("arithmetic progressive", {"-quality", "85", "-arithmetic", "-progressive"}),
      ByCjpeg("arithmetic restart", {"-quality", "85", "-arithmetic", "-restart", "2"}),
      ByJpegtran("progressive", {"-progressive"}),
      ByJpegtran("arithmetic", {"-arithmetic"}),
      ByJpegtran("arithmetic progressive", {"-arithmetic", "-progressive"}),
      ByJpegtran("restart", {"-restart", "2"}),
      ByVips("q75", {"--Q", "75"}),
      ByVips("progressive", {"--Q", "85", "--interlace"}),
      ByVips("4:4:4", {"--Q", "90", "--subsample-mode", "off"}),
      ByVips("optimized", {"--Q", "85", "--optimize-coding"}),
      ByFfmpeg("4:2:0", {"-pix_fmt", "yuvj420p", "-q:v", "3", "-huffman", "default"}),
      ByFfmpeg("4:2:2", {"-pix_fmt", "yuvj422p", "-q:v", "3"}),
      ByFfmpeg("4:4:4", {"-pix_fmt", "yuvj444p", "-q:v", "2"}),
  };
}

// Progressive scripts that leave some coefficient bits uncoded, for cjpeg
// and jpegtran -scans.
struct Script {
  const char* name;
  const char* text;
};
constexpr Script kShortScripts[] = {
    {"the DC's last bit never refined",
     "0,1,2: 0-0, 0, 1; 0: 1-63, 0, 0; 1: 1-63, 0, 0; 2: 1-63, 0, 0;"},
    {"the chroma AC at Al 1 never refined",
     "0,1,2: 0-0, 0, 0; 0: 1-63, 0, 0; 1: 1-63, 0, 1; 2: 1-63, 0, 1;"},
    {"no chroma AC scan", "0,1,2: 0-0, 0, 0; 0: 1-63, 0, 0;"},
    {"a luma band left out", "0,1,2: 0-0, 0, 0; 0: 1-5, 0, 0; 1: 1-63, 0, 0; 2: 1-63, 0, 0;"},
};

// The spans of the scans' entropy-coded data: from after each scan header
// to the marker that ends it (restart markers and stuffed bytes inside).
std::vector<std::pair<size_t, size_t>> ScanSpans(const std::vector<uint8_t>& bytes) {
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t at = 0; at + 3 < bytes.size(); ++at) {
    if (bytes[at] != kMarker || bytes[at + 1] != kStartOfScan) {
      continue;
    }
    const size_t begin = at + 2 + ((size_t{bytes[at + 2]} << 8) | bytes[at + 3]);
    size_t end = begin;
    while (end + 1 < bytes.size() &&
           !(bytes[end] == kMarker && bytes[end + 1] != 0 &&
             (bytes[end + 1] < kFirstRestart || bytes[end + 1] > kLastRestart))) {
      ++end;
    }
    spans.emplace_back(begin, end);
    at = end;
  }
  return spans;
}

// The stream without its end marker.
std::vector<uint8_t> WithoutEnd(const std::vector<uint8_t>& bytes) {
  const bool ended = bytes.size() >= 2 && bytes[bytes.size() - 2] == kMarker &&
                     bytes.back() == kEndOfImage;
  return std::vector<uint8_t>(bytes.begin(), bytes.end() - (ended ? 2 : 0));
}

// How a stream ends in its file.
struct Ending {
  const char* name;
  std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> make;
};

std::vector<Ending> Endings() {
  return {
      {"whole", [](const std::vector<uint8_t>& bytes) { return bytes; }},
      {"without its end marker", WithoutEnd},
      {"with its end marker's first byte only",
       [](const std::vector<uint8_t>& bytes) {
         std::vector<uint8_t> cut = WithoutEnd(bytes);
         cut.push_back(kMarker);
         return cut;
       }},
      {"without its end marker, zeros after",
       [](const std::vector<uint8_t>& bytes) {
         return CraftTrailingZeros(WithoutEnd(bytes), kTrailingZeros);
       }},
      {"with zeros and another file's bytes after its end marker",
       [](const std::vector<uint8_t>& bytes) {
         std::vector<uint8_t> padded = CraftTrailingZeros(bytes, kTrailingZeros);
         for (size_t at = 0; at < kTrailingJunk; ++at) {
           padded.push_back(static_cast<uint8_t>(at * 131 + 7));
         }
         return padded;
       }},
  };
}

enum class Entry {
  kRead,
  // The converting export's read: cut-off refused.
  kExportRead,
  kReducedRead,
  // The progress window's fitted read.
  kDisplayRead,
  // The copying export's re-encode of a picture without a thumbnail.
  kReencode,
  kTransform,
  kUniqueId,
  kGps,
};
constexpr Entry kEntries[] = {Entry::kRead,        Entry::kExportRead, Entry::kReducedRead,
                              Entry::kDisplayRead, Entry::kReencode,   Entry::kTransform,
                              Entry::kUniqueId,    Entry::kGps};

const char* NameOf(Entry entry) {
  switch (entry) {
    case Entry::kRead:
      return "full read";
    case Entry::kExportRead:
      return "export's read";
    case Entry::kReducedRead:
      return "export's reduced read";
    case Entry::kDisplayRead:
      return "display read";
    case Entry::kReencode:
      return "re-encode";
    case Entry::kTransform:
      return "transform";
    case Entry::kUniqueId:
      return "unique-id rewrite";
    case Entry::kGps:
    default:
      return "GPS rewrite";
  }
}

bool RefusesCutOff(Entry entry) { return entry != Entry::kRead && entry != Entry::kDisplayRead; }

// What djpeg shows of a whole picture: full size, reduced as the export's
// reduced read reduces (no fancy upsampling), and copied and turned by
// jpegtran. A copy is sequential: its decoder smooths no block of a
// progressive picture whose coefficients were left short.
struct Reference {
  Rgb full;
  Rgb reduced;
  Rgb copied;
  Rgb turned;
};

// What an entry point made of a file.
struct Outcome {
  XpResult result = kXpOk;
  bool took = false;
  // The pixels of what it read or wrote, as djpeg shows them.
  Rgb pixels;
};

class StandardJpegFiles : public testsupport::HermeticTest {
 protected:
  // Runs the commands of encoder; the JPEG it wrote, with an Exif block
  // after its SOI for the tag rewrites. Empty when a command failed.
  std::vector<uint8_t> Encode(const Encoder& encoder, const std::vector<uint8_t>& scene) {
    const fs::path folder = Dir("encode" + std::to_string(next_++));
    const fs::path in = folder / "scene.ppm";
    WriteBytes(in, scene);
    const std::pair<std::string, fs::path> names[] = {
        {"{in}", in}, {"{mid}", folder / "mid.jpg"}, {"{out}", folder / "out.jpg"}};
    for (std::vector<std::string> command : encoder.commands) {
      for (std::string& argument : command) {
        for (const auto& [name, path] : names) {
          if (argument == name) {
            argument = path.string();
          }
        }
      }
      if (testsupport::RunQuietly(command) != 0) {
        ADD_FAILURE() << encoder.name << ": " << command[0] << " failed";
        return {};
      }
    }
    return CraftWithExif(ReadBytes(folder / "out.jpg"));
  }

  // djpeg's pixels of a file with the options.
  Rgb Djpeg(const std::vector<uint8_t>& bytes, std::vector<std::string> options = {}) {
    const fs::path folder = Dir("djpeg" + std::to_string(next_++));
    WriteBytes(folder / "in.jpg", bytes);
    std::vector<std::string> command = {"djpeg"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {"-outfile", (folder / "out.pnm").string(),
                                   (folder / "in.jpg").string()});
    const int status = testsupport::RunQuietly(command);
    EXPECT_TRUE(status == 0 || status == kDjpegWarned) << "djpeg " << status;
    return ReadPnm(folder / "out.pnm");
  }

  Reference ReferenceOf(const std::vector<uint8_t>& whole) {
    Reference reference;
    reference.full = Djpeg(whole);
    reference.reduced = Djpeg(whole, {"-scale", "1/" + std::to_string(kReducedScale), "-nosmooth"});
    reference.copied = Jpegtran(whole, {});
    reference.turned = Jpegtran(whole, {"-rotate", "180"});
    return reference;
  }

  // djpeg's pixels of what jpegtran makes of a file with the options.
  Rgb Jpegtran(const std::vector<uint8_t>& bytes, std::vector<std::string> options) {
    const fs::path folder = Dir("jpegtran" + std::to_string(next_++));
    WriteBytes(folder / "in.jpg", bytes);
    std::vector<std::string> command = {"jpegtran"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {"-outfile", (folder / "out.jpg").string(),
                                   (folder / "in.jpg").string()});
    EXPECT_EQ(testsupport::RunQuietly(command), 0);
    return Djpeg(ReadBytes(folder / "out.jpg"));
  }

  Outcome Run(const std::vector<uint8_t>& bytes, Entry entry) {
    const fs::path folder = Dir("run" + std::to_string(next_++));
    const fs::path source = folder / "source.jpg";
    const fs::path target = folder / "written.jpg";
    WriteBytes(source, bytes);
    XpImageIoJpeg io(XpImageIoJpeg::kDefaultQuality, u"Orvane");
    const XpString sourceText = PathText(source);
    Outcome outcome;
    std::unique_ptr<XpPixmapBase> read;
    switch (entry) {
      case Entry::kRead:
        read.reset(io.ReadPixmapFromPath(sourceText, 1, nullptr, false, false));
        break;
      case Entry::kExportRead:
      case Entry::kReducedRead:
        io.SetRefuseCutOff(true);
        read.reset(io.ReadPixmapFromPath(
            sourceText, entry == Entry::kReducedRead ? kReducedScale : 1, nullptr, false, false));
        break;
      case Entry::kDisplayRead:
        read.reset(io.ReadPixmapScaledFromPath(sourceText, kDisplayBox, nullptr, false, false));
        break;
      case Entry::kReencode: {
        const XpSharedPtr<XpTiffTagManager> tags = io.ReadTagsFromPath(sourceText);
        XpFile file;
        outcome.result = file.OpenPath(sourceText, kXpOpenRead);
        if (outcome.result == kXpOk) {
          outcome.result = io.ReencodeToPath(file, 0, tags, PathText(target));
        }
        break;
      }
      case Entry::kTransform:
        outcome.result = io.TransformLossless(sourceText, PathText(target),
                                              XpJpegCoefficientTransform::kRotate180, false);
        break;
      case Entry::kUniqueId:
        outcome.result = io.WriteImageUniqueId(sourceText, 1, 2);
        break;
      case Entry::kGps:
      default: {
        XpGPSInfo gps;
        outcome.result = io.WriteGpsInfo(sourceText, gps, true);
        break;
      }
    }
    if (entry == Entry::kRead || entry == Entry::kExportRead || entry == Entry::kReducedRead ||
        entry == Entry::kDisplayRead) {
      outcome.result = io.GetLastError();
      outcome.took = read != nullptr;
      outcome.pixels = read ? OfPixmap(*read) : Rgb{};
    } else if (entry == Entry::kReencode || entry == Entry::kTransform) {
      outcome.took = fs::exists(target);
      outcome.pixels = outcome.took ? OfDecoded(DecodeJpeg(ReadBytes(target))) : Rgb{};
    } else {
      const std::vector<uint8_t> after = ReadBytes(source);
      outcome.took = after != bytes;
      outcome.pixels = OfDecoded(DecodeJpeg(after));
    }
    return outcome;
  }

  // Every entry point takes the file and shows what djpeg shows of it. The
  // reduced read smooths no block; it is compared when asked.
  void ExpectTakenAsDjpegShowsIt(const std::vector<uint8_t>& bytes, const Reference& reference,
                                 bool compareReduced = true) {
    for (const Entry entry : kEntries) {
      SCOPED_TRACE(NameOf(entry));
      const Outcome outcome = Run(bytes, entry);
      EXPECT_EQ(outcome.result, kXpOk) << std::hex << outcome.result;
      EXPECT_TRUE(outcome.took);
      switch (entry) {
        case Entry::kReducedRead:
          EXPECT_TRUE(!compareReduced || outcome.pixels == reference.reduced);
          break;
        case Entry::kDisplayRead:
          EXPECT_EQ(outcome.pixels.width, kDisplayBox.cx);
          EXPECT_EQ(outcome.pixels.height, kDisplayBox.cy);
          break;
        case Entry::kReencode:
          EXPECT_LT(MeanDifference(outcome.pixels, reference.full), kMostReencodeError);
          break;
        case Entry::kTransform:
          EXPECT_TRUE(outcome.pixels == reference.turned);
          break;
        case Entry::kUniqueId:
        case Entry::kGps:
          EXPECT_TRUE(outcome.pixels == reference.copied);
          break;
        default:
          EXPECT_TRUE(outcome.pixels == reference.full);
          break;
      }
    }
  }

  // Every path that refuses cut-off pictures refuses the file and writes
  // nothing; the reads that fill in show it.
  void ExpectRefusedWhereCutOffsAre(const std::vector<uint8_t>& bytes) {
    for (const Entry entry : kEntries) {
      SCOPED_TRACE(NameOf(entry));
      const Outcome outcome = Run(bytes, entry);
      EXPECT_EQ(outcome.took, !RefusesCutOff(entry));
      EXPECT_EQ(outcome.result == kXpOk, !RefusesCutOff(entry))
          << std::hex << outcome.result;
    }
  }

  int32_t next_ = 0;
};

// Each standard file, whole, without its end marker or with half of it,
// with zeros after it, or with another file's bytes after its end marker,
// is whole: every path takes it with djpeg's pixels of the whole file.
TEST_F(StandardJpegFiles, EveryEntryPointTakesWhatAnEncoderWroteWithDjpegsPixels) {
  const std::vector<uint8_t> scene = ScenePpm(kWidth, kHeight, false);
  for (const Encoder& encoder : StandardEncoders()) {
    const std::vector<uint8_t> whole = Encode(encoder, scene);
    ASSERT_FALSE(whole.empty()) << encoder.name;
    const Reference reference = ReferenceOf(whole);
    ASSERT_EQ(reference.full.width, kWidth) << encoder.name;
    for (const Ending& ending : Endings()) {
      SCOPED_TRACE(encoder.name + ", " + ending.name);
      ExpectTakenAsDjpegShowsIt(ending.make(whole), reference);
    }
  }
}

// A Huffman scan may end in zero bytes: the codes of a flat corner (its
// blocks' zero DC differences and end-of-block codes) that end on a byte's
// edge. Without its end marker such a stream is still whole.
TEST_F(StandardJpegFiles, AHuffmanScanEndingInZeroBytesIsWholeWithoutItsEndMarker) {
  const Encoder encoders[] = {
      ByCjpeg("baseline", {}),
      ByCjpeg("optimized", {"-optimize"}),
      ByCjpeg("progressive", {"-progressive"}),
      ByCjpeg("4:4:4", {"-sample", "1x1"}),
  };
  constexpr int32_t kFlatHeight = 96;
  for (const Encoder& base : encoders) {
    // The first width and quality whose last scan ends in a zero byte.
    bool found = false;
    for (int32_t width = 64; width <= kWidth && !found; width += 16) {
      for (const char* quality : {"75", "85", "95"}) {
        Encoder encoder = base;
        encoder.commands[0].insert(encoder.commands[0].begin() + 1, {"-quality", quality});
        const std::vector<uint8_t> whole = Encode(encoder, ScenePpm(width, kFlatHeight, true));
        const std::vector<uint8_t> cut = WithoutEnd(whole);
        if (cut.empty() || cut.back() != 0) {
          continue;
        }
        found = true;
        SCOPED_TRACE(base.name + " q" + quality + ", " + std::to_string(width) + " x " +
                     std::to_string(kFlatHeight));
        const Reference reference = ReferenceOf(whole);
        ExpectTakenAsDjpegShowsIt(cut, reference);
        ExpectTakenAsDjpegShowsIt(CraftTrailingZeros(cut, kTrailingZeros), reference);
        break;
      }
    }
    EXPECT_TRUE(found) << base.name << ": no scan ending in a zero byte was made";
  }
}

// A stream without its end marker cut inside any of its scans, a few bytes
// into it or halfway, is cut off in every coding: every path that refuses
// cut-off pictures refuses it.
TEST_F(StandardJpegFiles, EveryScanCutWithoutTheEndMarkerIsRefused) {
  const std::vector<uint8_t> scene = ScenePpm(kWidth, kHeight, false);
  for (const Encoder& encoder : StandardEncoders()) {
    const std::vector<uint8_t> whole = Encode(encoder, scene);
    ASSERT_FALSE(whole.empty()) << encoder.name;
    const std::vector<std::pair<size_t, size_t>> spans = ScanSpans(whole);
    ASSERT_FALSE(spans.empty()) << encoder.name;
    for (size_t scan = 0; scan < spans.size(); ++scan) {
      const auto [begin, end] = spans[scan];
      if (end - begin <= 2 * kCutInto) {
        continue;
      }
      for (const size_t cut : {begin + kCutInto, begin + (end - begin) / 2}) {
        SCOPED_TRACE(encoder.name + ", scan " + std::to_string(scan + 1) + " of " +
                     std::to_string(spans.size()) + " cut " + std::to_string(cut - begin) +
                     " bytes into its " + std::to_string(end - begin));
        ExpectRefusedWhereCutOffsAre(
            std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
      }
    }
  }
}

// A progressive script may leave bands or bits of coefficients uncoded: a
// stream that ends in its own end marker is whole whatever its script
// coded, and is taken with djpeg's pixels. Without its end marker nothing
// tells the last scan from a cut: it is refused.
TEST_F(StandardJpegFiles, AScriptThatLeavesCoefficientsUncodedIsTakenWithItsEndMarker) {
  const std::vector<uint8_t> scene = ScenePpm(kWidth, kHeight, false);
  for (const Script& script : kShortScripts) {
    const fs::path scans = Dir("scripts") / (std::to_string(next_++) + ".txt");
    WriteBytes(scans, std::vector<uint8_t>(script.text, script.text + std::strlen(script.text)));
    const Encoder encoders[] = {
        ByCjpeg("-scans", {"-quality", "85", "-scans", scans.string()}),
        ByCjpeg("-arithmetic -scans", {"-quality", "85", "-arithmetic", "-scans", scans.string()}),
        ByJpegtran("-scans", {"-scans", scans.string()}),
    };
    for (const Encoder& encoder : encoders) {
      SCOPED_TRACE(encoder.name + ": " + script.name);
      const std::vector<uint8_t> whole = Encode(encoder, scene);
      ASSERT_FALSE(whole.empty());
      ExpectTakenAsDjpegShowsIt(whole, ReferenceOf(whole), false);
      SCOPED_TRACE("without its end marker");
      ExpectRefusedWhereCutOffsAre(WithoutEnd(whole));
    }
  }
}

// Scan data the decoder warns of as corrupt, in a stream that ends in its
// own end marker: every path that refuses cut-off pictures refuses it.
TEST_F(StandardJpegFiles, CorruptDataIsRefusedWhereCutOffsAre) {
  const std::vector<uint8_t> scene = ScenePpm(kWidth, kHeight, false);
  // Every data byte of every scan replaced by a pseudo-random one.
  const auto scrambled = [](std::vector<uint8_t> bytes) {
    uint32_t seed = 17;
    for (const auto& [begin, end] : ScanSpans(bytes)) {
      for (size_t at = begin; at < end; ++at) {
        if (bytes[at] != kMarker && bytes[at - 1] != kMarker) {
          seed = seed * 1103515245U + 12345U;
          bytes[at] = static_cast<uint8_t>((seed >> 16) % kMarker);
        }
      }
    }
    return bytes;
  };
  // Each restart marker numbered as the one after it.
  const auto restartsOutOfPlace = [](std::vector<uint8_t> bytes) {
    for (size_t at = 0; at + 1 < bytes.size(); ++at) {
      if (bytes[at] == kMarker && bytes[at + 1] >= kFirstRestart && bytes[at + 1] <= kLastRestart) {
        bytes[at + 1] = static_cast<uint8_t>(kFirstRestart + (bytes[at + 1] - kFirstRestart + 1) % 8);
      }
    }
    return bytes;
  };
  struct Corrupt {
    Encoder encoder;
    std::function<std::vector<uint8_t>(std::vector<uint8_t>)> damage;
  };
  const Corrupt corrupt[] = {
      {ByCjpeg("baseline, scrambled: a bad Huffman code", {"-quality", "85"}), scrambled},
      {ByCjpeg("arithmetic progressive, scrambled", {"-quality", "85", "-arithmetic",
                                                     "-progressive"}),
       scrambled},
      {ByCjpeg("restarts out of place", {"-quality", "85", "-restart", "1"}), restartsOutOfPlace},
      {ByCjpeg("arithmetic, restarts out of place",
               {"-quality", "85", "-arithmetic", "-restart", "1"}),
       restartsOutOfPlace},
  };
  for (const Corrupt& file : corrupt) {
    SCOPED_TRACE(file.encoder.name);
    const std::vector<uint8_t> whole = Encode(file.encoder, scene);
    ASSERT_FALSE(whole.empty());
    ExpectRefusedWhereCutOffsAre(file.damage(whole));
  }
}

}  // namespace
