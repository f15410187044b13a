/*
 * Checks XdbRecordMapper, which converts between database records and content or album objects. It
 * reads folder and file numbers from card paths, moves dates between UTC and the local fields of a
 * record, and finds a content's file on the card among DCIM folders of the record's folder number.
 * The search tests build a card tree under the test's folder and set it as the mapper's root. They
 * then compare the found path, the result code and the two failure records (refusal and unread)
 * with what that tree should give. Other tests inject errors into system calls or count those
 * calls, to show that an unreadable folder is never reported as a missing file and that listing
 * does not grow with folders times contents.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camerastore/tests/xdb/XdbObjectsFixture.h"
#include "camerastore/xdb/AlbumInfo.h"
#include "camerastore/xdb/ContentInfo.h"
#include "camerastore/xdb/XdbRecordMapper.h"
#include "platform/testsupport/XpSysCallCounter.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/testsupport/FaultInjection.h"

namespace {

using XdbRecordMapper = xdbtest::ObjectsTest;
using Mapper = XdbAccessor::XdbRecordMapper;
using xdbtest::Text;

// Written into every int32_t word of a record, so a test can see which words a call wrote.
constexpr int32_t kSentinel = 0x5A5A5A5A;

// ContentInfo objects are given up with Release(), not delete, so the unique_ptr uses this
// deleter.
struct ContentDeleter {
  void operator()(XdbAccessor::ContentInfo* content) const { content->Release(); }
};
using ContentPtr = std::unique_ptr<XdbAccessor::ContentInfo, ContentDeleter>;

// Walks the record as consecutive int32_t words starting at seconds and sets each to kSentinel.
XdbContentRecord SentinelRecord() {
  XdbContentRecord record;
  int32_t* words = &record.seconds;
  for (size_t i = 0; i < sizeof record / sizeof(int32_t); ++i) {
    words[i] = kSentinel;
  }
  return record;
}

// A zeroed record with day 1, year field 109 and the given numbers. Month, misc, albumID and guid
// stay 0.
XdbContentRecord RecordOf(int32_t folder, int32_t file) {
  XdbContentRecord record{};
  record.yearsSince1900 = 109;
  record.dayOfMonth = 1;
  record.folderID = folder;
  record.fileID = file;
  return record;
}

TEST_F(XdbRecordMapper, ReadsFolderAndFileNumbersFromPaths) {
  struct Case {
    const char16_t* path;
    uint16_t folder;
    uint16_t file;
  };
  // The cases show the rules. A trailing '/' is ignored, and a name with no folder part gives
  // folder 0. 1X0ABCDE gives folder 1 because only its leading digits count. ABCDX001 and
  // DSC.00008 both give file 0.
  const Case cases[] = {
      {u"/m/DCIM/100ZXDCF/DSC00001.JPG", 100, 1},
      {u"/m/DCIM/007ZXDCF/MOV09999.MPG", 7, 9999},
      {u"/m/DCIM/999_KAVO/ABCD0042", 999, 42},
      {u"/m/DCIM/1X0ABCDE/ABCDX001.JPG", 1, 0},
      {u"/m/DCIM/ABCDEFGH/DSC0.JPG", 0, 0},
      {u"12/DSC00003.JPG", 12, 3},
      {u"DSC00005.JPG", 0, 5},
      {u"/m/DCIM/101ZXDCF/DSC00006.JPG/", 101, 6},
      {u"/m/DC.IM/102ZXDCF/DSC00007", 102, 7},
      {u"/m/DCIM/103ZXDCF/DSC.00008", 103, 0},
      {u"/", 0, 0},
      {u"", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Mapper::GetFolderNumber(c.path), c.folder) << testing::PrintToString(XpString(c.path));
    EXPECT_EQ(Mapper::GetFileNumber(c.path), c.file) << testing::PrintToString(XpString(c.path));
  }
}

TEST_F(XdbRecordMapper, SetRootEndsTheRootWithOneSeparator) {
  struct Case {
    const char16_t* path;
    const char16_t* root;
  };
  const Case cases[] = {
      {u"/media/u/CAM", u"/media/u/CAM/"}, {u"/media/u/CAM/", u"/media/u/CAM/"},
      {u"/media/u/CAM//", u"/media/u/CAM/"}, {u"/", u"/"},
      {u"", u""},
  };
  // Trailing separators of any number collapse to one, while "/" and "" stay as they are.
  for (const Case& c : cases) {
    Mapper mapper;
    mapper.SetRoot(c.path);
    EXPECT_EQ(Text(mapper.GetRoot()), c.root);
  }
  // A mapper that was never given a root has an empty one.
  EXPECT_TRUE(Mapper().GetRoot().IsEmpty());
}

TEST_F(XdbRecordMapper, DatesGoToRecordsAsLocalPartsAndComeBackAsUtc) {
  // JST-9 is nine hours ahead of UTC, so 20:00 UTC becomes 05:00 local on the next day. That gives
  // dayOfMonth 15, and month 2 because months count from 0.
  UseTimeZone("JST-9");
  const XpDateTime utc(2009, 3, 14, 20, 0, 0);
  XdbContentRecord record = SentinelRecord();
  Mapper::DateToRecord(utc, &record);
  EXPECT_EQ(record.seconds, 0);
  EXPECT_EQ(record.minutes, 0);
  EXPECT_EQ(record.hours, 5);
  EXPECT_EQ(record.dayOfMonth, 15);
  EXPECT_EQ(record.month, 2);
  EXPECT_EQ(record.yearsSince1900, 109);
  // Words 6 and up still hold kSentinel, so DateToRecord writes only the six words from seconds to
  // yearsSince1900.
  const int32_t* words = &record.seconds;
  for (size_t i = 6; i < sizeof record / sizeof(int32_t); ++i) {
    EXPECT_EQ(words[i], kSentinel) << "word " << i;
  }

  // Making a content reads the local fields back to UTC, so the date comes back as the original
  // 20:00 UTC.
  const ContentPtr content(Mapper().MakeContentInfo(record, 4));
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->GetDate(), utc);

  XdbAlbumRecord album{};
  // 16:30:05 UTC plus nine hours crosses into the next year: year field 110, month 0, day 1,
  // 01:30:05.
  Mapper::DateToRecord(XpDateTime(2009, 12, 31, 16, 30, 5), &album);
  EXPECT_EQ(album.yearsSince1900, 110);
  EXPECT_EQ(album.month, 0);
  EXPECT_EQ(album.dayOfMonth, 1);
  EXPECT_EQ(album.hours, 1);
  EXPECT_EQ(album.minutes, 30);
  EXPECT_EQ(album.seconds, 5);
  // The album info turns the local fields back to the UTC date and keeps the id and root passed
  // in.
  std::unique_ptr<XdbAccessor::AlbumInfo> info(Mapper::MakeAlbumInfo(album, 3, u"/m/"));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetDate(), XpDateTime(2009, 12, 31, 16, 30, 5));
  EXPECT_EQ(info->GetId(), 3);
  EXPECT_EQ(Text(info->GetRoot()), u"/m/");
}

TEST_F(XdbRecordMapper, RecordDateToUtcSubtractsTheOffsetAtTheLocalValue) {
  // Central Europe: summer time from 2009-03-29 01:00 UTC.
  UseTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    XpDateTime local;
    XpDateTime utc;
  };
  const Case cases[] = {
      {XpDateTime(2009, 1, 10, 12, 0, 0), XpDateTime(2009, 1, 10, 11, 0, 0)},
      {XpDateTime(2009, 7, 10, 12, 0, 0), XpDateTime(2009, 7, 10, 10, 0, 0)},
      // 01:30 local is still winter time (00:30 UTC), but the offset at
      // 01:30 read as UTC is already summer's.
      {XpDateTime(2009, 3, 29, 1, 30, 0), XpDateTime(2009, 3, 28, 23, 30, 0)},
  };
  // Each local time is read as if it were UTC, and the zone's offset at that instant is
  // subtracted. 12:00 in winter less one hour is 11:00, and in summer less two hours is 10:00.
  for (const Case& c : cases) {
    XpDateTime date = c.local;
    Mapper::RecordDateToUtc(date);
    EXPECT_EQ(date, c.utc);
  }
}

TEST_F(XdbRecordMapper, ContentValuesAreHalvedAndWidenedWithTheirSign) {
  struct Case {
    int32_t shareFlag;
    int32_t favoriteFlag;
    int32_t guid;
    int32_t albumId;
    int32_t shareFlags;
    int32_t favorite;
  };
  // The flags are halved rounding down: 12 gives 6, 1 gives 0, and -3 gives -2. guid and albumID
  // widen to int64_t with their sign, so INT32_MIN and -7 stay negative.
  const Case cases[] = {
      {12, 6, -5, 2, 6, 3},
      {-3, 1, INT32_MIN, -1, -2, 0},
      {INT32_MAX, 7, INT32_MAX, -7, INT32_MAX / 2, 3},
  };
  for (const Case& c : cases) {
    XdbContentRecord record = RecordOf(100, 1);
    record.shareFlag = c.shareFlag;
    record.favoriteFlag = c.favoriteFlag;
    record.guid = c.guid;
    record.albumID = c.albumId;
    const ContentPtr content(Mapper().MakeContentInfo(record, -1));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->GetShareFlags(), c.shareFlags);
    EXPECT_EQ(content->GetFavoriteFlags(), c.favorite);
    EXPECT_EQ(content->GetGuid(), static_cast<int64_t>(c.guid));
    EXPECT_EQ(content->GetAlbumId(), static_cast<int64_t>(c.albumId));
    // The id passed to MakeContentInfo, here -1, is kept as it is.
    EXPECT_EQ(content->GetId(), int64_t{-1});
  }
}

TEST_F(XdbRecordMapper, MakeContentRecordTakesTheNumbersOfThePath) {
  // Folder 123 and file 4567 are read from the path the same way GetFolderNumber and GetFileNumber
  // read them. albumID and guid are left 0.
  const XdbContentRecord record =
      Mapper::MakeContentRecord(XpDateTime(2010, 5, 6, 7, 8, 9), u"/m/DCIM/123ZXDCF/DSC04567.JPG");
  EXPECT_EQ(record.folderID, 123);
  EXPECT_EQ(record.fileID, 4567);
  EXPECT_EQ(record.yearsSince1900, 110);
  EXPECT_EQ(record.month, 4);
  EXPECT_EQ(record.dayOfMonth, 6);
  EXPECT_EQ(record.hours, 7);
  EXPECT_EQ(record.minutes, 8);
  EXPECT_EQ(record.seconds, 9);
  EXPECT_EQ(record.albumID, 0);
  EXPECT_EQ(record.guid, 0);
}

TEST_F(XdbRecordMapper, MakeAlbumRecordCarriesTheTitleAndTheLocalDate) {
  // 20:00 UTC gives 05:00 local on the next day, while weekday, daylightFlag and preference all
  // come out 0.
  UseTimeZone("JST-9");
  XdbAccessor::AlbumData data;
  data.id = 5;
  data.title = u"Trip";
  data.date = XpDateTime(2009, 3, 14, 20, 0, 0);
  std::unique_ptr<XdbAccessor::AlbumInfo> album(new XdbAccessor::AlbumInfo(data, u""));
  XdbAccessor::MappedAlbumRecord mapped;
  Mapper::MakeAlbumRecord(*album, &mapped);
  // The album is destroyed before the checks, so the mapped record's title must point at storage
  // it holds itself, not at the album's title.
  album.reset();
  ASSERT_NE(mapped.record.title, nullptr);
  EXPECT_EQ(std::u16string(mapped.record.title), u"Trip");
  EXPECT_EQ(mapped.record.yearsSince1900, 109);
  EXPECT_EQ(mapped.record.month, 2);
  EXPECT_EQ(mapped.record.dayOfMonth, 15);
  EXPECT_EQ(mapped.record.hours, 5);
  EXPECT_EQ(mapped.record.weekday, 0);
  EXPECT_EQ(mapped.record.daylightFlag, 0);
  EXPECT_EQ(mapped.record.preference, 0);
}

TEST_F(XdbRecordMapper, FindsTheFileOfAContentOnTheCard) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    int32_t folder;
    int32_t file;
    const char* found;  // "" when nothing is
    int32_t kind;
  };
  // kind follows the file found: 1 for the .JPG cases, 2 for the .MPG cases, and 0 when nothing is
  // found. Picture names beat movie names, and a _KAVO folder is searched before another camera
  // folder.
  const Case cases[] = {
      {"own name", {"DCIM/100ZXDCF/DSC00001.JPG"}, 100, 1, "DCIM/100ZXDCF/DSC00001.JPG", 1},
      {"own movie", {"DCIM/100ZXDCF/MOV00001.MPG"}, 100, 1, "DCIM/100ZXDCF/MOV00001.MPG", 2},
      {"_KAVO first", {"DCIM/100_KAVO/ABCD0001.JPG", "DCIM/100ABCDE/ABCD0001.JPG"}, 100, 1,
       "DCIM/100_KAVO/ABCD0001.JPG", 1},
      {"QMVS preferred", {"DCIM/100ABCDE/QMVS0001.JPG", "DCIM/100ABCDE/ABCD0001.JPG"}, 100, 1,
       "DCIM/100ABCDE/QMVS0001.JPG", 1},
      {"picture beats movie", {"DCIM/100ABCDE/MOV00001.MPG", "DCIM/100ABCDE/ABCD0001.JPG"}, 100, 1,
       "DCIM/100ABCDE/ABCD0001.JPG", 1},
      {"folder 7", {"DCIM/007ZXDCF/DSC00001.JPG"}, 7, 1, "DCIM/007ZXDCF/DSC00001.JPG", 1},
      {"lower case", {"DCIM/100abcde/abcd0002.mpg"}, 100, 2, "DCIM/100abcde/abcd0002.mpg", 2},
      {"other number", {"DCIM/100ZXDCF/DSC00002.JPG", "DCIM/101ZXDCF/DSC00001.JPG"}, 100, 1, "", 0},
      {"nothing", {}, 100, 1, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The card is wiped for each case, so files left by an earlier case cannot be found.
    std::filesystem::remove_all(Card());
    MakeFolder("DCIM");
    for (const std::string& file : c.files) {
      MakeFile(file);
    }
    Mapper mapper;
    mapper.SetRoot(CardRoot());
    // The path starts with text, so a miss must clear it.
    XpString path = u"left over";
    const XpResult result = mapper.FindContentPath(c.folder, c.file, &path);
    const XpString expected = *c.found == 0 ? XpString() : CardPath(c.found);
    // A miss returns 0x8105 with an empty path, and a hit returns 0.
    EXPECT_EQ(result, *c.found == 0 ? 0x8105u : 0u);
    EXPECT_EQ(path, expected);

    // MakeContentInfo runs the same search, so the content's path and kind must agree with
    // FindContentPath.
    const ContentPtr content(mapper.MakeContentInfo(RecordOf(c.folder, c.file), 9));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->GetPath(), expected);
    EXPECT_EQ(content->GetKind(), c.kind);
  }
}

// A content without its file names the file its record stands for: in
// the card's folder of its number (the entry in that folder's place, else
// this system's own folder name), by this system's names in its own
// folders and the camera's elsewhere, a movie by the movie's extension.
TEST_F(XdbRecordMapper, AContentWithoutItsFileNamesTheFileItsRecordGives) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    const char* notAFolder;  // a file made in a folder's place, or nullptr
    int32_t misc;
    const char* named;
  };
  // For record folder 100 and file 2: a present 100ABCDE gives DSC00002 in it, 100ZXDCF gives the
  // prefix QMVS (QMVM for a movie), and with only 101ABCDE the absent 100ZXDCF is named.
  const Case cases[] = {
      {"the camera's folder", {"DCIM/100ABCDE/DSC00001.JPG"}, nullptr, 1, "DCIM/100ABCDE/DSC00002.JPG"},
      {"a movie", {"DCIM/100ABCDE/DSC00001.JPG"}, nullptr, 2, "DCIM/100ABCDE/DSC00002.MPG"},
      {"the own folder", {"DCIM/100ZXDCF/QMVS0001.JPG"}, nullptr, 1, "DCIM/100ZXDCF/QMVS0002.JPG"},
      {"an own movie", {"DCIM/100ZXDCF/QMVS0001.JPG"}, nullptr, 2, "DCIM/100ZXDCF/QMVM0002.MPG"},
      {"no folder of the number", {"DCIM/101ABCDE/DSC00002.JPG"}, nullptr, 1, "DCIM/100ZXDCF/QMVS0002.JPG"},
      {"a file in the folder's place", {}, "DCIM/100ABCDE", 1, "DCIM/100ABCDE/DSC00002.JPG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Card());
    MakeFolder("DCIM");
    for (const std::string& file : c.files) {
      MakeFile(file);
    }
    // A plain file standing where the folder belongs still has its place named as the folder.
    if (c.notAFolder != nullptr) {
      fstest::WriteBytes(Card() / c.notAFolder, "x");
    }
    Mapper mapper;
    mapper.SetRoot(CardRoot());
    XdbContentRecord record = RecordOf(100, 2);
    record.misc = c.misc;
    const ContentPtr content(mapper.MakeContentInfo(record, 9));
    ASSERT_NE(content, nullptr);
    // No file 2 exists, so GetPath stays empty while GetRecordPath holds the name built from the
    // record.
    EXPECT_TRUE(content->GetPath().IsEmpty());
    EXPECT_EQ(content->GetRecordPath(), CardPath(c.named));
    EXPECT_EQ(content->GetFolderNumber(), 100);
    EXPECT_EQ(content->GetFileNumber(), 2);
  }
}

// An entry that stands where a content's folder or file is named but is
// not what it claims is never followed, and is told: a folder in the
// file's place as why the content has no file, an entry in a folder's
// place as what kept the file unseen (it may be in the folder that should
// stand there); a real file elsewhere still wins.
TEST_F(XdbRecordMapper, AnEntryThatIsNotWhatItClaimsIsNamedAsWhyNothingWasFound) {
  using Craft = std::function<void(const std::filesystem::path& entry, const std::filesystem::path& outside)>;
  // Each craft puts one kind of entry at the named place. outside is a folder beyond the card.
  const Craft linkToFolder = [](const auto& entry, const auto& outside) {
    std::filesystem::create_directory_symlink(outside, entry);
  };
  const Craft linkToZero = [](const auto& entry, const auto&) { std::filesystem::create_symlink("/dev/zero", entry); };
  const Craft pipe = [](const auto& entry, const auto&) { ASSERT_EQ(::mkfifo(entry.c_str(), 0644), 0); };
  const Craft file = [](const auto& entry, const auto&) { fstest::WriteBytes(entry, "x"); };
  const Craft folder = [](const auto& entry, const auto&) { std::filesystem::create_directories(entry); };
  struct Case {
    const char* name;
    const char* entry;  // below the card, replaced by craft
    Craft craft;
    const char* reason;  // nullptr: the file of "found" is found
    const char* found;
    // Told as what kept the file unseen, not as why it is absent.
    bool unseen = true;
  };
  // unseen is false where a folder stands at the file's name. Those cases go to refusal, and all
  // the others go to unread.
  const Case cases[] = {
      {"folder links outside", "DCIM/100ABCDE", linkToFolder, "is a link", nullptr},
      {"folder links to a device", "DCIM/100ABCDE", linkToZero, "is a link", nullptr},
      {"folder is a pipe", "DCIM/100ABCDE", pipe, "is not a folder", nullptr},
      {"folder is a file", "DCIM/100ABCDE", file, "is not a folder", nullptr},
      {"own folder is a file", "DCIM/100ZXDCF", file, "is not a folder", nullptr},
      {"DCIM links outside", "DCIM", linkToFolder, "is a link", nullptr},
      {"file is a folder", "DCIM/100ABCDE/DSC00001.JPG", folder, "is a folder", nullptr, false},
      {"own file is a folder", "DCIM/100ZXDCF/DSC00001.JPG", folder, "is a folder", nullptr, false},
      {"movie is a folder", "DCIM/100ABCDE/DSC00001.MPG", folder, "is a folder", nullptr, false},
      {"a real file elsewhere wins", "DCIM/100XYZAB", linkToFolder, nullptr, "DCIM/100ABCDE/DSC00001.JPG"},
  };
  // The outside folder holds the very name being sought, so following a link out of the card would
  // wrongly find it.
  const std::filesystem::path outside = Dir("outside");
  fstest::WriteBytes(outside / "DSC00001.JPG", "outside");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Card());
    MakeFolder("DCIM");
    if (c.found != nullptr) {
      MakeFile(c.found);
    }
    // The place is emptied and its parent made, so each craft starts from nothing.
    std::filesystem::remove_all(Card() / c.entry);
    std::filesystem::create_directories((Card() / c.entry).parent_path());
    c.craft(Card() / c.entry, outside);
    Mapper mapper;
    mapper.SetRoot(CardRoot());
    XpString path = u"left over";
    XpSysFailure refusal;
    // Both failure records start with text in them, so an Empty() record afterwards shows the
    // search cleared it.
    refusal.call = "left over";
    XpSysFailure unread;
    unread.call = "left over";
    const XpResult result = mapper.FindContentPath(100, 1, &path, &refusal, &unread);
    const ContentPtr content(mapper.MakeContentInfo(RecordOf(100, 1), 9));
    ASSERT_NE(content, nullptr);
    if (c.reason == nullptr) {
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(path, CardPath(c.found));
      EXPECT_TRUE(refusal.Empty()) << XpDescribeSysFailure(refusal);
      EXPECT_TRUE(content->GetPathRefusal().Empty());
      continue;
    }
    EXPECT_EQ(result, 0x8105u);
    EXPECT_TRUE(path.IsEmpty());
    // Exactly one of the two records is filled, with the crafted entry's path and the reason. The
    // content made from the same record gives the same description.
    const XpSysFailure& told = c.unseen ? unread : refusal;
    EXPECT_TRUE((c.unseen ? refusal : unread).Empty()) << XpDescribeSysFailure(c.unseen ? refusal : unread);
    EXPECT_EQ(told.path, Card() / c.entry) << XpDescribeSysFailure(told);
    EXPECT_EQ(told.reason, c.reason) << XpDescribeSysFailure(told);
    EXPECT_TRUE(content->GetPath().IsEmpty());
    EXPECT_EQ(XpDescribeSysFailure(c.unseen ? content->GetPathUnread() : content->GetPathRefusal()),
              XpDescribeSysFailure(told));
  }
}

// A file is absent only when its folder was listed: each way the search
// looks (opening and listing a folder, looking at an entry) failing with
// each errno a card or the system gives leaves the content's file unread,
// named with the call that failed, never absent; the same search without
// the fault finds it.
TEST_F(XdbRecordMapper, AFolderOrEntryThatCannotBeReadIsNoMissingFile) {
  using testsupport::SysCall;
  struct Case {
    const char* name;
    SysCall call;
    const char* under;  // below the card
    // Files in a ZXDCF folder use the QMVS prefix and all others use DSC0, so under names where
    // the fault hits and folder names where the file lives.
    const char* folder;  // the content's folder, below the card
  };
  const Case cases[] = {
      {"DCIM's listing", SysCall::kReaddir, "DCIM", "DCIM/100ABCDE"},
      {"DCIM's open", SysCall::kOpen, "DCIM", "DCIM/100ABCDE"},
      {"the folder's listing", SysCall::kReaddir, "DCIM/100ABCDE", "DCIM/100ABCDE"},
      {"the folder's open", SysCall::kOpen, "DCIM/100ABCDE", "DCIM/100ABCDE"},
      {"an entry's facts", SysCall::kLstat, "DCIM/100ABCDE/DSC00001.JPG", "DCIM/100ABCDE"},
      {"the own folder's facts", SysCall::kLstat, "DCIM/100ZXDCF", "DCIM/100ZXDCF"},
      {"the own file's facts", SysCall::kLstat, "DCIM/100ZXDCF/QMVS0001.JPG", "DCIM/100ZXDCF"},
  };
  for (const Case& c : cases) {
    for (const int error : {EIO, EACCES, EMFILE, ENOMEM}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(error));
      std::filesystem::remove_all(Card());
      // 101OTHER gives DCIM a second folder to list alongside the content's own.
      MakeFolder("DCIM/101OTHER");
      const std::string file =
          std::string(c.folder) + (std::string(c.folder).find("ZXDCF") != std::string::npos ? "/QMVS0001.JPG"
                                                                                              : "/DSC00001.JPG");
      std::filesystem::create_directories((Card() / file).parent_path());
      MakeFile(file);
      XpString path = u"left over";
      XpSysFailure refusal;
      XpSysFailure unread;
      {
        // The fault lasts only for this block. Both the search and the content built from it run
        // under it, and the block's mapper and content are gone before the fault ends.
        testsupport::FaultInjection faults;
        faults.Add(testsupport::Fault(c.call, (Card() / c.under).string()).Errno(error));
        Mapper mapper;
        mapper.SetRoot(CardRoot());
        EXPECT_EQ(mapper.FindContentPath(100, 1, &path, &refusal, &unread), 0x8105u);
        const ContentPtr content(mapper.MakeContentInfo(RecordOf(100, 1), 9));
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(XpDescribeSysFailure(content->GetPathUnread()), XpDescribeSysFailure(unread));
      }
      EXPECT_TRUE(path.IsEmpty());
      EXPECT_EQ(unread.error, error) << XpDescribeSysFailure(unread);
      // The prefix check lets the failure name a path at or below the faulted entry.
      EXPECT_EQ(unread.path.rfind((Card() / c.under).string(), 0), 0u) << XpDescribeSysFailure(unread);
      EXPECT_TRUE(refusal.Empty()) << XpDescribeSysFailure(refusal);
      // A fresh mapper with no fault finds the file, so the miss above came from the fault alone.
      // A null refusal pointer is accepted.
      Mapper clean;
      clean.SetRoot(CardRoot());
      XpSysFailure none;
      EXPECT_EQ(clean.FindContentPath(100, 1, &path, nullptr, &none), 0u);
      EXPECT_EQ(path, CardPath(file));
    }
  }
  // Seen to be absent: every folder listed and the name in none.
  std::filesystem::remove_all(Card());
  // DCIM and 100ABCDE list cleanly and hold only file 2, so the miss for file 1 is a true absence
  // and unread stays empty.
  MakeFolder("DCIM/100ABCDE");
  MakeFile("DCIM/100ABCDE/DSC00002.JPG");
  Mapper mapper;
  mapper.SetRoot(CardRoot());
  XpString path;
  XpSysFailure unread;
  EXPECT_EQ(mapper.FindContentPath(100, 1, &path, nullptr, &unread), 0x8105u);
  EXPECT_TRUE(unread.Empty()) << XpDescribeSysFailure(unread);
}

// The search keeps the caller's record of its own last failure.
TEST_F(XdbRecordMapper, TheSearchKeepsTheThreadsFailureRecord) {
  MakeFolder("DCIM");
  // The link to a device makes the search meet its own failure, yet the failure recorded before
  // the search must still be the last one afterwards.
  std::filesystem::create_symlink("/dev/zero", Card() / "DCIM/100ABCDE");
  XpRecordSysFailure("write", "/pc/file", EIO);
  Mapper mapper;
  mapper.SetRoot(CardRoot());
  XpString path;
  EXPECT_EQ(mapper.FindContentPath(100, 1, &path), 0x8105u);
  EXPECT_EQ(XpLastSysFailure().path, "/pc/file");
  EXPECT_EQ(XpLastSysFailure().error, EIO);
}

TEST_F(XdbRecordMapper, OwnNamesAreFoundWithoutEnumeration) {
  MakeFile("DCIM/100ZXDCF/DSC00001.JPG");
  MakeFile("DCIM/100ZXDCF/QMVM0002.MPG");
  Mapper mapper;
  mapper.SetRoot(CardRoot());
  // Installed after SetRoot, so only the searches' folder opens are counted.
  xdbtest::OpendirCounter counter;
  XpString path;
  ASSERT_EQ(mapper.FindContentPath(100, 1, &path), 0u);
  EXPECT_EQ(path, CardPath("DCIM/100ZXDCF/DSC00001.JPG"));
  ASSERT_EQ(mapper.FindContentPath(100, 2, &path), 0u);
  EXPECT_EQ(path, CardPath("DCIM/100ZXDCF/QMVM0002.MPG"));
  // Files in 100ZXDCF named DSC00001.JPG and QMVM0002.MPG are found without opening a single
  // folder.
  EXPECT_EQ(counter.Count(), 0);
  // Anything else walks the folders.
  EXPECT_EQ(mapper.FindContentPath(100, 3, &path), 0x8105u);
  EXPECT_GT(counter.Count(), 0);
}

// A mapper lists the card's folders once for all the contents it maps:
// the calls grow with the folders plus the contents, never with their
// product.
TEST_F(XdbRecordMapper, ManyContentsCostOneListingOfTheFolders) {
  // Calls for one folder of the listing or one content's file, with room
  // to spare.
  constexpr double kCallsPerEntry = 16;
  constexpr int32_t kContentsPerFolder = 10;
  const struct {
    int32_t folders;
    int32_t contents;
  } shapes[] = {{10, 10}, {400, 10}, {400, 80}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.folders) + " folders, " + std::to_string(shape.contents) +
                 " contents");
    std::filesystem::remove_all(Card());
    for (int32_t index = 0; index < shape.folders; ++index) {
      // Names such as 200E1000 start with numbers from 200 to 599 for up to 400 folders, so none
      // match the numbers 100 to 107 being sought.
      MakeFolder("DCIM/" + std::to_string(200 + index % 700) + "E" + std::to_string(1000 + index));
    }
    for (int32_t index = 0; index < shape.contents; ++index) {
      // Ten contents per folder: indexes 0 to 9 go to 100ABCDE, 10 to 19 to 101ABCDE, and so on.
      // File numbers run from 1000 + index.
      MakeFile("DCIM/" + std::to_string(100 + index / kContentsPerFolder) + "ABCDE/ABCD" +
               std::to_string(1000 + index) + ".JPG");
    }
    Mapper mapper;
    mapper.SetRoot(CardRoot());
    XpSysCallCounter counter;
    for (int32_t index = 0; index < shape.contents; ++index) {
      XpString path;
      ASSERT_EQ(mapper.FindContentPath(100 + index / kContentsPerFolder, 1000 + index, &path), 0u)
          << index;
    }
    // Each content is weighted twice. For 400 folders and 80 contents that is 400 + 160 = 560
    // entries, a budget of 8960 calls, far below what listing every folder once per content would
    // take.
    const double entries = static_cast<double>(shape.folders + 2 * shape.contents);
    EXPECT_LE(static_cast<double>(counter.Calls()), kCallsPerEntry * entries) << counter.Calls();
  }
}

TEST_F(XdbRecordMapper, WithoutARootNothingIsFound) {
  MakeFile("DCIM/100ZXDCF/DSC00001.JPG");
  // With no root set, the file on the card is not found and path is cleared.
  const Mapper mapper;
  XpString path = u"x";
  EXPECT_EQ(mapper.FindContentPath(100, 1, &path), 0x8105u);
  EXPECT_TRUE(path.IsEmpty());
}

TEST_F(XdbRecordMapper, CandidateFoldersComeInTheOrderOfPreference) {
  struct Case {
    const char* name;
    std::vector<std::string> folders;
    std::vector<std::string> expected;
  };
  // 100ZXDCF comes first and 100_KAVO second, with the others after them in the order shown,
  // whatever the letter case. Only names of exactly eight characters that begin with the sought
  // number count.
  const Case cases[] = {
      {"suffixes",
       {"100ABCDE", "100_COPY", "100ZXDCF", "100_KAVO", "100AAAAA"},
       {"100ZXDCF", "100_KAVO", "100_COPY", "100AAAAA", "100ABCDE"}},
      {"case ignored", {"100abcde", "100zxdcf", "100_kavo", "100AAAAB"},
       {"100zxdcf", "100_kavo", "100AAAAB", "100abcde"}},
      {"others skipped", {"101ZXDCF", "100ZXDC", "100ZXDCFX", "X100ABCD", "100ABCDE"}, {"100ABCDE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Card());
    MakeFolder("DCIM");
    for (const std::string& folder : c.folders) {
      MakeFolder("DCIM/" + folder);
    }
    std::vector<XpString> list;
    ASSERT_EQ(Mapper::FindCandidateFolders(CardPath("DCIM"), 100, &list), 0u);
    std::vector<XpString> expected;
    for (const std::string& folder : c.expected) {
      expected.push_back(CardPath("DCIM/" + folder));
    }
    EXPECT_EQ(list, expected);
  }
}

TEST_F(XdbRecordMapper, NestedOwnFoldersComeInReverseOrderOfDiscovery) {
  MakeFolder("DCIM/100ZXDCF/100ZXDCF");
  MakeFolder("DCIM/100ABCDE");
  std::vector<XpString> list;
  // A matching folder is searched inside as well, and a folder found later goes ahead of the one
  // it was found in.
  ASSERT_EQ(Mapper::FindCandidateFolders(CardPath("DCIM"), 100, &list), 0u);
  // The inner folder is found after the outer one.
  const std::vector<XpString> expected = {CardPath("DCIM/100ZXDCF/100ZXDCF"), CardPath("DCIM/100ZXDCF"),
                                          CardPath("DCIM/100ABCDE")};
  EXPECT_EQ(list, expected);
}

TEST_F(XdbRecordMapper, NoCandidateOrNoFolderIsPathNotFound) {
  std::vector<XpString> list;
  // With no DCIM at all, and again with only a folder of another number and a file named like a
  // candidate, the result is 0x8106 and the list stays empty.
  EXPECT_EQ(Mapper::FindCandidateFolders(CardPath("DCIM"), 100, &list), 0x8106u);
  MakeFolder("DCIM/101ABCDE");
  MakeFile("DCIM/100ABCDE");
  EXPECT_EQ(Mapper::FindCandidateFolders(CardPath("DCIM"), 100, &list), 0x8106u);
  EXPECT_TRUE(list.empty());
}

TEST_F(XdbRecordMapper, TheWalkFollowsNoLinkAndStopsSixteenLevelsDown) {
  MakeFile("DCIM/100ABCDE/DSC00001.JPG");
  // The loop link points back up to DCIM and is never followed, so the file is found once.
  std::filesystem::create_directory_symlink("..", Card() / "DCIM/100ABCDE/loop");
  std::string chain = "DCIM";
  for (int level = 1; level <= 20; ++level) {
    chain += "/L" + std::to_string(level);
    // 100LVL16 lies sixteen levels below DCIM and 100LVL17 seventeen levels below, so only the
    // first is within the walk's reach.
    if (level == 15) {
      MakeFolder(chain + "/100LVL16");
    }
    if (level == 16) {
      MakeFolder(chain + "/100LVL17");
    }
  }
  MakeFolder(chain);

  Mapper mapper;
  mapper.SetRoot(CardRoot());
  XpString path;
  ASSERT_EQ(mapper.FindContentPath(100, 1, &path), 0u);
  EXPECT_EQ(path, CardPath("DCIM/100ABCDE/DSC00001.JPG"));

  std::vector<XpString> list;
  ASSERT_EQ(Mapper::FindCandidateFolders(CardPath("DCIM"), 100, &list), 0u);
  std::vector<std::u16string> leaves;
  for (const XpString& folder : list) {
    leaves.push_back(Text(folder).substr(Text(folder).rfind(u'/') + 1));
  }
  EXPECT_EQ(leaves, (std::vector<std::u16string>{u"100ABCDE", u"100LVL16"}));
}

TEST_F(XdbRecordMapper, TheBestFileOfAFolderFollowsThePreferenceRules) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    const char* best;  // "" when none
  };
  // Pictures beat movies. Among pictures the order is DSC0, then QMVS, then the lowest other
  // prefix, and among movies it is MOV0, then QMVM, then the lowest. A name needs four characters,
  // the four digits of the number, and .JPG or .MPG.
  const Case cases[] = {
      {"DSC0 wins", {"ABCD0001.JPG", "DSC00001.JPG", "QMVS0001.JPG"}, "DSC00001.JPG"},
      {"QMVS over others", {"AAAA0001.JPG", "QMVS0001.JPG"}, "QMVS0001.JPG"},
      {"lowest other prefix", {"ABCD0001.JPG", "AAAA0001.JPG", "ZZZZ0001.JPG"}, "AAAA0001.JPG"},
      {"picture beats movie", {"MOV00001.MPG", "ZZZZ0001.JPG"}, "ZZZZ0001.JPG"},
      {"MOV0 over QMVM", {"QMVM0001.MPG", "MOV00001.MPG"}, "MOV00001.MPG"},
      {"QMVM over others", {"AAAA0001.MPG", "QMVM0001.MPG"}, "QMVM0001.MPG"},
      {"lowest movie prefix", {"BBBB0001.MPG", "AAAA0001.MPG"}, "AAAA0001.MPG"},
      {"case ignored", {"dsc00001.jpg"}, "dsc00001.jpg"},
      {"not candidates", {"DSC00002.JPG", "DSC0001.JPG", "DSC00001.JPEG", "DSC00001.TIF", "XDSC00001.JPG"}, ""},
      {"empty", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Card());
    MakeFolder("F");
    // A folder named like the best candidate is made in every case and never chosen, since only
    // files count.
    MakeFolder("F/AAA00001.JPG");
    for (const std::string& file : c.files) {
      MakeFile("F/" + file);
    }
    XpString found = u"left over";
    const XpResult result = Mapper::FindFileInFolder(CardPath("F"), 1, &found);
    if (*c.best == 0) {
      EXPECT_EQ(result, 0x8105u);
      continue;
    }
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(found, CardPath("F/" + std::string(c.best)));
  }
  XpString found;
  // A folder that does not exist gives the same 0x8105 as one holding no match.
  EXPECT_EQ(Mapper::FindFileInFolder(CardPath("missing"), 1, &found), 0x8105u);
}

}  // namespace
