// Every way the library parses a JPEG's Exif block, over pictures with one
// entry whose value lies past the APP1 segment, in the compressed scan:
// the value is never taken from the scan, and each entry point does with
// the picture what it does when that value lies past the end of the file.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/format/XpFormatChecker.h"
#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/tags/XpGPSInfo.h"
#include "imaging/tags/XpTiffTagIds.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "imaging/tests/jpeg/JpegBuilder.h"
#include "imaging/tests/jpeg/LosslessTestSupport.h"
#include "imaging/tests/tags/TagTreeSupport.h"
#include "platform/fs/XpFile.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

constexpr uint8_t kApp1 = 0xE1;
constexpr size_t kExifHead = 6;
constexpr uint16_t kGpsLatitudeRef = 1;
constexpr uint16_t kGpsLatitude = 2;
constexpr uint32_t kLatitude[] = {35, 1, 41, 1, 2200, 100};
constexpr char kDate[] = "2020:01:02 03:04:05";
constexpr char kOriginalDate[] = "2019:05:06 07:08:09";
// Where a moved value starts, counted from the first byte of the scan.
constexpr size_t kIntoTheScan = 16;
constexpr uint32_t kPastTheEnd = 0x7FFFFF00;
const std::string kName = "DSC00001.JPG";
const std::string kCopy = "COPY.JPG";

enum class Where { kIfd0, kExif, kGps };

XpTiffTagIFD* IFDOf(const XpTiffTagManager& tags, Where where) {
  switch (where) {
    case Where::kIfd0:
      return tags.GetIFD(0);
    case Where::kExif:
      return tags.GetExifIFD();
    case Where::kGps:
      return tags.GetGPSIFD();
  }
  return nullptr;
}

XpTiffTagIFD* Holding(XpTiffTagIFD* ifd, uint16_t tag) {
  XpTiffTagDataIFD* value = XpTiffTagDataIFD::Create(tag, 0);
  auto* held = new XpTiffTagIFD();
  value->AddIFD(held);
  ifd->SetEntry(value);
  return held;
}

// A camera's picture: IFD 0 with Make, Orientation and DateTime, an Exif
// IFD with the shooting date and a marked maker note, a GPS IFD with a
// latitude, and IFD 1 with a thumbnail; every value of more than 4 bytes
// lies in the APP1 segment, ahead of the picture's scan.
std::vector<uint8_t> CameraPicture() {
  XpTiffTagManager tags;
  tags.Reset();
  auto* ifd0 = new XpTiffTagIFD();
  tags.GetRoot()->AddIFD(ifd0);
  ifd0->SetAscii(kTagMake, "KAVO");
  ifd0->SetAscii(kTagModel, "DSC-1");
  ifd0->SetShort(kTagOrientation, 1);
  ifd0->SetAscii(kTagDateTime, kDate);
  XpTiffTagIFD* exif = Holding(ifd0, kXpTiffTagExifIFD);
  exif->SetAscii(kTagDateTimeOriginal, kOriginalDate);
  exif->SetUndefined(kTagExifVersion, "0230", 4);
  XpTiffTagIFD* makerNote = Holding(exif, kXpTiffTagMakerNote);
  makerNote->SetMakerNote(true);
  makerNote->SetLong(kTagMakerLong, 7);
  XpTiffTagIFD* gps = Holding(ifd0, kXpTiffTagGpsIFD);
  gps->SetAscii(kGpsLatitudeRef, "N");
  XpTiffTagDataBase* latitude = XpTiffTagDataCreate(kXpTiffTypeRational, kGpsLatitude, 3);
  std::memcpy(latitude->GetData(), kLatitude, sizeof kLatitude);
  gps->SetEntry(latitude);
  auto* ifd1 = new XpTiffTagIFD();
  tags.GetRoot()->AddIFD(ifd1);
  ifd1->SetShort(kTagCompression, 6);
  ifd1->SetAscii(kTagDateTime, kDate);
  const std::vector<uint8_t> thumbnail = ThumbnailStream();
  ifd1->SetLong(kTagJpegLength, static_cast<uint32_t>(thumbnail.size()));
  EXPECT_TRUE(XpJpegSetThumbnailOffset(tags));

  JpegSegment exifSegment;
  exifSegment.code = kApp1;
  exifSegment.payload.assign({'E', 'x', 'i', 'f', 0, 0});
  const std::vector<uint8_t> block = WrittenBytes(tags);
  exifSegment.payload.insert(exifSegment.payload.end(), block.begin(), block.end());
  exifSegment.payload.insert(exifSegment.payload.end(), thumbnail.begin(), thumbnail.end());
  return WithSegments(BuildSampledFrame(64, 48, Sampling::k422), {exifSegment});
}

size_t TiffBase(const std::vector<uint8_t>& bytes) {
  const std::optional<JpegSegment> app1 = FindSegment(JpegSegments(bytes), kApp1);
  EXPECT_TRUE(app1.has_value());
  return app1 ? app1->offset + 4 + kExifHead : 0;
}

size_t App1End(const std::vector<uint8_t>& bytes) {
  const std::optional<JpegSegment> app1 = FindSegment(JpegSegments(bytes), kApp1);
  return app1 ? app1->offset + 4 + app1->payload.size() : 0;
}

// The absolute position of the entry of tag in the IFD at where (Intel
// order, as CameraPicture writes it).
size_t EntryAt(const std::vector<uint8_t>& bytes, Where where, uint16_t tag) {
  const size_t base = TiffBase(bytes);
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
  const size_t ifd0 = base + Load32At(bytes, base + 4, false);
  switch (where) {
    case Where::kIfd0:
      return find(ifd0, tag);
    case Where::kExif:
      return find(base + Load32At(bytes, find(ifd0, kXpTiffTagExifIFD) + 8, false), tag);
    case Where::kGps:
      return find(base + Load32At(bytes, find(ifd0, kXpTiffTagGpsIFD) + 8, false), tag);
  }
  return 0;
}

// The picture with the value of one entry moved to offset from the TIFF
// header.
std::vector<uint8_t> Moved(const std::vector<uint8_t>& bytes, Where where, uint16_t tag,
                           uint32_t offset) {
  std::vector<uint8_t> moved = bytes;
  const size_t field = EntryAt(bytes, where, tag) + 8;
  for (size_t index = 0; index < 4; ++index) {
    moved[field + index] = static_cast<uint8_t>(offset >> (8 * index));
  }
  return moved;
}

// What an entry point did with a picture, as far as it can be told
// without the time it ran at.
struct Outcome {
  XpResult result = kXpOk;
  // Tags, dates or positions it read or left, as text.
  std::string read;
};

// The tree as text with what a rewrite or an edit sets to now masked.
std::string Described(const XpSharedPtr<XpTiffTagManager>& read) {
  if (!read) {
    return "no tags";
  }
  std::unique_ptr<XpTiffTagManager> tags(read->Clone());
  for (const int32_t index : {0, 1}) {
    if (XpTiffTagIFD* ifd = tags->GetIFD(index)) {
      if (ifd->HasTag(kTagDateTime)) {
        ifd->SetAscii(kTagDateTime, "masked");
      }
      if (ifd->HasTag(kTagJpegOffset)) {
        ifd->SetLong(kTagJpegOffset, 0);
      }
    }
  }
  // A writer dates a picture without a shooting date now.
  if (XpTiffTagIFD* exif = tags->GetExifIFD()) {
    for (const uint16_t tag : {kTagDateTimeOriginal, kTagDateTimeDigitized}) {
      if (exif->HasTag(tag) && std::string(exif->GetAsciiA(tag).CStr()) != kOriginalDate) {
        exif->SetAscii(tag, "masked");
      }
    }
  }
  return DescribeTree(*tags) + (read->HasUnkeptEntry() ? "unkept" : "all kept");
}

std::string DescribedGps(const XpGPSInfo& info) {
  XpTiffTagIFD ifd;
  EXPECT_EQ(info.WriteToIFD(ifd), kXpOk);
  return DescribeIFD(ifd);
}

class XpExifSegmentBound : public testsupport::HermeticTest {
 protected:
  std::filesystem::path Folder() { return Dir("pics"); }
  XpString Picture() { return PathText(Folder() / kName); }
  XpString Copy() { return PathText(Folder() / kCopy); }

  void Reset(const std::vector<uint8_t>& bytes) {
    std::filesystem::remove_all(Folder());
    WriteBytes(Folder() / kName, bytes);
  }

  XpSharedPtr<XpTiffTagManager> TagsOf(const XpString& path) {
    XpImageIoJpeg reader;
    return reader.ReadTagsFromPath(path);
  }

  // The outcome of an edit of the picture: its result, the tags of the
  // file it left (the picture, or the copy when there is one).
  Outcome Edited(XpResult result) {
    const bool copied = std::filesystem::exists(Folder() / kCopy);
    return {result, Described(TagsOf(copied ? Copy() : Picture()))};
  }

  struct EntryPoint {
    std::string name;
    // Whether it may change the picture's file in place, bytes and all.
    bool inPlace;
    std::function<Outcome()> run;
  };

  std::vector<EntryPoint> EveryEntryPoint() {
    std::vector<EntryPoint> points = {
        {"ReadTags", false,
         [this] {
           XpFile file;
           EXPECT_EQ(file.OpenPath(Picture(), kXpOpenRead), kXpOk);
           XpImageIoJpeg reader;
           const XpSharedPtr<XpTiffTagManager> tags = reader.ReadTags(file, 0);
           return Outcome{reader.GetLastError(), Described(tags)};
         }},
        {"ReadTagsFromPath", false,
         [this] {
           XpImageIoJpeg reader;
           const XpSharedPtr<XpTiffTagManager> tags = reader.ReadTagsFromPath(Picture());
           return Outcome{reader.GetLastError(), Described(tags)};
         }},
        {"XpImageIoReadTagsForPath", false,
         [this] { return Outcome{kXpOk, Described(XpImageIoReadTagsForPath(Picture()))}; }},
        {"ReadGpsInfoFromPath", false,
         [this] {
           XpImageIoJpeg reader;
           XpGPSInfo info;
           const XpResult result = reader.ReadGpsInfoFromPath(Picture(), info);
           return Outcome{result, DescribedGps(info)};
         }},
        {"ReadImageUniqueIdFromPath", false,
         [this] {
           XpImageIoJpeg reader;
           uint64_t first = 0;
           uint64_t second = 0;
           const XpResult result = reader.ReadImageUniqueIdFromPath(Picture(), first, second);
           return Outcome{result, std::to_string(first) + " " + std::to_string(second)};
         }},
        {"shooting date", false,
         [this] {
           XpDateTime date;
           const bool found = XpFormatChecker::GetShootingDate(Picture(), date);
           return Outcome{kXpOk, found ? std::to_string(date.GetValue()) : "none"};
         }},
        {"CheckTagsInPlace", false,
         [this] {
           XpImageIoJpeg io;
           return Outcome{io.CheckTagsInPlace(Picture(), 0), ""};
         }},
        {"UpdateTagsFromPath", true,
         [this] {
           XpImageIoJpeg io;
           return Edited(io.UpdateTagsFromPath(Picture(), XpDateTime(2021, 3, 4, 5, 6, 7), false));
         }},
        {"UpdateTagFromPath", true,
         [this] {
           XpImageIoJpeg io;
           return Edited(io.UpdateTagFromPath(Picture(), 1, false));
         }},
        {"WriteDateTimeFromPath", true,
         [this] {
           XpImageIoJpeg io;
           return Edited(io.WriteDateTimeFromPath(Picture(), XpDateTime(2021, 3, 4, 5, 6, 7)));
         }},
        {"WriteGpsInfo", true,
         [this] {
           XpImageIoJpeg io;
           XpGPSInfo info;
           info.altitude.present = true;
           info.altitude.numerator = 120;
           info.altitude.denominator = 1;
           return Edited(io.WriteGpsInfo(Picture(), info, false));
         }},
        {"WriteImageUniqueId", true,
         [this] {
           XpImageIoJpeg io;
           return Edited(io.WriteImageUniqueId(Picture(), 1, 2));
         }},
        {"RewriteTagsInPlace", true,
         [this] {
           XpImageIoJpeg io;
           return Edited(io.RewriteTagsInPlace(Picture(), 0x12345678));
         }},
        {"export re-encoded", false,
         [this] {
           // The export of a picture without a thumbnail IFD: its rows
           // re-encoded under the source's tags.
           const XpSharedPtr<XpTiffTagManager> tags = XpImageIoReadTagsForPath(Picture());
           XpFile file;
           EXPECT_EQ(file.OpenPath(Picture(), kXpOpenRead), kXpOk);
           XpImageIoJpeg writer(70, XpString(u"Orvane"));
           return Edited(writer.ReencodeToPath(file, 0, tags, Copy()));
         }},
        {"export converted", false,
         [this] {
           // The converting export: the source's tags and pixels, written as
           // a new picture with its Exif block.
           XpImageIoJpeg reader;
           const XpSharedPtr<XpTiffTagManager> tags = reader.ReadTagsFromPath(Picture());
           std::unique_ptr<XpPixmapBase> pixmap(
               reader.ReadPixmapFromPath(Picture(), 1, nullptr, true, true));
           if (pixmap == nullptr) {
             return Outcome{reader.GetLastError(), "no pixels"};
           }
           XpImageIoJpeg writer(70, XpString(u"Orvane"));
           const XpResult result =
               writer.WriteToPath(pixmap.get(), tags, Copy(), nullptr, XpRect(), false, true);
           return Edited(result);
         }},
    };
    for (int32_t code = 0; code < 8; ++code) {
      points.push_back({"transform " + std::to_string(code), false, [this, code] {
                          XpImageIoJpeg io;
                          return Edited(io.TransformLossless(Picture(), Copy(), code, false));
                        }});
    }
    return points;
  }
};

struct Row {
  const char* name;
  Where where;
  uint16_t tag;
  size_t bytes;
};

const Row kRows[] = {
    {"Make", Where::kIfd0, kTagMake, 5},
    {"DateTime", Where::kIfd0, kTagDateTime, 20},
    {"DateTimeOriginal", Where::kExif, kTagDateTimeOriginal, 20},
    {"GPS latitude", Where::kGps, kGpsLatitude, 24},
};

TEST_F(XpExifSegmentBound, AValueInTheScanIsTreatedAsOnePastTheEndOfTheFile) {
  const std::vector<uint8_t> clean = CameraPicture();
  const size_t base = TiffBase(clean);
  const size_t scan = ScanDataStart(clean);
  ASSERT_LT(App1End(clean), scan);
  for (const Row& row : kRows) {
    const size_t valueAt = scan + kIntoTheScan;
    ASSERT_LT(valueAt + row.bytes, clean.size());
    const std::vector<uint8_t> scanBytes(clean.begin() + valueAt,
                                         clean.begin() + valueAt + row.bytes);
    const std::vector<uint8_t> inTheScan =
        Moved(clean, row.where, row.tag, static_cast<uint32_t>(valueAt - base));
    const std::vector<uint8_t> pastTheEnd = Moved(clean, row.where, row.tag, kPastTheEnd);
    for (const EntryPoint& point : EveryEntryPoint()) {
      SCOPED_TRACE(point.name + ", " + row.name);
      Reset(pastTheEnd);
      const Outcome expected = point.run();
      Reset(inTheScan);
      const Outcome outcome = point.run();
      EXPECT_EQ(outcome.result, expected.result);
      EXPECT_EQ(outcome.read, expected.read);
      // Nothing but the tags' own bytes changed in place: the scan least
      // of all.
      const std::vector<uint8_t> after = ReadBytes(Folder() / kName);
      ASSERT_GE(after.size(), App1End(inTheScan));
      if (point.inPlace && outcome.result != kXpOk) {
        EXPECT_EQ(after, inTheScan);
      }
      if (after.size() == inTheScan.size()) {
        EXPECT_TRUE(std::equal(inTheScan.begin() + App1End(inTheScan), inTheScan.end(),
                               after.begin() + App1End(inTheScan)));
      }
      // What was written does not hold the scan's bytes as the value.
      std::vector<XpString> written;
      if (std::filesystem::exists(Folder() / kCopy)) {
        written.push_back(Copy());
      }
      if (after != inTheScan) {
        written.push_back(Picture());
      }
      for (const XpString& path : written) {
        const XpSharedPtr<XpTiffTagManager> tags = TagsOf(path);
        const XpTiffTagIFD* ifd = tags ? IFDOf(*tags, row.where) : nullptr;
        const XpTiffTagDataBase* value = ifd ? ifd->FindTag(row.tag, false) : nullptr;
        if (value != nullptr && value->GetByteSize() == row.bytes) {
          EXPECT_NE(std::vector<uint8_t>(value->GetData(), value->GetData() + row.bytes),
                    scanBytes);
        }
      }
    }
  }
}

// A rewrite refused for a value past the segment says so.
TEST_F(XpExifSegmentBound, TheUnkeptEntryIsNamedWithItsSegment) {
  const std::vector<uint8_t> clean = CameraPicture();
  const auto offset = static_cast<uint32_t>(ScanDataStart(clean) + kIntoTheScan - TiffBase(clean));
  Reset(Moved(clean, Where::kIfd0, kTagMake, offset));
  const XpSharedPtr<XpTiffTagManager> tags = TagsOf(Picture());
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->GetUnkeptEntry().reason, XpTiffTagManager::UnkeptReason::kValueBeyondFile);
  EXPECT_EQ(tags->DescribeUnkeptEntry(),
            "tag 0x010F of the IFD at offset 8: its value runs past the end of its segment");
  Reset(Moved(clean, Where::kIfd0, kTagMake, kPastTheEnd));
  EXPECT_EQ(TagsOf(Picture())->DescribeUnkeptEntry(),
            "tag 0x010F of the IFD at offset 8: its value runs past the end of the file");
}

}  // namespace
