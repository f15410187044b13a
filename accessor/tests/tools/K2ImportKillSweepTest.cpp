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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "accessor/import/K2CameraKey.h"
#include "accessor/import/K2DifferentialHistory.h"
#include "accessor/import/K2ImportConfig.h"
#include "accessor/import/K2ImportResult.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "accessor/tests/app/AccessorTestSupport.h"
#include "accessor/tests/import/ImportTaskTestSupport.h"
#include "accessor/tests/tools/ExportFixture.h"
#include "accessor/tools/K2DemoTool.h"
#include "camerastore/xdb/DeviceXdbAccessor.h"
#include "camerastore/xdb/XdbCommitHooks.h"
#include "camerastore/xdb/IContentInfo.h"
#include "camerastore/xdb/IContentList.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/registry/XpRegistry.h"
#include "platform/value/XpIniDict.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/ForkedChild.h"

namespace {

namespace fs = std::filesystem;
using export_fixture::Snapshot;
using Tree = std::map<std::string, std::string>;

// The child reached the end of its import without being killed.
constexpr int kReachedTheEnd = 0;
// No import of these cameras makes this many write-class calls.
constexpr int kMostPositions = 2000;
// The history files' names begin so, and the journals'.
constexpr const char* kHistoryPrefix = "DCFIND_";
constexpr const char* kJournalPrefix = "DCFRUN_";
// The export's confirmation once its size is known, then its last box.
constexpr const char* kConfirmExport =
    "option clock real\n"
    "form 157 when 1011 != \"[Strings/Calculating]\" press 1\n"
    "box * press ok\n";

// The path a descriptor was opened with, as the system names it.
std::string PathOfFd(int fd) {
  char link[64];
  std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t length = ::readlink(link, target, sizeof(target) - 1);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string("?");
}

// Whether a temporary of a pending file is at path: nothing reads one
// before it is published whole, so what was written into it does not
// matter.
bool IsTemporary(const std::string& path) { return path.find(XpPendingFile::kTempMarker) != std::string::npos; }

// What happens at the chosen position: the process is killed (as kill -9
// or a crash would end it), the import is asked to stop (as the user's
// "Stop" does), or the call fails with EIO, once or from then on.
enum class AtPosition { kKill, kStop, kFailOnce, kFailFromThen };

// Counts the calls of the seam that change the file system and acts right
// before the one numbered position (from 1; 0 never). The call it acted on
// goes to logFd (a kill) or is kept (Acted). A call counts when it makes,
// truncates, renames or removes a file or folder, or changes the bytes,
// mode or times of a file that is no pending file's temporary; with a
// prefix, only calls on paths below it count. Calls that change nothing (an
// open of a file that is there, a folder made that is there) are not
// positions, nor are changes inside a temporary, which a kill leaves just
// as unpublished as a kill right after the temporary was made, nor flushes:
// what a killed process wrote is in the system's cache all the same, so
// they reach no medium here.
class KillingSysCalls : public XpSysCallsWrapper {
 public:
  KillingSysCalls(XpSysCalls& target, int killAt, int logFd, AtPosition what = AtPosition::kKill,
                  std::function<void()> stop = {}, std::string prefix = {})
      : XpSysCallsWrapper(target),
        killAt_(killAt),
        logFd_(logFd),
        what_(what),
        stop_(std::move(stop)),
        prefix_(std::move(prefix)) {}

  int Open(const char* path, int flags, mode_t mode) override {
    struct stat info {};
    if (Changes(flags, XpSysCallsWrapper::Lstat(path, &info) == 0) && Before("open", path)) return Failed();
    return XpSysCallsWrapper::Open(path, flags, mode);
  }
  int Openat(int dirFd, const char* name, int flags, mode_t mode) override {
    struct stat info {};
    if (Changes(flags, XpSysCallsWrapper::Fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) &&
        Before("openat", PathOfFd(dirFd) + "/" + name)) {
      return Failed();
    }
    return XpSysCallsWrapper::Openat(dirFd, name, flags, mode);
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
    if (BeforeChangeOf("copy_file_range", outFd)) return Failed();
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
    if ((XpSysCallsWrapper::Stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) && Before("mkdir", path)) {
      return Failed();
    }
    return XpSysCallsWrapper::Mkdir(path, mode);
  }
  int Rmdir(const char* path) override {
    if (Before("rmdir", path)) return Failed();
    return XpSysCallsWrapper::Rmdir(path);
  }
  int Unlink(const char* path) override {
    if (Before("unlink", path)) return Failed();
    return XpSysCallsWrapper::Unlink(path);
  }
  int Rename(const char* from, const char* to, unsigned int flags) override {
    if (Before("rename", std::string(from) + " -> " + to)) return Failed();
    return XpSysCallsWrapper::Rename(from, to, flags);
  }
  int Unlinkat(int dirFd, const char* name, int flags) override {
    if (Before("unlinkat", PathOfFd(dirFd) + "/" + name)) return Failed();
    return XpSysCallsWrapper::Unlinkat(dirFd, name, flags);
  }
  int Renameat(int fromDirFd, const char* from, int toDirFd, const char* to, unsigned int flags) override {
    if (Before("renameat", PathOfFd(fromDirFd) + "/" + from + " -> " + PathOfFd(toDirFd) + "/" + to)) {
      return Failed();
    }
    return XpSysCallsWrapper::Renameat(fromDirFd, from, toDirFd, to, flags);
  }
  int Mkdirat(int dirFd, const char* name, mode_t mode) override {
    if (Before("mkdirat", PathOfFd(dirFd) + "/" + name)) return Failed();
    return XpSysCallsWrapper::Mkdirat(dirFd, name, mode);
  }
  int Chmod(const char* path, mode_t mode) override {
    if (!IsTemporary(path) && Before("chmod", path)) return Failed();
    return XpSysCallsWrapper::Chmod(path, mode);
  }
  int Utimensat(const char* path, const struct timespec times[2], int flags) override {
    if (!IsTemporary(path) && Before("utimensat", path)) return Failed();
    return XpSysCallsWrapper::Utimensat(path, times, flags);
  }

  // The position was reached, and the call acted on.
  bool Reached() const { return count_.load() >= killAt_ && killAt_ != 0; }
  std::string Acted() const {
    std::lock_guard<std::mutex> guard(lock_);
    return acted_;
  }

 private:
  // An open that makes or truncates a file.
  static bool Changes(int flags, bool exists) {
    return ((flags & O_CREAT) != 0 && !exists) || ((flags & O_TRUNC) != 0 && exists);
  }

  static int Failed() {
    errno = EIO;
    return -1;
  }

  bool BeforeChangeOf(const char* call, int fd) {
    const std::string path = PathOfFd(fd);
    return !IsTemporary(path) && Before(call, path);
  }

  // Whether the call is to fail.
  bool Before(const char* call, const std::string& path) {
    if (killAt_ == 0 || (!prefix_.empty() && path.rfind(prefix_, 0) != 0)) return false;
    const int position = ++count_;
    if (position < killAt_) return false;
    if (position == killAt_) Act(std::string(call) + " " + path);
    return what_ == AtPosition::kFailFromThen || (what_ == AtPosition::kFailOnce && position == killAt_);
  }

  void Act(const std::string& line) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      acted_ = line;
    }
    if (what_ == AtPosition::kStop && stop_) stop_();
    if (what_ != AtPosition::kKill) return;
    // Straight to the system: the seam is what is being cut short.
    (void)::write(logFd_, line.data(), line.size());
    ::kill(::getpid(), SIGKILL);
  }

  const int killAt_;
  const int logFd_;
  const AtPosition what_;
  const std::function<void()> stop_;
  const std::string prefix_;
  std::atomic<int> count_{0};
  mutable std::mutex lock_;
  std::string acted_;
};

// What one import left to look at.
struct ImportEnd {
  XpResult result = kXpOk;
  // The position was reached, and the call there.
  bool reached = false;
  std::string acted;
  uint32_t failedItems = 0;
  uint32_t keptItems = 0;
  int keptError = 0;
  bool historySaved = true;
  // The contents an earlier import told as not found, still not found.
  uint32_t stillAbsent = 0;
  // The run ended as one that tells what it skipped (not stopped).
  bool completed = false;
  // The first item not imported: its camera file (or the database's name
  // for it), from the card's root.
  std::string firstFailed;
};

// The contents the card's album database lists: the path of each, relative
// to the card.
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

// The names below root that are hidden (a leaf that begins with '.').
std::vector<std::string> HiddenBelow(const fs::path& root) {
  std::vector<std::string> hidden;
  for (const auto& [name, bytes] : Snapshot(root)) {
    if (fs::path(name).filename().string().front() == '.') hidden.push_back(name);
  }
  return hidden;
}

// Where the card is seen, and where the imports go, after the interrupted
// run: as before; at another mount path; in a card reader (no USB serial)
// after the camera; in its camera after a reader; or with the user's
// destination folder changed.
enum class Then { kSamePlace, kAnotherMountPath, kInAReader, kInTheCamera, kAnotherDestination };

// Where a sweep without a picture begins: the pristine state is the camera
// without it; or that, after the import that told it missing, with what
// that import left on the PC; or, after that import, with the picture put
// back.
enum class Begins { kFirstImport, kTold, kBack };

// What the sweep compares after each kill and the next import.
struct Outcome {
  Tree pictures;
  std::multiset<std::string> pictureBytes;
  Tree dcim;
  std::vector<std::string> cardFolders;
  std::vector<std::string> listed;
  int64_t history = -1;
  // The contents the history looks for again.
  std::set<int64_t> absent;
  // The history files, by name.
  Tree histories;
  std::vector<std::string> applicationFiles;
};

// The byte strings of the files below root (the folders that hold them
// left out): an album folder's "(n)" may differ, each picture is once.
std::multiset<std::string> Contents(const fs::path& root) {
  std::multiset<std::string> contents;
  for (const auto& [name, bytes] : Snapshot(root)) {
    if (!fs::is_directory(root / name)) contents.insert(bytes);
  }
  return contents;
}

// A DCF file's folder, number and extension ("100ABCDE/0001.JPG" for
// both "100ABCDE/DSC00001.JPG" and its imported name "QMVS0001.JPG").
std::string FileNumberOf(const std::string& path) {
  constexpr size_t kDcfPrefix = 4;
  const fs::path file(path);
  const std::string stem = file.stem().string();
  if (stem.size() <= kDcfPrefix) return path;
  return (file.parent_path() / (stem.substr(kDcfPrefix) + file.extension().string())).string();
}

// A tree's entries (names and bytes), or a listing's paths, each named by
// its file number.
std::multiset<std::string> ByFileNumber(const Tree& tree) {
  std::multiset<std::string> entries;
  for (const auto& [name, bytes] : tree) entries.insert(FileNumberOf(name) + "\n" + bytes);
  return entries;
}
std::multiset<std::string> ByFileNumber(const std::vector<std::string>& paths) {
  std::multiset<std::string> numbers;
  for (const std::string& path : paths) numbers.insert(FileNumberOf(path));
  return numbers;
}

// The database a history file counted last ("" when it names none).
XpString StoreOf(const fs::path& file) {
  const XpIniDictHolder dict(XpIniDict::Create());
  XpString store;
  if (!dict || dict->LoadFromFile(XpString::FromUtf8(file.string())) != kXpOk) return XpString();
  const XpIniElement* element = dict->Find(K2DifferentialHistory::kDatabaseKey);
  if (element == nullptr || element->GetString(&store) != kXpOk) return XpString();
  return store;
}

// A tree's names, or a set's ids, each after a space.
std::string Names(const Tree& tree) {
  std::string names;
  for (const auto& [name, bytes] : tree) names += " " + name;
  return names;
}
std::string Names(const std::set<int64_t>& ids) {
  std::string names;
  for (const int64_t id : ids) names += " " + std::to_string(id);
  return names;
}

// A camera, an export or import demo set-up, imported with one kill before
// each write-class call of the import in turn (in a forked child, through
// the file layer's seam); after each kill the next import runs in full and
// what it leaves is compared with what an import that was never killed
// left.
class K2ImportKillSweep : public accessor_test::AccessorTest {
 protected:
  void SetUp() override {
    AccessorTest::SetUp();
    SetEnv("HOME", User().string());
    SetEnv("XDG_CONFIG_HOME", (User() / ".config").string());
    SetEnv("XDG_DATA_HOME", DataHome().string());
    SetEnv("XDG_CACHE_HOME", (User() / ".cache").string());
  }

  // The card's mount path: "cam", or "LABEL1" once MoveTheCard moved it.
  fs::path Cam() const { return Root() / (moved_ ? "LABEL1" : "cam"); }
  fs::path User() const { return Root() / "user"; }
  fs::path Pictures() const { return User() / "Pictures"; }
  fs::path DataHome() const { return User() / ".local" / "share"; }
  fs::path Registry() const { return Root() / "registry"; }
  fs::path Pristine() const { return Root() / "pristine"; }
  fs::path KillLog() const { return Root() / "killed-before"; }

  // The export demo's camera after the export to it: without a USB serial,
  // so that each import is a full one.
  void MakeRoundTripCamera() {
    std::ostringstream out;
    std::ostringstream err;
    K2DemoTool tool(out, err);
    ASSERT_EQ(tool.Run({"setup", Root().string()}), K2DemoTool::kDone) << err.str();
    fs::create_directories(Pictures());
    const accessor_test::ProgramRun exported =
        RunProgramCopy({"-export", (Root() / "h.xml").string()}, kConfirmExport);
    ASSERT_EQ(exported.status, 0) << exported.err << exported.transcript;
    ASSERT_EQ(Listed(Cam()).size(), 4u);
  }

  // The import demo's camera.
  void MakeImportDemoCamera() {
    std::ostringstream out;
    std::ostringstream err;
    K2DemoTool tool(out, err);
    ASSERT_EQ(tool.Run({"setup-import", Root().string()}), K2DemoTool::kDone) << err.str();
    ASSERT_EQ(Listed(Cam()).size(), 5u);
  }

  // The demo camera without its USB serial and without a volume serial
  // (no "by-uuid" link, no udev UUID): the import knows it by its album
  // database's identifier alone.
  void ForgetTheCamerasSerials() {
    const fs::path sysroot = std::getenv("KAVO_SYSROOT");
    std::vector<fs::path> serials;
    std::vector<fs::path> udevData;
    for (auto it = fs::recursive_directory_iterator(sysroot); it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file() || it->is_symlink()) continue;
      if (it->path().filename() == "serial") serials.push_back(it->path());
      if (export_fixture::ReadBytes(it->path()).find("E:ID_FS_UUID=") != std::string::npos) {
        udevData.push_back(it->path());
      }
    }
    ASSERT_FALSE(serials.empty());
    for (const fs::path& serial : serials) fs::remove(serial);
    for (const fs::path& data : udevData) {
      std::istringstream lines(export_fixture::ReadBytes(data));
      std::string kept;
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("E:ID_FS_UUID=", 0) != 0) kept += line + "\n";
      }
      std::ofstream(data, std::ios::binary | std::ios::trunc) << kept;
    }
    fs::remove_all(sysroot / "dev" / "disk" / "by-uuid");
  }

  // Keeps the camera and the registry as they are now, the state each run
  // of the sweep starts from.
  void KeepPristine() {
    fs::create_directories(Pristine());
    fs::copy(Cam(), Pristine() / "cam", fs::copy_options::recursive);
    fs::copy(Registry(), Pristine() / "registry", fs::copy_options::recursive);
    fs::copy_file(MountTable(), Pristine() / "mountinfo");
    // What earlier imports left on the PC, when the sweep begins after them.
    if (begins_ == Begins::kFirstImport) return;
    fs::copy(Pictures(), Pristine() / "pictures", fs::copy_options::recursive);
    fs::copy(DataHome(), Pristine() / "data", fs::copy_options::recursive);
  }

  // The card comes back at another mount path, as a desktop mounts it
  // when its old mount point is still taken: the folder and the mount
  // table's line move, the device stays.
  void MoveTheCard() {
    const fs::path from = Cam();
    moved_ = true;
    fs::rename(from, Cam());
    std::string table = export_fixture::ReadBytes(MountTable());
    const std::string field = " " + from.string() + " ";
    const size_t at = table.find(field);
    ASSERT_NE(at, std::string::npos) << table;
    table.replace(at, field.size(), " " + Cam().string() + " ");
    std::ofstream(MountTable(), std::ios::binary | std::ios::trunc) << table;
  }

  // The camera's USB serial files, each with its bytes: a reader shows the
  // same card without them.
  std::map<fs::path, std::string> SerialFiles() {
    if (serials_.empty()) {
      const fs::path sysroot = std::getenv("KAVO_SYSROOT");
      for (auto it = fs::recursive_directory_iterator(sysroot); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_regular_file() && !it->is_symlink() && it->path().filename() == "serial") {
          serials_[it->path()] = export_fixture::ReadBytes(it->path());
        }
      }
    }
    return serials_;
  }

  // The card is seen in a reader (no USB serial), else in its camera.
  void SeenIn(bool reader) {
    for (const auto& [path, bytes] : SerialFiles()) {
      if (reader) {
        fs::remove(path);
      } else {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
      }
    }
  }

  // The sweep begins with the card in a reader.
  void BeginInAReader() {
    ASSERT_FALSE(SerialFiles().empty());
    startsInReader_ = true;
    SeenIn(true);
  }

  // The folder the imports go to after the user changed it.
  fs::path Elsewhere() const { return User() / "Elsewhere"; }

  // The imports go to folder from now on, as after the user changed
  // "DestDir".
  void ImportTo(const fs::path& folder) {
    fs::create_directories(folder);
    destination_ = folder;
  }

  void GoOn(Then then) {
    switch (then) {
      case Then::kSamePlace:
        return;
      case Then::kAnotherMountPath:
        MoveTheCard();
        return;
      case Then::kInAReader:
        SeenIn(true);
        return;
      case Then::kInTheCamera:
        SeenIn(false);
        return;
      case Then::kAnotherDestination:
        ImportTo(Elsewhere());
        return;
    }
  }

  static fs::path MountTable() { return fs::path(std::getenv("KAVO_SYSROOT")) / "proc" / "self" / "mountinfo"; }

  void BackToPristine() {
    SeenIn(startsInReader_);
    destination_.clear();
    fs::remove_all(Elsewhere());
    if (moved_) {
      fs::remove_all(Cam());
      moved_ = false;
      fs::copy_file(Pristine() / "mountinfo", MountTable(), fs::copy_options::overwrite_existing);
    }
    for (const fs::path& folder : {Cam(), Registry(), Pictures(), DataHome()}) fs::remove_all(folder);
    fs::copy(Pristine() / "cam", Cam(), fs::copy_options::recursive);
    fs::copy(Pristine() / "registry", Registry(), fs::copy_options::recursive);
    fs::create_directories(Pictures());
    if (begins_ == Begins::kFirstImport) return;
    fs::copy(Pristine() / "pictures", Pictures(), fs::copy_options::recursive);
    fs::copy(Pristine() / "data", DataHome(), fs::copy_options::recursive);
  }

  // An import as the program runs it: the settings it loads, the camera as
  // the source, confirmed once prepared, the record handed to the browser
  // at the end; killed before the write-class call numbered killAt (0:
  // never).
  ImportEnd ImportOnce(int killAt, int logFd, AtPosition what = AtPosition::kKill, const std::string& prefix = {}) {
    KillingSysCalls calls(
        XpSysCalls::Current(), killAt, logFd, what,
        [this] {
          if (K2ImportTaskManager* manager = running_.load()) manager->Stop();
        },
        prefix);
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
    {
      K2ImportTaskManager manager(clock);
      running_ = &manager;
      K2ImportConfig config;
      end.result = config.Load();
      if (end.result != kXpOk) return end;
      if (!destination_.empty()) config.SetDestDir(XpString::FromUtf8(destination_.string()));
      config.SetSourcePath(XpString::FromUtf8(Cam().string()));
      end.result = manager.StartImport(config, nullptr);
      if (end.result != kXpOk) return end;
      const K2ImportTaskManager::Preparation prepared = manager.WaitForPreparation(kPreparationSeconds);
      if (prepared.state == K2ImportTaskManager::PreparationState::kReady) (void)manager.Confirm();
      end.result = manager.WaitUntilFinished();
      end.failedItems = manager.GetFailedItemCount();
      end.keptItems = manager.GetKeptItemCount();
      end.keptError = manager.GetFirstKeptItem().cause.error;
      end.historySaved = manager.GetHistoryFailure().file.IsEmpty();
      end.stillAbsent = manager.GetStillAbsentCount();
      end.completed = manager.IsCompleted();
      end.firstFailed = FromTheCard(manager.GetFirstItemFailure().file.ToMultiByte().ToStdString());
      // No browser is installed: the record is deleted. A stopped run hands
      // nothing on.
      if (end.result == kXpOk && !manager.IsStopRequestedByUser()) (void)manager.LaunchBrowser();
      running_ = nullptr;
    }
    return end;
  }

  // A path on the card from its root, wherever the card is mounted.
  std::string FromTheCard(const std::string& path) const {
    const std::string root = Cam().string() + "/";
    return path.rfind(root, 0) == 0 ? path.substr(root.size()) : path;
  }

  Outcome Look() const {
    Outcome outcome;
    outcome.pictures = Snapshot(Pictures());
    outcome.pictureBytes = Contents(Pictures());
    outcome.dcim = Snapshot(Cam() / "DCIM");
    for (const auto& entry : fs::directory_iterator(Cam())) {
      outcome.cardFolders.push_back(entry.path().filename().string());
    }
    std::sort(outcome.cardFolders.begin(), outcome.cardFolders.end());
    outcome.listed = Listed(Cam());
    for (const auto& [name, bytes] : Snapshot(K2GetAppDataFolder().ToMultiByte().ToStdString())) {
      outcome.applicationFiles.push_back(name);
      const fs::path file(name);
      if (file.extension() == ".dat" && file.stem().string().rfind(kHistoryPrefix, 0) == 0) {
        outcome.histories[name] = bytes;
      }
    }
    LookAtHistory(&outcome);
    return outcome;
  }

  // The camera's history as the next import reads it (its own file, else
  // its store's, each with the other), read from copies of the files, so
  // that looking leaves the files as they are (a store file behind is
  // brought up in the copies).
  void LookAtHistory(Outcome* outcome) const {
    const fs::path copies = Root() / "history-look";
    fs::remove_all(copies);
    fs::create_directories(copies);
    XpString name;
    XpString store;
    for (const auto& [file, bytes] : outcome->histories) {
      std::ofstream(copies / file, std::ios::binary) << bytes;
      const XpString stem = XpString::FromUtf8(fs::path(file).stem().string().substr(std::strlen(kHistoryPrefix)));
      const XpString counted = StoreOf(copies / file);
      if (name.IsEmpty() || stem != K2CameraKey::HistoryName(XpString(), counted)) {
        name = stem;
        store = counted;
      }
    }
    if (name.IsEmpty()) return;
    K2DifferentialHistory history(name, XpString::FromUtf8(copies.string()));
    history.SetDatabase(store);
    history.SetStoreName(K2CameraKey::HistoryName(XpString(), store));
    if (history.Load() != kXpOk) return;
    outcome->history = history.GetMax();
    outcome->absent = history.GetAbsent();
  }

  // What is wrong after a kill and the next import, compared with what an
  // import that was never killed left; empty when nothing is.
  std::vector<std::string> Faults(const ImportEnd& next, const Outcome& expected) const {
    std::vector<std::string> faults;
    const Outcome now = Look();
    if (next.result != kXpOk && next.result != kK2ErrNothingToImport) {
      char code[32];
      std::snprintf(code, sizeof(code), "0x%X", static_cast<unsigned>(next.result));
      faults.push_back(std::string("the next import ended ") + code);
    }
    if (next.failedItems != 0) faults.push_back("the next import skipped items");
    if (!next.historySaved) faults.push_back("the next import did not save its history");
    if (then_ == Then::kAnotherDestination) {
      // The killed run's album stays where it began; what it had not begun
      // goes to the new folder.
      std::multiset<std::string> bytes = now.pictureBytes;
      for (const std::string& copy : Contents(Elsewhere())) bytes.insert(copy);
      if (bytes != expected.pictureBytes) {
        faults.push_back("the pictures on the PC differ by their bytes:" + Names(now.pictures) + " and" +
                         Names(Snapshot(Elsewhere())));
      }
    } else if (!missing_.empty()) {
      // Without removal the put-back picture goes into an album folder of
      // its own ("Trip(1)"), which a kill may number otherwise.
      if (now.pictureBytes != expected.pictureBytes) {
        faults.push_back("the pictures on the PC differ by their bytes:" + Names(now.pictures));
      }
    } else if (now.pictures != expected.pictures) {
      std::string names;
      for (const auto& [name, bytes] : now.pictures) names += " " + name;
      faults.push_back("the pictures folder differs:" + names);
    }
    const bool dcimDiffers = namesMayStay_ ? ByFileNumber(now.dcim) != ByFileNumber(expected.dcim)
                                           : now.dcim != expected.dcim;
    if (dcimDiffers) {
      std::string names;
      for (const auto& [name, bytes] : now.dcim) names += " " + name;
      faults.push_back("the camera's DCIM differs:" + names);
    }
    if (now.cardFolders != expected.cardFolders) faults.push_back("the camera's root differs");
    const bool listingDiffers = namesMayStay_ ? ByFileNumber(now.listed) != ByFileNumber(expected.listed)
                                              : now.listed != expected.listed;
    if (listingDiffers) {
      std::string names;
      for (const std::string& name : now.listed) names += " " + name;
      faults.push_back("the album database lists:" + names);
    }
    for (const std::string& path : now.listed) {
      if (!fs::exists(Cam() / path)) faults.push_back("listed but not on the camera: " + path);
    }
    for (const std::string& name : HiddenBelow(Cam())) faults.push_back("hidden on the camera: " + name);
    for (const std::string& name : HiddenBelow(DataHome())) faults.push_back("hidden on the PC: " + name);
    // The card in another device is counted under that device's key too:
    // only its journal must be gone.
    const bool sameDevice = then_ != Then::kInAReader && then_ != Then::kInTheCamera;
    for (const std::string& name : now.applicationFiles) {
      if (!sameDevice && name.rfind(kJournalPrefix, 0) == 0) faults.push_back("a journal left: " + name);
    }
    if (sameDevice && now.history != expected.history) faults.push_back("history " + std::to_string(now.history));
    if (sameDevice && now.absent != expected.absent) {
      faults.push_back("the history looks again for:" + Names(now.absent));
    }
    if (sameDevice && now.histories != expected.histories) {
      faults.push_back("the history files differ:" + Names(now.histories));
    }
    if (sameDevice && now.applicationFiles != expected.applicationFiles) {
      std::string names;
      for (const std::string& name : now.applicationFiles) names += " " + name;
      faults.push_back("the application-data folder holds:" + names);
    }
    // The next import's own record went to the browser, which is missing:
    // it is deleted.
    for (const auto& [name, bytes] : Snapshot(DataHome() / "Kavo Corporation" / "QMV" / "ImportData")) {
      faults.push_back("a record left: " + name);
    }
    return faults;
  }

  // From the pristine state, the imports that are never interrupted: what
  // they leave. Without a picture: the import that tells it missing, the
  // one that still misses it, and, the picture put back, the one that
  // imports it and one more.
  Outcome Reference() {
    BackToPristine();
    if (missing_.empty()) {
      EXPECT_EQ(ImportOnce(0, -1).result, kXpOk);
      const Outcome end = Look();
      EXPECT_TRUE(end.listed.empty() || !removeAfterImport_) << "the import left the database listing contents";
      return end;
    }
    if (begins_ == Begins::kFirstImport) TellTheMissingPicture();
    whileMissing_ = Contents(Pictures());
    if (begins_ != Begins::kBack && backAtOnce_) PutTheFileBack();
    if (begins_ != Begins::kBack && !backAtOnce_) {
      const ImportEnd stillMissing = ImportOnce(0, -1);
      EXPECT_EQ(stillMissing.result, kK2ErrNothingToImport);
      EXPECT_EQ(stillMissing.failedItems, 0u);
      EXPECT_EQ(stillMissing.stillAbsent, 1u);
      EXPECT_EQ(Contents(Pictures()), whileMissing_);
      PutTheFileBack();
    }
    const ImportEnd back = ImportOnce(0, -1);
    EXPECT_EQ(back.result, kXpOk);
    EXPECT_EQ(back.failedItems, 0u);
    EXPECT_EQ(back.stillAbsent, 0u);
    EXPECT_EQ(Contents(Pictures()).size(), whileMissing_.size() + 1);
    const ImportEnd last = ImportOnce(0, -1);
    EXPECT_EQ(last.result, kK2ErrNothingToImport);
    const Outcome end = Look();
    EXPECT_TRUE(end.absent.empty()) << Names(end.absent);
    // Without removal the records stay.
    EXPECT_EQ(end.listed.size(), 5u);
    return end;
  }

  // The import that meets the picture missing first: it tells it, and the
  // history keeps it to look for again.
  void TellTheMissingPicture() {
    const ImportEnd first = ImportOnce(0, -1);
    EXPECT_EQ(first.result, kXpOk);
    EXPECT_EQ(first.failedItems, 1u);
    missingTold_ = first.firstFailed;
    const std::set<int64_t> told = Look().absent;
    EXPECT_EQ(told.size(), 1u) << Names(told);
    missingId_ = told.empty() ? -1 : *told.begin();
  }

  // The imports after an interrupted one (with moveCard, with the card at
  // another mount path), and what they leave wrong compared with the
  // reference; run is the interrupted run when it ended in this process.
  std::vector<std::string> Sequel(const Outcome& expected, Then then, const ImportEnd* run = nullptr) {
    GoOn(then);
    if (missing_.empty()) return Faults(ImportOnce(0, -1), expected);
    std::vector<std::string> faults;
    if (begins_ != Begins::kBack && backAtOnce_) PutTheFileBack();
    if (begins_ != Begins::kBack && !backAtOnce_) StillMissing(run, &faults);
    // The interrupted run may have imported the picture put back.
    const ImportEnd back = ImportOnce(0, -1);
    const bool backDone = back.result == kXpOk || (begins_ == Begins::kBack && back.result == kK2ErrNothingToImport);
    if (!backDone || back.failedItems != 0 || back.stillAbsent != 0) {
      faults.push_back(EndOf("the import of the picture put back", back));
    }
    const ImportEnd last = ImportOnce(0, -1);
    if (last.result != kK2ErrNothingToImport || last.stillAbsent != 0) {
      faults.push_back(EndOf("the last import", last));
    }
    for (const std::string& fault : Faults(last, expected)) faults.push_back(fault);
    return faults;
  }

  // After a run interrupted with the picture missing, the import that still
  // misses it, then the picture is put back.
  void StillMissing(const ImportEnd* run, std::vector<std::string>* faults) {
    // The interrupted run told the missing picture when its history keeps
    // it to look for again; the next import then does not fail for it.
    const std::set<int64_t> absent = Look().absent;
    const bool told = absent.count(missingId_) != 0;
    // The first run, ended here, keeps it exactly when it completed and
    // told it.
    if (run != nullptr && begins_ == Begins::kFirstImport &&
        told != (run->completed && run->failedItems != 0 && run->firstFailed == missingTold_)) {
      faults->push_back(EndOf("the interrupted run", *run) + (told ? ", its history keeps the picture" : ""));
    }
    if (absent.size() != (told ? 1u : 0u)) faults->push_back("the history looks again for:" + Names(absent));
    const ImportEnd missing = ImportOnce(0, -1);
    const std::string missingEnd = EndOf("the import that still misses the picture", missing);
    if (missing.result != kXpOk && missing.result != kK2ErrNothingToImport) faults->push_back(missingEnd);
    if (told && (missing.failedItems != 0 || missing.stillAbsent != 1)) faults->push_back(missingEnd);
    if (!told && (missing.failedItems != 1 || missing.firstFailed != missingTold_ || missing.stillAbsent != 0)) {
      faults->push_back(missingEnd);
    }
    if (!told) ++toldAgain_;
    if (!told && begins_ == Begins::kTold) faults->push_back("the history let go of the picture told missing");
    if (Contents(Pictures()) != whileMissing_) {
      faults->push_back("after the import that still misses the picture, the PC holds:" +
                        Names(Snapshot(Pictures())));
    }
    PutTheFileBack();
  }

  // How an import ended, for a fault's line.
  static std::string EndOf(const std::string& run, const ImportEnd& end) {
    char code[32];
    std::snprintf(code, sizeof(code), "0x%X", static_cast<unsigned>(end.result));
    return run + " ended " + code + " with " + std::to_string(end.failedItems) + " failed (first: " +
           end.firstFailed + "), " + std::to_string(end.stillAbsent) + " still absent";
  }

  // How many interrupted runs left the missing picture to be told again.
  std::string ToldAgain() const {
    if (missing_.empty() || begins_ == Begins::kBack || backAtOnce_) return std::string();
    return ", " + std::to_string(toldAgain_) + " told the picture missing again";
  }

  // Without removal, one picture of the import demo's camera moved aside
  // before the pristine state is kept.
  void MakeImportDemoCameraWithoutAPicture() {
    MakeImportDemoCamera();
    SetRemoveAfterImport(false);
    missing_ = fs::path("DCIM") / "100ABCDE" / "DSC00002.JPG";
    fs::create_directories(Aside());
    fs::rename(Cam() / missing_, Aside() / missing_.filename());
  }

  // The sweeps begin after the import that tells the picture missing:
  // they interrupt the import that still misses it (kTold), or, the
  // picture put back, the one that finds it (kBack).
  void BeginAfterTheTellingImport(Begins begins) {
    TellTheMissingPicture();
    if (begins == Begins::kBack) PutTheFileBack();
    begins_ = begins;
  }

  fs::path Aside() const { return Root() / "aside"; }
  void PutTheFileBack() const { fs::copy_file(Aside() / missing_.filename(), Cam() / missing_); }

  void SetRemoveAfterImport(bool remove) {
    XpRegistry settings;
    ASSERT_EQ(settings.Open(u"Software\\Kavo Corporation\\QMV\\Accessor\\K2\\1.0", XpRegistry::kRootCurrentUser,
                            XpRegistry::kAccessWrite),
              kXpOk);
    ASSERT_EQ(settings.SetDword(u"RemoveAfterImport", remove ? 1 : 0), kXpOk);
    removeAfterImport_ = remove;
  }

  // Runs the sweep from the pristine state and fails with the positions
  // whose kill the next imports (Sequel) did not make good, each with the
  // call it preceded and what is wrong.
  // With moveCard, the card comes back at another mount path before each
  // next import.
  void Sweep(Then then = Then::kSamePlace) {
    then_ = then;
    KeepPristine();
    const Outcome expected = Reference();
    ASSERT_FALSE(HasFailure()) << "the sequence that was never interrupted";
    toldAgain_ = 0;

    std::vector<std::string> failed;
    int positions = 0;
    for (int position = 1; position <= kMostPositions; ++position) {
      BackToPristine();
      fs::remove(KillLog());
      testsupport::ForkedChild child;
      ASSERT_TRUE(child.Start([this, position](testsupport::ChildChannel&) {
        const int log = ::open(KillLog().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        (void)ImportOnce(position, log);
        return kReachedTheEnd;
      }));
      if (child.Wait() == kReachedTheEnd) break;
      ++positions;
      const std::string call = export_fixture::ReadBytes(KillLog());
      const std::vector<std::string> faults = Sequel(expected, then);
      if (!faults.empty()) {
        std::string line = "kill " + std::to_string(position) + " before " + call;
        for (const std::string& fault : faults) line += "\n    " + fault;
        failed.push_back(line);
      }
    }
    std::string report;
    for (const std::string& line : failed) report += line + "\n";
    EXPECT_GT(positions, 0);
    EXPECT_LT(positions, kMostPositions);
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << positions << " kill positions failed:\n" << report;
    std::printf("[ sweep    ] %d kill positions, %zu failed%s\n", positions, failed.size(), ToldAgain().c_str());
  }

  // Runs the sweep from the pristine state, in this process, with what
  // happens at each position in turn (a stop, or a failing call on the
  // card, once or from then on): after each run the next imports (Sequel)
  // run in full and what they leave is compared with what the imports that
  // never met it left.
  void SweepInProcess(AtPosition what, const std::string& prefix, Then then = Then::kSamePlace) {
    // The database's retries after a failing call take no time.
    import_test::RecordingClock instant;
    XpWaitClock* const previousClock = XdbAccessor::XdbSetWaitClock(&instant);
    SweepInProcessAt(what, prefix, then);
    XdbAccessor::XdbSetWaitClock(previousClock);
  }

  void SweepInProcessAt(AtPosition what, const std::string& prefix, Then then) {
    then_ = then;
    KeepPristine();
    const Outcome expected = Reference();
    ASSERT_FALSE(HasFailure()) << "the sequence that was never interrupted";
    toldAgain_ = 0;

    std::vector<std::string> failed;
    int positions = 0;
    for (int position = 1; position <= kMostPositions; ++position) {
      BackToPristine();
      const ImportEnd run = ImportOnce(position, -1, what, prefix);
      if (!run.reached) break;
      ++positions;
      std::vector<std::string> faults = Sequel(expected, then, &run);
      // The card stays in its place throughout: a call that failed on it
      // does not make it gone.
      const bool failing = what == AtPosition::kFailOnce || what == AtPosition::kFailFromThen;
      if (failing && run.result == kK2ErrCameraGone) faults.push_back("the card was taken for gone");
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
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << positions << " positions failed:\n" << report;
    std::printf("[ sweep    ] %d positions, %zu failed%s\n", positions, failed.size(), ToldAgain().c_str());
  }

  static constexpr uint32_t kPreparationSeconds = 30;
  std::atomic<K2ImportTaskManager*> running_{nullptr};
  bool moved_ = false;
  // Where the imports after the interrupted run see the card or go.
  Then then_ = Then::kSamePlace;
  // The camera's USB serial files, and whether the sweep begins without
  // them.
  std::map<fs::path, std::string> serials_;
  bool startsInReader_ = false;
  // The destination folder the user chose after the interrupted run; none:
  // the settings'.
  fs::path destination_;
  bool removeAfterImport_ = true;
  // The picture moved aside, from the card's root (none: every picture
  // there); what the reference's first import named for it, and its
  // content's id; the PC's file bytes once the reference's second import
  // still missed it.
  fs::path missing_;
  std::string missingTold_;
  int64_t missingId_ = -1;
  std::multiset<std::string> whileMissing_;
  // Where the sweeps without the picture begin.
  Begins begins_ = Begins::kFirstImport;
  // The picture is put back right after the interrupted run.
  bool backAtOnce_ = false;
  // Without removal, camera files the card did not let the import rename
  // keep their names for good: the camera is compared by file numbers.
  bool namesMayStay_ = false;
  // The positions after which the next import told the picture missing.
  int toldAgain_ = 0;
};

TEST_F(K2ImportKillSweep, TheRoundTripCameraAfterAKillAnywhere) {
  MakeRoundTripCamera();
  Sweep();
}

TEST_F(K2ImportKillSweep, TheImportDemoCameraAfterAKillAnywhere) {
  MakeImportDemoCamera();
  Sweep();
}

TEST_F(K2ImportKillSweep, TheImportDemoCameraWithoutSerialAfterAKillAnywhere) {
  MakeImportDemoCamera();
  ForgetTheCamerasSerials();
  Sweep();
  // The camera was known by its album database's identifier.
  const std::vector<std::string> files = Look().applicationFiles;
  EXPECT_TRUE(std::any_of(files.begin(), files.end(),
                          [](const std::string& name) { return name.rfind("DCFIND_S", 0) == 0; }))
      << files.size();
}

TEST_F(K2ImportKillSweep, TheImportDemoCameraAtAnotherMountPathAfterAKillAnywhere) {
  MakeImportDemoCamera();
  Sweep(Then::kAnotherMountPath);
}

TEST_F(K2ImportKillSweep, TheImportDemoCameraWithoutSerialAtAnotherMountPathAfterAKillAnywhere) {
  MakeImportDemoCamera();
  ForgetTheCamerasSerials();
  Sweep(Then::kAnotherMountPath);
}

TEST_F(K2ImportKillSweep, TheRoundTripCameraAtAnotherMountPathAfterAKillAnywhere) {
  MakeRoundTripCamera();
  Sweep(Then::kAnotherMountPath);
}

}  // namespace

namespace {

TEST_F(K2ImportKillSweep, TheImportDemoCameraAfterAStopAnywhere) {
  MakeImportDemoCamera();
  SweepInProcess(AtPosition::kStop, {});
}

TEST_F(K2ImportKillSweep, TheImportDemoCameraAtAnotherMountPathAfterAStopAnywhere) {
  MakeImportDemoCamera();
  SweepInProcess(AtPosition::kStop, {}, Then::kAnotherMountPath);
}

TEST_F(K2ImportKillSweep, TheRoundTripCameraAfterAStopAnywhere) {
  MakeRoundTripCamera();
  SweepInProcess(AtPosition::kStop, {});
}

TEST_F(K2ImportKillSweep, TheImportDemoCameraAfterAFailingCardCallAnywhere) {
  MakeImportDemoCamera();
  SweepInProcess(AtPosition::kFailOnce, Cam().string() + "/");
}

TEST_F(K2ImportKillSweep, TheImportDemoCameraAfterTheCardFailsFromAnyCallOn) {
  MakeImportDemoCamera();
  SweepInProcess(AtPosition::kFailFromThen, Cam().string() + "/");
}

}  // namespace

namespace {

// A card whose lock switch is on: the import copies each item once and
// says the items stay on the camera; the import after it copies nothing;
// the one after the card is writable again removes what was copied.
TEST_F(K2ImportKillSweep, AReadOnlyCardIsCopiedOnceAndEmptiedOnceWritable) {
  using testsupport::Fault;
  using testsupport::SysCall;
  MakeImportDemoCamera();
  KeepPristine();
  ASSERT_EQ(ImportOnce(0, -1).result, kXpOk);
  const Outcome expected = Look();
  BackToPristine();
  const Tree card = Snapshot(Cam());
  Tree copied;
  {
    testsupport::FaultInjection readOnly;
    const std::string root = Cam().string() + "/";
    for (SysCall call : {SysCall::kWrite, SysCall::kFtruncate, SysCall::kFchmod, SysCall::kMkdir, SysCall::kRmdir,
                         SysCall::kUnlink, SysCall::kRename, SysCall::kChmod, SysCall::kUtimensat}) {
      readOnly.Add(Fault(call, root).Errno(EROFS));
    }
    readOnly.Add(Fault(SysCall::kOpen, root).Errno(EROFS).ForWriting());

    const ImportEnd first = ImportOnce(0, -1);
    EXPECT_EQ(first.result, kXpOk);
    EXPECT_EQ(first.failedItems, 0u);
    EXPECT_EQ(first.keptItems, 5u);
    EXPECT_EQ(first.keptError, EROFS);
    copied = Snapshot(Pictures());
    EXPECT_EQ(copied, expected.pictures);

    const ImportEnd second = ImportOnce(0, -1);
    EXPECT_EQ(second.result, kK2ErrNothingToImport);
    EXPECT_EQ(second.keptItems, 5u);
    EXPECT_EQ(Snapshot(Pictures()), copied);
    EXPECT_EQ(Snapshot(Cam()), card);
  }
  const ImportEnd writable = ImportOnce(0, -1);
  EXPECT_EQ(writable.result, kK2ErrNothingToImport);
  EXPECT_EQ(writable.keptItems, 0u);
  for (const std::string& fault : Faults(writable, expected)) ADD_FAILURE() << fault;
}

}  // namespace

namespace {

// Without removal and with one picture missing: each interrupted run is
// followed by an import that still misses it, one after it is put back,
// and one more.
TEST_F(K2ImportKillSweep, TheImportDemoCameraWithoutAPictureAfterAKillAnywhere) {
  MakeImportDemoCameraWithoutAPicture();
  Sweep();
}

TEST_F(K2ImportKillSweep, TheImportDemoCameraWithoutSerialWithoutAPictureAfterAKillAnywhere) {
  MakeImportDemoCameraWithoutAPicture();
  ForgetTheCamerasSerials();
  Sweep();
}

TEST_F(K2ImportKillSweep, TheImportDemoCameraWithoutAPictureAtAnotherMountPathAfterAKillAnywhere) {
  MakeImportDemoCameraWithoutAPicture();
  Sweep(Then::kAnotherMountPath);
}

// The picture put back right after the interrupted run: the next import
// imports it once, told or not.
TEST_F(K2ImportKillSweep, TheImportDemoCameraWithoutAPictureBackAtOnceAfterAKillAnywhere) {
  MakeImportDemoCameraWithoutAPicture();
  backAtOnce_ = true;
  Sweep();
}

TEST_F(K2ImportKillSweep, TheImportDemoCameraWithoutAPictureAtAnotherMountPathAfterAStopAnywhere) {
  MakeImportDemoCameraWithoutAPicture();
  SweepInProcess(AtPosition::kStop, {}, Then::kAnotherMountPath);
}

TEST_F(K2ImportKillSweep, TheImportDemoCameraWithoutAPictureAfterAStopAnywhere) {
  MakeImportDemoCameraWithoutAPicture();
  SweepInProcess(AtPosition::kStop, {});
}

TEST_F(K2ImportKillSweep, TheImportDemoCameraWithoutAPictureAfterAFailingCardCallAnywhere) {
  MakeImportDemoCameraWithoutAPicture();
  SweepInProcess(AtPosition::kFailOnce, Cam().string() + "/");
}

TEST_F(K2ImportKillSweep, TheImportDemoCameraWithoutAPictureAfterTheCardFailsFromAnyCallOn) {
  MakeImportDemoCameraWithoutAPicture();
  namesMayStay_ = true;
  SweepInProcess(AtPosition::kFailFromThen, Cam().string() + "/");
}

}  // namespace

namespace {

// The picture told missing and put back: each interrupted run is the
// import that finds it, followed by the next import and one more.
TEST_F(K2ImportKillSweep, ThePictureBackAfterAKillAnywhere) {
  MakeImportDemoCameraWithoutAPicture();
  BeginAfterTheTellingImport(Begins::kBack);
  Sweep();
}

TEST_F(K2ImportKillSweep, ThePictureBackWithoutSerialAfterAKillAnywhere) {
  MakeImportDemoCameraWithoutAPicture();
  ForgetTheCamerasSerials();
  BeginAfterTheTellingImport(Begins::kBack);
  Sweep();
}

TEST_F(K2ImportKillSweep, ThePictureBackAtAnotherMountPathAfterAKillAnywhere) {
  MakeImportDemoCameraWithoutAPicture();
  BeginAfterTheTellingImport(Begins::kBack);
  Sweep(Then::kAnotherMountPath);
}

TEST_F(K2ImportKillSweep, ThePictureBackAfterAStopAnywhere) {
  MakeImportDemoCameraWithoutAPicture();
  BeginAfterTheTellingImport(Begins::kBack);
  SweepInProcess(AtPosition::kStop, {});
}

TEST_F(K2ImportKillSweep, ThePictureBackAfterAFailingCardCallAnywhere) {
  MakeImportDemoCameraWithoutAPicture();
  BeginAfterTheTellingImport(Begins::kBack);
  SweepInProcess(AtPosition::kFailOnce, Cam().string() + "/");
}

TEST_F(K2ImportKillSweep, ThePictureBackAfterTheCardFailsFromAnyCallOn) {
  MakeImportDemoCameraWithoutAPicture();
  BeginAfterTheTellingImport(Begins::kBack);
  namesMayStay_ = true;
  SweepInProcess(AtPosition::kFailFromThen, Cam().string() + "/");
}

}  // namespace

namespace {

// The picture told missing by a first import: each interrupted run is the
// import that still misses it.
TEST_F(K2ImportKillSweep, ThePictureToldMissingAfterAKillAnywhere) {
  MakeImportDemoCameraWithoutAPicture();
  BeginAfterTheTellingImport(Begins::kTold);
  Sweep();
}

TEST_F(K2ImportKillSweep, ThePictureToldMissingAfterAStopAnywhere) {
  MakeImportDemoCameraWithoutAPicture();
  BeginAfterTheTellingImport(Begins::kTold);
  SweepInProcess(AtPosition::kStop, {});
}

}  // namespace

namespace {

// Each interrupted run is followed by imports in the other place: the card
// moved from its camera to a reader or back, or the user's destination
// folder changed; with removal and without.
struct ElsewhereCase {
  const char* name;
  Then then;
  bool removeAfterImport;
  AtPosition what;
};

const ElsewhereCase kElsewhereCases[] = {
    {"killed in the camera, then in a reader", Then::kInAReader, true, AtPosition::kKill},
    {"killed in a reader, then in the camera", Then::kInTheCamera, true, AtPosition::kKill},
    {"killed, then to another folder", Then::kAnotherDestination, true, AtPosition::kKill},
    {"keeping, killed in the camera, then in a reader", Then::kInAReader, false, AtPosition::kKill},
    {"keeping, killed, then to another folder", Then::kAnotherDestination, false, AtPosition::kKill},
    {"stopped in the camera, then in a reader", Then::kInAReader, true, AtPosition::kStop},
    {"stopped in a reader, then in the camera", Then::kInTheCamera, true, AtPosition::kStop},
    {"stopped, then to another folder", Then::kAnotherDestination, true, AtPosition::kStop},
};

class K2ImportKillSweepElsewhere : public K2ImportKillSweep, public ::testing::WithParamInterface<ElsewhereCase> {};

TEST_P(K2ImportKillSweepElsewhere, TheNextImportsCompleteTheRun) {
  const ElsewhereCase& row = GetParam();
  SCOPED_TRACE(row.name);
  MakeImportDemoCamera();
  if (!row.removeAfterImport) SetRemoveAfterImport(false);
  if (row.then == Then::kInTheCamera) BeginInAReader();
  if (row.what == AtPosition::kKill) {
    Sweep(row.then);
  } else {
    SweepInProcess(row.what, {}, row.then);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, K2ImportKillSweepElsewhere, ::testing::ValuesIn(kElsewhereCases),
                         [](const ::testing::TestParamInfo<ElsewhereCase>& row) {
                           std::string tag;
                           for (const char ch : std::string(row.param.name)) {
                             if (std::isalnum(static_cast<unsigned char>(ch))) tag += ch;
                           }
                           return tag;
                         });

}  // namespace
