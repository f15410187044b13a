// Every clearing of leftover temporaries in the platform layer meets a
// card's folder and a PC folder holding entries of every temporary shape
// the program uses or used (this build's with another user's mark, earlier
// builds', write probes, staged copies), fresh and long ago: none of them
// goes. A temporary that this user's run made and a kill left is cleared
// by each, and the mark that proves it is kept for the next run.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpTemporaryMark.h"
#include "platform/fs/XpTreeFolder.h"
#include "platform/testsupport/AgedFiles.h"
#include "platform/testsupport/ForkedChild.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/testsupport/TemporaryShapes.h"
#include "platform/tests/fs/FsTestFiles.h"

namespace {

namespace fs = std::filesystem;
using fstest::ReadBytes;
using fstest::ToXp;
using fstest::WriteBytes;

constexpr std::chrono::seconds kLongAgo(30 * 24 * 3600);
constexpr auto kChildTimeout = std::chrono::seconds(10);

XpTreeFolder Held(const fs::path& folder) {
  XpTreeFolder held;
  EXPECT_EQ(held.OpenPath(folder.string()), kXpOk);
  return held;
}

// A clearing of the platform, run on a folder.
struct Clearing {
  const char* name;
  std::function<void(const fs::path&)> run;
  // It removes a killed writer's temporary (not only write probes).
  bool clearsTemporaries;
};

void WriteThrough(const fs::path& target, const XpPendingFile::Options& options) {
  XpPendingFile file;
  ASSERT_EQ(file.Create(ToXp(target), options), kXpOk);
  ASSERT_EQ(file.Write("new"), kXpOk);
  ASSERT_EQ(file.Publish(true), kXpOk);
}

std::vector<Clearing> Clearings() {
  XpPendingFile::Options sole;
  sole.soleWriter = true;
  return {
      {"a pending file's first write into the folder", [](const fs::path& f) { WriteThrough(f / "new.jpg", {}); },
       true},
      {"a sole writer of P", [sole](const fs::path& f) { WriteThrough(f / "P", sole); }, true},
      {"a sole writer of NOTE", [sole](const fs::path& f) { WriteThrough(f / "NOTE", sole); }, true},
      {"RemoveStaleTemporaries by path", [](const fs::path& f) { XpPendingFile::RemoveStaleTemporaries(f.string()); },
       true},
      {"RemoveStaleTemporaries of a held folder",
       [](const fs::path& f) { XpPendingFile::RemoveStaleTemporaries(Held(f)); }, true},
      {"RemoveUnheldTemporaries by path",
       [](const fs::path& f) { XpPendingFile::RemoveUnheldTemporaries(f.string()); }, true},
      {"RemoveUnheldTemporaries of a held folder",
       [](const fs::path& f) { XpPendingFile::RemoveUnheldTemporaries(Held(f)); }, true},
      {"XpIsDirectoryWritable", [](const fs::path& f) { EXPECT_TRUE(XpIsDirectoryWritable(ToXp(f))); }, false},
      {"XpIsFolderWritable", [](const fs::path& f) { EXPECT_TRUE(XpIsFolderWritable(Held(f))); }, false},
  };
}

// A card's folder and a PC folder.
constexpr const char* kPlaces[] = {"card/DCIM/100ABCDE", "pc/Pictures/2024_05_01"};

class XpOwnTemporaries : public testsupport::HermeticTest {
 protected:
  // A folder of its own for each row: a folder is cleared once a minute.
  fs::path RowFolder(const std::string& place) { return Dir("row" + std::to_string(++rows_) + "/" + place); }

  // Leaves in folder the temporary of photo.jpg that a writer killed
  // before its publish made; its name.
  std::string KilledWritersTemporary(const fs::path& folder) {
    const fs::path named = Root() / ("temp-name-" + std::to_string(rows_));
    testsupport::ForkedChild child;
    const bool started = child.Start([&](testsupport::ChildChannel& channel) {
      XpPendingFile file;
      if (file.Create(ToXp(folder / "photo.jpg")) != kXpOk || file.Write("partial") != kXpOk) return 1;
      WriteBytes(named, fs::path(std::string(file.TempPath().View())).filename().string());
      channel.SignalReady();
      channel.WaitForGo();
      return 0;
    });
    EXPECT_TRUE(started && child.WaitReady(kChildTimeout));
    child.Kill();
    (void)child.Wait();
    return ReadBytes(named);
  }

  int rows_ = 0;
};

TEST_F(XpOwnTemporaries, NoClearingTakesAnEntryThatOnlyHasTheShapeOfATemporary) {
  for (const Clearing& clearing : Clearings()) {
    for (const bool longAgo : {false, true}) {
      for (const char* place : kPlaces) {
        SCOPED_TRACE(std::string(clearing.name) + (longAgo ? ", long ago, " : ", fresh, ") + place);
        const fs::path folder = RowFolder(place);
        const std::map<std::string, std::string> planted = testsupport::PlantTemporaryShapes(folder);
        std::optional<testsupport::AgedFiles> aged;
        if (longAgo) aged.emplace("", kLongAgo);

        clearing.run(folder);

        EXPECT_EQ(testsupport::EntriesNow(folder, planted), planted);
      }
    }
  }
}

TEST_F(XpOwnTemporaries, ATemporaryAKilledRunLeftIsClearedBesideTheShapes) {
  for (const Clearing& clearing : Clearings()) {
    if (!clearing.clearsTemporaries) continue;
    for (const char* place : kPlaces) {
      SCOPED_TRACE(std::string(clearing.name) + ", " + place);
      const fs::path folder = RowFolder(place);
      const std::map<std::string, std::string> planted = testsupport::PlantTemporaryShapes(folder);
      const std::string left = KilledWritersTemporary(folder);
      ASSERT_TRUE(XpPendingFile::IsOwnTempName(left)) << left;
      ASSERT_EQ(ReadBytes(folder / left), "partial");
      // A minute after the kill.
      testsupport::AgedFiles aged("", kLongAgo);

      clearing.run(folder);

      EXPECT_FALSE(fs::exists(fs::symlink_status(folder / left))) << left;
      EXPECT_EQ(testsupport::EntriesNow(folder, planted), planted);
    }
  }
}

TEST_F(XpOwnTemporaries, TheMarkIsKeptForTheNextRunAndADamagedOneIsReplaced) {
  const fs::path file = fs::path(std::getenv("XDG_DATA_HOME")) / XpTemporaryMark::kFolderName /
                        XpTemporaryMark::kFileName;
  // A run that began before this one read the mark keeps it.
  const fs::path childsMark = Root() / "childs-mark";
  testsupport::ForkedChild child;
  ASSERT_TRUE(child.Start([&](testsupport::ChildChannel&) {
    WriteBytes(childsMark, XpTemporaryMark::Current());
    return 0;
  }));
  ASSERT_EQ(child.Wait(), 0);
  const std::string mark = ReadBytes(childsMark);
  EXPECT_TRUE(XpTemporaryMark::HasShape(mark)) << mark;
  EXPECT_EQ(ReadBytes(file), mark);
  EXPECT_EQ(XpTemporaryMark::Current(), mark);
  EXPECT_EQ(XpPendingFile::TempNameFor("P").substr(0, std::string(".P.kavotmp-").size() + mark.size()),
            ".P.kavotmp-" + mark);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u) << "the staged mark stays behind";

  // A damaged mark is replaced: what it named cannot be told any more.
  const fs::path otherData = Root() / "other-data";
  const fs::path damaged = otherData / XpTemporaryMark::kFolderName / XpTemporaryMark::kFileName;
  WriteBytes(damaged, "damaged");
  SetEnv("XDG_DATA_HOME", otherData.string());
  const std::string drawn = XpTemporaryMark::Current();
  EXPECT_TRUE(XpTemporaryMark::HasShape(drawn)) << drawn;
  EXPECT_EQ(ReadBytes(damaged), drawn);
}

}  // namespace
