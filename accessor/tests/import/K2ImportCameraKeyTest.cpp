#include "accessor/import/K2CameraKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "accessor/import/K2DifferentialHistory.h"
#include "accessor/import/K2ImportResult.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "accessor/tests/import/ImportManagerTestSupport.h"
#include "camerastore/xdb/DeviceXdbAccessor.h"
#include "outside/fsk/k2xdb/K2xdbTool.h"

namespace import_test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr const char* kOtherCard = "{0A1B2C3D-0000-4000-8000-000000000002}";
constexpr const char* kIdentityFile = "XDB.UID";

TEST(K2CameraKey, TheHistoryAndTheJournalAreNamedByCameraAndDatabase) {
  const XpString database = u"0A1B2C3D000040008000000000000001";
  struct Case {
    const char* name;
    const char16_t* camera;
    const char16_t* identity;
    const char16_t* history;
    const char16_t* journal;
  };
  const Case cases[] = {
      {"serial and database", u"A1B2", u"{0A1B2C3D-0000-4000-8000-000000000001}", u"A1B2",
       u"A1B2-0A1B2C3D000040008000000000000001"},
      {"serial, database without identifier", u"A1B2", u"", u"A1B2", u"A1B2"},
      {"volume serial and database", u"V1F3A0259", u"{0A1B2C3D-0000-4000-8000-000000000001}", u"V1F3A0259",
       u"V1F3A0259-0A1B2C3D000040008000000000000001"},
      {"database alone", u"", u"{0A1B2C3D-0000-4000-8000-000000000001}", u"S0A1B2C3D000040008000000000000001",
       u"S0A1B2C3D000040008000000000000001"},
      {"nothing", u"", u"", u"", u""},
      {"a malformed identifier is none", u"", u"{0A1B2C3D-0000-4000-8000-00000000000/}", u"", u""},
      {"lower-case digits are none", u"", u"{0a1b2c3d-0000-4000-8000-000000000001}", u"", u""},
      {"no braces is none", u"", u"0A1B2C3D-0000-4000-8000-000000000001", u"", u""},
  };
  for (const Case& c : cases) {
    const XpString key = K2CameraKey::OfDatabase(c.identity);
    EXPECT_EQ(K2CameraKey::HistoryName(c.camera, key), XpString(c.history)) << c.name;
    EXPECT_EQ(K2CameraKey::JournalName(c.camera, key), XpString(c.journal)) << c.name;
  }
  EXPECT_EQ(K2CameraKey::OfDatabase(u"{0A1B2C3D-0000-4000-8000-000000000001}"), database);
}

// A database without an identifier has its run kept under its card's
// volume beside the camera's key, so that two such cards in one camera
// never share a journal.
TEST(K2CameraKey, AJournalOfADatabaseWithoutIdentifierIsKeptUnderItsCardsVolume) {
  struct Case {
    const char* name;
    const char16_t* camera;
    const char16_t* database;
    const char16_t* volume;
    const char16_t* journal;
  };
  const Case cases[] = {
      {"serial, database", u"A1B2", u"0A1B", u"V1111AAAA", u"A1B2-0A1B"},
      {"serial, no identifier, volume", u"A1B2", u"", u"V1111AAAA", u"A1B2-V1111AAAA"},
      {"serial, no identifier, no volume", u"A1B2", u"", u"", u"A1B2"},
      {"known by the volume, no identifier", u"V1111AAAA", u"", u"V1111AAAA", u"V1111AAAA"},
      {"database alone", u"", u"0A1B", u"", u"S0A1B"},
      {"nothing", u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(K2CameraKey::CardJournalName(c.camera, c.database, c.volume), XpString(c.journal)) << c.name;
  }
}

class K2ImportCameraKey : public ImportManagerTest {
 protected:
  // The files below folder, relative, sorted.
  static Names Tree(const fs::path& folder) {
    Names names;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_regular_file()) names.push_back(it->path().lexically_relative(folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs k2xdb on the card's database folder.
  void Xdb(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin() + 1, (Camera() / "DBFILES").string());
    std::ostringstream out;
    std::ostringstream err;
    K2xdbTool tool(out, err);
    EXPECT_EQ(tool.Run(arguments), K2xdbTool::kDone) << err.str();
  }

  // A new database on the card, made with k2xdb, holding album "Trip" with
  // one content for each DCF file number, and those files.
  void MakeDatabase(const std::vector<int>& numbers, char fill) {
    SetEnv("KAVO_GRAMMAR_DIR", KAVO_TEST_GRAMMAR_DIR);
    fs::remove_all(Camera() / "DBFILES");
    Xdb({"init"});
    Xdb({"add-album", "Trip"});
    AddToDatabase(numbers, fill);
  }

  void AddToDatabase(const std::vector<int>& numbers, char fill) {
    for (int number : numbers) {
      Xdb({"add-content", "1", "100", std::to_string(number), "2023-03-15 03:00:00"});
      task_test::WriteBytes(Camera() / DcfPath(number), std::string(300 + number, fill));
    }
  }

  // An import through the card's own database.
  XpResult ImportFromDatabase(bool removeAfterImport) {
    NewManager();
    Manager().SetXdbAccessorFactory(&XdbAccessor::CreateDeviceXdbAccessor);
    auto settings = Settings(removeAfterImport, true);
    return Import(*settings);
  }

  XpResult ImportFromFakeCard(bool removeAfterImport) {
    NewManager();
    auto settings = Settings(removeAfterImport, true);
    return Import(*settings);
  }

  // The card in the camera is swapped for another whose database counts
  // its contents from 1 again: three new pictures.
  void InsertAnotherCard() {
    Card()->Clear();
    Card()->SetIdentity(kOtherCard);
    fs::remove_all(Camera() / "DCIM" / "100ABCDE");
    for (int id = 1; id <= 3; ++id) {
      CardContent content;
      content.id = id;
      content.path = DcfPath(10 + id);
      AddContent(content, 250);
    }
  }

  // A second card in the same camera: its contents are new, whatever ids
  // the first card's imports counted.
  void ExpectASecondCardImportedAsNew() {
    AddContents(3);
    ASSERT_EQ(ImportFromFakeCard(false), kXpOk);
    ASSERT_EQ(Tree(Destination()).size(), 3u);
    EXPECT_EQ(ImportFromFakeCard(false), kK2ErrNothingToImport);

    InsertAnotherCard();
    EXPECT_EQ(ImportFromFakeCard(false), kXpOk);
    EXPECT_FALSE(Manager().IsUntracked());
    EXPECT_EQ(Tree(Destination()),
              (Names{"Album(1)/DSC00011.JPG", "Album(1)/DSC00012.JPG", "Album(1)/DSC00013.JPG",
                     "Album/DSC00001.JPG", "Album/DSC00002.JPG", "Album/DSC00003.JPG"}));
    EXPECT_EQ(ReadAll(Destination() / "Album(1)/DSC00012.JPG").size(), 250u);
    // Seen before now: nothing new.
    EXPECT_EQ(ImportFromFakeCard(false), kK2ErrNothingToImport);
    EXPECT_EQ(Tree(Destination()).size(), 6u);
  }

  // A database made anew on the card counts its contents from 1 again.
  void ExpectADatabaseMadeAnewImportedAsNew() {
    MakeDatabase({1, 2}, 'a');
    ASSERT_EQ(ImportFromDatabase(false), kXpOk);
    ASSERT_EQ(Tree(Destination()), (Names{"Trip/DSC00001.JPG", "Trip/DSC00002.JPG"}));
    EXPECT_EQ(ImportFromDatabase(false), kK2ErrNothingToImport);

    MakeDatabase({3, 4}, 'b');
    EXPECT_EQ(ImportFromDatabase(false), kXpOk);
    EXPECT_EQ(Tree(Destination()), (Names{"Trip(1)/DSC00003.JPG", "Trip(1)/DSC00004.JPG", "Trip/DSC00001.JPG",
                                          "Trip/DSC00002.JPG"}));
    EXPECT_EQ(ImportFromDatabase(false), kK2ErrNothingToImport);
  }
};

// Without a USB serial or a volume serial the camera is known by its
// database: a camera seen before gives only what is new.
TEST_F(K2ImportCameraKey, ACameraWithoutSerialIsKnownByItsDatabase) {
  RemoveSerial();
  AddContents(3);
  ASSERT_EQ(ImportFromFakeCard(false), kXpOk);
  EXPECT_FALSE(Manager().IsUntracked());
  EXPECT_FALSE(Manager().IsDifferentialSkipped());
  EXPECT_EQ(StoredHistory(), 3);
  EXPECT_EQ(HistoryFile().filename().string(), "DCFIND_S0A1B2C3D000040008000000000000001.dat");

  EXPECT_EQ(ImportFromFakeCard(false), kK2ErrNothingToImport);
  EXPECT_EQ(Tree(Destination()), (Names{"Album/DSC00001.JPG", "Album/DSC00002.JPG", "Album/DSC00003.JPG"}));
  EXPECT_EQ(Ledger()->Calls(), (Names{"GetContentsAfterGuid 0", "Release", "GetContentsAfterGuid 3", "Release"}));
}

TEST_F(K2ImportCameraKey, ASecondCardInTheSameCameraIsImportedAsNew) { ExpectASecondCardImportedAsNew(); }

TEST_F(K2ImportCameraKey, ASecondCardInACameraWithoutSerialIsImportedAsNew) {
  RemoveSerial();
  ExpectASecondCardImportedAsNew();
}

TEST_F(K2ImportCameraKey, ADatabaseMadeAnewIsImportedAsNew) { ExpectADatabaseMadeAnewImportedAsNew(); }

TEST_F(K2ImportCameraKey, ADatabaseMadeAnewInACameraWithoutSerialIsImportedAsNew) {
  RemoveSerial();
  ExpectADatabaseMadeAnewImportedAsNew();
}

// A history saved before it named its database may have been counted on
// another card: its value is not taken, and everything the database lists
// is imported; from then on the history names the database.
TEST_F(K2ImportCameraKey, AnOldHistoryFileIsNotTakenForTheCardsDatabase) {
  K2DifferentialHistory old(CameraKey(), K2GetAppDataFolder());
  ASSERT_EQ(old.UpdateMax(3), kXpOk);
  ASSERT_EQ(old.Save(), kXpOk);
  AddContents(3);
  EXPECT_EQ(ImportFromFakeCard(false), kXpOk);
  EXPECT_EQ(Tree(Destination()).size(), 3u);
  EXPECT_EQ(ImportFromFakeCard(false), kK2ErrNothingToImport);
  K2DifferentialHistory counted = History();
  ASSERT_EQ(counted.Load(), kXpOk);
  EXPECT_EQ(counted.GetMax(), 3);
}

// A database made before identifiers, in a camera known by nothing else:
// its first import keeps no history (and says so); the commit of its
// removal gives the database its identifier, and the imports after it
// keep a history and a journal under it.
TEST_F(K2ImportCameraKey, AnOldDatabaseGetsItsIdentifierAtItsNextCommitAndKeepsImporting) {
  RemoveSerial();
  MakeDatabase({1, 2}, 'a');
  fs::remove(Camera() / "DBFILES" / kIdentityFile);
  ASSERT_EQ(ImportFromDatabase(true), kXpOk);
  EXPECT_TRUE(Manager().IsUntracked());
  EXPECT_TRUE(fs::is_empty(K2GetAppDataFolder().ToMultiByte().ToStdString()));
  ASSERT_TRUE(fs::exists(Camera() / "DBFILES" / kIdentityFile));
  EXPECT_EQ(fs::file_size(Camera() / "DBFILES" / kIdentityFile), 38u);

  // The removal took the emptied album too; its ID is free again.
  Xdb({"add-album", "Trip"});
  AddToDatabase({3, 4}, 'b');
  ASSERT_EQ(ImportFromDatabase(true), kXpOk);
  EXPECT_FALSE(Manager().IsUntracked());
  EXPECT_EQ(Tree(Destination()), (Names{"Trip(1)/DSC00003.JPG", "Trip(1)/DSC00004.JPG", "Trip/DSC00001.JPG",
                                        "Trip/DSC00002.JPG"}));
  EXPECT_TRUE(Tree(Camera() / "DCIM").empty());
  const XpString key = K2CameraKey::OfDatabase(XpString::FromUtf8(ReadAll(Camera() / "DBFILES" / kIdentityFile)));
  ASSERT_FALSE(key.IsEmpty());
  K2DifferentialHistory history(u"S" + key, K2GetAppDataFolder());
  history.SetDatabase(key);
  ASSERT_EQ(history.Load(), kXpOk);
  EXPECT_EQ(history.GetMax(), 4);
  EXPECT_EQ(ImportFromDatabase(true), kK2ErrNothingToImport);
}

}  // namespace
}  // namespace import_test
