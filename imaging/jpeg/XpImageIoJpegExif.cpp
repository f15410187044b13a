/*
 * Builds the APP1 Exif payload for a written JPEG: the "Exif" header, a TIFF tag block, and an
 * optional JPEG thumbnail appended right after that block. BuildExifBlock fills IFD 0, the Exif
 * sub-IFD and its Interop sub-IFD through EntryWriter, which folds every setter's result into one
 * out-of-memory flag. Unless the picture is itself a thumbnail file, BuildThumbnail then encodes a
 * thumbnail described by IFD 1. XpJpegWriteExifBlock writes the block and, while it exceeds one
 * marker segment, retries after dropping the maker note, then the IFDs after IFD 0, then all but
 * the essential tags. Thumbnail and strip offsets are found by measuring the written tag block, so
 * they must be set last and recomputed whenever the tag set shrinks.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/jpeg/XpJpegCompressRun.h"
#include "imaging/pixelops/XpPixmapYCbCrToBGR.h"
#include "imaging/tags/XpTiffTagFormat.h"
#include "imaging/tags/XpTiffTagIds.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "imaging/tags/XpTiffTagReadBack.h"

namespace {

// Written only when the source has no ImageDescription, because FillIfd0 uses AsciiIfMissing for
// it.
constexpr const char* kBlankDescription = "                               ";
constexpr const char* kMake = "KAVO";
// EnsureExifVersion compares a stored version against these bytes one at a time, so their order
// decides which source versions are kept.
constexpr uint8_t kExifVersion[] = {'0', '2', '2', '1'};
constexpr uint8_t kFlashpixVersion[] = {'0', '1', '0', '0'};
constexpr uint8_t kInteropVersion[] = {'0', '1', '0', '0'};
// Written to every Exif IFD, replacing any ComponentsConfiguration the source carried.
constexpr uint8_t kComponentsConfiguration[] = {1, 2, 3, 0};
constexpr const char* kInteropThumbnailFile = "THM";
constexpr const char* kInteropColourTagged = "R03";
constexpr const char* kInteropSRGB = "R98";
// Written to IFD 0 and IFD 1 only when resetOrientation is set; otherwise the source's value is
// kept.
constexpr uint16_t kOrientationUpright = 1;
// Both resolutions become 72/1 with unit inch, overwriting source values in IFD 0 and in the
// thumbnail's IFD 1.
constexpr uint32_t kResolutionDpi = 72;
constexpr uint16_t kResolutionUnitInch = 2;
constexpr uint16_t kYCbCrCoSited = 2;
constexpr uint16_t kCompressionJpeg = 6;
constexpr uint16_t kColorSpaceSRGB = 1;
// ColorSpace is 65535 when colourTagged, alongside the white point, primaries and gamma; otherwise
// it is 1.
constexpr uint16_t kColorSpaceUncalibrated = 65535;
constexpr uint32_t kGammaNumerator = 22;
constexpr uint32_t kGammaDenominator = 10;
// The Adobe RGB (1998) colour tags: numerator, denominator pairs.
constexpr uint32_t kWhitePoint[] = {313, 1000, 329, 1000};
constexpr uint32_t kPrimaryChromaticities[] = {64, 100, 33, 100, 21, 100, 71, 100, 15, 100, 6, 100};
constexpr uint32_t kYCbCrCoefficients[] = {299, 1000, 587, 1000, 114, 1000};

// Six bytes; CheckBlockReadBack seeks past exactly this many to reach the TIFF header.
constexpr uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};

// Tags a written picture does not carry over.
constexpr uint16_t kIfd0Dropped[] = {
    kTagNewSubfileType, kTagImageWidth, kTagImageLength, kTagBitsPerSample, kTagCompression,
    kTagPhotometricInterpretation, kTagStripOffsets, kTagSamplesPerPixel, kTagRowsPerStrip,
    kTagStripByteCounts, kTagPlanarConfiguration, kXpTiffTagSubIFDs, kTagJpegOffset,
    kTagJpegLength, kTagInterColorProfile, kTagDngPrivateData};
// Removed from a source's IFD 0 unless adobeRgb is set; FillIfd0 writes fresh values whenever
// colourTagged is set.
constexpr uint16_t kIfd0ColourTags[] = {kTagWhitePoint, kTagPrimaryChromaticities,
                                        kTagYCbCrCoefficients};
constexpr uint16_t kExifDropped[] = {kTagFileSource, kTagSceneType};
constexpr uint16_t kIfd1Dropped[] = {kTagNewSubfileType, kTagMake, kTagModel, kTagDateTime};
constexpr uint16_t kMakerNoteDropped[] = {kTagPreviewBytes,  kTagPreviewBytesAlternative,
                                         kTagPreviewOffset, kTagPreviewLength,
                                         kXpTiffTagMakerTag2001, kXpTiffTagB028IFD};
// XpJpegPrepareSourceTags drops every top-level IFD from this index upward, so only IFD 0 and IFD
// 1 survive.
constexpr int32_t kKeptTopLevelIFDs = 2;

// What a block keeps when nothing else fits: the maker, the model, the
// orientation of the pixels and the dates.
constexpr uint16_t kIfd0Essential[] = {kTagMake, kTagModel, kTagOrientation, kTagDateTime,
                                       kXpTiffTagExifIFD};
constexpr uint16_t kExifEssential[] = {kTagDateTimeOriginal, kTagDateTimeDigitized};
// An essential value above this is no name or date and is left out, so
// that the essential block always fits one segment.
constexpr uint64_t kMaxEssentialValueBytes = 4096;
// Five IFD 0 tags plus two Exif tags at 4096 bytes each is 28672 bytes, which must stay under half
// of kMaxMarkerPayload; growing either list or the limit too far fails the build.
static_assert((std::size(kIfd0Essential) + std::size(kExifEssential)) * kMaxEssentialValueBytes <
                  XpJpegCompressRun::kMaxMarkerPayload / 2,
              "the essential block fits one segment");

template <size_t N>
bool Contains(const uint16_t (&tags)[N], uint16_t tag) {
  // A linear search, which is enough for the short lists here; the longest, kIfd0Dropped, holds
  // sixteen tags.
  return std::find(tags, tags + N, tag) != tags + N;
}

template <size_t N>
void RemoveTags(XpTiffTagIFD* ifd, const uint16_t (&tags)[N]) {
  // A null IFD is a no-op, so callers can pass a getter's result without checking it first.
  if (ifd == nullptr) {
    return;
  }
  ifd->RemoveIf([&tags](const XpTiffTagDataBase& value) { return Contains(tags, value.GetTag()); });
}

// Collects the setters' answers: any -1 means memory ran out.
class EntryWriter {
 public:
  // Holds a reference, so the IFD must outlive the writer.
  explicit EntryWriter(XpTiffTagIFD& ifd) : ifd_(ifd) {}

  void Ascii(uint16_t tag, const char* text) { Check(ifd_.SetAscii(tag, text)); }
  // An existing source value wins: a camera's own Make and Model survive, and only absent tags get
  // defaults.
  void AsciiIfMissing(uint16_t tag, const char* text) {
    if (!ifd_.HasTag(tag)) {
      Ascii(tag, text);
    }
  }
  void Short(uint16_t tag, uint16_t value) { Check(ifd_.SetShort(tag, value)); }
  void Long(uint16_t tag, uint32_t value) { Check(ifd_.SetLong(tag, value)); }
  void Rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
    Check(ifd_.SetRational(tag, numerator, denominator));
  }
  template <size_t N>
  void Rationals(uint16_t tag, const uint32_t (&pairs)[N]) {
    static_assert(N % 2 == 0, "numerator, denominator pairs");
    // N numbers make N/2 rationals; for example, the twelve chromaticity numbers become six
    // rational values.
    auto* value = XpTiffTagData<XpTiffTagTypeRational>::Create(tag, N / 2);
    if (value == nullptr) {
      // A failed allocation is recorded like a failed setter, and the tag is simply not written.
      ok_ = false;
      return;
    }
    // sizeof pairs is N * 4 bytes, for example 48 for the primaries, copied in numerator,
    // denominator order.
    std::memcpy(value->GetData(), pairs, sizeof pairs);
    Check(ifd_.SetEntry(value));
  }
  template <size_t N>
  void Undefined(uint16_t tag, const uint8_t (&bytes)[N]) {
    Check(ifd_.SetUndefined(tag, bytes, N));
  }
  bool Ok() const { return ok_; }

 private:
  // Once false, the flag stays false, so a later success cannot hide an earlier failure; setters
  // signal failure with a negative index.
  void Check(int32_t index) { ok_ = ok_ && index >= 0; }

  XpTiffTagIFD& ifd_;
  bool ok_ = true;
};

// The first IFD of the sub-IFD value of tag in ifd, made when missing;
// null when memory ran out.
XpTiffTagIFD* SubIFD(XpTiffTagIFD& ifd, uint16_t tag) {
  XpTiffTagDataBase* value = ifd.FindTag(tag, false);
  // An absent entry, or one under this tag that is not a sub-IFD, is replaced by a new empty
  // holder under the same tag.
  if (value == nullptr || !value->IsSubIFD()) {
    value = XpTiffTagDataIFD::Create(tag, 0);
    if (value == nullptr || ifd.SetEntry(value) < 0) {
      return nullptr;
    }
  }
  auto& holder = *static_cast<XpTiffTagDataIFD*>(value);
  // A holder may have no IFDs, whether freshly made or read from a source; one empty IFD is added
  // so the caller always gets index 0.
  if (holder.GetIFDCount() == 0) {
    auto* created = new (std::nothrow) XpTiffTagIFD();
    if (created == nullptr) {
      return nullptr;
    }
    holder.AddIFD(created);
  }
  return holder.GetIFD(0);
}

// Top-level IFD index, appended while the root holds fewer.
XpTiffTagIFD* TopLevelIFD(XpTiffTagDataIFD& root, int32_t index) {
  // Appends empty IFDs until index exists; for example, index 1 on an empty root adds two. Any
  // IFDs added before a failed allocation stay in the root.
  while (root.GetIFDCount() <= index) {
    auto* created = new (std::nothrow) XpTiffTagIFD();
    if (created == nullptr) {
      return nullptr;
    }
    root.AddIFD(created);
  }
  return root.GetIFD(index);
}

// A version newer than "0221" stays; anything else becomes "0221".
void EnsureExifVersion(XpTiffTagIFD& exif, EntryWriter& writer) {
  const XpTiffTagDataBase* value = exif.FindTag(kTagExifVersion, false);
  if (value != nullptr) {
    const uint64_t size = value->GetByteSize();
    // Bytes past the stored size count as 0. A stored "0230" matches "02", then '3' > '2' returns
    // and keeps it; "0220" has '0' < '1' at the last byte, breaks, and is overwritten. An equal or
    // missing version is rewritten unchanged.
    for (size_t index = 0; index < sizeof kExifVersion; ++index) {
      const uint8_t byte = index < size ? value->GetData()[index] : 0;
      if (byte != kExifVersion[index]) {
        if (byte > kExifVersion[index]) {
          return;
        }
        break;
      }
    }
  }
  writer.Undefined(kTagExifVersion, kExifVersion);
}

void FillIfd0(EntryWriter& writer, const char* name, const char* date,
              bool colourTagged, bool resetOrientation) {
  writer.AsciiIfMissing(kTagImageDescription, kBlankDescription);
  writer.AsciiIfMissing(kTagMake, kMake);
  writer.AsciiIfMissing(kTagModel, name);
  // Without resetOrientation, the source's Orientation, or its absence, is left as it was.
  if (resetOrientation) {
    writer.Short(kTagOrientation, kOrientationUpright);
  }
  writer.Rational(kTagXResolution, kResolutionDpi, 1);
  writer.Rational(kTagYResolution, kResolutionDpi, 1);
  writer.Short(kTagResolutionUnit, kResolutionUnitInch);
  writer.Ascii(kTagSoftware, name);
  writer.Ascii(kTagDateTime, date);
  if (colourTagged) {
    writer.Rationals(kTagWhitePoint, kWhitePoint);
    writer.Rationals(kTagPrimaryChromaticities, kPrimaryChromaticities);
    writer.Rationals(kTagYCbCrCoefficients, kYCbCrCoefficients);
  }
  writer.Short(kTagYCbCrPositioning, kYCbCrCoSited);
}

void FillExif(XpTiffTagIFD& exif, EntryWriter& writer, const XpSize& size, const char* date,
              bool colourTagged) {
  EnsureExifVersion(exif, writer);
  writer.AsciiIfMissing(kTagDateTimeOriginal, date);
  writer.AsciiIfMissing(kTagDateTimeDigitized, date);
  writer.Undefined(kTagComponentsConfiguration, kComponentsConfiguration);
  writer.Undefined(kTagFlashpixVersion, kFlashpixVersion);
  writer.Short(kTagColorSpace, colourTagged ? kColorSpaceUncalibrated : kColorSpaceSRGB);
  // The pixel dimensions always come from the picture being written, replacing whatever the source
  // recorded.
  writer.Long(kTagPixelXDimension, static_cast<uint32_t>(size.cx));
  writer.Long(kTagPixelYDimension, static_cast<uint32_t>(size.cy));
  if (colourTagged) {
    writer.Rational(kTagGamma, kGammaNumerator, kGammaDenominator);
  }
}

// A thumbnail file gets the thumbnail index whatever its colour; otherwise the index follows
// colourTagged.
const char* InteropIndex(bool thumbnailFile, bool colourTagged) {
  if (thumbnailFile) {
    return kInteropThumbnailFile;
  }
  return colourTagged ? kInteropColourTagged : kInteropSRGB;
}

// "Exif", two zeros, the TIFF block, then the thumbnail.
[[nodiscard]] XpResult WriteBlockOnce(XpMemoryFile& output, XpTiffTagManager& tags,
                                      const uint8_t* thumbnail, uint64_t thumbnailSize) {
  // XpJpegWriteExifBlock calls this once per attempt, each time with the same output and the
  // current tag set.
  XpResult result = output.Open(kXpOpenWrite);
  if (result != kXpOk) {
    return result;
  }
  result = output.Write(kExifHeader, sizeof kExifHeader, nullptr);
  if (result == kXpOk) {
    // tags.Write returns a byte count rather than an XpResult, so result tracks only the header
    // and thumbnail writes; BuildExifBlock verifies the TIFF block afterwards with
    // CheckBlockReadBack.
    tags.Write(output);
  }
  if (result == kXpOk && thumbnailSize > 0) {
    result = output.Write(thumbnail, thumbnailSize, nullptr);
  }
  // Close runs even after a failed write; a write error takes precedence over a close error.
  const XpResult closed = output.Close();
  return result != kXpOk ? result : closed;
}

// The bytes tags write as a TIFF block; 0 when that fails.
uint64_t WrittenSize(XpTiffTagManager& tags) {
  // Writes to a throwaway memory file only to learn the size; the bytes are discarded with it.
  XpMemoryFile scratch;
  if (scratch.Open(kXpOpenWrite) != kXpOk) {
    return 0;
  }
  const uint64_t size = tags.Write(scratch);
  static_cast<void>(scratch.Close());
  return size;
}

bool FitsOneSegment(const XpMemoryFile& block) {
  // The measured size is the whole payload: the header, the TIFF block and any thumbnail.
  return block.GetDataSize() <= XpJpegCompressRun::kMaxMarkerPayload;
}

// One of tags, and a name or date of bounded size, or the Exif sub-IFD.
template <size_t N>
bool IsEssential(const XpTiffTagDataBase& value, const uint16_t (&tags)[N]) {
  if (!Contains(tags, value.GetTag())) {
    return false;
  }
  // The Exif pointer survives only as a sub-IFD; other essential tags survive only as plain values
  // of at most 4096 bytes, so a 5000-byte Model is dropped.
  if (value.GetTag() == kXpTiffTagExifIFD) {
    return value.IsSubIFD();
  }
  return !value.IsSubIFD() && value.GetByteSize() <= kMaxEssentialValueBytes;
}

template <size_t N>
void KeepOnly(XpTiffTagIFD& ifd, const uint16_t (&tags)[N]) {
  ifd.RemoveIf([&tags](const XpTiffTagDataBase& value) { return !IsEssential(value, tags); });
}

// kXpOk when the TIFF block of the APP1 payload in block reads back with
// every value of written.
[[nodiscard]] XpResult CheckBlockReadBack(const XpMemoryFile& block,
                                          const XpTiffTagManager& written) {
  // A second memory file over output's bytes, so the read back does not move output's own
  // position.
  XpMemoryFile view(block.GetBuffer(), block.GetDataSize(), false);
  XpResult result = view.Open(kXpOpenRead);
  if (result == kXpOk) {
    // Skips the six header bytes so XpTiffCheckReadBack starts at the TIFF header.
    result = view.Seek(sizeof kExifHeader, kXpSeekBegin);
  }
  return result != kXpOk ? result : XpTiffCheckReadBack(view, written);
}

// Cuts tags down to IFD 0's and the Exif IFD's essential entries.
void KeepEssentialTags(XpTiffTagManager& tags) {
  XpTiffTagDataIFD* root = tags.GetRoot();
  // Removes from the end, so the indices still to be removed stay valid; IFD 0 is never removed.
  for (int32_t index = root->GetIFDCount() - 1; index >= 1; --index) {
    root->RemoveIFD(index);
  }
  XpTiffTagIFD* ifd0 = tags.GetIFD(0);
  if (ifd0 == nullptr) {
    return;
  }
  KeepOnly(*ifd0, kIfd0Essential);
  XpTiffTagDataBase* exifValue = ifd0->FindTag(kXpTiffTagExifIFD, false);
  if (exifValue == nullptr) {
    return;
  }
  // KeepOnly kept this tag only if it is a sub-IFD, which makes the cast hold.
  auto* exifHolder = static_cast<XpTiffTagDataIFD*>(exifValue);
  for (int32_t index = exifHolder->GetIFDCount() - 1; index >= 1; --index) {
    exifHolder->RemoveIFD(index);
  }
  if (XpTiffTagIFD* exif = tags.GetExifIFD()) {
    KeepOnly(*exif, kExifEssential);
  }
}

}  // namespace

XpResult XpImageIoJpeg::BuildExifBlock(XpMemoryFile& output, const Picture& picture,
                                       XpTiffTagManager& tags, bool colourTagged,
                                       bool resetOrientation, bool thumbnailFile,
                                       const XpDateTime* date) {
  // Only a thumbnail file with a given date uses that date; every other case, including a null
  // date, uses the current time.
  const XpStringA dateText = thumbnailFile && date != nullptr ? XpTiffTagFormatDateTime(*date)
                                                               : XpTiffTagFormatNow();
  // Reset is tried only when there is no root, and its failure is reported as out of memory.
  if (tags.GetRoot() == nullptr && !tags.Reset()) {
    return kXpErrOutOfMemory;
  }
  XpTiffTagIFD* ifd0 = TopLevelIFD(*tags.GetRoot(), 0);
  if (ifd0 == nullptr) {
    return kXpErrOutOfMemory;
  }
  EntryWriter ifd0Writer(*ifd0);
  FillIfd0(ifd0Writer, name_.CStr(), dateText.CStr(), colourTagged, resetOrientation);
  XpTiffTagIFD* exif = SubIFD(*ifd0, kXpTiffTagExifIFD);
  // ifd0Writer's flag is checked only after SubIFD, so a failed fill and a failed sub-IFD
  // allocation both return the same code.
  if (exif == nullptr || !ifd0Writer.Ok()) {
    return kXpErrOutOfMemory;
  }
  // A copy leaves out a maker note it cannot keep in place; the source
  // keeps it.
  if (tags.MakerNoteMoves()) {
    tags.RemoveMakerNote();
  }
  EntryWriter exifWriter(*exif);
  FillExif(*exif, exifWriter, picture.size, dateText.CStr(), colourTagged);
  XpTiffTagIFD* interop = SubIFD(*exif, kXpTiffTagInteropIFD);
  if (interop == nullptr || !exifWriter.Ok()) {
    return kXpErrOutOfMemory;
  }
  EntryWriter interopWriter(*interop);
  interopWriter.Ascii(kTagInteropIndex, InteropIndex(thumbnailFile, colourTagged));
  interopWriter.Undefined(kTagInteropVersion, kInteropVersion);
  if (!interopWriter.Ok()) {
    return kXpErrOutOfMemory;
  }
  XpMemoryFile thumbnail;
  // A thumbnail file gets no thumbnail of its own; the empty buffer makes the write append
  // nothing.
  if (!thumbnailFile) {
    const XpResult built = BuildThumbnail(tags, picture, resetOrientation, thumbnail);
    if (built != kXpOk) {
      return built;
    }
  }
  const XpResult written = XpJpegWriteExifBlock(
      output, tags, static_cast<const uint8_t*>(thumbnail.GetBuffer()), thumbnail.GetDataSize());
  // tags may have been cut down in place during the write, so the read back compares against the
  // same reduced set that output holds.
  return written != kXpOk ? written : CheckBlockReadBack(output, tags);
}

XpResult XpImageIoJpeg::BuildThumbnail(XpTiffTagManager& tags, const Picture& picture,
                                       bool resetOrientation, XpMemoryFile& thumbnail) {
  // IFD 0 already exists here, so this can only append index 1.
  XpTiffTagIFD* ifd1 = TopLevelIFD(*tags.GetRoot(), 1);
  if (ifd1 == nullptr) {
    return kXpErrOutOfMemory;
  }
  // The source's thumbnail tags (strips, sizes, ...) described another
  // picture: only the new thumbnail's tags are written.
  ifd1->RemoveIf([](const XpTiffTagDataBase&) { return true; });
  EntryWriter writer(*ifd1);
  writer.Short(kTagCompression, kCompressionJpeg);
  // The thumbnail is made from the pixels, which IFD 0's Orientation
  // describes.
  const uint16_t orientation =
      resetOrientation ? kOrientationUpright : tags.GetIFD(0)->GetShort(kTagOrientation);
  if (orientation != 0) {
    writer.Short(kTagOrientation, orientation);
  }
  writer.Rational(kTagXResolution, kResolutionDpi, 1);
  writer.Rational(kTagYResolution, kResolutionDpi, 1);
  writer.Short(kTagResolutionUnit, kResolutionUnitInch);

  // thumbnailSource must be non-null, and for kYCbCr it must really be an XpPixmapYCbCr444, since
  // it is cast without a check.
  const XpPixmapBase& source = *picture.thumbnailSource;
  std::unique_ptr<XpPixmapBase> converted;
  if (picture.kind == PixmapKind::kYCbCr) {
    converted.reset(XpPixmapYCbCrToBGR(static_cast<const XpPixmapYCbCr444&>(source)));
    if (converted == nullptr) {
      return kXpErrOutOfMemory;
    }
  }
  const XpResult encoded = EncodeThumbnail(thumbnail, converted != nullptr ? *converted : source,
                                           picture.size, true, false, nullptr, 0);
  if (encoded != kXpOk) {
    return encoded;
  }
  // JpegLength must be set before the offset is computed, because XpJpegSetThumbnailOffset
  // measures the block with every IFD 1 entry already present.
  writer.Long(kTagJpegLength, static_cast<uint32_t>(thumbnail.GetDataSize()));
  return writer.Ok() && XpJpegSetThumbnailOffset(tags) ? kXpOk : kXpErrOutOfMemory;
}

bool XpJpegSetThumbnailOffset(XpTiffTagManager& tags) {
  XpTiffTagIFD* ifd1 = tags.GetIFD(1);
  // The placeholder 0 makes the entry exist, so it is counted in the measured size. If the block
  // measures 1200 bytes, the offset becomes 1200, exactly where WriteBlockOnce appends the
  // thumbnail.
  if (ifd1 == nullptr || ifd1->SetLong(kTagJpegOffset, 0) < 0) {
    return false;
  }
  // The thumbnail appended to the block starts where the block ends; the
  // inline offset does not change the layout.
  const uint64_t size = WrittenSize(tags);
  // A measured size of 0 means the measurement failed and is treated as failure.
  return size > 0 && ifd1->SetLong(kTagJpegOffset, static_cast<uint32_t>(size)) >= 0;
}

bool XpJpegSetStripOffsets(XpTiffTagManager& tags, const std::vector<uint32_t>& stripLengths) {
  XpTiffTagIFD* ifd1 = tags.GetIFD(1);
  if (ifd1 == nullptr || stripLengths.empty()) {
    return false;
  }
  const auto count = static_cast<uint32_t>(stripLengths.size());
  // The entry is created and set before measuring, so the room its count longs take is included in
  // the block size.
  auto* offsets = XpTiffTagData<XpTiffTagTypeLong>::Create(kTagStripOffsets, count);
  if (offsets == nullptr) {
    return false;
  }
  ifd1->SetEntry(offsets);
  // The strips appended to the block follow one another from where it
  // ends; the offsets take the same room whatever their values.
  uint64_t at = WrittenSize(tags);
  if (at == 0) {
    return false;
  }
  // With a 1000-byte block and strips of 300 and 500 bytes, the offsets are 1000 and 1300. An
  // offset beyond 32 bits returns false, leaving the earlier offsets already written.
  for (uint32_t index = 0; index < count; ++index) {
    if (at > std::numeric_limits<uint32_t>::max()) {
      return false;
    }
    const auto offset = static_cast<uint32_t>(at);
    std::memcpy(offsets->GetData() + sizeof offset * index, &offset, sizeof offset);
    at += stripLengths[index];
  }
  return true;
}

[[nodiscard]] XpResult XpJpegWriteExifBlock(XpMemoryFile& output, XpTiffTagManager& tags,
                                            const uint8_t* thumbnail, uint64_t thumbnailSize) {
  // This re-checks IFD 1 on every attempt because later steps remove it; without IFD 1, no offset
  // would point at appended thumbnail bytes.
  const auto thumbnailBytes = [&tags, thumbnailSize] {
    return tags.GetIFD(1) != nullptr ? thumbnailSize : 0;
  };
  XpResult result = WriteBlockOnce(output, tags, thumbnail, thumbnailBytes());
  if (result != kXpOk || FitsOneSegment(output)) {
    return result;
  }
  // First step: drop the maker note. If one was removed, the block shrank and the thumbnail offset
  // must be measured again before rewriting.
  if (tags.RemoveMakerNote()) {
    if (tags.GetIFD(1) != nullptr && !XpJpegSetThumbnailOffset(tags)) {
      return kXpErrOutOfMemory;
    }
    result = WriteBlockOnce(output, tags, thumbnail, thumbnailBytes());
    if (result != kXpOk || FitsOneSegment(output)) {
      return result;
    }
  }
  // Second step: drop every top-level IFD after IFD 0, thumbnail included, and write without
  // thumbnail bytes.
  if (tags.GetIFD(1) != nullptr) {
    for (int32_t index = tags.GetIFDCount() - 1; index >= 1; --index) {
      tags.GetRoot()->RemoveIFD(index);
    }
    result = WriteBlockOnce(output, tags, nullptr, 0);
    if (result != kXpOk || FitsOneSegment(output)) {
      return result;
    }
  }
  if (tags.GetRoot() == nullptr) {
    return kXpOk;
  }
  // Last step, written without a fit check; the static_assert on essential value sizes is what
  // bounds this block.
  KeepEssentialTags(tags);
  return WriteBlockOnce(output, tags, nullptr, 0);
}

// Returns false only when writing the version ran out of memory.
bool XpJpegEnsureExifVersion(XpTiffTagIFD& exif) {
  EntryWriter writer(exif);
  EnsureExifVersion(exif, writer);
  return writer.Ok();
}

// Removes the source tags that describe its own layout, encoding or previews, so they are not
// copied into a newly written picture.
void XpJpegPrepareSourceTags(XpTiffTagManager& tags, bool adobeRgb) {
  XpTiffTagIFD* ifd0 = tags.GetIFD(0);
  RemoveTags(ifd0, kIfd0Dropped);
  if (!adobeRgb) {
    RemoveTags(ifd0, kIfd0ColourTags);
  }
  RemoveTags(tags.GetExifIFD(), kExifDropped);
  RemoveTags(tags.GetIFD(1), kIfd1Dropped);
  RemoveTags(tags.GetMakerNoteIFD(), kMakerNoteDropped);
  XpTiffTagDataIFD* root = tags.GetRoot();
  if (root == nullptr) {
    return;
  }
  // Removes from the end, keeping IFD 0 and IFD 1 only.
  for (int32_t index = root->GetIFDCount() - 1; index >= kKeptTopLevelIFDs; --index) {
    root->RemoveIFD(index);
  }
}
