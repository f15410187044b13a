/*
 * Runs the export task manager end to end and checks what lands in the camera folder, what the
 * album database records and commits, and what the run reports. The fixture fakes the mount table,
 * the free-space query and the system calls, and uses either a recording fake of the album
 * database or the card's real one. K2ExportRun builds a camera folder, a handover document and a
 * fresh RunManager for each run. Run starts the task, releases it and waits, so a test puts its
 * files, faults and hooks in place first and inspects the camera tree, the ledger's calls and the
 * manager's details afterwards. RunManager lets a test act at each progress step, and
 * K2ExportRunOnTheCard arms faults at named steps inside a real commit. Table tests give each case
 * a new camera folder and a new ledger so that no state carries over.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "accessor/task/K2ExifTagHelper.h"
#include "accessor/task/K2ExportResult.h"
#include "accessor/task/K2ExportTaskManager.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "accessor/tests/task/FakeXdbAccessor.h"
#include "accessor/tests/task/TaskTestSupport.h"
#include "camerastore/xdb/DeviceXdbAccessor.h"
#include "camerastore/xdb/IContentInfo.h"
#include "camerastore/xdb/IContentList.h"
#include "camerastore/xdb/IXdbAccessor.h"
#include "camerastore/xdb/IXdbReader.h"
#include "camerastore/xdb/XdbCommitHooks.h"
#include "framework/notify/XfNotification.h"
#include "framework/progress/XfViewProgress.h"
#include "imaging/io/XpImageIo.h"
#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/pixmap/XpPixmapBase.h"
#include "imaging/tags/XpTiffTagIds.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/FakeSysfs.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/RunQuietly.h"
#include "platform/testsupport/TmpfsMount.h"

namespace task_test {
namespace {

namespace fs = std::filesystem;
using testsupport::Fault;
using testsupport::SysCall;

// 2023-03-15 12:00:00 as the hand-over file gives it.
constexpr double kShootingDay = 45000.5;
// The Exif date text that a re-encoded picture must carry for kShootingDay; it is compared against
// the DateTimeOriginal read back from the file.
constexpr const char* kShootingDateText = "2023:03:15 12:00:00";
// 2^40 bytes of free space, far above any test's total, so the space check passes unless a test
// lowers freeSpace_ before Run.
constexpr int64_t kPlentyOfSpace = int64_t{1} << 40;
// Added to the cluster-rounded total of the sources to get the least free space the run accepts;
// NothingIsWrittenBeforeTheChecksPass builds its exact threshold from it.
constexpr uint64_t kMargin = 47185920;
// The cluster size that counts when statvfs on the camera fails; each file is rounded up to it, so
// a 1-byte file counts as 32768 bytes and a 40000-byte one as 65536.
constexpr uint32_t kDefaultCluster = 32768;
// The DCF folder that an export opens on an empty camera; a run that has not finished leaves
// TRANS.TXT holding this path with a leading slash.
constexpr const char* kDcfFolder = "DCIM/101ZXDCF";

// A manager whose copy progress the test can act on.
class RunManager : public ::K2ExportTaskManager {
 public:
  using ::K2ExportTaskManager::K2ExportTaskManager;
  using ::K2ExportTaskManager::ReencodeJpegIfNeeded;

  // Stop must return kXpOk even when Run has already waited for the task to end. The result of the
  // wait that follows is ignored.
  ~RunManager() override {
    EXPECT_EQ(Stop(), kXpOk);
    (void)WaitUntilFinished();  // only the join matters here
  }

  // Set the hook before Run; Execute reads hook_ with no lock, so replacing it while a run is
  // under way is not supported.
  void SetProgressHook(std::function<void(double)> hook) { hook_ = std::move(hook); }

  // The hook sees the percent before the base class handles it, so a hook that raises the stop
  // flag or unmounts the camera takes effect at that very progress step. The tests count a copy as
  // done when the percent reaches 100.
  bool Execute(double percent) override {
    if (hook_) {
      hook_(percent);
    }
    return ::K2ExportTaskManager::Execute(percent);
  }

 private:
  // Empty by default, in which case Execute only forwards to the base class.
  std::function<void(double)> hook_;
};

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, because
// the stream fails and the iterators meet at once.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Builds prefix + zero-padded four-digit number + extension for first..last inclusive. For
// example, Names("QMVS", 1, 3, ".JPG") gives QMVS0001.JPG, QMVS0002.JPG and QMVS0003.JPG; last <
// first gives an empty vector.
std::vector<std::string> Names(const char* prefix, int first, int last, const char* extension) {
  std::vector<std::string> names;
  for (int number = first; number <= last; ++number) {
    // 32 bytes hold the short prefixes and extensions used here; snprintf cuts anything longer
    // instead of overflowing.
    char name[32];
    std::snprintf(name, sizeof name, "%s%04d%s", prefix, number, extension);
    names.push_back(name);
  }
  return names;
}

// Gives each test a temp folder, a fake mount table with a root and a camera mount, a recording
// ledger and a manager made on demand; the protected fields are the knobs that tests turn between
// cases.
class K2ExportRun : public TaskTest {
 protected:
  // Mounts the root as ext4 and the camera folder as a vfat device of its own, so the manager sees
  // the camera as a separate mount.
  void SetUp() override {
    TaskTest::SetUp();
    fs::create_directories(TempFolder());
    sysfs_ = std::make_unique<testsupport::FakeSysfs>(Root() / "sysroot");
    sysfs_->AddMount({"/", "ext4", "/dev/sda1", 8, 1});
    NewCamera("cam");
  }
  // The manager goes first: its destructor stops the task and waits for it, so no run is still
  // working when the base fixture tears down.
  void TearDown() override {
    manager_.reset();
    TaskTest::TearDown();
  }

  // A new, empty camera mounted at Root()/name; later runs export to it.
  void NewCamera(const std::string& name) {
    // Each call adds a mount and repoints camera_. Earlier camera folders and their mounts remain,
    // so table tests pass a new name per case to start from an empty card.
    camera_ = Root() / name;
    fs::create_directories(camera_);
    sysfs_->AddMount({camera_.string(), "vfat", "/dev/sdb1", 8, 17});
  }
  // Removes only the mount entry while the folder and its files stay; tests use this to pull the
  // card in the middle of a run.
  void UnmountCamera() { sysfs_->RemoveMount(camera_.string()); }
  const fs::path& Camera() const { return camera_; }
  fs::path OnCamera(const std::string& relative) const { return camera_ / relative; }
  // The camera's files and folders, relative and sorted.
  std::vector<std::string> CameraTree() const {
    std::vector<std::string> entries;
    // Recurses into every folder, so an empty result means the run did not even create DCIM.
    for (const auto& entry : fs::recursive_directory_iterator(camera_)) {
      entries.push_back(fs::relative(entry.path(), camera_).string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  // A picture with tags and a thumbnail IFD, or without any Exif block.
  XpString Picture(const std::string& relative, bool withThumbnail = true) {
    const fs::path path = Root() / relative;
    if (withThumbnail) {
      // The tagged form holds a thumbnail IFD and is copied byte for byte; the plain form has no
      // Exif block and is the case that the manager re-encodes.
      WriteJpeg(path, ExifTagsWithDate("2020:01:02 03:04:05"));
    } else {
      WritePlainJpeg(path);
    }
    return XpString::FromUtf8(path.string());
  }
  // Writes arbitrary bytes at Root()/relative and returns the absolute path, for movies,
  // thumbnails and other non-picture sources.
  XpString File(const std::string& relative, const std::string& bytes) {
    WriteBytes(Root() / relative, bytes);
    return XpString::FromUtf8((Root() / relative).string());
  }
  // count pictures in the source folder, one content each.
  void AddPictures(HandOver& handOver, const std::string& folder, int count) {
    // The sources p0001.JPG onward are added in order, and the exported QMVS numbers follow that
    // same order.
    for (const std::string& name : Names("p", 1, count, ".JPG")) {
      handOver.Add(kK2ContentTypeJpeg, {Picture(folder + "/" + name)}, kShootingDay);
    }
  }

  // Image size change is off, so a picture is copied unchanged unless the manager chooses to
  // re-encode it. The destination is read from camera_ at call time, so it follows the latest
  // NewCamera.
  K2ExportConfig Config() const {
    K2ExportConfig config;
    config.SetTempDir(XpString::FromUtf8(TempFolder().string()));
    config.SetChangeImageFileSize(false);
    config.SetDestination(XpString::FromUtf8(camera_.string()));
    return config;
  }

  // A fresh manager over the fake album database and the injected free
  // space; the previous one goes first.
  RunManager& NewManager() {
    // The old manager is destroyed first, so its worker has stopped before the new manager takes
    // over the observer.
    manager_.reset();
    manager_ = std::make_unique<RunManager>(Clock());
    // A factory_ set by the test wins; otherwise a fake accessor records into ledger_. The fake
    // captures the ledger held at this moment, so replace ledger_ before calling NewManager.
    manager_->SetXdbAccessorFactory(factory_ ? factory_ : MakeFakeXdbFactory(ledger_));
    // The lambda reads freeSpace_ at each query, so a value set before Run applies even to a
    // manager made earlier.
    manager_->SetFreeSpaceQuery([this](const XpString&) { return freeSpace_; });
    // movieFolder_ and movieOptions_ stay empty unless a movie test fills them in before the
    // manager is made.
    manager_->SetMovieServer(XpString::FromUtf8(movieFolder_.string()), movieOptions_);
    // The shared observer follows whichever manager is current, and its notices accumulate across
    // the managers of one test.
    Observer().SetManager(manager_.get());
    return *manager_;
  }
  RunManager& Manager() { return *manager_; }

  // Starts the task, releases it at once and returns its result.
  XpResult Run(const HandOver& handOver, XfViewProgress* view = nullptr) {
    // Makes a manager only when none exists; tests that need a clean one call NewManager
    // themselves.
    if (!manager_) {
      NewManager();
    }
    EXPECT_EQ(manager_->Start(Config(), handOver.Document(), view), kXpOk);
    // The release follows Start at once, so files, faults and hooks must all be in place before
    // Run is called.
    EXPECT_EQ(manager_->Interrupt(), kXpOk);
    return manager_->WaitUntilFinished();
  }

  std::vector<std::string> Calls() const { return ledger_->Calls(); }
  // Counts recorded calls that begin with prefix; rfind from position 0 matches only at the start,
  // so "CreateContent QMVM" counts movie records alone.
  size_t CountCalls(const std::string& prefix) const {
    size_t count = 0;
    for (const std::string& call : Calls()) {
      count += call.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
  }

  // Fake mount table under Root()/sysroot; its mounts decide which device the manager sees for the
  // camera and whether the camera is present.
  std::unique_ptr<testsupport::FakeSysfs> sysfs_;
  // System-call fault rules keyed by call and path; tests add rules before Run, read their hit
  // counts afterwards, and clear them between cases.
  testsupport::FaultInjection faults_;
  // Recording fake of the album database; table tests replace it per case, and the default factory
  // records into the ledger held when NewManager runs.
  std::shared_ptr<XdbLedger> ledger_ = std::make_shared<XdbLedger>();
  // Empty means the default fake factory over ledger_; a test sets it to wrap or replace accessor
  // creation.
  K2ExportTaskManager::XdbAccessorFactory factory_;
  // Returned by the free-space query; -1 stands for a size that could not be read.
  int64_t freeSpace_ = kPlentyOfSpace;
  fs::path movieFolder_;
  XpImageIoMovieOptions movieOptions_;

 private:
  // Repointed by each NewCamera; every path helper resolves against it.
  fs::path camera_;
  std::unique_ptr<RunManager> manager_;
};

// 25 pictures make batches of 10, 10 and 5. The album is created once before the first content,
// and each batch is closed by one Commit, all in export order.
TEST_F(K2ExportRun, RecordsEveryPictureAndCommitsEveryTenInExportOrder) {
  HandOver handOver;
  AddPictures(handOver, "Party", 25);
  // A tagged picture is copied unchanged, which the byte comparison below relies on.
  ASSERT_TRUE(FileHasThumbnailIFD(XpString::FromUtf8((Root() / "Party/p0001.JPG").string())));

  EXPECT_EQ(Run(handOver), kXpOk);

  std::vector<std::string> expected{"CreateAlbum Party"};
  const std::vector<std::string> written = Names("QMVS", 1, 25, ".JPG");
  for (size_t i = 0; i < written.size(); ++i) {
    expected.push_back("CreateContent " + written[i]);
    // Indexes 9, 19 and 24 are the 10th, 20th and 25th contents, the last of each batch.
    if (i == 9 || i == 19 || i == 24) {
      expected.push_back("Commit");
    }
  }
  expected.push_back("Release");
  EXPECT_EQ(Calls(), expected);
  EXPECT_EQ(ledger_->ContentsPerCommit(), (std::vector<size_t>{10, 10, 5}));

  const std::vector<RecordedContent> contents = ledger_->Contents();
  ASSERT_EQ(contents.size(), 25u);
  const std::vector<std::string> sources = Names("p", 1, 25, ".JPG");
  for (size_t i = 0; i < contents.size(); ++i) {
    const fs::path landed = OnCamera(std::string(kDcfFolder) + "/" + written[i]);
    EXPECT_EQ(contents[i].path, landed.string());
    EXPECT_EQ(ReadBytes(landed), ReadBytes(Root() / "Party" / sources[i])) << written[i];
  }
  // A run that commits everything leaves no marker behind.
  EXPECT_FALSE(fs::exists(OnCamera("TRANS.TXT")));
  // One file-start notice per picture, 25 in all.
  EXPECT_TRUE(Observer().WaitFor(K2ExportTaskManager::kCodeFileStarts, 25));
}

TEST_F(K2ExportRun, AHandOverThatNamesFilesFromTheWorkingFolderIsExported) {
  Picture("Party/p0001.JPG");
  HandOver handOver;
  // A relative source with a "./" part; the album name still comes out as "Party".
  handOver.Add(kK2ContentTypeJpeg, {XpString(u"Party/./p0001.JPG")}, kShootingDay);
  const fs::path before = fs::current_path();
  // The run executes while the working folder is Root(), so the relative path resolves there; the
  // previous folder is restored straight after.
  fs::current_path(Root());

  EXPECT_EQ(Run(handOver), kXpOk);
  fs::current_path(before);

  const std::vector<RecordedContent> contents = ledger_->Contents();
  ASSERT_EQ(contents.size(), 1u);
  const fs::path landed = OnCamera(std::string(kDcfFolder) + "/QMVS0001.JPG");
  EXPECT_EQ(contents[0].path, landed.string());
  EXPECT_EQ(contents[0].album, "Party");
  EXPECT_EQ(ReadBytes(landed), ReadBytes(Root() / "Party/p0001.JPG"));
}

TEST_F(K2ExportRun, AlbumsFavouritesAndUniversalDates) {
  // Five hours east of UTC, so that local and universal times differ; the
  // fixture restores the zone.
  SetEnv("TZ", "XST-5");
  // tzset makes the new TZ apply at once to the local-to-UTC conversions used by the manager and
  // by this test.
  tzset();
  HandOver handOver;
  handOver.Add(kK2ContentTypeJpeg, {Picture("Party/a.JPG")}, kShootingDay);
  // The trailing lists turn into the content flags asserted below: no list gives 0, {2, 5, 7}
  // gives 0x12, {1} gives 0x1 and {6, 0} gives 0x20.
  handOver.Add(kK2ContentTypeJpeg, {Picture("Party/b.JPG")}, kShootingDay, {2, 5, 7});
  handOver.Add(kK2ContentTypeJpeg, {Picture("Trip/c.JPG")}, kShootingDay, {1});
  handOver.Add(kK2ContentTypeJpeg, {Picture("Trip/d.JPG")}, kShootingDay, {6, 0});

  EXPECT_EQ(Run(handOver), kXpOk);

  // Each album is created once, even though each holds two contents.
  EXPECT_EQ(CountCalls("CreateAlbum Party"), 1u);
  EXPECT_EQ(CountCalls("CreateAlbum Trip"), 1u);
  const std::vector<RecordedContent> contents = ledger_->Contents();
  ASSERT_EQ(contents.size(), 4u);
  const std::vector<std::string> albums{"Party", "Party", "Trip", "Trip"};
  const std::vector<int32_t> flags{0, 0x12, 0x1, 0x20};
  const K2ExportItemVector items = Manager().GetExportableItems();
  ASSERT_EQ(items.size(), 4u);
  for (size_t i = 0; i < contents.size(); ++i) {
    EXPECT_EQ(contents[i].album, albums[i]);
    EXPECT_EQ(contents[i].flags, flags[i]);
    // Each recorded date is the item's local shooting time converted to UTC: noon local in a zone
    // five hours east gives 12 - 5 = hour 7.
    const XpDateTime utc = K2LocalToUtc(items[i].shootingDate);
    EXPECT_DOUBLE_EQ(contents[i].date.GetValue(), utc.GetValue());
    EXPECT_EQ(contents[i].date.GetHour(), 7);
  }
}

TEST_F(K2ExportRun, NothingIsWrittenBeforeTheChecksPass) {
  HandOver handOver;
  handOver.Add(kK2ContentTypeJpeg, {Picture("Party/a.JPG")}, kShootingDay);
  handOver.Add(kK2ContentTypeJpeg, {Picture("Trip/b.JPG")}, kShootingDay);
  uint64_t rounded = 0;
  for (const char* name : {"Party/a.JPG", "Trip/b.JPG"}) {
    const auto size = static_cast<uint64_t>(fs::file_size(Root() / name));
    // Rounds each size up to whole clusters: a 40000-byte file counts as (40000 + 32767) / 32768 *
    // 32768 = 65536.
    rounded += (size + kDefaultCluster - 1) / kDefaultCluster * kDefaultCluster;
  }
  // The least free space accepted; one byte less must be refused as a full camera.
  const auto exactSpace = static_cast<int64_t>(rounded + kMargin);

  struct Case {
    const char* what;
    int64_t freeSpace;
    int64_t contentCapacity;
    int64_t albumCapacity;
    bool tempFolder;
    bool accessor;
    bool unmountInFactory;
    XpResult expected;
  };
  // Each row breaks exactly one check, and each must fail before any file or record is written.
  const Case cases[] = {
      {"one byte short", exactSpace - 1, 2, 2, true, true, false, kK2ErrCameraFull},
      {"space unknown", -1, 2, 2, true, true, false, kK2ErrCameraFull},
      {"one content too many", exactSpace, 1, 2, true, true, false, kK2ErrTooManyContents},
      {"one album too many", exactSpace, 2, 1, true, true, false, kK2ErrTooManyContents},
      {"no temporary folder", exactSpace, 2, 2, false, true, false, kK2ErrNoTempDir},
      {"no album database", exactSpace, 2, 2, true, false, false, kK2ErrAlbumDatabase},
      {"no album database, camera gone", exactSpace, 2, 2, true, false, true, kK2ErrCameraGone},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new camera per case, so the empty-tree check below sees only this case's run.
    NewCamera("cam" + std::to_string(++number));
    // The cluster size cannot be read: the default one counts.
    faults_.Clear();
    // The index lets the test confirm that the cluster size was asked for whenever an accessor
    // existed.
    const int statvfs = faults_.Add(Fault(SysCall::kStatvfs, Camera().string()).Errno(EIO));
    ledger_ = std::make_shared<XdbLedger>();
    // The fake takes at most this many contents and albums; two of each fit two pictures in two
    // albums, and one of either fails with too many contents.
    ledger_->SetCapacities(c.contentCapacity, c.albumCapacity);
    // A null ledger stands for a database that cannot be opened; that row expects
    // kK2ErrAlbumDatabase.
    const std::shared_ptr<XdbLedger> ledger = c.accessor ? ledger_ : nullptr;
    // Runs when the manager opens the database. Unmounting the camera first makes the same failure
    // show as a pulled card, reported as kK2ErrCameraGone instead.
    factory_ = [this, ledger, c](XdbAccessor::IXdbAccessor** out, const XpString& root) {
      if (c.unmountInFactory) {
        UnmountCamera();
      }
      return MakeFakeXdbFactory(ledger)(out, root);
    };
    // Only the temp-folder row removes the folder; every other row needs it back.
    if (c.tempFolder) {
      fs::create_directories(TempFolder());
    } else {
      fs::remove_all(TempFolder());
    }
    freeSpace_ = c.freeSpace;
    NewManager();

    EXPECT_EQ(Run(handOver), c.expected);
    // The streamed front() is evaluated only when the check fails, so it never touches an empty
    // vector.
    EXPECT_TRUE(CameraTree().empty()) << CameraTree().front();
    EXPECT_EQ(CountCalls("CreateContent"), 0u);
    // The accessor is released after a failed check whenever one was obtained.
    EXPECT_EQ(ledger_->Released(), c.accessor);
    if (c.accessor) {
      EXPECT_GT(faults_.Hits(statvfs), 0);
    }
  }

  // Exactly the rounded total and the margin is enough.
  NewCamera("enough");
  // The same statvfs fault, so the default cluster applies and exactSpace is exactly enough.
  faults_.Clear();
  faults_.Add(Fault(SysCall::kStatvfs, Camera().string()).Errno(EIO));
  fs::create_directories(TempFolder());
  ledger_ = std::make_shared<XdbLedger>();
  // Back to the default fake factory over the fresh ledger.
  factory_ = nullptr;
  freeSpace_ = exactSpace;
  NewManager();
  EXPECT_EQ(Run(handOver), kXpOk);
  EXPECT_EQ(CameraTree(),
            (std::vector<std::string>{"DCIM", kDcfFolder, std::string(kDcfFolder) + "/QMVS0001.JPG",
                                      std::string(kDcfFolder) + "/QMVS0002.JPG"}));
}

TEST_F(K2ExportRun, PicturesWithoutAThumbnailAreReencodedWithTheirDate) {
  HandOver handOver;
  const XpString plain = Picture("Party/a_plain.JPG", false);
  const XpString tagged = Picture("Party/b_tagged.JPG", true);
  handOver.Add(kK2ContentTypeJpeg, {plain}, kShootingDay);
  handOver.Add(kK2ContentTypeJpeg, {tagged}, kShootingDay);
  ASSERT_FALSE(FileHasThumbnailIFD(plain));
  bool reservedDuringRun = false;
  // At each CreateContent, the re-encoded copy must already be waiting in the temp folder,
  // non-empty, under the reserved name QMVS0000.JPG.tmp.
  ledger_->SetHook([&](XdbOp op) {
    if (op != XdbOp::kCreateContent) {
      return;
    }
    for (const fs::path& file : FilesBelow(TempFolder())) {
      // Once seen it stays true; later records no longer need to find the file.
      reservedDuringRun = reservedDuringRun ||
                          (file.filename() == "QMVS0000.JPG.tmp" && fs::file_size(file) > 0);
    }
  });

  EXPECT_EQ(Run(handOver), kXpOk);

  EXPECT_TRUE(reservedDuringRun);
  // The scratch file is gone once the run ends.
  EXPECT_TRUE(fs::is_empty(TempFolder()));
  const fs::path reencoded = OnCamera(std::string(kDcfFolder) + "/QMVS0001.JPG");
  const fs::path copied = OnCamera(std::string(kDcfFolder) + "/QMVS0002.JPG");
  // Re-encoding changes the bytes and adds a thumbnail IFD.
  EXPECT_NE(ReadBytes(reencoded), ReadBytes(Root() / "Party/a_plain.JPG"));
  EXPECT_TRUE(FileHasThumbnailIFD(XpString::FromUtf8(reencoded.string())));
  XpSharedPtr<XpTiffTagManager> tags;
  // Reads back the re-encoded file's tags; the DateTimeOriginal found there must be
  // kShootingDateText.
  ASSERT_EQ(::K2ExifTagHelper().EnsureDateTimeOriginal(XpString::FromUtf8(reencoded.string()),
                                                       XpDateTime(), tags),
            kXpOk);
  ASSERT_TRUE(tags && tags->GetExifIFD() != nullptr);
  EXPECT_EQ(tags->GetExifIFD()->GetAscii(kTagDateTimeOriginal).ToMultiByte().ToStdString(),
            kShootingDateText);
  EXPECT_EQ(ReadBytes(copied), ReadBytes(Root() / "Party/b_tagged.JPG"));
  EXPECT_EQ(ledger_->Contents().size(), 2u);

  // The re-encoded picture is shown as its source.
  ASSERT_TRUE(Observer().WaitFor(K2ExportTaskManager::kCodeFileStarts, 2));
  // The notice for the re-encoded item still names the source path and file name, not the scratch
  // file.
  const std::vector<Seen> shown = Observer().WithCode(K2ExportTaskManager::kCodeFileStarts);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].pictureFile, (Root() / "Party/a_plain.JPG").string());
  EXPECT_EQ(shown[0].albumName, "Party");
  EXPECT_EQ(shown[0].fileName, "a_plain.JPG");
  EXPECT_EQ(shown[1].pictureFile, (Root() / "Party/b_tagged.JPG").string());
}

TEST_F(K2ExportRun, DamagedPictureFailsAndLeavesNoReservedFile) {
  const XpString damaged = Picture("Party/damaged.JPG", false);
  const std::string bytes = ReadBytes(Root() / "Party/damaged.JPG");
  // Keeping only a third of the bytes cuts the scan short, so decoding the picture fails.
  WriteBytes(Root() / "Party/damaged.JPG", bytes.substr(0, bytes.size() / 3));
  // The part itself, while the task idles before its release.
  RunManager& manager = NewManager();
  // An empty handover starts the manager so that ReencodeJpegIfNeeded can be called directly on an
  // item built here.
  EXPECT_EQ(manager.Start(Config(), HandOver().Document(), nullptr), kXpOk);
  K2ExportItem item;
  item.contentType = kK2ContentTypeJpeg;
  item.sourceFolder = XpString::FromUtf8((Root() / "Party").string()) + u"/";
  item.fileNames = {u"damaged.JPG"};
  item.fileToWrite = damaged;
  // Fails with the bad-region result, leaves no scratch file, and keeps fileToWrite on the source.
  EXPECT_EQ(manager.ReencodeJpegIfNeeded(item), kXpErrImageBadRegion);
  EXPECT_TRUE(FilesBelow(TempFolder()).empty());
  EXPECT_EQ(item.fileToWrite, damaged);

  // The whole run.
  HandOver handOver;
  handOver.Add(kK2ContentTypeJpeg, {damaged}, kShootingDay);
  NewManager();
  EXPECT_EQ(Run(handOver), kXpErrImageBadRegion);
  EXPECT_TRUE(fs::is_empty(TempFolder()));
  EXPECT_FALSE(fs::exists(OnCamera(std::string(kDcfFolder) + "/QMVS0001.JPG")));
  // The failed run leaves its marker, so a later export knows which folder to clean up.
  EXPECT_TRUE(fs::exists(OnCamera("TRANS.TXT")));
}

// The copying export copies a camera's picture (one whose tags hold a
// thumbnail IFD) as it is, cut off or not: it decodes nothing of it. One
// without a thumbnail is re-encoded, and refused when cut off (above).
TEST_F(K2ExportRun, ACameraPictureIsCopiedAsItIsEvenCutOff) {
  // Its end marker and the last bytes of its scan.
  constexpr size_t kCutBytes = 16;
  const XpString tagged = Picture("Party/cut.JPG", true);
  const std::string whole = ReadBytes(Root() / "Party/cut.JPG");
  // Drops the end marker and the last scan bytes of a picture that keeps its thumbnail IFD.
  const std::string cut = whole.substr(0, whole.size() - kCutBytes);
  WriteBytes(Root() / "Party/cut.JPG", cut);
  ASSERT_TRUE(FileHasThumbnailIFD(tagged));
  XpImageIoJpeg reader;
  reader.SetRefuseCutOff(true);
  // The refusing reader returns null, which proves the file really is cut off before the export
  // copies it.
  const std::unique_ptr<XpPixmapBase> read(reader.ReadPixmapFromPath(tagged, 1, nullptr, false, false));
  ASSERT_EQ(read, nullptr) << "not cut off";
  HandOver handOver;
  handOver.Add(kK2ContentTypeJpeg, {tagged}, kShootingDay);

  EXPECT_EQ(Run(handOver), kXpOk);

  EXPECT_EQ(ReadBytes(OnCamera(std::string(kDcfFolder) + "/QMVS0001.JPG")), cut);
}

// The plain grey picture at path grown into a whole side x side one (side a
// multiple of 16): every block of one grey codes the same and the 16 x 16
// picture's scan fills whole bytes, so that scan is repeated once for each
// 16 x 16 tile and the frame header declares the new size.
void GrowToSide(const fs::path& path, uint16_t side) {
  constexpr char kMarker = static_cast<char>(0xFF);
  constexpr char kBaselineFrame = static_cast<char>(0xC0);
  constexpr char kStartOfScan = static_cast<char>(0xDA);
  constexpr uint16_t kTile = 16;
  // After the frame marker: length (2), precision (1), height (2), width (2).
  constexpr size_t kHeightAt = 5;
  constexpr size_t kWidthAt = 7;
  constexpr size_t kEndOfImageSize = 2;
  const std::string bytes = ReadBytes(path);
  // Takes the first baseline frame marker and the first start-of-scan marker; the helper expects
  // exactly one frame and one scan.
  const size_t frame = bytes.find({kMarker, kBaselineFrame});
  const size_t scan = bytes.find({kMarker, kStartOfScan});
  ASSERT_NE(frame, std::string::npos);
  ASSERT_NE(scan, std::string::npos);
  // The scan header length is big-endian and counts its own two bytes, so the coded data starts at
  // scan + 2 + length.
  const size_t scanHeader = (static_cast<size_t>(static_cast<uint8_t>(bytes.at(scan + 2))) << 8) |
                            static_cast<uint8_t>(bytes.at(scan + 3));
  const size_t data = scan + 2 + scanHeader;
  ASSERT_LE(data + kEndOfImageSize, bytes.size());
  // The coded data between the header and the two-byte end marker, which is exactly one 16 x 16
  // tile.
  const std::string tileScan = bytes.substr(data, bytes.size() - kEndOfImageSize - data);
  std::string grown = bytes.substr(0, data);
  // Stores side big-endian into the height and width fields: 16400 is 0x4010, written as 0x40 then
  // 0x10.
  for (const size_t at : {frame + kHeightAt, frame + kWidthAt}) {
    grown[at] = static_cast<char>(side >> 8);
    grown[at + 1] = static_cast<char>(side & 0xFF);
  }
  // For side 16400 that is 1025 tiles per side, so the tile's data is appended 1025 x 1025 =
  // 1050625 times.
  const size_t perSide = side / kTile;
  for (size_t tile = 0; tile < perSide * perSide; ++tile) {
    grown += tileScan;
  }
  // Appends the original end marker so that the grown file ends as the source did.
  grown += bytes.substr(bytes.size() - kEndOfImageSize);
  WriteBytes(path, grown);
}

TEST_F(K2ExportRun, AReencodedPictureIsWhatTheWholePictureWriteMakes) {
  const XpString plain = Picture("Party/plain.JPG", false);
  RunManager& manager = NewManager();
  ASSERT_EQ(manager.Start(Config(), HandOver().Document(), nullptr), kXpOk);
  K2ExportItem item;
  item.contentType = kK2ContentTypeJpeg;
  item.sourceFolder = XpString::FromUtf8((Root() / "Party").string()) + u"/";
  item.fileNames = {u"plain.JPG"};
  item.fileToWrite = plain;
  // The date that the re-encode writes into the tags.
  item.shootingDate = XpDateTime(2023, 3, 15, 12, 0, 0);
  ASSERT_EQ(manager.ReencodeJpegIfNeeded(item), kXpOk);
  // On success, fileToWrite points at a new scratch file instead of the source.
  ASSERT_NE(item.fileToWrite, plain);

  // The picture decoded whole and written with the same tags.
  XpSharedPtr<XpTiffTagManager> tags;
  // Builds tags from the source with the same date, then decodes the source and writes it whole to
  // whole.JPG as the reference.
  ASSERT_EQ(::K2ExifTagHelper().EnsureDateTimeOriginal(plain, item.shootingDate, tags), kXpOk);
  const std::unique_ptr<XpPixmapBase> pixmap(
      XpImageIoJpeg().ReadPixmapFromPath(plain, 1, nullptr, false, false));
  ASSERT_NE(pixmap, nullptr);
  const fs::path whole = Root() / "whole.JPG";
  XpImageIoJpeg writer(70, u"Orvane");
  ASSERT_EQ(writer.WriteToPath(pixmap.get(), tags, XpString::FromUtf8(whole.string()), nullptr,
                               XpRect(), false, false),
            kXpOk);
  std::string expected = ReadBytes(whole);
  const std::string reencoded = ReadBytes(item.fileToWrite.ToMultiByte().ToStdString());
  // Both carry the time they were written at.
  // The scratch file's name does not tell its kind.
  XpSharedPtr<XpTiffTagManager> written = XpImageIoJpeg().ReadTagsFromPath(item.fileToWrite);
  XpSharedPtr<XpTiffTagManager> made =
      XpImageIoJpeg().ReadTagsFromPath(XpString::FromUtf8(whole.string()));
  ASSERT_TRUE(written && made && written->GetIFD(0) != nullptr && made->GetIFD(0) != nullptr);
  // Tag 306 in IFD 0 is the TIFF DateTime, the time of writing. Each copy of the reference's text
  // in its bytes is swapped for the re-encode's, so the two files differ only where expected.
  const std::string writtenAt = written->GetIFD(0)->GetAscii(306).ToMultiByte().ToStdString();
  const std::string madeAt = made->GetIFD(0)->GetAscii(306).ToMultiByte().ToStdString();
  // Equal lengths keep every later byte offset the same after the swap.
  ASSERT_EQ(writtenAt.size(), madeAt.size());
  for (size_t at = expected.find(madeAt); at != std::string::npos;
       at = expected.find(madeAt, at + madeAt.size())) {
    expected.replace(at, madeAt.size(), writtenAt);
  }
  // After the write times are swapped, the re-encode and the reference must be byte for byte the
  // same.
  EXPECT_TRUE(reencoded == expected);
}

TEST_F(K2ExportRun, APictureBeyondTheReadersPixelLimitIsReencoded) {
  constexpr uint16_t kSide = 16400;
  const XpString plain = Picture("Party/large.JPG", false);
  GrowToSide(Root() / "Party/large.JPG", kSide);
  // The plain reader gives up on a picture this large, yet ReencodeJpegIfNeeded must still produce
  // a file.
  ASSERT_EQ(std::unique_ptr<XpPixmapBase>(
                XpImageIoJpeg().ReadPixmapFromPath(plain, 1, nullptr, false, false)),
            nullptr);
  RunManager& manager = NewManager();
  ASSERT_EQ(manager.Start(Config(), HandOver().Document(), nullptr), kXpOk);
  K2ExportItem item;
  item.contentType = kK2ContentTypeJpeg;
  item.sourceFolder = XpString::FromUtf8((Root() / "Party").string()) + u"/";
  item.fileNames = {u"large.JPG"};
  item.fileToWrite = plain;
  ASSERT_EQ(manager.ReencodeJpegIfNeeded(item), kXpOk);
  ASSERT_NE(item.fileToWrite, plain);
  const XpSharedPtr<XpTiffTagManager> tags = XpImageIoJpeg().ReadTagsFromPath(item.fileToWrite);
  // IFD 1 is the thumbnail that the re-encode adds, and the full image keeps its 16400 x 16400
  // size.
  EXPECT_TRUE(tags && tags->GetIFD(1) != nullptr);
  XpSize size;
  EXPECT_EQ(XpImageIoJpeg().ReadImageSizeFlag1FromPath(item.fileToWrite, &size), kXpOk);
  EXPECT_EQ(size, XpSize(kSide, kSide));
}

TEST_F(K2ExportRun, MovieThumbnailsAreCopiedOrMade) {
  movieFolder_ = Dir("server");
  // The script steers the fake movie server that makes the missing thumbnail.
  WriteBytes(movieFolder_ / "script", "frame 64 48 9216 4 3\n");
  movieOptions_.serverProgram = XpString::FromUtf8(KAVO_FAKE_MOVIE_SERVER);
  HandOver handOver;
  // The first movie brings its own THM, copied as is; the second has none, so the manager has one
  // made.
  handOver.Add(kK2ContentTypeMovie,
               {File("Trip/a.MPG", std::string(3000, 'm')), File("Trip/a.THM", "thumbnail")},
               kShootingDay);
  handOver.Add(kK2ContentTypeMovie, {File("Trip/b.MPG", std::string(2000, 'n'))}, kShootingDay);

  EXPECT_EQ(Run(handOver), kXpOk);

  const std::string folder = std::string(kDcfFolder) + "/";
  EXPECT_EQ(ReadBytes(OnCamera(folder + "QMVM0001.MPG")), ReadBytes(Root() / "Trip/a.MPG"));
  EXPECT_EQ(ReadBytes(OnCamera(folder + "QMVM0001.THM")), "thumbnail");
  EXPECT_EQ(ReadBytes(OnCamera(folder + "QMVM0002.MPG")), ReadBytes(Root() / "Trip/b.MPG"));
  const fs::path made = OnCamera(folder + "QMVM0002.THM");
  const std::string thumbnail = ReadBytes(made);
  ASSERT_GT(thumbnail.size(), 2u);
  // FF D8 opens every JPEG stream.
  EXPECT_EQ(thumbnail.substr(0, 2), "\xFF\xD8");
  EXPECT_LE(static_cast<int64_t>(thumbnail.size()), XpImageIoJpeg::kThumbnailFileLimit);
  XpSize size;
  const XpSharedPtr<XpImageIo> reader = XpImageIo::CreateForPath(XpString::FromUtf8(made.string()));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->ReadImageSizeFlag0FromPath(XpString::FromUtf8(made.string()), &size), kXpOk);
  EXPECT_EQ(size.cx, XpImageIoJpeg::kThumbnailWidth);
  EXPECT_EQ(size.cy, XpImageIoJpeg::kThumbnailHeight);
  // Both movies are recorded once each, even though the first has two files.
  EXPECT_EQ(CountCalls("CreateContent QMVM"), 2u);
}

TEST_F(K2ExportRun, TheBuiltFrameServerMakesTheThumbnailOfARealMovie) {
  const fs::path movie = Root() / "Trip/real.MPG";
  fs::create_directories(movie.parent_path());
  // Encodes a one-second clip whose top half is white and bottom half black; the filled box starts
  // at row 120 of 240.
  ASSERT_EQ(testsupport::RunQuietly({KAVO_FFMPEG_EXECUTABLE, "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                     "-f", "lavfi", "-i", "color=white:size=320x240:rate=25", "-t", "1", "-vf",
                     "drawbox=x=0:y=120:w=320:h=120:color=black:t=fill", "-c:v", "mpeg1video",
                     "-pix_fmt", "yuv420p", movie.string()}),
            0);
  // The frame server and its plug-in as the build put them beside the
  // program.
  const fs::path programFolder = fs::path(KAVO_TLVK2ACCESSOR_PATH).parent_path();
  movieFolder_ = programFolder;
  movieOptions_.serverProgram = XpString::FromUtf8((programFolder / "TLVMPThumb").string());
  HandOver handOver;
  handOver.Add(kK2ContentTypeMovie, {XpString::FromUtf8(movie.string())}, kShootingDay);

  EXPECT_EQ(Run(handOver), kXpOk);

  const fs::path made = OnCamera(std::string(kDcfFolder) + "/QMVM0001.THM");
  const XpSharedPtr<XpImageIo> reader = XpImageIo::CreateForPath(XpString::FromUtf8(made.string()));
  ASSERT_TRUE(reader);
  std::unique_ptr<XpPixmapBase> frame(
      reader->ReadPixmapFromPath(XpString::FromUtf8(made.string()), 1, nullptr, false, false));
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->width, XpImageIoJpeg::kThumbnailWidth);
  ASSERT_EQ(frame->height, XpImageIoJpeg::kThumbnailHeight);
  // White above, black below, as the movie's frames are.
  EXPECT_GT(frame->GetPlane(0)->Row(10)[3 * 80], 200);
  EXPECT_LT(frame->GetPlane(0)->Row(110)[3 * 80], 50);
}

TEST_F(K2ExportRun, ThumbnailOfACameraMountedAtAnMpgFolderStaysInItsFolder) {
  // The camera folder's own name ends in .MPG; the thumbnail's name must come from the movie's DCF
  // name, not from any path with its extension swapped.
  NewCamera("X.MPG");
  HandOver handOver;
  handOver.Add(kK2ContentTypeMovie, {File("Trip/a.MPG", "movie"), File("Trip/a.THM", "thumbnail")},
               kShootingDay);

  EXPECT_EQ(Run(handOver), kXpOk);

  EXPECT_EQ(ReadBytes(OnCamera(std::string(kDcfFolder) + "/QMVM0001.THM")), "thumbnail");
  EXPECT_FALSE(fs::exists(Root() / "X.THM"));
}

TEST_F(K2ExportRun, ABatchWhoseCommitFailsIsNotExportedAndARetryWritesItOnce) {
  struct Case {
    const char* what;
    XdbOp op;
    // The call of op that fails: the second batch's.
    int nth;
    XdbFailure failure;
    // The store's failing call, as the seam records it on the worker; 0
    // for none.
    int error;
    XpResult expected;
    const char* detail;
  };
  // 12 pictures make a batch of 10 and a batch of 2; nth picks the second batch's commit, or its
  // 11th or 12th content.
  const Case cases[] = {
      {"input/output error", XdbOp::kCommit, 2, XdbFailure::kFail, EIO, kK2ErrAlbumDatabaseWrite,
       "DBFILES.tmp/XDB.JNL: Input/output error"},
      {"the card is full", XdbOp::kCommit, 2, XdbFailure::kFail, ENOSPC, kK2ErrCameraFull,
       "DBFILES.tmp/XDB.JNL: No space left on device"},
      {"commit throws", XdbOp::kCommit, 2, XdbFailure::kThrow, 0, kK2ErrAlbumDatabaseWrite, ""},
      {"a content cannot be recorded", XdbOp::kCreateContent, 12, XdbFailure::kThrow, 0,
       kK2ErrAlbumDatabase, ""},
      {"a content comes back empty", XdbOp::kCreateContent, 11, XdbFailure::kFail, 0,
       kK2ErrAlbumDatabase, ""},
  };
  const std::vector<std::string> sources = Names("p", 1, 12, ".JPG");
  const std::vector<std::string> written = Names("QMVS", 1, 12, ".JPG");
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCamera("cam" + std::to_string(++number));
    // The database journal path that the simulated failure names.
    const std::string journal = OnCamera("DBFILES.tmp/XDB.JNL").string();
    ledger_ = std::make_shared<XdbLedger>();
    ledger_->FailAt(c.op, c.nth, c.failure);
    int commits = 0;
    // On the second commit, records an fsync failure on the journal with the row's errno, as the
    // store's own call would. ENOSPC turns the result into camera full and EIO into a database
    // write failure.
    ledger_->SetHook([&](XdbOp op) {
      if (op == XdbOp::kCommit && ++commits == 2 && c.error != 0) {
        XpRecordSysFailure("fsync", journal, c.error);
      }
    });
    HandOver handOver;
    AddPictures(handOver, "Party", 12);
    NewManager();

    EXPECT_EQ(Run(handOver), c.expected);

    // The first batch is exported; the second is neither on the card nor
    // in its database.
    const std::string folder = std::string(kDcfFolder) + "/";
    for (size_t i = 0; i < written.size(); ++i) {
      EXPECT_EQ(fs::exists(OnCamera(folder + written[i])), i < 10) << written[i];
    }
    EXPECT_EQ(ledger_->CommittedContents().size(), 10u);
    // The marker names the folder whose second batch is unrecorded.
    EXPECT_EQ(ReadBytes(OnCamera("TRANS.TXT")), "/DCIM/101ZXDCF");
    EXPECT_TRUE(ledger_->Released());
    EXPECT_THAT(Manager().GetFailureDetail(), ::testing::HasSubstr(c.detail));

    // The retry of what was not exported writes each picture once.
    ledger_->SetHook(nullptr);
    HandOver retry;
    // Only p0011 and p0012 go again.
    for (size_t i = 10; i < sources.size(); ++i) {
      retry.Add(kK2ContentTypeJpeg, {XpString::FromUtf8((Root() / "Party" / sources[i]).string())},
                kShootingDay);
    }
    NewManager();
    EXPECT_EQ(Run(retry), kXpOk);
    const std::vector<RecordedContent> committed = ledger_->CommittedContents();
    // The first batch plus the retry gives 12 committed. The retry takes numbers 11 and 12 again,
    // since the failed batch's files were removed.
    ASSERT_EQ(committed.size(), 12u);
    for (size_t i = 0; i < written.size(); ++i) {
      const fs::path landed = OnCamera(folder + written[i]);
      EXPECT_EQ(committed[i].path, landed.string());
      EXPECT_EQ(ReadBytes(landed), ReadBytes(Root() / "Party" / sources[i])) << written[i];
    }
    // DCIM, the DCF folder and 12 pictures: no marker and no leftovers.
    EXPECT_EQ(CameraTree().size(), 2u + written.size());
  }
}

TEST_F(K2ExportRun, AnErrorInTheFirstFolderEndsTheExport) {
  // An existing 105ABCDE holding DSC09998 is the highest folder, so the export continues there
  // with number 9999; the next picture would have to open folder 106.
  WriteBytes(OnCamera("DCIM/105ABCDE/DSC09998.JPG"), "x");
  // The very first commit fails.
  ledger_->FailAt(XdbOp::kCommit, 1, XdbFailure::kFail);
  HandOver handOver;
  AddPictures(handOver, "Party", 3);

  EXPECT_EQ(Run(handOver), kK2ErrAlbumDatabaseWrite);

  // The first folder's picture is not committed, so it went again; the
  // next folder was never begun.
  EXPECT_FALSE(fs::exists(OnCamera("DCIM/105ABCDE/QMVS9999.JPG")));
  EXPECT_TRUE(fs::exists(OnCamera("DCIM/105ABCDE/DSC09998.JPG")));
  EXPECT_FALSE(fs::exists(OnCamera("DCIM/106ZXDCF/QMVS0001.JPG")));
  EXPECT_FALSE(fs::exists(OnCamera("DCIM/106ZXDCF/QMVS0002.JPG")));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"CreateAlbum Party", "CreateContent QMVS9999.JPG",
                                               "Commit", "Release"}));
  // The marker names the folder whose batch failed.
  EXPECT_EQ(ReadBytes(OnCamera("TRANS.TXT")), "/DCIM/105ABCDE");
}

TEST_F(K2ExportRun, WhatAKilledRunLeftOnTheCardGoesBeforeNumbersAreGiven) {
  const std::string folder = std::string(kDcfFolder) + "/";
  // The marker of a run killed between its copies and its commit: the
  // database records 0001 only.
  WriteBytes(OnCamera("TRANS.TXT"), "/DCIM/101ZXDCF");
  for (const char* name : {"QMVS0001.JPG", "QMVS0002.JPG", "QMVM0003.MPG", "QMVM0003.THM",
                           "qmvs0004.jpg", "DSC00005.JPG", "QMVS0006.TXT", ".hidden"}) {
    WriteBytes(OnCamera(folder + name), name);
  }
  // Only QMVS0001 is recorded in the database.
  ledger_->AddCommitted({"Party", OnCamera(folder + "QMVS0001.JPG").string(), XpDateTime(), 0});
  // Partial copies of that run, fresh, in the marked folder and the root,
  // and one that a living writer still holds.
  const std::string partial = XpPendingFile::TempNameFor("QMVS0007.JPG");
  WriteBytes(OnCamera(folder + partial), "partial");
  WriteBytes(OnCamera(XpPendingFile::TempNameFor("TRANS.TXT")), "partial");
  const std::string heldName = XpPendingFile::TempNameFor("QMVS0008.JPG");
  const fs::path held = OnCamera(folder + heldName);
  WriteBytes(held, "held");
  // An exclusive flock stands for a writer that still holds the file, and the clean-up must leave
  // such a file alone.
  const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  HandOver handOver;
  AddPictures(handOver, "Party", 1);

  EXPECT_EQ(Run(handOver), kXpOk);
  ::close(holder);

  // The camera's own files, the recorded picture, what is not a DCF file
  // and the held temporary stay; the new picture follows the highest
  // number left.
  EXPECT_EQ(CameraTree(),
            (std::vector<std::string>{"DCIM", kDcfFolder, folder + heldName,
                                      folder + ".hidden", folder + "DSC00005.JPG",
                                      folder + "QMVS0001.JPG", folder + "QMVS0006.TXT",
                                      folder + "QMVS0007.JPG"}));
  // The new picture takes 0007: QMVS0006.TXT keeps its number taken, and the removed names include
  // the lower-case qmvs0004.jpg and both files of QMVM0003.
  EXPECT_EQ(ReadBytes(OnCamera(folder + "QMVS0007.JPG")), ReadBytes(Root() / "Party/p0001.JPG"));
}

// The clean-up removes only what it saw: a marked folder it cannot open or
// list (each way, each errno a card or the system gives) keeps the marker
// and what the killed run left, writes nothing and tells the call that
// failed; the next export without the fault clears it.
TEST_F(K2ExportRun, AMarkedFolderThatCannotBeListedKeepsItsMarkerAndEndsTheRun) {
  const std::string folder = std::string(kDcfFolder) + "/";
  struct Case {
    const char* name;
    SysCall call;
  };
  // Three calls times four errnos gives twelve runs.
  const Case cases[] = {{"its listing", SysCall::kReaddir},
                        {"its open for listing", SysCall::kOpendir},
                        {"an entry's facts", SysCall::kLstat}};
  for (const Case& c : cases) {
    for (const int error : {EIO, EACCES, EMFILE, ENOMEM}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(error));
      // Each case starts from a bare card and a new ledger.
      fs::remove_all(Camera() / "DCIM");
      fs::remove(OnCamera("TRANS.TXT"));
      ledger_ = std::make_shared<XdbLedger>();
      NewManager();
      WriteBytes(OnCamera("TRANS.TXT"), "/DCIM/101ZXDCF");
      WriteBytes(OnCamera(folder + "QMVS0001.JPG"), "recorded");
      WriteBytes(OnCamera(folder + "QMVS0002.JPG"), "partial");
      ledger_->AddCommitted({"Party", OnCamera(folder + "QMVS0001.JPG").string(), XpDateTime(), 0});
      HandOver handOver;
      AddPictures(handOver, "Party", 1);

      faults_.Clear();
      // The fault hits the marked DCF folder itself, through whichever call the row names.
      const int fault = faults_.Add(Fault(c.call, OnCamera(kDcfFolder).string()).Errno(error));
      EXPECT_NE(Run(handOver), kXpOk);
      EXPECT_GT(faults_.Hits(fault), 0);
      faults_.Clear();
      // The detail carries the system's text for the errno.
      EXPECT_THAT(Manager().GetFailureDetail(), ::testing::HasSubstr(std::strerror(error)));
      EXPECT_EQ(ReadBytes(OnCamera("TRANS.TXT")), "/DCIM/101ZXDCF");
      EXPECT_EQ(CameraTree(), (std::vector<std::string>{"DCIM", kDcfFolder, folder + "QMVS0001.JPG",
                                                        folder + "QMVS0002.JPG", "TRANS.TXT"}));

      // With the fault gone, the clean-up removes 0002 and the new picture takes that number,
      // since 0001 is the highest left.
      NewManager();
      EXPECT_EQ(Run(handOver), kXpOk);
      EXPECT_FALSE(fs::exists(OnCamera("TRANS.TXT")));
      EXPECT_EQ(ReadBytes(OnCamera(folder + "QMVS0001.JPG")), "recorded");
      EXPECT_EQ(ReadBytes(OnCamera(folder + "QMVS0002.JPG")), ReadBytes(Root() / "Party/p0001.JPG"));
    }
  }
}

// The clean-up tells the killed run's files from recorded ones by the
// album database's records: when it cannot read them (a failure, a list
// it does not get), nothing is removed, the marker stays and the run ends
// before it writes; the next export without the fault clears the folder.
TEST_F(K2ExportRun, AMarkedFolderWhoseRecordsCannotBeReadKeepsItsMarkerAndEndsTheRun) {
  const std::string folder = std::string(kDcfFolder) + "/";
  for (const XdbFailure failure : {XdbFailure::kThrow, XdbFailure::kFail}) {
    SCOPED_TRACE(failure == XdbFailure::kThrow ? "thrown" : "no list");
    fs::remove_all(Camera() / "DCIM");
    ledger_ = std::make_shared<XdbLedger>();
    WriteBytes(OnCamera("TRANS.TXT"), "/DCIM/101ZXDCF");
    WriteBytes(OnCamera(folder + "QMVS0001.JPG"), "recorded");
    WriteBytes(OnCamera(folder + "QMVS0002.JPG"), "partial");
    ledger_->AddCommitted({"Party", OnCamera(folder + "QMVS0001.JPG").string(), XpDateTime(), 0});
    // The first GetAllContents either throws or yields no list, so the clean-up cannot tell
    // recorded from unrecorded files.
    ledger_->FailAt(XdbOp::kGetAllContents, 1, failure);
    NewManager();
    HandOver handOver;
    AddPictures(handOver, "Party", 1);

    EXPECT_NE(Run(handOver), kXpOk);
    EXPECT_EQ(ReadBytes(OnCamera("TRANS.TXT")), "/DCIM/101ZXDCF");
    EXPECT_EQ(CameraTree(), (std::vector<std::string>{"DCIM", kDcfFolder, folder + "QMVS0001.JPG",
                                                      folder + "QMVS0002.JPG", "TRANS.TXT"}));
    // The run ends before any record is written.
    EXPECT_EQ(CountCalls("CreateContent"), 0u);

    NewManager();
    EXPECT_EQ(Run(handOver), kXpOk);
    EXPECT_FALSE(fs::exists(OnCamera("TRANS.TXT")));
    EXPECT_EQ(ReadBytes(OnCamera(folder + "QMVS0001.JPG")), "recorded");
    EXPECT_EQ(ReadBytes(OnCamera(folder + "QMVS0002.JPG")), ReadBytes(Root() / "Party/p0001.JPG"));
  }
}

// A leftover of the killed run that the clean-up cannot remove (a partial
// copy it cannot open to see whether a writer holds it, or cannot remove,
// a picture it cannot remove) keeps the marker: the run ends before it
// writes, telling the call, and the next export without the fault clears
// the folder.
TEST_F(K2ExportRun, ALeftoverThatCannotBeRemovedKeepsItsMarkerAndEndsTheRun) {
  const std::string folder = std::string(kDcfFolder) + "/";
  const std::string partial = XpPendingFile::TempNameFor("QMVS0003.JPG");
  struct Case {
    const char* what;
    SysCall call;
    std::string file;
    int error;
  };
  // Faults on the partial copy's open or unlink, or on the unrecorded picture's unlink, each with
  // the errno of its row.
  const Case cases[] = {
      {"the partial copy's open", SysCall::kOpen, partial, EIO},
      {"the partial copy's removal", SysCall::kUnlink, partial, EIO},
      {"the partial copy's removal", SysCall::kUnlink, partial, EPERM},
      {"the unrecorded picture's removal", SysCall::kUnlink, "QMVS0002.JPG", EIO},
      {"the unrecorded picture's removal", SysCall::kUnlink, "QMVS0002.JPG", EPERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.error));
    fs::remove_all(Camera() / "DCIM");
    ledger_ = std::make_shared<XdbLedger>();
    WriteBytes(OnCamera("TRANS.TXT"), "/DCIM/101ZXDCF");
    WriteBytes(OnCamera(folder + "QMVS0001.JPG"), "recorded");
    WriteBytes(OnCamera(folder + "QMVS0002.JPG"), "unrecorded");
    WriteBytes(OnCamera(folder + partial), "partial");
    ledger_->AddCommitted({"Party", OnCamera(folder + "QMVS0001.JPG").string(), XpDateTime(), 0});
    NewManager();
    HandOver handOver;
    AddPictures(handOver, "Party", 1);

    faults_.Clear();
    // The fault is keyed to the one file's full path on the card.
    const int fault = faults_.Add(Fault(c.call, OnCamera(folder + c.file).string()).Errno(c.error));
    EXPECT_NE(Run(handOver), kXpOk);
    EXPECT_GT(faults_.Hits(fault), 0);
    faults_.Clear();
    // The detail joins the file's full path and the errno's text with ": ".
    EXPECT_THAT(Manager().GetFailureDetail(), ::testing::HasSubstr(OnCamera(folder + c.file).string() + ": " +
                                                                    std::strerror(c.error)));
    EXPECT_EQ(ReadBytes(OnCamera("TRANS.TXT")), "/DCIM/101ZXDCF");
    EXPECT_TRUE(fs::exists(OnCamera(folder + c.file)));
    EXPECT_EQ(ReadBytes(OnCamera(folder + "QMVS0001.JPG")), "recorded");
    EXPECT_EQ(CountCalls("CreateContent"), 0u);

    NewManager();
    EXPECT_EQ(Run(handOver), kXpOk);
    // With the fault gone, the partial copy and the marker disappear, and the new picture reuses
    // 0002.
    EXPECT_EQ(CameraTree(), (std::vector<std::string>{"DCIM", kDcfFolder, folder + "QMVS0001.JPG",
                                                      folder + "QMVS0002.JPG"}));
    EXPECT_EQ(ReadBytes(OnCamera(folder + "QMVS0001.JPG")), "recorded");
    EXPECT_EQ(ReadBytes(OnCamera(folder + "QMVS0002.JPG")), ReadBytes(Root() / "Party/p0001.JPG"));
  }
}

// What lstat shows of every entry below folder, links not followed, with
// a hash of each regular file's bytes and the target of each link.
std::map<std::string, std::string> FactsBelow(const fs::path& folder) {
  std::map<std::string, std::string> facts;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Zeroed so that a failed lstat compares as zeros instead of leftover bytes.
    struct stat info {};
    EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0) << entry.path();
    std::ostringstream text;
    // Mode, inode, link count, size and both times down to the nanosecond, so any write, rename,
    // chmod or replacement shows as a change.
    text << "mode " << std::oct << info.st_mode << std::dec << " ino " << info.st_ino << " links "
         << info.st_nlink << " size " << info.st_size << " mtime " << info.st_mtim.tv_sec << "."
         << info.st_mtim.tv_nsec << " ctime " << info.st_ctim.tv_sec << "." << info.st_ctim.tv_nsec;
    if (S_ISREG(info.st_mode)) {
      // A hash of the bytes is enough to compare contents within one process.
      text << " bytes " << std::hash<std::string>{}(ReadBytes(entry.path()));
    } else if (S_ISLNK(info.st_mode)) {
      text << " -> " << fs::read_symlink(entry.path()).string();
    }
    // Keyed by relative path, so the maps taken before and after compare entry by entry.
    facts[entry.path().lexically_relative(folder).string()] = text.str();
  }
  return facts;
}

TEST_F(K2ExportRun, AMarkerOrMarkedFolderThatLeadsOffTheCardEndsTheRunBeforeAnythingIsWritten) {
  // Each row's camera has an "outside" folder beside it with what an
  // export's clean-up would remove, were it reached.
  const std::vector<std::string> exportNames{"QMVS0001.JPG", "qmvs0002.jpg", "QMVM0003.MPG",
                                             "QMVM0003.THM", XpPendingFile::TempNameFor("QMVS0004.JPG")};
  struct Case {
    const char* what;
    std::function<void(const fs::path& camera, const fs::path& outside)> craft;
    XpResult expected;
    // The failure's detail after the camera's path.
    std::string detail;
  };
  // The link sits in cam/DCIM, so ../../outside reaches the row's outside folder beside cam.
  const auto linkedFolder = [](const fs::path& camera, const std::string& marker) {
    fs::create_directories(camera / "DCIM");
    fs::create_directory_symlink("../../outside/105ABCDE", camera / "DCIM/105ABCDE");
    WriteBytes(camera / "TRANS.TXT", marker);
  };
  const Case cases[] = {
      {"the marked folder is a link to a folder outside",
       [&](const fs::path& camera, const fs::path&) { linkedFolder(camera, "/DCIM/105ABCDE"); },
       kXpErrAccessDenied, "open CAM/DCIM/105ABCDE: is a link"},
      {"the marked path goes through a link at the root",
       [](const fs::path& camera, const fs::path&) {
         // From cam/LNK, ../outside is the row's outside folder.
         fs::create_directory_symlink("../outside", camera / "LNK");
         WriteBytes(camera / "TRANS.TXT", "/LNK/105ABCDE");
       },
       kXpErrInvalidFile,
       "read CAM/TRANS.TXT: names \"/LNK/105ABCDE\", not a DCF folder of the card"},
      {"the marked path goes through a DCIM that is a link",
       [](const fs::path& camera, const fs::path&) {
         fs::remove_all(camera / "DCIM");
         fs::create_directory_symlink("../outside", camera / "DCIM");
         WriteBytes(camera / "TRANS.TXT", "/DCIM/105ABCDE");
       },
       kXpErrAccessDenied, "open CAM/DCIM: is a link"},
      {"a NUL cuts the marker's text",
       [&](const fs::path& camera, const fs::path&) {
         // A length of 20 keeps the NUL and the text after it; the marker is refused as a whole,
         // not read up to the NUL.
         linkedFolder(camera, std::string("/DCIM/105ABCDE\0/more", 20));
       },
       kXpErrInvalidFile,
       "read CAM/TRANS.TXT: names \"/DCIM/105ABCDE\\x00/more\", not a DCF folder of the card"},
      {"the marker is a pipe",
       [](const fs::path& camera, const fs::path&) {
         ASSERT_EQ(::mkfifo((camera / "TRANS.TXT").c_str(), 0644), 0);
       },
       kXpErrInvalidFile, "open CAM/TRANS.TXT: is not a regular file"},
      {"the marker is a link to a file outside",
       [](const fs::path& camera, const fs::path&) {
         fs::create_symlink("../outside/marker.txt", camera / "TRANS.TXT");
       },
       kXpErrAccessDenied, "open CAM/TRANS.TXT: is a link"},
      {"the marker is a second name of a file outside",
       [](const fs::path& camera, const fs::path& outside) {
         fs::create_hard_link(outside / "marker.txt", camera / "TRANS.TXT");
       },
       kXpErrAccessDenied, "open CAM/TRANS.TXT: has other names (a hard link)"},
      {"the marker names a folder below a DCF folder",
       [](const fs::path& camera, const fs::path&) {
         WriteBytes(camera / "DCIM/101ZXDCF/SUB/102ZXDCF/QMVS0001.JPG", "not an export's");
         WriteBytes(camera / "TRANS.TXT", "/DCIM/101ZXDCF/SUB/102ZXDCF");
       },
       kXpErrInvalidFile,
       "read CAM/TRANS.TXT: names \"/DCIM/101ZXDCF/SUB/102ZXDCF\", not a DCF folder of the card"},
      {"the marker is larger than any marker",
       [](const fs::path& camera, const fs::path&) {
         // 1 << 20 = 1048576 bytes, the size the detail reports.
         WriteSparse(camera / "TRANS.TXT", uint64_t{1} << 20);
       },
       kXpErrInvalidFile, "read CAM/TRANS.TXT: is larger than a marker (1048576 bytes)"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string row = "row" + std::to_string(++number);
    NewCamera(row + "/cam");
    const fs::path outside = Root() / row / "outside";
    for (const std::string& name : exportNames) {
      WriteBytes(outside / "105ABCDE" / name, "outside " + name);
    }
    // The file that the hard-link row gives a second name on the card.
    WriteBytes(outside / "marker.txt", "/DCIM/101ZXDCF");
    // An unrecorded picture of a killed run: a marker that is refused does
    // not clear it either.
    WriteBytes(OnCamera("DCIM/101ZXDCF/QMVS0001.JPG"), "left by a killed run");
    c.craft(Camera(), outside);
    // A failed ASSERT inside craft only leaves the lambda, so the row stops here instead.
    ASSERT_FALSE(HasFatalFailure());
    const std::map<std::string, std::string> outsideBefore = FactsBelow(outside);
    const std::map<std::string, std::string> cardBefore = FactsBelow(Camera());
    ledger_ = std::make_shared<XdbLedger>();
    factory_ = nullptr;
    NewManager();
    HandOver handOver;
    AddPictures(handOver, "Party", 1);

    EXPECT_EQ(Run(handOver), c.expected);

    std::string detail = c.detail;
    // Only the first CAM is replaced, as each detail names the camera once.
    detail.replace(detail.find("CAM"), 3, Camera().string());
    EXPECT_EQ(Manager().GetFailureDetail(), detail);
    // Nothing inside or outside the card changed, not even its times.
    EXPECT_EQ(FactsBelow(outside), outsideBefore);
    EXPECT_EQ(FactsBelow(Camera()), cardBefore);
    EXPECT_EQ(CountCalls("CreateContent"), 0u);
    // The accessor is released even though the run ends before writing.
    EXPECT_TRUE(ledger_->Released());
  }
}

TEST_F(K2ExportRun, AKilledRunsLeftoversAreClearedButNotWhatLinksOrSecondNamesLeadTo) {
  const std::string folder = std::string(kDcfFolder) + "/";
  const fs::path outside = Root() / "outside";
  for (const char* name : {"QMVS0004.JPG", "QMVS0005.JPG", "partial"}) {
    WriteBytes(outside / name, std::string("outside ") + name);
  }
  WriteBytes(OnCamera("TRANS.TXT"), "/DCIM/101ZXDCF");
  WriteBytes(OnCamera(folder + "QMVS0001.JPG"), "recorded");
  WriteBytes(OnCamera(folder + "QMVS0002.JPG"), "unrecorded");
  WriteBytes(OnCamera(folder + "qmvm0003.mpg"), "unrecorded");
  const std::string partial = XpPendingFile::TempNameFor("QMVS0006.JPG");
  const std::string linked = XpPendingFile::TempNameFor("QMVS0007.JPG");
  WriteBytes(OnCamera(folder + partial), "partial");
  // Entries with an export's names that are not an export's files: a link
  // out, a second name of a file outside, a partial copy's name on a link.
  fs::create_symlink("../../../outside/QMVS0004.JPG", OnCamera(folder + "QMVS0004.JPG"));
  fs::create_hard_link(outside / "QMVS0005.JPG", OnCamera(folder + "QMVS0005.JPG"));
  fs::create_symlink("../../../outside/partial", OnCamera(folder + linked));
  ledger_->AddCommitted({"Party", OnCamera(folder + "QMVS0001.JPG").string(), XpDateTime(), 0});
  const std::map<std::string, std::string> outsideBefore = FactsBelow(outside);
  HandOver handOver;
  AddPictures(handOver, "Party", 1);

  EXPECT_EQ(Run(handOver), kXpOk);

  EXPECT_EQ(Manager().GetFailureDetail(), "");
  EXPECT_EQ(FactsBelow(outside), outsideBefore);
  // symlink_status also counts a dangling link as existing, so a name that is truly absent is
  // required.
  for (const std::string& gone : {std::string("QMVS0002.JPG"), std::string("qmvm0003.mpg"), partial}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(OnCamera(folder + gone)))) << gone;
  }
  EXPECT_EQ(ReadBytes(OnCamera(folder + "QMVS0001.JPG")), "recorded");
  EXPECT_TRUE(fs::is_symlink(OnCamera(folder + "QMVS0004.JPG")));
  EXPECT_TRUE(fs::is_symlink(OnCamera(folder + linked)));
  // Still two names, the card's and the one outside: the card's name was not removed.
  EXPECT_EQ(fs::hard_link_count(OnCamera(folder + "QMVS0005.JPG")), 2u);
  // Only this run's new picture is recorded.
  EXPECT_EQ(ledger_->Contents().size(), 1u);
  EXPECT_FALSE(fs::exists(OnCamera("TRANS.TXT")));
}

// A socket bound at path, left there when its descriptor is closed.
void MakeSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // sun_path must hold the whole path and its NUL.
  ASSERT_LT(text.size(), sizeof address.sun_path) << text;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  // bind creates the socket file, and closing the descriptor does not remove it.
  const int bound = ::bind(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address);
  ::close(fd);
  // Checked after close, so a failed bind still closes the descriptor.
  ASSERT_EQ(bound, 0) << text;
}

// Every kind of entry put at every name the export makes, probes or fills
// before it copies: the next DCF folder's, "DCIM", the write probe's and
// the marker's. Nothing outside the card changes; a DCF folder's name
// held by anything but a real folder is a taken number and skipped; a
// "DCIM" or a marker that is not what it claims refuses the run, named;
// a probe's name is taken back from anything but a regular file.
TEST_F(K2ExportRun, EntriesThatAreNotWhatTheirNamesClaimLeadNowhereOffTheCard) {
  struct Kind {
    const char* what;
    std::function<void(const fs::path& at, const fs::path& outside)> make;
    // How the card's tree refuses it where a folder or a file is asked for.
    const char* notAFolder;
    const char* notAFile;
    XpResult fileRefusal;
  };
  // Six kinds; a plain file is the only one accepted where a marker is expected.
  const Kind kinds[] = {
      {"a link to a folder outside",
       [](const fs::path& at, const fs::path& outside) {
         fs::create_directory_symlink(outside / "photos", at);
       },
       "is a link", "is a link", kXpErrAccessDenied},
      {"a link to /dev/zero",
       [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/zero", at); },
       "is a link", "is a link", kXpErrAccessDenied},
      {"a pipe",
       [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
       "is not a folder", "is not a regular file", kXpErrInvalidFile},
      {"a socket", [](const fs::path& at, const fs::path&) { MakeSocket(at); }, "is not a folder",
       "is not a regular file", kXpErrInvalidFile},
      {"a file", [](const fs::path& at, const fs::path&) { WriteBytes(at, "/DCIM/100ABCDE"); },
       "is not a folder", nullptr, kXpOk},
      {"a second name of a file outside",
       [](const fs::path& at, const fs::path& outside) {
         fs::create_hard_link(outside / "marker.txt", at);
       },
       "is not a folder", "has other names (a hard link)", kXpErrAccessDenied},
  };
  enum class Place { kNextFolder, kDcim, kProbe, kMarker };
  // Four places times six kinds gives 24 rows, each with its own camera and outside folder.
  const std::pair<Place, const char*> places[] = {{Place::kNextFolder, "DCIM/101ZXDCF"},
                                                  {Place::kDcim, "DCIM"},
                                                  {Place::kProbe, "DCIM/101ZXDCF/.00000000.tmp"},
                                                  {Place::kMarker, "TRANS.TXT"}};
  int row = 0;
  for (const auto& [place, name] : places) {
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(std::string(name) + ": " + kind.what);
      const std::string rowName = "r" + std::to_string(++row);
      NewCamera(rowName + "/cam");
      const fs::path outside = Root() / rowName / "outside";
      for (const char* photo : {"QMVS0001.JPG", "QMVS0002.JPG", "QMVS0003.JPG"}) {
        WriteBytes(outside / "photos" / photo, std::string("the user's ") + photo);
      }
      WriteBytes(outside / "marker.txt", "/DCIM/100ABCDE");
      // The highest folder is full: the export opens folder 101.
      if (place != Place::kDcim) {
        // 100ABCDE already holds number 9999, so the next picture needs folder 101.
        WriteBytes(OnCamera("DCIM/100ABCDE/QMVS9999.JPG"), "full");
      }
      if (place == Place::kProbe) {
        // The probe row needs 101 to exist so that the entry can be made inside it.
        fs::create_directories(OnCamera("DCIM/101ZXDCF"));
      }
      kind.make(OnCamera(name), outside);
      ASSERT_FALSE(HasFatalFailure());
      struct stat crafted {};
      // The entry's inode and mode now, to check afterwards that it was not replaced.
      ASSERT_EQ(::lstat(OnCamera(name).c_str(), &crafted), 0);
      const std::map<std::string, std::string> outsideBefore = FactsBelow(outside);
      const std::map<std::string, std::string> cardBefore = FactsBelow(Camera());
      ledger_ = std::make_shared<XdbLedger>();
      NewManager();
      HandOver handOver;
      AddPictures(handOver, "Party", 2);

      const XpResult result = Run(handOver);

      EXPECT_EQ(FactsBelow(outside), outsideBefore);
      // Where the copies should land; a taken 101 pushes them to 102.
      std::string written = "DCIM/101ZXDCF";
      XpResult expected = kXpOk;
      std::string detail;
      bool entryStays = true;
      switch (place) {
        case Place::kNextFolder:
          written = "DCIM/102ZXDCF";
          break;
        case Place::kDcim:
          expected = kXpErrCreateDirFailed;
          detail = "open " + OnCamera(name).string() + ": " + kind.notAFolder;
          break;
        case Place::kProbe:
          // Nothing tells a probe of the program from an entry of its
          // name: whatever it is, it stays, and the probe takes the next.
          break;
        case Place::kMarker:
          expected = kind.fileRefusal;
          if (kind.notAFile != nullptr) {
            detail = "open " + OnCamera(name).string() + ": " + kind.notAFile;
          }
          // The card's own marker is removed after the last commit.
          entryStays = expected != kXpOk;
          break;
      }
      EXPECT_EQ(result, expected);
      EXPECT_EQ(Manager().GetFailureDetail(), detail);
      struct stat now {};
      // Whether lstat still finds the entry must match entryStays.
      EXPECT_EQ(::lstat(OnCamera(name).c_str(), &now) == 0, entryStays);
      if (entryStays) {
        EXPECT_EQ(now.st_ino, crafted.st_ino);
        EXPECT_EQ(now.st_mode, crafted.st_mode);
      }
      // A refused run leaves the card exactly as it was and records nothing.
      if (expected != kXpOk) {
        EXPECT_EQ(FactsBelow(Camera()), cardBefore);
        EXPECT_EQ(CountCalls("CreateContent"), 0u);
        continue;
      }
      for (const char* picture : {"QMVS0001.JPG", "QMVS0002.JPG"}) {
        const fs::path copy = OnCamera(written + "/" + picture);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy))) << copy;
      }
      EXPECT_EQ(ledger_->CommittedContents().size(), 2u);
      // The probe takes the next name and must not leave that behind either.
      EXPECT_FALSE(fs::exists(fs::symlink_status(OnCamera(written + "/.00000001.tmp"))));
    }
  }
}

// Moves the DCF folder aside and puts a link to a folder outside in its
// place at the first open of a copy's temporary, then passes every call on.
class SwapAtFirstTemporary : public XpSysCallsWrapper {
 public:
  // Installs itself as the system-call layer on construction and puts the previous layer back on
  // destruction, so the object's scope bounds the swap.
  SwapAtFirstTemporary(fs::path folder, fs::path moved, fs::path target)
      : XpSysCallsWrapper(XpSysCalls::Current()),
        folder_(std::move(folder)),
        moved_(std::move(moved)),
        target_(std::move(target)) {
    previous_ = XpSysCalls::Install(this);
  }
  ~SwapAtFirstTemporary() override { XpSysCalls::Install(previous_); }
  SwapAtFirstTemporary(const SwapAtFirstTemporary&) = delete;
  SwapAtFirstTemporary& operator=(const SwapAtFirstTemporary&) = delete;

  bool Swapped() const { return swapped_; }
  // openat receives a bare name relative to a folder descriptor, open a full path; only open's
  // last component is compared.
  int Openat(int dirFd, const char* name, int flags, mode_t mode) override {
    Swap(name, flags);
    return XpSysCallsWrapper::Openat(dirFd, name, flags, mode);
  }
  int Open(const char* path, int flags, mode_t mode) override {
    Swap(fs::path(path).filename().string(), flags);
    return XpSysCallsWrapper::Open(path, flags, mode);
  }
  // The second copy fails to publish: what is removed then goes relative
  // too.
  int Renameat(int fromDirFd, const char* from, int toDirFd, const char* to,
               unsigned int flags) override {
    // Matches QMVS0002's temporary by prefix; failing its rename leaves only 0001 and 0003
    // published.
    if (std::string(from).rfind(".QMVS0002.JPG", 0) == 0) {
      errno = EIO;
      return -1;
    }
    return XpSysCallsWrapper::Renameat(fromDirFd, from, toDirFd, to, flags);
  }

 private:
  // Fires only for the first O_CREAT open of a temporary whose name starts with ".QMVS"; swapped_
  // keeps it to once.
  void Swap(const std::string& name, int flags) {
    // A copy's temporary on the card: ".QMVS0001.JPG.kavotmp-..."
    if (swapped_ || (flags & O_CREAT) == 0 || !XpPendingFile::IsTempName(name) ||
        name.rfind(".QMVS", 0) != 0) {
      return;
    }
    swapped_ = true;
    // The real folder moves to DCIM/moved and a link to outside takes its name; the copies must
    // keep going into the moved folder.
    fs::rename(folder_, moved_);
    fs::create_directory_symlink(target_, folder_);
  }

  fs::path folder_;
  fs::path moved_;
  fs::path target_;
  XpSysCalls* previous_ = nullptr;
  // Set on whichever thread opens the temporary and read by the test thread, hence atomic.
  std::atomic<bool> swapped_{false};
};

TEST_F(K2ExportRun, ADcfFolderSwappedForALinkWhileCopyingRedirectsNothing) {
  const fs::path outside = Root() / "outside";
  for (const char* photo : {"QMVS0001.JPG", "QMVS0002.JPG", "QMVS0003.JPG"}) {
    WriteBytes(outside / "photos" / photo, std::string("the user's ") + photo);
  }
  // A file with a temporary's name outside, which a clean-up that followed the link could remove.
  WriteBytes(outside / "photos" / XpPendingFile::TempNameFor("QMVS0004.JPG"), "the user's own");
  // The folder must exist before the swap can move it.
  fs::create_directories(OnCamera(kDcfFolder));
  const std::map<std::string, std::string> outsideBefore = FactsBelow(outside);
  HandOver handOver;
  AddPictures(handOver, "Party", 3);
  NewManager();
  // Made after NewManager and before Run, so the run's calls pass through it; it is uninstalled
  // when the test ends.
  SwapAtFirstTemporary swap(OnCamera(kDcfFolder), OnCamera("DCIM/moved"), outside / "photos");

  const XpResult result = Run(handOver);

  EXPECT_TRUE(swap.Swapped());
  EXPECT_EQ(result, kXpOk);
  EXPECT_EQ(FactsBelow(outside), outsideBefore);
  EXPECT_TRUE(fs::is_symlink(OnCamera(kDcfFolder)));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(OnCamera("DCIM/moved"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // The copies landed in the moved folder, not through the link; 0002 was skipped after its failed
  // rename.
  EXPECT_EQ(names, (std::vector<std::string>{"QMVS0001.JPG", "QMVS0003.JPG"}));
  EXPECT_EQ(ReadBytes(OnCamera("DCIM/moved/QMVS0003.JPG")), ReadBytes(Root() / "Party/p0003.JPG"));
  EXPECT_EQ(ledger_->CommittedContents().size(), 2u);
}

TEST_F(K2ExportRun, ACardThatFillsUpMidCopyEndsAsDiskFullWithTheSkippedFiles) {
  HandOver handOver;
  AddPictures(handOver, "Party", 3);
  // Another program fills the card while the second copy is written.
  const std::string folder = OnCamera(kDcfFolder).string();
  // Fails only the second write under the DCF folder, once, with ENOSPC.
  const int full = faults_.Add(Fault(SysCall::kWrite, folder).FromCall(2).Times(1).Errno(ENOSPC));

  EXPECT_EQ(Run(handOver), kK2ErrCopyDiskFull);

  EXPECT_EQ(faults_.Hits(full), 1);
  // The run goes on: 0003 is still copied and recorded, but the result is disk full and the detail
  // names the skipped temporary.
  EXPECT_EQ(Manager().GetSkippedCount(), 1u);
  const std::string detail = Manager().GetFailureDetail();
  EXPECT_THAT(detail, ::testing::HasSubstr("1 file was not written to the camera"));
  EXPECT_THAT(detail, ::testing::HasSubstr("write " + folder + "/.QMVS0002.JPG"));
  EXPECT_THAT(detail, ::testing::HasSubstr("No space left on device"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"CreateAlbum Party", "CreateContent QMVS0001.JPG",
                                               "CreateContent QMVS0003.JPG", "Commit", "Release"}));
  // Both batches committed, so no marker is left.
  EXPECT_FALSE(fs::exists(OnCamera("TRANS.TXT")));
}

// A movie goes with its thumbnail or not at all: the card filling at the
// thumbnail's copy skips the movie as a failed copy is skipped, and the
// run ends as disk full with the rest exported.
TEST_F(K2ExportRun, ACardThatFillsUpAtAMoviesThumbnailSkipsTheMovie) {
  HandOver handOver;
  handOver.Add(kK2ContentTypeJpeg, {Picture("Party/a.JPG")}, kShootingDay);
  handOver.Add(kK2ContentTypeMovie,
               {File("Party/b.MPG", std::string(3000, 'm')), File("Party/b.THM", "thumbnail")},
               kShootingDay);
  handOver.Add(kK2ContentTypeJpeg, {Picture("Party/c.JPG")}, kShootingDay);
  const std::string folder = OnCamera(kDcfFolder).string();
  // The picture's copy, the movie's, then its thumbnail's.
  const int full = faults_.Add(Fault(SysCall::kWrite, folder).FromCall(3).Times(1).Errno(ENOSPC));

  EXPECT_EQ(Run(handOver), kK2ErrCopyDiskFull);

  EXPECT_EQ(faults_.Hits(full), 1);
  // The movie and its thumbnail count as one skipped item.
  EXPECT_EQ(Manager().GetSkippedCount(), 1u);
  const std::string detail = Manager().GetFailureDetail();
  EXPECT_THAT(detail, ::testing::HasSubstr("1 file was not written to the camera"));
  EXPECT_THAT(detail, ::testing::HasSubstr(".QMVM0002.THM"));
  EXPECT_THAT(detail, ::testing::HasSubstr("No space left on device"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"CreateAlbum Party", "CreateContent QMVS0001.JPG",
                                               "CreateContent QMVS0003.JPG", "Commit", "Release"}));
  std::vector<std::string> onCamera;
  for (const auto& entry : fs::directory_iterator(folder)) {
    onCamera.push_back(entry.path().filename().string());
  }
  std::sort(onCamera.begin(), onCamera.end());
  // Neither the movie nor its thumbnail stays in the folder.
  EXPECT_EQ(onCamera, (std::vector<std::string>{"QMVS0001.JPG", "QMVS0003.JPG"}));
}

// The picture cut right after its scan header, then ended.
void EndScanAtOnce(const fs::path& path) {
  const std::string bytes = ReadBytes(path);
  const size_t scan = bytes.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  const size_t header = (static_cast<size_t>(static_cast<uint8_t>(bytes.at(scan + 2))) << 8) |
                        static_cast<uint8_t>(bytes.at(scan + 3));
  // Keeps the scan header and appends the end marker FF D9, so no coded data is left.
  WriteBytes(path, bytes.substr(0, scan + 2 + header) + "\xFF\xD9");
}

TEST_F(K2ExportRun, AnUnreadablePictureEndsTheRunNamingTheFileAndWhy) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    const char* reason;
  };
  const Case cases[] = {
      {"a text file", [](const fs::path& p) { WriteBytes(p, "just some text\n"); },
       ": not a readable JPEG picture"},
      {"a truncated picture",
       [](const fs::path& p) { WriteBytes(p, ReadBytes(p).substr(0, 40)); },
       ": not a readable JPEG picture"},
      {"a picture whose scan's data ends at once", EndScanAtOnce, ": not a readable JPEG picture"},
      {"a vanished picture", [](const fs::path& p) { fs::remove(p); }, ": No such file or directory"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCamera("cam" + std::to_string(++number));
    const fs::path picture = Root() / ("Bad" + std::to_string(number)) / "bad.JPG";
    Picture(fs::relative(picture, Root()).string(), false);
    HandOver handOver;
    handOver.Add(kK2ContentTypeJpeg, {XpString::FromUtf8(picture.string())}, kShootingDay);
    RunManager& manager = NewManager();
    ASSERT_EQ(manager.Start(Config(), handOver.Document(), nullptr), kXpOk);
    // The observer counts across cases, so the nth case waits for its nth prepared notice.
    ASSERT_TRUE(Observer().WaitFor(K2ExportTaskManager::kCodePrepared, static_cast<size_t>(number)));
    // Spoiled after preparation but before the worker is released, so the failure comes up at the
    // copy and names the file.
    c.spoil(picture);
    EXPECT_EQ(manager.Interrupt(), kXpOk);

    // All four kinds end with the bad-region result; only the reason at the end differs.
    EXPECT_EQ(manager.WaitUntilFinished(), kXpErrImageBadRegion);
    const std::string detail = manager.GetFailureDetail();
    EXPECT_THAT(detail, ::testing::HasSubstr(picture.string()));
    EXPECT_THAT(detail, ::testing::EndsWith(c.reason));
  }
}

TEST_F(K2ExportRun, CameraPulledDuringTheCopyEndsAsGone) {
  HandOver handOver;
  AddPictures(handOver, "Party", 3);
  RunManager& manager = NewManager();
  bool pulled = false;
  // At the first copy to reach 100%, the mount goes and every later write under the folder fails
  // with ENODEV.
  manager.SetProgressHook([&](double percent) {
    if (percent >= 100.0 && !pulled) {
      pulled = true;
      UnmountCamera();
      faults_.Add(Fault(SysCall::kWrite, OnCamera(kDcfFolder).string()).Errno(ENODEV));
    }
  });

  EXPECT_EQ(Run(handOver), kK2ErrCameraGone);

  EXPECT_TRUE(pulled);
  // Nothing was committed, so the marker stays.
  EXPECT_EQ(ReadBytes(OnCamera("TRANS.TXT")), "/DCIM/101ZXDCF");
  EXPECT_EQ(CountCalls("Commit"), 0u);
  EXPECT_EQ(CountCalls("CreateContent"), 0u);
  EXPECT_FALSE(fs::exists(OnCamera(std::string(kDcfFolder) + "/QMVS0002.JPG")));
  EXPECT_TRUE(ledger_->Released());
}

TEST_F(K2ExportRun, FileThatFailsWhileTheCameraIsThereIsSkipped) {
  HandOver handOver;
  AddPictures(handOver, "Party", 3);
  // One EIO on the first write under the folder: the first copy fails while the camera is still
  // mounted.
  const int rule =
      faults_.Add(Fault(SysCall::kWrite, OnCamera(kDcfFolder).string()).Errno(EIO).Times(1));

  // A skip with the camera still present ends as kXpOk.
  EXPECT_EQ(Run(handOver), kXpOk);

  EXPECT_EQ(faults_.Hits(rule), 1);
  EXPECT_TRUE(Observer().WaitFor(K2ExportTaskManager::kCodeFileSkipped, 1));
  EXPECT_FALSE(fs::exists(OnCamera(std::string(kDcfFolder) + "/QMVS0001.JPG")));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"CreateAlbum Party", "CreateContent QMVS0002.JPG",
                                               "CreateContent QMVS0003.JPG", "Commit", "Release"}));
  EXPECT_FALSE(fs::exists(OnCamera("TRANS.TXT")));
}

TEST_F(K2ExportRun, CopiesTakeTheirNamesBeforeTheirRecordsAndOneThatCannotIsSkipped) {
  HandOver handOver;
  AddPictures(handOver, "Party", 3);
  const std::string folder = OnCamera(kDcfFolder).string();
  // The second copy cannot take its name.
  const int rename =
      faults_.Add(Fault(SysCall::kRename, folder + "/.QMVS0002.JPG.kavotmp-").Errno(EIO));

  EXPECT_EQ(Run(handOver), kXpOk);

  EXPECT_EQ(faults_.Hits(rename), 1);
  EXPECT_TRUE(Observer().WaitFor(K2ExportTaskManager::kCodeFileSkipped, 1));
  EXPECT_FALSE(fs::exists(OnCamera(std::string(kDcfFolder) + "/QMVS0002.JPG")));
  EXPECT_EQ(ReadBytes(OnCamera(std::string(kDcfFolder) + "/QMVS0003.JPG")),
            ReadBytes(Root() / "Party/p0003.JPG"));
  // Records follow the rename, so a copy that cannot take its name is never recorded.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"CreateAlbum Party", "CreateContent QMVS0001.JPG",
                                               "CreateContent QMVS0003.JPG", "Commit", "Release"}));
  EXPECT_FALSE(fs::exists(OnCamera("TRANS.TXT")));
}

// Copies on the card's own file system wait for the medium with the
// commit and are recorded; a DCF folder mounted there from a file system
// of its own is refused as a mount point and named, and nothing is
// written into it or recorded.
TEST_F(K2ExportRun, CopiesStayOnTheCardsOwnFileSystem) {
  struct Case {
    const char* name;
    bool ownFileSystem;
    size_t recorded;
  };
  const Case cases[] = {
      {"the card's file system", false, 2},
      {"a file system of its own mounted on the folder", true, 0},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewCamera("cam" + std::to_string(++number));
    ledger_ = std::make_shared<XdbLedger>();
    HandOver handOver;
    AddPictures(handOver, "Party", 2);
    NewManager();
    const std::string folder = OnCamera(kDcfFolder).string();
    fs::create_directories(folder);
    std::optional<testsupport::TmpfsMount> mount;
    if (c.ownFileSystem) {
      mount.emplace(folder);
      // Mounting needs privileges; without them the whole test is skipped.
      if (!mount->Mounted()) {
        GTEST_SKIP() << mount->Reason();
      }
    }
    // Clears any earlier recorded failure, so the detail comes from this run.
    XpClearSysFailure();

    const XpResult result = Run(handOver);

    EXPECT_EQ(CountCalls("CreateContent"), c.recorded);
    if (!c.ownFileSystem) {
      EXPECT_EQ(result, kXpOk);
      continue;
    }
    EXPECT_EQ(result, kXpErrCreateDirFailed);
    EXPECT_EQ(Manager().GetFailureDetail(),
              "open " + folder + ": is a mount point (on another device)");
    // Nothing was written into the mounted folder.
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

TEST_F(K2ExportRun, RefusedPermissionChangeStillCountsAsCopied) {
  HandOver handOver;
  AddPictures(handOver, "Party", 2);
  // Every fchmod under the camera fails with EPERM.
  const int rule = faults_.Add(Fault(SysCall::kFchmod, Camera().string()).Errno(EPERM));

  EXPECT_EQ(Run(handOver), kXpOk);

  EXPECT_GT(faults_.Hits(rule), 0);
  EXPECT_EQ(CountCalls("CreateContent"), 2u);
  EXPECT_EQ(ReadBytes(OnCamera(std::string(kDcfFolder) + "/QMVS0002.JPG")),
            ReadBytes(Root() / "Party/p0002.JPG"));
}

TEST_F(K2ExportRun, StopDuringTheSecondBatchEndsWellAndRemovesTheMarker) {
  HandOver handOver;
  AddPictures(handOver, "Party", 15);
  XfViewProgress view;
  // The stop comes with the first progress of the thirteenth copy.
  int completed = 0;
  NewManager().SetProgressHook([&](double percent) {
    // When 12 copies have reached 100%, the next progress call is the thirteenth copy's first, and
    // the stop flag is raised there.
    if (completed == 12) {
      view.SetStopFlag(true);
    }
    if (percent >= 100.0) {
      ++completed;
    }
  });

  EXPECT_EQ(Run(handOver, &view), kXpOk);

  // The two copies of the stopped batch are recorded.
  EXPECT_EQ(ledger_->ContentsPerCommit(), (std::vector<size_t>{10, 2}));
  EXPECT_TRUE(fs::exists(OnCamera(std::string(kDcfFolder) + "/QMVS0012.JPG")));
  EXPECT_FALSE(fs::exists(OnCamera(std::string(kDcfFolder) + "/QMVS0013.JPG")));
  EXPECT_FALSE(fs::exists(OnCamera("TRANS.TXT")));
  // A stop is not an error: no notice of error kind appears.
  for (const Seen& seen : Observer().All()) {
    EXPECT_NE(seen.kind, kXfKindError) << seen.code;
  }
}

// Once every batch is committed, trouble with the marker is no failure of
// the export: the run ends well, all is on the card once, and a warning
// tells what stays and who removes it.
TEST_F(K2ExportRun, TroubleWithTheMarkerAfterTheLastCommitIsAWarning) {
  struct Case {
    const char* what;
    SysCall call;
    // The warning, CAM for the camera's path.
    std::string warning;
    bool markerStays;
  };
  const Case cases[] = {
      {"the root's flush after the marker's removal fails", SysCall::kFsync,
       "the removal of the marker CAM/TRANS.TXT may not be on the card (0x811A): fsync CAM: "
       "Input/output error; the next export removes the marker if it is still there",
       false},
      {"the marker cannot be removed", SysCall::kUnlink,
       "the marker CAM/TRANS.TXT stays on the card (0x811A): unlink CAM/TRANS.TXT: Input/output "
       "error; the next export removes it",
       true},
  };
  // 30 pictures make three full batches.
  const std::vector<std::string> written = Names("QMVS", 1, 30, ".JPG");
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCamera("cam" + std::to_string(++number));
    ledger_ = std::make_shared<XdbLedger>();
    HandOver handOver;
    AddPictures(handOver, "Party", 30);
    NewManager();
    int rule = 0;
    std::optional<AfterRemoval> removal;
    // AfterRemoval arms the fsync fault only once TRANS.TXT has been removed, so the root's
    // earlier fsyncs succeed.
    if (c.call == SysCall::kFsync) {
      removal.emplace("TRANS.TXT", [&] { rule = faults_.Add(Fault(SysCall::kFsync, Camera().string()).Errno(EIO)); });
    } else {
      rule = faults_.Add(Fault(SysCall::kUnlink, OnCamera("TRANS.TXT").string()).Errno(EIO));
    }

    EXPECT_EQ(Run(handOver), kXpOk);
    // Drops the removal watch before the checks.
    removal.reset();
    EXPECT_GT(faults_.Hits(rule), 0);
    faults_.Clear();

    std::string warning = c.warning;
    // Replaces every CAM, because each warning names the camera more than once.
    for (size_t at = warning.find("CAM"); at != std::string::npos; at = warning.find("CAM")) {
      warning.replace(at, 3, Camera().string());
    }
    EXPECT_EQ(Manager().GetWarnings(), std::vector<std::string>{warning});
    EXPECT_EQ(Manager().GetFailureDetail(), "");
    EXPECT_EQ(Manager().GetExportedCount(), 30u);
    EXPECT_EQ(ledger_->ContentsPerCommit(), (std::vector<size_t>{10, 10, 10}));
    EXPECT_EQ(fs::exists(OnCamera("TRANS.TXT")), c.markerStays);
    for (const std::string& name : written) {
      EXPECT_TRUE(fs::exists(OnCamera(std::string(kDcfFolder) + "/" + name))) << name;
    }

    // The next export removes a marker that stayed and writes only its own.
    HandOver next;
    next.Add(kK2ContentTypeJpeg, {Picture("Party/next.JPG")}, kShootingDay);
    NewManager();
    EXPECT_EQ(Run(next), kXpOk);
    EXPECT_TRUE(Manager().GetWarnings().empty());
    // 30 + 1 committed: nothing from the first run is written again.
    EXPECT_EQ(ledger_->CommittedContents().size(), 31u);
    EXPECT_FALSE(fs::exists(OnCamera("TRANS.TXT")));
  }
}

// The card's album database itself, for the faults that only the real
// commit meets.
class K2ExportRunOnTheCard : public K2ExportRun {
 protected:
  void SetUp() override {
    K2ExportRun::SetUp();
    // Points the real database at the test grammar folder.
    SetEnv("KAVO_GRAMMAR_DIR", KAVO_TEST_GRAMMAR_DIR);
    // The database waits on the test clock; the previous clock is kept for TearDown.
    previousClock_ = XdbAccessor::XdbSetWaitClock(&Clock());
    // Every manager of this fixture opens the card's real database.
    factory_ = XdbAccessor::CreateDeviceXdbAccessor;
  }
  // Clears the step observer and restores the clock before the base fixture tears down.
  void TearDown() override {
    XdbAccessor::XdbSetStepObserver({});
    XdbAccessor::XdbSetWaitClock(previousClock_);
    K2ExportRun::TearDown();
  }

  void NewCardWithDatabase(const std::string& name) {
    NewCamera(name);
    // The folder the real database lives in on the card.
    fs::create_directories(OnCamera("DBFILES"));
  }

  // The file names that the card's album database lists at its next open.
  std::vector<std::string> Listed() const {
    std::vector<std::string> names;
    XdbAccessor::IXdbReader* reader = nullptr;
    // A fresh reader over the card; a failed open gives an empty list.
    if (XdbAccessor::CreateXdbReader(&reader, XpString::FromUtf8(Camera().string()) + u"/") != kXpOk ||
        reader == nullptr) {
      return names;
    }
    {
      // The list is destroyed inside this block, before reader->Release.
      std::unique_ptr<XdbAccessor::IContentList> contents(reader->GetAllContents());
      for (int32_t index = 0; contents && index < contents->GetCount(); ++index) {
        names.push_back(fs::path(contents->GetAt(index)->GetPath().ToMultiByte().ToStdString()).filename());
      }
    }
    reader->Release();
    std::sort(names.begin(), names.end());
    return names;
  }

  // Calls arm when the commit reaches step for the nth time.
  void ArmAt(const char* step, int nth, std::function<void()> arm) {
    // seen is captured by value in a mutable lambda, so each ArmAt counts from zero, and arm runs
    // once, at the nth arrival.
    XdbAccessor::XdbSetStepObserver([step, nth, arm, seen = 0](const char* reached) mutable {
      if (std::string(reached) == step && ++seen == nth) {
        arm();
      }
    });
  }

  XpWaitClock* previousClock_ = nullptr;
};

// Twenty pictures, the second batch's commit meets a second fault: what
// the run ends with, what it tells of what it exported and leaves, and
// what the next export makes of it. No picture is ever on the card twice.
TEST_F(K2ExportRunOnTheCard, DoubleFaultsTellWhatTheyLeave) {
  struct Case {
    const char* what;
    const char* step;
    // The rules armed at the step, on the camera's path.
    std::function<void(const std::string& camera)> arm;
    XpResult expected;
    bool unknown;
    // In the failure's detail.
    std::string detail;
    // The second batch's pictures stay on the card after the run.
    bool secondBatchStays;
    // ... and the album database lists them at the next open.
    bool secondBatchListed;
  };
  const std::vector<std::string> first = Names("QMVS", 1, 10, ".JPG");
  const std::vector<std::string> second = Names("QMVS", 11, 20, ".JPG");
  // Each row arms at the second commit, the one for pictures 11 to 20.
  const Case cases[] = {
      {"a card that fails every call from the commit's sync on",
       XdbAccessor::kXdbStepSwapSyncWorkCopy,
       [this](const std::string& camera) {
         for (const SysCall call : EveryPathCall()) {
           faults_.Add(Fault(call, camera).Errno(EIO));
         }
       },
       kK2ErrAlbumDatabaseWrite, false,
       "10 files stay on the card unrecorded, as their removal failed too; the next export removes them",
       true, false},
      {"the root's sync after the exchange fails and the exchange cannot be undone",
       XdbAccessor::kXdbStepSwapExchange,
       [this](const std::string& camera) {
         faults_.Add(Fault(SysCall::kFsync, camera).Errno(EIO));
         // From the second rename of DBFILES.tmp on, renames fail, so the exchange cannot be
         // undone.
         faults_.Add(Fault(SysCall::kRename, camera + "/DBFILES.tmp").Errno(EIO).FromCall(2));
       },
       kK2ErrAlbumDatabaseWrite, true, "fsync CAM: Input/output error", true, true},
      {"every root sync after the exchange fails, which is undone but not for sure",
       XdbAccessor::kXdbStepSwapExchange,
       [this](const std::string& camera) { faults_.Add(Fault(SysCall::kFsync, camera).Errno(EIO)); },
       kK2ErrAlbumDatabaseWrite, true, "fsync CAM: Input/output error", true, false},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCardWithDatabase("card" + std::to_string(++number));
    HandOver handOver;
    AddPictures(handOver, "Trip", 20);
    NewManager();
    const std::string camera = Camera().string();
    // nth 2 picks the second batch's commit.
    ArmAt(c.step, 2, [&] { c.arm(camera); });

    EXPECT_EQ(Run(handOver), c.expected);
    XdbAccessor::XdbSetStepObserver({});
    faults_.Clear();

    std::string detail = c.detail;
    // Only the first CAM is replaced.
    const size_t at = detail.find("CAM");
    if (at != std::string::npos) {
      detail.replace(at, 3, camera);
    }
    EXPECT_THAT(Manager().GetFailureDetail(), ::testing::HasSubstr(detail));
    // The first batch of 10 counts as exported in every row.
    EXPECT_EQ(Manager().GetExportedCount(), 10u);
    EXPECT_EQ(Manager().IsOutcomeUnknown(), c.unknown);
    if (c.unknown) {
      EXPECT_EQ(Manager().GetDoubtDetail(),
                "10 files stay on the card, and the next export removes those that the album database does not "
                "record; check it with k2xdb list " + camera + "/DBFILES before trying again");
    }
    EXPECT_EQ(ReadBytes(OnCamera("TRANS.TXT")), "/DCIM/101ZXDCF");
    for (const std::string& name : second) {
      EXPECT_EQ(fs::exists(OnCamera(std::string(kDcfFolder) + "/" + name)), c.secondBatchStays) << name;
    }
    std::vector<std::string> listed = first;
    if (c.secondBatchListed) {
      listed.insert(listed.end(), second.begin(), second.end());
    }
    EXPECT_EQ(Listed(), listed);

    // The next export of what was not exported: the unrecorded pictures go
    // first, and each picture ends up on the card and listed once.
    HandOver retry;
    // A second batch already listed is not sent again; otherwise p0011 to p0020 go again.
    if (!c.secondBatchListed) {
      for (const std::string& name : Names("p", 11, 20, ".JPG")) {
        retry.Add(kK2ContentTypeJpeg, {XpString::FromUtf8((Root() / "Trip" / name).string())}, kShootingDay);
      }
      NewManager();
      EXPECT_EQ(Run(retry), kXpOk);
    }
    std::vector<std::string> all = first;
    all.insert(all.end(), second.begin(), second.end());
    // Whichever way, all 20 end up listed once.
    EXPECT_EQ(Listed(), all);
    std::vector<std::string> inFolder;
    for (const auto& entry : fs::directory_iterator(OnCamera(kDcfFolder))) {
      inFolder.push_back(entry.path().filename());
    }
    std::sort(inFolder.begin(), inFolder.end());
    // The folder holds exactly the 20 pictures, each once.
    EXPECT_EQ(inFolder, all);
    // Nothing to export again: the marker waits for the next export.
    EXPECT_EQ(fs::exists(OnCamera("TRANS.TXT")), c.secondBatchListed);
  }
}

// A card pulled while the album database is written ends the run as the
// disconnection it is, whichever call found it gone.
TEST_F(K2ExportRunOnTheCard, ACardPulledWhileTheAlbumDatabaseIsWrittenEndsAsGone) {
  struct Case {
    const char* what;
    const char* step;
  };
  const Case cases[] = {
      {"while its work copy is made", XdbAccessor::kXdbStepWorkCopyFile},
      {"at the commit's sync", XdbAccessor::kXdbStepSwapSyncWorkCopy},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCardWithDatabase("pulled" + std::to_string(++number));
    HandOver handOver;
    AddPictures(handOver, "Trip", 2);
    NewManager();
    const std::string camera = Camera().string();
    // At the step's first arrival the mount goes and every path call under the camera fails with
    // ENOENT.
    ArmAt(c.step, 1, [&] {
      UnmountCamera();
      for (const SysCall call : EveryPathCall()) {
        faults_.Add(Fault(call, camera).Errno(ENOENT));
      }
    });

    EXPECT_EQ(Run(handOver), kK2ErrCameraGone);
    XdbAccessor::XdbSetStepObserver({});
    faults_.Clear();

    EXPECT_THAT(Manager().GetFailureDetail(), ::testing::HasSubstr(camera + "/DBFILES"));
    EXPECT_THAT(Manager().GetFailureDetail(), ::testing::HasSubstr("No such file or directory"));
    // Nothing counts as exported, as the only commit did not complete.
    EXPECT_EQ(Manager().GetExportedCount(), 0u);
  }
}

}  // namespace
}  // namespace task_test
