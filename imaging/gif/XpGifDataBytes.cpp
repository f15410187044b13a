#include "imaging/gif/XpGifDataBytes.h"

#include <memory>
#include <new>

namespace {

constexpr size_t kBlockBytes = 65536;
// "GIF89a" and the logical screen descriptor.
constexpr uint64_t kHeadBytes = 6 + 7;
constexpr uint64_t kScreenFlagsAt = 10;
// Left, top, width, height, then the flags.
constexpr uint64_t kDescriptorBytes = 9;
constexpr uint8_t kMapFlag = 0x80;
constexpr uint8_t kMapSizeBits = 0x07;
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kRgbBytes = 3;

// The file's bytes one at a time through one block.
class GifBytes {
 public:
  explicit GifBytes(XpAbstractFile& file)
      : file_(file), block_(new (std::nothrow) uint8_t[kBlockBytes]) {}

  bool Next(uint8_t& byte) {
    if (at_ == filled_ && !Fill()) {
      return false;
    }
    byte = block_[at_++];
    return true;
  }

  bool Skip(uint64_t count) {
    while (count > 0) {
      if (at_ == filled_ && !Fill()) {
        return false;
      }
      const uint64_t here = filled_ - at_ < count ? filled_ - at_ : count;
      at_ += static_cast<size_t>(here);
      count -= here;
    }
    return true;
  }

 private:
  bool Fill() {
    if (block_ == nullptr) {
      return false;
    }
    at_ = 0;
    uint64_t done = 0;
    // A failing read keeps what it moved; nothing more is read after it.
    static_cast<void>(file_.Read(block_.get(), kBlockBytes, &done));
    filled_ = static_cast<size_t>(done);
    return filled_ > 0;
  }

  XpAbstractFile& file_;
  std::unique_ptr<uint8_t[]> block_;
  size_t at_ = 0;
  size_t filled_ = 0;
};

uint64_t MapBytes(uint8_t flags) {
  return (flags & kMapFlag) != 0 ? uint64_t{kRgbBytes} << ((flags & kMapSizeBits) + 1) : 0;
}

// Goes over sub-blocks up to their terminator; *data gets their bytes.
// False when the file ends first.
bool SubBlocks(GifBytes& bytes, uint64_t* data) {
  for (;;) {
    uint8_t length = 0;
    if (!bytes.Next(length)) {
      return false;
    }
    if (length == 0) {
      return true;
    }
    if (!bytes.Skip(length)) {
      return false;
    }
    if (data != nullptr) {
      *data += length;
    }
  }
}

uint64_t Walk(GifBytes& bytes) {
  uint8_t flags = 0;
  if (!bytes.Skip(kScreenFlagsAt) || !bytes.Next(flags) ||
      !bytes.Skip(kHeadBytes - kScreenFlagsAt - 1 + MapBytes(flags))) {
    return 0;
  }
  uint64_t data = 0;
  for (;;) {
    uint8_t introducer = 0;
    uint8_t label = 0;
    if (!bytes.Next(introducer)) {
      return data;
    }
    if (introducer == kExtension) {
      if (!bytes.Next(label) || !SubBlocks(bytes, nullptr)) {
        return data;
      }
      continue;
    }
    if (introducer != kImage) {
      // The trailer, or a byte that is no block.
      return data;
    }
    uint8_t imageFlags = 0;
    uint8_t codeSize = 0;
    if (!bytes.Skip(kDescriptorBytes - 1) || !bytes.Next(imageFlags) ||
        !bytes.Skip(MapBytes(imageFlags)) || !bytes.Next(codeSize) ||
        !SubBlocks(bytes, &data)) {
      return data;
    }
  }
}

}  // namespace

uint64_t XpGifDataBytes(XpAbstractFile& file, int64_t offset) {
  const int64_t back = file.Tell();
  uint64_t data = 0;
  if (offset >= 0 && file.Seek(offset, kXpSeekBegin) == kXpOk) {
    GifBytes bytes(file);
    data = Walk(bytes);
  }
  // The caller reads on from where it stood; a failing seek shows there.
  static_cast<void>(file.Seek(back, kXpSeekBegin));
  return data;
}
