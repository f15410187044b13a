#include <algorithm>
#include <memory>
#include <new>

#include "imaging/pixmap/XpPixmapTypes.h"
#include "imaging/pixmap/XpReaderByteBudget.h"
#include "imaging/tiff/TiffClientHandle.h"
#include "imaging/tiff/TiffLibrary.h"
#include "imaging/tiff/XpImageIoTiff.h"

namespace {

constexpr uint16_t kOldStyleJpeg = 6;
constexpr uint16_t kDefaultOrientation = 1;
constexpr uint32_t kProgressRowMask = 0xFF;
constexpr int32_t kPercentDone = 100;
constexpr int kMaxChannel = 255;
constexpr int32_t kBytesPerPixel = 3;
constexpr size_t kMessageSize = 1024;
constexpr int kKeepGoingOnError = 0;
// The most pixels one byte of a strip can hold: a deflated strip of 1-bit
// pixels expands about a thousandfold, eight pixels a byte.
constexpr uint64_t kMaxPixelsPerCodedByte = 8256;
// The read holds the raster (4 bytes a pixel) and the pixmap (3).
constexpr uint64_t kHeldPerPixel = 7;

// What to ask libtiff for, by stored Orientation 1-8: the stored layout
// mirrored top to bottom, so that the raster holds the picture as stored,
// bottom row first. libtiff never transposes: it takes 5-8 as 1-4.
int RequestedOrientation(uint16_t orientation) {
  static constexpr int kRequested[] = {ORIENTATION_BOTLEFT, ORIENTATION_BOTRIGHT,
                                       ORIENTATION_TOPRIGHT, ORIENTATION_TOPLEFT,
                                       ORIENTATION_BOTLEFT, ORIENTATION_BOTRIGHT,
                                       ORIENTATION_TOPRIGHT, ORIENTATION_TOPLEFT};
  if (orientation < 1 || orientation > 8) {
    return orientation;
  }
  return kRequested[orientation - 1];
}

struct DotRange {
  bool present = false;
  int low = 0;
  int high = 0;

  // Equal ends would divide by zero: such a range maps nothing.
  bool Maps() const { return present && low != high; }

  uint8_t Map(uint8_t value) const {
    const int mapped = ((value - kMaxChannel + low) * kMaxChannel) / (high - low) + kMaxChannel;
    return static_cast<uint8_t>(std::clamp(mapped, 0, kMaxChannel));
  }
};

// The raster libtiff fills, freed through libtiff.
class Raster {
 public:
  Raster(const TiffLibrary& library, uint64_t words)
      : library_(library),
        words_(static_cast<uint32_t*>(
            library.tiffMalloc(static_cast<tmsize_t>(words * sizeof(uint32_t))))) {}
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;
  ~Raster() {
    if (words_ != nullptr) {
      library_.tiffFree(words_);
    }
  }
  uint32_t* Get() const { return words_; }

 private:
  const TiffLibrary& library_;
  uint32_t* words_;
};

// The open client; closing it frees its handle.
class TiffClient {
 public:
  TiffClient(const TiffLibrary& library, XpAbstractFile& file) : library_(library) {
    auto* handle = new (std::nothrow) TiffClientHandle{&file, file.Tell()};
    if (handle == nullptr || handle->blockOffset < 0) {
      delete handle;
      return;
    }
    tiff_ = library.clientOpen("tmp", "r", handle, TiffClientRead, TiffClientWrite,
                               TiffClientSeek, TiffClientClose, TiffClientSize, TiffClientMap,
                               TiffClientUnmap);
    if (tiff_ == nullptr) {
      delete handle;
    }
  }
  TiffClient(const TiffClient&) = delete;
  TiffClient& operator=(const TiffClient&) = delete;
  ~TiffClient() {
    if (tiff_ != nullptr) {
      library_.close(tiff_);
    }
  }
  TIFF* Get() const { return tiff_; }

 private:
  const TiffLibrary& library_;
  TIFF* tiff_ = nullptr;
};

// Raster row r (bottom-up) into a pixmap row as blue, green, red.
void CopyRow(const uint32_t* source, uint32_t width, uint8_t* target, const DotRange& range) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t word = source[x];
    uint8_t* pixel = target + static_cast<size_t>(x) * kBytesPerPixel;
    pixel[0] = static_cast<uint8_t>(TIFFGetB(word));
    pixel[1] = static_cast<uint8_t>(TIFFGetG(word));
    pixel[2] = static_cast<uint8_t>(TIFFGetR(word));
    if (range.Maps()) {
      for (int32_t c = 0; c < kBytesPerPixel; ++c) {
        pixel[c] = range.Map(pixel[c]);
      }
    }
  }
}

// What the picture's strips (or tiles) hold within the file.
struct CodedData {
  // Bytes of strip data that lie inside the file.
  uint64_t present = 0;
  // A strip is missing, empty or runs past the end of the file.
  bool cutOff = false;
};

// The strips as the directory places them, against the available bytes
// after the start of the TIFF block.
CodedData MeasureCodedData(const TiffLibrary& library, TIFF* tiff, int64_t available) {
  CodedData data;
  const bool tiled = library.isTiled(tiff) != 0;
  const uint32_t count = tiled ? library.numberOfTiles(tiff) : library.numberOfStrips(tiff);
  uint64_t* offsets = nullptr;
  uint64_t* sizes = nullptr;
  const bool placed =
      library.getField(tiff, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) != 0 &&
      library.getField(tiff, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS,
                       &sizes) != 0 &&
      offsets != nullptr && sizes != nullptr;
  if (!placed || count == 0 || available <= 0) {
    data.cutOff = true;
    return data;
  }
  const auto end = static_cast<uint64_t>(available);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t offset = offsets[i];
    const uint64_t size = sizes[i];
    const uint64_t inside = offset < end ? std::min(size, end - offset) : 0;
    data.present += inside;
    if (size == 0 || inside < size) {
      data.cutOff = true;
    }
  }
  return data;
}

bool Cancelled(IXpImageProgress* observer, int32_t percent) {
  return observer != nullptr && observer->OnProgress(percent) != 0;
}

// Copies every divisor-th raster row; kXpErrImageStopped when the observer
// asks to stop.
[[nodiscard]] XpResult CopyRows(const uint32_t* raster, uint32_t width, uint32_t height,
                                uint32_t divisor, XpPixmapBase& pixmap, const DotRange& range,
                                IXpImageProgress* observer) {
  XpPlaneBase* plane = pixmap.GetPlane(0);
  uint64_t rowsDone = 0;
  for (uint32_t r = 0; r < height; r += divisor) {
    if ((r & kProgressRowMask) == 0) {
      const auto percent = static_cast<int32_t>(rowsDone * divisor * kPercentDone / height);
      if (Cancelled(observer, percent)) {
        return kXpErrImageStopped;
      }
    }
    const auto target = static_cast<int32_t>((height - 1 - r) / divisor);
    CopyRow(raster + static_cast<size_t>(r) * width, width, plane->Row(target), range);
    ++rowsDone;
  }
  return Cancelled(observer, kPercentDone) ? kXpErrImageStopped : kXpOk;
}

}  // namespace

XpPixmapBase* XpImageIoTiff::ReadPixmapLibTiff(XpAbstractFile& file, int32_t divisor,
                                               IXpImageProgress* observer) {
  if (library_ == nullptr || !library_->IsLoaded()) {
    SetLastError(kXpErrImaging);
    return nullptr;
  }
  if (divisor < 1) {
    SetLastError(kXpErrImageBadRegion);
    return nullptr;
  }
  const TiffLibrary& library = *library_;
  const int64_t blockOffset = file.Tell();
  TiffClient client(library, file);
  if (client.Get() == nullptr) {
    SetLastError(kXpErrImaging);
    return nullptr;
  }
  TIFF* tiff = client.Get();
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t orientation = kDefaultOrientation;
  uint16_t compression = 0;
  uint16_t low = 0;
  uint16_t high = 0;
  library.getField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  library.getField(tiff, TIFFTAG_IMAGELENGTH, &height);
  library.getField(tiff, TIFFTAG_ORIENTATION, &orientation);
  library.getField(tiff, TIFFTAG_COMPRESSION, &compression);
  DotRange range;
  range.present = library.getField(tiff, TIFFTAG_DOTRANGE, &low, &high) != 0;
  range.low = low;
  range.high = high;

  if (width == 0 || height == 0) {
    SetLastError(kXpErrImageMalformed);
    return nullptr;
  }
  const uint64_t pixels = uint64_t{width} * height;
  if (pixels > kMaxTiffPixels) {
    SetLastError(kXpErrOutOfMemory);
    return nullptr;
  }
  // A picture is never allocated beyond what its data can fill, and a cut
  // off one is not read when the caller refuses those.
  const CodedData data = MeasureCodedData(library, tiff, file.GetSize() - blockOffset);
  if ((data.cutOff && RefusesCutOff()) ||
      pixels * kHeldPerPixel >
          XpReaderHeldBudget(data.present, kMaxPixelsPerCodedByte * kHeldPerPixel)) {
    SetLastError(kXpErrImageNoTiffBlock);
    return nullptr;
  }
  char message[kMessageSize] = {};
  if (compression == kOldStyleJpeg || library.rgbaImageOK(tiff, message) == 0) {
    SetLastError(kXpErrImageMalformed);
    return nullptr;
  }
  Raster raster(library, pixels);
  if (raster.Get() == nullptr) {
    SetLastError(kXpErrOutOfMemory);
    return nullptr;
  }
  if (library.readRGBAImageOriented(tiff, width, height, raster.Get(),
                                    RequestedOrientation(orientation), kKeepGoingOnError) == 0) {
    SetLastError(kXpErrImaging);
    return nullptr;
  }
  const auto step = static_cast<uint32_t>(divisor);
  std::unique_ptr<XpPixmapBase> pixmap(new (std::nothrow) XpPixmapBGR24NoHandle());
  if (pixmap == nullptr ||
      XpFailed(pixmap->Allocate(static_cast<int32_t>(width),
                                static_cast<int32_t>((height + step - 1) / step)))) {
    SetLastError(kXpErrOutOfMemory);
    return nullptr;
  }
  if (XpFailed(SetLastError(
          CopyRows(raster.Get(), width, height, step, *pixmap, range, observer)))) {
    return nullptr;
  }
  return pixmap.release();
}
