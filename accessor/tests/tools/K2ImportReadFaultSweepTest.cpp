#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "accessor/import/K2ImportConfig.h"
#include "accessor/import/K2ImportResult.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "accessor/tests/app/AccessorTestSupport.h"
#include "accessor/tests/import/ImportTaskTestSupport.h"
#include "accessor/tests/tools/ExportFixture.h"
#include "accessor/tools/K2DemoTool.h"
#include "camerastore/xdb/DeviceXdbAccessor.h"
#include "camerastore/xdb/IContentInfo.h"
#include "camerastore/xdb/IContentList.h"
#include "camerastore/xdb/XdbCommitHooks.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/registry/XpRegistry.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/ForkedChild.h"

namespace {

namespace fs = std::filesystem;
using export_fixture::Snapshot;
using Tree = std::map<std::string, std::string>;

// No import of the demo camera makes this many read-class calls on it.
constexpr int kMostPositions = 4000;

// The path a descriptor was opened with, as the system names it.
std::string PathOfFd(int fd) {
  char link[64];
  std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t length = ::readlink(link, target, sizeof(target) - 1);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string("?");
}

bool OpensToRead(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) == 0; }

// How the chosen call fails: once; from then on each time the same call
// names the same path (a worn spot of the card); or with every read-class
// call on the card from then on (a card that dies).
enum class Failing { kOnce, kForGood, kFromThenOn };

// Which paths a sweep fails calls on.
using Watched = std::function<bool(const std::string& path)>;

// The prefix itself and what lies below it, not a sibling that only begins
// with its name ("cam2").
Watched Below(const std::string& prefix) {
  return [prefix](const std::string& path) {
    if (path.rfind(prefix, 0) != 0) return false;
    return path.size() == prefix.size() || path[prefix.size()] == '/';
  };
}

// Numbers the read-class calls of the seam on the watched paths (each
// listing, open for reading, inspection and read) and fails the one
// numbered position (from 1; 0 never) with error, as failing says. Every
// call it numbered is kept as "call path", the log the sweep walks.
class ReadFaults : public XpSysCallsWrapper {
 public:
  ReadFaults(XpSysCalls& target, Watched watched, int position, Failing failing, int error)
      : XpSysCallsWrapper(target),
        watched_(std::move(watched)),
        position_(position),
        failing_(failing),
        error_(error) {}

  int Open(const char* path, int flags, mode_t mode) override {
    if (OpensToRead(flags) && Fails("open", path)) return Failed();
    return XpSysCallsWrapper::Open(path, flags, mode);
  }
  int Openat(int dirFd, const char* name, int flags, mode_t mode) override {
    if (OpensToRead(flags) && Fails("open", Join(dirFd, name))) return Failed();
    return XpSysCallsWrapper::Openat(dirFd, name, flags, mode);
  }
  ssize_t Read(int fd, void* buffer, size_t count) override {
    if (Fails("read", PathOfFd(fd))) return Failed();
    return XpSysCallsWrapper::Read(fd, buffer, count);
  }
  ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) override {
    if (Fails("read", PathOfFd(fd))) return Failed();
    return XpSysCallsWrapper::Pread(fd, buffer, count, offset);
  }
  int Fstatat(int dirFd, const char* name, struct stat* out, int flags) override {
    if (Fails("stat", Join(dirFd, name))) return Failed();
    return XpSysCallsWrapper::Fstatat(dirFd, name, out, flags);
  }
  int Stat(const char* path, struct stat* out) override {
    if (Fails("stat", path)) return Failed();
    return XpSysCallsWrapper::Stat(path, out);
  }
  int Lstat(const char* path, struct stat* out) override {
    if (Fails("stat", path)) return Failed();
    return XpSysCallsWrapper::Lstat(path, out);
  }
  int Statx(const char* path, int flags, unsigned int mask, struct statx* out) override {
    if (Fails("stat", path)) return Failed();
    return XpSysCallsWrapper::Statx(path, flags, mask, out);
  }
  DIR* Opendir(const char* path) override {
    if (Fails("opendir", path)) return FailedDir();
    return XpSysCallsWrapper::Opendir(path);
  }
  DIR* Fdopendir(int fd) override {
    if (Fails("opendir", PathOfFd(fd))) return FailedDir();
    return XpSysCallsWrapper::Fdopendir(fd);
  }
  struct dirent* Readdir(DIR* dir) override {
    if (Fails("readdir", PathOfFd(::dirfd(dir)))) return FailedDir<struct dirent>();
    return XpSysCallsWrapper::Readdir(dir);
  }

  bool Reached() const { return position_ != 0 && count_.load() >= position_; }
  std::string Acted() const {
    std::lock_guard<std::mutex> guard(lock_);
    return acted_;
  }

 private:
  static std::string Join(int dirFd, const char* name) {
    return name[0] == '/' ? std::string(name) : PathOfFd(dirFd) + "/" + name;
  }
  int Failed() const {
    errno = error_;
    return -1;
  }
  template <typename T = DIR>
  T* FailedDir() const {
    errno = error_;
    return nullptr;
  }

  bool Fails(const char* call, const std::string& path) {
    if (position_ == 0 || !watched_(path)) return false;
    const std::string line = std::string(call) + " " + path;
    std::lock_guard<std::mutex> guard(lock_);
    const int position = ++count_;
    if (position == position_) {
      acted_ = line;
      return true;
    }
    if (position < position_) return false;
    return failing_ == Failing::kFromThenOn || (failing_ == Failing::kForGood && line == acted_);
  }

  const Watched watched_;
  const int position_;
  const Failing failing_;
  const int error_;
  std::atomic<int> count_{0};
  mutable std::mutex lock_;
  std::string acted_;
};

struct ImportEnd {
  XpResult result = kXpOk;
  bool reached = false;
  std::string acted;
  uint32_t failedItems = 0;
  uint32_t keptItems = 0;
  // The causes the run told (item, kept item, run, history, journal).
  std::vector<XpSysFailure> told;
};

// The card paths of the contents its album database lists, relative to
// the card.
std::vector<std::string> Listed(const fs::path& card) {
  std::vector<std::string> paths;
  XdbAccessor::IXdbReader* reader = nullptr;
  if (XdbAccessor::CreateXdbReader(&reader, XpString::FromUtf8(card.string()) + u"/") != kXpOk ||
      reader == nullptr) {
    return {"<the album database does not open>"};
  }
  {
    std::unique_ptr<XdbAccessor::IContentList> contents(reader->GetAllContents());
    for (int32_t position = 0; contents && position < contents->GetCount(); ++position) {
      const fs::path path = contents->GetAt(position)->GetPath().ToMultiByte().ToStdString();
      paths.push_back(path.lexically_relative(card).string());
    }
  }
  reader->Release();
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The byte strings of the files below root (the folders that hold them
// left out).
std::multiset<std::string> Contents(const fs::path& root) {
  std::multiset<std::string> contents;
  for (const auto& [name, bytes] : Snapshot(root)) {
    if (!fs::is_directory(root / name)) contents.insert(bytes);
  }
  return contents;
}

// The names of the entries right inside folder (a commit's leftover
// beside "DBFILES" among them).
std::set<std::string> RootNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The import demo's camera, imported with a read-class call on its card
// (the root and its entries, the album database in "DBFILES" and its work
// copies, the search for the contents' files, their inspection and copy)
// failing at each position in turn (once, or for good), then imported
// again without the fault: a fault drops nothing (a record that goes has
// its file's bytes on the PC), a fault that left something undone is told
// with its errno, and after the clean run the PC holds each item once, as
// after an import that never met a fault.
class K2ImportReadFaultSweep : public accessor_test::AccessorTest {
 protected:
  void SetUp() override {
    AccessorTest::SetUp();
    SetEnv("HOME", User().string());
    SetEnv("XDG_CONFIG_HOME", (User() / ".config").string());
    SetEnv("XDG_DATA_HOME", DataHome().string());
    SetEnv("XDG_CACHE_HOME", (User() / ".cache").string());
    std::ostringstream out;
    std::ostringstream err;
    K2DemoTool tool(out, err);
    ASSERT_EQ(tool.Run({"setup-import", Root().string()}), K2DemoTool::kDone) << err.str();
    ASSERT_EQ(Listed(Cam()).size(), 5u);
    KeepPristine();
    previousClock_ = XdbAccessor::XdbSetWaitClock(&instant_);
  }
  void TearDown() override {
    XdbAccessor::XdbSetWaitClock(previousClock_);
    AccessorTest::TearDown();
  }

  fs::path Cam() const { return Root() / "cam"; }
  fs::path User() const { return Root() / "user"; }
  fs::path Pictures() const { return User() / "Pictures"; }
  fs::path DataHome() const { return User() / ".local" / "share"; }
  fs::path Registry() const { return Root() / "registry"; }
  fs::path Pristine() const { return Root() / "pristine"; }

  // The pristine state with RemoveAfterImport as removeAfterImport_ says.
  void BackToPristine() {
    for (const fs::path& folder : {Cam(), Registry(), Pictures(), DataHome()}) fs::remove_all(folder);
    fs::copy(Pristine() / "cam", Cam(), fs::copy_options::recursive);
    fs::copy(Pristine() / "registry", Registry(), fs::copy_options::recursive);
    fs::create_directories(Pictures());
    SetRemoveAfterImport(removeAfterImport_);
  }

  void SetRemoveAfterImport(bool remove) {
    XpRegistry settings;
    ASSERT_EQ(settings.Open(u"Software\\Kavo Corporation\\QMV\\Accessor\\K2\\1.0", XpRegistry::kRootCurrentUser,
                            XpRegistry::kAccessWrite),
              kXpOk);
    ASSERT_EQ(settings.SetDword(u"RemoveAfterImport", remove ? 1 : 0), kXpOk);
  }

  void KeepPristine() {
    fs::remove_all(Pristine());
    fs::create_directories(Pristine());
    fs::copy(Cam(), Pristine() / "cam", fs::copy_options::recursive);
    fs::copy(Registry(), Pristine() / "registry", fs::copy_options::recursive);
  }

  ImportEnd ImportOnce(int position, Failing failing, int error) {
    ReadFaults calls(XpSysCalls::Current(), watched_ ? watched_ : Below(Cam().string()), position, failing, error);
    XpSysCalls* const previous = XpSysCalls::Install(&calls);
    ImportEnd end = ImportWithTheSeam();
    XpSysCalls::Install(previous);
    end.reached = calls.Reached();
    end.acted = calls.Acted();
    return end;
  }

  ImportEnd ImportWithTheSeam() {
    import_test::RecordingClock clock;
    ImportEnd end;
    K2ImportTaskManager manager(clock);
    K2ImportConfig config;
    XpClearSysFailure();
    end.result = config.Load();
    if (end.result == kXpOk) {
      config.SetSourcePath(XpString::FromUtf8(Cam().string()));
      end.result = manager.StartImport(config, nullptr);
    }
    if (end.result != kXpOk) {
      // A start that fails is told by this thread's record, as the flow tells it.
      end.told = {XpLastSysFailure()};
      return end;
    }
    const K2ImportTaskManager::Preparation prepared = manager.WaitForPreparation(kPreparationSeconds);
    if (prepared.state == K2ImportTaskManager::PreparationState::kReady) (void)manager.Confirm();
    end.result = manager.WaitUntilFinished();
    end.failedItems = manager.GetFailedItemCount();
    end.keptItems = manager.GetKeptItemCount();
    end.told = {manager.GetFirstItemFailure().cause, manager.GetFirstKeptItem().cause, manager.GetRunFailure(),
                manager.GetHistoryFailure().cause, manager.GetJournalFailure().cause};
    if (end.result == kXpOk) (void)manager.LaunchBrowser();
    return end;
  }

  // What is wrong with a run that met the fault: records gone without their
  // file's bytes on the PC, and a run that left something undone without
  // telling the fault's errno.
  std::vector<std::string> FaultedRunFaults(const ImportEnd& run, int error,
                                            const std::vector<std::string>& before) const {
    std::vector<std::string> faults;
    const std::vector<std::string> after = Listed(Cam());
    const std::multiset<std::string> copied = Contents(Pictures());
    for (const std::string& path : before) {
      if (std::find(after.begin(), after.end(), path) != after.end()) continue;
      const std::string bytes = export_fixture::ReadBytes((cardBefore_.empty() ? Pristine() / "cam" : cardBefore_) / path);
      if (copied.count(bytes) == 0) faults.push_back("record dropped without its copy: " + path);
    }
    // "There are no new pictures or movies." with nothing else told says
    // the card was done with, as an import that ends well does.
    const bool nothingNew = run.result == kK2ErrNothingToImport && run.failedItems == 0 && run.keptItems == 0;
    const bool undone = run.result != kXpOk || run.failedItems != 0 || run.keptItems != 0;
    const bool told = std::any_of(run.told.begin(), run.told.end(), [error](const XpSysFailure& cause) {
      return cause.error == error;
    });
    const bool complete = after == expectedListed_ && Contents(Pictures()) == expectedCopies_;
    if (!complete && !undone) faults.push_back("the run left work undone and said it was done");
    if (!complete && nothingNew) faults.push_back("the run left work undone and said there was nothing new");
    // The card stays in its place throughout: a read that failed on it
    // does not make it gone.
    if (run.result == kK2ErrCameraGone) faults.push_back("the card was taken for gone");
    if (undone && !nothingNew && !told) {
      std::string causes;
      for (const XpSysFailure& cause : run.told) {
        if (!cause.Empty()) causes += " [" + XpDescribeSysFailure(cause) + "]";
      }
      faults.push_back("the fault's cause was not told:" + causes);
    }
    return faults;
  }

  // What is wrong after the clean run, compared with an import that never
  // met a fault.
  std::vector<std::string> CleanRunFaults(const ImportEnd& next) const {
    std::vector<std::string> faults;
    if (next.result != kXpOk && next.result != kK2ErrNothingToImport) {
      char code[32];
      std::snprintf(code, sizeof(code), "0x%X", static_cast<unsigned>(next.result));
      faults.push_back(std::string("the clean run ended ") + code);
    }
    if (next.failedItems != 0) faults.push_back("the clean run skipped items");
    if (Contents(Pictures()) != expectedCopies_) {
      std::string names;
      for (const auto& [name, bytes] : Snapshot(Pictures())) names += " " + name;
      faults.push_back("the pictures folder holds:" + names);
    }
    // Without removal, a camera file that the faulted run could not mark
    // as imported keeps its name: only what the card holds must match.
    const std::vector<std::string> listed = Listed(Cam());
    const bool sameListing =
        removeAfterImport_ ? listed == expectedListed_ : listed.size() == expectedListed_.size();
    if (!sameListing) {
      std::string names;
      for (const std::string& name : listed) names += " " + name;
      faults.push_back("the album database lists:" + names);
    }
    const bool sameCard = removeAfterImport_ ? Snapshot(Cam() / "DCIM") == expectedDcim_
                                             : Contents(Cam() / "DCIM") == expectedCardBytes_;
    if (!sameCard) faults.push_back("the camera's DCIM differs");
    if (RootNames(Cam()) != expectedRootNames_) {
      std::string names;
      for (const std::string& name : RootNames(Cam())) names += " " + name;
      faults.push_back("the card's root holds:" + names);
    }
    return faults;
  }

  void Sweep(Failing failing, int error) {
    BackToPristine();
    const std::vector<std::string> before = Listed(Cam());
    const ImportEnd reference = ImportOnce(0, failing, error);
    ASSERT_EQ(reference.result, kXpOk);
    expectedCopies_ = Contents(Pictures());
    expectedListed_ = Listed(Cam());
    expectedDcim_ = Snapshot(Cam() / "DCIM");
    expectedCardBytes_ = Contents(Cam() / "DCIM");
    expectedRootNames_ = RootNames(Cam());

    std::vector<std::string> failed;
    std::set<std::string> reached;
    int positions = 0;
    for (int position = 1; position <= kMostPositions; ++position) {
      BackToPristine();
      const ImportEnd run = ImportOnce(position, failing, error);
      if (!run.reached) break;
      ++positions;
      // "call path": the card's parts this position reached.
      const fs::path acted = run.acted.substr(run.acted.find(' ') + 1);
      reached.insert(acted == Cam() || acted.parent_path() == Cam() ? acted.filename().string()
                                                                   : acted.lexically_relative(Cam()).begin()->string());
      std::vector<std::string> faults;
      try {
        faults = FaultedRunFaults(run, error, before);
        const ImportEnd next = ImportOnce(0, failing, error);
        for (const std::string& fault : CleanRunFaults(next)) faults.push_back(fault);
      } catch (const std::exception& thrown) {
        faults.push_back(std::string("thrown: ") + thrown.what());
      }
      if (!faults.empty()) {
        std::string line = "at " + std::to_string(position) + " " + run.acted;
        for (const std::string& fault : faults) line += "\n    " + fault;
        failed.push_back(line);
      }
    }
    std::string report;
    for (const std::string& line : failed) report += line + "\n";
    EXPECT_GT(positions, 0);
    // The root itself, its album database and its DCF tree were each failed.
    for (const char* part : {"cam", "DBFILES", "DCIM"}) EXPECT_EQ(reached.count(part), 1u) << part;
    EXPECT_LT(positions, kMostPositions);
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << positions << " positions failed:\n" << report;
    std::printf("[ sweep    ] %d read positions, %zu failed\n", positions, failed.size());
  }

  static constexpr uint32_t kPreparationSeconds = 30;
  bool removeAfterImport_ = true;
  // The paths whose calls the sweep fails; the card's when empty.
  Watched watched_;
  // The card as each faulted run finds it; the pristine one when empty.
  fs::path cardBefore_;
  import_test::RecordingClock instant_;
  XpWaitClock* previousClock_ = nullptr;
  std::multiset<std::string> expectedCopies_;
  std::vector<std::string> expectedListed_;
  Tree expectedDcim_;
  std::multiset<std::string> expectedCardBytes_;
  std::set<std::string> expectedRootNames_;
};

struct SweepCase {
  const char* name;
  bool removeAfterImport;
  Failing failing;
};

const SweepCase kSweepCases[] = {
    {"removing, once", true, Failing::kOnce},
    {"removing, for good", true, Failing::kForGood},
    {"keeping, once", false, Failing::kOnce},
    {"keeping, for good", false, Failing::kForGood},
    {"removing, from then on", true, Failing::kFromThenOn},
    {"keeping, from then on", false, Failing::kFromThenOn},
};

// One row per test, so that the rows run side by side.
class K2ImportReadFaultSweepRow : public K2ImportReadFaultSweep, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(K2ImportReadFaultSweepRow, AReadFaultAnywhereDropsNothingAndIsTold) {
  SCOPED_TRACE(GetParam().name);
  removeAfterImport_ = GetParam().removeAfterImport;
  Sweep(GetParam().failing, EIO);
}

INSTANTIATE_TEST_SUITE_P(Rows, K2ImportReadFaultSweepRow, ::testing::ValuesIn(kSweepCases),
                         [](const ::testing::TestParamInfo<SweepCase>& row) {
                           std::string name = row.param.name;
                           std::string tag;
                           for (const char ch : name) {
                             if (std::isalnum(static_cast<unsigned char>(ch))) tag += ch;
                           }
                           return tag;
                         });

// The listing of a DCF folder failing for good, with each errno a card or
// the system gives for it (a worn card, a folder the user may enter but
// not list, no descriptors or memory left): the folder's contents are not
// imported, told with the folder and the errno, and their records stay
// until an import without the fault imports them.
TEST_F(K2ImportReadFaultSweep, AnUnlistableFolderKeepsItsRecordsUntilItCanBeListed) {
  for (const int error : {EIO, EACCES, EMFILE, ENOMEM}) {
    SCOPED_TRACE(error);
    BackToPristine();
    const std::vector<std::string> before = Listed(Cam());
    ASSERT_FALSE(before.empty());
    const std::string folder = (Cam() / fs::path(before.front()).parent_path()).string();
    ImportEnd run;
    {
      testsupport::FaultInjection faults;
      faults.Add(testsupport::Fault(testsupport::SysCall::kReaddir, folder).Errno(error));
      faults.Add(testsupport::Fault(testsupport::SysCall::kOpendir, folder).Errno(error));
      run = ImportWithTheSeam();
    }
    EXPECT_NE(run.result, kXpOk);
    EXPECT_NE(run.failedItems, 0u);
    const XpSysFailure& told = run.told.front();
    EXPECT_EQ(told.error, error) << XpDescribeSysFailure(told);
    EXPECT_EQ(told.path, folder) << XpDescribeSysFailure(told);
    for (const std::string& path : before) {
      if (fs::path(Cam() / path).parent_path() != folder) continue;
      const std::vector<std::string> after = Listed(Cam());
      EXPECT_NE(std::find(after.begin(), after.end(), path), after.end()) << path << " lost its record";
      EXPECT_TRUE(fs::exists(Cam() / path)) << path;
    }
    const ImportEnd next = ImportWithTheSeam();
    EXPECT_EQ(next.result, kXpOk);
    EXPECT_EQ(next.failedItems, 0u);
    EXPECT_TRUE(Listed(Cam()).empty());
    std::multiset<std::string> wanted;
    for (const std::string& path : before) wanted.insert(export_fixture::ReadBytes(Pristine() / "cam" / path));
    const std::multiset<std::string> copied = Contents(Pictures());
    for (const std::string& bytes : wanted) EXPECT_EQ(copied.count(bytes), 1u);
  }
}

// The card's root that cannot be looked at when the import starts (the
// look for the camera's serial) does not start the import under another
// camera's key: the start fails, told by the look.
TEST_F(K2ImportReadFaultSweep, ARootThatCannotBeLookedAtDoesNotStartTheImport) {
  for (const int error : {EIO, EACCES}) {
    SCOPED_TRACE(error);
    BackToPristine();
    ImportEnd run;
    {
      testsupport::FaultInjection faults;
      faults.Add(testsupport::Fault(testsupport::SysCall::kStat, Cam().string() + "/").Errno(error).Times(1));
      run = ImportWithTheSeam();
    }
    EXPECT_NE(run.result, kXpOk);
    ASSERT_FALSE(run.told.empty());
    EXPECT_EQ(run.told.front().error, error) << XpDescribeSysFailure(run.told.front());
    EXPECT_EQ(run.told.front().path, Cam().string() + "/") << XpDescribeSysFailure(run.told.front());
    EXPECT_TRUE(Contents(Pictures()).empty());
    const std::vector<std::string> before = Listed(Cam());
    EXPECT_EQ(before.size(), 5u);
    const ImportEnd next = ImportWithTheSeam();
    EXPECT_EQ(next.result, kXpOk);
    EXPECT_TRUE(Listed(Cam()).empty());
    const std::multiset<std::string> copied = Contents(Pictures());
    for (const std::string& path : before) {
      EXPECT_EQ(copied.count(export_fixture::ReadBytes(Pristine() / "cam" / path)), 1u) << path;
    }
  }
}

}  // namespace

namespace {

// What of the program's own on the PC a path is, as the sweep names it: ""
// for anything else.
std::string OwnFileKind(const std::string& path) {
  const fs::path file(path);
  const std::string name = file.filename().string();
  const std::string sysroot = std::getenv("KAVO_SYSROOT") != nullptr ? std::getenv("KAVO_SYSROOT") : "";
  if (name.rfind("DCFRUN_", 0) == 0) return "journal";
  if (name.rfind("DCFIND_", 0) == 0) return "history";
  if (file.extension() == ".reg" && name.rfind("HKEY_", 0) == 0) return "settings";
  if (sysroot.empty() || path.rfind(sysroot + "/", 0) != 0) return "";
  if (name == "serial") return "USB serial";
  if (file == fs::path(sysroot) / "proc" / "self" / "mountinfo") return "mount table";
  return "";
}

// Kills the process right before the second rename on the card: the
// camera's first picture is imported and given its imported name, the
// second copied.
class KillingAtTheSecondRename : public XpSysCallsWrapper {
 public:
  KillingAtTheSecondRename(XpSysCalls& target, std::string card)
      : XpSysCallsWrapper(target), card_(std::move(card)) {}
  int Rename(const char* from, const char* to, unsigned int flags) override {
    Before(from);
    return XpSysCallsWrapper::Rename(from, to, flags);
  }
  int Renameat(int fromDirFd, const char* from, int toDirFd, const char* to, unsigned int flags) override {
    Before(PathOfFd(fromDirFd) + "/" + from);
    return XpSysCallsWrapper::Renameat(fromDirFd, from, toDirFd, to, flags);
  }

 private:
  static constexpr int kKillAt = 2;
  void Before(const std::string& path) {
    if (path.rfind(card_ + "/", 0) == 0 && ++renames_ == kKillAt) ::kill(::getpid(), SIGKILL);
  }
  const std::string card_;
  int renames_ = 0;
};

// The import demo's camera after an import that was killed part-way (a
// journal names what it began), imported with a read-class call on a file
// of the program's own on the PC (the journal, the histories, the settings
// file, the camera's USB serial in sysfs, the mount table) failing at each
// position in turn, once or for good; then imported again without the
// fault. A fault never makes a second copy, never removes what the
// settings keep, and what it left undone is told with its errno.
class K2ImportOwnFileReadFaultSweep : public K2ImportReadFaultSweep,
                                      public ::testing::WithParamInterface<SweepCase> {
 protected:
  fs::path Killed() const { return Root() / "killed"; }

  // The state each position starts from: the killed import's.
  void KeepTheKilledRun() {
    BackToPristine();
    testsupport::ForkedChild child;
    ASSERT_TRUE(child.Start([this](testsupport::ChildChannel&) {
      KillingAtTheSecondRename calls(XpSysCalls::Current(), Cam().string());
      XpSysCalls::Install(&calls);
      (void)ImportWithTheSeam();
      return 0;
    }));
    ASSERT_NE(child.Wait(), 0) << "the import was not killed";
    bool journal = false;
    for (const auto& [name, bytes] : Snapshot(DataHome())) journal = journal || name.find("DCFRUN_") != std::string::npos;
    ASSERT_TRUE(journal) << "the killed import left no journal";
    fs::remove_all(Killed());
    fs::create_directories(Killed());
    for (const fs::path& folder : {Cam(), Registry(), Pictures(), DataHome()}) {
      fs::copy(folder, Killed() / folder.filename(), fs::copy_options::recursive);
    }
  }

  void BackToTheKilledRun() {
    for (const fs::path& folder : {Cam(), Registry(), Pictures(), DataHome()}) {
      fs::remove_all(folder);
      fs::copy(Killed() / folder.filename(), folder, fs::copy_options::recursive);
    }
  }

  // What the settings keep was removed by the run that met the fault.
  std::vector<std::string> UnaskedRemovals(const std::multiset<std::string>& cardBytes) const {
    if (removeAfterImport_) return {};
    std::vector<std::string> faults;
    if (Listed(Cam()).size() != expectedListed_.size()) faults.push_back("records were removed though kept");
    if (Contents(Cam() / "DCIM") != cardBytes) faults.push_back("camera files were removed though kept");
    return faults;
  }

  void SweepOwnFiles(Failing failing, int error) {
    BackToPristine();
    const ImportEnd reference = ImportOnce(0, failing, error);
    ASSERT_EQ(reference.result, kXpOk);
    expectedCopies_ = Contents(Pictures());
    expectedListed_ = Listed(Cam());
    expectedDcim_ = Snapshot(Cam() / "DCIM");
    expectedCardBytes_ = Contents(Cam() / "DCIM");
    expectedRootNames_ = RootNames(Cam());
    KeepTheKilledRun();
    const std::vector<std::string> before = Listed(Cam());
    const std::multiset<std::string> cardBytes = Contents(Cam() / "DCIM");
    watched_ = [](const std::string& path) { return !OwnFileKind(path).empty(); };
    cardBefore_ = Killed() / "cam";

    std::vector<std::string> failed;
    std::set<std::string> reached;
    int positions = 0;
    for (int position = 1; position <= kMostPositions; ++position) {
      BackToTheKilledRun();
      const ImportEnd run = ImportOnce(position, failing, error);
      if (!run.reached) break;
      ++positions;
      reached.insert(OwnFileKind(run.acted.substr(run.acted.find(' ') + 1)));
      std::vector<std::string> faults = FaultedRunFaults(run, error, before);
      for (const std::string& fault : UnaskedRemovals(cardBytes)) faults.push_back(fault);
      const ImportEnd next = ImportOnce(0, failing, error);
      for (const std::string& fault : CleanRunFaults(next)) faults.push_back(fault);
      for (const std::string& fault : UnaskedRemovals(cardBytes)) faults.push_back("after the clean run: " + fault);
      if (!faults.empty()) {
        std::string line = "at " + std::to_string(position) + " " + run.acted;
        for (const std::string& fault : faults) line += "\n    " + fault;
        failed.push_back(line);
      }
    }
    std::string report;
    for (const std::string& line : failed) report += line + "\n";
    for (const char* kind : {"journal", "history", "settings", "USB serial", "mount table"}) {
      EXPECT_EQ(reached.count(kind), 1u) << kind << " was never failed";
    }
    EXPECT_LT(positions, kMostPositions);
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << positions << " positions failed:\n" << report;
    std::printf("[ sweep    ] %d read positions on the PC, %zu failed\n", positions, failed.size());
  }
};

const SweepCase kOwnFileCases[] = {
    {"removing, once", true, Failing::kOnce},
    {"removing, for good", true, Failing::kForGood},
    {"keeping, once", false, Failing::kOnce},
    {"keeping, for good", false, Failing::kForGood},
};

TEST_P(K2ImportOwnFileReadFaultSweep, AFailingReadOfTheProgramsOwnFilesIsToldAndCostsNothingTwice) {
  SCOPED_TRACE(GetParam().name);
  removeAfterImport_ = GetParam().removeAfterImport;
  SweepOwnFiles(GetParam().failing, EIO);
}

INSTANTIATE_TEST_SUITE_P(Rows, K2ImportOwnFileReadFaultSweep, ::testing::ValuesIn(kOwnFileCases),
                         [](const ::testing::TestParamInfo<SweepCase>& row) {
                           std::string tag;
                           for (const char ch : std::string(row.param.name)) {
                             if (std::isalnum(static_cast<unsigned char>(ch))) tag += ch;
                           }
                           return tag;
                         });

}  // namespace
