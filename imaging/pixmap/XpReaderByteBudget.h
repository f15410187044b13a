#pragma once

#include <cstdint>

// What a reader may hold to decode one picture, from the bytes its stream
// has: kXpReaderHeldPerStreamByte for each byte and a floor for small
// pictures. A picture whose decode would hold more is more than its bytes
// could fill: its data is cut off (or its header lies), and it is refused
// before anything is allocated for it. Real pictures stay far below: the
// flattest camera picture spends about a byte per 8 x 8 block, which its
// decode holds as 128 bytes of coefficients and 192 of 24-bit pixels.
inline constexpr uint64_t kXpReaderHeldPerStreamByte = 1024;
inline constexpr uint64_t kXpReaderHeldFloor = uint64_t{16} << 20;

// The budget of a stream of streamBytes bytes.
inline constexpr uint64_t XpReaderHeldBudget(uint64_t streamBytes) {
  constexpr uint64_t kLargestStream = (UINT64_MAX - kXpReaderHeldFloor) / kXpReaderHeldPerStreamByte;
  return (streamBytes < kLargestStream ? streamBytes : kLargestStream) * kXpReaderHeldPerStreamByte +
         kXpReaderHeldFloor;
}
