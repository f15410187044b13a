/*
 * Tests that each benchmark case's verify check accepts fresh output and rejects spoilt output,
 * how expected conversion sizes are worked out, and how ShareOut deals files among processes. The
 * BenchChecks fixture makes one 1280x960 source picture and a BenchTool logging into the test's
 * own folder. Each case object is built over that tool and turned into a BenchCase through
 * MakeCase. The tests drive it the same way each time: run the first contender, check that verify
 * passes, spoil the output, then check that verify fails and that its fault names what went wrong.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchAlbumDatabaseCase.h"
#include "bench/BenchConversionCase.h"
#include "bench/BenchExportCase.h"
#include "bench/BenchInputs.h"
#include "bench/BenchTool.h"
#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/pixmap/XpPixmapTypes.h"
#include "outside/fsk/k2xdb/K2xdbTool.h"
#include "platform/memory/XpMemoryFile.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

namespace fs = std::filesystem;

// Size of the source picture made in SetUp, the "1280x960" the conversion and export cases start
// from.
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 960;

// Writes a JPEG of width x height without any tag.
bool WritePlainJpeg(const std::string& path, int32_t width, int32_t height) {
  XpPixmapBGR24NoHandle pixmap;
  XpMemoryFile memory;
  XpImageIoJpeg writer;
  // Encodes into memory first, so a failing allocation, open or encode returns false before the
  // file at path is created or touched.
  if (pixmap.Allocate(width, height) != kXpOk || memory.Open(kXpOpenReadWrite) != kXpOk ||
      writer.EncodePlain(&pixmap, memory, XpImageIoJpeg::kDefaultQuality) != kXpOk) {
    return false;
  }
  // Writes exactly GetDataSize bytes. The result is the stream state afterwards, so a failed open
  // or a short write yields false.
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(memory.GetBuffer()),
            static_cast<std::streamsize>(memory.GetDataSize()));
  return static_cast<bool>(out);
}

class BenchChecks : public testsupport::HermeticTest {
 protected:
  void SetUp() override {
    HermeticTest::SetUp();
    // Points temporary files of the runs at the test's own tmp folder, so nothing is left outside
    // it.
    SetEnv("TMPDIR", Dir("tmp").string());
    picture_.path = (Dir("inputs") / "IMG_0001.JPG").string();
    picture_.width = kWidth;
    picture_.height = kHeight;
    // An assertion failing in SetUp ends the test before its body runs, so no test works without
    // its source picture.
    ASSERT_TRUE(BenchInputs::MakePicture(picture_, 1));
    // Made once the test's own folder exists: each test logs into its own.
    tool_.emplace((Root() / "tools.log").string());
  }

  BenchPicture picture_;
  // Optional so that construction can wait until HermeticTest::SetUp has made Root(); the tests
  // dereference it with *tool_ or tool_->.
  std::optional<BenchTool> tool_;
};

// The project's converted picture, spoilt in turn; the check must notice
// each spoiling and accept the untouched output.
TEST_F(BenchChecks, ConversionCheckRejectsWrongOutput) {
  // Converts the single source picture to fit 640x480, writing under out/project, which is where
  // the spoils below aim.
  BenchConversionCase conversion({"fit", XpSize(640, 480), false, false}, {picture_},
                                 K2BENCH_JOB, Dir("out").string(), *tool_);
  BenchCase benchCase = conversion.MakeCase();
  const std::string output = (Dir("out") / "project" / "IMG_0001.JPG").string();
  struct Spoil {
    const char* name;
    std::function<bool()> apply;
  };
  // Each spoil replaces or removes the converted file and returns whether it managed to. Verify's
  // fault must then contain the output path.
  const Spoil spoils[] = {
      {"the source instead of the conversion",
       [&] { return fs::copy_file(picture_.path, output, fs::copy_options::overwrite_existing); }},
      {"the right size without tags", [&] { return WritePlainJpeg(output, 640, 480); }},
      {"not a JPEG", [&] { return static_cast<bool>(std::ofstream(output) << "not a picture"); }},
      {"no file", [&] { return fs::remove(output); }},
  };
  // The contender runs again before every spoil, so the spoils never pile up. The passing verify
  // proves that the fresh run restored correct output.
  for (const Spoil& spoil : spoils) {
    BenchSample sample;
    std::string error;
    ASSERT_TRUE(benchCase.contenders.front().run(sample, error)) << error;
    std::string fault;
    ASSERT_TRUE(benchCase.verify(fault)) << spoil.name << ": " << fault;
    ASSERT_TRUE(spoil.apply()) << spoil.name;
    EXPECT_FALSE(benchCase.verify(fault)) << spoil.name;
    EXPECT_NE(fault.find(output), std::string::npos) << spoil.name << ": " << fault;
  }
}

TEST_F(BenchChecks, ExpectedSizesFollowTheEngineBoxes) {
  struct SizeCase {
    XpSize size;
    bool cutting;
    int32_t width;
    int32_t height;
    XpSize expected;
  };
  // Each row gives the requested box, whether to cut, the picture's size and the expected size.
  // For example, 3000x4000 fit into 640x480 scales by 480/4000, giving 360x480. The 10000x1 row
  // expects a height of 1, not 0.
  const SizeCase cases[] = {
      {XpSize(640, 480), false, 4000, 3000, XpSize(640, 480)},
      {XpSize(640, 480), false, 3000, 4000, XpSize(360, 480)},
      {XpSize(1920, 1080), false, 4000, 3000, XpSize(2048, 1536)},
      {XpSize(1920, 1080), false, 3840, 2160, XpSize(1920, 1080)},
      {XpSize(1920, 1080), true, 3000, 4000, XpSize(1920, 1080)},
      {XpSize(640, 480), false, 10000, 1, XpSize(640, 1)},
  };
  for (const SizeCase& c : cases) {
    // No pictures are given. ExpectedSize reads only the width and height of the picture passed to
    // it.
    BenchConversionCase conversion({"size", c.size, c.cutting, false}, {}, K2BENCH_JOB,
                                   Dir("sizes").string(), *tool_);
    BenchPicture picture;
    picture.width = c.width;
    picture.height = c.height;
    const XpSize got = conversion.ExpectedSize(picture);
    EXPECT_EQ(got.cx, c.expected.cx) << c.width << "x" << c.height;
    EXPECT_EQ(got.cy, c.expected.cy) << c.width << "x" << c.height;
  }
}

// The copying export's output, spoilt in turn: a changed byte, a missing
// file, a database without the records.
TEST_F(BenchChecks, ExportCheckRejectsWrongCopies) {
  BenchExportCase exportCase({"export", false}, {picture_}, K2BENCH_ACCESSOR, Dir("export").string(),
                             *tool_);
  BenchCase benchCase = exportCase.MakeCase();
  const fs::path camera = Dir("export") / "demo" / "cam";
  // Returns the first regular file under the camera's DCIM whose name does not start with the
  // camera picture prefix, so the camera's own pictures are skipped. It returns an empty path when
  // there is none.
  const auto exported = [&] {
    for (const auto& entry : fs::recursive_directory_iterator(camera / "DCIM")) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name.rfind(BenchExportCase::kCameraPicturePrefix, 0) != 0) {
        return entry.path();
      }
    }
    return fs::path();
  };
  struct Spoil {
    const char* name;
    const char* fault;
    std::function<bool()> apply;
  };
  const Spoil spoils[] = {
      {"a changed byte", "no byte-identical copy",
       [&] {
         // Opened for both reading and writing, so the file keeps its length and byte 100 is
         // overwritten in place.
         std::fstream file(exported(), std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(100);
         return static_cast<bool>(file.put('\x5a'));
       }},
      {"no file", "0 exported files", [&] { return fs::remove(exported()); }},
      {"an empty database", "reads back 0 contents",
       [&] {
         // Replaces the card's database with a freshly initialised one. K2xdbTool's messages go
         // into string streams and are dropped.
         fs::remove_all(camera / "DBFILES");
         std::ostringstream out;
         std::ostringstream err;
         K2xdbTool k2xdb(out, err);
         return k2xdb.Run({"init", (camera / "DBFILES").string()}) == K2xdbTool::kDone;
       }},
  };
  // Same run, verify, spoil, verify pattern as the conversion test, but each fault must contain
  // the spoil's own phrase.
  for (const Spoil& spoil : spoils) {
    BenchSample sample;
    std::string error;
    ASSERT_TRUE(benchCase.contenders.front().run(sample, error)) << error;
    std::string fault;
    ASSERT_TRUE(benchCase.verify(fault)) << spoil.name << ": " << fault;
    ASSERT_TRUE(spoil.apply()) << spoil.name;
    EXPECT_FALSE(benchCase.verify(fault)) << spoil.name;
    EXPECT_NE(fault.find(spoil.fault), std::string::npos) << spoil.name << ": " << fault;
  }
}

// The files of vipsthumbnail's processes: dealt out in turn, each file
// once, no process without files.
TEST(BenchShareOut, DealsTheFilesOutInTurn) {
  using Groups = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    std::vector<std::string> files;
    uint32_t processes;
    Groups expected;
  };
  // Files are dealt in turn: with five files and two processes, a, c and e go to the first and b
  // and d to the second. No empty group is made, and zero processes act as one.
  const Case cases[] = {
      {"five among two", {"a", "b", "c", "d", "e"}, 2, {{"a", "c", "e"}, {"b", "d"}}},
      {"seven among three", {"a", "b", "c", "d", "e", "f", "g"}, 3,
       {{"a", "d", "g"}, {"b", "e"}, {"c", "f"}}},
      {"fewer files than processes", {"a", "b", "c"}, 8, {{"a"}, {"b"}, {"c"}}},
      {"one process", {"a", "b", "c"}, 1, {{"a", "b", "c"}}},
      {"no process counts as one", {"a", "b"}, 0, {{"a", "b"}}},
      {"no files", {}, 4, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BenchExportCase::ShareOut(c.files, c.processes), c.expected) << c.name;
  }
  // 200 files among 8 processes gives 8 groups of 25. Sorting both sides checks that every file is
  // dealt exactly once, whatever the order.
  std::vector<std::string> files;
  for (int index = 0; index < 200; ++index) {
    files.push_back("IMG_" + std::to_string(index));
  }
  const Groups groups = BenchExportCase::ShareOut(files, 8);
  ASSERT_EQ(groups.size(), 8u);
  std::vector<std::string> dealt;
  for (const std::vector<std::string>& group : groups) {
    EXPECT_EQ(group.size(), 25u);
    dealt.insert(dealt.end(), group.begin(), group.end());
  }
  std::sort(dealt.begin(), dealt.end());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(dealt, files);
}

TEST_F(BenchChecks, AlbumDatabaseCheckNeedsTheCommittedContents) {
  // Prepare must succeed before MakeCase. Before any contender runs, the card has no database, so
  // verify must fail with a non-empty fault.
  BenchAlbumDatabaseCase database({"database", {0}, 250}, K2BENCH_JOB, Dir("database").string(),
                                  *tool_);
  std::string error;
  ASSERT_TRUE(database.Prepare(error)) << error;
  BenchCase benchCase = database.MakeCase();
  std::string fault;
  EXPECT_FALSE(benchCase.verify(fault)) << "a card without a database";
  EXPECT_FALSE(fault.empty());

  BenchSample sample;
  ASSERT_TRUE(benchCase.contenders.front().run(sample, error)) << error;
  fault.clear();
  EXPECT_TRUE(benchCase.verify(fault)) << fault;

  // A database emptied again reads back no contents.
  fs::remove_all(Dir("database") / "card" / "DBFILES");
  // Puts back the empty database held under database/empty in place of the one the run filled.
  fs::copy(Dir("database") / "empty" / "DBFILES", Dir("database") / "card" / "DBFILES",
           fs::copy_options::recursive);
  fault.clear();
  EXPECT_FALSE(benchCase.verify(fault));
  EXPECT_NE(fault.find("reads back 0 contents"), std::string::npos) << fault;
}

// Added to a database already holding contents, the check wants both.
TEST_F(BenchChecks, AlbumDatabaseCheckCountsTheHeldContents) {
  BenchAlbumDatabaseCase growth({"growth", {200, 300}, 10}, K2BENCH_JOB, Dir("growth").string(),
                                *tool_);
  std::string error;
  ASSERT_TRUE(growth.Prepare(error)) << error;
  BenchCase benchCase = growth.MakeCase();
  // Four contenders are expected here; SqliteIndex reports 2 and 3 for its false and true forms.
  ASSERT_EQ(benchCase.contenders.size(), 4u);
  EXPECT_EQ(growth.SqliteIndex(false), 2u);
  EXPECT_EQ(growth.SqliteIndex(true), 3u);
  BenchSample sample;
  // The larger database on the card: the check wants the smaller one's.
  ASSERT_TRUE(benchCase.contenders[1].run(sample, error)) << error;
  std::string fault;
  EXPECT_FALSE(benchCase.verify(fault));
  // 310 is the 300 held plus the 10 added, and 210 is the 200 held plus 10. Verify compares what
  // it reads back against the 200-held start.
  EXPECT_NE(fault.find("reads back 310 contents in 4 albums instead of 210 in 3"),
            std::string::npos)
      << fault;
  // Running contender 0 rebuilds the expected database, so verify passes. The sample it fills must
  // show positive wall and processor time.
  ASSERT_TRUE(benchCase.contenders[0].run(sample, error)) << error;
  fault.clear();
  EXPECT_TRUE(benchCase.verify(fault)) << fault;
  EXPECT_GT(sample.seconds, 0);
  EXPECT_GT(sample.cpuSeconds, 0);
}

}  // namespace
