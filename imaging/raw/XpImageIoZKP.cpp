/*
 * Reads pictures, sizes and tags of ZKP-family raw files, whose data starts with a TIFF block.
 * Pictures come from the embedded JPEG preview named by IFD 0's or IFD 1's JPEG offset tag. The
 * preview is decoded inside a window that ends with its declared length, then optionally converted
 * from Adobe RGB, cropped to the picture size, turned and scaled or shrunk. ReadPreviewFacts
 * gathers the tag facts that both decoding and ReadPreviewSizeFromPath need. The format flag keeps
 * the maker note as an IFD for ZK2 and ZKW kinds and raw otherwise; the path-taking reads reset it
 * from the extension before parsing tags. Orientation and date edits go through the in-place TIFF
 * editor, and only for files that CheckEditable accepts.
 */
#include "imaging/raw/XpImageIoZKP.h"

#include <cstdint>

#include "imaging/format/XpFormatChecker.h"
#include "imaging/io/XpImageIoTags.h"
#include "imaging/io/XpPixmapAdobeRGBToSRGB.h"
#include "imaging/io/XpPixmapOrientation.h"
#include "imaging/geometry/XpFitSize.h"
#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/raw/XpRawPreview.h"
#include "imaging/resample/XpPixmapResize.h"
#include "imaging/tags/XpTiffInPlaceEdit.h"
#include "imaging/tags/XpTiffTagDataIFD.h"
#include "imaging/tags/XpTiffTagIds.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "platform/fs/XpFile.h"
#include "platform/fs/XpFileWindow.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/path/XpPath.h"

namespace {

constexpr int64_t kStartOfFile = 0;
// The two values formatFlag_ takes: 1 keeps the maker note as raw bytes, 2 parses it as an IFD.
constexpr int32_t kRawMakerNoteFlag = 1;
constexpr int32_t kMakerNoteIfdFlag = 2;
constexpr int32_t kFullScale = 1;

constexpr int32_t kIfd0 = 0;
constexpr int32_t kIfd1 = 1;

// Maker-note model codes that ApplyModelCode maps to fixed picture sizes; any other code leaves
// the size as read.
constexpr uint16_t kModelCodeLarge = 2;
constexpr uint16_t kModelCodeWide = 256;
// The length leaves out the terminating NUL, so Left() compares only the visible prefix
// characters.
constexpr char kEarlyModelSoftware[] = "RQX-K4000 v";
constexpr int32_t kEarlyModelSoftwareLength = sizeof kEarlyModelSoftware - 1;

struct FixedSize {
  const char* model;
  uint32_t width;
  uint32_t height;
};

// Sizes that replace IFD 0's own width and height in ReadImageSize when the Model string equals a
// row's model exactly.
constexpr FixedSize kModelSizes[] = {
    {"RQT-M512", 3264, 2448},
    {"RQT-B7", 3072, 2304},
};

// Inclusive at both ends, so it depends on the enumerators of a family being declared in order.
bool IsBetween(XpFormatKind kind, XpFormatKind first, XpFormatKind last) {
  return kind >= first && kind <= last;
}

// Width and height of ifd, each 0 when missing.
void ReadIfdSize(const XpTiffTagIFD* ifd, uint32_t& width, uint32_t& height) {
  width = 0;
  height = 0;
  // Set back to 0 after a failed read, whatever the getter may have left in the output.
  if (XpFailed(XpImageIoGetShortOrLongTag(ifd, kTagImageWidth, &width, false))) {
    width = 0;
  }
  if (XpFailed(XpImageIoGetShortOrLongTag(ifd, kTagImageLength, &height, false))) {
    height = 0;
  }
}

// The SubIFDs value of ifd; null when it has none.
const XpTiffTagDataIFD* SubIFDsOf(const XpTiffTagIFD* ifd) {
  const XpTiffTagDataBase* value = ifd->FindTag(kXpTiffTagSubIFDs, false);
  if (value == nullptr || !value->IsSubIFD()) {
    return nullptr;
  }
  return static_cast<const XpTiffTagDataIFD*>(value);
}

// The only IFD of ifd's SubIFDs; null unless there is exactly one.
const XpTiffTagIFD* SingleSubIFD(const XpTiffTagIFD* ifd) {
  const XpTiffTagDataIFD* subIFDs = SubIFDsOf(ifd);
  if (subIFDs == nullptr || subIFDs->GetIFDCount() != 1) {
    return nullptr;
  }
  return subIFDs->GetIFD(0);
}

// Leaves width and height untouched when no row matches, so the IFD's own size stands.
void ApplyModelTable(const XpTiffTagIFD* ifd0, uint32_t& width, uint32_t& height) {
  const XpStringA model = ifd0->GetAsciiA(kTagModel);
  for (const FixedSize& row : kModelSizes) {
    if (model == row.model) {
      width = row.width;
      height = row.height;
      return;
    }
  }
}

// Code 2 gives 3888 x 2592 and code 256 gives 3872 x 2592; a null maker note or any other code
// keeps the SubIFD's size.
void ApplyModelCode(const XpTiffTagIFD* makerNote, uint32_t& width, uint32_t& height) {
  if (makerNote == nullptr) {
    return;
  }
  const uint16_t code = makerNote->GetShort(kTagModelCode);
  if (code == kModelCodeLarge) {
    width = 3888;
    height = 2592;
  } else if (code == kModelCodeWide) {
    width = 3872;
    height = 2592;
  }
}

void ApplyFullSize(const XpTiffTagIFD* makerNote, uint32_t& width, uint32_t& height) {
  if (makerNote == nullptr) {
    return;
  }
  // Element 0 of the tag holds the height and element 1 the width.
  const uint32_t fullHeight = makerNote->GetLong(kTagFullSize, false, 0);
  const uint32_t fullWidth = makerNote->GetLong(kTagFullSize, false, 1);
  // Applied only when both halves are nonzero, so a half-filled tag keeps the size found earlier.
  if (fullWidth != 0 && fullHeight != 0) {
    width = fullWidth;
    height = fullHeight;
  }
}

// Checked before any value is cast into the int32 fields of an XpSize.
bool FitsInt32(uint32_t value) { return value <= static_cast<uint32_t>(INT32_MAX); }

}  // namespace

struct XpImageIoZKP::PreviewFacts {
  uint32_t orientation = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  // Used directly as a position in the file, not added to the offset the tags were read at.
  uint32_t previewOffset = 0;
  // Tag 514 of the IFD that gave the offset; 0 when it has none.
  uint32_t previewLength = 0;
  bool adobeRgb = false;
};

XpImageIoZKP::XpImageIoZKP(XpFormatKind kind) : formatFlag_(FormatFlagForKind(kind)) {}

XpImageIoZKP::~XpImageIoZKP() = default;

int32_t XpImageIoZKP::FormatFlagForKind(XpFormatKind kind) {
  if (kind == kXpKindZk2 || IsBetween(kind, kXpKindZkwByName, kXpKindZkwOther)) {
    return kMakerNoteIfdFlag;
  }
  return kRawMakerNoteFlag;
}

void XpImageIoZKP::SetFlagFromPath(const XpString& path) {
  formatFlag_ = FormatFlagForKind(XpFormatChecker::KindFromExtension(path));
}

// Fills facts from the tags at offset. Returns true only when a nonzero preview offset was found.
// Width and height may still be 0 when neither IFD 0 nor a single SubIFD gives them.
bool XpImageIoZKP::ReadPreviewFacts(XpAbstractFile& file, int64_t offset, PreviewFacts& facts) {
  XpSharedPtr<XpTiffTagManager> tags = ReadTags(file, offset);
  if (!tags) {
    return false;
  }
  // Preset so that every false return after this point reports a missing tag; it is cleared only
  // on success.
  SetLastError(kXpErrImageTagNotFound);
  facts.adobeRgb = tags->IsAdobeRGB();
  const XpTiffTagIFD* ifd0 = tags->GetIFD(kIfd0);
  if (ifd0 == nullptr) {
    return false;
  }
  if (XpFailed(XpImageIoGetShortOrLongTag(ifd0, kTagOrientation, &facts.orientation,
                                          false))) {
    facts.orientation = 0;
  }
  ReadIfdSize(ifd0, facts.width, facts.height);
  if (facts.width == 0 || facts.height == 0) {
    // IFD 0 without a full size falls back to a SubIFD, but only when there is exactly one.
    if (const XpTiffTagIFD* sub = SingleSubIFD(ifd0)) {
      ReadIfdSize(sub, facts.width, facts.height);
    }
  }
  uint32_t previewOffset = 0;
  // Tracks which IFD gave the offset, so the length is read from that same IFD.
  int32_t previewIfd = kIfd0;
  if (XpFailed(XpImageIoGetLongTag(tags.Get(), kTagJpegOffset, kIfd0, &previewOffset))) {
    previewIfd = kIfd1;
    if (XpFailed(XpImageIoGetLongTag(tags.Get(), kTagJpegOffset, kIfd1, &previewOffset))) {
      return false;
    }
  }
  if (XpFailed(XpImageIoGetLongTag(tags.Get(), kTagJpegLength, previewIfd, &facts.previewLength))) {
    facts.previewLength = 0;
  }
  // An offset of 0 would point at the tag block itself: no preview.
  if (previewOffset == 0) {
    return false;
  }
  facts.previewOffset = previewOffset;
  SetLastError(kXpOk);
  return true;
}

XpPixmapBase* XpImageIoZKP::KeepOrDrop(XpPixmapBase* pixmap, XpResult result) {
  SetLastError(result);
  if (XpSucceeded(result)) {
    return pixmap;
  }
  delete pixmap;
  return nullptr;
}

XpPixmapBase* XpImageIoZKP::DecodePreview(XpAbstractFile& file, int64_t offset,
                                          uint32_t& orientation, bool convertToSRGB) {
  // Cleared first, so every failed return hands the caller orientation 0.
  orientation = 0;
  PreviewFacts facts;
  if (!ReadPreviewFacts(file, offset, facts)) {
    return nullptr;
  }
  orientation = facts.orientation;
  XpImageIoJpeg jpeg;
  jpeg.SetRefuseCutOff(RefusesCutOff());
  // The preview is its declared bytes: what follows them is the raw data's.
  XpFileWindow preview(file, facts.previewLength > 0
                                 ? int64_t{facts.previewOffset} + int64_t{facts.previewLength}
                                 : INT64_MAX);
  // The file's own IFD 0 orientation is not applied here; callers turn the result with it
  // afterwards.
  XpPixmapBase* pixmap = jpeg.ReadPixmap(preview, facts.previewOffset, kFullScale, nullptr, true,
                                         true);
  const XpResult decoded = jpeg.GetLastError();
  if (pixmap == nullptr) {
    // A null pixmap always reports a failure, even when the reader itself claimed success.
    SetLastError(XpFailed(decoded) ? decoded : kXpErrImaging);
    return nullptr;
  }
  // A pixmap the reader flagged as failed is dropped. With an unknown picture size the pixmap is
  // returned whole.
  if (XpFailed(decoded) || facts.width == 0 || facts.height == 0) {
    return KeepOrDrop(pixmap, decoded);
  }
  // Conversion happens before cropping, and only when requested and the tags say Adobe RGB.
  if (convertToSRGB && facts.adobeRgb) {
    if (XpPixmapAdobeRGBToSRGB(*pixmap) != kXpOk) {
      return KeepOrDrop(pixmap, kXpErrImaging);
    }
  }
  // Sizes too large for int32 skip the crop; the preview is then returned uncropped as a success.
  if (!FitsInt32(facts.width) || !FitsInt32(facts.height)) {
    return KeepOrDrop(pixmap, kXpOk);
  }
  const XpSize picture(static_cast<int32_t>(facts.width), static_cast<int32_t>(facts.height));
  return KeepOrDrop(pixmap, XpRawCropToPicture(*pixmap, picture));
}

XpPixmapBase* XpImageIoZKP::TurnOrDrop(XpPixmapBase* pixmap, uint32_t orientation) {
  // A null pixmap, or an orientation that needs no turn, comes back unchanged without touching the
  // last error.
  if (pixmap == nullptr || !XpOrientationNeedsTurn(static_cast<int32_t>(orientation))) {
    return pixmap;
  }
  // Cleared so that the GetLastError read below reflects only ApplyExifOrientation.
  SetLastError(kXpOk);
  XpPixmapBase* turned = ApplyExifOrientation(pixmap, static_cast<int32_t>(orientation));
  return KeepOrDrop(turned, GetLastError());
}

XpPixmapBase* XpImageIoZKP::ReadPixmap(XpAbstractFile& file, int64_t offset, int32_t scale,
                                       IXpImageProgress* /*observer*/, bool convertToSRGB,
                                       bool applyOrientation) {
  // A scale below 1 is refused before anything is read.
  if (scale < kFullScale) {
    SetLastError(kXpErrImageBadRegion);
    return nullptr;
  }
  uint32_t orientation = 0;
  XpPixmapBase* pixmap = DecodePreview(file, offset, orientation, convertToSRGB);
  if (pixmap == nullptr) {
    return nullptr;
  }
  if (applyOrientation) {
    pixmap = TurnOrDrop(pixmap, orientation);
    if (pixmap == nullptr) {
      return nullptr;
    }
  }
  // Scaling runs after turning, so the scale acts on the upright picture.
  return KeepOrDrop(pixmap, XpRawApplyScale(*pixmap, scale));
}

XpPixmapBase* XpImageIoZKP::ReadPixmapScaled(XpAbstractFile& file, int64_t offset,
                                             const XpSize& size, IXpImageProgress* /*observer*/,
                                             bool convertToSRGB, bool applyOrientation) {
  uint32_t orientation = 0;
  XpPixmapBase* pixmap = DecodePreview(file, offset, orientation, convertToSRGB);
  if (pixmap == nullptr) {
    return nullptr;
  }
  if (applyOrientation) {
    pixmap = TurnOrDrop(pixmap, orientation);
    if (pixmap == nullptr) {
      return nullptr;
    }
  }
  // Shrinks into size only after turning, so the box applies to the upright picture.
  return KeepOrDrop(pixmap, XpRawShrinkIntoBox(*pixmap, size));
}

XpPixmapBase* XpImageIoZKP::ReadOrientedPixmap(XpAbstractFile& file, int64_t offset) {
  uint32_t orientation = 0;
  XpPixmapBase* pixmap = DecodePreview(file, offset, orientation, true);
  if (pixmap == nullptr) {
    return nullptr;
  }
  int32_t width = 0;
  int32_t height = 0;
  // The thumbnail box is applied before turning, so it bounds the stored orientation; a resize
  // happens only when the fitted size differs.
  XpFitSizeInside(pixmap->width, pixmap->height, kXpRawThumbnailWidth, kXpRawThumbnailHeight,
                  width, height);
  if (width != pixmap->width || height != pixmap->height) {
    pixmap = KeepOrDrop(pixmap, XpPixmapResize(*pixmap, width, height));
    if (pixmap == nullptr) {
      return nullptr;
    }
  }
  return TurnOrDrop(pixmap, orientation);
}

XpResult XpImageIoZKP::ReadImageSizeFlag0FromPath(const XpString& path, XpSize* size) {
  // Resets the flag from the extension before the inherited read parses any tags.
  SetFlagFromPath(path);
  return XpImageIo::ReadImageSizeFlag0FromPath(path, size);
}

XpResult XpImageIoZKP::ReadImageSizeFlag1FromPath(const XpString& path, XpSize* size) {
  SetFlagFromPath(path);
  return XpImageIo::ReadImageSizeFlag1FromPath(path, size);
}

XpResult XpImageIoZKP::ReadImageSizeFromPathCopy(XpString path, XpSize* size) {
  return ReadPreviewSizeFromPath(path, size);
}

XpSharedPtr<XpTiffTagManager> XpImageIoZKP::ReadTagsFromPath(const XpString& path) {
  SetFlagFromPath(path);
  return XpImageIo::ReadTagsFromPath(path);
}

// Reports the size the decoded preview would have, swapped for orientations that exchange the
// axes.
XpResult XpImageIoZKP::ReadPreviewSizeFromPath(const XpString& path, XpSize* size) {
  if (size == nullptr) {
    return SetLastError(kXpErrBadArgument);
  }
  SetFlagFromPath(path);
  XpFile file;
  if (XpFailed(SetLastError(file.OpenPath(path, kXpOpenRead)))) {
    return GetLastError();
  }
  PreviewFacts facts;
  if (!ReadPreviewFacts(file, kStartOfFile, facts)) {
    return GetLastError();
  }
  XpImageIoJpeg jpeg;
  XpSize preview;
  // Reads the JPEG header at the preview offset in the unwindowed file.
  if (XpFailed(SetLastError(jpeg.ReadImageSizeFlag1(file, facts.previewOffset, &preview)))) {
    return GetLastError();
  }
  // Fits the picture's size inside the preview's dimensions, so the result follows the picture's
  // aspect. This matches DecodePreview cropping to that picture size.
  if (facts.width > 0 && facts.height > 0 && FitsInt32(facts.width) && FitsInt32(facts.height)) {
    int32_t width = 0;
    int32_t height = 0;
    XpFitSizeInside(static_cast<int32_t>(facts.width), static_cast<int32_t>(facts.height),
                    preview.cx, preview.cy, width, height);
    preview = XpSize(width, height);
  }
  // The swap uses the orientation read in ReadPreviewFacts, 0 when the tag is missing.
  if (XpRawOrientationSwaps(facts.orientation)) {
    preview = XpSize(preview.cy, preview.cx);
  }
  *size = preview;
  return SetLastError(kXpOk);
}

// Checks only the two byte-order bytes. It leaves the file positioned at offset, not behind the
// header.
XpResult XpImageIoZKP::LocateTiffBlock(XpAbstractFile& file, int64_t offset) {
  if (XpFailed(SetLastError(file.Seek(offset, kXpSeekBegin)))) {
    return GetLastError();
  }
  char mark[2] = {};
  XpResult result = XpRawReadExactly(file, mark, sizeof mark);
  if (XpSucceeded(result)) {
    const bool intel = mark[0] == 'I' && mark[1] == 'I';
    const bool motorola = mark[0] == 'M' && mark[1] == 'M';
    result = intel || motorola ? kXpOk : kXpErrImageNoTiffBlock;
  }
  // The seek back is tried even after a failed read. Its failure replaces only a success.
  const XpResult back = file.Seek(offset, kXpSeekBegin);
  if (XpSucceeded(result) && XpFailed(back)) {
    result = back;
  }
  return SetLastError(result);
}

XpResult XpImageIoZKP::ReadImageSize(XpAbstractFile& file, int64_t offset, XpSize* size,
                                     bool keepStoredOrientation) {
  if (size == nullptr) {
    return SetLastError(kXpErrBadArgument);
  }
  // Size precedence: IFD 0's own size, adjusted by the model table; otherwise a single SubIFD's
  // size, adjusted by the maker-note model code. A nonzero FullSize in the maker note overrides
  // either of the SubIFD results.
  XpSharedPtr<XpTiffTagManager> tags = ReadTags(file, offset);
  const XpTiffTagIFD* ifd0 = tags ? tags->GetIFD(kIfd0) : nullptr;
  if (ifd0 == nullptr) {
    return SetLastError(kXpErrImageNoTiffBlock);
  }
  uint32_t width = 0;
  uint32_t height = 0;
  const XpTiffTagIFD* orientationSource = nullptr;
  ReadIfdSize(ifd0, width, height);
  if (width > 0 && height > 0) {
    ApplyModelTable(ifd0, width, height);
    orientationSource = ifd0;
  } else if (const XpTiffTagDataIFD* subIFDs = SubIFDsOf(ifd0)) {
    const XpTiffTagIFD* makerNote = tags->GetMakerNoteIFD();
    if (subIFDs->GetIFDCount() == 1) {
      orientationSource = subIFDs->GetIFD(0);
      ReadIfdSize(orientationSource, width, height);
      ApplyModelCode(makerNote, width, height);
    }
    // Runs for any SubIFD count. With two SubIFDs the size stays 0 unless FullSize fills it, and
    // no orientation source is set, so there is no swap.
    ApplyFullSize(makerNote, width, height);
  }
  // Any zero or oversized dimension is reported as no TIFF block.
  if (width == 0 || height == 0 || !FitsInt32(width) || !FitsInt32(height)) {
    return SetLastError(kXpErrImageNoTiffBlock);
  }
  XpSize found(static_cast<int32_t>(width), static_cast<int32_t>(height));
  // The orientation comes from the IFD whose size was used. The model-table and FullSize overrides
  // do not change which IFD that is.
  if (!keepStoredOrientation && orientationSource != nullptr &&
      XpRawOrientationSwaps(orientationSource->GetShort(kTagOrientation, true))) {
    found = XpSize(found.cy, found.cx);
  }
  *size = found;
  return SetLastError(kXpOk);
}

// Judges the kind by extension only. ZK2 is always editable; ZkwByName is editable unless the file
// is an early model; every other kind is refused.
XpResult XpImageIoZKP::CheckEditable(const XpString& path) {
  const XpFormatKind kind = XpFormatChecker::KindFromExtension(path);
  if (kind == kXpKindZk2) {
    return kXpOk;
  }
  if (kind == kXpKindZkwByName && !XpZkwIsEarlyModelFile(path)) {
    return kXpOk;
  }
  return kXpErrImageNotSupported;
}

// Rotates the orientation tags of IFD 0 and, when linked, IFD 1 in the TIFF block at the start of
// the file, opened read-write.
XpResult XpImageIoZKP::UpdateTagFromPath(const XpString& path, int32_t quarterTurns,
                                         bool fromUpright) {
  if (XpFailed(SetLastError(CheckEditable(path)))) {
    return GetLastError();
  }
  if (!XpFileExists(path)) {
    return SetLastError(kXpErrFileNotFound);
  }
  XpFile file;
  if (XpFailed(SetLastError(file.OpenPath(path, kXpOpenReadWrite)))) {
    return GetLastError();
  }
  return SetLastError(XpTiffRotateOrientationInFile(file, kStartOfFile, quarterTurns, fromUpright));
}

// The file-only forms always refuse, since editability can only be judged from a path.
XpResult XpImageIoZKP::UpdateTag(XpAbstractFile& /*file*/, int32_t /*quarterTurns*/,
                                 bool /*fromUpright*/) {
  return SetLastError(kXpErrImageNotSupported);
}

XpResult XpImageIoZKP::WriteDateTimeFromPath(const XpString& path, const XpDateTime& date) {
  if (XpFailed(SetLastError(CheckEditable(path)))) {
    return GetLastError();
  }
  if (!XpFileExists(path)) {
    return SetLastError(kXpErrFileNotFound);
  }
  XpFile file;
  if (XpFailed(SetLastError(file.OpenPath(path, kXpOpenReadWrite)))) {
    return GetLastError();
  }
  // DateTimeOriginal in the Exif IFD is written first. A failure there stops before IFD 0 and IFD
  // 1 are stamped.
  const XpResult written =
      XpTiffWriteExifDateInFile(file, kStartOfFile, kTagDateTimeOriginal, date);
  if (XpFailed(written)) {
    return SetLastError(written);
  }
  // Stamps IFD 0's and IFD 1's DateTime with the current time and sets the file time to it. That
  // stamp's result wins unless it is success or a missing tag.
  const XpResult stamped = XpTiffWriteDateInFile(file, kStartOfFile, XpDateTime::Now(), true);
  return SetLastError(XpTiffCombineEditResults(written, stamped));
}

XpResult XpImageIoZKP::WriteDateTime(XpAbstractFile& /*file*/, const XpDateTime& /*date*/) {
  return SetLastError(kXpErrImageNotSupported);
}

bool XpZkwIsEarlyModelFile(const XpString& path) {
  // Only the ".zkw" extension, compared case-insensitively, can mark an early model.
  if (XpPathGetExtension(path).CompareNoCase(u".zkw") != 0) {
    return false;
  }
  XpFile file;
  if (XpFailed(file.OpenPath(path, kXpOpenRead))) {
    return false;
  }
  // A reader of this kind parses the maker note as an IFD.
  XpImageIoZKP reader(kXpKindZkwByName);
  XpSharedPtr<XpTiffTagManager> tags = reader.ReadTags(file, kStartOfFile);
  const XpTiffTagIFD* ifd0 = tags ? tags->GetIFD(kIfd0) : nullptr;
  // Unreadable tags or a missing Software tag count as not early, so such files stay editable.
  if (ifd0 == nullptr || !ifd0->HasTag(kTagSoftware)) {
    return false;
  }
  const XpStringA software = ifd0->GetAsciiA(kTagSoftware);
  return software.GetLength() >= kEarlyModelSoftwareLength &&
         software.Left(kEarlyModelSoftwareLength) == kEarlyModelSoftware;
}
