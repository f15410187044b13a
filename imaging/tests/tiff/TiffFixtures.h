#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// A picture written with libtiff: 8-bit RGB, contiguous, in strips.
struct TiffLayout {
  uint32_t width = 1;
  uint32_t height = 1;
  // Red, green, blue per pixel, top row first.
  std::vector<uint8_t> rgb;
  uint16_t compression = 1;
  // 0: no Orientation tag.
  uint16_t orientation = 0;
  bool hasDotRange = false;
  uint16_t dotLow = 0;
  uint16_t dotHigh = 0;
  std::vector<uint8_t> iccProfile;
  bool bigEndian = false;
  uint32_t rowsPerStrip = 16;
  // Non-zero: tiles of tileSide x tileSide (a multiple of 16) instead of
  // strips.
  uint32_t tileSide = 0;
  // JPEG compression only: YCbCr with 2 x 2 subsampling instead of RGB.
  bool subsampledYCbCr = false;
  // One bit a pixel, black where red is below 128, instead of RGB.
  bool bilevel = false;
  // One grey byte a pixel, the red one, instead of RGB.
  bool grey = false;
};

// An RGB buffer of one colour.
std::vector<uint8_t> SolidRgb(uint32_t width, uint32_t height, uint8_t red, uint8_t green,
                              uint8_t blue);
// Writes the picture; false when libtiff failed.
bool WriteTiff(const std::filesystem::path& path, const TiffLayout& layout);
// Writes a white page of one bit a pixel, of any size, without holding it.
bool WriteBlankBilevelTiff(const std::filesystem::path& path, uint32_t width, uint32_t height,
                           uint32_t rowsPerStrip, uint16_t compression);

// A page of text as a scanner gives it, one bit a pixel (set: black), rows
// of (width + 7) / 8 bytes: lines of marks of varied sizes, markSide pixels
// high at most, between margins of 4 marks; lineCount lines, or as many as
// the page holds when 0.
std::vector<uint8_t> TextPageBits(uint32_t width, uint32_t height, uint32_t markSide,
                                  uint32_t lineCount);
// Writes such bits as a bilevel picture (MinIsWhite) in strips of
// rowsPerStrip rows, with the Orientation tag when orientation is not 0;
// false when libtiff failed.
bool WriteBilevelBits(const std::filesystem::path& path, uint32_t width, uint32_t height,
                      const std::vector<uint8_t>& bits, uint16_t compression,
                      uint32_t rowsPerStrip, uint16_t orientation = 0);
// The file with its strips laid anew: ceil(height / strips) rows a strip,
// every strip pointing at the bytes of the first one; height, when not 0,
// replaces the picture's. Empty when IFD 0 or its strip entries cannot be
// found in the bytes.
std::vector<uint8_t> ShareFirstStrip(const std::vector<uint8_t>& bytes, uint32_t strips,
                                     uint32_t height = 0);
