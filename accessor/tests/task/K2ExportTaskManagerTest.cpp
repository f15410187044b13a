/*
 * Tests K2ExportTaskManager as it takes a hand-over document through Start, a background
 * preparation that converts pictures into a temporary folder, a run on the camera, and a stop.
 * Each test builds a HandOver of content groups whose files are written under the fixture root,
 * then starts a manager on the fixture clock. It waits on the shared Observer for notification
 * codes such as kCodePrepared or kCodeTaskEnded before checking items, counts, sizes, created
 * files and status. Converter factories and BlockingRunManager replace the real conversion and the
 * real run so that tests can count, block or fail them. A FakeSysfs mount table stands in for the
 * camera being present or gone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "accessor/task/K2ExportResult.h"
#include "accessor/task/K2ExportTaskManager.h"
#include "accessor/tests/task/TaskTestSupport.h"
#include "framework/notify/XfNotification.h"
#include "framework/progress/XfViewProgress.h"
#include "platform/testsupport/FakeSysfs.h"

namespace task_test {
namespace {

// What GetStatus is expected to return while no error has been recorded, for example after a stop
// that came before the release.
constexpr uint32_t kNoStatus = 0;

// A manager whose run on the camera blocks until the test releases it, and
// then answers what the test chose.
class BlockingRunManager : public ::K2ExportTaskManager {
 public:
  using ::K2ExportTaskManager::Execute;
  using ::K2ExportTaskManager::K2ExportTaskManager;

  // Stops, frees a RunExport that may still be blocked, then joins. Without ReleaseRun, a test
  // that never released the run would leave the worker waiting on released_, and the join would
  // hang.
  ~BlockingRunManager() override {
    EXPECT_EQ(Stop(), kXpOk);
    ReleaseRun(kXpErrStopped);
    (void)WaitUntilFinished();  // only the join matters here
  }

  // Sets the answer and the flag under the lock before notifying, so RunExport's predicate sees
  // both together. A later call only overwrites answer_, which is ignored once RunExport has
  // returned.
  void ReleaseRun(XpResult answer) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      answer_ = answer;
      released_ = true;
    }
    changed_.notify_all();
  }
  // Gives up after 20 seconds and returns false, so a test that asserts on it fails instead of
  // hanging.
  bool WaitRunning() {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return running_; });
  }

 protected:
  // Stands in for the export to the camera. It marks the run as started, wakes WaitRunning, then
  // blocks until ReleaseRun and returns the chosen answer. The wait releases lock_, so ReleaseRun
  // can take it.
  XpResult RunExport() override {
    std::unique_lock<std::mutex> guard(lock_);
    running_ = true;
    changed_.notify_all();
    changed_.wait(guard, [&] { return released_; });
    return answer_;
  }

 private:
  // lock_ guards running_, released_ and answer_, and changed_ signals both the start of the run
  // and its release.
  std::mutex lock_;
  std::condition_variable changed_;
  bool running_ = false;
  bool released_ = false;
  XpResult answer_ = kXpOk;
};

using Manager = ::K2ExportTaskManager;

// The fixture shares the class's name, which is why Manager names ::K2ExportTaskManager. Root(),
// TempFolder(), Clock(), Observer() and the file helpers come from TaskTest.
class K2ExportTaskManager : public TaskTest {
 protected:
  // The camera at Root()/cam in the fake mount table.
  void MountCamera() {
    // Rebuilt on every call, so MountCamera after UnmountCamera starts from a fresh table. The
    // camera is a second mount beside "/", with its own device.
    sysfs_ = std::make_unique<testsupport::FakeSysfs>(Root() / "sysroot");
    // The folder exists on disk before its mount entry is added, so the destination is a real
    // directory.
    std::filesystem::create_directories(Root() / "cam");
    sysfs_->AddMount({"/", "ext4", "/dev/sda1", 8, 1});
    sysfs_->AddMount({(Root() / "cam").string(), "vfat", "/dev/sdb1", 8, 17});
  }
  // Only the mount entry goes and the folder stays, so the removal can be seen through the mount
  // table alone.
  void UnmountCamera() { sysfs_->RemoveMount((Root() / "cam").string()); }

  std::unique_ptr<testsupport::FakeSysfs> sysfs_;

  // Builds the path without touching the disk, so it also serves for sources that must not exist.
  XpString PathOf(const std::string& relative) {
    return XpString::FromUtf8((Root() / relative).string());
  }

  // The byte count sets the file's size, which feeds GetRequiredBytes and the prepared totals.
  XpString WriteFile(const std::string& relative, const std::string& bytes = "picture") {
    WriteBytes(Root() / relative, bytes);
    return PathOf(relative);
  }

  // Conversion goes into the fixture's temporary folder and the destination is Root()/cam. Tests
  // switch between size 0 and size 1 to make a setting change that needs a new preparation.
  K2ExportConfig Config(bool convert, uint32_t size = 0) {
    K2ExportConfig config;
    config.SetTempDir(XpString::FromUtf8(TempFolder().string()));
    config.SetChangeImageFileSize(convert);
    config.SetImageFileSize(size);
    config.SetDestination(XpString::FromUtf8((Root() / "cam").string()));
    return config;
  }

  // The hand-over of the two folders A and B.
  void AddTwoFolders(HandOver& handOver) {
    // Four groups in folders B and A, given out of order. The movie group holds MPG, THM and modd
    // files. B's two pictures share one date value.
    handOver.Add(kK2ContentTypeJpeg, {WriteFile("p/B/x10.JPG", std::string(5000, 'b'))}, 45000.5);
    handOver.Add(kK2ContentTypeJpeg, {WriteFile("p/A/z.JPG", std::string(3000, 'z'))}, 45001.5);
    handOver.Add(kK2ContentTypeMovie,
                 {WriteFile("p/A/m.MPG", std::string(7000, 'm')), WriteFile("p/A/m.THM"),
                  WriteFile("p/A/m.modd")},
                 45001.0);
    handOver.Add(kK2ContentTypeJpeg, {WriteFile("p/B/x2.JPG", std::string(2000, 'x'))}, 45000.5);
  }

  // Joins each item's folder and first file name in the order the items come back. The expected
  // strings show that sourceFolder ends in a separator.
  static std::vector<std::string> FirstNames(const K2ExportItemVector& items) {
    std::vector<std::string> names;
    for (const K2ExportItem& item : items) {
      names.push_back(item.sourceFolder.ToMultiByte().ToStdString() +
                      item.fileNames.front().ToMultiByte().ToStdString());
    }
    return names;
  }

  // Lists only the top level of the temporary folder. Converted files placed elsewhere are found
  // with FilesBelow.
  std::vector<std::filesystem::path> TempFiles() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(TempFolder())) {
      files.push_back(entry.path());
    }
    return files;
  }
};

// The expected order puts folder A before B, and within B puts x2 before x10, which plain
// character order would reverse.
TEST_F(K2ExportTaskManager, BuildsSortsAndCountsTheItems) {
  HandOver handOver;
  AddTwoFolders(handOver);
  Manager manager(Clock());
  EXPECT_EQ(manager.Start(Config(false), handOver.Document(), nullptr), kXpOk);

  const K2ExportItemVector items = manager.GetExportableItems();
  const std::string root = Root().string();
  EXPECT_EQ(FirstNames(items),
            (std::vector<std::string>{root + "/p/A/m.MPG", root + "/p/A/z.JPG",
                                      root + "/p/B/x2.JPG", root + "/p/B/x10.JPG"}));
  // Of the movie's three files, the item keeps the MPG first and the THM second. The modd file is
  // not among the item's names.
  ASSERT_EQ(items.front().fileNames.size(), 2u);
  EXPECT_EQ(items.front().fileNames[1].ToMultiByte().ToStdString(), "m.THM");
  uint32_t groups = 0;
  uint32_t count = 0;
  // The four items in two folders give two groups and four contents.
  manager.GetCounts(&groups, &count);
  EXPECT_EQ(groups, 2u);
  EXPECT_EQ(count, 4u);
  // Every group was accepted, so nothing is pending, and the task counts as having work to do.
  EXPECT_FALSE(manager.HasPending());
  EXPECT_FALSE(manager.IsNothingDone());
  // Five files, each rounded up to one allocation unit of the fallback size.
  EXPECT_EQ(manager.GetRequiredBytes(), 5u * 32768u);
  EXPECT_EQ(manager.Stop(), kXpOk);
}

// A movie whose MPG and THM lie in A and a is refused outright: no group and no content. The
// counters start at 9 to show that GetCounts overwrites them.
TEST_F(K2ExportTaskManager, FoldersDifferingOnlyInCaseAreTwoFolders) {
  HandOver split;
  split.Add(kK2ContentTypeMovie, {WriteFile("p/A/m.MPG"), WriteFile("p/a/m.THM")});
  Manager splitManager(Clock());
  EXPECT_EQ(splitManager.Start(Config(false), split.Document(), nullptr), kXpOk);
  uint32_t groups = 9;
  uint32_t count = 9;
  splitManager.GetCounts(&groups, &count);
  EXPECT_EQ(groups, 0u);
  EXPECT_EQ(count, 0u);

  // Two pictures in folders whose names differ only in case make two groups.
  HandOver twoGroups;
  twoGroups.Add(kK2ContentTypeJpeg, {WriteFile("p/A/1.JPG")});
  twoGroups.Add(kK2ContentTypeJpeg, {WriteFile("p/a/2.JPG")});
  Manager manager(Clock());
  EXPECT_EQ(manager.Start(Config(false), twoGroups.Document(), nullptr), kXpOk);
  manager.GetCounts(&groups, &count);
  EXPECT_EQ(groups, 2u);
  EXPECT_EQ(count, 2u);
}

TEST_F(K2ExportTaskManager, MoviesBelowTwoGibibytesAreExportable) {
  // 0x7FFFFFFF is one byte under 2 GiB and 0x80000000 is exactly 2 GiB. Sparse files reach those
  // sizes without using disk.
  WriteSparse(Root() / "p/small.MPG", 0x7FFFFFFFull);
  WriteSparse(Root() / "p/large.MPG", 0x80000000ull);
  Manager manager(Clock());
  // IsExportableSize is checked on a hand-built item without Start.
  K2ExportItem item;
  item.contentType = kK2ContentTypeMovie;
  item.sourceFolder = PathOf("p/");
  item.fileNames = {u"small.MPG"};
  EXPECT_TRUE(manager.IsExportableSize(item));
  item.fileNames = {u"large.MPG"};
  EXPECT_FALSE(manager.IsExportableSize(item));
}

// Each case pairs one unusable group with one good picture. Start reports
// kK2ErrUnsupportedContents, yet it keeps the good picture as the single content and leaves it
// pending.
TEST_F(K2ExportTaskManager, ContentsWithoutExportableFilesAreRefused) {
  struct Case {
    const char* name;
    uint32_t contentType;
    std::vector<std::string> files;
  };
  // A movie with only a side file, a group with no files, and a content type the manager does not
  // know.
  const Case cases[] = {
      {"only a side file", kK2ContentTypeMovie, {"p/x.modd"}},
      {"no files at all", kK2ContentTypeJpeg, {}},
      {"unknown content type", 0x30000001, {"p/y.JPG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandOver handOver;
    std::vector<XpString> files;
    for (const std::string& file : c.files) {
      files.push_back(WriteFile(file));
    }
    handOver.Add(c.contentType, files);
    handOver.Add(kK2ContentTypeJpeg, {WriteFile("p/ok.JPG")});
    Manager manager(Clock());
    EXPECT_EQ(manager.Start(Config(false), handOver.Document(), nullptr),
              kK2ErrUnsupportedContents);
    uint32_t groups = 0;
    uint32_t count = 0;
    manager.GetCounts(&groups, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(manager.HasPending());
    EXPECT_EQ(manager.Stop(), kXpOk);
  }
}

// SetManager lets the observer check that each notification comes from this manager. The ledger
// counts the converters the fake factory makes.
TEST_F(K2ExportTaskManager, PreparationFollowsTheSettings) {
  HandOver handOver;
  AddTwoFolders(handOver);
  auto ledger = std::make_shared<ConverterLedger>();
  Manager manager(Clock());
  Observer().SetManager(&manager);
  manager.SetConverterFactory(MakeFakeFactory(ledger, false));
  EXPECT_EQ(manager.Start(Config(true), handOver.Document(), nullptr), kXpOk);
  ASSERT_TRUE(Observer().WaitFor(Manager::kCodePrepared));
  // Three converted pictures of their sources' sizes and the movie itself.
  const std::vector<Seen> first = Observer().WithCode(Manager::kCodePrepared);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].total, 7000u + 3000u + 2000u + 5000u);
  EXPECT_TRUE(first[0].senderIsBorrowedManager);
  const XpStringVector firstFiles = manager.GetCreatedFiles().Snapshot();
  // Three created files: one per converted picture, none for the movie.
  ASSERT_EQ(firstFiles.size(), 3u);
  for (const XpString& file : firstFiles) {
    EXPECT_TRUE(std::filesystem::exists(file.ToMultiByte().ToStdString()));
  }

  // Another destination only: no new preparation.
  K2ExportConfig otherCamera = Config(true);
  otherCamera.SetDestination(PathOf("cam2"));
  EXPECT_EQ(manager.SetConfig(otherCamera), kXpOk);
  // Busy-waits for twenty more sleeps on the fake clock. This gives the worker time to run its
  // loop, so an unwanted new preparation would have been reported before the checks below.
  const int64_t sleeps = Clock().Sleeps();
  while (Clock().Sleeps() < sleeps + 20) {
    std::this_thread::yield();
  }
  EXPECT_EQ(Observer().WithCode(Manager::kCodePrepared).size(), 1u);
  EXPECT_EQ(ledger->made.load(), 1);

  // Another size: the first files go, then a new preparation.
  EXPECT_EQ(manager.SetConfig(Config(true, 1)), kXpOk);
  ASSERT_TRUE(Observer().WaitFor(Manager::kCodePrepared, 2));
  EXPECT_EQ(ledger->made.load(), 2);
  EXPECT_EQ(ledger->leftovers.load(), 0);
  EXPECT_EQ(manager.GetCreatedFiles().Snapshot().size(), 3u);

  // A stop before the release: no end notification, no status, and the
  // task's own files are gone.
  EXPECT_EQ(manager.Stop(), kXpOk);
  (void)manager.WaitUntilFinished();  // only the join matters here
  EXPECT_TRUE(Observer().WithCode(Manager::kCodeTaskEnded).empty());
  EXPECT_EQ(manager.GetStatus(), kNoStatus);
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_TRUE(manager.GetCreatedFiles().Snapshot().empty());
  // Stopping removes only the task's own files. The sources stay.
  for (const char* source : {"p/A/z.JPG", "p/B/x2.JPG", "p/B/x10.JPG", "p/A/m.MPG"}) {
    EXPECT_TRUE(std::filesystem::exists(Root() / source)) << source;
  }
}

// Sources that only look like the task's temporary files must survive the stop.
TEST_F(K2ExportTaskManager, TheUsersOwnTemporaryLookingFilesStay) {
  // In the temporary folder itself, and in one whose name differs only in
  // case.
  const std::filesystem::path files[] = {TempFolder() / "own.JPG.tmp",
                                         Root() / "TMP" / "own.JPG.tmp"};
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.string());
    WriteBytes(file, "mine");
    HandOver handOver;
    handOver.Add(kK2ContentTypeJpeg, {XpString::FromUtf8(file.string())});
    Manager manager(Clock());
    EXPECT_EQ(manager.Start(Config(false), handOver.Document(), nullptr), kXpOk);
    ASSERT_TRUE(Observer().WaitFor(Manager::kCodePrepared));
    // Cleared so that the next case's WaitFor counts its kCodePrepared from zero.
    Observer().Clear();
    EXPECT_EQ(manager.Stop(), kXpOk);
    EXPECT_EQ(manager.WaitUntilFinished(), kXpOk);
    EXPECT_TRUE(std::filesystem::exists(file));
  }
}

// Changing the temporary folder to TMP makes a second converter. The first folder is emptied, and
// the new file is the source name plus ".tmp". Stopping empties TMP and leaves the source.
TEST_F(K2ExportTaskManager, TemporaryFolderDifferingInCaseIsAnotherFolder) {
  HandOver handOver;
  handOver.Add(kK2ContentTypeJpeg, {WriteFile("p/a.JPG")});
  std::filesystem::create_directories(Root() / "TMP");
  auto ledger = std::make_shared<ConverterLedger>();
  Manager manager(Clock());
  manager.SetConverterFactory(MakeFakeFactory(ledger, false));
  EXPECT_EQ(manager.Start(Config(true), handOver.Document(), nullptr), kXpOk);
  ASSERT_TRUE(Observer().WaitFor(Manager::kCodePrepared));
  K2ExportConfig otherFolder = Config(true);
  otherFolder.SetTempDir(PathOf("TMP"));
  EXPECT_EQ(manager.SetConfig(otherFolder), kXpOk);
  ASSERT_TRUE(Observer().WaitFor(Manager::kCodePrepared, 2));
  EXPECT_EQ(ledger->made.load(), 2);
  EXPECT_TRUE(TempFiles().empty());
  const std::vector<std::filesystem::path> converted = FilesBelow(Root() / "TMP");
  ASSERT_EQ(converted.size(), 1u);
  EXPECT_EQ(converted[0].filename(), "a.JPG.tmp");
  EXPECT_EQ(manager.Stop(), kXpOk);
  (void)manager.WaitUntilFinished();  // only the join matters here
  EXPECT_TRUE(std::filesystem::is_empty(Root() / "TMP"));
  EXPECT_TRUE(std::filesystem::exists(Root() / "p/a.JPG"));
}

// 200 changes alternate the size between 1 and 0 while converters are swapped, with a yield every
// 16 changes. The scope destroys the manager before the ledger is read. After that, every
// converter made must be destroyed, and none may be called after its destruction.
TEST_F(K2ExportTaskManager, ConverterSwapsRaceWithSettingChanges) {
  HandOver handOver;
  for (int index = 0; index < 8; ++index) {
    handOver.Add(kK2ContentTypeJpeg, {WriteFile("p/" + std::to_string(index) + ".JPG")});
  }
  auto ledger = std::make_shared<ConverterLedger>();
  {
    Manager manager(Clock());
    manager.SetConverterFactory(MakeFakeFactory(ledger, true));
    EXPECT_EQ(manager.Start(Config(true), handOver.Document(), nullptr), kXpOk);
    ASSERT_TRUE(Observer().WaitFor(Manager::kCodePrepared));
    // The 200th change sets size 0, the same as the first setting, so the loop alone need not
    // cause a second preparation.
    for (int change = 1; change <= 200; ++change) {
      EXPECT_EQ(manager.SetConfig(Config(true, static_cast<uint32_t>(change % 2))), kXpOk);
      if (change % 16 == 0) {
        std::this_thread::yield();
      }
    }
    // The last size differs from the first: one more preparation follows.
    EXPECT_EQ(manager.SetConfig(Config(true, 1)), kXpOk);
    ASSERT_TRUE(Observer().WaitFor(Manager::kCodePrepared, 2));
    EXPECT_EQ(manager.Stop(), kXpOk);
    (void)manager.WaitUntilFinished();  // only the join matters here
    EXPECT_TRUE(TempFiles().empty());
  }
  EXPECT_GE(ledger->made.load(), 2);
  EXPECT_EQ(ledger->destroyed.load(), ledger->made.load());
  EXPECT_EQ(ledger->callsOnDead.load(), 0);
}

// Holds the second conversion at its start until released, so a test can
// change the settings while a preparation converts.
class GatedConverter : public IK2ExportConverter {
 public:
  // calls counts ConvertAll calls, entered is set when the second call arrives, and released lets
  // that call go on.
  struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    int calls = 0;
    bool entered = false;
    bool released = false;
  };

  GatedConverter(std::shared_ptr<IK2ExportConverter> inner, std::shared_ptr<Gate> gate)
      : inner_(std::move(inner)), gate_(std::move(gate)) {}

  // Stop, Pause and Resume go straight to the inner converter without touching the gate. A Stop
  // therefore does not wake a call held at the gate.
  XpResult Stop() override { return inner_->Stop(); }
  XpResult Pause() override { return inner_->Pause(); }
  XpResult Resume() override { return inner_->Resume(); }
  // Only the second call is held. The lock is dropped before delegating, so the test can take
  // gate->lock while the inner conversion runs.
  XpResult ConvertAll() override {
    std::unique_lock<std::mutex> hold(gate_->lock);
    if (++gate_->calls == 2) {
      gate_->entered = true;
      gate_->changed.notify_all();
      gate_->changed.wait(hold, [this] { return gate_->released; });
    }
    hold.unlock();
    return inner_->ConvertAll();
  }

 private:
  std::shared_ptr<IK2ExportConverter> inner_;
  std::shared_ptr<Gate> gate_;
};

// A setting changed and changed back while a preparation converts stops
// that conversion; the preparation is made again, and only a whole one is
// reported as prepared.
TEST_F(K2ExportTaskManager, PreparationStoppedByAChangeIsMadeAgainWhenTheSettingComesBack) {
  HandOver handOver;
  handOver.Add(kK2ContentTypeJpeg, {WriteFile("p/a.JPG")});
  handOver.Add(kK2ContentTypeJpeg, {WriteFile("p/b.JPG")});
  auto ledger = std::make_shared<ConverterLedger>();
  auto gate = std::make_shared<GatedConverter::Gate>();
  const K2ExportConverterFactory fake = MakeFakeFactory(ledger, false);
  Manager manager(Clock());
  // Wraps the fake factory's converter, so the ledger still counts every converter made.
  manager.SetConverterFactory([fake, gate](XpSharedPtr<K2ExporterWithResizeConfig> config,
                                           std::shared_ptr<K2CreatedFileList> created) {
    return std::make_shared<GatedConverter>(fake(std::move(config), std::move(created)), gate);
  });
  EXPECT_EQ(manager.Start(Config(true, 0), handOver.Document(), nullptr), kXpOk);
  ASSERT_TRUE(Observer().WaitFor(Manager::kCodePrepared));

  // The size change starts the second preparation, whose ConvertAll is held at the gate. The
  // change back and forth is made while it waits.
  EXPECT_EQ(manager.SetConfig(Config(true, 1)), kXpOk);
  {
    std::unique_lock<std::mutex> hold(gate->lock);
    ASSERT_TRUE(gate->changed.wait_for(hold, std::chrono::seconds(20), [&] { return gate->entered; }));
  }
  EXPECT_EQ(manager.SetConfig(Config(true, 0)), kXpOk);
  EXPECT_EQ(manager.SetConfig(Config(true, 1)), kXpOk);
  {
    std::lock_guard<std::mutex> hold(gate->lock);
    gate->released = true;
  }
  gate->changed.notify_all();

  ASSERT_TRUE(Observer().WaitFor(Manager::kCodePrepared, 2));
  // Every item's file to write is a converted ".tmp" file, so the reported preparation was a whole
  // one. Three calls means the held preparation was followed by one more.
  for (const K2ExportItem& item : manager.GetExportableItems()) {
    EXPECT_TRUE(item.fileToWrite.View().ends_with(u".tmp"))
        << item.fileToWrite.ToMultiByte().ToStdString();
  }
  EXPECT_EQ(gate->calls, 3);
  EXPECT_EQ(manager.Stop(), kXpOk);
  (void)manager.WaitUntilFinished();  // only the join matters here
}

// Interrupt moves the task from preparation to the run, which blocks in RunExport. A removal call
// with true while the mount still exists leaves the task running. After unmounting, a call with
// false records kK2ErrCameraGone and stops the task. WaitUntilFinished returns the camera error
// rather than the run's kXpErrStopped.
TEST_F(K2ExportTaskManager, RemovedCameraEndsWithAnAnsweredErrorPrompt) {
  MountCamera();
  HandOver handOver;
  handOver.Add(kK2ContentTypeJpeg, {WriteFile("p/a.JPG")});
  BlockingRunManager manager(Clock());
  Observer().SetManager(static_cast<Manager*>(&manager));
  EXPECT_EQ(manager.Start(Config(false), handOver.Document(), nullptr), kXpOk);
  ASSERT_TRUE(Observer().WaitFor(Manager::kCodePrepared));
  EXPECT_EQ(manager.Interrupt(), kXpOk);
  ASSERT_TRUE(manager.WaitRunning());
  ASSERT_TRUE(Observer().WaitFor(Manager::kCodeRunBegins));

  manager.OnCameraRemoved(true);
  EXPECT_FALSE(manager.IsStopped());
  UnmountCamera();
  manager.OnCameraRemoved(false);
  EXPECT_EQ(manager.GetStatus(), kK2ErrCameraGone);
  EXPECT_TRUE(manager.IsStopped());
  manager.ReleaseRun(kXpErrStopped);
  EXPECT_EQ(manager.WaitUntilFinished(), kK2ErrCameraGone);
  ASSERT_TRUE(Observer().WaitFor(Manager::kCodeTaskEnded));

  // The error prompt must come before the task-ended notification, and both must come from the
  // manager.
  std::vector<uint32_t> ending;
  for (const Seen& seen : Observer().All()) {
    if (seen.code == kK2ErrCameraGone || seen.code == Manager::kCodeTaskEnded) {
      ending.push_back(seen.code);
      EXPECT_TRUE(seen.senderIsBorrowedManager);
    }
  }
  EXPECT_EQ(ending, (std::vector<uint32_t>{kK2ErrCameraGone, Manager::kCodeTaskEnded}));
  const std::vector<Seen> errors = Observer().WithCode(kK2ErrCameraGone);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].kind, kXfKindError);
  EXPECT_EQ(errors[0].promptStyle, Manager::kErrorPromptStyle);
  EXPECT_EQ(manager.GetStatus(), kK2ErrCameraGone);
}

// The camera goes while the confirmed task still converts: the stop that
// the removal brings ends the conversion, and the task ends as the
// disconnection, with its prompt and what was removed, whatever the
// stopped conversion answered.
TEST_F(K2ExportTaskManager, ACameraRemovedDuringTheConversionIsToldAsTheDisconnection) {
  // converting is set when ConvertAll begins, and stopped is set by the converter's Stop.
  struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool converting = false;
    bool stopped = false;
  };
  struct Blocking : IK2ExportConverter {
    Blocking(std::shared_ptr<Gate> gate, XpResult answer) : gate_(std::move(gate)), answer_(answer) {}
    XpResult Stop() override {
      {
        std::lock_guard<std::mutex> hold(gate_->lock);
        gate_->stopped = true;
      }
      gate_->changed.notify_all();
      return kXpOk;
    }
    XpResult Pause() override { return kXpOk; }
    XpResult Resume() override { return kXpOk; }
    // Holds the conversion until Stop, or until 20 seconds pass, then returns the case's answer.
    // This is how the removal's stop is seen to end the conversion.
    XpResult ConvertAll() override {
      std::unique_lock<std::mutex> hold(gate_->lock);
      gate_->converting = true;
      gate_->changed.notify_all();
      gate_->changed.wait_for(hold, std::chrono::seconds(20), [this] { return gate_->stopped; });
      return answer_;
    }
    std::shared_ptr<Gate> gate_;
    XpResult answer_;
  };
  struct Case {
    const char* name;
    XpResult stoppedConversion;
  };
  const Case cases[] = {{"the stopped conversion ends well", kXpOk},
                        {"the stopped conversion ends as stopped", kXpErrStopped}};
  MountCamera();
  // Counts kCodeTaskEnded across cases, because the observer is not cleared between them. The
  // error count must grow in step with it.
  size_t ended = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto gate = std::make_shared<Gate>();
    HandOver handOver;
    handOver.Add(kK2ContentTypeJpeg, {WriteFile("p/a.JPG")});
    Manager manager(Clock());
    Observer().SetManager(&manager);
    manager.SetConverterFactory([gate, &c](XpSharedPtr<K2ExporterWithResizeConfig>, std::shared_ptr<K2CreatedFileList>) {
      return std::make_shared<Blocking>(gate, c.stoppedConversion);
    });
    // The converting factory is set, so after Interrupt the task is still converting when the
    // camera is unmounted.
    EXPECT_EQ(manager.Start(Config(true), handOver.Document(), nullptr), kXpOk);
    EXPECT_EQ(manager.Interrupt(), kXpOk);
    {
      std::unique_lock<std::mutex> hold(gate->lock);
      ASSERT_TRUE(gate->changed.wait_for(hold, std::chrono::seconds(20), [&] { return gate->converting; }));
    }
    UnmountCamera();
    manager.OnCameraRemoved(false);

    EXPECT_EQ(manager.WaitUntilFinished(), kK2ErrCameraGone);
    ASSERT_TRUE(Observer().WaitFor(Manager::kCodeTaskEnded, ++ended));
    EXPECT_EQ(manager.GetStatus(), kK2ErrCameraGone);
    const std::vector<Seen> errors = Observer().WithCode(kK2ErrCameraGone);
    ASSERT_EQ(errors.size(), ended);
    EXPECT_EQ(errors.back().kind, kXfKindError);
    // The failure detail names the removed mount point.
    EXPECT_EQ(manager.GetFailureDetail(), (Root() / "cam").string() + " was removed");
    // Drops the manager from the observer before it is destroyed at the end of the loop.
    // MountCamera then rebuilds the mount table for the next case.
    Observer().SetManager(nullptr);
    MountCamera();
  }
}

// Execute is the progress callback, and false means go on. At 50 it posts one progress
// notification with value 50. At 100 it posts two more, one of them internal. With the view's stop
// flag set, it answers true.
TEST_F(K2ExportTaskManager, ProgressCallbackPostsAndStops) {
  HandOver handOver;
  handOver.Add(kK2ContentTypeJpeg, {WriteFile("p/a.JPG")});
  XfViewProgress view;
  BlockingRunManager manager(Clock());
  EXPECT_EQ(manager.Start(Config(false), handOver.Document(), &view), kXpOk);
  ASSERT_TRUE(Observer().WaitFor(Manager::kCodePrepared));

  EXPECT_FALSE(manager.Execute(50.0));
  ASSERT_TRUE(Observer().WaitFor(Manager::kCodeCopyProgress));
  std::vector<Seen> progress = Observer().WithCode(Manager::kCodeCopyProgress);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].kind, kXfKindProgress);
  EXPECT_EQ(progress[0].value, 50u);

  EXPECT_FALSE(manager.Execute(100.0));
  ASSERT_TRUE(Observer().WaitFor(Manager::kCodeCopyProgress, 3));
  progress = Observer().WithCode(Manager::kCodeCopyProgress);
  ASSERT_EQ(progress.size(), 3u);
  size_t internal = 0;
  for (const Seen& seen : progress) {
    internal += seen.kind == kXfKindInternal ? 1 : 0;
  }
  EXPECT_EQ(internal, 1u);

  view.SetStopFlag(true);
  EXPECT_TRUE(manager.Execute(10.0));
  EXPECT_EQ(manager.Stop(), kXpOk);
  (void)manager.WaitUntilFinished();  // only the join matters here
}

// A missing source counts as size 0. It adds nothing to the required bytes, which is one
// 32768-byte unit for the 10000-byte picture, and nothing to the prepared total. Its progress step
// still weighs 4096, while the other step weighs its own size.
TEST_F(K2ExportTaskManager, MissingSourceCountsAsEmpty) {
  HandOver handOver;
  handOver.Add(kK2ContentTypeJpeg, {PathOf("p/gone.JPG")});
  handOver.Add(kK2ContentTypeJpeg, {WriteFile("p/here.JPG", std::string(10000, 'h'))});
  Manager manager(Clock());
  EXPECT_EQ(manager.Start(Config(false), handOver.Document(), nullptr), kXpOk);
  ASSERT_TRUE(Observer().WaitFor(Manager::kCodePrepared));
  EXPECT_EQ(manager.GetRequiredBytes(), 32768u);
  EXPECT_EQ(manager.GetFileSizes(), (std::vector<int64_t>{0, 10000}));
  const std::vector<XfProgressStep> steps = manager.GetProgressSteps();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].weight, 4096.0);
  EXPECT_EQ(steps[1].weight, 10000.0);
  EXPECT_EQ(steps[0].progressCode, Manager::kStepCode);
  EXPECT_EQ(Observer().WithCode(Manager::kCodePrepared)[0].total, 10000u);
  EXPECT_EQ(manager.Stop(), kXpOk);
}

// The converter fails with kXpErrDiskFull, yet Start succeeds and the status stays empty while
// preparing. The failure surfaces only after Interrupt, as kK2ErrPcDiskFull, with one error
// notification and one task-ended notification.
TEST_F(K2ExportTaskManager, FailedPreparationSurfacesAfterTheRelease) {
  MountCamera();
  HandOver handOver;
  handOver.Add(kK2ContentTypeJpeg, {WriteFile("p/a.JPG")});
  Manager manager(Clock());
  manager.SetConverterFactory(
      [](XpSharedPtr<K2ExporterWithResizeConfig>, std::shared_ptr<K2CreatedFileList>) {
        struct Failing : IK2ExportConverter {
          XpResult Stop() override { return kXpOk; }
          XpResult Pause() override { return kXpOk; }
          XpResult Resume() override { return kXpOk; }
          XpResult ConvertAll() override { return kXpErrDiskFull; }
        };
        return std::make_shared<Failing>();
      });
  EXPECT_EQ(manager.Start(Config(true), handOver.Document(), nullptr), kXpOk);
  EXPECT_EQ(manager.GetStatus(), kNoStatus);
  EXPECT_EQ(manager.Interrupt(), kXpOk);
  EXPECT_EQ(manager.WaitUntilFinished(), kK2ErrPcDiskFull);
  ASSERT_TRUE(Observer().WaitFor(Manager::kCodeTaskEnded));
  EXPECT_EQ(manager.GetStatus(), kK2ErrPcDiskFull);
  EXPECT_EQ(Observer().WithCode(kK2ErrPcDiskFull).size(), 1u);
  EXPECT_EQ(Observer().WithCode(Manager::kCodeTaskEnded).size(), 1u);
}

// The bytes hold no picture date, so the shooting date must come from the modification time set
// below. The expected value is what GetValue gives for that time.
TEST_F(K2ExportTaskManager, ContentWithoutDateTakesTheFileDate) {
  const XpString path = WriteFile("p/a.JPG", "not really a picture");
  SetModified(Root() / "p/a.JPG", 1678881600);  // 2023-03-15 12:00 UTC
  HandOver handOver;
  handOver.Add(kK2ContentTypeJpeg, {path});
  Manager manager(Clock());
  EXPECT_EQ(manager.Start(Config(false), handOver.Document(), nullptr), kXpOk);
  const K2ExportItemVector items = manager.GetExportableItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].shootingDate.IsValid());
  EXPECT_DOUBLE_EQ(items[0].shootingDate.GetValue(), 45000.5);
  EXPECT_EQ(manager.Stop(), kXpOk);
}

}  // namespace
}  // namespace task_test
