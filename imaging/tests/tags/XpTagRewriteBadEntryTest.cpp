// Every rewrite of a picture's tags, over pictures whose tag block holds
// one entry the parser cannot take as it says, or a pointer of the wrong
// type: the rewrite keeps every other tag, or refuses with the file as it
// was. And what the transforms leave of the pictures that other segments
// and the maker note carry.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/tags/XpGPSInfo.h"
#include "imaging/tags/XpTiffTagDataUnknownType.h"
#include "imaging/tags/XpTiffTagIds.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "imaging/tests/jpeg/JpegBuilder.h"
#include "imaging/tests/jpeg/LosslessTestSupport.h"
#include "imaging/tests/tags/TagTreeSupport.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

// JPEG marker code of APP0, which both the JFIF and the JFXX segment are built with here.
constexpr uint8_t kApp0 = 0xE0;
constexpr uint8_t kApp1 = 0xE1;
// Length of the "Exif\0\0" head that opens the APP1 payload ahead of the TIFF header; TiffBase
// adds it after the four bytes it counts from the segment's offset.
constexpr size_t kExifHead = 6;
// A type code the rows write over an entry's own type; the test expects the parser to keep such an
// entry as an unknown type that still reports this code.
constexpr uint16_t kUnknownType = 14;
// Resolution of IFD 1's thumbnail; the in-place rewrites must carry it over unchanged.
constexpr uint32_t kThumbnailDpi = 300;
// Serves as both DateTime and DateTimeOriginal; after every accepted rewrite, DateTimeOriginal
// must still read this.
constexpr char kOriginalDate[] = "2020:01:02 03:04:05";
const std::string kName = "DSC00001.JPG";
// Where the transforms write. In-place rewrites ignore it, and a refused rewrite must leave no
// file of this or any other name beside the picture.
const std::string kCopy = "COPY.JPG";

// Where an entry lies in the picture's tag block.
enum class Where { kIfd0, kExif, kGps, kMakerNote, kIfd1 };

// The IFD of a tree at where; null when it has none.
XpTiffTagIFD* IFDOf(const XpTiffTagManager& tags, Where where) {
  switch (where) {
    case Where::kIfd0:
      return tags.GetIFD(0);
    case Where::kExif:
      return tags.GetExifIFD();
    case Where::kGps:
      return tags.GetGPSIFD();
    case Where::kMakerNote:
      return tags.GetMakerNoteIFD();
    case Where::kIfd1:
      return tags.GetIFD(1);
  }
  // Reached only for a value outside the enum.
  return nullptr;
}

// Keeps the builder's first 12 JFIF bytes and appends the thumbnail's width and height, then 2 x 1
// x 3 = 6 pixel bytes. That makes a 20-byte payload, against the 14 bytes (head plus two zero
// dimensions) a pixel-changing transform must leave.
std::vector<uint8_t> JfifWithThumbnail() {
  JpegSegment jfif = JfifSegment();
  std::vector<uint8_t> payload(jfif.payload.begin(), jfif.payload.begin() + 12);
  // A 2 x 1 thumbnail: two RGB pixels.
  payload.insert(payload.end(), {2, 1, 10, 20, 30, 40, 50, 60});
  return payload;
}

JpegSegment JfxxSegment() {
  JpegSegment segment;
  segment.code = kApp0;
  // The length is given because of the embedded NUL; built from the literal alone, the string
  // would hold only the four letters.
  const std::string head("JFXX\0\x10", 6);
  segment.payload.assign(head.begin(), head.end());
  // A 16 x 8 thumbnail stream follows the six-byte head; the transform tests compare this segment
  // by its whole payload.
  const std::vector<uint8_t> stream = ThumbnailStream(16, 8);
  segment.payload.insert(segment.payload.end(), stream.begin(), stream.end());
  return segment;
}

// A camera's picture made by the project's own builders: JFIF APP0 (with a
// thumbnail when asked) and a JFXX thumbnail, then Exif: IFD 0 with names,
// resolution, dates and the Exif and GPS pointers; the Exif IFD with a
// marked maker note and an Interoperability IFD; a GPS IFD; IFD 1 with a
// thumbnail of 300 dpi; then a comment.
std::vector<uint8_t> CameraPicture(bool jfifThumbnail = false) {
  XpTiffTagManager tags;
  tags.Reset();
  auto* ifd0 = new XpTiffTagIFD();
  ifd0->SetAscii(kTagMake, "KAVO");
  ifd0->SetAscii(kTagModel, "DSC-1");
  ifd0->SetRational(kTagXResolution, 72, 1);
  ifd0->SetRational(kTagYResolution, 72, 1);
  ifd0->SetShort(kTagResolutionUnit, 2);
  ifd0->SetAscii(kTagSoftware, "Firmware version 1.00 of the camera");
  ifd0->SetAscii(kTagDateTime, kOriginalDate);
  auto* exif = new XpTiffTagIFD();
  exif->SetRational(kTagExposureTime, 1, 125);
  exif->SetRational(kTagFNumber, 28, 10);
  exif->SetUndefined(kTagExifVersion, "0230", 4);
  exif->SetAscii(kTagDateTimeOriginal, kOriginalDate);
  exif->SetShort(kTagPixelXDimension, 64);
  exif->SetShort(kTagPixelYDimension, 48);
  auto* makerNote = new XpTiffTagIFD();
  makerNote->SetMakerNote(true);
  makerNote->SetLong(kTagMakerLong, 1);
  makerNote->SetAscii(kTagModelCode, "model code");
  // The maker note is an IFD marked by SetMakerNote, so EntryAt must step over its marker to reach
  // its entries.
  XpTiffTagDataIFD* makerValue = XpTiffTagDataIFD::Create(kXpTiffTagMakerNote, 0);
  makerValue->AddIFD(makerNote);
  exif->SetEntry(makerValue);
  auto* interop = new XpTiffTagIFD();
  interop->SetAscii(kTagInteropIndex, "R98");
  XpTiffTagDataIFD* interopValue = XpTiffTagDataIFD::Create(kXpTiffTagInteropIFD, 0);
  interopValue->AddIFD(interop);
  exif->SetEntry(interopValue);
  XpTiffTagDataIFD* exifValue = XpTiffTagDataIFD::Create(kXpTiffTagExifIFD, 0);
  exifValue->AddIFD(exif);
  ifd0->SetEntry(exifValue);
  auto* gps = new XpTiffTagIFD();
  // GPS tags 0 and 1 are given by number: four BYTEs, and an ASCII "N".
  const uint8_t version[] = {2, 2, 0, 0};
  XpTiffTagDataBase* versionValue = XpTiffTagDataCreate(kXpTiffTypeByte, 0, 4);
  std::memcpy(versionValue->GetData(), version, sizeof version);
  gps->SetEntry(versionValue);
  gps->SetAscii(1, "N");
  XpTiffTagDataIFD* gpsValue = XpTiffTagDataIFD::Create(kXpTiffTagGpsIFD, 0);
  gpsValue->AddIFD(gps);
  ifd0->SetEntry(gpsValue);
  // IFD 0 goes into the root ahead of IFD 1, so GetIFD(0) and GetIFD(1) find them in that order.
  tags.GetRoot()->AddIFD(ifd0);
  auto* ifd1 = new XpTiffTagIFD();
  ifd1->SetShort(kTagCompression, 6);
  ifd1->SetRational(kTagXResolution, kThumbnailDpi, 1);
  ifd1->SetRational(kTagYResolution, kThumbnailDpi, 1);
  ifd1->SetShort(kTagResolutionUnit, 2);
  const std::vector<uint8_t> thumbnail = ThumbnailStream();
  // Only the thumbnail's length is set here; its offset depends on where the written block ends.
  ifd1->SetLong(kTagJpegLength, static_cast<uint32_t>(thumbnail.size()));
  tags.GetRoot()->AddIFD(ifd1);
  // Runs only once every IFD is in the tree, because the thumbnail bytes are appended straight
  // after the written block and their offset depends on the whole block.
  EXPECT_TRUE(XpJpegSetThumbnailOffset(tags));

  JpegSegment exifSegment;
  exifSegment.code = kApp1;
  exifSegment.payload.assign({'E', 'x', 'i', 'f', 0, 0});
  const std::vector<uint8_t> block = WrittenBytes(tags);
  exifSegment.payload.insert(exifSegment.payload.end(), block.begin(), block.end());
  // The thumbnail follows the TIFF block inside the same APP1 payload.
  exifSegment.payload.insert(exifSegment.payload.end(), thumbnail.begin(), thumbnail.end());
  JpegSegment jfif = JfifSegment();
  if (jfifThumbnail) {
    jfif.payload = JfifWithThumbnail();
  }
  // The thumbnail test checks against this order: APP0 JFIF first, JFXX second, APP1 third, then
  // the comment.
  return WithSegments(BuildSampledFrame(64, 48, Sampling::k422),
                      {jfif, JfxxSegment(), exifSegment, CommentSegment("a comment")});
}

// The position of the TIFF header of the picture's Exif block.
size_t TiffBase(const std::vector<uint8_t>& bytes) {
  // The first APP1 segment is taken as the Exif block; the picture built here has just that one.
  for (const JpegSegment& segment : JpegSegments(bytes)) {
    if (segment.code == kApp1) {
      // This position is the TIFF header, from which every IFD and value offset in the block
      // counts.
      return segment.offset + 4 + kExifHead;
    }
  }
  ADD_FAILURE() << "no Exif block";
  return 0;
}

// The absolute position of the entry of tag in the IFD at where, walking
// the block of a picture CameraPicture made (Intel order).
size_t EntryAt(const std::vector<uint8_t>& bytes, Where where, uint16_t tag) {
  const size_t base = TiffBase(bytes);
  // Scans an IFD's 16-bit entry count and its 12-byte entries for the wanted tag. Every read is
  // little-endian, as the block is written.
  const auto find = [&](size_t ifd, uint16_t wanted) -> size_t {
    const uint16_t count = Load16At(bytes, ifd, false);
    for (uint16_t index = 0; index < count; ++index) {
      const size_t entry = ifd + 2 + size_t{12} * index;
      if (Load16At(bytes, entry, false) == wanted) {
        return entry;
      }
    }
    ADD_FAILURE() << "no tag " << wanted;
    return 0;
  };
  // Bytes 4 to 7 of the TIFF header hold IFD 0's offset from base.
  const size_t ifd0 = base + Load32At(bytes, base + 4, false);
  // A pointer entry's field, at entry + 8, holds the child IFD's offset from base.
  const auto below = [&](size_t ifd, uint16_t pointer) {
    return base + Load32At(bytes, find(ifd, pointer) + 8, false);
  };
  size_t ifd = ifd0;
  switch (where) {
    case Where::kIfd0:
      break;
    case Where::kExif:
      ifd = below(ifd0, kXpTiffTagExifIFD);
      break;
    case Where::kGps:
      ifd = below(ifd0, kXpTiffTagGpsIFD);
      break;
    case Where::kMakerNote:
      // The maker-note pointer leads to its marker; the entries start kXpTiffMakerNoteMarkerSize
      // bytes further on.
      ifd = below(below(ifd0, kXpTiffTagExifIFD), kXpTiffTagMakerNote) + kXpTiffMakerNoteMarkerSize;
      break;
    case Where::kIfd1: {
      // IFD 1's offset is the next-IFD link after IFD 0's last entry. With the nine IFD 0 entries
      // built here, that link is at ifd0 + 2 + 12 x 9 = ifd0 + 110.
      const uint16_t count = Load16At(bytes, ifd0, false);
      ifd = base + Load32At(bytes, ifd0 + 2 + size_t{12} * count, false);
      break;
    }
  }
  return find(ifd, tag);
}

// Little-endian writes, the order in which EntryAt reads the block.
void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (size_t index = 0; index < 4; ++index) {
    bytes[at + index] = static_cast<uint8_t>(value >> (8 * index));
  }
}

// What one bad entry does: the generator's patch of its 12 bytes.
struct Patch {
  // 0 keeps the entry's type, count or field.
  uint16_t type = 0;
  uint32_t count = 0;
  uint32_t field = 0;
};

// Positions come from the unpatched bytes, since a patch never moves an entry. It only overwrites
// the type (entry + 2), the count (+ 4) or the field (+ 8).
std::vector<uint8_t> Patched(const std::vector<uint8_t>& bytes, Where where, uint16_t tag,
                             const Patch& patch) {
  std::vector<uint8_t> patched = bytes;
  const size_t entry = EntryAt(bytes, where, tag);
  if (patch.type != 0) {
    Put16(patched, entry + 2, patch.type);
  }
  if (patch.count != 0) {
    Put32(patched, entry + 4, patch.count);
  }
  if (patch.field != 0) {
    Put32(patched, entry + 8, patch.field);
  }
  return patched;
}

// One way to rewrite a picture: in place (output is the picture) or into a
// copy.
struct EntryPoint {
  std::string name;
  bool inPlace;
  std::function<XpResult(XpImageIoJpeg&, const XpString&, const XpString&)> run;
};

// Three in-place rewrites that ignore the copy path, then lossless transforms 0 to 7 written to
// the copy. The tests take transform 0 as the only transform that keeps the pixels.
std::vector<EntryPoint> EveryEntryPoint() {
  std::vector<EntryPoint> points = {
      {"GPS write", true,
       [](XpImageIoJpeg& io, const XpString& path, const XpString&) {
         XpGPSInfo info;
         info.altitude.present = true;
         info.altitude.numerator = 120;
         info.altitude.denominator = 1;
         return io.WriteGpsInfo(path, info, false);
       }},
      {"unique id", true,
       [](XpImageIoJpeg& io, const XpString& path, const XpString&) {
         return io.WriteImageUniqueId(path, 0x0123456789ABCDEFull, 0xFEDCBA9876543210ull);
       }},
      {"maker-note write", true,
       [](XpImageIoJpeg& io, const XpString& path, const XpString&) {
         return io.RewriteTagsInPlace(path, 0x12345678);
       }},
  };
  for (int32_t code = 0; code < 8; ++code) {
    points.push_back({"transform " + std::to_string(code), false,
                      [code](XpImageIoJpeg& io, const XpString& path, const XpString& copy) {
                        return io.TransformLossless(path, copy, code, false);
                      }});
  }
  return points;
}

// The tree as text with the rewrite's own date and thumbnail offset
// masked and one entry left out.
std::string Masked(const XpTiffTagManager& read, Where where, uint16_t tag) {
  // Works on a clone, so the caller's tree stays as it was read.
  std::unique_ptr<XpTiffTagManager> tags(read.Clone());
  for (const int32_t index : {0, 1}) {
    if (XpTiffTagIFD* ifd = tags->GetIFD(index)) {
      // DateTime and the thumbnail offset are set by the rewrite itself, so they differ between
      // runs and are masked in both trees before comparing.
      if (ifd->HasTag(kTagDateTime)) {
        ifd->SetAscii(kTagDateTime, "masked");
      }
      if (ifd->HasTag(kTagJpegOffset)) {
        ifd->SetLong(kTagJpegOffset, 0);
      }
    }
  }
  if (XpTiffTagIFD* ifd = IFDOf(*tags, where)) {
    // Walks from the back so that removing an entry does not shift those still to be visited.
    // Every entry of the tag goes, and a tag with no entry leaves the IFD whole.
    for (int32_t index = ifd->GetCount() - 1; index >= 0; --index) {
      if (ifd->GetAt(index)->GetTag() == tag) {
        ifd->RemoveAt(index);
      }
    }
  }
  return DescribeTree(*tags);
}

enum class Outcome {
  // Every other tag is kept, and the entry itself as it stood.
  kKeptAsItStood,
  // Refused: the picture as it was, no copy.
  kRefused,
  // The pointer is read as one: the result is that of the clean picture.
  kAsTheCleanPicture,
};

// One bad picture: which entry is patched, how it is patched, and what every rewrite must then do
// with it.
struct Row {
  const char* name;
  Where where;
  uint16_t tag;
  Patch patch;
  Outcome outcome;
};

class XpTagRewriteBadEntry : public testsupport::HermeticTest {
 protected:
  std::filesystem::path Folder() { return Dir("pics"); }
  std::filesystem::path Picture() { return Folder() / kName; }
  std::filesystem::path Copy() { return Folder() / kCopy; }

  // Removes the whole folder, so no copy from an earlier run is left to confuse the checks on the
  // output or on stray files.
  void Reset(const std::vector<uint8_t>& bytes) {
    std::filesystem::remove_all(Folder());
    WriteBytes(Picture(), bytes);
  }

  XpResult Run(const EntryPoint& point) {
    XpImageIoJpeg io;
    // Each run gets its own XpImageIoJpeg and shares nothing with an earlier run.
    return point.run(io, PathText(Picture()), PathText(Copy()));
  }

  std::filesystem::path Output(const EntryPoint& point) {
    // In-place rewrites change the picture itself; a transform's result is the copy.
    return point.inPlace ? Picture() : Copy();
  }

  XpSharedPtr<XpTiffTagManager> TagsOf(const std::filesystem::path& path) {
    XpImageIoJpeg reader;
    return reader.ReadTagsFromPath(PathText(path));
  }

  // The tags and bytes a rewrite gives for the picture; false when it
  // failed.
  bool Rewritten(const EntryPoint& point, const std::vector<uint8_t>& picture,
                 XpSharedPtr<XpTiffTagManager>& tags, std::vector<uint8_t>& bytes) {
    // Starts from a fresh folder holding only this picture.
    Reset(picture);
    const XpResult result = Run(point);
    EXPECT_EQ(result, kXpOk) << point.name;
    if (result != kXpOk) {
      return false;
    }
    // The output is read only on success. Callers may dereference tags and its IFD 0 only when
    // this returns true.
    bytes = ReadBytes(Output(point));
    tags = TagsOf(Output(point));
    return tags && tags->GetIFD(0) != nullptr;
  }
};

TEST_F(XpTagRewriteBadEntry, EveryRewriteKeepsEveryOtherTagOrRefusesWithThePictureAsItWas) {
  constexpr uint32_t kPastTheEnd = 0x7FFFFFFF;
  constexpr uint32_t kOutsideTheFile = 0x7FFFFF00;
  // The Exif count is divided by 8 because FNumber is RATIONAL, 8 bytes each: 0x7FFFFFFF / 8 =
  // 268435455 values, or 2147483640 bytes, still far past the file without the size overflowing 32
  // bits. In the typed-pointer rows, counts of 120 and 30 bytes overlay the IFD the field points
  // at, while 4 bytes fit in the field itself.
  const std::vector<Row> rows = {
      {"an IFD 0 entry of type 14", Where::kIfd0, kTagMake, {kUnknownType, 0, 0},
       Outcome::kKeptAsItStood},
      {"an Exif entry of type 14", Where::kExif, kTagExposureTime, {kUnknownType, 0, 0},
       Outcome::kKeptAsItStood},
      {"a maker-note entry of type 14", Where::kMakerNote, kTagModelCode, {kUnknownType, 0, 0},
       Outcome::kKeptAsItStood},
      {"an IFD 0 count past the end", Where::kIfd0, kTagModel, {0, kPastTheEnd, 0},
       Outcome::kRefused},
      {"an Exif count past the end", Where::kExif, kTagFNumber, {0, kPastTheEnd / 8, 0},
       Outcome::kRefused},
      {"an IFD 0 value outside the file", Where::kIfd0, kTagSoftware, {0, 0, kOutsideTheFile},
       Outcome::kRefused},
      {"an IFD 1 value outside the file", Where::kIfd1, kTagXResolution,
       {0, 0, kOutsideTheFile}, Outcome::kRefused},
      {"the Exif pointer outside the file", Where::kIfd0, kXpTiffTagExifIFD,
       {0, 0, kOutsideTheFile}, Outcome::kRefused},
      {"the Exif pointer typed ASCII over the Exif IFD", Where::kIfd0, kXpTiffTagExifIFD,
       {kXpTiffTypeAscii, 120, 0}, Outcome::kAsTheCleanPicture},
      {"the GPS pointer typed UNDEFINED over the GPS IFD", Where::kIfd0, kXpTiffTagGpsIFD,
       {kXpTiffTypeUndefined, 30, 0}, Outcome::kAsTheCleanPicture},
      {"the GPS pointer typed UNDEFINED in its field", Where::kIfd0, kXpTiffTagGpsIFD,
       {kXpTiffTypeUndefined, 4, 0}, Outcome::kAsTheCleanPicture},
      {"the Exif pointer of type 14", Where::kIfd0, kXpTiffTagExifIFD, {kUnknownType, 0, 0},
       Outcome::kAsTheCleanPicture},
  };
  // The clean picture is built once; each entry point's rewrite of it is the reference its bad
  // rows are compared with.
  const std::vector<uint8_t> clean = CameraPicture();
  for (const EntryPoint& point : EveryEntryPoint()) {
    XpSharedPtr<XpTiffTagManager> cleanTags;
    std::vector<uint8_t> cleanBytes;
    ASSERT_TRUE(Rewritten(point, clean, cleanTags, cleanBytes)) << point.name;
    for (const Row& row : rows) {
      SCOPED_TRACE(point.name + ", " + row.name);
      const std::vector<uint8_t> bad = Patched(clean, row.where, row.tag, row.patch);
      // A refusal must report a malformed image, leave the picture byte for byte, and leave no
      // copy or other file in the folder.
      if (row.outcome == Outcome::kRefused) {
        Reset(bad);
        EXPECT_EQ(Run(point), kXpErrImageMalformed);
        EXPECT_EQ(ReadBytes(Picture()), bad);
        EXPECT_EQ(OtherNamesIn(Folder(), {kName}), std::vector<std::string>());
        continue;
      }
      XpSharedPtr<XpTiffTagManager> tags;
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(Rewritten(point, bad, tags, bytes));
      // A row that is not refused must read back whole: no entry left unkept, and DateTimeOriginal
      // as built.
      EXPECT_FALSE(tags->HasUnkeptEntry()) << tags->DescribeUnkeptEntry();
      const XpTiffTagIFD* exif = tags->GetExifIFD();
      ASSERT_NE(exif, nullptr);
      EXPECT_EQ(std::string(exif->GetAsciiA(kTagDateTimeOriginal).CStr()), kOriginalDate);
      // For a kept row, the bad entry is dropped from both trees, since the clean tree holds it
      // with its own type. Other rows pass tag 0 and compare the whole trees.
      const uint16_t masked = row.outcome == Outcome::kKeptAsItStood ? row.tag : 0;
      EXPECT_EQ(Masked(*tags, row.where, masked), Masked(*cleanTags, row.where, masked));
      if (row.outcome != Outcome::kKeptAsItStood) {
        continue;
      }
      // The kept entry must stand as an unknown-type entry carrying the file's type, count and
      // four field bytes exactly as the bad picture held them.
      const XpTiffTagIFD* ifd = IFDOf(*tags, row.where);
      ASSERT_NE(ifd, nullptr);
      const XpTiffTagDataBase* kept = ifd->FindTag(row.tag, false);
      ASSERT_NE(kept, nullptr);
      ASSERT_TRUE(kept->IsUnknownType());
      const auto& entry = static_cast<const XpTiffTagDataUnknownType&>(*kept);
      // EntryAt on the bad bytes finds the same position, since the patch moved nothing.
      const size_t at = EntryAt(bad, row.where, row.tag);
      EXPECT_EQ(entry.GetFileType(), kUnknownType);
      EXPECT_EQ(entry.GetFileCount(), Load32At(bad, at + 4, false));
      EXPECT_EQ(HexOf(entry.GetData(), 4), HexOf(bad.data() + at + 8, 4));
    }
  }
}

// The unique-id, GPS and maker-note rewrites carry the thumbnail over as it
// is, and its resolution with it; the JFIF APP0 stays first.
TEST_F(XpTagRewriteBadEntry, TagRewritesKeepTheThumbnailResolutionAndJfifFirst) {
  const std::vector<uint8_t> picture = CameraPicture();
  const std::vector<JpegSegment> source = JpegSegments(picture);
  for (const EntryPoint& point : EveryEntryPoint()) {
    SCOPED_TRACE(point.name);
    XpSharedPtr<XpTiffTagManager> tags;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Rewritten(point, picture, tags, bytes));
    const std::vector<JpegSegment> segments = JpegSegments(bytes);
    ASSERT_GE(segments.size(), 2u);
    // The JFIF APP0 must stay the first segment, byte for byte.
    EXPECT_EQ(segments[0].code, kApp0);
    EXPECT_EQ(segments[0].payload, source[0].payload);
    // In-place rewrites and transform 0 keep JFXX second and Exif third. Every other transform
    // drops JFXX, so Exif moves up to second.
    if (point.name == "transform 0" || point.inPlace) {
      ASSERT_GE(segments.size(), 3u);
      EXPECT_EQ(segments[1].payload, source[1].payload) << "JFXX";
      EXPECT_EQ(segments[2].code, kApp1);
    } else {
      EXPECT_EQ(segments[1].code, kApp1);
    }
    if (!point.inPlace) {
      continue;
    }
    // Only the in-place rewrites are checked for the thumbnail's resolution: 300/1 must read back
    // as 300.
    const XpTiffTagIFD* ifd1 = tags->GetIFD(1);
    ASSERT_NE(ifd1, nullptr);
    for (const uint16_t tag : {kTagXResolution, kTagYResolution}) {
      EXPECT_EQ(ifd1->GetRationalValue(tag), double{kThumbnailDpi}) << tag;
    }
  }
}

// A transform that changes the pixels leaves out the JFXX thumbnail and the
// one inside the JFIF APP0; every other rewrite keeps them byte for byte.
TEST_F(XpTagRewriteBadEntry, TransformsLeaveNoJfifThumbnailOfTheOldPixels) {
  // Built with the 2 x 1 thumbnail inside the JFIF payload, alongside the JFXX segment.
  const std::vector<uint8_t> picture = CameraPicture(true);
  const std::vector<JpegSegment> source = JpegSegments(picture);
  for (const EntryPoint& point : EveryEntryPoint()) {
    SCOPED_TRACE(point.name);
    XpSharedPtr<XpTiffTagManager> tags;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Rewritten(point, picture, tags, bytes));
    std::vector<JpegSegment> app0;
    for (const JpegSegment& segment : JpegSegments(bytes)) {
      if (segment.code == kApp0) {
        app0.push_back(segment);
      }
    }
    // Every transform but code 0 changes the pixels; the in-place rewrites never do.
    const bool pixelsChanged = !point.inPlace && point.name != "transform 0";
    if (!pixelsChanged) {
      // With the pixels unchanged, both APP0 segments, JFIF and JFXX, must come through byte for
      // byte.
      ASSERT_EQ(app0.size(), 2u);
      EXPECT_EQ(app0[0].payload, source[0].payload);
      EXPECT_EQ(app0[1].payload, source[1].payload);
      continue;
    }
    // Otherwise JFXX is gone, and the JFIF payload is its 12-byte head with both thumbnail
    // dimensions zero: 14 bytes where the source had 20.
    ASSERT_EQ(app0.size(), 1u);
    std::vector<uint8_t> head(source[0].payload.begin(), source[0].payload.begin() + 12);
    head.insert(head.end(), {0, 0});
    EXPECT_EQ(app0[0].payload, head);
  }
}

// The maker note's own preview shows the old pixels: a transform that
// changes them leaves it out, and the tags that point at it.
TEST_F(XpTagRewriteBadEntry, TransformsLeaveOutTheMakerNotePreview) {
  // Each layout carries a 3000-byte maker-note preview: in a sub-IFD of the maker note, or under
  // tag 0x2001 of the maker note itself.
  constexpr uint32_t kPreviewSize = 3000;
  for (const bool inSubIFD : {false, true}) {
    ExifPicture built;
    built.previewSize = kPreviewSize;
    built.previewInSubIFD = inSubIFD;
    const std::vector<uint8_t> picture = BuildExifJpeg(built);
    const std::vector<uint8_t> preview = PreviewBytes(kPreviewSize);
    for (const EntryPoint& point : EveryEntryPoint()) {
      SCOPED_TRACE(point.name + (inSubIFD ? ", 0xB028 IFD" : ", tag 0x2001"));
      XpSharedPtr<XpTiffTagManager> tags;
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(Rewritten(point, picture, tags, bytes));
      const bool pixelsChanged = !point.inPlace && point.name != "transform 0";
      // The output is searched anywhere for the preview's bytes, so the preview counts as kept
      // wherever the rewrite put it.
      const bool previewKept =
          std::search(bytes.begin(), bytes.end(), preview.begin(), preview.end()) != bytes.end();
      EXPECT_EQ(previewKept, !pixelsChanged);
      const XpTiffTagIFD* sub = tags->GetMakerSubIFD();
      // The sub-IFD must exist exactly when the picture was built with one.
      ASSERT_EQ(sub != nullptr, inSubIFD);
      if (sub != nullptr) {
        // The preview offset and length tags go with the preview itself: both kept, or both
        // dropped.
        EXPECT_EQ(sub->HasTag(kTagPreviewOffset), !pixelsChanged);
        EXPECT_EQ(sub->HasTag(kTagPreviewLength), !pixelsChanged);
      }
      const XpTiffTagIFD* makerNote = tags->GetMakerNoteIFD();
      ASSERT_NE(makerNote, nullptr);
      if (!inSubIFD) {
        // Tag 0x2001 stays in the maker note either way; after a pixel-changing transform, its
        // count must be zero.
        const XpTiffTagDataBase* value = makerNote->FindTag(kXpTiffTagMakerTag2001, false);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->GetCount() != 0, !pixelsChanged);
      }
    }
  }
}

}  // namespace
