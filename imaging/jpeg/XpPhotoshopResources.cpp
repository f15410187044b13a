/*
 * Reads the one resource record that starts at a given offset of an APP13 segment's data. Before
 * each field is read it checks that field against the bytes left, and it reports the record's
 * span, whether it is signed "8BIM", its id and where its data lies.
 */
#include "imaging/jpeg/XpPhotoshopResources.h"

#include <algorithm>
#include <cstring>

#include "platform/memory/XpByteOrder.h"

namespace {

constexpr char kImageResourceSignature[] = "8BIM";
constexpr size_t kResourceSignatureSize = 4;
constexpr size_t kResourceIdOffset = 4;
constexpr size_t kResourceNameOffset = 6;
constexpr size_t kResourceSizeFieldSize = 4;

}  // namespace

bool XpPhotoshopResourceAt(const uint8_t* segment, size_t length, size_t at,
                           XpPhotoshopResource& resource) {
  if (at >= length || length - at <= kResourceNameOffset) {
    return false;
  }
  const size_t left = length - at;
  const uint8_t* head = segment + at;
  // The name's length byte plus its text, rounded up to an even count: a length byte of 0 gives (0
  // + 2) & ~1 = 2 bytes, one of 3 gives 4, one of 4 gives 6.
  const size_t nameBytes = (size_t{head[kResourceNameOffset]} + 2) & ~size_t{1};
  const size_t sizeField = kResourceNameOffset + nameBytes;
  if (left < sizeField + kResourceSizeFieldSize) {
    return false;
  }
  const size_t dataStart = sizeField + kResourceSizeFieldSize;
  const size_t size = XpLoadBig32(head + sizeField);
  // Compared by subtraction against what is left after the size field, so a huge 32-bit size
  // cannot wrap dataStart + size.
  if (size > left - dataStart) {
    return false;
  }
  resource.start = at;
  // An odd size adds its pad byte. Clamping to left lets the last record end without it: with size
  // 5 and only dataStart + 5 bytes left, end is at + left.
  resource.end = at + std::min(dataStart + size + (size & 1), left);
  resource.imageResource =
      std::memcmp(head, kImageResourceSignature, kResourceSignatureSize) == 0;
  resource.id = XpLoadBig16(head + kResourceIdOffset);
  resource.data = head + dataStart;
  resource.size = size;
  return true;
}
