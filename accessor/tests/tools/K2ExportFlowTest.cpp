/*
 * Runs the accessor program's export start-up end to end against a scripted user interface, a fake
 * mount table, injected system-call faults and a fake or real album database, then checks the exit
 * status, the message boxes, the forms shown, the standard-error lines and how many contents the
 * card's database lists. FlowTaskManager wraps the real task manager. It can run a hook on the
 * first 100 % copy of the released task, and it can hold that first copy until Pause is called.
 * FlowApp routes the application's task manager, mount-table source and error output to the test.
 * The K2ExportFlow fixture builds a hermetic root holding strings files, a fake camera and a
 * hand-over file. Each test or case calls NewManager before Run, and the app and host are reset
 * before the next manager replaces the old one.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "accessor/app/CK2AccessorWinApp.h"
#include "accessor/app/ExclusionChecker.h"
#include "accessor/task/K2ExportTaskManager.h"
#include "accessor/tests/task/FakeXdbAccessor.h"
#include "accessor/tests/task/TaskTestSupport.h"
#include "accessor/tests/tools/ExportFixture.h"
#include "camerastore/xdb/DeviceXdbAccessor.h"
#include "camerastore/xdb/IContentList.h"
#include "camerastore/xdb/IXdbReader.h"
#include "camerastore/xdb/XdbCommitHooks.h"
#include "framework/strings/XfStringLookup.h"
#include "framework/tests/ui/UiTestSupport.h"
#include "framework/ui/backend/XfUiAutomaticBackend.h"
#include "framework/ui/host/XfUiHost.h"
#include "platform/testsupport/FakeMountTableSource.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/BindMount.h"
#include "platform/testsupport/MediumWaits.h"
#include "platform/testsupport/TmpfsMount.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/text/XpString.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace export_fixture;
using task_test::FakeXdbAccessor;
using task_test::XdbLedger;

// Day value given to every picture content in the hand-overs; Tiff passes -1.0 instead.
constexpr double kDay = 45000.5;
// Upper bound on how long the first copy waits for Pause, so that a stop question that never comes
// delays the run rather than hanging it.
constexpr auto kPauseLimit = std::chrono::seconds(20);
// Script prefix that uses the real clock and sets a timeout of 30000. On form 157 it presses
// button 1 only once field 1011 no longer shows the Calculating string. Tests that go past the
// confirmation prepend it.
constexpr const char* kConfirm =
    "option clock real\n"
    "option timeout 30000\n"
    "form 157 when 1011 != \"[Strings/Calculating]\" press 1\n";

// The application's task manager with a hook on the first copy that reaches
// 100 %, and a record of the stop question's pause.
class FlowTaskManager : public K2ExportTaskManager {
 public:
  // Stops the task and then joins the worker in the body, so the worker is finished before this
  // object's mutex and condition variable are destroyed.
  ~FlowTaskManager() override {
    EXPECT_EQ(Stop(), kXpOk);
    (void)WaitUntilFinished();  // only the join matters here
  }

  // Set before Run. It runs on the worker thread at most once, from the first counted Execute call
  // whose percent is at least 100.
  std::function<void()> onFirstFullCopy;
  // The first copy waits, up to a limit, until the progress window pauses
  // the task to ask whether to stop.
  bool holdFirstCopyUntilPaused = false;

  // Only the copies of the released task count: the preparation reports
  // progress too.
  bool Execute(double percent) override {
    // Calls for which IsInterrupted is false are forwarded untouched, with no hold and no hook.
    if (!IsInterrupted()) {
      return K2ExportTaskManager::Execute(percent);
    }
    // The exchange lets only the first counted call hold, even when calls race. The predicate
    // reads paused_, so a Pause that came before the wait ends it at once. After kPauseLimit the
    // copy goes on without a pause.
    if (!started_.exchange(true) && holdFirstCopyUntilPaused) {
      std::unique_lock<std::mutex> lock(mutex_);
      pausedSeen_.wait_for(lock, kPauseLimit, [this] { return paused_; });
    }
    // fired_ makes the hook run once, even though later copies also report 100.
    if (percent >= 100.0 && !fired_.exchange(true) && onFirstFullCopy) {
      onFirstFullCopy();
    }
    return K2ExportTaskManager::Execute(percent);
  }

  // The flag is set under the mutex before the notify, so the waiting copy cannot check paused_
  // and then miss the wake-up. The base Pause runs afterwards.
  XpResult Pause() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      paused_ = true;
    }
    pausedSeen_.notify_all();
    return K2ExportTaskManager::Pause();
  }

 private:
  // Becomes true at the first counted Execute call.
  std::atomic<bool> started_{false};
  // Becomes true when onFirstFullCopy has run.
  std::atomic<bool> fired_{false};
  // Guards paused_ for Pause and the holding copy.
  std::mutex mutex_;
  std::condition_variable pausedSeen_;
  // Set by Pause and never cleared, so one pause releases the hold for the rest of the run.
  bool paused_ = false;
};

// The program's process object over the test's task manager and mount
// table, with standard error kept.
class FlowApp : public CK2AccessorWinApp {
 public:
  // Passes an empty list of required files, so the test's program folder, which holds only the
  // strings files, has nothing more to provide.
  FlowApp(XfUiHost& host, const XpString& folder, FlowTaskManager& manager,
          std::shared_ptr<testsupport::FakeMountTableControl> control)
      : CK2AccessorWinApp(host, folder), manager_(manager), control_(std::move(control)) {
    SetRequiredFiles({});
  }

  // Each line the application would write to standard error, in order. Tests compare these with
  // whole or partial expected lines.
  std::vector<std::string> errorLines;

 protected:
  // Hands the application the test's manager, so the hooks and the pause record see the
  // application's own export task.
  K2ExportTaskManager& GetExportTaskManager() override { return manager_; }
  // Each call builds a new fake source over the one control shared with the fixture.
  std::unique_ptr<IXpMountTableSource> CreateMountTableSource() override {
    return std::make_unique<testsupport::FakeMountTableSource>(control_);
  }
  // The base result is returned unchanged. The join only has to happen before the caller can
  // destroy the application.
  ExportResult ExportFlow(const K2AccessorCommandLineInfo& commandLine) override {
    const ExportResult result = CK2AccessorWinApp::ExportFlow(commandLine);
    // The worker posts to the application: it ends before the application.
    (void)manager_.WaitUntilFinished();  // only the join matters here
    return result;
  }
  // Captures the line instead of printing it, so tests can count and match the lines.
  void WriteErrorLine(const std::string& line) override { errorLines.push_back(line); }

 private:
  // Not owned: the fixture owns the manager and keeps it for as long as the app.
  FlowTaskManager& manager_;
  std::shared_ptr<testsupport::FakeMountTableControl> control_;
};

class K2ExportFlow : public testsupport::HermeticTest {
 protected:
  void SetUp() override {
    HermeticTest::SetUp();
    program_ = Dir("program");
    // All three strings files: a missing one is reported by a notification
    // that would race with the dialogs' observers.
    for (const char* name : {"Strings.xml", "PreviousBrowserStrings.xml", "PreviousCommonStrings.xml"}) {
      // One test strings file is copied under all three names.
      fs::copy_file(KAVO_ACCESSOR_TEST_STRINGS, program_ / name);
    }
    // Fake sysfs under the hermetic root. Tests remove the camera's mount through it.
    fake_ = std::make_unique<testsupport::FakeSysfs>(Root() / "sysroot");
    WriteRegistry(Root() / "tmp", false);
    pc_ = Root() / "pc";
    // one.JPG and two.JPG are pictures of the same size and date. X.TIF gets fixed bytes and is
    // handed over with the TIFF type.
    WritePicture(pc_ / "A" / "one.JPG", 32, 24, "2023:03:15 12:00:00");
    WritePicture(pc_ / "A" / "two.JPG", 32, 24, "2023:03:15 12:00:00");
    WriteBytes(pc_ / "A" / "X.TIF", std::string("II*\0\x08\0\0\0", 8));
    MakeCamera(*fake_, Cam(), 1);
    // One ledger shared by every FakeXdbAccessor the factory creates, across all runs of a test.
    ledger_ = std::make_shared<XdbLedger>();
    NewManager();
  }

  // A task manager starts once: each run gets one of its own.
  void NewManager() {
    app_.reset();
    host_.reset();
    manager_ = std::make_unique<FlowTaskManager>();
    manager_->SetXdbAccessorFactory([ledger = ledger_](XdbAccessor::IXdbAccessor** out, const XpString&) {
      *out = new FakeXdbAccessor(ledger);
      return kXpOk;
    });
  }

  // App and host are released before the base teardown. The global strings source is set to an
  // empty pointer, so the next test starts without it.
  void TearDown() override {
    app_.reset();
    host_.reset();
    XfSetStringsSource(XpSharedPtr<IXfStringsSource>());
    HermeticTest::TearDown();
  }

  fs::path Cam() const { return Root() / "cam"; }
  fs::path HandOver() const { return Root() / "h.xml"; }

  // A picture content under pc_/A with kDay. The file must have been written beforehand.
  HandOverContent Picture(const char* name) const { return {{pc_ / "A" / name}, kPictureType, kDay, {}}; }
  HandOverContent Tiff() const { return {{pc_ / "A" / "X.TIF"}, kTiffType, -1.0, {}}; }

  // Runs the program's start-up on the hand-over file with the script;
  // the exit status.
  int Run(const std::string& script) {
    // The host appends its transcript to lines_. The program folder is passed with a trailing
    // slash, and argv has the three entries counted by the 3.
    host_ = ui_test::MakeScriptedHost(script, lines_);
    app_ = std::make_unique<FlowApp>(*host_, XpString::FromUtf8(program_.string()) + u"/",
                                     *manager_, control_);
    const std::string file = HandOver().string();
    const char* argv[] = {"TLVK2Accessor", "-export", file.c_str()};
    return app_->Run(3, argv);
  }

  // The contents of the camera's album database.
  size_t ListedOnTheCard() const {
    // Returns 0 when no reader can be opened on the camera folder or when it yields no content
    // list. The list is released before the reader, since it comes from that reader.
    XdbAccessor::IXdbReader* reader = nullptr;
    if (XdbAccessor::CreateXdbReader(&reader, XpString::FromUtf8(Cam().string()) + u"/") != kXpOk ||
        reader == nullptr) {
      return 0;
    }
    std::unique_ptr<XdbAccessor::IContentList> contents(reader->GetAllContents());
    const size_t count = contents ? static_cast<size_t>(contents->GetCount()) : 0;
    contents.reset();
    reader->Release();
    return count;
  }

  // Transcript lines of message boxes, in the order they were shown.
  std::vector<std::string> Boxes() const { return ui_test::LinesStartingWith(*lines_, "box \""); }
  // Lines recording that the given form was shown. For example, Shown("157") matches lines
  // starting with form 157 show.
  std::vector<std::string> Shown(const std::string& form) const {
    return ui_test::LinesStartingWith(*lines_, "form " + form + " show");
  }
  // The whole transcript, one line each, attached to failed expectations.
  std::string Transcript() const {
    std::string text;
    for (const std::string& line : *lines_) text += line + "\n";
    return text;
  }

  fs::path program_;
  fs::path pc_;
  std::unique_ptr<testsupport::FakeSysfs> fake_;
  // Shared with each FlowApp's mount-table source, so one control spans all runs of a test.
  std::shared_ptr<testsupport::FakeMountTableControl> control_ = std::make_shared<testsupport::FakeMountTableControl>();
  std::shared_ptr<XdbLedger> ledger_;
  // Armed per run and cleared after it, so that a fault does not reach the next case or the card
  // reads.
  testsupport::FaultInjection faults_;
  // Shared with each scripted host. Table tests clear it before every case.
  ui_test::Lines lines_ = std::make_shared<std::vector<std::string>>();
  std::unique_ptr<XfUiHost> host_;
  std::unique_ptr<FlowApp> app_;
  // After the app, so that it goes first.
  std::unique_ptr<FlowTaskManager> manager_;
};

// Exactly kMaxExportItems pictures is still accepted: the confirmation form shows once and no box
// appears, and pressing 2 there ends with status 2.
TEST_F(K2ExportFlow, TwoThousandPicturesOpenTheDialogAndOneMoreIsRefused) {
  WriteHandOver(HandOver(), std::vector<HandOverContent>(CK2AccessorWinApp::kMaxExportItems, Picture("one.JPG")));
  EXPECT_EQ(Run("form 157 press 2\n"), 2) << Transcript();
  EXPECT_THAT(Shown("157"), ::testing::SizeIs(1));
  EXPECT_THAT(Boxes(), ::testing::IsEmpty());
}

// One item over the limit gives an error box carrying the limit, 2000, then status 1. The
// confirmation is never shown and the task is stopped.
TEST_F(K2ExportFlow, MoreThanTwoThousandPicturesGiveTheLimitBoxAndStopTheTask) {
  WriteHandOver(HandOver(), std::vector<HandOverContent>(CK2AccessorWinApp::kMaxExportItems + 1, Picture("one.JPG")));
  EXPECT_EQ(Run("box * press ok\n"), 1) << Transcript();
  EXPECT_THAT(Boxes(), ::testing::ElementsAre(HasSubstr(
                           "\"[Messages/Errors/CannotWriteMoreThanLimitedNumber] 2000\" style 0x30")));
  EXPECT_THAT(Shown("157"), ::testing::IsEmpty());
  EXPECT_TRUE(manager_->IsStopped());
}

// A TIFF next to a picture is told in an information box before the confirmation. The run still
// reaches form 157, whose button 2 gives status 2.
TEST_F(K2ExportFlow, LeftOutContentsAreToldBeforeTheDialogAndOnlyLeftOutOnesEndIt) {
  WriteHandOver(HandOver(), {Picture("one.JPG"), Tiff()});
  EXPECT_EQ(Run("box * press ok\nform 157 press 2\n"), 2) << Transcript();
  EXPECT_THAT(Boxes(), ::testing::ElementsAre(AllOf(
                           HasSubstr("\"[UI/ExportConfirm/0-0]\" \"[Messages/Informations/IncludingNoSupportImages]\""),
                           HasSubstr("style 0x0 "))));
  EXPECT_THAT(Shown("157"), ::testing::SizeIs(1));
}

// With nothing but a TIFF, an error box ends the run with status 1 and no confirmation, and the
// task is stopped.
TEST_F(K2ExportFlow, OnlyLeftOutContentsGiveOnlySupportImages) {
  WriteHandOver(HandOver(), {Tiff()});
  EXPECT_EQ(Run("box * press ok\n"), 1) << Transcript();
  EXPECT_THAT(Boxes(), ::testing::ElementsAre(AllOf(HasSubstr("\"[Messages/Errors/OnlySupportImages]\""),
                                                    HasSubstr("style 0x0 "))));
  EXPECT_THAT(Shown("157"), ::testing::IsEmpty());
  EXPECT_TRUE(manager_->IsStopped());
}

TEST_F(K2ExportFlow, EachEndGivesItsFinalBoxAndExitStatus) {
  // One end of a two-picture export, with its script, optional set-up, expected last box and exit
  // status.
  struct Case {
    const char* name;
    std::string script;
    // Set up on the flow's task manager before the run.
    std::function<void()> arrange;
    // The last box, or "" for none after the confirmation.
    const char* lastBox;
    int status;
  };
  // Completed ends with 0, a failed write with 1, and a stop or a cancelled confirmation with 2.
  // The stop case holds the first copy so that pressing 2 on form 132 and answering yes pause a
  // task still copying.
  const std::vector<Case> cases = {
      {"completed", std::string(kConfirm) + "box \"ExportCompleted\" press ok\n", nullptr,
       "\"[UI/ExportProgress/0-0]\" \"[Messages/Informations/ExportCompleted]\" style 0x40", 0},
      {"a skipped file", std::string(kConfirm) + "box \"ExportFailed\" press ok\n",
       // After the first copy nothing more can be written; the camera stays.
       [this] {
         // The path is computed here and captured by value, since the hook runs later on the
         // worker thread.
         const std::string folder = (Cam() / "DCIM" / "100ABCDE").string();
         manager_->onFirstFullCopy = [this, folder] {
           // Opening anything under the DCF folder for writing fails with EACCES from then on,
           // while the camera stays mounted.
           faults_.Add(testsupport::Fault(testsupport::SysCall::kOpen, folder).Errno(EACCES).ForWriting());
         };
       },
       "\"[UI/ExportProgress/0-0]\" \"[Messages/Informations/ExportFailed]\" style 0x40", 1},
      {"stopped", std::string(kConfirm) + "form 132 press 2\nbox * press yes\nbox \"ExportStopped\" press ok\n",
       [this] { manager_->holdFirstCopyUntilPaused = true; },
       "\"[UI/ExportProgress/0-0]\" \"[Messages/Informations/ExportStopped] ", 2},
      {"the confirmation cancelled", "option clock real\nform 157 press 2\n", nullptr, "", 2},
  };
  // Each case builds its own manager and hand-over. A run may remove the hand-over file, as the
  // exclusion test shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewManager();
    WritePicture(pc_ / "A" / "two.JPG", 32, 24, "2023:03:15 12:00:00");
    WriteHandOver(HandOver(), {Picture("one.JPG"), Picture("two.JPG")});
    lines_->clear();
    if (c.arrange) c.arrange();

    EXPECT_EQ(Run(c.script), c.status) << Transcript();

    const std::vector<std::string> boxes = Boxes();
    // An empty lastBox means only that neither the completed nor the failed box may appear.
    if (std::string(c.lastBox).empty()) {
      for (const std::string& box : boxes) {
        EXPECT_THAT(box, ::testing::Not(HasSubstr("Messages/Informations/ExportCompleted"))) << box;
        EXPECT_THAT(box, ::testing::Not(HasSubstr("Messages/Informations/ExportFailed"))) << box;
      }
    } else {
      ASSERT_FALSE(boxes.empty());
      EXPECT_THAT(boxes.back(), HasSubstr(c.lastBox));
    }
    // The app and host are released and the faults cleared before the next case's NewManager and
    // file writes.
    app_.reset();
    host_.reset();
    faults_.Clear();
  }
}

TEST_F(K2ExportFlow, AnExportAlreadyRunningRefusesWithItsBoxAndFails) {
  WriteHandOver(HandOver(), {Picture("one.JPG")});
  // This checker takes the export exclusion first, so the application's own check finds another
  // export running.
  ExclusionChecker other;
  ASSERT_EQ(other.Check(kExclusionDirectionExport), kExclusionNone);

  // Expects one error box, status 1, no confirmation, and the hand-over file removed all the same.
  EXPECT_EQ(Run("box * press ok\n"), 1) << Transcript();

  EXPECT_THAT(Boxes(), ::testing::ElementsAre(AllOf(HasSubstr("\"[UI/ExportConfirm/0-0]\" \"[Messages/Errors/MutexError]"),
                                                    HasSubstr("style 0x30 "))));
  EXPECT_THAT(Shown("157"), ::testing::IsEmpty());
  EXPECT_FALSE(fs::exists(HandOver()));
}

// No hand-over is written, so the start-up fails before any user interface: there are no
// transcript lines, only one error line naming the file.
TEST_F(K2ExportFlow, AnUnreadableHandOverFailsWithOneLineAndNoBox) {
  EXPECT_EQ(Run(""), 1);
  EXPECT_THAT(*lines_, ::testing::IsEmpty());
  ASSERT_EQ(app_->errorLines.size(), 1u);
  EXPECT_THAT(app_->errorLines[0], HasSubstr(HandOver().string()));
  EXPECT_THAT(app_->errorLines[0], HasSubstr("cannot be read"));
}

TEST_F(K2ExportFlow, ACameraPulledDuringTheCopyShowsOnlyTheDisconnection) {
  WriteHandOver(HandOver(), {Picture("one.JPG"), Picture("two.JPG")});
  const std::string camera = Cam().string();
  manager_->onFirstFullCopy = [this, camera] {
    // The volume watch is not told: the failed write finds the camera gone.
    fake_->RemoveMount(camera);
    faults_.Add(testsupport::Fault(testsupport::SysCall::kWrite, camera).Errno(ENODEV));
  };

  // Only the disconnection box is expected. The marker TRANS.TXT stays on the camera after the
  // run.
  EXPECT_EQ(Run(std::string(kConfirm) + "box \"CameraDisconnected\" press ok\n"), 1) << Transcript();

  const std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u) << Transcript();
  EXPECT_THAT(boxes[0], HasSubstr("\"[UI/ExportProgress/0-0]\" \"[Messages/Errors/CameraDisconnected]\" style 0x10"))
      << Transcript() << ::testing::PrintToString(app_->errorLines);
  EXPECT_TRUE(fs::exists(Cam() / "TRANS.TXT"));
}

TEST_F(K2ExportFlow, UnderYesNoCameraToConfirmToIsAFailureWithItsLine) {
  WriteHandOver(HandOver(), {Picture("one.JPG")});
  // No camera in the mount table: the confirmation's OK warns, and the
  // automatic back end gives up.
  fake_->RemoveMount(Cam().string());
  // The automatic back end writes its echo to /dev/null. The descriptor is closed after the run.
  const int echo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(echo, 0);
  XfUiHostOptions options;
  // yes is set both in the host options and as --yes in argv, and signal catching is left off in
  // the test process.
  options.yes = true;
  options.catchSignals = false;
  host_ = std::make_unique<XfUiHost>(std::make_unique<XfUiAutomaticBackend>(echo, false), options);
  app_ = std::make_unique<FlowApp>(*host_, XpString::FromUtf8(program_.string()) + u"/", *manager_,
                                   control_);
  const std::string file = HandOver().string();
  const char* argv[] = {"TLVK2Accessor", "--yes", "-export", file.c_str()};

  // Four arguments this time: --yes comes before -export.
  EXPECT_EQ(app_->Run(4, argv), 1);
  ::close(echo);

  ASSERT_EQ(app_->errorLines.size(), 1u) << ::testing::PrintToString(app_->errorLines);
  EXPECT_THAT(app_->errorLines[0], HasSubstr("the export was not confirmed: no camera is connected"));
  // A refusal under yes stops the task, just as a refused box does.
  EXPECT_TRUE(manager_->IsStopped());
}

TEST_F(K2ExportFlow, AFailedExportsLineNamesTheFileAndWhy) {
  // A .JPG whose bytes are text, handed over as a picture.
  WriteBytes(pc_ / "A" / "text.JPG", "not a picture at all\n");
  WriteHandOver(HandOver(), {Picture("one.JPG"), Picture("text.JPG")});

  // The export fails with status 1. The one box and the one error line both tell that this file
  // was not exported, and the line gives its path and the reason.
  EXPECT_EQ(Run(std::string(kConfirm) + "box \"ExportFailed\" press ok\n"), 1) << Transcript();

  // The box says what the line says: the file was not exported.
  const std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u) << Transcript();
  EXPECT_THAT(boxes[0], HasSubstr("\"[UI/ExportProgress/0-0]\" \"[Messages/Informations/ExportFailed]\" style 0x30"));
  ASSERT_EQ(app_->errorLines.size(), 1u) << ::testing::PrintToString(app_->errorLines);
  EXPECT_THAT(app_->errorLines[0], HasSubstr("the export to the camera failed (0x8604): "));
  EXPECT_THAT(app_->errorLines[0], HasSubstr((pc_ / "A" / "text.JPG").string() + ": not a readable JPEG picture"));
}

// A batch of ten waits for the medium when its copies and its database are
// written and when the database has taken its place. The run adds the
// folder's marker and its removal, and waits as often off the card for one
// batch as for three (re-encoded pictures are scratch files): 30 pictures
// wait at most three times per batch.
TEST_F(K2ExportFlow, AnExportWaitsForTheMediumAtMostThreeTimesPerBatch) {
  // Wait bounds: three per batch of ten pictures, plus two in the one-batch run for the marker's
  // writing and removal.
  constexpr size_t kWaitsPerBatch = 3;
  constexpr size_t kWaitsOfTheMarker = 2;
  constexpr int32_t kBatch = 10;
  struct Case {
    const char* name;
    int32_t pictures;
  };
  // One batch of 10 pictures, then three batches of 30.
  const Case cases[] = {{"one batch", kBatch}, {"three batches", 3 * kBatch}};
  size_t offTheCard = 0;
  size_t firstRun = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HandOverContent> contents;
    for (int32_t index = 0; index < c.pictures; ++index) {
      // Names start with the first three letters of the case, so one0.JPG to one9.JPG and thr0.JPG
      // to thr29.JPG never collide.
      const std::string name = std::string(c.name).substr(0, 3) + std::to_string(index) + ".JPG";
      // Every other picture has no Exif thumbnail and is re-encoded first.
      if (index % 2 == 0) {
        WritePicture(pc_ / "B" / name, 32, 24, "2023:03:15 12:00:00");
      } else {
        WritePlainPicture(pc_ / "B" / name, 32, 24);
      }
      contents.push_back({{pc_ / "B" / name}, kPictureType, kDay, {}});
    }
    WriteHandOver(HandOver(), contents);
    NewManager();
    // Here the real device accessor writes the card's album database, so its listing and its
    // medium waits can be counted.
    manager_->SetXdbAccessorFactory(XdbAccessor::CreateDeviceXdbAccessor);
    const size_t before = ListedOnTheCard();

    // The recorder exists only around Run, so the listing before and after is not counted.
    std::optional<testsupport::MediumWaits> waits(std::in_place);
    EXPECT_EQ(Run(std::string(kConfirm) + "box \"ExportCompleted\" press ok\n"), 0) << Transcript();
    const size_t onTheCard = waits->CountUnder(Cam().string());
    const size_t elsewhere = waits->Count() - onTheCard;
    const std::vector<std::string> entries = waits->Entries();
    waits.reset();

    // The card keeps the first case's pictures, so each case counts from its own before.
    EXPECT_EQ(ListedOnTheCard(), before + static_cast<size_t>(c.pictures));
    // 10 pictures give 1 batch and 30 give 3.
    const size_t batches = static_cast<size_t>(c.pictures / kBatch);
    // First case: at most 3 + 2 = 5 waits on the card. Its on-card and off-card counts become the
    // base for the second case.
    if (&c == &cases[0]) {
      EXPECT_LE(onTheCard, kWaitsPerBatch + kWaitsOfTheMarker) << ::testing::PrintToString(entries);
      offTheCard = elsewhere;
      firstRun = onTheCard;
      continue;
    }
    // Three batches: at most 9 waits on the card, at most 6 more than the first run, and the same
    // number off the card.
    EXPECT_LE(onTheCard, kWaitsPerBatch * batches) << ::testing::PrintToString(entries);
    EXPECT_LE(onTheCard - firstRun, kWaitsPerBatch * (batches - 1)) << ::testing::PrintToString(entries);
    EXPECT_EQ(elsewhere, offTheCard) << ::testing::PrintToString(entries);
  }
}

// What the program tells when the card fails at the end of a run or twice
// in a commit, and when it fills or goes while the album database is
// written: its status, its box and its lines on standard error say the
// same, and a change that may or may not be on the card is told as such.
TEST_F(K2ExportFlow, FaultsOfTheCardEndWithTheBoxTheLinesAndTheStatusTheyTell) {
  using testsupport::Fault;
  using testsupport::SysCall;
  // One fault of the card, with the number of pictures, how the faults are armed, and the expected
  // status, box, lines and count.
  struct Case {
    const char* name;
    int32_t pictures;
    // Arms the faults, on the camera's path; may set *afterRemoval.
    std::function<void(const std::string& camera, std::optional<task_test::AfterRemoval>* afterRemoval)> arm;
    int status;
    const char* box;
    // The lines on standard error, CAM for the camera's path.
    std::vector<std::string> lines;
    // The contents the card's album database gained.
    size_t recorded;
    // How the last line ends, where its middle holds a temporary name.
    const char* ending = "";
  };
  // Calls arm when the commit reaches step for the nth time.
  const auto armAt = [](const char* step, int nth, std::function<void()> arm) {
    XdbAccessor::XdbSetStepObserver([step, nth, arm, seen = 0](const char* reached) mutable {
      if (std::string(reached) == step && ++seen == nth) arm();
    });
  };
  const std::vector<Case> cases = {
      {"the root's flush after the marker's removal fails", 12,
       [this](const std::string& camera, std::optional<task_test::AfterRemoval>* afterRemoval) {
         // Once TRANS.TXT has been removed, fsync on the camera fails with EIO. The export still
         // ends with 0 and a warning, and all 12 contents are recorded.
         afterRemoval->emplace("TRANS.TXT", [this, camera] { faults_.Add(Fault(SysCall::kFsync, camera).Errno(EIO)); });
       },
       0, "[Messages/Informations/ExportCompleted]",
       {"TLVK2Accessor: warning: the removal of the marker CAM/TRANS.TXT may not be on the card (0x811A): fsync CAM: "
        "Input/output error; the next export removes the marker if it is still there"},
       12},
      {"a card that fails every call from the second commit's sync on", 20,
       [this, armAt](const std::string& camera, std::optional<task_test::AfterRemoval>*) {
         // From the second commit's sync of the work copy, every path call on the camera fails.
         // Only the first commit's 10 of 20 contents are recorded.
         armAt(XdbAccessor::kXdbStepSwapSyncWorkCopy, 2, [this, camera] {
           for (const SysCall call : task_test::EveryPathCall()) faults_.Add(Fault(call, camera).Errno(EIO));
         });
       },
       1, "[Messages/Errors/XdbCopyError]",
       {"TLVK2Accessor: the export to the camera failed (0xC001): open CAM/DBFILES.tmp: Input/output error; 10 "
        "files stay on the card unrecorded, as their removal failed too; the next export removes them; 10 of 20 "
        "items were exported before it"},
       10},
      {"the root's sync after the exchange fails and the exchange cannot be undone", 20,
       [this, armAt](const std::string& camera, std::optional<task_test::AfterRemoval>*) {
         // At the second exchange, the camera's fsync fails and so does renaming DBFILES.tmp from
         // its second call. The expected outcome is status 3 with a may-or-may-not warning, and
         // all 20 contents are listed.
         armAt(XdbAccessor::kXdbStepSwapExchange, 2, [this, camera] {
           faults_.Add(Fault(SysCall::kFsync, camera).Errno(EIO));
           faults_.Add(Fault(SysCall::kRename, camera + "/DBFILES.tmp").Errno(EIO).FromCall(2));
         });
       },
       3, "[Messages/Warnings/ChangeMayNotBeOnCamera]",
       {"TLVK2Accessor: the change may or may not be on the card: the album database's last commit may not have "
        "reached the card (0xC001): fsync CAM: Input/output error; 10 of 20 items were exported before it; 10 files "
        "stay on the card, and the next export removes those that the album database does not record; check it "
        "with k2xdb list CAM/DBFILES before trying again"},
       20},
      {"a file of the work copy cannot be created on the card", 3,
       [this](const std::string& camera, std::optional<task_test::AfterRemoval>*) {
         // Creating files under DBFILES.tmp/ fails. The line is checked in two parts, because a
         // temporary name sits between them.
         faults_.Add(Fault(SysCall::kOpen, camera + "/DBFILES.tmp/").ForWriting().Errno(EIO));
       },
       1, "[Messages/Errors/XdbCopyError]",
       {"TLVK2Accessor: the export to the camera failed (0xC001): open CAM/DBFILES.tmp/"},
       0, ": Input/output error"},
      {"the card fills while the second of three pictures is copied", 3,
       [this](const std::string& camera, std::optional<task_test::AfterRemoval>*) {
         // Only the second write under DCIM fails. The expected result is 2 of 3 contents recorded
         // and one unwritten file reported.
         faults_.Add(Fault(SysCall::kWrite, camera + "/DCIM").FromCall(2).Times(1).Errno(ENOSPC));
       },
       1, "[Messages/Errors/CannotCopyBecauseDiskFull]",
       {"TLVK2Accessor: the export to the camera failed (0x8113): 1 file was not written to the camera, the "
        "first: write CAM/DCIM/"},
       2, ": No space left on device; 2 of 3 items were exported"},
      {"the card fills while the album database's work copy is written", 2,
       [this](const std::string& camera, std::optional<task_test::AfterRemoval>*) {
         // Writes to the database work copy run out of space, so the card lists nothing new.
         faults_.Add(Fault(SysCall::kWrite, camera + "/DBFILES.tmp").Errno(ENOSPC));
       },
       1, "[Messages/Errors/NotEnoughSpaceOnCamera]",
       {"TLVK2Accessor: the export to the camera failed (0xC009): write CAM/DBFILES.tmp/"}, 0},
      {"the card cannot make the DCF folder", 1,
       [this](const std::string& camera, std::optional<task_test::AfterRemoval>*) {
         // EIO and EROFS on the same mkdir are expected to give different boxes and codes.
         faults_.Add(Fault(SysCall::kMkdir, camera + "/DCIM/").Errno(EIO));
       },
       1, "[Messages/Errors/UnkownError]",
       {"TLVK2Accessor: the export to the camera failed (0x8000): mkdir CAM/DCIM/101ZXDCF: Input/output error"}, 0},
      {"the card refuses to make the DCF folder", 1,
       [this](const std::string& camera, std::optional<task_test::AfterRemoval>*) {
         faults_.Add(Fault(SysCall::kMkdir, camera + "/DCIM/").Errno(EROFS));
       },
       1, "[Messages/Errors/CannotCreateFolderBecauseReadOnly]",
       {"TLVK2Accessor: the export to the camera failed (0x8112): mkdir CAM/DCIM/101ZXDCF: Read-only file system"}, 0},
      {"every DCF folder number is held by an entry that is no folder", 1,
       [](const std::string& camera, std::optional<task_test::AfterRemoval>*) {
         // Files named 100ABCDE to 999ABCDE take all 900 folder numbers without being folders.
         for (int number = 100; number <= 999; ++number) {
           WriteBytes(fs::path(camera) / "DCIM" / (std::to_string(number) + "ABCDE"), "not a folder");
         }
       },
       1, "[Messages/Errors/CannotExportBecauseDCFError]",
       {"TLVK2Accessor: the export to the camera failed (0xC00D): CAM/DCIM/999ZXDCF: no DCF folder number is left "
        "after it"},
       0},
      {"the card has no album database folder", 1,
       [this](const std::string&, std::optional<task_test::AfterRemoval>*) { fs::remove_all(Cam() / "DBFILES"); },
       1, "[Messages/Errors/XdbAccessError]",
       {"TLVK2Accessor: the export to the camera failed (0xC000): open CAM/DBFILES: No such file or directory"}, 0},
      {"the card's album database is not this program's", 1,
       [](const std::string& camera, std::optional<task_test::AfterRemoval>*) {
         // 400 pseudo-random bytes from a fixed seed, so every run writes the same bytes over
         // XDB.DAT.
         std::string noise(400, '\0');
         uint32_t state = 12345;
         for (char& byte : noise) {
           state = state * 1103515245u + 12345u;
           byte = static_cast<char>(state >> 16);
         }
         WriteBytes(fs::path(camera) / "DBFILES" / "XDB.DAT", noise);
       },
       1, "[Messages/Errors/XdbAccessError]",
       {"TLVK2Accessor: the export to the camera failed (0xC000): open CAM/DBFILES/XDB.DAT: does not hold the "
        "album database of this program"},
       0},
      {"a file of the card's album database is a link", 1,
       [this](const std::string& camera, std::optional<task_test::AfterRemoval>*) {
         // XDB.DAT is moved out of the card and replaced by a symbolic link to it.
         const fs::path outside = Root() / "outside-store";
         fs::create_directories(outside);
         fs::rename(fs::path(camera) / "DBFILES" / "XDB.DAT", outside / "XDB.DAT");
         fs::create_symlink(outside / "XDB.DAT", fs::path(camera) / "DBFILES" / "XDB.DAT");
       },
       1, "[Messages/Errors/CardEntryRefused] open ",
       {"TLVK2Accessor: the export to the camera failed (0xC000): open CAM/DBFILES/XDB.DAT: is a link"}, 0},
      {"the card is pulled during the commit", 2,
       [this, armAt](const std::string& camera, std::optional<task_test::AfterRemoval>*) {
         // At the first sync of the work copy the mount goes away, and every path call on the
         // camera then fails with ENOENT.
         armAt(XdbAccessor::kXdbStepSwapSyncWorkCopy, 1, [this, camera] {
           fake_->RemoveMount(camera);
           for (const SysCall call : task_test::EveryPathCall()) faults_.Add(Fault(call, camera).Errno(ENOENT));
         });
       },
       1, "[Messages/Errors/CameraDisconnected]",
       {"TLVK2Accessor: the export to the camera failed (0xC003): CAM was removed"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh card; the volume stays: the pull comes last.
    fs::remove_all(Cam() / "DCIM");
    for (const char* folder : {"DBFILES", "DBFILES.tmp", "DBFILES.bak"}) {
      fs::remove_all(Cam() / folder);
    }
    fs::remove(Cam() / "TRANS.TXT");
    fs::create_directories(Cam() / "DCIM");
    MakeDatabase(Cam() / "DBFILES");
    std::vector<HandOverContent> contents;
    for (int32_t index = 0; index < c.pictures; ++index) {
      const std::string name = "f" + std::to_string(index) + ".JPG";
      WritePicture(pc_ / "F" / name, 32, 24, "2023:03:15 12:00:00");
      contents.push_back({{pc_ / "F" / name}, kPictureType, kDay, {}});
    }
    WriteHandOver(HandOver(), contents);
    NewManager();
    // The real accessor again, so that faults hit real database files on the card.
    manager_->SetXdbAccessorFactory(XdbAccessor::CreateDeviceXdbAccessor);
    lines_->clear();
    const size_t before = ListedOnTheCard();
    std::optional<task_test::AfterRemoval> afterRemoval;
    // The optional is declared here so that an AfterRemoval armed by the case lives through the
    // run and ends right after it.
    c.arm(Cam().string(), &afterRemoval);

    // Every box gets OK, so the last box decides what is checked.
    const int status = Run(std::string(kConfirm) + "box * press ok\n");
    // Hooks, the observer and the faults are all dropped before the card is read again below.
    afterRemoval.reset();
    XdbAccessor::XdbSetStepObserver({});
    faults_.Clear();

    EXPECT_EQ(status, c.status) << Transcript();
    const std::vector<std::string> boxes = Boxes();
    ASSERT_FALSE(boxes.empty()) << Transcript();
    EXPECT_THAT(boxes.back(), HasSubstr(c.box));
    ASSERT_EQ(app_->errorLines.size(), c.lines.size()) << ::testing::PrintToString(app_->errorLines);
    for (size_t i = 0; i < c.lines.size(); ++i) {
      std::string line = c.lines[i];
      // Each CAM placeholder becomes the camera's path. Lines are matched by prefix, and the tail
      // is checked through ending, where an empty ending matches any line.
      for (size_t at = line.find("CAM"); at != std::string::npos; at = line.find("CAM", at + 1)) {
        line.replace(at, 3, Cam().string());
      }
      EXPECT_THAT(app_->errorLines[i], ::testing::StartsWith(line));
    }
    if (!app_->errorLines.empty()) {
      EXPECT_THAT(app_->errorLines.back(), ::testing::EndsWith(c.ending));
    }
    // For example, the disk-full case expects before + 2 and the link case expects before + 0.
    EXPECT_EQ(ListedOnTheCard(), before + c.recorded);
    app_.reset();
    host_.reset();
  }
}

// A leftover backup of the album database that cannot be removed, for
// what it holds or for a failing removal, is told as a warning naming it:
// the export completes with status 0, one refused for what it holds with
// no pause, and what is mounted in it stays as it was.
TEST_F(K2ExportFlow, ALeftoverThatCannotBeRemovedIsToldAsAWarning) {
  using testsupport::Fault;
  using testsupport::SysCall;
  const fs::path other = Dir("other");
  // A tmpfs gives the bind mount's source another device. The test is skipped where mounting is
  // not possible.
  testsupport::TmpfsMount tmpfs(other);
  if (!tmpfs.Mounted()) GTEST_SKIP() << tmpfs.Reason();
  WriteBytes(other / "file", "outside bytes");
  struct Case {
    const char* name;
    bool mounted;
    // How the warning goes on after the leftover's name, CAM for the
    // camera's path.
    std::string cause;
    bool paused;
  };
  // The mount-point case is refused with no pause, while the failing rmdir is retried with sleeps
  // on the clock.
  const std::vector<Case> cases = {
      {"a backup holding a mount point", true, ": unlink CAM/DBFILES.bak/bound: is a mount point (on another device)", false},
      {"a backup whose removal fails", false, ": rmdir CAM/DBFILES.bak: Input/output error", true},
  };
  task_test::QuickClock clock;
  // The quick clock stands in for the database's wait clock. The shared pointer's deleter puts the
  // previous clock back when the test body ends.
  const std::shared_ptr<XpWaitClock> previousClock(XdbAccessor::XdbSetWaitClock(&clock),
                                                   [](XpWaitClock* previous) { XdbAccessor::XdbSetWaitClock(previous); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Cam() / "DCIM");
    for (const char* folder : {"DBFILES", "DBFILES.tmp", "DBFILES.bak"}) {
      fs::remove_all(Cam() / folder);
    }
    fs::create_directories(Cam() / "DCIM");
    MakeDatabase(Cam() / "DBFILES");
    MakeDatabase(Cam() / "DBFILES.bak");
    // An empty file inside the leftover backup, either bound over from the tmpfs file or left
    // plain.
    WriteBytes(Cam() / "DBFILES.bak" / "bound", "");
    std::optional<testsupport::BindMount> bound;
    if (c.mounted) {
      bound.emplace(other / "file", Cam() / "DBFILES.bak" / "bound");
      // Skipping returns from the test at once, and the clock's deleter still runs.
      if (!bound->Mounted()) GTEST_SKIP() << bound->Reason();
    } else {
      // Only the removal of the backup folder itself fails, with EIO.
      faults_.Add(Fault(SysCall::kRmdir, (Cam() / "DBFILES.bak").string()).Errno(EIO));
    }
    WritePicture(pc_ / "F" / "f.JPG", 32, 24, "2023:03:15 12:00:00");
    WriteHandOver(HandOver(), {{{pc_ / "F" / "f.JPG"}, kPictureType, kDay, {}}});
    NewManager();
    manager_->SetXdbAccessorFactory(XdbAccessor::CreateDeviceXdbAccessor);
    lines_->clear();
    const int64_t sleepsBefore = clock.Sleeps();
    const size_t before = ListedOnTheCard();

    const int status = Run(std::string(kConfirm) + "box * press ok\n");
    faults_.Clear();

    EXPECT_EQ(status, 0) << Transcript();
    EXPECT_THAT(Boxes(), ::testing::Contains(HasSubstr("[Messages/Informations/ExportCompleted]")));
    // Built per case from the shared head and the case's cause, then made concrete with the
    // camera's path.
    std::string line = "TLVK2Accessor: warning: the leftover CAM/DBFILES.bak stays on the card" + c.cause;
    for (size_t at = line.find("CAM"); at != std::string::npos; at = line.find("CAM", at + 1)) {
      line.replace(at, 3, Cam().string());
    }
    // The warning must be the only error line, and the status is still 0 with the completed box.
    EXPECT_EQ(app_->errorLines, std::vector<std::string>{line});
    // Whether the clock slept must match the case: the failing rmdir pauses, the mount point does
    // not.
    EXPECT_EQ(clock.Sleeps() > sleepsBefore, c.paused);
    EXPECT_EQ(ListedOnTheCard(), before + 1);
    // The tmpfs file keeps its bytes, so removing the leftover did not go through the bind mount.
    EXPECT_EQ(ReadBytes(other / "file"), "outside bytes");
    // The bind mount ends before the next case removes the card's folders.
    bound.reset();
    app_.reset();
    host_.reset();
  }
}

}  // namespace
