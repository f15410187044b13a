// The salvage after a kill, a stop or a failing call at every write-class
// and read-class call it makes, on the card and on the PC, once and from
// then on: the next salvage of the card, with nothing in its way, leaves
// every picture once on the PC in one dated folder, nothing on the card and
// nothing hidden, and the run that met the fault named what it left.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "accessor/import/K2CameraKey.h"
#include "accessor/import/K2ImportJournal.h"
#include "accessor/import/K2ImportNames.h"
#include "accessor/import/K2ImportResult.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/import/K2Salvage.h"
#include "accessor/import/K2SalvageJournal.h"
#include "accessor/settings/K2SalvageConfig.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "accessor/tests/import/ImportTaskTestSupport.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/testsupport/FakeSysfs.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/ForkedChild.h"
#include "platform/testsupport/HermeticTest.h"

namespace import_test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr int kReachedTheEnd = 0;
// No salvage of these cards makes this many calls of one class.
constexpr int kMostPositions = 3000;
constexpr uint16_t kVendor = 0x1F3A;
constexpr uint16_t kProduct = 0x0259;

std::string PathOfFd(int fd) {
  char link[64];
  std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t length = ::readlink(link, target, sizeof(target) - 1);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string("?");
}

bool IsTemporary(const std::string& path) { return path.find(XpPendingFile::kTempMarker) != std::string::npos; }

// Which calls are positions, and what happens at the chosen one: a kill,
// a stop, the call failing once, failing for good there (each later time
// the same call names the same path: a worn spot), or every call of the
// class on the side failing from it on.
enum class CallClass { kWrite, kRead };
enum class Side { kAny, kCard, kPc };
enum class AtPosition { kKill, kStop, kFailOnce, kFailThereForGood, kFailFromThen };

// Counts the calls of one class on one side and acts right before the one
// numbered position (from 1; 0 never). A write-class call makes, truncates,
// renames or removes a file or folder, or changes the bytes, mode or times
// of a file that is no temporary (a kill inside a temporary leaves it as
// unpublished as one right after it was made); flushes are no positions
// and do nothing, as what a killed process wrote is in the system's cache
// all the same. A read-class call opens for reading, reads, or lists; on
// the card, its root itself among them, also an open to look (O_PATH), a
// listing's open and an inspection (stat, lstat, fstatat, statx, fstat,
// access, readlink, realpath).
class SweepSysCalls : public XpSysCallsWrapper {
 public:
  SweepSysCalls(XpSysCalls& target, CallClass kind, Side side, std::string card, int at, AtPosition what,
                std::function<void()> stop, int logFd)
      : XpSysCallsWrapper(target),
        kind_(kind),
        side_(side),
        card_(std::move(card)),
        at_(at),
        what_(what),
        stop_(std::move(stop)),
        logFd_(logFd) {}

  int Open(const char* path, int flags, mode_t mode) override {
    struct stat info {};
    const bool exists = XpSysCallsWrapper::Lstat(path, &info) == 0;
    if (Before(OpenClass(flags, exists), "open", path)) return Failed();
    return XpSysCallsWrapper::Open(path, flags, mode);
  }
  int Openat(int dirFd, const char* name, int flags, mode_t mode) override {
    struct stat info {};
    const bool exists = XpSysCallsWrapper::Fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (Before(OpenClass(flags, exists), "openat", PathOfFd(dirFd) + "/" + name)) return Failed();
    return XpSysCallsWrapper::Openat(dirFd, name, flags, mode);
  }
  ssize_t Read(int fd, void* buffer, size_t count) override {
    if (Before(kReading, "read", PathOfFd(fd))) return Failed();
    return XpSysCallsWrapper::Read(fd, buffer, count);
  }
  int Stat(const char* path, struct stat* out) override {
    if (Before(kLooking, "stat", path)) return Failed();
    return XpSysCallsWrapper::Stat(path, out);
  }
  int Lstat(const char* path, struct stat* out) override {
    if (Before(kLooking, "lstat", path)) return Failed();
    return XpSysCallsWrapper::Lstat(path, out);
  }
  int Fstatat(int dirFd, const char* name, struct stat* out, int flags) override {
    if (Before(kLooking, "fstatat", Join(dirFd, name))) return Failed();
    return XpSysCallsWrapper::Fstatat(dirFd, name, out, flags);
  }
  int Statx(const char* path, int flags, unsigned int mask, struct statx* out) override {
    if (Before(kLooking, "statx", path)) return Failed();
    return XpSysCallsWrapper::Statx(path, flags, mask, out);
  }
  int Fstat(int fd, struct stat* out) override {
    if (Before(kLooking, "fstat", PathOfFd(fd))) return Failed();
    return XpSysCallsWrapper::Fstat(fd, out);
  }
  int Fstatx(int fd, unsigned int mask, struct statx* out) override {
    if (Before(kLooking, "fstatx", PathOfFd(fd))) return Failed();
    return XpSysCallsWrapper::Fstatx(fd, mask, out);
  }
  int Access(const char* path, int mode) override {
    if (Before(kLooking, "access", path)) return Failed();
    return XpSysCallsWrapper::Access(path, mode);
  }
  ssize_t Readlink(const char* path, char* buffer, size_t size) override {
    if (Before(kLooking, "readlink", path)) return Failed();
    return XpSysCallsWrapper::Readlink(path, buffer, size);
  }
  char* Realpath(const char* path, char* resolved) override {
    if (Before(kLooking, "realpath", path)) {
      errno = EIO;
      return nullptr;
    }
    return XpSysCallsWrapper::Realpath(path, resolved);
  }
  DIR* Opendir(const char* path) override {
    if (Before(kLooking, "opendir", path)) {
      errno = EIO;
      return nullptr;
    }
    return XpSysCallsWrapper::Opendir(path);
  }
  DIR* Fdopendir(int fd) override {
    if (Before(kLooking, "fdopendir", PathOfFd(fd))) {
      errno = EIO;
      return nullptr;
    }
    return XpSysCallsWrapper::Fdopendir(fd);
  }
  ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) override {
    if (Before(kReading, "pread", PathOfFd(fd))) return Failed();
    return XpSysCallsWrapper::Pread(fd, buffer, count, offset);
  }
  struct dirent* Readdir(DIR* dir) override {
    if (Before(kReading, "readdir", PathOfFd(::dirfd(dir)))) {
      errno = EIO;
      return nullptr;
    }
    return XpSysCallsWrapper::Readdir(dir);
  }
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    if (BeforeChangeOf("write", fd)) return Failed();
    return XpSysCallsWrapper::Write(fd, buffer, count);
  }
  ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
    if (BeforeChangeOf("pwrite", fd)) return Failed();
    return XpSysCallsWrapper::Pwrite(fd, buffer, count, offset);
  }
  ssize_t CopyFileRange(int inFd, off_t* inOffset, int outFd, off_t* outOffset, size_t count) override {
    if (Before(kReading, "copy_file_range", PathOfFd(inFd)) || BeforeChangeOf("copy_file_range", outFd)) {
      return Failed();
    }
    return XpSysCallsWrapper::CopyFileRange(inFd, inOffset, outFd, outOffset, count);
  }
  int Ftruncate(int fd, off_t length) override {
    if (BeforeChangeOf("ftruncate", fd)) return Failed();
    return XpSysCallsWrapper::Ftruncate(fd, length);
  }
  int Fsync(int) override { return 0; }
  int SyncFileRange(int, off_t, off_t, unsigned int) override { return 0; }
  int Syncfs(int) override { return 0; }
  int Fchmod(int fd, mode_t mode) override {
    if (BeforeChangeOf("fchmod", fd)) return Failed();
    return XpSysCallsWrapper::Fchmod(fd, mode);
  }
  int Mkdir(const char* path, mode_t mode) override {
    struct stat info {};
    if ((XpSysCallsWrapper::Stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) && Before(kWriting, "mkdir", path)) {
      return Failed();
    }
    return XpSysCallsWrapper::Mkdir(path, mode);
  }
  int Rmdir(const char* path) override {
    if (Before(kWriting, "rmdir", path)) return Failed();
    return XpSysCallsWrapper::Rmdir(path);
  }
  int Unlink(const char* path) override {
    if (Before(kWriting, "unlink", path)) return Failed();
    return XpSysCallsWrapper::Unlink(path);
  }
  int Rename(const char* from, const char* to, unsigned int flags) override {
    if (Before(kWriting, "rename", std::string(to) + " <- " + from)) return Failed();
    return XpSysCallsWrapper::Rename(from, to, flags);
  }
  int Unlinkat(int dirFd, const char* name, int flags) override {
    if (Before(kWriting, "unlinkat", PathOfFd(dirFd) + "/" + name)) return Failed();
    return XpSysCallsWrapper::Unlinkat(dirFd, name, flags);
  }
  int Renameat(int fromDirFd, const char* from, int toDirFd, const char* to, unsigned int flags) override {
    if (Before(kWriting, "renameat", PathOfFd(toDirFd) + "/" + to + " <- " + PathOfFd(fromDirFd) + "/" + from)) {
      return Failed();
    }
    return XpSysCallsWrapper::Renameat(fromDirFd, from, toDirFd, to, flags);
  }
  int Mkdirat(int dirFd, const char* name, mode_t mode) override {
    if (Before(kWriting, "mkdirat", PathOfFd(dirFd) + "/" + name)) return Failed();
    return XpSysCallsWrapper::Mkdirat(dirFd, name, mode);
  }
  int Chmod(const char* path, mode_t mode) override {
    if (!IsTemporary(path) && Before(kWriting, "chmod", path)) return Failed();
    return XpSysCallsWrapper::Chmod(path, mode);
  }
  int Utimensat(const char* path, const struct timespec times[2], int flags) override {
    if (!IsTemporary(path) && Before(kWriting, "utimensat", path)) return Failed();
    return XpSysCallsWrapper::Utimensat(path, times, flags);
  }

  bool Reached() const { return at_ != 0 && count_.load() >= at_; }
  std::string Acted() const {
    std::lock_guard<std::mutex> guard(lock_);
    return acted_;
  }

 private:
  static constexpr int kReading = 1;
  static constexpr int kWriting = 2;
  static constexpr int kNeither = 0;
  // A look (an open to look, a listing's open, an inspection): read-class
  // on the card only.
  static constexpr int kLooking = 3;

  static int OpenClass(int flags, bool exists) {
    if (((flags & O_CREAT) != 0 && !exists) || ((flags & O_TRUNC) != 0 && exists)) return kWriting;
    if ((flags & O_ACCMODE) != O_RDONLY) return kNeither;
    return (flags & O_PATH) != 0 ? kLooking : kReading;
  }

  // The path a call names relative to a folder's descriptor.
  static std::string Join(int dirFd, const char* name) {
    if (name[0] == '/') return name;
    if (name[0] == '\0') return PathOfFd(dirFd);
    if (dirFd == AT_FDCWD) return fs::absolute(name).string();
    return PathOfFd(dirFd) + "/" + name;
  }

  static int Failed() {
    errno = EIO;
    return -1;
  }

  bool BeforeChangeOf(const char* call, int fd) {
    const std::string path = PathOfFd(fd);
    return !IsTemporary(path) && Before(kWriting, call, path);
  }

  bool OnCard(const std::string& path) const { return path.rfind(card_ + "/", 0) == 0 || path == card_; }

  bool OnSide(const std::string& path) const { return side_ == Side::kAny || (side_ == Side::kCard) == OnCard(path); }

  bool Before(int callClass, const char* call, const std::string& path) {
    if (callClass == kLooking) callClass = OnCard(path) ? kReading : kNeither;
    const int wanted = kind_ == CallClass::kWrite ? kWriting : kReading;
    if (at_ == 0 || callClass != wanted || !OnSide(path)) return false;
    const int position = ++count_;
    if (position < at_) return false;
    const std::string line = std::string(call) + " " + path;
    if (position == at_) Act(line);
    if (what_ == AtPosition::kFailThereForGood) return position == at_ || line == Acted();
    return what_ == AtPosition::kFailFromThen || (what_ == AtPosition::kFailOnce && position == at_);
  }

  void Act(const std::string& line) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      acted_ = line;
    }
    if (what_ == AtPosition::kStop && stop_) stop_();
    if (what_ != AtPosition::kKill) return;
    (void)::write(logFd_, line.data(), line.size());
    ::kill(::getpid(), SIGKILL);
  }

  const CallClass kind_;
  const Side side_;
  const std::string card_;
  const int at_;
  const AtPosition what_;
  const std::function<void()> stop_;
  const int logFd_;
  std::atomic<int> count_{0};
  mutable std::mutex lock_;
  std::string acted_;
};

// The manager with the salvage's day set by the test; none: today.
class DatedManager : public K2ImportTaskManager {
 public:
  DatedManager(XpWaitClock& clock, std::optional<XpDateTime> day) : K2ImportTaskManager(clock), day_(day) {}

 protected:
  XpDateTime GetSalvageDate() override { return day_ ? *day_ : K2ImportTaskManager::GetSalvageDate(); }

 private:
  const std::optional<XpDateTime> day_;
};

// An evening and the morning after it.
const XpDateTime kEvening(2026, 12, 12, 23, 59, 0);
const XpDateTime kNextMorning(2026, 12, 13, 0, 1, 0);

// What one salvage run left to look at.
struct RunEnd {
  XpResult prepared = kXpOk;
  XpResult result = kXpOk;
  bool reached = false;
  std::string acted;
  std::vector<K2Salvage::Failure> failures;
  // What the preparation left in this thread's record, as the flow tells
  // a preparation that failed, and the failure that ended the run.
  XpSysFailure prepareFailure;
  XpSysFailure runFailure;
  uint32_t moved = 0;
  uint32_t staying = 0;
  bool stopped = false;
  // What the run told of its journal.
  std::vector<K2SalvageJournal::Note> notes;
};

// The files FillCard makes.
constexpr uint32_t kCardFiles = 7;

// The files below folder (hidden ones too) with their bytes, relative.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_directory()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[it->path().lexically_relative(folder).string()] = bytes.str();
  }
  return files;
}

class K2SalvageSweep : public testsupport::HermeticTest {
 protected:
  void SetUp() override {
    HermeticTest::SetUp();
    SetEnv("HOME", (Root() / "user").string());
    SetEnv("XDG_DATA_HOME", (Root() / "user" / "data").string());
    sysfs_ = std::make_unique<testsupport::FakeSysfs>(std::getenv("KAVO_SYSROOT"));
    // Cards A and B, each with a volume of its own, in one camera; A is
    // also mounted at a second path, as a desktop mounts a card put back
    // while the old mount point is taken.
    AddCard(CardA(), VolumeOfA());
    AddCard(CardAElsewhere(), VolumeOfA());
    AddCard(CardB(), VolumeOfB());
    fs::create_directories(Pictures());
    fs::create_directories(OtherPictures());
    destination_ = Pictures();
  }

  void AddCard(const fs::path& mountPoint, const std::string& uuid) {
    testsupport::FakeVolume volume;
    volume.mountPoint = mountPoint.string();
    volume.vendorId = kVendor;
    volume.productId = kProduct;
    volume.serial = "A1B2";
    volume.uuid = uuid;
    (void)sysfs_->AddVolume(volume);
  }

  // The volume serial of card A's volume, and of B's; "" for none.
  virtual std::string VolumeOfA() const { return "1111-AAAA"; }
  virtual std::string VolumeOfB() const { return "2222-BBBB"; }

  fs::path CardA() const { return Root() / "a"; }
  fs::path CardAElsewhere() const { return Root() / "a1"; }
  fs::path CardB() const { return Root() / "b"; }
  fs::path Pictures() const { return Root() / "pc"; }
  // Where the user may point the salvage instead.
  fs::path OtherPictures() const { return Root() / "pc2"; }
  fs::path AppData() const { return K2GetAppDataFolder().ToMultiByte().ToStdString(); }
  fs::path Pristine() const { return Root() / "pristine"; }
  fs::path KillLog() const { return Root() / "killed-before"; }

  // Several numbered folders, sub-folders, a file the PC made, other
  // files and an empty folder.
  static void FillCard(const fs::path& card, const std::string& mark) {
    const Names files = {"DCIM.001/DSC00001.JPG", "DCIM.001/NOTE.TXT",          "DCIM.001/QMVS0002.JPG",
                         "DCIM.001/SUB/DSC00003.JPG", "DCIM.001/SUB/DEEP/MOV00004.MPG", "DCIM.002/DSC00005.JPG",
                         "DCIM.002/X/readme.txt"};
    for (const std::string& file : files) {
      fs::create_directories((card / file).parent_path());
      std::ofstream(card / file, std::ios::binary) << "bytes of " << mark << " " << file << std::string(2000, '#');
    }
    fs::create_directories(card / "DCIM.003" / "EMPTY");
  }

  void KeepPristine(const fs::path& card) {
    fs::remove_all(Pristine());
    fs::copy(card, Pristine(), fs::copy_options::recursive);
  }

  void BackToPristine(const fs::path& card) {
    for (const fs::path& folder : {CardA(), CardAElsewhere(), CardB(), Pictures(), OtherPictures(), AppData()}) {
      fs::create_directories(folder);
      for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    }
    fs::copy(Pristine(), card, fs::copy_options::recursive);
    destination_ = Pictures();
  }

  // The files of both destinations, each below its folder's name.
  std::map<std::string, std::string> PcFiles() const {
    std::map<std::string, std::string> files;
    for (const fs::path& folder : {Pictures(), OtherPictures()}) {
      for (const auto& [name, bytes] : FilesBelow(folder)) files[folder.filename().string() + "/" + name] = bytes;
    }
    return files;
  }

  RunEnd SalvageOnce(const fs::path& card, SweepSysCalls* seam) {
    RunEnd end;
    RecordingClock clock;
    XpSysCalls* const previous = seam != nullptr ? XpSysCalls::Install(seam) : nullptr;
    {
      DatedManager manager(clock, day_);
      running_ = &manager;
      K2SalvageConfig settings;
      settings.SetCameraRoot(XpString::FromUtf8(card.string()));
      settings.SetDestination(XpString::FromUtf8(destination_.string()));
      XpClearSysFailure();
      end.prepared = manager.PrepareSalvage(settings, nullptr);
      end.prepareFailure = XpLastSysFailure();
      if (end.prepared == kXpOk) {
        end.result = manager.StartSalvage();
      }
      if (end.prepared == kXpOk && end.result == kXpOk) {
        end.result = manager.WaitUntilFinished();
      }
      end.failures = manager.GetSalvage().GetFailures();
      end.runFailure = manager.GetRunFailure();
      end.staying = manager.GetSalvage().GetStayingCount();
      end.moved = manager.GetSalvage().GetMovedCount();
      end.stopped = manager.IsStopRequestedByUser();
      end.notes = manager.GetSalvage().GetJournalNotes();
      running_ = nullptr;
    }
    if (seam != nullptr) {
      XpSysCalls::Install(previous);
      end.reached = seam->Reached();
      end.acted = seam->Acted();
    }
    return end;
  }

  std::unique_ptr<SweepSysCalls> Seam(const fs::path& card, CallClass kind, Side side, int at, AtPosition what,
                                      int logFd = -1) {
    return std::make_unique<SweepSysCalls>(
        XpSysCalls::Current(), kind, side, card.string(), at, what,
        [this] {
          if (K2ImportTaskManager* manager = running_.load()) manager->Stop();
        },
        logFd);
  }

  // What is wrong after the clean run, against the pictures the salvage of
  // the untouched card left: each once, in one dated folder, the card's
  // numbered folders gone, nothing hidden left.
  std::vector<std::string> Faults(const RunEnd& clean, const fs::path& card,
                                  const std::map<std::string, std::string>& expected, bool oneFolder = true) const {
    std::vector<std::string> faults;
    if (clean.prepared != kXpOk && clean.prepared != kXpErrPathNotFound) {
      faults.push_back("the clean run did not prepare: " + std::to_string(clean.prepared));
    }
    if (clean.result != kXpOk) faults.push_back("the clean run ended " + std::to_string(clean.result));
    for (const K2Salvage::Failure& failure : clean.failures) {
      faults.push_back("the clean run did not salvage " + failure.file.ToMultiByte().ToStdString() + ": " +
                       XpDescribeSysFailure(failure.cause));
    }
    std::vector<fs::path> dated;
    for (const fs::path& folder : {Pictures(), OtherPictures()}) {
      for (const auto& entry : fs::directory_iterator(folder)) dated.push_back(entry.path());
    }
    if (oneFolder && dated.size() != 1) faults.push_back(std::to_string(dated.size()) + " dated folders");
    std::multiset<std::string> got;
    for (const auto& [name, bytes] : PcFiles()) {
      if (fs::path(name).filename().string().front() == '.') faults.push_back("hidden on the PC: " + name);
      // Two cards of one day may share its folder: a name then gets its
      // number, and only the bytes tell the copies apart.
      got.insert(oneFolder ? fs::path(name).filename().string() + "=" + bytes : bytes);
    }
    std::multiset<std::string> wanted;
    for (const auto& [name, bytes] : expected) {
      wanted.insert(oneFolder ? fs::path(name).filename().string() + "=" + bytes : bytes);
    }
    for (const fs::path& other : {CardA(), CardAElsewhere(), CardB()}) {
      for (const auto& entry : fs::directory_iterator(other)) {
        if (other != card) faults.push_back("left on " + other.filename().string() + ": " + entry.path().filename().string());
      }
    }
    if (got != wanted) {
      std::string names;
      for (const auto& [name, bytes] : PcFiles()) names += " " + name;
      faults.push_back("the pictures differ:" + names);
    }
    for (const auto& entry : fs::directory_iterator(card)) {
      faults.push_back("left on the card: " + entry.path().filename().string());
    }
    for (const auto& [name, bytes] : FilesBelow(AppData())) {
      faults.push_back("left in the application data: " + name);
    }
    return faults;
  }

  // A run that met its fault named each file it left on the card, or a
  // folder that holds it, or ended with a failure; a stopped run counts
  // every file as moved or staying.
  static std::vector<std::string> Untold(const RunEnd& run, const fs::path& card) {
    if (run.stopped) {
      return run.moved + run.staying == kCardFiles ? std::vector<std::string>()
                                                   : std::vector<std::string>{"a stop counted " +
                                                                              std::to_string(run.moved) + " moved and " +
                                                                              std::to_string(run.staying) + " staying"};
    }
    if (run.result != kXpOk || (run.prepared != kXpOk && run.prepared != kXpErrPathNotFound)) {
      return {};
    }
    std::vector<std::string> untold;
    for (const auto& [name, bytes] : FilesBelow(card)) {
      if (name.rfind("DCIM.", 0) != 0) continue;
      bool named = false;
      for (const K2Salvage::Failure& failure : run.failures) {
        const std::string file = failure.file.ToMultiByte().ToStdString();
        // A failure of the card's root names everything on it; a card whose
        // mount is not known is named from "/".
        const auto names = [&file](const std::string& path) {
          return file == path || (file.size() > path.size() &&
                                  file.compare(file.size() - path.size() - 1, std::string::npos, "/" + path) == 0);
        };
        named = named || names(name) || name.rfind(file + "/", 0) == 0 || file.rfind(card.string(), 0) == 0;
        for (size_t slash = name.find('/'); !named && slash != std::string::npos; slash = name.find('/', slash + 1)) {
          named = names(name.substr(0, slash));
        }
      }
      if (!named) {
        untold.push_back("left on the card and not named: " + name);
      }
    }
    return untold;
  }

  // A run that met an injected EIO and failed, or named files it did not
  // salvage, told that EIO: each file it named with it, and a run that
  // failed in the preparation's record or the run's failure.
  static std::vector<std::string> CauseUntold(const RunEnd& run) {
    std::vector<std::string> untold;
    for (const K2Salvage::Failure& failure : run.failures) {
      if (failure.cause.error != EIO) {
        untold.push_back("named without the fault's cause: " + failure.file.ToMultiByte().ToStdString() + " [" +
                         XpDescribeSysFailure(failure.cause) + "]");
      }
    }
    const bool prepareFailed = run.prepared != kXpOk && run.prepared != kXpErrPathNotFound;
    if (prepareFailed && run.failures.empty() && run.prepareFailure.error != EIO) {
      untold.push_back("the preparation failed (" + std::to_string(run.prepared) + ") without the fault's cause [" +
                       XpDescribeSysFailure(run.prepareFailure) + "]");
    }
    // The card stays in its place throughout: a read that failed on it
    // does not make it gone.
    if (run.prepared == kK2ErrCameraGone || run.result == kK2ErrCameraGone) {
      untold.push_back("the card was taken for gone [" + XpDescribeSysFailure(run.runFailure) + "]");
    }
    const bool runFailed = run.prepared == kXpOk && run.result != kXpOk && run.result != kXpErrStopped;
    if (runFailed && run.failures.empty() && run.runFailure.error != EIO) {
      untold.push_back("the run failed (" + std::to_string(run.result) + ") without the fault's cause [" +
                       XpDescribeSysFailure(run.runFailure) + "]");
    }
    return untold;
  }

  // The salvage of the untouched card, then for each position in turn: the
  // run that meets the fault there, the clean run, and what they left.
  void Sweep(CallClass kind, Side side, AtPosition what) { Sweep(kind, side, what, CardA(), {}, true); }

  // The same, with between (may be empty) run after each faulty run, and
  // the clean run on cleanCard; expected then adds what between salvaged.
  // oneFolder: the pictures are in one dated folder under their own names.
  void Sweep(CallClass kind, Side side, AtPosition what, const fs::path& cleanCard,
             const std::function<void(std::map<std::string, std::string>*)>& between, bool oneFolder) {
    FillCard(CardA(), "A");
    KeepPristine(CardA());
    BackToPristine(CardA());
    day_ = laterDay_;
    const RunEnd reference = SalvageOnce(CardA(), nullptr);
    ASSERT_EQ(reference.result, kXpOk);
    ASSERT_TRUE(reference.failures.empty());
    const std::map<std::string, std::string> expected = FilesBelow(Pictures());
    ASSERT_EQ(expected.size(), 6u);

    std::vector<std::string> failed;
    // The card's parts the positions reached: "" for its root itself, else
    // the root's entry below which the call named its path.
    std::set<std::string> reached;
    int positions = 0;
    for (int position = 1; position <= kMostPositions; ++position) {
      BackToPristine(CardA());
      day_ = faultyDay_;
      RunEnd run;
      if (what == AtPosition::kKill) {
        fs::remove(KillLog());
        testsupport::ForkedChild child;
        ASSERT_TRUE(child.Start([&](testsupport::ChildChannel&) {
          const int log = ::open(KillLog().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          auto seam = Seam(CardA(), kind, side, position, what, log);
          (void)SalvageOnce(CardA(), seam.get());
          return kReachedTheEnd;
        }));
        if (child.Wait() == kReachedTheEnd) break;
        std::ifstream in(KillLog());
        std::getline(in, run.acted);
      } else {
        auto seam = Seam(CardA(), kind, side, position, what);
        run = SalvageOnce(CardA(), seam.get());
        if (!run.reached) break;
      }
      ++positions;
      const fs::path acted = run.acted.substr(run.acted.find(' ') + 1);
      const fs::path below = acted.lexically_relative(CardA());
      if (!below.empty() && *below.begin() != "..") {
        // "a", "a/" and "a/." are the root itself.
        const std::string part = below.begin()->string();
        reached.insert(part == "." ? "" : part);
      }
      std::vector<std::string> faults = what == AtPosition::kKill ? std::vector<std::string>() : Untold(run, CardA());
      if (kind == CallClass::kRead && side == Side::kCard && what != AtPosition::kKill && what != AtPosition::kStop) {
        for (const std::string& fault : CauseUntold(run)) faults.push_back(fault);
      }
      std::map<std::string, std::string> wanted = expected;
      day_ = laterDay_;
      if (between) between(&wanted);
      const RunEnd clean = SalvageOnce(cleanCard, nullptr);
      for (const std::string& fault : Faults(clean, cleanCard, wanted, oneFolder)) faults.push_back(fault);
      if (!faults.empty()) {
        std::string line = "at " + std::to_string(position) + " " + run.acted;
        for (const std::string& fault : faults) line += "\n    " + fault;
        failed.push_back(line);
      }
    }
    std::string report;
    for (const std::string& line : failed) report += line + "\n";
    EXPECT_GT(positions, 0);
    EXPECT_LT(positions, kMostPositions);
    // A read sweep of the card reached its root itself and each numbered
    // folder.
    if (kind == CallClass::kRead && side == Side::kCard) {
      for (const char* part : {"", "DCIM.001", "DCIM.002", "DCIM.003"}) {
        EXPECT_EQ(reached.count(part), 1u) << "no position reached the card's " << (*part ? part : "root");
      }
    }
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << positions << " positions failed:\n" << report;
    std::printf("[ sweep    ] %d positions, %zu failed\n", positions, failed.size());
  }

  // Card B of the same camera salvaged whole: each of its files once on
  // the PC, added to expected as A's with B's mark.
  void SalvageCardB(std::map<std::string, std::string>* expected) {
    FillCard(CardB(), "B");
    const RunEnd other = SalvageOnce(CardB(), nullptr);
    EXPECT_EQ(other.result, kXpOk);
    EXPECT_TRUE(other.failures.empty());
    for (const auto& [name, bytes] : FilesBelow(CardB())) ADD_FAILURE() << "left on B: " << name;
    const std::map<std::string, std::string> ours = *expected;
    for (const auto& [name, bytes] : ours) {
      std::string theirs = bytes;
      theirs.replace(theirs.find(" A "), 3, " B ");
      (*expected)["B/" + name] = theirs;
    }
  }

  fs::path JournalOfA() const { return AppData() / ("DCFRUN_salvage-" + KeyOfA() + ".dat"); }
  virtual std::string KeyOfA() const { return "V1111AAAA"; }

  // Card A's salvage killed right before the first deletion on the card:
  // the copy of its first picture is made and entered, the picture stays.
  void KillBeforeTheFirstDeletion() {
    testsupport::ForkedChild child;
    ASSERT_TRUE(child.Start([&](testsupport::ChildChannel&) {
      auto seam = Seam(CardA(), CallClass::kWrite, Side::kCard, 1, AtPosition::kKill, -1);
      (void)SalvageOnce(CardA(), seam.get());
      return kReachedTheEnd;
    }));
    ASSERT_NE(child.Wait(), kReachedTheEnd);
    ASSERT_TRUE(fs::exists(JournalOfA()));
  }

  // The journal of an earlier build ("DCFRUN_salvage.dat", camera files by
  // their absolute paths), left by a salvage killed after a copy, is taken
  // up once: an entry below the card's mount completes without a second
  // copy; one of another mount is refused and told, and its copy is left
  // alone. The file goes, and no later salvage tells it again.
  void TakeUpAnEarlierBuildsJournalOnce() {
    FillCard(CardA(), "A");
    KeepPristine(CardA());
    BackToPristine(CardA());
    day_ = kEvening;
    ASSERT_EQ(SalvageOnce(CardA(), nullptr).result, kXpOk);
    const std::map<std::string, std::string> expected = FilesBelow(Pictures());
    const std::string picture = "DCIM.001/DSC00001.JPG";
    const fs::path dated = Pictures() / K2MakeDateFolderName(kEvening).ToMultiByte().ToStdString();
    const fs::path earlier = AppData() / "DCFRUN_salvage.dat";
    struct Row {
      const char* name;
      fs::path camera;
      bool taken;
    };
    const std::vector<Row> rows = {{"below the card's mount", CardA() / picture, true},
                                   {"of another mount", Root() / "elsewhere" / picture, false}};
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      BackToPristine(CardA());
      day_ = kEvening;
      const fs::path copy = dated / "DSC00001.JPG";
      fs::create_directories(dated);
      fs::copy_file(CardA() / picture, copy);
      {
        K2ImportJournal journal(K2SalvageJournal::kName, K2GetAppDataFolder());
        K2ImportJournal::Entry entry;
        entry.guid = 1;
        entry.folder = XpString::FromUtf8(dated.string());
        entry.files = {XpString::FromUtf8(copy.string())};
        entry.cameraFiles = {XpString::FromUtf8(row.camera.string())};
        journal.Enter(entry);
        ASSERT_EQ(journal.Save(), kXpOk);
      }
      const RunEnd run = SalvageOnce(CardA(), nullptr);
      EXPECT_FALSE(fs::exists(earlier));
      std::map<std::string, std::string> wanted = expected;
      if (row.taken) {
        EXPECT_TRUE(run.notes.empty());
      } else {
        ASSERT_EQ(run.notes.size(), 1u);
        EXPECT_EQ(run.notes[0].kind, K2SalvageJournal::Note::Kind::kRefused);
        EXPECT_EQ(run.notes[0].other.ToMultiByte().ToStdString(), row.camera.string());
        // The copy it named stays the user's, beside a salvage as with none.
        wanted["left alone"] = BytesOfFile(Pristine() / picture);
      }
      for (const std::string& fault : Faults(run, CardA(), wanted, row.taken)) ADD_FAILURE() << fault;
      const RunEnd again = SalvageOnce(CardA(), nullptr);
      EXPECT_TRUE(again.notes.empty());
    }
  }

  static std::string BytesOfFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  std::unique_ptr<testsupport::FakeSysfs> sysfs_;
  std::atomic<K2ImportTaskManager*> running_{nullptr};
  // The salvage's destination, and the day it takes: the one in force, the
  // faulty run's and every later run's (none: today).
  fs::path destination_;
  std::optional<XpDateTime> day_;
  std::optional<XpDateTime> faultyDay_;
  std::optional<XpDateTime> laterDay_;
};

TEST_F(K2SalvageSweep, AKillBeforeAnyWriteIsCompletedByTheNextSalvage) {
  Sweep(CallClass::kWrite, Side::kAny, AtPosition::kKill);
}

// The card comes back at another mount path after each kill.
TEST_F(K2SalvageSweep, AKillBeforeAnyWriteIsCompletedWithTheCardAtAnotherPath) {
  Sweep(CallClass::kWrite, Side::kAny, AtPosition::kKill, CardAElsewhere(),
        [this](std::map<std::string, std::string>*) {
          for (const auto& entry : fs::directory_iterator(CardA())) {
            fs::rename(entry.path(), CardAElsewhere() / entry.path().filename());
          }
        },
        true);
}

// After each kill of card A's salvage, card B of the same camera is
// salvaged whole, then A again: each file of both once on the PC.
TEST_F(K2SalvageSweep, AKillBeforeAnyWriteOfOneCardIsCompletedAfterAnotherCardsSalvage) {
  Sweep(CallClass::kWrite, Side::kAny, AtPosition::kKill, CardA(),
        [this](std::map<std::string, std::string>* expected) { SalvageCardB(expected); }, false);
}

TEST_F(K2SalvageSweep, AStopBeforeAnyWriteIsCompletedByTheNextSalvage) {
  Sweep(CallClass::kWrite, Side::kAny, AtPosition::kStop);
}

TEST_F(K2SalvageSweep, AFailingWriteOnTheCardIsNamedAndCompletedByTheNextSalvage) {
  Sweep(CallClass::kWrite, Side::kCard, AtPosition::kFailOnce);
}

TEST_F(K2SalvageSweep, ACardFailingWritesFromAnyCallOnIsNamedAndCompletedByTheNextSalvage) {
  Sweep(CallClass::kWrite, Side::kCard, AtPosition::kFailFromThen);
}

TEST_F(K2SalvageSweep, AFailingWriteOnThePcIsNamedAndCompletedByTheNextSalvage) {
  Sweep(CallClass::kWrite, Side::kPc, AtPosition::kFailOnce);
}

TEST_F(K2SalvageSweep, APcFailingWritesFromAnyCallOnIsNamedAndCompletedByTheNextSalvage) {
  Sweep(CallClass::kWrite, Side::kPc, AtPosition::kFailFromThen);
}

TEST_F(K2SalvageSweep, AFailingReadOnTheCardIsNamedAndCompletedByTheNextSalvage) {
  Sweep(CallClass::kRead, Side::kCard, AtPosition::kFailOnce);
}

TEST_F(K2SalvageSweep, ACardFailingReadsFromAnyCallOnIsNamedAndCompletedByTheNextSalvage) {
  Sweep(CallClass::kRead, Side::kCard, AtPosition::kFailFromThen);
}

TEST_F(K2SalvageSweep, AReadOnTheCardFailingForGoodIsNamedAndCompletedByTheNextSalvage) {
  Sweep(CallClass::kRead, Side::kCard, AtPosition::kFailThereForGood);
}

TEST_F(K2SalvageSweep, AFailingReadOnThePcIsNamedAndCompletedByTheNextSalvage) {
  Sweep(CallClass::kRead, Side::kPc, AtPosition::kFailOnce);
}

TEST_F(K2SalvageSweep, APcFailingReadsFromAnyCallOnIsNamedAndCompletedByTheNextSalvage) {
  Sweep(CallClass::kRead, Side::kPc, AtPosition::kFailFromThen);
}

// Card A without a volume serial: the salvage knows it by its camera's USB
// serial, which it looks up at the card's root.
class K2SalvageSweepBySerial : public K2SalvageSweep {
 protected:
  void SetUp() override {
    K2SalvageSweep::SetUp();
    ASSERT_TRUE(K2CameraKey::OfVolume(XpString::FromUtf8(CardA().string())).IsEmpty());
  }
  std::string VolumeOfA() const override { return ""; }
  std::string KeyOfA() const override { return "A1B2"; }
};

// A salvage killed before midnight is completed after it, in that day's
// folder and the next one's: each file once, no journal left.
TEST_F(K2SalvageSweepBySerial, AKillBeforeMidnightIsCompletedAfterIt) {
  faultyDay_ = kEvening;
  laterDay_ = kNextMorning;
  Sweep(CallClass::kWrite, Side::kAny, AtPosition::kKill, CardA(), {}, false);
}

// After each kill the user points the salvage at another folder: the next
// salvage completes the killed run's copies where it made them, and puts
// the rest into the new folder, each file once.
TEST_F(K2SalvageSweepBySerial, AKillIsCompletedAfterTheDestinationChanged) {
  Sweep(CallClass::kWrite, Side::kAny, AtPosition::kKill, CardA(),
        [this](std::map<std::string, std::string>*) { destination_ = OtherPictures(); }, false);
}

// Cards A and B without volume serials in one camera: the salvage keys
// both by the camera's USB serial, one journal for the two.
class K2SalvageSweepNoVolumes : public K2SalvageSweepBySerial {
 protected:
  void SetUp() override {
    K2SalvageSweepBySerial::SetUp();
    ASSERT_TRUE(K2CameraKey::OfVolume(XpString::FromUtf8(CardB().string())).IsEmpty());
  }
  std::string VolumeOfB() const override { return ""; }
};

// After each kill of A's salvage, B (which no serial tells from A) is
// salvaged whole, then A again: each file of both once, no journal left.
TEST_F(K2SalvageSweepNoVolumes, AKillOfOneCardIsCompletedAfterACardNoSerialTellsApart) {
  Sweep(CallClass::kWrite, Side::kAny, AtPosition::kKill, CardA(),
        [this](std::map<std::string, std::string>* expected) { SalvageCardB(expected); }, false);
}

// The same with A killed before midnight, B and A after it.
TEST_F(K2SalvageSweepNoVolumes, AKillBeforeMidnightIsCompletedAfterACardNoSerialTellsApart) {
  faultyDay_ = kEvening;
  laterDay_ = kNextMorning;
  Sweep(CallClass::kWrite, Side::kAny, AtPosition::kKill, CardA(),
        [this](std::map<std::string, std::string>* expected) { SalvageCardB(expected); }, false);
}

TEST_F(K2SalvageSweepBySerial, AFailingReadOnTheCardIsNamedAndCompletedByTheNextSalvage) {
  Sweep(CallClass::kRead, Side::kCard, AtPosition::kFailOnce);
}

TEST_F(K2SalvageSweepBySerial, ACardFailingReadsFromAnyCallOnIsNamedAndCompletedByTheNextSalvage) {
  Sweep(CallClass::kRead, Side::kCard, AtPosition::kFailFromThen);
}

TEST_F(K2SalvageSweepBySerial, AReadOnTheCardFailingForGoodIsNamedAndCompletedByTheNextSalvage) {
  Sweep(CallClass::kRead, Side::kCard, AtPosition::kFailThereForGood);
}

// Fails each stat of the card's root (with or without its trailing '/'):
// the first only, or each.
class RootStatFails : public XpSysCallsWrapper {
 public:
  RootStatFails(XpSysCalls& target, std::string root, bool forGood)
      : XpSysCallsWrapper(target), root_(std::move(root)), forGood_(forGood) {}

  int Stat(const char* path, struct stat* out) override {
    std::string named = path;
    if (named.size() > 1 && named.back() == '/') named.pop_back();
    if (named == root_ && (forGood_ || failed_.fetch_add(1) == 0)) {
      errno = EIO;
      return -1;
    }
    return XpSysCallsWrapper::Stat(path, out);
  }

 private:
  const std::string root_;
  const bool forGood_;
  std::atomic<int> failed_{0};
};

// A killed salvage left its journal under the camera's serial, with the
// copy of a picture made and the picture still on the card. The look at
// the card's root for that serial failing does not make the salvage run
// under another journal, which would copy the picture a second time: it
// does not start, told by the look, and moves nothing; the next salvage
// completes with each picture once.
TEST_F(K2SalvageSweepBySerial, ARootThatCannotBeLookedAtTakesUpNoOtherJournal) {
  FillCard(CardA(), "A");
  KeepPristine(CardA());
  BackToPristine(CardA());
  ASSERT_EQ(SalvageOnce(CardA(), nullptr).result, kXpOk);
  const std::map<std::string, std::string> expected = FilesBelow(Pictures());
  const std::string picture = "DCIM.001/DSC00001.JPG";
  std::string copied;
  for (const auto& [name, bytes] : expected) {
    if (fs::path(name).filename() == fs::path(picture).filename()) copied = name;
  }
  ASSERT_FALSE(copied.empty());
  for (const bool forGood : {false, true}) {
    SCOPED_TRACE(forGood ? "for good" : "once");
    BackToPristine(CardA());
    const fs::path copy = Pictures() / copied;
    fs::create_directories(copy.parent_path());
    fs::copy_file(Pristine() / picture, copy);
    {
      K2ImportJournal journal(u"salvage-A1B2", K2GetAppDataFolder());
      K2ImportJournal::Entry entry;
      entry.guid = 1;
      entry.folder = XpString::FromUtf8(copy.parent_path().string());
      entry.files = {XpString::FromUtf8(copy.string())};
      entry.cameraFiles = {XpString::FromUtf8(picture)};
      journal.Enter(entry);
      ASSERT_EQ(journal.Save(), kXpOk);
    }
    const std::map<std::string, std::string> card = FilesBelow(CardA());
    const std::map<std::string, std::string> pc = FilesBelow(Pictures());
    RootStatFails fails(XpSysCalls::Current(), CardA().string(), forGood);
    XpSysCalls* const previous = XpSysCalls::Install(&fails);
    const RunEnd run = SalvageOnce(CardA(), nullptr);
    XpSysCalls::Install(previous);
    EXPECT_NE(run.prepared, kXpOk);
    EXPECT_EQ(run.prepareFailure.error, EIO) << XpDescribeSysFailure(run.prepareFailure);
    EXPECT_EQ(fs::path(run.prepareFailure.path).lexically_normal(), fs::path(CardA().string() + "/"))
        << XpDescribeSysFailure(run.prepareFailure);
    EXPECT_EQ(FilesBelow(CardA()), card);
    EXPECT_EQ(FilesBelow(Pictures()), pc);
    EXPECT_FALSE(fs::exists(AppData() / "DCFRUN_salvage.dat"));
    const RunEnd clean = SalvageOnce(CardA(), nullptr);
    for (const std::string& fault : Faults(clean, CardA(), expected)) ADD_FAILURE() << fault;
  }
}

// A card whose lock switch is on: each file is copied once and named as
// staying, with no second copy and no new dated folder while the card stays
// locked; once writable, the next salvage empties it.
TEST_F(K2SalvageSweep, AReadOnlyCardIsCopiedOnceAndEmptiedOnceWritable) {
  using testsupport::Fault;
  using testsupport::SysCall;
  FillCard(CardA(), "A");
  KeepPristine(CardA());
  BackToPristine(CardA());
  ASSERT_EQ(SalvageOnce(CardA(), nullptr).result, kXpOk);
  const std::map<std::string, std::string> expected = FilesBelow(Pictures());
  BackToPristine(CardA());
  const std::map<std::string, std::string> card = FilesBelow(CardA());
  std::map<std::string, std::string> copied;
  {
    testsupport::FaultInjection readOnly;
    const std::string root = CardA().string() + "/";
    for (SysCall call : {SysCall::kWrite, SysCall::kFtruncate, SysCall::kFchmod, SysCall::kMkdir, SysCall::kRmdir,
                         SysCall::kUnlink, SysCall::kRename, SysCall::kChmod, SysCall::kUtimensat}) {
      readOnly.Add(Fault(call, root).Errno(EROFS));
    }
    readOnly.Add(Fault(SysCall::kOpen, root).Errno(EROFS).ForWriting());
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      const RunEnd locked = SalvageOnce(CardA(), nullptr);
      EXPECT_EQ(locked.result, kXpOk);
      // The six files it copies and the one it only deletes.
      EXPECT_EQ(locked.staying, 7u);
      ASSERT_EQ(locked.failures.size(), 7u);
      for (const K2Salvage::Failure& failure : locked.failures) {
        EXPECT_EQ(failure.cause.error, EROFS) << XpDescribeSysFailure(failure.cause);
      }
      EXPECT_EQ(FilesBelow(CardA()), card);
      if (run == 0) copied = FilesBelow(Pictures());
      EXPECT_EQ(FilesBelow(Pictures()), copied);
      size_t folders = 0;
      for (const auto& entry : fs::directory_iterator(Pictures())) folders += entry.is_directory() ? 1 : 0;
      EXPECT_EQ(folders, 1u);
    }
  }
  const RunEnd writable = SalvageOnce(CardA(), nullptr);
  for (const std::string& fault : Faults(writable, CardA(), expected)) ADD_FAILURE() << fault;
}

// A journal past its cap is refused without a byte of it read, and the
// salvage goes on as with none.
TEST_F(K2SalvageSweep, AJournalPastItsCapIsRefusedWithoutBeingRead) {
  FillCard(CardA(), "A");
  KeepPristine(CardA());
  BackToPristine(CardA());
  ASSERT_EQ(SalvageOnce(CardA(), nullptr).result, kXpOk);
  const std::map<std::string, std::string> expected = FilesBelow(Pictures());
  BackToPristine(CardA());
  const fs::path journal = AppData() / "DCFRUN_salvage-V1111AAAA.dat";
  {
    std::ofstream(journal) << "<?xml";
  }
  fs::resize_file(journal, uint64_t{314} << 20);  // sparse: costs nothing to make
  testsupport::FaultInjection faults;
  const int reads = faults.Add(testsupport::Fault(testsupport::SysCall::kRead, journal.string()).Errno(EIO));
  const RunEnd run = SalvageOnce(CardA(), nullptr);
  EXPECT_EQ(faults.Hits(reads), 0);
  faults.Clear();
  // It is kept beside, as it was, and told.
  const fs::path aside = journal.string() + ".unparsed";
  EXPECT_EQ(fs::file_size(aside), uint64_t{314} << 20);
  ASSERT_EQ(run.notes.size(), 1u);
  EXPECT_EQ(run.notes[0].kind, K2SalvageJournal::Note::Kind::kSetAside);
  fs::remove(aside);
  for (const std::string& fault : Faults(run, CardA(), expected)) ADD_FAILURE() << fault;
}

// A journal whose entries name folders or copies off the salvage's own
// destination (damaged, restored or foreign) is not acted on: nothing there
// is removed or taken for a copy, and the card is salvaged as with none.
TEST_F(K2SalvageSweep, AJournalNamingPathsOffItsDestinationTouchesNothingThere) {
  FillCard(CardA(), "A");
  KeepPristine(CardA());
  BackToPristine(CardA());
  ASSERT_EQ(SalvageOnce(CardA(), nullptr).result, kXpOk);
  const std::map<std::string, std::string> expected = FilesBelow(Pictures());
  BackToPristine(CardA());
  const fs::path outside = Root() / "outside";
  fs::create_directories(outside / "sub");
  const std::string picture = "DCIM.001/DSC00001.JPG";
  fs::copy_file(CardA() / picture, outside / "DSC00001.JPG");        // the same bytes as the card's
  std::ofstream(outside / ".DSC00001.JPG.kavotmp-1") << "the user's";  // looks like a leftover
  struct Row {
    const char* name;
    XpString folder;
    XpString file;
  };
  const auto text = [](const fs::path& path) { return XpString::FromUtf8(path.string()); };
  const std::vector<Row> rows = {
      {"a folder outside", text(outside), text(outside / "DSC00001.JPG")},
      {"a folder with ..", text(Pictures() / ".."), text(Pictures() / ".." / "outside" / "DSC00001.JPG")},
      {"a copy outside its folder", text(Pictures() / "12-13-26"), text(outside / "DSC00001.JPG")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BackToPristine(CardA());
    {
      K2ImportJournal journal(u"salvage-V1111AAAA", K2GetAppDataFolder());
      K2ImportJournal::Entry entry;
      entry.guid = 1;
      entry.folder = row.folder;
      entry.files = {row.file};
      entry.cameraFiles = {XpString::FromUtf8(picture)};
      journal.Enter(entry);
      ASSERT_EQ(journal.Save(), kXpOk);
    }
    const RunEnd run = SalvageOnce(CardA(), nullptr);
    EXPECT_TRUE(fs::exists(outside / ".DSC00001.JPG.kavotmp-1"));
    EXPECT_TRUE(fs::exists(outside / "DSC00001.JPG"));
    ASSERT_EQ(run.notes.size(), 1u);
    EXPECT_EQ(run.notes[0].kind, K2SalvageJournal::Note::Kind::kRefused);
    for (const std::string& fault : Faults(run, CardA(), expected)) ADD_FAILURE() << fault;
  }
}

// A journal that cannot be read (its open or a read failing, once or each
// time) after a salvage killed past a copy stops the salvage, told by the
// call, and is neither taken for none nor written over: nothing is copied
// or deleted, and once it reads the next salvage completes with each
// picture once.
TEST_F(K2SalvageSweep, AJournalThatCannotBeReadStopsTheSalvage) {
  using testsupport::Fault;
  using testsupport::SysCall;
  FillCard(CardA(), "A");
  KeepPristine(CardA());
  BackToPristine(CardA());
  ASSERT_EQ(SalvageOnce(CardA(), nullptr).result, kXpOk);
  const std::map<std::string, std::string> expected = FilesBelow(Pictures());
  struct Row {
    const char* name;
    SysCall call;
    bool forGood;
  };
  const std::vector<Row> rows = {{"open once", SysCall::kOpen, false},
                                 {"open for good", SysCall::kOpen, true},
                                 {"read once", SysCall::kRead, false},
                                 {"read for good", SysCall::kRead, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BackToPristine(CardA());
    KillBeforeTheFirstDeletion();
    const std::map<std::string, std::string> card = FilesBelow(CardA());
    const std::map<std::string, std::string> pc = PcFiles();
    const std::map<std::string, std::string> data = FilesBelow(AppData());
    {
      testsupport::FaultInjection faults;
      Fault fault(row.call, JournalOfA().string());
      fault.Errno(EIO);
      if (!row.forGood) fault.Times(1);
      const int id = faults.Add(fault);
      for (int run = 0; run < (row.forGood ? 2 : 1); ++run) {
        const RunEnd stopped = SalvageOnce(CardA(), nullptr);
        EXPECT_NE(stopped.prepared, kXpOk);
        EXPECT_EQ(stopped.prepareFailure.error, EIO) << XpDescribeSysFailure(stopped.prepareFailure);
        EXPECT_EQ(stopped.prepareFailure.path, JournalOfA().string()) << XpDescribeSysFailure(stopped.prepareFailure);
        EXPECT_EQ(FilesBelow(CardA()), card);
        EXPECT_EQ(PcFiles(), pc);
        EXPECT_EQ(FilesBelow(AppData()), data);
      }
      EXPECT_GT(faults.Hits(id), 0);
    }
    const RunEnd clean = SalvageOnce(CardA(), nullptr);
    for (const std::string& fault : Faults(clean, CardA(), expected)) ADD_FAILURE() << fault;
  }
}

// A journal that reads but is none (other bytes, nothing, a first list cut
// short) is set aside beside it under a name no file has, kept as it was
// and told; the salvage goes on as with none.
TEST_F(K2SalvageSweep, AJournalThatIsNoneIsSetAsideAndTold) {
  FillCard(CardA(), "A");
  KeepPristine(CardA());
  BackToPristine(CardA());
  ASSERT_EQ(SalvageOnce(CardA(), nullptr).result, kXpOk);
  const std::map<std::string, std::string> expected = FilesBelow(Pictures());
  struct Row {
    const char* name;
    std::string bytes;
    bool nameTaken;
  };
  const std::vector<Row> rows = {
      {"other bytes", "not a journal at all", false},
      {"nothing", "", false},
      {"a first list cut short", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Con",
       false},
      {"its set-aside name taken", "not a journal either", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BackToPristine(CardA());
    std::ofstream(JournalOfA(), std::ios::binary) << row.bytes;
    const fs::path aside = JournalOfA().string() + ".unparsed";
    if (row.nameTaken) std::ofstream(aside) << "set aside before";
    const fs::path keptAs = row.nameTaken ? fs::path(JournalOfA().string() + ".unparsed-2") : aside;
    const RunEnd run = SalvageOnce(CardA(), nullptr);
    ASSERT_EQ(run.notes.size(), 1u);
    EXPECT_EQ(run.notes[0].kind, K2SalvageJournal::Note::Kind::kSetAside);
    EXPECT_EQ(run.notes[0].other.ToMultiByte().ToStdString(), keptAs.string());
    EXPECT_FALSE(run.notes[0].cause.Empty());
    EXPECT_TRUE(fs::exists(keptAs));
    EXPECT_EQ(BytesOfFile(keptAs), row.bytes);
    if (row.nameTaken) {
      EXPECT_EQ(BytesOfFile(aside), "set aside before");
    }
    fs::remove(aside);
    fs::remove(keptAs);
    for (const std::string& fault : Faults(run, CardA(), expected)) ADD_FAILURE() << fault;
  }
}

// The journal of an earlier build, taken up once (see the fixture).
TEST_F(K2SalvageSweep, AnEarlierBuildsJournalIsTakenUpOnce) { TakeUpAnEarlierBuildsJournalOnce(); }

TEST_F(K2SalvageSweepBySerial, AnEarlierBuildsJournalIsTakenUpOnce) { TakeUpAnEarlierBuildsJournalOnce(); }

// A chain of folders deeper than the descriptors a process may hold ends
// without a crash, and its picture is salvaged.
TEST_F(K2SalvageSweep, AChainDeeperThanTheDescriptorLimitIsSalvaged) {
  constexpr int kDepth = 600;
  constexpr rlim_t kDescriptors = 64;
  fs::path level = CardA() / "DCIM.001";
  fs::create_directories(level);
  int fd = ::open(level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int down = 0; down < kDepth; ++down) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
  }
  const int file = ::openat(fd, "DSC00001.JPG", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "deep", 4), 4);
  ::close(file);
  ::close(fd);
  testsupport::ForkedChild child;
  ASSERT_TRUE(child.Start([&](testsupport::ChildChannel&) {
    const struct rlimit limit = {kDescriptors, kDescriptors};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 3;
    const RunEnd run = SalvageOnce(CardA(), nullptr);
    return run.result == kXpOk && run.failures.empty() ? 0 : 1;
  }));
  EXPECT_EQ(child.Wait(), 0);
  const std::map<std::string, std::string> salvaged = FilesBelow(Pictures());
  ASSERT_EQ(salvaged.size(), 1u);
  EXPECT_EQ(salvaged.begin()->second, "deep");
  EXPECT_TRUE(fs::is_empty(CardA()));
}

}  // namespace
}  // namespace import_test
