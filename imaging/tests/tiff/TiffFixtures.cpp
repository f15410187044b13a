#include "imaging/tests/tiff/TiffFixtures.h"

#include <tiffio.h>

#include <algorithm>

std::vector<uint8_t> SolidRgb(uint32_t width, uint32_t height, uint8_t red, uint8_t green,
                              uint8_t blue) {
  std::vector<uint8_t> rgb;
  for (uint64_t i = 0; i < uint64_t{width} * height; ++i) {
    rgb.insert(rgb.end(), {red, green, blue});
  }
  return rgb;
}

namespace {

constexpr uint8_t kBlackBelow = 128;

uint16_t SamplesPerPixel(const TiffLayout& layout) {
  return layout.bilevel || layout.grey ? 1 : 3;
}

void SetLayoutFields(TIFF* tiff, const TiffLayout& layout) {
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bilevel ? 1 : 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, SamplesPerPixel(layout));
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
  if (layout.bilevel) {
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  } else if (layout.grey) {
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  } else if (layout.subsampledYCbCr) {
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  } else {
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  }
  if (layout.tileSide != 0) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tileSide);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tileSide);
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
  }
  if (layout.orientation != 0) {
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
  }
  if (layout.hasDotRange) {
    TIFFSetField(tiff, TIFFTAG_DOTRANGE, layout.dotLow, layout.dotHigh);
  }
  if (!layout.iccProfile.empty()) {
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(layout.iccProfile.size()),
                 layout.iccProfile.data());
  }
}

// Row y as the file stores it: RGB, or bits with black set.
std::vector<uint8_t> StoredRow(const TiffLayout& layout, uint32_t y) {
  const size_t rgbRow = size_t{layout.width} * 3;
  const auto first = layout.rgb.begin() + static_cast<std::ptrdiff_t>(y * rgbRow);
  if (layout.grey) {
    std::vector<uint8_t> grey(layout.width);
    for (uint32_t x = 0; x < layout.width; ++x) {
      grey[x] = first[static_cast<std::ptrdiff_t>(x) * 3];
    }
    return grey;
  }
  if (!layout.bilevel) {
    return std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(rgbRow));
  }
  std::vector<uint8_t> bits((layout.width + 7) / 8);
  for (uint32_t x = 0; x < layout.width; ++x) {
    if (first[static_cast<std::ptrdiff_t>(x) * 3] < kBlackBelow) {
      bits[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return bits;
}

bool WriteStrips(TIFF* tiff, const TiffLayout& layout) {
  for (uint32_t y = 0; y < layout.height; ++y) {
    std::vector<uint8_t> row = StoredRow(layout, y);
    if (TIFFWriteScanline(tiff, row.data(), y, 0) != 1) {
      return false;
    }
  }
  return true;
}

bool WriteTiles(TIFF* tiff, const TiffLayout& layout) {
  const uint32_t side = layout.tileSide;
  const size_t pixelBytes = SamplesPerPixel(layout);
  std::vector<uint8_t> tile(size_t{side} * side * pixelBytes);
  for (uint32_t top = 0; top < layout.height; top += side) {
    for (uint32_t left = 0; left < layout.width; left += side) {
      std::fill(tile.begin(), tile.end(), 0);
      for (uint32_t y = top; y < std::min(top + side, layout.height); ++y) {
        const std::vector<uint8_t> row = StoredRow(layout, y);
        for (uint32_t x = left; x < std::min(left + side, layout.width); ++x) {
          const size_t to = (size_t{y - top} * side + (x - left)) * pixelBytes;
          std::copy_n(row.begin() + static_cast<std::ptrdiff_t>(x * pixelBytes), pixelBytes,
                      tile.begin() + static_cast<std::ptrdiff_t>(to));
        }
      }
      if (TIFFWriteTile(tiff, tile.data(), left, top, 0, 0) < 0) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool WriteTiff(const std::filesystem::path& path, const TiffLayout& layout) {
  TIFF* tiff = TIFFOpen(path.c_str(), layout.bigEndian ? "wb" : "wl");
  if (tiff == nullptr) {
    return false;
  }
  SetLayoutFields(tiff, layout);
  const bool written =
      layout.tileSide != 0 ? WriteTiles(tiff, layout) : WriteStrips(tiff, layout);
  TIFFClose(tiff);
  return written;
}

bool WriteBlankBilevelTiff(const std::filesystem::path& path, uint32_t width, uint32_t height,
                           uint32_t rowsPerStrip, uint16_t compression) {
  TIFF* tiff = TIFFOpen(path.c_str(), "wl");
  if (tiff == nullptr) {
    return false;
  }
  TiffLayout layout;
  layout.width = width;
  layout.height = height;
  layout.rowsPerStrip = rowsPerStrip;
  layout.compression = compression;
  layout.bilevel = true;
  SetLayoutFields(tiff, layout);
  std::vector<uint8_t> white((width + 7) / 8);
  bool written = true;
  for (uint32_t y = 0; y < height && written; ++y) {
    written = TIFFWriteScanline(tiff, white.data(), y, 0) == 1;
  }
  TIFFClose(tiff);
  return written;
}
