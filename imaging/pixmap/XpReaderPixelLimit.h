#pragma once

#include <cstdint>

// The most pixels a reader decodes one picture into (a 1 GiB raster of
// 32-bit pixels). A file that declares a larger picture is refused with
// kXpErrOutOfMemory before anything is allocated for it.
inline constexpr uint64_t kXpMaxReaderPixels = uint64_t{1} << 28;

// Pictures of up to this many pixels are decoded whatever their coded data
// holds: they cost little however they are made.
inline constexpr uint64_t kXpReaderPixelFloor = uint64_t{1} << 22;

// Whether a picture of pixels can come from dataBytes bytes of coded data
// in which one byte holds at most pixelsPerByte pixels. A header that
// claims more pixels than its data can fill is a claim the reader refuses
// before allocating for it, so what a file costs follows its bytes.
inline bool XpPixelsFitCodedBytes(uint64_t pixels, uint64_t dataBytes, uint64_t pixelsPerByte) {
  if (pixels <= kXpReaderPixelFloor) {
    return true;
  }
  if (pixelsPerByte == 0) {
    return false;
  }
  const uint64_t beyondFloor = pixels - kXpReaderPixelFloor;
  return (beyondFloor + pixelsPerByte - 1) / pixelsPerByte <= dataBytes;
}
