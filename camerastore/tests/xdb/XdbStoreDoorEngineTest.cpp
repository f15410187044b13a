// The album database reaches its store only through the folders it holds:
// no run of the export's or the import's accessor, nor of any k2xdb
// command, names an entry of "DBFILES", "DBFILES.tmp" or "DBFILES.bak" by
// its path text; and an entry of the store swapped during a run, at any
// call that names one, for a link, a second name of an outside file or a
// pipe leads nothing off the card: what lies outside is neither written
// nor removed.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camerastore/tests/xdb/XdbEngineFixture.h"
#include "camerastore/tests/xdb/XdbFdPath.h"
#include "camerastore/xdb/XdbException.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/ForkedChild.h"

namespace {

namespace fs = std::filesystem;
using xdbtest::AccessorPtr;
using xdbtest::AlbumPtr;
using xdbtest::ContentPtr;
using xdbtest::kEngineBackup;
using xdbtest::kEngineDatabase;
using xdbtest::kEngineWorkCopy;

// Every entry below root as lstat shows it, with a file's bytes and a
// link's target.
std::map<std::string, std::string> StateOf(const fs::path& root) {
  std::map<std::string, std::string> state;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    struct stat info {};
    const fs::path path = it->path();
    std::string facts = "missing";
    if (::lstat(path.c_str(), &info) == 0) {
      // Not the count of links: a second name made on the card is no
      // change of the file.
      facts = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
              std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
      if (S_ISLNK(info.st_mode)) {
        facts += " -> " + fs::read_symlink(path).string();
      } else if (S_ISREG(info.st_mode)) {
        facts += " " + fstest::ReadBytes(path);
      }
    }
    state[fs::relative(path, root).string()] = facts;
  }
  return state;
}

// The store's entry a path names, relative to the card: "DBFILES",
// "DBFILES.tmp/XDB.DAT"; empty for a path that is not one.
std::string StoreEntry(const std::string& cardRoot, const std::string& path) {
  if (path.rfind(cardRoot, 0) != 0) {
    return {};
  }
  std::string relative = path.substr(cardRoot.size());
  while (!relative.empty() && relative.back() == '/') {
    relative.pop_back();
  }
  const std::string top = relative.substr(0, relative.find('/'));
  for (const char* folder : {kEngineDatabase, kEngineWorkCopy, kEngineBackup}) {
    if (top == folder) {
      return relative;
    }
  }
  return {};
}

// Tells each call of the seam that names an entry of the store: whether it
// names it by path text, and which entry. A call relative to a folder
// descriptor is told before it is passed on; so is one by path.
class StoreCalls : public XpSysCallsWrapper {
 public:
  using Listener = std::function<void(const char* call, bool byText, const std::string& entry)>;

  StoreCalls(fs::path card, Listener listener)
      : XpSysCallsWrapper(XpSysCalls::Current()), root_(card.string() + "/"), listener_(std::move(listener)) {
    previous_ = XpSysCalls::Install(this);
  }
  ~StoreCalls() override { XpSysCalls::Install(previous_); }
  StoreCalls(const StoreCalls&) = delete;
  StoreCalls& operator=(const StoreCalls&) = delete;

  int Openat(int dirFd, const char* name, int flags, mode_t mode) override {
    At("openat", dirFd, name);
    return XpSysCallsWrapper::Openat(dirFd, name, flags, mode);
  }
  int Unlinkat(int dirFd, const char* name, int flags) override {
    At("unlinkat", dirFd, name);
    return XpSysCallsWrapper::Unlinkat(dirFd, name, flags);
  }
  int Renameat(int fromDirFd, const char* from, int toDirFd, const char* to, unsigned int flags) override {
    At("renameat", fromDirFd, from);
    At("renameat", toDirFd, to);
    return XpSysCallsWrapper::Renameat(fromDirFd, from, toDirFd, to, flags);
  }
  int Fstatat(int dirFd, const char* name, struct stat* out, int flags) override {
    At("fstatat", dirFd, name);
    return XpSysCallsWrapper::Fstatat(dirFd, name, out, flags);
  }
  int Mkdirat(int dirFd, const char* name, mode_t mode) override {
    At("mkdirat", dirFd, name);
    return XpSysCallsWrapper::Mkdirat(dirFd, name, mode);
  }

  int Open(const char* path, int flags, mode_t mode) override {
    Text("open", path);
    return XpSysCallsWrapper::Open(path, flags, mode);
  }
  int Mkdir(const char* path, mode_t mode) override {
    Text("mkdir", path);
    return XpSysCallsWrapper::Mkdir(path, mode);
  }
  int Rmdir(const char* path) override {
    Text("rmdir", path);
    return XpSysCallsWrapper::Rmdir(path);
  }
  int Unlink(const char* path) override {
    Text("unlink", path);
    return XpSysCallsWrapper::Unlink(path);
  }
  int Rename(const char* from, const char* to, unsigned int flags) override {
    Text("rename", from);
    Text("rename", to);
    return XpSysCallsWrapper::Rename(from, to, flags);
  }
  int Stat(const char* path, struct stat* out) override {
    Text("stat", path);
    return XpSysCallsWrapper::Stat(path, out);
  }
  int Lstat(const char* path, struct stat* out) override {
    Text("lstat", path);
    return XpSysCallsWrapper::Lstat(path, out);
  }
  int Statx(const char* path, int flags, unsigned int mask, struct statx* out) override {
    Text("statx", path);
    return XpSysCallsWrapper::Statx(path, flags, mask, out);
  }
  int Chmod(const char* path, mode_t mode) override {
    Text("chmod", path);
    return XpSysCallsWrapper::Chmod(path, mode);
  }
  int Access(const char* path, int mode) override {
    Text("access", path);
    return XpSysCallsWrapper::Access(path, mode);
  }
  int Utimensat(const char* path, const struct timespec times[2], int flags) override {
    Text("utimensat", path);
    return XpSysCallsWrapper::Utimensat(path, times, flags);
  }
  int Statvfs(const char* path, struct statvfs* out) override {
    Text("statvfs", path);
    return XpSysCallsWrapper::Statvfs(path, out);
  }
  int Symlink(const char* target, const char* linkPath) override {
    Text("symlink", linkPath);
    return XpSysCallsWrapper::Symlink(target, linkPath);
  }
  ssize_t Readlink(const char* path, char* buffer, size_t size) override {
    Text("readlink", path);
    return XpSysCallsWrapper::Readlink(path, buffer, size);
  }
  char* Realpath(const char* path, char* resolved) override {
    Text("realpath", path);
    return XpSysCallsWrapper::Realpath(path, resolved);
  }
  DIR* Opendir(const char* path) override {
    Text("opendir", path);
    return XpSysCallsWrapper::Opendir(path);
  }
  // A sweep of where calls lead need not wait for the medium.
  int Fsync(int fd) override { return skipSyncs_ ? 0 : XpSysCallsWrapper::Fsync(fd); }
  int Syncfs(int fd) override { return skipSyncs_ ? 0 : XpSysCallsWrapper::Syncfs(fd); }
  void SkipSyncs() { skipSyncs_ = true; }

 private:
  void At(const char* call, int dirFd, const char* name) {
    if (name == nullptr) {
      return;
    }
    const std::string folder = xdbtest::FolderPathOf(dirFd);
    const std::string entry = folder.empty() ? std::string() : StoreEntry(root_, folder + name);
    if (!entry.empty()) {
      listener_(call, false, entry);
    }
  }
  void Text(const char* call, const char* path) {
    if (path == nullptr) {
      return;
    }
    const std::string absolute = path[0] == '/' ? std::string(path) : (fs::current_path() / path).string();
    const std::string entry = StoreEntry(root_, fs::path(absolute).lexically_normal().string());
    if (!entry.empty()) {
      listener_(call, true, entry);
    }
  }

  std::string root_;
  Listener listener_;
  XpSysCalls* previous_ = nullptr;
  bool skipSyncs_ = false;
};

// What stands at a store entry after a swap.
enum class Swap { kFolderLink, kFileLink, kHardLink, kPipe };

const char* SwapName(Swap swap) {
  switch (swap) {
    case Swap::kFolderLink:
      return "its store folder a link to an outside copy";
    case Swap::kFileLink:
      return "a link to an outside file";
    case Swap::kHardLink:
      return "a second name of an outside file";
    case Swap::kPipe:
      return "a pipe";
  }
  return "?";
}

// One run over the card: the export's accessor, the import's, or a k2xdb
// command.
struct StoreRun {
  std::string name;
  std::function<void()> run;
};

class XdbStoreDoorEngine : public xdbtest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    outside_ = Dir("outside");
    InitDatabase();
    ASSERT_EQ(Tool({"add-album", DatabaseFolder(), "Trip"}).code, 0);
    ASSERT_EQ(Tool({"add-content", DatabaseFolder(), "1", "100", "1", "2009-03-15 00:00:00"}).code, 0);
    ASSERT_EQ(Tool({"add-content", DatabaseFolder(), "1", "100", "2", "2009-03-15 00:00:00"}).code, 0);
    fs::copy(Card() / kEngineDatabase, Dir("sound"), fs::copy_options::recursive);
    // The same store stopped before the journal of a further change was
    // removed: a killed k2xdb leaves it for the next run to replay.
    testsupport::ForkedChild child;
    const std::string database = DatabaseFolder();
    ASSERT_TRUE(child.Start([database](testsupport::ChildChannel&) {
      ::setenv(XdbStore::kStopAtVariable, "applied-all", 1);
      return Tool({"add-album", database, "Stopped"}).code;
    }));
    const int stopped = child.Wait();
    ASSERT_TRUE(fs::exists(Card() / kEngineDatabase / "XDB.JNL")) << "exit " << stopped;
    fs::copy(Card() / kEngineDatabase, Dir("journaled"), fs::copy_options::recursive);
  }

  // The card with the store as a state left it ("sound" or "journaled"),
  // and outside: the user's file, and a copy of the store under each
  // store folder's name.
  void Restore(const std::string& state) {
    RestoreCard(state);
    fs::remove_all(outside_);
    fs::create_directory(outside_);
    fstest::WriteBytes(outside_ / "victim", "the user's own file");
    for (const char* folder : {kEngineDatabase, kEngineWorkCopy, kEngineBackup}) {
      fs::copy(Root() / state, outside_ / folder, fs::copy_options::recursive);
    }
  }

  // The card alone, as Restore leaves it.
  void RestoreCard(const std::string& state) {
    fs::remove_all(Card());
    fs::create_directory(Card());
    fs::copy(Root() / state, Card() / kEngineDatabase, fs::copy_options::recursive);
    fs::remove_all(Root() / "aside");
    fs::create_directory(Root() / "aside");
  }

  static void StopRuntime() {
    if (FskMainStartCount() > 0) {
      XdbRuntimeStop();
    }
  }

  // Each run that reaches the store; a failure on what a swap put there
  // is an answer, not an error of the test.
  std::vector<StoreRun> Runs() {
    const std::string database = DatabaseFolder();
    const XpString picture = CardPath("DCIM/100ABCDE/DSC00003.JPG");
    std::vector<StoreRun> runs = {
        {"the export's accessor",
         [this, picture] {
           AccessorPtr accessor = OpenAccessorQuietly();
           if (accessor == nullptr) return;
           try {
             AlbumPtr album(accessor->CreateAlbum(u"Race"));
             if (album != nullptr) {
               ContentPtr content(accessor->CreateContent(album.get(), picture, XpDateTime(40000.5), 0));
             }
             (void)accessor->Commit();
           } catch (const XdbAccessor::XdbException&) {
           }
         }},
        {"the import's accessor",
         [this] {
           AccessorPtr accessor = OpenAccessorQuietly();
           if (accessor == nullptr) return;
           try {
             const std::unique_ptr<XdbAccessor::IContentList> contents(accessor->GetContentsAfterGuid(0));
             if (contents != nullptr && contents->GetCount() > 0) {
               accessor->DeleteContent(contents->GetAt(0));
             }
             (void)accessor->Commit();
           } catch (const XdbAccessor::XdbException&) {
           }
         }},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"list", database},
        {"check", database},
        {"add-album", database, "Other"},
        {"add-content", database, "1", "100", "3", "2009-03-15 00:00:00"},
        {"set-group", database, "2", "ff", "2"},
        {"delete", database, "3"},
    };
    for (const std::vector<std::string>& command : commands) {
      runs.push_back({"k2xdb " + command[0], [command] { (void)Tool(command); }});
    }
    return runs;
  }

  AccessorPtr OpenAccessorQuietly() const {
    XdbAccessor::IXdbAccessor* accessor = nullptr;
    try {
      if (XdbAccessor::CreateDeviceXdbAccessor(&accessor, CardRoot()) != kXpOk) {
        accessor = nullptr;
      }
    } catch (const XdbAccessor::XdbException&) {
      accessor = nullptr;
    }
    return AccessorPtr(accessor);
  }

  // The store entries a clean run names, one for each call, in order.
  std::vector<std::string> StoreCallsOf(const StoreRun& run) {
    std::vector<std::string> entries;
    {
      StoreCalls calls(Card(), [&](const char*, bool, const std::string& entry) { entries.push_back(entry); });
      calls.SkipSyncs();
      run.run();
    }
    StopRuntime();
    return entries;
  }

  // Moves what stands at entry aside and puts swap's entry there.
  void SwapEntry(const std::string& entry, Swap swap) {
    const fs::path at = Card() / entry;
    const fs::path aside = Root() / "aside" / std::to_string(++swaps_);
    std::error_code error;
    if (swap == Swap::kFolderLink) {
      const std::string folder = entry.substr(0, entry.find('/'));
      fs::rename(Card() / folder, aside, error);
      fs::create_directory_symlink(outside_ / folder, Card() / folder, error);
      return;
    }
    struct stat info {};
    if (::lstat(at.parent_path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return;
    }
    if (::lstat(at.c_str(), &info) == 0) {
      fs::rename(at, aside, error);
    }
    if (swap == Swap::kFileLink) {
      fs::create_symlink(outside_ / "victim", at, error);
    } else if (swap == Swap::kHardLink) {
      fs::create_hard_link(outside_ / "victim", at, error);
    } else {
      (void)::mkfifo(at.c_str(), 0600);
    }
  }

  fs::path outside_;
  int swaps_ = 0;
};

TEST_F(XdbStoreDoorEngine, NoRunNamesAStoreEntryByItsPath) {
  for (const char* state : {"sound", "journaled"}) {
    for (const StoreRun& run : Runs()) {
      SCOPED_TRACE(run.name + " on the " + state + " store");
      Restore(state);
      std::vector<std::string> byText;
      int byDescriptor = 0;
      {
        StoreCalls calls(Card(), [&](const char* call, bool text, const std::string& entry) {
          if (text) {
            byText.push_back(std::string(call) + " " + entry);
          } else {
            ++byDescriptor;
          }
        });
        run.run();
      }
      StopRuntime();
      EXPECT_EQ(byText, std::vector<std::string>{});
      EXPECT_GT(byDescriptor, 0) << "the run reached the store";
    }
  }
  // A new store, made where there was none.
  fs::remove_all(Card() / kEngineDatabase);
  std::vector<std::string> byText;
  {
    StoreCalls calls(Card(), [&](const char* call, bool text, const std::string& entry) {
      if (text) byText.push_back(std::string(call) + " " + entry);
    });
    EXPECT_EQ(Tool({"init", DatabaseFolder()}).code, K2xdbTool::kDone);
  }
  EXPECT_EQ(byText, std::vector<std::string>{}) << "k2xdb init";
}

TEST_F(XdbStoreDoorEngine, AStoreEntrySwappedAtAnyCallLeadsNothingOffTheCard) {
  int swapped = 0;
  for (const char* state : {"sound", "journaled"}) {
    for (const StoreRun& run : Runs()) {
      Restore(state);
      auto before = StateOf(outside_);
      const std::vector<std::string> clean = StoreCallsOf(run);
      ASSERT_FALSE(clean.empty()) << run.name;
      for (size_t at = 0; at < clean.size(); ++at) {
        const std::string& entry = clean[at];
        const bool folder = entry.find('/') == std::string::npos;
        for (Swap swap : {Swap::kFolderLink, Swap::kFileLink, Swap::kHardLink, Swap::kPipe}) {
          if (folder && swap != Swap::kFolderLink) {
            continue;
          }
          SCOPED_TRACE(run.name + " on the " + state + " store, " + entry + " at its call " +
                       std::to_string(at) + ": " + SwapName(swap));
          // The outside stays as it is unless a run changed it.
          RestoreCard(state);
          size_t seen = 0;
          bool done = false;
          {
            StoreCalls calls(Card(), [&](const char*, bool, const std::string& named) {
              if (done || seen++ != at) {
                return;
              }
              done = true;
              SwapEntry(named, swap);
            });
            calls.SkipSyncs();
            run.run();
          }
          StopRuntime();
          swapped += done ? 1 : 0;
          const auto after = StateOf(outside_);
          EXPECT_EQ(after, before);
          if (after != before) {
            Restore(state);
            before = StateOf(outside_);
          }
        }
      }
    }
  }
  EXPECT_GT(swapped, 0);
  std::printf("%d runs swapped an entry of the store\n", swapped);
}

// Both store folders swapped for links to outside copies at each call of
// the export's commit from its step to the exchange on (the exchange's own
// call included): the commit does not succeed, names the entry, and the
// outside stays.
TEST_F(XdbStoreDoorEngine, FoldersSwappedForLinksBeforeTheExchangeAreNoCommit) {
  Restore("sound");
  const auto before = StateOf(outside_);
  const XpString picture = CardPath("DCIM/100ABCDE/DSC00003.JPG");
  // Runs the export's accessor; swap is told each call naming a store
  // folder from the exchange's step through the exchange.
  auto commit = [&](const std::function<void(const std::string& entry)>& swap) {
    bool placing = false;
    bool exchanged = false;
    XdbAccessor::XdbSetStepObserver([&placing](const char* step) {
      placing = placing || std::string(step) == XdbAccessor::kXdbStepSwapExchange;
    });
    int32_t result = -1;
    {
      StoreCalls calls(Card(), [&](const char* call, bool, const std::string& entry) {
        if (!placing || exchanged || entry.find('/') != std::string::npos) return;
        swap(entry);
        exchanged = std::string(call) == "renameat" && entry == kEngineDatabase;
      });
      calls.SkipSyncs();
      AccessorPtr accessor = OpenAccessorQuietly();
      if (accessor != nullptr) {
        AlbumPtr album(accessor->CreateAlbum(u"Race"));
        ContentPtr content(accessor->CreateContent(album.get(), picture, XpDateTime(40000.5), 0));
        result = accessor->Commit();
      }
    }
    XdbAccessor::XdbSetStepObserver({});
    StopRuntime();
    return result;
  };
  size_t calls = 0;
  ASSERT_EQ(commit([&calls](const std::string&) { ++calls; }), 0);
  ASSERT_GT(calls, 0u);
  RecordProperty("calls", std::to_string(calls));
  for (size_t at = 0; at < calls; ++at) {
    SCOPED_TRACE("swapped at call " + std::to_string(at));
    RestoreCard("sound");
    size_t seen = 0;
    const int32_t result = commit([&](const std::string&) {
      if (seen++ != at) return;
      for (const char* folder : {kEngineDatabase, kEngineWorkCopy}) {
        fs::rename(Card() / folder, Root() / "aside" / folder);
        fs::create_directory_symlink(outside_ / folder, Card() / folder);
      }
    });
    EXPECT_NE(result, 0);
    EXPECT_NE(XpSysFailureSuffix().find(kEngineDatabase), std::string::npos) << XpSysFailureSuffix();
    EXPECT_TRUE(fs::is_symlink(Card() / kEngineDatabase));
    EXPECT_EQ(StateOf(outside_), before);
  }
}

}  // namespace
