/*
 * Checks how K2DCFAllocation picks destinations below a camera card's DCF root, "cam/DCIM". The
 * fixture fills DCF folders with numbered "DSCnnnnn.JPG" files, runs FindDCFFolder on export items
 * and turns the destinations into "folder/name" strings relative to the root. The cases cover
 * continuing the card's numbering, numbers the album database's records hold (given in full, or
 * read lazily after the highest ones), the search for free numbers once folder 999 is used up, and
 * file names chosen by source kind. Failures come from injected mkdir and readdir faults and must
 * leave the last item without a destination.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "accessor/task/K2DCFAllocation.h"
#include "accessor/task/K2ExportResult.h"
#include "platform/fs/XpDir.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/path/XpPath.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/tests/fs/FsTestFiles.h"
#include "platform/tests/text/XpStringPrinters.h"

namespace {

namespace fs = std::filesystem;

// Shared fixture: HermeticTest supplies Dir(), and card_ stays open across the cases of one test,
// so each case must rebuild the DCF root itself.
class K2DCFAllocation : public testsupport::HermeticTest {
 protected:
  fs::path DcfRoot() const { return Dir("cam/DCIM"); }
  // The allocation is given the root as an Xp string ending in a slash, while DcfRoot() serves the
  // std::filesystem checks.
  XpString DcfRootPath() const { return fstest::ToXp(DcfRoot()) + u"/"; }
  // The camera's tree, opened on first use.
  const XpRootedTree& Card() {
    // The tree is opened only on the first call; a failed open is a non-fatal expectation and
    // leaves the returned tree unopened.
    if (!card_.IsOpen()) {
      EXPECT_EQ(card_.Open(fstest::ToXp(Dir("cam"))), kXpOk);
    }
    return card_;
  }

  // DCF files numbered first to last in the folder below the DCF root.
  void Fill(const std::string& folder, int first, int last) const {
    const fs::path path = DcfRoot() / folder;
    fs::create_directories(path);
    for (int number = first; number <= last; ++number) {
      char name[16];
      // Number 42 gives "DSC00042.JPG". When first exceeds last, the folder is still created but
      // stays empty, which the "100 empty" case relies on.
      std::snprintf(name, sizeof name, "DSC%05d.JPG", number);
      fstest::WriteBytes(path / name, "x");
    }
  }

  // The entries of the DCF root.
  std::set<fs::path> Entries() const {
    // A std::set compares in order, so two listings are equal exactly when the root's entries are
    // unchanged.
    return {fs::directory_iterator(DcfRoot()), fs::directory_iterator()};
  }

  // Items of one source folder, one file each.
  K2ExportItemVector Items(const std::vector<std::u16string>& names) const {
    K2ExportItemVector items;
    for (const std::u16string& name : names) {
      K2ExportItem item;
      // Every item has the same source folder "src/" and one name; no source file is written, so
      // only the names reach the allocation.
      item.sourceFolder = fstest::ToXp(Dir("src")) + u"/";
      item.fileNames.push_back(XpString(name.c_str()));
      items.push_back(item);
    }
    return items;
  }
  K2ExportItemVector Jpegs(size_t count) const {
    // All items are "p.jpg", so any difference between destinations comes from the numbering
    // alone.
    return Items(std::vector<std::u16string>(count, u"p.jpg"));
  }

  // The destinations below the DCF root, as "folder/name", with the
  // numbers the album database's records hold.
  // usedUp, when given, takes what the allocation tells of used-up numbering.
  std::vector<std::string> Allocate(K2ExportItemVector& items, XpResult expected = kXpOk,
                                    const ::K2DCFAllocation::RecordedNumbers& recorded = {},
                                    std::string* usedUp = nullptr) {
    ::K2DCFAllocation allocation(Card(), DcfRootPath());
    // The default is an empty map, so the card alone decides the numbers.
    allocation.SetRecordedNumbers(recorded);
    XpStringVector destinations;
    EXPECT_EQ(allocation.FindDCFFolder(items, &destinations), expected);
    if (usedUp != nullptr) {
      *usedUp = allocation.UsedUpDetail();
    }
    std::vector<std::string> relative;
    const std::string prefix = DcfRoot().string() + "/";
    for (size_t i = 0; i < destinations.size(); ++i) {
      // Each destination must also be written into its item's destination field.
      EXPECT_EQ(items[i].destination, destinations[i]);
      std::string path = fstest::ToUtf8(destinations[i]);
      // rfind(prefix, 0) == 0 means the path starts with the root, so
      // ".../cam/DCIM/101ZXDCF/QMVS0001.JPG" becomes "101ZXDCF/QMVS0001.JPG"; fewer destinations
      // than items shows up as a shorter result.
      EXPECT_EQ(path.rfind(prefix, 0), 0u) << path;
      relative.push_back(path.substr(prefix.size()));
    }
    return relative;
  }

 private:
  XpRootedTree card_;
};

using Names = std::vector<std::string>;

TEST_F(K2DCFAllocation, ContinuesTheCamerasNumbers) {
  struct FolderFill {
    const char* folder;
    int first;
    int last;
  };
  struct Case {
    const char* what;
    std::vector<FolderFill> fills;
    Names expected;
  };
  // Worked cases. "105 at 42" continues at 43. An empty folder 100 is not continued, and a new
  // folder 101ZXDCF starts at 1. File 9999 in folder 105 opens 106. "999 at 9998" places one file
  // at 9999 and then searches from folder 101. With 999 full and 101 ending at 3, the search
  // continues 101 at 4.
  const std::vector<Case> cases = {
      {"nothing", {}, {"101ZXDCF/QMVS0001.JPG", "101ZXDCF/QMVS0002.JPG", "101ZXDCF/QMVS0003.JPG"}},
      {"105 at 42",
       {{"105ABCDE", 42, 42}},
       {"105ABCDE/QMVS0043.JPG", "105ABCDE/QMVS0044.JPG", "105ABCDE/QMVS0045.JPG"}},
      {"100 empty",
       {{"100XXXXX", 1, 0}},
       {"101ZXDCF/QMVS0001.JPG", "101ZXDCF/QMVS0002.JPG", "101ZXDCF/QMVS0003.JPG"}},
      {"100 at 5",
       {{"100XXXXX", 5, 5}},
       {"100XXXXX/QMVS0006.JPG", "100XXXXX/QMVS0007.JPG", "100XXXXX/QMVS0008.JPG"}},
      {"105 at 9999",
       {{"105ABCDE", 9999, 9999}},
       {"106ZXDCF/QMVS0001.JPG", "106ZXDCF/QMVS0002.JPG", "106ZXDCF/QMVS0003.JPG"}},
      {"999 at 9998",
       {{"999ZXDCF", 9998, 9998}},
       {"999ZXDCF/QMVS9999.JPG", "101ZXDCF/QMVS0001.JPG", "101ZXDCF/QMVS0002.JPG"}},
      {"999 full, 101 at 3",
       {{"999ZXDCF", 9999, 9999}, {"101ZXDCF", 1, 3}},
       {"101ZXDCF/QMVS0004.JPG", "101ZXDCF/QMVS0005.JPG", "101ZXDCF/QMVS0006.JPG"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // card_ stays open across the cases, so the root's contents are cleared and recreated rather
    // than reopened.
    fs::remove_all(DcfRoot());
    fs::create_directories(DcfRoot());
    for (const FolderFill& fill : test.fills) {
      Fill(fill.folder, fill.first, fill.last);
    }
    K2ExportItemVector items = Jpegs(3);
    EXPECT_EQ(Allocate(items), test.expected);
    // Every folder a destination names exists once the allocation is done.
    for (const K2ExportItem& item : items) {
      // The parent of every destination must be a directory, including any folder the allocation
      // had to make.
      EXPECT_TRUE(fs::is_directory(fs::path(fstest::ToUtf8(item.destination)).parent_path()));
    }
  }
}

// A number a record of the album database holds is taken, its file on the
// card or not (deleted by hand, its folder gone or replaced): the numbering
// goes on after the highest folder and file of the card and the records,
// and the search for unused numbers skips the records' numbers.
TEST_F(K2DCFAllocation, ARecordedNumberIsNeverHandedOut) {
  struct FolderFill {
    const char* folder;
    int first;
    int last;
  };
  struct Case {
    const char* what;
    std::vector<FolderFill> fills;
    ::K2DCFAllocation::RecordedNumbers recorded;
    Names expected;
  };
  // Worked cases. The card ends at 8 and a record holds 9, so numbering goes on at 10. A record
  // for folder 102 above the card's 100 makes the next folder 103. A record at 999/9999 forces the
  // search, which hands out 101 from 1. Records for folders 0, 7 and 1000, and for files 0 and
  // 10000, are ignored, so 105 continues at 2.
  const std::vector<Case> cases = {
      {"the highest file deleted",
       {{"100ABCDE", 1, 8}},
       {{100, {1, 9}}},
       {"100ABCDE/QMVS0010.JPG", "100ABCDE/QMVS0011.JPG", "100ABCDE/QMVS0012.JPG"}},
      {"records below the card's files",
       {{"105ABCDE", 1, 42}},
       {{100, {7}}, {105, {3}}},
       {"105ABCDE/QMVS0043.JPG", "105ABCDE/QMVS0044.JPG", "105ABCDE/QMVS0045.JPG"}},
      {"a recorded folder not on the card",
       {{"100ABCDE", 1, 3}},
       {{102, {1}}},
       {"103ZXDCF/QMVS0001.JPG", "103ZXDCF/QMVS0002.JPG", "103ZXDCF/QMVS0003.JPG"}},
      {"the only folder replaced",
       {},
       {{100, {1, 2, 3, 4, 5}}},
       {"101ZXDCF/QMVS0001.JPG", "101ZXDCF/QMVS0002.JPG", "101ZXDCF/QMVS0003.JPG"}},
      {"the search skips recorded numbers",
       {{"999ZXDCF", 9999, 9999}, {"101ZXDCF", 2, 2}},
       {{101, {1, 3}}},
       {"101ZXDCF/QMVS0004.JPG", "101ZXDCF/QMVS0005.JPG", "101ZXDCF/QMVS0006.JPG"}},
      {"a folder the search makes starts after its records",
       {{"999ZXDCF", 9999, 9999}},
       {{101, {1, 2}}},
       {"101ZXDCF/QMVS0003.JPG", "101ZXDCF/QMVS0004.JPG", "101ZXDCF/QMVS0005.JPG"}},
      {"a record at the last number",
       {{"105ABCDE", 1, 1}},
       {{999, {9999}}},
       {"101ZXDCF/QMVS0001.JPG", "101ZXDCF/QMVS0002.JPG", "101ZXDCF/QMVS0003.JPG"}},
      {"numbers outside the DCF ones count for nothing",
       {{"105ABCDE", 1, 1}},
       {{0, {0}}, {7, {1}}, {1000, {1}}, {105, {0, 10000}}},
       {"105ABCDE/QMVS0002.JPG", "105ABCDE/QMVS0003.JPG", "105ABCDE/QMVS0004.JPG"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove_all(DcfRoot());
    fs::create_directories(DcfRoot());
    for (const FolderFill& fill : test.fills) {
      Fill(fill.folder, fill.first, fill.last);
    }
    K2ExportItemVector items = Jpegs(3);
    EXPECT_EQ(Allocate(items, kXpOk, test.recorded), test.expected);
  }
}

// Every folder number held by an entry that is no folder but 101, not on
// the card, whose every file number a record holds: the allocation refuses
// as for full DCF folders.
TEST_F(K2DCFAllocation, RecordsThatHoldTheLastFreeNumbersMakeAFullCard) {
  // Every folder number but kFirstSearchedFolder is taken by a plain file of that name. The one
  // free number is left unusable only because the records hold all of its file numbers.
  for (int number = 100; number <= 999; ++number) {
    if (number != ::K2DCFAllocation::kFirstSearchedFolder) {
      fstest::WriteBytes(DcfRoot() / (std::to_string(number) + "ABCDE"), "not a folder");
    }
  }
  ::K2DCFAllocation::RecordedNumbers recorded;
  for (int32_t file = 1; file <= ::K2DCFAllocation::kMaxFileNumber; ++file) {
    recorded[::K2DCFAllocation::kFirstSearchedFolder].insert(file);
  }
  K2ExportItemVector items = Jpegs(1);
  EXPECT_EQ(Allocate(items, kK2ErrDCFFull, recorded), Names{});
  EXPECT_TRUE(items.back().destination.IsEmpty());
  // Refusing must not leave behind the folder it could not fill.
  EXPECT_FALSE(fs::exists(DcfRoot() / "101ZXDCF"));
}

// Told only the highest numbers the records hold, the allocation reads
// every record's numbers only when it may search below them, before it
// makes a folder, and hands out what it would with every number known.
TEST_F(K2DCFAllocation, OnlyTheHighestRecordedNumbersAreReadUnlessTheSearchRuns) {
  struct FolderFill {
    const char* folder;
    int first;
    int last;
  };
  struct Case {
    const char* what;
    std::vector<FolderFill> fills;
    ::K2DCFAllocation::RecordedNumbers recorded;
    int32_t highestFolder;
    int32_t highestFile;
    bool readsAll;
    Names expected;
  };
  // readsAll is true only where the search may run, that is where folder 999 is written on or
  // recorded. For example, "the highest record in a folder past the card's" reaches 103, so the
  // next folder is 104 without any read, while "folder 999 written on" reads once and still
  // continues 999 at 8.
  const std::vector<Case> cases = {
      {"no records", {{"100ABCDE", 1, 3}}, {}, 0, 0, false,
       {"100ABCDE/QMVS0004.JPG", "100ABCDE/QMVS0005.JPG"}},
      {"the highest record in the card's last folder",
       {{"100ABCDE", 1, 3}},
       {{100, {2, 9}}},
       100, 9, false,
       {"100ABCDE/QMVS0010.JPG", "100ABCDE/QMVS0011.JPG"}},
      {"the highest record in a folder before the card's last, at a higher file",
       {{"100ABCDE", 1, 3}, {"102ABCDE", 1, 2}},
       {{100, {9000}}, {101, {50}}},
       101, 50, false,
       {"102ABCDE/QMVS0003.JPG", "102ABCDE/QMVS0004.JPG"}},
      {"the highest record in a folder past the card's",
       {{"100ABCDE", 1, 3}},
       {{100, {9000}}, {103, {2}}},
       103, 2, false,
       {"104ZXDCF/QMVS0001.JPG", "104ZXDCF/QMVS0002.JPG"}},
      {"the highest record in folder 999",
       {{"101ZXDCF", 2, 2}},
       {{101, {1, 3}}, {999, {5}}},
       999, 5, true,
       {"101ZXDCF/QMVS0004.JPG", "101ZXDCF/QMVS0005.JPG"}},
      {"the card's last folder 999 full",
       {{"999ZXDCF", 9999, 9999}, {"101ZXDCF", 2, 2}},
       {{101, {1, 3}}},
       101, 3, true,
       {"101ZXDCF/QMVS0004.JPG", "101ZXDCF/QMVS0005.JPG"}},
      {"folder 998 written on, 999 free",
       {{"998ZXDCF", 1, 1}},
       {{998, {7}}},
       998, 7, false,
       {"998ZXDCF/QMVS0008.JPG", "998ZXDCF/QMVS0009.JPG"}},
      {"folder 999 written on",
       {{"999ZXDCF", 1, 1}},
       {{999, {7}}},
       999, 7, true,
       {"999ZXDCF/QMVS0008.JPG", "999ZXDCF/QMVS0009.JPG"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove_all(DcfRoot());
    fs::create_directories(DcfRoot());
    for (const FolderFill& fill : test.fills) {
      Fill(fill.folder, fill.first, fill.last);
    }
    const std::set<fs::path> before = Entries();
    int reads = 0;
    bool foldersAsBefore = false;
    ::K2DCFAllocation allocation(Card(), DcfRootPath());
    // The reader counts its calls and notes whether the root's entries were still as before when
    // it ran.
    allocation.SetHighestRecordedNumbers(test.highestFolder, test.highestFile, [&] {
      ++reads;
      foldersAsBefore = Entries() == before;
      return test.recorded;
    });
    K2ExportItemVector items = Jpegs(2);
    XpStringVector destinations;
    EXPECT_EQ(allocation.FindDCFFolder(items, &destinations), kXpOk);
    Names relative;
    for (const XpString& destination : destinations) {
      relative.push_back(fs::relative(fs::path(fstest::ToUtf8(destination)), DcfRoot()).string());
    }
    EXPECT_EQ(relative, test.expected);
    // The full records are read exactly once when needed, and never otherwise.
    EXPECT_EQ(reads, test.readsAll ? 1 : 0);
    if (test.readsAll) {
      EXPECT_TRUE(foldersAsBefore) << "a folder was made before the records were read";
    }
  }
}

TEST_F(K2DCFAllocation, AFullFolderByEntriesOpensTheNextFolder) {
  // With 3998 entries, the expectation allows two more files (3999 and 4000) before the third goes
  // to a new folder 103, well below the file number limit.
  Fill("102ABCDE", 1, 3998);
  K2ExportItemVector items = Jpegs(3);
  EXPECT_EQ(Allocate(items),
            (Names{"102ABCDE/QMVS3999.JPG", "102ABCDE/QMVS4000.JPG", "103ZXDCF/QMVS0001.JPG"}));
}

TEST_F(K2DCFAllocation, TheSearchNeverRepeatsADestination) {
  // Folder 999 is full, so the search runs in 101 and skips 2 and 4 found on the card. That gives
  // 1, 3, 5, 6, 7 and 8.
  Fill("999ZXDCF", 9999, 9999);
  Fill("101ZXDCF", 2, 2);
  Fill("101ZXDCF", 4, 4);
  K2ExportItemVector items = Jpegs(6);
  const Names destinations = Allocate(items);
  EXPECT_EQ(destinations,
            (Names{"101ZXDCF/QMVS0001.JPG", "101ZXDCF/QMVS0003.JPG", "101ZXDCF/QMVS0005.JPG",
                   "101ZXDCF/QMVS0006.JPG", "101ZXDCF/QMVS0007.JPG", "101ZXDCF/QMVS0008.JPG"}));
  // Converting to a set proves that no destination is handed out twice.
  EXPECT_EQ(std::set<std::string>(destinations.begin(), destinations.end()).size(),
            destinations.size());
}

TEST_F(K2DCFAllocation, NamesFollowTheSourceKind) {
  struct Case {
    const char16_t* source;
    const char16_t* expected;
  };
  // The extension picks the name regardless of letter case. "mpeg" and "MPG" give "QMVM" with
  // ".MPG", "TIF" keeps "DSC" with five digits and ".TIF", and "jpe", "THM" and "JPEG" give "QMVS"
  // with ".JPG". Number 7 becomes "0007", or "00007" after "DSC".
  const std::vector<Case> cases = {
      {u"/s/a.mpeg", u"/d/101ZXDCF/QMVM0007.MPG"}, {u"/s/A.MPG", u"/d/101ZXDCF/QMVM0007.MPG"},
      {u"/s/b.TIF", u"/d/101ZXDCF/DSC00007.TIF"},  {u"/s/c.jpe", u"/d/101ZXDCF/QMVS0007.JPG"},
      {u"/s/d.THM", u"/d/101ZXDCF/QMVS0007.JPG"},  {u"/s/e.JPEG", u"/d/101ZXDCF/QMVS0007.JPG"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(::K2DCFAllocation::MakeDCFFileName(test.source, u"/d/101ZXDCF", 7),
              XpString(test.expected))
        << fstest::ToUtf8(test.source);
  }
}

TEST_F(K2DCFAllocation, MixedItemsShareOneNumberSequence) {
  // Items of different kinds draw from one counter, so the numbers 1, 2 and 3 run across the three
  // prefixes.
  K2ExportItemVector items = Items({u"a.mpeg", u"b.TIF", u"c.jpe"});
  EXPECT_EQ(Allocate(items),
            (Names{"101ZXDCF/QMVM0001.MPG", "101ZXDCF/DSC00002.TIF", "101ZXDCF/QMVS0003.JPG"}));
}

TEST_F(K2DCFAllocation, TheSearchCreatesAMissingFolder) {
  // Folders 102 to 999 exist and 999 is full, so the only free folder number is 101, which has no
  // folder yet.
  for (int number = 102; number <= 999; ++number) {
    fs::create_directories(DcfRoot() / (std::to_string(number) + "ZXDCF"));
  }
  Fill("999ZXDCF", 9999, 9999);
  ::K2DCFAllocation allocation(Card(), DcfRootPath());
  // The starting value -5 proves that both outputs are overwritten, with 101 and 1.
  int32_t folder = -5;
  int32_t file = -5;
  EXPECT_FALSE(fs::exists(DcfRoot() / "101ZXDCF"));
  EXPECT_EQ(allocation.MakeDestinationPath(&folder, &file, {}, 0),
            fstest::ToXp(DcfRoot() / "101ZXDCF"));
  EXPECT_TRUE(fs::is_directory(DcfRoot() / "101ZXDCF"));
  EXPECT_EQ(folder, 101);
  EXPECT_EQ(file, 1);
}

TEST_F(K2DCFAllocation, AFolderThatCannotBeMadeEndsTheAllocation) {
  struct Case {
    const char* what;
    const char* fullFolder;
    int highest;
    XpResult expected;
    Names placed;
  };
  // Every case fails mkdir of 101ZXDCF with EIO. On an empty root the first folder fails with
  // nothing placed. A folder at 9998 places one file at 9999 before it needs folder 101. When that
  // folder is 999, the failing mkdir comes from the search and returns kXpErrSystem instead.
  const std::vector<Case> cases = {
      {"first folder", nullptr, 0, kXpErrCreateDirFailed, {}},
      {"next folder", "100ABCDE", 9998, kXpErrCreateDirFailed, {"100ABCDE/QMVS9999.JPG"}},
      {"searched folder", "999ZXDCF", 9998, kXpErrSystem, {"999ZXDCF/QMVS9999.JPG"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove_all(DcfRoot());
    fs::create_directories(DcfRoot());
    if (test.fullFolder != nullptr) {
      Fill(test.fullFolder, test.highest, test.highest);
    }
    testsupport::FaultInjection faults;
    faults.Add(testsupport::Fault(testsupport::SysCall::kMkdir, (DcfRoot() / "101ZXDCF").string())
                   .Errno(EIO));
    K2ExportItemVector items = Jpegs(3);
    EXPECT_EQ(Allocate(items, test.expected), test.placed);
    // Whatever was placed before the failure, the last item gets no destination.
    EXPECT_TRUE(items.back().destination.IsEmpty());
  }
}

// Every folder number is held by an entry that is no folder: the
// allocation ends with the words for full DCF folders and names the last
// folder it tried, with no call that failed, for none did.
TEST_F(K2DCFAllocation, UsedUpFolderNumbersAreToldAndNamed) {
  for (int number = 100; number <= 999; ++number) {
    fstest::WriteBytes(DcfRoot() / (std::to_string(number) + "ABCDE"), "not a folder");
  }
  // Clearing first means that an empty description afterwards shows no system call failed during
  // the allocation.
  XpClearSysFailure();
  K2ExportItemVector items = Jpegs(2);
  std::string usedUp;
  EXPECT_EQ(Allocate(items, kK2ErrDCFFull, {}, &usedUp), Names{});
  // The detail names the path of the last folder tried, 999ZXDCF.
  EXPECT_EQ(usedUp, (DcfRoot() / "999ZXDCF").string() + ": no DCF folder number is left after it");
  EXPECT_EQ(XpDescribeSysFailure(XpLastSysFailure()), "");
  EXPECT_TRUE(items.back().destination.IsEmpty());
}

// A listing the numbering depends on that fails (the DCF root, the folder
// the export continues, a folder the search looks into once the folder
// numbers are used up), with any errno, ends the allocation with nothing
// placed and the call named: a number it did not see is not known to be
// free.
TEST_F(K2DCFAllocation, AListingThatFailsEndsTheAllocationNamingIt) {
  struct Case {
    const char* what;
    const char* listed;
    XpResult expected;
  };
  // The empty name faults the root's own listing. 102ZXDCF is the highest folder, which the export
  // continues. 101ZXDCF is listed only by the search, so those runs also fill 999ZXDCF to use up
  // the folder numbers.
  const Case cases[] = {
      {"the DCF root", "", kXpErrCreateDirFailed},
      {"the folder it continues", "102ZXDCF", kXpErrCreateDirFailed},
      {"a searched folder", "101ZXDCF", kXpErrSystem},
  };
  for (const Case& test : cases) {
    for (const int error : {EIO, EACCES}) {
      SCOPED_TRACE(std::string(test.what) + " " + std::to_string(error));
      fs::remove_all(DcfRoot());
      Fill("101ZXDCF", 2, 2);
      Fill("102ZXDCF", 2, 2);
      if (test.expected == kXpErrSystem) {
        Fill("999ZXDCF", 9999, 9999);
      }
      // The injected fault and the recorded failure path must match exactly, hence the same path
      // for both.
      const fs::path listed = test.listed[0] == '\0' ? DcfRoot() : DcfRoot() / test.listed;
      XpClearSysFailure();
      K2ExportItemVector items = Jpegs(2);
      {
        testsupport::FaultInjection faults;
        faults.Add(testsupport::Fault(testsupport::SysCall::kReaddir, listed.string()).Errno(error));
        ::K2DCFAllocation allocation(Card(), DcfRootPath());
        XpStringVector destinations;
        EXPECT_EQ(allocation.FindDCFFolder(items, &destinations), test.expected);
      }
      EXPECT_TRUE(items.back().destination.IsEmpty());
      // The recorded failure must carry the call, the listed path and the injected errno,
      // whichever errno it was.
      EXPECT_EQ(XpLastSysFailure().call, "readdir");
      EXPECT_EQ(XpLastSysFailure().path, listed.string());
      EXPECT_EQ(XpLastSysFailure().error, error);
    }
  }
}

TEST_F(K2DCFAllocation, HighestFileNumber) {
  // Files 3 and 17 give 17, and the empty folder 101ABCDE gives 0.
  Fill("100ABCDE", 3, 3);
  Fill("100ABCDE", 17, 17);
  fs::create_directories(DcfRoot() / "101ABCDE");
  XpDCFDir filled(XpSharedPtr<XpAbstractFSObj>(new XpDir(fstest::ToXp(DcfRoot() / "100ABCDE"))));
  XpDCFDir empty(XpSharedPtr<XpAbstractFSObj>(new XpDir(fstest::ToXp(DcfRoot() / "101ABCDE"))));
  const ::K2DCFAllocation allocation(Card(), DcfRootPath());
  EXPECT_EQ(allocation.HighestFileNumber(filled), 17);
  EXPECT_EQ(allocation.HighestFileNumber(empty), 0);
}

}  // namespace
