#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/settings/K2SalvageConfig.h"
#include "accessor/tests/import/ImportManagerTestSupport.h"
#include "platform/testsupport/ForkedChild.h"

namespace import_test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr int kContents = 5;
constexpr int kBytes = 3000;
constexpr int kChildNeverKilled = 3;
// The child halts before the copy of this item, after the history save of
// the one before.
constexpr int kHaltingItem = 4;

// The files below folder, hidden ones included, relative and sorted.
Names Tree(const fs::path& folder) {
  Names names;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_directory()) {
      names.push_back(it->path().lexically_relative(folder).string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each process makes its own application after the fork: a process that
// forks once threads run cannot start threads in the child.
class K2ImportAcrossProcesses : public ImportManagerTest {
 protected:
  bool MakesApplicationLater() const override { return true; }

  // Kills an import before its fourth item, then runs the next import.
  void KillAndComplete();
};

TEST_F(K2ImportAcrossProcesses, AKilledImportLeavesAHistoryThatSkipsNothing) { KillAndComplete(); }

// A camera without a USB serial or a volume serial is known by its album
// database's identifier: its killed import is completed the same way, into
// the same album folder.
TEST_F(K2ImportAcrossProcesses, AKilledImportOfACameraWithoutSerialIsCompletedToo) {
  RemoveSerial();
  KillAndComplete();
}

void K2ImportAcrossProcesses::KillAndComplete() {
  AddContents(kContents, kBytes);
  testsupport::ForkedChild child;
  ASSERT_TRUE(child.Start([this](testsupport::ChildChannel& channel) {
    MakeApplication();
    int items = 0;
    Sleeps().SetHook([&](std::chrono::milliseconds duration) {
      if (duration == K2ImportTaskManager::kItemPause && ++items == kHaltingItem) {
        channel.SignalReady();
        channel.WaitForGo();
      }
    });
    auto settings = Settings(true, true);
    (void)Import(*settings);
    return kChildNeverKilled;
  }));
  MakeApplication();
  ASSERT_TRUE(child.WaitReady());
  child.Kill();
  EXPECT_NE(child.Wait(), kChildNeverKilled);

  EXPECT_EQ(StoredHistory(), kHaltingItem - 1);
  // The card holds all five, the imported ones renamed; the PC three whole
  // copies and nothing partial.
  EXPECT_EQ(Tree(Camera() / "DCIM"),
            (Names{"100ABCDE/DSC00004.JPG", "100ABCDE/DSC00005.JPG", "100ABCDE/QMVS0001.JPG",
                   "100ABCDE/QMVS0002.JPG", "100ABCDE/QMVS0003.JPG"}));
  EXPECT_EQ(Tree(Destination()),
            (Names{"Album/DSC00001.JPG", "Album/DSC00002.JPG", "Album/DSC00003.JPG"}));
  for (int id = 1; id < kHaltingItem; ++id) {
    const std::string number = std::to_string(id);
    EXPECT_EQ(ReadAll(Destination() / ("Album/DSC0000" + number + ".JPG")),
              ReadAll(Camera() / ("DCIM/100ABCDE/QMVS000" + number + ".JPG")));
    EXPECT_EQ(fs::file_size(Destination() / ("Album/DSC0000" + number + ".JPG")), kBytes);
  }

  // The next import takes up the rest into the same album folder, then
  // removes what both runs imported: the camera files, then their records.
  auto settings = Settings(true, true);
  EXPECT_EQ(Import(*settings), kXpOk);
  EXPECT_EQ(Ledger()->Calls(),
            (Names{"GetContentsAfterGuid 0", "DeleteContent 1", "DeleteContent 2", "DeleteContent 3",
                   "DeleteContent 4", "DeleteContent 5", "Commit", "Release"}));
  EXPECT_EQ(StoredHistory(), kContents);
  EXPECT_TRUE(Tree(Camera() / "DCIM").empty());
  EXPECT_TRUE(Card()->Ids().empty());
  EXPECT_EQ(Tree(Destination()), (Names{"Album/DSC00001.JPG", "Album/DSC00002.JPG", "Album/DSC00003.JPG",
                                        "Album/DSC00004.JPG", "Album/DSC00005.JPG"}));
}

// A salvage killed between an item's copy and the deletion of its camera
// file leaves that copy on the PC: the next salvage deletes the camera file
// without copying it again, and takes up the rest.
TEST_F(K2ImportAcrossProcesses, AKilledSalvageIsCompletedWithoutASecondCopy) {
  constexpr int kFiles = 3;
  // The child halts after the copy of the second file, before its deletion.
  constexpr int kHaltingPause = 2;
  for (int number = 1; number <= kFiles; ++number) {
    fs::create_directories(Camera() / "DCIM.001");
    std::ofstream(Camera() / "DCIM.001" / ("DSC0000" + std::to_string(number) + ".JPG"))
        << "salvaged bytes " << number << std::string(kBytes, '#');
  }
  const Names cameraFiles = Tree(Camera() / "DCIM.001");
  std::vector<std::string> bytes;
  for (const std::string& name : cameraFiles) {
    bytes.push_back(ReadAll(Camera() / "DCIM.001" / name));
  }
  K2SalvageConfig settings;
  settings.SetCameraRoot(XpString::FromUtf8(Camera().string()));
  settings.SetDestination(XpString::FromUtf8(Destination().string()));
  testsupport::ForkedChild child;
  ASSERT_TRUE(child.Start([&](testsupport::ChildChannel& channel) {
    MakeApplication();
    int pauses = 0;
    Sleeps().SetHook([&](std::chrono::milliseconds duration) {
      if (duration == K2ImportTaskManager::kItemPause && ++pauses == kHaltingPause) {
        channel.SignalReady();
        channel.WaitForGo();
      }
    });
    K2ImportTaskManager& manager = NewManager();
    if (manager.PrepareSalvage(settings, nullptr) == kXpOk && manager.StartSalvage() == kXpOk) {
      (void)manager.WaitUntilFinished();
    }
    return kChildNeverKilled;
  }));
  MakeApplication();
  ASSERT_TRUE(child.WaitReady());
  child.Kill();
  EXPECT_NE(child.Wait(), kChildNeverKilled);
  EXPECT_EQ(Tree(Camera() / "DCIM.001"), (Names{"DSC00002.JPG", "DSC00003.JPG"}));

  K2ImportTaskManager& manager = NewManager();
  ASSERT_EQ(manager.PrepareSalvage(settings, nullptr), kXpOk);
  ASSERT_EQ(manager.StartSalvage(), kXpOk);
  EXPECT_EQ(manager.WaitUntilFinished(), kXpOk);
  EXPECT_FALSE(fs::exists(Camera() / "DCIM.001"));
  // Each camera file is on the PC once, whole, in one of the dated folders.
  const Names copies = Tree(Destination());
  for (size_t index = 0; index < cameraFiles.size(); ++index) {
    std::vector<std::string> found;
    for (const std::string& copy : copies) {
      if (fs::path(copy).filename() == cameraFiles[index]) {
        found.push_back(copy);
      }
    }
    ASSERT_EQ(found.size(), 1u) << cameraFiles[index];
    EXPECT_EQ(ReadAll(Destination() / found[0]), bytes[index]);
  }
  EXPECT_EQ(copies.size(), cameraFiles.size());
}

}  // namespace
}  // namespace import_test
