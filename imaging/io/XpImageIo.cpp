/*
 * The base picture reader, whose default operations either refuse or build on overridable
 * primitives that derived readers replace. Path forms open an XpFile and forward at offset 0.
 * Edits in place open an existing file for reading and writing, locate the TIFF block from the
 * start of the file, run one in-file tag edit, and for the turn and shooting-date edits then stamp
 * DateTime and the file time with now. Each step records its result through SetLastError, so
 * callers that get null or an empty pointer read the reason from GetLastError.
 */
#include "imaging/io/XpImageIo.h"

#include <new>

#include "imaging/icc/icc_profile.h"
#include "imaging/io/XpPixmapOrientation.h"
#include "imaging/pixmap/XpHeldBytesPool.h"
#include "imaging/resample/XpPixmapResize.h"
#include "imaging/tags/XpTiffInPlaceEdit.h"
#include "imaging/tags/XpTiffTagIds.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "platform/fs/XpBufferedReadFile.h"
#include "platform/fs/XpFile.h"
#include "platform/fs/XpPathQueries.h"

namespace {

// Path forms always read the picture from byte 0 of the opened file.
constexpr int64_t kStartOfFile = 0;
// Scale divisor 1: the decode is not reduced, so the resize in ReadPixmapScaled starts from the
// whole picture.
constexpr int32_t kFullSize = 1;

}  // namespace

XpImageIo::~XpImageIo() = default;

bool XpImageIo::OpenForOperation(XpFile& file, const XpString& path, XpOpenMode mode) {
  // The open result is recorded even on success, so a good open replaces any earlier failure as
  // the last result.
  return XpSucceeded(SetLastError(file.OpenPath(path, mode)));
}

bool XpImageIo::OpenForEdit(XpFile& file, const XpString& path) {
  // Opening for reading and writing would create a missing file.
  if (!XpFileExists(path)) {
    SetLastError(kXpErrFileNotFound);
    return false;
  }
  return OpenForOperation(file, path, kXpOpenReadWrite);
}

bool XpImageIo::LocateBlockForEdit(XpAbstractFile& file, EditBlock& block) {
  // Always searches from byte 0, whatever offset a read would use; block.end gets the block's end,
  // or -1 in this class, which lets the edit run to the end of the file.
  if (XpFailed(SetLastError(LocateTiffBlockWithin(file, kStartOfFile, block.end)))) {
    return false;
  }
  // After a successful locate the file stands at the TIFF header, and this position becomes the
  // base for every offset the edit writes.
  block.base = file.Tell();
  if (block.base < 0) {
    SetLastError(kXpErrImageNoTiffBlock);
    return false;
  }
  return true;
}

XpResult XpImageIo::StampNowAfter(XpResult edit, XpAbstractFile& file, const EditBlock& block) {
  // A failed edit is not stamped, so the file time is left alone when nothing changed.
  if (XpFailed(edit)) {
    return SetLastError(edit);
  }
  // The edit is already in the file when stamping starts; a failed stamp can make the combined
  // result a failure although the edit stays written.
  const XpResult stamped =
      XpTiffWriteDateInFile(file, block.base, XpDateTime::Now(), true, block.end);
  return SetLastError(XpTiffCombineEditResults(edit, stamped));
}

XpPixmapBase* XpImageIo::ReadPixmapScaledFromPath(const XpString& path, const XpSize& size,
                                                  IXpImageProgress* observer, bool convertToSRGB,
                                                  bool applyOrientation) {
  XpFile file;
  if (!OpenForOperation(file, path, kXpOpenRead)) {
    return nullptr;
  }
  return ReadPixmapScaled(file, kStartOfFile, size, observer, convertToSRGB, applyOrientation);
}

XpPixmapBase* XpImageIo::ReadPixmapFromPath(const XpString& path, int32_t scale,
                                            IXpImageProgress* observer, bool convertToSRGB,
                                            bool applyOrientation) {
  XpFile file;
  if (!OpenForOperation(file, path, kXpOpenRead)) {
    return nullptr;
  }
  return ReadPixmap(file, kStartOfFile, scale, observer, convertToSRGB, applyOrientation);
}

XpPixmapBase* XpImageIo::ReadPixmap(XpAbstractFile& /*file*/, int64_t /*offset*/,
                                    int32_t /*scale*/, IXpImageProgress* /*observer*/,
                                    bool /*convertToSRGB*/, bool /*applyOrientation*/) {
  SetLastError(kXpErrImageNotSupported);
  return nullptr;
}

XpPixmapBase* XpImageIo::ReadPixmapScaled(XpAbstractFile& file, int64_t offset, const XpSize& size,
                                          IXpImageProgress* observer, bool convertToSRGB,
                                          bool applyOrientation) {
  // The derived ReadPixmap is called at full size, so the result is never reduced before the
  // resize.
  XpPixmapBase* pixmap =
      ReadPixmap(file, offset, kFullSize, observer, convertToSRGB, applyOrientation);
  if (pixmap == nullptr) {
    return nullptr;
  }
  // The resize works on the pixmap in place; on failure the pixmap is deleted so the caller never
  // receives a half-resized one. A successful resize also overwrites the last result with its own.
  if (XpFailed(SetLastError(XpPixmapResize(*pixmap, size.cx, size.cy)))) {
    delete pixmap;
    return nullptr;
  }
  return pixmap;
}

XpPixmapBase* XpImageIo::ReadOrientedPixmapFromPath(const XpString& path) {
  XpFile file;
  if (!OpenForOperation(file, path, kXpOpenRead)) {
    return nullptr;
  }
  return ReadOrientedPixmap(file, kStartOfFile);
}

XpResult XpImageIo::ReadImageSizeFlag0FromPath(const XpString& path, XpSize* size) {
  XpFile file;
  if (!OpenForOperation(file, path, kXpOpenRead)) {
    return GetLastError();
  }
  return ReadImageSizeFlag0(file, kStartOfFile, size);
}

XpResult XpImageIo::ReadImageSizeFlag0(XpAbstractFile& file, int64_t offset, XpSize* size) {
  // keepStoredOrientation false: for example, a 4000 x 3000 frame with orientation 6 could be
  // reported turned, as 3000 x 4000, by a reader that applies it.
  return SetLastError(ReadImageSize(file, offset, size, false));
}

XpResult XpImageIo::ReadImageSizeFlag1FromPath(const XpString& path, XpSize* size) {
  XpFile file;
  if (!OpenForOperation(file, path, kXpOpenRead)) {
    return GetLastError();
  }
  return ReadImageSizeFlag1(file, kStartOfFile, size);
}

XpResult XpImageIo::ReadImageSizeFlag1(XpAbstractFile& file, int64_t offset, XpSize* size) {
  return SetLastError(ReadImageSize(file, offset, size, true));
}

XpResult XpImageIo::ReadImageSizeFromPathCopy(XpString path, XpSize* size) {
  // path is a by-value copy; the lookup itself is the same as the flag 0 path form.
  return ReadImageSizeFlag0FromPath(path, size);
}

XpSharedPtr<XpTiffTagManager> XpImageIo::ReadTagsFromPath(const XpString& path) {
  // The parser's small reads and seeks stay inside the buffer's block.
  XpBufferedReadFile file(path);
  if (XpFailed(SetLastError(file.Open(kXpOpenRead)))) {
    return XpSharedPtr<XpTiffTagManager>();
  }
  return ReadTags(file, kStartOfFile);
}

XpSharedPtr<XpTiffTagManager> XpImageIo::ReadTags(XpAbstractFile& file, int64_t offset) {
  // Overwritten by LocateTiffBlockWithin; the parse below is bounded by it, so a reader that knows
  // its segment's end keeps the parser inside it.
  int64_t blockEnd = XpTiffTagManager::kToEndOfFile;
  if (XpFailed(SetLastError(LocateTiffBlockWithin(file, offset, blockEnd)))) {
    return XpSharedPtr<XpTiffTagManager>();
  }
  // nothrow lets an allocation failure become kXpErrOutOfMemory instead of an exception.
  auto* manager = new (std::nothrow) XpTiffTagManager();
  if (manager == nullptr) {
    SetLastError(kXpErrOutOfMemory);
    return XpSharedPtr<XpTiffTagManager>();
  }
  // Any parse failure is reported as kXpErrImageNoTiffBlock, whatever its cause.
  if (!manager->ParseWithin(file, static_cast<XpTiffMakerNoteMode>(GetFormatFlag()), blockEnd)) {
    delete manager;
    SetLastError(kXpErrImageNoTiffBlock);
    return XpSharedPtr<XpTiffTagManager>();
  }
  XpSharedPtr<XpTiffTagManager> tags(manager);
  // An empty shared pointer after wrapping is reported as out of memory; otherwise the last result
  // becomes kXpOk.
  SetLastError(tags ? kXpOk : kXpErrOutOfMemory);
  return tags;
}

XpSharedPtr<icc_profile> XpImageIo::ReadIccProfile(XpAbstractFile& /*file*/, int64_t /*offset*/) {
  SetLastError(kXpErrImageNotSupported);
  return XpSharedPtr<icc_profile>();
}

XpSharedPtr<icc_profile> XpImageIo::ReadIccProfileFromPath(const XpString& path) {
  XpFile file;
  if (!OpenForOperation(file, path, kXpOpenRead)) {
    return XpSharedPtr<icc_profile>();
  }
  return ReadIccProfile(file, kStartOfFile);
}

XpResult XpImageIo::UpdateTagFromPath(const XpString& path, int32_t quarterTurns,
                                      bool fromUpright) {
  XpFile file;
  if (!OpenForEdit(file, path)) {
    return GetLastError();
  }
  return UpdateTag(file, quarterTurns, fromUpright);
}

XpResult XpImageIo::UpdateTag(XpAbstractFile& file, int32_t quarterTurns, bool fromUpright) {
  EditBlock block;
  if (!LocateBlockForEdit(file, block)) {
    return GetLastError();
  }
  return StampNowAfter(
      XpTiffRotateOrientationInFile(file, block.base, quarterTurns, fromUpright, block.end), file,
      block);
}

XpResult XpImageIo::UpdateTagsFromPath(const XpString& path, const XpDateTime& date,
                                       bool setFileTime) {
  XpFile file;
  if (!OpenForEdit(file, path)) {
    return GetLastError();
  }
  return UpdateTags(file, date, setFileTime);
}

XpResult XpImageIo::UpdateTags(XpAbstractFile& file, const XpDateTime& date, bool setFileTime) {
  EditBlock block;
  if (!LocateBlockForEdit(file, block)) {
    return GetLastError();
  }
  // Unlike the turn and shooting-date edits, the given date is written as it is and nothing is
  // stamped afterwards; setFileTime comes from the caller.
  return SetLastError(XpTiffWriteDateInFile(file, block.base, date, setFileTime, block.end));
}

XpResult XpImageIo::WriteDateTimeFromPath(const XpString& path, const XpDateTime& date) {
  XpFile file;
  if (!OpenForEdit(file, path)) {
    return GetLastError();
  }
  return WriteDateTime(file, date);
}

XpResult XpImageIo::WriteDateTime(XpAbstractFile& file, const XpDateTime& date) {
  EditBlock block;
  if (!LocateBlockForEdit(file, block)) {
    return GetLastError();
  }
  // DateTimeOriginal takes the given date, while DateTime and the file time become now once that
  // succeeded.
  return StampNowAfter(
      XpTiffWriteExifDateInFile(file, block.base, kTagDateTimeOriginal, date, block.end), file,
      block);
}

XpResult XpImageIo::RewriteTagsInPlace(const XpString& path, uint32_t value) {
  XpFile file;
  if (!OpenForEdit(file, path)) {
    return GetLastError();
  }
  EditBlock block;
  if (!LocateBlockForEdit(file, block)) {
    return GetLastError();
  }
  // true turns writing on, so value is written into the maker-note tag.
  return SetLastError(XpTiffAccessMakerLongInFile(file, block.base, true, value, block.end));
}

XpResult XpImageIo::CheckTagsInPlace(const XpString& path, uint32_t value) {
  XpFile file;
  // Opened read-only without OpenForEdit, so a missing file gives the open's own result rather
  // than kXpErrFileNotFound.
  if (!OpenForOperation(file, path, kXpOpenRead)) {
    return GetLastError();
  }
  EditBlock block;
  if (!LocateBlockForEdit(file, block)) {
    return GetLastError();
  }
  // Writing off: value only stands in for the one read.
  return SetLastError(XpTiffAccessMakerLongInFile(file, block.base, false, value, block.end));
}

int32_t XpImageIo::GetFormatFlag() { return 0; }

XpResult XpImageIo::LocateTiffBlock(XpAbstractFile& /*file*/, int64_t /*offset*/) {
  return SetLastError(kXpErrImageNoTiffBlock);
}

XpResult XpImageIo::LocateTiffBlockWithin(XpAbstractFile& file, int64_t offset,
                                          int64_t& blockEnd) {
  // Set before LocateTiffBlock runs, so blockEnd holds -1 even when the locate fails.
  blockEnd = XpTiffTagManager::kToEndOfFile;
  return LocateTiffBlock(file, offset);
}

XpResult XpImageIo::ReadImageSize(XpAbstractFile& /*file*/, int64_t /*offset*/, XpSize* /*size*/,
                                  bool /*keepStoredOrientation*/) {
  return SetLastError(kXpErrImageNotSupported);
}

void XpImageIo::TakeHeld(uint64_t bytes) {
  // Without a share, reads take nothing and never wait.
  if (heldShare_ != nullptr) {
    heldShare_->Take(bytes);
  }
}

XpPixmapBase* XpImageIo::ApplyExifOrientation(XpPixmapBase* pixmap, int32_t orientation) {
  // A null input is taken as a failed allocation by the caller's decode, hence kXpErrOutOfMemory.
  if (pixmap == nullptr) {
    SetLastError(kXpErrOutOfMemory);
    return nullptr;
  }
  // Orientation 1 or any value outside 2-8 returns the same pointer with the last result
  // untouched.
  if (!XpOrientationNeedsTurn(orientation)) {
    return pixmap;
  }
  // Only a BGR 24-bit pixmap with a first plane is turned; any other is handed back unturned with
  // kXpErrBadArgument, still owned by the caller.
  if (pixmap->GetPlane(0) == nullptr || !XpPixmapIsBGR24(*pixmap)) {
    SetLastError(kXpErrBadArgument);
    return pixmap;
  }
  XpPixmapBase* turned = XpPixmapTurnForOrientation(*pixmap, orientation);
  if (turned == nullptr) {
    SetLastError(kXpErrOutOfMemory);
    return pixmap;
  }
  // The input is deleted only after the turned copy exists. When the returned pointer differs from
  // the input, the input pointer must no longer be used.
  delete pixmap;
  return turned;
}
