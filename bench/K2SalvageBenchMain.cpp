// k2salvagebench: what a salvage costs for the shape of the card. For each
// shape it builds a card whose "DCIM.001" is a chain of folders --depths
// deep with names of --names letters and one picture at the bottom, or
// holds --wide pictures side by side, and salvages it whole (preparation,
// copies, deletions, removal of the emptied folders) in a child process of
// its own. Prints, for each, the entries, the system calls through the
// seam and per entry, the most descriptors held at once, the child's peak
// memory and the wall time.
//
//   k2salvagebench --work FOLDER [--depths 1000,2000,4000,8000,16000]
//                  [--names 1,200] [--wide 10000]
//
// Exit status: 0 done, 1 a run failed, 2 bad usage.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/import/K2Salvage.h"
#include "accessor/settings/K2SalvageConfig.h"
#include "bench/BenchHelp.h"
#include "platform/testsupport/XpSysCallCounter.h"
#include "platform/sync/XpWaitClock.h"
#include "platform/text/XpString.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;
constexpr int64_t kKilobytesPerMegabyte = 1024;
constexpr const char* kUsageText =
    "usage: k2salvagebench --work FOLDER [--depths 1000,...] [--names 1,200] [--wide 10000]\n";

struct Options {
  std::string work;
  std::vector<int> depths = {1000, 2000, 4000, 8000, 16000};
  std::vector<int> names = {1, 200};
  int wide = 10000;
};

std::vector<int> Numbers(const std::string& text) {
  std::vector<int> numbers;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) {
    numbers.push_back(std::stoi(item));
  }
  return numbers;
}

bool Parse(int argc, char** argv, Options* options) {
  for (int index = 1; index + 1 < argc; index += 2) {
    const std::string name = argv[index];
    const std::string value = argv[index + 1];
    if (name == "--work") {
      options->work = value;
    } else if (name == "--depths") {
      options->depths = Numbers(value);
    } else if (name == "--names") {
      options->names = Numbers(value);
    } else if (name == "--wide") {
      options->wide = std::stoi(value);
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !options->work.empty();
}

bool WritePicture(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
  if (fd < 0) return false;
  const bool written = ::write(fd, "picture", 7) == 7;
  return ::close(fd) == 0 && written;
}

// DCIM.001 of card as a chain depth deep of folders named by letters
// letters, the picture at its bottom: one descriptor at a time.
bool MakeChain(const fs::path& card, int depth, int letters) {
  fs::create_directories(card / "DCIM.001");
  int fd = ::open((card / "DCIM.001").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string name(static_cast<size_t>(letters), 'd');
  for (int down = 0; down < depth && fd >= 0; ++down) {
    if (::mkdirat(fd, name.c_str(), kFolderMode) != 0) {
      ::close(fd);
      return false;
    }
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  const bool written = WritePicture(fd, "DSC00001.JPG");
  ::close(fd);
  return written;
}

bool MakeWide(const fs::path& card, int files) {
  fs::create_directories(card / "DCIM.001");
  const int fd = ::open((card / "DCIM.001").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool written = fd >= 0;
  for (int file = 0; file < files && written; ++file) {
    char name[32];
    std::snprintf(name, sizeof name, "DSC%05d.JPG", file % 100000);
    written = WritePicture(fd, name);
  }
  if (fd >= 0) ::close(fd);
  return written;
}

// The salvage's pauses between tries take no time: the figures are of the
// walk and the copies.
class NoWaitClock : public XpWaitClock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  void SleepFor(std::chrono::milliseconds) override {}
};

struct Figures {
  int ok = 0;
  uint64_t calls = 0;
  uint64_t opens = 0;
  int64_t peakFds = 0;
  int64_t peakKilobytes = 0;
  double seconds = 0;
  uint32_t moved = 0;
  uint32_t failures = 0;
};

// Salvages card into pictures in this process; what it cost.
Figures Salvage(const fs::path& card, const fs::path& pictures) {
  Figures figures;
  K2SalvageConfig settings;
  settings.SetCameraRoot(XpString::FromUtf8(card.string()));
  settings.SetDestination(XpString::FromUtf8(pictures.string()));
  const auto start = std::chrono::steady_clock::now();
  {
    NoWaitClock clock;
    K2ImportTaskManager manager(clock);
    XpSysCallCounter counter;
    XpResult result = manager.PrepareSalvage(settings, nullptr);
    if (result == kXpOk) result = manager.StartSalvage();
    if (result == kXpOk) result = manager.WaitUntilFinished();
    figures.ok = result == kXpOk && manager.GetSalvage().GetFailures().empty() ? 1 : 0;
    figures.calls = counter.Calls();
    figures.opens = counter.Opens();
    figures.peakFds = counter.PeakOpen();
    figures.moved = manager.GetSalvage().GetMovedCount();
    figures.failures = static_cast<uint32_t>(manager.GetSalvage().GetFailures().size());
  }
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage usage {};
  (void)::getrusage(RUSAGE_SELF, &usage);
  figures.peakKilobytes = usage.ru_maxrss;
  return figures;
}

// One shape in a child of its own, so that its peak memory is its own.
bool RunShape(const std::string& label, const fs::path& work, uint64_t entries,
              bool (*make)(const fs::path&, int, int), int first, int second) {
  // A card and a PC folder of its own: what a failed run left stays apart.
  static int shape = 0;
  ++shape;
  const fs::path card = work / ("card" + std::to_string(shape));
  const fs::path pictures = work / ("pc" + std::to_string(shape));
  int channel[2];
  if (::pipe(channel) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    fs::remove_all(pictures);
    fs::create_directories(pictures);
    Figures figures;
    if (make(card, first, second)) figures = Salvage(card, pictures);
    const ssize_t written = ::write(channel[1], &figures, sizeof figures);
    ::_exit(written == static_cast<ssize_t>(sizeof figures) ? 0 : 1);
  }
  ::close(channel[1]);
  Figures figures;
  const bool read = child > 0 && ::read(channel[0], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
  ::close(channel[0]);
  int status = 0;
  if (child > 0) (void)::waitpid(child, &status, 0);
  const bool ok = read && figures.ok == 1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::printf("%-32s entries %6llu  calls %9llu  calls/entry %6.1f  opens %8llu  peak fds %4lld  "
              "peak memory %6.1f MB  moved %u  not salvaged %u  wall %7.3f s  %s\n",
              label.c_str(), static_cast<unsigned long long>(entries),
              static_cast<unsigned long long>(figures.calls),
              static_cast<double>(figures.calls) / static_cast<double>(entries),
              static_cast<unsigned long long>(figures.opens), static_cast<long long>(figures.peakFds),
              static_cast<double>(figures.peakKilobytes) / kKilobytesPerMegabyte, figures.moved, figures.failures,
              figures.seconds, ok ? "ok" : (read ? "FAILED" : "CRASHED"));
  std::fflush(stdout);
  return ok;
}

bool MakeWideShape(const fs::path& card, int files, int) { return MakeWide(card, files); }

}  // namespace

int main(int argc, char** argv) {
  if (BenchAsksForHelp(argc, argv)) {
    std::fputs(kUsageText, stdout);
    return kDone;
  }
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  const fs::path work = fs::absolute(options.work) / "k2salvagebench";
  fs::create_directories(work);
  bool ok = true;
  for (int letters : options.names) {
    for (int depth : options.depths) {
      const std::string label = "chain " + std::to_string(depth) + " deep, names of " + std::to_string(letters);
      ok = RunShape(label, work, static_cast<uint64_t>(depth) + 2, &MakeChain, depth, letters) && ok;
    }
  }
  if (options.wide > 0) {
    const std::string label = std::to_string(options.wide) + " pictures in one folder";
    ok = RunShape(label, work, static_cast<uint64_t>(options.wide) + 1, &MakeWideShape, options.wide, 0) && ok;
  }
  return ok ? kDone : kFailed;
}
