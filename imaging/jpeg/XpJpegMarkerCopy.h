#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/jpeg/XpJpegLib.h"

// Carries the marker segments of a source JPEG over to a transcoded copy:
// Setup asks the decompressor to keep them, Execute writes them to the
// compressor in file order, after jpeg_write_coefficients.
class XpJpegMarkerCopy {
 public:
  // What becomes of the pictures that segments other than Exif carry: the
  // thumbnail resources (0x0409, 0x040C) of an APP13 "Photoshop 3.0"
  // segment, a JFIF extension APP0 "JFXX" and the thumbnail inside a JFIF
  // APP0.
  enum class Thumbnails {
    // Copied with their segments, byte for byte.
    kKeep,
    // Left out, as they show pixels the copy has changed: a Photoshop
    // segment keeps its other resources byte for byte and is not written
    // when none is left; a JFXX segment goes; a JFIF APP0 keeps its head
    // with a thumbnail of 0 x 0.
    kDrop,
  };

  // Kept segments hold up to this many bytes: all of any segment.
  static constexpr unsigned int kLengthLimit = 0xFFFF;

  // Before jpeg_read_header: every comment and APPn segment is kept.
  static void Setup(j_decompress_ptr source);
  // Writes every kept segment with jpeg_write_marker, in file order. An
  // Exif block (exifSize above 0) replaces the source's first Exif APP1 and
  // follows the JFIF APP0 and its extensions when they lead the file, as
  // JFIF asks, else it comes first; XMP and any other APP1 stay.
  static void Execute(j_decompress_ptr source, j_compress_ptr destination, const uint8_t* exif,
                      size_t exifSize, Thumbnails thumbnails);
};
