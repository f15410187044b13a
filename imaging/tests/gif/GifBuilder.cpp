/*
 * Assembles GIF byte streams for tests, appending each block to data_ in the order the chained
 * calls are made. Screen writes the header, logical screen and optional global map;
 * GraphicControl, Image and FlatImage add blocks; Trailer ends the stream. Nothing checks that
 * order, so malformed files are built by calling these out of sequence. Image emits one 9-bit
 * literal per pixel with periodic clear codes, while FlatImage emits ever-longer runs. Both pack
 * their codes through CodePacker and split the result with SubBlocks.
 */
#include "imaging/tests/gif/GifBuilder.h"

#include <algorithm>

namespace {

// An 8-bit minimum code size makes 256 the clear code, 257 the end code and 9 bits the starting
// code width.
constexpr uint8_t kMinCodeSize = 8;
constexpr uint32_t kClearCode = 1u << kMinCodeSize;
constexpr uint32_t kEndCode = kClearCode + 1;
constexpr int kCodeBits = kMinCodeSize + 1;
// Literals between clear codes: far below the 254 that would widen codes.
constexpr size_t kCodesPerClear = 100;
// A sub-block's length byte can say at most 255.
constexpr size_t kMaxSubBlock = 255;

// The exponent n of the smallest 2^(n+1) that holds count entries.
uint8_t MapSizeField(size_t count) {
  uint8_t field = 0;
  // For count 5: 2 < 5, 4 < 5, 8 >= 5 gives field 2, a table of 8 entries. Counts 0, 1 and 2 all
  // give field 0, which means 2 entries.
  while ((size_t{2} << field) < count) {
    ++field;
  }
  return field;
}

// LZW codes of any width, packed first bit lowest, as GIF stores them.
class CodePacker {
 public:
  void Put(uint32_t code, int width) {
    // New bits go above those still pending. Pending bits stay under 8 between calls, so the
    // 64-bit buffer holds any code of up to 12 bits.
    buffer_ |= uint64_t{code} << bits_;
    bits_ += width;
    // Whole bytes leave lowest first, keeping fewer than 8 bits pending.
    while (bits_ >= 8) {
      packed_.push_back(static_cast<uint8_t>(buffer_ & 0xFF));
      buffer_ >>= 8;
      bits_ -= 8;
    }
  }
  // The bytes, the last one padded with zero bits.
  std::vector<uint8_t> Finish() {
    // The final partial byte is written with its unused high bits zero.
    if (bits_ > 0) {
      packed_.push_back(static_cast<uint8_t>(buffer_ & 0xFF));
      bits_ = 0;
      buffer_ = 0;
    }
    return packed_;
  }

 private:
  std::vector<uint8_t> packed_;
  uint64_t buffer_ = 0;
  int bits_ = 0;
};

std::vector<size_t> InterlacedRowOrder(size_t height) {
  std::vector<size_t> rows;
  // The four passes take rows 0, 8, 16…, then 4, 12…, then 2, 6…, then 1, 3…. Height 5 gives 0, 4,
  // 2, 1, 3.
  const size_t starts[] = {0, 4, 2, 1};
  const size_t steps[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (size_t row = starts[pass]; row < height; row += steps[pass]) {
      rows.push_back(row);
    }
  }
  return rows;
}

}  // namespace

void GifBuilder::U16(uint16_t value) {
  // Little-endian, as GIF stores every 16-bit field.
  U8(static_cast<uint8_t>(value & 0xFF));
  U8(static_cast<uint8_t>(value >> 8));
}

void GifBuilder::Map(const std::vector<Rgb>& map) {
  // The table is padded to its power-of-two size with black. Three colours give 4 entries, the
  // last one black.
  const size_t entries = size_t{2} << MapSizeField(map.size());
  for (size_t i = 0; i < entries; ++i) {
    const Rgb colour = i < map.size() ? map[i] : Rgb{0, 0, 0};
    U8(colour.red);
    U8(colour.green);
    U8(colour.blue);
  }
}

GifBuilder& GifBuilder::Screen(uint16_t width, uint16_t height, const std::vector<Rgb>& globalMap,
                               uint8_t background) {
  for (char c : {'G', 'I', 'F', '8', '9', 'a'}) {
    U8(static_cast<uint8_t>(c));
  }
  U16(width);
  U16(height);
  // 0x80 flags a global map, 0x70 sets all colour-resolution bits, and the low three bits carry
  // the size field.
  const uint8_t packed =
      globalMap.empty() ? 0 : static_cast<uint8_t>(0x80 | 0x70 | MapSizeField(globalMap.size()));
  U8(packed);
  U8(background);
  // Pixel aspect ratio byte left at 0.
  U8(0);
  if (!globalMap.empty()) {
    Map(globalMap);
  }
  return *this;
}

GifBuilder& GifBuilder::GraphicControl(uint16_t delay, int transparent, uint8_t length) {
  // 0x21 opens an extension and 0xF9 labels it as graphic control.
  U8(0x21);
  U8(0xF9);
  U8(length);
  // Bit 0 of the first byte flags transparency, the delay follows little-endian, and the
  // transparent index comes last.
  std::vector<uint8_t> body = {static_cast<uint8_t>(transparent >= 0 ? 1 : 0),
                               static_cast<uint8_t>(delay & 0xFF),
                               static_cast<uint8_t>(delay >> 8),
                               static_cast<uint8_t>(transparent >= 0 ? transparent : 0)};
  // A shorter length drops the trailing bytes; length 2 keeps only the flag byte and the delay's
  // low byte. A longer length pads with zeros.
  body.resize(length, 0);
  data_.insert(data_.end(), body.begin(), body.end());
  // The zero-length block ends the extension.
  U8(0);
  return *this;
}

void GifBuilder::Descriptor(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                            const std::vector<Rgb>& localMap, bool interlaced) {
  // 0x2C opens an image descriptor; 0x40 flags interlacing and 0x80 a local map.
  U8(0x2C);
  U16(left);
  U16(top);
  U16(width);
  U16(height);
  uint8_t packed = interlaced ? 0x40 : 0;
  if (!localMap.empty()) {
    packed = static_cast<uint8_t>(packed | 0x80 | MapSizeField(localMap.size()));
  }
  U8(packed);
  if (!localMap.empty()) {
    Map(localMap);
  }
}

GifBuilder& GifBuilder::Image(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                              const std::vector<uint8_t>& pixels,
                              const std::vector<Rgb>& localMap, bool interlaced) {
  Descriptor(left, top, width, height, localMap, interlaced);
  std::vector<uint8_t> stored;
  if (interlaced) {
    // Rows are read at row * width, so pixels must hold at least width * height entries.
    for (size_t row : InterlacedRowOrder(height)) {
      stored.insert(stored.end(), pixels.begin() + static_cast<long>(row * width),
                    pixels.begin() + static_cast<long>((row + 1) * width));
    }
  } else {
    stored = pixels;
  }
  LzwData(stored);
  return *this;
}

GifBuilder& GifBuilder::FlatImage(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                                  uint8_t index) {
  Descriptor(left, top, width, height, {}, false);
  // The pixel count is taken in 64 bits; 65535 * 65535 would not fit in 16.
  FlatLzwData(uint64_t{width} * height, index);
  return *this;
}

void GifBuilder::LzwData(const std::vector<uint8_t>& indexes) {
  // The stream opens with a clear code, so the decoder starts with a fresh table.
  std::vector<uint32_t> codes = {kClearCode};
  size_t sinceClear = 0;
  for (uint8_t index : indexes) {
    if (sinceClear == kCodesPerClear) {
      codes.push_back(kClearCode);
      sinceClear = 0;
    }
    codes.push_back(index);
    ++sinceClear;
  }
  codes.push_back(kEndCode);

  CodePacker packer;
  for (uint32_t code : codes) {
    // Every code goes out at 9 bits; the clear codes keep the table too small to widen them.
    packer.Put(code, kCodeBits);
  }
  SubBlocks(packer.Finish());
}

// Each code after the literal adds a table entry: the run one pixel longer
// than the one it stood for. Codes widen when the next entry's number
// reaches the width's limit, counted as a decoder counts them; once the
// table is full codes keep the longest run at 12 bits, with no clear.
void GifBuilder::FlatLzwData(uint64_t pixels, uint8_t index) {
  constexpr uint32_t kLastEntry = 4094;
  constexpr int kWidestCode = 12;
  CodePacker packer;
  int width = kCodeBits;
  packer.Put(kClearCode, width);
  // The first free table entry is 258, just past the end code.
  uint32_t next = kEndCode + 1;
  // codeOfRun[n]: the code that stands for a run of n pixels.
  std::vector<uint32_t> codeOfRun = {0, index};
  while (pixels > 0) {
    // Takes the longest run already coded, or what remains when fewer pixels are left.
    const uint64_t run = std::min<uint64_t>(codeOfRun.size() - 1, pixels);
    packer.Put(codeOfRun[run], width);
    pixels -= run;
    // The width grows once next reaches the current limit. After code 511 is numbered, next is 512
    // and the codes that follow take 10 bits.
    if (next >= (1u << width) && width < kWidestCode) {
      ++width;
    }
    // 4094 is the last entry numbered; after it, next stops moving and the width stays at 12.
    if (next <= kLastEntry) {
      // Only the longest run gets a code one pixel longer. The first literal (run 1) makes 258
      // stand for 2, and code 258 makes 259 stand for 3. A shorter final run still advances next,
      // because the decoder adds an entry after it too.
      if (run + 1 == codeOfRun.size()) {
        codeOfRun.push_back(next);
      }
      ++next;
    }
  }
  // The end code goes out at the width the decoder expects at that point.
  packer.Put(kEndCode, width);
  SubBlocks(packer.Finish());
}

void GifBuilder::SubBlocks(const std::vector<uint8_t>& packed) {
  // The minimum code size byte comes before the data sub-blocks.
  U8(kMinCodeSize);
  for (size_t start = 0; start < packed.size(); start += kMaxSubBlock) {
    // 600 packed bytes go out as blocks of 255, 255 and 90.
    const size_t count = std::min(kMaxSubBlock, packed.size() - start);
    U8(static_cast<uint8_t>(count));
    data_.insert(data_.end(), packed.begin() + static_cast<long>(start),
                 packed.begin() + static_cast<long>(start + count));
  }
  // A zero-length sub-block ends the image data.
  U8(0);
}

GifBuilder& GifBuilder::Trailer() {
  // 0x3B is the GIF trailer.
  U8(0x3B);
  return *this;
}
