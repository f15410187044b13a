// The first store of a card, killed anywhere: the first export onto a card
// whose "DBFILES" is an empty folder, and "k2xdb init" on a card without
// one, each killed right before each of its write-class calls in turn (in a
// forked child, through the file layer's seam). After each kill the killed
// command runs again, then the export, the import and "k2xdb check": each
// completes, and the card holds no journal and no copy of the store left
// over.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "accessor/import/K2ImportConfig.h"
#include "accessor/import/K2ImportResult.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/task/K2ExportItem.h"
#include "accessor/task/K2ExportTaskManager.h"
#include "accessor/tests/import/ImportTaskTestSupport.h"
#include "accessor/tests/task/TaskTestSupport.h"
#include "accessor/tests/tools/ExportFixture.h"
#include "accessor/tools/K2DemoTool.h"
#include "camerastore/xdb/DeviceXdbAccessor.h"
#include "camerastore/xdb/XdbCommitHooks.h"
#include "outside/fsk/dbmanager/XdbJournal.h"
#include "outside/fsk/k2xdb/K2xdbTool.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/testsupport/ForkedChild.h"

namespace task_test {
namespace {

namespace fs = std::filesystem;

// The child reached the end of its run without being killed.
constexpr int kReachedTheEnd = 0;
// Neither run makes this many write-class calls.
constexpr int kMostPositions = 1000;
constexpr double kShootingDay = 45000.5;
constexpr int64_t kPlentyOfSpace = int64_t{1} << 40;
constexpr uint32_t kPreparationSeconds = 30;
constexpr const char* kPictures[] = {"one.JPG", "two.JPG"};
// What the store may leave beside or in its folder only while a run is at
// work.
constexpr const char* kLeftovers[] = {"DBFILES.tmp", "DBFILES.bak", "DBFILES/XDB.JNT", "DBFILES/XDB.JNL"};

enum class Killed { kExport, kInit };

// The path a descriptor was opened with, as the system names it.
std::string PathOfFd(int fd) {
  char link[64];
  std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t length = ::readlink(link, target, sizeof(target) - 1);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string("?");
}

// Kills the process (as kill -9 or a crash would end it) right before the
// write-class call numbered position (from 1), after writing that call to
// logFd. A call counts when it makes, truncates, renames or removes a file
// or folder, or changes a file's bytes, mode or times; an open of a file
// that is there, or a folder made that is there, changes nothing. Flushes
// pass as done: what a killed process wrote stays in the system's cache
// all the same.
class KillBeforeWrite : public XpSysCallsWrapper {
 public:
  KillBeforeWrite(XpSysCalls& target, int position, int logFd)
      : XpSysCallsWrapper(target), position_(position), logFd_(logFd) {}

  int Open(const char* path, int flags, mode_t mode) override {
    struct stat info {};
    if (Changes(flags, XpSysCallsWrapper::Lstat(path, &info) == 0)) Before("open", path);
    return XpSysCallsWrapper::Open(path, flags, mode);
  }
  int Openat(int dirFd, const char* name, int flags, mode_t mode) override {
    struct stat info {};
    if (Changes(flags, XpSysCallsWrapper::Fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0)) {
      Before("openat", PathOfFd(dirFd) + "/" + name);
    }
    return XpSysCallsWrapper::Openat(dirFd, name, flags, mode);
  }
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    Before("write", PathOfFd(fd));
    return XpSysCallsWrapper::Write(fd, buffer, count);
  }
  ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
    Before("pwrite", PathOfFd(fd));
    return XpSysCallsWrapper::Pwrite(fd, buffer, count, offset);
  }
  ssize_t CopyFileRange(int inFd, off_t* inOffset, int outFd, off_t* outOffset, size_t count) override {
    Before("copy_file_range", PathOfFd(outFd));
    return XpSysCallsWrapper::CopyFileRange(inFd, inOffset, outFd, outOffset, count);
  }
  int Ftruncate(int fd, off_t length) override {
    Before("ftruncate", PathOfFd(fd));
    return XpSysCallsWrapper::Ftruncate(fd, length);
  }
  int Fsync(int) override { return 0; }
  int SyncFileRange(int, off_t, off_t, unsigned int) override { return 0; }
  int Syncfs(int) override { return 0; }
  int Fchmod(int fd, mode_t mode) override {
    Before("fchmod", PathOfFd(fd));
    return XpSysCallsWrapper::Fchmod(fd, mode);
  }
  int Mkdir(const char* path, mode_t mode) override {
    struct stat info {};
    if (XpSysCallsWrapper::Stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) Before("mkdir", path);
    return XpSysCallsWrapper::Mkdir(path, mode);
  }
  int Rmdir(const char* path) override {
    Before("rmdir", path);
    return XpSysCallsWrapper::Rmdir(path);
  }
  int Unlink(const char* path) override {
    Before("unlink", path);
    return XpSysCallsWrapper::Unlink(path);
  }
  int Rename(const char* from, const char* to, unsigned int flags) override {
    Before("rename", std::string(from) + " -> " + to);
    return XpSysCallsWrapper::Rename(from, to, flags);
  }
  int Unlinkat(int dirFd, const char* name, int flags) override {
    Before("unlinkat", PathOfFd(dirFd) + "/" + name);
    return XpSysCallsWrapper::Unlinkat(dirFd, name, flags);
  }
  int Renameat(int fromDirFd, const char* from, int toDirFd, const char* to, unsigned int flags) override {
    Before("renameat", PathOfFd(fromDirFd) + "/" + from + " -> " + PathOfFd(toDirFd) + "/" + to);
    return XpSysCallsWrapper::Renameat(fromDirFd, from, toDirFd, to, flags);
  }
  int Mkdirat(int dirFd, const char* name, mode_t mode) override {
    Before("mkdirat", PathOfFd(dirFd) + "/" + name);
    return XpSysCallsWrapper::Mkdirat(dirFd, name, mode);
  }
  int Chmod(const char* path, mode_t mode) override {
    Before("chmod", path);
    return XpSysCallsWrapper::Chmod(path, mode);
  }
  int Utimensat(const char* path, const struct timespec times[2], int flags) override {
    Before("utimensat", path);
    return XpSysCallsWrapper::Utimensat(path, times, flags);
  }

 private:
  // An open that makes or truncates a file.
  static bool Changes(int flags, bool exists) {
    return ((flags & O_CREAT) != 0 && !exists) || ((flags & O_TRUNC) != 0 && exists);
  }

  void Before(const char* call, const std::string& path) {
    if (++count_ != position_) return;
    const std::string line = std::string(call) + " " + path;
    // Straight to the system: the seam is what is being cut short.
    (void)::write(logFd_, line.data(), line.size());
    ::kill(::getpid(), SIGKILL);
  }

  const int position_;
  const int logFd_;
  std::atomic<int> count_{0};
};

class K2FirstStoreKillSweep : public TaskTest {
 protected:
  // Every run forks: each process makes its own application.
  bool MakesApplicationLater() const override { return true; }

  void SetUp() override {
    TaskTest::SetUp();
    SetEnv("HOME", (Root() / "user").string());
    SetEnv("XDG_CONFIG_HOME", (Root() / "user" / ".config").string());
    SetEnv("XDG_DATA_HOME", (Root() / "user" / ".local" / "share").string());
    SetEnv("XDG_CACHE_HOME", (Root() / "user" / ".cache").string());
    std::ostringstream out;
    std::ostringstream err;
    K2DemoTool tool(out, err);
    ASSERT_EQ(tool.Run({"setup", Root().string()}), K2DemoTool::kDone) << err.str();
    fs::create_directories(TempFolder());
    fs::create_directories(Pictures());
    for (const char* picture : kPictures) {
      WriteJpeg(Root() / "pc" / picture, ExifTagsWithDate("2024:05:06 07:08:09"));
    }
  }

  fs::path Cam() const { return Root() / "cam"; }
  fs::path Pictures() const { return Root() / "user" / "Pictures"; }
  fs::path Pristine() const { return Root() / "pristine"; }
  fs::path KillLog() const { return Root() / "killed-before"; }
  fs::path FaultLog() const { return Root() / "faults"; }

  // The card as each run of the sweep starts: "DBFILES" an empty folder
  // for the export, or missing for "k2xdb init".
  void KeepPristine(Killed killed) {
    fs::remove_all(Cam() / "DBFILES");
    if (killed == Killed::kExport) fs::create_directory(Cam() / "DBFILES");
    fs::create_directories(Pristine());
    fs::copy(Cam(), Pristine() / "cam", fs::copy_options::recursive);
    fs::copy(Root() / "registry", Pristine() / "registry", fs::copy_options::recursive);
  }

  void BackToPristine() {
    for (const fs::path& folder : {Cam(), Root() / "registry", Pictures(), Root() / "user" / ".local", TempFolder()}) {
      fs::remove_all(folder);
    }
    fs::create_directories(TempFolder());
    fs::copy(Pristine() / "cam", Cam(), fs::copy_options::recursive);
    fs::copy(Pristine() / "registry", Root() / "registry", fs::copy_options::recursive);
    fs::create_directories(Pictures());
  }

  // The export of the pictures to the card, as the program runs it.
  XpResult ExportPictures() {
    HandOver handOver;
    for (const char* picture : kPictures) {
      handOver.Add(kK2ContentTypeJpeg, {XpString::FromUtf8((Root() / "pc" / picture).string())}, kShootingDay);
    }
    K2ExportConfig config;
    config.SetTempDir(XpString::FromUtf8(TempFolder().string()));
    config.SetChangeImageFileSize(false);
    config.SetDestination(XpString::FromUtf8(Cam().string()));
    K2ExportTaskManager manager(Clock());
    manager.SetXdbAccessorFactory(XdbAccessor::CreateDeviceXdbAccessor);
    manager.SetFreeSpaceQuery([](const XpString&) { return kPlentyOfSpace; });
    Observer().SetManager(&manager);
    XpResult result = manager.Start(config, handOver.Document(), nullptr);
    if (result == kXpOk) result = manager.Interrupt();
    const XpResult finished = manager.WaitUntilFinished();
    Observer().SetManager(nullptr);
    return result != kXpOk ? result : finished;
  }

  // The import of the card as the program runs it: its result and the
  // items it did not import.
  XpResult ImportCard(uint32_t* failedItems) {
    import_test::RecordingClock clock;
    K2ImportTaskManager manager(clock);
    K2ImportConfig config;
    (void)config.Load();
    config.SetSourcePath(XpString::FromUtf8(Cam().string()));
    XpResult result = manager.StartImport(config, nullptr);
    if (result != kXpOk) return result;
    const K2ImportTaskManager::Preparation prepared = manager.WaitForPreparation(kPreparationSeconds);
    if (prepared.state == K2ImportTaskManager::PreparationState::kReady) (void)manager.Confirm();
    result = manager.WaitUntilFinished();
    *failedItems = manager.GetFailedItemCount();
    return result;
  }

  // "k2xdb COMMAND CAM/DBFILES": its status, and what it wrote.
  int Xdb(const std::string& command, std::string* answer) const {
    std::ostringstream out;
    std::ostringstream err;
    K2xdbTool tool(out, err);
    const int status = tool.Run({command, (Cam() / "DBFILES").string()});
    *answer = out.str() + err.str();
    return status;
  }

  // The killed run in the child: it never returns when killed.
  int RunKilled(Killed killed, int position) {
    MakeApplication();
    XpWaitClock* const previousClock = XdbAccessor::XdbSetWaitClock(&Clock());
    const int log = ::open(KillLog().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    KillBeforeWrite calls(XpSysCalls::Current(), position, log);
    XpSysCalls* const previous = XpSysCalls::Install(&calls);
    if (killed == Killed::kExport) {
      (void)ExportPictures();
    } else {
      std::string answer;
      (void)Xdb("init", &answer);
    }
    XpSysCalls::Install(previous);
    XdbAccessor::XdbSetWaitClock(previousClock);
    return kReachedTheEnd;
  }

  // The runs after a kill, in a child: what went wrong, one line each, to
  // FaultLog(); the number of lines.
  int RunSequel(Killed killed) {
    MakeApplication();
    XpWaitClock* const previousClock = XdbAccessor::XdbSetWaitClock(&Clock());
    std::vector<std::string> faults;
    std::string answer;
    // A killed init that made its store whole leaves one to keep.
    if (killed == Killed::kInit && Xdb("init", &answer) != K2xdbTool::kDone &&
        answer.find("holds an album database already") == std::string::npos) {
      faults.push_back("k2xdb init again: " + answer);
    }
    const XpResult exported = ExportPictures();
    if (exported != kXpOk) faults.push_back("the export again ended " + Hex(exported));
    uint32_t failedItems = 0;
    const XpResult imported = ImportCard(&failedItems);
    if (imported != kXpOk || failedItems != 0) {
      faults.push_back("the import ended " + Hex(imported) + " with " + std::to_string(failedItems) + " failed");
    }
    if (Xdb("check", &answer) != K2xdbTool::kDone) faults.push_back("k2xdb check: " + answer);
    for (const char* leftover : kLeftovers) {
      if (fs::exists(fs::symlink_status(Cam() / leftover))) faults.push_back(std::string("left: ") + leftover);
    }
    XdbAccessor::XdbSetWaitClock(previousClock);
    std::string lines;
    for (const std::string& fault : faults) lines += fault + "\n";
    export_fixture::WriteBytes(FaultLog(), lines);
    return static_cast<int>(faults.size());
  }

  static std::string Hex(XpResult result) {
    char code[32];
    std::snprintf(code, sizeof(code), "0x%X", static_cast<unsigned>(result));
    return code;
  }

  // Kills the run before each write-class call in turn, each time from the
  // pristine card, and fails with the positions whose sequel did not
  // complete, each with the call it preceded and what went wrong.
  void Sweep(Killed killed) {
    KeepPristine(killed);
    std::vector<std::string> failed;
    int positions = 0;
    for (int position = 1; position <= kMostPositions; ++position) {
      BackToPristine();
      fs::remove(KillLog());
      testsupport::ForkedChild child;
      ASSERT_TRUE(child.Start([&](testsupport::ChildChannel&) { return RunKilled(killed, position); }));
      if (child.Wait() == kReachedTheEnd) break;
      ++positions;
      const std::string call = export_fixture::ReadBytes(KillLog());
      fs::remove(FaultLog());
      testsupport::ForkedChild sequel;
      ASSERT_TRUE(sequel.Start([&](testsupport::ChildChannel&) { return RunSequel(killed); }));
      if (sequel.Wait() != 0) {
        const std::string faults = fs::exists(FaultLog()) ? export_fixture::ReadBytes(FaultLog()) : "it died\n";
        failed.push_back("kill " + std::to_string(position) + " before " + call + "\n" + faults);
      }
    }
    std::string report;
    for (const std::string& line : failed) report += line;
    EXPECT_GT(positions, 0);
    EXPECT_LT(positions, kMostPositions);
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << positions << " kill positions failed:\n" << report;
    std::printf("[ sweep    ] %d kill positions, %zu failed\n", positions, failed.size());
  }
};

TEST_F(K2FirstStoreKillSweep, TheFirstExportOntoAnEmptyDatabaseFolderAfterAKillAnywhere) {
  Sweep(Killed::kExport);
}

TEST_F(K2FirstStoreKillSweep, TheDatabaseToolsInitAfterAKillAnywhere) { Sweep(Killed::kInit); }

}  // namespace
}  // namespace task_test
