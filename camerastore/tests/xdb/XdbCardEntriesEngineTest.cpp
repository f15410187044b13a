// A card's album database as an untrusted tree: crafted entries in and
// around "DBFILES" are refused by name, through the accessor's open and
// through k2xdb alike; folders swapped for links during a commit lead
// nothing off the card; a commit interrupted between its two renames is
// completed or undone the same way by both; the log files' numbering does
// not grow with earlier logs.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camerastore/tests/xdb/XdbEngineFixture.h"
#include "camerastore/tests/xdb/XdbFdPath.h"
#include "camerastore/tests/xdb/XdbRefuseExchange.h"
#include "camerastore/xdb/XdbCardFolders.h"
#include "camerastore/xdb/XdbCommitHooks.h"
#include "camerastore/xdb/XdbException.h"
#include "camerastore/xdb/XdbLogFiles.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/ForkedChild.h"

namespace {

namespace fs = std::filesystem;
using xdbtest::AccessorPtr;
using xdbtest::AlbumPtr;
using xdbtest::kEngineBackup;
using xdbtest::kEngineDatabase;
using xdbtest::kEngineWorkCopy;

// Every entry under a folder as lstat and its bytes or link target show it.
std::map<std::string, std::string> StateOf(const fs::path& root) {
  // Maps each entry's path, relative to root, to its lstat mode, size and nanosecond mtime, plus a
  // link's target or a regular file's bytes; two equal maps mean nothing under root was added,
  // removed, retyped, resized, retouched or rewritten.
  std::map<std::string, std::string> state;
  std::error_code error;
  // The iterator does not follow folder links by default, so a link to an outside folder shows up
  // as one link entry and its target is not walked; the error_code form ends the walk on an error
  // instead of throwing.
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    struct stat info {};
    const fs::path path = it->path();
    std::string facts = "missing";
    // lstat rather than stat, so a link reports itself and not what it points at.
    if (::lstat(path.c_str(), &info) == 0) {
      facts = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
              std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
      if (S_ISLNK(info.st_mode)) {
        // The target text is included, so pointing a link elsewhere changes the snapshot.
        facts += " -> " + fs::read_symlink(path).string();
      } else if (S_ISREG(info.st_mode)) {
        // Only regular files are read; pipes and devices contribute just their stat facts, since
        // reading a pipe with no writer would block.
        facts += " " + fstest::ReadBytes(path);
      }
    }
    // Relative keys let snapshots of a restored card compare equal even though they are rebuilt.
    state[fs::relative(path, root).string()] = facts;
  }
  return state;
}

// What can stand at an entry's name instead of what belongs there.
struct Crafted {
  // Shown in SCOPED_TRACE, and matched as "a folder" to skip the one kind that is correct at
  // DBFILES itself.
  const char* kind;
  // Puts the crafted entry at entry; outside holds "victim" (a file) and
  // "folder" (a folder with a file).
  std::function<void(const fs::path& entry, const fs::path& outside)> make;
  // Part of the refusal's reason when the entry stands for a file.
  const char* why;
};

// Built once per process; each make expects its entry's name to be free, so callers remove what
// stood there first.
const std::vector<Crafted>& CraftedKinds() {
  static const std::vector<Crafted> kinds = {
      {"a link to an outside file",
       [](const fs::path& entry, const fs::path& outside) { fs::create_symlink(outside / "victim", entry); },
       "is a link"},
      {"a link to an outside folder",
       [](const fs::path& entry, const fs::path& outside) { fs::create_directory_symlink(outside / "folder", entry); },
       "is a link"},
      {"a link to /dev/zero", [](const fs::path& entry, const fs::path&) { fs::create_symlink("/dev/zero", entry); },
       "is a link"},
      {"a pipe", [](const fs::path& entry, const fs::path&) { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); },
       "is a pipe"},
      {"a device",
       [](const fs::path& entry, const fs::path&) {
         // The null device's numbers; made only where mknod is allowed.
         if (::mknod(entry.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
           // Without permission for mknod the entry becomes a pipe, which is why this kind's
           // reason is only "is a": that prefix matches the refusal for either.
           ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
         }
       },
       "is a"},
      {"a folder", [](const fs::path& entry, const fs::path&) { fs::create_directory(entry); }, "is a folder"},
      {"a hard link to an outside file",
       [](const fs::path& entry, const fs::path& outside) { fs::create_hard_link(outside / "victim", entry); },
       "has more than one link"},
  };
  return kinds;
}

// Each of these names inside DBFILES is crafted with every kind in turn, 7 names by 7 kinds giving
// 49 cases.
const char* const kStoreFiles[] = {"XDB.DAT", "XDB.FRE", "IDS.BLK", "XDB.IND", "OAI.IND", "GUID.IND", "DATA.BLK"};

// Every test starts from a database made by the tool with one album, "Trip", and a copy of it in
// "sound" that RestoreCard puts back.
class XdbCardEntriesEngine : public xdbtest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    outside_ = Dir("outside");
    // The outside files are what crafted links point at; tests compare their snapshot before and
    // after, so any write, delete or chmod through a link shows.
    fstest::WriteBytes(outside_ / "victim", "the user's own file");
    fs::create_directory(outside_ / "folder");
    fstest::WriteBytes(outside_ / "folder" / "kept", "kept");
    InitDatabase();
    ASSERT_EQ(Tool({"add-album", DatabaseFolder(), "Trip"}).code, 0);
    // Taken after the album is added, so every restored card lists album 1.
    fs::copy(Card() / kEngineDatabase, Dir("sound"), fs::copy_options::recursive);
  }

  void RestoreCard() {
    // The whole card goes, so siblings, ".moved" folders and links left by an earlier case never
    // carry over.
    fs::remove_all(Card());
    fs::create_directory(Card());
    fs::copy(Root() / "sound", Card() / kEngineDatabase, fs::copy_options::recursive);
  }

  // The factory's result, with the failure record's text.
  std::string OpenRefusal() {
    // Cleared first so the description returned below belongs to this open alone.
    XpClearSysFailure();
    XdbAccessor::IXdbAccessor* accessor = nullptr;
    const XpResult result = XdbAccessor::CreateDeviceXdbAccessor(&accessor, CardRoot());
    if (accessor != nullptr) {
      accessor->Release();
    }
    // Stopped before the next step because the tool runs a runtime of its own.
    StopRuntime();
    // "opened" on success; otherwise the failure text, which the tests search for the entry's path
    // and reason.
    return result == kXpOk ? std::string("opened") : XpDescribeSysFailure(XpLastSysFailure());
  }

  // k2xdb runs the runtime of its own.
  static void StopRuntime() {
    // Stops only a runtime that was started, so calling it after an open that never started one
    // does nothing.
    if (FskMainStartCount() > 0) {
      XdbRuntimeStop();
    }
  }

  fs::path outside_;
};

TEST_F(XdbCardEntriesEngine, EveryCraftedEntryInTheStoreIsRefusedByNameThroughTheAccessorAndTheTool) {
  std::vector<std::string> names(std::begin(kStoreFiles), std::end(kStoreFiles));
  for (const std::string& name : names) {
    for (const Crafted& kind : CraftedKinds()) {
      SCOPED_TRACE(name + ": " + kind.kind);
      RestoreCard();
      const fs::path entry = Card() / kEngineDatabase / name;
      // The real store file is removed because creating a link, pipe or hard link over an existing
      // name fails.
      fs::remove(entry);
      kind.make(entry, outside_);
      // Snapshots taken before both the open and the tool; the refusal must neither touch the
      // outside nor repair or delete anything on the card.
      const auto outsideBefore = StateOf(outside_);
      const auto cardBefore = StateOf(Card());
      const std::string refusal = OpenRefusal();
      EXPECT_NE(refusal.find(entry.string()), std::string::npos) << refusal;
      EXPECT_NE(refusal.find(kind.why), std::string::npos) << refusal;
      const xdbtest::ToolRun listed = Tool({"list", DatabaseFolder()});
      EXPECT_EQ(listed.code, K2xdbTool::kFailed);
      // The tool reports as "path: reason", so the reason must follow the full entry path.
      EXPECT_NE(listed.err.find(entry.string() + ": " + kind.why), std::string::npos) << listed.err;
      EXPECT_EQ(StateOf(outside_), outsideBefore);
      EXPECT_EQ(StateOf(Card()), cardBefore);
    }
  }
}

TEST_F(XdbCardEntriesEngine, TheDatabaseFolderItselfIsRefusedByNameAndStrayCopiesGoAsTheEntriesTheyAre) {
  for (const Crafted& kind : CraftedKinds()) {
    // Skipped because a real folder at DBFILES is the sound case.
    if (std::string(kind.kind) == "a folder") {
      continue;  // a real folder is what belongs there
    }
    SCOPED_TRACE(std::string("DBFILES: ") + kind.kind);
    RestoreCard();
    const fs::path database = Card() / kEngineDatabase;
    // The whole database folder goes before its name is crafted.
    fs::remove_all(database);
    kind.make(database, outside_);
    const auto outsideBefore = StateOf(outside_);
    const std::string refusal = OpenRefusal();
    EXPECT_NE(refusal.find(database.string()), std::string::npos) << refusal;
    const xdbtest::ToolRun listed = Tool({"list", DatabaseFolder()});
    EXPECT_EQ(listed.code, K2xdbTool::kFailed);
    // Only the common "is a" is checked for the tool, since the reason depends on the kind.
    EXPECT_NE(listed.err.find(database.string() + ": is a"), std::string::npos) << listed.err;
    EXPECT_EQ(StateOf(outside_), outsideBefore);
  }
  // A stray entry at a sibling name does not stop an open: both the accessor and the tool go on,
  // and the entry itself is gone afterwards (symlink_status checks the link, not its target) while
  // the outside is unchanged.
  for (const char* sibling : {kEngineWorkCopy, kEngineBackup}) {
    for (const Crafted& kind : CraftedKinds()) {
      SCOPED_TRACE(std::string(sibling) + ": " + kind.kind);
      RestoreCard();
      kind.make(Card() / sibling, outside_);
      const auto outsideBefore = StateOf(outside_);
      EXPECT_EQ(OpenRefusal(), "opened");
      EXPECT_FALSE(fs::exists(fs::symlink_status(Card() / sibling)));
      EXPECT_EQ(StateOf(outside_), outsideBefore);
      // Restored and crafted again so the tool meets the stray entry, not what the accessor left.
      RestoreCard();
      kind.make(Card() / sibling, outside_);
      const xdbtest::ToolRun listed = Tool({"list", DatabaseFolder()});
      EXPECT_EQ(listed.code, K2xdbTool::kDone) << listed.err;
      // The listing starting with album 1 shows the real database was read.
      EXPECT_EQ(listed.out.rfind("album 1 ", 0), 0u) << listed.out;
      EXPECT_FALSE(fs::exists(fs::symlink_status(Card() / sibling)));
      EXPECT_EQ(StateOf(outside_), outsideBefore);
    }
  }
}

// At the first call that names target (relative to a folder descriptor),
// moves the real entry aside and puts a link to outside in its place.
class SwapForLinkAtFirstTouch : public XpSysCallsWrapper {
 public:
  // Installs itself as the current system calls around the ones current before, and reinstalls
  // those on destruction, so nested wrappers must be destroyed in reverse order of construction.
  SwapForLinkAtFirstTouch(fs::path card, std::string target, fs::path outside)
      : XpSysCallsWrapper(XpSysCalls::Current()),
        card_(std::move(card)),
        target_(std::move(target)),
        outside_(std::move(outside)) {
    previous_ = XpSysCalls::Install(this);
  }
  ~SwapForLinkAtFirstTouch() override { XpSysCalls::Install(previous_); }
  SwapForLinkAtFirstTouch(const SwapForLinkAtFirstTouch&) = delete;
  SwapForLinkAtFirstTouch& operator=(const SwapForLinkAtFirstTouch&) = delete;

  // Each name-taking call below checks for the swap before passing through, so the real call
  // already meets the link.
  int Openat(int dirFd, const char* name, int flags, mode_t mode) override {
    Touch(dirFd, name);
    return XpSysCallsWrapper::Openat(dirFd, name, flags, mode);
  }
  int Renameat(int fromDirFd, const char* from, int toDirFd, const char* to, unsigned int flags) override {
    Touch(fromDirFd, from);
    Touch(toDirFd, to);
    return XpSysCallsWrapper::Renameat(fromDirFd, from, toDirFd, to, flags);
  }
  int Unlinkat(int dirFd, const char* name, int flags) override {
    Touch(dirFd, name);
    return XpSysCallsWrapper::Unlinkat(dirFd, name, flags);
  }
  int Fstatat(int dirFd, const char* name, struct stat* out, int flags) override {
    Touch(dirFd, name);
    return XpSysCallsWrapper::Fstatat(dirFd, name, out, flags);
  }
  bool Swapped() const { return swapped_; }

 private:
  void Touch(int dirFd, const char* name) {
    // Acts only once, only for exactly the target name, and only when the descriptor is the card
    // folder itself, whose path ends in '/'.
    if (swapped_ || name == nullptr || target_ != name || xdbtest::FolderPathOf(dirFd) != card_.string() + "/") {
      return;
    }
    const fs::path entry = card_ / target_;
    struct stat info {};
    // Swaps only while the entry is a real folder; if it is missing or already something else, a
    // later touch may still swap.
    if (XpSysCalls::Posix().Lstat(entry.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return;
    }
    // Set before the swap so any call that reaches Touch again returns at the first check.
    swapped_ = true;
    // The real folder is kept on the card under ".moved" and a link to the outside folder takes
    // its name.
    fs::rename(entry, card_ / (target_ + ".moved"));
    fs::create_directory_symlink(outside_, entry);
  }

  fs::path card_;
  std::string target_;
  fs::path outside_;
  XpSysCalls* previous_ = nullptr;
  bool swapped_ = false;
};

TEST_F(XdbCardEntriesEngine, AFolderSwappedForALinkDuringTheCommitLeadsNothingOffTheCard) {
  struct Case {
    const char* target;
    // The commit's step at which the watch begins.
    const char* from;
    bool exchange;
  };
  const Case cases[] = {
      {kEngineWorkCopy, "", true},
      {kEngineWorkCopy, XdbAccessor::kXdbStepSwapSyncWorkCopy, true},
      {kEngineWorkCopy, XdbAccessor::kXdbStepSwapSyncWorkCopy, false},
      {kEngineDatabase, XdbAccessor::kXdbStepSwapSyncWorkCopy, true},
      {kEngineDatabase, XdbAccessor::kXdbStepSwapSyncWorkCopy, false},
      {kEngineBackup, XdbAccessor::kXdbStepSwapSyncWorkCopy, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " from " + (c.from[0] == '\0' ? "the first edit" : c.from) +
                 (c.exchange ? "" : ", by renames"));
    RestoreCard();
    fs::remove_all(outside_ / "folder");
    fs::create_directory(outside_ / "folder");
    // A file named like a store file sits outside, so a write or delete through the link would
    // change the snapshot.
    fstest::WriteBytes(outside_ / "folder" / "XDB.DAT", "the user's file named as the store's");
    fstest::WriteBytes(outside_ / "folder" / "kept", "kept");
    const auto before = StateOf(outside_);
    {
      // Declared before swap, so swap's wrapper is destroyed first and the installs unwind in
      // reverse order.
      std::optional<xdbtest::RefuseExchange> refuse;
      if (!c.exchange) {
        refuse.emplace();
      }
      std::unique_ptr<SwapForLinkAtFirstTouch> swap;
      auto arm = [&] { swap = std::make_unique<SwapForLinkAtFirstTouch>(Card(), c.target, outside_ / "folder"); };
      if (c.from[0] == '\0') {
        arm();
      } else {
        // The armed flag lives in the mutable lambda, so a step reported again does not arm a
        // second swap.
        XdbAccessor::XdbSetStepObserver([&, armed = false](const char* step) mutable {
          if (!armed && std::string(step) == c.from) {
            armed = true;
            arm();
          }
        });
      }
      AccessorPtr accessor = OpenAccessor();
      ASSERT_NE(accessor, nullptr);
      // The edit or the commit may fail on what the race put there.
      try {
        AlbumPtr album(accessor->CreateAlbum(u"Race"));
        (void)accessor->Commit();
      } catch (const XdbAccessor::XdbException&) {
      }
      // The accessor is released and the observer cleared while the wrappers are still installed,
      // before the scope below removes them.
      accessor.reset();
      XdbAccessor::XdbSetStepObserver({});
      ASSERT_NE(swap, nullptr);
      EXPECT_TRUE(swap->Swapped() || std::string(c.target) == kEngineBackup);
    }
    StopRuntime();
    // Checked after the runtime stops, so no later write can slip in after the comparison.
    EXPECT_EQ(StateOf(outside_), before);
  }
}

TEST_F(XdbCardEntriesEngine, ACommitStoppedBetweenItsRenamesIsSeenAndCompletedByTheToolAsByTheAccessor) {
  enum class Then { kList, kCheck, kInit, kMkdirThenList, kAccessor };
  struct Case {
    const char* name;
    Then then;
  };
  const Case cases[] = {
      {"list", Then::kList},
      {"check", Then::kCheck},
      {"init", Then::kInit},
      {"mkdir DBFILES, then list", Then::kMkdirThenList},
      {"the accessor", Then::kAccessor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreCard();
    // An export stopped between "DBFILES" -> "DBFILES.bak" and
    // "DBFILES.tmp" -> "DBFILES", on a card without RENAME_EXCHANGE.
    testsupport::ForkedChild child;
    // The child refuses exchange, so the commit uses two renames, then signals at the second and
    // waits; the parent never sends go and kills it there.
    ASSERT_TRUE(child.Start([this](testsupport::ChildChannel& channel) {
      xdbtest::RefuseExchange refuse;
      XdbAccessor::XdbSetStepObserver([&](const char* step) {
        if (std::string(step) == XdbAccessor::kXdbStepSwapWorkCopyToDatabase) {
          channel.SignalReady();
          channel.WaitForGo();
        }
      });
      AccessorPtr accessor = OpenAccessor();
      AlbumPtr album(accessor != nullptr ? accessor->CreateAlbum(u"Interrupted") : nullptr);
      // The commit's result, or 1 when no accessor opened, is what the child returns.
      return accessor != nullptr ? accessor->Commit() : 1;
    }));
    ASSERT_TRUE(child.WaitReady());
    child.Kill();
    child.Wait();
    // Killed between its renames, the commit leaves only the backup and the work copy, with no
    // DBFILES.
    ASSERT_EQ(Folders(), (std::vector<std::string>{kEngineBackup, kEngineWorkCopy}));
    // Only the old album appears, so recovery brings back the backup and never shows the
    // interrupted "Interrupted" album.
    const std::string listOfOld = "album 1 date=1970-01-01 00:00:00 preference=3 title=\"Trip\"\n";
    switch (c.then) {
      case Then::kList: {
        const xdbtest::ToolRun run = Tool({"list", DatabaseFolder()});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out, listOfOld);
        break;
      }
      case Then::kCheck:
        EXPECT_EQ(CheckDatabase(), "ok\n");
        break;
      case Then::kInit: {
        const xdbtest::ToolRun run = Tool({"init", DatabaseFolder()});
        // init is refused with a message naming the backup and the way back, and the folders stay
        // as the kill left them.
        EXPECT_EQ(run.code, K2xdbTool::kRefused);
        EXPECT_EQ(run.err, "k2xdb: " + DatabaseFolder() + ": a commit was interrupted and " + DatabaseFolder() +
                               ".bak holds the album database; k2xdb list " + DatabaseFolder() +
                               " puts it back\n");
        EXPECT_EQ(Folders(), (std::vector<std::string>{kEngineBackup, kEngineWorkCopy}));
        EXPECT_EQ(Tool({"list", DatabaseFolder()}).out, listOfOld);
        break;
      }
      case Then::kMkdirThenList: {
        // An empty DBFILES made by hand still leaves init refused, and list still recovers the old
        // database in its place.
        fs::create_directory(Card() / kEngineDatabase);
        EXPECT_EQ(Tool({"init", DatabaseFolder()}).code, K2xdbTool::kRefused);
        EXPECT_EQ(Tool({"list", DatabaseFolder()}).out, listOfOld);
        break;
      }
      case Then::kAccessor: {
        AccessorPtr accessor = OpenAccessor();
        ASSERT_NE(accessor, nullptr);
        std::unique_ptr<XdbAccessor::IAlbumList> albums(accessor->GetAllAlbums());
        ASSERT_NE(albums, nullptr);
        // The accessor recovers the same one album the tool shows.
        EXPECT_EQ(albums->GetCount(), 1);
        accessor.reset();
        StopRuntime();
        break;
      }
    }
    // Every path ends with DBFILES as the only database folder.
    EXPECT_EQ(Folders(), std::vector<std::string>{kEngineDatabase});
  }
}

// Counts the calls that name a log file.
class LogProbes : public XpSysCallsWrapper {
 public:
  LogProbes() : XpSysCallsWrapper(XpSysCalls::Current()) { previous_ = XpSysCalls::Install(this); }
  ~LogProbes() override { XpSysCalls::Install(previous_); }
  LogProbes(const LogProbes&) = delete;
  LogProbes& operator=(const LogProbes&) = delete;

  int Open(const char* path, int flags, mode_t mode) override {
    Count(path);
    return XpSysCallsWrapper::Open(path, flags, mode);
  }
  int Lstat(const char* path, struct stat* out) override {
    Count(path);
    return XpSysCallsWrapper::Lstat(path, out);
  }
  int Stat(const char* path, struct stat* out) override {
    Count(path);
    return XpSysCallsWrapper::Stat(path, out);
  }
  // Returns the count so far and resets it to zero, so each check counts only the calls since the
  // last Take.
  int Take() { return std::exchange(calls_, 0); }

 private:
  void Count(const char* path) {
    // Counts only paths containing this text; calls on any other path are passed through
    // uncounted.
    if (std::strstr(path, "_TempK2TLV_") != nullptr) {
      ++calls_;
    }
  }
  XpSysCalls* previous_ = nullptr;
  int calls_ = 0;
};

TEST_F(XdbCardEntriesEngine, ALogLineDoesNotProbeTheLogsOfEarlierRuns) {
  // A logs folder of the test's own, named through TMPDIR, so the earlier logs below are the only
  // ones the writer can find.
  const fs::path temp = Root() / "logs";
  fs::create_directories(temp);
  SetEnv("TMPDIR", temp.string());
  constexpr int kEarlier = 3000;
  // Files numbered 0 through 2999 exist, so the first free number is 3000.
  for (int number = 0; number < kEarlier; ++number) {
    fstest::WriteBytes(temp / XdbAccessor::XdbLogFiles::NameOf(static_cast<uint32_t>(number)), "earlier");
  }
  // A bound that the 5-digit numbers' doubling and halving stays within,
  // far below one probe per earlier log.
  constexpr int kLargestSearch = 2 * 17 + 2;
  LogProbes probes;
  XdbAccessor::XdbWriteLogLine("[test] first\n");
  EXPECT_LE(probes.Take(), kLargestSearch);
  // The first line lands at the first free number, 3000.
  EXPECT_TRUE(fs::exists(temp / XdbAccessor::XdbLogFiles::NameOf(kEarlier)));
  // The next line of the run goes on from there.
  XdbAccessor::XdbWriteLogLine("[test] second\n");
  // The second line costs at most 2 probes and goes to 3001 without a new search.
  EXPECT_LE(probes.Take(), 2);
  EXPECT_EQ(fstest::ReadBytes(temp / XdbAccessor::XdbLogFiles::NameOf(kEarlier + 1)).find("[test] second\n") !=
                std::string::npos,
            true);
  // A folder emptied since starts again at 00000, as the first free number.
  for (const auto& entry : fs::directory_iterator(temp)) {
    // Every earlier log is removed before the third line is written.
    fs::remove(entry.path());
  }
  XdbAccessor::XdbWriteLogLine("[test] third\n");
  EXPECT_TRUE(fs::exists(temp / XdbAccessor::XdbLogFiles::NameOf(0)));
  // After the emptying, the third line's file at number 0 is the folder's only entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp), fs::directory_iterator()), 1);
}

}  // namespace
