/*
 * Exercises K2ImportTaskDCFObj, which copies the members of one camera DCF object into a PC
 * destination folder. When renaming is on, it then gives the camera files their imported names.
 * The fixture stages a camera mount, opens it as the card tree the task uses, and builds each task
 * on a RecordingClock, so that retry waits and pause polls are recorded and can run a test hook.
 * Once Run has copied, renamed and notified, the tests read the outcome through GetFileList,
 * CollectRemovableFiles, CollectAllFilesForRemoval and AddToHistory. Faults injected on rename and
 * write drive the failure paths, and the tests check which files remain on the camera and in the
 * destination.
 */
#include "accessor/import/K2ImportTaskDCFObj.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "accessor/tests/import/ImportTaskTestSupport.h"
#include "accessor/tests/task/TaskTestSupport.h"
#include "camerastore/dcf/XpDCFObj.h"
#include "framework/notify/XfNotification.h"
#include "framework/suite/SfDCFImportHistory.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/testsupport/FaultInjection.h"

namespace {

namespace fs = std::filesystem;
using import_test::MakeObject;
using import_test::NamesIn;
using import_test::ReadAll;
using import_test::RecordingClock;
using testsupport::Fault;
using testsupport::SysCall;
using Names = std::vector<std::string>;

// Caps WaitForKind, so that a notification which never arrives fails the test instead of hanging
// it.
constexpr auto kWaitLimit = std::chrono::seconds(20);
// Sizes of the non-picture camera files; the write fault is placed just after the movie's byte
// count.
constexpr uint64_t kMovieBytes = 3000;
constexpr uint64_t kThumbnailBytes = 700;

// Shared setup for every test in this file.
class ImportTaskFixture : public task_test::TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    camera_ = Dir("cam");
    // Stages the camera mount from the system root given by the environment.
    import_test::StageCameraMount(std::getenv("KAVO_SYSROOT"), camera_);
    pc_ = Dir("pc");
    auto card = std::make_shared<XpRootedTree>();
    // The card is opened on the camera root; every task gets it through SetCard.
    ASSERT_EQ(card->Open(XpString::FromUtf8(camera_.string())), kXpOk);
    card_ = std::move(card);
  }

  // dcimFolder below DCIM on the camera, made.
  fs::path CameraFolder(const std::string& dcimFolder) const {
    // Creates the DCIM subfolder if it is missing and returns its path.
    const fs::path folder = camera_ / "DCIM" / dcimFolder;
    fs::create_directories(folder);
    return folder;
  }

  // Camera files: a real picture for ".JPG" (any case), patterned bytes for
  // other extensions.
  static void MakeCameraFile(const fs::path& path) {
    const std::string extension = path.extension().string();
    // Only these two exact spellings get a real picture; ".Jpg" would get patterned bytes.
    if (extension == ".JPG" || extension == ".jpg") {
      task_test::WritePlainJpeg(path);
      return;
    }
    const uint64_t size = extension == ".THM" ? kThumbnailBytes : kMovieBytes;
    // The fill byte depends on size: 3000 % 26 = 10 gives 'k' for movies, and 700 % 26 = 24 gives
    // 'y' for thumbnails, so the two members' contents differ.
    task_test::WriteBytes(path, std::string(size, static_cast<char>('a' + size % 26)));
  }

  // Writes each member file, then builds the object from the paths in the order the names were
  // given.
  XpSharedPtr<XpDCFObj> CameraObject(const fs::path& folder, const Names& names) const {
    std::vector<fs::path> paths;
    for (const std::string& name : names) {
      paths.push_back(folder / name);
      MakeCameraFile(paths.back());
    }
    return MakeObject(paths);
  }

  XpSharedPtr<K2ImportTaskDCFObj> Task(const XpSharedPtr<XpDCFObj>& object,
                                       const fs::path& destination, bool rename = true) {
    // Each task waits through the fixture's clock, so its sleeps are recorded in clock_.
    XpSharedPtr<K2ImportTaskDCFObj> task(new K2ImportTaskDCFObj(clock_));
    task->SetSource(XpSharedPtr<XpAbstractFSObj>(object));
    task->SetName(XpString::FromUtf8(destination.string()));
    task->SetRenameSource(rename);
    task->SetCard(card_);
    // The destination folder exists before Run starts.
    fs::create_directories(destination);
    // Points the observer at this task; later checks of senderIsBorrowedManager depend on it.
    Observer().SetManager(task.Get());
    return task;
  }

  // The notifications of kind seen so far.
  std::vector<task_test::Seen> OfKind(XfNotificationKind kind) {
    // Keeps arrival order, which the progress checks rely on.
    std::vector<task_test::Seen> found;
    for (const task_test::Seen& seen : Observer().All()) {
      if (seen.kind == kind) found.push_back(seen);
    }
    return found;
  }

  // Waits (bounded) until count notifications of kind arrived.
  bool WaitForKind(XfNotificationKind kind, size_t count) {
    // Polls every millisecond until count notifications of that kind have arrived or the deadline
    // passes.
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (OfKind(kind).size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Narrows the paths so that gtest compares them element by element.
  static Names Paths(const XpStringVector& paths) {
    Names narrow;
    for (const XpString& path : paths) narrow.push_back(path.ToMultiByte().ToStdString());
    return narrow;
  }

  RecordingClock clock_;
  // Lasts the whole test, so any fault added to it applies to every call the test makes
  // afterwards.
  testsupport::FaultInjection faults_;
  fs::path camera_;
  fs::path pc_;
  std::shared_ptr<const XpRootedTree> card_;
};

using K2ImportTaskDCFObj = ImportTaskFixture;

// One case of the rename test. cameraAfterwards must match members index by index, because the
// copy check pairs them that way.
struct RenameCase {
  const char* name;
  Names members;
  bool rename;
  Names cameraAfterwards;
};

TEST_F(K2ImportTaskDCFObj, RenamesTheCameraFilesAfterASuccessfulCopy) {
  // Renaming keeps the last four digits of the stem: "DSC01234.JPG" becomes "QMVS1234.JPG" for a
  // picture and "QMVM0007.MPG" for a movie. The extension's case is kept, a ".TIF" is left alone,
  // and names that already carry the prefix stay as they are.
  const RenameCase cases[] = {
      {"picture", {"DSC01234.JPG"}, true, {"QMVS1234.JPG"}},
      {"movie", {"DSC00007.MPG", "DSC00007.THM"}, true, {"QMVM0007.MPG", "QMVM0007.THM"}},
      {"lower-case picture", {"dsc01234.jpg"}, true, {"QMVS1234.jpg"}},
      {"other extension", {"DSC01234.TIF"}, true, {"DSC01234.TIF"}},
      {"rename off", {"DSC01234.JPG"}, false, {"DSC01234.JPG"}},
      // Files this program exported have their imported names already.
      {"exported picture", {"QMVS1234.JPG"}, true, {"QMVS1234.JPG"}},
      {"exported movie", {"QMVM0007.MPG", "QMVM0007.THM"}, true, {"QMVM0007.MPG", "QMVM0007.THM"}},
  };
  int index = 0;
  for (const RenameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Tags run 100, 101 and so on, giving each case its own camera folder and destination, so that
    // cases never see each other's files.
    const std::string tag = std::to_string(100 + index++);
    const fs::path folder = CameraFolder(tag + "ABCDE");
    const fs::path destination = pc_ / ("x" + tag);
    XpSharedPtr<XpDCFObj> object = CameraObject(folder, c.members);
    XpSharedPtr<::K2ImportTaskDCFObj> task = Task(object, destination, c.rename);

    // Null stop and pause pointers: the run is never paused or stopped.
    ASSERT_EQ(task->Run(nullptr, nullptr), kXpOk);

    EXPECT_EQ(NamesIn(folder), c.cameraAfterwards);
    Names copies;
    for (const std::string& member : c.members) {
      copies.push_back((destination / member).string());
      // The PC copy keeps the camera's original name, while its bytes equal the camera file under
      // its new name; copies.size() - 1 is the index of the member just pushed.
      EXPECT_EQ(ReadAll(destination / member),
                ReadAll(folder / c.cameraAfterwards[copies.size() - 1]));
    }
    // The file list holds the destination paths in member order.
    EXPECT_EQ(Paths(task->GetFileList()), copies);
    XpStringVector removable;
    ASSERT_EQ(task->CollectRemovableFiles(&removable), kXpOk);
    Names expectedRemovable;
    for (const std::string& name : c.cameraAfterwards) {
      expectedRemovable.push_back((folder / name).string());
    }
    // The removable files are the camera paths under the names they have now, after any rename.
    EXPECT_EQ(Paths(removable), expectedRemovable);
  }
}

// An existing file under the imported name makes the rename fail with kXpErrAlreadyExists, and no
// retry happens.
TEST_F(K2ImportTaskDCFObj, NeverRenamesOverAnotherCameraFile) {
  const fs::path folder = CameraFolder("100ABCDE");
  XpSharedPtr<XpDCFObj> object = CameraObject(folder, {"DSC01234.JPG"});
  const std::string picture = ReadAll(folder / "DSC01234.JPG");
  task_test::WriteBytes(folder / "QMVS1234.JPG", "keep");
  XpSharedPtr<::K2ImportTaskDCFObj> task = Task(object, pc_ / "x");

  EXPECT_EQ(task->Run(nullptr, nullptr), kXpErrAlreadyExists);

  // No sleep was recorded, so a taken name is not retried the way a busy rename is.
  EXPECT_TRUE(clock_.Sleeps().empty());
  EXPECT_EQ(ReadAll(folder / "QMVS1234.JPG"), "keep");
  EXPECT_EQ(ReadAll(folder / "DSC01234.JPG"), picture);
  // The PC copy made before the failed rename stays.
  EXPECT_EQ(ReadAll(pc_ / "x/DSC01234.JPG"), picture);
  XpStringVector removable;
  ASSERT_EQ(task->CollectRemovableFiles(&removable), kXpOk);
  // The camera file is still removable under its original name.
  EXPECT_EQ(Paths(removable), Names{(folder / "DSC01234.JPG").string()});
}

// A rename refused with EBUSY is tried kMoveAttempts times, with a recorded wait between tries.
TEST_F(K2ImportTaskDCFObj, ARefusedMoveIsTriedTwentyTimesAndKeepsTheMembersPath) {
  const fs::path folder = CameraFolder("100ABCDE");
  XpSharedPtr<XpDCFObj> object = CameraObject(folder, {"DSC01234.JPG"});
  XpSharedPtr<::K2ImportTaskDCFObj> task = Task(object, pc_ / "x");
  // Every rename under the camera mount fails with EBUSY; busy is used to count the hits.
  const int busy = faults_.Add(Fault(SysCall::kRename, camera_.string()).Errno(EBUSY));

  // Once the retries run out, the busy rename is reported as kXpErrAccessDenied.
  EXPECT_EQ(task->Run(nullptr, nullptr), kXpErrAccessDenied);

  EXPECT_EQ(faults_.Hits(busy), ::K2ImportTaskDCFObj::kMoveAttempts);
  // Twenty waits, each kMoveRetryDelay long, which the next line pins at 100 ms.
  EXPECT_EQ(clock_.Sleeps(), std::vector<std::chrono::milliseconds>(
                                 20, ::K2ImportTaskDCFObj::kMoveRetryDelay));
  EXPECT_EQ(::K2ImportTaskDCFObj::kMoveRetryDelay, std::chrono::milliseconds(100));
  EXPECT_EQ(NamesIn(folder), Names{"DSC01234.JPG"});
  XpStringVector all;
  ASSERT_EQ(task->CollectAllFilesForRemoval(&all), kXpOk);
  // The member is still listed for removal under the name it kept.
  EXPECT_EQ(Paths(all), Names{(folder / "DSC01234.JPG").string()});
}

// A copy that fails with a full disk leaves neither a partial copy nor a rename behind, and the
// task still sends its executed notification.
TEST_F(K2ImportTaskDCFObj, AFailedCopyRenamesNothingLeavesNoFileAndStillNotifies) {
  const fs::path folder = CameraFolder("100ABCDE");
  XpSharedPtr<XpDCFObj> object = CameraObject(folder, {"DSC00007.MPG", "DSC00007.THM"});
  XpSharedPtr<::K2ImportTaskDCFObj> task = Task(object, pc_ / "x");
  // Writes into the destination fail with ENOSPC once kMovieBytes (3000) bytes have gone through.
  faults_.Add(Fault(SysCall::kWrite, (pc_ / "x").string()).Errno(ENOSPC).AfterBytes(kMovieBytes));

  EXPECT_EQ(task->Run(nullptr, nullptr), kXpErrDiskFull);

  EXPECT_EQ(NamesIn(folder), (Names{"DSC00007.MPG", "DSC00007.THM"}));
  // No copy of either member remains in the destination.
  EXPECT_EQ(NamesIn(pc_ / "x"), Names{});
  EXPECT_TRUE(task->GetFileList().empty());
  // The notification may arrive after Run returns, so the test waits for it with a bound.
  ASSERT_TRUE(WaitForKind(kXfKindInternal, 1));
  const std::vector<task_test::Seen> executed = OfKind(kXfKindInternal);
  ASSERT_EQ(executed.size(), 1u);
  // Exactly one internal notification, carrying kExecutedCode and sent by the task as its manager.
  EXPECT_EQ(executed[0].code, ::K2ImportTaskDCFObj::kExecutedCode);
  EXPECT_TRUE(executed[0].senderIsBorrowedManager);
}

// A stop requested during the first report ends the run with no file in the destination.
TEST_F(K2ImportTaskDCFObj, AStopAtTheFirstReportLeavesNothingInTheDestination) {
  const fs::path folder = CameraFolder("100ABCDE");
  XpSharedPtr<XpDCFObj> object = CameraObject(folder, {"DSC00007.MPG", "DSC00007.THM"});
  XpSharedPtr<::K2ImportTaskDCFObj> task = Task(object, pc_ / "x");
  std::atomic<bool> stop{false};
  // Pause starts set, so the first report waits on the clock, where the hook fires.
  std::atomic<bool> pause{true};
  // The first report waits on the pause flag; its owner asks for the stop
  // then.
  clock_.SetHook([&](std::chrono::milliseconds) {
    stop = true;
    pause = false;
  });

  // The stop is answered with kXpErrStopped.
  EXPECT_EQ(task->Run(&stop, &pause), kXpErrStopped);

  EXPECT_EQ(NamesIn(pc_ / "x"), Names{});
  EXPECT_EQ(NamesIn(folder), (Names{"DSC00007.MPG", "DSC00007.THM"}));
  // A stopped run lists no copies.
  EXPECT_TRUE(task->GetFileList().empty());
}

// While pause is set, the task waits in kPausePoll steps, and no progress beyond the first report
// is sent.
TEST_F(K2ImportTaskDCFObj, ThePauseFlagHoldsBackProgressUntilItIsCleared) {
  const fs::path folder = CameraFolder("100ABCDE");
  XpSharedPtr<XpDCFObj> object = CameraObject(folder, {"DSC00007.MPG", "DSC00007.THM"});
  XpSharedPtr<::K2ImportTaskDCFObj> task = Task(object, pc_ / "x");
  std::atomic<bool> stop{false};
  std::atomic<bool> pause{true};
  constexpr int kPolls = 5;
  int polls = 0;
  size_t progressWhilePaused = 0;
  bool delivered = false;
  clock_.SetHook([&](std::chrono::milliseconds duration) {
    // Every wait made while paused is exactly one kPausePoll long.
    EXPECT_EQ(duration, ::K2ImportTaskDCFObj::kPausePoll);
    if (++polls == 1) {
      // On the first poll, waits until the first progress report has been delivered.
      delivered = WaitForKind(kXfKindProgress, 1);
    }
    if (polls == kPolls) {
      // On the fifth poll, counts the progress reports seen so far and then releases the pause.
      progressWhilePaused = OfKind(kXfKindProgress).size();
      pause = false;
    }
  });

  ASSERT_EQ(task->Run(&stop, &pause), kXpOk);

  EXPECT_TRUE(delivered);
  EXPECT_EQ(polls, kPolls);
  // Exactly one report arrived during five polls of the pause.
  EXPECT_EQ(progressWhilePaused, 1u);
  ASSERT_TRUE(WaitForKind(kXfKindInternal, 1));
  const std::vector<task_test::Seen> progress = OfKind(kXfKindProgress);
  EXPECT_GT(progress.size(), 1u);
  // Once the run resumes, more reports follow, ending at 100 with code 0.
  EXPECT_EQ(progress.back().value, 100u);
  for (const task_test::Seen& seen : progress) {
    EXPECT_TRUE(seen.senderIsBorrowedManager);
    EXPECT_EQ(seen.code, 0u);
  }
}

// OnFileOpProgress sends the whole-number part of the percentage and returns the current value of
// the stop flag.
TEST_F(K2ImportTaskDCFObj, ProgressTruncatesThePercentageAndAnswersTheStopFlag) {
  // An object with no members, so Run only stores the stop flag pointer and notifies.
  XpSharedPtr<::K2ImportTaskDCFObj> task = Task(MakeObject({}), pc_ / "x");
  std::atomic<bool> stop{false};
  // Keeps the stop flag; an object without members has nothing to copy.
  (void)task->Run(&stop, nullptr);
  // Waits for the run to finish, then clears the observer, so that only the three calls below are
  // counted.
  ASSERT_TRUE(WaitForKind(kXfKindInternal, 1));
  Observer().Clear();

  // Sends 42 and returns false because stop is still unset.
  EXPECT_FALSE(task->OnFileOpProgress(42.9));
  stop = true;
  EXPECT_TRUE(task->OnFileOpProgress(99.99));
  EXPECT_TRUE(task->OnFileOpProgress(-3.0));
  ASSERT_TRUE(WaitForKind(kXfKindProgress, 3));
  const std::vector<task_test::Seen> progress = OfKind(kXfKindProgress);
  EXPECT_EQ(progress[0].value, 42u);
  EXPECT_EQ(progress[1].value, 99u);
  // 42.9 gives 42, 99.99 gives 99, and -3.0 gives 0.
  EXPECT_EQ(progress[2].value, 0u);
}

// One read-only member keeps the whole object out of the removable files, while the list of all
// files for removal still names both members and clears the read-only state.
TEST_F(K2ImportTaskDCFObj, AReadOnlyMemberKeepsTheObjectOutOfTheRemovableFiles) {
  const fs::path folder = CameraFolder("100ABCDE");
  XpSharedPtr<XpDCFObj> object = CameraObject(folder, {"DSC00007.MPG", "DSC00007.THM"});
  ASSERT_EQ(XpFileSetReadOnly(XpString::FromUtf8((folder / "DSC00007.THM").string()), true), kXpOk);
  // Renaming is off, so the camera names stay as written.
  XpSharedPtr<::K2ImportTaskDCFObj> task = Task(object, pc_ / "x", false);

  XpStringVector removable;
  EXPECT_EQ(task->CollectRemovableFiles(&removable), kXpOk);
  // Only the THM is read-only, yet the MPG is not listed either.
  EXPECT_TRUE(removable.empty());

  XpStringVector all;
  EXPECT_EQ(task->CollectAllFilesForRemoval(&all), kXpOk);
  EXPECT_EQ(Paths(all), (Names{(folder / "DSC00007.MPG").string(),
                               (folder / "DSC00007.THM").string()}));
  // Listing every file for removal clears the thumbnail's read-only state.
  EXPECT_FALSE(XpFileIsReadOnly(XpString::FromUtf8((folder / "DSC00007.THM").string())));
  EXPECT_FALSE(XpFileIsReadOnly(XpString::FromUtf8((folder / "DSC00007.MPG").string())));
}

// A card entry that is a link to a read-only file outside the card is listed under the link's
// path, and neither the link nor its target is changed.
TEST_F(K2ImportTaskDCFObj, ClearingTheReadOnlyStateNeverChangesAFileOffTheCard) {
  const fs::path folder = CameraFolder("100ABCDE");
  const fs::path outside = Dir("outside") / "secret.JPG";
  task_test::WriteBytes(outside, "outside");
  const XpString outsidePath = XpString::FromUtf8(outside.string());
  ASSERT_EQ(XpFileSetReadOnly(outsidePath, true), kXpOk);
  // The member's path is a link leading out of the camera mount.
  fs::create_symlink(outside, folder / "DSC00001.JPG");
  XpSharedPtr<::K2ImportTaskDCFObj> task =
      Task(MakeObject({folder / "DSC00001.JPG"}), pc_ / "x", false);

  XpStringVector all;
  EXPECT_EQ(task->CollectAllFilesForRemoval(&all), kXpOk);

  EXPECT_EQ(Paths(all), Names{(folder / "DSC00001.JPG").string()});
  // The target outside the card keeps its read-only state.
  EXPECT_TRUE(XpFileIsReadOnly(outsidePath));
  EXPECT_TRUE(fs::is_symlink(folder / "DSC00001.JPG"));
}

// AddToHistory rejects a null history and records each member under its imported name, relative to
// the card root.
TEST_F(K2ImportTaskDCFObj, TheHistoryRecordsTheImportedNames) {
  const fs::path folder = CameraFolder("100ABCDE");
  XpSharedPtr<XpDCFObj> object = CameraObject(folder, {"DSC01234.JPG"});
  XpSharedPtr<::K2ImportTaskDCFObj> task = Task(object, pc_ / "x");
  ASSERT_EQ(task->Run(nullptr, nullptr), kXpOk);

  EXPECT_EQ(task->AddToHistory(nullptr), kXpErrBadArgument);
  SfDCFImportHistory history(u"K2");
  ASSERT_EQ(task->AddToHistory(&history), kXpOk);
  ASSERT_EQ(history.GetCount(), 1u);
  // The record holds "DCIM/100ABCDE/QMVS1234.JPG", the name after the rename.
  EXPECT_EQ(history.GetRecords()[0].GetPath().ToMultiByte().ToStdString(),
            "DCIM/100ABCDE/QMVS1234.JPG");
  // Contains matches the same record when given the absolute camera path.
  EXPECT_TRUE(history.Contains(XpString::FromUtf8((folder / "QMVS1234.JPG").string())));
}

// Default settings and their setters, with no source or destination set.
TEST_F(K2ImportTaskDCFObj, KeepsTheManagersSettings) {
  ::K2ImportTaskDCFObj task;
  // The defaults are index -1, id 0, and renaming and destination creation both on.
  EXPECT_EQ(task.GetContentIndex(), -1);
  EXPECT_EQ(task.GetContentId(), 0u);
  EXPECT_TRUE(task.GetRenameSource());
  EXPECT_TRUE(task.GetCreateDestination());
  task.SetContentIndex(7);
  // A value wider than 32 bits reads back unchanged, so the id is kept at 64 bits.
  task.SetContentId(0x1234567890ull);
  task.SetRenameSource(false);
  task.SetCreateDestination(false);
  EXPECT_EQ(task.GetContentIndex(), 7);
  EXPECT_EQ(task.GetContentId(), 0x1234567890ull);
  EXPECT_FALSE(task.GetRenameSource());
  EXPECT_FALSE(task.GetCreateDestination());
  // Without a DCF object there is nothing to copy or list.
  EXPECT_EQ(task.Execute(nullptr), kXpErrWrongState);
  XpStringVector files;
  // With no DCF object, CollectRemovableFiles reports kXpErrWrongState.
  EXPECT_EQ(task.CollectRemovableFiles(&files), kXpErrWrongState);
  // A null output gives kXpErrBadArgument even though the task has no object.
  EXPECT_EQ(task.CollectRemovableFiles(nullptr), kXpErrBadArgument);
}

}  // namespace
