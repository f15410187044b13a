// Crafted files through every JPEG entry point: what a path holds follows
// the file's bytes, and a stream whose data is cut off, whatever its coding,
// is never written, copied or rewritten. Each file runs in a bounded child
// that measures its peak memory.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/jpeg/XpJpegCoefficientTransform.h"
#include "imaging/jpeg/XpJpegScanBound.h"
#include "imaging/tags/XpGPSInfo.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "imaging/tests/jpeg/BoundedChild.h"
#include "imaging/tests/jpeg/CraftedJpeg.h"
#include "imaging/tests/jpeg/JpegBuilder.h"
#include "imaging/tests/jpeg/JpegTestSupport.h"
#include "platform/fs/XpFile.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

// What any crafted file may cost on any path.
constexpr uint64_t kMostHeld = uint64_t{100} << 20;
constexpr size_t kLargestCrafted = 64 * 1024;
// The padding added to each crafted file: bytes that are no part of its
// picture's data, and so pay for nothing. The stream still fits the
// thumbnail segment that carries it for the thumbnail read.
constexpr size_t kPadding = 40 * 1024;
const XpSize kDisplayBox(160, 120);

enum class Path {
  kRead,
  // The converting export's read: cut-off refused, whole or reduced.
  kRefusedCutOffRead,
  kReducedRead,
  kDisplayRead,
  // The progress window's thumbnail read, of the crafted stream carried as
  // the Photoshop thumbnail of a whole picture.
  kOrientedRead,
  // The copying export's re-encode of a picture without a thumbnail.
  kReencode,
  kTransform,
  kUniqueId,
  kGps,
};
constexpr Path kPaths[] = {Path::kRead,         Path::kRefusedCutOffRead, Path::kReducedRead,
                           Path::kDisplayRead,  Path::kOrientedRead,      Path::kReencode,
                           Path::kTransform,    Path::kUniqueId,          Path::kGps};
constexpr int32_t kReducedScale = 4;

const char* NameOf(Path path) {
  switch (path) {
    case Path::kRead:
      return "full read";
    case Path::kRefusedCutOffRead:
      return "export's read";
    case Path::kReducedRead:
      return "export's reduced read";
    case Path::kDisplayRead:
      return "display read";
    case Path::kOrientedRead:
      return "thumbnail read";
    case Path::kReencode:
      return "re-encode";
    case Path::kTransform:
      return "transform";
    case Path::kUniqueId:
      return "unique-id rewrite";
    case Path::kGps:
    default:
      return "GPS rewrite";
  }
}

bool ShowsWhatItHolds(Path path) {
  return path == Path::kRead || path == Path::kDisplayRead || path == Path::kOrientedRead;
}

// What each path must make of a file.
enum class Verdict {
  // Every path takes it.
  kWhole,
  // Its data ends early: the reads that fill in show it, every other path
  // refuses it.
  kCutOff,
  // More than its bytes could pay for: every path refuses it.
  kRefused,
  // Its data ends early, in a frame larger than a thumbnail: the full and
  // display reads show it, every other path refuses it.
  kCutOffShownFullSize,
  // A stream an encoder could have made, but its data pays only for a
  // decode that holds neither its frame nor its full-size output: the
  // reduced reads and the re-encode take it, every other path refuses it.
  kWholeTakenReduced,
  // A stream an encoder could have made whose data pays for its frame's
  // coefficients once: every path takes it but the transform, which holds
  // them twice, and the thumbnail read, which takes no frame this large.
  kWholeNotTurned,
};

struct Crafted {
  std::string name;
  std::function<std::vector<uint8_t>()> build;
  Verdict verdict;
};

CraftOptions Options(CraftScans scans, bool arithmetic = false, bool fullChroma = false) {
  CraftOptions options;
  options.scans = scans;
  options.arithmetic = arithmetic;
  options.fullChroma = fullChroma;
  return options;
}

std::vector<Crafted> CraftedFiles() {
  const CraftOptions baseline = Options(CraftScans::kOne);
  const CraftOptions arithmetic = Options(CraftScans::kOne, true);
  const CraftOptions progressive = Options(CraftScans::kProgressive);
  const CraftOptions arithmeticProgressive = Options(CraftScans::kProgressive, true);
  const CraftOptions manyScans = Options(CraftScans::kRefinedOneByOne);
  return {
      {"whole baseline", [=] { return CraftJpeg(baseline); }, Verdict::kWhole},
      {"whole arithmetic", [=] { return CraftJpeg(arithmetic); }, Verdict::kWhole},
      {"whole progressive", [=] { return CraftJpeg(progressive); }, Verdict::kWhole},
      {"whole of 380 scans", [=] { return CraftJpeg(manyScans); }, Verdict::kWhole},
      {"whole of 570 scans", [] { return CraftJpeg(Options(CraftScans::kRefinedTwice)); },
       Verdict::kRefused},
      {"baseline cut midway", [=] { return CraftCut(CraftJpeg(baseline), 0.5, true); },
       Verdict::kCutOff},
      {"whole arithmetic progressive", [=] { return CraftJpeg(arithmeticProgressive); },
       Verdict::kWhole},
      {"baseline without its end marker",
       [=] { return CraftWithoutEnd(CraftJpeg(baseline)); }, Verdict::kWhole},
      {"arithmetic without its end marker",
       [=] { return CraftWithoutEnd(CraftJpeg(arithmetic)); }, Verdict::kWhole},
      {"progressive without its end marker",
       [=] { return CraftWithoutEnd(CraftJpeg(progressive)); }, Verdict::kWhole},
      {"arithmetic progressive without its end marker",
       [=] { return CraftWithoutEnd(CraftJpeg(arithmeticProgressive)); }, Verdict::kWhole},
      {"arithmetic cut midway", [=] { return CraftCut(CraftJpeg(arithmetic), 0.5, false); },
       Verdict::kCutOff},
      // An arithmetic decoder reads zeros past the data, and an encoder's
      // flush leaves out the zeros that end it: data that ends at an end
      // marker the file holds is how the coding ends, cut or not.
      {"arithmetic cut midway with its end marker",
       [=] { return CraftCut(CraftJpeg(arithmetic), 0.5, true); }, Verdict::kWhole},
      {"arithmetic progressive cut midway",
       [=] { return CraftCut(CraftJpeg(arithmeticProgressive), 0.5, false); },
       Verdict::kCutOff},
      {"arithmetic declaring 1024 x 768",
       [=] { return CraftDeclaring(CraftJpeg(arithmetic), 1024, 768); }, Verdict::kWhole},
      {"arithmetic declaring 1024 x 768 cut without its end marker",
       [=] { return CraftCut(CraftDeclaring(CraftJpeg(arithmetic), 1024, 768), 0.5, false); },
       Verdict::kCutOff},
      {"progressive ending between scans",
       [=] { return CraftWithoutLastScan(CraftJpeg(progressive)); }, Verdict::kCutOff},
      {"380 scans declaring 1024 x 1024",
       [=] { return CraftDeclaring(CraftJpeg(manyScans), 1024, 1024); }, Verdict::kCutOff},
      {"arithmetic declaring 4000 x 3000",
       [=] { return CraftDeclaring(CraftJpeg(arithmetic), 4000, 3000); },
       Verdict::kWholeNotTurned},
      {"arithmetic declaring 4000 x 3000 cut without its end marker",
       [=] { return CraftCut(CraftDeclaring(CraftJpeg(arithmetic), 4000, 3000), 0.5, false); },
       Verdict::kCutOffShownFullSize},
      {"arithmetic declaring 4000 x 3000 without its end marker",
       [=] { return CraftWithoutEnd(CraftDeclaring(CraftJpeg(arithmetic), 4000, 3000)); },
       Verdict::kCutOffShownFullSize},
      {"arithmetic declaring 16000 x 16000",
       [=] { return CraftDeclaring(CraftJpeg(arithmetic), 16000, 16000); }, Verdict::kRefused},
      {"a scan per component declaring 16000 x 16000",
       [] { return CraftDeclaring(CraftJpeg(Options(CraftScans::kPerComponent)), 16000, 16000); },
       Verdict::kRefused},
      {"4:4:4 declaring 16384 x 16384",
       [] { return CraftDeclaring(CraftJpeg(Options(CraftScans::kOne, false, true)), 16384, 16384); },
       Verdict::kRefused},
      {"progressive declaring 16000 x 16000",
       [=] { return CraftDeclaring(CraftJpeg(progressive), 16000, 16000); }, Verdict::kRefused},
      {"380 scans declaring 4000 x 4000",
       [=] { return CraftDeclaring(CraftJpeg(manyScans), 4000, 4000); }, Verdict::kRefused},
      {"baseline declaring 65500 x 65500 whose scan ends at once",
       [=] { return CraftCut(CraftDeclaring(CraftJpeg(baseline), 65500, 65500), 0, true); },
       Verdict::kRefused},
  };
}

// Each crafted file with padding after it, in comments before its frame,
// and in comments after it: what each path makes of it stays the same.
std::vector<Crafted> PaddedFiles() {
  std::vector<Crafted> padded;
  for (const Crafted& crafted : CraftedFiles()) {
    const auto build = crafted.build;
    padded.push_back({crafted.name + " and trailing zeros",
                      [=] { return CraftTrailingZeros(build(), kPadding); }, crafted.verdict});
    padded.push_back({crafted.name + " after comments",
                      [=] { return CraftCommentsFirst(build(), kPadding); }, crafted.verdict});
    padded.push_back({crafted.name + " and comments after it",
                      [=] { return CraftCommentsAfter(build(), kPadding); }, crafted.verdict});
  }
  return padded;
}

bool DecodesReduced(Path path) {
  return path == Path::kReducedRead || path == Path::kDisplayRead || path == Path::kReencode;
}

bool Takes(Verdict verdict, Path path) {
  return verdict == Verdict::kWhole || (verdict == Verdict::kCutOff && ShowsWhatItHolds(path)) ||
         (verdict == Verdict::kCutOffShownFullSize &&
          (path == Path::kRead || path == Path::kDisplayRead)) ||
         (verdict == Verdict::kWholeTakenReduced && DecodesReduced(path)) ||
         (verdict == Verdict::kWholeNotTurned && path != Path::kTransform &&
          path != Path::kOrientedRead);
}

// What a path made of a file in the bounded child.
struct Observed {
  XpResult result = kXpOk;
  // A read gave a pixmap; a write wrote (a rewrite changed the file).
  bool took = false;
  // The child's peak resident bytes above where it started.
  uint64_t held = 0;
  int64_t microseconds = 0;
};

class XpJpegCraftedFile : public testsupport::HermeticTest {
 protected:
  std::optional<Observed> Run(const std::vector<uint8_t>& bytes, Path path, int32_t index) {
    const std::filesystem::path folder = Dir("run" + std::to_string(index));
    const std::filesystem::path source = folder / "source.jpg";
    const std::filesystem::path target = folder / "written.jpg";
    WriteBytes(source, path == Path::kOrientedRead ? CarriedAsThumbnail(bytes) : bytes);
    return RunBounded<Observed>([&] {
      ResetResidentPeak();
      const uint64_t start = ResidentBytesNow();
      const auto began = std::chrono::steady_clock::now();
      Observed observed;
      observed.result = RunPath(path, source, target, observed.took);
      observed.microseconds = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - began)
                                  .count();
      observed.held = ResidentGrowthSince(start);
      if (path == Path::kUniqueId || path == Path::kGps) {
        observed.took = ReadBytes(source) != bytes;
      }
      return observed;
    });
  }

  static std::vector<uint8_t> CarriedAsThumbnail(const std::vector<uint8_t>& stream) {
    constexpr uint16_t kThumbnailResource = 0x040C;
    constexpr int32_t kSide = 16;
    PhotoshopResource thumbnail;
    thumbnail.id = kThumbnailResource;
    thumbnail.data = PhotoshopThumbnailData(stream);
    return WithSegments(BuildFrame(kSide, kSide, FrameModel::kRgb, 1, 2, 3),
                        {PhotoshopSegment({thumbnail})});
  }

  static XpResult RunPath(Path path, const std::filesystem::path& source,
                          const std::filesystem::path& target, bool& took) {
    XpImageIoJpeg io(XpImageIoJpeg::kDefaultQuality, u"Orvane");
    const XpString sourceText = PathText(source);
    std::unique_ptr<XpPixmapBase> read;
    XpResult result = kXpOk;
    switch (path) {
      case Path::kRead:
        read.reset(io.ReadPixmapFromPath(sourceText, 1, nullptr, false, false));
        result = io.GetLastError();
        break;
      case Path::kRefusedCutOffRead:
      case Path::kReducedRead:
        io.SetRefuseCutOff(true);
        read.reset(io.ReadPixmapFromPath(sourceText, path == Path::kReducedRead ? kReducedScale : 1,
                                         nullptr, true, false));
        result = io.GetLastError();
        break;
      case Path::kDisplayRead:
        read.reset(io.ReadPixmapScaledFromPath(sourceText, kDisplayBox, nullptr, true, true));
        result = io.GetLastError();
        break;
      case Path::kOrientedRead:
        read.reset(io.ReadOrientedPixmapFromPath(sourceText));
        result = io.GetLastError();
        break;
      case Path::kReencode:
        result = Reencode(io, sourceText, PathText(target));
        break;
      case Path::kTransform:
        result = io.TransformLossless(sourceText, PathText(target),
                                      XpJpegCoefficientTransform::kRotate180, false);
        break;
      case Path::kUniqueId:
        return io.WriteImageUniqueId(sourceText, 1, 2);
      case Path::kGps:
      default: {
        XpGPSInfo gps;
        return io.WriteGpsInfo(sourceText, gps, true);
      }
    }
    took = read != nullptr || std::filesystem::exists(target);
    return result;
  }

  void CheckEveryPath(const Crafted& crafted, const std::vector<uint8_t>& bytes, int32_t& index) {
    for (const Path path : kPaths) {
      SCOPED_TRACE(crafted.name + " (" + std::to_string(bytes.size()) + " bytes), " +
                   NameOf(path));
      const std::optional<Observed> observed = Run(bytes, path, index++);
      ASSERT_TRUE(observed.has_value()) << "ran away";
      const bool takes = Takes(crafted.verdict, path);
      EXPECT_EQ(observed->took, takes);
      EXPECT_EQ(observed->result == kXpOk, takes) << "result " << std::hex << observed->result;
      EXPECT_LT(observed->held, kMostHeld);
      RecordProperty(crafted.name + ", " + NameOf(path),
                     std::to_string(observed->held >> 20) + " MB, " +
                         std::to_string(observed->microseconds / 1000) + " ms");
    }
  }

  static XpResult Reencode(XpImageIoJpeg& io, const XpString& source, const XpString& target) {
    const XpSharedPtr<XpTiffTagManager> tags = io.ReadTagsFromPath(source);
    XpFile file;
    const XpResult opened = file.OpenPath(source, kXpOpenRead);
    return opened != kXpOk ? opened : io.ReencodeToPath(file, 0, tags, target);
  }
};

TEST_F(XpJpegCraftedFile, EveryPathTakesWhatTheBytesHoldAtACostTheyPayFor) {
  int32_t index = 0;
  for (const Crafted& crafted : CraftedFiles()) {
    const std::vector<uint8_t> bytes = crafted.build();
    ASSERT_LT(bytes.size(), kLargestCrafted) << crafted.name;
    CheckEveryPath(crafted, bytes, index);
  }
}

TEST_F(XpJpegCraftedFile, PaddingBuysNothing) {
  int32_t index = 0;
  for (const Crafted& crafted : PaddedFiles()) {
    const std::vector<uint8_t> bytes = crafted.build();
    ASSERT_LT(bytes.size(), kLargestCrafted + kPadding) << crafted.name;
    CheckEveryPath(crafted, bytes, index);
  }
}

// The codings, samplings and scenes of the standard-encoder table.
struct Coding {
  const char* name;
  CraftScans scans;
  bool arithmetic;
  bool optimize;
};
constexpr Coding kCodings[] = {
    {"baseline", CraftScans::kOne, false, false},
    {"optimized", CraftScans::kOne, false, true},
    {"progressive", CraftScans::kProgressive, false, false},
    {"arithmetic", CraftScans::kOne, true, false},
    {"arithmetic progressive", CraftScans::kProgressive, true, false},
};
struct Sampling {
  const char* name;
  FrameModel model;
  bool fullChroma;
};
constexpr Sampling kSamplings[] = {
    {"4:2:0", FrameModel::kRgb, false},
    {"4:4:4", FrameModel::kRgb, true},
    {"grey", FrameModel::kGrey, false},
};
struct Scene {
  const char* name;
  CraftScene scene;
};
constexpr Scene kScenes[] = {
    {"flat", CraftScene::kFlat},
    {"smooth", CraftScene::kSmooth},
    {"noisy", CraftScene::kNoisy},
    {"one-colour", CraftScene::kUniform},
    {"flat-bottom-band", CraftScene::kFlatBottomBand},
};
// Large enough that a flat arithmetic-coded picture has far less than a
// bit a block, small enough to stay quick; whole MCUs, which the turn of
// the transform keeps.
constexpr int32_t kStandardWidth = 1280;
constexpr int32_t kStandardHeight = 960;

// Every path takes every picture a standard encoder makes, whatever its
// coding, sampling and scene. The thumbnail read is left out: it carries
// its stream in one 64 KB segment.
TEST_F(XpJpegCraftedFile, EveryPathTakesWhatAStandardEncoderMakes) {
  int32_t index = 0;
  for (const Coding& coding : kCodings) {
    for (const Sampling& sampling : kSamplings) {
      for (const Scene& scene : kScenes) {
        CraftOptions options = Options(coding.scans, coding.arithmetic, sampling.fullChroma);
        options.width = kStandardWidth;
        options.height = kStandardHeight;
        options.model = sampling.model;
        options.optimize = coding.optimize;
        options.scene = scene.scene;
        const std::vector<uint8_t> bytes = CraftJpeg(options);
        for (const Path path : kPaths) {
          if (path == Path::kOrientedRead) {
            continue;
          }
          SCOPED_TRACE(std::string(coding.name) + " " + sampling.name + " " + scene.name + " (" +
                       std::to_string(bytes.size()) + " bytes), " + NameOf(path));
          const std::filesystem::path folder = Dir("standard" + std::to_string(index++));
          const std::filesystem::path source = folder / "source.jpg";
          const std::filesystem::path target = folder / "written.jpg";
          WriteBytes(source, bytes);
          bool took = false;
          const XpResult result = RunPath(path, source, target, took);
          if (path == Path::kUniqueId || path == Path::kGps) {
            took = ReadBytes(source) != bytes;
          }
          EXPECT_EQ(result, kXpOk) << std::hex << result;
          EXPECT_TRUE(took);
        }
      }
    }
  }
}

// A large arithmetic-coded picture of a flat scene has far less data than
// its frame has coefficients, and the encoder's flush leaves out the zeros
// that end it, so its decoder meets the end marker rows before the last.
// The accessor's paths for a camera-sized JPEG (the converting export's
// reduced read, the progress window's read, the copying export's
// re-encode) take it all the same, holding no more than its data pays for;
// so they do a progressive one, whose decode holds the frame's
// coefficients. The converting export reads a picture whole when it is
// less than twice its target (1920 x 1080): the export's full read is
// tried on those that are, and on a single-scan picture of any size.
struct CameraPicture {
  const char* name;
  CraftScene scene;
  FrameModel model;
  CraftScans scans;
  bool arithmetic;
  int32_t width;
  int32_t height;
  bool readWhole;
};
constexpr CameraPicture kCameraPictures[] = {
    {"sensor-noise flat 4:2:0", CraftScene::kFlat, FrameModel::kRgb, CraftScans::kOne, true,
     4000, 3000, true},
    {"one-colour 4:2:0", CraftScene::kUniform, FrameModel::kRgb, CraftScans::kOne, true, 4000,
     3000, true},
    {"one-colour grey", CraftScene::kUniform, FrameModel::kGrey, CraftScans::kOne, true, 4000,
     3000, true},
    {"flat-bottom-band 4:2:0", CraftScene::kFlatBottomBand, FrameModel::kRgb, CraftScans::kOne,
     true, 4000, 3000, true},
    {"one-colour 4608 x 3456 4:2:0", CraftScene::kUniform, FrameModel::kRgb, CraftScans::kOne,
     true, 4608, 3456, true},
    {"one-colour 4608 x 3456 4:2:0 progressive", CraftScene::kUniform, FrameModel::kRgb,
     CraftScans::kProgressive, true, 4608, 3456, false},
    {"one-colour 4608 x 3456 4:2:0 Huffman progressive", CraftScene::kUniform, FrameModel::kRgb,
     CraftScans::kProgressive, false, 4608, 3456, false},
    {"one-colour 3000 x 2000 4:2:0 progressive", CraftScene::kUniform, FrameModel::kRgb,
     CraftScans::kProgressive, true, 3000, 2000, true},
    {"one-colour 3000 x 2000 4:2:0 Huffman progressive", CraftScene::kUniform, FrameModel::kRgb,
     CraftScans::kProgressive, false, 3000, 2000, true},
};

TEST_F(XpJpegCraftedFile, TheAccessorsPathsTakeALargeFlatArithmeticPicture) {
  int32_t index = 0;
  for (const CameraPicture& picture : kCameraPictures) {
    CraftOptions options = Options(picture.scans, picture.arithmetic);
    options.width = picture.width;
    options.height = picture.height;
    options.scene = picture.scene;
    options.model = picture.model;
    const std::vector<uint8_t> bytes = CraftJpeg(options);
    for (const Path path : {Path::kRefusedCutOffRead, Path::kReducedRead, Path::kDisplayRead,
                            Path::kReencode}) {
      if (path == Path::kRefusedCutOffRead && !picture.readWhole) {
        continue;
      }
      SCOPED_TRACE(std::string(picture.name) + " (" + std::to_string(bytes.size()) +
                   " bytes), " + NameOf(path));
      const std::optional<Observed> observed = Run(bytes, path, index++);
      ASSERT_TRUE(observed.has_value()) << "ran away";
      EXPECT_EQ(observed->result, kXpOk) << std::hex << observed->result;
      EXPECT_TRUE(observed->took);
      EXPECT_LT(observed->held, kMostHeld);
      RecordProperty(std::string(picture.name) + ", " + NameOf(path),
                     std::to_string(observed->held >> 20) + " MB");
    }
  }
}

// The generator makes what the table says it does.
TEST_F(XpJpegCraftedFile, TheGeneratorMakesTheScansAsked) {
  EXPECT_EQ(CraftScanCount(CraftJpeg(Options(CraftScans::kOne))), 1);
  EXPECT_EQ(CraftScanCount(CraftJpeg(Options(CraftScans::kPerComponent))), 3);
  EXPECT_EQ(CraftScanCount(CraftJpeg(Options(CraftScans::kRefinedOneByOne))), 380);
  const int32_t twice = CraftScanCount(CraftJpeg(Options(CraftScans::kRefinedTwice)));
  EXPECT_EQ(twice, 570);
  EXPECT_GT(twice, XpJpegScanBound::kMaxScans);
}

}  // namespace
