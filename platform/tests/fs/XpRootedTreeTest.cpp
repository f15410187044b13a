/*
 * Tests XpRootedTree, which is opened on a root folder and then inspects, opens, lists, removes
 * and renames absolute paths only where each step stays below that root without passing through a
 * link. The fixture builds a card holding a real folder and file, links into a sibling outside
 * tree, a link to /dev/zero, a FIFO and a second hard name of an outside file, then opens the tree
 * on the card. Each test checks the returned XpResult, that refused calls leave output arguments
 * unset, and the text of the thread's last recorded failure. The tests also confirm that bytes in
 * the outside tree never change, and that path-keyed fault rules reach the tree's
 * descriptor-relative calls.
 */
#include "platform/fs/XpRootedTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/tests/fs/FsTestFiles.h"

namespace {

namespace fs = std::filesystem;
using fstest::ReadBytes;
using fstest::ToXp;
using fstest::WriteBytes;
using testsupport::Fault;
using testsupport::FaultInjection;
using testsupport::SysCall;
using Kind = XpRootedTree::Kind;

// Written into the outside tree and read back after refused calls, to show that nothing reached
// through a link or a second name altered it.
const std::string kOutsideBytes = "outside bytes";

// A card with one of each kind of entry, beside a tree outside it that the
// card's links point into.
class RootedTreeFixture : public testsupport::HermeticTest {
 protected:
  void SetUp() override {
    testsupport::HermeticTest::SetUp();
    card_ = Root() / "card";
    outside_ = Root() / "outside";
    fs::create_directories(card_ / "DCIM" / "100ABCDE");
    fs::create_directories(outside_ / "photos");
    WriteBytes(card_ / "DCIM" / "100ABCDE" / "QMVS0001.JPG", "picture");
    WriteBytes(outside_ / "photos" / "QMVS0001.JPG", kOutsideBytes);
    WriteBytes(outside_ / "file", kOutsideBytes);
    // Relative targets resolve from the link's own folder, so card/DCIM/105ABCDE climbs two levels
    // to the test root and then goes into outside/photos.
    fs::create_directory_symlink("../../outside/photos", card_ / "DCIM" / "105ABCDE");
    fs::create_directory_symlink("../outside", card_ / "LNK");
    fs::create_symlink("../outside/file", card_ / "FILELINK");
    // A link to a device outside the tree; it must be refused as a link before anything is read
    // from the device.
    fs::create_symlink("/dev/zero", card_ / "ZERO");
    // The FIFO is neither a file nor a folder, so Inspect reports kOther and OpenForReading
    // refuses it as not a regular file.
    ASSERT_EQ(::mkfifo((card_ / "PIPE").c_str(), 0644), 0);
    // The card's HARD shares its inode with outside/file. Inspect still reports kFile, but
    // OpenForReading refuses it with "has other names".
    fs::create_hard_link(outside_ / "file", card_ / "HARD");
    // The tree must be opened before any other call. Every later path is absolute and lies under
    // card_.
    ASSERT_EQ(tree_.Open(ToXp(card_)), kXpOk);
  }

  // Joins a card-relative name onto the card's path, so On("") is the root folder itself.
  XpString On(const std::string& relative) const { return ToXp(card_ / relative); }

  // The failure line's text of the last refusal.
  static std::string LastLine() { return XpDescribeSysFailure(XpLastSysFailure()); }

  fs::path card_;
  fs::path outside_;
  XpRootedTree tree_;
};
using XpRootedTreeTest = RootedTreeFixture;

TEST_F(XpRootedTreeTest, InspectTellsEachEntryAsItStands) {
  const struct {
    const char* path;
    Kind kind;
  } cases[] = {
      {"", Kind::kFolder},
      {"DCIM/100ABCDE", Kind::kFolder},
      {"DCIM/100ABCDE/QMVS0001.JPG", Kind::kFile},
      {"DCIM/105ABCDE", Kind::kLink},
      {"FILELINK", Kind::kLink},
      {"PIPE", Kind::kOther},
      {"HARD", Kind::kFile},
      {"MISSING", Kind::kMissing},
      {"MISSING/DEEPER", Kind::kMissing},
  };
  for (const auto& c : cases) {
    Kind kind = Kind::kMissing;
    // A missing entry, even one below a missing folder, is not an error: Inspect returns kXpOk and
    // reports kMissing.
    EXPECT_EQ(tree_.Inspect(On(c.path), &kind), kXpOk) << c.path;
    EXPECT_EQ(kind, c.kind) << c.path;
  }
}

TEST_F(XpRootedTreeTest, NothingIsReachedThroughALinkOrFromOutside) {
  const struct {
    std::string path;
    XpResult result;
    std::string told;
  } cases[] = {
      {(card_ / "DCIM/105ABCDE/QMVS0001.JPG").string(), kXpErrAccessDenied, "105ABCDE: is a link"},
      {(card_ / "LNK/photos/QMVS0001.JPG").string(), kXpErrAccessDenied, "LNK: is a link"},
      {(card_ / "FILELINK").string(), kXpErrAccessDenied, "FILELINK: is a link"},
      {(card_ / "ZERO").string(), kXpErrAccessDenied, "ZERO: is a link"},
      {(card_ / "PIPE").string(), kXpErrInvalidFile, "PIPE: is not a regular file"},
      {(card_ / "HARD").string(), kXpErrAccessDenied, "HARD: has other names"},
      {(card_ / "DCIM").string(), kXpErrInvalidFile, "DCIM: is a folder"},
      {(card_ / "DCIM/100ABCDE/QMVS0001.JPG/X").string(), kXpErrInvalidFile, "is not a folder"},
      {(card_ / "DCIM/../../outside/file").string(), kXpErrAccessDenied, "is not below"},
      {(outside_ / "file").string(), kXpErrAccessDenied, "is not below"},
      {card_.string() + "2/file", kXpErrAccessDenied, "is not below"},
  };
  for (const auto& c : cases) {
    // Cleared so that the substring check sees this case's refusal and not one left over from the
    // previous case.
    XpClearSysFailure();
    int fd = -1;
    struct stat info {};
    EXPECT_EQ(tree_.OpenForReading(ToXp(c.path), &fd, &info), c.result) << c.path;
    EXPECT_EQ(fd, -1) << c.path;
    // The failure line names the component that caused the refusal, such as 105ABCDE for a link
    // met partway down the path.
    EXPECT_NE(LastLine().find(c.told), std::string::npos) << c.path << ": " << LastLine();
  }
  // After every refusal, the file behind FILELINK, LNK and HARD still holds its original bytes.
  EXPECT_EQ(ReadBytes(outside_ / "file"), kOutsideBytes);
}

TEST_F(XpRootedTreeTest, AMissingFileIsToldAsAPlainOpenTellsIt) {
  for (const char* name : {"MISSING", "DCIM/MISSING", "MISSING/DEEPER"}) {
    XpClearSysFailure();
    int fd = -1;
    struct stat info {};
    const XpResult result = tree_.OpenForReading(On(name), &fd, &info);
    // Either code is accepted, because the last name may be missing or a folder on the way to it
    // may be missing.
    EXPECT_TRUE(result == kXpErrFileNotFound || result == kXpErrPathNotFound) << name;
    EXPECT_NE(LastLine().find(": No such file or directory"), std::string::npos)
        << name << ": " << LastLine();
  }
}

TEST_F(XpRootedTreeTest, OpensARegularFileWithItsSize) {
  int fd = -1;
  struct stat info {};
  ASSERT_EQ(tree_.OpenForReading(On("DCIM/100ABCDE/QMVS0001.JPG"), &fd, &info), kXpOk);
  // 7 is the length of "picture", as written in SetUp.
  EXPECT_EQ(info.st_size, 7);
  // Zeroed and larger than the file, so the 7 bytes read form a terminated string.
  char bytes[16] = {};
  EXPECT_EQ(::read(fd, bytes, sizeof bytes), 7);
  EXPECT_EQ(std::string(bytes), "picture");
  ::close(fd);
}

TEST_F(XpRootedTreeTest, OpenFolderEntersOnlyRealFolders) {
  int fd = -1;
  ASSERT_EQ(tree_.OpenFolder(On("DCIM/100ABCDE"), &fd), kXpOk);
  struct stat info {};
  // A lookup relative to the returned descriptor proves that it refers to the real 100ABCDE
  // folder.
  EXPECT_EQ(::fstatat(fd, "QMVS0001.JPG", &info, 0), 0);
  ::close(fd);
  ASSERT_EQ(tree_.OpenFolder(On(""), &fd), kXpOk);
  ::close(fd);
  // Reset so the final check shows that each refused call leaves the descriptor at -1.
  fd = -1;
  EXPECT_EQ(tree_.OpenFolder(On("DCIM/105ABCDE"), &fd), kXpErrAccessDenied);
  EXPECT_EQ(tree_.OpenFolder(On("LNK/photos"), &fd), kXpErrAccessDenied);
  EXPECT_EQ(tree_.OpenFolder(On("PIPE"), &fd), kXpErrInvalidFile);
  EXPECT_EQ(fd, -1);
}

TEST_F(XpRootedTreeTest, AListingIsOfTheRealFolderAndFaultsReachIt) {
  DIR* listing = nullptr;
  ASSERT_EQ(tree_.OpenListing(On("DCIM"), &listing), kXpOk);
  std::vector<std::string> names;
  // The entries are read and closed through the seam, the same path the listing's fault rules act
  // on.
  XpSysCalls& calls = XpSysCalls::Current();
  for (struct dirent* entry = calls.Readdir(listing); entry != nullptr;
       entry = calls.Readdir(listing)) {
    // The dot entries are dropped so the listing can be compared with the two real names.
    if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") {
      names.emplace_back(entry->d_name);
    }
  }
  EXPECT_EQ(calls.Closedir(listing), 0);
  std::sort(names.begin(), names.end());
  // 105ABCDE is listed as the link it is; listing a folder never follows its entries.
  EXPECT_EQ(names, (std::vector<std::string>{"100ABCDE", "105ABCDE"}));

  listing = nullptr;
  EXPECT_EQ(tree_.OpenListing(On("DCIM/105ABCDE"), &listing), kXpErrAccessDenied);
  EXPECT_EQ(listing, nullptr);
  FaultInjection faults;
  // The rule matches the opendir of the real DCIM path, and the EIO it injects comes back as
  // kXpErrDeviceNotReady.
  faults.Add(Fault(SysCall::kOpendir, (card_ / "DCIM").string()).Errno(EIO));
  EXPECT_EQ(tree_.OpenListing(On("DCIM"), &listing), kXpErrDeviceNotReady);
  EXPECT_EQ(listing, nullptr);
}

TEST_F(XpRootedTreeTest, RemovalTakesTheEntryItselfAndNeverWhatItPointsTo) {
  // Each of these is a link, FIFO or second hard name, and removal deletes the name on the card.
  for (const char* name : {"DCIM/105ABCDE", "FILELINK", "ZERO", "PIPE", "HARD"}) {
    EXPECT_EQ(tree_.RemoveEntry(On(name)), kXpOk) << name;
    // symlink_status checks the name itself, so a link whose target still exists does not count as
    // present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(card_ / name))) << name;
  }
  EXPECT_EQ(ReadBytes(outside_ / "photos" / "QMVS0001.JPG"), kOutsideBytes);
  EXPECT_EQ(ReadBytes(outside_ / "file"), kOutsideBytes);
  // The path passes through the link LNK, so it is refused and the outside file survives.
  EXPECT_EQ(tree_.RemoveEntry(On("LNK/file")), kXpErrAccessDenied);
  // RemoveEntry does not take a folder; RemoveFolder does that.
  EXPECT_EQ(tree_.RemoveEntry(On("DCIM/100ABCDE")), kXpErrInvalidFile);
  EXPECT_EQ(tree_.RemoveEntry(On("MISSING")), kXpErrFileNotFound);
  EXPECT_TRUE(fs::exists(outside_ / "file"));
  EXPECT_TRUE(fs::is_directory(card_ / "DCIM" / "100ABCDE"));
}

TEST_F(XpRootedTreeTest, FoldersAreRemovedAndRenamedOnlyBelowTheRoot) {
  fs::create_directory(card_ / "EMPTY");
  EXPECT_EQ(tree_.RemoveFolder(On("EMPTY")), kXpOk);
  EXPECT_FALSE(fs::exists(card_ / "EMPTY"));
  // A link to a folder is refused rather than its target being removed.
  EXPECT_EQ(tree_.RemoveFolder(On("LNK")), kXpErrAccessDenied);
  EXPECT_TRUE(fs::is_directory(outside_));
  // The root itself cannot be removed.
  EXPECT_EQ(tree_.RemoveFolder(On("")), kXpErrInvalidFile);

  EXPECT_EQ(tree_.Rename(On("DCIM/100ABCDE/QMVS0001.JPG"), On("DCIM/100ABCDE/QMVS0002.JPG")),
            kXpOk);
  EXPECT_EQ(ReadBytes(card_ / "DCIM" / "100ABCDE" / "QMVS0002.JPG"), "picture");
  // A destination reached through a link is refused just as a source would be.
  EXPECT_EQ(tree_.Rename(On("DCIM/100ABCDE/QMVS0002.JPG"), On("LNK/stolen")), kXpErrAccessDenied);
  EXPECT_EQ(tree_.Rename(On("DCIM/100ABCDE/QMVS0002.JPG"), ToXp(outside_ / "stolen")),
            kXpErrAccessDenied);
  EXPECT_FALSE(fs::exists(outside_ / "stolen"));
}

TEST_F(XpRootedTreeTest, FaultRulesByPathReachTheDescriptorCalls) {
  FaultInjection faults;
  // Rules keyed on card/DCIM as a path prefix match calls the tree makes below that folder. The
  // failure line names the file's full path.
  faults.Add(Fault(SysCall::kUnlink, (card_ / "DCIM").string()).Errno(EIO));
  // The EROFS injected on rename comes back as kXpErrAccessDenied, and the file stays where it
  // was.
  faults.Add(Fault(SysCall::kRename, (card_ / "DCIM").string()).Errno(EROFS));
  XpClearSysFailure();
  EXPECT_EQ(tree_.RemoveEntry(On("DCIM/100ABCDE/QMVS0001.JPG")), kXpErrDeviceNotReady);
  EXPECT_NE(LastLine().find("unlink " + (card_ / "DCIM/100ABCDE/QMVS0001.JPG").string()),
            std::string::npos)
      << LastLine();
  EXPECT_EQ(tree_.Rename(On("DCIM/100ABCDE/QMVS0001.JPG"), On("MOVED")), kXpErrAccessDenied);
  EXPECT_TRUE(fs::exists(card_ / "DCIM" / "100ABCDE" / "QMVS0001.JPG"));
  // FILELINK lies outside DCIM, so neither rule applies and its removal succeeds.
  EXPECT_EQ(tree_.RemoveEntry(On("FILELINK")), kXpOk);
}

}  // namespace
