#pragma once

#include <cstdint>

// What a reader may hold to decode one picture, from the bytes its stream
// has: so much for each byte and a floor for small pictures. A picture whose
// decode would hold more is more than its bytes could fill: its data is cut
// off (or its header lies), and it is refused before anything is allocated
// for it.
//
// JPEG: real pictures stay far below kXpReaderHeldPerStreamByte: the
// flattest camera picture spends about a byte per 8 x 8 block, which its
// decode holds as 128 bytes of coefficients and 192 of 24-bit pixels.
// Codings that pack more pixels into a byte (LZW, deflate of 1-bit pixels)
// pass their own figure.
inline constexpr uint64_t kXpReaderHeldPerStreamByte = 1024;
inline constexpr uint64_t kXpReaderHeldFloor = uint64_t{16} << 20;

// The budget of a stream of streamBytes bytes, each of which may stand for
// heldPerStreamByte bytes of the decode.
inline constexpr uint64_t XpReaderHeldBudget(
    uint64_t streamBytes, uint64_t heldPerStreamByte = kXpReaderHeldPerStreamByte) {
  const uint64_t perByte = heldPerStreamByte > 0 ? heldPerStreamByte : 1;
  const uint64_t largestStream = (UINT64_MAX - kXpReaderHeldFloor) / perByte;
  return (streamBytes < largestStream ? streamBytes : largestStream) * perByte +
         kXpReaderHeldFloor;
}
