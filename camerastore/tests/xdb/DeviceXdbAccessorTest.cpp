/*
 * Tests for the device database accessor's commit on a card. An edit makes a work copy DBFILES.tmp
 * of the database folder DBFILES. Commit flushes and closes the database machine, waits once for
 * the card's file system, then swaps the copy in: by one exchange, or, when the exchange is
 * refused, by renaming DBFILES to DBFILES.bak and the copy to DBFILES. The card's root is synced
 * after each step before the database is reopened. The fixture scripts the machine's answers and
 * logs its calls and records pauses in sleeps_. The tests inject system-call faults through
 * faults_, refuse exchanges with RefuseExchange and read the calls through SeamLog. Each case
 * checks Commit's result, the failure record, the folders left, the marker that tells old from
 * new, and what the next open keeps.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "camerastore/tests/xdb/XdbAccessorFixture.h"
#include "camerastore/tests/xdb/XdbRefuseExchange.h"
#include "camerastore/xdb/DeviceXdbAccessor.h"
#include "camerastore/xdb/XdbLeftovers.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/BindMount.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/TmpfsMount.h"
#include "platform/tests/fs/FileOpsTestSupport.h"

namespace {

using xdbtest::kBackup;
using xdbtest::kDatabase;
using xdbtest::kWorkCopy;
using xdbtest::Owned;
using xdbtest::ScriptedAnswer;
using xdbtest::ScriptedValue;
using testsupport::Fault;
using testsupport::SysCall;

class DeviceXdbAccessor : public xdbtest::AccessorTest {
 protected:
  // The folder, the machine's methods of opening, closing and flushing
  // since the mark.
  std::vector<std::string> Lifecycle() const {
    // Only these methods make up the open/flush/close cycle; edits such as createAlbum are
    // dropped, and the logged order is kept.
    static const std::set<std::string> kept = {"flush", "deleteIndex", "close", "new Master", "open", "createIndex"};
    std::vector<std::string> methods;
    for (const fsktest::ScriptedCall& call : LoggedCalls()) {
      if (kept.count(call.method) != 0) {
        methods.push_back(call.method);
      }
    }
    return methods;
  }

  // An accessor on a card whose database is "old", with one edit made in
  // the work copy, which is marked "new".
  Owned<XdbAccessor::IXdbAccessor> EditedAccessor() {
    // The database's marker is "old"; the work copy made by the edit is later marked "new", so
    // each check can tell which one DBFILES holds.
    MakeDatabase(kDatabase, "old");
    Owned<XdbAccessor::IXdbAccessor> accessor = OpenAccessor();
    // One open is answered for the work copy the edit opens, and createAlbum answers 5 so the edit
    // succeeds.
    AnswerOpens(1);
    scripted_->Answer("Master.createAlbum", ScriptedAnswer::Return(ScriptedValue::Integer(5)));
    Owned<XdbAccessor::IAlbumInfo> album(accessor->CreateAlbum(u"Trip"));
    EXPECT_NE(album, nullptr);
    fstest::WriteBytes(Card() / kWorkCopy / "marker", "new");
    // Mark comes after the setup, so the calls checked later start from here.
    Mark();
    return accessor;
  }

  // The card's path of a folder or file; "" is the card's root folder.
  std::string OnCard(const std::string& relative) const {
    // An empty path stands for the card's root folder itself, as the fault rules with "" need.
    return relative.empty() ? Card().string() : (Card() / relative).string();
  }

  // The seam's entries that swap folders or sync the card's root, with the
  // card's root written as "<root>/".
  std::vector<std::string> SwapEntries(const std::vector<std::string>& entries) const {
    const std::string root = fstest::ToUtf8(CardRoot());
    std::vector<std::string> kept;
    for (std::string entry : entries) {
      // syncfs calls and fsyncs of anything but the root are dropped; only the root's fsyncs mark
      // the swap's steps.
      const bool wait = entry.rfind("fsync ", 0) == 0 || entry.rfind("syncfs ", 0) == 0;
      if (wait && entry != "fsync " + root) {
        continue;
      }
      // Every occurrence of the root is replaced. With root "/v/card/", "rename /v/card/DBFILES
      // /v/card/DBFILES.bak" becomes "rename <root>/DBFILES <root>/DBFILES.bak".
      for (size_t at = entry.find(root); at != std::string::npos; at = entry.find(root)) {
        entry.replace(at, root.size(), "<root>/");
      }
      kept.push_back(entry);
    }
    return kept;
  }

  // The marker of the database that the factory opens next.
  std::string MarkerAtNextOpen() {
    // A fresh accessor is opened and is expected to leave only DBFILES, so any leftover copy or
    // backup is removed at the open.
    Owned<XdbAccessor::IXdbAccessor> accessor = OpenAccessor();
    EXPECT_NE(accessor, nullptr);
    EXPECT_EQ(Folders(), std::vector<std::string>{kDatabase});
    return Marker(kDatabase);
  }

  // The folder of the last open the machine was asked for.
  std::string LastOpened() const {
    std::string folder;
    for (const fsktest::ScriptedCall& call : LoggedCalls()) {
      // Later opens overwrite earlier ones, so the folder of the final open is returned.
      if (call.method == "open" && !call.arguments.empty()) {
        folder = call.arguments[0].text;
      }
    }
    return folder;
  }

  // Faults added here stay in force across calls until Clear, including through the accessor's
  // release.
  testsupport::FaultInjection faults_;
};

// The fsyncs that a commit makes before the first one after its swap: none,
// the work copy waits once with the card's file system (syncfs).
constexpr int kSyncsBeforeTheSwap = 0;

TEST_F(DeviceXdbAccessor, CommitWithoutAnEditReopensTheDatabase) {
  MakeDatabase(kDatabase, "old");
  Owned<XdbAccessor::IXdbAccessor> accessor = OpenAccessor();
  AnswerOpens(1);
  EXPECT_EQ(accessor->Commit(), 0);
  // Even without edits, Commit runs the full cycle: flush, drop the index, close, make a new
  // machine, open and rebuild the index.
  const std::vector<std::string> expected = {"flush", "deleteIndex", "close", "new Master", "open", "createIndex"};
  EXPECT_EQ(Lifecycle(), expected);
  EXPECT_EQ(Folders(), std::vector<std::string>{kDatabase});
  // With no work copy nothing is swapped, and the marker stays "old".
  EXPECT_EQ(Marker(kDatabase), "old");
}

TEST_F(DeviceXdbAccessor, CommitSyncsTheWorkCopyThenSwapsInOneStepOrByTwoRenames) {
  struct Case {
    const char* name;
    // The errno that answers an exchange; 0: the file system makes it.
    int refusal;
    std::vector<std::string> swap;
  };
  const Case cases[] = {
      // The old copy, now the work copy's name, goes without a wait: the
      // factory removes a leftover.
      {"exchange", 0, {"exchange <root>/DBFILES.tmp <root>/DBFILES", "fsync <root>/"}},
      {"no exchange (EINVAL)",
       EINVAL,
       {"exchange <root>/DBFILES.tmp <root>/DBFILES failed", "rename <root>/DBFILES <root>/DBFILES.bak",
        "fsync <root>/", "rename <root>/DBFILES.tmp <root>/DBFILES", "fsync <root>/"}},
      {"no exchange (ENOSYS)",
       ENOSYS,
       {"exchange <root>/DBFILES.tmp <root>/DBFILES failed", "rename <root>/DBFILES <root>/DBFILES.bak",
        "fsync <root>/", "rename <root>/DBFILES.tmp <root>/DBFILES", "fsync <root>/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Card());
    Owned<XdbAccessor::IXdbAccessor> accessor = EditedAccessor();
    AnswerOpens(1);
    // The refusal is armed only in the cases that name an errno, and ends with the iteration.
    std::optional<xdbtest::RefuseExchange> refuse;
    if (c.refusal != 0) {
      refuse.emplace(c.refusal);
    }
    // The seam log starts here, so its entries are the commit's own calls.
    xdbtest::SeamLog seam;
    EXPECT_EQ(accessor->Commit(), 0);
    // A refused exchange is a path to choose, not a failure, so the record stays empty.
    EXPECT_TRUE(XpLastSysFailure().Empty()) << XpDescribeSysFailure(XpLastSysFailure());
    EXPECT_EQ(Folders(), std::vector<std::string>{kDatabase});
    EXPECT_EQ(Marker(kDatabase), "new");
    EXPECT_EQ(LastOpened(), fstest::ToUtf8(FolderPath(kDatabase)));
    const std::vector<std::string>& entries = seam.Entries();
    EXPECT_EQ(SwapEntries(entries), c.swap);
    // One wait for the card's file system puts every file of the work copy,
    // which the store never opened, and the work copy itself on the medium
    // before the first rename; nothing else waits before it.
    const auto swapStart = std::find_if(entries.begin(), entries.end(), [](const std::string& e) {
      return e.rfind("exchange ", 0) == 0 || e.rfind("rename ", 0) == 0;
    });
    const std::vector<std::string> before(entries.begin(), swapStart);
    // The only wait before the swap is syncfs on the work copy's folder.
    EXPECT_EQ(before, std::vector<std::string>{"syncfs " + fstest::ToUtf8(FolderPath(kWorkCopy))});
    const size_t rootSyncs = static_cast<size_t>(std::count(c.swap.begin(), c.swap.end(), "fsync <root>/"));
    // Waits are the one syncfs plus each root fsync: 1 + 1 = 2 for the exchange, 1 + 2 = 3 for the
    // two renames.
    EXPECT_EQ(seam.Waits(), 1 + rootSyncs);
    EXPECT_TRUE(sleeps_.empty());
  }
}

TEST_F(DeviceXdbAccessor, ABackupThatCannotGoStopsOnlyTheSwapByRenames) {
  struct Case {
    const char* name;
    int refusal;
    bool committed;
  };
  // The exchange does not need the backup's name: a leftover that stays
  // is the factory's to remove.
  const Case cases[] = {{"exchange", 0, true}, {"no exchange", EINVAL, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Card());
    std::filesystem::remove_all(Dir("tmp"));
    Dir("tmp");
    sleeps_.clear();
    Owned<XdbAccessor::IXdbAccessor> accessor = EditedAccessor();
    MakeDatabase(kBackup, "older");
    AnswerOpens(1);
    std::optional<xdbtest::RefuseExchange> refuse;
    if (c.refusal != 0) {
      refuse.emplace(c.refusal);
    }
    const std::string backup = (Card() / kBackup).string();
    // Both unlink and rmdir of the backup answer EBUSY on every try, so the backup can never be
    // removed.
    faults_.Add(Fault(SysCall::kUnlink, backup).Errno(EBUSY));
    faults_.Add(Fault(SysCall::kRmdir, backup).Errno(EBUSY));
    const int32_t result = accessor->Commit();
    // The exchange never needs the name DBFILES.bak, so it commits. The renames need that name
    // free for DBFILES, so they fail.
    EXPECT_EQ(result == 0, c.committed) << result;
    // The removal is tried ten times with a pause of 1000 between tries in both cases.
    EXPECT_EQ(sleeps_, std::vector<uint32_t>(10, 1000));
    const std::map<std::string, std::string> logs = LogFiles();
    ASSERT_EQ(logs.size(), 10u);
    int32_t number = 0;
    for (const auto& [name, text] : logs) {
      char expectedName[32];
      // One log file per try, numbered from _TempK2TLV_00000.log upward, each holding one line
      // that ends with the backup's path and kXpErrAccessDenied.
      std::snprintf(expectedName, sizeof expectedName, "_TempK2TLV_%05d.log", number++);
      EXPECT_EQ(name, expectedName);
      const std::string tail = "][renameFolders][remove] " + fstest::ToUtf8(FolderPath(kBackup)) + ". [" +
                               std::to_string(static_cast<int32_t>(kXpErrAccessDenied)) + "]\n";
      ASSERT_GE(text.size(), tail.size()) << text;
      EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
      EXPECT_EQ(text.front(), '[') << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
    EXPECT_EQ(Marker(kDatabase), c.committed ? "new" : "old");
    // The stuck backup stays beside DBFILES either way.
    EXPECT_EQ(Folders(), (std::vector<std::string>{kDatabase, kBackup}));
    // With the faults gone, the next open removes the backup and keeps whichever database the
    // commit left.
    faults_.Clear();
    accessor.reset();
    EXPECT_EQ(MarkerAtNextOpen(), c.committed ? "new" : "old");
  }
}

// A backup that holds a mount point is refused for what it holds, not
// busy for a moment: the removal is not tried again, no pause and no log
// line, and the mounted file stays as it was.
TEST_F(DeviceXdbAccessor, ABackupHoldingAMountPointIsNotTriedAgain) {
  const std::filesystem::path other = Dir("other");
  testsupport::TmpfsMount tmpfs(other);
  // The test needs mounts and skips with the helper's reason where they cannot be made.
  if (!tmpfs.Mounted()) GTEST_SKIP() << tmpfs.Reason();
  fstest::WriteBytes(other / "file", "outside bytes");
  struct Case {
    const char* name;
    int refusal;
    bool committed;
  };
  const Case cases[] = {{"exchange", 0, true}, {"no exchange", EINVAL, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Card());
    std::filesystem::remove_all(Dir("tmp"));
    Dir("tmp");
    sleeps_.clear();
    Owned<XdbAccessor::IXdbAccessor> accessor = EditedAccessor();
    MakeDatabase(kBackup, "older");
    fstest::WriteBytes(Card() / kBackup / "bound", "");
    // A file is bind-mounted inside the backup, so the backup holds a mount point on another
    // device.
    testsupport::BindMount bound(other / "file", Card() / kBackup / "bound");
    if (!bound.Mounted()) GTEST_SKIP() << bound.Reason();
    AnswerOpens(1);
    std::optional<xdbtest::RefuseExchange> refuse;
    if (c.refusal != 0) {
      refuse.emplace(c.refusal);
    }
    (void)XdbAccessor::XdbLeftovers::Take();
    const int32_t result = accessor->Commit();
    EXPECT_EQ(result == 0, c.committed) << result;
    // A committed swap leaves the backup as a leftover to tell; a failed
    // one is told by its failure.
    const std::vector<XdbAccessor::XdbLeftover> leftovers = XdbAccessor::XdbLeftovers::Take();
    // Only the committed exchange reports the backup as a leftover. The failed renames report
    // through their own failure instead.
    ASSERT_EQ(leftovers.size(), c.committed ? 1u : 0u);
    if (c.committed) {
      EXPECT_EQ(leftovers[0].path, (Card() / kBackup).string());
      EXPECT_EQ(XpDescribeSysFailure(leftovers[0].cause),
                "unlink " + (Card() / kBackup / "bound").string() + ": is a mount point (on another device)");
    }
    // A mount point is not busy for a moment, so the removal is not tried again and nothing is
    // paused or logged.
    EXPECT_TRUE(sleeps_.empty()) << sleeps_.size() << " pauses";
    EXPECT_TRUE(LogFiles().empty());
    EXPECT_EQ(Marker(kDatabase), c.committed ? "new" : "old");
    // The mounted file's bytes are unchanged, so nothing was removed through the mount.
    EXPECT_EQ(fstest::ReadBytes(other / "file"), "outside bytes");
    refuse.reset();
    accessor.reset();
  }
}

// A leftover beside the database that holds a mount point stays at the
// open, noted by name and cause for the run to tell, and the open goes on;
// what is mounted in it stays as it was.
TEST_F(DeviceXdbAccessor, ALeftoverHoldingAMountPointIsNotedAtTheOpen) {
  const std::filesystem::path other = Dir("other");
  testsupport::TmpfsMount tmpfs(other);
  if (!tmpfs.Mounted()) GTEST_SKIP() << tmpfs.Reason();
  fstest::WriteBytes(other / "file", "outside bytes");
  // The same check runs once with a stuck backup and once with a stuck work copy beside the
  // database.
  for (const char* leftover : {kBackup, kWorkCopy}) {
    SCOPED_TRACE(leftover);
    std::filesystem::remove_all(Card());
    MakeDatabase(kDatabase, "old");
    MakeDatabase(leftover, "older");
    fstest::WriteBytes(Card() / leftover / "bound", "");
    testsupport::BindMount bound(other / "file", Card() / leftover / "bound");
    if (!bound.Mounted()) GTEST_SKIP() << bound.Reason();
    (void)XdbAccessor::XdbLeftovers::Take();
    Owned<XdbAccessor::IXdbAccessor> accessor = OpenAccessor();
    EXPECT_NE(accessor, nullptr);
    // The open still succeeds, and the one leftover is noted with its path and the unlink that hit
    // the mount point.
    const std::vector<XdbAccessor::XdbLeftover> leftovers = XdbAccessor::XdbLeftovers::Take();
    ASSERT_EQ(leftovers.size(), 1u);
    EXPECT_EQ(leftovers[0].path, (Card() / leftover).string());
    EXPECT_EQ(XpDescribeSysFailure(leftovers[0].cause),
              "unlink " + (Card() / leftover / "bound").string() + ": is a mount point (on another device)");
    EXPECT_EQ(Marker(kDatabase), "old");
    EXPECT_EQ(fstest::ReadBytes(other / "file"), "outside bytes");
    accessor.reset();
  }
}

// A look at the database's folders that fails during the commit (EIO for
// good) is not taken for a missing folder: nothing is renamed, restored or
// removed on it, no step is tried again, the commit fails told by the
// look, and the next open keeps the old database.
TEST_F(DeviceXdbAccessor, ACommitsLookThatFailsMovesNothingAndIsTold) {
  struct Case {
    const char* name;
    const char* folder;
    int refusal;
  };
  const Case cases[] = {{"the database's, by exchange", kDatabase, 0},
                        {"the database's, by renames", kDatabase, EINVAL},
                        {"the backup's, by renames", kBackup, EINVAL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Card());
    std::filesystem::remove_all(Dir("tmp"));
    Dir("tmp");
    sleeps_.clear();
    Owned<XdbAccessor::IXdbAccessor> accessor = EditedAccessor();
    MakeDatabase(kBackup, "older");
    AnswerOpens(1);
    std::optional<xdbtest::RefuseExchange> refuse;
    if (c.refusal != 0) {
      refuse.emplace(c.refusal);
    }
    // Every lstat of the chosen folder answers EIO, which must not be read as the folder being
    // absent.
    faults_.Add(Fault(SysCall::kLstat, OnCard(c.folder)).Errno(EIO));
    XpClearSysFailure();
    EXPECT_NE(accessor->Commit(), 0);
    const XpSysFailure told = XpLastSysFailure();
    faults_.Clear();
    refuse.reset();
    EXPECT_EQ(told.error, EIO) << XpDescribeSysFailure(told);
    // The record's call starts with "stat", its errno is EIO and its path is the folder that was
    // looked at.
    EXPECT_EQ(told.call.rfind("stat", 0), 0u) << XpDescribeSysFailure(told);
    EXPECT_EQ(told.path, OnCard(c.folder)) << XpDescribeSysFailure(told);
    EXPECT_TRUE(sleeps_.empty());
    EXPECT_EQ(Marker(kDatabase), "old");
    // Neither DBFILES nor DBFILES.bak was moved or removed, and no try was repeated.
    EXPECT_EQ(Marker(kBackup), "older");
    accessor.reset();
    EXPECT_EQ(MarkerAtNextOpen(), "old");
  }
}

TEST_F(DeviceXdbAccessor, AWorkCopyThatCouldNotMoveIsRemovedAndNeverPlacedLater) {
  // The test depends on the C.UTF-8 locale and stops if it cannot be set.
  xdbtest::ScopedLocale locale("C.UTF-8");
  ASSERT_TRUE(locale.Active());
  Owned<XdbAccessor::IXdbAccessor> accessor = EditedAccessor();
  AnswerOpens(1);
  const std::string workCopy = (Card() / kWorkCopy).string();
  // Every rename of the work copy answers EACCES for ten tries, so the copy never reaches DBFILES.
  faults_.Add(Fault(SysCall::kRename, workCopy).Errno(EACCES).Times(10));
  // Commit returns kXpErrAccessDenied, and the record keeps the failed rename with its EACCES.
  EXPECT_EQ(accessor->Commit(), static_cast<int32_t>(kXpErrAccessDenied));
  EXPECT_EQ(XpLastSysFailure().call, "rename");
  EXPECT_EQ(XpLastSysFailure().error, EACCES);
  // The work copy is removed after the last failed try, and the database is reopened on the
  // untouched DBFILES.
  EXPECT_EQ(Folders(), std::vector<std::string>{kDatabase});
  EXPECT_EQ(Marker(kDatabase), "old");
  EXPECT_EQ(LastOpened(), fstest::ToUtf8(FolderPath(kDatabase)));
  EXPECT_EQ(sleeps_, std::vector<uint32_t>(10, 1000));
  const std::map<std::string, std::string> logs = LogFiles();
  ASSERT_EQ(logs.size(), 10u);
  // Each log is one timestamped line naming renameFolders, the work copy, the database and the
  // result code.
  const std::regex line("\\[\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\]\\[renameFolders\\] " +
                        fstest::ToUtf8(FolderPath(kWorkCopy)) + " to " + fstest::ToUtf8(FolderPath(kDatabase)) +
                        "\\. \\[33032\\]\n");
  for (const auto& [name, text] : logs) {
    EXPECT_TRUE(std::regex_match(text, line)) << name << ": " << text;
  }
  accessor.reset();
  EXPECT_EQ(Folders(), std::vector<std::string>{kDatabase});
  // The next open still finds the old database and no leftover work copy.
  EXPECT_EQ(MarkerAtNextOpen(), "old");
}

// One row per failure of a commit through the seam: what Commit returns,
// which call the thread's failure record names, and which database the
// card holds then and at the next open after the release. "old" means the
// edits are gone for good, "new" that they are committed, never both.
// Where the root's sync after the swap fails and the swap cannot be undone
// for sure, the outcome is unknown: both folders stay, and the next open
// keeps whichever "DBFILES" the card holds.
TEST_F(DeviceXdbAccessor, ACommitThatFailsLeavesTheOldDatabaseForGoodAndOneThatIsDurableTheNew) {
  struct Rule {
    SysCall call;
    // Below the card's folder; "" is the card's root (and everything in
    // it, so root syncs are picked by their count).
    std::string path;
    int error;
    int fromCall;
    int times;
  };
  struct Case {
    const char* name;
    int refusal;
    std::vector<Rule> rules;
    int32_t result;
    // The failure record: its call and path ("" for none).
    const char* recordCall;
    std::string recordPath;
    std::vector<std::string> folders;
    const char* marker;
  };
  // No fsync comes before the swap, so the first root fsync is call 1 of a rule and rootSync is 1.
  // The second root sync of the renames path is rootSync + 1 = 2.
  const int rootSync = kSyncsBeforeTheSwap + 1;
  const std::vector<std::string> db = {kDatabase};
  // EIO failures come back from Commit as kXpErrDeviceNotReady, and EACCES failures as
  // kXpErrAccessDenied.
  const int32_t eio = static_cast<int32_t>(kXpErrDeviceNotReady);
  const int32_t denied = static_cast<int32_t>(kXpErrAccessDenied);
  const int32_t unknown = XdbAccessor::kXdbCommitOutcomeUnknown;
  // After an exchange, the old database sits under DBFILES.tmp, which is why unsure outcomes leave
  // DBFILES beside DBFILES.tmp.
  const std::vector<std::string> dbAndWorkCopy = {kDatabase, kWorkCopy};
  // Rule fields are call, path below the card, errno, first failing call and count of failures,
  // where -1 means every call from then on. The first rename on DBFILES.tmp is the exchange and
  // the second is its undo, so failing from call 2 lets the swap happen but blocks the undo and
  // leaves "new". A single failed root sync is undone for sure and leaves "old" with only DBFILES.
  // A backup or old copy that cannot be removed after a durable swap still commits and returns 0.
  const Case cases[] = {
      {"the card's file system does not sync before the swap",
       0,
       {{SysCall::kSyncfs, "DBFILES.tmp", EIO, 1, -1}},
       eio,
       "syncfs",
       "DBFILES.tmp",
       db,
       "old"},
      {"the exchange fails",
       0,
       {{SysCall::kRename, "DBFILES.tmp", EACCES, 1, -1}},
       denied,
       "rename",
       "DBFILES.tmp",
       db,
       "old"},
      {"the root sync after the exchange fails once",
       0,
       {{SysCall::kFsync, "", EIO, rootSync, 1}},
       eio,
       "fsync",
       "",
       db,
       "old"},
      {"every root sync after the exchange fails: undone, but not for sure",
       0,
       {{SysCall::kFsync, "", EIO, rootSync, -1}},
       unknown,
       "fsync",
       "",
       dbAndWorkCopy,
       "old"},
      {"the root sync fails and the exchange cannot be undone",
       0,
       {{SysCall::kFsync, "", EIO, rootSync, 1}, {SysCall::kRename, "DBFILES.tmp", EIO, 2, -1}},
       unknown,
       "fsync",
       "",
       dbAndWorkCopy,
       "new"},
      {"the old copy cannot be removed after the exchange",
       0,
       {{SysCall::kUnlink, "DBFILES.tmp", EBUSY, 1, -1}},
       0,
       "",
       "",
       {kDatabase, kWorkCopy},
       "new"},
      {"renames: DBFILES cannot move aside", EINVAL, {{SysCall::kRename, "", EACCES, 1, -1}}, denied, "rename",
       "DBFILES", db, "old"},
      {"renames: the root sync after DBFILES -> DBFILES.bak fails",
       EINVAL,
       {{SysCall::kFsync, "", EIO, rootSync, 1}},
       eio,
       "fsync",
       "",
       db,
       "old"},
      {"renames: DBFILES.tmp -> DBFILES fails",
       EINVAL,
       {{SysCall::kRename, "DBFILES.tmp", EACCES, 1, -1}},
       denied,
       "rename",
       "DBFILES.tmp",
       db,
       "old"},
      {"renames: the root sync after DBFILES.tmp -> DBFILES fails",
       EINVAL,
       {{SysCall::kFsync, "", EIO, rootSync + 1, 1}},
       eio,
       "fsync",
       "",
       db,
       "old"},
      {"renames: every root sync after DBFILES.tmp -> DBFILES fails: moved back, but not for sure",
       EINVAL,
       {{SysCall::kFsync, "", EIO, rootSync + 1, -1}},
       unknown,
       "fsync",
       "",
       dbAndWorkCopy,
       "old"},
      {"renames: the root sync fails and DBFILES cannot move back",
       EINVAL,
       {{SysCall::kFsync, "", EIO, rootSync + 1, 1}, {SysCall::kRename, "DBFILES.tmp", EIO, 2, -1}},
       unknown,
       "fsync",
       "",
       {kDatabase, kBackup},
       "new"},
      {"renames: the backup cannot be removed",
       EINVAL,
       {{SysCall::kUnlink, "DBFILES.bak", EBUSY, 1, -1}},
       0,
       "",
       "",
       {kDatabase, kBackup},
       "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Card());
    Owned<XdbAccessor::IXdbAccessor> accessor = EditedAccessor();
    AnswerOpens(1);
    std::optional<xdbtest::RefuseExchange> refuse;
    if (c.refusal != 0) {
      refuse.emplace(c.refusal);
    }
    for (const Rule& rule : c.rules) {
      // Each rule becomes one fault on its path under the card, failing from its fromCall for its
      // count of times.
      faults_.Add(Fault(rule.call, OnCard(rule.path)).Errno(rule.error).FromCall(rule.fromCall).Times(rule.times));
    }
    EXPECT_EQ(accessor->Commit(), c.result);
    const XpSysFailure failure = XpLastSysFailure();
    // Cases that expect no record give "" as the call; the path is compared only when a record
    // exists.
    EXPECT_EQ(failure.call, c.recordCall) << XpDescribeSysFailure(failure);
    if (!failure.Empty()) {
      EXPECT_EQ(failure.path, OnCard(c.recordPath)) << XpDescribeSysFailure(failure);
    }
    EXPECT_EQ(Folders(), c.folders);
    EXPECT_EQ(Marker(kDatabase), c.marker);
    // The database is open on "DBFILES" again.
    EXPECT_EQ(LastOpened(), fstest::ToUtf8(FolderPath(kDatabase)));
    faults_.Clear();
    refuse.reset();
    accessor.reset();
    // Clearing the faults and releasing changes nothing, and the next open keeps the same
    // database, never a mix.
    EXPECT_EQ(Marker(kDatabase), c.marker);
    EXPECT_EQ(MarkerAtNextOpen(), c.marker);
  }
}

TEST_F(DeviceXdbAccessor, AfterACommittedSwapWhoseReopenFailsTheNextEditMakesANewWorkCopy) {
  Owned<XdbAccessor::IXdbAccessor> accessor = EditedAccessor();
  // The reopen after the swap fails, yet the swap itself was durable, so Commit still returns 0.
  scripted_->Answer("Master.open", ScriptedAnswer::Return(ScriptedValue::Integer(kXdbNotOpened)));
  EXPECT_EQ(accessor->Commit(), 0);
  EXPECT_EQ(Marker(kDatabase), "new");
  Mark();
  AnswerOpens(1);
  scripted_->Answer("Master.createAlbum", ScriptedAnswer::Return(ScriptedValue::Integer(6)));
  // The next edit finds no open database and makes a new work copy from the committed one, so its
  // marker reads "new".
  Owned<XdbAccessor::IAlbumInfo> album(accessor->CreateAlbum(u"Second"));
  ASSERT_NE(album, nullptr);
  EXPECT_EQ(Folders(), (std::vector<std::string>{kDatabase, kWorkCopy}));
  EXPECT_EQ(Marker(kWorkCopy), "new");
  EXPECT_EQ(LastOpened(), fstest::ToUtf8(FolderPath(kWorkCopy)));
  fstest::WriteBytes(Card() / kWorkCopy / "marker", "newer");
  AnswerOpens(1);
  EXPECT_EQ(accessor->Commit(), 0);
  EXPECT_EQ(Folders(), std::vector<std::string>{kDatabase});
  // The second commit swaps that copy in and leaves DBFILES with "newer".
  EXPECT_EQ(Marker(kDatabase), "newer");
}

TEST_F(DeviceXdbAccessor, WithoutEditsAReopenThatFailsIsTheCommitsResult) {
  MakeDatabase(kDatabase, "old");
  Owned<XdbAccessor::IXdbAccessor> accessor = OpenAccessor();
  scripted_->Answer("Master.open", ScriptedAnswer::Return(ScriptedValue::Integer(kXdbNotOpened)));
  // With no swap to report, a failed reopen is the commit's own result, kXpErrGeneric.
  EXPECT_EQ(accessor->Commit(), static_cast<int32_t>(kXpErrGeneric));
  EXPECT_EQ(Folders(), std::vector<std::string>{kDatabase});
}

TEST_F(DeviceXdbAccessor, AReleaseAfterAFailedEditRemovesTheWorkCopy) {
  Owned<XdbAccessor::IXdbAccessor> accessor = EditedAccessor();
  scripted_->Answer("Master.createAlbum", ScriptedAnswer::Throw("card full"));
  // The scripted throw fails the edit; Raised catches it and returns a non-ok result.
  EXPECT_NE(Raised([&] { Owned<XdbAccessor::IAlbumInfo> album(accessor->CreateAlbum(u"Full")); }), kXpOk);
  // A record written by the caller after the failed edit must survive the release.
  XpRecordSysFailure("write", "/elsewhere/picture.JPG", ENOSPC);
  accessor.reset();
  // The caller's own failure record is left as it was.
  EXPECT_EQ(XpLastSysFailure().path, "/elsewhere/picture.JPG");
  EXPECT_EQ(Folders(), std::vector<std::string>{kDatabase});
  EXPECT_EQ(MarkerAtNextOpen(), "old");
}

TEST_F(DeviceXdbAccessor, ACommitAfterAFailedEditStillCommitsTheEditsThatWereMade) {
  Owned<XdbAccessor::IXdbAccessor> accessor = EditedAccessor();
  scripted_->Answer("Master.createAlbum", ScriptedAnswer::Throw("card full"));
  EXPECT_NE(Raised([&] { Owned<XdbAccessor::IAlbumInfo> album(accessor->CreateAlbum(u"Full")); }), kXpOk);
  AnswerOpens(1);
  // The album created before the failed edit is still in the work copy and is committed.
  EXPECT_EQ(accessor->Commit(), 0);
  EXPECT_EQ(Marker(kDatabase), "new");
  accessor.reset();
  EXPECT_EQ(MarkerAtNextOpen(), "new");
}

TEST_F(DeviceXdbAccessor, ReleaseWithoutCommitPlacesTheWorkCopyUnflushed) {
  Owned<XdbAccessor::IXdbAccessor> accessor = EditedAccessor();
  // Releasing without a commit swaps the work copy in without flushing the machine, so no flush
  // appears in the log.
  accessor.reset();
  EXPECT_EQ(Folders(), std::vector<std::string>{kDatabase});
  EXPECT_EQ(Marker(kDatabase), "new");
  for (const fsktest::ScriptedCall& call : LoggedCalls()) {
    EXPECT_NE(call.method, "flush");
  }
}

TEST_F(DeviceXdbAccessor, ALeftoverWorkCopyWithoutEditsIsNeverSwappedIn) {
  MakeDatabase(kDatabase, "old");
  MakeDatabase(kWorkCopy, "stale");
  // The stale copy cannot be removed at the open, so it stays beside DBFILES.
  faults_.Add(Fault(SysCall::kUnlink, (Card() / kWorkCopy).string()).Errno(EBUSY));
  Owned<XdbAccessor::IXdbAccessor> accessor = OpenAccessor();
  ASSERT_NE(accessor, nullptr);
  faults_.Clear();
  AnswerOpens(1);
  EXPECT_EQ(accessor->Commit(), 0);
  // A commit without edits never takes the stale copy, and neither does the release after it.
  EXPECT_EQ(Marker(kDatabase), "old");
  accessor.reset();
  EXPECT_EQ(Marker(kDatabase), "old");
  EXPECT_EQ(Folders(), (std::vector<std::string>{kDatabase, kWorkCopy}));
}

TEST_F(DeviceXdbAccessor, AFailedFlushOrCloseRemovesTheWorkCopyForGood) {
  struct Case {
    const char* method;
    int32_t result;
  };
  const Case cases[] = {{"Master.flush", -9999}, {"Master.close", -9999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Owned<XdbAccessor::IXdbAccessor> accessor = EditedAccessor();
    // A throw from flush or from close makes Commit return -9999, with no system failure recorded.
    scripted_->Answer(c.method, ScriptedAnswer::Throw("card busy"));
    AnswerOpens(1);
    EXPECT_EQ(accessor->Commit(), c.result);
    EXPECT_TRUE(XpLastSysFailure().Empty()) << XpDescribeSysFailure(XpLastSysFailure());
    // The work copy is removed and DBFILES reopened with its old content.
    EXPECT_EQ(Folders(), std::vector<std::string>{kDatabase});
    EXPECT_EQ(Marker(kDatabase), "old");
    EXPECT_EQ(LastOpened(), fstest::ToUtf8(FolderPath(kDatabase)));
    accessor.reset();
    EXPECT_EQ(MarkerAtNextOpen(), "old");
    std::filesystem::remove_all(Card());
  }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The user's own files, outside the card.
fs::path MakeUserFiles(const fs::path& user) {
  // These files stand outside the card, so any change to them shows a link was followed.
  fstest::WriteBytes(user / "photo.jpg", "the user's picture");
  fstest::WriteBytes(user / "letters/a.txt", "a letter");
  return user;
}

// A folder of the card that holds links to the user's folder and file.
void MakeFolderWithLinks(const fs::path& folder, const fs::path& user) {
  fstest::WriteBytes(folder / "marker", "leftover");
  // One link points to the user's folder and one to the user's picture, so a recursive removal or
  // copy that follows links would reach them.
  fs::create_symlink(user, folder / "folder-link");
  fs::create_symlink(user / "photo.jpg", folder / "file-link");
}

bool Lstats(const fs::path& path) {
  // lstat does not follow links, so a link counts as present even when its target is gone.
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

TEST_F(DeviceXdbAccessor, RecoveryNeverReachesThroughALinkOfACraftedCard) {
  struct CraftedCard {
    const char* name;
    bool withDatabase;
    void (*make)(const fs::path& card, const fs::path& user);
  };
  const CraftedCard cards[] = {
      {"a DBFILES.tmp that is a link to the user's folder", true,
       [](const fs::path& card, const fs::path& user) { fs::create_symlink(user, card / kWorkCopy); }},
      {"a DBFILES.bak that is a link to the user's folder", true,
       [](const fs::path& card, const fs::path& user) { fs::create_symlink(user, card / kBackup); }},
      {"both leftovers links", true,
       [](const fs::path& card, const fs::path& user) {
         fs::create_symlink(user, card / kWorkCopy);
         fs::create_symlink(user, card / kBackup);
       }},
      {"links inside a leftover DBFILES.tmp", true,
       [](const fs::path& card, const fs::path& user) { MakeFolderWithLinks(card / kWorkCopy, user); }},
      {"links inside a leftover DBFILES.bak", true,
       [](const fs::path& card, const fs::path& user) { MakeFolderWithLinks(card / kBackup, user); }},
      // Never put in place of the database.
      {"a linked DBFILES.bak without DBFILES", false,
       [](const fs::path& card, const fs::path& user) { fs::create_symlink(user, card / kBackup); }},
      {"a linked DBFILES.tmp without DBFILES", false,
       [](const fs::path& card, const fs::path& user) { fs::create_symlink(user, card / kWorkCopy); }},
  };
  for (const CraftedCard& card : cards) {
    SCOPED_TRACE(card.name);
    const fs::path user = MakeUserFiles(Root() / "user");
    if (card.withDatabase) {
      MakeDatabase(kDatabase, "old");
    }
    card.make(Card(), user);
    // Facts of the user's tree are taken before the open and compared after it, so any change made
    // through a link shows.
    const auto before = fileopstest::TreeFacts(user);

    if (card.withDatabase) {
      Owned<XdbAccessor::IXdbAccessor> accessor = OpenAccessor();
      EXPECT_NE(accessor, nullptr);
      EXPECT_EQ(Marker(kDatabase), "old");
    } else {
      XdbAccessor::IXdbAccessor* accessor = nullptr;
      // Without DBFILES the factory fails; a leftover under another name is never put in its
      // place.
      EXPECT_NE(XdbAccessor::CreateDeviceXdbAccessor(&accessor, CardRoot()), kXpOk);
      EXPECT_EQ(accessor, nullptr);
      // No DBFILES was created from the linked leftover.
      EXPECT_FALSE(Lstats(Card() / kDatabase));
    }

    // In every card both leftover names are gone, whether they were links or folders holding
    // links.
    EXPECT_FALSE(Lstats(Card() / kWorkCopy));
    EXPECT_FALSE(Lstats(Card() / kBackup));
    // Only the link entries went: nothing was followed into the user's folder.
    EXPECT_EQ(fileopstest::TreeFacts(user), before);
    fs::remove_all(Card());
    fs::remove_all(user);
  }
}

// A work copy that cannot be made whole (the database's listing, an
// entry's facts, a file's facts once open, a read of a file or a write of
// the copy failing for good, a sticky error that the clean-up meets too)
// is never taken: the edit fails, told by the call that failed first, not
// by the clean-up's removal of the copy nor by the other end of the copy.
TEST_F(DeviceXdbAccessor, AWorkCopyThatCannotBeMadeIsToldByTheCallThatFailedFirst) {
  struct Case {
    const char* name;
    SysCall call;
    const char* folder;
    const char* expectedCall;
  };
  const Case cases[] = {{"the database's listing", SysCall::kReaddir, kDatabase, "readdir"},
                        {"an entry's facts", SysCall::kLstat, kDatabase, "stat"},
                        {"an open file's facts", SysCall::kFstat, "DBFILES/data.bin", "fstat"},
                        {"a read of a file", SysCall::kRead, "DBFILES/data.bin", "read"},
                        {"a write of the copy", SysCall::kWrite, kWorkCopy, "write"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Card());
    MakeDatabase(kDatabase, "old");
    Owned<XdbAccessor::IXdbAccessor> accessor = OpenAccessor();
    ASSERT_NE(accessor, nullptr);
    AnswerOpens(1);
    scripted_->Answer("Master.createAlbum", ScriptedAnswer::Return(ScriptedValue::Integer(5)));
    const std::string work = OnCard(kWorkCopy);
    // The chosen call fails with EIO on every try, so the copy can never be completed.
    faults_.Add(Fault(c.call, OnCard(c.folder)).Errno(EIO));
    // The medium fails the clean-up's calls as well.
    faults_.Add(Fault(SysCall::kUnlink, work).Errno(EIO));
    faults_.Add(Fault(SysCall::kRmdir, work).Errno(EIO));
    XpClearSysFailure();
    EXPECT_NE(Raised([&] { Owned<XdbAccessor::IAlbumInfo> album(accessor->CreateAlbum(u"Trip")); }), kXpOk);
    const XpSysFailure told = XpLastSysFailure();
    faults_.Clear();
    EXPECT_EQ(told.error, EIO) << XpDescribeSysFailure(told);
    // The record keeps the first failing call, not the cleanup's unlink or rmdir. Its path starts
    // with the folder, since it may name an entry inside it.
    EXPECT_EQ(told.call.rfind(c.expectedCall, 0), 0u) << XpDescribeSysFailure(told);
    EXPECT_EQ(told.path.rfind(OnCard(c.folder), 0), 0u) << XpDescribeSysFailure(told);
    accessor.reset();
    // The failed edit never replaces the database.
    EXPECT_EQ(MarkerAtNextOpen(), "old");
  }
}

TEST_F(DeviceXdbAccessor, TheWorkCopyHoldsOnlyTheDatabasesOwnFiles) {
  const fs::path user = MakeUserFiles(Root() / "user");
  MakeDatabase(kDatabase, "old");
  // The database is seeded with a link to a file, a link to a folder, a pipe and a nested folder,
  // none of which is one of its own files.
  fs::create_symlink(user / "photo.jpg", Card() / kDatabase / "IDS.BLK");
  fs::create_symlink(user, Card() / kDatabase / "photos");
  ASSERT_EQ(::mkfifo((Card() / kDatabase / "pipe").c_str(), 0600), 0);
  fstest::WriteBytes(Card() / kDatabase / "sub/inner.bin", "inner");
  const auto before = fileopstest::TreeFacts(user);

  Owned<XdbAccessor::IXdbAccessor> accessor = OpenAccessor();
  ASSERT_NE(accessor, nullptr);
  AnswerOpens(1);
  scripted_->Answer("Master.createAlbum", ScriptedAnswer::Return(ScriptedValue::Integer(5)));
  Owned<XdbAccessor::IAlbumInfo> album(accessor->CreateAlbum(u"Trip"));
  ASSERT_NE(album, nullptr);

  // Only the regular files directly inside the database are copied; links, the pipe and the nested
  // folder are left out.
  EXPECT_EQ(fileopstest::NamesIn(Card() / kWorkCopy), (std::set<std::string>{"data.bin", "marker", "more.bin"}));
  AnswerOpens(1);
  EXPECT_EQ(accessor->Commit(), 0);
  // The committed database: its own files, and no copy of a link's target.
  for (const auto& entry : fs::directory_iterator(Card() / kDatabase)) {
    if (entry.is_regular_file()) {
      // No committed file holds the bytes of the user's picture, so no link target was copied in.
      EXPECT_NE(fstest::ReadBytes(entry.path()), "the user's picture") << entry.path();
    }
  }
  EXPECT_EQ(fstest::ReadBytes(Card() / kDatabase / "data.bin"), "0123456789");
  EXPECT_EQ(fileopstest::TreeFacts(user), before);
}

namespace {

// An entry that a card may hold under the name of a database folder.
struct LeftoverKind {
  // A kind of entry, and how to make one at a given path, possibly pointing at the user's files.
  const char* name;
  void (*make)(const fs::path& entry, const fs::path& user);
};

// Leftover kinds referred to by index below: 0 is the file, 1 the pipe and 3 the folder link.
const LeftoverKind kLeftoverKinds[] = {
    {"a file", [](const fs::path& entry, const fs::path&) { fstest::WriteBytes(entry, "stray"); }},
    {"a pipe", [](const fs::path& entry, const fs::path&) { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }},
    {"a link to a file outside the card",
     [](const fs::path& entry, const fs::path& user) { fs::create_symlink(user / "photo.jpg", entry); }},
    {"a link to a folder outside the card",
     [](const fs::path& entry, const fs::path& user) { fs::create_symlink(user, entry); }},
    {"a folder holding links to outside the card",
     [](const fs::path& entry, const fs::path& user) { MakeFolderWithLinks(entry, user); }},
};

}  // namespace

TEST_F(DeviceXdbAccessor, ALeftoverOfAnyKindGoesAsTheEntryItIsAndTheExportGoesOn) {
  for (const char* folder : {kWorkCopy, kBackup}) {
    for (const LeftoverKind& kind : kLeftoverKinds) {
      SCOPED_TRACE(std::string(folder) + ": " + kind.name);
      fs::remove_all(Card());
      fs::remove_all(Root() / "user");
      sleeps_.clear();
      const fs::path user = MakeUserFiles(Root() / "user");
      MakeDatabase(kDatabase, "old");
      const fs::path leftover = Card() / folder;
      kind.make(leftover, user);
      const auto before = fileopstest::TreeFacts(user);
      // Whatever stands there is never opened: a pipe would hang. A real
      // folder is opened as a folder, without following a link, to be
      // emptied through its descriptor; nothing inside it is opened.
      const bool folder = fs::is_directory(fs::symlink_status(leftover));
      const int opens =
          faults_.Add(Fault(SysCall::kOpen, leftover.string() + (folder ? "/" : "")).Errno(ENXIO));

      Owned<XdbAccessor::IXdbAccessor> accessor = OpenAccessor();
      ASSERT_NE(accessor, nullptr);
      // Nothing was opened through the leftover, and it is gone after the open, whatever its kind.
      EXPECT_EQ(faults_.Hits(opens), 0);
      faults_.Clear();
      EXPECT_FALSE(Lstats(leftover));
      EXPECT_EQ(fileopstest::TreeFacts(user), before);

      AnswerOpens(1);
      scripted_->Answer("Master.createAlbum", ScriptedAnswer::Return(ScriptedValue::Integer(5)));
      Owned<XdbAccessor::IAlbumInfo> album;
      EXPECT_EQ(Raised([&] { album.reset(accessor->CreateAlbum(u"Trip")); }), kXpOk);
      // Without an album the rest of the case has nothing to check, so it moves on to the next
      // kind.
      if (album == nullptr) {
        ADD_FAILURE() << "no album";
        continue;
      }
      fstest::WriteBytes(Card() / kWorkCopy / "marker", "new");
      AnswerOpens(1);
      {
        // The swap by renames needs both names.
        xdbtest::RefuseExchange refuse;
        // The renames need DBFILES.bak free, and the earlier removal of a leftover backup leaves
        // it so.
        EXPECT_EQ(accessor->Commit(), 0);
      }
      EXPECT_EQ(Folders(), std::vector<std::string>{kDatabase});
      EXPECT_EQ(Marker(kDatabase), "new");
      // No try was repeated, so there were no pauses, and the user's files are unchanged.
      EXPECT_TRUE(sleeps_.empty());
      EXPECT_EQ(fileopstest::TreeFacts(user), before);
    }
  }
}

TEST_F(DeviceXdbAccessor, ALeftoverThatIsNoFolderAndCannotGoRefusesTheOpenNamingIt) {
  struct Case {
    const char* folder;
    const LeftoverKind& kind;
  };
  // Each case picks one kind: a file at the work copy, a pipe at the backup and a folder link at
  // the work copy.
  const LeftoverKind& file = kLeftoverKinds[0];
  const LeftoverKind& pipe = kLeftoverKinds[1];
  const LeftoverKind& folderLink = kLeftoverKinds[3];
  const Case cases[] = {{kWorkCopy, file}, {kBackup, pipe}, {kWorkCopy, folderLink}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + ": " + c.kind.name);
    fs::remove_all(Card());
    fs::remove_all(Root() / "user");
    const fs::path user = MakeUserFiles(Root() / "user");
    MakeDatabase(kDatabase, "old");
    const fs::path leftover = Card() / c.folder;
    c.kind.make(leftover, user);
    // Facts of the card and of the user's files are taken before the open, so the open can be
    // shown to change neither.
    const auto card = fileopstest::TreeFacts(Card());
    const auto outside = fileopstest::TreeFacts(user);
    // Every unlink of the leftover answers EBUSY, whether it is a file, a pipe or a link.
    faults_.Add(Fault(SysCall::kUnlink, leftover.string()).Errno(EBUSY));
    Mark();

    XdbAccessor::IXdbAccessor* accessor = nullptr;
    XpClearSysFailure();
    // The factory refuses and hands back no accessor, and the record names the unlink that failed.
    EXPECT_NE(XdbAccessor::CreateDeviceXdbAccessor(&accessor, CardRoot()), kXpOk);
    EXPECT_EQ(accessor, nullptr);
    EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()), "unlink " + leftover.string() + ": Device or resource busy");
    faults_.Clear();
    // Nothing on the card changed and the database was never opened.
    EXPECT_EQ(fileopstest::TreeFacts(Card()), card);
    // No database open was asked for after the mark.
    EXPECT_EQ(LastOpened(), "");
    EXPECT_TRUE(sleeps_.empty());
    EXPECT_EQ(fileopstest::TreeFacts(user), outside);
  }
}

TEST_F(DeviceXdbAccessor, AnEntryThatIsNoFolderMadeAfterTheOpenGetsOneTryWithoutAPause) {
  struct Case {
    const char* name;
    const char* folder;
    bool removable;
  };
  const Case cases[] = {
      {"a file at DBFILES.tmp before the first edit", kWorkCopy, true},
      {"an unremovable file at DBFILES.tmp before the first edit", kWorkCopy, false},
      {"a file at DBFILES.bak before a swap by renames", kBackup, true},
      {"an unremovable file at DBFILES.bak before a swap by renames", kBackup, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Card());
    sleeps_.clear();
    // A stray work copy is met by the first edit; a stray backup is met by a commit that renames.
    const bool atEdit = std::string(c.folder) == kWorkCopy;
    const fs::path entry = Card() / c.folder;
    Owned<XdbAccessor::IXdbAccessor> accessor;
    if (atEdit) {
      MakeDatabase(kDatabase, "old");
      accessor = OpenAccessor();
    } else {
      accessor = EditedAccessor();
    }
    ASSERT_NE(accessor, nullptr);
    // The stray file appears only after the accessor is open, so the open's own cleanup did not
    // see it.
    fstest::WriteBytes(entry, "stray");
    // Only an unremovable entry gets a fault; -1 marks that no fault count will be asked for.
    const int unlinks = c.removable ? -1 : faults_.Add(Fault(SysCall::kUnlink, entry.string()).Errno(EBUSY));
    // The refused exchange sends the commit down the renames path, which needs the name
    // DBFILES.bak.
    xdbtest::RefuseExchange refuse;
    XpClearSysFailure();
    AnswerOpens(1);
    bool done = false;
    if (atEdit) {
      scripted_->Answer("Master.createAlbum", ScriptedAnswer::Return(ScriptedValue::Integer(5)));
      done = Raised([&] { Owned<XdbAccessor::IAlbumInfo> album(accessor->CreateAlbum(u"Trip")); }) == kXpOk;
    } else {
      done = accessor->Commit() == 0;
    }
    EXPECT_EQ(done, c.removable);
    EXPECT_TRUE(sleeps_.empty());
    // A removed file may give way to the work copy.
    EXPECT_EQ(fs::is_regular_file(fs::symlink_status(entry)), !c.removable);
    if (!c.removable) {
      // Exactly one unlink is tried with no pause, and its EBUSY is what the record reports.
      EXPECT_EQ(faults_.Hits(unlinks), 1);
      EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()), "unlink " + entry.string() + ": Device or resource busy");
    }
    faults_.Clear();
    accessor.reset();
  }
}
