#pragma once

#include <cstdint>

#include "imaging/jpeg/XpJpegLib.h"
#include "imaging/pixmap/XpReaderPixelLimit.h"

// What libjpeg may hold for one decompression, so that a header of a few
// bytes never costs more than a picture the readers take. The library keeps
// a frame's coefficients whole, two bytes a sample, for a multi-scan stream
// and for a coefficient copy, and a turned copy keeps them twice: four
// full-resolution components of a frame at the reader's pixel limit, twice,
// is the most such a picture needs. Beyond it the library stops with an
// error instead of allocating.
inline constexpr uint64_t kXpJpegMaxComponents = 4;
inline constexpr uint64_t kXpJpegCoefficientCopies = 2;
inline constexpr uint64_t kXpJpegLibraryMemoryLimit =
    kXpMaxReaderPixels * kXpJpegMaxComponents * sizeof(JCOEF) * kXpJpegCoefficientCopies;

// jpeg_create_decompress with the limit on the new record's memory: every
// decompression of the system starts here. A library error jumps to the
// caller's setjmp, as jpeg_create_decompress does.
void XpJpegCreateDecompress(j_decompress_ptr info);

// The pixels of the frame whose header info has read.
uint64_t XpJpegFramePixels(const jpeg_decompress_struct& info);

// The bytes of the whole frame's coefficients as the library keeps them
// (every component's blocks, rounded up to its sampling factors), after
// jpeg_read_header.
uint64_t XpJpegFrameCoefficientBytes(const jpeg_decompress_struct& info);

// What a decode of the record's stream may hold: XpReaderHeldBudget of the
// entropy-coded bytes of its XpJpegFileSource (XpJpegFileSourceDataBytes).
// Padding, comments and trailing bytes pay for nothing.
uint64_t XpJpegHeldBudget(j_decompress_ptr info);
