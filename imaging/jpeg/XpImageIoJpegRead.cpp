// The reading half of XpImageIoJpeg.

#include <cstring>
#include <new>

#include "imaging/geometry/XpFitSize.h"
#include "imaging/icc/icc_profile.h"
#include "imaging/io/XpImageIoTags.h"
#include "imaging/io/XpPixmapAdobeRGBToSRGB.h"
#include "imaging/io/XpPixmapOrientation.h"
#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/jpeg/XpJpegCheckPrologue.h"
#include "imaging/jpeg/XpJpegDecompressor.h"
#include "imaging/jpeg/XpJpegHeadReader.h"
#include "imaging/jpeg/XpPhotoshopResources.h"
#include "imaging/pixmap/XpReaderPixelLimit.h"
#include "imaging/resample/XpPixmapCrop.h"
#include "imaging/resample/XpPixmapResize.h"
#include "imaging/tags/XpTiffTagIds.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "platform/memory/XpByteOrder.h"

namespace {

// Reads a JPEG's pixels, size, tags, ICC profile and embedded thumbnail through an
// XpJpegDecompressor over the caller's file. Every pixel read goes through Decode, which reads the
// tags first and stores width, height, orientation and Adobe RGB state in members through
// RecordPicture. It then checks the pixel and stream limits and decodes into a BGR24 pixmap.
// Thumbnail mode instead finds a Photoshop or Exif IFD 1 thumbnail and decodes it through the same
// Decode as an embedded stream. Callers apply Adobe RGB conversion and Exif orientation from those
// members, so each public read resets them, and each method seeks to its offset itself.
constexpr int kApp1 = JPEG_APP0 + 1;
constexpr int kApp2 = JPEG_APP0 + 2;
constexpr int kApp13 = JPEG_APP0 + 13;
// The full two-byte marker word as the head reader reads it, whereas kApp1 is the marker code the
// decompressor's marker list uses.
constexpr uint16_t kApp1Marker = 0xFFE1;

// "Exif" and a NUL; the TIFF block starts after one more byte.
constexpr char kExifSignature[] = "Exif";
// sizeof counts the NUL, so 5; the Exif comparison in LocateTiffBlockWithin leaves the NUL out and
// compares 4 bytes.
constexpr size_t kExifSignatureSize = sizeof kExifSignature;
// The 5 signature bytes plus the one pad byte; an Exif marker's TIFF block starts this far into
// its data.
constexpr size_t kExifHeadSize = 6;
// "ICC_PROFILE" and a NUL, then sequence number and count.
constexpr char kIccSignature[] = "ICC_PROFILE";
constexpr size_t kIccSignatureSize = sizeof kIccSignature;
// 12 signature bytes plus one byte each for sequence number and count; each ICC chunk's profile
// bytes start here.
constexpr size_t kIccHeadSize = 14;
constexpr uint16_t kThumbnailResource = 0x040C;
constexpr uint16_t kThumbnailFormatJpeg = 1;
// The thumbnail resource's JPEG follows a 28-byte head.
constexpr size_t kThumbnailDataOffset = 28;

// Position after the start-of-image marker, where the marker walk of LocateTiffBlockWithin begins.
constexpr int64_t kSoiSize = 2;
constexpr uint64_t kBgrBytes = 3;
// A read that turns its picture holds the turned copy beside the decode.
constexpr uint64_t kTurnedOutputCopies = 2;
// A segment's length word counts its own two bytes, so the data that follows is length minus this.
constexpr int64_t kLengthSize = 2;

constexpr int32_t kThumbnailIfd = 1;
// Orientations 5 through 8 turn the picture a quarter, so the shown width and height swap.
constexpr uint16_t kFirstSwappingOrientation = 5;
constexpr uint16_t kLastSwappingOrientation = 8;

// FinishThumbnail crops only a thumbnail of exactly this frame.
constexpr int32_t kThumbnailWidth = 160;
constexpr int32_t kThumbnailHeight = 120;
// The most pixels an embedded thumbnail's frame may have. Its stream lies
// in one marker segment of at most 64 KiB: cameras write 160 x 120, some
// 640 x 480, and even a 1920 x 1080 preview stays within 2048 x 2048. A
// larger frame is no thumbnail, whatever its bytes hold.
constexpr uint64_t kMaxThumbnailPixels = uint64_t{2048} * 2048;

// The only reductions the decoder's SetOutput is given; any other scale is refused by ReadPixmap
// before anything is opened.
bool IsSupportedScale(int32_t scale) {
  return scale == 1 || scale == 2 || scale == 4 || scale == 8;
}

// The reduced scales, largest first.
constexpr int32_t kReducingScales[] = {8, 4, 2};
// Returned by ScaleCovering when no reduced scale still covers the wanted size, or when the wanted
// size is empty.
constexpr int32_t kFullScale = 1;

// A side reduced by scale as the decoder rounds it: up.
int64_t ReducedSide(int32_t side, int32_t scale) {
  // Example: side 1001 at scale 8 gives (1001 + 7) / 8 = 126, not 125.
  return (int64_t{side} + scale - 1) / scale;
}

// Whether what the decode holds stays within limit pixels: the scaled
// output it allocates, and the whole frame for a multi-scan stream, whose
// coefficients the library keeps whatever the scale.
bool DecodeFitsPixelLimit(XpJpegDecompressor& decompressor, uint64_t limit) {
  const jpeg_decompress_struct& info = decompressor.Info();
  // Widened to 64 bits before multiplying so two large 32-bit sides cannot wrap.
  const uint64_t output = uint64_t{info.output_width} * uint64_t{info.output_height};
  return output <= limit && !decompressor.HoldsFrameBeyond(limit);
}

// The bytes of the decode's BGR 24-bit output.
uint64_t OutputBytes(const XpJpegDecompressor& decompressor) {
  const jpeg_decompress_struct& info = decompressor.Info();
  // Three bytes per pixel; Decode multiplies this by the copy count before asking the stream
  // whether it pays for it.
  return uint64_t{info.output_width} * uint64_t{info.output_height} * kBgrBytes;
}

// The JPEG of a Photoshop thumbnail resource in an APP13 marker, among
// the image resources that lead the segment. Every read stays inside the
// marker's data.
bool FindPhotoshopThumbnail(const jpeg_marker_struct& marker, const uint8_t*& bytes, size_t& size) {
  XpPhotoshopResource resource;
  // Starts past the Photoshop signature and moves to each resource's end; the walk stops at the
  // first entry that fails to parse or is not an image resource.
  for (size_t at = kXpPhotoshopSignatureSize;
       XpPhotoshopResourceAt(marker.data, marker.data_length, at, resource) &&
       resource.imageResource;
       at = resource.end) {
    const uint8_t* data = resource.data;
    // Needs at least 30 bytes: the big-endian format word at offset 2 must say JPEG, and the two
    // bytes at offset 28 must open a JPEG stream.
    if (resource.id == kThumbnailResource && resource.size >= kThumbnailDataOffset + 2 &&
        XpLoadBig16(data + 2) == kThumbnailFormatJpeg && data[kThumbnailDataOffset] == 0xFF &&
        data[kThumbnailDataOffset + 1] == 0xD8) {
      bytes = data + kThumbnailDataOffset;
      // The thumbnail runs from offset 28 to the resource's end, so a resource of 5000 bytes
      // yields 4972 bytes.
      size = resource.size - kThumbnailDataOffset;
      return true;
    }
  }
  return false;
}

// The IFD 0 orientation of an Exif APP1 marker; 0 when it has none.
uint16_t OrientationOfExifMarker(const jpeg_marker_struct& marker) {
  // A marker no longer than its head has no TIFF block to parse.
  if (marker.data_length <= kExifHeadSize) {
    return 0;
  }
  XpMemoryFile block(marker.data + kExifHeadSize, marker.data_length - kExifHeadSize, false);
  XpTiffTagManager tags;
  if (XpFailed(block.Open(kXpOpenRead)) ||
      !tags.Parse(block, XpTiffMakerNoteMode::MakerNoteWhenMarked) || tags.GetIFD(0) == nullptr) {
    return 0;
  }
  // Read from IFD 0 only; an IFD 1 orientation never counts here.
  return tags.GetIFD(0)->GetShort(kTagOrientation);
}

}  // namespace

XpPixmapBase* XpImageIoJpeg::ReadPixmap(XpAbstractFile& file, int64_t offset, int32_t scale,
                                        IXpImageProgress* observer, bool convertToSRGB,
                                        bool applyOrientation) {
  // The members Decode fills are cleared so that a failed or tagless read leaves no state from an
  // earlier file.
  orientation_ = 0;
  adobeRgbSource_ = false;
  refusal_ = nullptr;
  if (!IsSupportedScale(scale)) {
    SetLastError(kXpErrImageBadRegion);
    return nullptr;
  }
  // Turned mode lets Decode count the turned copy against the stream; cut-off handling follows
  // RefusesCutOff.
  XpPixmapBase* pixmap =
      Decode(file, offset, applyOrientation ? DecodeMode::kTurned : DecodeMode::kNormal, scale,
             observer, RefusesCutOff() ? CutOff::kRefused : CutOff::kFilledIn);
  if (pixmap == nullptr) {
    return nullptr;
  }
  // adobeRgbSource_ is set by RecordPicture inside Decode, so the test only means something after
  // Decode has run.
  if (convertToSRGB && adobeRgbSource_) {
    const XpResult converted = XpPixmapAdobeRGBToSRGB(*pixmap);
    if (XpFailed(converted)) {
      delete pixmap;
      SetLastError(converted);
      return nullptr;
    }
  }
  // Orientation comes last, after any colour conversion, using the orientation_ Decode recorded.
  return applyOrientation ? ApplyExifOrientation(pixmap, orientation_) : pixmap;
}

int32_t XpImageIoJpeg::ScaleCovering(const XpSize& picture, const XpSize& wanted) {
  // Any side below 1 counts as no request, and the picture is read at full size.
  if (wanted.cx < 1 || wanted.cy < 1) {
    return kFullScale;
  }
  // Largest first, so the smallest decode that still covers both sides wins. Example: picture 1000
  // x 750, wanted 300 x 200: scale 8 gives 125, 4 gives 250, 2 gives 500 x 375, so 2 is returned.
  for (const int32_t scale : kReducingScales) {
    if (ReducedSide(picture.cx, scale) >= wanted.cx && ReducedSide(picture.cy, scale) >= wanted.cy) {
      return scale;
    }
  }
  return kFullScale;
}

XpPixmapBase* XpImageIoJpeg::ReadPixmapScaled(XpAbstractFile& file, int64_t offset,
                                              const XpSize& size, IXpImageProgress* observer,
                                              bool convertToSRGB, bool applyOrientation) {
  XpSize picture;
  // When the read will turn the picture, the size is asked for as shown, with sides swapped for
  // orientations 5 to 8, so the scale is chosen against the sides the decode will output.
  if (XpFailed(ReadImageSize(file, offset, &picture, !applyOrientation))) {
    return nullptr;
  }
  XpPixmapBase* pixmap = ReadPixmap(file, offset, ScaleCovering(picture, size), observer,
                                    convertToSRGB, applyOrientation);
  if (pixmap == nullptr) {
    return nullptr;
  }
  // The covering decode is resized to exactly the wanted size; a failure drops the pixmap.
  if (XpFailed(SetLastError(XpPixmapResize(*pixmap, size.cx, size.cy)))) {
    delete pixmap;
    return nullptr;
  }
  return pixmap;
}

XpSharedPtr<XpTiffTagManager> XpImageIoJpeg::ReadTags(XpAbstractFile& file, int64_t offset) {
  XpSharedPtr<XpTiffTagManager> tags = XpImageIo::ReadTags(file, offset);
  if (!tags || tags->GetIFD(0) == nullptr) {
    return tags;
  }
  XpMemoryFile iccBytes;
  // A file without an ICC profile keeps its tags and still ends with kXpOk; only a failed
  // attachment reports out of memory.
  if (XpSucceeded(ReadIccBytes(file, offset, iccBytes)) &&
      tags->GetIFD(0)->SetUndefined(kTagInterColorProfile, iccBytes.GetBuffer(),
                                    static_cast<uint32_t>(iccBytes.GetDataSize())) < 0) {
    SetLastError(kXpErrOutOfMemory);
    return tags;
  }
  SetLastError(kXpOk);
  return tags;
}

XpSharedPtr<icc_profile> XpImageIoJpeg::ReadIccProfile(XpAbstractFile& file, int64_t offset) {
  XpMemoryFile iccBytes;
  // ReadIccBytes leaves nothing to read when no ICC chunk exists, and its error is reported.
  if (XpFailed(SetLastError(ReadIccBytes(file, offset, iccBytes)))) {
    return XpSharedPtr<icc_profile>();
  }
  auto* profile = new (std::nothrow) icc_profile();
  if (profile == nullptr) {
    SetLastError(kXpErrOutOfMemory);
    return XpSharedPtr<icc_profile>();
  }
  // The ICC writes leave the memory file at its end, so it is rewound before the profile parses
  // it.
  if (XpFailed(SetLastError(iccBytes.Seek(0, kXpSeekBegin))) ||
      XpFailed(SetLastError(profile->Read(iccBytes)))) {
    delete profile;
    return XpSharedPtr<icc_profile>();
  }
  XpSharedPtr<icc_profile> shared(profile);
  SetLastError(shared ? kXpOk : kXpErrOutOfMemory);
  return shared;
}

XpPixmapBase* XpImageIoJpeg::ReadOrientedPixmap(XpAbstractFile& file, int64_t offset) {
  // width_ and height_ are cleared too, because FinishThumbnail crops only when Decode recorded a
  // picture size.
  orientation_ = 0;
  width_ = 0;
  height_ = 0;
  adobeRgbSource_ = false;
  XpPixmapBase* thumbnail =
      Decode(file, offset, DecodeMode::kThumbnail, 1, nullptr, CutOff::kFilledIn);
  return thumbnail == nullptr ? nullptr : FinishThumbnail(thumbnail);
}

XpResult XpImageIoJpeg::LocateTiffBlock(XpAbstractFile& file, int64_t offset) {
  int64_t blockEnd = 0;
  return LocateTiffBlockWithin(file, offset, blockEnd);
}

XpResult XpImageIoJpeg::LocateTiffBlockWithin(XpAbstractFile& file, int64_t offset,
                                              int64_t& blockEnd) {
  // Stays at end of file unless an Exif segment is found, so callers bound reads by the file
  // itself then.
  blockEnd = XpTiffTagManager::kToEndOfFile;
  XpResult result = file.Seek(offset, kXpSeekBegin);
  if (XpFailed(result)) {
    return SetLastError(result);
  }
  // Both walks go over the one buffered head.
  XpJpegHeadReader head(file);
  result = XpJpegCheckPrologue(head);
  // The prologue check reads through the same buffered head, so the walk is put back just past the
  // start-of-image marker.
  head.MoveTo(offset + kSoiSize);
  while (XpSucceeded(result)) {
    uint16_t marker = 0;
    uint16_t length = 0;
    result = head.ReadWord(marker);
    // Exif is looked for among the leading application segments only; the first other marker ends
    // the walk as not found.
    if (XpSucceeded(result) && !XpJpegIsAppMarker(marker)) {
      result = kXpErrImageTagNotFound;
    }
    if (XpSucceeded(result)) {
      result = head.ReadWord(length);
    }
    if (XpFailed(result)) {
      break;
    }
    // Example: a length word of 16 leaves 14 data bytes, and segmentEnd lies 14 bytes past the
    // length word.
    int64_t skip = int64_t{length} - kLengthSize;
    const int64_t segmentEnd = head.Position() + skip;
    // Only a segment that can hold the whole head is looked into.
    if (marker == kApp1Marker && skip >= static_cast<int64_t>(kExifHeadSize)) {
      uint8_t exifHead[kExifHeadSize] = {};
      result = head.Read(exifHead, sizeof exifHead);
      if (XpSucceeded(result) &&
          std::memcmp(exifHead, kExifSignature, kExifSignatureSize - 1) == 0) {
        blockEnd = segmentEnd;
        // Places the file at the head reader's position, just past the six-byte head, where the
        // TIFF block begins; callers take that position as the TIFF header.
        return SetLastError(head.PlaceFile());
      }
      // The six head bytes were already consumed, so only the rest of the segment is skipped.
      skip -= static_cast<int64_t>(kExifHeadSize);
    }
    if (XpSucceeded(result)) {
      result = head.SkipForward(skip);
    }
  }
  return SetLastError(result);
}

XpResult XpImageIoJpeg::ReadImageSize(XpAbstractFile& file, int64_t offset, XpSize* size,
                                      bool keepStoredOrientation) {
  if (size == nullptr) {
    return SetLastError(kXpErrBadArgument);
  }
  XpResult result = file.Seek(offset, kXpSeekBegin);
  XpJpegDecompressor decompressor;
  if (XpSucceeded(result)) {
    result = decompressor.Open(file);
  }
  if (XpFailed(result)) {
    return SetLastError(result);
  }
  // APP1 markers must be kept before the header is read, or no Exif marker would be there to find.
  if (!decompressor.KeepMarkers(kApp1) || !decompressor.ReadHeader()) {
    return SetLastError(kXpErrImageNoTiffBlock);
  }
  XpSize found(static_cast<int32_t>(decompressor.Info().image_width),
               static_cast<int32_t>(decompressor.Info().image_height));
  const jpeg_marker_struct* exif =
      decompressor.FindMarker(kApp1, kExifSignature, kExifSignatureSize);
  if (!keepStoredOrientation && exif != nullptr) {
    const uint16_t orientation = OrientationOfExifMarker(*exif);
    // Example: a 4000 x 3000 frame with orientation 6 is reported as 3000 x 4000.
    if (orientation >= kFirstSwappingOrientation && orientation <= kLastSwappingOrientation) {
      found = XpSize(found.cy, found.cx);
    }
  }
  *size = found;
  return SetLastError(kXpOk);
}

XpPixmapBase* XpImageIoJpeg::Decode(XpAbstractFile& file, int64_t offset, DecodeMode mode,
                                    int32_t scale, IXpImageProgress* observer, CutOff cutOff) {
  XpSharedPtr<XpTiffTagManager> tags;
  if (mode != DecodeMode::kEmbedded) {
    // Skipped for an embedded stream so that RecordPicture keeps the outer picture's size,
    // orientation and colour state. ReadTags moves the file, hence the seek that follows.
    tags = ReadTags(file, offset);
  }
  XpResult result = file.Seek(offset, kXpSeekBegin);
  XpJpegDecompressor decompressor;
  if (XpSucceeded(result)) {
    result = decompressor.Open(file);
  }
  if (XpFailed(result)) {
    SetLastError(result);
    return nullptr;
  }
  const bool kept = decompressor.KeepMarkers(kApp1) &&
                    (mode != DecodeMode::kThumbnail || decompressor.KeepMarkers(kApp13));
  if (!kept || !decompressor.ReadHeader()) {
    SetLastError(kXpErrImageNoTiffBlock);
    return nullptr;
  }
  if (tags && tags->GetIFD(0) != nullptr) {
    RecordPicture(tags.Get(), decompressor.Info().image_width, decompressor.Info().image_height);
  }
  if (mode == DecodeMode::kThumbnail) {
    // A thumbnail read decodes no main pixels, so it branches before any output scale or limit is
    // set.
    return DecodeThumbnail(decompressor, tags.Get());
  }
  if (XpFailed(SetLastError(decompressor.SetOutput(scale)))) {
    return nullptr;
  }
  // An embedded stream is held to the thumbnail bound; any other read to the reader's general
  // pixel limit.
  const uint64_t limit = mode == DecodeMode::kEmbedded ? kMaxThumbnailPixels : kXpMaxReaderPixels;
  if (!DecodeFitsPixelLimit(decompressor, limit)) {
    refusal_ = "its frame is larger than a picture may be";
    SetLastError(kXpErrOutOfMemory);
    return nullptr;
  }
  // A decode that holds more than the stream's data pays for is refused
  // before anything is allocated for it; a turned picture is held twice.
  const bool turned = mode == DecodeMode::kTurned && XpOrientationNeedsTurn(orientation_);
  uint64_t held = 0;
  const uint64_t copies = turned ? kTurnedOutputCopies : 1;
  if (!decompressor.FitsStream(OutputBytes(decompressor) * copies, &held)) {
    refusal_ = "its frame holds more than its data pays for";
    SetLastError(kXpErrImageNoTiffBlock);
    return nullptr;
  }
  // The amount the stream check reported is passed on to TakeHeld before any allocation.
  TakeHeld(held);
  if (cutOff == CutOff::kRefused) {
    decompressor.RefuseCutOff();
  }
  auto* pixmap = new (std::nothrow) XpPixmapBGR24NoHandle();
  if (pixmap == nullptr) {
    SetLastError(kXpErrOutOfMemory);
    return nullptr;
  }
  result = pixmap->Allocate(static_cast<int32_t>(decompressor.Info().output_width),
                            static_cast<int32_t>(decompressor.Info().output_height));
  if (XpSucceeded(result)) {
    result = decompressor.Decode(*pixmap, observer);
  }
  if (result == kXpErrImageNoTiffBlock) {
    // Only a refusal by the decoder carries its reason; other failures leave refusal_ as cleared.
    refusal_ = decompressor.Refusal();
  }
  if (XpFailed(SetLastError(result))) {
    delete pixmap;
    return nullptr;
  }
  return pixmap;
}

void XpImageIoJpeg::RecordPicture(const XpTiffTagManager* tags, uint32_t width, uint32_t height) {
  width_ = width;
  height_ = height;
  // 0 when missing or not a SHORT.
  orientation_ = tags->GetIFD(0)->GetShort(kTagOrientation, true);
  adobeRgbSource_ = tags->IsAdobeRGB();
}

XpPixmapBase* XpImageIoJpeg::DecodeThumbnail(const XpJpegDecompressor& decompressor,
                                             const XpTiffTagManager* tags) {
  const jpeg_marker_struct* photoshop =
      decompressor.FindMarker(kApp13, kXpPhotoshopSignature, kXpPhotoshopSignatureSize);
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  // A Photoshop thumbnail is preferred over the Exif one.
  if (photoshop != nullptr && FindPhotoshopThumbnail(*photoshop, bytes, size)) {
    return DecodeEmbedded(bytes, size);
  }
  if (tags == nullptr || tags->GetIFD(kThumbnailIfd) == nullptr) {
    SetLastError(kXpErrImageTagNotFound);
    return nullptr;
  }
  uint32_t start = 0;
  if (XpFailed(SetLastError(
          XpImageIoGetLongTag(tags, kTagJpegOffset, kThumbnailIfd, &start)))) {
    return nullptr;
  }
  const jpeg_marker_struct* exif =
      decompressor.FindMarker(kApp1, kExifSignature, kExifSignatureSize);
  // The length test comes first so the subtraction cannot wrap; the offset must fall inside the
  // TIFF block.
  if (exif == nullptr || exif->data_length <= kExifHeadSize ||
      start >= exif->data_length - kExifHeadSize) {
    SetLastError(kXpErrImageTagNotFound);
    return nullptr;
  }
  const uint8_t* block = exif->data + kExifHeadSize;
  // The stream runs to the marker's end. Example: data_length 20000 and start 8000 leave 19994 -
  // 8000 = 11994 bytes.
  return DecodeEmbedded(block + start, exif->data_length - kExifHeadSize - start);
}

XpPixmapBase* XpImageIoJpeg::DecodeEmbedded(const uint8_t* bytes, size_t size) {
  // Read only: the buffer is the marker data of the running decode.
  XpMemoryFile stream(const_cast<uint8_t*>(bytes), size, false);
  if (XpFailed(SetLastError(stream.Open(kXpOpenRead)))) {
    return nullptr;
  }
  // Decodes through Decode's embedded mode, at full scale and filling in a cut-off stream.
  return Decode(stream, 0, DecodeMode::kEmbedded, 1, nullptr, CutOff::kFilledIn);
}

XpResult XpImageIoJpeg::ReadIccBytes(XpAbstractFile& file, int64_t offset, XpMemoryFile& iccBytes) {
  XpResult result = file.Seek(offset, kXpSeekBegin);
  XpJpegDecompressor decompressor;
  if (XpSucceeded(result)) {
    result = decompressor.Open(file);
  }
  if (XpFailed(result)) {
    return result;
  }
  // APP2 markers must be kept before the header is read, or the ICC chunks would not be in the
  // marker list.
  if (!decompressor.KeepMarkers(kApp2) || !decompressor.ReadHeader()) {
    return kXpErrImageNoTiffBlock;
  }
  if (XpFailed(iccBytes.Open(kXpOpenReadWrite))) {
    return kXpErrOutOfMemory;
  }
  // The sequence numbers are not looked at: file order is profile order.
  result = kXpErrImageTagNotFound;
  for (const jpeg_marker_struct* marker = decompressor.Info().marker_list; marker != nullptr;
       marker = marker->next) {
    if (marker->marker != kApp2 ||
        !XpJpegMarkerStartsWith(*marker, kIccSignature, kIccSignatureSize) ||
        marker->data_length < kIccHeadSize) {
      continue;
    }
    if (XpFailed(iccBytes.Write(marker->data + kIccHeadSize, marker->data_length - kIccHeadSize,
                                nullptr))) {
      return kXpErrOutOfMemory;
    }
    result = kXpOk;
  }
  return result;
}

XpPixmapBase* XpImageIoJpeg::FinishThumbnail(XpPixmapBase* thumbnail) {
  // Only a thumbnail of exactly 160 x 120 from a picture of known size is looked at for bars to
  // cut.
  if (width_ > 0 && height_ > 0 && thumbnail->width == kThumbnailWidth &&
      thumbnail->height == kThumbnailHeight) {
    int32_t width = 0;
    int32_t height = 0;
    XpFitSizeInside(static_cast<int32_t>(width_), static_cast<int32_t>(height_), kThumbnailWidth,
                    kThumbnailHeight, width, height);
    if (width > 0 && height > 0 && (width < kThumbnailWidth || height < kThumbnailHeight)) {
      // The fitted picture is cut from the frame's centre. Example: a fitted 160 x 107 gives left
      // 0, top 6, rectangle 0, 6 to 160, 113.
      const int32_t left = (kThumbnailWidth - width) / 2;
      const int32_t top = (kThumbnailHeight - height) / 2;
      const XpResult cropped =
          XpPixmapCrop(*thumbnail, XpRect(left, top, left + width, top + height));
      if (XpFailed(cropped)) {
        SetLastError(cropped);
        delete thumbnail;
        return nullptr;
      }
    }
  }
  // The thumbnail is turned with the main picture's orientation, and any Adobe RGB conversion
  // follows.
  thumbnail = ApplyExifOrientation(thumbnail, orientation_);
  if (adobeRgbSource_) {
    const XpResult converted = XpPixmapAdobeRGBToSRGB(*thumbnail);
    if (XpFailed(converted)) {
      SetLastError(converted);
      delete thumbnail;
      return nullptr;
    }
  }
  return thumbnail;
}
