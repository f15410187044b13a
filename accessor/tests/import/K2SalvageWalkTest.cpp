#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/settings/K2SalvageConfig.h"
#include "platform/testsupport/XpSysCallCounter.h"
#include "platform/fs/XpTreeFolder.h"
#include "platform/testsupport/HermeticTest.h"

namespace import_test {
namespace {

namespace fs = std::filesystem;

// The salvage with its walks in reach: the scan of the card, then the
// clearing of the folders it leaves empty.
class WalkedSalvage : public K2ImportTaskManager {
 public:
  XpResult ClearFolders() { return RemoveSalvageFolders(); }
};

using K2SalvageWalk = testsupport::HermeticTest;

// The salvage's scan and clearing keep the folder they are in: each folder
// and file costs the same few calls at any depth and breadth, and the walk
// holds a bounded number of descriptors.
TEST_F(K2SalvageWalk, EachEntryCostsTheSameCallsAtAnyDepth) {
  // Two scans and one clearing of a folder, or the scan of one file, with
  // room to spare.
  constexpr double kCallsPerEntry = 60;
  constexpr int64_t kSpareDescriptors = 8;
  const struct {
    int depth;
    int breadth;
  } shapes[] = {{2, 1}, {150, 1}, {2, 100}, {60, 3}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.depth) + " deep, " + std::to_string(shape.breadth) + " wide");
    const fs::path card = Root() / "card";
    const fs::path destination = Root() / "pc";
    fs::remove_all(card);
    fs::remove_all(destination);
    fs::create_directories(destination);
    fs::path level = card / "DCIM.001";
    for (int down = 0; down < shape.depth; ++down) {
      for (int wide = 0; wide < shape.breadth; ++wide) {
        fs::create_directories(level / ("F" + std::to_string(wide)));
      }
      level /= "F0";
    }
    std::ofstream(level / "DSC00001.JPG") << "picture";
    K2SalvageConfig settings;
    settings.SetCameraRoot(XpString::FromUtf8(card.string()));
    settings.SetDestination(XpString::FromUtf8(destination.string()));
    WalkedSalvage salvage;
    XpSysCallCounter counter;
    ASSERT_EQ(salvage.PrepareSalvage(settings, nullptr), kXpOk);
    (void)salvage.ClearFolders();  // the folders that hold the picture stay
    const double entries = static_cast<double>(shape.depth * shape.breadth + 2);
    EXPECT_LE(static_cast<double>(counter.Calls()), kCallsPerEntry * entries) << counter.Calls();
    EXPECT_LE(counter.PeakOpen(), XpTreeFolder::kHeldDepth + kSpareDescriptors);
    // Every empty folder went; the picture and the folders above it stay.
    EXPECT_TRUE(fs::exists(level / "DSC00001.JPG"));
    if (shape.breadth > 1) {
      EXPECT_FALSE(fs::exists(card / "DCIM.001" / "F1"));
    }
  }
}

}  // namespace
}  // namespace import_test
