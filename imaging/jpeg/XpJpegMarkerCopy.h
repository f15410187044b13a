#pragma once

#include "imaging/jpeg/XpJpegLib.h"

// Carries the marker segments of a source JPEG over to a transcoded copy:
// Setup asks the decompressor to keep them, Execute writes the ones the
// mode copies to the compressor in file order, after
// jpeg_write_coefficients.
class XpJpegMarkerCopy {
 public:
  enum class Mode {
    // Comments and every APPn.
    kAll,
    // Comments and every APPn but the first Exif APP1, which a rebuilt
    // Exif block replaces; XMP and any other APP1 stay.
    kAllButExif,
  };

  // What becomes of the thumbnail resources (0x0409, 0x040C) of an APP13
  // "Photoshop 3.0" segment.
  enum class Thumbnails {
    // Copied with the segment, byte for byte.
    kKeep,
    // Left out, as they show pixels the copy has changed: the segment's
    // other resources stay byte for byte, and a segment left with none
    // is not written.
    kDrop,
  };

  // Kept segments hold up to this many bytes: all of any segment.
  static constexpr unsigned int kLengthLimit = 0xFFFF;

  // Before jpeg_read_header: every comment and APPn segment is kept.
  static void Setup(j_decompress_ptr source);
  // Writes every kept segment with jpeg_write_marker, in file order.
  static void Execute(j_decompress_ptr source, j_compress_ptr destination, Mode mode,
                      Thumbnails thumbnails);
};
