#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fs/XpAbstractFile.h"
#include "platform/result/XpResult.h"

// One transcoding of a JPEG from an open file into another without
// decoding the picture: the DCT coefficients are copied, turned by a
// transform code of XpJpegCoefficientTransform, and written with the
// source's marker segments. The destination writes no JFIF or Adobe marker
// of its own.
//
// With an Exif block the copy holds it as APP1 right after SOI, or after
// the JFIF APP0 (and its extensions) when the source begins with one, and
// keeps every source segment but the Exif APP1 it replaces (XMP and other
// APP1 segments included), in file order; without one every source segment
// is kept, in file order. A transform other than none leaves out the
// thumbnails that show the old pixels: those of a Photoshop APP13 segment
// (its other resources stay), a JFXX APP0, and one inside the JFIF APP0
// (XpJpegMarkerCopy::Thumbnails::kDrop).
struct XpJpegLosslessRun {
  // Read from its start.
  XpAbstractFile* source = nullptr;
  // Written from its current position.
  XpAbstractFile* destination = nullptr;
  // The APP1 payload; null or empty for none. At most 65533 bytes.
  const uint8_t* exif = nullptr;
  size_t exifSize = 0;
  int32_t transform = 0;

  // kXpErrImageNoTiffBlock for an unreadable header, a library error or a
  // damaged source stream (the decoder's warnings count: a truncated scan
  // must not pass as a copy, nor one that ran short without a warning,
  // XpJpegScanBoundRanShort), and, from its header, for a
  // frame whose coefficients (twice for a turn) its bytes do not pay for
  // (XpJpegHeldBudget); kXpErrOutOfMemory for a frame beyond the
  // reader's pixel limit, refused from its header (nothing written);
  // kXpErrImageNotSupported for a transform of a picture with partial iMCUs
  // (nothing written); the failing seek or write its own result.
  [[nodiscard]] XpResult Run() const;
};
