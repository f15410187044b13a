/*
 * Builds TIFF test files with libtiff from an in-memory description, and rewrites the strip layout
 * of a file that is already written. WriteTiff opens the file in the chosen byte order and sets
 * every tag through SetLayoutFields before any data. It then feeds WriteStrips or WriteTiles rows
 * that StoredRow converts to RGB, grey bytes or MinIsWhite bits. The bilevel writers reuse
 * SetLayoutFields with a pixel-less layout and write scanlines themselves; TextPageBits draws
 * marks from a fixed seed, so each call with the same arguments gives the same page.
 * ShareFirstStrip patches IFD 0 through FileNumbers, which reads and writes integers in the byte
 * order named by the header's first byte.
 */
#include "imaging/tests/tiff/TiffFixtures.h"

#include <tiffio.h>

#include <algorithm>
#include <utility>

std::vector<uint8_t> SolidRgb(uint32_t width, uint32_t height, uint8_t red, uint8_t green,
                              uint8_t blue) {
  std::vector<uint8_t> rgb;
  // The count is taken in 64 bits so width * height cannot wrap; three bytes go in per pixel, so 2
  // x 2 gives 12 bytes.
  for (uint64_t i = 0; i < uint64_t{width} * height; ++i) {
    rgb.insert(rgb.end(), {red, green, blue});
  }
  return rgb;
}

namespace {

// A red byte below this becomes a set, black bit in bilevel rows: 127 is black, 128 is white.
constexpr uint8_t kBlackBelow = 128;

uint16_t SamplesPerPixel(const TiffLayout& layout) {
  // Bilevel and grey both store one sample per pixel; everything else stores three.
  return layout.bilevel || layout.grey ? 1 : 3;
}

// Must run before the first scanline or tile is written. The photometric choice goes bilevel, then
// grey, then YCbCr, then RGB; MinIsWhite makes a set bit black, as StoredRow writes it.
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
  // With tiles, rowsPerStrip is not written at all.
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
  // An empty profile leaves the tag out; the size is passed as the 32-bit count libtiff takes.
  if (!layout.iccProfile.empty()) {
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(layout.iccProfile.size()),
                 layout.iccProfile.data());
  }
}

// Row y as the file stores it: RGB, or bits with black set.
std::vector<uint8_t> StoredRow(const TiffLayout& layout, uint32_t y) {
  const size_t rgbRow = size_t{layout.width} * 3;
  // rgb must hold at least y + 1 rows of width * 3 bytes; the offset is taken in size_t because
  // rgbRow is.
  const auto first = layout.rgb.begin() + static_cast<std::ptrdiff_t>(y * rgbRow);
  if (layout.grey) {
    // Grey keeps each pixel's red byte.
    std::vector<uint8_t> grey(layout.width);
    for (uint32_t x = 0; x < layout.width; ++x) {
      grey[x] = first[static_cast<std::ptrdiff_t>(x) * 3];
    }
    return grey;
  }
  if (!layout.bilevel) {
    return std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(rgbRow));
  }
  // Bits are packed high bit first, rows padded to whole bytes: width 10 gives 2 bytes, and pixel
  // 9 sets 0x40 of byte 1.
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
    // Any result other than 1 stops the write at that row.
    if (TIFFWriteScanline(tiff, row.data(), y, 0) != 1) {
      return false;
    }
  }
  return true;
}

// Where the part of a stored row that a tile at column left holds lies:
// its first byte and its length.
std::pair<size_t, size_t> TileRowSpan(const TiffLayout& layout, size_t storedBytes,
                                      uint32_t left) {
  // Tile columns start at multiples of tileSide, so left / 8 is a whole byte; the length is
  // clipped for the rightmost tile: width 301 stores 38 bytes, and with side 128 the tile at 256
  // takes bytes 32 to 37.
  if (layout.bilevel) {
    const size_t first = left / 8;
    return {first, std::min<size_t>(layout.tileSide / 8, storedBytes - first)};
  }
  const size_t pixelBytes = SamplesPerPixel(layout);
  // RGB, width 301, side 128, left 256: offset 768, length 45 * 3 = 135 bytes.
  return {left * pixelBytes, std::min(layout.tileSide, layout.width - left) * pixelBytes};
}

bool WriteTiles(TIFF* tiff, const TiffLayout& layout) {
  const uint32_t side = layout.tileSide;
  // The bilevel row length assumes side is a multiple of 8.
  const size_t tileRowBytes = layout.bilevel ? side / 8 : side * SamplesPerPixel(layout);
  std::vector<uint8_t> tile(tileRowBytes * side);
  for (uint32_t top = 0; top < layout.height; top += side) {
    for (uint32_t left = 0; left < layout.width; left += side) {
      // Cleared for every tile, so any part past the right or bottom edge is written as zeros.
      std::fill(tile.begin(), tile.end(), 0);
      for (uint32_t y = top; y < std::min(top + side, layout.height); ++y) {
        const std::vector<uint8_t> row = StoredRow(layout, y);
        const auto [first, length] = TileRowSpan(layout, row.size(), left);
        std::copy_n(row.begin() + static_cast<std::ptrdiff_t>(first), length,
                    tile.begin() + static_cast<std::ptrdiff_t>(size_t{y - top} * tileRowBytes));
      }
      // TIFFWriteTile gives -1 on failure.
      if (TIFFWriteTile(tiff, tile.data(), left, top, 0, 0) < 0) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool WriteTiff(const std::filesystem::path& path, const TiffLayout& layout) {
  // "b" asks libtiff for big-endian byte order, "l" for little-endian.
  TIFF* tiff = TIFFOpen(path.c_str(), layout.bigEndian ? "wb" : "wl");
  if (tiff == nullptr) {
    return false;
  }
  SetLayoutFields(tiff, layout);
  const bool written =
      layout.tileSide != 0 ? WriteTiles(tiff, layout) : WriteStrips(tiff, layout);
  // Closed on failure too, so the handle is always released.
  TIFFClose(tiff);
  return written;
}

// Zero bits are white under MinIsWhite, so one zeroed row is written height times and the page is
// never held whole; layout.rgb stays empty and is never read.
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

std::vector<uint8_t> TextPageBits(uint32_t width, uint32_t height, uint32_t markSide,
                                  uint32_t lineCount) {
  const size_t rowBytes = (width + 7) / 8;
  std::vector<uint8_t> bits(rowBytes * height);
  const uint32_t margin = markSide * 4;
  const uint32_t lineHeight = markSide * 2;
  uint32_t seed = 1;
  // A linear congruential step from seed 1, giving a value in [0, below); below must not be 0, so
  // markSide must be at least 2.
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  uint32_t lines = 0;
  // Bands are lineHeight high and start after the top margin; no band starts unless it and the
  // bottom margin fit.
  for (uint32_t line = margin; line + lineHeight + margin < height; line += lineHeight) {
    // lines counts bands begun, so lineCount 12 stops after 12 bands; with 0 the test
    // short-circuits and the page fills.
    if (lineCount != 0 && lines++ == lineCount) {
      break;
    }
    for (uint32_t x = margin; x + markSide + margin < width;) {
      // For markSide 24, widths and heights run from 12 to 23.
      const uint32_t markWidth = markSide / 2 + next(markSide / 2);
      const uint32_t markHeight = markSide / 2 + next(markSide / 2);
      // Marks share a baseline at line + markSide and rise by their own height.
      for (uint32_t y = line + markSide - markHeight; y < line + markSide; ++y) {
        for (uint32_t column = x; column < x + markWidth; ++column) {
          bits[y * rowBytes + column / 8] |= static_cast<uint8_t>(0x80 >> (column % 8));
        }
      }
      // A gap of a quarter mark follows each mark, widened by a whole mark about one time in five.
      x += markWidth + markSide / 4 + (next(5) == 0 ? markSide : 0);
    }
  }
  return bits;
}

bool WriteBilevelBits(const std::filesystem::path& path, uint32_t width, uint32_t height,
                      const std::vector<uint8_t>& bits, uint16_t compression,
                      uint32_t rowsPerStrip, uint16_t orientation) {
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
  layout.orientation = orientation;
  SetLayoutFields(tiff, layout);
  const size_t rowBytes = (width + 7) / 8;
  std::vector<uint8_t> row(rowBytes);
  bool written = true;
  for (uint32_t y = 0; y < height && written; ++y) {
    // bits must hold height * rowBytes bytes; each row is copied into its own buffer before it is
    // handed to libtiff.
    std::copy_n(bits.begin() + static_cast<std::ptrdiff_t>(y * rowBytes), rowBytes, row.begin());
    written = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
  }
  TIFFClose(tiff);
  return written;
}

namespace {

// TIFF type codes for SHORT and LONG, and the 12 bytes of an IFD entry: tag, type, count, value or
// offset.
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr size_t kEntryBytes = 12;

// Numbers of a TIFF file in its byte order.
class FileNumbers {
 public:
  // 'M' in the first byte means big-endian; anything else is read as little-endian.
  explicit FileNumbers(std::vector<uint8_t>& bytes)
      : bytes_(bytes), bigEndian_(!bytes.empty() && bytes[0] == 'M') {}

  // Get and Set check no bounds themselves; callers test Holds first.
  bool Holds(size_t at, size_t count) const { return at + count <= bytes_.size(); }
  uint32_t Get(size_t at, size_t count) const {
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i) {
      // Builds the value most significant byte first, so little-endian bytes 01 02 give 0x0201.
      const size_t index = bigEndian_ ? at + i : at + count - 1 - i;
      value = (value << 8) | bytes_[index];
    }
    return value;
  }
  void Set(size_t at, size_t count, uint32_t value) {
    for (size_t i = 0; i < count; ++i) {
      const size_t index = bigEndian_ ? at + count - 1 - i : at + i;
      bytes_[index] = static_cast<uint8_t>(value >> (8 * i));
    }
  }
  // A SHORT or LONG entry's first value.
  uint32_t FirstValue(size_t entry) const {
    const uint16_t type = static_cast<uint16_t>(Get(entry + 2, 2));
    const uint32_t count = Get(entry + 4, 4);
    // Any type but SHORT is read as 4 bytes. Values whose total size fits in 4 bytes lie in the
    // entry itself; otherwise the field is an offset, and an offset outside the file gives 0.
    const size_t size = type == kTypeShort ? 2 : 4;
    if (size * count <= 4) {
      return Get(entry + 8, size);
    }
    const uint32_t at = Get(entry + 8, 4);
    return Holds(at, size) ? Get(at, size) : 0;
  }
  void SetLongs(size_t entry, uint32_t count, uint32_t field) {
    // With count 1 the field holds the value itself; otherwise it holds an offset.
    Set(entry + 2, 2, kTypeLong);
    Set(entry + 4, 4, count);
    Set(entry + 8, 4, field);
  }

 private:
  std::vector<uint8_t>& bytes_;
  bool bigEndian_;
};

}  // namespace

std::vector<uint8_t> ShareFirstStrip(const std::vector<uint8_t>& original, uint32_t strips,
                                     uint32_t height) {
  // Works on a copy; numbers refers to it and writes into it.
  std::vector<uint8_t> bytes = original;
  FileNumbers numbers(bytes);
  if (!numbers.Holds(0, 8)) {
    return {};
  }
  const uint32_t ifd = numbers.Get(4, 4);
  if (!numbers.Holds(ifd, 2)) {
    return {};
  }
  const uint32_t entries = numbers.Get(ifd, 2);
  if (!numbers.Holds(ifd + 2, entries * kEntryBytes)) {
    return {};
  }
  // 0 means not found; no entry can lie at 0 because entries start at ifd + 2.
  size_t offsetsEntry = 0;
  size_t countsEntry = 0;
  size_t rowsEntry = 0;
  size_t heightEntry = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t entry = ifd + 2 + i * kEntryBytes;
    switch (numbers.Get(entry, 2)) {
      case TIFFTAG_STRIPOFFSETS:
        offsetsEntry = entry;
        break;
      case TIFFTAG_STRIPBYTECOUNTS:
        countsEntry = entry;
        break;
      case TIFFTAG_ROWSPERSTRIP:
        rowsEntry = entry;
        break;
      case TIFFTAG_IMAGELENGTH:
        heightEntry = entry;
        break;
      default:
        break;
    }
  }
  if (offsetsEntry == 0 || countsEntry == 0 || rowsEntry == 0 || heightEntry == 0) {
    return {};
  }
  // Only the first strip's offset and byte count are used.
  const uint32_t firstOffset = numbers.FirstValue(offsetsEntry);
  const uint32_t firstCount = numbers.FirstValue(countsEntry);
  if (height == 0) {
    height = numbers.FirstValue(heightEntry);
  }
  // rows = ceil(height / strips), and laid is how many strips that gives, which can be fewer than
  // asked: height 10, strips 6 gives rows 2, laid 5.
  const uint32_t rows = (height + strips - 1) / strips;
  const uint32_t laid = (height + rows - 1) / rows;
  // Pads the file to an even length, so the appended arrays start on a word boundary.
  bytes.resize((bytes.size() + 1) / 2 * 2);
  const auto offsetsAt = static_cast<uint32_t>(bytes.size());
  // Two arrays of laid LONGs are appended: offsets, then counts.
  const uint32_t countsAt = offsetsAt + laid * 4;
  bytes.resize(countsAt + size_t{laid} * 4);
  for (uint32_t i = 0; i < laid; ++i) {
    numbers.Set(offsetsAt + size_t{i} * 4, 4, firstOffset);
    numbers.Set(countsAt + size_t{i} * 4, 4, firstCount);
  }
  // A single strip fits inline, so the appended arrays are then left unreferenced.
  numbers.SetLongs(offsetsEntry, laid, laid == 1 ? firstOffset : offsetsAt);
  numbers.SetLongs(countsEntry, laid, laid == 1 ? firstCount : countsAt);
  numbers.SetLongs(rowsEntry, 1, rows);
  // Height is written back as a LONG; when the argument was 0, this is the file's own value.
  numbers.SetLongs(heightEntry, 1, height);
  return bytes;
}
