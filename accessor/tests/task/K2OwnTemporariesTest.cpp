// The export's clearings meet a card's folders and the temporary folder
// holding entries of every temporary shape the program uses or used
// (this build's with another user's mark, earlier builds', write probes,
// staged copies, run folders): none of them goes. What this user's killed
// run left is cleared, and what a living run holds stays.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "accessor/task/K2ExportRunFolder.h"
#include "accessor/task/helpers/K2CardCleanup.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/testsupport/TemporaryShapes.h"
#include "platform/text/XpStringA.h"

namespace {

namespace fs = std::filesystem;

// Plants every temporary shape from testsupport into each folder that an export clearing touches,
// runs that clearing, and checks that the planted entries are still there unchanged. A second test
// adds two staged copies named by XpPendingFile::TempNameFor and holds an exclusive flock on one
// of them, as a running export would. It then checks that the card clean-up removes only the copy
// nobody holds. It also makes run folders in the temporary folder with the run-folder prefix, one
// with a lock file and one without, and checks that RemoveAbandoned removes both while this
// process's own run folder stays.
XpString ToXp(const fs::path& path) { return XpString::FromUtf8(path.string()); }

// Parent folders are made first so that a path deep in a fresh tree can be written; an existing
// file is truncated.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives an empty string, because the stream fails at once.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class K2OwnTemporaries : public testsupport::HermeticTest {
 protected:
  fs::path Card() const { return Root() / "card"; }

  // Runs a card clean-up of folder (relative to the card's root).
  XpResult RemovePending(const std::string& folder) {
    // A failed Open is recorded as a test failure, but the clean-up still runs on the tree as it
    // stands.
    XpRootedTree card;
    EXPECT_EQ(card.Open(ToXp(Card())), kXpOk);
    // The folder goes in as an absolute path under the card; an empty folder names the card's root
    // itself, as the first clearing uses.
    return K2RemovePendingTemporaries(card, ToXp(Card() / folder));
  }
};

// One clearing: a label for the trace, the folder to plant below Root(), and the call that runs
// the clearing.
struct Clearing {
  const char* name;
  // The folder it clears, below Root().
  const char* folder;
  std::function<void()> run;
};

TEST_F(K2OwnTemporaries, TheExportsClearingsTakeNothingThatOnlyHasTheShapeOfItsLeftovers) {
  // Three card clean-ups at different depths, plus the temporary folder's run-folder sweep; every
  // one must leave the planted shapes alone.
  const Clearing clearings[] = {
      {"the card's root", "card", [this] { EXPECT_EQ(RemovePending(""), kXpOk); }},
      {"a camera folder", "card/DCIM/100ABCDE", [this] { EXPECT_EQ(RemovePending("DCIM/100ABCDE"), kXpOk); }},
      {"a marked folder", "card/DCIM/101ZXDCF", [this] { EXPECT_EQ(RemovePending("DCIM/101ZXDCF"), kXpOk); }},
      {"the temporary folder's run folders", "tmp",
       [this] { K2ExportRunFolder::RemoveAbandoned(ToXp(Root() / "tmp")); }},
  };
  for (const Clearing& clearing : clearings) {
    SCOPED_TRACE(clearing.name);
    const fs::path folder = Root() / clearing.folder;
    fs::create_directories(folder);
    const std::map<std::string, std::string> planted = testsupport::PlantTemporaryShapes(folder);

    clearing.run();

    // Equality means that every planted entry is still present as it was planted.
    EXPECT_EQ(testsupport::EntriesNow(folder, planted), planted);
  }
}

TEST_F(K2OwnTemporaries, WhatThisUsersKilledRunLeftGoesAndWhatALivingRunHoldsStays) {
  const fs::path dcf = Card() / "DCIM" / "101ZXDCF";
  fs::create_directories(dcf);
  const std::map<std::string, std::string> planted = testsupport::PlantTemporaryShapes(dcf);
  // This is the staged-copy name a pending file uses for that final name, so it is the shape the
  // clean-up exists to remove.
  const std::string killed = XpPendingFile::TempNameFor("QMVS0003.JPG");
  WriteBytes(dcf / killed, "a killed copy's");
  const std::string living = XpPendingFile::TempNameFor("QMVS0004.JPG");
  WriteBytes(dcf / living, "a living copy's");
  // An exclusive flock marks the living copy as held by a running export; the clean-up must notice
  // the lock and keep the file.
  const int held = ::open((dcf / living).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  EXPECT_EQ(RemovePending("DCIM/101ZXDCF"), kXpOk);

  // symlink_status is used so that even a dangling link left at that name would count as present.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dcf / killed)));
  EXPECT_EQ(ReadBytes(dcf / living), "a living copy's");
  EXPECT_EQ(testsupport::EntriesNow(dcf, planted), planted);
  ::close(held);

  const fs::path temp = Root() / "tmp";
  fs::create_directories(temp);
  const std::map<std::string, std::string> inTemp = testsupport::PlantTemporaryShapes(temp);
  K2ExportRunFolder run;
  // PathIn makes this run's folder in temp and returns its path; while run is alive, that folder
  // belongs to a living run.
  const fs::path own = run.PathIn(ToXp(temp)).ToMultiByte().ToStdString();
  ASSERT_FALSE(own.empty());
  const std::string prefix = XpString(K2ExportRunFolder::OwnNamePrefix()).ToMultiByte().ToStdString();
  // rfind at position 0 checks that the prefix begins the folder's name.
  EXPECT_EQ(own.filename().string().rfind(prefix, 0), 0u) << own;
  // Two folders carry the run prefix: one holds a lock file that no process holds, and one has no
  // lock at all; both count as abandoned.
  const fs::path ended = temp / (prefix + "1-0");
  WriteBytes(ended / K2ExportRunFolder::kLockName, "");
  const fs::path unlocked = temp / (prefix + "2-0");
  WriteBytes(unlocked / "QMVS0001.JPG.tmp", "left");

  K2ExportRunFolder::RemoveAbandoned(ToXp(temp));

  EXPECT_FALSE(fs::exists(ended));
  EXPECT_FALSE(fs::exists(unlocked));
  // The folder of the run still alive in this process survives the sweep.
  EXPECT_TRUE(fs::is_directory(own));
  EXPECT_EQ(testsupport::EntriesNow(temp, inTemp), inTemp);
}

}  // namespace
