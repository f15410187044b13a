#pragma once

#include <cstddef>
#include <cstdint>

// The image resources of an APP13 segment: "Photoshop 3.0" and a NUL, then
// the resources, each a 4-byte signature ("8BIM" for an image resource), a
// 16-bit id, a name (length byte and text, padded to an even size), a
// 32-bit size and the data, padded to an even size.

inline constexpr char kXpPhotoshopSignature[] = "Photoshop 3.0";
// The signature with its NUL: where the first resource starts.
inline constexpr size_t kXpPhotoshopSignatureSize = sizeof kXpPhotoshopSignature;

// One resource, as it lies in the segment's data.
struct XpPhotoshopResource {
  // Its bytes [start, end), padding included; the last resource may lack
  // its pad byte.
  size_t start = 0;
  size_t end = 0;
  // Signed "8BIM".
  bool imageResource = false;
  uint16_t id = 0;
  // Its data, inside the segment.
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// The resource starting at `at` of the segment data of length bytes; false
// when none lies there whole. Every read stays inside the data.
bool XpPhotoshopResourceAt(const uint8_t* segment, size_t length, size_t at,
                           XpPhotoshopResource& resource);
