/*
 * Tests XpImageIoJpeg's in-place edits of a JPEG's Exif block: RewriteTagsInPlace,
 * WriteImageUniqueId and WriteGpsInfo. Each test builds a picture with BuildExifJpeg and writes it
 * into the fixture's pics folder with Place. It then runs an edit on io_ and reads the result back
 * from disk as bytes, segments, tag trees and DCT coefficients. Failure cases arm faults_ on
 * system calls for the picture's path, or for the temporary names beside it that begin with the
 * path plus "E-". Each clears the faults, then checks that the original bytes are intact and that
 * ExpectOnlyThePicture finds no leftover file.
 */
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/tags/XpGPSInfo.h"
#include "imaging/tags/XpTiffInPlaceEdit.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "imaging/tests/jpeg/LosslessTestSupport.h"
#include "platform/fs/XpFile.h"
#include "platform/result/XpResultTranslation.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

using testsupport::Fault;
using testsupport::SysCall;

// The rewrite must start the preview at the next multiple of this size after the EOI.
constexpr uint64_t kAlignment = 4096;
// SOI (2) + APP1 head (4) + "Exif\0\0" (6): where the TIFF header sits when the Exif APP1 is the
// first segment, as BuildExifJpeg makes it without before segments.
constexpr int64_t kTiffHeaderInFile = 12;
constexpr uint32_t kPreviewSize = 3000;
const std::string kName = "DSC00001.JPG";

// Opens the file and reads the maker note's long with the in-file accessor at TIFF header offset
// 12. EXPECT is used because gtest's ASSERT macros only compile in functions returning void.
uint32_t MakerLongOf(const std::filesystem::path& path) {
  XpFile file;
  EXPECT_EQ(file.OpenPath(PathText(path), kXpOpenRead), kXpOk);
  uint32_t value = 0;
  EXPECT_EQ(XpTiffAccessMakerLongInFile(file, kTiffHeaderInFile, false, value), kXpOk);
  EXPECT_EQ(file.Close(), kXpOk);
  return value;
}

class XpImageIoJpegRewrite : public testsupport::HermeticTest {
 protected:
  // Every test uses the same name in pics, so each Place overwrites the previous picture.
  std::filesystem::path Picture() { return Dir("pics") / kName; }

  // Returns the written bytes so that a test can compare the file with them after a failed edit.
  std::vector<uint8_t> Place(const std::vector<uint8_t>& bytes) {
    WriteBytes(Picture(), bytes);
    return bytes;
  }

  // Parses the tags with a new XpImageIoJpeg rather than io_.
  XpSharedPtr<XpTiffTagManager> TagsOf(const std::filesystem::path& path) {
    XpImageIoJpeg reader;
    return reader.ReadTagsFromPath(PathText(path));
  }

  // Fails when any other entry, such as a temporary file left by an edit, sits next to the
  // picture.
  void ExpectOnlyThePicture() {
    EXPECT_EQ(OtherNamesIn(Dir("pics"), {kName}), std::vector<std::string>());
  }

  XpImageIoJpeg io_;
  testsupport::FaultInjection faults_;
};

// Runs once for each preview placement; 0x12345678 is the value the maker note's long must take.
TEST_F(XpImageIoJpegRewrite, MakerValueIsSetAndThePreviewFollowsAtAPageBoundary) {
  for (const bool inSubIFD : {false, true}) {
    SCOPED_TRACE(inSubIFD ? "0xB028 IFD" : "tag 0x2001");
    ExifPicture picture;
    picture.previewSize = kPreviewSize;
    picture.previewInSubIFD = inSubIFD;
    const std::vector<uint8_t> original = Place(BuildExifJpeg(picture));

    ASSERT_EQ(io_.RewriteTagsInPlace(PathText(Picture()), 0x12345678), kXpOk);
    EXPECT_EQ(MakerLongOf(Picture()), 0x12345678u);

    const std::vector<uint8_t> bytes = ReadBytes(Picture());
    const std::vector<uint8_t> jpeg = UpToEndOfImage(bytes);
    ASSERT_FALSE(jpeg.empty());
    // Rounds the EOI end up to the page: a 5000-byte JPEG gives (5000 + 4095) / 4096 * 4096 =
    // 8192. Zeros then fill bytes 5000 to 8191, and the 3000-byte preview ends the file at 11192.
    const uint64_t boundary = (jpeg.size() + kAlignment - 1) / kAlignment * kAlignment;
    ASSERT_EQ(bytes.size(), boundary + kPreviewSize);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(jpeg.size()),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(boundary)),
              std::vector<uint8_t>(boundary - jpeg.size(), 0));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(boundary),
                                   bytes.end()),
              PreviewBytes(kPreviewSize));

    // Stored preview offsets count from the TIFF header, so adding 12 must give the boundary.
    const XpSharedPtr<XpTiffTagManager> tags = TagsOf(Picture());
    ASSERT_TRUE(tags);
    if (inSubIFD) {
      ASSERT_NE(tags->GetMakerSubIFD(), nullptr);
      EXPECT_EQ(tags->GetMakerSubIFD()->GetLong(0x88) + kTiffHeaderInFile, boundary);
    } else {
      EXPECT_EQ(tags->GetMakerTag2001Offset() + kTiffHeaderInFile, boundary);
      EXPECT_EQ(tags->GetMakerTag2001Count(), kPreviewSize);
    }
    // The builder writes no 306 into IFD 0, so a value there comes from the rewrite.
    EXPECT_FALSE(tags->GetIFD(0)->GetAsciiA(306).IsEmpty());

    // The compressed picture must be carried over unchanged: the same coefficients in each
    // component and the same decoded pixels.
    const JpegCoefficients before = ReadCoefficients(original);
    const JpegCoefficients after = ReadCoefficients(jpeg);
    ASSERT_TRUE(after.ok);
    ASSERT_EQ(after.components.size(), before.components.size());
    for (size_t index = 0; index < before.components.size(); ++index) {
      EXPECT_EQ(after.components[index].blocks, before.components[index].blocks);
    }
    EXPECT_EQ(DecodeJpeg(jpeg).rgb, DecodeJpeg(original).rgb);
    ExpectOnlyThePicture();
  }
}

TEST_F(XpImageIoJpegRewrite, OtherSegmentsAndXmpSurviveInTheirOrder) {
  ExifPicture picture;
  // JFIF and XMP come before the Exif APP1 and four segments come after it; all of them must
  // reappear with identical payloads.
  picture.before = {JfifSegment(), XmpSegment()};
  // A Photoshop thumbnail stays with the pixels it shows.
  const PhotoshopResource iptc{0x0404, "", {0x1C, 0x02, 0x78, 0x00, 0x01, 'x'}, 0};
  const PhotoshopResource thumbnail{
      0x040C, "", PhotoshopThumbnailData(BuildFrame(16, 8, FrameModel::kRgb, 0, 0, 250)), 0};
  picture.after = {IccSegment(1, 1, {9, 8, 7}), AdobeSegment(),
                   PhotoshopSegment({thumbnail, iptc}), CommentSegment("kept")};
  Place(BuildExifJpeg(picture));
  ASSERT_EQ(io_.RewriteTagsInPlace(PathText(Picture()), 5), kXpOk);

  const std::vector<uint8_t> bytes = ReadBytes(Picture());
  std::vector<JpegSegment> markers;
  // Keeps APPn (0xE0 to 0xEF) and COM segments; tables and the frame header are left out.
  for (const JpegSegment& segment : JpegSegments(bytes)) {
    if ((segment.code >= 0xE0 && segment.code <= 0xEF) || segment.code == 0xFE) {
      markers.push_back(segment);
    }
  }
  // The JFIF APP0 stays first, the new Exif block follows it.
  const std::vector<JpegSegment> expected = {picture.before[0], picture.before[1],
                                             picture.after[0], picture.after[1],
                                             picture.after[2], picture.after[3]};
  // One more than expected: the rewritten Exif APP1.
  ASSERT_EQ(markers.size(), expected.size() + 1);
  EXPECT_EQ(markers[0].offset, 2u);
  EXPECT_EQ(markers[1].code, 0xE1);
  EXPECT_EQ(std::string(markers[1].payload.begin(), markers[1].payload.begin() + 6),
            std::string("Exif\0\0", 6));
  for (size_t index = 0; index < expected.size(); ++index) {
    // markers[1] is the Exif block, so expected indices map past it: 0 to 0, 1 (XMP) to 2, 2 (ICC)
    // to 3 and so on. The XMP therefore now follows the Exif block.
    const size_t at = index == 0 ? 0 : index + 1;
    EXPECT_EQ(markers[at].code, expected[index].code) << index;
    EXPECT_EQ(markers[at].payload, expected[index].payload) << index;
  }
  // The profile stays in APP2 and is not copied into the tags.
  const auto tags = ParseExifPayload(markers[1].payload);
  ASSERT_NE(tags, nullptr);
  EXPECT_FALSE(tags->GetIFD(0)->HasTag(34675));
}

TEST_F(XpImageIoJpegRewrite, FailuresLeaveTheOriginalAndNoTemporaryFile) {
  // shape adjusts the default picture, and fault arms faults_ given the picture's path; expected
  // must be both the call's result and GetLastError afterwards.
  struct Case {
    const char* name;
    std::function<void(ExifPicture&)> shape;
    std::function<void(const std::string& path)> fault;
    XpResult expected;
  };
  const auto none = [](const std::string&) {};
  const std::vector<Case> cases = {
      {"no maker note", [](ExifPicture& p) { p.makerNote = false; }, none, 0x8601},
      {"read-only file system on the rename", [](ExifPicture&) {},
       [this](const std::string& path) { faults_.Add(Fault(SysCall::kRename, path).Errno(EROFS)); },
       0x8108},
      {"disk full in the temporary file", [](ExifPicture&) {},
       [this](const std::string& path) {
         // Matches any temporary name by the prefix path plus "E-". The write fails once 1000
         // bytes are through, so a partial temporary file exists and must not remain.
         faults_.Add(Fault(SysCall::kWrite, path + "E-").Errno(ENOSPC).AfterBytes(1000));
       },
       0x8109},
      {"temporary file not flushed", [](ExifPicture&) {},
       [this](const std::string& path) {
         // Flush and fchmod failures come back as the errno's translated result.
         faults_.Add(Fault(SysCall::kFsync, path + "E-").Errno(EIO));
       },
       XpResultFromErrno(EIO)},
      {"permission bits refused", [](ExifPicture&) {},
       [this](const std::string& path) {
         faults_.Add(Fault(SysCall::kFchmod, path + "E-").Errno(EPERM));
       },
       XpResultFromErrno(EPERM)},
      // The value of 0x2001 runs past the end: the parse names the entry.
      {"preview one byte past the end",
       [](ExifPicture& p) {
         // Cuts the last preview byte off the file, so the 3000 bytes declared in the maker note
         // reach one byte past the end.
         p.previewSize = kPreviewSize;
         p.previewShortBy = 1;
       },
       none, kXpErrImageMalformed},
      {"thumbnail length 70000",
       [](ExifPicture& p) {
         p.thumbnail = true;
         // 70000 is more than a JPEG segment can hold, because its 16-bit length allows at most
         // 65533 payload bytes, so the declared thumbnail cannot lie inside the APP1.
         p.declaredThumbnailLength = 70000;
       },
       none, 0x8600},
      {"block overflows with DateTime", [](ExifPicture& p) { p.exifPayloadSize = 65520; }, none,
       0x8600},
      {"no Exif block", [](ExifPicture& p) { p.withExif = false; }, none, 0x8601},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ExifPicture picture;
    row.shape(picture);
    const std::vector<uint8_t> original = Place(BuildExifJpeg(picture));
    // SizedExifPayload may stop off target, so this checks that the payload really is 65520 bytes,
    // 13 short of the APP1 limit, which the case expects the added DateTime to overflow.
    if (picture.exifPayloadSize != 0) {
      ASSERT_EQ(FindSegment(JpegSegments(original), 0xE1)->payload.size(),
                picture.exifPayloadSize);
    }
    // Faults are armed only after Place, so the setup's own writes are not hit.
    row.fault(Picture().string());
    EXPECT_EQ(io_.RewriteTagsInPlace(PathText(Picture()), 7), row.expected);
    EXPECT_EQ(io_.GetLastError(), row.expected);
    // Cleared before ReadBytes, so the check reads the file itself.
    faults_.Clear();
    EXPECT_EQ(ReadBytes(Picture()), original);
    ExpectOnlyThePicture();
  }
}

TEST_F(XpImageIoJpegRewrite, AMissingPathCreatesNothing) {
  const std::filesystem::path folder = Dir("pics");
  // A missing file and a folder both give 0x8105, and nothing is created in the folder.
  EXPECT_EQ(io_.RewriteTagsInPlace(PathText(folder / "missing.jpg"), 1), 0x8105u);
  EXPECT_EQ(io_.WriteImageUniqueId(PathText(folder / "missing.jpg"), 1, 2), 0x8105u);
  EXPECT_EQ(io_.RewriteTagsInPlace(PathText(folder), 1), 0x8105u);
  EXPECT_EQ(OtherNamesIn(folder, {}), std::vector<std::string>());
}

TEST_F(XpImageIoJpegRewrite, ATakenTemporaryNameMovesOnToTheNext) {
  Place(BuildExifJpeg(ExifPicture()));
  // Takes the first temporary name, suffix 0, with a non-empty directory that the edit must leave
  // alone.
  const std::filesystem::path taken = Dir("pics") / (kName + "E-0");
  std::filesystem::create_directory(taken);
  WriteBytes(taken / "inside", {1, 2, 3});

  ASSERT_EQ(io_.RewriteTagsInPlace(PathText(Picture()), 0x51), kXpOk);
  EXPECT_EQ(MakerLongOf(Picture()), 0x51u);
  EXPECT_TRUE(std::filesystem::is_directory(taken));
  EXPECT_EQ(ReadBytes(taken / "inside"), (std::vector<uint8_t>{1, 2, 3}));
  // Only the picture and the directory remain, so the temporary file used instead did not stay
  // behind.
  EXPECT_EQ(OtherNamesIn(Dir("pics"), {kName, kName + "E-0"}), std::vector<std::string>());
}

TEST_F(XpImageIoJpegRewrite, SearchForAFreeTemporaryNameIsBounded) {
  const std::vector<uint8_t> original = Place(BuildExifJpeg(ExifPicture()));
  // Every name is taken.
  const int id =
      faults_.Add(Fault(SysCall::kOpen, Picture().string() + "E-").Errno(EEXIST).ForWriting());
  // Every open for writing of a name starting with the path plus "E-" fails with EEXIST; the call
  // must give up after kTempNameAttempts opens and report kXpErrAlreadyExists.
  EXPECT_EQ(io_.RewriteTagsInPlace(PathText(Picture()), 0x51), kXpErrAlreadyExists);
  EXPECT_EQ(faults_.Hits(id), XpImageIoJpeg::kTempNameAttempts);
  faults_.Clear();
  EXPECT_EQ(ReadBytes(Picture()), original);
  ExpectOnlyThePicture();
}

TEST_F(XpImageIoJpegRewrite, TheFolderIsFlushedAfterTheFile) {
  Place(BuildExifJpeg(ExifPicture()));
  // The first flush is the temporary file's, the second the folder's.
  const int id = faults_.Add(Fault(SysCall::kFsync, Dir("pics").string()).FromCall(2).Errno(EIO));
  EXPECT_EQ(io_.RewriteTagsInPlace(PathText(Picture()), 0x52), XpResultFromErrno(EIO));
  EXPECT_EQ(faults_.Hits(id), 1);
  faults_.Clear();
  // The rename came first: the edited file is in place.
  EXPECT_EQ(MakerLongOf(Picture()), 0x52u);
  ExpectOnlyThePicture();
}

TEST_F(XpImageIoJpegRewrite, PermissionBitsAndLinksAreKept) {
  Place(BuildExifJpeg(ExifPicture()));
  // The picture is made read-only for owner and group; the edit must still succeed, and the same
  // bits must be found on the file afterwards.
  std::filesystem::permissions(Picture(), std::filesystem::perms::owner_read |
                                              std::filesystem::perms::group_read);
  ASSERT_EQ(io_.RewriteTagsInPlace(PathText(Picture()), 0x99), kXpOk);
  EXPECT_EQ(std::filesystem::status(Picture()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  EXPECT_EQ(MakerLongOf(Picture()), 0x99u);

  const std::filesystem::path link = Dir("links") / "linked.jpg";
  // Editing through a symlink must change its target and keep the link itself, with no temporary
  // file left in links.
  std::filesystem::create_symlink(Picture(), link);
  ASSERT_EQ(io_.RewriteTagsInPlace(PathText(link), 0x77), kXpOk);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), Picture());
  EXPECT_EQ(MakerLongOf(Picture()), 0x77u);
  ExpectOnlyThePicture();
  EXPECT_EQ(OtherNamesIn(Dir("links"), {"linked.jpg"}), std::vector<std::string>());
}

TEST_F(XpImageIoJpegRewrite, ImageUniqueIdIsWrittenAndReadBack) {
  Place(BuildExifJpeg(ExifPicture()));
  ASSERT_EQ(io_.WriteImageUniqueId(PathText(Picture()), 0x0123456789ABCDEFull,
                                   0xFEDCBA9876543210ull),
            kXpOk);
  const XpSharedPtr<XpTiffTagManager> tags = TagsOf(Picture());
  ASSERT_TRUE(tags);
  const XpTiffTagDataBase* value = tags->GetExifIFD()->FindTag(42016, false);
  ASSERT_NE(value, nullptr);
  // 33 is 32 hex digits plus the ASCII NUL: the two 64-bit values as 16 lowercase digits each,
  // first then second.
  EXPECT_EQ(value->GetCount(), 33u);
  EXPECT_EQ(std::string(tags->GetExifIFD()->GetAsciiA(42016).View()),
            "0123456789abcdeffedcba9876543210");
  uint64_t first = 0;
  uint64_t second = 0;
  EXPECT_EQ(io_.ReadImageUniqueIdFromPath(PathText(Picture()), first, second), kXpOk);
  EXPECT_EQ(first, 0x0123456789ABCDEFull);
  EXPECT_EQ(second, 0xFEDCBA9876543210ull);
  ExpectOnlyThePicture();

  // A block without an Exif IFD.
  XpTiffTagManager bare;
  // A tag tree whose IFD 0 holds only 271, so there is no Exif IFD to hold 42016; both calls give
  // 0x8601 and the file stays byte for byte the same.
  bare.Reset();
  bare.GetRoot()->AddIFD(new XpTiffTagIFD());
  bare.GetIFD(0)->SetAscii(271, "KAVO");
  const std::vector<uint8_t> withoutExif = Place(
      WithSegments(BuildSampledFrame(32, 32, Sampling::k444), {ExifSegment(bare)}));
  EXPECT_EQ(io_.WriteImageUniqueId(PathText(Picture()), 1, 2), 0x8601u);
  EXPECT_EQ(io_.ReadImageUniqueIdFromPath(PathText(Picture()), first, second), 0x8601u);
  EXPECT_EQ(ReadBytes(Picture()), withoutExif);
  ExpectOnlyThePicture();
}

TEST_F(XpImageIoJpegRewrite, GpsSetIsWrittenAndReadBack) {
  Place(BuildExifJpeg(ExifPicture()));
  XpGPSInfo first;
  first.latitudeRef.present = true;
  first.latitudeRef.value = u'N';
  // Three rationals as numerator and denominator pairs: 35/1, 40/1 and 1234/100.
  const uint32_t latitude[] = {35, 1, 40, 1, 1234, 100};
  first.latitude.present = true;
  std::copy(std::begin(latitude), std::end(latitude), first.latitude.numbers);
  first.altitude.present = true;
  first.altitude.numerator = 125;
  first.altitude.denominator = 2;
  // false merges with the GPS tags already present; true, used below, replaces the whole set.
  ASSERT_EQ(io_.WriteGpsInfo(PathText(Picture()), first, false), kXpOk);

  XpGPSInfo read;
  ASSERT_EQ(io_.ReadGpsInfoFromPath(PathText(Picture()), read), kXpOk);
  EXPECT_TRUE(read.latitudeRef.present);
  EXPECT_EQ(read.latitudeRef.value, u'N');
  EXPECT_TRUE(read.latitude.present);
  EXPECT_EQ(std::vector<uint32_t>(read.latitude.numbers, read.latitude.numbers + 6),
            std::vector<uint32_t>(std::begin(latitude), std::end(latitude)));
  EXPECT_TRUE(read.altitude.present);
  EXPECT_EQ(read.altitude.numerator, 125u);
  EXPECT_EQ(read.altitude.denominator, 2u);

  // A second set without altitude: kept when merged, gone when replaced.
  XpGPSInfo second;
  second.longitudeRef.present = true;
  second.longitudeRef.value = u'E';
  ASSERT_EQ(io_.WriteGpsInfo(PathText(Picture()), second, false), kXpOk);
  ASSERT_EQ(io_.ReadGpsInfoFromPath(PathText(Picture()), read), kXpOk);
  EXPECT_TRUE(read.altitude.present);
  EXPECT_TRUE(read.longitudeRef.present);
  ASSERT_EQ(io_.WriteGpsInfo(PathText(Picture()), second, true), kXpOk);
  ASSERT_EQ(io_.ReadGpsInfoFromPath(PathText(Picture()), read), kXpOk);
  EXPECT_FALSE(read.altitude.present);
  EXPECT_FALSE(read.latitude.present);
  EXPECT_TRUE(read.longitudeRef.present);
  ExpectOnlyThePicture();

  // A freshly built picture has no GPS tags, so reading them gives 0x8601.
  Place(BuildExifJpeg(ExifPicture()));
  EXPECT_EQ(io_.ReadGpsInfoFromPath(PathText(Picture()), read), 0x8601u);
}

}  // namespace
