/*
 * End-to-end tests that run a copy of the accessor program with -export on a hand-over file,
 * answer its boxes and forms from a script, and then check the result on a fake camera card.
 * Checks cover the files added under DCIM, the album database read back through the Xdb reader,
 * the transcript's box and form lines, and that the PC tree, the stick and the temp folder are
 * left as they were. The fixture builds the PC tree, a registry under tmp and a fake stick volume.
 * Each test makes a camera, writes the hand-over, calls Export and compares snapshots. Byte
 * helpers build a JPEG whose Exif Make entry can be pointed anywhere, including into the
 * compressed scan.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "accessor/app/ExclusionChecker.h"
#include "accessor/dialogs/K2FormatByteSize.h"
#include "accessor/tests/app/AccessorTestSupport.h"
#include "accessor/tests/tools/ExportFixture.h"
#include "camerastore/xdb/DeviceXdbAccessor.h"
#include "camerastore/xdb/IAlbumInfo.h"
#include "camerastore/xdb/IAlbumList.h"
#include "camerastore/xdb/IContentInfo.h"
#include "camerastore/xdb/IContentList.h"
#include "imaging/format/XpFormatChecker.h"
#include "imaging/format/XpFormatKind.h"
#include "imaging/io/XpImageIo.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "platform/text/XpStringA.h"
#include "platform/time/XpDateTime.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace export_fixture;

// Day values in the unit of XpDateTime::GetValue; the fraction is a share of a day, so
// kPartyPicture lies six hours after kPartyMovie, matching the 06:00 and 00:00 the first test
// expects.
constexpr double kTripDay = 45000.5;
constexpr double kPartyMovie = 45001.0;
constexpr double kPartyPicture = 45001.25;
constexpr int64_t kMovieBytes = 100 * 1024;
// The Exif DateTimeOriginal tag, read back by ShotAt.
constexpr uint16_t kDateTimeOriginalTag = 36867;
// One more than the limit of 2000 named by the refusal box.
constexpr int32_t kOverLimit = 2001;

// The run of the issue: the box about the left-out TIFF, OK once the size
// is known, and the final message.
constexpr const char* kConfirmedScript =
    "option clock real\n"
    "option timeout 60000\n"
    "box \"IncludingNoSupportImages\" press ok\n"
    "form 157 when 1011 != \"[Strings/Calculating]\" press 1\n"
    "box \"ExportCompleted\" press ok\n";

// The run of one picture: OK once the size is known, and the final
// message.
constexpr const char* kOnePictureScript =
    "option clock real\n"
    "option timeout 60000\n"
    "form 157 when 1011 != \"[Strings/Calculating]\" press 1\n"
    "box \"ExportCompleted\" press ok\n";

// An Exif APP1 after SOI: IFD 0 holds Make "Kavo!" as 6 bytes at offset
// makeOffset from the TIFF header (kMakeInBlock: in the block itself).
constexpr uint32_t kMakeInBlock = 26;
// An offset far beyond the end of any file these tests write.
constexpr uint32_t kPastTheEnd = 0x7FFFFF00;
// SOI (2) + APP1 marker (2) + length (2) + "Exif\0\0" (6) = 12, so TIFF offsets are file positions
// minus 12.
constexpr size_t kTiffHeaderAt = 12;
// Marker and length (4) plus a 38-byte payload: 10 id and byte-order bytes, 4 for the IFD offset,
// 2 + 12 for the count and one entry, 4 for the next IFD, 6 for the text.
constexpr size_t kApp1Bytes = 42;

// Writes the low count bytes of value, least significant first; 271 with count 2 gives 0x0F 0x01.
void AppendLittle(std::string& bytes, uint32_t value, int count) {
  for (int index = 0; index < count; ++index) {
    bytes.push_back(static_cast<char>((value >> (8 * index)) & 0xFF));
  }
}

// The TIFF header is little-endian (II) with IFD 0 right after its 8 bytes. In the block, the
// value sits at 8 + 2 + 12 + 4 = 26, which is kMakeInBlock.
std::string WithExifMake(const std::string& jpeg, uint32_t makeOffset) {
  std::string payload("Exif\0\0II*\0", 10);
  AppendLittle(payload, 8, 4);
  AppendLittle(payload, 1, 2);
  // One entry: tag 271 (Make), type 2 (ASCII), count 6, its value at makeOffset.
  AppendLittle(payload, 271, 2);
  AppendLittle(payload, 2, 2);
  AppendLittle(payload, 6, 4);
  AppendLittle(payload, makeOffset, 4);
  // A next-IFD offset of 0 ends the chain after IFD 0.
  AppendLittle(payload, 0, 4);
  payload.append("Kavo!\0", 6);
  // A JPEG segment length counts its own two bytes but not the marker: 38 + 2 = 40.
  const size_t length = payload.size() + 2;
  std::string app1("\xFF\xE1", 2);
  app1.push_back(static_cast<char>(length >> 8));
  app1.push_back(static_cast<char>(length & 0xFF));
  app1 += payload;
  // Every offset in the last test rests on this 42-byte size.
  EXPECT_EQ(app1.size(), kApp1Bytes);
  // Inserting after SOI shifts each later byte of the picture by 42.
  return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

// Where the entropy-coded data of the first scan starts.
size_t ScanStart(const std::string& jpeg) {
  // Walks marker segments from just after SOI, reading each big-endian length. It stops once a
  // byte is not 0xFF or fewer than four bytes remain.
  size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF) {
    const size_t length = static_cast<size_t>(static_cast<uint8_t>(jpeg[at + 2])) << 8 |
                          static_cast<uint8_t>(jpeg[at + 3]);
    if (static_cast<uint8_t>(jpeg[at + 1]) == 0xDA) {
      // Past the SOS header: its marker plus its length.
      return at + 2 + length;
    }
    at += 2 + length;
  }
  // No SOS found fails the test; 0 is only a placeholder return.
  ADD_FAILURE() << "no scan";
  return 0;
}

// What the album database holds: per album title, the content file names
// with their dates and favourite flags.
struct StoredContent {
  std::string name;
  double date = 0.0;
  int32_t favorites = 0;
};
using StoredAlbums = std::map<std::string, std::vector<StoredContent>>;

// Maps each album title to its contents in the reader's order, keeping only the file name of each
// path. Albums with the same title would share one vector. If the reader cannot be made, the
// failed EXPECT is recorded and the map comes back empty.
StoredAlbums ReadAlbums(const fs::path& card) {
  StoredAlbums stored;
  XdbAccessor::IXdbReader* reader = nullptr;
  // The reader is given the card root with a trailing slash.
  EXPECT_EQ(XdbAccessor::CreateXdbReader(&reader, XpString::FromUtf8(card.string()) + u"/"), kXpOk);
  if (reader == nullptr) return stored;
  std::unique_ptr<XdbAccessor::IAlbumList> albums(reader->GetAllAlbums());
  for (int32_t index = 0; albums && index < albums->GetCount(); ++index) {
    const XdbAccessor::IAlbumInfo* album = albums->GetAt(index);
    std::vector<StoredContent>& contents = stored[album->GetTitle().ToMultiByte().ToStdString()];
    std::unique_ptr<XdbAccessor::IContentList> list(album->GetContents());
    for (int32_t position = 0; list && position < list->GetCount(); ++position) {
      const XdbAccessor::IContentInfo* content = list->GetAt(position);
      contents.push_back(
          {fs::path(content->GetPath().ToMultiByte().ToStdString()).filename().string(),
           content->GetDate().GetValue(), content->GetFavoriteFlags()});
    }
  }
  // The album list is freed before the reader that produced it is released.
  albums.reset();
  reader->Release();
  return stored;
}

// The XdbAccessor value of that hour, at minute and second 0, for comparison with stored dates.
double Days(int32_t year, int32_t month, int32_t day, int32_t hour) {
  return XpDateTime(year, month, day, hour, 0, 0).GetValue();
}

// Formats DateTimeOriginal the way Exif writes it, so results compare with the strings given to
// WritePicture. An unreadable tag gives "".
std::string ShotAt(const fs::path& path) {
  XpDateTime date;
  if (!XpFormatChecker::ReadTagDate(XpString::FromUtf8(path.string()), kXpKindJpeg,
                                    kDateTimeOriginalTag, date))
    return "";
  char text[32];
  std::snprintf(text, sizeof(text), "%04d:%02d:%02d %02d:%02d:%02d", date.GetYear(), date.GetMonth(), date.GetDay(),
                date.GetHour(), date.GetMinute(), date.GetSecond());
  return text;
}

// Files in after that are not in before, or differ.
std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  // Sorted new or differing names come first, then "gone: " ones; an empty result means the trees
  // match. A new folder shows as an entry of its own, as the empty-card test expects.
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : after) {
    const auto found = before.find(name);
    if (found == before.end() || found->second != bytes) changed.push_back(name);
  }
  for (const auto& [name, bytes] : before) {
    if (after.count(name) == 0) changed.push_back("gone: " + name);
  }
  return changed;
}

// Each test gets a fresh Root with this PC tree, a registry with conversion off and a stick
// volume; tests then add a camera and a hand-over.
class K2ExportEndToEnd : public accessor_test::AccessorTest {
 protected:
  void SetUp() override {
    AccessorTest::SetUp();
    fake_ = std::make_unique<testsupport::FakeSysfs>(Root() / "sysroot");
    pc_ = Root() / "pc";
    // Two Trip pictures carry the same Exif date, one landscape and one portrait.
    WritePicture(pc_ / "Trip" / "IMG_0002.JPG", 64, 48, "2023:03:15 12:00:00");
    WritePicture(pc_ / "Trip" / "IMG_0010.JPG", 48, 64, "2023:03:15 12:00:00");
    // P1 is written without the date string, so its copy's date can only come from the hand-over.
    WritePlainPicture(pc_ / "Party" / "P1.JPG", 80, 60);
    WriteMovie(pc_ / "Party" / "MOV1.MPG", kMovieBytes);
    WritePicture(pc_ / "Party" / "MOV1.THM", 160, 120, nullptr);
    WriteBytes(pc_ / "Party" / "MOV1.modd", "movie side data");
    // An 8-byte TIFF header with no IFD after it; the "IncludingNoSupportImages" box follows from
    // this content, and nothing of it is written.
    WriteBytes(pc_ / "Party" / "X.TIF", std::string("II*\0\x08\0\0\0", 8));
    // The flag turns picture conversion on; off here, so copies are byte for byte unless a test
    // rewrites the registry.
    WriteRegistry(Root() / "tmp", false);
    testsupport::FakeVolume stick;
    stick.mountPoint = (Root() / "stick").string();
    stick.vendorId = kStickVendor;
    stick.productId = kStickProduct;
    fake_->AddVolume(stick);
    // The stick holds a DCIM with a file, so a stick snapshot would show any write the export made
    // there.
    fs::create_directories(Root() / "stick" / "DCIM");
    WriteBytes(Root() / "stick" / "DCIM" / "keep.txt", "stick");
  }

  fs::path Cam() const { return Root() / "cam"; }
  fs::path HandOver() const { return Root() / "h.xml"; }

  // Hand-over order differs from the written order the first test expects: Party before Trip,
  // IMG_0002 before IMG_0010. The {2, 5} of IMG_0010 is expected back as favourite flags 0x12,
  // bits 1 and 4. The movie lists its THM and modd beside the MPG, and the TIFF has date -1.0.
  std::vector<HandOverContent> Contents() const {
    return {
        {{pc_ / "Trip" / "IMG_0010.JPG"}, kPictureType, kTripDay, {2, 5}},
        {{pc_ / "Trip" / "IMG_0002.JPG"}, kPictureType, kTripDay, {}},
        {{pc_ / "Party" / "P1.JPG"}, kPictureType, kPartyPicture, {}},
        {{pc_ / "Party" / "MOV1.MPG", pc_ / "Party" / "MOV1.THM", pc_ / "Party" / "MOV1.modd"},
         kMpeg1Type,
         kPartyMovie,
         {}},
        {{pc_ / "Party" / "X.TIF"}, kTiffType, -1.0, {}},
    };
  }

  accessor_test::ProgramRun Export(const std::string& script) {
    // The script answers the dialogs the run opens; "1A2B" is passed as the parent window.
    return RunProgramCopy({"-export", HandOver().string(), "-parentwindow", "1A2B"}, script);
  }

  // The transcript's lines that begin with prefix.
  static std::vector<std::string> LinesOf(const accessor_test::ProgramRun& run, const std::string& prefix) {
    return accessor_test::LinesStartingWith(accessor_test::SplitLines(run.transcript), prefix);
  }

  // Any .tmp file under tmp, at any depth, left after a run.
  std::vector<std::string> TempLeftovers() const {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(Root() / "tmp")) {
      if (entry.path().extension() == ".tmp") left.push_back(entry.path().string());
    }
    return left;
  }

  std::unique_ptr<testsupport::FakeSysfs> fake_;
  fs::path pc_;
};

TEST_F(K2ExportEndToEnd, ExportsToTheCameraAndRecordsTheAlbums) {
  // A camera made with 5 has its new names start at 0006 in the existing 100ABCDE.
  MakeCamera(*fake_, Cam(), 5);
  WriteHandOver(HandOver(), Contents());
  const auto pcBefore = Snapshot(pc_);
  const auto stickBefore = Snapshot(Root() / "stick");
  const auto camBefore = Snapshot(Cam() / "DCIM");

  const accessor_test::ProgramRun run = Export(kConfirmedScript);

  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  // Contains, because the form may show these items more than once; the values agree with two
  // albums and four contents once the TIFF is left out.
  EXPECT_THAT(LinesOf(run, "form 157 item 1007 "), ::testing::Contains(HasSubstr("\"2\"")));
  EXPECT_THAT(LinesOf(run, "form 157 item 1009 "), ::testing::Contains(HasSubstr("\"4\"")));
  // The total counts only the four sources; the THM, the modd file and the TIFF are not included.
  const uint64_t sources = fs::file_size(pc_ / "Party" / "MOV1.MPG") + fs::file_size(pc_ / "Party" / "P1.JPG") +
                           fs::file_size(pc_ / "Trip" / "IMG_0002.JPG") + fs::file_size(pc_ / "Trip" / "IMG_0010.JPG");
  const std::vector<std::string> sizes = LinesOf(run, "form 157 item 1011 ");
  // The last size line is the one shown once calculating has ended.
  ASSERT_FALSE(sizes.empty());
  EXPECT_THAT(sizes.back(),
              HasSubstr("\"" + K2FormatByteSize(sources).ToMultiByte().ToStdString() + "\""));
  // The progress form is shown exactly once.
  EXPECT_THAT(LinesOf(run, "form 132 show"), ::testing::SizeIs(1));
  const std::vector<std::string> boxes = LinesOf(run, "box \"");
  ASSERT_EQ(boxes.size(), 2u) << run.transcript;
  // The warning comes first, over the confirm form, with style 0x0; completion comes second, over
  // the progress form.
  EXPECT_THAT(boxes[0], HasSubstr("\"[Messages/Informations/IncludingNoSupportImages]\" style 0x0 "));
  EXPECT_THAT(boxes[0], HasSubstr("\"[UI/ExportConfirm/0-0]\""));
  EXPECT_THAT(boxes[1], HasSubstr("\"[UI/ExportProgress/0-0]\" \"[Messages/Informations/ExportCompleted]\" style 0x40"));

  const fs::path folder = Cam() / "DCIM" / "100ABCDE";
  // The movie's THM is copied under the MPG's number, the modd file is not, and no folder is
  // added.
  EXPECT_EQ(Changed(camBefore, Snapshot(Cam() / "DCIM")),
            (std::vector<std::string>{"100ABCDE/QMVM0006.MPG", "100ABCDE/QMVM0006.THM", "100ABCDE/QMVS0007.JPG",
                                      "100ABCDE/QMVS0008.JPG", "100ABCDE/QMVS0009.JPG"}));
  EXPECT_EQ(ReadBytes(folder / "QMVM0006.MPG"), ReadBytes(pc_ / "Party" / "MOV1.MPG"));
  EXPECT_EQ(ReadBytes(folder / "QMVM0006.THM"), ReadBytes(pc_ / "Party" / "MOV1.THM"));
  // P1's copy gets DateTimeOriginal from kPartyPicture, so it is not compared byte for byte.
  EXPECT_EQ(ShotAt(folder / "QMVS0007.JPG"), "2023:03:16 06:00:00");
  EXPECT_EQ(ReadBytes(folder / "QMVS0008.JPG"), ReadBytes(pc_ / "Trip" / "IMG_0002.JPG"));
  EXPECT_EQ(ReadBytes(folder / "QMVS0009.JPG"), ReadBytes(pc_ / "Trip" / "IMG_0010.JPG"));
  // Working files on the card must be gone once the run has ended.
  for (const char* leftover : {"TRANS.TXT", "DBFILES.tmp", "DBFILES.bak"}) {
    EXPECT_FALSE(fs::exists(Cam() / leftover)) << leftover;
  }

  const StoredAlbums albums = ReadAlbums(Cam());
  ASSERT_EQ(albums.size(), 2u);
  ASSERT_EQ(albums.count("Party"), 1u);
  ASSERT_EQ(albums.at("Party").size(), 2u);
  EXPECT_EQ(albums.at("Party")[0].name, "QMVM0006.MPG");
  EXPECT_NEAR(albums.at("Party")[0].date, Days(2023, 3, 16, 0), 1e-6);
  EXPECT_EQ(albums.at("Party")[1].name, "QMVS0007.JPG");
  EXPECT_NEAR(albums.at("Party")[1].date, Days(2023, 3, 16, 6), 1e-6);
  ASSERT_EQ(albums.count("Trip"), 1u);
  ASSERT_EQ(albums.at("Trip").size(), 2u);
  EXPECT_EQ(albums.at("Trip")[0].name, "QMVS0008.JPG");
  EXPECT_EQ(albums.at("Trip")[1].name, "QMVS0009.JPG");
  // Both Trip items keep the day and hour that kTripDay and their Exif date give.
  for (const StoredContent& content : albums.at("Trip")) {
    EXPECT_NEAR(content.date, Days(2023, 3, 15, 12), 1e-6);
  }
  EXPECT_EQ(albums.at("Trip")[0].favorites, 0);
  EXPECT_EQ(albums.at("Trip")[1].favorites, 0x12);

  // The program deletes the hand-over file after reading it.
  EXPECT_FALSE(fs::exists(HandOver()));
  EXPECT_THAT(TempLeftovers(), ::testing::IsEmpty());
  EXPECT_EQ(Snapshot(pc_), pcBefore);
  EXPECT_EQ(Snapshot(Root() / "stick"), stickBefore);
}

TEST_F(K2ExportEndToEnd, AnEmptyCardGetsANewFolder) {
  // With no existing folder, a new 101ZXDCF holds the files, and numbering starts at 0001.
  MakeCamera(*fake_, Cam(), 0);
  WriteHandOver(HandOver(), Contents());
  const auto camBefore = Snapshot(Cam() / "DCIM");

  const accessor_test::ProgramRun run = Export(kConfirmedScript);

  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(Changed(camBefore, Snapshot(Cam() / "DCIM")),
            (std::vector<std::string>{"101ZXDCF", "101ZXDCF/QMVM0001.MPG", "101ZXDCF/QMVM0001.THM",
                                      "101ZXDCF/QMVS0002.JPG", "101ZXDCF/QMVS0003.JPG", "101ZXDCF/QMVS0004.JPG"}));
}

TEST_F(K2ExportEndToEnd, ConversionFitsThePicturesAndKeepsTheirDates) {
  // With conversion on, pictures must fit 640x480; P1 and IMG_0002 are rewritten large to force a
  // resize.
  WriteRegistry(Root() / "tmp", true);
  MakeCamera(*fake_, Cam(), 5);
  WritePlainPicture(pc_ / "Party" / "P1.JPG", 4000, 3000);
  WritePicture(pc_ / "Trip" / "IMG_0002.JPG", 3000, 4000, "2023:03:15 12:00:00");
  WriteHandOver(HandOver(), Contents());

  const accessor_test::ProgramRun run = Export(kConfirmedScript);

  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  const fs::path folder = Cam() / "DCIM" / "100ABCDE";
  struct Expected {
    const char* name;
    int32_t width;
    int32_t height;
    const char* shotAt;
  };
  // 4000x3000 scales to 640x480. 3000x4000 is bounded by height, so 3000 * 480 / 4000 = 360 wide.
  const Expected expected[] = {
      {"QMVS0007.JPG", 640, 480, "2023:03:16 06:00:00"},
      {"QMVS0008.JPG", 360, 480, "2023:03:15 12:00:00"},
      // A small picture: only that it fits is asked.
      {"QMVS0009.JPG", 0, 0, "2023:03:15 12:00:00"},
  };
  for (const Expected& picture : expected) {
    SCOPED_TRACE(picture.name);
    int32_t width = 0;
    int32_t height = 0;
    ReadPictureSize(folder / picture.name, &width, &height);
    EXPECT_GT(width, 0);
    EXPECT_LE(width, 640);
    EXPECT_LE(height, 480);
    if (picture.width != 0) {
      EXPECT_EQ(width, picture.width);
      EXPECT_EQ(height, picture.height);
    }
    EXPECT_EQ(ShotAt(folder / picture.name), picture.shotAt);
  }
  EXPECT_THAT(TempLeftovers(), ::testing::IsEmpty());
}

TEST_F(K2ExportEndToEnd, WithoutACameraOkWarnsAndCancelEndsWithStatusTwo) {
  // No MakeCamera, so no card is present.
  WriteHandOver(HandOver(), Contents());
  const auto stickBefore = Snapshot(Root() / "stick");
  // OK on the confirm form gives the "DoNotConnectCamera" box; pressing 2 afterwards ends the run
  // with status 2.
  const accessor_test::ProgramRun run = Export(
      "option clock real\n"
      "option timeout 60000\n"
      "box \"IncludingNoSupportImages\" press ok\n"
      "form 157 press 1\n"
      "box \"DoNotConnectCamera\" press ok\n"
      "form 157 press 2\n");

  EXPECT_EQ(run.status, 2) << run.err << run.transcript;
  const std::vector<std::string> boxes = LinesOf(run, "box \"");
  ASSERT_EQ(boxes.size(), 2u) << run.transcript;
  EXPECT_THAT(boxes[1], HasSubstr("DoNotConnectCamera]\" style 0x30"));
  // The progress form never opens without a camera.
  EXPECT_THAT(LinesOf(run, "form 132"), ::testing::IsEmpty());
  EXPECT_FALSE(fs::exists(HandOver()));
  // A stick with a DCIM folder is not taken as the card.
  EXPECT_EQ(Snapshot(Root() / "stick"), stickBefore);
}

TEST_F(K2ExportEndToEnd, RefusedExportsWriteNothingAndFail) {
  struct Case {
    const char* name;
    const char* script;
    // The last box, and how many boxes were shown.
    const char* box;
    size_t boxes;
  };
  const Case cases[] = {
      {"more than 2000 pictures", "box \"CannotWriteMoreThanLimitedNumber\" press ok\n",
       "\"[Messages/Errors/CannotWriteMoreThanLimitedNumber] 2000\" style 0x30", 1},
      {"the export mutexes held", "box \"MutexError\" press ok\n",
       "\"[UI/ExportConfirm/0-0]\" \"[Messages/Errors/MutexError]", 1},
      {"a foreign album database",
       "option clock real\noption timeout 60000\n"
       "box \"IncludingNoSupportImages\" press ok\n"
       "form 157 when 1011 != \"[Strings/Calculating]\" press 1\n"
       "box \"XdbAccessError\" press ok\n",
       "\"[UI/ExportProgress/0-0]\" \"[Messages/Errors/XdbAccessError]\" style 0x30", 2},
  };
  // All cases share one camera; camBefore is taken per case. The foreign database case comes last,
  // so its replaced DBFILES cannot affect the others.
  MakeCamera(*fake_, Cam(), 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    // Lives only for one loop pass, so later cases run without the exclusion held.
    std::unique_ptr<ExclusionChecker> held;
    if (name == "more than 2000 pictures") {
      WriteHandOver(HandOver(), std::vector<HandOverContent>(
                                    kOverLimit, HandOverContent{{pc_ / "Trip" / "IMG_0002.JPG"}, kPictureType, kTripDay, {}}));
    } else {
      WriteHandOver(HandOver(), Contents());
    }
    if (name == "the export mutexes held") {
      held = std::make_unique<ExclusionChecker>();
      // kExclusionNone means this process now holds the export exclusion, so the program run
      // afterwards must fail.
      ASSERT_EQ(held->Check(kExclusionDirectionExport), kExclusionNone);
    }
    if (name == "a foreign album database") {
      fs::remove_all(Cam() / "DBFILES");
      // A DBFILES folder of content the reader does not accept; the run gets past confirm and
      // progress before failing.
      WriteBytes(Cam() / "DBFILES" / "OAI.IND", std::string("\x01\x02\x03\x04 foreign index", 18));
      WriteBytes(Cam() / "DBFILES" / "X.DAT", std::string(300, '\x5A'));
    }
    const auto camBefore = Snapshot(Cam());

    const accessor_test::ProgramRun run = Export(c.script);

    EXPECT_EQ(run.status, 1) << run.err << run.transcript;
    const std::vector<std::string> boxes = LinesOf(run, "box \"");
    ASSERT_EQ(boxes.size(), c.boxes) << run.transcript;
    EXPECT_THAT(boxes.back(), HasSubstr(c.box));
    if (name == "the export mutexes held") {
      EXPECT_THAT(boxes.back(), HasSubstr("style 0x30 "));
    }
    // Progress item 1007 never reaches 100.
    EXPECT_THAT(LinesOf(run, "form 132 progress 1007 100"), ::testing::IsEmpty());
    // Nothing on the card is added, changed or removed, including DBFILES.
    EXPECT_EQ(Changed(camBefore, Snapshot(Cam())), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(HandOver()));
  }
}

}  // namespace

// Both exports, converting and not, of a picture whose Make points past its
// Exif segment into the compressed scan: the scan's bytes are never taken
// for the Make, and the export does what it does with a Make past the end
// of the file.
TEST_F(K2ExportEndToEnd, AnExifValueInTheScanIsExportedAsOnePastTheEndOfTheFile) {
  MakeCamera(*fake_, Cam(), 5);
  const fs::path source = pc_ / "Trip" / "SCAN.JPG";
  WritePlainPicture(source, 64, 48);
  const std::string plain = ReadBytes(source);
  // With Exif inserted, the scan starts kApp1Bytes later; the Make value is placed 16 bytes into
  // it.
  const size_t valueAt = ScanStart(plain) + kApp1Bytes + 16;
  // The 6-byte value must lie inside the new file.
  ASSERT_LT(valueAt + 6, plain.size() + kApp1Bytes);
  const std::string inTheScan =
      WithExifMake(plain, static_cast<uint32_t>(valueAt - kTiffHeaderAt));
  // The five bytes the scan holds where the Make would be read.
  const std::string scanBytes = inTheScan.substr(valueAt, 5);
  // The APP1 has the same size whatever the offset, so the scan bytes at valueAt are the same in
  // every variant.
  ASSERT_EQ(WithExifMake(plain, kMakeInBlock).substr(valueAt, 5), scanBytes);
  for (const bool convert : {false, true}) {
    std::map<std::string, std::string> makes;
    // One Make value each in the IFD block, in the compressed scan and beyond the file.
    const std::map<std::string, uint32_t> offsets = {
        {"in the block", kMakeInBlock},
        {"in the scan", static_cast<uint32_t>(valueAt - kTiffHeaderAt)},
        {"past the end", kPastTheEnd}};
    for (const auto& [where, offset] : offsets) {
      SCOPED_TRACE(std::string(convert ? "converted, " : "as it is, ") + where);
      // The source, registry and hand-over are rewritten each pass, since the export deletes the
      // hand-over.
      WriteBytes(source, WithExifMake(plain, offset));
      WriteRegistry(Root() / "tmp", convert);
      WriteHandOver(HandOver(), {{{source}, kPictureType, kTripDay, {}}});
      const auto before = Snapshot(Cam() / "DCIM");
      const accessor_test::ProgramRun run = Export(kOnePictureScript);
      ASSERT_EQ(run.status, 0) << run.err << run.transcript;
      std::vector<std::string> written;
      // Exactly one new .JPG must appear; the camera keeps files from earlier passes.
      for (const auto& [name, bytes] : Snapshot(Cam() / "DCIM")) {
        if (before.count(name) == 0 && fs::path(name).extension() == ".JPG") {
          written.push_back(name);
        }
      }
      ASSERT_EQ(written.size(), 1u);
      const XpSharedPtr<XpTiffTagManager> tags =
          XpImageIoReadTagsForPath(XpString::FromUtf8((Cam() / "DCIM" / written[0]).string()));
      ASSERT_TRUE(tags && tags->GetIFD(0) != nullptr);
      const std::string make = tags->GetIFD(0)->GetAsciiA(271).CStr();
      // The written Make never starts with the scan's bytes.
      EXPECT_NE(make.substr(0, 5), scanBytes);
      makes[where] = make;
    }
    EXPECT_EQ(makes["in the block"], "Kavo!");
    // A Make in the scan must come out the same as one past the end of the file.
    EXPECT_EQ(makes["in the scan"], makes["past the end"]);
  }
}
