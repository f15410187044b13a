/*
 * Exercises the Master object that XdbDbManager exposes to scripts, driving it through fsk::Call
 * on the fixture's machine the way script glue would. Each test opens a Master on a folder,
 * creates albums and contents, then checks record lookups, searches, result sets with their sort
 * and set operations, group values, and what open, flush and close answer. Refusal tests take byte
 * snapshots of the folder before and after, proving that failed calls write nothing. Later tests
 * cover one Master per folder, losing unflushed work when a Master is dropped or the machine
 * restarts, and fsync faults injected during flush.
 */
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "outside/fsk/dbmanager/XdbDbManager.h"
#include "outside/fsk/tests/XdbMasterFixture.h"
#include "platform/testsupport/FaultInjection.h"

namespace {

namespace fs = std::filesystem;
using fsk::Value;
using Snapshot = std::map<std::string, std::string>;

// The round-trip test expects a content made by Content(1) to carry exactly this date; the check
// is an exact double comparison.
constexpr double kDate = 1237075200000.0;

// Reads each entry directly inside the folder, without descending, into a name-to-bytes map. Two
// snapshots compare equal only when the same names hold identical bytes, and the map's ordering
// makes the comparison independent of directory iteration order.
Snapshot SnapshotOf(const fs::path& folder) {
  Snapshot snapshot;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    snapshot[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return snapshot;
}

// Empty subclass so TEST_F can name the suite XdbMaster; the_, folder_, dbManager_ and helpers
// such as OpenMaster, Album, Content, Count, IdsOf and Thrown come from xdbtest::MasterFixture or
// its header.
class XdbMaster : public xdbtest::MasterFixture {};

TEST_F(XdbMaster, RoundTripTheWayTheGlueCalls) {
  Value master = NewMaster();
  // A null second argument is passed, as the glue passes it; the test expects 350 here and again
  // when the folder is reopened at the end.
  EXPECT_EQ(Integer(fsk::Call(the_, master, "open", folder_.string(), nullptr)), 350);
  // The 64 matches xdb.integerIndex, which GlobalsOfTheMachine checks.
  EXPECT_EQ(Integer(fsk::Call(the_, master, "createIndex", "guid", 64, nullptr)), 0);
  // Albums and contents draw from one ID sequence: the album takes 1 and the first content takes
  // 2. The non-ASCII UTF-8 title must survive both storage and the reopen at the end.
  EXPECT_EQ(Integer(fsk::Call(the_, master, "createAlbum", Album("\xC3\x89t\xC3\xA9", 0))), 1);
  EXPECT_EQ(Integer(fsk::Call(the_, master, "addPhoto", Content(1))), 2);

  Value record = fsk::Call(the_, master, "getRecord", 2);
  EXPECT_TRUE(fsk::IsInstanceOf(the_, record, fsk::Get(the_, dbManager_, "contentMaster")));
  EXPECT_FALSE(fsk::IsInstanceOf(the_, record, fsk::Get(the_, dbManager_, "contentAlbumInfo")));
  // A fresh Content has guid 0, as GlobalsOfTheMachine shows, so the stored guid of 1 was assigned
  // by addPhoto.
  const std::map<std::string, double> expected = {{"date", kDate}, {"folderID", 100}, {"fileID", 1},
                                                  {"albumID", 1},  {"misc", 1},       {"guid", 1},
                                                  {"shareFlag", 0}, {"favoriteFlag", 0}};
  // The field name is streamed with each failure, so a mismatch reports which field differs.
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(fsk::ToNumber(the_, fsk::Get(the_, record, name)), value) << name;
  }
  // getRecordA answers undefined for a content ID, and getRecord answers undefined for an ID past
  // the last one; neither throws.
  EXPECT_TRUE(fsk::Call(the_, master, "getRecordA", 2).IsUndefined());
  EXPECT_TRUE(fsk::Call(the_, master, "getRecord", 3).IsUndefined());
  Value album = fsk::Call(the_, master, "getRecord", 1);
  EXPECT_EQ(fsk::ToString(the_, fsk::Get(the_, album, "title")), "\xC3\x89t\xC3\xA9");
  EXPECT_TRUE(fsk::IsInstanceOf(the_, fsk::Call(the_, master, "getRecordA", 1),
                                fsk::Get(the_, dbManager_, "contentAlbumInfo")));

  // "ad" with null counts albums and "d" with null counts contents. The range bounds reach
  // 2147483647, so guid 1 falls inside. A non-integral key of 1.5 matches nothing rather than
  // being rounded to 1.
  EXPECT_EQ(Count(fsk::Call(the_, master, "search", "a", 1)), 1);
  EXPECT_EQ(Count(fsk::Call(the_, master, "search", "ad", nullptr)), 1);
  EXPECT_EQ(Count(fsk::Call(the_, master, "search", "d", nullptr)), 1);
  EXPECT_EQ(Count(fsk::Call(the_, master, "rangeSearch", "g", 1, 2147483647)), 1);
  EXPECT_EQ(Count(fsk::Call(the_, master, "search", "a", 1.5)), 0);

  // The group search is empty until addPhotoToGroup writes a value. After "ff" with 6,
  // favoriteFlag holds 6 itself. Removing with the same value resets the field to 0.
  EXPECT_EQ(Count(fsk::Call(the_, master, "searchGroup", "sf", 2)), 0);
  fsk::Call(the_, master, "addPhotoToGroup", "sf", 2, 2);
  EXPECT_EQ(Count(fsk::Call(the_, master, "searchGroup", "sf", 2)), 1);
  fsk::Call(the_, master, "addPhotoToGroup", "ff", 2, 6);
  EXPECT_EQ(Integer(fsk::Get(the_, fsk::Call(the_, master, "getRecord", 2), "favoriteFlag")), 6);
  EXPECT_EQ(Count(fsk::Call(the_, master, "searchGroup", "ff", 6)), 1);
  fsk::Call(the_, master, "removePhotoFromGroup", "sf", 2, 2);
  fsk::Call(the_, master, "removePhotoFromGroup", "ff", 2, 6);
  Value cleared = fsk::Call(the_, master, "getRecord", 2);
  EXPECT_EQ(Integer(fsk::Get(the_, cleared, "shareFlag")), 0);
  EXPECT_EQ(Integer(fsk::Get(the_, cleared, "favoriteFlag")), 0);
  EXPECT_EQ(Integer(fsk::Call(the_, master, "getLimit")), 40000);

  // highestPhoto answers -1, not an exception, for a folder with no contents.
  EXPECT_EQ(Count(fsk::Call(the_, master, "searchPhoto", 100, 1)), 1);
  EXPECT_EQ(Integer(fsk::Call(the_, master, "highestPhoto", 100, 999, 1, 9999)), 1000001);
  EXPECT_EQ(Integer(fsk::Call(the_, master, "highestPhoto", 101, 999, 1, 9999)), -1);
  // Only the month and year checked here find the content; the neighbouring month finds nothing.
  EXPECT_EQ(Count(fsk::Call(the_, master, "searchPhotoByYearAndMonth", 2009, 3)), 1);
  EXPECT_EQ(Count(fsk::Call(the_, master, "searchPhotoByYearAndMonth", 2009, 4)), 0);

  // The reopen uses a trailing slash on the path and must reach the same database, UTF-8 title
  // intact.
  fsk::Call(the_, master, "deleteIndex", "guid");
  fsk::Call(the_, master, "close");
  EXPECT_EQ(Integer(fsk::Call(the_, master, "open", folder_.string() + "/", nullptr)), 350);
  EXPECT_EQ(fsk::ToString(the_, fsk::Get(the_, fsk::Call(the_, master, "getRecord", 1), "title")),
            "\xC3\x89t\xC3\xA9");
  fsk::Call(the_, master, "close");
}

TEST_F(XdbMaster, UpdatesReplaceFieldsAndKeepFlagsAndGuid) {
  Value master = OpenMaster(folder_);
  fsk::Call(the_, master, "createAlbum", Album("One"));
  fsk::Call(the_, master, "createAlbum", Album("Two"));
  // IDs 1 and 2 went to the two albums, so the content takes 3.
  ASSERT_EQ(Integer(fsk::Call(the_, master, "addPhoto", Content(1))), 3);
  fsk::Call(the_, master, "addPhotoToGroup", "sf", 3, 1);
  // updatePhoto replaces album, folder and file, but the shareFlag set just before and the
  // assigned guid must remain.
  fsk::Call(the_, master, "updatePhoto", 3, Content(2, 101, 7, 0.0));
  Value record = fsk::Call(the_, master, "getRecord", 3);
  EXPECT_EQ(Integer(fsk::Get(the_, record, "albumID")), 2);
  EXPECT_EQ(Integer(fsk::Get(the_, record, "folderID")), 101);
  EXPECT_EQ(Integer(fsk::Get(the_, record, "fileID")), 7);
  EXPECT_EQ(Integer(fsk::Get(the_, record, "shareFlag")), 1);
  EXPECT_EQ(Integer(fsk::Get(the_, record, "guid")), 1);
  // updateAlbumInfo replaces both title and albumDate; the 5.0 passed to Album comes back as
  // albumDate.
  fsk::Call(the_, master, "updateAlbumInfo", 2, Album("Deux", 5.0));
  Value album = fsk::Call(the_, master, "getRecordA", 2);
  EXPECT_EQ(fsk::ToString(the_, fsk::Get(the_, album, "title")), "Deux");
  EXPECT_EQ(fsk::ToNumber(the_, fsk::Get(the_, album, "albumDate")), 5.0);
  // deleteAlbum leaves the album's contents.
  fsk::Call(the_, master, "deleteAlbum", 2);
  // Content 3 still names album 2 in albumID, yet it stays readable after the album is gone.
  EXPECT_TRUE(fsk::Call(the_, master, "getRecord", 2).IsUndefined());
  EXPECT_FALSE(fsk::Call(the_, master, "getRecord", 3).IsUndefined());
  fsk::Call(the_, master, "deletePhoto", 3);
  EXPECT_TRUE(fsk::Call(the_, master, "getRecord", 3).IsUndefined());
  fsk::Call(the_, master, "close");
}

TEST_F(XdbMaster, RefusalsThrowAndLeaveTheDatabaseUnchanged) {
  {
    // The first Master is closed before the snapshot, so the baseline is what reached the disk:
    // album 1 and content 2.
    Value master = OpenMaster(folder_);
    fsk::Call(the_, master, "createAlbum", Album("A"));
    fsk::Call(the_, master, "addPhoto", Content(1));
    fsk::Call(the_, master, "close");
  }
  Snapshot before = SnapshotOf(folder_);
  Value master = OpenMaster(folder_);
  // Holds every content, here just ID 2, for the set-method cases; its count is 1, so position 1
  // is already past the end.
  Value all = fsk::Call(the_, master, "search", "d", nullptr);
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  // Each case must throw. They mix an album and a content where one kind is expected, use IDs that
  // do not exist, unknown keys or groups, positions outside the set, a second index beside guid,
  // deleting the open folder, and methods called on the wrong receiver type.
  const Case cases[] = {
      {"addPhoto of an album", [&] { fsk::Call(the_, master, "addPhoto", Album("B")); }},
      {"addPhoto to no album", [&] { fsk::Call(the_, master, "addPhoto", Content(9)); }},
      {"addPhoto to a content", [&] { fsk::Call(the_, master, "addPhoto", Content(2)); }},
      {"createAlbum of a content", [&] { fsk::Call(the_, master, "createAlbum", Content(1)); }},
      {"deletePhoto of an album", [&] { fsk::Call(the_, master, "deletePhoto", 1); }},
      {"deleteAlbum of a content", [&] { fsk::Call(the_, master, "deleteAlbum", 2); }},
      {"deletePhoto of nothing", [&] { fsk::Call(the_, master, "deletePhoto", 77); }},
      {"group of nothing", [&] { fsk::Call(the_, master, "addPhotoToGroup", "sf", 77, 1); }},
      {"unknown group", [&] { fsk::Call(the_, master, "addPhotoToGroup", "xx", 2, 1); }},
      {"search x", [&] { fsk::Call(the_, master, "search", "x", 1); }},
      {"rangeSearch x", [&] { fsk::Call(the_, master, "rangeSearch", "x", 1, 2); }},
      {"sort x", [&] { fsk::Call(the_, all, "sort", "x", ""); }},
      {"getID of count", [&] { fsk::Call(the_, all, "getID", 1); }},
      {"getID of -1", [&] { fsk::Call(the_, all, "getID", -1); }},
      {"createIndex of another", [&] { fsk::Call(the_, master, "createIndex", "date", 64, nullptr); }},
      {"deleteDatabase of the open folder", [&] { fsk::Call(the_, master, "deleteDatabase", folder_.string()); }},
      {"searchAlbumInfo", [&] { fsk::Call(the_, master, "searchAlbumInfo", 1); }},
      {"highestPhoto of files past a folder's keys",
       [&] { fsk::Call(the_, master, "highestPhoto", 100, 999, 1, 10000); }},
      {"highestPhoto from a negative folder", [&] { fsk::Call(the_, master, "highestPhoto", -1, 999, 1, 9999); }},
      {"a Master method on a set",
       [&] { fsk::CallFunction(the_, fsk::Get(the_, master, "flush"), all, {}); }},
      {"a set method on a Master", [&] { fsk::CallFunction(the_, fsk::Get(the_, all, "count"), master, {}); }},
      {"or of a Master", [&] { fsk::Call(the_, all, "or", master); }},
      {"getID of a string", [&] { fsk::Call(the_, all, "getID", "0"); }},
  };
  for (const Case& entry : cases) {
    EXPECT_TRUE(Thrown(entry.call).has_value()) << entry.name;
  }
  // The first deleteIndex succeeds, so only the repeat is a refusal.
  fsk::Call(the_, master, "deleteIndex", "guid");
  EXPECT_TRUE(Thrown([&] { fsk::Call(the_, master, "deleteIndex", "guid"); })) << "deleteIndex twice";
  // The comparison comes after close, so the refusals and the index drop must all leave every file
  // byte-identical.
  fsk::Call(the_, master, "close");
  EXPECT_EQ(SnapshotOf(folder_), before);

  // With nothing open.
  for (const char* method : {"flush", "compact"}) {
    EXPECT_TRUE(Thrown([&] { fsk::Call(the_, master, method); })) << method;
  }
  EXPECT_TRUE(Thrown([&] { fsk::Call(the_, master, "createAlbum", Album("C")); }));
  EXPECT_TRUE(Thrown([&] { fsk::Call(the_, master, "search", "d", nullptr); }));
  EXPECT_TRUE(Thrown([&] { fsk::Call(the_, master, "highestPhoto", 100, 999, 1, 9999); }));
  EXPECT_FALSE(Thrown([&] { fsk::Call(the_, master, "close"); })) << "close when not open does nothing";
  EXPECT_EQ(SnapshotOf(folder_), before);
}

TEST_F(XdbMaster, SearchAlbumInfoThrowsNativeNotSupported) {
  Value master = OpenMaster(folder_);
  // ADD_FAILURE reports a call that returns normally; an exception of another type escapes the
  // catch and fails the test.
  try {
    fsk::Call(the_, master, "searchAlbumInfo", 1);
    ADD_FAILURE() << "no exception";
  } catch (const FskException& error) {
    // The caught error is wrapped back into a Value, so its prototype and code can be read like
    // any script object.
    Value thrown(error.Value());
    EXPECT_TRUE(fsk::IsInstanceOf(the_, thrown, fsk::GetPath(the_, "Fsk.Error.Native.prototype")));
    EXPECT_EQ(Integer(fsk::Get(the_, thrown, "code")), 1003);
  }
  fsk::Call(the_, master, "close");
}

TEST_F(XdbMaster, OpenAnswersForMissingAndForeignFolders) {
  Value master = NewMaster();
  // The test expects 351 for a folder that does not exist.
  EXPECT_EQ(Integer(fsk::Call(the_, master, "open", (folder_ / "missing").string(), nullptr)), 351);
  // A file named CAMERA.DB with unrelated text makes the folder foreign; open must answer 353 and
  // leave those bytes exactly as they were.
  std::ofstream(folder_ / "CAMERA.DB") << "a camera's own database";
  Snapshot foreign = SnapshotOf(folder_);
  EXPECT_EQ(Integer(fsk::Call(the_, master, "open", folder_.string(), nullptr)), 353);
  EXPECT_EQ(SnapshotOf(folder_), foreign);
  // After the refused open nothing is open, so flush throws.
  EXPECT_TRUE(Thrown([&] { fsk::Call(the_, master, "flush"); }));
}

TEST_F(XdbMaster, DeleteDatabaseRemovesOnlyOurFiles) {
  {
    Value master = OpenMaster(folder_);
    fsk::Call(the_, master, "createAlbum", Album("A"));
    fsk::Call(the_, master, "close");
  }
  std::ofstream(folder_ / "OTHER.TXT") << "kept";
  Value master = NewMaster();
  // Called on a Master that was never opened, deleteDatabase removes the database files and leaves
  // the unrelated file.
  fsk::Call(the_, master, "deleteDatabase", folder_.string());
  EXPECT_EQ(SnapshotOf(folder_), (Snapshot{{"OTHER.TXT", "kept"}}));
  // With only OTHER.TXT left, open answers 353, as it does for the foreign folder, and not the 350
  // of the round-trip test.
  EXPECT_EQ(Integer(fsk::Call(the_, master, "open", folder_.string(), nullptr)), 353);
}

TEST_F(XdbMaster, SetsSortUniqueAndCombine) {
  Value master = OpenMaster(folder_);
  fsk::Call(the_, master, "createAlbum", Album("One"));  // 1
  fsk::Call(the_, master, "createAlbum", Album("Two"));  // 2
  // Five contents at IDs 3..7 with guids 1..5; deleting and re-adding
  // shuffles the ID order against the guid order.
  for (int i = 0; i < 5; ++i) {
    // Albums alternate 2, 1, 2, 1, 2 for i = 0..4, with file IDs 1..5.
    fsk::Call(the_, master, "addPhoto", Content(i % 2 == 0 ? 2 : 1, 100, i + 1));
  }
  fsk::Call(the_, master, "deletePhoto", 3);
  fsk::Call(the_, master, "deletePhoto", 5);
  // The freed IDs are handed out again lowest first, while guids keep counting from 6.
  EXPECT_EQ(Integer(fsk::Call(the_, master, "addPhoto", Content(2, 100, 6))), 3);  // guid 6
  EXPECT_EQ(Integer(fsk::Call(the_, master, "addPhoto", Content(1, 100, 7))), 5);  // guid 7
  // ID -> guid, album: 3 -> 6,2; 4 -> 2,1; 5 -> 7,1; 6 -> 4,1; 7 -> 5,2.
  Value byGuid = fsk::Call(the_, master, "search", "d", nullptr);
  EXPECT_EQ(IdsOf(byGuid), (std::vector<int64_t>{3, 4, 5, 6, 7}));
  // sort reorders the set in place, by guid here: guid 2 → ID 4, 4 → 6, 5 → 7, 6 → 3, 7 → 5.
  fsk::Call(the_, byGuid, "sort", "g", "");
  EXPECT_EQ(IdsOf(byGuid), (std::vector<int64_t>{4, 6, 7, 3, 5}));
  Value byAlbum = fsk::Call(the_, master, "search", "d", nullptr);
  // With two keys, album 1 comes first, then album 2, each ordered by guid: album 1 gives 4 (g2),
  // 6 (g4), 5 (g7); album 2 gives 7 (g5), 3 (g6).
  fsk::Call(the_, byAlbum, "sort", "a", "g");
  EXPECT_EQ(IdsOf(byAlbum), (std::vector<int64_t>{4, 6, 5, 7, 3}));
  Value byAlbumNull = fsk::Call(the_, master, "search", "d", nullptr);
  // A null second key is accepted, so only the count is checked.
  fsk::Call(the_, byAlbumNull, "sort", "a", nullptr);
  EXPECT_EQ(Count(byAlbumNull), 5);

  // unique keeps one record per album value, so the two albums leave 2.
  Value unique = fsk::Call(the_, byAlbum, "unique", "a");
  EXPECT_EQ(Count(unique), 2);

  Value one = fsk::Call(the_, master, "search", "a", 1);
  // The bounds are inclusive: guids 1..4 pick guid 2 (ID 4) and guid 4 (ID 6). Combined with album
  // 1 (IDs 4, 5, 6), the union is 4, 5, 6 and the intersection is 4, 6.
  Value low = fsk::Call(the_, master, "rangeSearch", "g", 1, 4);
  EXPECT_EQ(IdsOf(fsk::Call(the_, one, "or", low)), (std::vector<int64_t>{4, 5, 6}));
  EXPECT_EQ(IdsOf(fsk::Call(the_, one, "and", low)), (std::vector<int64_t>{4, 6}));
  Value two = fsk::Call(the_, master, "search", "a", 2);
  // The two albums split the five contents, so the union is all of them in ID order and the
  // intersection is empty.
  EXPECT_EQ(IdsOf(fsk::Call(the_, one, "or", two)), (std::vector<int64_t>{3, 4, 5, 6, 7}));
  EXPECT_EQ(Count(fsk::Call(the_, one, "and", two)), 0);

  // A lower bound above 2147483647, or a lower bound above the upper one, yields an empty set
  // rather than an exception.
  EXPECT_EQ(Count(fsk::Call(the_, master, "rangeSearch", "g", 2147483648.0, 2147483647.0)), 0);
  EXPECT_EQ(Count(fsk::Call(the_, master, "rangeSearch", "g", 5, 4)), 0);
  EXPECT_EQ(IdsOf(fsk::Call(the_, master, "search", "g", 7)), (std::vector<int64_t>{5}));

  // A set is a snapshot: a deleted record's position gives undefined.
  fsk::Call(the_, master, "deletePhoto", 6);
  // The set still counts 3 after ID 6 is deleted. Position 2, which held ID 6, now answers
  // undefined, while position 0 (ID 4) still reads guid 2.
  EXPECT_EQ(Count(one), 3);
  EXPECT_TRUE(fsk::Call(the_, one, "getRecord", 2).IsUndefined());
  EXPECT_EQ(Integer(fsk::Get(the_, fsk::Call(the_, one, "getRecord", 0), "guid")), 2);
  fsk::Call(the_, master, "close");
}

TEST_F(XdbMaster, OneMasterPerFolder) {
  Value first = OpenMaster(folder_);
  fsk::Call(the_, first, "createAlbum", Album("Flushed"));
  fsk::Call(the_, first, "flush");
  fsk::Call(the_, first, "createAlbum", Album("Unflushed"));
  // Opening a second Master on the same folder shows only the flushed album, so the unflushed one
  // is lost.
  Value second = OpenMaster(folder_);
  EXPECT_EQ(Count(fsk::Call(the_, second, "search", "ad", nullptr)), 1);
  EXPECT_TRUE(fsk::Call(the_, second, "getRecord", 2).IsUndefined());
  // After the second open, the first Master refuses both writes and flush.
  EXPECT_TRUE(Thrown([&] { fsk::Call(the_, first, "createAlbum", Album("Late")); }));
  EXPECT_TRUE(Thrown([&] { fsk::Call(the_, first, "flush"); }));
  fsk::Call(the_, second, "close");
}

TEST_F(XdbMaster, AnUnreachableMasterClosesWithoutFlushing) {
  {
    Value master = OpenMaster(folder_);
    fsk::Call(the_, master, "createAlbum", Album("Flushed"));
    fsk::Call(the_, master, "flush");
    fsk::Call(the_, master, "createAlbum", Album("Lost"));
  }
  Value again = OpenMaster(folder_);
  EXPECT_EQ(Count(fsk::Call(the_, again, "search", "ad", nullptr)), 1);
  fsk::Call(the_, again, "close");
}

TEST_F(XdbMaster, TheMachineGoingClosesWithoutFlushing) {
  FskSlot kept;
  {
    Value master = OpenMaster(folder_);
    fsk::Call(the_, master, "createAlbum", Album("Flushed"));
    fsk::Call(the_, master, "flush");
    fsk::Call(the_, master, "createAlbum", Album("Lost"));
    // kept holds the Master's slot beyond the block and is handed to fxRemember, so the Master is
    // still referenced when Restart takes the machine down; its unflushed album must still be
    // lost.
    kept = master.Slot();
  }
  fxRemember(the_, &kept);
  Restart();
  Value again = OpenMaster(folder_);
  EXPECT_EQ(Count(fsk::Call(the_, again, "search", "ad", nullptr)), 1);
  EXPECT_TRUE(fsk::Call(the_, again, "getRecord", 2).IsUndefined());
  fsk::Call(the_, again, "close");
}

// The glue's commits rely on these answers: flush and close throw when the
// change is not committed, answer kCompletionPending when it is committed
// and finishing it failed, and kComplete otherwise.
TEST_F(XdbMaster, FlushAndCloseAnswerWhetherTheChangeIsCommitted) {
  struct Row {
    const char* name;
    // When the fsync fails on the journal, the flush throws and the content is gone after
    // reopening. When it fails on the record file, the flush answers kCompletionPending and the
    // content survives.
    const char* file;  // where the fsync fails; null for none
    bool thrown;
    int64_t answer;
  };
  const Row rows[] = {
      {"no failure", nullptr, false, XdbDbManager::kComplete},
      {"journal sync", "XDB.JNT", true, 0},
      {"record file sync", "XDB.DAT", false, XdbDbManager::kCompletionPending},
  };
  int number = 0;
  for (const Row& row : rows) {
    // Each row gets its own folder, so one row's fault cannot affect another's data.
    fs::path folder = Dir("row" + std::to_string(++number));
    {
      Value master = OpenMaster(folder);
      fsk::Call(the_, master, "createAlbum", Album("Trip"));
      // The album is flushed first, so only the addPhoto depends on the faulted flush.
      fsk::Call(the_, master, "flush");
      fsk::Call(the_, master, "addPhoto", Content(1));
      // The fault set is scoped to the inner block and is lifted before the reopen below.
      testsupport::FaultInjection faults;
      if (row.file != nullptr) {
        faults.Add(testsupport::Fault(testsupport::SysCall::kFsync, (folder / row.file).string()).Errno(EIO));
      }
      // Starts at -1 so that an answer which was never assigned cannot match a row.
      int64_t answer = -1;
      std::optional<std::string> thrown = Thrown([&] { answer = Integer(fsk::Call(the_, master, "flush")); });
      EXPECT_EQ(thrown.has_value(), row.thrown) << row.name;
      if (thrown) {
        EXPECT_EQ(*thrown, "Error: flush failed (0x811A)") << row.name;
      } else {
        EXPECT_EQ(answer, row.answer) << row.name;
        fsk::Call(the_, master, "deleteIndex", "guid");
        // The fault is still installed, so close must repeat the answer flush gave.
        EXPECT_EQ(Integer(fsk::Call(the_, master, "close")), row.answer) << row.name << ": the fault stays";
      }
    }
    Value again = OpenMaster(folder);
    EXPECT_EQ(Count(fsk::Call(the_, again, "search", "d", nullptr)), row.thrown ? 0 : 1) << row.name;
    // In every row, reopening must leave no XDB.JNL behind.
    EXPECT_FALSE(fs::exists(folder / "XDB.JNL")) << row.name;
    fsk::Call(the_, again, "close");
  }
}

TEST_F(XdbMaster, GlobalsOfTheMachine) {
  EXPECT_EQ(Integer(fsk::GetPath(the_, "xdb.integerIndex")), 64);
  EXPECT_FALSE(fsk::GetPath(the_, "Date").IsUndefined());
  EXPECT_FALSE(fsk::GetPath(the_, "trace").IsUndefined());
  Value content = Content(1);
  EXPECT_EQ(Integer(fsk::Get(the_, content, "shareFlag")), 0);
  EXPECT_EQ(Integer(fsk::Get(the_, content, "favoriteFlag")), 0);
  EXPECT_EQ(Integer(fsk::Get(the_, content, "guid")), 0);
  EXPECT_FALSE(fsk::IsInstanceOf(the_, Album("x"), fsk::Get(the_, dbManager_, "contentMaster")));
  EXPECT_FALSE(fsk::IsInstanceOf(the_, content, fsk::Get(the_, dbManager_, "contentAlbumInfo")));
  // Built from numbers only, the album info must still expose title as a string type.
  Value numeric = fsk::New(the_, dbManager_, "ContentAlbumInfo", 0.0, 12, 3);
  EXPECT_EQ(fsk::Get(the_, numeric, "title").Type(), kFskStringType);
}

}  // namespace
