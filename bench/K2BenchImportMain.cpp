// k2benchimport: the import's own work per item as the camera grows. Each
// count makes the import demo's camera (its USB serial, so that the
// journal and the history are kept) with that many pictures in one album,
// then imports it, removal on, with the pause per item left out: wall time
// and processor time (in the program and in the kernel) per item, and what the run asked of the system per item
// (flushes, journal bytes written, reads and seeks of the PC copies,
// failed folder makes). With --absent, each import starts from a history
// that keeps that many contents to look for again (as imports without
// removal keep those whose files were missing), so that what an item costs
// can be compared across kept sets.
//
//   k2benchimport [--rounds N] [--absent IDS] [COUNT ...]     (200 500 1000 2000 by default)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "accessor/import/K2CameraKey.h"
#include "accessor/import/K2DifferentialHistory.h"
#include "accessor/import/K2ImportConfig.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "accessor/tools/K2DemoTool.h"
#include "bench/BenchHelp.h"
#include "camerastore/xdb/DeviceXdbAccessor.h"
#include "camerastore/xdb/IAlbumInfo.h"
#include "camerastore/xdb/IContentInfo.h"
#include "camerastore/xdb/IXdbAccessor.h"
#include "camerastore/xdb/XdbException.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/path/XpPath.h"
#include "platform/sync/XpWaitClock.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDefaultRounds = 3;
constexpr const char* kFolder = "DCIM/100ABCDE";
constexpr const char* kTemplate = "DSC00001.JPG";
constexpr uint32_t kPreparationSeconds = 600;

// A clock whose waits take no time: the prescribed pause per item is not
// the import's own work.
class InstantClock : public XpWaitClock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  void SleepFor(std::chrono::milliseconds) override {}
};

// Counts what the run asks of the system.
class CountingSysCalls : public XpSysCallsWrapper {
 public:
  explicit CountingSysCalls(XpSysCalls& target) : XpSysCallsWrapper(target) {}

  int Fsync(int fd) override {
    ++flushes;
    return XpSysCallsWrapper::Fsync(fd);
  }
  int Syncfs(int fd) override {
    ++flushes;
    return XpSysCallsWrapper::Syncfs(fd);
  }
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    const ssize_t written = XpSysCallsWrapper::Write(fd, buffer, count);
    if (written > 0 && IsJournal(fd)) journalBytes += static_cast<uint64_t>(written);
    return written;
  }
  ssize_t Read(int fd, void* buffer, size_t count) override {
    ++reads;
    return XpSysCallsWrapper::Read(fd, buffer, count);
  }
  off_t Lseek(int fd, off_t offset, int whence) override {
    ++seeks;
    return XpSysCallsWrapper::Lseek(fd, offset, whence);
  }
  int Mkdir(const char* path, mode_t mode) override {
    const int made = XpSysCallsWrapper::Mkdir(path, mode);
    if (made != 0) ++failedMkdirs;
    return made;
  }

  std::atomic<uint64_t> flushes{0};
  std::atomic<uint64_t> journalBytes{0};
  std::atomic<uint64_t> reads{0};
  std::atomic<uint64_t> seeks{0};
  std::atomic<uint64_t> failedMkdirs{0};

 private:
  static bool IsJournal(int fd) {
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof(target) - 1);
    return length > 0 && std::string(target, static_cast<size_t>(length)).find("DCFRUN_") != std::string::npos;
  }
};

// The process's processor time so far, in the program and in the kernel.
struct CpuTimes {
  double user = 0;
  double system = 0;
};

double Seconds(const timeval& value) {
  return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
}

CpuTimes CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return {Seconds(usage.ru_utime), Seconds(usage.ru_stime)};
}

void SetEnv(const std::string& name, const fs::path& value) { ::setenv(name.c_str(), value.c_str(), 1); }

// The demo camera below dir with count pictures in one album; false with
// the reason on err.
bool MakeCamera(const fs::path& dir, int count) {
  std::ostringstream out;
  std::ostringstream err;
  K2DemoTool demo(out, err);
  if (demo.Run({"setup-import", dir.string()}) != K2DemoTool::kDone) {
    std::cerr << "k2benchimport: " << err.str();
    return false;
  }
  const fs::path cam = dir / "cam";
  const fs::path folder = cam / kFolder;
  const std::string picture = (folder / kTemplate).string();
  XdbAccessor::IXdbAccessor* database = nullptr;
  if (XdbAccessor::CreateDeviceXdbAccessor(&database, XpString::FromUtf8(cam.string()) + u"/") != kXpOk) {
    std::cerr << "k2benchimport: the demo camera's database does not open\n";
    return false;
  }
  bool made = true;
  try {
    XdbAccessor::IAlbumInfo* album = database->CreateAlbum(u"Bench");
    for (int number = 100; number < 100 + count; ++number) {
      char name[32];
      std::snprintf(name, sizeof(name), "DSC%05d.JPG", number);
      fs::copy_file(picture, folder / name);
      XdbAccessor::IContentInfo* content =
          database->CreateContent(album, XpString::FromUtf8((folder / name).string()), XpDateTime(2023, 3, 15, 3, 0, 0), 0);
      if (content != nullptr) content->Release();
    }
    album->Release();
  } catch (const XdbAccessor::XdbException&) {
    made = false;
  }
  made = made && database->Commit() == 0;
  database->Release();
  if (!made) std::cerr << "k2benchimport: the bench contents cannot be added\n";
  return made;
}

// The camera's history as the import keeps it, holding absent ids to look
// for again (below every content's id); false with the reason on err.
bool SeedAbsent(const fs::path& cam, int absent) {
  const XpString root = XpPathGetRoot(XpString::FromUtf8(cam.string()));
  std::error_code made;
  fs::create_directories(K2GetAppDataFolder().ToMultiByte().ToStdString(), made);
  bool hasSerial = false;
  uint64_t serial = 0;
  XdbAccessor::IXdbAccessor* database = nullptr;
  if (K2CameraKey::ReadSerial(root, &hasSerial, &serial) != kXpOk ||
      XdbAccessor::CreateDeviceXdbAccessor(&database, XpString::FromUtf8(cam.string()) + u"/") != kXpOk) {
    std::cerr << "k2benchimport: the camera's keys cannot be read\n";
    return false;
  }
  const XpString key = K2CameraKey::OfDatabase(database->GetStoreIdentity());
  database->Release();
  K2DifferentialHistory history(K2CameraKey::HistoryName(K2CameraKey::OfCamera(root, hasSerial, serial), key),
                                K2GetAppDataFolder());
  history.SetDatabase(key);
  history.SetVolume(K2CameraKey::OfVolume(root));
  history.SetStoreName(K2CameraKey::HistoryName(XpString(), key));
  if (history.Load() != kXpOk) {
    std::cerr << "k2benchimport: the history cannot be read\n";
    return false;
  }
  for (int id = 1; id <= absent; ++id) history.AddAbsent(-id);
  if (history.Save() != kXpOk) {
    std::cerr << "k2benchimport: the history cannot be saved\n";
    return false;
  }
  return true;
}

struct Round {
  double wall = 0;
  double user = 0;
  double system = 0;
  uint32_t items = 0;
  uint64_t flushes = 0;
  uint64_t journalBytes = 0;
  uint64_t reads = 0;
  uint64_t seeks = 0;
  uint64_t failedMkdirs = 0;
};

bool ImportOnce(const fs::path& cam, Round* round) {
  InstantClock clock;
  CountingSysCalls calls(XpSysCalls::Current());
  XpSysCalls* const previous = XpSysCalls::Install(&calls);
  K2ImportConfig config;
  (void)config.Load();
  config.SetSourcePath(XpString::FromUtf8(cam.string()));
  const auto start = std::chrono::steady_clock::now();
  const CpuTimes cpuStart = CpuSeconds();
  XpResult result = kXpOk;
  {
    K2ImportTaskManager manager(clock);
    result = manager.StartImport(config, nullptr);
    if (result == kXpOk) {
      const K2ImportTaskManager::Preparation prepared = manager.WaitForPreparation(kPreparationSeconds);
      round->items = prepared.itemCount;
      if (prepared.state == K2ImportTaskManager::PreparationState::kReady) (void)manager.Confirm();
      result = manager.WaitUntilFinished();
    }
  }
  const CpuTimes cpuEnd = CpuSeconds();
  round->user = cpuEnd.user - cpuStart.user;
  round->system = cpuEnd.system - cpuStart.system;
  round->wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  XpSysCalls::Install(previous);
  round->flushes = calls.flushes;
  round->journalBytes = calls.journalBytes;
  round->reads = calls.reads;
  round->seeks = calls.seeks;
  round->failedMkdirs = calls.failedMkdirs;
  if (result != kXpOk) std::cerr << "k2benchimport: the import ended 0x" << std::hex << result << std::dec << "\n";
  return result == kXpOk;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsageText = "usage: k2benchimport [--rounds N] [--absent IDS] [COUNT ...]\n";
  if (BenchAsksForHelp(argc, argv)) {
    std::cout << kUsageText;
    return 0;
  }
  int rounds = kDefaultRounds;
  int absent = 0;
  std::vector<int> counts;
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    if (argument == "--rounds" && index + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++index]));
    } else if (argument == "--absent" && index + 1 < argc) {
      absent = std::max(0, std::atoi(argv[++index]));
    } else if (std::atoi(argument.c_str()) > 0) {
      counts.push_back(std::atoi(argument.c_str()));
    } else {
      std::cerr << kUsageText;
      return 2;
    }
  }
  if (counts.empty()) counts = {200, 500, 1000, 2000};
  char pattern[] = "/tmp/k2benchimport-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path root = pattern;
  std::printf("%8s %6s %12s %12s %12s %10s %14s %10s %10s %10s\n", "items", "round", "wall ms/it", "user ms/it",
              "sys ms/it", "flush/it", "journal B/it", "read/it", "lseek/it", "mkdir-/it");
  int status = 0;
  for (const int count : counts) {
    const fs::path base = root / std::to_string(count);
    if (!MakeCamera(base, count)) {
      status = 1;
      break;
    }
    fs::copy(base / "cam", base / "pristine", fs::copy_options::recursive);
    SetEnv("KAVO_SYSROOT", base / "sysroot");
    SetEnv("KAVO_REGISTRY_DIR", base / "registry");
    SetEnv("HOME", base / "user");
    SetEnv("XDG_CONFIG_HOME", base / "user" / ".config");
    SetEnv("XDG_DATA_HOME", base / "user" / ".local" / "share");
    SetEnv("XDG_CACHE_HOME", base / "user" / ".cache");
    for (int number = 1; number <= rounds; ++number) {
      fs::remove_all(base / "cam");
      fs::copy(base / "pristine", base / "cam", fs::copy_options::recursive);
      fs::remove_all(base / "user" / ".local" / "share");
      fs::remove_all(base / "user" / "Pictures");
      fs::create_directories(base / "user" / "Pictures");
      if (absent > 0 && !SeedAbsent(base / "cam", absent)) {
        status = 1;
        break;
      }
      Round round;
      if (!ImportOnce(base / "cam", &round) || round.items == 0) {
        status = 1;
        break;
      }
      const double items = round.items;
      std::printf("%8u %6d %12.3f %12.3f %12.3f %10.2f %14.0f %10.1f %10.1f %10.2f\n", round.items, number,
                  1000 * round.wall / items, 1000 * round.user / items, 1000 * round.system / items,
                  round.flushes / items,
                  round.journalBytes / items, round.reads / items, round.seeks / items, round.failedMkdirs / items);
      std::fflush(stdout);
    }
  }
  fs::remove_all(root);
  return status;
}
