#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "accessor/import/K2CameraKey.h"
#include "accessor/import/K2ImportJournal.h"
#include "accessor/import/K2ImportResult.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "accessor/tests/import/ImportManagerTestSupport.h"
#include "accessor/tests/import/ImportTaskTestSupport.h"
#include "accessor/tests/task/TaskTestSupport.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/path/XpPath.h"

namespace import_test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr uint16_t kVendor = 0x04DA;
constexpr uint16_t kProduct = 0x2372;
constexpr int kContentsPerCard = 3;

// The files below folder, hidden ones included, relative and sorted.
Names Tree(const fs::path& folder) {
  Names names;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) names.push_back(it->path().lexically_relative(folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// How often each file name occurs below folder, whatever album folder
// holds it.
std::map<std::string, int> LeafCounts(const fs::path& folder) {
  std::map<std::string, int> counts;
  for (const std::string& name : Tree(folder)) ++counts[fs::path(name).filename().string()];
  return counts;
}

// One card as it stands outside the camera: its database's contents and
// identifier, its volume's UUID and its DCIM folder.
struct CardState {
  std::string identity;
  std::string uuid;
  std::vector<CardContent> contents;
  fs::path dcim;
  bool inserted = false;
};

// Cards taken in and out of one camera (or a reader without a serial), each
// with its own database counting from 1, so that the ids of one card are
// the ids of the other.
class K2ImportCardIdentity : public ImportManagerTest {
 protected:
  // A card holding contents 1..3 with DCF numbers first..first+2.
  CardState MakeCard(const std::string& name, const std::string& identity, const std::string& uuid, int first) {
    CardState card;
    card.identity = identity;
    card.uuid = uuid;
    card.dcim = Dir("stash-" + name);
    fs::remove_all(card.dcim / "DCIM");
    for (int id = 1; id <= kContentsPerCard; ++id) {
      CardContent content;
      content.id = id;
      content.path = DcfPath(first + id - 1);
      card.contents.push_back(content);
      task_test::WriteBytes(card.dcim / content.path, std::string(200 + first + id, static_cast<char>('a' + first)));
    }
    return card;
  }

  // The card goes into the camera (a reader without a serial when
  // withSerial is false).
  void Insert(CardState& card, bool withSerial) {
    Sysfs().RemoveMount(Camera().string());
    testsupport::FakeVolume volume;
    volume.mountPoint = Camera().string();
    volume.vendorId = kVendor;
    volume.productId = kProduct;
    volume.serial = withSerial ? kSerial : "";
    volume.uuid = card.uuid;
    (void)Sysfs().AddVolume(volume);
    fs::remove_all(Camera() / "DCIM");
    fs::create_directories(Camera() / "DCIM");
    fs::copy(card.dcim / "DCIM", Camera() / "DCIM", fs::copy_options::recursive);
    Card()->Clear();
    for (const CardContent& content : card.contents) Card()->Add(content);
    Card()->SetIdentity(card.identity);
    card.inserted = true;
  }

  // The card comes out of the camera as the imports left it.
  void Eject(CardState& card) {
    card.contents = Card()->List(-1);
    card.identity = Card()->Identity();
    fs::remove_all(card.dcim / "DCIM");
    fs::copy(Camera() / "DCIM", card.dcim / "DCIM", fs::copy_options::recursive);
    card.inserted = false;
  }

  XpResult ImportOnce(bool removeAfterImport) {
    NewManager();
    auto settings = Settings(removeAfterImport, true);
    return Import(*settings);
  }
};

// Cards A and B in one camera, A put back, and A through a reader without
// a serial: after every import each item is on the PC once, whatever
// serial, identifier and removal setting.
TEST_F(K2ImportCardIdentity, EachItemOfSwappedCardsIsCopiedOnce) {
  constexpr const char* kA = "{0A1B2C3D-0000-4000-8000-00000000000A}";
  constexpr const char* kB = "{0A1B2C3D-0000-4000-8000-00000000000B}";
  struct Case {
    const char* name;
    bool withSerial;
    bool identified;
    bool removeAfterImport;
    // A is seen once more, through a reader without a serial.
    bool throughReader;
  };
  const Case cases[] = {
      {"serial, identified, kept", true, true, false, true},
      {"serial, identified, removed", true, true, true, true},
      {"serial, no identifier, kept", true, false, false, false},
      {"serial, no identifier, removed", true, false, true, false},
      {"no serial, identified, kept", false, true, false, false},
      {"no serial, identified, removed", false, true, true, false},
      {"no serial, no identifier, kept", false, false, false, false},
      {"no serial, no identifier, removed", false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Destination());
    fs::create_directories(Destination());
    fs::remove_all(K2GetAppDataFolder().ToMultiByte().ToStdString());
    fs::create_directories(K2GetAppDataFolder().ToMultiByte().ToStdString());
    CardState a = MakeCard("a", c.identified ? kA : "", "1111-AAAA", 1);
    CardState b = MakeCard("b", c.identified ? kB : "", "2222-BBBB", 11);
    const std::map<std::string, int> once = {{"DSC00001.JPG", 1}, {"DSC00002.JPG", 1}, {"DSC00003.JPG", 1},
                                             {"DSC00011.JPG", 1}, {"DSC00012.JPG", 1}, {"DSC00013.JPG", 1}};

    Insert(a, c.withSerial);
    EXPECT_EQ(ImportOnce(c.removeAfterImport), kXpOk);
    Eject(a);
    Insert(b, c.withSerial);
    EXPECT_EQ(ImportOnce(c.removeAfterImport), kXpOk);
    EXPECT_EQ(LeafCounts(Destination()), once);
    Eject(b);
    // A is put back: nothing of it is new.
    Insert(a, c.withSerial);
    EXPECT_EQ(ImportOnce(c.removeAfterImport), kK2ErrNothingToImport);
    EXPECT_EQ(LeafCounts(Destination()), once);
    Eject(a);
    if (c.throughReader) {
      Insert(a, false);
      EXPECT_EQ(ImportOnce(c.removeAfterImport), kK2ErrNothingToImport);
      EXPECT_EQ(LeafCounts(Destination()), once);
      Eject(a);
    }
    if (c.removeAfterImport) {
      EXPECT_TRUE(a.contents.empty());
      EXPECT_TRUE(b.contents.empty());
      EXPECT_EQ(Tree(a.dcim / "DCIM"), Names{});
    }
  }
}

// A store without an identifier is counted in its camera; once it gets
// one (at its next commit), the count made without it is its own: the next
// import copies only what is new, and a second card with an identifier
// does not take that count.
TEST_F(K2ImportCardIdentity, AStoreThatGetsItsIdentifierKeepsItsCount) {
  constexpr const char* kGot = "{0A1B2C3D-0000-4000-8000-0000000000C1}";
  CardState card = MakeCard("c", "", "3333-CCCC", 1);
  Insert(card, true);
  ASSERT_EQ(ImportOnce(false), kXpOk);
  EXPECT_EQ(Tree(Destination()).size(), 3u);
  // Counted without an identifier: nothing new the second time.
  EXPECT_EQ(ImportOnce(false), kK2ErrNothingToImport);
  EXPECT_EQ(Tree(Destination()).size(), 3u);
  // The export's commit gives the store its identifier, and one new item.
  Card()->SetIdentity(kGot);
  CardContent added;
  added.id = 4;
  added.path = DcfPath(4);
  AddContent(added, 150);
  ASSERT_EQ(ImportOnce(false), kXpOk);
  EXPECT_EQ(LeafCounts(Destination()), (std::map<std::string, int>{{"DSC00001.JPG", 1},
                                                                    {"DSC00002.JPG", 1},
                                                                    {"DSC00003.JPG", 1},
                                                                    {"DSC00004.JPG", 1}}));
  EXPECT_EQ(ImportOnce(false), kK2ErrNothingToImport);
}

// The journal of a run killed after its copies and its removal of the
// first camera file: names on the card hold at whatever mount path it was
// written; an earlier build's absolute paths are taken below the card's
// mount and refused, naming the journal, at another (they name no file of
// this card there).
TEST_F(K2ImportCardIdentity, AJournalNamesCameraFilesByTheirNamesOnTheCard) {
  enum class Written { kNames, kAbsoluteHere, kAbsoluteElsewhere };
  for (const Written written : {Written::kNames, Written::kAbsoluteHere, Written::kAbsoluteElsewhere}) {
    SCOPED_TRACE(static_cast<int>(written));
    fs::remove_all(Destination());
    fs::create_directories(Destination());
    fs::remove_all(K2GetAppDataFolder().ToMultiByte().ToStdString());
    fs::create_directories(K2GetAppDataFolder().ToMultiByte().ToStdString());
    CardState card = MakeCard("m", "{0A1B2C3D-0000-4000-8000-0000000000D1}", "4444-DDDD", 1);
    Insert(card, true);
    const fs::path album = Destination() / "Album";
    fs::create_directories(album);
    const XpString journalName =
        K2CameraKey::JournalName(XpString::FromUtf8(kSerial), K2CameraKey::OfDatabase(XpString::FromUtf8(card.identity)));
    K2ImportJournal journal(journalName, K2GetAppDataFolder());
    // The journal of the card's database, which takes this earlier one over.
    const XpString takenOver = K2ImportJournal(K2CameraKey::StoreJournalName(K2CameraKey::OfDatabase(
                                                   XpString::FromUtf8(card.identity))),
                                               K2GetAppDataFolder())
                                   .GetFilePath();
    const fs::path mount = written == Written::kAbsoluteElsewhere ? Root() / "media" / "CAM" : Camera();
    for (const CardContent& content : card.contents) {
      const fs::path copy = album / fs::path(content.path).filename();
      fs::copy_file(Camera() / content.path, copy);
      K2ImportJournal::Entry entry;
      entry.guid = content.id;
      entry.albumId = content.albumId;
      entry.folder = XpString::FromUtf8(album.string() + "/");
      entry.files = {XpString::FromUtf8(copy.string())};
      entry.cameraFiles = {XpString::FromUtf8(written == Written::kNames ? content.path : (mount / content.path).string())};
      journal.Enter(entry);
    }
    ASSERT_EQ(journal.Save(), kXpOk);
    fs::remove(Camera() / card.contents.front().path);

    const XpResult resumed = ImportOnce(true);
    EXPECT_TRUE(resumed == kXpOk || resumed == kK2ErrNothingToImport) << std::hex << resumed;
    const K2ImportTaskManager::ItemFailure refusal = Manager().GetJournalRefusal();
    if (written == Written::kAbsoluteElsewhere) {
      EXPECT_EQ(refusal.file, takenOver);
      EXPECT_EQ(refusal.code, kXpErrAccessDenied);
      EXPECT_NE(refusal.cause.reason.find((mount / card.contents.front().path).string()), std::string::npos)
          << refusal.cause.reason;
      continue;
    }
    EXPECT_TRUE(refusal.file.IsEmpty());
    EXPECT_EQ(LeafCounts(Destination()),
              (std::map<std::string, int>{{"DSC00001.JPG", 1}, {"DSC00002.JPG", 1}, {"DSC00003.JPG", 1}}));
    EXPECT_EQ(Tree(Camera() / "DCIM"), Names{});
    EXPECT_TRUE(Card()->Ids().empty());
    // Only the run's own record, not yet handed to the browser, stays named.
    K2ImportJournal after(K2CameraKey::StoreJournalName(K2CameraKey::OfDatabase(XpString::FromUtf8(card.identity))),
                          K2GetAppDataFolder());
    ASSERT_EQ(after.Load(), kXpOk);
    EXPECT_TRUE(after.IsEmpty());
  }
}

// A journal that names paths outside its own folders (damaged, restored or
// foreign): the import refuses what lies outside, naming the journal, and
// touches none of it; each item is still imported once and the camera
// emptied.
TEST_F(K2ImportCardIdentity, AJournalNamingPathsOutsideItsFoldersIsRefused) {
  const fs::path docs = Root() / "user" / "Docs";
  const fs::path precious = docs / "precious.txt";
  const fs::path album = Destination() / "Album";
  const std::string camera = DcfPath(1);
  struct Case {
    const char* name;
    // The damage done to the journal's one entry and record.
    std::function<void(K2ImportJournal::Entry*, XpString* record)> damage;
    std::string named;  // the path the refusal names
  };
  const auto utf = [](const fs::path& path) { return XpString::FromUtf8(path.string()); };
  const std::vector<Case> cases = {
      {"a record that is a user file", [&](auto*, XpString* record) { *record = utf(precious); }, precious.string()},
      {"a record file in another folder", [&](auto*, XpString* record) { *record = utf(docs / "7.xml"); },
       (docs / "7.xml").string()},
      {"a record leaving its folder", [&](auto*, XpString* record) { *record = *record + u"../../../user/Docs/7.xml"; },
       ""},
      {"a copy in another folder",
       [&](K2ImportJournal::Entry* entry, XpString*) { entry->files = {utf(docs / "DSC00001.JPG")}; },
       (docs / "DSC00001.JPG").string()},
      {"a copy leaving the album's folder",
       [&](K2ImportJournal::Entry* entry, XpString*) { entry->files = {utf(album / ".." / ".." / "user" / "Docs" / "DSC00001.JPG")}; },
       ""},
      {"an album folder elsewhere",
       [&](K2ImportJournal::Entry* entry, XpString*) {
         entry->folder = utf(docs) + u"/";
         entry->files = {utf(docs / "DSC00001.JPG")};
       },
       docs.string() + "/"},
      {"a camera file off the card",
       [&](K2ImportJournal::Entry* entry, XpString*) { entry->cameraFiles = {utf(precious)}; }, precious.string()},
      {"a camera name leaving the card",
       [&](K2ImportJournal::Entry* entry, XpString*) { entry->cameraFiles = {u"../user/Docs/precious.txt"}; },
       "../user/Docs/precious.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Destination());
    fs::create_directories(album);
    fs::remove_all(docs);
    fs::remove_all(K2GetAppDataFolder().ToMultiByte().ToStdString());
    fs::create_directories(K2GetAppDataFolder().ToMultiByte().ToStdString());
    task_test::WriteBytes(precious, "the user's own");
    CardState card = MakeCard("d", "{0A1B2C3D-0000-4000-8000-0000000000E1}", "5555-EEEE", 1);
    card.contents.front().favorites = 1;
    Insert(card, true);
    // A whole copy of the camera file where the damaged journal puts it,
    // and a user file that looks like a record or a temporary.
    fs::copy_file(Camera() / camera, docs / "DSC00001.JPG");
    task_test::WriteBytes(docs / "7.xml", "<not a record of ours/>");
    task_test::WriteBytes(docs / ".DSC00001.JPG.kavotmp-1", "a user's hidden file");
    const std::map<std::string, std::string> before = [&] {
      std::map<std::string, std::string> files;
      for (const std::string& name : Tree(Root() / "user")) files[name] = ReadAll(Root() / "user" / name);
      return files;
    }();

    auto settings = Settings(true, true);
    const XpString records = settings->GetRecordFilePath();
    K2ImportJournal journal(K2CameraKey::JournalName(XpString::FromUtf8(kSerial),
                                                     K2CameraKey::OfDatabase(XpString::FromUtf8(card.identity))),
                            K2GetAppDataFolder());
    K2ImportJournal::Entry entry;
    entry.guid = 1;
    entry.albumId = 1;
    entry.folder = utf(album) + u"/";
    entry.files = {utf(album / "DSC00001.JPG")};
    entry.cameraFiles = {XpString::FromUtf8(camera)};
    // The record folder, with its closing '/'; no record when the damage
    // leaves it so.
    XpString record = XpPathGetDirectory(records);
    c.damage(&entry, &record);
    if (record == XpPathGetDirectory(records)) record = XpString();
    journal.Enter(entry);
    journal.SetRecordFile(record);
    ASSERT_EQ(journal.Save(), kXpOk);

    EXPECT_EQ(ImportOnce(true), kXpOk);
    const K2ImportTaskManager::ItemFailure refusal = Manager().GetJournalRefusal();
    // The journal of the card's database took this earlier one over.
    const XpString takenOver =
        K2ImportJournal(K2CameraKey::StoreJournalName(K2CameraKey::OfDatabase(XpString::FromUtf8(card.identity))),
                        K2GetAppDataFolder())
            .GetFilePath();
    EXPECT_EQ(refusal.file, takenOver);
    EXPECT_EQ(refusal.code, kXpErrAccessDenied);
    if (!c.named.empty()) {
      EXPECT_NE(refusal.cause.reason.find(c.named), std::string::npos) << refusal.cause.reason;
    }
    EXPECT_NE(XpDescribeSysFailure(refusal.cause).find(takenOver.ToMultiByte().ToStdString()), std::string::npos);
    std::map<std::string, std::string> after;
    for (const std::string& name : Tree(Root() / "user")) after[name] = ReadAll(Root() / "user" / name);
    EXPECT_EQ(after, before);
    EXPECT_EQ(LeafCounts(Destination()),
              (std::map<std::string, int>{{"DSC00001.JPG", 1}, {"DSC00001.modd", 1}, {"DSC00002.JPG", 1},
                                          {"DSC00003.JPG", 1}}));
    EXPECT_EQ(Tree(Camera() / "DCIM"), Names{});
    EXPECT_TRUE(Card()->Ids().empty());
  }
}

// Two cards without an identifier in one camera keep apart journals: what
// card A's run left to finish (its removal failed) stays A's while card B
// is imported, and A put back is emptied without a second copy.
TEST_F(K2ImportCardIdentity, CardsWithoutAnIdentifierDoNotShareAJournal) {
  CardState a = MakeCard("a", "", "1111-AAAA", 1);
  CardState b = MakeCard("b", "", "2222-BBBB", 11);
  Insert(a, true);
  {
    testsupport::FaultInjection faults;
    const std::string dcim = (Camera() / "DCIM").string();
    faults.Add(testsupport::Fault(testsupport::SysCall::kRename, dcim).Errno(EIO));
    faults.Add(testsupport::Fault(testsupport::SysCall::kUnlink, dcim).Errno(EIO));
    EXPECT_EQ(ImportOnce(true), kXpOk);
    EXPECT_EQ(Manager().GetKeptItemCount(), 3u);
  }
  Eject(a);
  Insert(b, true);
  EXPECT_EQ(ImportOnce(true), kXpOk);
  Eject(b);
  Insert(a, true);
  const XpResult again = ImportOnce(true);
  EXPECT_TRUE(again == kXpOk || again == kK2ErrNothingToImport) << std::hex << again;
  EXPECT_EQ(LeafCounts(Destination()),
            (std::map<std::string, int>{{"DSC00001.JPG", 1}, {"DSC00002.JPG", 1}, {"DSC00003.JPG", 1},
                                        {"DSC00011.JPG", 1}, {"DSC00012.JPG", 1}, {"DSC00013.JPG", 1}}));
  EXPECT_EQ(Tree(Camera() / "DCIM"), Names{});
  EXPECT_TRUE(Card()->Ids().empty());
  Eject(a);
  EXPECT_TRUE(b.contents.empty());
  EXPECT_EQ(Tree(b.dcim / "DCIM"), Names{});
}

}  // namespace
}  // namespace import_test
