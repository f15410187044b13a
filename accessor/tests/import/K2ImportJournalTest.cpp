/*
 * Exercises K2ImportJournal, which keeps import entries in a file named DCFRUN_<name>.dat inside
 * an application-data folder under a hermetic root. Each entry holds a guid, an album id, a
 * folder, PC files and camera files. Entries are entered or appended, saved, and read back by a
 * second journal on the same name, so writer and reader share only the file on disk. Injected
 * faults on write, lstat, open and read check that a failed save or append leaves the earlier file
 * loadable, and that a failed load leaves the journal empty. Other tests cover append growth,
 * appends cut short, setting aside unparsable files, per-entry destinations and taking over
 * another name's journal.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "accessor/import/K2ImportJournal.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/text/XpStringA.h"

namespace {

namespace fs = std::filesystem;
using Entry = ::K2ImportJournal::Entry;

// The fixture shares the class's name so the tests group under it; inside this namespace the class
// under test is always written ::K2ImportJournal.
class K2ImportJournal : public testsupport::HermeticTest {
 protected:
  // Runs the base SetUp first, so that Dir has the hermetic root to work under.
  void SetUp() override {
    HermeticTest::SetUp();
    // Every journal made by this fixture lives in this folder.
    folder_ = Dir("appdata");
  }

  ::K2ImportJournal Journal(const std::string& name = "A1B2") const {
    // Each call builds a fresh object on the same file, so a journal used for reading sees only
    // what reached the disk, never the writer's memory.
    return ::K2ImportJournal(XpString::FromUtf8(name), XpString::FromUtf8(folder_.string()));
  }
  // The file that the journal of "A1B2" is expected to use; a later test compares GetFilePath
  // against it.
  fs::path FilePath() const { return folder_ / "DCFRUN_A1B2.dat"; }
  // Keeps the relative part verbatim, so a trailing "/" survives; for example, "Trip/" gives
  // <root>/pc/Trip/.
  XpString Pc(const std::string& relative) const { return XpString::FromUtf8((Root() / "pc" / relative).string()); }

  // Converts to std::string so that gtest compares element by element and prints readable
  // mismatches.
  static std::vector<std::string> Texts(const XpStringVector& texts) {
    std::vector<std::string> out;
    for (const XpString& text : texts) out.push_back(text.ToMultiByte().ToStdString());
    return out;
  }

  fs::path folder_;
};

// Checks a full save/load round trip of the record file and of every field of every entry.
TEST_F(K2ImportJournal, WhatIsSavedLoadsAgainInOrder) {
  ::K2ImportJournal written = Journal();
  written.SetRecordFile(u"/data/ImportData/1700000000.xml");
  // Braced fields in order: guid, album id, folder, PC files, camera files.
  written.Enter({7, 2, Pc("Trip/"), {Pc("Trip/DSC00007.JPG")}, {u"/cam/DCIM/100ABCDE/DSC00007.JPG"}});
  written.Enter({5, 3, Pc("Party/"), {Pc("Party/M.MPG"), Pc("Party/M.THM")}, {u"/cam/M.MPG", u"/cam/M.THM"}});
  ASSERT_EQ(written.Save(), kXpOk);

  ::K2ImportJournal read = Journal();
  ASSERT_EQ(read.Load(), kXpOk);
  EXPECT_EQ(read.GetRecordFile(), u"/data/ImportData/1700000000.xml");
  ASSERT_EQ(read.GetEntries().size(), 2u);
  // Entries keep the order they were entered in, not guid order: guid 5 sits at index 1 after guid
  // 7.
  const Entry& movie = read.GetEntries()[1];
  EXPECT_EQ(movie.guid, 5);
  EXPECT_EQ(movie.albumId, 3);
  EXPECT_EQ(movie.folder, Pc("Party/"));
  EXPECT_EQ(Texts(movie.files), Texts({Pc("Party/M.MPG"), Pc("Party/M.THM")}));
  EXPECT_EQ(Texts(movie.cameraFiles), (std::vector<std::string>{"/cam/M.MPG", "/cam/M.THM"}));
  EXPECT_EQ(read.GetEntries()[0].guid, 7);
  // LowestGuid is the minimum over all entries (5), not the first entry's guid (7).
  EXPECT_EQ(read.LowestGuid(), 5);
}

// Entering a guid that is already present overwrites its entry rather than adding a second one.
TEST_F(K2ImportJournal, AContentEnteredAgainReplacesItsEntry) {
  ::K2ImportJournal journal = Journal();
  journal.Enter({4, 1, Pc("Trip/"), {Pc("Trip/A.JPG")}, {}});
  // Same guid 4 with a new file list: the count stays 1 and the newer list wins.
  journal.Enter({4, 1, Pc("Trip/"), {Pc("Trip/A (1).JPG")}, {}});
  ASSERT_EQ(journal.GetEntries().size(), 1u);
  ASSERT_NE(journal.Find(4), nullptr);
  EXPECT_EQ(Texts(journal.Find(4)->files), Texts({Pc("Trip/A (1).JPG")}));
  EXPECT_EQ(journal.Find(5), nullptr);
}

// FolderOf matches an album's folder only when the folder lies directly in the given parent.
TEST_F(K2ImportJournal, AnAlbumsFolderCountsOnlyRightInTheParentAsked) {
  ::K2ImportJournal journal = Journal();
  journal.Enter({1, 9, Pc("Trip(1)/"), {}, {}});
  // Album 8's folder is under "elsewhere", not under pc, so lookups with the pc parent must miss
  // it.
  journal.Enter({2, 8, XpString::FromUtf8((Root() / "elsewhere" / "Party/").string()), {}, {}});
  // The parent is given without a trailing separator; the second case adds one to show that it
  // makes no difference.
  const XpString parent = XpString::FromUtf8((Root() / "pc").string());
  struct Case {
    const char* what;
    int32_t album;
    XpString parent;
    XpString folder;
  } const cases[] = {
      {"the album's folder", 9, parent, Pc("Trip(1)/")},
      {"the parent with its closing '/'", 9, parent + u"/", Pc("Trip(1)/")},
      {"another album", 7, parent, XpString()},
      {"a folder of another destination", 8, parent, XpString()},
  };
  // An album that is absent and an album whose folder has another parent both give an empty
  // string.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(journal.FolderOf(c.album, c.parent), c.folder);
  }
}

// A missing, unparsable or partly valid file replaces whatever the journal held in memory.
TEST_F(K2ImportJournal, LoadingWhatIsNoJournalEntersNothing) {
  struct Case {
    const char* what;
    // A null text means no file is written, which checks that loading with no file at all
    // succeeds.
    const char* text;  // null: no file
    bool reads;
    size_t entries;
  } const cases[] = {
      {"no file", nullptr, true, 0},
      {"not a property list", "not xml", false, 0},
      {"a content without its id", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Contents</key><array>
<dict><key>AlbumId</key><integer>1</integer></dict>
<dict><key>GUID</key><integer>3</integer></dict>
</array></dict></plist>
)",
       true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the file left by the previous case, so each case starts from nothing.
    fs::remove(FilePath());
    if (c.text != nullptr) std::ofstream(FilePath(), std::ios::binary) << c.text;
    ::K2ImportJournal journal = Journal();
    // Guid 99 exists only in memory; in every case Load must drop it, whether the load succeeds or
    // fails.
    journal.Enter({99, 1, Pc("Old/"), {}, {}});
    EXPECT_EQ(journal.Load() == kXpOk, c.reads);
    // In the third case only the dict carrying a GUID becomes an entry, so one entry loads, not
    // two.
    EXPECT_EQ(journal.GetEntries().size(), c.entries);
    EXPECT_EQ(journal.Find(99), nullptr);
  }
}

// Remove succeeds whether or not the file exists, and it also clears the in-memory entries.
TEST_F(K2ImportJournal, RemoveTakesTheFileAndEveryEntry) {
  ::K2ImportJournal journal = Journal();
  // No save has happened yet, so there is no file to delete, and the call still reports success.
  EXPECT_EQ(journal.Remove(), kXpOk);  // nothing there yet
  journal.Enter({1, 1, Pc("Trip/"), {}, {}});
  ASSERT_EQ(journal.Save(), kXpOk);
  ASSERT_TRUE(fs::exists(FilePath()));
  EXPECT_EQ(journal.Remove(), kXpOk);
  EXPECT_FALSE(fs::exists(FilePath()));
  EXPECT_TRUE(journal.IsEmpty());
}

// A save that fails with a full disk must leave the previously saved file intact.
TEST_F(K2ImportJournal, ASaveThatFailsLeavesTheJournalBefore) {
  ::K2ImportJournal journal = Journal();
  journal.Enter({1, 1, Pc("Trip/"), {Pc("Trip/A.JPG")}, {}});
  ASSERT_EQ(journal.Save(), kXpOk);
  // Guid 2 is held only in memory until the failing save below.
  journal.Enter({2, 1, Pc("Trip/"), {Pc("Trip/B.JPG")}, {}});
  {
    testsupport::FaultInjection faults;
    // Every write under the folder fails with ENOSPC; the block limits the faults to this one
    // save.
    faults.Add(testsupport::Fault(testsupport::SysCall::kWrite, folder_.string()).Errno(ENOSPC));
    EXPECT_EQ(journal.Save(), kXpErrDiskFull);
  }
  ::K2ImportJournal read = Journal();
  // Only guid 1 loads, so the earlier file was not truncated or half replaced.
  ASSERT_EQ(read.Load(), kXpOk);
  ASSERT_EQ(read.GetEntries().size(), 1u);
  EXPECT_EQ(read.GetEntries()[0].guid, 1);
}

// A name containing a separator, or an empty name, gives no file path; a folder that does not
// exist makes Save fail with kXpErrWrongState.
TEST_F(K2ImportJournal, ANameThatLeavesTheFolderOrAMissingFolderGivesNoFile) {
  EXPECT_TRUE(Journal("a/b").GetFilePath().IsEmpty());
  EXPECT_TRUE(Journal("").GetFilePath().IsEmpty());
  ::K2ImportJournal nowhere(u"A1B2", XpString::FromUtf8((Root() / "missing").string()));
  EXPECT_EQ(nowhere.Save(), kXpErrWrongState);
  EXPECT_EQ(Journal().GetFilePath().ToMultiByte().ToStdString(), FilePath().string());
}

}  // namespace

namespace {

// Formats the guid to five digits: guid 3 gives "DSC00003.JPG" and guid 10000 gives
// "DSC10000.JPG". The entry gets album 1, one PC file and one camera file.
Entry Numbered(int64_t guid, const XpString& folder) {
  XpString name;
  (void)name.Format(u"DSC%05lld.JPG", static_cast<long long>(guid));
  return {guid, 1, folder, {folder + name}, {XpString(u"/cam/DCIM/100ABCDE/") + name}};
}

// Entries are appended: each costs the same bytes however many came before.
TEST_F(K2ImportJournal, EachEntryAppendsTheSameBytes) {
  ::K2ImportJournal journal = Journal();
  // Set before any append; the final check shows that appends alone carry the record file to disk,
  // with no Save call.
  journal.SetRecordFile(u"/data/ImportData/1.xml");
  std::vector<uintmax_t> sizes;
  // Guids 10000 to 10049 all have five digits, so every entry's text has the same length, and
  // equal growth per append is the expected result.
  for (int64_t guid = 10000; guid < 10050; ++guid) {
    ASSERT_EQ(journal.Append(Numbered(guid, Pc("Trip/"))), kXpOk);
    sizes.push_back(fs::file_size(FilePath()));
  }
  // sizes[1] - sizes[0] is the reference growth, and the loop starts at 2 so the reference is not
  // compared with itself. If each append rewrote the whole file, each step would grow by more than
  // the one before.
  for (size_t index = 2; index < sizes.size(); ++index) {
    EXPECT_EQ(sizes[index] - sizes[index - 1], sizes[1] - sizes[0]) << index;
  }
  ::K2ImportJournal read = Journal();
  ASSERT_EQ(read.Load(), kXpOk);
  EXPECT_EQ(read.GetEntries().size(), 50u);
  EXPECT_EQ(read.GetRecordFile(), u"/data/ImportData/1.xml");
}

// A kill cuts the last append short anywhere: the entries before it load,
// and the next writer's first write replaces the file whole.
TEST_F(K2ImportJournal, AnAppendCutShortAnywhereLosesOnlyItself) {
  ::K2ImportJournal journal = Journal();
  // Two complete appends; the file size after them marks where the third append's bytes begin.
  for (int64_t guid = 1; guid <= 2; ++guid) ASSERT_EQ(journal.Append(Numbered(guid, Pc("Trip/"))), kXpOk);
  const uintmax_t before = fs::file_size(FilePath());
  ASSERT_EQ(journal.Append(Numbered(3, Pc("Trip/"))), kXpOk);
  std::string whole;
  {
    std::ifstream in(FilePath(), std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string end = "</plist>";
  // The offset just past the last closing tag, which is the end of the file once the third entry
  // is written.
  const size_t complete = whole.rfind(end) + end.size();
  // A cut every byte loads; every 16th, the next writer appends after it.
  constexpr size_t kWriteEvery = 16;
  // Every prefix length from the two-entry size up to one byte short of complete, so each cut
  // falls inside the third append.
  for (size_t cut = before; cut < complete; ++cut) {
    SCOPED_TRACE(cut);
    // Rewrites the file as the cut prefix, as a kill mid-append would leave it.
    std::ofstream(FilePath(), std::ios::binary | std::ios::trunc) << whole.substr(0, cut);
    ::K2ImportJournal next = Journal();
    ASSERT_EQ(next.Load(), kXpOk);
    // Whatever the cut, exactly entries 1 and 2 load; the partial third entry is ignored.
    ASSERT_EQ(next.GetEntries().size(), 2u);
    // Only cuts at before, before+16, before+32 and so on go on to test a following append, which
    // keeps the test short.
    if ((cut - before) % kWriteEvery != 0) continue;
    ASSERT_EQ(next.Append(Numbered(4, Pc("Trip/"))), kXpOk);
    ::K2ImportJournal read = Journal();
    ASSERT_EQ(read.Load(), kXpOk);
    // Entries 1, 2 and 4 load, so the appended entry was not lost behind the damaged tail.
    ASSERT_EQ(read.GetEntries().size(), 3u);
    EXPECT_NE(read.Find(4), nullptr);
  }
}

// An append that fails leaves what it wrote; the next write replaces the
// file whole, so that no entry after it is lost.
TEST_F(K2ImportJournal, AfterAFailedAppendTheNextWriteIsWhole) {
  ::K2ImportJournal journal = Journal();
  ASSERT_EQ(journal.Append(Numbered(1, Pc("Trip/"))), kXpOk);
  {
    testsupport::FaultInjection faults;
    // The journal file's write fails with EIO after 40 bytes, leaving part of entry 2 on disk.
    faults.Add(testsupport::Fault(testsupport::SysCall::kWrite, FilePath().string()).Errno(EIO).AfterBytes(40));
    EXPECT_NE(journal.Append(Numbered(2, Pc("Trip/"))), kXpOk);
  }
  // Entry 2 remains in memory after its failed append, so this write must carry 1, 2 and 3, and
  // the load below finds three entries.
  ASSERT_EQ(journal.Append(Numbered(3, Pc("Trip/"))), kXpOk);
  ::K2ImportJournal read = Journal();
  ASSERT_EQ(read.Load(), kXpOk);
  EXPECT_EQ(read.GetEntries().size(), 3u);
}

// A journal that reads but does not parse is kept beside it under a new
// name, never over one set aside before; one that is there but cannot be
// looked at or read is no empty journal: the call's failure, the file kept.
TEST_F(K2ImportJournal, AJournalThatDoesNotParseIsSetAsideAndOneThatCannotBeReadFails) {
  // Reads a whole file as bytes, so contents can be compared exactly.
  const auto bytesOf = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Already occupies the plain ".unparsed" name, forcing SetAside to choose another.
  const fs::path earlier = folder_ / "DCFRUN_A1B2.dat.unparsed";
  std::ofstream(FilePath(), std::ios::binary) << "not xml";
  std::ofstream(earlier, std::ios::binary) << "set aside before";
  ::K2ImportJournal unparsed = Journal();
  // A file that reads but does not parse yields kXpErrInvalidFile specifically.
  EXPECT_EQ(unparsed.Load(), kXpErrInvalidFile);
  XpString aside;
  ASSERT_EQ(unparsed.SetAside(&aside), kXpOk);
  // ".unparsed" is taken, so the set-aside file gets the suffix "-1".
  EXPECT_EQ(aside.ToMultiByte().ToStdString(), (folder_ / "DCFRUN_A1B2.dat.unparsed-1").string());
  EXPECT_EQ(bytesOf(folder_ / "DCFRUN_A1B2.dat.unparsed-1"), "not xml");
  EXPECT_EQ(bytesOf(earlier), "set aside before");
  // After setting aside, no journal file is left under the original name.
  EXPECT_FALSE(fs::exists(FilePath()));

  ::K2ImportJournal written = Journal();
  written.Enter({7, 2, Pc("Trip/"), {Pc("Trip/DSC00007.JPG")}, {u"DCIM/100ABCDE/DSC00007.JPG"}});
  ASSERT_EQ(written.Save(), kXpOk);
  const std::string saved = bytesOf(FilePath());
  // Each of lstat, open and read fails with EIO in turn, on a valid saved journal.
  for (const testsupport::SysCall call : {testsupport::SysCall::kLstat, testsupport::SysCall::kOpen,
                                          testsupport::SysCall::kRead}) {
    SCOPED_TRACE(static_cast<int>(call));
    ::K2ImportJournal journal = Journal();
    XpResult loaded = kXpOk;
    {
      testsupport::FaultInjection faults;
      faults.Add(testsupport::Fault(call, FilePath().string()).Errno(EIO));
      // Clears the recorded failure so the check below sees only this load's failure.
      XpClearSysFailure();
      loaded = journal.Load();
    }
    EXPECT_NE(loaded, kXpOk);
    // A read failure is reported apart from a parse failure; it must not look like an invalid
    // file.
    EXPECT_NE(loaded, kXpErrInvalidFile);
    EXPECT_EQ(XpLastSysFailure().error, EIO) << XpDescribeSysFailure(XpLastSysFailure());
    EXPECT_TRUE(journal.IsEmpty());
    // The failed load leaves the file byte for byte as saved.
    EXPECT_EQ(bytesOf(FilePath()), saved);
  }
}

// Each entry keeps the destination it was entered for; an entry of an
// earlier build reads without one.
TEST_F(K2ImportJournal, AnEntryKeepsItsDestination) {
  ::K2ImportJournal written = Journal();
  written.Enter({7, 2, Pc("Trip/"), {Pc("Trip/DSC00007.JPG")}, {u"DCIM/100ABCDE/DSC00007.JPG"}});
  // Pc("") is <root>/pc/, the destination recorded for guid 7 only.
  written.SetDestination(7, Pc(""));
  written.Enter({8, 2, Pc("Trip/"), {Pc("Trip/DSC00008.JPG")}, {u"DCIM/100ABCDE/DSC00008.JPG"}});
  ASSERT_EQ(written.Save(), kXpOk);
  ::K2ImportJournal read = Journal();
  ASSERT_EQ(read.Load(), kXpOk);
  ASSERT_NE(read.Find(7), nullptr);
  ASSERT_NE(read.Find(8), nullptr);
  EXPECT_EQ(read.DestinationOf(7), Pc(""));
  // Guid 8 was entered without a destination and reads back with an empty one.
  EXPECT_TRUE(read.DestinationOf(8).IsEmpty());
}

// A journal of an earlier name becomes this one's only while this one has
// no file; one of this name is never replaced.
TEST_F(K2ImportJournal, AnEarlierNamesJournalIsTakenOverOnlyWithoutOneOfItsOwn) {
  // An earlier name's journal, present while "A1B2" has no file of its own.
  std::ofstream(folder_ / "DCFRUN_OLD.dat", std::ios::binary) << "earlier";
  ::K2ImportJournal journal = Journal();
  ASSERT_EQ(journal.TakeOver(u"OLD"), kXpOk);
  // After the takeover the OLD file is gone and this name's file exists.
  EXPECT_FALSE(fs::exists(folder_ / "DCFRUN_OLD.dat"));
  EXPECT_TRUE(fs::exists(FilePath()));
  std::ofstream(folder_ / "DCFRUN_OTHER.dat", std::ios::binary) << "another";
  // This name now has its own file, so the takeover returns kXpOk but leaves OTHER in place.
  ASSERT_EQ(journal.TakeOver(u"OTHER"), kXpOk);
  EXPECT_TRUE(fs::exists(folder_ / "DCFRUN_OTHER.dat"));
  XpStringVector names;
  // Lists the journal names in the folder that end with "HER"; only "OTHER" matches, returned
  // without its prefix or extension.
  ASSERT_EQ(::K2ImportJournal::NamesEndingWith(XpString::FromUtf8(folder_.string()), u"HER", &names), kXpOk);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names.front(), u"OTHER");
}

}  // namespace
