/*
 * Drives the device accessor against a database on a scratch card and checks what each edit leaves
 * there, through a fresh accessor, the k2xdb tool's listing and its consistency check. Edits go
 * into a work-copy folder that the first edit makes; Commit, or releasing the accessor, moves it
 * into place as the database folder, and the tests check that only that folder remains. Syscall
 * faults are injected on open, rename and unlink to check the outcome of a full card, refused
 * moves and a stale work copy. A step observer reports the engine's internal steps, so a fault can
 * be armed at a chosen point. Fixture helpers turn the returned lists into vectors of paths, guids
 * and titles.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "camerastore/tests/xdb/XdbEngineFixture.h"
#include "camerastore/tests/xdb/XdbRefuseExchange.h"
#include "camerastore/xdb/XdbException.h"
#include "camerastore/xdb/XdbRecordWrites.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/time/XpDateTime.h"

namespace {

using testsupport::Fault;
using testsupport::SysCall;
using xdbtest::AccessorPtr;
using xdbtest::AlbumPtr;
using xdbtest::ContentPtr;
using xdbtest::kEngineBackup;
using xdbtest::kEngineDatabase;
using xdbtest::kEngineWorkCopy;

// On an empty database both remaining capacities equal this value, and each album or content added
// takes one from its own count.
constexpr int64_t kLimit = 40000;

// An IContentInfo that is not one of the layer's own.
class ForeignContent : public XdbAccessor::IContentInfo {
 public:
  // Every getter returns a fixed value, and the object comes from no accessor, so DeleteContent
  // must refuse it; Release does nothing because the object lives on the stack.
  int32_t GetKind() const override { return 1; }
  XpString GetPath() const override { return XpString(); }
  XpString GetThumbnailPath() const override { return XpString(); }
  XpDateTime GetDate() const override { return XpDateTime(); }
  int32_t GetShareFlags() const override { return 0; }
  int32_t GetFavoriteFlags() const override { return 0; }
  int64_t GetGuid() const override { return 1; }
  XdbAccessor::IAlbumInfo* GetAlbum() const override { return nullptr; }
  int64_t GetId() const override { return 2; }
  void Release() override {}
};

// The accessor on a card whose database the runtime's own machine keeps.
class XdbAccessorEngine : public xdbtest::EngineTest {
 protected:
  // tzset makes the process reread TZ, so later local-time conversions use the new zone.
  void UseTimeZone(const char* zone) {
    SetEnv("TZ", zone);
    ::tzset();
  }

  // The code an operation raised; 0 when it raised nothing.
  template <typename Operation>
  static XpResult Raised(Operation&& operation) {
    // Only XdbException is caught; any other exception reaches gtest and fails the test. A call
    // that throws nothing yields kXpOk.
    try {
      operation();
    } catch (const XdbAccessor::XdbException& error) {
      return error.GetCode();
    }
    return kXpOk;
  }

  static ContentPtr Add(XdbAccessor::IXdbAccessor& accessor, XdbAccessor::IAlbumInfo* album, const XpString& path,
                        const XpDateTime& date, int32_t favorite = 0) {
    // The ContentPtr releases the content at scope end; a null result stays null for the callers'
    // ASSERT_NE.
    return ContentPtr(accessor.CreateContent(album, path, date, favorite));
  }

  // k2xdb's listing of "DBFILES", one line each.
  std::vector<std::string> Listing() const {
    // A failing tool run is reported with its stderr, but its output lines are still returned, so
    // the caller's comparison shows what was listed.
    const xdbtest::ToolRun run = Tool({"list", DatabaseFolder()});
    EXPECT_EQ(run.code, K2xdbTool::kDone) << run.err;
    std::vector<std::string> lines;
    std::istringstream text(run.out);
    for (std::string line; std::getline(text, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  // The log files of the temporary folder, with their text.
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    // Every entry in tmp is read, so the result's size is the number of log files the accessor
    // wrote.
    for (const auto& entry : std::filesystem::directory_iterator(Dir("tmp"))) {
      texts.push_back(fstest::ReadBytes(entry.path()));
    }
    return texts;
  }

  // The titles of all albums, in the reader's order.
  static std::vector<std::u16string> Titles(XdbAccessor::IXdbAccessor& accessor) {
    std::vector<std::u16string> titles;
    const std::unique_ptr<XdbAccessor::IAlbumList> albums(accessor.GetAllAlbums());
    EXPECT_NE(albums, nullptr);
    // The null test in the loop condition gives an empty vector after a failed EXPECT, instead of
    // dereferencing null.
    for (int32_t i = 0; albums != nullptr && i < albums->GetCount(); ++i) {
      titles.emplace_back(albums->GetAt(i)->GetTitle().View());
    }
    return titles;
  }

  // The paths of a list, in order.
  static std::vector<XpString> Paths(const XdbAccessor::IContentList* list) {
    std::vector<XpString> paths;
    // A null list yields an empty vector, so a missing list compares equal to an empty one.
    for (int32_t i = 0; list != nullptr && i < list->GetCount(); ++i) {
      paths.push_back(list->GetAt(i)->GetPath());
    }
    return paths;
  }

  static std::vector<int64_t> Guids(const XdbAccessor::IContentList* list) {
    std::vector<int64_t> guids;
    for (int32_t i = 0; list != nullptr && i < list->GetCount(); ++i) {
      guids.push_back(list->GetAt(i)->GetGuid());
    }
    return guids;
  }

  void MakeCardFiles(int32_t count) const {
    for (int32_t file = 1; file <= count; ++file) {
      MakeFile(FileOf(file));
    }
  }
  // Only numbers 1 to 9 give an eight-character DCF name; for example, 3 gives DSC00003.JPG.
  static std::string FileOf(int32_t file) { return "DCIM/100ZXDCF/DSC0000" + std::to_string(file) + ".JPG"; }

  // Rules stay active until Clear, so tests clear them before opening another accessor.
  testsupport::FaultInjection faults_;
};

TEST_F(XdbAccessorEngine, AnExportOfThreePicturesReadsBackInANewAccessor) {
  UseTimeZone("JST-9");
  InitDatabase();
  MakeCardFiles(3);
  {
    AccessorPtr accessor = OpenAccessor();
    ASSERT_NE(accessor, nullptr);
    AlbumPtr album(accessor->CreateAlbum(u"Trip"));
    ASSERT_NE(album, nullptr);
    for (int32_t file = 1; file <= 3; ++file) {
      ASSERT_NE(Add(*accessor, album.get(), CardPath(FileOf(file)), XpDateTime(2009, 3, 15, 9 + file, 0, 0)), nullptr);
    }
    EXPECT_EQ(accessor->Commit(), 0);
  }
  // After the commit no work copy or backup folder is left, only the database folder.
  EXPECT_EQ(Folders(), std::vector<std::string>{kEngineDatabase});

  AccessorPtr accessor = OpenAccessor();
  ASSERT_NE(accessor, nullptr);
  EXPECT_EQ(Titles(*accessor), std::vector<std::u16string>{u"Trip"});
  const std::unique_ptr<XdbAccessor::IContentList> contents(accessor->GetAllContents());
  ASSERT_NE(contents, nullptr);
  ASSERT_EQ(contents->GetCount(), 3);
  for (int32_t file = 1; file <= 3; ++file) {
    SCOPED_TRACE(file);
    const XdbAccessor::IContentInfo* content = contents->GetAt(file - 1);
    EXPECT_EQ(content->GetPath(), CardPath(FileOf(file)));
    EXPECT_EQ(content->GetDate(), XpDateTime(2009, 3, 15, 9 + file, 0, 0));
    EXPECT_EQ(content->GetKind(), 1);
    // Guids are numbered from 1 in the order the contents were added, so file n has guid n.
    EXPECT_EQ(content->GetGuid(), file);
  }
  // After guid 1 come guids 2 and 3; after 3, the highest, the result is an empty list rather than
  // null.
  const std::unique_ptr<XdbAccessor::IContentList> after(accessor->GetContentsAfterGuid(1));
  EXPECT_EQ(Guids(after.get()), (std::vector<int64_t>{2, 3}));
  const std::unique_ptr<XdbAccessor::IContentList> none(accessor->GetContentsAfterGuid(3));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->GetCount(), 0);
  // The accessor is released first, so the tool checks the database as it stands on the card.
  accessor.reset();
  EXPECT_EQ(CheckDatabase(), "ok\n");
}

TEST_F(XdbAccessorEngine, CapacitiesCountOneKindAgainstTheLimit) {
  InitDatabase();
  MakeCardFiles(3);
  AccessorPtr accessor = OpenAccessor();
  ASSERT_NE(accessor, nullptr);
  EXPECT_EQ(accessor->GetRemainingContentCapacity(), kLimit);
  EXPECT_EQ(accessor->GetRemainingAlbumCapacity(), kLimit);
  AlbumPtr album(accessor->CreateAlbum(u"Trip"));
  for (int32_t file = 1; file <= 3; ++file) {
    Add(*accessor, album.get(), CardPath(FileOf(file)), XpDateTime(2009, 3, 15, 10, 0, 0));
  }
  // The counts drop as soon as the items are added, before the commit, and the commit leaves them
  // unchanged: three contents and one album.
  EXPECT_EQ(accessor->GetRemainingContentCapacity(), kLimit - 3);
  EXPECT_EQ(accessor->GetRemainingAlbumCapacity(), kLimit - 1);
  EXPECT_EQ(accessor->Commit(), 0);
  EXPECT_EQ(accessor->GetRemainingContentCapacity(), kLimit - 3);
  EXPECT_EQ(accessor->GetRemainingAlbumCapacity(), kLimit - 1);
}

TEST_F(XdbAccessorEngine, ContentsAreStoredWithTheirMiscAndFavourite) {
  InitDatabase();
  // The movie, TIF and lowercase jpeg files exist; DSC00004 does not, so only its add should write
  // a log.
  MakeFile("DCIM/100ZXDCF/MOV00001.MPG");
  MakeFile("DCIM/100ZXDCF/DSC00002.TIF");
  MakeFile("DCIM/100ZXDCF/DSC00003.jpeg");
  const XpString missing = CardPath("DCIM/100ZXDCF/DSC00004.JPG");
  {
    AccessorPtr accessor = OpenAccessor();
    ASSERT_NE(accessor, nullptr);
    AlbumPtr album(accessor->CreateAlbum(u"Trip"));
    ASSERT_NE(album, nullptr);
    const XpDateTime date(2009, 3, 15, 10, 0, 0);
    const ContentPtr movie = Add(*accessor, album.get(), CardPath("DCIM/100ZXDCF/MOV00001.MPG"), date);
    ASSERT_NE(movie, nullptr);
    // An MPG file is stored as kind 2.
    EXPECT_EQ(movie->GetKind(), 2);
    EXPECT_NE(Add(*accessor, album.get(), CardPath("DCIM/100ZXDCF/DSC00002.TIF"), date), nullptr);
    EXPECT_NE(Add(*accessor, album.get(), CardPath("DCIM/100ZXDCF/DSC00003.jpeg"), date, 3), nullptr);
    // Adding files that exist writes no log.
    EXPECT_TRUE(LogTexts().empty());
    // The missing file is still added and recorded; the only trace is the log line checked below.
    EXPECT_NE(Add(*accessor, album.get(), missing, date), nullptr);
    EXPECT_EQ(accessor->Commit(), 0);
  }
  const std::vector<std::string> logs = LogTexts();
  ASSERT_EQ(logs.size(), 1u);
  // Only the tail of the log is compared, because the test does not fix the text before it.
  const std::string tail = "][CreateContent] IsPathAvailable (" + fstest::ToUtf8(missing) + ")\n";
  ASSERT_GE(logs[0].size(), tail.size());
  EXPECT_EQ(logs[0].substr(logs[0].size() - tail.size()), tail);

  // The album (ID 1) dated by its last content, then the contents in ID
  // order with guids from 1.
  const std::string date = " date=2009-03-15 10:00:00";
  // The album takes ID 1, so the contents take IDs 2 to 5. `dcf` comes from the folder and file
  // numbers of the path; for example, 100ZXDCF/DSC00003 gives 100-0003. The favourite value 3
  // passed for the jpeg is listed as favorite=6.
  EXPECT_EQ(Listing(), (std::vector<std::string>{
                           "album 1" + date + " preference=3 title=\"Trip\"",
                           "content 2 album=1 guid=1 dcf=100-0001" + date + " misc=2 share=0 favorite=0",
                           "content 3 album=1 guid=2 dcf=100-0002" + date + " misc=0 share=0 favorite=0",
                           "content 4 album=1 guid=3 dcf=100-0003" + date + " misc=1 share=0 favorite=6",
                           "content 5 album=1 guid=4 dcf=100-0004" + date + " misc=1 share=0 favorite=0",
                       }));
  EXPECT_EQ(CheckDatabase(), "ok\n");
}

TEST_F(XdbAccessorEngine, ANewAlbumEndsWithTheDateOfItsLastContent) {
  InitDatabase();
  MakeCardFiles(3);
  {
    AccessorPtr accessor = OpenAccessor();
    ASSERT_NE(accessor, nullptr);
    AlbumPtr album(accessor->CreateAlbum(u"Trip"));
    // The last content added is at 11:00, so the album ends dated 11:00.
    const int32_t hours[] = {10, 9, 11};
    for (int32_t i = 0; i < 3; ++i) {
      Add(*accessor, album.get(), CardPath(FileOf(i + 1)), XpDateTime(2009, 3, 15, hours[i], 0, 0));
    }
    EXPECT_EQ(accessor->Commit(), 0);
  }
  AccessorPtr accessor = OpenAccessor();
  ASSERT_NE(accessor, nullptr);
  const std::unique_ptr<XdbAccessor::IAlbumList> albums(accessor->GetAllAlbums());
  ASSERT_NE(albums, nullptr);
  ASSERT_EQ(albums->GetCount(), 1);
  EXPECT_EQ(albums->GetAt(0)->GetDate(), XpDateTime(2009, 3, 15, 11, 0, 0));
}

// The album's record is written once per batch; what the accessor reads
// between the contents already has each content's date.
TEST_F(XdbAccessorEngine, ANewAlbumReadsBackTheDateOfEachContentBeforeTheCommit) {
  InitDatabase();
  MakeCardFiles(3);
  AccessorPtr accessor = OpenAccessor();
  ASSERT_NE(accessor, nullptr);
  AlbumPtr album(accessor->CreateAlbum(u"Trip"));
  const int32_t hours[] = {10, 9, 11};
  // After each add the album reads that content's hour. After the second add it reads 9:00, not
  // the earlier 10:00, so the date follows the last content added, not the latest one.
  for (int32_t i = 0; i < 3; ++i) {
    Add(*accessor, album.get(), CardPath(FileOf(i + 1)), XpDateTime(2009, 3, 15, hours[i], 0, 0));
    const std::unique_ptr<XdbAccessor::IAlbumList> albums(accessor->GetAllAlbums());
    ASSERT_NE(albums, nullptr);
    ASSERT_EQ(albums->GetCount(), 1);
    EXPECT_EQ(albums->GetAt(0)->GetDate(), XpDateTime(2009, 3, 15, hours[i], 0, 0)) << i;
  }
  EXPECT_EQ(accessor->Commit(), 0);
  const std::unique_ptr<XdbAccessor::IAlbumList> albums(accessor->GetAllAlbums());
  ASSERT_NE(albums, nullptr);
  ASSERT_EQ(albums->GetCount(), 1);
  EXPECT_EQ(albums->GetAt(0)->GetDate(), XpDateTime(2009, 3, 15, 11, 0, 0));
  EXPECT_EQ(CheckDatabase(), "ok\n");
}

TEST_F(XdbAccessorEngine, DeletingContentsDropsAnEmptiedAlbumAndItsIndex) {
  InitDatabase();
  MakeCardFiles(3);
  {
    AccessorPtr accessor = OpenAccessor();
    ASSERT_NE(accessor, nullptr);
    AlbumPtr kept(accessor->CreateAlbum(u"Kept"));
    AlbumPtr emptied(accessor->CreateAlbum(u"Emptied"));
    Add(*accessor, kept.get(), CardPath(FileOf(1)), XpDateTime(2009, 3, 15, 10, 0, 0));
    Add(*accessor, kept.get(), CardPath(FileOf(2)), XpDateTime(2009, 3, 15, 11, 0, 0));
    Add(*accessor, emptied.get(), CardPath(FileOf(3)), XpDateTime(2009, 3, 15, 12, 0, 0));
    ASSERT_EQ(accessor->Commit(), 0);
  }
  AccessorPtr accessor = OpenAccessor();
  ASSERT_NE(accessor, nullptr);
  {
    const std::unique_ptr<XdbAccessor::IContentList> contents(accessor->GetAllContents());
    ASSERT_NE(contents, nullptr);
    ASSERT_EQ(contents->GetCount(), 3);
    // Contents come grouped by album, so index 0 is file 1 in Kept and index 2 is file 3,
    // Emptied's only content. OAI.IND stays in the work copy until that last content goes.
    accessor->DeleteContent(contents->GetAt(0));
    EXPECT_TRUE(Exists(std::string(kEngineWorkCopy) + "/OAI.IND"));
    accessor->DeleteContent(contents->GetAt(2));
    EXPECT_FALSE(Exists(std::string(kEngineWorkCopy) + "/OAI.IND"));
  }
  // After the commit, only Kept and its remaining file 2 read back, both from the whole list and
  // from the album's own list.
  ASSERT_EQ(accessor->Commit(), 0);
  EXPECT_EQ(Titles(*accessor), std::vector<std::u16string>{u"Kept"});
  const std::unique_ptr<XdbAccessor::IContentList> left(accessor->GetAllContents());
  EXPECT_EQ(Paths(left.get()), std::vector<XpString>{CardPath(FileOf(2))});
  const std::unique_ptr<XdbAccessor::IAlbumList> albums(accessor->GetAllAlbums());
  ASSERT_NE(albums, nullptr);
  ASSERT_EQ(albums->GetCount(), 1);
  const std::unique_ptr<XdbAccessor::IContentList> ofKept(albums->GetAt(0)->GetContents());
  EXPECT_EQ(Paths(ofKept.get()), std::vector<XpString>{CardPath(FileOf(2))});
  accessor.reset();
  EXPECT_EQ(CheckDatabase(), "ok\n");
}

// The import removes an album's contents a few per commit: the album stays
// while a content is left, added ones included, and goes with the last.
TEST_F(XdbAccessorEngine, AnAlbumEmptiedOverSeveralCommitsGoesWithItsLastContent) {
  InitDatabase();
  MakeCardFiles(4);
  AccessorPtr accessor = OpenAccessor();
  ASSERT_NE(accessor, nullptr);
  {
    AlbumPtr album(accessor->CreateAlbum(u"Trip"));
    for (int32_t i = 1; i <= 3; ++i) {
      Add(*accessor, album.get(), CardPath(FileOf(i)), XpDateTime(2009, 3, 15, 10, i, 0));
    }
    ASSERT_EQ(accessor->Commit(), 0);
  }
  // An ASSERT inside this lambda returns only from the lambda, so the test goes on after a failed
  // check.
  const auto deleteFirst = [&] {
    const std::unique_ptr<XdbAccessor::IContentList> contents(accessor->GetAllContents());
    ASSERT_NE(contents, nullptr);
    ASSERT_GT(contents->GetCount(), 0);
    accessor->DeleteContent(contents->GetAt(0));
  };
  // The steps run as follows. Three contents are committed, and one is deleted and committed,
  // leaving 2. One more is deleted without a commit, leaving 1. File 4 is added through the listed
  // album and committed, leaving 2. One is deleted and committed, and the album stays. The last is
  // deleted and committed, and the album goes.
  deleteFirst();
  ASSERT_EQ(accessor->Commit(), 0);
  deleteFirst();
  {
    // One more after the album was counted.
    const std::unique_ptr<XdbAccessor::IAlbumList> albums(accessor->GetAllAlbums());
    ASSERT_NE(albums, nullptr);
    ASSERT_EQ(albums->GetCount(), 1);
    Add(*accessor, albums->GetAt(0), CardPath(FileOf(4)), XpDateTime(2009, 3, 15, 11, 0, 0));
  }
  ASSERT_EQ(accessor->Commit(), 0);
  deleteFirst();
  ASSERT_EQ(accessor->Commit(), 0);
  EXPECT_EQ(Titles(*accessor), std::vector<std::u16string>{u"Trip"});
  deleteFirst();
  ASSERT_EQ(accessor->Commit(), 0);
  EXPECT_EQ(Titles(*accessor), std::vector<std::u16string>{});
  accessor.reset();
  EXPECT_EQ(CheckDatabase(), "ok\n");
}

TEST_F(XdbAccessorEngine, DeletingAContentOfAnotherKindRaisesAndChangesNothing) {
  InitDatabase();
  AccessorPtr accessor = OpenAccessor();
  ASSERT_NE(accessor, nullptr);
  ForeignContent foreign;
  // A foreign object and null both raise kXpErrGeneric. The commit after them still returns 0 and
  // leaves only the database folder, so the refused deletes made no work copy.
  EXPECT_EQ(Raised([&] { accessor->DeleteContent(&foreign); }), kXpErrGeneric);
  EXPECT_EQ(Raised([&] { accessor->DeleteContent(nullptr); }), kXpErrGeneric);
  EXPECT_EQ(accessor->Commit(), 0);
  accessor.reset();
  EXPECT_EQ(Folders(), std::vector<std::string>{kEngineDatabase});
  EXPECT_EQ(CheckDatabase(), "ok\n");
}

TEST_F(XdbAccessorEngine, TheWorkCopyIsMadeByTheFirstEditOnly) {
  InitDatabase();
  int32_t files = 0;
  // The observer counts each work-copy file step. The first CreateAlbum must report at least one,
  // and the second must add none.
  XdbAccessor::XdbSetStepObserver([&files](const char* step) {
    files += std::string(step) == XdbAccessor::kXdbStepWorkCopyFile ? 1 : 0;
  });
  AccessorPtr accessor = OpenAccessor();
  ASSERT_NE(accessor, nullptr);
  AlbumPtr first(accessor->CreateAlbum(u"First"));
  ASSERT_NE(first, nullptr);
  const int32_t copied = files;
  EXPECT_GT(copied, 0);
  AlbumPtr second(accessor->CreateAlbum(u"Second"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(files, copied);
  EXPECT_EQ(accessor->Commit(), 0);
  // Both albums read back in the order they were created.
  EXPECT_EQ(Titles(*accessor), (std::vector<std::u16string>{u"First", u"Second"}));
}

// The accessor is released without a Commit; releasing it alone places the edits, so a new
// accessor reads the album and its content.
TEST_F(XdbAccessorEngine, ReleasingWithoutCommitPlacesTheEditsOnTheCard) {
  InitDatabase();
  MakeCardFiles(1);
  {
    AccessorPtr accessor = OpenAccessor();
    ASSERT_NE(accessor, nullptr);
    AlbumPtr album(accessor->CreateAlbum(u"Trip"));
    Add(*accessor, album.get(), CardPath(FileOf(1)), XpDateTime(2009, 3, 15, 10, 0, 0));
  }
  EXPECT_EQ(Folders(), std::vector<std::string>{kEngineDatabase});
  AccessorPtr accessor = OpenAccessor();
  ASSERT_NE(accessor, nullptr);
  EXPECT_EQ(Titles(*accessor), std::vector<std::u16string>{u"Trip"});
  const std::unique_ptr<XdbAccessor::IContentList> contents(accessor->GetAllContents());
  EXPECT_EQ(Paths(contents.get()), std::vector<XpString>{CardPath(FileOf(1))});
}

TEST_F(XdbAccessorEngine, AWorkCopyThatCouldNotMoveIsRemovedAndNeverPlacedLater) {
  struct Case {
    const char* name;
    // 0: the folders are exchanged in one step; else the errno that
    // refuses that, so two renames swap them.
    int refusal;
    const char* step;
  };
  const Case cases[] = {
      {"exchange", 0, XdbAccessor::kXdbStepSwapExchange},
      {"renames", EINVAL, XdbAccessor::kXdbStepSwapWorkCopyToDatabase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with none of the three folders and an empty sleeps_, so the expected ten
    // sleeps are this case's own.
    for (const char* folder : {kEngineDatabase, kEngineWorkCopy, kEngineBackup}) {
      std::filesystem::remove_all(Card() / folder);
    }
    sleeps_.clear();
    InitDatabase();
    MakeCardFiles(1);
    {
      AccessorPtr accessor = OpenAccessor();
      ASSERT_NE(accessor, nullptr);
      AlbumPtr album(accessor->CreateAlbum(u"Trip"));
      Add(*accessor, album.get(), CardPath(FileOf(1)), XpDateTime(2009, 3, 15, 10, 0, 0));
      // The optional makes RefuseExchange exist only in the renames case and end with this scope.
      std::optional<xdbtest::RefuseExchange> refuse;
      if (c.refusal != 0) {
        refuse.emplace(c.refusal);
      }
      // The store renames files inside the work copy while it flushes; the
      // fault starts with the folder's own move.
      bool armed = false;
      // `armed` makes the rule get added once, at the first report of the chosen step, so the
      // renames inside the work copy earlier in the flush succeed.
      XdbAccessor::XdbSetStepObserver([this, &armed, &c](const char* step) {
        if (!armed && std::string(step) == c.step) {
          // Ten EACCES failures on renames of the work-copy folder make Commit wait ten times,
          // 1000 each in sleeps_, before giving kXpErrAccessDenied.
          faults_.Add(Fault(SysCall::kRename, (Card() / kEngineWorkCopy).string()).Errno(EACCES).Times(10));
          armed = true;
        }
      });
      EXPECT_EQ(accessor->Commit(), static_cast<int32_t>(kXpErrAccessDenied));
      // The observer is reset before the checks, because it captures `armed` and `c`, which end
      // with this scope and loop pass.
      XdbAccessor::XdbSetStepObserver({});
      // The work copy that could not move is already removed, leaving the database folder.
      EXPECT_EQ(Folders(), std::vector<std::string>{kEngineDatabase});
      EXPECT_EQ(sleeps_, std::vector<uint32_t>(10, 1000));
      faults_.Clear();
      // The database is open on "DBFILES" again, as it was.
      EXPECT_TRUE(Titles(*accessor).empty());
    }
    // The edit is lost for good: releasing the accessor does not place it, and the database stays
    // without albums or contents.
    EXPECT_EQ(Folders(), std::vector<std::string>{kEngineDatabase});
    EXPECT_EQ(CheckDatabase(), "ok\n");
    AccessorPtr accessor = OpenAccessor();
    ASSERT_NE(accessor, nullptr);
    EXPECT_TRUE(Titles(*accessor).empty());
    const std::unique_ptr<XdbAccessor::IContentList> contents(accessor->GetAllContents());
    EXPECT_TRUE(Paths(contents.get()).empty());
  }
}

TEST_F(XdbAccessorEngine, AWorkCopyThatRanOutOfSpaceIsRemovedAndTheEditRetried) {
  InitDatabase();
  AccessorPtr accessor = OpenAccessor();
  ASSERT_NE(accessor, nullptr);
  // Write opens of the work copy fail with ENOSPC from the second matching call on, so the copy
  // starts and then fails partway.
  faults_.Add(Fault(SysCall::kOpen, (Card() / kEngineWorkCopy).string()).ForWriting().FromCall(2).Errno(ENOSPC));
  // The album pointer lives inside the lambda, so nothing of the failed edit is kept by the test.
  EXPECT_EQ(Raised([&] { AlbumPtr album(accessor->CreateAlbum(u"Trip")); }), kXpErrDiskFull);
  faults_.Clear();
  // The partial work copy is removed, and the album capacity and the album list are as before the
  // attempt.
  EXPECT_EQ(Folders(), std::vector<std::string>{kEngineDatabase});
  EXPECT_EQ(accessor->GetRemainingAlbumCapacity(), kLimit);
  const std::unique_ptr<XdbAccessor::IAlbumList> before(accessor->GetAllAlbums());
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->GetCount(), 0);

  // With the faults cleared, the same accessor succeeds on retry, so the failure did not leave it
  // unusable.
  AlbumPtr album(accessor->CreateAlbum(u"Trip"));
  ASSERT_NE(album, nullptr);
  EXPECT_EQ(accessor->Commit(), 0);
  EXPECT_EQ(Titles(*accessor), std::vector<std::u16string>{u"Trip"});
  accessor.reset();
  EXPECT_EQ(CheckDatabase(), "ok\n");
}

TEST_F(XdbAccessorEngine, ALeftoverWorkCopyTheFactoryCouldNotRemoveIsReplacedByTheFirstEdit) {
  InitDatabase();
  // A stale work copy with an album of its own.
  const std::filesystem::path stale = Card() / kEngineWorkCopy;
  // The stale copy starts as a copy of the database, and the tool then adds an album named Stale
  // to it.
  std::filesystem::copy(Card() / kEngineDatabase, stale, std::filesystem::copy_options::recursive);
  ASSERT_EQ(Tool({"add-album", stale.string(), "Stale"}).code, K2xdbTool::kDone);
  // One unlink of the stale XDB.DAT fails with EBUSY, so the factory's attempt to remove the copy
  // is seen once and the file stays.
  const int rule = faults_.Add(Fault(SysCall::kUnlink, (stale / "XDB.DAT").string()).Errno(EBUSY).Times(1));
  AccessorPtr accessor = OpenAccessor();
  ASSERT_NE(accessor, nullptr);
  EXPECT_EQ(faults_.Hits(rule), 1);
  EXPECT_TRUE(Exists(std::string(kEngineWorkCopy) + "/XDB.DAT"));
  faults_.Clear();

  // The first edit replaces the stale copy, so Trip reads back and Stale does not.
  AlbumPtr album(accessor->CreateAlbum(u"Trip"));
  ASSERT_NE(album, nullptr);
  EXPECT_EQ(accessor->Commit(), 0);
  EXPECT_EQ(Titles(*accessor), std::vector<std::u16string>{u"Trip"});
  accessor.reset();
  EXPECT_EQ(Folders(), std::vector<std::string>{kEngineDatabase});
  EXPECT_EQ(CheckDatabase(), "ok\n");
}

TEST_F(XdbAccessorEngine, AllContentsComeGroupedByAlbumInAlbumOrder) {
  InitDatabase();
  MakeCardFiles(3);
  AccessorPtr accessor = OpenAccessor();
  ASSERT_NE(accessor, nullptr);
  AlbumPtr first(accessor->CreateAlbum(u"First"));
  AlbumPtr second(accessor->CreateAlbum(u"Second"));
  // Contents are added in the order second, first, second. The list groups them in album creation
  // order: file 2, then files 1 and 3.
  Add(*accessor, second.get(), CardPath(FileOf(1)), XpDateTime(2009, 3, 15, 10, 0, 0));
  Add(*accessor, first.get(), CardPath(FileOf(2)), XpDateTime(2009, 3, 15, 10, 0, 0));
  Add(*accessor, second.get(), CardPath(FileOf(3)), XpDateTime(2009, 3, 15, 10, 0, 0));
  ASSERT_EQ(accessor->Commit(), 0);
  const std::unique_ptr<XdbAccessor::IContentList> contents(accessor->GetAllContents());
  EXPECT_EQ(Paths(contents.get()),
            (std::vector<XpString>{CardPath(FileOf(2)), CardPath(FileOf(1)), CardPath(FileOf(3))}));
}

TEST_F(XdbAccessorEngine, ShareFlagsSelectTheContentsOfTheirGroups) {
  InitDatabase();
  MakeCardFiles(3);
  AccessorPtr accessor = OpenAccessor();
  ASSERT_NE(accessor, nullptr);
  AlbumPtr album(accessor->CreateAlbum(u"Trip"));
  // Flag bits 0x1, 0x2 and 0x4 are the share groups 2, 4 and 8.
  const int32_t groups[] = {8, 4, 2};
  for (int32_t file = 1; file <= 3; ++file) {
    const ContentPtr content = Add(*accessor, album.get(), CardPath(FileOf(file)), XpDateTime(2009, 3, 15, 10, 0, 0));
    ASSERT_NE(content, nullptr);
    // The group call takes the content's record ID, and 0 means success.
    ASSERT_EQ(XdbAddPhotoToGroup("sf", static_cast<int32_t>(content->GetId()), groups[file - 1]), 0);
  }
  ASSERT_EQ(accessor->Commit(), 0);
  // Mask 0x5 holds bits 0x1 and 0x4, that is groups 2 and 8, which are files 3 and 1. File 2, in
  // group 4 (bit 0x2), is left out.
  const std::unique_ptr<XdbAccessor::IContentList> shared(accessor->GetContentsByShareFlags(0x5));
  ASSERT_NE(shared, nullptr);
  std::vector<XpString> paths = Paths(shared.get());
  // The test does not fix the list's order, so paths and flags are sorted before comparing.
  std::sort(paths.begin(), paths.end(), [](const XpString& a, const XpString& b) { return a.View() < b.View(); });
  EXPECT_EQ(paths, (std::vector<XpString>{CardPath(FileOf(1)), CardPath(FileOf(3))}));
  std::vector<int32_t> flags;
  for (int32_t i = 0; i < shared->GetCount(); ++i) {
    flags.push_back(shared->GetAt(i)->GetShareFlags());
  }
  std::sort(flags.begin(), flags.end());
  EXPECT_EQ(flags, (std::vector<int32_t>{1, 4}));
}

TEST_F(XdbAccessorEngine, TheReaderAnswersAnEmptyDatabase) {
  InitDatabase();
  AccessorPtr accessor = OpenAccessor();
  ASSERT_NE(accessor, nullptr);
  // A zero mask gives no list at all, unlike the queries below.
  EXPECT_EQ(accessor->GetContentsByShareFlags(0), nullptr);
  // Each of these answers an empty list rather than none.
  struct Query {
    const char* name;
    // A plain function pointer is enough, since each captureless lambda converts to it.
    XdbAccessor::IContentList* (*run)(XdbAccessor::IXdbAccessor&);
  };
  const Query queries[] = {
      {"unknown share bits",
       [](XdbAccessor::IXdbAccessor& a) { return a.GetContentsByShareFlags(0x40); }},
      {"known share bits",
       [](XdbAccessor::IXdbAccessor& a) { return a.GetContentsByShareFlags(0x5); }},
      {"all contents", [](XdbAccessor::IXdbAccessor& a) { return a.GetAllContents(); }},
      {"after guid 0", [](XdbAccessor::IXdbAccessor& a) { return a.GetContentsAfterGuid(0); }},
  };
  for (const Query& query : queries) {
    SCOPED_TRACE(query.name);
    const std::unique_ptr<XdbAccessor::IContentList> list(query.run(*accessor));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 0);
  }
  const std::unique_ptr<XdbAccessor::IAlbumList> albums(accessor->GetAllAlbums());
  ASSERT_NE(albums, nullptr);
  EXPECT_EQ(albums->GetCount(), 0);
  // A commit without an edit reopens the database, which still answers.
  EXPECT_EQ(accessor->Commit(), 0);
  EXPECT_EQ(Folders(), std::vector<std::string>{kEngineDatabase});
  EXPECT_TRUE(Titles(*accessor).empty());
}

// The highest content number within bounds comes from one question to the
// database and is the one the records' numbers, read one by one, give.
TEST_F(XdbAccessorEngine, TheHighestContentNumberIsTheOneTheRecordsGive) {
  InitDatabase();
  ASSERT_EQ(Tool({"add-album", DatabaseFolder(), "A"}).code, K2xdbTool::kDone);
  // (1000, 1) and (130, 10000) lie outside the folder or file bounds of every case, so neither is
  // ever the answer.
  const std::vector<std::pair<int32_t, int32_t>> numbers = {{100, 5},  {101, 9999},  {101, 3}, {999, 20},
                                                            {1000, 1}, {130, 10000}, {99, 50}};
  for (const auto& [folder, file] : numbers) {
    const xdbtest::ToolRun run = Tool({"add-content", DatabaseFolder(), "1", std::to_string(folder),
                                       std::to_string(file), "2009-03-15 12:00:00"});
    ASSERT_EQ(run.code, K2xdbTool::kDone) << run.err;
  }
  AccessorPtr accessor = OpenAccessor();
  ASSERT_NE(accessor, nullptr);
  struct Case {
    XdbAccessor::XdbContentNumberBounds bounds;
    int32_t folder;
    int32_t file;
  };
  const Case cases[] = {
      {{100, 999, 1, 9999}, 999, 20}, {{100, 998, 1, 9999}, 101, 9999}, {{100, 998, 1, 9998}, 101, 3},
      {{100, 100, 1, 9999}, 100, 5},  {{200, 998, 1, 9999}, 0, 0},      {{0, 99, 1, 9999}, 99, 50},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE("folders " + std::to_string(test.bounds.lowFolder) + "-" + std::to_string(test.bounds.highFolder) +
                 ", files " + std::to_string(test.bounds.lowFile) + "-" + std::to_string(test.bounds.highFile));
    const XdbAccessor::XdbContentNumber asked = accessor->GetHighestContentNumber(test.bounds);
    // The qualified call skips the override and runs the base class's version, which reads the
    // records one by one; both must agree.
    const XdbAccessor::XdbContentNumber read = accessor->IXdbAccessor::GetHighestContentNumber(test.bounds);
    EXPECT_EQ(std::pair(asked.folder, asked.file), std::pair(test.folder, test.file));
    EXPECT_EQ(std::pair(read.folder, read.file), std::pair(test.folder, test.file));
  }
}

TEST_F(XdbAccessorEngine, WithoutADatabaseFolderTheFactoryRefusesAndMakesNothing) {
  XdbAccessor::IXdbAccessor* accessor = nullptr;
  // Without InitDatabase there is no database folder, so the factory fails with kXpErrGeneric,
  // leaves the out pointer null and creates no folder.
  EXPECT_EQ(XdbAccessor::CreateDeviceXdbAccessor(&accessor, CardRoot()), kXpErrGeneric);
  EXPECT_EQ(accessor, nullptr);
  EXPECT_TRUE(Folders().empty());
}

}  // namespace
