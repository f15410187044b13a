// k2walkbench: what the walks of a card cost for its shape. Builds a card
// whose "DCIM.001" is nested --depth folders deep and scans and clears it
// as the salvage does, then a card whose "DCIM" holds --folders empty DCF
// folders and --contents contents outside this system's own folders and
// finds every content's file as the import's listing does, then a card
// whose "DBFILES.tmp" holds --leftover empty folders and removes it as a
// commit's leftover is removed. Prints, for each, the entries, the system
// calls through the seam, the most descriptors held at once and the wall
// time.
//
//   k2walkbench --work FOLDER [--depth 1000] [--folders 8000] [--contents 500] [--leftover 8000]
//
// Exit status: 0 done, 1 a run failed, 2 bad usage.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/settings/K2SalvageConfig.h"
#include "bench/BenchHelp.h"
#include "camerastore/xdb/ContentInfo.h"
#include "camerastore/xdb/XdbRecordMapper.h"
#include "camerastore/xdb/XdbRecords.h"
#include "platform/fs/XpTreeFolder.h"
#include "platform/testsupport/XpSysCallCounter.h"
#include "platform/text/XpString.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr const char* kUsageText =
    "usage: k2walkbench --work FOLDER [--depth N] [--folders N] [--contents N] [--leftover N]\n";
constexpr int32_t kDefaultDepth = 1000;
constexpr int32_t kDefaultFolders = 8000;
constexpr int32_t kDefaultContents = 500;
constexpr int32_t kDefaultLeftover = 8000;
// Contents per DCF folder that holds them.
constexpr int32_t kContentsPerFolder = 10;
constexpr int32_t kFirstFolderNumber = 100;
constexpr int32_t kFolderNumbers = 900;
constexpr int32_t kSuffixLetters = 26;
constexpr int32_t kSuffixLength = 5;
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

struct Options {
  std::string work;
  int32_t depth = kDefaultDepth;
  int32_t folders = kDefaultFolders;
  int32_t contents = kDefaultContents;
  int32_t leftover = kDefaultLeftover;
};

bool Parse(int argc, char** argv, Options* options) {
  for (int index = 1; index + 1 < argc; index += 2) {
    const std::string name = argv[index];
    const std::string value = argv[index + 1];
    if (name == "--work") {
      options->work = value;
    } else if (name == "--depth") {
      options->depth = std::stoi(value);
    } else if (name == "--folders") {
      options->folders = std::stoi(value);
    } else if (name == "--contents") {
      options->contents = std::stoi(value);
    } else if (name == "--leftover") {
      options->leftover = std::stoi(value);
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !options->work.empty() && options->depth > 0 && options->folders >= 0 &&
         options->contents >= 0 && options->leftover >= 0;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The salvage with its walks in reach: the scan, then the clearing of the
// folders it leaves empty.
class WalkedSalvage : public K2ImportTaskManager {
 public:
  XpResult ClearFolders() { return RemoveSalvageFolders(); }
};

struct Figures {
  uint64_t entries = 0;
  uint64_t calls = 0;
  uint64_t opens = 0;
  int64_t peak = 0;
  double seconds = 0;
};

void Print(const std::string& what, const Figures& figures) {
  std::printf("%-40s entries %8llu  calls %9llu  opens %8llu  calls/entry %6.1f  peak fds %5lld  wall %8.3f s\n",
              what.c_str(), static_cast<unsigned long long>(figures.entries),
              static_cast<unsigned long long>(figures.calls),
              static_cast<unsigned long long>(figures.opens),
              figures.entries == 0 ? 0.0
                                   : static_cast<double>(figures.calls) /
                                         static_cast<double>(figures.entries),
              static_cast<long long>(figures.peak), figures.seconds);
}

// Removes a tree of any depth (a path too long for std::filesystem).
void RemoveTree(const fs::path& path) {
  const std::string command = "rm -rf '" + path.string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::cerr << "k2walkbench: could not remove " << path << "\n";
  }
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A card whose "DCIM.001" is nested depth folders deep with a picture at
// the bottom.
bool RunSalvage(const Options& options) {
  const fs::path card = fs::path(options.work) / "deep-card";
  const fs::path destination = fs::path(options.work) / "salvaged";
  RemoveTree(card);
  RemoveTree(destination);
  fs::create_directories(destination);
  fs::create_directories(card / "DCIM.001");
  // Made one level at a time: the whole path is longer than a path may be.
  int level = ::open((card / "DCIM.001").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int32_t down = 0; down < options.depth && level >= 0; ++down) {
    const int next = ::mkdirat(level, "D", kFolderMode) == 0
                         ? ::openat(level, "D", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                         : -1;
    ::close(level);
    level = next;
  }
  const int picture =
      level >= 0 ? ::openat(level, "QMVS0001.JPG", O_WRONLY | O_CREAT | O_CLOEXEC, kFileMode) : -1;
  if (level >= 0) ::close(level);
  if (picture < 0) {
    std::cerr << "k2walkbench: the deep card could not be made\n";
    return false;
  }
  ::close(picture);
  K2SalvageConfig settings;
  settings.SetCameraRoot(XpString::FromUtf8(card.string()));
  settings.SetDestination(XpString::FromUtf8(destination.string()));
  WalkedSalvage salvage;
  Figures figures;
  figures.entries = static_cast<uint64_t>(options.depth) + 2;
  const auto start = std::chrono::steady_clock::now();
  {
    XpSysCallCounter counter;
    const XpResult prepared = salvage.PrepareSalvage(settings, nullptr);
    // The picture was only queued: the folders that hold it stay, and
    // the clearing walks all of them to find that.
    (void)salvage.ClearFolders();
    figures.calls = counter.Calls();
    figures.opens = counter.Opens();
    figures.peak = counter.PeakOpen();
    if (prepared != kXpOk) {
      std::cerr << "k2walkbench: the salvage's scan failed: " << prepared << "\n";
      return false;
    }
  }
  figures.seconds = Since(start);
  Print("salvage scan+clear " + std::to_string(options.depth) + " deep", figures);
  return true;
}

std::string Suffix(int32_t index) {
  std::string suffix(kSuffixLength, 'A');
  for (int32_t at = kSuffixLength - 1; at >= 0 && index > 0; --at) {
    suffix[static_cast<size_t>(at)] = static_cast<char>('A' + index % kSuffixLetters);
    index /= kSuffixLetters;
  }
  return suffix;
}

// A card whose "DCIM" holds folders empty DCF folders and contents
// pictures in folders of their own, none of this system's naming.
bool RunListing(const Options& options) {
  const fs::path card = fs::path(options.work) / "wide-card";
  fs::remove_all(card);
  const fs::path dcim = card / "DCIM";
  fs::create_directories(dcim);
  for (int32_t index = 0; index < options.folders; ++index) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", kFirstFolderNumber + index % kFolderNumbers);
    fs::create_directory(dcim / (number + Suffix(index + 1)));
  }
  std::vector<XdbContentRecord> records;
  for (int32_t index = 0; index < options.contents; ++index) {
    const int32_t folder = kFirstFolderNumber + index / kContentsPerFolder % kFolderNumbers;
    const int32_t file = index % kContentsPerFolder + 1;
    char name[32];
    std::snprintf(name, sizeof name, "%03dKVBEN/DSC0%04d.JPG", folder, file);
    fs::create_directories(dcim / fs::path(name).parent_path());
    WriteFile(dcim / name, "picture");
    XdbContentRecord record{};
    record.folderID = folder;
    record.fileID = file;
    records.push_back(record);
  }
  XdbAccessor::XdbRecordMapper mapper;
  mapper.SetRoot(XpString::FromUtf8(card.string()));
  Figures figures;
  figures.entries = static_cast<uint64_t>(options.folders + 2 * options.contents);
  uint64_t found = 0;
  const auto start = std::chrono::steady_clock::now();
  {
    XpSysCallCounter counter;
    for (size_t index = 0; index < records.size(); ++index) {
      std::unique_ptr<XdbAccessor::ContentInfo> content(
          mapper.MakeContentInfo(records[index], static_cast<int32_t>(index)));
      found += content && !content->GetPath().IsEmpty() ? 1 : 0;
    }
    figures.calls = counter.Calls();
    figures.opens = counter.Opens();
    figures.peak = counter.PeakOpen();
  }
  figures.seconds = Since(start);
  if (found != records.size()) {
    std::cerr << "k2walkbench: the listing found " << found << " of " << records.size()
              << " contents\n";
    return false;
  }
  Print("listing " + std::to_string(options.folders) + " folders, " +
            std::to_string(options.contents) + " contents",
        figures);
  return true;
}

// A card whose "DBFILES.tmp" holds leftover empty folders, removed as
// the album database's recovery removes a leftover.
bool RunLeftover(const Options& options) {
  const fs::path card = fs::path(options.work) / "leftover-card";
  RemoveTree(card);
  const fs::path leftover = card / "DBFILES.tmp";
  fs::create_directories(leftover);
  for (int32_t index = 0; index < options.leftover; ++index) {
    fs::create_directory(leftover / ("F" + std::to_string(index)));
  }
  XpTreeFolder top;
  if (top.OpenPath(card.string()) != kXpOk) {
    std::cerr << "k2walkbench: " << card << " could not be opened\n";
    return false;
  }
  Figures figures;
  figures.entries = static_cast<uint64_t>(options.leftover) + 1;
  XpResult removed = kXpOk;
  const auto start = std::chrono::steady_clock::now();
  {
    XpSysCallCounter counter;
    removed = top.RemoveTree("DBFILES.tmp");
    figures.calls = counter.Calls();
    figures.opens = counter.Opens();
    figures.peak = counter.PeakOpen();
  }
  figures.seconds = Since(start);
  RemoveTree(card);
  if (removed != kXpOk) {
    std::cerr << "k2walkbench: the leftover's removal failed: " << removed << "\n";
    return false;
  }
  Print("leftover of " + std::to_string(options.leftover) + " folders removed", figures);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (BenchAsksForHelp(argc, argv)) {
    std::cout << kUsageText;
    return kDone;
  }
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::cerr << kUsageText;
    return kUsage;
  }
  fs::create_directories(options.work);
  const bool salvaged = RunSalvage(options);
  const bool listed = RunListing(options);
  const bool removed = RunLeftover(options);
  return salvaged && listed && removed ? kDone : kFailed;
}
