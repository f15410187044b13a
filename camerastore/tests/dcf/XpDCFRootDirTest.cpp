/*
 * Tests for the DCF root-folder wrapper. A scan of a DCIM folder lists only real folders with
 * DCF-shaped names, counts every entry that holds each folder number, and from those counts
 * derives the next folder number and the folders usable for writing. Inside the anonymous
 * namespace the fixture alias takes the class's name, so the tests write ::XpDCFRootDir for the
 * class itself. Each test builds entries on the fixture's volume, wraps the DCIM entry from
 * FolderEntry and calls ScanFolders with the card before asking for numbers, counts or flagged
 * folders. System-call failures are injected and then checked through the thread's failure record.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "camerastore/dcf/XpDCFNames.h"
#include "camerastore/dcf/XpDCFRootDir.h"
#include "camerastore/tests/dcf/DcfTestVolume.h"
#include "platform/fs/XpFile.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/FaultInjection.h"

namespace {

using dcftest::LeafOf;
using XpDCFRootDir = dcftest::VolumeTest;

// Leaf names of the folders a scan listed, in no particular order.
std::set<XpString> FolderNames(const ::XpDCFRootDir& root) {
  std::set<XpString> names;
  // Collecting into a set makes the comparison independent of the order GetFolders returns.
  for (const XpSharedPtr<XpDCFDir>& folder : root.GetFolders()) {
    names.insert(LeafOf(*folder));
  }
  return names;
}

TEST_F(XpDCFRootDir, NextFolderNumberFollowsTheHighestNumberInUse) {
  // Each case builds its own subfolder of the volume, so earlier cases stay on disk; the checks
  // after the loop reuse the "shared" case's DCIM.
  struct Case {
    const char* name;
    std::vector<std::string> folders;
    int32_t expected;
  };
  // The next number is the highest number in use plus one, not the lowest free one. In "gap", 999
  // gives 1000 although 106 is free. In "below", 120 gives 121 although 102 is free. In "none", no
  // folder gives 101.
  const Case cases[] = {
      {"two", {"100ABCDE", "101ABCDE"}, 102},
      {"one", {"100ABCDE"}, 101},
      {"gap", {"105ABCDE", "999ABCDE"}, 1000},
      {"none", {}, 101},
      {"shared", {"100ABCDE", "100ZXDCF"}, 101},
      {"below", {"120ABCDE", "101ABCDE", "103ABCDE"}, 121},
  };
  for (const Case& c : cases) {
    const std::filesystem::path dcim = MakeFolder(std::string(c.name) + "/DCIM");
    for (const std::string& folder : c.folders) {
      std::filesystem::create_directory(dcim / folder);
    }
    ::XpDCFRootDir root(FolderEntry(dcim));
    ASSERT_EQ(root.ScanFolders(Card()), kXpOk) << c.name;
    EXPECT_EQ(root.NextFolderNumber(), c.expected) << c.name;
    // Folders that share a number are each listed, so "shared" lists two folders for the single
    // number 100.
    EXPECT_EQ(root.GetFolders().size(), c.folders.size()) << c.name;
  }
  ::XpDCFRootDir shared(FolderEntry(Volume() / "shared/DCIM"));
  ASSERT_EQ(shared.ScanFolders(Card()), kXpOk);
  // Both 100ABCDE and 100ZXDCF hold 100, so its count is 2. 101 is the next number but is held by
  // nothing.
  EXPECT_EQ(shared.GetFolderNumberCount(100), 2);
  EXPECT_EQ(shared.GetFolderNumberCount(101), 0);
}

TEST_F(XpDCFRootDir, NextFlaggedFolderSkipsFoldersThatShareANumber) {
  const std::filesystem::path dcim = MakeFolder("DCIM");
  for (const char* folder : {"100ZXDCF", "100ABCDE", "101ZXDCF"}) {
    std::filesystem::create_directory(dcim / folder);
  }
  ::XpDCFRootDir root(FolderEntry(dcim));
  ASSERT_EQ(root.ScanFolders(Card()), kXpOk);
  // 100ZXDCF and 100ABCDE share 100, so neither is handed out, and the first flagged folder is
  // 101ZXDCF.
  const XpSharedPtr<XpDCFDir> first = root.NextFlaggedFolder();
  ASSERT_TRUE(first);
  EXPECT_EQ(LeafOf(*first), XpString(u"101ZXDCF"));
  EXPECT_EQ(first->GetFolderNumber(), 101);
  // Once the flagged folders run out, further calls keep answering empty rather than starting
  // over.
  EXPECT_FALSE(root.NextFlaggedFolder());
  EXPECT_FALSE(root.NextFlaggedFolder());
}

TEST_F(XpDCFRootDir, ScanFoldersCountsOnlyFoldersWithDCFNames) {
  const std::filesystem::path dcim = MakeFolder("DCIM");
  std::filesystem::create_directory(dcim / "100ABCDE");
  // The next three names are not DCF-shaped, so they hold no number: a non-digit in the number, an
  // extension, and 099, which is below 100.
  std::filesystem::create_directory(dcim / "10AABCDE");
  std::filesystem::create_directory(dcim / "101ABCDE.X");
  std::filesystem::create_directory(dcim / "099ABCDE");
  // A regular file and a link to 100ABCDE both carry DCF names, so each holds its number without
  // being listed.
  fstest::WriteBytes(dcim / "102ABCDE", "a file");
  std::filesystem::create_directory_symlink(dcim / "100ABCDE", dcim / "103ABCDE");

  ::XpDCFRootDir root(FolderEntry(dcim));
  ASSERT_EQ(root.ScanFolders(Card()), kXpOk);
  // The file and the link are no folders, but their numbers are taken.
  EXPECT_EQ(FolderNames(root), (std::set<XpString>{u"100ABCDE"}));
  for (const int32_t number : {99, 100, 101, 102, 103}) {
    // 99 and 101 come only from non-DCF names, so their count is 0. 100, 102 and 103 each have one
    // holder.
    EXPECT_EQ(root.GetFolderNumberCount(number), number == 99 || number == 101 ? 0 : 1) << number;
    // A number is held by another entry only where a non-folder holds it: the file at 102 and the
    // link at 103.
    EXPECT_EQ(root.IsNumberHeldByOther(number), number >= 102) << number;
  }
  // Numbers outside 100..999 answer a count of 0 rather than failing.
  EXPECT_EQ(root.GetFolderNumberCount(-1), 0);
  EXPECT_EQ(root.GetFolderNumberCount(1000), 0);
  // The link's 103 is the highest number held, so the next number is 104.
  EXPECT_EQ(root.NextFolderNumber(), 104);
}

// A listing of the root that fails at any of its entries, or a folder's
// name that cannot be looked at, is the scan's error: the numbers it did
// not see are not known to be free. A name gone before it was looked at
// still took its number.
TEST_F(XpDCFRootDir, AListingCutShortOrAnEntryThatCannotBeLookedAtIsTheScansError) {
  const std::filesystem::path dcim = MakeFolder("DCIM");
  for (const char* name : {"100ABCDE", "101ABCDE", "102ABCDE"}) {
    std::filesystem::create_directory(dcim / name);
  }
  using testsupport::Fault;
  using testsupport::SysCall;
  struct Case {
    std::string what;
    Fault fault;
    std::string call;
    std::string path;
  };
  std::vector<Case> cases;
  for (const int error : {EIO, EACCES, ENOMEM}) {
    // "." and ".." and the three folders: each of the six reads may fail.
    for (int nth = 1; nth <= 6; ++nth) {
      // FromCall(nth).Times(1) fails only the nth read of the listing, so each position is tried,
      // including those of "." and "..".
      cases.push_back({"readdir " + std::to_string(nth) + " " + std::to_string(error),
                       Fault(SysCall::kReaddir, dcim.string()).Errno(error).FromCall(nth).Times(1), "readdir",
                       dcim.string()});
    }
    const std::string folder = (dcim / "101ABCDE").string();
    // The fault is injected on lstat, yet the failure record is expected to name the call "stat".
    cases.push_back({"lstat " + std::to_string(error), Fault(SysCall::kLstat, folder).Errno(error).Times(1), "stat",
                     folder});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::XpDCFRootDir root(FolderEntry(dcim));
    // Clearing first means the record read after the scan can only come from this scan.
    XpClearSysFailure();
    XpResult result = kXpOk;
    {
      // Injected faults apply only while this object lives, so the scope ends them before the next
      // case.
      testsupport::FaultInjection faults;
      faults.Add(c.fault);
      result = root.ScanFolders(Card());
    }
    EXPECT_NE(result, kXpOk);
    EXPECT_EQ(XpLastSysFailure().call, c.call);
    EXPECT_EQ(XpLastSysFailure().path, c.path);
  }
  ::XpDCFRootDir root(FolderEntry(dcim));
  {
    testsupport::FaultInjection faults;
    // ENOENT means the entry vanished between the listing and the look. The scan still succeeds
    // and leaves 102ABCDE unlisted, but its number stays taken, so the next number is 103, not
    // 102.
    faults.Add(Fault(SysCall::kLstat, (dcim / "102ABCDE").string()).Errno(ENOENT).Times(1));
    ASSERT_EQ(root.ScanFolders(Card()), kXpOk);
  }
  EXPECT_EQ(FolderNames(root), (std::set<XpString>{u"100ABCDE", u"101ABCDE"}));
  EXPECT_TRUE(root.IsNumberHeldByOther(102));
  EXPECT_EQ(root.NextFolderNumber(), 103);
}

// Whatever holds a DCF folder's name on a card, only a real folder is
// listed and entered; anything else holds its number, so that no new
// folder is made over it, and the number it shares with a real folder
// makes that folder unusable too.
TEST_F(XpDCFRootDir, ThroughTheCardAnEntryThatIsNotARealFolderHoldsItsNumber) {
  const std::filesystem::path outside = MakeFolder("outside");
  fstest::WriteBytes(outside / "QMVS0001.JPG", "outside");
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    bool realFolder;
  };
  const Case cases[] = {
      {"a real folder", [](const std::filesystem::path& at) { std::filesystem::create_directory(at); },
       true},
      {"a link to a folder outside",
       [&](const std::filesystem::path& at) { std::filesystem::create_directory_symlink(outside, at); },
       false},
      {"a link to /dev/zero",
       [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/zero", at); },
       false},
      {"a pipe", [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
       false},
      {"a socket", [](const std::filesystem::path& at) { dcftest::MakeSocket(at); }, false},
      {"a file", [](const std::filesystem::path& at) { fstest::WriteBytes(at, "x"); }, false},
      {"a second name of a file outside",
       [&](const std::filesystem::path& at) {
         // A hard link is a regular file under a second name, not a folder.
         std::filesystem::create_hard_link(outside / "QMVS0001.JPG", at);
       },
       false},
  };
  // Scanning through an opened rooted tree of the volume decides what counts as a real folder on
  // the card.
  XpRootedTree card;
  ASSERT_EQ(card.Open(fstest::ToXp(Volume())), kXpOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path dcim = Volume() / "DCIM";
    std::filesystem::remove_all(dcim);
    std::filesystem::create_directories(dcim / "100ABCDE");
    std::filesystem::create_directories(dcim / "102ABCDE");
    // The same kind of entry is made at 101, alone, and at 102, beside the real folder 102ABCDE.
    c.make(dcim / "101ZXDCF");
    c.make(dcim / "102ZXDCF");
    // An ASSERT inside a make lambda only returns from the lambda, so this check stops the case
    // when one failed.
    ASSERT_FALSE(HasFatalFailure());

    ::XpDCFRootDir root(FolderEntry(dcim));
    ASSERT_EQ(root.ScanFolders(card), kXpOk);
    const std::set<XpString> listed =
        c.realFolder ? std::set<XpString>{u"100ABCDE", u"101ZXDCF", u"102ABCDE", u"102ZXDCF"}
                     : std::set<XpString>{u"100ABCDE", u"102ABCDE"};
    EXPECT_EQ(FolderNames(root), listed);
    // Every entry holds its number whatever its kind, so 101 has one holder and 102 has two.
    EXPECT_EQ(root.GetFolderNumberCount(101), 1);
    EXPECT_EQ(root.GetFolderNumberCount(102), 2);
    // Number 101 is held by another entry only when the thing made there is not a real folder.
    EXPECT_EQ(root.IsNumberHeldByOther(101), !c.realFolder);
    // 102 is the highest number held in every case, so the next number is 103.
    EXPECT_EQ(root.NextFolderNumber(), 103);
    // Only 100 and (a real) 101 are usable: 102 is shared.
    std::set<XpString> usable;
    for (XpSharedPtr<XpDCFDir> folder = root.NextFlaggedFolder(); folder;
         folder = root.NextFlaggedFolder()) {
      usable.insert(LeafOf(*folder));
    }
    EXPECT_EQ(usable, c.realFolder ? (std::set<XpString>{u"100ABCDE", u"101ZXDCF"})
                                   : (std::set<XpString>{u"100ABCDE"}));
  }
  // The outside file's bytes are unchanged, so nothing was written through a link or second name
  // during the scan.
  EXPECT_EQ(fstest::ReadBytes(outside / "QMVS0001.JPG"), "outside");
}

TEST_F(XpDCFRootDir, ThroughTheCardARootThatIsALinkIsRefusedAndNamed) {
  const std::filesystem::path outside = MakeFolder("outside");
  std::filesystem::create_directory(outside / "100ABCDE");
  // DCIM itself is a link to a folder outside the volume that holds a DCF folder.
  std::filesystem::create_directory_symlink(outside, Volume() / "DCIM");
  XpRootedTree card;
  ASSERT_EQ(card.Open(fstest::ToXp(Volume())), kXpOk);
  ::XpDCFRootDir root(FolderEntry(Volume() / "DCIM"));
  XpClearSysFailure();
  // The link is refused rather than followed, so 100ABCDE outside is never listed, and the record
  // explains why.
  EXPECT_EQ(root.ScanFolders(card), kXpErrAccessDenied);
  EXPECT_TRUE(root.GetFolders().empty());
  EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()),
            "open " + (Volume() / "DCIM").string() + ": is a link");
}

TEST_F(XpDCFRootDir, ScanFoldersAgainStartsOver) {
  const std::filesystem::path dcim = MakeFolder("DCIM");
  std::filesystem::create_directory(dcim / "100ABCDE");
  std::filesystem::create_directory(dcim / "101ABCDE");
  ::XpDCFRootDir root(FolderEntry(dcim));
  ASSERT_EQ(root.ScanFolders(Card()), kXpOk);
  ASSERT_TRUE(root.NextFlaggedFolder());
  ASSERT_TRUE(root.NextFlaggedFolder());
  ASSERT_FALSE(root.NextFlaggedFolder());

  // Removing a folder between scans shows that the second scan rebuilds counts, folders and the
  // flagged walk from nothing.
  std::filesystem::remove(dcim / "101ABCDE");
  ASSERT_EQ(root.ScanFolders(Card()), kXpOk);
  EXPECT_EQ(root.GetFolderNumberCount(101), 0);
  EXPECT_EQ(root.GetFolderNumberCount(100), 1);
  // With 101 gone, 100 is the highest number, so the next number is 101 again.
  EXPECT_EQ(root.NextFolderNumber(), 101);
  // The flagged walk restarts at the first folder even though the first scan's walk had run out.
  const XpSharedPtr<XpDCFDir> folder = root.NextFlaggedFolder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(LeafOf(*folder), XpString(u"100ABCDE"));
  EXPECT_FALSE(root.NextFlaggedFolder());
}

TEST_F(XpDCFRootDir, ScanFoldersOfAMissingFolderLeavesNothing) {
  const std::filesystem::path dcim = MakeFolder("DCIM");
  std::filesystem::create_directory(dcim / "100ABCDE");
  ::XpDCFRootDir root(FolderEntry(dcim));
  ASSERT_EQ(root.ScanFolders(Card()), kXpOk);
  std::filesystem::remove_all(dcim);
  // The failed rescan also drops what the first scan found, so nothing stale is left to hand out.
  EXPECT_EQ(root.ScanFolders(Card()), kXpErrFileNotFound);
  EXPECT_TRUE(root.GetFolders().empty());
  EXPECT_EQ(root.GetFolderNumberCount(100), 0);
  EXPECT_FALSE(root.NextFlaggedFolder());
}

TEST_F(XpDCFRootDir, WithoutAWrappedFolderAnswersEmpty) {
  ::XpDCFRootDir empty{XpSharedPtr<XpAbstractFSObj>()};
  // With no wrapped entry every query answers empty or false, and every enumeration step answers
  // kXpErrWrongState.
  EXPECT_TRUE(empty.GetName().IsEmpty());
  EXPECT_TRUE(empty.GetPath().IsEmpty());
  EXPECT_FALSE(empty.IsReadOnly());
  EXPECT_FALSE(empty.IsHidden());
  XpDateTime modified;
  EXPECT_EQ(empty.GetTimes(nullptr, &modified, nullptr), kXpErrWrongState);
  EXPECT_EQ(empty.BeginEnum(kXpEnumAll, XpString()), kXpErrWrongState);
  EXPECT_FALSE(empty.GetNext());
  EXPECT_EQ(empty.EndEnum(), kXpErrWrongState);
  // -1 stands for an unknown size.
  EXPECT_EQ(empty.GetSize(), -1);
  // No path: nothing on the card is listed.
  EXPECT_NE(empty.ScanFolders(Card()), kXpOk);
  EXPECT_EQ(empty.NextFolderNumber(), 101);
  EXPECT_FALSE(empty.GetCurrentFolder());
}

TEST_F(XpDCFRootDir, AWrappedFileCannotBeEnumerated) {
  MakeFile("DCIM", "a file");
  const XpString path = VolumePath() + u"DCIM";
  ::XpDCFRootDir root{XpSharedPtr<XpAbstractFSObj>(new XpFile(path))};
  EXPECT_EQ(root.GetPath(), path);
  // A wrapped file can still report its path, but enumerating it is the wrong state.
  EXPECT_EQ(root.BeginEnum(kXpEnumAll, XpString()), kXpErrWrongState);
  EXPECT_FALSE(root.GetNext());
  EXPECT_EQ(root.EndEnum(), kXpErrWrongState);
  XpClearSysFailure();
  // The scan checks the kind of the entry and records "is not a folder" for the open.
  EXPECT_EQ(root.ScanFolders(Card()), kXpErrInvalidFile);
  EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()),
            "open " + (Volume() / "DCIM").string() + ": is not a folder");
}

TEST_F(XpDCFRootDir, ForwardsToTheWrappedFolder) {
  // The leading dot is what makes IsHidden true here, while the plain "DCIM" below is not hidden.
  const std::filesystem::path dcim = MakeFolder(".DCIM");
  fstest::WriteBytes(dcim / "a.bin", "123");
  fstest::WriteBytes(dcim / "100ABCDE/DSC00001.JPG", "12345");
  const XpSharedPtr<XpAbstractFSObj> entry = FolderEntry(dcim);
  ::XpDCFRootDir root(entry);

  EXPECT_EQ(root.GetPath(), entry->GetPath());
  EXPECT_EQ(root.GetName(), entry->GetName());
  EXPECT_TRUE(root.IsHidden());
  EXPECT_FALSE(root.IsReadOnly());
  // The expected 8 is the 3 bytes of a.bin plus the 5 bytes of the picture inside 100ABCDE.
  EXPECT_EQ(root.GetSize(), 8);
  XpDateTime expected;
  XpDateTime modified;
  ASSERT_EQ(entry->GetTimes(nullptr, &expected, nullptr), kXpOk);
  ASSERT_EQ(root.GetTimes(nullptr, &modified, nullptr), kXpOk);
  EXPECT_EQ(modified, expected);

  // The directory filter and the exact-name filter together return only 100ABCDE, not a.bin.
  ASSERT_EQ(root.BeginEnum(kXpEnumDirectories | kXpEnumNameEquals, u"100ABCDE"), kXpOk);
  const XpSharedPtr<XpAbstractFSObj> child = root.GetNext();
  ASSERT_TRUE(child);
  EXPECT_EQ(LeafOf(*child), XpString(u"100ABCDE"));
  EXPECT_FALSE(root.GetNext());
  EXPECT_EQ(root.EndEnum(), kXpOk);
  // An enumeration ends once; a second EndEnum answers kXpErrWrongState.
  EXPECT_EQ(root.EndEnum(), kXpErrWrongState);

  const std::filesystem::path plain = MakeFolder("DCIM");
  ASSERT_EQ(XpFileSetReadOnly(fstest::ToXp(plain), true), kXpOk);
  ::XpDCFRootDir readOnly(FolderEntry(plain));
  EXPECT_TRUE(readOnly.IsReadOnly());
  EXPECT_FALSE(readOnly.IsHidden());
  // The read-only flag is cleared again so the folder is left writable.
  EXPECT_EQ(XpFileSetReadOnly(fstest::ToXp(plain), false), kXpOk);
}

TEST_F(XpDCFRootDir, HoldsTheCurrentFolderForTheExport) {
  const std::filesystem::path dcim = MakeFolder("DCIM");
  std::filesystem::create_directory(dcim / "100ABCDE");
  ::XpDCFRootDir root(FolderEntry(dcim));
  ASSERT_EQ(root.ScanFolders(Card()), kXpOk);
  const XpSharedPtr<XpDCFDir> folder = root.NextFlaggedFolder();
  ASSERT_TRUE(folder);
  // The current folder is only held here; setting an empty pointer clears it.
  root.SetCurrentFolder(folder);
  EXPECT_EQ(root.GetCurrentFolder(), folder);
  root.SetCurrentFolder(XpSharedPtr<XpDCFDir>());
  EXPECT_FALSE(root.GetCurrentFolder());
}

}  // namespace
