#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpTemporaryMark.h"
#include "accessor/task/K2ExportItem.h"
#include "accessor/task/K2ExportResult.h"
#include "accessor/task/K2ExportTaskManager.h"
#include "accessor/tests/task/ReadFaults.h"
#include "accessor/tests/task/TaskTestSupport.h"
#include "camerastore/xdb/DeviceXdbAccessor.h"
#include "camerastore/xdb/IContentInfo.h"
#include "camerastore/xdb/IContentList.h"
#include "camerastore/xdb/IXdbReader.h"
#include "camerastore/xdb/XdbCommitHooks.h"
#include "platform/testsupport/FakeSysfs.h"

namespace task_test {
namespace {

namespace fs = std::filesystem;
// Path below the card, relative: its bytes, or what the entry is.
using Tree = std::map<std::string, std::string>;

// 2023-03-15 12:00:00 as the hand-over file gives it.
constexpr double kShootingDay = 45000.5;
constexpr int64_t kPlentyOfSpace = int64_t{1} << 40;
constexpr const char* kDatabaseFolder = "DBFILES";
constexpr const char* kMarker = "TRANS.TXT";
constexpr const char* kMarkedFolder = "DCIM/101ZXDCF";
// What a killed export left: its marker, a picture it published without
// recording it and a partial copy; beside them the camera's own file and
// the picture an earlier export recorded.
constexpr const char* kMarkerText = "/DCIM/101ZXDCF";
constexpr const char* kRecorded = "DCIM/101ZXDCF/QMVS0001.JPG";
constexpr const char* kUnrecorded = "DCIM/101ZXDCF/QMVS0002.JPG";
// The partial copy: a name of this user's runs, drawn once per test.
std::string Partial() {
  return std::string("DCIM/101ZXDCF/.QMVS0003.JPG") + XpPendingFile::kTempMarker + XpTemporaryMark::Current() +
         "a1b2c3";
}
constexpr const char* kCamerasOwn = "DCIM/101ZXDCF/DSC00004.JPG";
constexpr const char* kCamerasFolderFile = "DCIM/102ABCDE/DSC00001.JPG";
// No export of the fixture makes this many read-class calls on the card.
constexpr int kMostPositions = 5000;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The export's file names of the DCF file name rules ("QMVS", "QMVM"; any
// letter case), which the clean-up may remove.
bool IsExportName(const std::string& name) {
  std::string upper;
  for (const char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.rfind("QMVS", 0) == 0 || upper.rfind("QMVM", 0) == 0;
}

struct ExportEnd {
  XpResult result = kXpOk;
  std::string detail;
  std::vector<std::string> warnings;
  uint32_t skipped = 0;
  bool reached = false;
  std::string acted;
  std::vector<std::string> log;
};

// A card that a killed export left, with the card's own album database,
// exported to with a read-class call on the card (the marker's read, every
// listing, inspection and open of the clean-up, the numbering, the copy
// and the album database) failing at each position in turn, once or for
// good, then exported to again without the fault. Each faulted run ends as
// the run without the fault does, or fails (or skips) telling the call's
// path and errno; it removes nothing the album database records nor
// anything but the killed run's leftovers; it leaves the marker unless it
// saw the marked folder whole. After the next run the card is the card of
// two runs that never met a fault.
class K2ExportCleanUpReadFaultSweep : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    SetEnv("KAVO_GRAMMAR_DIR", KAVO_TEST_GRAMMAR_DIR);
    previousClock_ = XdbAccessor::XdbSetWaitClock(&Clock());
    fs::create_directories(TempFolder());
    sysfs_ = std::make_unique<testsupport::FakeSysfs>(Root() / "sysroot");
    sysfs_->AddMount({"/", "ext4", "/dev/sda1", 8, 1});
    fs::create_directories(Camera() / kDatabaseFolder);
    sysfs_->AddMount({Camera().string(), "vfat", "/dev/sdb1", 8, 17});
    // Three pictures of their own bytes, so that no copy passes for another.
    WriteJpeg(Root() / "Party" / "p0.JPG", ExifTagsWithDate("2020:01:02 03:04:05"));
    WriteJpeg(Root() / "Party" / "p1.JPG", ExifTagsWithDate("2020:01:03 03:04:05"));
    WriteJpeg(Root() / "Party" / "p2.JPG", ExifTagsWithDate("2020:01:04 03:04:05"));
    ASSERT_NE(ReadBytes(Root() / "Party" / "p0.JPG"), ReadBytes(Root() / "Party" / "p1.JPG"));
    ASSERT_NE(ReadBytes(Root() / "Party" / "p1.JPG"), ReadBytes(Root() / "Party" / "p2.JPG"));
  }

  // The earlier export that recorded its picture, then what the killed one
  // left; with cameraFolder, a folder the camera made after it, which the
  // next exports write into, so that the marked folder is only cleared.
  void MakeCard(bool cameraFolder) {
    ASSERT_EQ(Export({"p0.JPG"}).result, kXpOk);
    ASSERT_EQ(Recorded(), (std::vector<std::string>{kRecorded}));
    WriteBytes(Camera() / kMarker, kMarkerText);
    WriteBytes(Camera() / kUnrecorded, "published, not recorded");
    WriteBytes(Camera() / Partial(), "partial");
    WriteBytes(Camera() / kCamerasOwn, "the camera's own");
    if (cameraFolder) {
      WriteBytes(Camera() / kCamerasFolderFile, "the camera's own, later");
    }
    fs::copy(Camera(), Pristine(), fs::copy_options::recursive);
    pristine_ = CardTree();
  }
  void TearDown() override {
    XdbAccessor::XdbSetWaitClock(previousClock_);
    TaskTest::TearDown();
  }

  fs::path Camera() const { return Root() / "cam"; }
  fs::path Pristine() const { return Root() / "pristine"; }

  void BackToPristine() {
    fs::remove_all(Camera());
    fs::copy(Pristine(), Camera(), fs::copy_options::recursive);
  }

  K2ExportConfig Config() const {
    K2ExportConfig config;
    config.SetTempDir(XpString::FromUtf8(TempFolder().string()));
    config.SetChangeImageFileSize(false);
    config.SetDestination(XpString::FromUtf8(Camera().string()));
    return config;
  }

  // One export of the pictures named with the card's read-class call at
  // position failing (0: none).
  ExportEnd Export(const std::vector<std::string>& names, int position = 0, Failing failing = Failing::kOnce,
                   int error = EIO) {
    HandOver handOver;
    for (const std::string& name : names) {
      handOver.Add(kK2ContentTypeJpeg, {XpString::FromUtf8((Root() / "Party" / name).string())}, kShootingDay);
    }
    ExportEnd end;
    K2ExportTaskManager manager(Clock());
    manager.SetXdbAccessorFactory(XdbAccessor::CreateDeviceXdbAccessor);
    manager.SetFreeSpaceQuery([](const XpString&) { return kPlentyOfSpace; });
    Observer().SetManager(&manager);
    {
      ReadFaults calls(Camera().string(), position, failing, error);
      EXPECT_EQ(manager.Start(Config(), handOver.Document(), nullptr), kXpOk);
      EXPECT_EQ(manager.Interrupt(), kXpOk);
      end.result = manager.WaitUntilFinished();
      end.reached = calls.Reached();
      end.acted = calls.Acted();
      end.log = calls.Log();
    }
    end.detail = manager.GetFailureDetail();
    end.warnings = manager.GetWarnings();
    end.skipped = manager.GetSkippedCount();
    Observer().SetManager(nullptr);
    return end;
  }

  // The card's paths that its album database records, relative and sorted.
  std::vector<std::string> Recorded() const {
    std::vector<std::string> paths;
    XdbAccessor::IXdbReader* reader = nullptr;
    if (XdbAccessor::CreateXdbReader(&reader, XpString::FromUtf8(Camera().string()) + u"/") != kXpOk ||
        reader == nullptr) {
      return {"<the album database does not open>"};
    }
    {
      std::unique_ptr<XdbAccessor::IContentList> contents(reader->GetAllContents());
      for (int32_t index = 0; contents && index < contents->GetCount(); ++index) {
        const fs::path path = contents->GetAt(index)->GetPath().ToMultiByte().ToStdString();
        paths.push_back(path.lexically_relative(Camera()).string());
      }
    }
    reader->Release();
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  // Every entry of the card with its bytes (a folder, a link as what they
  // are); the album database's own files by their names only, its records
  // as its reader lists them.
  Tree CardTree() const {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(Camera())) {
      const std::string path = entry.path().lexically_relative(Camera()).string();
      if (entry.is_symlink()) {
        tree[path] = "<link>";
      } else if (entry.is_directory()) {
        tree[path] = "<folder>";
      } else {
        tree[path] = path.rfind(std::string(kDatabaseFolder) + "/", 0) == 0 ? "<database file>"
                                                                          : ReadBytes(entry.path());
      }
    }
    // A path recorded twice shows as such.
    for (const std::string& path : Recorded()) tree["<record> " + path] += "|";
    return tree;
  }

  static std::string Differences(const Tree& want, const Tree& have) {
    std::string text;
    for (const auto& [path, bytes] : want) {
      const auto found = have.find(path);
      if (found == have.end()) {
        text += " -" + path;
      } else if (found->second != bytes) {
        text += " ~" + path;
      }
    }
    for (const auto& [path, bytes] : have) {
      if (want.count(path) == 0) text += " +" + path;
    }
    return text;
  }

  // What is wrong with a run that met the fault.
  std::vector<std::string> FaultedRunFaults(const ExportEnd& run, Failing failing, int error) const {
    std::vector<std::string> faults;
    const Tree card = CardTree();
    const std::string errorText = std::strerror(error);
    const bool undone = run.result != kXpOk || run.skipped != 0;
    // The card stays in its place throughout: a read that failed on it
    // does not make it gone.
    if (run.result == kK2ErrCameraGone) faults.push_back("the card was taken for gone: \"" + run.detail + "\"");
    // The failure line names the call's path and the system's reason; on a
    // card that dies, any later call may be the one told.
    const std::string faulted = run.acted.substr(run.acted.find(' ') + 1);
    const bool namesCall = failing == Failing::kFromThenOn || run.detail.find(faulted) != std::string::npos;
    if (undone && (run.detail.find(errorText) == std::string::npos || !namesCall)) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(run.result));
      faults.push_back(std::string("failed ") + code + " without telling the fault: \"" + run.detail + "\"");
    }
    if (!undone) {
      // Done as the run without the fault, but for what a warning tells
      // and the album database's work copy, which the next run removes.
      Tree allowed = card;
      for (auto entry = allowed.begin(); entry != allowed.end();) {
        entry = entry->first.rfind(std::string(kDatabaseFolder) + ".tmp", 0) == 0 ? allowed.erase(entry) : std::next(entry);
      }
      const bool warned = std::any_of(run.warnings.begin(), run.warnings.end(), [&](const std::string& text) {
        return text.find(errorText) != std::string::npos;
      });
      if (warned) allowed.erase(kMarker);
      const std::string differences = Differences(faultlessRun_, allowed);
      if (!differences.empty()) {
        faults.push_back("done (" + std::to_string(run.skipped) + " skipped: \"" + run.detail +
                         "\"), but the card differs:" + differences);
      }
    }
    // Nothing recorded goes; nothing but the killed run's leftovers goes.
    for (const auto& [path, bytes] : pristine_) {
      if (path == kUnrecorded || path == Partial() || path == kMarker) continue;
      const auto found = card.find(path);
      if (found == card.end() || found->second != bytes) faults.push_back("changed or removed: " + path);
    }
    for (const auto& [path, bytes] : card) {
      const std::string record = "<record> ";
      if (path.rfind(record, 0) == 0 && card.count(path.substr(record.size())) == 0) {
        faults.push_back("recorded without its file: " + path.substr(record.size()));
      }
    }
    // The marker goes only with every unrecorded export and partial copy
    // of its folder.
    if (card.count(kMarker) == 0) {
      for (const auto& [path, bytes] : card) {
        const fs::path file(path);
        const bool unrecorded = IsExportName(file.filename()) && card.count("<record> " + path) == 0;
        if (file.parent_path() == kMarkedFolder && (unrecorded || path == Partial())) {
          faults.push_back("the marker is gone, but not " + path);
        }
      }
    }
    return faults;
  }

  // What is wrong after the next run without the fault.
  std::vector<std::string> NextRunFaults(const ExportEnd& next) const {
    std::vector<std::string> faults;
    if (next.result != kXpOk) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(next.result));
      faults.push_back(std::string("the next run ended ") + code + ": " + next.detail);
    }
    for (const std::string& warning : next.warnings) faults.push_back("the next run warned: " + warning);
    const std::string differences = Differences(faultlessNext_, CardTree());
    if (!differences.empty()) faults.push_back("after the next run the card differs:" + differences);
    return faults;
  }

  // The next run exports what the faulted one did not, then the next
  // picture, as the faultless pair does.
  ExportEnd NextRun() {
    const bool exported = Recorded().size() == faultlessRecords_;
    return Export(exported ? std::vector<std::string>{"p2.JPG"} : std::vector<std::string>{"p1.JPG", "p2.JPG"});
  }

  // The faultless pair; its calls on the card, in order.
  std::vector<std::string> Reference() {
    BackToPristine();
    const ExportEnd first = Export({"p1.JPG"});
    EXPECT_EQ(first.result, kXpOk) << first.detail;
    faultlessRun_ = CardTree();
    faultlessRecords_ = Recorded().size();
    EXPECT_EQ(faultlessRun_.count(kMarker), 0u);
    EXPECT_EQ(faultlessRun_.count(kUnrecorded), 0u);
    EXPECT_EQ(faultlessRun_.count(Partial()), 0u);
    EXPECT_EQ(faultlessRun_.at(kRecorded), pristine_.at(kRecorded));
    const ExportEnd next = NextRun();
    EXPECT_EQ(next.result, kXpOk) << next.detail;
    faultlessNext_ = CardTree();
    return first.log;
  }

  // Fails each position whose call passes the filter, as failing says:
  // the export's own calls (the filter given the call, and whether the
  // marker's read came before it), or the album database's.
  void Sweep(Failing failing, int error, const std::function<bool(const std::string& call, bool cleaning)>& filter,
             bool cameraFolder) {
    MakeCard(cameraFolder);
    ASSERT_FALSE(HasFailure());
    const std::vector<std::string> calls = Reference();
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(calls.size(), 0u);
    ASSERT_LT(calls.size(), static_cast<size_t>(kMostPositions));
    // The clean-up begins with the marker's read.
    const auto marker = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
      return call.find("/" + std::string(kMarker)) != std::string::npos;
    });
    ASSERT_NE(marker, calls.end());
    std::vector<std::string> failed;
    int positions = 0;
    const size_t cleanUp = static_cast<size_t>(marker - calls.begin());
    for (size_t index = 0; index < calls.size(); ++index) {
      if (!filter(calls[index], index >= cleanUp)) continue;
      const int position = static_cast<int>(index) + 1;
      BackToPristine();
      const ExportEnd run = Export({"p1.JPG"}, position, failing, error);
      if (!run.reached) {
        failed.push_back("at " + std::to_string(position) + " " + calls[index] + ": not reached");
        continue;
      }
      ++positions;
      std::vector<std::string> faults = FaultedRunFaults(run, failing, error);
      for (const std::string& fault : NextRunFaults(NextRun())) faults.push_back(fault);
      if (!faults.empty()) {
        std::string line = "at " + std::to_string(position) + " " + run.acted;
        for (const std::string& fault : faults) line += "\n    " + fault;
        failed.push_back(line);
      }
    }
    std::string report;
    for (const std::string& line : failed) report += line + "\n";
    EXPECT_GT(positions, 0);
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << positions << " positions failed:\n" << report;
    std::printf("[ sweep    ] %zu read-class calls on the card, %d failed in turn, %zu with faults\n", calls.size(),
                positions, failed.size());
  }

  std::unique_ptr<testsupport::FakeSysfs> sysfs_;
  XpWaitClock* previousClock_ = nullptr;
  Tree pristine_;
  Tree faultlessRun_;
  size_t faultlessRecords_ = 0;
  Tree faultlessNext_;
};

// The calls the export makes on the card for itself, from the marker's
// read on: the album database's opening before it, and every call on its
// own folders ("DBFILES", "DBFILES.tmp", "DBFILES.bak"), are the store's.
bool StoreCall(const std::string& call, bool cleaning) {
  return !cleaning || call.find("/" + std::string(kDatabaseFolder)) != std::string::npos;
}
bool ExportCall(const std::string& call, bool cleaning) { return !StoreCall(call, cleaning); }

// A listing: a folder opened to be listed, its stream, its entries.
bool ListingCall(const std::string& call, bool cleaning) {
  const bool listing =
      call.rfind("open-folder ", 0) == 0 || call.rfind("opendir ", 0) == 0 || call.rfind("readdir ", 0) == 0;
  return listing && ExportCall(call, cleaning);
}

struct SweepCase {
  const char* name;
  Failing failing;
  int error;
  bool (*filter)(const std::string& call, bool cleaning);
  bool cameraFolder;
};

const SweepCase kSweepCases[] = {
    {"EIO once", Failing::kOnce, EIO, ExportCall, false},
    {"EIO for good", Failing::kForGood, EIO, ExportCall, false},
    {"EIO from then on", Failing::kFromThenOn, EIO, ExportCall, false},
    {"EACCES on a listing, for good", Failing::kForGood, EACCES, ListingCall, false},
    {"EIO once, the camera's folder after the marked one", Failing::kOnce, EIO, ExportCall, true},
    {"EIO for good, the camera's folder after the marked one", Failing::kForGood, EIO, ExportCall, true},
};

// One row per test, so that the rows run side by side.
class K2ExportCleanUpReadFaultSweepRow : public K2ExportCleanUpReadFaultSweep,
                                         public ::testing::WithParamInterface<SweepCase> {};

TEST_P(K2ExportCleanUpReadFaultSweepRow, AReadFaultAnywhereRemovesNothingUnseenAndIsTold) {
  Sweep(GetParam().failing, GetParam().error, GetParam().filter, GetParam().cameraFolder);
}

std::string RowName(const ::testing::TestParamInfo<SweepCase>& row) {
  std::string tag;
  for (const char* c = row.param.name; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) tag += *c;
  }
  return tag;
}

INSTANTIATE_TEST_SUITE_P(Rows, K2ExportCleanUpReadFaultSweepRow, ::testing::ValuesIn(kSweepCases), RowName);

const SweepCase kStoreCases[] = {
    {"EIO once", Failing::kOnce, EIO, StoreCall, false},
    {"EIO for good", Failing::kForGood, EIO, StoreCall, false},
};

// The album database's own reads on the card (its opening, its folders,
// its commit), each failing in turn.
class K2ExportStoreReadFaultSweepRow : public K2ExportCleanUpReadFaultSweep,
                                       public ::testing::WithParamInterface<SweepCase> {};

TEST_P(K2ExportStoreReadFaultSweepRow, TheAlbumDatabasesReadFaultsAreToldWithTheirCause) {
  Sweep(GetParam().failing, GetParam().error, GetParam().filter, GetParam().cameraFolder);
}

INSTANTIATE_TEST_SUITE_P(Rows, K2ExportStoreReadFaultSweepRow, ::testing::ValuesIn(kStoreCases), RowName);

}  // namespace
}  // namespace task_test
