#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "accessor/import/K2ImportJournal.h"
#include "accessor/import/K2ImportResult.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "accessor/tests/import/ImportManagerTestSupport.h"
#include "platform/testsupport/FaultInjection.h"

// Runs that end short of their plan (an item whose file is gone, a removal
// or a side file that fails, a card that refuses writes, a journal that
// cannot be written) and the runs after them: every item is on the PC once,
// in its album's one folder, and leaves the camera once it can.

namespace import_test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using Ids = std::vector<int64_t>;
using testsupport::Fault;
using testsupport::SysCall;
using Manager = K2ImportTaskManager;
using State = K2ImportTaskManager::PreparationState;

constexpr int kContents = 3;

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

class K2ImportCompletion : public ImportManagerTest {
 protected:
  // Every content's copy, once, in the album's one folder.
  Names EachOnce() const {
    Names names;
    for (int id = 1; id <= kContents; ++id) names.push_back("Album/" + fs::path(DcfPath(id)).filename().string());
    return names;
  }

  // A fresh manager's import with removal, differential.
  XpResult ImportAgain() {
    NewManager();
    auto settings = Settings(true, true);
    return Import(*settings);
  }

  std::string CameraPath(const std::string& relative) const { return (Camera() / relative).string(); }
};

// A content whose camera file is missing or no file is an item not
// imported: named, the rest imported and removed, its record dropped, and
// the next imports end normally.
TEST_F(K2ImportCompletion, AContentWhoseFileIsMissingIsToldAndItsRecordDropped) {
  struct Case {
    const char* name;
    // The missing content's path as the database gives it.
    std::string path;
    std::function<void(const fs::path& camera)> craft;
    // The file the line names.
    std::string named;
  };
  const std::string picture = DcfPath(2);
  const std::vector<Case> cases = {
      {"the picture was deleted", picture, [](const fs::path&) {}, CameraPath(picture)},
      {"a folder is named like the picture", picture,
       [&](const fs::path& camera) { fs::create_directories(camera / picture); }, CameraPath(picture)},
      {"the database names no file", "", [](const fs::path&) {},
       "content 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Camera() / "DCIM");
    fs::remove_all(Destination());
    fs::create_directories(Destination());
    fs::remove_all(fs::path(K2GetAppDataFolder().ToMultiByte().ToStdString()));
    Card()->Clear();
    for (int64_t id : {1, 3}) {
      CardContent content;
      content.id = id;
      content.path = DcfPath(id);
      AddContent(content);
    }
    CardContent missing;
    missing.id = 2;
    missing.path = c.path;
    AddContent(missing, -1);
    c.craft(Camera());

    EXPECT_EQ(ImportAgain(), kXpOk);
    EXPECT_EQ(Manager().GetFailedItemCount(), 1u);
    const Manager::ItemFailure first = Manager().GetFirstItemFailure();
    EXPECT_EQ(first.file.ToMultiByte().ToStdString(), c.named);
    EXPECT_NE(first.code, kXpOk);
    EXPECT_EQ(Tree(Destination()), (Names{"Album/DSC00001.JPG", "Album/DSC00003.JPG"}));
    EXPECT_EQ(Tree(Camera() / "DCIM"), Names{});
    EXPECT_EQ(Card()->Ids(), Ids{});

    // Nothing is left to import, and the next content imports as ever.
    EXPECT_EQ(ImportAgain(), kK2ErrNothingToImport);
    EXPECT_EQ(Manager().GetFailedItemCount(), 0u);
    CardContent later;
    later.id = 4;
    later.path = DcfPath(4);
    AddContent(later);
    EXPECT_EQ(ImportAgain(), kXpOk);
    EXPECT_EQ(Manager().GetFailedItemCount(), 0u);
    EXPECT_EQ(Tree(Destination()), (Names{"Album(1)/DSC00004.JPG", "Album/DSC00001.JPG", "Album/DSC00003.JPG"}));
    EXPECT_EQ(Card()->Ids(), Ids{});
  }
}

// A camera file whose removal fails keeps its record, and the next import
// removes it without copying it again.
TEST_F(K2ImportCompletion, AFileWhoseRemovalFailedKeepsItsRecordUntilTheNextImport) {
  struct Case {
    const char* name;
    int error;
    // The failure acts once, or on every call.
    int times;
  };
  const std::vector<Case> cases = {
      {"an unlink fails once", EIO, 1},
      {"the file stays busy", EBUSY, -1},
      {"the card turned read-only", EROFS, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Camera() / "DCIM");
    fs::remove_all(Destination());
    fs::create_directories(Destination());
    fs::remove_all(fs::path(K2GetAppDataFolder().ToMultiByte().ToStdString()));
    Card()->Clear();
    AddContents(kContents);
    {
      testsupport::FaultInjection faults;
      Fault fault(SysCall::kUnlink, (Camera() / "DCIM/100ABCDE/QMVS0002").string());
      fault.Errno(c.error);
      if (c.times > 0) fault.Times(c.times);
      const int id = faults.Add(fault);
      EXPECT_EQ(ImportAgain(), kXpOk);
      EXPECT_GE(faults.Hits(id), 1);
    }
    EXPECT_EQ(Manager().GetKeptItemCount(), 1u);
    EXPECT_EQ(Manager().GetFirstKeptItem().cause.error, c.error);
    EXPECT_EQ(Tree(Camera() / "DCIM"), (Names{"100ABCDE/QMVS0002.JPG"}));
    EXPECT_EQ(Card()->Ids(), (Ids{2}));
    EXPECT_EQ(Tree(Destination()), EachOnce());

    EXPECT_EQ(ImportAgain(), kK2ErrNothingToImport);
    EXPECT_EQ(Manager().GetKeptItemCount(), 0u);
    EXPECT_EQ(Tree(Camera() / "DCIM"), Names{});
    EXPECT_EQ(Card()->Ids(), Ids{});
    EXPECT_EQ(Tree(Destination()), EachOnce());
  }
}

// A favourite picture whose side file cannot be written is not imported:
// it is told and keeps its camera record; the next import writes the side
// file beside the copy it made.
TEST_F(K2ImportCompletion, AFailedSideFileLeavesItsPictureOnTheCamera) {
  struct Case {
    const char* name;
    SysCall call;
  };
  const std::vector<Case> cases = {
      {"its open fails", SysCall::kOpen},
      {"its write fails", SysCall::kWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Camera() / "DCIM");
    fs::remove_all(Destination());
    fs::create_directories(Destination());
    fs::remove_all(fs::path(K2GetAppDataFolder().ToMultiByte().ToStdString()));
    Card()->Clear();
    CardContent favourite;
    favourite.id = 1;
    favourite.path = DcfPath(1);
    favourite.favorites = 0b101;
    AddContent(favourite);
    CardContent plain;
    plain.id = 2;
    plain.path = DcfPath(2);
    AddContent(plain);
    {
      testsupport::FaultInjection faults;
      // The side file's temporary: ".DSC00001.modd.kavotmp-...".
      const int id = faults.Add(Fault(c.call, (Destination() / "Album/.DSC00001.modd").string()).Errno(EIO));
      EXPECT_EQ(ImportAgain(), kXpOk);
      EXPECT_GE(faults.Hits(id), 1);
    }
    EXPECT_EQ(Manager().GetFailedItemCount(), 1u);
    // Named as it is on the camera now.
    EXPECT_EQ(Manager().GetFirstItemFailure().file.ToMultiByte().ToStdString(),
              CameraPath("DCIM/100ABCDE/QMVS0001.JPG"));
    EXPECT_EQ(Manager().GetFirstItemFailure().cause.error, EIO);
    EXPECT_EQ(Card()->Ids(), (Ids{1}));
    EXPECT_EQ(StoredHistory(), 0);

    EXPECT_EQ(ImportAgain(), kXpOk);
    EXPECT_EQ(Manager().GetFailedItemCount(), 0u);
    EXPECT_EQ(Card()->Ids(), Ids{});
    EXPECT_EQ(Tree(Camera() / "DCIM"), Names{});
    EXPECT_EQ(Tree(Destination()), (Names{"Album/DSC00001.JPG", "Album/DSC00001.modd", "Album/DSC00002.JPG"}));
  }
}

// An item whose copies were made is never copied again, whatever failed
// after them; the others finish in the album's one folder.
TEST_F(K2ImportCompletion, ACopyIsNeverMadeTwice) {
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    // The first import's items not imported, and those kept on the camera.
    uint32_t failed;
    uint32_t kept;
    // The run's journal was not written.
    bool journalFails;
  };
  const std::string folder = (Camera() / "DCIM/100ABCDE").string();
  const std::string journal = (fs::path(K2GetAppDataFolder().ToMultiByte().ToStdString()) / "DCFRUN_").string();
  const std::vector<Case> cases = {
      {"the camera's renames fail",
       {Fault(SysCall::kRename, folder).Errno(EIO), Fault(SysCall::kUnlink, folder).Errno(EIO)}, 0, kContents,
       false},
      {"the card refuses writes",
       {Fault(SysCall::kRename, folder).Errno(EROFS), Fault(SysCall::kUnlink, folder).Errno(EROFS),
        Fault(SysCall::kOpen, folder).Errno(EROFS).ForWriting(), Fault(SysCall::kFchmod, folder).Errno(EROFS)},
       0, kContents, false},
      {"another item's copy fails", {Fault(SysCall::kRead, folder + "/DSC00002").Errno(EIO).Times(1)}, 1, 0,
       false},
      {"the journal cannot be written", {Fault(SysCall::kWrite, journal).Errno(EIO)}, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Camera() / "DCIM");
    fs::remove_all(Destination());
    fs::create_directories(Destination());
    fs::remove_all(fs::path(K2GetAppDataFolder().ToMultiByte().ToStdString()));
    Card()->Clear();
    AddContents(kContents);
    {
      testsupport::FaultInjection faults;
      for (const Fault& fault : c.faults) faults.Add(fault);
      EXPECT_EQ(ImportAgain(), kXpOk);
      EXPECT_EQ(Manager().GetFailedItemCount(), c.failed);
      EXPECT_EQ(Manager().GetKeptItemCount(), c.kept);
      EXPECT_EQ(Manager().GetJournalFailure().file.IsEmpty(), !c.journalFails);
      EXPECT_TRUE(Manager().GetHistoryFailure().file.IsEmpty());
      // Tried again while it still fails: nothing is copied twice, and
      // nothing goes beside the album's folder.
      const XpResult again = ImportAgain();
      EXPECT_TRUE(again == kXpOk || again == kK2ErrNothingToImport) << std::hex << again;
      const Names once = EachOnce();
      for (const std::string& name : Tree(Destination())) {
        EXPECT_NE(std::find(once.begin(), once.end(), name), once.end()) << name;
      }
    }
    const XpResult last = ImportAgain();
    EXPECT_TRUE(last == kXpOk || last == kK2ErrNothingToImport) << std::hex << last;
    EXPECT_EQ(Manager().GetFailedItemCount(), 0u);
    EXPECT_EQ(Manager().GetKeptItemCount(), 0u);
    EXPECT_EQ(Tree(Destination()), EachOnce());
    EXPECT_EQ(Tree(Camera() / "DCIM"), Names{});
    EXPECT_EQ(Card()->Ids(), Ids{});
  }
}

// Without removal, the journal keeps every content whose copies it names
// until the saved history counts it: a history whose save failed after the
// last item leaves that item in the journal, so no later import copies it
// again.
TEST_F(K2ImportCompletion, AContentTheSavedHistoryDoesNotCountStaysInTheJournal) {
  AddContents(kContents);
  // The history's temporaries: ".DCFIND_<key>.dat.kavotmp-..." for the
  // camera's file, saved at the run's end, and the store's own, saved after
  // each item.
  const fs::path folder = HistoryFile().parent_path();
  const std::string camera = (folder / ("." + HistoryFile().filename().string())).string();
  const std::string store = (folder / (".DCFIND_S" + DatabaseKey().ToMultiByte().ToStdString() + ".dat")).string();
  {
    testsupport::FaultInjection faults;
    // The save after the last item fails, and so does the run's last;
    // those after the other items do not.
    const int id = faults.Add(Fault(SysCall::kOpen, store).Errno(EIO).FromCall(kContents));
    faults.Add(Fault(SysCall::kOpen, camera).Errno(EIO));
    NewManager();
    auto settings = Settings(false, true);
    EXPECT_EQ(Import(*settings), kXpOk);
    EXPECT_GE(faults.Hits(id), 1);
    EXPECT_FALSE(Manager().GetHistoryFailure().file.IsEmpty());
  }
  EXPECT_EQ(Tree(Destination()), EachOnce());
  const int64_t counted = StoredHistory();
  ASSERT_LT(counted, kContents);
  K2ImportJournal journal(JournalName(), K2GetAppDataFolder());
  ASSERT_EQ(journal.Load(), kXpOk);
  for (int64_t content = counted + 1; content <= kContents; ++content) {
    EXPECT_NE(journal.Find(content), nullptr) << "content " << content;
  }
}

}  // namespace
}  // namespace import_test
