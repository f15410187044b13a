/*
 * Tests the pending file. Bytes go to a temporary beside the final name and appear at that name
 * only when Publish renames them there, and an unpublished temporary goes with its object.
 * Leftover temporaries are cleared only when they are stale and unheld. The tests also cover
 * temporary-name recognition, the shortening of long names, and mode handling in
 * XpReplaceFileAtomically. They check that injected system-call failures leave the old file and no
 * temporary, and how chosen temporary names behave. The fixture keeps a FaultInjection that a test
 * fills with faults.
 */
#include "platform/fs/XpPendingFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpTemporaryMark.h"
#include "platform/result/XpResultTranslation.h"
#include "platform/testsupport/AgedFiles.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/tests/fs/FileOpsTestSupport.h"
#include "platform/tests/fs/FsTestFiles.h"

namespace {

namespace fs = std::filesystem;
using fileopstest::ModeOf;
using fileopstest::NamesIn;
using fstest::ReadBytes;
using fstest::ToXp;
using fstest::WriteBytes;
using testsupport::Fault;
using testsupport::SysCall;

// The age AgedFiles gives to matching names so they count as stale; files it does not match stay
// fresh.
constexpr std::chrono::seconds kTwoMinutes(120);

// The temporaries of the pattern among names.
std::set<std::string> Temporaries(const std::set<std::string>& names) {
  // Uses the name pattern only, not this user's mark, so temporaries of any writer are counted.
  std::set<std::string> found;
  for (const std::string& name : names) {
    if (::XpPendingFile::IsTempName(name)) found.insert(name);
  }
  return found;
}

mode_t CurrentUmask() {
  // umask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The alias below gives the fixture the name XpPendingFile for the test names, so the real class
// is written ::XpPendingFile throughout.
class PendingFileFixture : public testsupport::HermeticTest {
 protected:
  // The folder the tests write in, empty at first.
  fs::path Work() const { return Dir("work"); }
  // A file below Work() that holds "old".
  fs::path File(const std::string& name) {
    const fs::path path = Work() / name;
    WriteBytes(path, "old");
    return path;
  }

  testsupport::FaultInjection faults_;
};
using XpPendingFile = PendingFileFixture;

TEST_F(XpPendingFile, WritesBesideTheFinalNameAndPublishesByARename) {
  const fs::path target = Work() / "photo.jpg";
  ::XpPendingFile file;
  ASSERT_EQ(file.Create(ToXp(target)), kXpOk);
  // The temporary sits in the target's folder, named with a dot, the final name, the pattern's
  // infix and 16 lowercase letters or digits.
  const fs::path temp(std::string(file.TempPath().View()));
  EXPECT_EQ(temp.parent_path(), Work());
  EXPECT_TRUE(std::regex_match(temp.filename().string(),
                               std::regex(R"(\.photo\.jpg\.kavotmp-[a-z0-9]{16})")))
      << temp;
  ASSERT_EQ(file.Write("new bytes"), kXpOk);
  // Until Publish, the final name does not exist.
  EXPECT_FALSE(fs::exists(target));
  ASSERT_EQ(file.Sync(), kXpOk);
  ASSERT_EQ(file.Publish(true), kXpOk);
  EXPECT_EQ(ReadBytes(target), "new bytes");
  EXPECT_EQ(NamesIn(Work()), (std::set<std::string>{"photo.jpg"}));
  // Publish closes the file, so a later Write reports not open.
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Write("more"), kXpErrNotOpen);
}

TEST_F(XpPendingFile, AnUnpublishedFileGoesWithItsObject) {
  const fs::path target = File("keep.txt");
  {
    ::XpPendingFile file;
    ASSERT_EQ(file.Create(ToXp(target)), kXpOk);
    ASSERT_EQ(file.Write("half"), kXpOk);
    // Exactly one temporary exists while the object lives; when it leaves scope the temporary
    // goes, and the old file keeps "old".
    EXPECT_EQ(Temporaries(NamesIn(Work())).size(), 1u);
  }
  EXPECT_EQ(NamesIn(Work()), (std::set<std::string>{"keep.txt"}));
  EXPECT_EQ(ReadBytes(target), "old");
}

TEST_F(XpPendingFile, WithoutReplaceAnExistingNameIsKeptAndAnotherMayBeTried) {
  const fs::path taken = File("IMG.JPG");
  ::XpPendingFile file;
  ASSERT_EQ(file.Create(ToXp(taken)), kXpOk);
  ASSERT_EQ(file.Write("copy"), kXpOk);
  // A refused Publish(false) leaves the file pending, so PublishAs can still place it under
  // another name.
  EXPECT_EQ(file.Publish(false), kXpErrAlreadyExists);
  EXPECT_EQ(ReadBytes(taken), "old");
  ASSERT_EQ(file.PublishAs(ToXp(Work() / "IMG (2).JPG"), false), kXpOk);
  EXPECT_EQ(ReadBytes(Work() / "IMG (2).JPG"), "copy");
  EXPECT_EQ(NamesIn(Work()), (std::set<std::string>{"IMG (2).JPG", "IMG.JPG"}));
}

// A name matches only when it has a leading dot, a non-empty base and the lowercase infix,
// followed by exactly 6 or exactly 16 letters or digits that end the name. For example, suffixes
// of 5, 7, 15 and 17 characters are all refused.
TEST_F(XpPendingFile, KnowsTheTemporaryNamePattern) {
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {".x.kavotmp-abc123", true},     {".photo.jpg.kavotmp-Zz09aB", true},
      {".notes.tmp", false},           {"x.kavotmp-abc123", false},
      {".x.kavotmp-abc12", false},     {".x.kavotmp-abc1234", false},
      {".kavotmp-abc123", false},      {".x.kavotmp-abc_23", false},
      {".x.kavotmp-abc123.jpg", false}, {".x.KAVOTMP-abc123", false},
      {".x.kavotmp-abcdefghij123456", true}, {".x.kavotmp-abcdefghij12345", false},
      {".x.kavotmp-abcdefghij1234567", false},
  };
  for (const auto& c : cases) EXPECT_EQ(::XpPendingFile::IsTempName(c.name), c.temporary) << c.name;
  // Only a name that carries this user's mark is the program's own.
  const std::string mark = XpTemporaryMark::Current();
  // A name is this user's own only when its suffix begins with the current mark and has 6 more
  // characters after it. A suffix of the same length made of one letter that differs from the
  // mark's first letter is refused.
  const struct {
    std::string name;
    bool own;
  } owned[] = {
      {::XpPendingFile::TempNameFor("x"), true},
      {".photo.jpg.kavotmp-" + mark + "Zz09aB", true},
      {".photo.jpg.kavotmp-" + mark + "Zz09a", false},
      {"photo.jpg.kavotmp-" + mark + "Zz09aB", false},
      {".photo.jpg.kavotmp-" + std::string(mark.size(), mark[0] == 'q' ? 'r' : 'q') + "Zz09aB", false},
      {".x.kavotmp-abc123", false},
  };
  for (const auto& c : owned) EXPECT_EQ(::XpPendingFile::IsOwnTempName(c.name), c.own) << c.name;
}

TEST_F(XpPendingFile, ClearsOnlyStaleTemporariesThatNobodyHolds) {
  const fs::path folder = Dir("card");
  // Everything named with "aged" looks two minutes old.
  testsupport::AgedFiles aged("aged", kTwoMinutes);
  const std::string photo = ::XpPendingFile::TempNameFor("aged-photo.jpg");
  const std::string heldName = ::XpPendingFile::TempNameFor("aged-held.jpg");
  const std::string fresh = ::XpPendingFile::TempNameFor("fresh.jpg");
  // A folder that has a temporary's name; clearing keeps it.
  const std::string dir = ::XpPendingFile::TempNameFor("aged-dir");
  for (const std::string& name : {photo, heldName, fresh, std::string(".aged.notes.tmp"),
                                  std::string("aged.kavotmp-abc123")}) {
    WriteBytes(folder / name, "x");
  }
  fs::create_directory(folder / dir);
  // A living writer holds its temporary.
  const int held = XpSysCalls::Posix().Open((folder / heldName).c_str(), O_RDONLY, 0);
  ASSERT_GE(held, 0);
  // An exclusive flock marks the temporary as held by a living writer, so clearing skips it even
  // though it is aged.
  ASSERT_EQ(XpSysCalls::Posix().Flock(held, LOCK_EX), 0);

  ::XpPendingFile::RemoveStaleTemporaries(folder.string());
  // Only the aged, unheld temporary goes. The fresh one, the held one, names outside the pattern
  // and the folder all stay.
  EXPECT_EQ(NamesIn(folder),
            (std::set<std::string>{heldName, fresh, ".aged.notes.tmp", "aged.kavotmp-abc123", dir}));
  // A sole writer takes the fresh ones too, never a held one.
  ::XpPendingFile::RemoveUnheldTemporaries(folder.string());
  EXPECT_EQ(NamesIn(folder),
            (std::set<std::string>{heldName, ".aged.notes.tmp", "aged.kavotmp-abc123", dir}));
  // Closing the descriptor releases the lock.
  EXPECT_EQ(XpSysCalls::Posix().Close(held), 0);
}

// A soleWriter Create clears a fresh temporary of the same target but leaves another target's
// temporary. When the object ends, its own temporary goes too.
TEST_F(XpPendingFile, ASoleWriterClearsItsOwnTemporariesAtAnyAgeAndAFolderIsLookedAtOnceAMinute) {
  const fs::path folder = Dir("registry");
  const std::string other = ::XpPendingFile::TempNameFor("other.reg");
  WriteBytes(folder / ::XpPendingFile::TempNameFor("user.reg"), "dead writer");
  WriteBytes(folder / other, "another file's writer");
  ::XpPendingFile::Options sole;
  sole.soleWriter = true;
  {
    ::XpPendingFile file;
    ASSERT_EQ(file.Create(ToXp(folder / "user.reg"), sole), kXpOk);
  }
  EXPECT_EQ(NamesIn(folder), (std::set<std::string>{other}));

  // The folder was looked at just now: a stale temporary waits for the next
  // look, which an explicit call makes at once.
  testsupport::AgedFiles aged(".kavotmp-", kTwoMinutes);
  {
    ::XpPendingFile file;
    ASSERT_EQ(file.Create(ToXp(folder / "x.txt")), kXpOk);
  }
  EXPECT_EQ(NamesIn(folder), (std::set<std::string>{other}));
  ::XpPendingFile::RemoveStaleTemporaries(folder.string());
  // The explicit call ignores the once-a-minute limit and takes the now-aged temporary.
  EXPECT_TRUE(NamesIn(folder).empty());
}

TEST_F(XpPendingFile, ALongFinalNameIsShortenedInTheTemporaryName) {
  // The leaf is 200 + 2 + 50 = 252 bytes, so the dot, the infix and the suffix added to it would
  // pass 255 unless the base is shortened.
  const std::string leaf = std::string(200, 'n') + "\xC3\xA9" + std::string(50, 'e');
  const fs::path target = Work() / leaf;
  ::XpPendingFile file;
  ASSERT_EQ(file.Create(ToXp(target)), kXpOk);
  const std::string tempLeaf = fs::path(std::string(file.TempPath().View())).filename().string();
  EXPECT_LE(tempLeaf.size(), 255u);
  EXPECT_TRUE(::XpPendingFile::IsTempName(tempLeaf)) << tempLeaf;
  ASSERT_EQ(file.Write("long"), kXpOk);
  ASSERT_EQ(file.Publish(true), kXpOk);
  EXPECT_EQ(ReadBytes(target), "long");
}

TEST_F(XpPendingFile, ReplaceAtomicallyKeepsAnOldFilesModeAndGivesANewOneItsOwn) {
  const fs::path old = File("settings.plist");
  fs::permissions(old, static_cast<fs::perms>(0640));
  // The 0600 applies only to a new file; the existing file keeps its 0640.
  ASSERT_EQ(XpReplaceFileAtomically(ToXp(old), "new", 0600), kXpOk);
  EXPECT_EQ(ReadBytes(old), "new");
  EXPECT_EQ(ModeOf(old), 0640u);

  const mode_t mask = CurrentUmask();
  ASSERT_EQ(XpReplaceFileAtomically(ToXp(Work() / "masked"), "m", 0666), kXpOk);
  // Without exactMode the mode passes through umask; with umask 022, 0666 becomes 0644.
  EXPECT_EQ(ModeOf(Work() / "masked"), 0666u & ~mask);
  ::XpPendingFile::Options exact;
  exact.mode = 0666;
  exact.exactMode = true;
  ASSERT_EQ(XpReplaceFileAtomically(ToXp(Work() / "exact"), "e", exact), kXpOk);
  EXPECT_EQ(ModeOf(Work() / "exact"), 0666u);
  EXPECT_TRUE(Temporaries(NamesIn(Work())).empty());
}

TEST_F(XpPendingFile, AFailedReplaceLeavesTheOldFileAndNoTemporary) {
  const fs::path target = File("dict.plist");
  // Each fault applies only to paths that begin with the temporary's prefix, so reads of the old
  // file are not affected.
  const std::string prefix = (Work() / ".dict.plist.kavotmp-").string();
  const struct {
    const char* name;
    Fault fault;
    XpResult result;
  } cases[] = {
      {"disk full", Fault(SysCall::kWrite, prefix).Errno(ENOSPC).AfterBytes(3), kXpErrDiskFull},
      {"card pulled", Fault(SysCall::kWrite, prefix).Errno(ENODEV), kXpErrDeviceNotReady},
      {"flush fails", Fault(SysCall::kFsync, prefix).Errno(EIO), kXpErrDeviceNotReady},
      {"rename refused", Fault(SysCall::kRename, prefix).Errno(EROFS), kXpErrAccessDenied},
      {"no new file", Fault(SysCall::kOpen, prefix).Errno(EACCES).ForWriting(), kXpErrAccessDenied},
  };
  for (const auto& c : cases) {
    // Cleared each round, so only that row's fault applies.
    faults_.Clear();
    faults_.Add(c.fault);
    EXPECT_EQ(XpReplaceFileAtomically(ToXp(target), "a much longer new text", 0644), c.result)
        << c.name;
    EXPECT_EQ(ReadBytes(target), "old") << c.name;
    EXPECT_EQ(NamesIn(Work()), (std::set<std::string>{"dict.plist"})) << c.name;
  }
}

TEST_F(XpPendingFile, AChosenTemporaryNameIsUsedAndTheFolderIsNotCleared) {
  const fs::path folder = Dir("journal");
  // The earlier writer's aged temporary stays, which shows that a chosen name does not clear the
  // folder.
  testsupport::AgedFiles aged("kavotmp-", kTwoMinutes);
  const std::string old = ::XpPendingFile::TempNameFor("old");
  WriteBytes(folder / old, "a dead writer's");
  ::XpPendingFile::Options named;
  named.tempName = "JOURNAL.PART";
  ::XpPendingFile file;
  ASSERT_EQ(file.Create(ToXp(folder / "JOURNAL"), named), kXpOk);
  EXPECT_EQ(std::string(file.TempPath().View()), (folder / "JOURNAL.PART").string());
  ASSERT_EQ(file.Write("entries"), kXpOk);
  EXPECT_EQ(ReadBytes(folder / "JOURNAL.PART"), "entries");
  ASSERT_EQ(file.Publish(true), kXpOk);
  EXPECT_EQ(ReadBytes(folder / "JOURNAL"), "entries");
  EXPECT_EQ(NamesIn(folder), (std::set<std::string>{old, "JOURNAL"}));

  // Unpublished, the chosen temporary goes with its object.
  {
    ::XpPendingFile dropped;
    // A chosen temporary is also removed when its object ends without publishing.
    ASSERT_EQ(dropped.Create(ToXp(folder / "JOURNAL"), named), kXpOk);
  }
  EXPECT_EQ(NamesIn(folder), (std::set<std::string>{old, "JOURNAL"}));
}

TEST_F(XpPendingFile, WhatAChosenTemporaryNameFindsTakenDecidesTheCreate) {
  const fs::path elsewhere = File("elsewhere.txt");
  const fs::path taken = Work() / "out.part";
  const std::function<void()> none = [] {};
  const std::function<void()> file = [&] { WriteBytes(taken, "left over"); };
  const std::function<void()> folder = [&] { fs::create_directory(taken); };
  const std::function<void()> link = [&] { fs::create_symlink(elsewhere, taken); };
  const std::function<void()> pipe = [&] { ASSERT_EQ(::mkfifo(taken.c_str(), 0600), 0); };
  // A taken name of any kind is never reused: the temporary is made new.
  const struct {
    const char* label;
    const char* tempName;
    const std::function<void()>& leave;
    XpResult result;
  } cases[] = {
      {"free", "out.part", none, kXpOk},
      {"a file", "out.part", file, kXpErrAlreadyExists},
      {"a folder", "out.part", folder, kXpErrAlreadyExists},
      {"a link", "out.part", link, kXpErrAlreadyExists},
      {"a pipe", "out.part", pipe, kXpErrAlreadyExists},
      {"a path, not a leaf", "sub/out.part", none, kXpErrBadArgument},
      {"the parent", "..", none, kXpErrBadArgument},
  };
  ::XpPendingFile::Options options;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(taken);
    c.leave();
    // Taken before Create, so a refused create can be shown to add or remove nothing.
    const std::set<std::string> before = NamesIn(Work());
    options.tempName = c.tempName;
    ::XpPendingFile pending;
    EXPECT_EQ(pending.Create(ToXp(Work() / "out.jpg"), options), c.result);
    EXPECT_EQ(pending.IsOpen(), c.result == kXpOk);
    if (c.result == kXpOk) {
      ASSERT_EQ(pending.Write("new"), kXpOk);
      EXPECT_EQ(ReadBytes(taken), "new");
      ASSERT_EQ(pending.Publish(true), kXpOk);
      EXPECT_EQ(ReadBytes(Work() / "out.jpg"), "new");
      // Removed so the next round begins with only elsewhere.txt in the folder.
      fs::remove(Work() / "out.jpg");
      continue;
    }
    // A refused create leaves whatever held the name as it was.
    EXPECT_EQ(NamesIn(Work()), before);
    // The link's target still holds "old", so nothing was written through the link.
    EXPECT_EQ(ReadBytes(elsewhere), "old");
    if (fs::is_regular_file(fs::symlink_status(taken))) {
      EXPECT_EQ(ReadBytes(taken), "left over");
    }
  }
}

}  // namespace
