/*
 * Tests XdbStore through a fixture that gives each test a fresh grammar machine, a store built on
 * it and a DBFILES folder under the hermetic root. Tests open a folder, add albums and contents
 * through small helpers, then compare records, the ID lists searches return through Found, and the
 * store's own Check, often across a Close and reopen so that what reached the disk is what is
 * read. Other tests change, copy or remove files behind the store's back, or inject system call
 * faults, and expect the store to refuse, rebuild or replay without losing or rewriting records.
 * The helpers expect an open store; an empty Check list is what counts as sound.
 */
#include "outside/fsk/dbmanager/XdbStore.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fsk/FskScript.h"
#include "outside/fsk/dbmanager/XdbBtreeIndex.h"
#include "outside/fsk/dbmanager/XdbDataRows.h"
#include "outside/fsk/tests/XdbStoreSearch.h"
#include "outside/fsk/testsupport/FskGrammarMachine.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

using xdbtest::Found;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Snapshot = std::map<std::string, Bytes>;
using IDs = std::vector<int32_t>;
using Kind = ::XdbStore::Kind;

// The date cases near the end describe this as 2009-03-15 00:00:00 UTC in milliseconds, which is
// why InMonth(2009, 3) finds contents added with it.
constexpr double kDate = 1237075200000.0;
// Files the open rebuilds from the records when they are absent; XDB.DAT and IDS.BLK are not among
// them, and a folder without either is not taken as the store.
const char* const kDerived[] = {"XDB.FRE", "XDB.IND", "OAI.IND", "GUID.IND", "DATA.BLK"};

// A file that cannot be opened yields no bytes.
Bytes ReadDisk(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates, so no tail of a longer earlier content remains.
void WriteDisk(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// File name to bytes for the folder's direct entries; two snapshots compared show that an open
// wrote, created or removed nothing.
Snapshot SnapshotOf(const fs::path& folder) {
  Snapshot snapshot;
  for (const auto& entry : fs::directory_iterator(folder)) {
    snapshot[entry.path().filename().string()] = ReadDisk(entry.path());
  }
  return snapshot;
}

// Named as the class it tests; the class itself is ::XdbStore here.
class XdbStore : public testsupport::HermeticTest {
 protected:
  // A failed assertion here ends the test before a store exists, printing the machine's load
  // error.
  void SetUp() override {
    HermeticTest::SetUp();
    machine_ = std::make_unique<fsktest::GrammarMachine>();
    ASSERT_NE(machine_->Machine(), nullptr) << machine_->LoadError();
    store_ = std::make_unique<::XdbStore>(machine_->Machine());
    folder_ = Dir("DBFILES");
  }

  // The store is built on machine_'s machine, so it is dropped first.
  void TearDown() override {
    store_.reset();
    machine_.reset();
    HermeticTest::TearDown();
  }

  // Returns the status Open reports (kOpened, kNotOurs, kNoFolder); it stays 0 if Open sets none,
  // and a result other than kXpOk is recorded as a test failure.
  int OpenAt(::XdbStore& store, const fs::path& folder) {
    int status = 0;
    EXPECT_EQ(store.Open(folder.string(), &status), kXpOk);
    return status;
  }
  int Open(const fs::path& folder) { return OpenAt(*store_, folder); }
  // Close and open again, so the reads that follow come from the files.
  void Reopen() {
    ASSERT_EQ(store_->Close(), kXpOk);
    ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  }

  // Returns the new ID, or 0 when the store has none left, as LimitEndsIDsAndFreedIDsComeBack
  // shows.
  int32_t AddAlbum(const std::string& title = "album") {
    int32_t id = 0;
    EXPECT_EQ(store_->AddAlbum({0, 3, title}, &id), kXpOk);
    return id;
  }
  // Content dated kDate in folder 100 with the given file number; 0 when no ID is left.
  int32_t AddContent(int32_t album, int32_t fileID = 1) {
    int32_t id = 0;
    EXPECT_EQ(store_->AddContent({kDate, 100, fileID, album, 1, 0, 0, 0}, &id), kXpOk);
    return id;
  }
  // -1 when no record has the ID; the guid field is read whatever the record's kind.
  int32_t GuidOf(int32_t id) {
    auto record = store_->GetRecord(id);
    return record ? record->content.guid : -1;
  }
  // Check answers one line per fault, so an empty list is a sound database.
  void ExpectSound() { EXPECT_EQ(store_->Check(), std::vector<std::string>{}); }

  // Every search's answer, to compare two states of one database.
  std::vector<IDs> Searches() {
    // Fixed order, so two calls compare entry by entry.
    std::vector<IDs> all = {Found(*store_, &::XdbStore::AllAlbums),
                            Found(*store_, &::XdbStore::AllContents),
                            Found(*store_, &::XdbStore::GuidRange, 1, 2147483647.0),
                            Found(*store_, &::XdbStore::ShareAny, -1),
                            Found(*store_, &::XdbStore::FavoriteEqual, 0),
                            Found(*store_, &::XdbStore::InMonth, 2009, 3)};
    // One album search per album, in AllAlbums order, so the length follows the album count.
    for (int32_t album : Found(*store_, &::XdbStore::AllAlbums)) {
      all.push_back(Found(*store_, &::XdbStore::ContentsOfAlbum, album));
    }
    return all;
  }

  std::unique_ptr<fsktest::GrammarMachine> machine_;
  std::unique_ptr<::XdbStore> store_;
  fs::path folder_;
};

TEST_F(XdbStore, RoundTripThroughTheStore) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  for (const auto& entry : fs::directory_iterator(folder_)) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
  }
  // A fresh open with nothing to commit leaves no journal.
  EXPECT_FALSE(fs::exists(folder_ / "XDB.JNL"));
  int32_t album = 0;
  ASSERT_EQ(store_->AddAlbum({0, 3, "\xC3\x89t\xC3\xA9"}, &album), kXpOk);
  // Albums and contents share one ID sequence starting at 1, so the first content gets 2.
  EXPECT_EQ(album, 1);
  int32_t content = 0;
  ASSERT_EQ(store_->AddContent({kDate, 100, 1, 1, 1, 0, 0, 0}, &content), kXpOk);
  EXPECT_EQ(content, 2);
  // Pass 0 reads the open store; the Reopen at the loop's end makes pass 1 read what was written.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "open" : "reopened");
    auto record = store_->GetRecord(2);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->kind, Kind::kContent);
    // The last field, the guid, comes from the store: the 0 passed in reads back as 1.
    EXPECT_EQ(record->content, (XdbContent{kDate, 100, 1, 1, 1, 0, 0, 1}));
    auto albumRecord = store_->GetRecord(1);
    ASSERT_TRUE(albumRecord.has_value());
    EXPECT_EQ(albumRecord->album, (XdbAlbum{0, 3, "\xC3\x89t\xC3\xA9"}));
    EXPECT_EQ(Found(*store_, &::XdbStore::ContentsOfAlbum, 1), IDs{2});
    EXPECT_EQ(Found(*store_, &::XdbStore::AllAlbums), IDs{1});
    EXPECT_EQ(Found(*store_, &::XdbStore::AllContents), IDs{2});
    EXPECT_EQ(Found(*store_, &::XdbStore::GuidRange, 1, 2147483647.0), IDs{2});
    EXPECT_EQ(Found(*store_, &::XdbStore::Dcf, 100, 1), IDs{2});
    EXPECT_EQ(Found(*store_, &::XdbStore::InMonth, 2009, 3), IDs{2});
    EXPECT_EQ(Found(*store_, &::XdbStore::InMonth, 2009, 4), IDs{});
    ExpectSound();
    Reopen();
  }
  // The flag searches run after the loop has reopened the store twice.
  EXPECT_EQ(Found(*store_, &::XdbStore::ShareAny, 2), IDs{});
  // ShareAny matches any bit in common: in SearchesTellCollidingRowsApart a share of 6 is found by
  // 2 and not by 1.
  ASSERT_EQ(store_->SetShare(2, 2, true), kXpOk);
  EXPECT_EQ(Found(*store_, &::XdbStore::ShareAny, 2), IDs{2});
  ASSERT_EQ(store_->SetFavorite(2, 6, true), kXpOk);
  // SetFavorite with true stores the value itself; FavoriteEqual then matches it exactly, and
  // false puts the flag back to 0.
  EXPECT_EQ(store_->GetRecord(2)->content.favoriteFlag, 6);
  EXPECT_EQ(Found(*store_, &::XdbStore::FavoriteEqual, 6), IDs{2});
  ASSERT_EQ(store_->SetShare(2, 2, false), kXpOk);
  ASSERT_EQ(store_->SetFavorite(2, 6, false), kXpOk);
  EXPECT_EQ(store_->GetRecord(2)->content.favoriteFlag, 0);
  EXPECT_EQ(Found(*store_, &::XdbStore::ShareAny, 2), IDs{});
  ExpectSound();
}

// The highest DCF numbers within bounds: the highest folder first, then
// its highest file; numbers outside the bounds, albums and deleted
// contents count for nothing, before and after a reopen.
TEST_F(XdbStore, HighestDcfIsTheHighestFolderThenItsHighestFileWithinTheBounds) {
  using Bounds = ::XdbStore::DcfBounds;
  using Numbers = std::optional<::XdbStore::DcfNumbers>;
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  Numbers highest;
  // An empty store has no numbers: kXpOk with nullopt.
  EXPECT_EQ(store_->HighestDcf({100, 999, 1, 9999}, &highest), kXpOk);
  EXPECT_EQ(highest, std::nullopt);
  const int32_t album = AddAlbum();
  // The last four pairs each fall outside some bound below (folder 1000, file 10000, folder 99,
  // 0/0), so each bound is tried.
  const std::vector<std::pair<int32_t, int32_t>> numbers = {{100, 5},  {101, 9999}, {101, 3},  {999, 20},
                                                            {1000, 1}, {130, 10000}, {99, 50}, {0, 0}};
  for (const auto& [folder, file] : numbers) {
    int32_t id = 0;
    ASSERT_EQ(store_->AddContent({kDate, folder, file, album, 1, 0, 0, 0}, &id), kXpOk);
  }
  int32_t deleted = 0;
  // Deleted, this 999/30 must not outrank 999/20.
  ASSERT_EQ(store_->AddContent({kDate, 999, 30, album, 1, 0, 0, 0}, &deleted), kXpOk);
  ASSERT_EQ(store_->Delete(deleted, Kind::kContent), kXpOk);
  struct Case {
    Bounds bounds;
    Numbers expected;
  };
  // Traced for the first cases: folders 100-999 and files 1-9999 leave 100/5, 101/9999, 101/3 and
  // 999/20, highest folder 999 gives 20; high folder 998 gives 101/9999; high file 9998 gives
  // 101/3; folders 200-998 give nothing, as 130 counts only through its file 10000, which is out
  // of bounds.
  const Case cases[] = {
      {{100, 999, 1, 9999}, ::XdbStore::DcfNumbers{999, 20}},
      {{100, 998, 1, 9999}, ::XdbStore::DcfNumbers{101, 9999}},
      {{100, 998, 1, 9998}, ::XdbStore::DcfNumbers{101, 3}},
      {{100, 100, 1, 9999}, ::XdbStore::DcfNumbers{100, 5}},
      {{200, 998, 1, 9999}, std::nullopt},
      {{0, 99999, 0, 99999}, ::XdbStore::DcfNumbers{1000, 1}},
      {{0, 99, 0, 9999}, ::XdbStore::DcfNumbers{99, 50}},
      {{0, 0, 0, 0}, ::XdbStore::DcfNumbers{0, 0}},
  };
  // The second pass runs the same cases on what a reopen reads from disk; the last Reopen leaves
  // the store open for the Close.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& test : cases) {
      SCOPED_TRACE(std::to_string(pass) + ": folders " + std::to_string(test.bounds.lowFolder) + "-" +
                   std::to_string(test.bounds.highFolder) + ", files " + std::to_string(test.bounds.lowFile) +
                   "-" + std::to_string(test.bounds.highFile));
      EXPECT_EQ(store_->HighestDcf(test.bounds, &highest), kXpOk);
      EXPECT_EQ(highest, test.expected);
    }
    Reopen();
  }
  ASSERT_EQ(store_->Close(), kXpOk);
  // After Close the call is refused and the answer is reset to nullopt, though it held the last
  // case's numbers.
  EXPECT_EQ(store_->HighestDcf({100, 999, 1, 9999}, &highest), kXpErrNotOpen);
  EXPECT_EQ(highest, std::nullopt);
}

TEST_F(XdbStore, CallerFaultsAreRefused) {
  int32_t id = -1;
  // Before any open, every call tried answers kXpErrNotOpen.
  EXPECT_EQ(store_->Flush(), kXpErrNotOpen);
  EXPECT_EQ(store_->AddAlbum({}, &id), kXpErrNotOpen);
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  int32_t album = AddAlbum();
  int32_t content = AddContent(album);
  // The album ID named is a content, then no record at all: both refused.
  EXPECT_EQ(store_->AddContent({kDate, 1, 1, content, 0, 0, 0, 0}, &id), kXpErrBadArgument);
  EXPECT_EQ(store_->AddContent({kDate, 1, 1, 99, 0, 0, 0, 0}, &id), kXpErrBadArgument);
  // Only contents take shares, so an album is refused.
  EXPECT_EQ(store_->SetShare(album, 1, true), kXpErrBadArgument);
  EXPECT_EQ(store_->SetFavorite(99, 1, true), kXpErrBadArgument);
  // Delete and UpdateAlbum need the kind the record really has.
  EXPECT_EQ(store_->Delete(album, Kind::kContent), kXpErrBadArgument);
  EXPECT_EQ(store_->Delete(content, Kind::kAlbum), kXpErrBadArgument);
  EXPECT_EQ(store_->UpdateAlbum(content, {}), kXpErrBadArgument);
  EXPECT_FALSE(store_->GetRecord(99).has_value());
  // Dates without a day are kept, and found by no month.
  for (double date : {std::nan(""), 1e300, -1e300}) {
    ASSERT_EQ(store_->AddContent({date, 1, 1, album, 0, 0, 0, 0}, &id), kXpOk);
    // NaN never equals itself, so it is compared with isnan.
    EXPECT_TRUE(std::isnan(date) ? std::isnan(store_->GetRecord(id)->content.date)
                                 : store_->GetRecord(id)->content.date == date);
  }
  // None of these dates is found by a month search, January 1970 included.
  EXPECT_EQ(Found(*store_, &::XdbStore::InMonth, 1970, 1), IDs{});
  ExpectSound();
}

TEST_F(XdbStore, GuidsOnlyGrowAcrossDeletesAndReopen) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  int32_t album = AddAlbum();
  IDs contents = {AddContent(album), AddContent(album), AddContent(album)};
  EXPECT_EQ(GuidOf(contents[0]), 1);
  EXPECT_EQ(GuidOf(contents[1]), 2);
  EXPECT_EQ(GuidOf(contents[2]), 3);
  // Deleting the last content frees ID 4; after the flush and reopen that ID comes back with guid
  // 4, not 3, so the guid counter outlives both.
  ASSERT_EQ(store_->Delete(contents[2], Kind::kContent), kXpOk);
  ASSERT_EQ(store_->Flush(), kXpOk);
  Reopen();
  int32_t next = AddContent(album);
  EXPECT_EQ(next, contents[2]);
  EXPECT_EQ(GuidOf(next), 4);
  // A low bound above the high bound finds nothing.
  EXPECT_EQ(Found(*store_, &::XdbStore::GuidRange, 2147483648.0, 2147483647.0), IDs{});
  EXPECT_EQ(Found(*store_, &::XdbStore::GuidEqual, 4), IDs{next});
  ExpectSound();
}

TEST_F(XdbStore, LimitEndsIDsAndFreedIDsComeBack) {
  // The limit is set before Open; 5 allows IDs 1 to 5.
  store_->SetLimit(5);
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  EXPECT_EQ(AddAlbum(), 1);
  for (int32_t expected = 2; expected <= 5; ++expected) {
    EXPECT_EQ(AddContent(1), expected);
  }
  // With every ID taken, both kinds get 0 while the call still answers kXpOk.
  EXPECT_EQ(AddContent(1), 0);
  EXPECT_EQ(AddAlbum(), 0);
  ASSERT_EQ(store_->Delete(3, Kind::kContent), kXpOk);
  // Freed ID 3 comes back with guid 5, as guids 1 to 4 went to IDs 2 to 5.
  EXPECT_EQ(AddContent(1), 3);
  EXPECT_EQ(GuidOf(3), 5);
  ExpectSound();
}

TEST_F(XdbStore, UpdatesKeepFlagsAndGuid) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  int32_t first = AddAlbum("first");
  int32_t second = AddAlbum("second");
  int32_t content = AddContent(first);
  ASSERT_EQ(store_->SetShare(content, 5, true), kXpOk);
  // The update passes share 0 and guid 0, yet the record keeps share 5 and guid 1; the other
  // fields take the new values.
  ASSERT_EQ(store_->UpdateContent(content, {kDate + 1, 101, 7, second, 9, 0, 0, 0}), kXpOk);
  ASSERT_EQ(store_->UpdateAlbum(first, {2.5, 4, std::string(200, 'x')}), kXpOk);
  Reopen();
  EXPECT_EQ(store_->GetRecord(content)->content, (XdbContent{kDate + 1, 101, 7, second, 9, 5, 0, 1}));
  EXPECT_EQ(store_->GetRecord(first)->album, (XdbAlbum{2.5, 4, std::string(200, 'x')}));
  // Moving the content to the second album moves it in the album search too.
  EXPECT_EQ(Found(*store_, &::XdbStore::ContentsOfAlbum, first), IDs{});
  EXPECT_EQ(Found(*store_, &::XdbStore::ContentsOfAlbum, second), IDs{content});
  ExpectSound();
}

// Updates of an album read back at once; the record file takes the album
// once, at the flush: a title that grows with each update moves the record
// to the end of the file once, not at each update.
TEST_F(XdbStore, AnAlbumUpdatedManyTimesIsWrittenOnceAtTheFlush) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  int32_t album = AddAlbum("a");
  int32_t gone = AddAlbum("gone");
  ASSERT_EQ(store_->Flush(), kXpOk);
  // Baseline size once both albums are on disk.
  const auto before = static_cast<int64_t>(fs::file_size(folder_ / "XDB.DAT"));
  constexpr int kUpdates = 8;
  constexpr size_t kTitleStep = 20;
  XdbAlbum latest;
  std::vector<int32_t> contents;
  // The title grows by 20 characters per update, to 160 at the eighth; gone takes the same updates
  // and is then deleted, so it must add nothing.
  for (int update = 1; update <= kUpdates; ++update) {
    latest = {kDate + update, 3, std::string(kTitleStep * static_cast<size_t>(update), 't')};
    ASSERT_EQ(store_->UpdateAlbum(album, latest), kXpOk);
    ASSERT_EQ(store_->UpdateAlbum(gone, latest), kXpOk);
    EXPECT_EQ(store_->GetRecord(album)->album, latest) << update;
    // One content only, added at the first update.
    if (update == 1) {
      contents.push_back(AddContent(album));
    }
  }
  ASSERT_EQ(store_->Delete(gone, Kind::kAlbum), kXpOk);
  ASSERT_EQ(store_->Flush(), kXpOk);
  // One content atom and one album atom: header, date, preference, title
  // and its NUL.
  const int64_t contentAtom = 12 + 36;
  // Growth is one content atom (48 bytes) and one album atom for the final title, 12 + 8 + 4 + 160
  // + 1 = 185, so 233 bytes; no earlier title and nothing of the deleted album is written.
  const int64_t albumAtom = 12 + 8 + 4 + static_cast<int64_t>(latest.title.size()) + 1;
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(folder_ / "XDB.DAT")), before + contentAtom + albumAtom);
  ExpectSound();
  Reopen();
  EXPECT_EQ(store_->GetRecord(album)->album, latest);
  EXPECT_FALSE(store_->GetRecord(gone).has_value());
  EXPECT_EQ(Found(*store_, &::XdbStore::ContentsOfAlbum, album), contents);
  ExpectSound();
}

// Flush and Close write an album update; a store dropped without either
// keeps none of it.
TEST_F(XdbStore, AnAlbumUpdateReachesTheFileByFlushOrClose) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  int32_t album = AddAlbum("first");
  struct Step {
    const char* title;
    bool (*end)(::XdbStore&);
    const char* found;
  };
  // The dropped step neither flushes nor closes, so the new store must still find the title the
  // closed step wrote.
  const Step steps[] = {
      {"flushed", [](::XdbStore& store) { return store.Flush() == kXpOk; }, "flushed"},
      {"closed", [](::XdbStore& store) { return store.Close() == kXpOk; }, "closed"},
      {"dropped", [](::XdbStore&) { return true; }, "closed"},
  };
  for (const Step& step : steps) {
    ASSERT_EQ(store_->UpdateAlbum(album, {kDate, 3, step.title}), kXpOk) << step.title;
    ExpectSound();
    ASSERT_TRUE(step.end(*store_)) << step.title;
    // Assigning destroys the old store; for the dropped step that is its only end.
    store_ = std::make_unique<::XdbStore>(machine_->Machine());
    ASSERT_EQ(Open(folder_), ::XdbStore::kOpened) << step.title;
    EXPECT_EQ(store_->GetRecord(album)->album.title, step.found) << step.title;
    ExpectSound();
  }
}

TEST_F(XdbStore, DerivedFilesAreRebuiltWithoutTouchingTheRecords) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  int32_t album = AddAlbum();
  for (int i = 0; i < 6; ++i) {
    // File numbers 0 to 5, taking IDs 2 to 7.
    AddContent(album, i);
  }
  // A deletion and a share, so rebuilt indexes must carry both.
  ASSERT_EQ(store_->Delete(3, Kind::kContent), kXpOk);
  ASSERT_EQ(store_->SetShare(4, 1, true), kXpOk);
  std::vector<IDs> before = Searches();
  ASSERT_EQ(store_->Close(), kXpOk);
  Bytes records = ReadDisk(folder_ / "XDB.DAT");
  // One derived file at a time: the open recreates it, searches match the earlier answers, and
  // XDB.DAT keeps its bytes through open and close.
  for (const char* name : kDerived) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::remove(folder_ / name));
    ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
    EXPECT_TRUE(fs::exists(folder_ / name));
    EXPECT_EQ(Searches(), before);
    ExpectSound();
    ASSERT_EQ(store_->Close(), kXpOk);
    EXPECT_EQ(ReadDisk(folder_ / "XDB.DAT"), records);
  }
}

// A listing of the store's folder cut short by a read error is no listing:
// the open fails naming the call, nothing of the store is taken as absent
// or replaced, and the next open without the fault finds it whole.
TEST_F(XdbStore, AListingCutShortFailsTheOpenAndLosesNothing) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  const int32_t album = AddAlbum();
  AddContent(album);
  ASSERT_EQ(store_->Close(), kXpOk);
  std::map<std::string, uintmax_t> sizes;
  // Sizes by name, compared after the failed open to show nothing was removed or replaced.
  for (const auto& entry : fs::directory_iterator(folder_)) sizes[entry.path().filename()] = entry.file_size();
  for (const int error : {EIO, ENOMEM}) {
    SCOPED_TRACE(error);
    {
      testsupport::FaultInjection faults;
      // Reading the folder's listing fails with the given errno; both EIO and ENOMEM must give the
      // same result.
      faults.Add(testsupport::Fault(testsupport::SysCall::kReaddir, folder_.string()).Errno(error));
      int status = 0;
      // Cleared first, so the failure checked is this open's.
      XpClearSysFailure();
      EXPECT_NE(store_->Open(folder_.string(), &status), kXpOk);
      EXPECT_EQ(XpLastSysFailure().call, "readdir");
      EXPECT_EQ(XpLastSysFailure().error, error);
      (void)store_->Close();  // may hold nothing
    }
    std::map<std::string, uintmax_t> now;
    for (const auto& entry : fs::directory_iterator(folder_)) now[entry.path().filename()] = entry.file_size();
    EXPECT_EQ(now, sizes);
    // Without the fault the folder opens whole, its album found.
    ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
    EXPECT_EQ(Found(*store_, &::XdbStore::AllAlbums), IDs{album});
    ASSERT_EQ(store_->Close(), kXpOk);
  }
}

TEST_F(XdbStore, FoldersThatAreNotOursAreLeftAlone) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  AddContent(AddAlbum());
  ASSERT_EQ(store_->Close(), kXpOk);
  // Without either file the copy is not the store, and the failed open leaves its files as they
  // were.
  for (const char* essential : {"XDB.DAT", "IDS.BLK"}) {
    SCOPED_TRACE(essential);
    fs::path copy = Dir(std::string("without-") + essential);
    fs::copy(folder_, copy);
    fs::remove(copy / essential);
    Snapshot before = SnapshotOf(copy);
    EXPECT_EQ(Open(copy), ::XdbStore::kNotOurs);
    EXPECT_EQ(SnapshotOf(copy), before);
  }
  // A folder holding OAI.IND and other files, but neither essential one, is not taken as the
  // store.
  fs::path camera = Dir("camera");
  WriteDisk(camera / "OAI.IND", "camera index");
  WriteDisk(camera / "X.DAT", "camera data");
  Snapshot before = SnapshotOf(camera);
  EXPECT_EQ(Open(camera), ::XdbStore::kNotOurs);
  EXPECT_EQ(SnapshotOf(camera), before);

  // Both essential names present but their bytes are not the store's: still kNotOurs, nothing
  // written.
  fs::path damaged = Dir("damaged");
  WriteDisk(damaged / "XDB.DAT", "not a record file at all");
  WriteDisk(damaged / "IDS.BLK", "nor this");
  before = SnapshotOf(damaged);
  EXPECT_EQ(Open(damaged), ::XdbStore::kNotOurs);
  EXPECT_EQ(SnapshotOf(damaged), before);

  // A missing path and a plain file both answer kNoFolder, and the store stays closed.
  EXPECT_EQ(Open(Root() / "missing"), ::XdbStore::kNoFolder);
  WriteDisk(Root() / "plain", "x");
  EXPECT_EQ(Open(Root() / "plain"), ::XdbStore::kNoFolder);
  EXPECT_FALSE(store_->IsOpen());

  // A foreign file in the store's own folder keeps its bytes; the trailing slash names the same
  // folder.
  WriteDisk(folder_ / "X.DAT", "foreign");
  ASSERT_EQ(Open(folder_.string() + "/"), ::XdbStore::kOpened);
  AddAlbum();
  ASSERT_EQ(store_->Close(), kXpOk);
  EXPECT_EQ(ReadDisk(folder_ / "X.DAT"), Bytes({'f', 'o', 'r', 'e', 'i', 'g', 'n'}));
}

// A store filled to its limit, its albums with the longest titles its
// record file keeps room for, and changed over, stays within the bounds of
// its files and of its journal and opens again; the block files take all
// of their bounds then, and the indexes' pages are as large as the bounds
// count them.
TEST_F(XdbStore, AStoreAtItsLimitStaysWithinItsBoundsAndOpensAgain) {
  constexpr int32_t kLimit = 64;
  // Largest size of each file and of the journal for a limit of 64.
  const XdbJournal::Bounds bounds = ::XdbStore::FileBounds(kLimit);
  int64_t largestJournal = 0;
  store_->SetLimit(kLimit);
  // Called at each named stage; at journal-written the journal's size is taken, keeping the
  // largest over every flush.
  store_->SetStageHook([&](const char* stage) {
    if (std::string(stage) == "journal-written") {
      largestJournal = std::max(largestJournal, static_cast<int64_t>(fs::file_size(folder_ / XdbJournal::kFileName)));
    }
  });
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  // The longest title the record file keeps room for.
  const int32_t album = AddAlbum(std::string(::XdbStore::kTitleRoom, 't'));
  IDs contents;
  // Files 2 to 64 give 63 contents, IDs 2 to 64, filling the limit.
  for (int32_t file = 2; file <= kLimit; ++file) {
    contents.push_back(AddContent(album, file));
  }
  int32_t none = -1;
  // No ID left is kXpOk with ID 0, not an error.
  ASSERT_EQ(store_->AddAlbum({0, 3, "one too many"}, &none), kXpOk);
  EXPECT_EQ(none, 0) << "every ID taken";
  ASSERT_EQ(store_->Flush(), kXpOk);
  // Every content is deleted and flushed, then added again, so freed IDs are reused before the
  // sizes are checked.
  for (int32_t id : contents) {
    ASSERT_EQ(store_->Delete(id, Kind::kContent), kXpOk);
  }
  ASSERT_EQ(store_->Flush(), kXpOk);
  for (int32_t file = 2; file <= kLimit; ++file) {
    AddContent(album, file);
  }
  ASSERT_EQ(store_->UpdateAlbum(album, {0, 3, std::string(::XdbStore::kTitleRoom, 'u')}), kXpOk);
  ASSERT_EQ(store_->Close(), kXpOk);
  for (const auto& [name, largest] : bounds.files) {
    EXPECT_LE(static_cast<int64_t>(fs::file_size(folder_ / name)), largest) << name;
  }
  // The two block files reach their bounds exactly; other files stay at or under them.
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(folder_ / "IDS.BLK")), bounds.files.at("IDS.BLK"));
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(folder_ / "DATA.BLK")), bounds.files.at("DATA.BLK"));
  EXPECT_GT(largestJournal, 0);
  EXPECT_LE(largestJournal, bounds.largestJournal);
  // XDB.IND and GUID.IND are unique indexes, OAI.IND is not, as an album has many contents; each
  // page size must be the size for its kind.
  const std::pair<const char*, bool> indexes[] = {{"XDB.IND", true}, {"OAI.IND", false}, {"GUID.IND", true}};
  for (const auto& [name, unique] : indexes) {
    XdbBtreeIndex index(machine_->Machine());
    ASSERT_EQ(index.Open((folder_ / name).string()), kXpOk) << name;
    XdbBtreeIndex::Kind kind;
    kind.unique = unique;
    EXPECT_EQ(index.PageSize(), XdbBtreeIndex::PageSizeOf(kind)) << name;
    ASSERT_EQ(index.Close(), kXpOk);
  }
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  // 63 contents, the album having taken ID 1.
  EXPECT_EQ(Found(*store_, &::XdbStore::ContentsOfAlbum, album).size(), static_cast<size_t>(kLimit - 1));
  ExpectSound();
}

// The record file grows no further than its bound: an album past the room
// left is refused, and the store opens again and takes a shorter one.
TEST_F(XdbStore, TheRecordFileStopsAtItsBoundAndTheStoreOpensAgain) {
  constexpr int32_t kLimit = 2;
  store_->SetLimit(kLimit);
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  const int32_t first = AddAlbum(std::string(::XdbStore::kTitleRoom, 'a'));
  int32_t second = -1;
  // One character past the room: refused with kXpErrDiskFull and ID 0.
  EXPECT_EQ(store_->AddAlbum({0, 3, std::string(::XdbStore::kTitleRoom + 1, 'b')}, &second), kXpErrDiskFull);
  EXPECT_EQ(second, 0);
  ASSERT_EQ(store_->Close(), kXpOk);
  EXPECT_LE(static_cast<int64_t>(fs::file_size(folder_ / "XDB.DAT")),
            ::XdbStore::FileBounds(kLimit).files.at("XDB.DAT"));
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  EXPECT_EQ(Found(*store_, &::XdbStore::AllAlbums), IDs{first});
  // The refused album kept no ID, so the next one gets 2.
  EXPECT_EQ(AddAlbum("short"), 2);
  ExpectSound();
}

// The open's one pass over the record file keeps every refusal of a
// record that cannot be the store's, and writes nothing then.
TEST_F(XdbStore, RecordsThatCannotBeOursMakeTheFolderNotOurs) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  AddAlbum("album");
  ASSERT_EQ(store_->Close(), kXpOk);
  const Bytes sound = ReadDisk(folder_ / "XDB.DAT");
  // The album's atom ends the file: header, date, preference, "album", NUL.
  constexpr size_t kAlbumAtom = 12 + 8 + 4 + 5 + 1;
  // Offset of the album atom, the file's last 30 bytes (12 + 8 + 4 + 5 + 1).
  const size_t album = sound.size() - kAlbumAtom;
  // A copy of the sound file with a 32-bit value written at an offset in the order asked; the
  // cases below write the length and type big-endian and the ID little-endian.
  auto word = [&](size_t at, uint32_t value, bool bigEndian) {
    Bytes bytes = sound;
    for (size_t i = 0; i < 4; ++i) {
      bytes[at + i] = static_cast<uint8_t>(value >> (8 * (bigEndian ? 3 - i : i)));
    }
    return bytes;
  };
  Bytes twice = sound;
  // The album atom appended again, giving one ID twice.
  twice.insert(twice.end(), sound.begin() + static_cast<std::ptrdiff_t>(album), sound.end());
  Bytes noNul = sound;
  noNul.back() = 'x';
  // A content atom {32, "CONT", ID 9} with 20 bytes of its 36.
  Bytes shortContent = sound;
  const Bytes contentHeader = {0, 0, 0, 32, 'C', 'O', 'N', 'T', 9, 0, 0, 0};
  shortContent.insert(shortContent.end(), contentHeader.begin(), contentHeader.end());
  shortContent.resize(shortContent.size() + 20, 0);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // The type becomes a word no record uses; ID 0 and the limit plus one are outside the ID range;
  // a length of 31 runs one byte past the end, and 8 is shorter than the 12-byte header.
  const Case cases[] = {
      {"an unknown record type", word(album + 4, 0x58585858, true)},
      {"ID 0", word(album + 8, 0, false)},
      {"an ID beyond the limit", word(album + 8, ::XdbStore::kDefaultLimit + 1, false)},
      {"an ID twice", twice},
      {"a title without its NUL", noNul},
      {"a content too short for its fields", shortContent},
      {"an atom running past the end", word(album, kAlbumAtom + 1, true)},
      {"an atom shorter than its header", word(album, 8, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy per case, named by its index.
    fs::path copy = Dir(std::string("crafted-") + std::to_string(&c - cases));
    fs::copy(folder_, copy);
    WriteDisk(copy / "XDB.DAT", std::string(c.bytes.begin(), c.bytes.end()));
    Snapshot before = SnapshotOf(copy);
    EXPECT_EQ(Open(copy), ::XdbStore::kNotOurs);
    EXPECT_FALSE(store_->IsOpen());
    EXPECT_EQ(SnapshotOf(copy), before);
  }
  // The original folder still opens with its album.
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  EXPECT_EQ(store_->GetRecord(1)->album.title, "album");
}

TEST_F(XdbStore, CopiedAndRenamedFolderOpensAsItWas) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  int32_t album = AddAlbum("trip");
  AddContent(album);
  ASSERT_EQ(store_->Flush(), kXpOk);
  // Unflushed: a copy made now holds the last flush.
  AddContent(album);
  fs::path copy = Root() / "COPY";
  fs::copy(folder_, copy);
  for (const auto& entry : fs::directory_iterator(copy)) {
    Bytes bytes = ReadDisk(entry.path());
    std::string text(bytes.begin(), bytes.end());
    // No file holds the folder's path, so a renamed copy still opens.
    EXPECT_EQ(text.find(folder_.string()), std::string::npos) << entry.path();
  }
  fs::rename(copy, Root() / "RENAMED");
  ::XdbStore other(machine_->Machine());
  ASSERT_EQ(OpenAt(other, Root() / "RENAMED"), ::XdbStore::kOpened);
  EXPECT_EQ(Found(other, &::XdbStore::AllContents).size(), 1U);
  EXPECT_EQ(other.GetRecord(album)->album.title, "trip");
  EXPECT_EQ(other.Check(), std::vector<std::string>{});
  EXPECT_EQ(other.Close(), kXpOk);
  // The first store, on another folder, still sees both contents.
  EXPECT_EQ(Found(*store_, &::XdbStore::AllContents).size(), 2U);
}

TEST_F(XdbStore, ReopenFollowsTheRecordFileAsItIsOnDisk) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  int32_t first = AddAlbum("first");
  ASSERT_EQ(store_->Close(), kXpOk);
  // Every file as it stood after the first album only.
  const Snapshot older = SnapshotOf(folder_);
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  int32_t second = AddAlbum("second");
  int32_t content = AddContent(second);
  ASSERT_EQ(store_->UpdateAlbum(first, {kDate, 3, "renamed"}), kXpOk);
  const std::vector<IDs> newer = Searches();
  Reopen();
  EXPECT_EQ(store_->GetRecord(first)->album, (XdbAlbum{kDate, 3, "renamed"}));
  EXPECT_EQ(store_->GetRecord(content)->content.albumID, second);
  EXPECT_EQ(Searches(), newer);
  ExpectSound();
  ASSERT_EQ(store_->Close(), kXpOk);
  // The files as they were before the second album, put back behind the
  // store's back.
  for (const auto& [name, bytes] : older) {
    WriteDisk(folder_ / name, std::string(bytes.begin(), bytes.end()));
  }
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  EXPECT_EQ(store_->GetRecord(first)->album.title, "first");
  EXPECT_FALSE(store_->GetRecord(second).has_value());
  EXPECT_FALSE(store_->GetRecord(content).has_value());
  EXPECT_EQ(Found(*store_, &::XdbStore::AllAlbums), IDs{first});
  ExpectSound();
}

TEST_F(XdbStore, SecondStoreOnAFolderClosesTheFirst) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  int32_t album = AddAlbum();
  ASSERT_EQ(store_->Flush(), kXpOk);
  // Added after the flush, so the second store must not find it.
  AddContent(album);
  ::XdbStore second(machine_->Machine());
  // Opening the folder with a second store closes the first, which then refuses calls.
  ASSERT_EQ(OpenAt(second, folder_), ::XdbStore::kOpened);
  EXPECT_FALSE(store_->IsOpen());
  EXPECT_EQ(store_->Flush(), kXpErrNotOpen);
  EXPECT_EQ(Found(second, &::XdbStore::AllAlbums), IDs{album});
  EXPECT_EQ(Found(second, &::XdbStore::AllContents), IDs{});
  EXPECT_EQ(second.Check(), std::vector<std::string>{});
}

TEST_F(XdbStore, DeleteDatabaseRemovesOnlyOurFiles) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  WriteDisk(folder_ / "X.DAT", "foreign");
  // Refused while open; after Close only the store's files go and X.DAT stays.
  EXPECT_EQ(store_->DeleteDatabase(folder_.string()), kXpErrAlreadyOpen);
  ASSERT_EQ(store_->Close(), kXpOk);
  ASSERT_EQ(store_->DeleteDatabase(folder_.string()), kXpOk);
  EXPECT_EQ(SnapshotOf(folder_), (Snapshot{{"X.DAT", {'f', 'o', 'r', 'e', 'i', 'g', 'n'}}}));
}

TEST_F(XdbStore, DroppedIndexIsWrittenWholeAgainAndSearchesStayRight) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  int32_t keep = AddAlbum("keep");
  int32_t drop = AddAlbum("drop");
  int32_t content = AddContent(keep);
  ASSERT_EQ(store_->Flush(), kXpOk);
  // The index is removed while the store is open; the next commit must write it whole again.
  ASSERT_TRUE(fs::remove(folder_ / "OAI.IND"));
  ASSERT_EQ(store_->Delete(drop, Kind::kAlbum), kXpOk);
  EXPECT_EQ(Found(*store_, &::XdbStore::AllAlbums), IDs{keep});
  EXPECT_EQ(Found(*store_, &::XdbStore::ContentsOfAlbum, keep), IDs{content});
  ExpectSound();
  ASSERT_EQ(store_->Close(), kXpOk);
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  EXPECT_EQ(Found(*store_, &::XdbStore::AllAlbums), IDs{keep});
  EXPECT_EQ(Found(*store_, &::XdbStore::ContentsOfAlbum, keep), IDs{content});
  ExpectSound();
}

TEST_F(XdbStore, CloseWithoutChangesWritesNothing) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  AddContent(AddAlbum());
  Reopen();
  EXPECT_EQ(Found(*store_, &::XdbStore::AllContents).size(), 1U);
  ExpectSound();
  testsupport::FaultInjection faults;
  // Each Add returns a handle for Hits; any write or opening for writing in the folder would fail,
  // and Close must neither fail nor hit them.
  int writes = faults.Add(testsupport::Fault(testsupport::SysCall::kWrite, folder_.string()).Errno(EIO));
  int opens =
      faults.Add(testsupport::Fault(testsupport::SysCall::kOpen, folder_.string()).Errno(EIO).ForWriting());
  EXPECT_EQ(store_->Close(), kXpOk);
  EXPECT_EQ(faults.Hits(writes) + faults.Hits(opens), 0);
}

TEST_F(XdbStore, FullMediumFailsFlushAndALaterFlushKeepsEverything) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  int32_t album = AddAlbum();
  ASSERT_EQ(store_->Flush(), kXpOk);
  IDs added = {AddContent(album), AddContent(album)};
  Snapshot before = SnapshotOf(folder_);
  {
    testsupport::FaultInjection faults;
    // Writes to the journal path fail with ENOSPC once 100 bytes are written.
    faults.Add(testsupport::Fault(testsupport::SysCall::kWrite, (folder_ / "XDB.JN").string())
                   .Errno(ENOSPC)
                   .AfterBytes(100));
    EXPECT_NE(store_->Flush(), kXpOk);
  }
  // The failed flush left every file as it was, and the contents stay in memory for the next
  // flush.
  EXPECT_EQ(SnapshotOf(folder_), before);
  EXPECT_EQ(Found(*store_, &::XdbStore::AllContents), added);
  ASSERT_EQ(store_->Flush(), kXpOk);
  ::XdbStore copy(machine_->Machine());
  // A store on a copy reads only what the second flush put on disk.
  fs::copy(folder_, Root() / "COPY");
  ASSERT_EQ(OpenAt(copy, Root() / "COPY"), ::XdbStore::kOpened);
  EXPECT_EQ(Found(copy, &::XdbStore::AllContents), added);
  EXPECT_EQ(copy.Check(), std::vector<std::string>{});
}

TEST_F(XdbStore, FailureWhileApplyingIsReplayedAtTheNextOpen) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  int32_t album = AddAlbum();
  ASSERT_EQ(store_->Flush(), kXpOk);
  int32_t content = AddContent(album);
  {
    testsupport::FaultInjection faults;
    // GUID.IND cannot be written, yet Flush answers kXpOk: LastCompletion shows the work pending
    // and the failing call.
    faults.Add(testsupport::Fault(testsupport::SysCall::kWrite, (folder_ / "GUID.IND").string()).Errno(EIO));
    EXPECT_EQ(store_->Flush(), kXpOk) << "committed";
    EXPECT_TRUE(store_->LastCompletion().pending);
    EXPECT_EQ(store_->LastCompletion().failure.call, "write");
  }
  // The journal stays; a new store's open replays it and removes it.
  EXPECT_TRUE(fs::exists(folder_ / "XDB.JNL"));
  store_ = std::make_unique<::XdbStore>(machine_->Machine());
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  EXPECT_FALSE(fs::exists(folder_ / "XDB.JNL"));
  EXPECT_EQ(Found(*store_, &::XdbStore::AllContents), IDs{content});
  ExpectSound();
}

TEST_F(XdbStore, FillsTheRealLimit) {
  // Both kinds share the IDs: an album first in each run of kRun IDs, then
  // its contents (many albums keep each album's index entry short).
  constexpr int32_t kRun = 1000;
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  int32_t album = 0;
  // Each ID e with e % 1000 == 1 (1, 1001, ...) becomes an album, every other ID a content of the
  // latest album, file number e % 9999.
  for (int32_t expected = 1; expected <= ::XdbStore::kDefaultLimit; ++expected) {
    if (expected % kRun == 1) {
      album = AddAlbum();
      ASSERT_EQ(album, expected);
      continue;
    }
    ASSERT_EQ(AddContent(album, expected % 9999), expected);
  }
  EXPECT_EQ(AddContent(album), 0);
  EXPECT_EQ(AddAlbum(), 0);
  constexpr int32_t kAlbums = ::XdbStore::kDefaultLimit / kRun;
  EXPECT_EQ(Found(*store_, &::XdbStore::AllAlbums).size(), static_cast<size_t>(kAlbums));
  EXPECT_EQ(Found(*store_, &::XdbStore::AllContents).size(), static_cast<size_t>(::XdbStore::kDefaultLimit - kAlbums));
  // The last album holds the 999 contents of its run.
  EXPECT_EQ(Found(*store_, &::XdbStore::ContentsOfAlbum, album).size(), static_cast<size_t>(kRun - 1));
  ExpectSound();
}

TEST_F(XdbStore, BigEndianDatabaseOpensAndWorks) {
  // Set before Open, so the new files are big-endian; switching back before the reopen shows an
  // existing database is read in its own order.
  store_->SetByteOrder(::XdbStore::kBigEndian);
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  int32_t album = AddAlbum();
  int32_t content = AddContent(album);
  store_->SetByteOrder(::XdbStore::kLittleEndian);
  Reopen();
  EXPECT_EQ(Found(*store_, &::XdbStore::ContentsOfAlbum, album), IDs{content});
  EXPECT_EQ(Found(*store_, &::XdbStore::GuidEqual, 1), IDs{content});
  ExpectSound();
}

TEST_F(XdbStore, NewerFormatIsNotOurs) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  AddAlbum();
  ASSERT_EQ(store_->Close(), kXpOk);
  Bytes records = ReadDisk(folder_ / "XDB.DAT");
  // The head's flags word, format version 1 over byte order 12, in either
  // byte order; the version becomes 2.
  const Bytes little = {0x0C, 0x00, 0x01, 0x00};
  const Bytes big = {0x00, 0x01, 0x00, 0x0C};
  auto at = std::search(records.begin(), records.end(), little.begin(), little.end());
  if (at != records.end()) {
    at[2] = 0x02;
  } else {
    at = std::search(records.begin(), records.end(), big.begin(), big.end());
    ASSERT_NE(at, records.end());
    at[1] = 0x02;
  }
  {
    std::ofstream out(folder_ / "XDB.DAT", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(records.data()), static_cast<std::streamsize>(records.size()));
  }
  Snapshot before = SnapshotOf(folder_);
  EXPECT_EQ(Open(folder_), ::XdbStore::kNotOurs);
  EXPECT_EQ(SnapshotOf(folder_), before);
}

TEST_F(XdbStore, SortingRanksFollowGuidsAndAlbums) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  // second takes ID 1 and first ID 2; contents 3 to 7 take guids 1 to 5.
  int32_t second = AddAlbum();
  int32_t first = AddAlbum();
  // IDs 3 to 7, then freed and taken again out of order, so that guid
  // order differs from ID order.
  for (int i = 0; i < 5; ++i) {
    AddContent(second);
  }
  for (int32_t id : {6, 4, 3}) {
    ASSERT_EQ(store_->Delete(id, Kind::kContent), kXpOk);
  }
  IDs readded;
  for (int i = 0; i < 3; ++i) {
    readded.push_back(AddContent(i == 1 ? first : second));
  }
  // Freed IDs come back lowest first, with guids 6 to 8; ID 4 joins album first.
  ASSERT_EQ(readded, (IDs{3, 4, 6}));
  std::vector<int64_t> ranks;
  ASSERT_EQ(store_->SortingRanks(::XdbStore::SortKey::kGuid, &ranks), kXpOk);
  IDs byRank = Found(*store_, &::XdbStore::AllContents);
  std::sort(byRank.begin(), byRank.end(), [&](int32_t a, int32_t b) { return ranks.at(a) < ranks.at(b); });
  IDs byGuid = Found(*store_, &::XdbStore::AllContents);
  std::sort(byGuid.begin(), byGuid.end(), [&](int32_t a, int32_t b) { return GuidOf(a) < GuidOf(b); });
  EXPECT_EQ(byRank, byGuid);
  // Guid order: 5 (3), 7 (5), 3 (6), 4 (7), 6 (8); ranks are indexed by ID.
  EXPECT_EQ(byGuid, (IDs{5, 7, 3, 4, 6}));
  // An album has rank -1.
  EXPECT_EQ(ranks.at(static_cast<size_t>(first)), -1);

  ASSERT_EQ(store_->SortingRanks(::XdbStore::SortKey::kAlbumID, &ranks), kXpOk);
  EXPECT_LT(ranks.at(3), ranks.at(4));
  // IDs 3 and 5 share album 1 and rank equal; 4, in album 2, ranks after.
  EXPECT_EQ(ranks.at(3), ranks.at(5));
}

TEST_F(XdbStore, SetsSortByGuidAndAlbumThroughTheDatabase) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  int32_t one = AddAlbum();
  int32_t two = AddAlbum();
  for (int i = 0; i < 5; ++i) {
    AddContent(one);
  }
  for (int32_t id : {6, 4, 3}) {
    ASSERT_EQ(store_->Delete(id, Kind::kContent), kXpOk);
  }
  for (int i = 0; i < 3; ++i) {
    AddContent(i == 1 ? two : one);
  }
  ::XdbStore::Found set;
  // A fresh set lists IDs in ID order.
  ASSERT_EQ(store_->AllContents(&set), kXpOk);
  IDs ids;
  ASSERT_EQ(set->Ids(&ids), kXpOk);
  EXPECT_EQ(ids, (IDs{3, 4, 5, 6, 7}));
  ASSERT_EQ(set->Sort({::XdbStore::kGuidKey}), kXpOk);
  ASSERT_EQ(set->Ids(&ids), kXpOk);
  EXPECT_EQ(ids, (IDs{5, 7, 3, 4, 6}));
  // Content 4 is the only one in album 2; within an album, guid order.
  ASSERT_EQ(set->Sort({::XdbStore::kAlbumKey, ::XdbStore::kGuidKey}), kXpOk);
  ASSERT_EQ(set->Ids(&ids), kXpOk);
  // Album 1's contents in guid order 5, 7, 3, 6, then 4, album 2's only one.
  EXPECT_EQ(ids, (IDs{5, 7, 3, 6, 4}));
  std::vector<fsk::Value> records;
  // Records come in ID order, not the sort's: the first is ID 3 and the second, ID 4, is in album
  // two.
  ASSERT_EQ(set->Records(&records), kXpOk);
  ASSERT_EQ(records.size(), 5U);
  {
    // The script values are read inside a host bracket on the machine.
    fsk::HostBracket bracket(machine_->Machine());
    FskMachine* the = machine_->Machine();
    EXPECT_EQ(fsk::ToInteger(the, fsk::Get(the, records[0], "id")), 3);
    EXPECT_EQ(fsk::ToString(the, fsk::Get(the, records[0], "kind")), "content");
    EXPECT_EQ(fsk::ToInteger(the, fsk::Get(the, records[0], "guid")), GuidOf(3));
    EXPECT_EQ(fsk::ToInteger(the, fsk::Get(the, records[1], "albumID")), two);
  }
  // An insertion after the sort is seen by the next one.
  int32_t last = AddContent(two);
  ASSERT_EQ(store_->AllContents(&set), kXpOk);
  ASSERT_EQ(set->Sort({::XdbStore::kAlbumKey, ::XdbStore::kGuidKey}), kXpOk);
  ASSERT_EQ(set->Ids(&ids), kXpOk);
  EXPECT_EQ(ids, (IDs{5, 7, 3, 6, 4, last}));
  // A set that outlives its store sorts by nothing.
  store_.reset();
  ASSERT_EQ(set->Sort({::XdbStore::kGuidKey}), kXpOk);
  ASSERT_EQ(set->Ids(&ids), kXpOk);
  EXPECT_EQ(ids, (IDs{3, 4, 5, 6, 7, last}));
}

TEST_F(XdbStore, DataRowsHoldTheDayKeyAndMonthsFollowIt) {
  struct Case {
    double date;
    uint32_t dayKey;
  };
  // The day key is the UTC date as a year, month, day number; dates with no day get 0.
  const Case cases[] = {
      {kDate, 20090315},            // 2009-03-15 00:00:00 UTC
      {1238543999999.0, 20090331},  // the last millisecond of March
      {1238544000000.0, 20090401},  // the first of April
      {-1.0, 19691231},             // just before 1970
      {std::nan(""), 0},            // no day
      {1e300, 0},
  };
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  int32_t album = AddAlbum();
  std::map<int32_t, uint32_t> expected;
  for (const Case& entry : cases) {
    int32_t id = 0;
    ASSERT_EQ(store_->AddContent({entry.date, 100, 1, album, 0, 0, 0, 0}, &id), kXpOk);
    expected[id] = entry.dayKey;
  }
  // IDs 2 and 3 are March, 4 April, 5 December 1969.
  EXPECT_EQ(Found(*store_, &::XdbStore::InMonth, 2009, 3), (IDs{2, 3}));
  EXPECT_EQ(Found(*store_, &::XdbStore::InMonth, 2009, 4), (IDs{4}));
  EXPECT_EQ(Found(*store_, &::XdbStore::InMonth, 1969, 12), (IDs{5}));
  // A month of 13 and 0/0 find nothing, the rows keyed 0 included.
  EXPECT_EQ(Found(*store_, &::XdbStore::InMonth, 2009, 13), IDs{});
  EXPECT_EQ(Found(*store_, &::XdbStore::InMonth, 0, 0), IDs{});
  ExpectSound();
  ASSERT_EQ(store_->Close(), kXpOk);
  ::XdbDataRows rows(machine_->Machine());
  ASSERT_EQ(rows.Open((folder_ / "DATA.BLK").string()), kXpOk);
  for (const auto& [id, dayKey] : expected) {
    // Preset to 1, so a read that left it untouched would show.
    uint32_t found = 1;
    EXPECT_EQ(rows.GetField(id, 3, &found), kXpOk);
    EXPECT_EQ(found, dayKey) << "ID " << id;
  }
  EXPECT_EQ(rows.Close(), kXpOk);
}

TEST_F(XdbStore, SearchesTellCollidingRowsApart) {
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  int32_t album = AddAlbum();
  int32_t id = 0;
  // folder * 10000 + file is 10000 for both.
  ASSERT_EQ(store_->AddContent({kDate, 1, 0, album, 0, 0, 0, 0}, &id), kXpOk);
  ASSERT_EQ(store_->AddContent({kDate, 0, 10000, album, 0, 0, 0, 0}, &id), kXpOk);
  ASSERT_EQ(store_->SetFavorite(2, 5, true), kXpOk);
  ASSERT_EQ(store_->SetShare(3, 6, true), kXpOk);
  struct Case {
    const char* name;
    IDs found;
    IDs expected;
  };
  // The album's row counts for neither DCF 0/0 nor favourite 0; share 6 has bit 2 and not bit 1; a
  // reversed album range and a guid of 1.5 find nothing.
  const Case cases[] = {
      {"dcf 1/0", Found(*store_, &::XdbStore::Dcf, 1, 0), IDs{2}},
      {"dcf 0/10000", Found(*store_, &::XdbStore::Dcf, 0, 10000), IDs{3}},
      {"dcf 0/0: albums have no DCF number", Found(*store_, &::XdbStore::Dcf, 0, 0), IDs{}},
      {"favourite 0: only contents", Found(*store_, &::XdbStore::FavoriteEqual, 0), IDs{3}},
      {"favourite 5", Found(*store_, &::XdbStore::FavoriteEqual, 5), IDs{2}},
      {"share 2", Found(*store_, &::XdbStore::ShareAny, 2), IDs{3}},
      {"share 1", Found(*store_, &::XdbStore::ShareAny, 1), IDs{}},
      {"album range 1-1", Found(*store_, &::XdbStore::AlbumRange, 1, 1), IDs{2, 3}},
      {"album range 2-1", Found(*store_, &::XdbStore::AlbumRange, 2, 1), IDs{}},
      {"guid 1.5", Found(*store_, &::XdbStore::GuidEqual, 1.5), IDs{}},
      {"guid 2", Found(*store_, &::XdbStore::GuidEqual, 2), IDs{3}},
  };
  for (const Case& entry : cases) {
    EXPECT_EQ(entry.found, entry.expected) << entry.name;
  }
  ASSERT_EQ(store_->Close(), kXpOk);
  ::XdbStore::Found set;
  // After Close the set stays null and ranks are refused.
  EXPECT_EQ(store_->AllContents(&set), kXpErrNotOpen);
  EXPECT_EQ(set, nullptr);
  std::vector<int64_t> ranks;
  EXPECT_EQ(store_->SortingRanks(::XdbStore::SortKey::kGuid, &ranks), kXpErrNotOpen);
}

TEST_F(XdbStore, EnvironmentSetsTheTestOptions) {
  // Options are read when a store is constructed, hence the new store; order 8 is written as the
  // big-endian flags word below.
  SetEnv(::XdbStore::kLimitVariable, "3");
  SetEnv(::XdbStore::kByteOrderVariable, "8");
  store_ = std::make_unique<::XdbStore>(machine_->Machine());
  EXPECT_EQ(store_->Limit(), 3);
  ASSERT_EQ(Open(folder_), ::XdbStore::kOpened);
  EXPECT_EQ(AddAlbum(), 1);
  EXPECT_EQ(AddContent(1), 2);
  EXPECT_EQ(AddContent(1), 3);
  EXPECT_EQ(AddContent(1), 0);
  ASSERT_EQ(store_->Close(), kXpOk);
  // The head's flags word: format version 1 over byte order 8.
  Bytes records = ReadDisk(folder_ / "XDB.DAT");
  const Bytes big = {0x00, 0x01, 0x00, 0x08};
  EXPECT_NE(std::search(records.begin(), records.end(), big.begin(), big.end()), records.end());

  // Empty, zero, negative, trailing characters and overflow each leave the default limit.
  for (const char* wrong : {"", "0", "-4", "12x", "99999999999999999999"}) {
    SetEnv(::XdbStore::kLimitVariable, wrong);
    SetEnv(::XdbStore::kByteOrderVariable, wrong);
    ::XdbStore store(machine_->Machine());
    EXPECT_EQ(store.Limit(), ::XdbStore::kDefaultLimit) << wrong;
  }
  // An order of 7 is not taken; the new record file is expected to carry the flags word of order
  // 12.
  SetEnv(::XdbStore::kByteOrderVariable, "7");
  ::XdbStore store(machine_->Machine());
  fs::path other = Dir("other");
  ASSERT_EQ(OpenAt(store, other), ::XdbStore::kOpened);
  ASSERT_EQ(store.Close(), kXpOk);
  records = ReadDisk(other / "XDB.DAT");
  const Bytes little = {0x00, 0x01, 0x00, 0x0C};
  EXPECT_NE(std::search(records.begin(), records.end(), little.begin(), little.end()), records.end());
}

}  // namespace
