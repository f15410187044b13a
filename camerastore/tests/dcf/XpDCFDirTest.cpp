/*
 * Checks XpDCFDir, the wrapper for one DCF folder. ScanFiles lists the folder's entries that have
 * DCF file names, subfolders included, sorted by file number, and it replaces any earlier list.
 * The folder number comes from the folder's own name, with no scan needed. Folders are built under
 * the VolumeTest volume and scanned through the card opened on it. Injected readdir faults show
 * that a listing cut short anywhere lists nothing and records the failing call, path and errno.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "camerastore/dcf/XpDCFDir.h"
#include "camerastore/dcf/XpDCFNames.h"
#include "camerastore/tests/dcf/DcfTestVolume.h"
#include "platform/fs/XpFile.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/FaultInjection.h"

namespace {

using dcftest::LeafOf;
using XpDCFDir = dcftest::VolumeTest;

// Leaf names in list order, so a test checks the order as well as the content.
std::vector<XpString> FileNames(const ::XpDCFDir& folder) {
  std::vector<XpString> names;
  for (const XpSharedPtr<XpAbstractFSObj>& entry : folder.GetFiles()) {
    names.push_back(LeafOf(*entry));
  }
  return names;
}

XpSharedPtr<XpAbstractFSObj> FileAt(const XpString& path) {
  return XpSharedPtr<XpAbstractFSObj>(new XpFile(path));
}

TEST_F(XpDCFDir, ScanFilesListsDCFFilesByNumber) {
  const std::filesystem::path folderPath = MakeFolder("DCIM/100ABCDE");
  for (const char* name : {"DSC00010.JPG", "DSC00002.JPG", "DSC00002.THM", "DSC00000.JPG",
                           "DSC0001.JPG", "notes.txt"}) {
    fstest::WriteBytes(folderPath / name, "x");
  }
  ::XpDCFDir folder(FolderEntry(folderPath));
  ASSERT_EQ(folder.ScanFiles(Card()), kXpOk);
  const std::vector<XpString> names = FileNames(folder);
  ASSERT_EQ(names.size(), 3u);
  // The two number-2 files tie, so their order between themselves is not fixed and they are
  // compared as a set. DSC00000.JPG, DSC0001.JPG and notes.txt are left out, which leaves three of
  // the six.
  EXPECT_EQ((std::set<XpString>{names[0], names[1]}),
            (std::set<XpString>{u"DSC00002.JPG", u"DSC00002.THM"}));
  EXPECT_EQ(names[2], XpString(u"DSC00010.JPG"));
  EXPECT_EQ(folder.GetFolderNumber(), 100);
}

TEST_F(XpDCFDir, ScanFilesListsSubFoldersWithFileNames) {
  const std::filesystem::path folderPath = MakeFolder("DCIM/101ABCDE");
  fstest::WriteBytes(folderPath / "DSC00009.JPG", "x");
  std::filesystem::create_directory(folderPath / "DSC00005");
  std::filesystem::create_directory(folderPath / "SUB");
  ::XpDCFDir folder(FolderEntry(folderPath));
  ASSERT_EQ(folder.ScanFiles(Card()), kXpOk);
  // The subfolder DSC00005 has a DCF file name, so it is listed, and its number 5 puts it before
  // 9. SUB is not listed.
  EXPECT_EQ(FileNames(folder), (std::vector<XpString>{u"DSC00005", u"DSC00009.JPG"}));
}

TEST_F(XpDCFDir, ScanFilesAgainReplacesTheList) {
  const std::filesystem::path folderPath = MakeFolder("DCIM/100ABCDE");
  fstest::WriteBytes(folderPath / "DSC00001.JPG", "x");
  fstest::WriteBytes(folderPath / "DSC00002.JPG", "x");
  ::XpDCFDir folder(FolderEntry(folderPath));
  ASSERT_EQ(folder.ScanFiles(Card()), kXpOk);
  ASSERT_EQ(folder.GetFiles().size(), 2u);

  std::filesystem::remove(folderPath / "DSC00001.JPG");
  ASSERT_EQ(folder.ScanFiles(Card()), kXpOk);
  EXPECT_EQ(FileNames(folder), (std::vector<XpString>{u"DSC00002.JPG"}));
  // ClearFiles empties only the list; the next scan fills it again from the card.
  folder.ClearFiles();
  EXPECT_TRUE(folder.GetFiles().empty());

  ASSERT_EQ(folder.ScanFiles(Card()), kXpOk);
  ASSERT_EQ(folder.GetFiles().size(), 1u);
  std::filesystem::remove_all(folderPath);
  // Once the folder is gone the scan fails, and the one-entry list from before does not survive.
  EXPECT_EQ(folder.ScanFiles(Card()), kXpErrFileNotFound);
  EXPECT_TRUE(folder.GetFiles().empty());
}

// A listing that fails at any of its entries, with any errno a card or the
// system gives, is no list: the names it did not give are not known to be
// free. The failure names the call and the folder.
TEST_F(XpDCFDir, AListingCutShortIsItsErrorAndListsNothing) {
  const std::filesystem::path folderPath = MakeFolder("DCIM/100ABCDE");
  for (const char* name : {"DSC00001.JPG", "DSC00002.JPG", "DSC00003.JPG"}) {
    fstest::WriteBytes(folderPath / name, "x");
  }
  const std::string path = folderPath.string();
  for (const int error : {EIO, EACCES, ENOMEM}) {
    // "." and ".." and the three files: each of the six reads may fail.
    for (int nth = 1; nth <= 6; ++nth) {
      SCOPED_TRACE(std::to_string(error) + " at readdir " + std::to_string(nth));
      ::XpDCFDir folder(FolderEntry(folderPath));
      XpClearSysFailure();
      XpResult result = kXpOk;
      {
        // The faults are scoped so they end before the expectations and the clean scan below run.
        testsupport::FaultInjection faults;
        faults.Add(testsupport::Fault(testsupport::SysCall::kReaddir, path).Errno(error).FromCall(nth).Times(1));
        int64_t entries = 0;
        result = folder.ScanFiles(Card(), &entries);
      }
      EXPECT_NE(result, kXpOk);
      EXPECT_TRUE(folder.GetFiles().empty());
      EXPECT_EQ(XpLastSysFailure().call, "readdir");
      EXPECT_EQ(XpLastSysFailure().path, path);
      EXPECT_EQ(XpLastSysFailure().error, error);
    }
  }
  ::XpDCFDir folder(FolderEntry(folderPath));
  // With no faults left, the same folder lists all three files, so every earlier failure came from
  // the injection.
  ASSERT_EQ(folder.ScanFiles(Card()), kXpOk);
  EXPECT_EQ(folder.GetFiles().size(), 3u);
}

TEST_F(XpDCFDir, WithoutAWrappedFolderAnswersEmpty) {
  ::XpDCFDir empty{XpSharedPtr<XpAbstractFSObj>()};
  EXPECT_TRUE(empty.GetPath().IsEmpty());
  EXPECT_TRUE(empty.GetName().IsEmpty());
  EXPECT_FALSE(empty.IsReadOnly());
  EXPECT_FALSE(empty.IsHidden());
  EXPECT_EQ(empty.GetTimes(nullptr, nullptr, nullptr), kXpErrWrongState);
  EXPECT_EQ(empty.BeginEnum(kXpEnumAll, XpString()), kXpErrWrongState);
  EXPECT_FALSE(empty.GetNext());
  EXPECT_EQ(empty.EndEnum(), kXpErrWrongState);
  // No path: nothing on the card is listed.
  EXPECT_NE(empty.ScanFiles(Card()), kXpOk);
  EXPECT_TRUE(empty.GetFiles().empty());
  // With no name to read, the folder number is kXpDCFNoNumber.
  EXPECT_EQ(empty.GetFolderNumber(), kXpDCFNoNumber);
}

TEST_F(XpDCFDir, FileNumbersOrderTheEntries) {
  // The number is read from the leaf name of the path, with or without an extension.
  EXPECT_EQ(K2GetDCFFileNumber(XpFile(u"/media/u/CAM/DCIM/100ABCDE/DSC01234.JPG")), 1234);
  EXPECT_EQ(K2GetDCFFileNumber(XpFile(u"/media/u/CAM/DCIM/100ABCDE/DSC09999")), 9999);

  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool less;
  };
  // Only the four-digit number counts. A tie such as JPG against THM is not less, the prefix is
  // ignored (ZZZZ0009 sorts before AAAA0010), and 9999 sorts after 1000.
  const Case cases[] = {
      {u"/c/DSC00001.JPG", u"/c/DSC00002.JPG", true},
      {u"/c/DSC00002.JPG", u"/c/DSC00001.JPG", false},
      {u"/c/DSC00002.JPG", u"/c/DSC00002.THM", false},
      {u"/c/ZZZZ0009.JPG", u"/c/AAAA0010.JPG", true},
      {u"/c/DSC09999.JPG", u"/c/DSC01000.JPG", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(::XpDCFDir::LessByFileNumber(FileAt(c.a), FileAt(c.b)), c.less)
        << testing::PrintToString(XpString(c.a)) << " < " << testing::PrintToString(XpString(c.b));
  }
}

TEST_F(XpDCFDir, FolderNumberComesFromTheFolderName) {
  const std::filesystem::path folderPath = MakeFolder("DCIM/999_____");
  ::XpDCFDir folder(FolderEntry(folderPath));
  // Five underscores are accepted after the digits, and the number 999 is read without any scan.
  EXPECT_EQ(folder.GetFolderNumber(), 999);
  EXPECT_EQ(LeafOf(folder), XpString(u"999_____"));
}

}  // namespace
