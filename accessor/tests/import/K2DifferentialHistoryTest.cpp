#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "accessor/import/K2DifferentialHistory.h"
#include "accessor/import/K2CameraKey.h"
#include "accessor/import/K2ImportResult.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "accessor/tests/import/ImportManagerTestSupport.h"
#include "framework/suite/SfInitTool.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/testsupport/XpSysCallCounter.h"
#include "platform/text/XpStringA.h"
#include "platform/value/XpIniDict.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Fault;
using testsupport::SysCall;

constexpr const char* kPlistHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
constexpr const char* kPlistTail = "</dict>\n</plist>\n";

// A history file with this database's count, as a run saves it.
std::string CountedFile(int64_t max) {
  const std::string value = std::to_string(max);
  return std::string(kPlistHead) + "<key>GUID</key><integer>" + value +
         "</integer>\n<key>Store</key><string>AB12</string>\n<key>Stores</key><dict><key>AB12</key><integer>" +
         value + "</integer></dict>\n" + kPlistTail;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class K2DifferentialHistory : public testsupport::HermeticTest {
 protected:
  void SetUp() override {
    HermeticTest::SetUp();
    folder_ = Dir("history").string();
  }

  std::string FilePath(const std::string& name) const {
    return folder_ + "/DCFIND_" + name + ".dat";
  }

  ::K2DifferentialHistory History(const std::string& name) const {
    return ::K2DifferentialHistory(XpString::FromUtf8(name), XpString::FromUtf8(folder_));
  }

  static XpStringVector DeleteList() {
    XpStringVector list;
    EXPECT_EQ(SfInitToolGetList(u"QMV", &list, u"ImportHistory", u"Delete"), kXpOk);
    return list;
  }

  // The "GUID" element of the file as the value tree reads it.
  static void ExpectStoredMax(const std::string& path, int64_t expected) {
    XpIniDict dict;
    ASSERT_EQ(dict.LoadFromFile(XpString::FromUtf8(path)), kXpOk) << path;
    const XpIniElement* element = dict.Find(u"GUID");
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(element->GetType(), kXpIniTypeInt);
    int64_t value = -1;
    ASSERT_EQ(element->GetInt64(&value), kXpOk);
    EXPECT_EQ(value, expected);
  }

  void WriteFile(const std::string& name, const std::string& text) const {
    std::ofstream(FilePath(name), std::ios::binary) << text;
  }

  std::string folder_;
  testsupport::FaultInjection faults_;
};

TEST_F(K2DifferentialHistory, FirstLoadCreatesAndListsTheFileOnce) {
  ::K2DifferentialHistory history = History("A1B2");
  ASSERT_EQ(history.Load(), kXpOk);
  EXPECT_EQ(history.GetMax(), 0);
  EXPECT_EQ(history.GetFilePath().ToMultiByte().ToStdString(), FilePath("A1B2"));
  ExpectStoredMax(FilePath("A1B2"), 0);
  ASSERT_EQ(DeleteList().size(), 1u);
  EXPECT_EQ(DeleteList()[0].ToMultiByte().ToStdString(), FilePath("A1B2"));

  ASSERT_EQ(history.UpdateMax(12), kXpOk);
  ASSERT_EQ(history.Save(), kXpOk);
  ExpectStoredMax(FilePath("A1B2"), 12);
  EXPECT_EQ(DeleteList().size(), 1u);
}

TEST_F(K2DifferentialHistory, UpdateMaxKeepsTheLargerSignedValue) {
  ::K2DifferentialHistory history = History("C3");
  for (const int64_t value : {5, 3, -1}) ASSERT_EQ(history.UpdateMax(value), kXpOk);
  EXPECT_EQ(history.GetMax(), 5);

  ::K2DifferentialHistory fresh;
  ASSERT_EQ(fresh.UpdateMax(-1), kXpOk);
  EXPECT_EQ(fresh.GetMax(), 0);

  WriteFile("NEG",
            std::string(kPlistHead) + "<key>GUID</key><integer>-10</integer>\n" + kPlistTail);
  ::K2DifferentialHistory negative = History("NEG");
  ASSERT_EQ(negative.Load(), kXpOk);
  EXPECT_EQ(negative.GetMax(), -10);
  ASSERT_EQ(negative.UpdateMax(-20), kXpOk);
  EXPECT_EQ(negative.GetMax(), -10);
  ASSERT_EQ(negative.UpdateMax(-5), kXpOk);
  EXPECT_EQ(negative.GetMax(), -5);
}

TEST_F(K2DifferentialHistory, LargeValueRoundTrips) {
  constexpr int64_t kLarge = int64_t{1} << 40;
  ::K2DifferentialHistory history = History("D4");
  ASSERT_EQ(history.UpdateMax(kLarge), kXpOk);
  ASSERT_EQ(history.Save(), kXpOk);
  ::K2DifferentialHistory loaded = History("D4");
  ASSERT_EQ(loaded.Load(), kXpOk);
  EXPECT_EQ(loaded.GetMax(), kLarge);
}

TEST_F(K2DifferentialHistory, WithoutAUsablePathNothingIsTouched) {
  const std::string missing = folder_ + "/missing";
  const struct {
    const char* what;
    std::string name;
    std::string folder;
  } cases[] = {
      {"empty name", "", folder_},
      {"missing folder", "E5", missing},
      {"name leaving the folder", "../E5", folder_},
  };
  for (const auto& c : cases) {
    ::K2DifferentialHistory history(XpString::FromUtf8(c.name), XpString::FromUtf8(c.folder));
    EXPECT_TRUE(history.GetFilePath().IsEmpty()) << c.what;
    EXPECT_EQ(history.Load(), kXpErrWrongState) << c.what;
    EXPECT_EQ(history.Save(), kXpErrWrongState) << c.what;
  }
  EXPECT_TRUE(fs::is_empty(folder_));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(DeleteList().empty());
}

TEST_F(K2DifferentialHistory, SetFolderTakesOnlyAnExistingFolder) {
  ::K2DifferentialHistory history = History("F6");
  EXPECT_FALSE(history.SetFolder(XpString::FromUtf8(folder_ + "/missing")));
  EXPECT_EQ(history.GetFilePath().ToMultiByte().ToStdString(), FilePath("F6"));
  const std::string other = Dir("other").string();
  EXPECT_TRUE(history.SetFolder(XpString::FromUtf8(other)));
  EXPECT_EQ(history.GetFilePath().ToMultiByte().ToStdString(), other + "/DCFIND_F6.dat");
}

// A file that is no property list is set aside and told; the value stays.
TEST_F(K2DifferentialHistory, UnreadableFileLeavesTheValue) {
  WriteFile("G7", "not a property list");
  XpIniDict probe;
  const XpResult treeCode = probe.LoadFromFile(XpString::FromUtf8(FilePath("G7")));
  ASSERT_NE(treeCode, kXpOk);

  ::K2DifferentialHistory history = History("G7");
  ASSERT_EQ(history.UpdateMax(7), kXpOk);
  EXPECT_EQ(history.Load(), kXpOk);
  EXPECT_EQ(history.GetMax(), 7);
  ASSERT_EQ(history.SetAsideFiles().size(), 1u);
  EXPECT_EQ(history.SetAsideFiles().front().code, treeCode);
  EXPECT_EQ(history.SetAsideFiles().front().keptAs.ToMultiByte().ToStdString(), FilePath("G7") + ".unread");
  EXPECT_EQ(Bytes(FilePath("G7") + ".unread"), "not a property list");
  ExpectStoredMax(FilePath("G7"), 7);

  WriteFile("G7", std::string(kPlistHead) + "<key>GUID</key><string>99</string>\n" + kPlistTail);
  EXPECT_EQ(history.Load(), kXpOk);
  EXPECT_EQ(history.GetMax(), 7);

  WriteFile("G7", std::string(kPlistHead) + kPlistTail);
  EXPECT_EQ(history.Load(), kXpOk);
  EXPECT_EQ(history.GetMax(), 7);
}

TEST_F(K2DifferentialHistory, FailedSaveKeepsThePreviousValue) {
  ::K2DifferentialHistory history = History("H8");
  ASSERT_EQ(history.UpdateMax(5), kXpOk);
  ASSERT_EQ(history.Save(), kXpOk);

  const int rule = faults_.Add(Fault(SysCall::kWrite, folder_).Errno(ENOSPC));
  ASSERT_EQ(history.UpdateMax(9), kXpOk);
  EXPECT_EQ(history.Save(), kXpErrDiskFull);
  EXPECT_GT(faults_.Hits(rule), 0);
  faults_.Clear();

  ::K2DifferentialHistory reloaded = History("H8");
  ASSERT_EQ(reloaded.Load(), kXpOk);
  EXPECT_EQ(reloaded.GetMax(), 5);
  EXPECT_EQ(DeleteList().size(), 1u);
}

// A first history file that cannot be made is told by the call that
// failed and its errno, not by the read of a file that is not there; the
// next load without the fault makes it.
TEST_F(K2DifferentialHistory, AFirstFileThatCannotBeMadeIsToldByTheCallThatFailed) {
  struct Case {
    const char* name;
    SysCall call;
    int error;
    XpResult code;
  };
  const Case cases[] = {{"disk full", SysCall::kWrite, ENOSPC, kXpErrDiskFull},
                        {"read error on its open", SysCall::kOpen, EIO, 0},
                        {"write error", SysCall::kWrite, EIO, 0},
                        {"flush error", SysCall::kFsync, EIO, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(FilePath("F1"));
    ::K2DifferentialHistory history = History("F1");
    const int rule = faults_.Add(Fault(c.call, folder_).Errno(c.error));
    XpClearSysFailure();
    const XpResult loaded = history.Load();
    const XpSysFailure cause = XpLastSysFailure();
    EXPECT_GT(faults_.Hits(rule), 0);
    faults_.Clear();
    EXPECT_NE(loaded, kXpOk);
    if (c.code != 0) {
      EXPECT_EQ(loaded, c.code);
    }
    EXPECT_EQ(cause.error, c.error) << XpDescribeSysFailure(cause);
    EXPECT_NE(cause.error, ENOENT) << XpDescribeSysFailure(cause);

    ::K2DifferentialHistory again = History("F1");
    EXPECT_EQ(again.Load(), kXpOk);
    ExpectStoredMax(FilePath("F1"), 0);
  }
}

// The highest id counts only for the database it was counted in. A file
// written before the database was named beside it keeps loading as it
// did; a history that knows its database takes nothing from it.
TEST_F(K2DifferentialHistory, TheValueCountsOnlyForTheDatabaseItWasCountedIn) {
  const std::string old = std::string(kPlistHead) + "<key>GUID</key><integer>7</integer>\n" + kPlistTail;
  const std::string counted =
      std::string(kPlistHead) + "<key>GUID</key><integer>7</integer>\n<key>Store</key><string>AB12</string>\n" +
      kPlistTail;
  const std::string badStore =
      std::string(kPlistHead) + "<key>GUID</key><integer>7</integer>\n<key>Store</key><integer>1</integer>\n" +
      kPlistTail;
  struct Case {
    const char* name;
    std::string file;
    bool keyed;
    const char16_t* database;
    int64_t loaded;
  };
  const Case cases[] = {
      {"a file without its database, read as before", old, false, u"", 7},
      {"a file without its database, for a database", old, true, u"AB12", 0},
      {"the database it counted", counted, true, u"AB12", 7},
      {"another database", counted, true, u"CD34", 0},
      {"a database without an identifier", counted, true, u"", 0},
      {"a database named by no string", badStore, true, u"1", 0},
      {"a named file, read as before", counted, false, u"", 7},
  };
  for (const Case& c : cases) {
    WriteFile("K", c.file);
    ::K2DifferentialHistory history = History("K");
    if (c.keyed) history.SetDatabase(c.database);
    EXPECT_EQ(history.Load(), kXpOk) << c.name;
    EXPECT_EQ(history.GetMax(), c.loaded) << c.name;
  }
}

TEST_F(K2DifferentialHistory, ASaveNamesTheDatabaseBesideTheValue) {
  ::K2DifferentialHistory history = History("K");
  history.SetDatabase(u"AB12");
  ASSERT_EQ(history.UpdateMax(9), kXpOk);
  ASSERT_EQ(history.Save(), kXpOk);
  ExpectStoredMax(FilePath("K"), 9);
  XpIniDict dict;
  ASSERT_EQ(dict.LoadFromFile(XpString::FromUtf8(FilePath("K"))), kXpOk);
  const XpIniElement* database = dict.Find(u"Store");
  ASSERT_NE(database, nullptr);
  XpString text;
  ASSERT_EQ(database->GetString(&text), kXpOk);
  EXPECT_EQ(text, XpString(u"AB12"));

  ::K2DifferentialHistory again = History("K");
  again.SetDatabase(u"AB12");
  ASSERT_EQ(again.Load(), kXpOk);
  EXPECT_EQ(again.GetMax(), 9);
  // Without an identifier nothing names the database: the value is for none.
  ::K2DifferentialHistory unnamed = History("U");
  unnamed.SetDatabase(u"");
  ASSERT_EQ(unnamed.UpdateMax(4), kXpOk);
  ASSERT_EQ(unnamed.Save(), kXpOk);
  XpIniDict stored;
  ASSERT_EQ(stored.LoadFromFile(XpString::FromUtf8(FilePath("U"))), kXpOk);
  EXPECT_EQ(stored.Find(u"Store"), nullptr);
}

// A camera's history keeps a count per database it met: a card put back
// is counted where it left off, another card from 0; a database without
// an identifier is counted by its card's volume and hands that count on,
// once, when it gets one; a database with an identifier is counted in its
// own file too, wherever its card was seen.
TEST_F(K2DifferentialHistory, EachDatabaseKeepsItsOwnCountInTheCamerasHistory) {
  // One step: a history of file name (with store file store), database
  // and volume, loaded, checked against loaded, then raised to save (when
  // not below 0) and saved.
  struct Step {
    const char* name;
    const char16_t* database;
    const char16_t* volume;
    const char16_t* store;
    int64_t loaded;
    int64_t save;
  };
  struct Case {
    const char* name;
    std::string before;  // the camera file "K" as an earlier build left it; "" for none
    std::vector<Step> steps;
  };
  const std::string legacyStore =
      std::string(kPlistHead) + "<key>GUID</key><integer>7</integer>\n<key>Store</key><string>AB12</string>\n" +
      kPlistTail;
  const std::string legacyPlain = std::string(kPlistHead) + "<key>GUID</key><integer>7</integer>\n" + kPlistTail;
  const std::vector<Case> cases = {
      {"a card put back",
       "",
       {{"K", u"AB12", u"", u"", 0, 5}, {"K", u"CD34", u"", u"", 0, 3}, {"K", u"AB12", u"", u"", 5, -1},
        {"K", u"CD34", u"", u"", 3, -1}}},
      {"an earlier build's count of a database",
       legacyStore,
       {{"K", u"CD34", u"", u"", 0, 2}, {"K", u"AB12", u"", u"", 7, -1}, {"K", u"CD34", u"", u"", 2, -1}}},
      {"an earlier build's count without a database",
       legacyPlain,
       {{"K", u"AB12", u"VA", u"", 0, -1}, {"K", u"", u"VA", u"", 7, 9}, {"K", u"", u"VA", u"", 9, -1}}},
      {"databases without an identifier, by their volumes",
       "",
       {{"K", u"", u"VA", u"", 0, 4}, {"K", u"", u"VB", u"", 0, 2}, {"K", u"", u"VA", u"", 4, -1},
        {"K", u"", u"VB", u"", 2, -1}}},
      {"an identifier takes over its card's count once",
       "",
       {{"K", u"", u"VA", u"", 0, 4}, {"K", u"AB12", u"VA", u"", 4, 5}, {"K", u"CD34", u"VA", u"", 0, -1},
        {"K", u"", u"VA", u"", 0, -1}, {"K", u"AB12", u"VA", u"", 5, -1}}},
      {"another card's count is not taken over",
       "",
       {{"K", u"", u"VA", u"", 0, 4}, {"K", u"AB12", u"VB", u"", 0, -1}, {"K", u"", u"VA", u"", 4, -1}}},
      {"a database is known by its own file in another camera",
       "",
       {{"K", u"AB12", u"", u"SAB12", 0, 6}, {"V9", u"AB12", u"", u"SAB12", 6, 8}, {"K", u"AB12", u"", u"SAB12", 8, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    if (!c.before.empty()) WriteFile("K", c.before);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.name + std::string(" ") + XpString(step.database).ToMultiByte().CStr() + " " +
                   XpString(step.volume).ToMultiByte().CStr());
      ::K2DifferentialHistory history = History(step.name);
      history.SetDatabase(step.database);
      history.SetVolume(step.volume);
      history.SetStoreName(step.store);
      ASSERT_EQ(history.Load(), kXpOk);
      EXPECT_EQ(history.GetMax(), step.loaded);
      if (step.save < 0) continue;
      ASSERT_EQ(history.UpdateMax(step.save), kXpOk);
      ASSERT_EQ(history.Save(), kXpOk);
    }
  }
}

// A kill between the camera's save and the store file's leaves the store
// file behind; the next load brings it up to the camera's count.
TEST_F(K2DifferentialHistory, AStoreFileLeftBehindIsBroughtUp) {
  const std::string camera = std::string(kPlistHead) +
                             "<key>GUID</key><integer>8</integer>\n<key>Stores</key><dict><key>AB12</key>"
                             "<integer>8</integer></dict>\n" +
                             kPlistTail;
  const std::string store = std::string(kPlistHead) +
                            "<key>GUID</key><integer>5</integer>\n<key>Stores</key><dict><key>AB12</key>"
                            "<integer>5</integer></dict>\n" +
                            kPlistTail;
  WriteFile("K", camera);
  WriteFile("SAB12", store);
  ::K2DifferentialHistory history = History("K");
  history.SetDatabase(u"AB12");
  history.SetStoreName(u"SAB12");
  ASSERT_EQ(history.Load(), kXpOk);
  EXPECT_EQ(history.GetMax(), 8);
  ::K2DifferentialHistory reader = History("V9");
  reader.SetDatabase(u"AB12");
  reader.SetStoreName(u"SAB12");
  ASSERT_EQ(reader.Load(), kXpOk);
  EXPECT_EQ(reader.GetMax(), 8);
}

// The contents looked for again go with their database's count: saved and
// read back, taken over with the card's count, and of a camera's and a
// store's file the set that goes with the count that holds.
TEST_F(K2DifferentialHistory, TheContentsLookedForAgainGoWithTheirDatabasesCount) {
  using Ids = std::set<int64_t>;
  const auto load = [this](const char* name, const char16_t* database, const char16_t* volume,
                           const char16_t* store) {
    ::K2DifferentialHistory history = History(name);
    history.SetDatabase(database);
    history.SetVolume(volume);
    history.SetStoreName(store);
    EXPECT_EQ(history.Load(), kXpOk);
    return history;
  };
  {
    SCOPED_TRACE("saved and read back, another database apart");
    ::K2DifferentialHistory first = load("K", u"AB12", u"", u"");
    EXPECT_EQ(first.ListedAfter(), 0);
    ASSERT_EQ(first.UpdateMax(9), kXpOk);
    first.AddAbsent(3);
    first.AddAbsent(7);
    ASSERT_EQ(first.Save(), kXpOk);
    EXPECT_FALSE(first.PassesSaved(3));
    EXPECT_TRUE(first.PassesSaved(4));
    ::K2DifferentialHistory other = load("K", u"CD34", u"", u"");
    EXPECT_EQ(other.GetAbsent(), Ids{});
    ASSERT_EQ(other.UpdateMax(2), kXpOk);
    ASSERT_EQ(other.Save(), kXpOk);
    const ::K2DifferentialHistory again = load("K", u"AB12", u"", u"");
    EXPECT_EQ(again.GetMax(), 9);
    EXPECT_EQ(again.GetAbsent(), (Ids{3, 7}));
    EXPECT_EQ(again.ListedAfter(), 2);
    EXPECT_FALSE(again.Passes(3));
    EXPECT_TRUE(again.Passes(4));
    EXPECT_FALSE(again.Passes(10));
  }
  {
    SCOPED_TRACE("taken over with the card's count");
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    ::K2DifferentialHistory card = load("K", u"", u"VA", u"");
    ASSERT_EQ(card.UpdateMax(4), kXpOk);
    card.AddAbsent(2);
    ASSERT_EQ(card.Save(), kXpOk);
    ::K2DifferentialHistory identified = load("K", u"AB12", u"VA", u"");
    EXPECT_EQ(identified.GetMax(), 4);
    EXPECT_EQ(identified.GetAbsent(), Ids{2});
    ASSERT_EQ(identified.Save(), kXpOk);
    EXPECT_EQ(load("K", u"", u"VA", u"").GetAbsent(), Ids{});
  }
  struct Split {
    const char* name;
    int64_t cameraMax;
    const char* cameraAbsent;
    int64_t storeMax;
    const char* storeAbsent;
    int64_t max;
    Ids absent;
  };
  const std::vector<Split> splits = {
      {"the camera's count is higher", 9, "<integer>3</integer>", 5, "<integer>2</integer>", 9, {3}},
      {"the store's count is higher", 5, "<integer>2</integer>", 9, "<integer>3</integer>", 9, {3}},
      {"equal counts, one found since", 9, "<integer>3</integer><integer>7</integer>", 9, "<integer>3</integer>",
       9, {3}},
      {"not a list of ids", 9, "</array><string>3</string><array>", 9, "", 9, {}},
  };
  const auto file = [](int64_t max, const char* absent) {
    return std::string(kPlistHead) + "<key>GUID</key><integer>" + std::to_string(max) +
           "</integer>\n<key>Stores</key><dict><key>AB12</key><integer>" + std::to_string(max) +
           "</integer></dict>\n<key>Absent</key><dict><key>AB12</key><array>" + absent + "</array></dict>\n" +
           kPlistTail;
  };
  for (const Split& split : splits) {
    SCOPED_TRACE(split.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    WriteFile("K", file(split.cameraMax, split.cameraAbsent));
    WriteFile("SAB12", file(split.storeMax, split.storeAbsent));
    const ::K2DifferentialHistory camera = load("K", u"AB12", u"", u"SAB12");
    EXPECT_EQ(camera.GetMax(), split.max);
    EXPECT_EQ(camera.GetAbsent(), split.absent);
    // A reader without the camera's serial is brought up to the same.
    const ::K2DifferentialHistory reader = load("V9", u"AB12", u"", u"SAB12");
    EXPECT_EQ(reader.GetMax(), split.max);
    EXPECT_EQ(reader.GetAbsent(), split.absent);
  }
}


// A history file that is there and cannot be read (open, read, or the look
// at it) fails the load, told by the call and its errno, whether the fault
// comes once or stays: it is never taken for none, nor written over from
// the other file's count. The card was counted to 9 in a reader (the
// store's file) and to 5 in this camera.
TEST_F(K2DifferentialHistory, AFileThatCannotBeReadIsNeverTakenForNone) {
  struct Case {
    const char* name;
    const char* file;
    SysCall call;
    int times;
  };
  constexpr int kForGood = -1;
  const Case cases[] = {
      {"the camera's file, open once", "K", SysCall::kOpen, 1},
      {"the camera's file, read for good", "K", SysCall::kRead, kForGood},
      {"the camera's file, looked at for good", "K", SysCall::kLstat, kForGood},
      {"the store's file, open once", "SAB12", SysCall::kOpen, 1},
      {"the store's file, open for good", "SAB12", SysCall::kOpen, kForGood},
      {"the store's file, read once", "SAB12", SysCall::kRead, 1},
      {"the store's file, read for good", "SAB12", SysCall::kRead, kForGood},
      {"the store's file, looked at for good", "SAB12", SysCall::kLstat, kForGood},
  };
  const std::string camera = CountedFile(5);
  const std::string store = CountedFile(9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    WriteFile("K", camera);
    WriteFile("SAB12", store);
    const auto load = [this](int64_t* max) {
      ::K2DifferentialHistory history = History("K");
      history.SetDatabase(u"AB12");
      history.SetStoreName(u"SAB12");
      const XpResult loaded = history.Load();
      *max = history.GetMax();
      return loaded;
    };
    Fault fault(c.call, FilePath(c.file));
    fault.Errno(EIO);
    if (c.times != kForGood) fault.Times(c.times);
    const int rule = faults_.Add(fault);
    // A look at the file fails whether it follows a link or not.
    if (c.call == SysCall::kLstat) faults_.Add(Fault(SysCall::kStat, FilePath(c.file)).Errno(EIO));
    const bool opensOrReads = c.call == SysCall::kOpen || c.call == SysCall::kRead;
    for (int run = 1; run <= (c.times == kForGood ? 2 : 1); ++run) {
      XpClearSysFailure();
      int64_t max = -1;
      const XpResult loaded = load(&max);
      const XpSysFailure cause = XpLastSysFailure();
      if (opensOrReads) {
        EXPECT_GT(faults_.Hits(rule), 0);
        EXPECT_NE(loaded, kXpOk);
      }
      if (loaded != kXpOk) {
        EXPECT_EQ(cause.error, EIO) << XpDescribeSysFailure(cause);
        EXPECT_EQ(cause.path, FilePath(c.file)) << XpDescribeSysFailure(cause);
      } else {
        EXPECT_EQ(max, 9);
      }
      EXPECT_EQ(Bytes(FilePath("K")), camera);
      EXPECT_EQ(Bytes(FilePath("SAB12")), store);
    }
    faults_.Clear();
    int64_t max = -1;
    EXPECT_EQ(load(&max), kXpOk);
    EXPECT_EQ(max, 9);
  }
}

// A history file that reads but is no history is set aside beside it under
// a name of its own (an earlier one set aside stays as it was) and the
// count comes from the other file; the next load finds a history again.
TEST_F(K2DifferentialHistory, AFileThatDoesNotParseIsSetAsideNeverWrittenOver) {
  struct Case {
    const char* name;
    const char* file;
    const char* other;
    std::string bytes;
  };
  const Case cases[] = {
      {"the camera's file, not XML", "K", "SAB12", "not a property list"},
      {"the camera's file, no property list", "K", "SAB12", "<?xml version=\"1.0\"?>\n<html></html>\n"},
      {"the store's file, not XML", "SAB12", "K", "not a property list"},
      {"the store's file, cut short", "SAB12", "K", CountedFile(9).substr(0, 60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    WriteFile(c.other, CountedFile(7));
    WriteFile(c.file, c.bytes);
    const std::string earlier = "set aside by an earlier load";
    std::ofstream(FilePath(c.file) + ".unread", std::ios::binary) << earlier;
    ::K2DifferentialHistory history = History("K");
    history.SetDatabase(u"AB12");
    history.SetStoreName(u"SAB12");
    EXPECT_EQ(history.Load(), kXpOk);
    EXPECT_EQ(history.GetMax(), 7);
    EXPECT_EQ(Bytes(FilePath(c.file) + ".unread"), earlier);
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string path = entry.path().string();
      if (path.rfind(FilePath(c.file), 0) == 0 && path != FilePath(c.file) && Bytes(path) == c.bytes) {
        kept.push_back(path);
      }
    }
    EXPECT_EQ(kept.size(), 1u);
    ::K2DifferentialHistory again = History("K");
    again.SetDatabase(u"AB12");
    again.SetStoreName(u"SAB12");
    EXPECT_EQ(again.Load(), kXpOk);
    EXPECT_EQ(again.GetMax(), 7);
  }
}

// After each item the count goes into the store's own file alone, the
// camera's file following with the run's Save: a load in the camera or in a
// reader counts from the store's file meanwhile, and a file that holds the
// count already is not written again. A database without an identifier has
// no store file: its count goes into the camera's file.
TEST_F(K2DifferentialHistory, AnItemsCountGoesIntoOneFileAndTheOtherFollows) {
  const auto open = [this](const char* name, const char16_t* database) {
    ::K2DifferentialHistory history = History(name);
    history.SetDatabase(database);
    history.SetStoreName(u"SAB12");
    EXPECT_EQ(history.Load(), kXpOk);
    return history;
  };
  ::K2DifferentialHistory history = open("K", u"AB12");
  const std::string camera = Bytes(FilePath("K"));
  // The first save lists the store's file for deletion too.
  ASSERT_EQ(history.UpdateMax(2), kXpOk);
  ASSERT_EQ(history.SaveCount(), kXpOk);
  ASSERT_EQ(history.UpdateMax(3), kXpOk);
  {
    XpSysCallCounter counter;
    ASSERT_EQ(history.SaveCount(), kXpOk);
    EXPECT_EQ(counter.Flushes(), 2u);
  }
  EXPECT_EQ(history.CountFilePath().ToMultiByte().ToStdString(), FilePath("SAB12"));
  EXPECT_TRUE(history.PassesSaved(3));
  EXPECT_EQ(Bytes(FilePath("K")), camera);
  EXPECT_EQ(open("K", u"AB12").GetMax(), 3);
  EXPECT_EQ(open("V9", u"AB12").GetMax(), 3);
  {
    XpSysCallCounter counter;
    ASSERT_EQ(history.SaveCount(), kXpOk);
    ASSERT_EQ(history.Save(), kXpOk);
    EXPECT_EQ(counter.Flushes(), 2u);
  }
  ExpectStoredMax(FilePath("K"), 3);
  {
    XpSysCallCounter counter;
    ASSERT_EQ(history.Save(), kXpOk);
    EXPECT_EQ(counter.Flushes(), 0u);
  }

  ::K2DifferentialHistory unidentified = open("U", u"");
  ASSERT_EQ(unidentified.UpdateMax(4), kXpOk);
  ASSERT_EQ(unidentified.SaveCount(), kXpOk);
  EXPECT_EQ(unidentified.CountFilePath().ToMultiByte().ToStdString(), FilePath("U"));
  ExpectStoredMax(FilePath("U"), 4);
}

}  // namespace

namespace import_test {
namespace {

namespace fs = std::filesystem;
using testsupport::Fault;
using testsupport::SysCall;

// The import of the fake camera with its USB serial, its database known by
// its identifier: the history is kept in the camera's file and the store's.
class K2DifferentialHistoryImport : public ImportManagerTest {
 protected:
  XpResult ImportAgain(bool removeAfterImport) {
    NewManager();
    auto settings = Settings(removeAfterImport, true);
    return Import(*settings);
  }

  size_t Copies() const {
    size_t copies = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Destination())) {
      copies += entry.is_regular_file() ? 1 : 0;
    }
    return copies;
  }

  std::string StoreFile() const {
    return (fs::path(K2GetAppDataFolder().ToMultiByte().ToStdString()) /
            ("DCFIND_S" + DatabaseKey().ToMultiByte().ToStdString() + ".dat"))
        .string();
  }

  testsupport::FaultInjection faults_;
};

// What an import asks the medium to keep: the flushes of imports of a
// growing camera stay within what they took before the store's own file
// was kept (its count is saved once per item, in one file).
TEST_F(K2DifferentialHistoryImport, AnImportFlushesNoMoreForItsHistoryThanOneFilePerItem) {
  struct Case {
    int items;
    uint64_t flushes;
  };
  const Case cases[] = {{1, 22}, {5, 24}, {20, 61}};
  int added = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    fs::remove_all(K2GetAppDataFolder().ToMultiByte().ToStdString());
    fs::create_directories(K2GetAppDataFolder().ToMultiByte().ToStdString());
    for (; added < c.items; ++added) {
      CardContent content;
      content.id = added + 1;
      content.path = DcfPath(added + 1);
      AddContent(content);
    }
    NewManager();
    auto settings = Settings(false, true);
    XpSysCallCounter counter;
    ASSERT_EQ(Import(*settings), kXpOk);
    EXPECT_LE(counter.Flushes(), c.flushes);
  }
}

// The card was first imported in a reader, so that only the store's own
// file counts it; in the camera that file is there and cannot be read,
// once or for good: the import ends, told by the call and its errno, and
// copies nothing again; once the file reads, nothing is new.
TEST_F(K2DifferentialHistoryImport, AStoreFileThatCannotBeReadEndsTheImportAndCopiesNothingAgain) {
  struct Case {
    const char* name;
    SysCall call;
    int times;
  };
  constexpr int kForGood = -1;
  const Case cases[] = {
      {"open once", SysCall::kOpen, 1},
      {"open for good", SysCall::kOpen, kForGood},
      {"read once", SysCall::kRead, 1},
      {"read for good", SysCall::kRead, kForGood},
  };
  AddContents(5);
  ASSERT_EQ(ImportAgain(false), kXpOk);
  ASSERT_EQ(Copies(), 5u);
  ASSERT_TRUE(fs::exists(StoreFile()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted in the reader only.
    fs::remove(HistoryFile());
    Fault fault(c.call, StoreFile());
    fault.Errno(EIO);
    if (c.times != kForGood) fault.Times(c.times);
    const int rule = faults_.Add(fault);
    for (int run = 1; run <= (c.times == kForGood ? 2 : 1); ++run) {
      const XpResult result = ImportAgain(false);
      EXPECT_GT(faults_.Hits(rule), 0);
      EXPECT_NE(result, kXpOk);
      EXPECT_NE(result, kK2ErrNothingToImport);
      const XpSysFailure cause = Manager().GetRunFailure();
      EXPECT_EQ(cause.error, EIO) << XpDescribeSysFailure(cause);
      EXPECT_EQ(cause.path, StoreFile()) << XpDescribeSysFailure(cause);
      EXPECT_EQ(Copies(), 5u);
    }
    faults_.Clear();
    EXPECT_EQ(ImportAgain(false), kK2ErrNothingToImport);
    EXPECT_EQ(Copies(), 5u);
  }
}

// A store's own file that reads but is no history is set aside and told;
// the camera's file counts the card meanwhile, and nothing is copied again.
TEST_F(K2DifferentialHistoryImport, ADamagedStoreFileIsSetAsideAndTold) {
  AddContents(5);
  ASSERT_EQ(ImportAgain(false), kXpOk);
  ASSERT_EQ(Copies(), 5u);
  task_test::WriteBytes(StoreFile(), "not a history");
  EXPECT_EQ(ImportAgain(false), kK2ErrNothingToImport);
  EXPECT_EQ(Copies(), 5u);
  const K2ImportTaskManager::ItemFailure aside = Manager().GetHistorySetAside();
  EXPECT_EQ(aside.file.ToMultiByte().ToStdString(), StoreFile());
  EXPECT_EQ(aside.cause.path, StoreFile());
  EXPECT_NE(aside.cause.reason.find(StoreFile() + ".unread"), std::string::npos)
      << aside.cause.reason;
  EXPECT_EQ(ReadAll(StoreFile() + ".unread"), "not a history");
  EXPECT_EQ(ImportAgain(false), kK2ErrNothingToImport);
  EXPECT_TRUE(Manager().GetHistorySetAside().file.IsEmpty());
}

// With many contents kept to look for again, the count is saved once per
// batch of items, the journal holding each item until then: a run stopped
// before its batch was saved leaves its items to the journal, and the next
// run copies none of them again and counts every one.
TEST_F(K2DifferentialHistoryImport, ItemsOfABatchNotSavedYetAreCompletedFromTheJournal) {
  constexpr int64_t kKept = 200;
  constexpr int kStoppedAt = 4;
  AddContents(5);
  ::K2DifferentialHistory seeded = History();
  seeded.SetStoreName(K2CameraKey::HistoryName(XpString(), DatabaseKey()));
  ASSERT_EQ(seeded.Load(), kXpOk);
  for (int64_t id = 1; id <= kKept; ++id) seeded.AddAbsent(-id);
  ASSERT_EQ(seeded.Save(), kXpOk);
  ASSERT_GE(seeded.ItemsPerSave(), kStoppedAt);

  int pauses = 0;
  Sleeps().SetHook([&](std::chrono::milliseconds duration) {
    if (duration == K2ImportTaskManager::kItemPause && ++pauses == kStoppedAt) Manager().Stop();
  });
  (void)ImportAgain(false);
  Sleeps().SetHook(nullptr);
  ASSERT_EQ(Copies(), static_cast<size_t>(kStoppedAt - 1));
  EXPECT_LT(StoredHistory(), kStoppedAt - 1);

  EXPECT_EQ(ImportAgain(false), kXpOk);
  EXPECT_EQ(Copies(), 5u);
  for (int number = 1; number <= 5; ++number) {
    EXPECT_TRUE(fs::exists(Destination() / "Album" / fs::path(DcfPath(number)).filename())) << number;
  }
  EXPECT_EQ(StoredHistory(), 5);
  EXPECT_EQ(ImportAgain(false), kK2ErrNothingToImport);
}

}  // namespace
}  // namespace import_test
