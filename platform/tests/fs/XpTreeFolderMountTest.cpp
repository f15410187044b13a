// A mount point below a tree: every call of the tree and of its folders
// that would enter, open, remove or rename it refuses it and names it,
// and nothing on the mounted file system changes.

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/fs/XpTreeFolder.h"
#include "platform/testsupport/BindMount.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/testsupport/TmpfsMount.h"
#include "platform/tests/fs/FsTestFiles.h"

namespace {

namespace fs = std::filesystem;
using fstest::ReadBytes;
using fstest::ToXp;
using fstest::WriteBytes;

constexpr const char kMountPoint[] = "is a mount point (on another device)";
constexpr const char kOutsideBytes[] = "outside bytes";

// Logs every file an open reached, by the name it was given.
class FileOpens : public XpSysCallsWrapper {
 public:
  FileOpens() : XpSysCallsWrapper(XpSysCalls::Current()) { previous_ = XpSysCalls::Install(this); }
  ~FileOpens() override { XpSysCalls::Install(previous_); }

  int Openat(int dirFd, const char* name, int flags, mode_t mode) override {
    const int fd = XpSysCallsWrapper::Openat(dirFd, name, flags, mode);
    if (fd >= 0 && (flags & O_DIRECTORY) == 0) names.emplace_back(name);
    return fd;
  }

  std::vector<std::string> names;

 private:
  XpSysCalls* previous_ = nullptr;
};

// The card on the test's file system; "other", a tmpfs of its own, holds
// the outside tree that is bound onto names of the card.
class XpTreeFolderMountTest : public testsupport::HermeticTest {
 protected:
  void SetUp() override {
    testsupport::HermeticTest::SetUp();
    card_ = Root() / "card";
    other_ = Root() / "other";
    fs::create_directories(card_ / "DCIM" / "100ABCDE");
    fs::create_directories(other_);
    tmpfs_ = std::make_unique<testsupport::TmpfsMount>(other_);
    if (!tmpfs_->Mounted()) GTEST_SKIP() << tmpfs_->Reason();
    WriteBytes(other_ / "photos" / "QMVS0001.JPG", kOutsideBytes);
    fs::create_directories(other_ / "photos" / "SUB");
    WriteBytes(other_ / "file", kOutsideBytes);
    ASSERT_EQ(tree_.Open(ToXp(card_)), kXpOk);
  }

  void TearDown() override {
    binds_.clear();
    tmpfs_.reset();
    testsupport::HermeticTest::TearDown();
  }

  // Binds the outside folder (or file) on at, made first as an empty entry
  // of the same kind.
  void Bind(const fs::path& source, const fs::path& at) {
    if (fs::is_directory(source)) {
      fs::create_directories(at);
    } else {
      WriteBytes(at, "card");
    }
    binds_.push_back(std::make_unique<testsupport::BindMount>(source, at));
    if (!binds_.back()->Mounted()) GTEST_SKIP() << binds_.back()->Reason();
  }

  // Every entry below the outside tree with its lstat facts and bytes.
  std::map<std::string, std::string> Facts() const { return FactsOf(other_); }
  static std::map<std::string, std::string> FactsOf(const fs::path& top) {
    std::map<std::string, std::string> facts;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      struct stat info {};
      EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0);
      std::string fact = std::to_string(info.st_mode) + " " + std::to_string(info.st_ino) + " " +
                         std::to_string(info.st_nlink) + " " + std::to_string(info.st_size) + " " +
                         std::to_string(info.st_mtim.tv_sec) + "." +
                         std::to_string(info.st_mtim.tv_nsec);
      if (S_ISREG(info.st_mode)) fact += " " + ReadBytes(entry.path());
      facts[entry.path().string()] = fact;
    }
    return facts;
  }

  fs::path card_;
  fs::path other_;
  XpRootedTree tree_;
  std::unique_ptr<testsupport::TmpfsMount> tmpfs_;
  std::vector<std::unique_ptr<testsupport::BindMount>> binds_;
};

// One call below the card, with the entry it reaches a mount point.
struct MountCase {
  const char* what;
  // What is bound ("photos" or "file") on which name below the card.
  const char* source;
  const char* at;
  // The call; the failure line must name line, a path below the card.
  std::function<XpResult(const XpRootedTree& tree, const fs::path& card)> call;
  const char* line;
};

XpTreeFolder OpenedFolder(const XpRootedTree& tree, const fs::path& at) {
  XpTreeFolder folder;
  EXPECT_EQ(tree.OpenFolder(ToXp(at), &folder), kXpOk) << at;
  return folder;
}

const std::vector<MountCase>& MountCases() {
  static const std::vector<MountCase> cases = {
      {"the tree opens the folder", "photos", "DCIM/100ABCDE",
       [](const XpRootedTree& tree, const fs::path& card) {
         XpTreeFolder folder;
         return tree.OpenFolder(ToXp(card / "DCIM/100ABCDE"), &folder);
       },
       "open DCIM/100ABCDE"},
      {"the tree makes the folder", "photos", "DCIM/100ABCDE",
       [](const XpRootedTree& tree, const fs::path& card) {
         XpTreeFolder folder;
         return tree.MakeFolder(ToXp(card / "DCIM/100ABCDE"), &folder);
       },
       "open DCIM/100ABCDE"},
      {"the tree walks through the folder", "photos", "DCIM/100ABCDE",
       [](const XpRootedTree& tree, const fs::path& card) {
         XpTreeFolder folder;
         return tree.OpenFolder(ToXp(card / "DCIM/100ABCDE/SUB"), &folder);
       },
       "open DCIM/100ABCDE"},
      {"the tree reads a file through the folder", "photos", "DCIM/100ABCDE",
       [](const XpRootedTree& tree, const fs::path& card) {
         int fd = -1;
         struct stat info {};
         return tree.OpenForReading(ToXp(card / "DCIM/100ABCDE/QMVS0001.JPG"), &fd, &info);
       },
       "open DCIM/100ABCDE"},
      {"the tree removes a file through the folder", "photos", "DCIM/100ABCDE",
       [](const XpRootedTree& tree, const fs::path& card) {
         return tree.RemoveEntry(ToXp(card / "DCIM/100ABCDE/QMVS0001.JPG"));
       },
       "open DCIM/100ABCDE"},
      {"the tree removes the folder", "photos", "DCIM/100ABCDE",
       [](const XpRootedTree& tree, const fs::path& card) {
         return tree.RemoveFolder(ToXp(card / "DCIM/100ABCDE"));
       },
       "rmdir DCIM/100ABCDE"},
      {"the tree renames the folder", "photos", "DCIM/100ABCDE",
       [](const XpRootedTree& tree, const fs::path& card) {
         return tree.Rename(ToXp(card / "DCIM/100ABCDE"), ToXp(card / "DCIM/101ABCDE"));
       },
       "rename DCIM/100ABCDE"},
      {"the tree reads the file", "file", "DCIM/PIC.JPG",
       [](const XpRootedTree& tree, const fs::path& card) {
         int fd = -1;
         struct stat info {};
         return tree.OpenForReading(ToXp(card / "DCIM/PIC.JPG"), &fd, &info);
       },
       "open DCIM/PIC.JPG"},
      {"the tree removes the file", "file", "DCIM/PIC.JPG",
       [](const XpRootedTree& tree, const fs::path& card) {
         return tree.RemoveEntry(ToXp(card / "DCIM/PIC.JPG"));
       },
       "unlink DCIM/PIC.JPG"},
      {"the tree renames the file", "file", "DCIM/PIC.JPG",
       [](const XpRootedTree& tree, const fs::path& card) {
         return tree.Rename(ToXp(card / "DCIM/PIC.JPG"), ToXp(card / "DCIM/PIC2.JPG"));
       },
       "rename DCIM/PIC.JPG"},
      {"the tree renames a file over the file", "file", "DCIM/PIC.JPG",
       [](const XpRootedTree& tree, const fs::path& card) {
         WriteBytes(card / "DCIM/NEW.JPG", "new");
         return tree.Rename(ToXp(card / "DCIM/NEW.JPG"), ToXp(card / "DCIM/PIC.JPG"));
       },
       "rename DCIM/PIC.JPG"},
      {"a folder opens the folder", "photos", "DCIM/100ABCDE",
       [](const XpRootedTree& tree, const fs::path& card) {
         const XpTreeFolder dcim = OpenedFolder(tree, card / "DCIM");
         XpTreeFolder folder;
         return dcim.OpenFolder("100ABCDE", &folder);
       },
       "open DCIM/100ABCDE"},
      {"a folder of a trusted path opens the folder", "photos", "DCIM/100ABCDE",
       [](const XpRootedTree&, const fs::path& card) {
         XpTreeFolder dcim;
         EXPECT_EQ(dcim.OpenPath((card / "DCIM").string()), kXpOk);
         XpTreeFolder folder;
         return dcim.OpenFolder("100ABCDE", &folder);
       },
       "open DCIM/100ABCDE"},
      {"a removal of the tree that holds the folder", "photos", "DCIM/100ABCDE",
       [](const XpRootedTree& tree, const fs::path& card) {
         return OpenedFolder(tree, card).RemoveTree("DCIM");
       },
       "open DCIM/100ABCDE"},
      {"a removal of the tree that holds the file", "file", "DCIM/PIC.JPG",
       [](const XpRootedTree& tree, const fs::path& card) {
         return OpenedFolder(tree, card).RemoveTree("DCIM");
       },
       "unlink DCIM/PIC.JPG"},
      {"a folder below the top opens the folder", "photos", "DCIM/100ABCDE/SUB",
       [](const XpRootedTree& tree, const fs::path& card) {
         const XpTreeFolder folder = OpenedFolder(tree, card / "DCIM/100ABCDE");
         XpTreeFolder sub;
         return folder.OpenFolder("SUB", &sub);
       },
       "open DCIM/100ABCDE/SUB"},
  };
  return cases;
}

TEST_F(XpTreeFolderMountTest, EveryCallRefusesAMountPointAndNamesIt) {
  // The outside tree on a file system of its own, and a copy of it beside
  // the card on the card's own file system: a bind from there is another
  // mount of the same device.
  const fs::path beside = Root() / "beside";
  fs::copy(other_, beside, fs::copy_options::recursive);
  for (const fs::path& from : {other_, beside})
  for (const MountCase& one : MountCases()) {
    SCOPED_TRACE(std::string(one.what) + " from " + from.string());
    Bind(from / one.source, card_ / one.at);
    if (IsSkipped()) return;
    const auto before = Facts();
    const auto besideBefore = FactsOf(beside);
    XpClearSysFailure();

    const XpResult result = one.call(tree_, card_);

    EXPECT_EQ(result, kXpErrAccessDenied);
    const std::string line = XpDescribeSysFailure(XpLastSysFailure());
    const std::string call = std::string(one.line).substr(0, std::string(one.line).find(' '));
    const std::string entry = std::string(one.line).substr(call.size() + 1);
    EXPECT_EQ(line, call + " " + (card_ / entry).string() + ": " + kMountPoint);
    EXPECT_EQ(Facts(), before);
    EXPECT_EQ(FactsOf(beside), besideBefore);
    binds_.clear();
    fs::remove_all(card_ / "DCIM");
    fs::create_directories(card_ / "DCIM" / "100ABCDE");
  }
}

// A walk lists the mount point as the entry it is and is refused when it
// enters it; the probe and the clean-up of temporaries pass a file mounted
// on their names by without opening it.
TEST_F(XpTreeFolderMountTest, AWalkAndTheFolderChoresPassAMountedEntryBy) {
  Bind(other_ / "photos", card_ / "DCIM" / "100ABCDE");
  Bind(other_ / "file", card_ / "DCIM" / ".00000000.tmp");
  const std::string temporary = XpPendingFile::TempNameFor("QMVS0001.JPG");
  Bind(other_ / "file", card_ / "DCIM" / temporary);
  if (IsSkipped()) return;
  const auto before = Facts();
  XpTreeFolder dcim = OpenedFolder(tree_, card_ / "DCIM");
  std::vector<XpTreeFolder::Entry> entries;
  ASSERT_EQ(dcim.List(&entries), kXpOk);
  int refused = 0;
  for (const XpTreeFolder::Entry& entry : entries) {
    if (entry.kind != XpRootedTree::Kind::kFolder) continue;
    XpTreeFolder child;
    EXPECT_EQ(dcim.OpenFolder(entry.name, &child), kXpErrAccessDenied) << entry.name;
    ++refused;
  }
  EXPECT_EQ(refused, 1);

  FileOpens log;
  EXPECT_TRUE(XpIsFolderWritable(dcim));
  XpPendingFile::RemoveUnheldTemporaries(dcim);
  for (const std::string& name : log.names) {
    EXPECT_NE(name, ".00000000.tmp");
    EXPECT_NE(name, temporary);
  }
  EXPECT_EQ(Facts(), before);
  EXPECT_FALSE(fs::exists(card_ / "DCIM" / ".00000001.tmp"));
}

}  // namespace
