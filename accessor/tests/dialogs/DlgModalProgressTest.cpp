/*
 * Drives DlgModalProgress through scripted UI hosts to check its texts by mode and phase, its
 * status bitmaps, its stop handling, its error boxes and the inhibitor it runs while open. The
 * fixture installs a test application, the bracketed test strings, a fixed clock and a path for
 * the inhibitor program where no file exists, and MakeDialog wires in a RecordingTask that logs
 * what the dialog asks of the task. Chain posts test steps one by one on the UI thread while Run
 * shows the dialog modally, so each step sees what the previous one posted. Every test ends the
 * dialog with the task-ended notification, after which RunModal returns kXfIdOk; tests that wait
 * on other threads put kRealClock before the host script.
 */
#include "accessor/dialogs/DlgModalProgress.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accessor/dialogs/IK2ProgressTask.h"
#include "accessor/dialogs/K2ProgressTexts.h"
#include "accessor/settings/K2ExportConfig.h"
#include "accessor/task/K2ObjectForNotification.h"
#include "framework/clock/XfClock.h"
#include "framework/notify/XfNotification.h"
#include "framework/progress/XfProgressStep.h"
#include "framework/progress/XfViewProgress.h"
#include "framework/strings/XfStringsManager.h"
#include "framework/strings/XfStringLookup.h"
#include "framework/tests/app/TestApplication.h"
#include "framework/tests/ui/UiTestSupport.h"
#include "framework/ui/host/XfUiHost.h"
#include "imaging/pixmap/XpPixmapBase.h"
#include "platform/process/XpSetThreadExecutionState.h"
#include "platform/registry/XpRegistry.h"
#include "platform/resource/XpResourceModule.h"
#include "platform/testsupport/FakeSysfs.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/text/XpStringA.h"

namespace {

namespace fs = std::filesystem;

// The progress and end codes of the single step SetPercent installs; a notification carrying
// kStepProgressCode is read as that step's progress.
constexpr uint32_t kStepProgressCode = 260;
constexpr uint32_t kStepEndCode = 263;
// The close-at-start race is tried this many times, each time with a new dialog and host.
constexpr int kRaceRuns = 100;
// Steps that wait for another thread run on the real clock.
constexpr const char* kRealClock = "option clock real\noption timeout 5000\n";

// Now returns whatever the test sets; tests step now by one before notifications that must count
// as coming later.
class FixedClock : public XfClock {
 public:
  int64_t Now() override { return now; }
  int64_t now = 1000;
};

// Records what the stop sequence asked of the task; a stop that comes after
// the progress model was finished is recorded as "Finish", "Stop".
class RecordingTask : public IK2ProgressTask {
 public:
  void Pause() override { Record("Pause"); }
  void Resume() override { Record("Resume"); }
  // Stop checks the progress model first, so the order "Finish", "Stop" shows the dialog finished
  // the model before it stopped the task.
  void Stop() override {
    if (progress != nullptr && progress->IsFinished()) Record("Finish");
    Record("Stop");
  }
  uint64_t GetExportableCount() const override { return exportable; }
  bool IsOutcomeUnknown() const override { return outcomeUnknown; }
  std::string RefusedEntry() const override { return refused; }

  // The lock guards events because the signal test reads them from a waiter thread while the UI
  // thread records.
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    events_.clear();
  }
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }

  uint64_t exportable = 0;
  bool outcomeUnknown = false;
  std::string refused;
  // Set by MakeDialog to the current dialog's model; while null, Stop records only "Stop".
  const XfViewProgress* progress = nullptr;

 private:
  void Record(const std::string& event) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(event);
  }
  mutable std::mutex lock_;
  std::vector<std::string> events_;
};

// A bottom-up bitmap file of one colour; 32 bits with alpha, or 24 bits.
std::vector<uint8_t> BitmapFile(int32_t width, int32_t height, int32_t bits, XfColour colour, uint8_t alpha) {
  // Row length is rounded up to a multiple of 4 bytes, e.g. width 3 at 24 bits gives 9 bytes
  // padded to 12; width 60 gives 180, already a multiple.
  const size_t bytesPerPixel = static_cast<size_t>(bits / 8);
  const size_t stride = (static_cast<size_t>(width) * bytesPerPixel + 3) / 4 * 4;
  const size_t offset = 54;
  std::vector<uint8_t> bytes(offset + stride * static_cast<size_t>(height));
  auto put32 = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  // A 14-byte file header and a 40-byte info header make the 54-byte offset: pixel data offset at
  // 10, info size at 14, width and height at 18 and 22, one plane at 26 and the bit count at 28.
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(10, static_cast<uint32_t>(offset));
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  bytes[26] = 1;
  bytes[28] = static_cast<uint8_t>(bits);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* pixel = bytes.data() + offset + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x, pixel += bytesPerPixel) {
      // Each pixel's first three bytes take bits 16, 8 and 0 of colour in that order; TopLeft
      // reads them back in reverse into XfRgb.
      pixel[0] = static_cast<uint8_t>(colour >> 16);
      pixel[1] = static_cast<uint8_t>(colour >> 8);
      pixel[2] = static_cast<uint8_t>(colour);
      if (bits == 32) pixel[3] = alpha;
    }
  }
  return bytes;
}

// The colour of a 24-bit pixmap's top-left pixel.
XfColour TopLeft(const XpPixmapBase& pixmap) {
  // Row 0 of plane 0 is taken as the top row of the pixmap.
  const uint8_t* pixel = pixmap.GetPlane(0)->Row(0);
  return XfRgb(pixel[2], pixel[1], pixel[0]);
}

// Differs from XfNotificationInternal only in reporting the error kind, which is what makes the
// dialog show a box and answer the sender.
class ErrorNotification : public XfNotificationInternal {
 public:
  using XfNotificationInternal::XfNotificationInternal;
  XfNotificationKind GetKind() const override { return kXfKindError; }
};

// An internal notification carrying only code, with no source, target or payload.
XpSharedPtr<XfNotification> Internal(uint32_t code) {
  return XpSharedPtr<XfNotification>(new XfNotificationInternal(
      XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), code, XpSharedPtr<XfObject>(), true, true));
}

XpSharedPtr<XfNotification> Error(uint32_t code) {
  return XpSharedPtr<XfNotification>(new ErrorNotification(
      XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), code, XpSharedPtr<XfObject>(), true, true));
}

// value is the step's progress, so with SetPercent's single step 50 shows as "50%".
XpSharedPtr<XfNotification> Progress(uint32_t code, XpSharedPtr<XfObject> payload, uint32_t value) {
  auto* notification =
      new XfNotificationProgress(XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), code, payload);
  notification->SetValue(value);
  return XpSharedPtr<XfNotification>(notification);
}

// The payload names a file that does not exist, the album and the displayed name; the dialog shows
// album and name on its item and destination lines.
XpSharedPtr<XfNotification> FileStarts(const XpString& album, const XpString& name) {
  return Progress(K2ProgressObserver::kCodeFileStarts,
                  XpSharedPtr<XfObject>(new K2ObjectForNotification(u"/absent/IMG_0010.JPG", album, name)),
                  0);
}

// Steps run one after another on the UI thread; each posts the next when it
// is done, so whatever a step posted (a refresh) runs before the next one.
// A step given a continuation decides itself when the chain goes on.
class Chain {
 public:
  using Step = std::function<void()>;
  using AsyncStep = std::function<void(std::function<void()> next)>;

  // Wraps a plain step so that next is called as soon as it returns.
  Chain& Then(Step step) {
    steps_.push_back([step](std::function<void()> next) {
      step();
      next();
    });
    return *this;
  }
  Chain& ThenAsync(AsyncStep step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  void Start(XfUiHost& host) { Post(host, 0); }

 private:
  // Each step is posted only when the previous one calls next, and posting stops past the last
  // step; this and host are captured, so both must outlive the modal run.
  void Post(XfUiHost& host, size_t index) {
    if (index >= steps_.size()) return;
    host.Post([this, &host, index] { steps_[index]([this, &host, index] { Post(host, index + 1); }); });
  }
  std::vector<AsyncStep> steps_;
};

class DlgModalProgress : public testsupport::HermeticTest {
 protected:
  void SetUp() override {
    testsupport::HermeticTest::SetUp();
    // The application first: the strings below replace its own.
    XfSetApplication(&application_);
    XpSharedPtr<XfStringsManager> manager(new XfStringsManager());
    ASSERT_EQ(manager->Load(XpStringA(KAVO_ACCESSOR_TEST_STRINGS).ToWide()), kXpOk);
    ASSERT_EQ(XfSetStringsManagers({manager}), kXpOk);
    XfSetClockForTest(&clock_);
    // No inhibitor is started unless a test asks for one.
    XpSetExecutionStateProgramForTest(XpString::FromUtf8((Root() / "absent-inhibit").string()));
  }
  void TearDown() override {
    // The dialog is destroyed first, while the clock, application and strings it used are still
    // installed.
    dialog_.reset();
    // Resets whatever execution state the dialog set, before the inhibitor program path is
    // cleared.
    XpSetThreadExecutionState(kXpEsContinuous);
    XpSetExecutionStateProgramForTest(XpString());
    XfSetClockForTest(nullptr);
    XfSetApplication(nullptr);
    EXPECT_EQ(XfSetStringsManagers({}), kXpOk);
    testsupport::HermeticTest::TearDown();
  }

  ::DlgModalProgress& MakeDialog(int32_t mode, const XpResourceModule* resources = nullptr) {
    // A new dialog replaces and destroys any earlier one; task_.progress then points at the new
    // model so RecordingTask::Stop sees whether it was finished.
    dialog_ = std::make_unique<::DlgModalProgress>(resources);
    dialog_->SetMode(mode);
    dialog_->SetTask(&task_);
    task_.progress = &dialog_->GetProgress();
    return *dialog_;
  }

  // Runs the dialog with script while chain runs on the UI thread; returns
  // the end code.
  int32_t Run(const std::string& script, Chain& chain) {
    // The script answers the dialog's boxes; the chain's first step is posted before RunModal so
    // it runs inside the modal loop, and a host failure prints the whole transcript.
    auto host = ui_test::MakeScriptedHost(script, lines_);
    chain.Start(*host);
    const int32_t code = host->RunModal(*dialog_);
    EXPECT_FALSE(host->HasFailed()) << Transcript();
    return code;
  }

  // The task's end as the progress model passes it on.
  void TaskEnds() { EXPECT_TRUE(dialog_->OnViewNotification(Internal(K2ProgressObserver::kCodeTaskEnded))); }

  void SetPercent(uint32_t percent) {
    // With one step of weight 1.0, the value sent becomes the model's whole progress, e.g.
    // SetPercent(50) shows as 50 on the bar and "50%" in the text.
    const XfProgressStep step{kStepProgressCode, kStepEndCode, 1.0};
    dialog_->GetProgress().SetSteps(&step, 1);
    dialog_->GetProgress().OnNotification(Progress(kStepProgressCode, XpSharedPtr<XfObject>(), percent));
  }

  std::string Text(int32_t id) const {
    return dialog_->Model().Text(id).ToMultiByte().ToStdString();
  }
  bool MarqueeOn() const { return dialog_->Model().Progress(::DlgModalProgress::kProgressId)->IsMarqueeOn(); }
  int32_t Bitmap() const { return dialog_->Model().Find(::DlgModalProgress::kPictureId)->BitmapId(); }

  // Every transcript line the host wrote for a message box, in the order shown.
  std::vector<std::string> Boxes() const { return ui_test::LinesStartingWith(*lines_, "box \""); }
  std::string Transcript() const {
    std::string all;
    for (const std::string& line : *lines_) all += line + "\n";
    return all;
  }

  framework_test::TestApplication application_;
  FixedClock clock_;
  RecordingTask task_;
  std::unique_ptr<::DlgModalProgress> dialog_;
  ui_test::Lines lines_ = std::make_shared<std::vector<std::string>>();
};

TEST_F(DlgModalProgress, ExportTextsFollowThePhases) {
  ::DlgModalProgress& dialog = MakeDialog(::DlgModalProgress::kModeExport);
  dialog.SetCaption(u"/media/KAVO/DCIM");
  Chain chain;
  chain
      .Then([&] {
        EXPECT_EQ(dialog.Model().Title().ToMultiByte().ToStdString(), "[UI/ExportProgress/0-0]");
        EXPECT_EQ(Text(::DlgModalProgress::kStopId), "[UI/ExportProgress/1-0]");
        EXPECT_EQ(Text(::DlgModalProgress::kNoteId), "[UI/CommonConfirm/8-1]");
        EXPECT_EQ(Text(::DlgModalProgress::kRemainingId), "[Format/Duration/Calculating]");
        EXPECT_EQ(Text(::DlgModalProgress::kItemId), "/media/KAVO/DCIM");
        EXPECT_FALSE(dialog.Model().IsVisible(::DlgModalProgress::kFinalStepId));
        // OnViewTick is the refresh; in phase 0 it clears the item, percent and remaining lines,
        // shows the waiting text and runs the marquee.
        dialog.OnViewTick();
      })
      .Then([&] {
        EXPECT_EQ(dialog.GetPhase(), 0);
        EXPECT_EQ(Bitmap(), 162);
        for (const int32_t id : {::DlgModalProgress::kItemId, ::DlgModalProgress::kPercentId,
                                 ::DlgModalProgress::kRemainingId}) {
          EXPECT_EQ(Text(id), "") << id;
        }
        EXPECT_EQ(Text(::DlgModalProgress::kDestinationId), "[UI/ExportProgress/8-0]");
        EXPECT_TRUE(MarqueeOn());
        // The model is already at 50 when the run begins, so phase 1 shows bar and percentage at
        // 50 at once and stops the marquee.
        SetPercent(50);
        dialog.OnNotification(Internal(K2ProgressObserver::kCodeRunBegins));
      })
      .Then([&] {
        EXPECT_EQ(dialog.GetPhase(), 1);
        EXPECT_FALSE(MarqueeOn());
        EXPECT_EQ(dialog.Model().Progress(::DlgModalProgress::kProgressId)->GetPos(), 50);
        EXPECT_EQ(Text(::DlgModalProgress::kPercentId), "[UI/ExportProgress/8-3] 50%");
        EXPECT_EQ(Bitmap(), 0);
        ++clock_.now;
        dialog.OnNotification(FileStarts(u"Trip", u"IMG_0010.JPG"));
      })
      .Then([&] {
        EXPECT_EQ(Text(::DlgModalProgress::kItemId), "[UI/ExportProgress/8-1] Trip");
        EXPECT_EQ(Text(::DlgModalProgress::kDestinationId), "[UI/ExportProgress/8-2] IMG_0010.JPG");
        ++clock_.now;
        // A long file name must be cut with "..." to fit kLineUnits while still showing its last
        // component in full.
        dialog.OnNotification(
            FileStarts(u"Trip", u"Holiday/Beach/Evening/Sunset/Panorama/IMG_0010_long_name.JPG"));
      })
      .Then([&] {
        const std::string shown = Text(::DlgModalProgress::kDestinationId);
        EXPECT_EQ(shown.rfind("[UI/ExportProgress/8-2] ", 0), 0u) << shown;
        EXPECT_NE(shown.find("..."), std::string::npos) << shown;
        EXPECT_LE(shown.size(), static_cast<size_t>(::DlgModalProgress::kLineUnits)) << shown;
        EXPECT_NE(shown.find("IMG_0010_long_name.JPG"), std::string::npos) << shown;
        EXPECT_FALSE(dialog.HasEnded());
        TaskEnds();
      });
  EXPECT_EQ(Run("", chain), kXfIdOk);
  // Phase 4 is where the task-ended notification leaves the dialog.
  EXPECT_EQ(dialog.GetPhase(), 4);
}

// The task ends while the bar still glides to its last position, or before
// the throttled refresh of its last progress: the bar and the percentage
// show where the task ended when the dialog goes.
TEST_F(DlgModalProgress, AtItsEndTheBarShowsWhereTheTaskEnded) {
  struct Case {
    const char* name;
    uint32_t last;
    // The last progress is refreshed (and the bar glides) before the end.
    bool refreshed;
  };
  const Case cases[] = {
      {"a completed run whose bar still glides", 100, true},
      {"a completed run whose last refresh waits", 100, false},
      {"a run that failed at 40 percent", 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::DlgModalProgress& dialog = MakeDialog(::DlgModalProgress::kModeExport);
    Chain chain;
    chain
        .Then([&] {
          SetPercent(10);
          dialog.OnNotification(Internal(K2ProgressObserver::kCodeRunBegins));
        })
        .Then([&] {
          ++clock_.now;
          SetPercent(c.last);
          // Without the tick the last SetPercent is never refreshed before TaskEnds, so the end
          // itself must bring the bar and percentage to c.last.
          if (c.refreshed) dialog.OnViewTick();
        })
        .Then([&] { TaskEnds(); });
    EXPECT_EQ(Run("", chain), kXfIdOk);
    const SfProgressCtrl* bar = dialog.Model().Progress(::DlgModalProgress::kProgressId);
    // GetDisplayedPos is where the bar is drawn, which must equal the task's last value even when
    // the bar was still gliding.
    EXPECT_EQ(bar->GetDisplayedPos(), static_cast<int32_t>(c.last));
    EXPECT_EQ(Text(::DlgModalProgress::kPercentId), "[UI/ExportProgress/8-3] " + std::to_string(c.last) + "%");
  }
}

TEST_F(DlgModalProgress, TitleStopTextAndWaitingTextByMode) {
  struct Case {
    int32_t mode;
    const char* title;
    const char* stop;
    const char* destination;  // after a phase-0 refresh
    int32_t bitmap;
  } const cases[] = {
      {::DlgModalProgress::kModeImport, "[UI/ImportProgress/0-0]", "[UI/ImportProgress/1-0]",
       "[UI/ImportProgress/8-0]", 160},
      {::DlgModalProgress::kModeExport, "[UI/ExportProgress/0-0]", "[UI/ExportProgress/1-0]",
       "[UI/ExportProgress/8-0]", 162},
      // Salvage changes no text in phase 0 and shows the thumbnail.
      {::DlgModalProgress::kModeSalvage, "[UI/SalvageProgress/0-0]", "[UI/SalvageProgress/1-0]", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ::DlgModalProgress& dialog = MakeDialog(c.mode);
    dialog.SetCaption(u"/media/KAVO");
    Chain chain;
    chain.Then([&] { dialog.OnViewTick(); }).Then([&] {
      EXPECT_EQ(dialog.Model().Title().ToMultiByte().ToStdString(), c.title);
      EXPECT_EQ(Text(::DlgModalProgress::kStopId), c.stop);
      EXPECT_EQ(Text(::DlgModalProgress::kDestinationId), c.destination);
      // Only salvage shows the caption on the item line after the phase-0 refresh.
      const bool salvage = c.mode == ::DlgModalProgress::kModeSalvage;
      EXPECT_EQ(Text(::DlgModalProgress::kItemId), salvage ? "/media/KAVO" : "");
      EXPECT_EQ(Bitmap(), c.bitmap);
      TaskEnds();
    });
    EXPECT_EQ(Run("", chain), kXfIdOk);
  }
}

TEST_F(DlgModalProgress, StatusBitmapsLieOnTheButtonFace) {
  constexpr XfColour kRed = XfRgb(200, 10, 10);
  XpResourceModule resources;
  // 160 opaque without alpha, 162 wholly transparent, 161 missing.
  resources.AddBitmap(::DlgModalProgress::kBitmapImportWaiting, BitmapFile(60, 240, 24, kRed, 0));
  resources.AddBitmap(::DlgModalProgress::kBitmapExportWaiting, BitmapFile(240, 60, 32, kRed, 0));
  ::DlgModalProgress& dialog = MakeDialog(::DlgModalProgress::kModeExport, &resources);
  XfColour face = 0;
  Chain chain;
  chain.Then([&] {
    face = XfUiHost::Instance()->Theme().GetSysColor(kXfColourButtonFace);
    const XfDialogItem& picture = *dialog.Model().Find(::DlgModalProgress::kPictureId);
    EXPECT_EQ(picture.BitmapId(), 162);
    ASSERT_TRUE(picture.Picture());
    // Fitted into the 120 x 120 area.
    EXPECT_EQ(picture.Picture()->Size(), (XfUiSize{120, 30}));
    TaskEnds();
  });
  EXPECT_EQ(Run("", chain), kXfIdOk);
  // Index 0 is the 24-bit opaque bitmap, 2 the wholly transparent 32-bit one, and 1 has no
  // resource, so it gives a null pointer.
  const XpSharedPtr<XpPixmapBase> waiting = dialog.GetStatusBitmap(0);
  const XpSharedPtr<XpPixmapBase> exporting = dialog.GetStatusBitmap(2);
  ASSERT_TRUE(waiting);
  ASSERT_TRUE(exporting);
  EXPECT_FALSE(dialog.GetStatusBitmap(1));
  // The opaque pixel keeps its red; the transparent one is laid on the button face, so its pixel
  // equals the theme's face colour read during the run.
  EXPECT_EQ(TopLeft(*waiting), kRed);
  EXPECT_EQ(TopLeft(*exporting), face);
  // The status bitmap keeps its own size; only the picture control shows it fitted.
  EXPECT_EQ(exporting->width, 240);
  EXPECT_EQ(exporting->height, 60);
}

TEST_F(DlgModalProgress, FinalStepShowsItsLineAndPicture) {
  struct Case {
    int32_t mode;
    const char* finalStep;
    int32_t bitmap;
  } const cases[] = {
      {::DlgModalProgress::kModeImport, "[UI/ImportProgress/8-5]", 161},
      {::DlgModalProgress::kModeExport, "", 0},
      {::DlgModalProgress::kModeSalvage, "[UI/SalvageProgress/8-3]", 161},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ::DlgModalProgress& dialog = MakeDialog(c.mode);
    Chain chain;
    // The removal start moves the dialog to phase 2, which hides the item and destination lines
    // and shows the final step; export has no final-step text and no picture.
    chain.Then([&] { dialog.OnNotification(Internal(K2ProgressObserver::kCodeRemovalBegins)); })
        .Then([&] {
          EXPECT_EQ(dialog.GetPhase(), 2);
          EXPECT_EQ(Text(::DlgModalProgress::kFinalStepId), c.finalStep);
          EXPECT_TRUE(dialog.Model().IsVisible(::DlgModalProgress::kFinalStepId));
          EXPECT_FALSE(dialog.Model().IsVisible(::DlgModalProgress::kItemId));
          EXPECT_FALSE(dialog.Model().IsVisible(::DlgModalProgress::kDestinationId));
          EXPECT_EQ(Bitmap(), c.bitmap);
          TaskEnds();
        });
    EXPECT_EQ(Run("", chain), kXfIdOk);
  }
}

TEST_F(DlgModalProgress, TheDestinationPathIsCompactedToTheLine) {
  struct Case {
    const char16_t* caption;
    bool whole;
  } const cases[] = {
      {u"/media/KAVO/DCIM", true},
      {u"/media/KAVO_CAMERA/DCIM/100KAVO/Holidays/Summer/Beach/Evening/Trip", false},
  };
  for (const Case& c : cases) {
    ::DlgModalProgress& dialog = MakeDialog(::DlgModalProgress::kModeExport);
    dialog.SetCaption(c.caption);
    SCOPED_TRACE(XpString(c.caption).ToMultiByte().ToStdString());
    Chain chain;
    chain.Then([&] {
      const std::string shown = Text(::DlgModalProgress::kItemId);
      if (c.whole) {
        EXPECT_EQ(shown, XpString(c.caption).ToMultiByte().ToStdString());
      } else {
        // A long caption keeps "/media/" and the last component "/Trip" and puts "..." in place of
        // the middle.
        EXPECT_EQ(shown.rfind("/media/...", 0), 0u) << shown;
        EXPECT_NE(shown.find("/Trip"), std::string::npos) << shown;
        EXPECT_LE(shown.size(), static_cast<size_t>(::DlgModalProgress::kLineUnits)) << shown;
      }
      TaskEnds();
    });
    EXPECT_EQ(Run("", chain), kXfIdOk);
  }
}

TEST_F(DlgModalProgress, StopAsksThenResumesOrStops) {
  struct Case {
    const char* answer;
    std::vector<std::string> events;
    bool stopEnabled;
  } const cases[] = {
      {"no", {"Pause", "Resume"}, true},
      {"yes", {"Pause", "Finish", "Stop"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The task and transcript are shared by both cases, so each case starts them empty.
    task_.Clear();
    lines_->clear();
    ::DlgModalProgress& dialog = MakeDialog(::DlgModalProgress::kModeExport);
    XfUiHost* running = nullptr;
    Chain chain;
    // Ctrl-C gives the cancel command, which is the stop button.
    chain.Then([&] {
           running = XfUiHost::Instance();
           running->Interrupt();
         })
        .Then([&] {
          EXPECT_EQ(task_.Events(), c.events);
          EXPECT_EQ(dialog.Model().IsEnabled(::DlgModalProgress::kStopId), c.stopEnabled);
          EXPECT_EQ(dialog.GetProgress().IsFinished(), !c.stopEnabled);
          EXPECT_FALSE(dialog.HasEnded());
          // A disabled stop button takes no second stop.
          running->Interrupt();
        })
        .Then([&] {
          // After a "no", the second interrupt asks again and records "Pause", "Resume" once more,
          // giving four events; after a "yes" the stop button is disabled, so the count stays at
          // three.
          EXPECT_EQ(task_.Events().size(), c.stopEnabled ? 4u : 3u);
          EXPECT_FALSE(dialog.HasEnded());
          TaskEnds();
        });
    // The second question, answered no, is expected only in the case where the stop button stays
    // enabled.
    const std::string script = "box \"ExportingStop\" press " + std::string(c.answer) + "\n" +
                               (c.stopEnabled ? "box \"ExportingStop\" press no\n" : "");
    EXPECT_EQ(Run(script, chain), kXfIdOk);
    const std::vector<std::string> boxes = Boxes();
    ASSERT_FALSE(boxes.empty());
    // The first box is the stop question, shown with this style.
    EXPECT_NE(boxes[0].find("\"[Messages/Confirms/ExportingStop]\" style 0x134"), std::string::npos)
        << boxes[0];
  }
}

// A stop requested from outside the program (SIGTERM: `timeout`, a service
// manager, a shutdown) stops the task as the stop question's Yes does, in
// every mode, without asking: nobody may be there to answer.
TEST_F(DlgModalProgress, AStopRequestedFromOutsideStopsWithoutAsking) {
  for (const int32_t mode :
       {::DlgModalProgress::kModeExport, ::DlgModalProgress::kModeImport, ::DlgModalProgress::kModeSalvage}) {
    SCOPED_TRACE(mode);
    task_.Clear();
    lines_->clear();
    ::DlgModalProgress& dialog = MakeDialog(mode);
    Chain chain;
    // RequestStop is the host's path for an outside stop; it must record the same events as
    // answering yes, disable the stop button and show no box.
    chain.Then([&] { XfUiHost::Instance()->RequestStop(); })
        .Then([&] {
          EXPECT_EQ(task_.Events(), (std::vector<std::string>{"Pause", "Finish", "Stop"}));
          EXPECT_FALSE(dialog.Model().IsEnabled(::DlgModalProgress::kStopId));
          TaskEnds();
        });
    EXPECT_EQ(Run("", chain), kXfIdOk);
    EXPECT_TRUE(Boxes().empty()) << Transcript();
  }
}

// The signal itself, caught in a child process of its own: SIGTERM stops the
// task without a question, where SIGINT asks.
TEST_F(DlgModalProgress, SigtermStopsTheTaskWithoutAQuestion) {
  struct Case {
    int signal;
    const char* script;
    std::vector<std::string> events;
    size_t boxes;
  } const cases[] = {
      {SIGTERM, "", {"Pause", "Finish", "Stop"}, 0},
      {SIGINT, "box \"ExportingStop\" press yes\n", {"Pause", "Finish", "Stop"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    task_.Clear();
    lines_->clear();
    ::DlgModalProgress& dialog = MakeDialog(::DlgModalProgress::kModeExport);
    // The host catches both signals while it lives, so they stay in this
    // process.
    auto host = ui_test::MakeScriptedHost(std::string(kRealClock) + c.script, lines_, true);
    std::thread waiter;
    Chain chain;
    // The signal goes to this process, where the host's catcher takes it instead of the default
    // action.
    chain.Then([&] { ::kill(::getpid(), c.signal); })
        .ThenAsync([&](std::function<void()> next) {
          // The signal reaches the UI thread through the catcher's thread.
          waiter = std::thread([&, next] {
            // Polls for up to 500 tries of 10 ms, about five seconds, until the events reach the
            // expected count, then posts next back to the UI thread; the thread is joined after
            // RunModal returns.
            for (int i = 0; i < 500 && task_.Events().size() < c.events.size(); ++i) {
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            XfUiHost::Instance()->Post(next);
          });
        })
        .Then([&] {
          EXPECT_EQ(task_.Events(), c.events);
          TaskEnds();
        });
    chain.Start(*host);
    EXPECT_EQ(host->RunModal(dialog), kXfIdOk);
    if (waiter.joinable()) waiter.join();
    EXPECT_FALSE(host->HasFailed());
    // SIGINT shows the one stop question the script answers yes, SIGTERM none.
    EXPECT_EQ(Boxes().size(), c.boxes);
  }
}

// What the task knows of its failure chooses the box, whatever its code
// says failed: a last change that may or may not be on the card has a box
// of its own, before all; an entry of the card the task refused is shown
// with why, as its failure line names it.
TEST_F(DlgModalProgress, WhatTheTaskKnowsOfItsFailureChoosesTheBox) {
  struct Case {
    bool outcomeUnknown;
    const char* refused;
    uint32_t code;
    const char* box;
  } const cases[] = {
      {true, "", 0xC001, "\"[Messages/Warnings/ChangeMayNotBeOnCamera]\" style 0x30 "},
      {false, "open /media/me/CAM/DCIM: is a link", 0x8112,
       "\"[Messages/Errors/CardEntryRefused] open /media/me/CAM/DCIM: is a link\" style 0x30 "},
      {true, "open /media/me/CAM/DCIM: is a link", 0x8112,
       "\"[Messages/Warnings/ChangeMayNotBeOnCamera]\" style 0x30 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    ::DlgModalProgress& dialog = MakeDialog(::DlgModalProgress::kModeExport);
    task_.outcomeUnknown = c.outcomeUnknown;
    task_.refused = c.refused;
    lines_->clear();
    Chain chain;
    std::thread sender;
    chain.ThenAsync([&](std::function<void()> next) {
      // The error is sent from another thread because the dialog shows its box while the sender
      // waits; the test expects WaitForResult(0) to succeed once OnNotification returns.
      sender = std::thread([&, next] {
        XpSharedPtr<XfNotification> error = Error(c.code);
        dialog.OnNotification(error);
        EXPECT_EQ(error->WaitForResult(0), kXpOk);
        XfUiHost::Instance()->Post(next);
      });
    });
    chain.Then([&] { TaskEnds(); });
    EXPECT_EQ(Run(std::string(kRealClock) + "box * press ok\n", chain), kXfIdOk);
    sender.join();
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(c.box), std::string::npos) << boxes[0];
  }
}

TEST_F(DlgModalProgress, ErrorsShowTheirMessageThenAnswerTheSender) {
  struct Case {
    uint32_t code;
    const char* text;
    const char* style;
  } const cases[] = {
      {0x8112, "[Messages/Errors/CannotCreateFolderBecauseReadOnly]", "0x30"},
      {0x8113, "[Messages/Errors/CannotCopyBecauseDiskFull]", "0x30"},
      {0xC000, "[Messages/Errors/XdbAccessError]", "0x30"},
      {0xC001, "[Messages/Errors/XdbCopyError]", "0x30"},
      {0xC002, "[Messages/Errors/ProcessingWasDiscontinuedByTheReadingAttribute]", "0x30"},
      {0xC003, "[Messages/Errors/CameraDisconnected]", "0x10"},
      {0xC004, "[Messages/Errors/NotEnoughSpaceOnCamera]", "0x30"},
      {0xC005, "[Messages/Errors/UnableToStartOperationBecauseOfTemporaryFolderWasNotFound]", "0x30"},
      {0xC006, "[Messages/Warnings/NoNewImages]", "0x40"},
      {0xC007, "[Messages/Errors/DiskFull]", "0x30"},
      {0xC008, "[Messages/Errors/UnkownError]", "0x30"},
      {0xC009, "[Messages/Errors/NotEnoughSpaceOnCamera]", "0x30"},
      {0xC00A, "[Messages/Errors/UnkownError]", "0x30"},
      {0xC00B, "[Messages/Errors/UnableToStartOperationBecauseOfTemporaryFolderWasNotFound]", "0x30"},
      {0xC00C, "[Messages/Errors/UnkownError]", "0x30"},
      {0xC00D, "[Messages/Errors/CannotExportBecauseDCFError]", "0x30"},
      {0xC00F, "[Messages/Errors/DiskFull]", "0x30"},
  };
  ::DlgModalProgress& dialog = MakeDialog(::DlgModalProgress::kModeExport);
  // One "press ok" line per case; the boxes come in table order, so the transcript lines match
  // cases by index.
  std::string script = kRealClock;
  Chain chain;
  std::vector<XpSharedPtr<XfNotification>> sent;
  std::thread sender;
  for (const Case& c : cases) {
    script += "box * press ok\n";
    // The box is shown from a dispatch thread, which goes on once answered.
    chain.ThenAsync([&, code = c.code](std::function<void()> next) {
      // Each async step joins the previous sender before starting the next, so only one sender
      // runs at a time; the last is joined after Run.
      if (sender.joinable()) sender.join();
      sender = std::thread([&, code, next] {
        XpSharedPtr<XfNotification> error = Error(code);
        dialog.OnNotification(error);
        EXPECT_EQ(error->WaitForResult(0), kXpOk);
        // Pressing ok must hand the sender a result of 1.
        EXPECT_EQ(error->GetResult(), 1u);
        XfUiHost::Instance()->Post(next);
      });
    });
  }
  chain.Then([&] { TaskEnds(); });
  EXPECT_EQ(Run(script, chain), kXfIdOk);
  if (sender.joinable()) sender.join();
  const std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), std::size(cases));
  for (size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(cases[i].code);
    EXPECT_NE(boxes[i].find(std::string("\"") + cases[i].text + "\" style " + cases[i].style + " "),
              std::string::npos)
        << boxes[i];
  }
}

TEST_F(DlgModalProgress, FreeSpaceDetailNamesTheRootTitleAndTheSpaceNeeded) {
  XpRegistry key;
  // The export configuration is opened under this version key, so the version value is written
  // first.
  ASSERT_EQ(key.Open(K2ExportConfig::kVersionKeyPath, XpRegistry::kRootLocalMachine,
                     XpRegistry::kAccessWrite),
            kXpOk);
  ASSERT_EQ(key.SetString(K2ExportConfig::kVersionValue, u"1.0"), kXpOk);
  // A fake non-removable ext4 volume whose mount point holds the temporary folder, so the box
  // names that mount point as the root.
  testsupport::FakeSysfs fake(Root() / "sysroot");
  testsupport::FakeVolume disk;
  disk.mountPoint = Dir("disk").string();
  disk.fileSystemType = "ext4";
  disk.removable = false;
  disk.bus = testsupport::FakeBus::kVirtio;
  fake.AddVolume(disk);
  const fs::path temp = Dir("disk/work/temp");
  struct Case {
    uint32_t imageFileSize;
    const char* needed;
  } const cases[] = {{0, "700 KB"}, {1, "3.41 MB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.imageFileSize);
    K2ExportConfig config;
    config.SetTempDir(XpString::FromUtf8(temp.string()));
    config.SetImageFileSize(c.imageFileSize);
    ASSERT_EQ(config.Save(), kXpOk);
    lines_->clear();
    // The count of seven exportable files is what the dialog reads through GetExportableCount when
    // it works out the space needed; the cases expect "700 KB" for an image size setting of 0 and
    // "3.41 MB" for 1.
    task_.exportable = 7;
    ::DlgModalProgress& dialog = MakeDialog(::DlgModalProgress::kModeExport);
    std::thread sender;
    Chain chain;
    chain
        .ThenAsync([&](std::function<void()> next) {
          sender = std::thread([&, next] {
            XpSharedPtr<XfNotification> error = Error(kK2ErrorFreeSpaceDetail);
            dialog.OnNotification(error);
            EXPECT_EQ(error->GetResult(), 1u);
            XfUiHost::Instance()->Post(next);
          });
        })
        .Then([&] { TaskEnds(); });
    EXPECT_EQ(Run(std::string(kRealClock) + "box * press ok\n", chain), kXfIdOk);
    sender.join();
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The mount point, with or without its trailing '/'.
    const std::string start =
        "\"[Messages/Errors/AbortOperationBecauseOfFreeSpaceSizeDetail] " + disk.mountPoint;
    const std::string end = " [UI/ExportProgress/0-0] " + std::string(c.needed) + "\" style 0x30";
    const size_t at = boxes[0].find(start);
    ASSERT_NE(at, std::string::npos) << boxes[0];
    const std::string rest = boxes[0].substr(at + start.size());
    // The mount point may be shown with or without a trailing '/', so either form before the title
    // and size passes.
    EXPECT_TRUE(rest.rfind(end, 0) == 0 || rest.rfind("/" + end, 0) == 0) << boxes[0];
  }
}

TEST_F(DlgModalProgress, ACloseBeforeTheDialogRunsEndsItAtOnce) {
  ::DlgModalProgress& dialog = MakeDialog(::DlgModalProgress::kModeExport);
  // The end arrives before RunModal, so the dialog is already in phase 4 and the empty chain's run
  // returns at once.
  TaskEnds();
  EXPECT_EQ(dialog.GetPhase(), 4);
  Chain chain;
  EXPECT_EQ(Run("", chain), kXfIdOk);
}

TEST_F(DlgModalProgress, ACloseRacingTheStartIsNeverLost) {
  for (int run = 0; run < kRaceRuns; ++run) {
    SCOPED_TRACE(run);
    ::DlgModalProgress& dialog = MakeDialog(::DlgModalProgress::kModeExport);
    auto host = ui_test::MakeScriptedHost(kRealClock, lines_);
    // The end comes from another thread while RunModal starts; every one of the runs must still
    // return kXfIdOk with no host failure.
    std::thread closer([&] { dialog.OnViewNotification(Internal(K2ProgressObserver::kCodeTaskEnded)); });
    const int32_t code = host->RunModal(dialog);
    closer.join();
    ASSERT_EQ(code, kXfIdOk) << Transcript();
    ASSERT_FALSE(host->HasFailed());
  }
}

TEST_F(DlgModalProgress, KeepsTheComputerAwakeWhileOpen) {
  const fs::path program = Dir("bin") / "inhibit";
  std::ofstream(program) << "#!/bin/sh\nexec cat > /dev/null\n";
  fs::permissions(program, fs::perms::owner_all);
  XpSetExecutionStateProgramForTest(XpString::FromUtf8(program.string()));
  MakeDialog(::DlgModalProgress::kModeExport);
  pid_t holder = 0;
  Chain chain;
  chain.Then([&] {
    // Read while the dialog is open, so a non-zero pid shows an inhibitor was started.
    holder = XpExecutionStateHolderPid();
    TaskEnds();
  });
  EXPECT_EQ(Run("", chain), kXfIdOk);
  EXPECT_NE(holder, 0);
  // After the dialog closes no holder remains and the execution state is continuous again.
  EXPECT_EQ(XpExecutionStateHolderPid(), 0);
  EXPECT_EQ(XpSetThreadExecutionState(kXpEsContinuous), kXpEsContinuous);
  // The child ends once its input is closed, and is reaped.
  const fs::path proc = "/proc/" + std::to_string(holder);
  // Polls for up to ten seconds until the child's /proc entry is gone, which happens only once it
  // has ended and been reaped.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fs::exists(proc) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(fs::exists(proc));
}

}  // namespace
