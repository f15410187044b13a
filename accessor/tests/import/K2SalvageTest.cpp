/*
 * Tests the salvage run of K2ImportTaskManager. The run moves files out of numbered DCIM.nnn
 * folders below the camera root into a dated folder under the destination, and deletes each camera
 * file only after its copy is made. Each test writes camera files, then calls PrepareSalvage
 * (scan, space check and progress steps) and StartSalvage, and waits for the run. It then checks
 * the destination, the camera folders, the notifications the observer caught, the recorded pauses
 * and the failures the run kept. SalvageManager fixes the date each scan uses, and RmdirRecorder
 * and FaultInjection watch or fail system calls during a run.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "accessor/dialogs/K2ProgressTexts.h"
#include "accessor/import/K2ImportNames.h"
#include "accessor/import/K2ImportResult.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/import/K2Salvage.h"
#include "accessor/settings/K2SalvageConfig.h"
#include "accessor/tests/import/ImportManagerTestSupport.h"
#include "accessor/tests/task/TaskTestSupport.h"
#include "framework/notify/XfNotification.h"
#include "framework/strings/XfStringLookup.h"
#include "framework/strings/XfStringsManager.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/text/XpStringA.h"

namespace import_test {
namespace {

namespace fs = std::filesystem;
using task_test::Seen;
using Names = std::vector<std::string>;

// Tests count recorded sleeps of exactly this length to see how often the run paused between
// attempts.
constexpr std::chrono::milliseconds kItemPause = K2ImportTaskManager::kItemPause;
// Code of the marker notification that DrainNotifications posts and the observer waits for.
constexpr uint32_t kMarkerCode = 0x7E57;

// Two days a day apart, so a test can tell from the dated folder's name which scan placed a file.
const XpDateTime kFirstDay(2024, 5, 6, 10, 0, 0);
const XpDateTime kSecondDay(2024, 5, 7, 10, 0, 0);

// The manager with the salvage's parts in reach and a date that the test
// sets: one date per scan in turn, the last one for every later scan.
class SalvageManager : public K2ImportTaskManager {
 public:
  using K2ImportTaskManager::IsSalvageFolderName;
  using K2ImportTaskManager::IsSalvageTarget;
  using K2ImportTaskManager::K2ImportTaskManager;

  // Restarts the list from its first date, so a test can set new dates between runs on the same
  // manager.
  void SetDates(std::vector<XpDateTime> dates) {
    std::lock_guard<std::mutex> guard(lock_);
    dates_ = std::move(dates);
    next_ = 0;
  }

 protected:
  // Dates {kFirstDay, kSecondDay} give kFirstDay on the first call and kSecondDay on the second;
  // the third call reads index min(2, 1) = 1 and gets kSecondDay again. With no dates set, every
  // scan gets kFirstDay.
  XpDateTime GetSalvageDate() override {
    std::lock_guard<std::mutex> guard(lock_);
    if (dates_.empty()) {
      return kFirstDay;
    }
    const XpDateTime date = dates_[std::min(next_, dates_.size() - 1)];
    ++next_;
    return date;
  }

 private:
  // Guards dates_ and next_, so SetDates from the test and the manager's calls to GetSalvageDate
  // do not race.
  std::mutex lock_;
  std::vector<XpDateTime> dates_;
  // Index of the next date to hand out; it keeps rising past the end, and the min in
  // GetSalvageDate clamps it.
  size_t next_ = 0;
};

// Records the folders removed, in order, and passes every call on.
class RmdirRecorder : public XpSysCallsWrapper {
 public:
  using XpSysCallsWrapper::XpSysCallsWrapper;

  // Keeps only the last path component, so the list holds names like "DCIM.003" whatever path form
  // the manager passes.
  int Rmdir(const char* path) override {
    Record(path);
    return XpSysCallsWrapper::Rmdir(path);
  }
  // Only removals of folders (AT_REMOVEDIR) are recorded; file unlinks through this call pass on
  // unrecorded.
  int Unlinkat(int dirFd, const char* name, int flags) override {
    if ((flags & AT_REMOVEDIR) != 0) {
      Record(name);
    }
    return XpSysCallsWrapper::Unlinkat(dirFd, name, flags);
  }
  // Answers a copy taken under the lock, so the caller can read it while the run still records.
  Names Removed() const {
    std::lock_guard<std::mutex> guard(lock_);
    return removed_;
  }

 private:
  void Record(const char* path) {
    std::lock_guard<std::mutex> guard(lock_);
    removed_.push_back(fs::path(path).filename().string());
  }

  // Mutable so the const Removed can lock it.
  mutable std::mutex lock_;
  Names removed_;
};

// Reads the whole file as raw bytes for comparison with what AddFile wrote; a file that cannot be
// opened yields an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class K2Salvage : public ImportManagerTest {
 protected:
  // The manager gets the base fixture's sleep recorder, so SleepsOf can later count its pauses.
  // The observer is tied to it, so its notifications are captured. The settings point the salvage
  // at the test's camera and destination folders.
  void SetUp() override {
    ImportManagerTest::SetUp();
    manager_ = std::make_unique<SalvageManager>(Sleeps());
    Observer().SetManager(manager_.get());
    settings_.SetCameraRoot(XpString::FromUtf8(Camera().string()));
    settings_.SetDestination(XpString::FromUtf8(Destination().string()));
  }
  void TearDown() override {
    // The manager goes first, before the base fixture tears down the recorder and observer it was
    // given.
    manager_.reset();
    ImportManagerTest::TearDown();
  }

  SalvageManager& Salvager() { return *manager_; }

  // Writes a camera file below the camera's root with distinct contents.
  std::string AddFile(const std::string& relative) {
    // For "DCIM.001/DSC00001.JPG" the contents are "bytes of DCIM.001/DSC00001.JPG" followed by
    // 300 '#', so each copy can be matched to its own source.
    const std::string bytes = "bytes of " + relative + std::string(300, '#');
    // Creates any missing folders on the way, such as DCIM.001/SUB.
    fs::create_directories((Camera() / relative).parent_path());
    task_test::WriteBytes(Camera() / relative, bytes);
    return bytes;
  }

  XpResult Prepare() { return Salvager().PrepareSalvage(settings_, nullptr); }

  // Prepares, runs the salvage to its end and answers its result.
  XpResult Salvage() {
    // A failed prepare is reported and returned without calling StartSalvage.
    const XpResult prepared = Prepare();
    EXPECT_EQ(prepared, kXpOk) << std::hex << prepared;
    if (prepared != kXpOk) {
      return prepared;
    }
    EXPECT_EQ(Salvager().StartSalvage(), kXpOk);
    return Salvager().WaitUntilFinished();
  }

  // Waits until every notification posted so far was delivered.
  void DrainNotifications() {
    // A marker without sender or payload, posted after everything the manager posted. Once the
    // observer sees its code, the earlier notifications have been delivered before it.
    XpSharedPtr<XfNotification> marker(new XfNotificationInternal(
        XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), kMarkerCode, XpSharedPtr<XfObject>(),
        false, true));
    XfPostNotification(marker);
    ASSERT_TRUE(Observer().WaitFor(kMarkerCode));
  }

  // The names of the files in folder, sorted.
  static Names NamesIn(const fs::path& folder) {
    Names names;
    std::error_code error;
    // The error_code form makes a missing folder yield an empty list instead of throwing, so a
    // test can check that a dated folder got no files.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string DateFolder(const XpDateTime& date) {
    // Uses the manager's own naming, so tests find the dated folder without repeating its format.
    return K2MakeDateFolderName(date).ToMultiByte().ToStdString();
  }

  // The files the run handed to the progress window, in order.
  Names CopiedInOrder() {
    Names names;
    // Each file the run starts reports an item-start progress notification, whether or not its
    // copy later succeeds.
    for (const Seen& seen : FromManager(kXfKindProgress, K2ImportTaskManager::kCodeItemStarts)) {
      names.push_back(seen.fileName);
    }
    return names;
  }

  size_t ErrorsFromManager() {
    size_t count = 0;
    for (const Seen& seen : FromManager()) {
      // Counts error-kind notifications of any code.
      count += seen.kind == kXfKindError ? 1 : 0;
    }
    return count;
  }

  size_t SleepsOf(std::chrono::milliseconds length) {
    size_t count = 0;
    for (std::chrono::milliseconds sleep : Sleeps().Sleeps()) {
      count += sleep == length ? 1 : 0;
    }
    return count;
  }

  // Passed to every PrepareSalvage call; SetUp fills in the camera root and the destination.
  K2SalvageConfig settings_;

 private:
  std::unique_ptr<SalvageManager> manager_;
};

// The folders are created out of number order, so the copy order must come from the numbers and
// not from creation order. The recorder is installed only around the run and the earlier calls are
// put back before the checks.
TEST_F(K2Salvage, FoldersRunInNumberOrderAndAreRemovedFromTheLast) {
  AddFile("DCIM.003/DSC00003.JPG");
  AddFile("DCIM.001/DSC00001.JPG");
  AddFile("DCIM.002/DSC00002.JPG");
  RmdirRecorder recorder(XpSysCalls::Current());
  XpSysCalls* previous = XpSysCalls::Install(&recorder);
  const XpResult result = Salvage();
  XpSysCalls::Install(previous);

  EXPECT_EQ(result, kXpOk);
  DrainNotifications();
  EXPECT_EQ(CopiedInOrder(), (Names{"DSC00001.JPG", "DSC00002.JPG", "DSC00003.JPG"}));
  EXPECT_EQ(recorder.Removed(), (Names{"DCIM.003", "DCIM.002", "DCIM.001"}));
  EXPECT_EQ(NamesIn(Destination() / DateFolder(kFirstDay)),
            (Names{"DSC00001.JPG", "DSC00002.JPG", "DSC00003.JPG"}));
  EXPECT_EQ(Salvager().GetSalvageResult(), kXpOk);
  EXPECT_TRUE(Salvager().IsCompleted());
}

// The base name matches DCIM in any letter case. The extension must be a dot and exactly three
// digits; ".999" is accepted and ".0A1", ".0001", ".01", "" and "X001" are not.
TEST_F(K2Salvage, OnlyDcimWithThreeDigitsIsASalvageFolder) {
  struct Case {
    const char16_t* name;
    const char16_t* extension;
    bool salvage;
  } const cases[] = {
      {u"DCIM", u".001", true},  {u"dcim", u".001", true},   {u"DcIm", u".999", true},
      {u"DCIM", u".0A1", false}, {u"DCIM", u".0001", false}, {u"DCIM", u".01", false},
      {u"DCIM", u"", false},     {u"DCIM", u"X001", false},  {u"DCIMX", u".001", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SalvageManager::IsSalvageFolderName(c.name, c.extension), c.salvage)
        << XpString(c.name).ToMultiByte().ToStdString()
        << XpString(c.extension).ToMultiByte().ToStdString();
  }
  // Only the lower-case folder of these is salvaged.
  AddFile("DCIM.0A1/DSC00001.JPG");
  AddFile("DCIM.0001/DSC00002.JPG");
  AddFile("dcim.001/DSC00003.JPG");
  EXPECT_EQ(Salvage(), kXpOk);
  EXPECT_EQ(NamesIn(Destination() / DateFolder(kFirstDay)), (Names{"DSC00003.JPG"}));
  EXPECT_TRUE(fs::exists(Camera() / "DCIM.0A1" / "DSC00001.JPG"));
  EXPECT_TRUE(fs::exists(Camera() / "DCIM.0001" / "DSC00002.JPG"));
  EXPECT_FALSE(fs::exists(Camera() / "dcim.001"));
}

TEST_F(K2Salvage, TargetsArePicturesAndMoviesNotMadeByThePc) {
  struct Case {
    const char16_t* path;
    bool target;
  } const cases[] = {
      {u"/c/DSC00001.JPG", true},   {u"/c/dsc00001.jpeg", true},  {u"/c/MOV00002.THM", true},
      {u"/c/MOV00002.MPG", true},   {u"/c/MOV00002.mpeg", true},  {u"/c/QMVM0002.JPG", true},
      {u"/c/QMVS0004.JPG", false},  {u"/c/qmvs0004.jpg", false},  {u"/c/QMVM0005.MPG", false},
      {u"/c/QMVM0005.THM", false},  {u"/c/QMVS0005.THM", true},   {u"/c/DSC00003.MP4", false},
      {u"/c/DSC00003.TIF", false},  {u"/c/readme.txt", false},    {u"/c/DSC0001.JPG", false},
      {u"/c/DSC00000.JPG", false},
  };
  // The cases reject a number of zero and a four-digit DSC number. A QMVM name counts only as
  // .JPG, and a QMVS name only as .THM.
  for (const Case& c : cases) {
    EXPECT_EQ(SalvageManager::IsSalvageTarget(c.path), c.target)
        << XpString(c.path).ToMultiByte().ToStdString();
  }
}

// QMVS0004.JPG is the one file here that IsSalvageTarget rejects; it is deleted without a copy.
TEST_F(K2Salvage, EveryFileButThePcsOwnIsCopiedBeforeItIsDeleted) {
  const std::string picture = AddFile("DCIM.001/DSC00001.JPG");
  const std::string thumbnail = AddFile("DCIM.001/MOV00002.THM");
  const std::string movie = AddFile("DCIM.001/DSC00003.MP4");
  AddFile("DCIM.001/QMVS0004.JPG");
  const std::string text = AddFile("DCIM.001/readme.txt");

  ASSERT_EQ(Prepare(), kXpOk);
  // A copy and a removal step per copied file, a removal step for the other.
  EXPECT_EQ(Salvager().GetProgressSteps().size(), 9u);
  // Sizes are kept for all five camera files, including the one that is not copied.
  EXPECT_EQ(Salvager().GetFileSizes().size(), 5u);
  ASSERT_EQ(Salvager().StartSalvage(), kXpOk);
  EXPECT_EQ(Salvager().WaitUntilFinished(), kXpOk);

  const fs::path dated = Destination() / DateFolder(kFirstDay);
  EXPECT_EQ(NamesIn(dated), (Names{"DSC00001.JPG", "DSC00003.MP4", "MOV00002.THM", "readme.txt"}));
  EXPECT_EQ(ReadAll(dated / "DSC00001.JPG"), picture);
  EXPECT_EQ(ReadAll(dated / "MOV00002.THM"), thumbnail);
  EXPECT_EQ(ReadAll(dated / "DSC00003.MP4"), movie);
  EXPECT_EQ(ReadAll(dated / "readme.txt"), text);
  // The whole numbered folder is gone, QMVS0004.JPG included.
  EXPECT_FALSE(fs::exists(Camera() / "DCIM.001"));
  DrainNotifications();
  EXPECT_EQ(FromManager(kXfKindInternal, K2ImportTaskManager::kCodeRemovalBegins).size(), 1u);
  EXPECT_EQ(FromManager(kXfKindInternal, K2ImportTaskManager::kCodeRunBegins).size(), 1u);
  EXPECT_EQ(FromManager(kXfKindInternal, K2ImportTaskManager::kCodeImportEnded).size(), 1u);
  EXPECT_EQ(ErrorsFromManager(), 0u);
  // The pictures and movies first, then the rest; the PC's copy is not copied.
  EXPECT_EQ(CopiedInOrder(),
            (Names{"DSC00001.JPG", "MOV00002.THM", "DSC00003.MP4", "readme.txt"}));
}

TEST_F(K2Salvage, TheParentsLaterFilesKeepTheParentsFolderAfterASubFolder) {
  // The numbered folder is scanned with kFirstDay and SUB with kSecondDay, so the two sets of
  // files land in different dated folders.
  Salvager().SetDates({kFirstDay, kSecondDay});
  AddFile("DCIM.001/DSC00001.JPG");
  AddFile("DCIM.001/SUB/DSC00005.JPG");
  // Listed after SUB and not a target name, it still goes with its parent's first-day files.
  AddFile("DCIM.001/XYZ00009.JPG");
  EXPECT_EQ(Salvage(), kXpOk);
  EXPECT_EQ(NamesIn(Destination() / DateFolder(kFirstDay)),
            (Names{"DSC00001.JPG", "XYZ00009.JPG"}));
  EXPECT_EQ(NamesIn(Destination() / DateFolder(kSecondDay)), (Names{"DSC00005.JPG"}));
  EXPECT_FALSE(fs::exists(Camera() / "DCIM.001"));
}

// The file is named as not salvaged with the call and why, and the run goes
// on with the rest.
TEST_F(K2Salvage, AFileThatCannotBeDeletedIsTriedTwentyTimesAndItsFolderStays) {
  AddFile("DCIM.001/DSC00001.JPG");
  AddFile("DCIM.002/DSC00002.JPG");
  ASSERT_EQ(Prepare(), kXpOk);
  // The fault is added after Prepare, so only the run's deletions below DCIM.001 fail, each with
  // EBUSY.
  testsupport::FaultInjection faults;
  const int busy = faults.Add(
      testsupport::Fault(testsupport::SysCall::kUnlink, (Camera() / "DCIM.001").string())
          .Errno(EBUSY));
  ASSERT_EQ(Salvager().StartSalvage(), kXpOk);
  EXPECT_EQ(Salvager().WaitUntilFinished(), kXpOk);
  // Each of the twenty attempts reached the injected unlink.
  EXPECT_EQ(faults.Hits(busy), 20);
  faults.Clear();

  EXPECT_EQ(SleepsOf(kItemPause), 21u);
  // The failed deletion is kept as a failure record and not posted as an error notification, and
  // the run still answers kXpOk.
  const std::vector<::K2Salvage::Failure> failures = Salvager().GetSalvage().GetFailures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].file.ToMultiByte().ToStdString(), "DCIM.001/DSC00001.JPG");
  EXPECT_EQ(failures[0].code, kXpErrDeleteFailed);
  EXPECT_EQ(failures[0].cause.error, EBUSY);
  EXPECT_EQ(Salvager().GetSalvage().GetMovedCount(), 1u);
  // One file was moved (DSC00002.JPG) and one stays on the camera (DSC00001.JPG), so DCIM.001 is
  // not removed.
  EXPECT_EQ(Salvager().GetSalvage().GetStayingCount(), 1u);
  EXPECT_TRUE(fs::exists(Camera() / "DCIM.001" / "DSC00001.JPG"));
  EXPECT_FALSE(fs::exists(Camera() / "DCIM.002"));
  // The copy is kept on the PC.
  EXPECT_TRUE(fs::exists(Destination() / DateFolder(kFirstDay) / "DSC00001.JPG"));
  EXPECT_TRUE(fs::exists(Destination() / DateFolder(kFirstDay) / "DSC00002.JPG"));
  DrainNotifications();
  EXPECT_EQ(ErrorsFromManager(), 0u);
  EXPECT_EQ(FromManager(kXfKindInternal, K2ImportTaskManager::kCodeImportEnded).size(), 1u);
}

// The next salvage deletes a camera file whose copy an earlier run made and
// could not follow with the deletion, unless that copy no longer holds the
// camera file's bytes: then it copies the file again.
TEST_F(K2Salvage, TheNextSalvageDeletesWhatAFailedDeletionLeftWithoutASecondCopy) {
  // Each pass clears the destination and writes the camera file anew. A first run leaves both the
  // copy and the camera file, then a second run uses kSecondDay, so a fresh copy shows as a
  // second-day folder.
  for (const bool copyChanged : {false, true}) {
    SCOPED_TRACE(copyChanged ? "copy changed on the PC" : "copy as made");
    fs::remove_all(Destination());
    fs::create_directories(Destination());
    const std::string bytes = AddFile("DCIM.001/DSC00001.JPG");
    Salvager().SetDates({kFirstDay});
    ASSERT_EQ(Prepare(), kXpOk);
    testsupport::FaultInjection faults;
    faults.Add(testsupport::Fault(testsupport::SysCall::kUnlink, (Camera() / "DCIM.001").string())
                   .Errno(EBUSY));
    ASSERT_EQ(Salvager().StartSalvage(), kXpOk);
    EXPECT_EQ(Salvager().WaitUntilFinished(), kXpOk);
    EXPECT_EQ(Salvager().GetSalvage().GetFailures().size(), 1u);
    faults.Clear();
    const fs::path firstCopy = Destination() / DateFolder(kFirstDay) / "DSC00001.JPG";
    ASSERT_EQ(ReadAll(firstCopy), bytes);
    if (copyChanged) {
      // Different bytes in the first copy make the second run copy the camera file again instead
      // of trusting the earlier copy.
      task_test::WriteBytes(firstCopy, "edited on the PC");
    }

    Salvager().SetDates({kSecondDay});
    EXPECT_EQ(Salvage(), kXpOk);
    EXPECT_FALSE(fs::exists(Camera() / "DCIM.001"));
    const fs::path secondCopy = Destination() / DateFolder(kSecondDay) / "DSC00001.JPG";
    // A second copy exists only when the first was changed; either way the copy that remains holds
    // the camera file's bytes.
    EXPECT_EQ(fs::exists(secondCopy), copyChanged);
    EXPECT_EQ(ReadAll(copyChanged ? secondCopy : firstCopy), bytes);
  }
}

// Each file whose copy fails is named and stays; the run goes on.
TEST_F(K2Salvage, AFailedCopyKeepsTheCameraFileAndTheRunGoesOn) {
  const std::string first = AddFile("DCIM.001/DSC00001.JPG");
  AddFile("DCIM.001/DSC00002.JPG");
  ASSERT_EQ(Prepare(), kXpOk);
  testsupport::FaultInjection faults;
  // Every write below the destination fails with ENOSPC, so both copies fail.
  faults.Add(testsupport::Fault(testsupport::SysCall::kWrite, Destination().string())
                 .Errno(ENOSPC));
  ASSERT_EQ(Salvager().StartSalvage(), kXpOk);
  const XpResult result = Salvager().WaitUntilFinished();
  faults.Clear();

  EXPECT_EQ(result, kXpOk);
  const std::vector<::K2Salvage::Failure> failures = Salvager().GetSalvage().GetFailures();
  ASSERT_EQ(failures.size(), 2u);
  for (const ::K2Salvage::Failure& failure : failures) {
    EXPECT_EQ(failure.cause.error, ENOSPC) << XpDescribeSysFailure(failure.cause);
  }
  EXPECT_EQ(ReadAll(Camera() / "DCIM.001" / "DSC00001.JPG"), first);
  EXPECT_TRUE(fs::exists(Camera() / "DCIM.001" / "DSC00002.JPG"));
  // No dated folder stays without a copy.
  EXPECT_FALSE(fs::exists(Destination() / DateFolder(kFirstDay)));
  DrainNotifications();
  // Both files were started, though neither copy succeeded.
  EXPECT_EQ(CopiedInOrder(), (Names{"DSC00001.JPG", "DSC00002.JPG"}));
  EXPECT_EQ(ErrorsFromManager(), 0u);
}

TEST_F(K2Salvage, NoNumberedFolderPreparesNothingAndStartsNothing) {
  // "DCIM" has no extension, so no numbered folder exists; the scan answers kXpErrPathNotFound and
  // the salvage result records it.
  AddFile("DCIM/100ABCDE/DSC00001.JPG");
  EXPECT_EQ(Prepare(), kXpErrPathNotFound);
  EXPECT_EQ(Salvager().GetSalvageResult(), kXpErrPathNotFound);
  // Without a successful prepare, StartSalvage refuses with kXpErrGeneric and touches no files.
  EXPECT_EQ(Salvager().StartSalvage(), kXpErrGeneric);
  EXPECT_TRUE(fs::exists(Camera() / "DCIM" / "100ABCDE" / "DSC00001.JPG"));
}

TEST_F(K2Salvage, ShortSpaceIsReportedAsDiskFull) {
  AddFile("DCIM.001/DSC00001.JPG");
  // One byte below the reserve the manager keeps free is enough to fail the space check.
  Space().SetFree(K2ImportTaskManager::kFreeSpaceReserve - 1);
  EXPECT_EQ(Prepare(), kK2ErrSalvageDiskFull);
  EXPECT_EQ(Salvager().GetSalvageResult(), kK2ErrSalvageDiskFull);

  // Short space wins over a failed scan.
  fs::remove_all(Camera() / "DCIM.001");
  EXPECT_EQ(Prepare(), kK2ErrSalvageDiskFull);

  // Loads the test strings so the key of the disk-full message box can be resolved to text.
  XpSharedPtr<XfStringsManager> strings(new XfStringsManager());
  ASSERT_EQ(strings->Load(XpStringA(KAVO_ACCESSOR_TEST_STRINGS).ToWide()), kXpOk);
  ASSERT_EQ(XfSetStringsManagers({strings}), kXpOk);
  const K2ProgressError box = K2ProgressErrorFor(kK2ErrSalvageDiskFull);
  // rfind with position 0 checks that the text begins with the disk-full message's key path.
  EXPECT_EQ(XfGetString(box.key).ToMultiByte().ToStdString().rfind("[Messages/Errors/DiskFull]", 0),
            0u)
      << XfGetString(box.key).ToMultiByte().ToStdString();
  EXPECT_EQ(box.style, kK2IconExclamation);
  // Clears the string managers so later tests do not see them.
  EXPECT_EQ(XfSetStringsManagers({}), kXpOk);
}

}  // namespace
}  // namespace import_test
