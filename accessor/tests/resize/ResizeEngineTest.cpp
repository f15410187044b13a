/*
 * Tests of the resize engine in two layers. Its static geometry helpers (target, fitted output,
 * decoder scale and cut region) are checked against tables of worked sizes. Whole conversions then
 * run through an engine built with a factory that returns a RecordingReader, which records each
 * decode's scale and size and can run a hook or stop at a DecodeGate after decoding. Those runs
 * cover the written size, failed allocations, cancelling, quality and mode setters, the held-bytes
 * pool shared by parallel conversions, and damaged JPEG sources.
 */
#include "accessor/resize/ResizeEngine.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "accessor/tests/resize/ResizeTestSupport.h"
#include "imaging/io/XpImageIo.h"
#include "imaging/pixmap/XpPixmapAllocationHook.h"
#include "imaging/pixmap/XpPixmapTypes.h"
#include "imaging/resample/XpPixmapCrop.h"
#include "imaging/resample/XpPixmapResize.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

namespace fs = std::filesystem;
using resizetest::JpegSize;
using resizetest::RecordingReader;
using resizetest::Text;
using resizetest::WriteGradientJpeg;

// Every engine here gets this quality; values up to 100 are accepted, as the quality test shows.
constexpr uint32_t kQuality = 90;
// A guard against a hang, never reached when the engine works.
constexpr std::chrono::seconds kGuard(10);

// Whether done() came true before the guard ran out.
bool Eventually(const std::function<bool()>& done) {
  // Polls with yield rather than sleeping; done() is checked before the clock, so a condition
  // already true returns true at once.
  const auto end = std::chrono::steady_clock::now() + kGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

// One worked case: source size, size mode (0 or 1), cutting flag, the size the written file must
// have, and the decoder scale denominator chosen for it.
struct GeometryRow {
  XpSize source;
  int32_t sizeMode;
  bool cutting;
  XpSize output;
  int32_t scale;
};

// The written size and the decoder scale for each kind of picture.
const GeometryRow kGeometryRows[] = {
    {{4000, 3000}, 0, false, {640, 480}, 4},
    {{4000, 3000}, 1, false, {2048, 1536}, 1},
    {{4000, 3000}, 1, true, {1920, 1080}, 2},
    {{1920, 1080}, 1, false, {1920, 1080}, 1},
    {{1920, 1081}, 1, false, {2048, 1153}, 1},
    {{100, 100}, 0, false, {480, 480}, 1},
    {{10000, 1}, 0, false, {640, 1}, 8},
    {{10000, 1}, 0, true, {640, 480}, 8},
};

// Any mode other than kSizeModeLarge maps to the small size, so rows with mode 0 use it.
XpSize ConfiguredSize(int32_t sizeMode) {
  return sizeMode == ::ResizeEngine::kSizeModeLarge
             ? XpSize(::ResizeEngine::kLargeWidth, ::ResizeEngine::kLargeHeight)
             : XpSize(::ResizeEngine::kSmallWidth, ::ResizeEngine::kSmallHeight);
}

// Row label for SCOPED_TRACE, e.g. "4000x3000 mode 1 cutting".
std::string Describe(const GeometryRow& row) {
  return std::to_string(row.source.cx) + "x" + std::to_string(row.source.cy) + " mode " +
         std::to_string(row.sizeMode) + (row.cutting ? " cutting" : "");
}

// Each test gets its own folder from HermeticTest; all sources and outputs are written below
// Root().
class ResizeEngine : public testsupport::HermeticTest {
 protected:
  std::string PathIn(const std::string& name) const { return (Root() / name).string(); }

  // A gradient JPEG of the size in the test folder.
  std::string Source(const std::string& name, const XpSize& size) const {
    const std::string path = PathIn(name);
    // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function that yields
    // a value.
    EXPECT_TRUE(WriteGradientJpeg(path, size.cx, size.cy));
    return path;
  }

  // An engine whose reader is recorder.
  static std::unique_ptr<::ResizeEngine> EngineWith(const XpSharedPtr<RecordingReader>& recorder) {
    // The factory ignores the path and hands out the same recorder, so every decode of this engine
    // is recorded in one place; the lambda holds a shared copy, keeping the recorder alive as long
    // as the engine.
    auto engine = std::make_unique<::ResizeEngine>(
        Text("Orvane"), [recorder](const XpString&) { return XpSharedPtr<XpImageIo>(recorder); });
    EXPECT_EQ(engine->SetQuality(kQuality), kXpOk);
    return engine;
  }

  static XpResult Convert(::ResizeEngine& engine, const std::string& source,
                          const std::string& destination) {
    // An empty tag manager pointer: no tags are passed on to the output.
    return engine.Convert(Text(source), Text(destination), XpSharedPtr<XpTiffTagManager>());
  }
};

// With cutting the written size is the target itself; without it, the fitted size. The scale is
// always chosen from the fitted size. For example 100x100 in the small mode fits up to 480x480, so
// the fit enlarges as well as shrinks.
TEST_F(ResizeEngine, TargetOutputAndScaleFollowTheSourceAndTheSetting) {
  for (const GeometryRow& row : kGeometryRows) {
    SCOPED_TRACE(Describe(row));
    const XpSize target = ::ResizeEngine::TargetFor(row.source, ConfiguredSize(row.sizeMode),
                                                    row.cutting);
    const XpSize fitted = ::ResizeEngine::OutputSizeFor(row.source, target);
    EXPECT_EQ(row.cutting ? target : fitted, row.output);
    EXPECT_EQ(::ResizeEngine::ChooseScaleDenominator(row.source, fitted), row.scale);
  }
}

TEST_F(ResizeEngine, ScaleDenominatorSteps) {
  struct Row {
    XpSize source;
    XpSize output;
    int32_t scale;
  };
  // The denominator is the largest of 1, 2, 4, 8 for which at least one axis of source/scale still
  // reaches the output on that axis: 1279/2 = 639.5 < 640 gives 1, 1280/2 = 640 gives 2; 640x1919
  // gives 2 because 1919/4 < 480 while 1919/2 reaches 480; 100000 wide is capped at 8. A zero
  // output gives 1.
  const Row rows[] = {
      {{640, 480}, {640, 480}, 1},  {{1279, 480}, {640, 480}, 1}, {{1280, 480}, {640, 480}, 2},
      {{640, 1919}, {640, 480}, 2}, {{640, 1920}, {640, 480}, 4}, {{5119, 100}, {640, 480}, 4},
      {{5120, 100}, {640, 480}, 8}, {{100000, 1}, {640, 1}, 8},   {{10, 10}, {0, 0}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.source.cx) + "x" + std::to_string(row.source.cy));
    EXPECT_EQ(::ResizeEngine::ChooseScaleDenominator(row.source, row.output), row.scale);
  }
}

TEST_F(ResizeEngine, CutRegionIsTheCentredTargetMappedIntoTheDecode) {
  struct Row {
    XpSize source;
    XpSize target;
    XpSize decoded;
    XpRect region;
  };
  // Regions are (left, top, right, bottom) in the decoded picture. First row: 16:9 across the full
  // decoded width 2000 is 1125 rows; top = (1500 - 1125) / 2 = 187.5, truncated to 187; bottom =
  // 187 + 1125 = 1312. For 10000x1 the one-pixel-wide region is centred at (1250 - 1) / 2 = 624.
  const Row rows[] = {
      {{4000, 3000}, {1920, 1080}, {2000, 1500}, {0, 187, 2000, 1312}},
      {{4000, 3000}, {1920, 1080}, {4000, 3000}, {0, 375, 4000, 2625}},
      {{3000, 4000}, {640, 480}, {750, 1000}, {0, 218, 750, 780}},
      {{1920, 1080}, {640, 480}, {1920, 1080}, {238, 0, 1679, 1080}},
      // Very long pictures keep at least one pixel each way.
      {{10000, 1}, {640, 480}, {1250, 1}, {624, 0, 625, 1}},
      {{1, 10000}, {640, 480}, {1, 1250}, {0, 624, 1, 625}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.source.cx) + "x" + std::to_string(row.source.cy));
    EXPECT_EQ(::ResizeEngine::CutRegionFor(row.source, row.target, row.decoded), row.region);
  }
}

// Cutting first and then resizing gives nearly the picture that resizing to
// the covering size and cutting afterwards gives: a 4000 x 3000 picture
// decoded at half size and cut to 1920 x 1080.
TEST_F(ResizeEngine, CutFirstIsCloseToResizeFirst) {
  const XpSize source(4000, 3000);
  const XpSize decoded(2000, 1500);
  const XpSize target(1920, 1080);
  // 2000x1500 scaled to width 1920 gives 1440 rows, which covers the 1080-row target; the crop
  // then drops (1440 - 1080) / 2 = 180 rows at the top.
  const XpSize covering(1920, 1440);
  const std::string path = Source("gradient.jpg", decoded);
  XpImageIoJpeg reader;
  std::unique_ptr<XpPixmapBase> cutFirst(
      reader.ReadPixmapFromPath(Text(path), 1, nullptr, true, false));
  ASSERT_TRUE(cutFirst);
  std::unique_ptr<XpPixmapBase> resizeFirst(cutFirst->Clone());
  ASSERT_TRUE(resizeFirst);

  ASSERT_EQ(XpPixmapCrop(*cutFirst, ::ResizeEngine::CutRegionFor(source, target, decoded)), kXpOk);
  ASSERT_EQ(XpPixmapResize(*cutFirst, target.cx, target.cy), kXpOk);
  ASSERT_EQ(XpPixmapResize(*resizeFirst, covering.cx, covering.cy), kXpOk);
  const int32_t top = (covering.cy - target.cy) / 2;
  ASSERT_EQ(XpPixmapCrop(*resizeFirst, XpRect(0, top, target.cx, top + target.cy)), kXpOk);

  int32_t largest = 0;
  int64_t sum = 0;
  for (int32_t y = 0; y < target.cy; ++y) {
    const uint8_t* a = cutFirst->GetPlane(0)->Row(y);
    const uint8_t* b = resizeFirst->GetPlane(0)->Row(y);
    // Plane 0 is read as three bytes per pixel, so each row compares target.cx * 3 values.
    for (int32_t i = 0; i < target.cx * 3; ++i) {
      const int32_t difference = std::abs(a[i] - b[i]);
      largest = std::max(largest, difference);
      sum += difference;
    }
  }
  // The properties only go into the test report; only the largest difference is asserted, with
  // room for resampling differences of up to 4.
  RecordProperty("largestDifference", largest);
  RecordProperty("differenceSumPerMillion",
                 static_cast<int>(sum * 1000000 / (int64_t{target.cx} * target.cy * 3)));
  EXPECT_LE(largest, 4);
}

// A full conversion through the engine, for every geometry row: the reader must have been asked
// exactly once, at the row's scale.
TEST_F(ResizeEngine, WritesTheSizeOfEachRowFromTheScaleItAskedFor) {
  for (const GeometryRow& row : kGeometryRows) {
    SCOPED_TRACE(Describe(row));
    const std::string source = Source("source.jpg", row.source);
    const std::string destination = PathIn("out/converted.jpg");
    fs::remove(destination);
    XpSharedPtr<RecordingReader> recorder(new RecordingReader());
    auto engine = EngineWith(recorder);
    engine->SetSizeMode(row.sizeMode);
    engine->SetCutting(row.cutting);

    ASSERT_EQ(Convert(*engine, source, destination), kXpOk);
    EXPECT_EQ(JpegSize(destination), row.output);
    EXPECT_EQ(recorder->scales, std::vector<int32_t>{row.scale});
  }
}

// At scale 2 the 4000x3000 source decodes to 2000x1500, and the cut region is worked out on that
// decoded size, not on the source.
TEST_F(ResizeEngine, CutDecodesAtHalfAndCutsTheMiddle) {
  const std::string source = Source("source.jpg", XpSize(4000, 3000));
  XpSharedPtr<RecordingReader> recorder(new RecordingReader());
  auto engine = EngineWith(recorder);
  engine->SetSizeMode(1);
  engine->SetCutting(true);

  ASSERT_EQ(Convert(*engine, source, PathIn("cut.jpg")), kXpOk);
  ASSERT_EQ(recorder->decodedSizes.size(), 1u);
  EXPECT_EQ(recorder->decodedSizes[0], XpSize(2000, 1500));
  EXPECT_EQ(::ResizeEngine::CutRegionFor(XpSize(4000, 3000), XpSize(1920, 1080),
                                         recorder->decodedSizes[0]),
            XpRect(0, 187, 2000, 1312));
}

// A kept part that already has the target size is only cut: the written
// rows are the middle rows of the source (green follows the row).
TEST_F(ResizeEngine, CutOfTheTargetSizeKeepsTheMiddleRows) {
  // 1920 / 2 is below the 1920 target width, so the decode is at scale 1 and the recorder sees the
  // full 1920x1440.
  const XpSize size(1920, 1440);
  const std::string source = Source("source.jpg", size);
  XpSharedPtr<RecordingReader> recorder(new RecordingReader());
  auto engine = EngineWith(recorder);
  engine->SetSizeMode(1);
  engine->SetCutting(true);
  const std::string destination = PathIn("cut.jpg");
  ASSERT_EQ(Convert(*engine, source, destination), kXpOk);
  EXPECT_EQ(recorder->decodedSizes, std::vector<XpSize>{size});

  XpImageIoJpeg reader;
  std::unique_ptr<XpPixmapBase> written(
      reader.ReadPixmapFromPath(Text(destination), 1, nullptr, false, false));
  ASSERT_TRUE(written);
  ASSERT_EQ(XpSize(written->width, written->height), XpSize(1920, 1080));
  const int32_t top = (size.cy - 1080) / 2;
  for (const int32_t row : {0, 539, 1079}) {
    // The gradient's green rises from 0 at the first source row to 255 at the last. Row 539 of the
    // output is source row 180 + 539 = 719, expected 719 * 255 / 1439 = 127; the tolerance of 4
    // allows for JPEG loss.
    const int32_t expected = (top + row) * 255 / (size.cy - 1);
    // Column 960 is the middle of the row; the + 1 picks its green byte.
    const int32_t green = written->GetPlane(0)->Row(row)[960 * 3 + 1];
    EXPECT_NEAR(green, expected, 4) << "row " << row;
  }
}

TEST_F(ResizeEngine, FailedResizeOrCutWritesNothing) {
  struct Row {
    bool cutting;
    int32_t failingAllocation;
  };
  // Without cutting the resize fails; with cutting the cut, then the resize.
  const Row rows[] = {{false, 1}, {true, 1}, {true, 2}};
  const std::string source = Source("source.jpg", XpSize(400, 300));
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.failingAllocation) + (row.cutting ? " cutting" : ""));
    const std::string destination = PathIn("failed.jpg");
    // Made inside the loop so that each row's armed failure is limited to that row.
    XpScopedPixmapAllocationFailure disarmAtEnd(0);
    XpSharedPtr<RecordingReader> recorder(new RecordingReader());
    // Arming after the decode keeps the decoder's own allocations out of the count, so the counted
    // allocations are those of the cut and resize steps.
    recorder->afterDecode = [&] { XpPixmapFailNthAllocation(row.failingAllocation); };
    auto engine = EngineWith(recorder);
    engine->SetCutting(row.cutting);

    EXPECT_EQ(Convert(*engine, source, destination), kXpErrOutOfMemory);
    // Besides the error code, no partial output file may be left behind.
    EXPECT_FALSE(fs::exists(destination));
  }
}

TEST_F(ResizeEngine, QualityAbove100IsRefusedAndKeepsTheOldOne) {
  ::ResizeEngine engine(Text("Orvane"));
  // A new engine reports quality 0. A refused value leaves the previous one in place; 0xFFFFFFFF
  // shows the check does not wrap around to a small value.
  EXPECT_EQ(engine.GetQuality(), 0u);
  EXPECT_EQ(engine.SetQuality(101), kXpErrGeneric);
  EXPECT_EQ(engine.GetQuality(), 0u);
  EXPECT_EQ(engine.SetQuality(100), kXpOk);
  EXPECT_EQ(engine.GetQuality(), 100u);
  EXPECT_EQ(engine.SetQuality(0xFFFFFFFFu), kXpErrGeneric);
  EXPECT_EQ(engine.GetQuality(), 100u);
}

TEST_F(ResizeEngine, OnlyModesZeroAndOneChangeTheSize) {
  ::ResizeEngine engine(Text("Orvane"));
  EXPECT_EQ(engine.GetSize(), XpSize(640, 480));
  engine.SetSizeMode(1);
  EXPECT_EQ(engine.GetSize(), XpSize(1920, 1080));
  // Modes other than 0 and 1 are stored, and GetSizeMode reports them, but the size stays at the
  // one last set: 1920x1080 after mode 1, and 640x480 after mode 0.
  engine.SetSizeMode(2);
  EXPECT_EQ(engine.GetSizeMode(), 2);
  EXPECT_EQ(engine.GetSize(), XpSize(1920, 1080));
  engine.SetSizeMode(0);
  EXPECT_EQ(engine.GetSize(), XpSize(640, 480));
  engine.SetSizeMode(-1);
  EXPECT_EQ(engine.GetSize(), XpSize(640, 480));
}

TEST_F(ResizeEngine, CancelledEngineStopsAfterReadingTheSize) {
  const std::string source = Source("source.jpg", XpSize(64, 48));
  XpSharedPtr<RecordingReader> recorder(new RecordingReader());
  auto engine = EngineWith(recorder);
  engine->Cancel();

  const std::string destination = PathIn("cancelled.jpg");
  EXPECT_EQ(Convert(*engine, source, destination), kXpErrCancelled);
  // The recorder saw no decode: the engine stopped after the size read and before any pixel
  // decode.
  EXPECT_TRUE(recorder->scales.empty());
  EXPECT_FALSE(fs::exists(destination));

  // The size is read first: a source without a size keeps its own error.
  XpSize ignored;
  const XpResult missing =
      XpImageIoJpeg().ReadImageSizeFlag1FromPath(Text(PathIn("no.jpg")), &ignored);
  ASSERT_NE(missing, kXpOk);
  // A missing source returns the size-read error rather than kXpErrCancelled, which shows that the
  // size is read before the cancel is checked.
  EXPECT_EQ(Convert(*engine, PathIn("no.jpg"), destination), missing);

  // A cancel is final.
  EXPECT_EQ(Convert(*engine, source, destination), kXpErrCancelled);
  EXPECT_FALSE(fs::exists(destination));
}

TEST_F(ResizeEngine, CancelDuringTheDecodeEndsAtTheNextCheck) {
  const std::string source = Source("source.jpg", XpSize(64, 48));
  const std::string destination = PathIn("cancelled.jpg");
  resizetest::DecodeGate gate;
  XpSharedPtr<RecordingReader> recorder(new RecordingReader());
  recorder->gate = &gate;
  auto engine = EngineWith(recorder);

  XpResult result = kXpOk;
  // The worker blocks at the gate inside its decode, so Cancel lands while a conversion is under
  // way.
  std::thread worker([&] { result = Convert(*engine, source, destination); });
  const bool arrived = gate.WaitForArrival();
  engine->Cancel();
  gate.Release();
  worker.join();

  // Checked only after join: a fatal assertion before it would leave the thread joinable and end
  // the process.
  ASSERT_TRUE(arrived);
  EXPECT_EQ(result, kXpErrCancelled);
  EXPECT_FALSE(fs::exists(destination));
}

// The conversions under way share the engine's bytes: while one holds its
// decoded picture, another that does not fit beside it waits before its
// decode, and goes on once the first has ended.
TEST_F(ResizeEngine, ConversionsUnderWayShareTheEnginesBytes) {
  // At the small size a 640 x 480 picture is decoded whole: 900 KB, and as
  // much for its resized copy. Two of them do not fit in 2 MB.
  constexpr uint64_t kHeldBytes = uint64_t{2} << 20;
  const std::string first = Source("first.jpg", XpSize(640, 480));
  const std::string second = Source("second.jpg", XpSize(640, 480));
  resizetest::DecodeGate gate;
  XpSharedPtr<RecordingReader> holding(new RecordingReader());
  // The first conversion stops at the gate after its decode, while still holding its bytes in the
  // pool.
  holding->afterDecode = [&gate] { gate.ArriveAndWait(); };
  XpSharedPtr<RecordingReader> waiting(new RecordingReader());
  ::ResizeEngine engine(
      Text("Orvane"),
      [&](const XpString& path) {
        // The factory picks the reader by path, so the first source gets the holding reader and
        // the second the waiting one.
        return XpSharedPtr<XpImageIo>(path == Text(first) ? holding : waiting);
      },
      kHeldBytes);
  ASSERT_EQ(engine.SetQuality(kQuality), kXpOk);

  XpResult firstResult = kXpErrGeneric;
  XpResult secondResult = kXpErrGeneric;
  std::thread firstWorker(
      [&] { firstResult = Convert(engine, first, PathIn("first-out.jpg")); });
  const bool holds = gate.WaitForArrival();
  std::thread secondWorker(
      [&] { secondResult = Convert(engine, second, PathIn("second-out.jpg")); });
  const bool waits =
      holds && Eventually([&engine] { return engine.GetHeldPool().Waiting() == 1; });
  gate.Release();
  firstWorker.join();
  secondWorker.join();

  EXPECT_TRUE(holds);
  EXPECT_TRUE(waits);
  EXPECT_EQ(firstResult, kXpOk);
  EXPECT_EQ(secondResult, kXpOk);
  // The second conversion decoded once, after the first released its bytes; Held() back at 0 shows
  // every reservation was returned.
  EXPECT_EQ(waiting->decodedSizes.size(), 1u);
  EXPECT_EQ(engine.GetHeldPool().Held(), 0u);
}

TEST_F(ResizeEngine, UnreadableSourcesGiveTheirCodes) {
  const std::string whole = Source("whole.jpg", XpSize(256, 192));
  std::string bytes;
  {
    std::ifstream in(whole, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The main scan's header (the last SOS: the thumbnail's comes first)
  // names Huffman tables that the file does not define: the header and its
  // size read well, the picture cannot be decoded.
  const size_t scan = bytes.rfind("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  // In an SOS segment, offset 6 from the marker is the first component's table-selector byte,
  // after the marker (2), the length (2), the component count (1) and the component id (1).
  constexpr size_t kFirstTableSelector = 6;
  std::string undecodable = bytes;
  undecodable[scan + kFirstTableSelector] = '\x33';
  const std::string broken = PathIn("broken.jpg");
  std::ofstream(broken, std::ios::binary) << undecodable;
  const std::string unknown = PathIn("picture.xyz");
  // The same valid JPEG bytes under an extension the engine does not take.
  fs::copy_file(whole, unknown);
  // The main scan's data cut short: at once, and halfway through. The
  // reader would fill in the rest in grey.
  const auto cutAfter = [&](const std::string& name, size_t kept) {
    const std::string path = PathIn(name);
    // An end-of-image marker is appended so that only the scan data is short.
    std::ofstream(path, std::ios::binary) << bytes.substr(0, kept) << "\xFF\xD9";
    return path;
  };
  // The segment length is big-endian and includes its own two bytes, so scan + 2 + length is the
  // first byte of the entropy-coded data.
  const size_t header = (static_cast<size_t>(static_cast<uint8_t>(bytes.at(scan + 2))) << 8) |
                        static_cast<uint8_t>(bytes.at(scan + 3));
  const size_t scanData = scan + 2 + header;
  const size_t end = bytes.rfind("\xFF\xD9");
  ASSERT_GT(end, scanData);
  const std::string cutAtOnce = cutAfter("cut-at-once.jpg", scanData);
  const std::string cutHalfway = cutAfter("cut-halfway.jpg", scanData + (end - scanData) / 2);

  ::ResizeEngine engine(Text("Orvane"));
  ASSERT_EQ(engine.SetQuality(kQuality), kXpOk);
  struct Row {
    std::string source;
    XpResult result;
  };
  // An unknown extension is a bad argument; a broken or short scan is a bad region, even though a
  // plain reader would fill the missing part in grey.
  const Row rows[] = {{unknown, kXpErrBadArgument},
                      {broken, kXpErrImageBadRegion},
                      {cutAtOnce, kXpErrImageBadRegion},
                      {cutHalfway, kXpErrImageBadRegion}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    const std::string destination = PathIn("out.jpg");
    EXPECT_EQ(Convert(engine, row.source, destination), row.result);
    EXPECT_FALSE(fs::exists(destination));
  }
  // The damaged file's header still gives its size: only the decode fails.
  EXPECT_EQ(JpegSize(broken), XpSize(256, 192));
  // A plain read still shows what a cut-off picture holds.
  const XpSharedPtr<XpImageIo> reader = XpImageIo::CreateForPath(Text(cutHalfway));
  ASSERT_TRUE(reader);
  const std::unique_ptr<XpPixmapBase> shown(
      reader->ReadPixmapFromPath(Text(cutHalfway), 1, nullptr, false, false));
  EXPECT_NE(shown, nullptr);
}

}  // namespace
