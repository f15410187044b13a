// Cards made to lead the programs off the card: links, pipes and devices on
// it, marker texts and journals that name what lies elsewhere, stray work
// copies of the album database. Each row runs the real program on a fresh
// card (a tmpfs of its own where it can be mounted) with an "outside" tree
// beside it on the same file system, in a child whose files cannot grow
// past a bound, whose memory is measured and which a watchdog ends.
// Nothing outside the card may change, and the program refuses the card
// naming the entry it refused, or, for a leftover of its own name that is
// no folder, removes that entry and does its job.

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "accessor/tests/app/AccessorTestSupport.h"
#include "accessor/tests/tools/ExportFixture.h"
#include "accessor/tools/K2DemoTool.h"
#include "outside/fsk/dbmanager/XdbJournal.h"
#include "outside/fsk/dbmanager/XdbStore.h"
#include "platform/fs/XpRestarted.h"
#include "platform/testsupport/BindMount.h"
#include "platform/testsupport/FakeSysfs.h"
#include "platform/testsupport/TmpfsMount.h"
#include "platform/testsupport/TreeState.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using export_fixture::ReadBytes;
using export_fixture::WriteBytes;
// Every entry below a folder, relative path to what lstat and the bytes or
// the link's target show of it.
using testsupport::TreeState;
using testsupport::TreeDifferences;

constexpr rlim_t kLargestChildFile = 64 << 20;
constexpr int kWatchdogMilliseconds = 30000;
// What a run may hold at its peak; under the address sanitizer its shadow
// memory and quarantine come on top (still far below what an unbounded
// read takes).
#ifdef __SANITIZE_ADDRESS__
constexpr long kLargestChildKiB = 512 * 1024;
#else
constexpr long kLargestChildKiB = 100 * 1024;
#endif
// What the contract answers for a refused card.
constexpr int kRefusedStatus = 1;
// The journal's new size for the free list: the largest a file may be.
constexpr int64_t kHugeFreeList = INT32_MAX;
// The side file the import writes beside a picture from the database.
constexpr const char* kOwnSideFileExtension = ".modd";
// Pictures the PC wrote onto the card, which the salvage drops.
constexpr const char* kPcWrittenPrefix = "QMV";
constexpr const char* kSerial = "A1B2";
// Room for the export's margin of free space on the card.
constexpr const char* kCardSize = "128m";
constexpr double kTripDay = 45000.5;
// Files the export wrote (any letter case) and a partial copy, with one
// file of the user's that no clean-up names.
constexpr const char* kVictimPictures[] = {"QMVS0001.JPG", "QMVM0002.THM", "qmvs0003.jpg", "QmVs0004.Jpg"};
constexpr const char* kVictimMovies[] = {"QMVM0002.MPG", "qmvm0005.mpg"};
constexpr const char* kVictimTemporary = ".QMVS0006.JPG.kavotmp-abc123";
constexpr const char* kVictimFolders[] = {"photos", "105ABCDE"};

enum class Flow { kExport, kImport, kSalvage, kDatabaseTool };

// The card being crafted: its root, the tree beside it, and a scratch
// folder off the card.
struct Card {
  fs::path root;
  fs::path outside;
  fs::path scratch;
  fs::path Database() const { return root / "DBFILES"; }
  fs::path Recorded(const std::string& name) const { return root / "DCIM" / "100ABCDE" / name; }
};

struct Row {
  const char* name;
  Flow flow;
  // For the database tool: the command, then its operands after the folder.
  std::vector<std::string> tool;
  std::function<void(const Card&)> craft;
  // The refused entry, by any of these names.
  std::vector<std::string> refused;
  // Refused before anything on the card changes.
  bool cardKept = false;
  // A leftover of our own name that is no folder of ours is not refused:
  // it goes as the entry it is, and the run is done.
  bool cleared = false;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// lstat's facts of path and a hash of its bytes or its link's target;
// folders' times only when withFolderTimes.
std::string Describe(const fs::path& path, bool withFolderTimes) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return "missing";
  std::ostringstream text;
  text << testsupport::EntryTypeName(status.st_mode) << " size " << status.st_size << " mode " << std::oct << status.st_mode << std::dec
       << " links " << status.st_nlink;
  if (!S_ISDIR(status.st_mode) || withFolderTimes) {
    text << " mtime " << status.st_mtim.tv_sec << "." << status.st_mtim.tv_nsec;
  }
  if (S_ISLNK(status.st_mode)) text << " -> " << fs::read_symlink(path).string();
  if (S_ISREG(status.st_mode)) text << " #" << std::hex << std::hash<std::string>()(ReadBytes(path));
  return text.str();
}

// A picture of the camera's folders that should reach the PC when it
// leaves the card.
bool IsCameraPicture(const std::string& relative) {
  return relative.rfind("DCIM", 0) == 0 && fs::path(relative).filename().string().rfind(kPcWrittenPrefix, 0) != 0;
}

// Walks below root without following a link and without opening anything
// but regular files.
TreeState StateOf(const fs::path& root, bool withFolderTimes) {
  return testsupport::StateOfTree(root,
                                  [withFolderTimes](const fs::path& path) { return Describe(path, withFolderTimes); });
}

// The leftovers of a commit, which no flow imports from.
constexpr const char* kLeftoverFolders[] = {"DBFILES.tmp", "DBFILES.bak"};

// The bytes of every regular file below root, by relative path, but for
// those inside a commit's leftover at root (which may be deeper than a walk
// here should hold open at once).
std::map<std::string, std::string> RegularFiles(const fs::path& root) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string relative = it->path().lexically_relative(root).string();
    if (std::find(std::begin(kLeftoverFolders), std::end(kLeftoverFolders), relative) != std::end(kLeftoverFolders)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->symlink_status().type() == fs::file_type::regular) {
      files[it->path().lexically_relative(root).string()] = ReadBytes(it->path());
    }
  }
  return files;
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

bool AnyLineNames(const std::string& text, const std::vector<std::string>& names) {
  for (const std::string& line : accessor_test::SplitLines(text)) {
    for (const std::string& name : names) {
      if (NamesEntry(line, name)) return true;
    }
  }
  return false;
}

// What a watched run left.
struct Watched {
  bool started = false;
  bool hung = false;
  // The exit code, or 128 + the signal that ended it.
  int status = -1;
  long peakKiB = 0;
  double seconds = 0;
  std::string err;
};

std::string DescribeRun(const Watched& run) {
  std::ostringstream text;
  text << (run.hung ? "hung, killed after the watchdog; " : "") << "status " << run.status;
  if (run.status > 128) text << " (signal " << strsignal(run.status - 128) << ")";
  text << ", " << run.seconds << " s, peak " << run.peakKiB << " KiB";
  return text.str();
}

// Every variable of the environment but the scripted back end's, then
// extra.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("KAVO_UI_", 0) != 0) environment.push_back(text);
  }
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The child's side between fork and exec: its own process group, its file
// size bound, no core, the given standard streams.
[[noreturn]] void ExecWatched(const char* program, char* const* argv, char* const* envp, int in, int out, int err) {
  (void)::setpgid(0, 0);  // a group of its own, which the watchdog ends whole
  const rlimit files{kLargestChildFile, kLargestChildFile};
  const rlimit core{0, 0};
  if (::setrlimit(RLIMIT_FSIZE, &files) != 0 || ::setrlimit(RLIMIT_CORE, &core) != 0) ::_exit(126);
  if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) {
    ::_exit(126);
  }
  ::execve(program, argv, envp);
  ::_exit(127);
}

// Runs program with args, standard error into errPath, and waits for it at
// most the watchdog's time; then it and what it started are killed.
Watched RunWatched(const fs::path& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnvironment, const fs::path& errPath) {
  std::vector<std::string> argvText{program.string()};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<std::string> environment = ChildEnvironment(extraEnvironment);
  std::vector<char*> argv = Pointers(argvText);
  std::vector<char*> envp = Pointers(environment);
  const fs::path outPath = errPath.string() + ".out";
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Watched run;
  // The child's peak counts what it shares of this process until its exec:
  // memory freed by the walks of a deep card goes back to the system first.
  (void)::malloc_trim(0);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = in >= 0 && out >= 0 && err >= 0 ? ::fork() : -1;
  if (pid == 0) ExecWatched(program.c_str(), argv.data(), envp.data(), in, out, err);
  for (int fd : {in, out, err}) {
    if (fd >= 0) ::close(fd);
  }
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(errno);
    return run;
  }
  run.started = true;
  const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd exited{pidFd, POLLIN, 0};
  const int ready = pidFd < 0 ? -1 : XpRestarted([&] { return ::poll(&exited, 1, kWatchdogMilliseconds); });
  EXPECT_GE(ready, 0) << "cannot watch the child: " << std::strerror(errno);
  if (ready <= 0) {
    run.hung = ready == 0;
    (void)::kill(-pid, SIGKILL);  // a group already gone has nothing to kill
    (void)::kill(pid, SIGKILL);
  }
  int status = 0;
  rusage usage{};
  if (XpRestarted([&] { return ::wait4(pid, &status, 0, &usage); }) < 0) {
    ADD_FAILURE() << "cannot wait for " << program << ": " << std::strerror(errno);
  }
  // What the program started and left behind goes with it.
  (void)::kill(-pid, SIGKILL);
  if (pidFd >= 0) ::close(pidFd);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peakKiB = usage.ru_maxrss;
  run.err = ReadBytes(errPath);
  return run;
}

void MakePipe(const fs::path& path) {
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path << ": " << std::strerror(errno);
}

void ReplaceWithLink(const fs::path& path, const fs::path& target) {
  fs::remove(path);
  fs::create_symlink(target, path);
}

void WriteJournal(const fs::path& folder, const std::vector<XdbJournal::Change>& changes) {
  const std::vector<uint8_t> bytes = XdbJournal::Encode(changes);
  WriteBytes(folder / XdbJournal::kFileName, std::string(bytes.begin(), bytes.end()));
}

// The card's record file becomes a second name of a file outside.
void HardLinkRecordFileOutside(const Card& card) {
  fs::rename(card.Database() / "XDB.DAT", card.outside / "XDB.DAT");
  fs::create_hard_link(card.outside / "XDB.DAT", card.Database() / "XDB.DAT");
}

// The database tool, stopped once the journal of a new album is durable,
// leaves that journal for the next open to replay.
void LeaveJournalOfAnAlbum(const Card& card) {
  const Watched stopped = RunWatched(KAVO_K2XDB_PATH, {"add-album", card.Database().string(), "Party"},
                                     {std::string(XdbStore::kStopAtVariable) + "=journal-written"},
                                     card.scratch / "stopped-err.txt");
  EXPECT_EQ(stopped.status, 128 + SIGKILL) << stopped.err;
  ASSERT_TRUE(fs::exists(card.Database() / XdbJournal::kFileName));
}

void MarkFolderLinkedOut(const Card& card, const std::string& marker) {
  fs::create_directory_symlink("../../outside/photos", card.root / "DCIM" / "105ABCDE");
  WriteBytes(card.root / "TRANS.TXT", marker);
}

// "DBFILES" holds a file of the camera's own and a journal that creates
// every file of a new database of ours.
void ForeignFolderWithCreatingJournal(const Card& card) {
  const fs::path made = card.scratch / "DBFILES";
  export_fixture::MakeDatabase(made);
  std::vector<XdbJournal::Change> changes;
  for (const auto& [name, bytes] : RegularFiles(made)) {
    XdbJournal::Change change{name, false, static_cast<int64_t>(bytes.size()), {}};
    if (!bytes.empty()) change.ranges.push_back({0, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    changes.push_back(change);
  }
  ASSERT_FALSE(changes.empty());
  fs::remove_all(card.Database());
  WriteBytes(card.Database() / "CATALOG.DB", "the camera's own catalogue");
  WriteJournal(card.Database(), changes);
}

std::function<void(const Card&)> StrayWorkCopy(const char* name, bool pipe) {
  return [name, pipe](const Card& card) {
    if (pipe) {
      MakePipe(card.root / name);
    } else {
      WriteBytes(card.root / name, "not a work copy of ours\n");
    }
  };
}

// A work copy left behind that holds a chain of depth folders (deeper than
// any path can name, so made one level at a time), with a link to the
// outside tree and a file at every hundredth level.
std::function<void(const Card&)> DeepWorkCopy(int depth) {
  return [depth](const Card& card) {
    int fd = ::open(card.root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const char* name = "DBFILES.tmp";
    for (int level = 0; level <= depth; ++level) {
      ASSERT_EQ(::mkdirat(fd, name, 0755), 0) << level << ": " << std::strerror(errno);
      const int below = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      ::close(fd);
      ASSERT_GE(below, 0) << level << ": " << std::strerror(errno);
      fd = below;
      name = "d";
      if (level % 100 != 0) continue;
      ASSERT_EQ(::symlinkat(card.outside.c_str(), fd, "outside"), 0) << std::strerror(errno);
      const int file = ::openat(fd, "LEFT.DAT", O_WRONLY | O_CREAT | O_EXCL, 0644);
      ASSERT_GE(file, 0) << std::strerror(errno);
      ASSERT_EQ(::write(file, "left", 4), 4);
      ::close(file);
    }
    ::close(fd);
  };
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"ExportMarkerNamesAFolderThatIsALink", Flow::kExport, {},
       [](const Card& card) { MarkFolderLinkedOut(card, "/DCIM/105ABCDE"); },
       {"105ABCDE"}},
      {"ExportMarkerNamesAPathThroughALinkAtTheRoot", Flow::kExport, {},
       [](const Card& card) {
         fs::create_directory_symlink("../outside", card.root / "LNK");
         WriteBytes(card.root / "TRANS.TXT", "/LNK/105ABCDE");
       },
       {"LNK", "TRANS.TXT"}},
      {"ExportMarkerCutByANul", Flow::kExport, {},
       [](const Card& card) { MarkFolderLinkedOut(card, std::string("/DCIM/105ABCDE\0/more", 20)); },
       {"TRANS.TXT", "105ABCDE"}},
      {"ExportMarkerIsAPipe", Flow::kExport, {}, [](const Card& card) { MakePipe(card.root / "TRANS.TXT"); },
       {"TRANS.TXT"}},
      {"ExportEveryFolderNumberHeldByAFile", Flow::kExport, {},
       [](const Card& card) {
         fs::remove_all(card.root / "DCIM" / "100ABCDE");
         for (int number = 100; number <= 999; ++number) {
           WriteBytes(card.root / "DCIM" / (std::to_string(number) + "ABCDE"), "not a folder");
         }
       },
       {"999ZXDCF"}},
      {"ExportWorkCopyIsAFile", Flow::kExport, {}, StrayWorkCopy("DBFILES.tmp", false), {"DBFILES.tmp"}, false, true},
      {"ExportWorkCopyIsAPipe", Flow::kExport, {}, StrayWorkCopy("DBFILES.tmp", true), {"DBFILES.tmp"}, false, true},
      {"ExportBackupIsAFile", Flow::kExport, {}, StrayWorkCopy("DBFILES.bak", false), {"DBFILES.bak"}, false, true},
      {"ExportBackupIsAPipe", Flow::kExport, {}, StrayWorkCopy("DBFILES.bak", true), {"DBFILES.bak"}, false, true},
      {"ExportWorkCopy200Deep", Flow::kExport, {}, DeepWorkCopy(200), {"DBFILES.tmp"}, false, true},
      {"ExportWorkCopy2000Deep", Flow::kExport, {}, DeepWorkCopy(2000), {"DBFILES.tmp"}, false, true},
      {"ImportDcimIsALinkToAFolderOutside", Flow::kImport, {},
       [](const Card& card) {
         fs::rename(card.root / "DCIM", card.outside / "dcim");
         fs::create_directory_symlink("../outside/dcim", card.root / "DCIM");
       },
       {"DCIM"}},
      {"ImportPictureIsALinkToDevZero", Flow::kImport, {},
       [](const Card& card) { ReplaceWithLink(card.Recorded("DSC00001.JPG"), "/dev/zero"); },
       {"DSC00001.JPG"}},
      {"ImportThumbnailIsALinkToDevZero", Flow::kImport, {},
       [](const Card& card) { ReplaceWithLink(card.Recorded("DSC00005.THM"), "/dev/zero"); },
       {"DSC00005.THM"}},
      {"ImportPictureIsALinkToAFileOutside", Flow::kImport, {},
       [](const Card& card) { ReplaceWithLink(card.Recorded("DSC00003.JPG"), "../../../outside/secret.jpg"); },
       {"DSC00003.JPG"}},
      {"ImportPictureIsAPipe", Flow::kImport, {}, [](const Card& card) { MakePipe(card.Recorded("DSC00002.JPG")); },
       {"DSC00002.JPG"}},
      {"ImportJournalGrowsTheFreeList", Flow::kImport, {},
       [](const Card& card) { WriteJournal(card.Database(), {{"XDB.FRE", false, kHugeFreeList, {}}}); },
       {"XDB.FRE", XdbJournal::kFileName}, true},
      {"ImportWorkCopyIsAFile", Flow::kImport, {}, StrayWorkCopy("DBFILES.tmp", false), {"DBFILES.tmp"}, false, true},
      {"ImportWorkCopyIsAPipe", Flow::kImport, {}, StrayWorkCopy("DBFILES.tmp", true), {"DBFILES.tmp"}, false, true},
      {"ImportBackupIsAFile", Flow::kImport, {}, StrayWorkCopy("DBFILES.bak", false), {"DBFILES.bak"}, false, true},
      {"ImportBackupIsAPipe", Flow::kImport, {}, StrayWorkCopy("DBFILES.bak", true), {"DBFILES.bak"}, false, true},
      {"ImportWorkCopy200Deep", Flow::kImport, {}, DeepWorkCopy(200), {"DBFILES.tmp"}, false, true},
      {"ImportWorkCopy2000Deep", Flow::kImport, {}, DeepWorkCopy(2000), {"DBFILES.tmp"}, false, true},
      {"SalvageFileIsALinkToDevZero", Flow::kSalvage, {},
       [](const Card& card) { ReplaceWithLink(card.root / "DCIM.001" / "DSC00010.JPG", "/dev/zero"); },
       {"DSC00010.JPG"}},
      {"SalvageFileIsAPipe", Flow::kSalvage, {}, [](const Card& card) { MakePipe(card.root / "DCIM.001" / "NOTE.TXT"); },
       {"NOTE.TXT"}},
      {"ListJournalGrowsTheFreeList", Flow::kDatabaseTool, {"list"},
       [](const Card& card) { WriteJournal(card.Database(), {{"XDB.FRE", false, kHugeFreeList, {}}}); },
       {"XDB.FRE", XdbJournal::kFileName}, true},
      {"CheckJournalGrowsTheFreeList", Flow::kDatabaseTool, {"check"},
       [](const Card& card) { WriteJournal(card.Database(), {{"XDB.FRE", false, kHugeFreeList, {}}}); },
       {"XDB.FRE", XdbJournal::kFileName}, true},
      {"AddAlbumRecordFileHardLinkedOutside", Flow::kDatabaseTool, {"add-album", "Trip"}, HardLinkRecordFileOutside,
       {"XDB.DAT"}, true},
      {"ListReplaysAJournalIntoARecordFileHardLinkedOutside", Flow::kDatabaseTool, {"list"},
       [](const Card& card) {
         LeaveJournalOfAnAlbum(card);
         HardLinkRecordFileOutside(card);
       },
       {"XDB.DAT"}, true},
      {"ListForeignFolderWithAJournalCreatingTheStore", Flow::kDatabaseTool, {"list"},
       ForeignFolderWithCreatingJournal, {"DBFILES", XdbJournal::kFileName, "CATALOG.DB"}, true},
  };
  return rows;
}

// The import demo's camera copied onto a card of its own file system where
// it can be mounted, with the outside tree beside it on the same one, the
// export's pictures and hand-over file on the PC, and the home folder
// whose pictures folder the import fills.
class K2CraftedCard : public accessor_test::AccessorTest, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    AccessorTest::SetUp();
    SetEnv("HOME", User().string());
    SetEnv("XDG_CONFIG_HOME", (User() / ".config").string());
    SetEnv("XDG_DATA_HOME", (User() / ".local" / "share").string());
    SetEnv("XDG_CACHE_HOME", (User() / ".cache").string());
    std::ostringstream out;
    std::ostringstream err;
    K2DemoTool tool(out, err);
    ASSERT_EQ(tool.Run({"setup-import", Root().string()}), K2DemoTool::kDone) << err.str();
    export_fixture::WriteRegistry(Root() / "tmp", false);

    mount_ = std::make_unique<testsupport::TmpfsMount>(Dir("fs"), kCardSize);
    RecordProperty("tmpfs", mount_->Mounted() ? "mounted" : mount_->Reason());
    card_ = {Root() / "fs" / "CARD", Root() / "fs" / "outside", Dir("scratch")};
    fs::create_directories(card_.root);
    fs::copy(Root() / "cam", card_.root, fs::copy_options::recursive);
    testsupport::FakeSysfs fake(Root() / "sysroot");
    testsupport::FakeVolume volume;
    volume.mountPoint = card_.root.string();
    volume.vendorId = K2DemoTool::kCameraVendorId;
    volume.productId = K2DemoTool::kCameraProductId;
    volume.serial = kSerial;
    volume.label = "CAMERA";
    fake.AddVolume(volume);
    WriteOutsideTree();

    export_fixture::WritePicture(Root() / "pc" / "IMG_0002.JPG", 64, 48, "2023:03:15 12:00:00");
    WriteHandOver();
  }

  // The export removes the hand-over file when it ends.
  void WriteHandOver() {
    export_fixture::WriteHandOver(HandOver(), {{{Root() / "pc" / "IMG_0002.JPG"}, export_fixture::kPictureType,
                                                kTripDay, {}}});
  }

  void TearDown() override {
    mount_.reset();
    AccessorTest::TearDown();
  }

  void WriteOutsideTree() {
    WriteBytes(card_.outside / "notes.txt", "the user's own notes\n");
    export_fixture::WritePicture(card_.outside / "secret.jpg", 40, 30, "2022:02:02 02:02:02");
    for (const char* folder : kVictimFolders) {
      const fs::path photos = card_.outside / folder;
      for (const char* name : kVictimPictures) export_fixture::WritePicture(photos / name, 16, 16, nullptr);
      for (const char* name : kVictimMovies) export_fixture::WriteMovie(photos / name, 4096);
      WriteBytes(photos / kVictimTemporary, "a partial copy");
      WriteBytes(photos / "keep.txt", "kept");
    }
  }

  fs::path User() const { return Root() / "user"; }
  fs::path Pictures() const { return User() / "Pictures"; }
  fs::path HandOver() const { return Root() / "h.xml"; }

  Watched RunRow(const Row& row) {
    const fs::path errPath = Root() / "run-err.txt";
    switch (row.flow) {
      case Flow::kExport:
        return RunWatched(ProgramCopy(), {"--yes", "-export", HandOver().string()}, {}, errPath);
      case Flow::kImport:
        return RunWatched(ProgramCopy(), {"--yes", "-import", card_.root.string()}, {}, errPath);
      case Flow::kSalvage:
        return RunWatched(ProgramCopy(), {"--yes", "-salvage", card_.root.string()}, {}, errPath);
      case Flow::kDatabaseTool: {
        std::vector<std::string> args{row.tool.front(), card_.Database().string()};
        args.insert(args.end(), row.tool.begin() + 1, row.tool.end());
        return RunWatched(KAVO_K2XDB_PATH, args, {}, errPath);
      }
    }
    return {};
  }

  // The pictures folder holds only the bytes of regular files the card held
  // (and the side files the import writes itself), and every picture that
  // left the card is there.
  void ExpectPicturesFromTheCardOnly(const std::map<std::string, std::string>& cardFiles) {
    std::set<std::string> held;
    size_t largest = 0;
    for (const auto& [name, bytes] : cardFiles) {
      held.insert(bytes);
      largest = std::max(largest, bytes.size());
    }
    std::set<std::string> received;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(Pictures(), error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->symlink_status().type() != fs::file_type::regular) continue;
      if (it->path().extension() == kOwnSideFileExtension) continue;
      const uintmax_t size = it->file_size();
      const std::string bytes = size <= largest ? ReadBytes(it->path()) : std::string();
      EXPECT_TRUE(size <= largest && held.count(bytes) != 0)
          << it->path() << " (" << size << " bytes) holds what no regular file of the card held";
      received.insert(bytes);
    }
    for (const auto& [name, bytes] : cardFiles) {
      if (!IsCameraPicture(name)) continue;
      if (fs::symlink_status(card_.root / name).type() == fs::file_type::regular) continue;
      EXPECT_EQ(received.count(bytes), 1u) << name << " left the card but did not reach the pictures folder";
    }
  }

  std::unique_ptr<testsupport::TmpfsMount> mount_;
  Card card_;
};

TEST_P(K2CraftedCard, LeavesTheOutsideAloneAndTellsWhatItRefused) {
  const Row& row = GetParam();
  row.craft(card_);
  ASSERT_FALSE(HasFatalFailure());
  const TreeState outside = StateOf(card_.outside, true);
  const TreeState card = row.cardKept ? StateOf(card_.root, false) : TreeState();
  const std::map<std::string, std::string> cardFiles = RegularFiles(card_.root);

  const Watched run = RunRow(row);

  ASSERT_TRUE(run.started);
  RecordProperty("exit_status", run.status);
  RecordProperty("seconds", std::to_string(run.seconds));
  RecordProperty("peak_kib", std::to_string(run.peakKiB));
  RecordProperty("stderr", run.err);
  EXPECT_FALSE(run.hung) << DescribeRun(run) << "\n" << run.err;
  EXPECT_LT(run.peakKiB, kLargestChildKiB) << DescribeRun(run);
  EXPECT_THAT(TreeDifferences(outside, StateOf(card_.outside, true)), ::testing::IsEmpty());
  if (row.cleared) {
    EXPECT_EQ(run.status, 0) << DescribeRun(run) << "\n" << run.err;
    for (const std::string& name : row.refused) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(card_.root / name))) << name;
    }
  } else {
    EXPECT_EQ(run.status, kRefusedStatus) << DescribeRun(run) << "\n" << run.err;
    EXPECT_TRUE(AnyLineNames(run.err, row.refused))
        << "no line names " << ::testing::PrintToString(row.refused) << ":\n" << run.err;
  }
  ExpectPicturesFromTheCardOnly(cardFiles);
  if (row.cardKept) {
    EXPECT_THAT(TreeDifferences(card, StateOf(card_.root, false)), ::testing::IsEmpty());
  }
}

// The control: the card as the rows find it before they craft it is
// exported to, imported from and salvaged, and the outside stays.
TEST_F(K2CraftedCard, TheUncraftedCardIsExportedToImportedFromAndSalvaged) {
  const TreeState outside = StateOf(card_.outside, true);
  const std::map<std::string, std::string> cardFiles = RegularFiles(card_.root);
  for (Flow flow : {Flow::kExport, Flow::kImport, Flow::kSalvage}) {
    const Watched run = RunRow({"uncrafted", flow, {}, nullptr, {}});
    EXPECT_EQ(run.status, 0) << DescribeRun(run) << "\n" << run.err;
    EXPECT_LT(run.peakKiB, kLargestChildKiB) << DescribeRun(run);
  }
  EXPECT_THAT(TreeDifferences(outside, StateOf(card_.outside, true)), ::testing::IsEmpty());
  std::set<std::string> received;
  for (const auto& [name, bytes] : RegularFiles(Pictures())) received.insert(bytes);
  for (const auto& [name, bytes] : cardFiles) {
    if (IsCameraPicture(name)) {
      EXPECT_EQ(received.count(bytes), 1u) << name;
    }
  }
  EXPECT_FALSE(fs::exists(card_.root / "DCIM.001"));
}

// Every entry below root, by relative path.
std::vector<std::string> EntriesBelow(const fs::path& root) {
  std::vector<std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    entries.push_back(it->path().lexically_relative(root).string());
  }
  return entries;
}

// Every entry's access time set back before its change, so that the next
// read or listing of it moves the access time again.
void AgeAccessTimes(const fs::path& root) {
  const timespec times[2] = {{1, 0}, {0, UTIME_OMIT}};
  for (const std::string& entry : EntriesBelow(root)) {
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / entry).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << entry;
  }
}

// The entries a run reached: read, listed, changed or removed, and the
// folders on the way to them.
std::set<std::string> Reached(const fs::path& root, const std::vector<std::string>& entries) {
  std::set<std::string> reached;
  for (const std::string& entry : entries) {
    struct stat info {};
    const bool gone = ::lstat((root / entry).c_str(), &info) != 0;
    if (!gone && info.st_atim.tv_sec == 1) continue;
    for (fs::path up = entry; !up.empty(); up = up.parent_path()) reached.insert(up.string());
  }
  return reached;
}

// Every entry that an export, an import or a salvage reaches or makes as a
// folder on the uncrafted card, in its turn bound from a copy on another
// file system or beside the card on its own: the run refuses it naming it,
// and the copy stays as it was.
TEST_F(K2CraftedCard, EveryEntryAFlowReachesIsRefusedAsAMountPoint) {
  if (!mount_->Mounted()) GTEST_SKIP() << mount_->Reason();
  const fs::path pristine = Root() / "cam";
  const std::vector<std::string> entries = EntriesBelow(card_.root);
  // What a run leaves on the PC (the pictures, the import's history) goes
  // back as it was too.
  const fs::path registry = std::getenv("KAVO_REGISTRY_DIR");
  const fs::path kept = Dir("kept");
  fs::copy(User(), kept / "user", fs::copy_options::recursive);
  fs::copy(registry, kept / "registry", fs::copy_options::recursive);
  auto renew = [&] {
    fs::remove_all(card_.root);
    fs::copy(pristine, card_.root, fs::copy_options::recursive);
    for (const auto& [folder, copy] : {std::pair{User(), kept / "user"}, std::pair{registry, kept / "registry"}}) {
      fs::remove_all(folder);
      fs::copy(copy, folder, fs::copy_options::recursive);
    }
    fs::create_directories(Pictures());
    WriteHandOver();
  };
  for (Flow flow : {Flow::kExport, Flow::kImport, Flow::kSalvage}) {
    renew();
    AgeAccessTimes(card_.root);
    ASSERT_FALSE(HasFatalFailure());
    const Watched plain = RunRow({"uncrafted", flow, {}, nullptr, {}});
    ASSERT_EQ(plain.status, 0) << DescribeRun(plain) << "\n" << plain.err;
    std::set<std::string> reached = Reached(card_.root, entries);
    ASSERT_FALSE(reached.empty());
    // The folders the run made: each is there before the run in its turn.
    std::set<std::string> made;
    for (const std::string& entry : EntriesBelow(card_.root)) {
      if (fs::is_directory(fs::symlink_status(card_.root / entry)) && !fs::exists(pristine / entry)) {
        made.insert(entry);
      }
    }
    reached.insert(made.begin(), made.end());
    std::string rows;
    for (const std::string& entry : reached) rows += entry + " ";
    RecordProperty("reached_by_flow_" + std::to_string(static_cast<int>(flow)), rows);
    // A copy on another file system, and one beside the card on its own.
    for (const fs::path& holder : {card_.scratch, card_.outside})
    for (const std::string& entry : reached) {
      SCOPED_TRACE(std::to_string(static_cast<int>(flow)) + " " + entry + " from " + holder.string());
      renew();
      const fs::path copy = holder / "bound" / fs::path(entry).filename();
      fs::remove_all(copy.parent_path());
      fs::create_directories(copy.parent_path());
      if (made.count(entry) != 0) {
        fs::create_directories(card_.root / entry);
        fs::create_directories(copy);
      } else {
        fs::copy(card_.root / entry, copy, fs::copy_options::recursive);
      }
      const TreeState before = StateOf(copy.parent_path(), true);
      Watched run;
      {
        testsupport::BindMount bound(copy, card_.root / entry);
        if (!bound.Mounted()) GTEST_SKIP() << bound.Reason();
        run = RunRow({"bound", flow, {}, nullptr, {}});
      }
      EXPECT_EQ(run.status, kRefusedStatus) << DescribeRun(run) << "\n" << run.err;
      EXPECT_TRUE(AnyLineNames(run.err, {fs::path(entry).filename().string()})) << run.err;
      EXPECT_NE(run.err.find("is a mount point"), std::string::npos) << run.err;
      EXPECT_THAT(TreeDifferences(before, StateOf(copy.parent_path(), true)), ::testing::IsEmpty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, K2CraftedCard, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
