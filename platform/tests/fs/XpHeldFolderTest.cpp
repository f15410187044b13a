/*
 * Tests a folder handle opened inside a rooted tree. Make creates or opens only a real folder. The
 * writability probe inside it never follows or replaces whatever claims the probe's name. Pending
 * files created in it publish, discard and clear temporaries in the folder that was opened, even
 * after its path is swapped for a link. Each test plants an entry kind from EntryKinds at a name,
 * then compares the lstat facts of the outside tree before and after to show that nothing outside
 * changed.
 */
#include "platform/fs/XpHeldFolder.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/tests/fs/FsTestFiles.h"

namespace {

namespace fs = std::filesystem;
using fstest::ReadBytes;
using fstest::ToXp;
using fstest::WriteBytes;

// The content of every planted outside file; Facts includes file bytes, so a write through any
// link or second name would show.
const std::string kOutsideBytes = "outside bytes";

// Binding creates the socket's entry in the folder, and closing the descriptor leaves that entry
// behind. The path and its terminating zero must fit in sun_path, or the test fails.
void MakeSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  ASSERT_LT(text.size(), sizeof address.sun_path) << text;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int bound = ::bind(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address);
  ::close(fd);
  ASSERT_EQ(bound, 0) << text;
}

// Kinds of entries that a card may hold under a name, beside the tree
// outside it that its links and second names reach.
struct EntryKind {
  const char* what;
  std::function<void(const fs::path& at, const fs::path& outside)> make;
  // The line's reason when a folder was asked for.
  const char* notAFolder;
};

// Built once on first use. Each make plants its kind at the given name, and notAFolder is the text
// expected after "open <path>: ". Both links report "is a link", and the other four kinds report
// "is not a folder".
const std::vector<EntryKind>& EntryKinds() {
  static const std::vector<EntryKind> kinds = {
      {"a link to a folder outside",
       [](const fs::path& at, const fs::path& outside) {
         fs::create_directory_symlink(outside / "photos", at);
       },
       "is a link"},
      {"a link to /dev/zero",
       [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/zero", at); },
       "is a link"},
      {"a pipe",
       [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
       "is not a folder"},
      {"a socket", [](const fs::path& at, const fs::path&) { MakeSocket(at); }, "is not a folder"},
      {"a file", [](const fs::path& at, const fs::path&) { WriteBytes(at, "card"); },
       "is not a folder"},
      {"a second name of a file outside",
       [](const fs::path& at, const fs::path& outside) {
         // A hard link shares the outside file's inode, so at this name it is a regular file whose
         // link count is two.
         fs::create_hard_link(outside / "file", at);
       },
       "is not a folder"},
  };
  return kinds;
}

class XpHeldFolderTest : public testsupport::HermeticTest {
 protected:
  // card/DCIM exists before the tree is opened at card. The outside tree holds a photo, a
  // temporary-shaped name and a plain file.
  void SetUp() override {
    testsupport::HermeticTest::SetUp();
    card_ = Root() / "card";
    outside_ = Root() / "outside";
    fs::create_directories(card_ / "DCIM");
    WriteBytes(outside_ / "photos" / "QMVS0001.JPG", kOutsideBytes);
    WriteBytes(outside_ / "photos" / ".QMVS0002.JPG.kavotmp-abc123", kOutsideBytes);
    WriteBytes(outside_ / "file", kOutsideBytes);
    ASSERT_EQ(tree_.Open(ToXp(card_)), kXpOk);
  }

  // Every entry below folder with its lstat facts and bytes.
  static std::map<std::string, std::string> Facts(const fs::path& folder) {
    std::map<std::string, std::string> facts;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      struct stat info {};
      EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0);
      // Holds mode, inode, link count, size and modification time to the nanosecond, so a replaced
      // inode, an added name or any touch shows as a changed string.
      std::string fact = std::to_string(info.st_mode) + " " + std::to_string(info.st_ino) + " " +
                         std::to_string(info.st_nlink) + " " + std::to_string(info.st_size) + " " +
                         std::to_string(info.st_mtim.tv_sec) + "." +
                         std::to_string(info.st_mtim.tv_nsec);
      // Only regular files are read, and lstat sees links as links, so no link is followed and no
      // pipe or socket is opened.
      if (S_ISREG(info.st_mode)) {
        fact += " " + ReadBytes(entry.path());
      }
      facts[entry.path().string()] = fact;
    }
    return facts;
  }

  fs::path card_;
  fs::path outside_;
  XpRootedTree tree_;
};

TEST_F(XpHeldFolderTest, MakeTakesOnlyARealFolderAndNamesWhatItRefuses) {
  const fs::path at = card_ / "DCIM" / "101ZXDCF";
  XpHeldFolder made;
  ASSERT_EQ(made.Make(tree_, ToXp(at)), kXpOk);
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(at)));
  // A second Make on the folder that now exists also succeeds and reports the same path.
  XpHeldFolder again;
  EXPECT_EQ(again.Make(tree_, ToXp(at)), kXpOk);
  EXPECT_EQ(again.Path(), at.string());

  for (const EntryKind& kind : EntryKinds()) {
    SCOPED_TRACE(kind.what);
    fs::remove_all(at);
    kind.make(at, outside_);
    // An ASSERT inside a make lambda only returns from the lambda; this stops the loop when
    // planting failed.
    ASSERT_FALSE(HasFatalFailure());
    const auto outsideBefore = Facts(outside_);
    // Cleared first, so the failure described below is the one this Make recorded.
    XpClearSysFailure();
    XpHeldFolder folder;
    EXPECT_NE(folder.Make(tree_, ToXp(at)), kXpOk);
    EXPECT_FALSE(folder.IsOpen());
    EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()),
              "open " + at.string() + ": " + kind.notAFolder);
    // The planted entry was not replaced by a folder.
    EXPECT_FALSE(fs::is_directory(fs::symlink_status(at)));
    EXPECT_EQ(Facts(outside_), outsideBefore);
  }
}

// Each kind of entry in turn claims the first probe name, .00000000.tmp, yet the folder must still
// be reported writable.
TEST_F(XpHeldFolderTest, TheProbeNeverFollowsOrOpensWhatClaimsItsName) {
  const fs::path folderPath = card_ / "DCIM" / "100ABCDE";
  fs::create_directories(folderPath);
  const fs::path probe = folderPath / ".00000000.tmp";
  XpHeldFolder folder;
  ASSERT_EQ(folder.Open(tree_, ToXp(folderPath)), kXpOk);
  for (const EntryKind& kind : EntryKinds()) {
    SCOPED_TRACE(kind.what);
    fs::remove_all(probe);
    kind.make(probe, outside_);
    ASSERT_FALSE(HasFatalFailure());
    struct stat before {};
    ASSERT_EQ(::lstat(probe.c_str(), &before), 0);
    const auto outsideBefore = Facts(outside_);

    EXPECT_TRUE(XpIsFolderWritable(folder));

    // A regular file (of one name or more) answers for the folder and
    // stays; anything else went as the entry it was.
    struct stat after {};
    // The hard-link kind counts as a regular file here, and its inode must match, so the probe did
    // not recreate anything under that name.
    const bool stays = S_ISREG(before.st_mode);
    EXPECT_EQ(::lstat(probe.c_str(), &after) == 0, stays);
    if (stays) {
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(Facts(outside_), outsideBefore);
    // The probe never moved on to the next name while the first was claimed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folderPath / ".00000001.tmp")));
  }
  // A folder keeps the name: the next probe answers.
  fs::remove_all(probe);
  // A folder at the probe name also answers the probe, stays in place, and no second probe name is
  // used.
  fs::create_directory(probe);
  EXPECT_TRUE(XpIsFolderWritable(folder));
  EXPECT_TRUE(fs::is_directory(probe));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folderPath / ".00000001.tmp")));
}

// The folder moved aside and a link to a folder outside put in its place
// after the temporary was made: the publish, the discard and the clean-up
// of temporaries all stay in the folder that was opened.
TEST_F(XpHeldFolderTest, AFolderSwappedForALinkRedirectsNothing) {
  const fs::path folderPath = card_ / "DCIM" / "101ZXDCF";
  const fs::path moved = card_ / "DCIM" / "moved";
  XpHeldFolder folder;
  ASSERT_EQ(folder.Make(tree_, ToXp(folderPath)), kXpOk);
  XpPendingFile published;
  XpPendingFile discarded;
  ASSERT_EQ(published.CreateIn(folder, "QMVS0001.JPG", {}), kXpOk);
  ASSERT_EQ(discarded.CreateIn(folder, "QMVS0002.JPG", {}), kXpOk);
  ASSERT_EQ(published.Write("card bytes"), kXpOk);
  WriteBytes(folderPath / ".QMVS0003.JPG.kavotmp-zzz999", "a dead writer's");

  // The swap comes after both temporaries exist and before Sync, Publish, Discard and clearing, so
  // each of those steps runs against a path that now leads outside.
  fs::rename(folderPath, moved);
  fs::create_directory_symlink(outside_ / "photos", folderPath);
  const auto outsideBefore = Facts(outside_);

  ASSERT_EQ(published.Sync(), kXpOk);
  ASSERT_EQ(published.Publish(true), kXpOk);
  ASSERT_EQ(published.SyncFolder(), kXpOk);
  discarded.Discard();
  // Clears the dead writer's temporary; with the discarded one gone too, only the published photo
  // remains.
  XpPendingFile::RemoveUnheldTemporaries(folder);

  EXPECT_EQ(Facts(outside_), outsideBefore);
  // The published bytes land in the moved folder, which is the one that was opened.
  EXPECT_EQ(ReadBytes(moved / "QMVS0001.JPG"), "card bytes");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(moved)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"QMVS0001.JPG"});
}

}  // namespace
