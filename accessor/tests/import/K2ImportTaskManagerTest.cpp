/*
 * Drives the import task manager through the ImportManagerTest fixture's fake card, camera folder,
 * destination, free space, sleeps and notification observer. Each test checks what an import
 * leaves behind: copied files, calls logged by the fake database ledger, the record file, the
 * stored history and the notifications posted. A test builds a manager with NewManager and takes
 * settings from Settings. It then calls either Prepare followed by Confirm or Stop, or Import for
 * a whole run, and ends with WaitUntilFinished. Notifications are checked only after
 * DrainNotifications, because delivery may lag behind the run.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "accessor/import/K2ImportResult.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/tests/import/ImportManagerTestSupport.h"
#include "accessor/tests/task/TaskTestSupport.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "camerastore/xdb/DeviceXdbAccessor.h"
#include "framework/notify/XfNotification.h"
#include "framework/suite/SfModdXML.h"
#include "outside/fsk/k2xdb/K2xdbTool.h"
#include "platform/fs/XpFileOperations.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/registry/XpRegistry.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/value/XpIniDict.h"

namespace import_test {
namespace {

namespace fs = std::filesystem;
using task_test::Seen;
using Manager = ::K2ImportTaskManager;
using State = Manager::PreparationState;
using Names = std::vector<std::string>;

// These are the sleep lengths the worker uses between items and while held paused. A SleepCounter
// counts only sleeps of exactly its own length, so a hook can tell the two apart by duration
// alone.
constexpr std::chrono::milliseconds kItemPause = Manager::kItemPause;
constexpr std::chrono::milliseconds kPausePoll = Manager::kPausePoll;
// DrainNotifications waits for this code. If the manager ever posted the same code, the wait could
// end before the earlier notifications arrive.
constexpr uint32_t kMarkerCode = 0x7E57;

// Calls a hook at the nth sleep of a length.
class SleepCounter {
 public:
  explicit SleepCounter(std::chrono::milliseconds length) : length_(length) {}
  // The count of sleeps of the length so far, this one included; 0 for
  // other lengths.
  int Count(std::chrono::milliseconds duration) {
    // For example, with length kItemPause, sleeps of kItemPause, kPausePoll and kItemPause return
    // 1, 0 and 2. A hook comparing with 2 therefore fires once, at the second item pause.
    return duration == length_ ? ++count_ : 0;
  }

 private:
  std::chrono::milliseconds length_;
  int count_ = 0;
};

// Adds to ImportManagerTest the helpers the tests compare results with. Both suite names below
// alias it, so every test here shares one fixture.
class ImportTest : public ImportManagerTest {
 protected:
  // Waits until every plain notification posted so far was delivered.
  void DrainNotifications() {
    // The marker takes the same posting path as the manager's notifications. The wait below relies
    // on them being delivered in posting order.
    XpSharedPtr<XfNotification> marker(new XfNotificationInternal(
        XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), kMarkerCode, XpSharedPtr<XfObject>(),
        false, true));
    XfPostNotification(marker);
    // A failed wait ends only this helper, not the calling test, since ASSERT in a void function
    // just returns.
    ASSERT_TRUE(Observer().WaitFor(kMarkerCode));
  }

  // Gives the size of FromManager's list for one notification kind and code.
  size_t Count(uint32_t kind, uint32_t code) { return FromManager(kind, code).size(); }

  // The files below folder, relative, sorted.
  static Names Tree(const fs::path& folder) {
    Names names;
    // The error_code overloads make a missing folder give an empty list instead of throwing.
    // Iteration also stops at the first error.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_regular_file()) {
        // Paths are relative to folder, e.g. "Album/DSC00001.JPG" under Destination().
        names.push_back(it->path().lexically_relative(folder).string());
      }
    }
    // Sorting makes comparisons independent of directory order.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs k2xdb on the card's database folder; its output.
  std::string Xdb(std::vector<std::string> arguments) {
    // The database folder goes right after the command, so arguments must hold at least the
    // command. For example, {"add-album", "Trip"} runs as {"add-album", <camera>/DBFILES, "Trip"}.
    arguments.insert(arguments.begin() + 1, (Camera() / "DBFILES").string());
    std::ostringstream out;
    std::ostringstream err;
    K2xdbTool tool(out, err);
    // EXPECT rather than ASSERT, so the output is still returned; the tool's error text is shown
    // on failure.
    EXPECT_EQ(tool.Run(arguments), K2xdbTool::kDone) << err.str();
    return out.str();
  }

  // The record file as a value tree; the first content's element at key.
  static XpIniElement* RecordValue(XpIniDict& record, const std::string& key) {
    // Looks only in the first content of the first group, which suits records holding a single
    // content.
    return record.Find(XpString::FromUtf8("ContentsGroupList/0/ContentsList/0/" + key));
  }
};

using K2ImportTaskManager = ImportTest;
using K2ImportFromDatabase = ImportTest;

// ---- Start and preparation ------------------------------------------------

TEST_F(K2ImportTaskManager, AMissingDestinationStartsNoWorker) {
  AddContents(1);
  auto settings = Settings(false, false);
  // The destination names a folder that was never created.
  settings->SetDestDir(XpString::FromUtf8((Root() / "absent").string()));
  NewManager();
  // The failure comes back at once from StartImport, before any worker exists.
  EXPECT_EQ(Manager().StartImport(*settings, nullptr), kXpErrPathNotFound);
  // With no worker started, there is nothing to wait for, and the result is kXpOk.
  EXPECT_EQ(Manager().WaitUntilFinished(), kXpOk);
  // Preparation never began, so its state is still kPreparing.
  EXPECT_EQ(Manager().WaitForPreparation(0).state, State::kPreparing);
  EXPECT_TRUE(Ledger()->Calls().empty());
}

TEST_F(K2ImportTaskManager, AStopBeforeConfirmEndsWithoutPromptOrEnd) {
  // Two contents of 5000 bytes each give a byteTotal of 2 × 5000 = 10000.
  AddContents(2, 5000);
  auto settings = Settings(false, false);
  const Manager::Preparation preparation = Prepare(*settings);
  EXPECT_EQ(preparation.state, State::kReady);
  EXPECT_EQ(preparation.itemCount, 2u);
  EXPECT_EQ(preparation.byteTotal, 10000u);
  // Stopping in kReady, before Confirm, cancels the run. No error, run-begins or ended
  // notification is posted, nothing is copied, and the database is released once.
  Manager().Stop();
  EXPECT_EQ(Manager().WaitUntilFinished(), kXpErrCancelled);
  DrainNotifications();
  EXPECT_TRUE(FromManager(kXfKindError, kXpErrCancelled).empty());
  EXPECT_TRUE(FromManager(kXfKindInternal, Manager::kCodeImportEnded).empty());
  EXPECT_TRUE(FromManager(kXfKindInternal, Manager::kCodeRunBegins).empty());
  EXPECT_TRUE(Tree(Destination()).empty());
  EXPECT_EQ(CountCalls("Release"), 1u);
}

TEST_F(K2ImportTaskManager, DestroyingAnUnconfirmedManagerEndsItsWorker) {
  AddContents(1);
  auto settings = Settings(false, false);
  ASSERT_EQ(Prepare(*settings).state, State::kReady);
  // Destroying the manager while it waits for Confirm ends its worker without posting anything or
  // touching any files. The camera file keeps its name.
  DestroyManager();
  DrainNotifications();
  EXPECT_TRUE(FromManager().empty());
  EXPECT_TRUE(Tree(Destination()).empty());
  EXPECT_EQ(NamesIn(Camera() / "DCIM/100ABCDE"), (Names{"DSC00001.JPG"}));
}

TEST_F(K2ImportTaskManager, PreparationFailuresAreReturnedToTheCallerOnly) {
  // Each case shapes the database folder. Free space is 0 in every case, so the cases also show
  // which check wins when several would fail.
  struct Case {
    const char* what;
    bool database;
    bool foreignDatabase;
    bool contents;
    XpResult expected;
  } const cases[] = {
      // The empty check wins over the short free space.
      {"empty database", true, false, false, kK2ErrNothingToImport},
      {"no database folder", false, false, true, kK2ErrNothingToImport},
      {"foreign database", true, true, true, kK2ErrAlbumDatabase},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Observer().Clear();
    fs::remove_all(Camera() / "DBFILES");
    if (c.database) {
      fs::create_directories(Camera() / "DBFILES");
    }
    if (c.foreignDatabase) {
      task_test::WriteBytes(Camera() / "DBFILES" / "XDB.DAT", "not an album database");
    }
    // number++ runs only when c.contents is true. "no database folder" therefore adds the
    // contents, and "foreign database" reuses those same files.
    if (c.contents && number++ == 0) {
      AddContents(1);
    }
    Space().SetFree(0);
    NewManager();
    if (c.foreignDatabase) {
      // The camera's own accessor: it refuses what it cannot read.
      Manager().SetXdbAccessorFactory(&XdbAccessor::CreateDeviceXdbAccessor);
    }
    auto settings = Settings(false, false);
    const Manager::Preparation preparation = Prepare(*settings);
    EXPECT_EQ(preparation.state, State::kFailed);
    EXPECT_EQ(preparation.code, c.expected);
    EXPECT_EQ(Manager().WaitUntilFinished(), c.expected);
    DrainNotifications();
    // A failed preparation posts nothing; the caller learns of it only from Prepare and
    // WaitUntilFinished.
    EXPECT_TRUE(FromManager().empty());
  }
  // Neither the card without a database folder nor the foreign one reached
  // the fake; the empty one listed nothing.
  EXPECT_EQ(Ledger()->Calls(), (Names{"GetAllContents", "Release"}));
}

TEST_F(K2ImportTaskManager, FreeSpaceCountsWholeClustersAndTheReserve) {
  CardContent small;
  small.id = 1;
  small.path = DcfPath(1);
  AddContent(small, 1);
  CardContent large;
  large.id = 2;
  large.path = DcfPath(2);
  AddContent(large, 32769);
  // 98304 is three 32768-byte clusters: one for the 1-byte file and two for the 32769-byte file,
  // which spills one byte past a cluster. One byte less than this total plus the reserve fails
  // with kK2ErrImportDiskFull.
  const uint64_t needed = 98304 + Manager::kFreeSpaceReserve;
  struct Case {
    uint64_t free;
    State state;
    XpResult code;
  } const cases[] = {
      {needed, State::kReady, kXpOk},
      {needed - 1, State::kFailed, kK2ErrImportDiskFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    Space().SetFree(c.free);
    NewManager();
    auto settings = Settings(false, false);
    const Manager::Preparation preparation = Prepare(*settings);
    EXPECT_EQ(preparation.state, c.state);
    EXPECT_EQ(preparation.code, c.code);
    // Stopping ends the ready case's worker before NewManager replaces the manager. The result is
    // ignored because it differs between the cases.
    Manager().Stop();
    (void)Manager().WaitUntilFinished();
  }
}

// ---- Browser ---------------------------------------------------------------

TEST_F(K2ImportTaskManager, TheBrowserIsNotRunBeforeAStart) {
  NewManager();
  // A manager that never started has no record to show, so LaunchBrowser reports success.
  EXPECT_EQ(Manager().LaunchBrowser(), kXpOk);
}

TEST_F(K2ImportTaskManager, WithoutABrowserTheRecordIsDeleted) {
  AddContents(1);
  auto settings = Settings(false, false);
  ASSERT_EQ(Import(*settings), kXpOk);
  const fs::path record = Manager().GetRecordFilePath().ToMultiByte().ToStdString();
  ASSERT_TRUE(fs::exists(record));
  ASSERT_GT(fs::file_size(record), 0u);
  // With no browser registered, launching fails and deletes the record file, which the import had
  // written non-empty.
  EXPECT_NE(Manager().LaunchBrowser(), kXpOk);
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(K2ImportTaskManager, TheBrowserOfTheRegistryGetsTheRecord) {
  const fs::path browser = Dir("browser");
  const fs::path answers = Root() / "browser-arguments";
  {
    // The fake browser writes each argument on its own line to a temporary file, then renames it.
    // The answers file therefore appears only when complete, and the poll below never reads it
    // half written.
    std::ofstream script(browser / "fakebrowser");
    script << "#!/bin/sh\n"
           << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << answers.string()
           << ".tmp'\n"
           << "mv '" << answers.string() << ".tmp' '" << answers.string() << "'\n";
  }
  // owner_all includes the execute permission the launch needs.
  fs::permissions(browser / "fakebrowser", fs::perms::owner_all);
  {
    // kBrowserKey names the current version, "2.0". The subkey of that name holds
    // InstalledLocation and ExeName, which GetBrowserPath joins into browser/fakebrowser.
    XpRegistry key;
    ASSERT_EQ(key.Open(Manager::kBrowserKey, XpRegistry::kRootLocalMachine,
                       XpRegistry::kAccessWrite),
              kXpOk);
    ASSERT_EQ(key.SetString(u"CurrentVersion", u"2.0"), kXpOk);
    XpRegistry version;
    ASSERT_EQ(version.Open(XpString(Manager::kBrowserKey) + u"\\2.0",
                           XpRegistry::kRootLocalMachine, XpRegistry::kAccessWrite),
              kXpOk);
    ASSERT_EQ(version.SetString(u"InstalledLocation", XpString::FromUtf8(browser.string())), kXpOk);
    ASSERT_EQ(version.SetString(u"ExeName", u"fakebrowser"), kXpOk);
  }
  AddContents(1);
  auto settings = Settings(false, false);
  ASSERT_EQ(Import(*settings), kXpOk);
  EXPECT_EQ(Manager().GetBrowserPath().ToMultiByte().ToStdString(),
            (browser / "fakebrowser").string());
  const std::string record = Manager().GetRecordFilePath().ToMultiByte().ToStdString();
  ASSERT_EQ(Manager().LaunchBrowser(), kXpOk);
  // The browser runs on its own; a few seconds at most.
  for (int wait = 0; wait < 500 && !fs::exists(answers); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The browser gets "/i" followed by the record path. The record must stay, since the browser
  // still has to read it.
  EXPECT_EQ(ReadAll(answers), "/i\n" + record + "\n");
  EXPECT_TRUE(fs::exists(record));
}

// ---- Stop sequence -----------------------------------------------------------

TEST_F(K2ImportTaskManager, TheProgressWindowHoldsResumesOrStopsTheRun) {
  // The answer to the stop question decides the outcome. "no" resumes and all three items are
  // copied; "yes" stops with only the first copied.
  struct Case {
    const char* answer;
    bool stop;
    size_t imported;
  } const cases[] = {{"no", false, 3}, {"yes", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    fs::remove_all(Destination());
    fs::create_directories(Destination());
    fs::remove_all(Camera() / "DCIM");
    Observer().Clear();
    // The same card each time: the last run renamed its files.
    Card()->Clear();
    AddContents(3, 70000);
    NewManager();
    IK2ProgressTask& task = Manager();
    SleepCounter items(kItemPause);
    SleepCounter polls(kPausePoll);
    bool pausing = false;
    bool pausedSeen = false;
    Sleeps().SetHook([&](std::chrono::milliseconds duration) {
      // The window's stop button during the second item: the worker holds
      // until the question is answered.
      if (items.Count(duration) == 2) {
        // This acts as the window's stop button: the pause is asked for at the second item pause,
        // before the second item is copied.
        task.Pause();
        pausing = true;
      }
      // pausing makes the poll count start only once the pause was asked for. At the third poll,
      // the worker is still held, and IsPaused is sampled there.
      if (pausing && polls.Count(duration) == 3) {
        pausedSeen = Manager().IsPaused();
        if (c.stop) {
          task.Stop();
        } else {
          task.Resume();
        }
      }
    });
    auto settings = Settings(false, false);
    EXPECT_EQ(Import(*settings), kXpOk);
    // The hook is cleared before the locals it captures by reference end with this loop pass.
    Sleeps().SetHook(nullptr);
    EXPECT_TRUE(pausedSeen);
    EXPECT_FALSE(Manager().IsPaused());
    EXPECT_EQ(Manager().IsStopRequestedByUser(), c.stop);
    EXPECT_EQ(Manager().IsCompleted(), !c.stop);
    EXPECT_EQ(Tree(Destination() / "Album").size(), c.imported);
    DrainNotifications();
    // Whether resumed or stopped, the run posts exactly one kCodeImportEnded and no kXpErrStopped
    // error.
    EXPECT_EQ(Count(kXfKindInternal, Manager::kCodeImportEnded), 1u);
    EXPECT_TRUE(FromManager(kXfKindError, kXpErrStopped).empty());
  }
}

// ---- Collection --------------------------------------------------------------

TEST_F(K2ImportFromDatabase, ItemsFilesFoldersAndStepWeights) {
  // A movie with its thumbnail, then two contents of one album.
  CardContent movie;
  movie.id = 1;
  movie.path = DcfPath(7, ".MPG");
  movie.albumId = 2;
  movie.albumTitle = "Trip";
  AddContent(movie, 6000);
  // The .THM file beside the movie belongs to the movie's item. That makes 6000 + 1000 = 7000
  // bytes, so three items cover four files.
  task_test::WriteBytes(Camera() / DcfPath(7, ".THM"), std::string(1000, 't'));
  CardContent first;
  first.id = 2;
  first.path = DcfPath(8);
  first.albumId = 5;
  // The slash in "2023/03" becomes "-" in the folder name. If that folder already exists, "(1)" is
  // appended.
  first.albumTitle = "2023/03";
  AddContent(first, 100);
  CardContent second = first;
  second.id = 3;
  second.path = DcfPath(9);
  AddContent(second, 9000);

  struct Case {
    const char* what;
    bool folderExists;
    bool removal;
    const char* albumFolder;
  } const cases[] = {
      {"fresh", false, false, "2023-03"},
      {"album folder exists", true, true, "2023-03(1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.folderExists) {
      fs::create_directories(Destination() / "2023-03");
    }
    NewManager();
    auto settings = Settings(c.removal, false);
    const Manager::Preparation preparation = Prepare(*settings);
    ASSERT_EQ(preparation.state, State::kReady);
    EXPECT_EQ(preparation.itemCount, 3u);
    // File sizes come in item order, with the thumbnail right after its movie.
    EXPECT_EQ(Manager().GetFileSizes(), (std::vector<uint64_t>{6000, 1000, 100, 9000}));
    const std::string album = (Destination() / c.albumFolder).string() + "/";
    const std::vector<std::string> folders = {(Destination() / "Trip").string() + "/", album,
                                              album};
    std::vector<std::string> queued;
    for (const XpString& folder : Manager().GetQueuedFolders()) {
      queued.push_back(folder.ToMultiByte().ToStdString());
    }
    EXPECT_EQ(queued, folders);
    std::vector<double> weights;
    for (const XfProgressStep& step : Manager().GetProgressSteps()) {
      weights.push_back(step.weight);
    }
    // Each copy step weighs 0.9 of its item's bytes, with the 100-byte item counted as 4096.
    // Removal adds one step of 0.09 per file, and the 1000-byte thumbnail also counts as 4096.
    // Sizes of 6000 and 9000 stay as they are.
    std::vector<double> expected = {0.9 * 7000, 0.9 * 4096, 0.9 * 9000};
    if (c.removal) {
      for (double bytes : {6000.0, 4096.0, 4096.0, 9000.0}) {
        expected.push_back(0.09 * bytes);
      }
    }
    EXPECT_EQ(weights, expected);
    Manager().Stop();
    // Stopping before Confirm cancels each case's prepared run.
    EXPECT_EQ(Manager().WaitUntilFinished(), kXpErrCancelled);
  }
}

// ---- Run ---------------------------------------------------------------------

TEST_F(K2ImportFromDatabase, RemovalWorksInChunksAndKeepsReadOnlySources) {
  constexpr int kContents = 120;
  constexpr int kReadOnly = 10;
  // The test uses 120 contents of 10 bytes each; content 10's file is made read-only.
  AddContents(kContents, 10);
  ASSERT_EQ(XpFileSetReadOnly(XpString::FromUtf8((Camera() / DcfPath(kReadOnly)).string()), true),
            kXpOk);
  auto settings = Settings(true, false);
  EXPECT_EQ(Import(*settings), kXpOk);
  EXPECT_TRUE(Manager().HasReadOnlySources());
  DrainNotifications();
  // The read-only source is reported once and kept, so only 119 of the 120 files are deleted.
  EXPECT_EQ(Count(kXfKindInternal, Manager::kCodeReadOnlyKept), 1u);
  EXPECT_EQ(Count(kXfKindInternal, Manager::kCodeRemovalBegins), 1u);
  EXPECT_EQ(Count(kXfKindInternal, Manager::kCodeFileDeleted), 119u);
  EXPECT_EQ(Tree(Destination() / "Album").size(), 120u);
  // Only the read-only picture stays, under its imported name.
  EXPECT_EQ(Tree(Camera() / "DCIM"), (Names{"100ABCDE/QMVS0010.JPG"}));
  // Only the read-only content's database record remains.
  EXPECT_EQ(Card()->Ids(), (std::vector<int64_t>{kReadOnly}));

  // Deletions, then one commit, per chunk of 50 items.
  std::vector<size_t> perCommit;
  size_t deletions = 0;
  for (const std::string& call : Ledger()->Calls()) {
    // rfind(prefix, 0) == 0 tests whether a ledger entry such as "DeleteContent 7" starts with the
    // prefix.
    if (call.rfind("DeleteContent ", 0) == 0) {
      ++deletions;
    } else if (call == "Commit") {
      perCommit.push_back(deletions);
      deletions = 0;
    }
  }
  // Items 1 to 50 minus the read-only content 10 give 49, items 51 to 100 give 50, and items 101
  // to 120 give 20. That makes 49 + 50 + 20 = 119 deletions.
  EXPECT_EQ(perCommit, (std::vector<size_t>{49, 50, 20}));
}

TEST_F(K2ImportFromDatabase, ADatabaseFailureDuringRemovalStillCommits) {
  AddContents(3);
  // Deleting content 2 throws. Content 3 is never asked for, yet the deletions made so far are
  // committed before the release.
  Card()->ThrowOnDelete(2);
  auto settings = Settings(true, false);
  EXPECT_EQ(Import(*settings), kK2ErrAlbumDatabase);
  EXPECT_EQ(Ledger()->Calls(),
            (Names{"GetAllContents", "DeleteContent 1", "DeleteContent 2", "Commit", "Release"}));
  DrainNotifications();
  EXPECT_EQ(Count(kXfKindError, kK2ErrAlbumDatabase), 1u);
}

TEST_F(K2ImportFromDatabase, AFailedCommitEndsTheRemovalAndIsReported) {
  constexpr int kContents = 120;
  AddContents(kContents, 10);
  // The first commit fails with kXpErrDiskFull, which the manager reports as kK2ErrCameraFull.
  Ledger()->SetCommitCode(static_cast<int32_t>(kXpErrDiskFull));
  Ledger()->FailAt(task_test::XdbOp::kCommit, 1, task_test::XdbFailure::kFail);
  auto settings = Settings(true, false);
  // The card is full: the code tells so, as the export's does.
  EXPECT_EQ(Import(*settings), kK2ErrCameraFull);
  EXPECT_EQ(Manager().GetLastError(), kK2ErrCameraFull);
  EXPECT_TRUE(Manager().GetRunFailure().Empty());
  // The first chunk went, and its commit failed: the later chunks stay on
  // the camera, none of their records touched.
  EXPECT_EQ(CountCalls("DeleteContent"), 50u);
  EXPECT_EQ(CountCalls("Commit"), 1u);
  // 120 − 50 = 70 files stay on the camera, while all 120 were copied.
  EXPECT_EQ(Tree(Camera() / "DCIM").size(), static_cast<size_t>(kContents - 50));
  EXPECT_EQ(Tree(Destination() / "Album").size(), static_cast<size_t>(kContents));
  DrainNotifications();
  EXPECT_EQ(Count(kXfKindError, kK2ErrCameraFull), 1u);
  EXPECT_EQ(Count(kXfKindInternal, Manager::kCodeImportEnded), 1u);
}

TEST_F(K2ImportFromDatabase, AMissingFileIsSkippedAndTheRunGoesOn) {
  AddContents(3);
  // The file of content 2 is gone before the run starts.
  fs::remove(Camera() / DcfPath(2));
  // The size that cannot be read counts as nothing: two clusters are enough.
  Space().SetFree(2 * FreeSpaceSysCalls::kClusterBytes + Manager::kFreeSpaceReserve);
  auto settings = Settings(false, false);
  EXPECT_EQ(Import(*settings), kXpOk);
  EXPECT_EQ(Tree(Destination()), (Names{"Album/DSC00001.JPG", "Album/DSC00003.JPG"}));
  DrainNotifications();
  // The run posts one item-failure notification and goes on with content 3.
  EXPECT_EQ(Count(kXfKindInternal, Manager::kCodeItemFailed), 1u);
  EXPECT_EQ(Manager().GetFailedItemCount(), 1u);
  const Manager::ItemFailure first = Manager().GetFirstItemFailure();
  EXPECT_EQ(first.file.ToMultiByte().ToStdString(), (Camera() / DcfPath(2)).string());
  EXPECT_NE(first.code, kXpOk);
  // The failure's cause holds the source path and ENOENT, since the file does not exist.
  EXPECT_EQ(first.cause.path, (Camera() / DcfPath(2)).string());
  EXPECT_EQ(first.cause.error, ENOENT);
  // Item starts are posted for all three items, the failed one included, and the run still counts
  // as completed.
  EXPECT_EQ(Count(kXfKindProgress, Manager::kCodeItemStarts), 3u);
  EXPECT_EQ(Count(kXfKindInternal, Manager::kCodeImportEnded), 1u);
  EXPECT_TRUE(FromManager(kXfKindError, kXpOk).empty());
  EXPECT_TRUE(Manager().IsCompleted());
}

TEST_F(K2ImportFromDatabase, AVanishedCameraEndsTheRunAfterOnePrompt) {
  AddContents(3);
  SleepCounter items(kItemPause);
  Sleeps().SetHook([&](std::chrono::milliseconds duration) {
    // At the second item pause, the mount entry goes and DCIM is moved away, as if the camera were
    // unplugged between items.
    if (items.Count(duration) == 2) {
      Sysfs().RemoveMount(Camera().string());
      fs::rename(Camera() / "DCIM", Root() / "unplugged");
    }
  });
  auto settings = Settings(true, false);
  EXPECT_EQ(Import(*settings), kK2ErrCameraGone);
  Sleeps().SetHook(nullptr);
  EXPECT_EQ(Manager().GetLastError(), kK2ErrCameraGone);
  DrainNotifications();
  std::vector<uint32_t> ends;
  for (const Seen& seen : FromManager()) {
    // Collects the error notifications and the end notification in posting order. Exactly one
    // error, shown with kErrorPromptStyle, must come before kCodeImportEnded.
    if (seen.kind == kXfKindError || seen.code == Manager::kCodeImportEnded) {
      ends.push_back(seen.code);
      if (seen.kind == kXfKindError) {
        EXPECT_EQ(seen.promptStyle, Manager::kErrorPromptStyle);
      }
    }
  }
  EXPECT_EQ(ends, (std::vector<uint32_t>{kK2ErrCameraGone, Manager::kCodeImportEnded}));
  // Nothing was removed from the camera.
  EXPECT_EQ(CountCalls("DeleteContent"), 0u);
  // Removal was asked for, yet all three files are still in the moved folder.
  EXPECT_EQ(Tree(Root() / "unplugged").size(), 3u);
}

TEST_F(K2ImportFromDatabase, FavouritesGetASideFileThatTheRecordLists) {
  CardContent content;
  content.id = 1;
  content.path = DcfPath(1);
  // Bits 0 and 2 are set, so the side file lists favourites 1 and 3.
  content.favorites = 0b000101;
  AddContent(content);
  auto settings = Settings(false, false);
  ASSERT_EQ(Import(*settings), kXpOk);
  // The side file takes the picture's name with the .modd extension.
  const fs::path side = Destination() / "Album" / "DSC00001.modd";
  SfModdXML modd;
  ASSERT_EQ(modd.Load(XpString::FromUtf8(side.string())), kXpOk);
  EXPECT_EQ(modd.GetFavoriteList(), (std::vector<int32_t>{1, 3}));

  XpIniDict record;
  ASSERT_EQ(record.LoadFromFile(Manager().GetRecordFilePath()), kXpOk);
  XpIniElement* files = RecordValue(record, "Files");
  ASSERT_NE(files, nullptr);
  Names listed;
  for (int32_t i = 0; i < files->GetCount(); ++i) {
    XpString path;
    ASSERT_EQ(files->GetAt(i)->GetString(&path), kXpOk);
    listed.push_back(path.ToMultiByte().ToStdString());
  }
  // The record lists the picture first, then its side file.
  EXPECT_EQ(listed, (Names{(Destination() / "Album" / "DSC00001.JPG").string(), side.string()}));
}

TEST_F(K2ImportFromDatabase, ShootingDatesBecomeLocalTime) {
  // tzset makes local-time conversions follow Tokyo, which is UTC+9 with no daylight saving.
  SetEnv("TZ", "Asia/Tokyo");
  tzset();
  CardContent content;
  content.id = 1;
  content.path = DcfPath(1);
  content.date = XpDateTime(2023, 3, 15, 3, 0, 0);
  AddContent(content);
  auto settings = Settings(false, false);
  ASSERT_EQ(Import(*settings), kXpOk);
  XpIniDict record;
  ASSERT_EQ(record.LoadFromFile(Manager().GetRecordFilePath()), kXpOk);
  XpIniElement* date = RecordValue(record, "DateTimeOriginal");
  ASSERT_NE(date, nullptr);
  double days = 0.0;
  ASSERT_EQ(date->GetReal(&days), kXpOk);
  // 03:00 on the card becomes 3 + 9 = 12:00 in the record, stored as the real value XpDateTime's
  // GetValue gives.
  EXPECT_DOUBLE_EQ(days, XpDateTime(2023, 3, 15, 12, 0, 0).GetValue());
  // UTC is restored for the tests that follow.
  SetEnv("TZ", "UTC");
  tzset();
}

TEST_F(K2ImportFromDatabase, ARunThatImportsNothingLeavesNoFoldersAndAnEmptyRecord) {
  CardContent content;
  content.id = 1;
  content.path = DcfPath(1);
  content.albumTitle = "Lost";
  // Both contents are added with size -1 and have no file on the camera, each under its own album
  // title.
  AddContent(content, -1);
  content.id = 2;
  content.path = DcfPath(2);
  content.albumId = 3;
  content.albumTitle = "Also lost";
  AddContent(content, -1);
  // A folder that already exists; it is the only folder left after the run, so no album folders
  // are created for items never copied.
  fs::create_directories(Destination() / "Kept");
  auto settings = Settings(true, false);
  EXPECT_EQ(Import(*settings), kXpOk);
  EXPECT_EQ(NamesIn(Destination()), (Names{"Kept"}));
  const fs::path record = Manager().GetRecordFilePath().ToMultiByte().ToStdString();
  ASSERT_TRUE(fs::exists(record));
  // The record exists but is empty.
  EXPECT_EQ(fs::file_size(record), 0u);
  // The records of files that are gone go, as the camera is to be emptied.
  EXPECT_EQ(CountCalls("DeleteContent"), 2u);
  EXPECT_TRUE(Card()->Ids().empty());
  DestroyManager();
  // Destroying the manager deletes the record it wrote.
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(K2ImportFromDatabase, AFailedRecordSaveIsTheResultAndRemovesNothing) {
  AddContents(2);
  NewManager();
  auto settings = Settings(true, false);
  const fs::path record = settings->GetRecordFilePath().ToMultiByte().ToStdString();
  settings->SetRecordFilePath(XpString::FromUtf8(record.string()));
  testsupport::FaultInjection faults;
  // Only writes under the record's folder fail with ENOSPC, so the copies into Destination still
  // succeed.
  faults.Add(testsupport::Fault(testsupport::SysCall::kWrite, record.parent_path().string())
                 .Errno(ENOSPC));
  const XpResult result = Import(*settings);
  // The disk is full, as the box says.
  EXPECT_EQ(result, kK2ErrImportDiskFull);
  EXPECT_EQ(Manager().GetLastError(), result);
  // Both items were copied, but nothing was removed: no delete, no commit and no removal-begins
  // notification.
  EXPECT_EQ(Tree(Destination()).size(), 2u);
  EXPECT_EQ(Tree(Camera() / "DCIM").size(), 2u);
  EXPECT_EQ(Card()->Ids().size(), 2u);
  EXPECT_EQ(CountCalls("DeleteContent") + CountCalls("Commit"), 0u);
  DrainNotifications();
  EXPECT_EQ(Count(kXfKindError, static_cast<uint32_t>(result)), 1u);
  EXPECT_EQ(Count(kXfKindInternal, Manager::kCodeRemovalBegins), 0u);
}

TEST_F(K2ImportFromDatabase, TheCardsOwnDatabaseIsListedAndEmptied) {
  // The variable is set before the k2xdb tool first runs.
  SetEnv("KAVO_GRAMMAR_DIR", KAVO_TEST_GRAMMAR_DIR);
  // The old database folder is removed so that init starts from nothing.
  fs::remove_all(Camera() / "DBFILES");
  Xdb({"init"});
  Xdb({"add-album", "Trip"});
  Xdb({"add-content", "1", "100", "1", "2023-03-15 03:00:00"});
  Xdb({"add-content", "1", "100", "2", "2023-03-15 04:00:00"});
  // These are the two contents' files, 500 and 700 bytes.
  task_test::WriteBytes(Camera() / DcfPath(1), std::string(500, 'a'));
  task_test::WriteBytes(Camera() / DcfPath(2), std::string(700, 'b'));
  // Before the run, the listing shows content entries.
  ASSERT_NE(Xdb({"list"}).find("content "), std::string::npos);

  NewManager();
  // The camera's own accessor reads the database built above, in place of the fake.
  Manager().SetXdbAccessorFactory(&XdbAccessor::CreateDeviceXdbAccessor);
  auto settings = Settings(true, true);
  const Manager::Preparation preparation = Prepare(*settings);
  // On failure, the preparation code is shown in hex.
  ASSERT_EQ(preparation.state, State::kReady) << std::hex << preparation.code;
  EXPECT_EQ(preparation.itemCount, 2u);
  ASSERT_EQ(Manager().Confirm(), kXpOk);
  EXPECT_EQ(Manager().WaitUntilFinished(), kXpOk);

  EXPECT_EQ(NamesIn(Destination() / "Trip"), (Names{"DSC00001.JPG", "DSC00002.JPG"}));
  EXPECT_EQ(ReadAll(Destination() / "Trip" / "DSC00002.JPG"), std::string(700, 'b'));
  EXPECT_TRUE(NamesIn(Camera() / "DCIM" / "100ABCDE").empty());
  EXPECT_EQ(StoredHistory(), 2);
  // The records went with the files, in one sound commit.
  const std::string listed = Xdb({"list"});
  EXPECT_EQ(listed.find("content "), std::string::npos) << listed;
  // After the run, check must still accept the database.
  Xdb({"check"});
}

// ---- History -----------------------------------------------------------------

// Without removal, a content whose file is missing is told by the run that
// meets it, then passed by the history's count and kept to look for again:
// the next imports copy nothing twice and only warn of it, and the file put
// back is imported, alone.
TEST_F(K2ImportFromDatabase, TheHistoryLooksAgainForAContentWhoseFileWasMissing) {
  AddContents(5);
  const fs::path missing = Camera() / DcfPath(3);
  // Content 3's file is moved aside before the first run.
  fs::rename(missing, Root() / "aside");
  auto settings = Settings(false, true);
  EXPECT_EQ(Import(*settings), kXpOk);
  EXPECT_FALSE(Manager().IsDifferentialSkipped());
  EXPECT_EQ(Manager().GetFailedItemCount(), 1u);
  EXPECT_EQ(Manager().GetStillAbsentCount(), 0u);
  // The history counts all five contents, the failed one included.
  EXPECT_EQ(StoredHistory(), 5);
  EXPECT_EQ(Tree(Destination()).size(), 4u);

  for (int again = 1; again <= 2; ++again) {
    SCOPED_TRACE(again);
    NewManager();
    auto next = Settings(false, true);
    // Nothing new is found. The missing file counts as still absent, not as a failed item.
    EXPECT_EQ(Import(*next), kK2ErrNothingToImport);
    EXPECT_EQ(Manager().GetFailedItemCount(), 0u);
    EXPECT_EQ(Manager().GetStillAbsentCount(), 1u);
    EXPECT_EQ(Manager().GetFirstStillAbsent().file.ToMultiByte().ToStdString(), missing.string());
    EXPECT_EQ(Tree(Destination()).size(), 4u);
  }

  fs::rename(Root() / "aside", missing);
  NewManager();
  auto back = Settings(false, true);
  const Manager::Preparation preparation = Prepare(*back);
  ASSERT_EQ(preparation.state, State::kReady);
  // Once the file is back, only content 3 is prepared.
  EXPECT_EQ(preparation.itemCount, 1u);
  ASSERT_EQ(Manager().Confirm(), kXpOk);
  EXPECT_EQ(Manager().WaitUntilFinished(), kXpOk);
  EXPECT_EQ(Manager().GetStillAbsentCount(), 0u);
  EXPECT_EQ(Tree(Destination()).size(), 5u);

  NewManager();
  auto last = Settings(false, true);
  EXPECT_EQ(Import(*last), kK2ErrNothingToImport);
  EXPECT_EQ(Manager().GetStillAbsentCount(), 0u);
  // Each run asked only for what was not imported: from the missing one on,
  // then nothing before the count.
  const Names calls = Ledger()->Calls();
  const Names asked(calls.begin(), calls.end());
  // GetContentsAfterGuid 0 is asked once, by the first run. GetContentsAfterGuid 2 is asked by
  // runs two, three and four, which look again from content 3 on. GetContentsAfterGuid 5 is asked
  // once, by the last run, after all five were imported.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "GetContentsAfterGuid 0"), 1);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "GetContentsAfterGuid 2"), 3);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "GetContentsAfterGuid 5"), 1);
}

// A run that is stopped did not tell what it skipped: the history does not
// pass it, and the next run tells it.
TEST_F(K2ImportFromDatabase, AStoppedRunPassesNothingItDidNotTell) {
  AddContents(3);
  // Content 1's file is moved aside.
  fs::rename(Camera() / DcfPath(1), Root() / "aside");
  SleepCounter items(kItemPause);
  Sleeps().SetHook([&](std::chrono::milliseconds duration) {
    // The run is stopped at the second item pause.
    if (items.Count(duration) == 2) Manager().Stop();
  });
  auto settings = Settings(false, true);
  (void)Import(*settings);
  Sleeps().SetHook(nullptr);
  EXPECT_FALSE(Manager().IsCompleted());
  // The history passes nothing from the stopped run.
  EXPECT_LT(StoredHistory(), 1);

  NewManager();
  auto next = Settings(false, true);
  EXPECT_EQ(Import(*next), kXpOk);
  // The next run reports the missing file as a failed item and stores all three.
  EXPECT_EQ(Manager().GetFailedItemCount(), 1u);
  EXPECT_EQ(Manager().GetStillAbsentCount(), 0u);
  EXPECT_EQ(StoredHistory(), 3);
}

// Known by nothing: no USB serial, no volume serial, a database without an
// identifier.
TEST_F(K2ImportFromDatabase, AnUnreadableSerialMakesAFullImport) {
  // No USB serial and no database identity leave the card with nothing to be known by.
  Sysfs().RemoveAttribute(Device().usbFolder, "serial");
  Card()->SetIdentity("");
  AddContents(2);
  auto settings = Settings(false, true);
  EXPECT_EQ(Import(*settings), kXpOk);
  // The history is skipped: the whole list is fetched, and nothing is written in the app data
  // folder.
  EXPECT_TRUE(Manager().IsDifferentialSkipped());
  EXPECT_TRUE(Manager().IsUntracked());
  EXPECT_EQ(Ledger()->Calls(), (Names{"GetAllContents", "Release"}));
  EXPECT_EQ(Tree(Destination()).size(), 2u);
  EXPECT_TRUE(fs::is_empty(K2GetAppDataFolder().ToMultiByte().ToStdString()));
}

}  // namespace
}  // namespace import_test
