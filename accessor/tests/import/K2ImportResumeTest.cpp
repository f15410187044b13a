#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "accessor/import/K2DifferentialHistory.h"
#include "accessor/import/K2ImportJournal.h"
#include "accessor/import/K2ImportResult.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "accessor/tests/import/ImportManagerTestSupport.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/testsupport/TemporaryShapes.h"

namespace import_test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using Ids = std::vector<int64_t>;

constexpr int64_t kNoHistory = -1;
constexpr int64_t kBytes = 100;
// The contents: a picture, a movie with its thumbnail, a picture, all in
// the album "Album".
constexpr int64_t kMovie = 2;

// The files below folder, hidden ones included, relative and sorted.
Names Tree(const fs::path& folder) {
  Names names;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) names.push_back(it->path().lexically_relative(folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Records, in order, the folders flushed and the entries removed, and fails
// the flush of one folder with EIO.
class FlushRecorder : public XpSysCallsWrapper {
 public:
  FlushRecorder(XpSysCalls& target, std::string failFlushOf)
      : XpSysCallsWrapper(target), failFlushOf_(std::move(failFlushOf)) {}

  int Open(const char* path, int flags, mode_t mode) override {
    const int fd = XpSysCallsWrapper::Open(path, flags, mode);
    if (fd >= 0 && (flags & O_DIRECTORY) != 0) {
      std::string folder = path;
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      std::lock_guard<std::mutex> guard(lock_);
      folders_[fd] = folder;
    }
    return fd;
  }
  int Close(int fd) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      folders_.erase(fd);
    }
    return XpSysCallsWrapper::Close(fd);
  }
  int Fsync(int fd) override {
    std::string folder;
    {
      std::lock_guard<std::mutex> guard(lock_);
      const auto found = folders_.find(fd);
      if (found != folders_.end()) folder = found->second;
    }
    if (!folder.empty()) {
      Note("flush " + folder);
      if (folder == failFlushOf_) {
        errno = EIO;
        return -1;
      }
    }
    return XpSysCallsWrapper::Fsync(fd);
  }
  int Unlinkat(int dirFd, const char* name, int flags) override {
    Note(std::string("remove ") + name);
    return XpSysCallsWrapper::Unlinkat(dirFd, name, flags);
  }

  Names Calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }

 private:
  void Note(const std::string& call) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(call);
  }

  const std::string failFlushOf_;
  mutable std::mutex lock_;
  std::map<int, std::string> folders_;
  Names calls_;
};

class K2ImportResume : public ImportManagerTest {
 protected:
  void SetUp() override {
    ImportManagerTest::SetUp();
    for (int64_t id = 1; id <= 3; ++id) {
      CardContent content;
      content.id = id;
      content.path = DcfPath(id, id == kMovie ? ".MPG" : ".JPG");
      AddContent(content, kBytes);
    }
    task_test::WriteBytes(Camera() / DcfPath(kMovie, ".THM"), std::string(kBytes, 't'));
    for (const std::string& name : Tree(Camera() / "DCIM")) original_[name] = ReadAll(Camera() / "DCIM" / name);
  }

  // The camera files of a content as it recorded them, relative to DCIM.
  static Names CameraNames(int64_t id) {
    if (id == kMovie) return {"100ABCDE/DSC00002.MPG", "100ABCDE/DSC00002.THM"};
    return {"100ABCDE/DSC0000" + std::to_string(id) + ".JPG"};
  }
  // The copy of a camera file in the album folder, relative to the
  // destination.
  static std::string CopyName(const std::string& cameraName) {
    return "Album/" + fs::path(cameraName).filename().string();
  }
  // The imported name that the import gives a camera file.
  static std::string ImportedName(const std::string& cameraName) {
    const fs::path path(cameraName);
    const std::string stem = path.stem().string();
    const std::string prefix = path.extension() == ".JPG" ? "QMVS" : "QMVM";
    return (path.parent_path() / (prefix + stem.substr(stem.size() - 4) + path.extension().string())).string();
  }

  // What an earlier run from this camera left: its history, its journal
  // naming the contents journaled (in the album folder "Album"), the PC
  // copies it made (of the camera files named), the camera files it gave
  // their imported names, and those it removed.
  void EarlierRun(int64_t history, const Ids& journaled, const Names& copied, const Names& renamed,
                  const Names& removed) {
    if (history != kNoHistory) {
      K2DifferentialHistory stored = History();
      ASSERT_EQ(stored.UpdateMax(history), kXpOk);
      ASSERT_EQ(stored.Save(), kXpOk);
    }
    K2ImportJournal journal(JournalName(), K2GetAppDataFolder());
    for (int64_t id : journaled) {
      K2ImportJournal::Entry entry;
      entry.guid = id;
      entry.albumId = 1;
      entry.folder = XpString::FromUtf8((Destination() / "Album").string() + "/");
      for (const std::string& name : CameraNames(id)) {
        entry.files.push_back(XpString::FromUtf8((Destination() / CopyName(name)).string()));
        entry.cameraFiles.push_back(XpString::FromUtf8((Camera() / "DCIM" / name).string()));
      }
      journal.Enter(entry);
    }
    ASSERT_EQ(journal.Save(), kXpOk);
    for (const std::string& name : copied) {
      fs::create_directories(Destination() / "Album");
      task_test::WriteBytes(Destination() / CopyName(name), original_.at(name));
    }
    for (const std::string& name : renamed) {
      fs::rename(Camera() / "DCIM" / name, Camera() / "DCIM" / ImportedName(name));
    }
    for (const std::string& name : removed) {
      fs::remove(Camera() / "DCIM" / ImportedName(name));
      fs::remove(Camera() / "DCIM" / name);
    }
  }

  // Every content once, whole, in the album folder.
  void ExpectEveryContentOnThePc() {
    Names expected;
    for (const auto& [name, bytes] : original_) expected.push_back(CopyName(name));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Tree(Destination()), expected);
    for (const auto& [name, bytes] : original_) {
      EXPECT_EQ(ReadAll(Destination() / CopyName(name)), bytes) << name;
    }
  }

  // The journal names no content any more.
  void ExpectNothingJournaled() {
    K2ImportJournal journal(JournalName(), K2GetAppDataFolder());
    ASSERT_EQ(journal.Load(), kXpOk);
    EXPECT_TRUE(journal.IsEmpty());
  }

  std::map<std::string, std::string> original_;
};

// A run that ended anywhere is completed by the next import: nothing is
// copied twice, the album stays in one folder, and what the runs imported
// leaves the camera, file first, then record.
TEST_F(K2ImportResume, TheNextImportCompletesAnEndedRun) {
  const std::string picture = CameraNames(1)[0];
  const std::string movie = CameraNames(kMovie)[0];
  const std::string thumbnail = CameraNames(kMovie)[1];
  const std::string last = CameraNames(3)[0];
  const Names all = {picture, movie, thumbnail, last};
  struct Case {
    const char* what;
    int64_t history;
    Ids journaled;
    Names copied;
    Names renamed;
    Names removed;
    bool remove;
    XpResult result;
    // What the camera holds and its database lists after the next import.
    Names camera;
    Ids listed;
  } const cases[] = {
      {"killed before anything of the first content was written", kNoHistory, {1}, {}, {}, {}, true, kXpOk, {}, {}},
      {"killed after the first copy was published", kNoHistory, {1}, {picture}, {}, {}, true, kXpOk, {}, {}},
      {"killed after the first camera file was renamed", kNoHistory, {1}, {picture}, {picture}, {}, true, kXpOk,
       {}, {}},
      {"killed between a movie's two copies", 1, {1, 2}, {picture, movie}, {picture}, {}, true, kXpOk, {}, {}},
      {"killed between a movie's two renames", 1, {1, 2}, {picture, movie, thumbnail}, {picture, movie}, {},
       true, kXpOk, {}, {}},
      {"killed in the removal", 3, {1, 2, 3}, all, all, {picture}, true, kK2ErrNothingToImport, {}, {}},
      {"the removal's commit failed", 3, {1, 2, 3}, all, all, all, true, kK2ErrNothingToImport, {}, {}},
      {"killed in the removal, the next import keeps what it imports", 3, {1, 2, 3}, all, all, {picture},
       false, kK2ErrNothingToImport, {ImportedName(movie), ImportedName(thumbnail), ImportedName(last)},
       {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (&c != &cases[0]) {
      fs::remove_all(Destination());
      fs::create_directories(Destination());
      fs::remove_all(K2GetAppDataFolder().ToMultiByte().ToStdString());
      fs::remove_all(Camera() / "DCIM");
      for (const auto& [name, bytes] : original_) task_test::WriteBytes(Camera() / "DCIM" / name, bytes);
      Card()->Clear();
      for (int64_t id = 1; id <= 3; ++id) {
        CardContent content;
        content.id = id;
        content.path = DcfPath(id, id == kMovie ? ".MPG" : ".JPG");
        AddContent(content, -1);
      }
    }
    EarlierRun(c.history, c.journaled, c.copied, c.renamed, c.removed);
    const size_t deletesBefore = CountCalls("DeleteContent");
    const size_t commitsBefore = CountCalls("Commit");

    NewManager();
    auto settings = Settings(c.remove, true);
    EXPECT_EQ(Import(*settings), c.result);
    DestroyManager();

    ExpectEveryContentOnThePc();
    Names camera;
    for (const std::string& name : c.camera) camera.push_back(name);
    std::sort(camera.begin(), camera.end());
    EXPECT_EQ(Tree(Camera() / "DCIM"), camera);
    EXPECT_EQ(Card()->Ids(), c.listed);
    EXPECT_EQ(StoredHistory(), 3);
    if (c.remove) {
      EXPECT_EQ(CountCalls("DeleteContent") - deletesBefore, 3u);
      EXPECT_EQ(CountCalls("Commit") - commitsBefore, 1u);
    }
    ExpectNothingJournaled();
  }
}

// What an ended run imported leaves the camera only once its whole copy is
// found on the PC: copies that were lost meanwhile are made again first,
// under the names the camera files have now.
TEST_F(K2ImportResume, AContentWhoseCopiesAreLostIsCopiedAgainBeforeItLeavesTheCamera) {
  const Names all = {CameraNames(1)[0], CameraNames(kMovie)[0], CameraNames(kMovie)[1], CameraNames(3)[0]};
  EarlierRun(3, {1, 2, 3}, {}, all, {});

  auto settings = Settings(true, true);
  EXPECT_EQ(Import(*settings), kXpOk);
  Names expected;
  for (const std::string& name : all) {
    const std::string copy = "Album/" + fs::path(ImportedName(name)).filename().string();
    expected.push_back(copy);
    EXPECT_EQ(ReadAll(Destination() / copy), original_.at(name)) << name;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Tree(Destination()), expected);
  EXPECT_TRUE(Tree(Camera() / "DCIM").empty());
  EXPECT_TRUE(Card()->Ids().empty());
}

// The copy an ended run published is taken only when it holds the camera
// file's bytes: another file under its name stays, and the copy goes
// beside it.
TEST_F(K2ImportResume, AFileThatIsNoWholeCopyIsNeitherTakenNorRemoved) {
  const std::string picture = CameraNames(1)[0];
  EarlierRun(kNoHistory, {1}, {}, {}, {});
  fs::create_directories(Destination() / "Album");
  task_test::WriteBytes(Destination() / CopyName(picture), "someone else's");

  auto settings = Settings(true, true);
  EXPECT_EQ(Import(*settings), kXpOk);
  EXPECT_EQ(ReadAll(Destination() / CopyName(picture)), "someone else's");
  EXPECT_EQ(ReadAll(Destination() / "Album/DSC00001 (1).JPG"), original_.at(picture));
  EXPECT_EQ(Tree(Destination()).size(), 5u);
  EXPECT_TRUE(Tree(Camera() / "DCIM").empty());
}

// The next import removes what an ended run left hidden or unfinished: the
// temporaries of this user's runs that nobody holds in the journal's album
// folder and the application-data and record folders, empty records, and
// the journaled run's record. A temporary a living writer holds, a record
// handed to the browser, and files that only have the shape of a
// temporary, stay.
TEST_F(K2ImportResume, WhatAnEndedRunLeftIsClearedByTheNextImport) {
  EarlierRun(kNoHistory, {1}, {}, {}, {});
  const fs::path album = Destination() / "Album";
  const fs::path application = K2GetAppDataFolder().ToMultiByte().ToStdString();
  NewManager();
  auto settings = Settings(true, true);
  const fs::path record = settings->GetRecordFilePath().ToMultiByte().ToStdString();
  const fs::path records = record.parent_path();
  settings->SetRecordFilePath(XpString::FromUtf8(record.string()));
  {
    K2ImportJournal journal(JournalName(), K2GetAppDataFolder());
    ASSERT_EQ(journal.Load(), kXpOk);
    journal.SetRecordFile(XpString::FromUtf8((records / "1002.xml").string()));
    ASSERT_EQ(journal.Save(), kXpOk);
  }
  const Names left = {(album / XpPendingFile::TempNameFor("DSC00001.JPG")).string(),
                      (application / XpPendingFile::TempNameFor("DCFIND_A1B2.dat")).string(),
                      (application / XpPendingFile::TempNameFor("DCFRUN_A1B2.dat")).string(),
                      (records / XpPendingFile::TempNameFor("1001.xml")).string(), (records / "1000.xml").string(),
                      (records / "1002.xml").string()};
  fs::create_directories(album);
  std::map<fs::path, std::map<std::string, std::string>> shapes;
  for (const fs::path& folder : {album, application, records}) {
    shapes[folder] = testsupport::PlantTemporaryShapes(folder);
  }
  for (const std::string& path : left) {
    task_test::WriteBytes(path, fs::path(path).filename() == "1000.xml" ? "" : "left");
  }
  task_test::WriteBytes(records / "900.xml", "handed to the browser");
  const fs::path held = album / XpPendingFile::TempNameFor("DSC00003.JPG");
  task_test::WriteBytes(held, "being written");
  const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  EXPECT_EQ(Import(*settings), kXpOk);
  DestroyManager();
  ::close(holder);

  for (const std::string& path : left) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& [folder, planted] : shapes) {
    EXPECT_EQ(testsupport::EntriesNow(folder, planted), planted) << folder;
  }
  EXPECT_TRUE(fs::exists(held));
  EXPECT_EQ(ReadAll(records / "900.xml"), "handed to the browser");
  EXPECT_TRUE(Tree(Camera() / "DCIM").empty());
}

// An "ImportData" folder that is a link is not cleared: the empty records,
// the temporaries and the journaled run's record in the folder behind it
// stay.
TEST_F(K2ImportResume, TheCleanUpDoesNotReachThroughALinkedRecordFolder) {
  EarlierRun(kNoHistory, {1}, {}, {}, {});
  NewManager();
  auto settings = Settings(true, true);
  const fs::path record = settings->GetRecordFilePath().ToMultiByte().ToStdString();
  const fs::path records = record.parent_path();
  const fs::path behind = Root() / "behind";
  fs::create_directories(behind);
  fs::remove_all(records);
  fs::create_directory_symlink(behind, records);
  settings->SetRecordFilePath(XpString::FromUtf8(record.string()));
  {
    K2ImportJournal journal(XpString::FromUtf8(kSerial), K2GetAppDataFolder());
    ASSERT_EQ(journal.Load(), kXpOk);
    journal.SetRecordFile(XpString::FromUtf8((records / "1002.xml").string()));
    ASSERT_EQ(journal.Save(), kXpOk);
  }
  const Names kept = {(behind / XpPendingFile::TempNameFor("1001.xml")).string(), (behind / "1000.xml").string(),
                      (behind / "1002.xml").string()};
  for (const std::string& path : kept) {
    task_test::WriteBytes(path, fs::path(path).filename() == "1000.xml" ? "" : "left");
  }

  (void)Import(*settings);  // whatever it makes of the link, the clean-up is what is tried
  DestroyManager();

  for (const std::string& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
}

// Before anything leaves the camera, the folder that holds the album
// folders the import made is flushed; when that flush fails, nothing
// leaves the camera, and the next import removes it.
TEST_F(K2ImportResume, TheParentOfTheAlbumFoldersIsFlushedBeforeTheCameraIsTouched) {
  const std::string destination = Destination().string();
  {
    FlushRecorder recorder(XpSysCalls::Current(), "");
    XpSysCalls* const previous = XpSysCalls::Install(&recorder);
    auto settings = Settings(true, true);
    const XpResult result = Import(*settings);
    XpSysCalls::Install(previous);
    EXPECT_EQ(result, kXpOk);
    const Names calls = recorder.Calls();
    const auto flushed = std::find(calls.begin(), calls.end(), "flush " + destination);
    const auto removed = std::find_if(calls.begin(), calls.end(),
                                      [](const std::string& call) { return call.rfind("remove QMV", 0) == 0; });
    ASSERT_NE(removed, calls.end());
    EXPECT_LT(flushed, removed) << ::testing::PrintToString(calls);
  }
  DestroyManager();
  ExpectEveryContentOnThePc();
  EXPECT_TRUE(Tree(Camera() / "DCIM").empty());
}

TEST_F(K2ImportResume, AFailedFlushOfTheAlbumFoldersParentRemovesNothingFromTheCamera) {
  const std::string destination = Destination().string();
  {
    FlushRecorder recorder(XpSysCalls::Current(), destination);
    XpSysCalls* const previous = XpSysCalls::Install(&recorder);
    auto settings = Settings(true, true);
    const XpResult result = Import(*settings);
    XpSysCalls::Install(previous);
    EXPECT_NE(result, kXpOk);
    EXPECT_EQ(Manager().GetRunFailure().path, destination);
    EXPECT_EQ(Manager().GetRunFailure().error, EIO);
  }
  DestroyManager();
  ExpectEveryContentOnThePc();
  EXPECT_EQ(Tree(Camera() / "DCIM").size(), 4u);
  EXPECT_EQ(Card()->Ids(), (Ids{1, 2, 3}));
  EXPECT_EQ(CountCalls("DeleteContent"), 0u);

  auto settings = Settings(true, true);
  EXPECT_EQ(Import(*settings), kK2ErrNothingToImport);
  ExpectEveryContentOnThePc();
  EXPECT_TRUE(Tree(Camera() / "DCIM").empty());
  EXPECT_TRUE(Card()->Ids().empty());
}

}  // namespace
}  // namespace import_test
