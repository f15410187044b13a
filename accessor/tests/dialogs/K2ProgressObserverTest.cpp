/*
 * Tests K2ProgressObserver from the window side. RecordingObserver subclasses it, logs each window
 * call as a string under a mutex, and lets tests count those events or wait up to kPatience for
 * them. Notifications are built directly by Internal, Progress and FileStarts, then either handed
 * to OnNotification or OnViewNotification or posted through the application's notification
 * manager. SetUp installs a FixedClock, so refresh throttling moves only when a test advances it.
 * Thumbnail tests write JPEGs under the hermetic root and make them the current file for a
 * background worker; FakeMovieReader and its Gate let a test hold a movie decode and see which
 * paths were read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accessor/dialogs/K2ProgressObserver.h"
#include "accessor/task/K2ObjectForNotification.h"
#include "framework/clock/XfClock.h"
#include "framework/notify/XfData.h"
#include "framework/notify/XfNotification.h"
#include "framework/notify/XfNotificationManager.h"
#include "framework/progress/XfViewProgress.h"
#include "framework/tests/app/TestApplication.h"
#include "imaging/io/XpImageIo.h"
#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/pixmap/XpPixmapAllocationHook.h"
#include "imaging/pixmap/XpPixmapTypes.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "platform/memory/XpMemoryFile.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/text/XpStringA.h"

namespace {

// Upper bound for every wait on the worker or on posted notifications, so a stall fails an
// assertion instead of hanging the run.
constexpr auto kPatience = std::chrono::seconds(5);
// Codes of the single progress step that SetPercent installs; 260 also serves
// FileStartsSetsTheTextsAndAnswers as a progress code that is left unanswered.
constexpr uint32_t kStepProgressCode = 260;
constexpr uint32_t kStepEndCode = 263;

// Time moves only when a test adds to now, starting from 1000, so throttle checks do not depend on
// real time.
class FixedClock : public XfClock {
 public:
  int64_t Now() override { return now; }
  int64_t now = 1000;
};

// The caller owns the result; a failed Allocate is reported through EXPECT_EQ, but the pixmap is
// still returned.
XpPixmapBase* NewPixmap(int32_t width, int32_t height) {
  auto* pixmap = new XpPixmapBGR24NoHandle();
  EXPECT_EQ(pixmap->Allocate(width, height), kXpOk);
  return pixmap;
}

// A movie reader whose reads may be held until the test opens its gate.
class FakeMovieReader : public XpImageIo {
 public:
  // Shared by the test and every reader the factory makes, all fields guarded by lock: while open
  // is false reads block, reading counts reads entered, and paths lists each requested path in
  // order, including reads still held.
  struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = true;
    int reading = 0;
    std::vector<std::string> paths;
  };
  explicit FakeMovieReader(Gate& gate) : gate_(gate) {}

  // The path is recorded, reading bumped and waiters woken before blocking, so a test can see the
  // worker has entered a read while the gate is still closed; once open, each read returns a fresh
  // 64x48 pixmap.
  XpPixmapBase* ReadOrientedPixmapFromPath(const XpString& path) override {
    std::unique_lock<std::mutex> hold(gate_.lock);
    gate_.paths.push_back(path.ToMultiByte().ToStdString());
    ++gate_.reading;
    gate_.changed.notify_all();
    gate_.changed.wait(hold, [this] { return gate_.open; });
    return NewPixmap(64, 48);
  }
  // Reading from an open file yields no pixmap.
  XpPixmapBase* ReadOrientedPixmap(XpAbstractFile&, int64_t) override { return nullptr; }

 private:
  Gate& gate_;
};

// The window side, recording what the observer asked of it.
class RecordingObserver : public K2ProgressObserver {
 public:
  // Without a quick idle sleep the worker waits as the program's does; a
  // window that shows no thumbnails gets none made.
  explicit RecordingObserver(FakeMovieReader::Gate* gate = nullptr, bool quickIdleSleep = true,
                             bool showsThumbnails = true)
      : showsThumbnails_(showsThumbnails) {
    // The replacement sleeps 1 ms whatever value it is given, so the worker notices a new file
    // almost at once.
    if (quickIdleSleep) {
      SetIdleSleep([](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    }
    if (gate != nullptr) {
      // Each factory call makes a new reader bound to the same gate, so reads of different files
      // all land in one record.
      SetMovieReaderFactory(
          [gate] { return XpSharedPtr<XpImageIo>(new FakeMovieReader(*gate)); });
    }
    // Observing starts only after both hooks are in place.
    StartObserving();
  }
  ~RecordingObserver() override { StopObserving(); }

  int Count(const std::string& event) const {
    std::lock_guard<std::mutex> hold(lock_);
    int count = 0;
    for (const std::string& seen : events_) {
      count += seen == event ? 1 : 0;
    }
    return count;
  }
  // The count is redone under the lock on every wake; this returns true once at least count
  // matching events exist and false after kPatience, so extra later events never fail a wait.
  bool WaitFor(const std::string& event, int count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kPatience, [&] {
      int seen = 0;
      for (const std::string& e : events_) {
        seen += e == event ? 1 : 0;
      }
      return seen >= count;
    });
  }

 protected:
  // Every override only records an event; ShowError puts the code in decimal into the string, so
  // 0xC003 is recorded as "error 49155".
  void RequestRefresh() override { Record("refresh"); }
  void CloseView() override { Record("close"); }
  // Fixed 120x120 area that thumbnail sizes are checked against.
  XpSize GetThumbnailArea() override { return XpSize(120, 120); }
  void InvalidateThumbnail() override { Record("invalidate"); }
  bool ShowsThumbnails() override { return showsThumbnails_; }
  void ShowError(uint32_t code) override { Record("error " + std::to_string(code)); }
  void EnterPhase1() override { Record("phase 1"); }
  void EnterPhase2() override { Record("phase 2"); }
  void EnterPhase3() override { Record("phase 3"); }

 private:
  // The event is pushed under the lock and waiters are notified after it is released.
  void Record(const std::string& event) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      events_.push_back(event);
    }
    changed_.notify_all();
  }

  const bool showsThumbnails_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// A plain JPEG whose frame header declares width x height over the few
// pixels it holds: the decoder sizes its output from the header and ends
// the missing rows itself.
std::vector<uint8_t> JpegDeclaring(uint16_t width, uint16_t height) {
  // A 16x16 picture is encoded plainly, then the first FF C0 marker's height and width are
  // overwritten big-endian: 20000 is 0x4E20, written as 0x4E then 0x20.
  auto pixmap = std::make_unique<XpPixmapBGR24NoHandle>();
  EXPECT_EQ(pixmap->Allocate(16, 16), kXpOk);
  XpMemoryFile stream;
  EXPECT_EQ(stream.Open(kXpOpenReadWrite), kXpOk);
  XpImageIoJpeg writer(XpImageIoJpeg::kDefaultQuality, u"Kavo progress test");
  EXPECT_EQ(writer.EncodePlain(pixmap.get(), stream, XpImageIoJpeg::kDefaultQuality), kXpOk);
  const auto* data = static_cast<const uint8_t*>(stream.GetBuffer());
  std::vector<uint8_t> bytes(data, data + stream.GetDataSize());
  // After FF C0: length (2), precision (1), height (2), width (2).
  for (size_t i = 0; i + 8 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      bytes[i + 5] = static_cast<uint8_t>(height >> 8);
      bytes[i + 6] = static_cast<uint8_t>(height);
      bytes[i + 7] = static_cast<uint8_t>(width >> 8);
      bytes[i + 8] = static_cast<uint8_t>(width);
      return bytes;
    }
  }
  // Without a frame header the bytes come back unpatched and the test is marked failed.
  ADD_FAILURE() << "no SOF0 in the plain JPEG";
  return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // Opened in binary mode so the bytes land unchanged, replacing any earlier file at path.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The block a BGR picture of width x height takes.
size_t BgrBlockBytes(int32_t width, int32_t height) {
  // The size is taken from a real allocation's blockSize rather than width * height * 3, so it
  // matches the block the allocation counter records.
  XpPixmapBGR24NoHandle probe;
  EXPECT_EQ(probe.Allocate(width, height), kXpOk);
  return probe.blockSize;
}

// Waits until the worker has done with the current file.
bool WaitUntilTaken(const K2ProgressObserver& observer) {
  // The worker clearing the current file is the sign it has taken it; this polls every millisecond
  // and gives up after kPatience.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!observer.GetCurrentFile().IsEmpty()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Carries no objects, only the code, with both trailing flags set.
XpSharedPtr<XfNotification> Internal(uint32_t code) {
  return XpSharedPtr<XfNotification>(new XfNotificationInternal(
      XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), code, XpSharedPtr<XfObject>(), true,
      true));
}

// value carries the percent for step codes and defaults to 0.
XpSharedPtr<XfNotification> Progress(uint32_t code, XpSharedPtr<XfObject> payload,
                                     uint32_t value = 0) {
  auto* notification = new XfNotificationProgress(XpSharedPtr<XfObject>(),
                                                  XpSharedPtr<XfObject>(), code, payload);
  notification->SetValue(value);
  return XpSharedPtr<XfNotification>(notification);
}

// Payload naming the picture path, with "Trip" and "IMG_0010.JPG" as the texts the observer is
// expected to show.
XpSharedPtr<XfObject> FileStarts(const std::string& picture) {
  return XpSharedPtr<XfObject>(
      new K2ObjectForNotification(XpString::FromUtf8(picture), u"Trip", u"IMG_0010.JPG"));
}

class K2ProgressObserver : public testsupport::HermeticTest {
 protected:
  // The application and clock are installed before any observer is built; TearDown removes them in
  // reverse order.
  void SetUp() override {
    testsupport::HermeticTest::SetUp();
    XfSetApplication(&application_);
    XfSetClockForTest(&clock_);
  }
  void TearDown() override {
    XfSetClockForTest(nullptr);
    XfSetApplication(nullptr);
    testsupport::HermeticTest::TearDown();
  }

  // Moves the observer's model to percent through its one step.
  static void SetPercent(RecordingObserver& observer, uint32_t percent) {
    // One step weighted 1.0 spans codes 260 to 263, so a 260 notification whose value is percent
    // sets the model to that percent.
    const XfProgressStep step{kStepProgressCode, kStepEndCode, 1.0};
    observer.GetProgress().SetSteps(&step, 1);
    observer.GetProgress().OnNotification(
        Progress(kStepProgressCode, XpSharedPtr<XfObject>(), percent));
  }

  // Only width * 3 bytes of each row are filled with 0x80, leaving any row padding untouched; a
  // failed ASSERT leaves only this helper.
  void WriteJpeg(const std::filesystem::path& path, int32_t width, int32_t height) {
    XpPixmapBGR24NoHandle pixmap;
    ASSERT_EQ(pixmap.Allocate(width, height), kXpOk);
    const XpPlaneBase& plane = *pixmap.GetPlane(0);
    for (int32_t y = 0; y < height; ++y) {
      std::memset(plane.Row(y), 0x80, static_cast<size_t>(width) * 3);
    }
    XpImageIoJpeg writer(XpImageIoJpeg::kDefaultQuality, u"Kavo progress test");
    ASSERT_EQ(
        writer.WriteToPath(&pixmap, XpSharedPtr<XpTiffTagManager>(),
                           XpString::FromUtf8(path.string()), nullptr, XpRect(), false, false),
        kXpOk);
  }

  framework_test::TestApplication application_;
  FixedClock clock_;
};

TEST_F(K2ProgressObserver, InternalCodesMoveThePhasesAndSetTheFlags) {
  // An answered code must carry result 1; a null event means no window call and no refresh. Only
  // 256 keeps read-only, only 257 marks an import failure and only 262 marks skipped files; 999
  // and 20028 go unanswered here.
  struct Case {
    uint32_t code;
    const char* event;  // null: no window call
    bool answered;
  };
  const Case cases[] = {
      {256, nullptr, true}, {257, nullptr, true},  {258, "phase 1", true},
      {3, "phase 2", true}, {259, "phase 3", true}, {262, nullptr, true},
      {999, nullptr, false}, {20028, nullptr, false},
  };
  for (const Case& c : cases) {
    // A fresh observer per case keeps flags and counts from leaking between codes.
    RecordingObserver observer;
    const XpSharedPtr<XfNotification> notification = Internal(c.code);
    observer.OnNotification(notification);
    EXPECT_EQ(notification->IsAnswered(), c.answered) << c.code;
    if (c.answered) {
      EXPECT_EQ(notification->GetResult(), 1u) << c.code;
    }
    if (c.event != nullptr) {
      EXPECT_EQ(observer.Count(c.event), 1) << c.code;
      EXPECT_GE(observer.Count("refresh"), 1) << c.code;
    } else {
      EXPECT_EQ(observer.Count("refresh"), 0) << c.code;
    }
    EXPECT_EQ(observer.IsReadOnlyKept(), c.code == 256) << c.code;
    EXPECT_EQ(observer.IsImportItemFailed(), c.code == 257) << c.code;
    EXPECT_EQ(observer.HasSkippedFiles(), c.code == 262) << c.code;
  }
}

TEST_F(K2ProgressObserver, ThrottlesRefreshesBelowOneHundredPercent) {
  struct Case {
    uint32_t percent;
    int refreshes;
  };
  // Below 100% ten ticks at one clock value give one refresh, while at 100% every tick refreshes;
  // one more clock unit then lets one further tick refresh in every case.
  const Case cases[] = {{50, 1}, {99, 1}, {100, 10}};
  for (const Case& c : cases) {
    RecordingObserver observer;
    SetPercent(observer, c.percent);
    // Ticks start five units after the percent was set, and refreshes caused by setting it are
    // excluded through before.
    clock_.now += 5;
    const int before = observer.Count("refresh");
    for (int tick = 0; tick < 10; ++tick) {
      observer.OnViewTick();
    }
    EXPECT_EQ(observer.Count("refresh") - before, c.refreshes) << c.percent;
    clock_.now += 1;
    observer.OnViewTick();
    EXPECT_EQ(observer.Count("refresh") - before, c.refreshes + 1) << c.percent;
  }
}

TEST_F(K2ProgressObserver, FileStartsSetsTheTextsAndAnswers) {
  RecordingObserver observer;
  // An empty picture path still counts as a file start: it is answered with 1, sets both texts and
  // asks for one refresh.
  const XpSharedPtr<XfNotification> starts = Progress(255, FileStarts(""));
  observer.OnNotification(starts);
  EXPECT_EQ(starts->GetResult(), 1u);
  EXPECT_TRUE(observer.GetSourceText().View() == u"Trip");
  EXPECT_TRUE(observer.GetDestinationText().View() == u"IMG_0010.JPG");
  EXPECT_EQ(observer.Count("refresh"), 1);

  // A 255 without the file payload and other progress codes are left alone.
  const XpSharedPtr<XfNotification> wrongPayload =
      Progress(255, XpSharedPtr<XfObject>(new XfData<int32_t>(5)));
  const XpSharedPtr<XfNotification> otherCode = Progress(260, FileStarts(""));
  observer.OnNotification(wrongPayload);
  observer.OnNotification(otherCode);
  EXPECT_FALSE(wrongPayload->IsAnswered());
  EXPECT_FALSE(otherCode->IsAnswered());
  // The source text stays "Trip", showing that neither ignored notification touched the texts.
  EXPECT_TRUE(observer.GetSourceText().View() == u"Trip");
}

TEST_F(K2ProgressObserver, ErrorsAreShownThenAnsweredThroughTheManager) {
  RecordingObserver observer;
  const XpSharedPtr<XfNotification> error(
      new XfNotificationInternal(XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), 0xC003,
                                 XpSharedPtr<XfObject>(), true, true));
  // An internal notification with an error code is not an error.
  observer.OnNotification(error);
  EXPECT_FALSE(error->IsAnswered());

  // Only the kind differs, which is what turns the same code into an error the observer shows.
  class ErrorNotification : public XfNotificationInternal {
   public:
    using XfNotificationInternal::XfNotificationInternal;
    XfNotificationKind GetKind() const override { return kXfKindError; }
  };
  const XpSharedPtr<XfNotification> real(
      new ErrorNotification(XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), 0xC003,
                            XpSharedPtr<XfObject>(), true, true));
  // Through the manager the error is shown once, then answered with 1, which WaitForResult sees
  // within five seconds.
  application_.GetNotificationManager().Post(real);
  ASSERT_EQ(real->WaitForResult(5), kXpOk);
  EXPECT_EQ(real->GetResult(), 1u);
  EXPECT_EQ(observer.Count("error " + std::to_string(0xC003)), 1);
}

TEST_F(K2ProgressObserver, TheModelsTaskEndedClosesTheView) {
  RecordingObserver observer;
  // Only 20028 is taken as the view's own notification: it returns true and closes the view, while
  // 20027 returns false and leaves it open.
  EXPECT_FALSE(observer.OnViewNotification(Internal(20027)));
  EXPECT_EQ(observer.Count("close"), 0);
  EXPECT_TRUE(observer.OnViewNotification(Internal(20028)));
  EXPECT_EQ(observer.Count("close"), 1);

  // Posted to the manager, the model hands it on.
  application_.GetNotificationManager().Post(Internal(20028));
  // The second close shows that a 20028 posted to the manager reaches the view through the model.
  EXPECT_TRUE(observer.WaitFor("close", 2));
}

TEST_F(K2ProgressObserver, ThumbnailIsFittedIntoTheArea) {
  const std::filesystem::path jpeg = Root() / "IMG_0001.JPG";
  WriteJpeg(jpeg, 400, 300);
  RecordingObserver observer;
  observer.SetCurrentFile(XpString::FromUtf8(jpeg.string()));
  ASSERT_TRUE(observer.WaitFor("invalidate", 1));
  const XpSharedPtr<XpPixmapBase> thumbnail = observer.GetThumbnail();
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->GetPlane(0)->width, 120);
  // A 400x300 picture fitted into 120x120 keeps its 4:3 shape: 400 scales to 120 and 300 to 90.
  EXPECT_EQ(thumbnail->GetPlane(0)->height, 90);
  EXPECT_EQ(observer.GetThumbnailResult(), kXpOk);
}

TEST_F(K2ProgressObserver, TheThumbnailOfAHugePictureComesFromAScaledDecode) {
  const std::filesystem::path jpeg = Root() / "IMG_0002.JPG";
  // A decode holds no more than the stream's data pays for: data behind the
  // small stream's own, before its end marker, pays for the frame, as a
  // real picture of this size has it.
  constexpr size_t kEndMarker = 2;
  constexpr uint8_t kData = 0x01;
  std::vector<uint8_t> bytes = JpegDeclaring(20000, 20000);
  // 5 MiB / 4 is 1,310,720 bytes of 0x01 placed before the end marker.
  bytes.insert(bytes.end() - kEndMarker, (size_t{5} << 20) / 4, kData);
  WriteFile(jpeg, bytes);
  // 20000 / 8: the largest DCT scale that still covers 120 x 120.
  const size_t scaledDecode = BgrBlockBytes(2500, 2500);
  // The counter exists before the observer, so every allocation the worker makes is counted.
  XpScopedPixmapAllocationCount count;
  RecordingObserver observer;
  observer.SetCurrentFile(XpString::FromUtf8(jpeg.string()));
  ASSERT_TRUE(observer.WaitFor("invalidate", 1));
  const XpSharedPtr<XpPixmapBase> thumbnail = observer.GetThumbnail();
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->GetPlane(0)->width, 120);
  EXPECT_EQ(thumbnail->GetPlane(0)->height, 120);
  // The largest block equals that of a 2500x2500 decode, so no full 20000x20000 pixmap was
  // allocated; the square picture then fits to 120x120.
  EXPECT_EQ(count.LargestBytes(), scaledDecode);
}

TEST_F(K2ProgressObserver, AWindowWithoutThumbnailsGetsNoneMade) {
  const std::filesystem::path jpeg = Root() / "IMG_0003.JPG";
  WriteJpeg(jpeg, 400, 300);
  FakeMovieReader::Gate gate;
  XpScopedPixmapAllocationCount count;
  // No quick-sleep change, but thumbnails are off: neither the JPEG nor the movie may be decoded,
  // allocated or passed to the reader.
  RecordingObserver observer(&gate, true, false);
  for (const XpString& file : {XpString::FromUtf8(jpeg.string()), XpString(u"/cam/MVI_0002.MPG")}) {
    observer.SetCurrentFile(file);
    // Each file is waited for in turn, so the checks below cover both files having been taken.
    ASSERT_TRUE(WaitUntilTaken(observer));
  }
  EXPECT_FALSE(observer.GetThumbnail());
  EXPECT_EQ(observer.Count("invalidate"), 0);
  EXPECT_EQ(count.Count(), 0);
  std::lock_guard<std::mutex> hold(gate.lock);
  EXPECT_TRUE(gate.paths.empty());
}

TEST_F(K2ProgressObserver, MoviesGoToTheMovieReader) {
  FakeMovieReader::Gate gate;
  RecordingObserver observer(&gate);
  // A movie path goes to the reader's path read, and its 64x48 pixmap leads to one invalidate.
  observer.SetCurrentFile(u"/cam/MVI_0001.MPG");
  ASSERT_TRUE(observer.WaitFor("invalidate", 1));
  std::lock_guard<std::mutex> hold(gate.lock);
  ASSERT_EQ(gate.paths.size(), 1u);
  EXPECT_EQ(gate.paths[0], "/cam/MVI_0001.MPG");
}

TEST_F(K2ProgressObserver, TheIdleWorkerTakesEachNewFileAndStops) {
  FakeMovieReader::Gate gate;
  {
    // The worker keeps the observer's own idle wait here, so new files are found through that
    // wait.
    RecordingObserver observer(&gate, false);
    observer.SetCurrentFile(u"/cam/first.MPG");
    ASSERT_TRUE(observer.WaitFor("invalidate", 1));
    observer.SetCurrentFile(u"/cam/second.MPG");
    ASSERT_TRUE(observer.WaitFor("invalidate", 2));
    // After the worker stops, the third file is never read; the observer is destroyed at the
    // block's end before the gate is checked.
    observer.StopThumbnailWorker();
    observer.SetCurrentFile(u"/cam/third.MPG");
  }
  std::lock_guard<std::mutex> hold(gate.lock);
  ASSERT_EQ(gate.paths.size(), 2u);
  EXPECT_EQ(gate.paths[1], "/cam/second.MPG");
}

TEST_F(K2ProgressObserver, ANewerFileSetDuringADecodeIsNotLost) {
  FakeMovieReader::Gate gate;
  // The gate starts closed, so the first read holds until the test opens it.
  gate.open = false;
  RecordingObserver observer(&gate);
  observer.SetCurrentFile(u"/cam/first.MPG");
  {
    std::unique_lock<std::mutex> hold(gate.lock);
    // reading == 1 shows the worker is blocked inside the first read when the second file is set.
    ASSERT_TRUE(gate.changed.wait_for(hold, kPatience, [&] { return gate.reading == 1; }));
  }
  observer.SetCurrentFile(u"/cam/second.MPG");
  {
    std::lock_guard<std::mutex> hold(gate.lock);
    gate.open = true;
  }
  gate.changed.notify_all();
  ASSERT_TRUE(observer.WaitFor("invalidate", 2));
  std::lock_guard<std::mutex> hold(gate.lock);
  ASSERT_EQ(gate.paths.size(), 2u);
  // After the gate opens, the worker reads the second file too, so a file set during a decode is
  // picked up once that decode ends.
  EXPECT_EQ(gate.paths[1], "/cam/second.MPG");
}

}  // namespace
