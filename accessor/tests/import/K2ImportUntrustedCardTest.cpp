#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/settings/K2SalvageConfig.h"
#include "accessor/tests/import/ImportManagerTestSupport.h"
#include "accessor/tests/task/TaskTestSupport.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/PathWatch.h"

namespace import_test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using Facts = std::map<std::string, std::string>;
using State = K2ImportTaskManager::PreparationState;

// What only the files outside the card hold.
constexpr const char* kOutsideBytes = "bytes of the folder outside the card";
// More than every legitimate copy of a test writes: a copy that reads a
// device without end is cut off here.
constexpr uint64_t kWriteGuardBytes = 1 << 20;
constexpr const char* kIsLink = "is a link";
constexpr const char* kNotRegular = "is not a regular file";
constexpr const char* kHardLink = "has other names (a hard link)";

// Every entry below folder as lstat finds it (links not followed), with the
// bytes of its regular files; real folders only by name unless folderFacts.
Facts FactsBelow(const fs::path& folder, bool folderFacts = true) {
  Facts facts;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    struct stat info {};
    EXPECT_EQ(lstat(it->path().c_str(), &info), 0) << it->path();
    const std::string name = it->path().lexically_relative(folder).string();
    if (S_ISDIR(info.st_mode) && !folderFacts) {
      facts[name] = "folder";
      continue;
    }
    std::string line = "mode " + std::to_string(info.st_mode) + " ino " +
                       std::to_string(info.st_ino) + " links " + std::to_string(info.st_nlink) +
                       " size " + std::to_string(info.st_size) + " mtime " +
                       std::to_string(info.st_mtim.tv_sec) + "." +
                       std::to_string(info.st_mtim.tv_nsec);
    if (S_ISREG(info.st_mode)) {
      line += " bytes " + ReadAll(it->path());
    } else if (S_ISLNK(info.st_mode)) {
      line += " -> " + fs::read_symlink(it->path()).string();
    }
    facts[name] = line;
  }
  return facts;
}

// The regular files below folder, relative, sorted.
Names FilesBelow(const fs::path& folder) {
  Names names;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) {
      names.push_back(it->path().lexically_relative(folder).string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The camera and a folder outside it that a crafted card leads to.
class UntrustedCardTest : public ImportManagerTest {
 protected:
  void SetUp() override {
    ImportManagerTest::SetUp();
    outside_ = Dir("outside");
    task_test::WriteBytes(outside_ / "secret.JPG", kOutsideBytes);
    fs::create_directories(outside_ / "folder");
    task_test::WriteBytes(outside_ / "folder" / "DSC00002.JPG", kOutsideBytes);
  }

  const fs::path& Outside() const { return outside_; }

  // Nothing outside the card was read into the PC, written, moved or
  // removed, and no copy ran without end.
  void ExpectOutsideUntouched(const Facts& before) {
    EXPECT_EQ(FactsBelow(outside_), before);
    for (const std::string& file : FilesBelow(Destination())) {
      const std::string bytes = ReadAll(Destination() / file);
      EXPECT_EQ(bytes.find(kOutsideBytes), std::string::npos) << file;
      EXPECT_EQ(file.find(".kavotmp"), std::string::npos) << file;
    }
  }

  // Cuts off a copy that would write more into the PC than any test needs.
  int GuardWrites(testsupport::FaultInjection& faults) {
    return faults.Add(testsupport::Fault(testsupport::SysCall::kWrite, Destination().string())
                          .Errno(ENOSPC)
                          .AfterBytes(kWriteGuardBytes));
  }

  // The manager counted one item as not imported: its main file, and the
  // entry its cause names with why.
  void ExpectOneRefusal(const fs::path& file, const fs::path& entry, const char* reason) {
    EXPECT_EQ(Manager().GetFailedItemCount(), 1u);
    const K2ImportTaskManager::ItemFailure first = Manager().GetFirstItemFailure();
    EXPECT_EQ(first.file.ToMultiByte().ToStdString(), file.string());
    EXPECT_NE(first.code, kXpOk);
    EXPECT_EQ(first.cause.path, entry.string()) << XpDescribeSysFailure(first.cause);
    EXPECT_EQ(first.cause.reason, reason) << XpDescribeSysFailure(first.cause);
  }

 private:
  fs::path outside_;
};

using K2ImportOfAnUntrustedCard = UntrustedCardTest;
using K2SalvageOfAnUntrustedCard = UntrustedCardTest;

TEST_F(K2ImportOfAnUntrustedCard, ADcimThatLinksOffTheCardRefusesTheWholeImport) {
  fs::remove_all(Camera() / "DCIM");
  const fs::path linked = Outside() / "DCIM";
  fs::create_directories(linked / "100ABCDE");
  for (int id = 1; id <= 3; ++id) {
    CardContent content;
    content.id = id;
    content.path = DcfPath(id);
    AddContent(content, -1);
    task_test::WriteBytes(linked / fs::path(DcfPath(id)).lexically_relative("DCIM"),
                          kOutsideBytes);
  }
  fs::create_directory_symlink(linked, Camera() / "DCIM");
  const Facts outsideBefore = FactsBelow(Outside());
  testsupport::FaultInjection faults;
  const int guard = GuardWrites(faults);

  auto settings = Settings(true, false);
  NewManager();
  const K2ImportTaskManager::Preparation preparation = Prepare(*settings);
  if (preparation.state == State::kReady) {
    // Confirmed as a user would: what the run then does shows below.
    EXPECT_EQ(Manager().Confirm(), kXpOk);
  }
  EXPECT_EQ(Manager().WaitUntilFinished(), preparation.code);

  EXPECT_EQ(preparation.state, State::kFailed);
  EXPECT_EQ(preparation.code, kXpErrAccessDenied);
  const XpSysFailure cause = Manager().GetRunFailure();
  EXPECT_EQ(cause.path, (Camera() / "DCIM").string()) << XpDescribeSysFailure(cause);
  EXPECT_EQ(cause.reason, kIsLink);
  EXPECT_EQ(faults.Hits(guard), 0);
  faults.Clear();
  ExpectOutsideUntouched(outsideBefore);
  EXPECT_EQ(FilesBelow(Destination()), Names{});
  // Refused before the album database was even asked.
  EXPECT_TRUE(Ledger()->Calls().empty());
  EXPECT_EQ(Card()->Ids(), (std::vector<int64_t>{1, 2, 3}));
}

struct ImportCase {
  const char* name;
  // Content 2's camera file, below the camera root.
  std::string path;
  // Makes content 2's files on camera; outside is the folder off the card.
  std::function<void(const fs::path& camera, const fs::path& outside)> craft;
  // The entry the refusal names, below the camera root, and why.
  std::string refused;
  const char* reason;
};

TEST_F(K2ImportOfAnUntrustedCard, ARefusedItemStaysOnTheCameraAndTheOthersImport) {
  const std::string picture = DcfPath(2);
  const std::string movie = DcfPath(2, ".MPG");
  const std::string thumbnail = DcfPath(2, ".THM");
  const std::string linkedFolder = "DCIM/101ABCDE";
  const std::vector<ImportCase> cases = {
      {"a picture links to /dev/zero", picture,
       [&](const fs::path& camera, const fs::path&) {
         fs::create_symlink("/dev/zero", camera / picture);
       },
       picture, kIsLink},
      {"a movie's thumbnail links to /dev/zero", movie,
       [&](const fs::path& camera, const fs::path&) {
         task_test::WriteBytes(camera / movie, "movie bytes");
         fs::create_symlink("/dev/zero", camera / thumbnail);
       },
       thumbnail, kIsLink},
      {"a picture is a pipe", picture,
       [&](const fs::path& camera, const fs::path&) {
         ASSERT_EQ(mkfifo((camera / picture).c_str(), 0644), 0);
       },
       picture, kNotRegular},
      {"a picture links to a file outside", picture,
       [&](const fs::path& camera, const fs::path& outside) {
         fs::create_symlink(outside / "secret.JPG", camera / picture);
       },
       picture, kIsLink},
      {"a picture is a second name of a file outside", picture,
       [&](const fs::path& camera, const fs::path& outside) {
         fs::create_hard_link(outside / "secret.JPG", camera / picture);
       },
       picture, kHardLink},
      {"a DCF folder links to a folder outside", linkedFolder + "/DSC00002.JPG",
       [&](const fs::path& camera, const fs::path& outside) {
         fs::create_directory_symlink(outside / "folder", camera / linkedFolder);
       },
       linkedFolder, kIsLink},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Camera() / "DCIM");
    fs::create_directories(Camera() / "DCIM" / "100ABCDE");
    fs::remove_all(Destination());
    fs::create_directories(Destination());
    Card()->Clear();
    for (int id : {1, 3}) {
      CardContent content;
      content.id = id;
      content.path = DcfPath(id);
      AddContent(content);
    }
    CardContent crafted;
    crafted.id = 2;
    crafted.path = c.path;
    AddContent(crafted, -1);
    c.craft(Camera(), Outside());
    const Facts outsideBefore = FactsBelow(Outside());
    Facts cardLeft = FactsBelow(Camera() / "DCIM", false);
    cardLeft.erase(fs::path(DcfPath(1)).lexically_relative("DCIM").string());
    cardLeft.erase(fs::path(DcfPath(3)).lexically_relative("DCIM").string());
    testsupport::FaultInjection faults;
    const int guard = GuardWrites(faults);

    NewManager();
    auto settings = Settings(true, false);
    EXPECT_EQ(Import(*settings), kXpOk);

    EXPECT_EQ(faults.Hits(guard), 0);
    faults.Clear();
    ExpectOutsideUntouched(outsideBefore);
    ExpectOneRefusal(Camera() / c.path, Camera() / c.refused, c.reason);
    EXPECT_EQ(FilesBelow(Destination()), (Names{"Album/DSC00001.JPG", "Album/DSC00003.JPG"}));
    // The refused item and its record stay as they were; the others went.
    EXPECT_EQ(FactsBelow(Camera() / "DCIM", false), cardLeft);
    EXPECT_EQ(Card()->Ids(), (std::vector<int64_t>{2}));
  }
}

struct SalvageCase {
  const char* name;
  // Makes the crafted entries below the camera root.
  std::function<void(const fs::path& camera, const fs::path& outside)> craft;
  // The entry counted as not salvaged, below the camera root, and why;
  // empty when nothing is counted.
  std::string refused;
  const char* reason;
  // What stays on the camera, below its root.
  Names kept;
};

TEST_F(K2SalvageOfAnUntrustedCard, ARefusedFileStaysOnTheCameraAndTheOthersAreSalvaged) {
  const std::string file = "DCIM.001/DSC00002.JPG";
  const std::vector<SalvageCase> cases = {
      {"a file links to /dev/zero",
       [&](const fs::path& camera, const fs::path&) {
         fs::create_symlink("/dev/zero", camera / file);
       },
       file, kIsLink, {"DCIM.001", file}},
      {"a file is a pipe",
       [&](const fs::path& camera, const fs::path&) {
         ASSERT_EQ(mkfifo((camera / file).c_str(), 0644), 0);
       },
       file, kNotRegular, {"DCIM.001", file}},
      {"a file links to a file outside",
       [&](const fs::path& camera, const fs::path& outside) {
         fs::create_symlink(outside / "secret.JPG", camera / file);
       },
       file, kIsLink, {"DCIM.001", file}},
      {"a sub-folder links to a folder outside",
       [&](const fs::path& camera, const fs::path& outside) {
         fs::create_directory_symlink(outside / "folder", camera / "DCIM.001/SUB");
       },
       "DCIM.001/SUB", kIsLink, {"DCIM.001", "DCIM.001/SUB"}},
      {"the numbered folder links to a folder outside",
       [&](const fs::path& camera, const fs::path& outside) {
         fs::remove_all(camera / "DCIM.001");
         fs::create_directories(camera / "DCIM.002");
         task_test::WriteBytes(camera / "DCIM.002/DSC00001.JPG", "bytes of DSC00001.JPG");
         fs::create_directory_symlink(outside / "folder", camera / "DCIM.001");
       },
       "DCIM.001", kIsLink, {"DCIM.001"}},
  };
  for (const SalvageCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* folder : {"DCIM.001", "DCIM.002"}) {
      fs::remove_all(Camera() / folder);
    }
    fs::remove_all(Destination());
    fs::create_directories(Destination());
    fs::create_directories(Camera() / "DCIM.001");
    task_test::WriteBytes(Camera() / "DCIM.001/DSC00001.JPG", "bytes of DSC00001.JPG");
    c.craft(Camera(), Outside());
    const Facts outsideBefore = FactsBelow(Outside());
    const Facts cardBefore = FactsBelow(Camera(), false);
    testsupport::FaultInjection faults;
    const int guard = GuardWrites(faults);

    NewManager();
    K2SalvageConfig settings;
    settings.SetCameraRoot(XpString::FromUtf8(Camera().string()));
    settings.SetDestination(XpString::FromUtf8(Destination().string()));
    ASSERT_EQ(Manager().PrepareSalvage(settings, nullptr), kXpOk);
    ASSERT_EQ(Manager().StartSalvage(), kXpOk);
    EXPECT_EQ(Manager().WaitUntilFinished(), kXpOk);

    EXPECT_EQ(faults.Hits(guard), 0);
    faults.Clear();
    ExpectOutsideUntouched(outsideBefore);
    if (c.reason != nullptr) {
      ExpectOneRefusal(Camera() / c.refused, Camera() / c.refused, c.reason);
    } else {
      EXPECT_EQ(Manager().GetFailedItemCount(), 0u);
    }
    const Names salvaged = FilesBelow(Destination());
    ASSERT_EQ(salvaged.size(), 1u);
    EXPECT_EQ(fs::path(salvaged[0]).filename(), "DSC00001.JPG");
    EXPECT_EQ(ReadAll(Destination() / salvaged[0]), "bytes of DSC00001.JPG");
    // Only the refused entries and the folder holding them stay, as they
    // were.
    Facts kept;
    for (const auto& [path, facts] : FactsBelow(Camera(), false)) {
      if (path.rfind("DCIM.", 0) == 0) {
        kept[path] = facts;
      }
    }
    Facts expected;
    for (const std::string& path : c.kept) {
      expected[path] = cardBefore.at(path);
    }
    EXPECT_EQ(kept, expected);
  }
}

// A numbered folder swapped for a link right after the salvage first named
// it is never entered: it is named as not salvaged, with why, and the
// other folders are salvaged.
TEST_F(K2SalvageOfAnUntrustedCard, ANumberedFolderSwappedForALinkIsNamedAsWhyItCannotStart) {
  const Names cases[] = {{"DCIM.001"}, {"DCIM.001", "DCIM.002"}};
  for (const Names& folders : cases) {
    const std::string swapped = folders.back();
    SCOPED_TRACE(swapped + " of " + std::to_string(folders.size()));
    for (const char* folder : {"DCIM.001", "DCIM.002"}) {
      fs::remove_all(Camera() / folder);
    }
    fs::remove_all(Dir("aside"));
    for (const std::string& folder : folders) {
      fs::create_directories(Camera() / folder);
      task_test::WriteBytes(Camera() / folder / "DSC00001.JPG", "bytes of DSC00001.JPG");
    }
    const Facts outsideBefore = FactsBelow(Outside());
    NewManager();
    K2SalvageConfig settings;
    settings.SetCameraRoot(XpString::FromUtf8(Camera().string()));
    settings.SetDestination(XpString::FromUtf8(Destination().string()));
    XpResult prepared = kXpOk;
    {
      testsupport::FolderSwap swap((Camera() / swapped).string(), (Dir("aside") / swapped).string(),
                                   (Outside() / "folder").string());
      prepared = Manager().PrepareSalvage(settings, nullptr);
      ASSERT_TRUE(swap.Swapped()) << swap.Error();
    }
    EXPECT_EQ(prepared, kXpOk);
    ExpectOneRefusal(Camera() / swapped, Camera() / swapped, kIsLink);
    EXPECT_EQ(Manager().GetFileSizes().size(), folders.size() - 1);
    ExpectOutsideUntouched(outsideBefore);
  }
}

}  // namespace
}  // namespace import_test
