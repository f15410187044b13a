/*
 * Checks the DCF name rules and the helpers that find, open, create and check the three root
 * folders of a volume. The cases show what is accepted: folder names are three digits from 100 to
 * 999 followed by five letters, digits or underscores, and file names are four such characters
 * followed by four digits from 0001 to 9999. The number getters read fixed positions and answer
 * kXpDCFNoNumber only when the name is too short to hold the digits. Each root case runs on a
 * volume folder of its own, with real folders, files, pipes or links in place of the root.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "camerastore/dcf/XpDCFNames.h"
#include "camerastore/dcf/XpDCFRootDir.h"
#include "camerastore/tests/dcf/DcfTestVolume.h"
#include "platform/fs/XpDir.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysFailure.h"

namespace {

using fstest::ReadBytes;
using XpDCF = dcftest::VolumeTest;

// Marks a case whose name is not of that kind. No valid folder or file number can equal it.
constexpr int32_t kNotANumber = -2;

TEST_F(XpDCF, FolderAndFileNameRules) {
  struct Case {
    const char16_t* name;
    int32_t folderNumber;  // kNotANumber: not a folder name
    int32_t fileNumber;    // kNotANumber: not a file name
  };
  // A hyphen, an accented letter, a fullwidth digit or an emoji makes a name invalid. Lowercase
  // letters and underscores pass. "100ABC😀" is eight UTF-16 units long, because the emoji takes
  // two, yet it is still refused. DSC00000 fails because file number 0 is not allowed.
  const Case cases[] = {
      {u"100ABCDE", 100, kNotANumber},
      {u"999_____", 999, kNotANumber},
      {u"100abcde", 100, kNotANumber},
      {u"099ABCDE", kNotANumber, kNotANumber},
      {u"10AABCDE", kNotANumber, kNotANumber},
      {u"1000ABCDE", kNotANumber, kNotANumber},
      {u"100ABCD", kNotANumber, kNotANumber},
      {u"100ABC-E", kNotANumber, kNotANumber},
      {u"DSC00001", kNotANumber, 1},
      {u"abcd9999", kNotANumber, 9999},
      {u"____0001", kNotANumber, 1},
      {u"DSC00000", kNotANumber, kNotANumber},
      {u"DSC0000A", kNotANumber, kNotANumber},
      {u"DSC0001", kNotANumber, kNotANumber},
      {u"DSC-0001", kNotANumber, kNotANumber},
      {u"100\u00C4BCDE", kNotANumber, kNotANumber},
      {u"DSC0000\uFF11", kNotANumber, kNotANumber},
      {u"100ABC\U0001F600", kNotANumber, kNotANumber},
      {u"1001\U0001F600\U0001F600", kNotANumber, kNotANumber},
      {u"", kNotANumber, kNotANumber},
  };
  for (const Case& c : cases) {
    const XpString name(c.name);
    EXPECT_EQ(XpDCFIsDirectoryName(name), c.folderNumber != kNotANumber) << testing::PrintToString(name);
    EXPECT_EQ(XpDCFIsFileName(name), c.fileNumber != kNotANumber) << testing::PrintToString(name);
    if (c.folderNumber != kNotANumber) {
      EXPECT_EQ(XpDCFGetDirectoryNumber(name), c.folderNumber) << testing::PrintToString(name);
    }
    if (c.fileNumber != kNotANumber) {
      EXPECT_EQ(XpDCFGetFileNumber(name), c.fileNumber) << testing::PrintToString(name);
    }
  }
}

TEST_F(XpDCF, NumbersOfNamesTooShortForTheirDigits) {
  // "12" has no third digit to read. "123" reads as 123 even though it is too short to be a folder
  // name.
  EXPECT_EQ(XpDCFGetDirectoryNumber(u""), kXpDCFNoNumber);
  EXPECT_EQ(XpDCFGetDirectoryNumber(u"12"), kXpDCFNoNumber);
  EXPECT_EQ(XpDCFGetDirectoryNumber(u"123"), 123);
  EXPECT_EQ(XpDCFGetFileNumber(u"DSC0001"), kXpDCFNoNumber);
  EXPECT_EQ(XpDCFGetFileNumber(u"x"), kXpDCFNoNumber);
  // Longer names are read at the same places.
  EXPECT_EQ(XpDCFGetDirectoryNumber(u"1000ABCDE"), 100);
  EXPECT_EQ(XpDCFGetFileNumber(u"DSC012345"), 1234);
}

TEST_F(XpDCF, RootNamesAndPaths) {
  // Root indexes 0 to 2 each have a name; any other index, negative ones included, gives an empty
  // name.
  EXPECT_EQ(XpDCFGetRootName(0), XpString(u"DCIM"));
  EXPECT_EQ(XpDCFGetRootName(1), XpString(u"MP_ROOT"));
  EXPECT_EQ(XpDCFGetRootName(2), XpString(u"VELDRA"));
  EXPECT_TRUE(XpDCFGetRootName(3).IsEmpty());
  EXPECT_TRUE(XpDCFGetRootName(-1).IsEmpty());
  // The root name is appended directly, so the volume path is passed with its trailing '/'.
  EXPECT_EQ(XpDCFGetRootPath(u"/media/u/CAM/", 0), XpString(u"/media/u/CAM/DCIM"));
  EXPECT_EQ(XpDCFGetRootPath(u"/media/u/CAM/", 1), XpString(u"/media/u/CAM/MP_ROOT"));
}

TEST_F(XpDCF, HasRootFolderFindsAnyOfTheThreeFolders) {
  struct Case {
    const char* name;
    const char* folder;  // null: none
    const char* file;    // null: none
    bool expected;
  };
  const Case cases[] = {
      {"empty", nullptr, nullptr, false},
      {"pictures", "DCIM", nullptr, true},
      {"movies", "MP_ROOT", nullptr, true},
      {"maker", "VELDRA", nullptr, true},
      {"other", "PHOTOS", nullptr, false},
      {"file", nullptr, "DCIM", false},
  };
  for (const Case& c : cases) {
    // A fresh volume per case, so that no root made by an earlier case is found.
    const std::filesystem::path volume = Dir(std::string("volumes/") + c.name);
    if (c.folder != nullptr) {
      std::filesystem::create_directory(volume / c.folder);
    }
    if (c.file != nullptr) {
      // A file named DCIM is not a root folder.
      fstest::WriteBytes(volume / c.file, "x");
    }
    EXPECT_EQ(XpDCFHasRootFolder(fstest::ToXp(volume) + u"/"), c.expected) << c.name;
  }
}

TEST_F(XpDCF, OpenRootDirMatchesOnlyAFolderOfExactlyThatName) {
  XpDir volume(VolumePath());
  EXPECT_FALSE(XpDCFOpenRootDir(nullptr, 0));

  MakeFolder("dcim");
  // Matching is case-sensitive, so "dcim" is not the DCIM root.
  EXPECT_FALSE(XpDCFOpenRootDir(&volume, 0));

  // Names that merely contain DCIM must not match either.
  MakeFolder("DCIM.old");
  MakeFolder("XDCIM");
  std::filesystem::create_directory_symlink(Volume() / "dcim", Volume() / "DCIM");
  EXPECT_FALSE(XpDCFOpenRootDir(&volume, 0)) << "a link is never a root";
  EXPECT_TRUE(XpDCFHasRootFolder(VolumePath())) << "stat follows the link";

  MakeFolder("MP_ROOT");
  const XpSharedPtr<XpDCFRootDir> movies = XpDCFOpenRootDir(&volume, 1);
  ASSERT_TRUE(movies);
  EXPECT_EQ(movies->GetPath(), VolumePath() + u"MP_ROOT");
  // Index 3 names no root, so nothing opens.
  EXPECT_FALSE(XpDCFOpenRootDir(&volume, 3));
  // OpenRootDir ends the volume's enumeration itself, so a second EndEnum reports
  // kXpErrWrongState.
  EXPECT_EQ(volume.EndEnum(), kXpErrWrongState) << "the parent's enumeration is ended";
}

TEST_F(XpDCF, OpenRootDirOfAVolumeThatCannotBeRead) {
  XpDir missing(fstest::ToXp(Root() / "gone") + u"/");
  // An unreadable or missing volume gives no root; it does not give an error.
  EXPECT_FALSE(XpDCFOpenRootDir(&missing, 0));
  EXPECT_FALSE(XpDCFGetImageRoot(fstest::ToXp(Root() / "gone") + u"/", false));
}

TEST_F(XpDCF, GetRootCreatesAMissingRootOnlyWhenAsked) {
  struct Case {
    const char16_t* name;
    XpSharedPtr<XpDCFRootDir> (*get)(const XpString&, bool);
  };
  const Case cases[] = {{u"DCIM", XpDCFGetImageRoot}, {u"MP_ROOT", XpDCFGetMovieRoot}};
  for (const Case& c : cases) {
    const std::filesystem::path volume = Dir("volumes/" + fstest::ToUtf8(c.name));
    const XpString volumePath = fstest::ToXp(volume) + u"/";
    // Without the create flag, a missing root stays missing and the volume stays empty.
    EXPECT_FALSE(c.get(volumePath, false)) << testing::PrintToString(XpString(c.name));
    EXPECT_TRUE(std::filesystem::is_empty(volume)) << testing::PrintToString(XpString(c.name));

    const XpSharedPtr<XpDCFRootDir> root = c.get(volumePath, true);
    ASSERT_TRUE(root) << testing::PrintToString(XpString(c.name));
    EXPECT_EQ(root->GetPath(), volumePath + c.name);
    EXPECT_TRUE(std::filesystem::is_directory(volume / fstest::ToUtf8(c.name)));

    // Without the create flag, the root made by the call before is now found.
    const XpSharedPtr<XpDCFRootDir> again = c.get(volumePath, false);
    ASSERT_TRUE(again) << testing::PrintToString(XpString(c.name));
    EXPECT_EQ(again->GetPath(), volumePath + c.name);
  }
}

TEST_F(XpDCF, GetImageRootLeavesAFileNamedDCIMAlone) {
  MakeFile("DCIM", "not a folder");
  // Even with the create flag, a file named DCIM blocks the root, and its bytes stay as they were.
  EXPECT_FALSE(XpDCFGetImageRoot(VolumePath(), true));
  EXPECT_TRUE(std::filesystem::is_regular_file(Volume() / "DCIM"));
  EXPECT_EQ(ReadBytes(Volume() / "DCIM"), "not a folder");
}

TEST_F(XpDCF, CheckRootFolderRefusesARootThatIsNoRealFolderOfTheCard) {
  struct Case {
    const char* name;
    // What "DCIM" is: "folder", "file", "pipe", "link" (to a folder outside
    // the card) or "" for none.
    const char* root;
    XpResult expected;
    const char* reason;  // of the failure line; null: none recorded
  };
  // A missing root is not a failure. A link is refused as access denied. A file or a pipe is
  // refused as an invalid file. Each refusal records its own reason.
  const Case cases[] = {
      {"missing", "", kXpOk, nullptr},
      {"real folder", "folder", kXpOk, nullptr},
      {"link to an outside folder", "link", kXpErrAccessDenied, "is a link"},
      {"file", "file", kXpErrInvalidFile, "is not a folder"},
      {"pipe", "pipe", kXpErrInvalidFile, "is not a folder"},
  };
  // The link's target lies outside the card; its marker must stay unread and unchanged.
  const std::filesystem::path outside = Dir("outside/DCIM");
  fstest::WriteBytes(outside / "marker", "outside");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path volume = Dir(std::string("cards/") + c.name);
    const std::filesystem::path root = volume / "DCIM";
    const std::string kind = c.root;
    if (kind == "folder") {
      std::filesystem::create_directory(root);
    } else if (kind == "file") {
      fstest::WriteBytes(root, "x");
    } else if (kind == "pipe") {
      ASSERT_EQ(mkfifo(root.c_str(), 0644), 0);
    } else if (kind == "link") {
      std::filesystem::create_directory_symlink(outside, root);
    }
    XpRootedTree card;
    ASSERT_EQ(card.Open(fstest::ToXp(volume)), kXpOk);
    // Cleared so that any recorded failure comes from this check alone.
    XpClearSysFailure();

    EXPECT_EQ(XpDCFCheckRootFolder(card, kXpDCFRootImage), c.expected);

    const XpSysFailure failure = XpLastSysFailure();
    if (c.reason == nullptr) {
      EXPECT_TRUE(failure.Empty()) << XpDescribeSysFailure(failure);
      continue;
    }
    // The failure names the root's full path as well as the reason.
    EXPECT_EQ(failure.path, root.string());
    EXPECT_EQ(failure.reason, c.reason);
  }
  // The check did not write through the link into the outside folder.
  EXPECT_EQ(ReadBytes(outside / "marker"), "outside");
}

}  // namespace
