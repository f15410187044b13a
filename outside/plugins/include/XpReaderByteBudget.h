#pragma once

#include <cstdint>

// What a reader may hold to decode one picture, from the bytes its stream
// has: so much for each byte and a floor that holds a camera-sized picture
// (4608 x 3456 of 24-bit pixels, or its 4:2:0 frame's coefficients) however
// few bytes code it, as a one-colour arithmetic-coded one has. A picture
// whose decode would hold more is more than its bytes could fill: its data
// is cut off (or its header lies), and it is refused before anything is
// allocated for it.
//
// One figure serves every coding, and the movie plug-ins' frames too. Real
// photographs stay far below it: the flattest camera JPEG spends about a
// byte per 8 x 8 block, which its decode holds as 128 bytes of coefficients
// and 192 of 24-bit pixels. Codings that pack more pixels into a byte (LZW,
// deflate or G4 of 1-bit pixels) are held to it all the same, so that no
// file of a few kilobytes costs a gigabyte: a large, nearly blank picture
// whose file holds far less than a byte for each pixel is refused.
inline constexpr uint64_t kXpReaderHeldPerStreamByte = 1024;
inline constexpr uint64_t kXpReaderHeldFloor = uint64_t{64} << 20;

// The budget of a stream of streamBytes bytes.
inline constexpr uint64_t XpReaderHeldBudget(uint64_t streamBytes) {
  constexpr uint64_t kLargestStream =
      (UINT64_MAX - kXpReaderHeldFloor) / kXpReaderHeldPerStreamByte;
  return (streamBytes < kLargestStream ? streamBytes : kLargestStream) *
             kXpReaderHeldPerStreamByte +
         kXpReaderHeldFloor;
}
