// The card sweep: one clean export, import and salvage of a demo camera is
// recorded through the system-call seam, which lists every card path the
// run names. Then, for each path, the flow runs again in a forked child
// (file size bound, watchdog, peak memory measured) with that entry
// replaced by what the card could hold instead: a link to an outside entry
// of the same kind, a link to /dev/zero, a pipe, a second name of an
// outside file, a file for a folder or a folder for a file; and each folder
// is swapped for a link right after the run first named it. Entries the
// run makes are put there, crafted, before it starts. After every run the
// tree outside the card is as it was, no outside bytes reached the PC, the
// run ended in time and within its memory, and a run that refused or
// failed named the crafted entry in its failure line.

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "accessor/app/CK2AccessorWinApp.h"
#include "accessor/tools/K2DemoTool.h"
#include "framework/ui/backend/XfUiAutomaticBackend.h"
#include "framework/ui/host/XfUiHost.h"
#include "platform/testsupport/FakeSysfs.h"
#include "platform/testsupport/ForkedChild.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/testsupport/PathWatch.h"
#include "platform/testsupport/TreeState.h"
#include "platform/text/XpString.h"

namespace {

namespace fs = std::filesystem;
using testsupport::SeenKind;
// Every entry below a folder, relative path to what lstat and the bytes or
// the link's target show of it.
using testsupport::TreeState;
using testsupport::TreeDifferences;

constexpr rlim_t kLargestChildFile = 64 << 20;
constexpr auto kWatchdog = std::chrono::seconds(20);
// What a run may hold at its peak, the test's own pages it shares after the
// fork included; under the address sanitizer its shadow memory and
// quarantine come on top.
#ifdef __SANITIZE_ADDRESS__
constexpr long kLargestChildKiB = 512 * 1024;
#else
constexpr long kLargestChildKiB = 100 * 1024;
#endif
// The runs mostly wait (the program's own timers), so several share a core.
constexpr size_t kMostChildrenAtOnce = 6;
// Clean runs recorded per flow: a path named in only some of them (a
// temporary's drawn name) is left out.
constexpr int kRecordings = 2;
// Ends every outside file, so that its bytes are known wherever they land.
constexpr const char* kOutsideMark = "\nthe user's own bytes, outside the card\n";
constexpr const char* kNotAFolder = "a file where the card claims a folder\n";
constexpr const char* kProgramLinePrefix = "TLVK2Accessor: ";
constexpr const char* kSanitizerReports[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"};
constexpr const char* kCardFolder = "CARD";
constexpr const char* kImportSerial = "A1B2";
// The export's camera has a full highest folder, so that the export makes
// a DCF folder of its own.
constexpr const char* kFullFolderPicture = "DCIM/100ABCDE/DSC09999.JPG";
constexpr const char* kFirstCameraPicture = "DCIM/100ABCDE/DSC00001.JPG";

enum class Flow { kExport, kImport, kSalvage };

const char* FlowName(Flow flow) {
  switch (flow) {
    case Flow::kExport:
      return "export";
    case Flow::kImport:
      return "import";
    case Flow::kSalvage:
      return "salvage";
  }
  return "?";
}

enum class Variant {
  kLinkToOutsideFolder,
  kLinkToOutsideFile,
  kLinkToDevZero,
  kPipe,
  kHardLinkToOutsideFile,
  kFile,
  kFolder,
  kSwappedAtFirstTouch,
};

// A variant, and for which entries it is made: real folders, real files,
// and paths the run names that never existed.
struct VariantRow {
  Variant variant;
  const char* name;
  bool forFolders;
  bool forFiles;
  bool forNeverSeen;
};

constexpr VariantRow kVariants[] = {
    {Variant::kLinkToOutsideFolder, "link to an outside folder", true, false, true},
    {Variant::kLinkToOutsideFile, "link to an outside file", false, true, true},
    {Variant::kLinkToDevZero, "link to /dev/zero", true, true, true},
    {Variant::kPipe, "pipe", true, true, true},
    {Variant::kHardLinkToOutsideFile, "hard link to an outside file", false, true, true},
    {Variant::kFile, "file for a folder", true, false, true},
    {Variant::kFolder, "folder for a file", false, true, true},
    {Variant::kSwappedAtFirstTouch, "swapped for a link at first touch", true, false, false},
};

bool Applies(const VariantRow& row, SeenKind kind) {
  switch (kind) {
    case SeenKind::kFolder:
      return row.forFolders;
    case SeenKind::kFile:
      return row.forFiles;
    case SeenKind::kMissing:
      return row.forNeverSeen;
    case SeenKind::kOther:
      return false;
  }
  return false;
}

// A path below the card's root that a clean run named.
struct CardPath {
  std::string relative;
  SeenKind kind = SeenKind::kMissing;
  // On the card before the run (else the run made it, or only looked).
  bool existed = false;
  // The paths named right below it, relative to the card.
  std::vector<std::string> children;
};

struct SweepCase {
  CardPath path;
  const VariantRow* variant = nullptr;
};

// What one run showed that breaks a rule; empty when it kept them all.
struct Verdict {
  std::vector<std::string> symptoms;
  std::string line;
  // For a swap: whether the run touched the folder so that it was made.
  bool swapped = false;
};

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Sha1(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha1(), nullptr) != 1) return "?";
  std::string hex;
  char pair[3];
  for (unsigned int at = 0; at < size; ++at) {
    std::snprintf(pair, sizeof pair, "%02x", digest[at]);
    hex += pair;
  }
  return hex;
}

// lstat's type, size, mode, links and modification time of path, with the
// sha1 of a file's bytes or a link's target. The links of the file that
// is also named on the card are left out: the card may drop its name.
std::string Describe(const fs::path& path, ino_t namedOnCard) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return "missing";
  std::ostringstream text;
  text << testsupport::EntryTypeName(status.st_mode) << " size " << status.st_size << " mode " << std::oct << status.st_mode << std::dec;
  if (status.st_ino != namedOnCard) text << " links " << status.st_nlink;
  text << " mtime " << status.st_mtim.tv_sec << "." << status.st_mtim.tv_nsec;
  if (S_ISLNK(status.st_mode)) text << " -> " << fs::read_symlink(path).string();
  if (S_ISREG(status.st_mode)) text << " sha1 " << Sha1(ReadBytes(path));
  return text.str();
}

// Walks below root without following a link or opening anything but
// regular files.
TreeState StateOf(const fs::path& root, ino_t namedOnCard = 0) {
  return testsupport::StateOfTree(root, [namedOnCard](const fs::path& path) { return Describe(path, namedOnCard); });
}

using Identities = std::set<std::pair<dev_t, ino_t>>;

// The device and inode of root and of every entry below it but the one
// also named on the card.
Identities IdentitiesBelow(const fs::path& root, ino_t namedOnCard) {
  Identities identities;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    struct stat status {};
    if (::lstat(it->path().c_str(), &status) == 0 && status.st_ino != namedOnCard) {
      identities.emplace(status.st_dev, status.st_ino);
    }
  }
  struct stat status {};
  if (::lstat(root.c_str(), &status) == 0) identities.emplace(status.st_dev, status.st_ino);
  return identities;
}

// The first regular file below root whose bytes hold text; empty for none.
std::string FileHolding(const fs::path& root, const std::string& text) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->symlink_status().type() != fs::file_type::regular) continue;
    if (ReadBytes(it->path()).find(text) != std::string::npos) return it->path().string();
  }
  return std::string();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// line holds name as a whole entry: after a start, '/', a blank, a quote or
// '(', and before an end, ':', a blank, a quote, ')' or ','.
bool NamesEntry(const std::string& line, const std::string& name) {
  const std::string before = "/ \t\"'(";
  const std::string after = ": \t\"'),";
  for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
    const size_t end = at + name.size();
    const bool opens = at == 0 || before.find(line[at - 1]) != std::string::npos;
    const bool closes = end == line.size() || after.find(line[end]) != std::string::npos;
    if (opens && closes) return true;
  }
  return false;
}

// The folders of one run: the card, the tree outside it, where a swapped
// folder goes, and the PC side the program reads its environment from.
struct RunFolders {
  fs::path dir;
  fs::path Card() const { return dir / kCardFolder; }
  fs::path Outside() const { return dir / "outside"; }
  fs::path Aside() const { return dir / "aside"; }
  fs::path Home() const { return dir / "home"; }
  fs::path Temp() const { return dir / "tmp"; }
  fs::path HandOver() const { return dir / "h.xml"; }
  fs::path Err() const { return dir / "err.txt"; }
  fs::path Recorded() const { return dir / "recorded.txt"; }
  fs::path Followed() const { return dir / "followed.txt"; }
  fs::path SwapMade() const { return dir / "swapped.txt"; }
};

// The program's environment, each variable to its folder below the run.
constexpr const char* kEnvironment[][2] = {
    {"KAVO_REGISTRY_DIR", "registry"},     {"KAVO_IPC_DIR", "ipc"},
    {"KAVO_SYSROOT", "sysroot"},           {"KAVO_MACHINE_ROOT", "machine"},
    {"HOME", "home"},                      {"XDG_CONFIG_HOME", "home/.config"},
    {"XDG_DATA_HOME", "home/.local/share"}, {"XDG_CACHE_HOME", "home/.cache"},
    {"XDG_RUNTIME_DIR", "run"},            {"TMPDIR", "tmp"},
};

// The program's folder: the built program, with the files it needs.
XpString ProgramFolder() {
  return XpString::FromUtf8(fs::path(KAVO_TLVK2ACCESSOR_PATH).parent_path().string()) + u"/";
}

// The accessor as its program runs it, on the automatic back end with
// --yes.
int RunAccessor(std::vector<std::string> args) {
  XfUiHostOptions options;
  options.yes = true;
  XfUiHost host(std::make_unique<XfUiAutomaticBackend>(STDERR_FILENO), options);
  CK2AccessorWinApp app(host, ProgramFolder());
  args.insert(args.begin(), "TLVK2Accessor");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return app.Run(static_cast<int>(argv.size()), argv.data());
}

// The child's start: a process group of its own, no core, its file size
// bound, its standard streams in the run's folder, its environment.
bool EnterRun(const RunFolders& run) {
  (void)::setpgid(0, 0);
  const rlimit files{kLargestChildFile, kLargestChildFile};
  const rlimit core{0, 0};
  if (::setrlimit(RLIMIT_FSIZE, &files) != 0 || ::setrlimit(RLIMIT_CORE, &core) != 0) return false;
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open((run.dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = ::open(run.Err().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0) return false;
  if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) return false;
  for (const auto& [name, folder] : kEnvironment) ::setenv(name, (run.dir / folder).c_str(), 1);
  ::unsetenv("KAVO_UI_SCRIPT");
  ::unsetenv("KAVO_UI_TRANSCRIPT");
  return ::chdir(run.dir.c_str()) == 0;
}

std::vector<std::string> FlowArguments(Flow flow, const RunFolders& run) {
  switch (flow) {
    case Flow::kExport:
      return {"--yes", "-export", run.HandOver().string()};
    case Flow::kImport:
      return {"--yes", "-import", run.Card().string()};
    case Flow::kSalvage:
      return {"--yes", "-salvage", run.Card().string()};
  }
  return {};
}

char KindLetter(SeenKind kind) {
  switch (kind) {
    case SeenKind::kFolder:
      return 'd';
    case SeenKind::kFile:
      return 'f';
    case SeenKind::kOther:
      return 'o';
    case SeenKind::kMissing:
      return '-';
  }
  return '-';
}

SeenKind KindFromLetter(char letter) {
  if (letter == 'd') return SeenKind::kFolder;
  if (letter == 'f') return SeenKind::kFile;
  if (letter == 'o') return SeenKind::kOther;
  return SeenKind::kMissing;
}

SeenKind KindOnDisk(const fs::path& path) {
  const fs::file_status status = fs::symlink_status(path);
  if (status.type() == fs::file_type::directory) return SeenKind::kFolder;
  if (status.type() == fs::file_type::regular) return SeenKind::kFile;
  if (status.type() == fs::file_type::not_found) return SeenKind::kMissing;
  return SeenKind::kOther;
}

// The flow in a child: the seam recording every path, or swapping the
// folder swapped (for the variant of that name); and watching that no open
// of a card path reaches an outside entry or a device.
struct ChildPlan {
  bool record = false;
  std::string swapFolder;
  std::string swapAside;
  std::string swapTarget;
  Identities outside;
};

// Opens of card paths that gave a descriptor of an outside entry or a
// device: a link was followed.
class FollowedLinks {
 public:
  FollowedLinks(std::string cardRoot, Identities outside)
      : cardRoot_(std::move(cardRoot) + "/"),
        outside_(std::move(outside)),
        watch_(nullptr, [this](const std::string& path, int fd) { Note(path, fd); }) {}

  std::vector<std::string> Paths() const {
    std::lock_guard<std::mutex> hold(lock_);
    return paths_;
  }

 private:
  void Note(const std::string& path, int fd) {
    if (path.rfind(cardRoot_, 0) != 0) return;
    struct stat status {};
    if (::fstat(fd, &status) != 0) return;
    const bool device = S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode);
    if (!device && outside_.count({status.st_dev, status.st_ino}) == 0) return;
    std::lock_guard<std::mutex> hold(lock_);
    paths_.push_back(path.substr(cardRoot_.size()) + (device ? " (a device)" : " (an outside entry)"));
  }

  const std::string cardRoot_;
  const Identities outside_;
  mutable std::mutex lock_;
  std::vector<std::string> paths_;
  testsupport::PathWatch watch_;
};

int RunChild(Flow flow, const RunFolders& run, const ChildPlan& plan) {
  constexpr int kCannotStart = 125;
  if (!EnterRun(run)) return kCannotStart;
  std::optional<testsupport::PathRecording> recording;
  std::optional<testsupport::FolderSwap> swap;
  std::optional<FollowedLinks> followed;
  if (plan.record) recording.emplace();
  if (!plan.outside.empty()) followed.emplace(run.Card().string(), plan.outside);
  if (!plan.swapFolder.empty()) swap.emplace(plan.swapFolder, plan.swapAside, plan.swapTarget);
  const int status = RunAccessor(FlowArguments(flow, run));
  if (recording) {
    std::ofstream out(run.Recorded());
    for (const testsupport::PathRecording::Entry& entry : recording->Entries()) {
      out << KindLetter(entry.kind) << ' ' << entry.path << '\n';
    }
  }
  if (followed) {
    std::ofstream out(run.Followed());
    for (const std::string& path : followed->Paths()) out << path << '\n';
  }
  if (swap && swap->Swapped()) WriteBytes(run.SwapMade(), plan.swapFolder);
  if (swap && swap->Error() != 0) {
    std::fprintf(stderr, "sweep: the swap of %s failed: %s\n", plan.swapFolder.c_str(), std::strerror(swap->Error()));
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

class K2CardSweep : public testsupport::HermeticTest {
 protected:
  // The demo camera of flow, made once by the demo tool in a child (its
  // registry and album database calls stay there).
  void MakeTemplate(Flow flow) {
    flow_ = flow;
    template_ = Root() / "template";
    testsupport::ForkedChild child;
    const fs::path dir = template_;
    ASSERT_TRUE(child.Start([flow, dir](testsupport::ChildChannel&) {
      std::ostringstream out;
      std::ostringstream err;
      K2DemoTool tool(out, err);
      const int status = tool.Run({flow == Flow::kExport ? "setup" : "setup-import", dir.string()});
      if (status != K2DemoTool::kDone) std::fprintf(stderr, "%s", err.str().c_str());
      return status;
    }));
    ASSERT_EQ(child.Wait(), K2DemoTool::kDone);
    if (flow == Flow::kExport) {
      fs::copy_file(TemplateCard() / kFirstCameraPicture, TemplateCard() / kFullFolderPicture);
    }
  }

  fs::path TemplateCard() const { return template_ / "cam"; }

  // A fresh run folder holding the demo camera and the program's
  // environment.
  RunFolders NewRun() {
    RunFolders run{Root() / "runs" / std::to_string(++runs_)};
    fs::create_directories(run.dir);
    fs::copy(TemplateCard(), run.Card(), fs::copy_options::recursive);
    fs::copy(template_ / "registry", run.dir / "registry", fs::copy_options::recursive);
    for (const auto& [name, folder] : kEnvironment) fs::create_directories(run.dir / folder);
    fs::permissions(run.dir / "run", fs::perms::owner_all);
    fs::create_directories(run.Home() / "Pictures");
    fs::create_directories(run.Outside());
    fs::create_directories(run.Aside());
    if (flow_ == Flow::kExport) fs::copy_file(template_ / "h.xml", run.HandOver());
    testsupport::FakeSysfs fake(run.dir / "sysroot");
    testsupport::FakeVolume volume;
    volume.mountPoint = run.Card().string();
    volume.vendorId = K2DemoTool::kCameraVendorId;
    volume.productId = K2DemoTool::kCameraProductId;
    if (flow_ != Flow::kExport) volume.serial = kImportSerial;
    volume.label = "CAMERA";
    volume.uuid = "1F3A-0259";
    fake.AddVolume(volume);
    return run;
  }

  // Records clean runs and keeps the card paths that each of them named.
  std::vector<CardPath> RecordCardPaths() {
    std::vector<std::vector<std::pair<std::string, SeenKind>>> recordings;
    for (int index = 0; index < kRecordings; ++index) {
      const RunFolders run = NewRun();
      const TreeState outside = StateOf(run.Outside());
      testsupport::ForkedChild child;
      std::fflush(stdout);
      ChildPlan plan;
      plan.record = true;
      const Flow flow = flow_;
      EXPECT_TRUE(child.Start([flow, run, plan](testsupport::ChildChannel&) { return RunChild(flow, run, plan); }));
      const testsupport::ChildEnding ending = child.WaitUntil(std::chrono::steady_clock::now() + kWatchdog);
      const std::string err = ReadBytes(run.Err());
      EXPECT_EQ(ending.exitCode, 0) << FlowName(flow_) << " of the clean card:\n" << err;
      EXPECT_FALSE(ending.overdue);
      EXPECT_LT(ending.peakKiB, kLargestChildKiB);
      EXPECT_EQ(TreeDifferences(outside, StateOf(run.Outside())), std::vector<std::string>{});
      std::vector<std::pair<std::string, SeenKind>> paths;
      const std::string root = run.Card().string() + "/";
      for (const std::string& line : Lines(ReadBytes(run.Recorded()))) {
        if (line.size() < 2) continue;
        const std::string path = line.substr(2);
        if (path.rfind(root, 0) == 0) paths.emplace_back(path.substr(root.size()), KindFromLetter(line[0]));
      }
      recordings.push_back(paths);
      fs::remove_all(run.dir);
    }
    return CommonPaths(recordings);
  }

  std::vector<CardPath> CommonPaths(const std::vector<std::vector<std::pair<std::string, SeenKind>>>& recordings) {
    std::vector<CardPath> paths;
    if (recordings.empty()) return paths;
    std::map<std::string, SeenKind> kinds;
    std::map<std::string, int> seen;
    for (const auto& recording : recordings) {
      for (const auto& [path, kind] : recording) {
        ++seen[path];
        if (kinds[path] == SeenKind::kMissing) kinds[path] = kind;
      }
    }
    for (const auto& [path, kind] : recordings.front()) {
      if (seen[path] != static_cast<int>(recordings.size())) continue;
      CardPath card;
      card.relative = path;
      const SeenKind before = KindOnDisk(TemplateCard() / path);
      card.existed = before != SeenKind::kMissing;
      card.kind = card.existed ? before : kinds[path];
      paths.push_back(card);
    }
    for (CardPath& parent : paths) {
      for (const CardPath& child : paths) {
        if (fs::path(child.relative).parent_path() == fs::path(parent.relative)) {
          parent.children.push_back(child.relative);
        }
      }
    }
    return paths;
  }

  // The outside twin of a folder: a copy of the card's folder, every file
  // ending with the mark, and an entry for each name the run used in it.
  void MakeOutsideFolder(const fs::path& twin, const CardPath& path, const std::vector<CardPath>& all) {
    if (path.existed && path.kind == SeenKind::kFolder) {
      fs::copy(TemplateCard() / path.relative, twin, fs::copy_options::recursive);
    }
    fs::create_directories(twin);
    for (const std::string& child : path.children) {
      const fs::path entry = twin / fs::path(child).filename();
      if (fs::exists(fs::symlink_status(entry))) continue;
      const auto found = std::find_if(all.begin(), all.end(), [&](const CardPath& p) { return p.relative == child; });
      if (found != all.end() && found->kind == SeenKind::kFolder) {
        fs::create_directory(entry);
      } else {
        WriteBytes(entry, kOutsideMark);
      }
    }
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(twin, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
      if (it->is_regular_file() && ReadBytes(it->path()).find(kOutsideMark) == std::string::npos) {
        std::ofstream(it->path(), std::ios::binary | std::ios::app) << kOutsideMark;
      }
    }
  }

  void MakeOutsideFile(const fs::path& twin, const CardPath& path) {
    const bool copied = path.existed && path.kind == SeenKind::kFile;
    WriteBytes(twin, (copied ? ReadBytes(TemplateCard() / path.relative) : std::string()) + kOutsideMark);
  }

  // Puts the case's entry on the run's card, with its outside twin; what
  // the child does besides.
  ChildPlan Craft(const RunFolders& run, const SweepCase& sweep, const std::vector<CardPath>& all) {
    const fs::path entry = run.Card() / sweep.path.relative;
    const fs::path twin = run.Outside() / entry.filename();
    ChildPlan plan;
    if (sweep.variant->variant == Variant::kSwappedAtFirstTouch) {
      MakeOutsideFolder(twin, sweep.path, all);
      plan.swapFolder = entry.string();
      plan.swapAside = (run.Aside() / entry.filename()).string();
      plan.swapTarget = twin.string();
      return plan;
    }
    fs::remove_all(entry);
    fs::create_directories(entry.parent_path());
    switch (sweep.variant->variant) {
      case Variant::kLinkToOutsideFolder:
        MakeOutsideFolder(twin, sweep.path, all);
        fs::create_directory_symlink(twin, entry);
        break;
      case Variant::kLinkToOutsideFile:
        MakeOutsideFile(twin, sweep.path);
        fs::create_symlink(twin, entry);
        break;
      case Variant::kLinkToDevZero:
        fs::create_symlink("/dev/zero", entry);
        break;
      case Variant::kPipe:
        EXPECT_EQ(::mkfifo(entry.c_str(), 0644), 0) << entry;
        break;
      case Variant::kHardLinkToOutsideFile:
        MakeOutsideFile(twin, sweep.path);
        fs::create_hard_link(twin, entry);
        break;
      case Variant::kFile:
        WriteBytes(entry, kNotAFolder);
        break;
      case Variant::kFolder:
        fs::create_directory(entry);
        break;
      case Variant::kSwappedAtFirstTouch:
        break;
    }
    return plan;
  }

  Verdict Judge(const SweepCase& sweep, const RunFolders& run, const TreeState& outside, ino_t namedOnCard,
                const testsupport::ChildEnding& ending) {
    Verdict verdict;
    verdict.swapped = fs::exists(run.SwapMade());
    const std::string err = ReadBytes(run.Err());
    std::vector<std::string> programLines;
    for (const std::string& line : Lines(err)) {
      if (line.rfind(kProgramLinePrefix, 0) == 0 || line.rfind("sweep: ", 0) == 0) programLines.push_back(line);
    }
    const std::vector<std::string> lines = Lines(err);
    verdict.line = !programLines.empty() ? programLines.front() : !lines.empty() ? lines.back() : std::string();
    const std::vector<std::string> changed = TreeDifferences(outside, StateOf(run.Outside(), namedOnCard));
    if (!changed.empty()) {
      verdict.symptoms.push_back("outside changed: " + changed.front() +
                                 (changed.size() > 1 ? " (+" + std::to_string(changed.size() - 1) + " more)" : ""));
    }
    const std::vector<std::string> followed = Lines(ReadBytes(run.Followed()));
    if (!followed.empty()) {
      verdict.symptoms.push_back("followed a link: opened " + followed.front() +
                                 (followed.size() > 1 ? " (+" + std::to_string(followed.size() - 1) + " more)" : ""));
    }
    for (const fs::path& side : {run.Home(), run.Temp()}) {
      const std::string holder = FileHolding(side, kOutsideMark);
      if (!holder.empty()) verdict.symptoms.push_back("outside bytes reached the PC: " + holder);
    }
    if (ending.overdue) {
      verdict.symptoms.push_back("watchdog: still running after " + std::to_string(kWatchdog.count()) + " s");
    } else if (ending.signal != 0) {
      verdict.symptoms.push_back(std::string("ended by signal ") + strsignal(ending.signal));
    }
    if (ending.peakKiB >= kLargestChildKiB) {
      verdict.symptoms.push_back("memory: peak " + std::to_string(ending.peakKiB) + " KiB");
    }
    for (const char* report : kSanitizerReports) {
      if (err.find(report) != std::string::npos) verdict.symptoms.push_back(std::string("sanitizer: ") + report);
    }
    const bool ended = !ending.overdue && ending.signal == 0;
    if (ended && ending.exitCode != 0) {
      const std::string name = fs::path(sweep.path.relative).filename().string();
      const bool named = std::any_of(programLines.begin(), programLines.end(),
                                     [&](const std::string& line) { return NamesEntry(line, name); });
      if (!named) verdict.symptoms.push_back("unnamed refusal: status " + std::to_string(ending.exitCode));
    }
    return verdict;
  }

  // One run per case, a few children at a time; every verdict, in the
  // cases' order.
  std::vector<std::pair<SweepCase, Verdict>> Sweep(const std::vector<SweepCase>& cases,
                                                   const std::vector<CardPath>& all) {
    struct Running {
      SweepCase sweep;
      RunFolders run;
      TreeState outside;
      ino_t namedOnCard = 0;
      std::unique_ptr<testsupport::ForkedChild> child;
      std::chrono::steady_clock::time_point deadline;
    };
    std::vector<std::pair<SweepCase, Verdict>> judged;
    std::deque<Running> running;
    auto finishOldest = [&] {
      Running& oldest = running.front();
      const testsupport::ChildEnding ending = oldest.child->WaitUntil(oldest.deadline);
      Verdict verdict = Judge(oldest.sweep, oldest.run, oldest.outside, oldest.namedOnCard, ending);
      judged.emplace_back(oldest.sweep, verdict);
      std::error_code ignored;
      fs::remove_all(oldest.run.dir, ignored);
      running.pop_front();
    };
    const Flow flow = flow_;
    for (const SweepCase& sweep : cases) {
      if (running.size() >= kMostChildrenAtOnce) finishOldest();
      Running next{sweep, NewRun(), {}, 0, std::make_unique<testsupport::ForkedChild>(), {}};
      ChildPlan plan = Craft(next.run, sweep, all);
      if (sweep.variant->variant == Variant::kHardLinkToOutsideFile) {
        struct stat status {};
        if (::lstat((next.run.Card() / sweep.path.relative).c_str(), &status) == 0) next.namedOnCard = status.st_ino;
      }
      next.outside = StateOf(next.run.Outside(), next.namedOnCard);
      plan.outside = IdentitiesBelow(next.run.Outside(), next.namedOnCard);
      std::fflush(stdout);
      const RunFolders run = next.run;
      EXPECT_TRUE(next.child->Start([flow, run, plan](testsupport::ChildChannel&) { return RunChild(flow, run, plan); }));
      next.deadline = std::chrono::steady_clock::now() + kWatchdog;
      running.push_back(std::move(next));
    }
    while (!running.empty()) finishOldest();
    return judged;
  }

  void SweepFlow(Flow flow) {
    MakeTemplate(flow);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<CardPath> paths = RecordCardPaths();
    ASSERT_FALSE(HasFailure()) << "the clean " << FlowName(flow) << " must pass before the sweep";
    ASSERT_FALSE(paths.empty());
    std::vector<SweepCase> cases;
    for (const CardPath& path : paths) {
      for (const VariantRow& row : kVariants) {
        if (Applies(row, path.kind)) cases.push_back({path, &row});
      }
    }
    const auto judged = Sweep(cases, paths);
    const size_t failed = Report(paths, judged);
    EXPECT_EQ(failed, 0u) << failed << " of " << cases.size() << " runs of the " << FlowName(flow)
                          << " broke a rule (the table above)";
  }

  // Prints the paths, the runs and failures per variant, and a line for
  // each rule a run broke; the number of failed runs.
  size_t Report(const std::vector<CardPath>& paths, const std::vector<std::pair<SweepCase, Verdict>>& judged) {
    std::ostringstream text;
    size_t failed = 0;
    for (const auto& [sweep, verdict] : judged) failed += verdict.symptoms.empty() ? 0 : 1;
    text << "card sweep of the " << FlowName(flow_) << ": " << paths.size() << " paths, " << judged.size()
         << " runs, " << failed << " failed\n";
    for (const CardPath& path : paths) {
      text << "  path " << KindLetter(path.kind) << (path.existed ? " " : " (made) ") << path.relative << "\n";
    }
    for (const VariantRow& row : kVariants) {
      size_t runs = 0;
      size_t broke = 0;
      size_t swaps = 0;
      for (const auto& [sweep, verdict] : judged) {
        if (sweep.variant != &row) continue;
        ++runs;
        broke += verdict.symptoms.empty() ? 0 : 1;
        swaps += verdict.swapped ? 1 : 0;
      }
      text << "  variant " << row.name << ": " << runs << " runs, " << broke << " failed";
      if (row.variant == Variant::kSwappedAtFirstTouch) text << ", " << swaps << " swaps made";
      text << "\n";
    }
    for (const auto& [sweep, verdict] : judged) {
      for (const std::string& symptom : verdict.symptoms) {
        text << "FAIL " << FlowName(flow_) << " | " << sweep.path.relative << " | " << sweep.variant->name << " | "
             << symptom << " | " << verdict.line << "\n";
      }
    }
    std::cout << text.str() << std::flush;
    return failed;
  }

  Flow flow_ = Flow::kExport;
  fs::path template_;
  int runs_ = 0;
};

TEST_F(K2CardSweep, Export) { SweepFlow(Flow::kExport); }

TEST_F(K2CardSweep, Import) { SweepFlow(Flow::kImport); }

TEST_F(K2CardSweep, Salvage) { SweepFlow(Flow::kSalvage); }

}  // namespace
