#include <algorithm>
#include <memory>
#include <new>

#include "imaging/io/XpPixmapOrientation.h"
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
constexpr uint64_t kRasterBytesPerPixel = 4;
constexpr uint64_t kBitsPerByte = 8;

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

// The picture as libtiff's directory describes it.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t orientation = kDefaultOrientation;
  // Rows of one strip (or row of tiles), at most the picture's.
  uint32_t stripRows = 0;
  // Rows decoded by one call.
  uint32_t bandRows = 0;
  // What libtiff holds of one decoded strip (or tile).
  uint64_t decodedBytes = 0;
};

// libtiff decodes a strip from its start up to the rows a call asks for, so
// bands are whole strips. A strip of more than an eighth of the picture
// whose pixels decode to a byte or less (bilevel, grey, palette) is read in
// eighths: its data is decoded about four and a half times over, which
// costs little against the raster of 4 bytes a pixel it saves. Bands are
// whole 16-row groups, so that no subsampled row is split. A wider strip is
// read whole.
constexpr uint32_t kBandsOfALargeStrip = 8;
constexpr uint32_t kBandRowGroup = 16;
constexpr uint64_t kMostBitsOfARedecodedPixel = 8;

// a * b, or the largest value when that overflows: a tile's claimed size
// and samples may be anything.
uint64_t CappedProduct(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

uint64_t CappedSum(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

uint32_t BandRows(uint32_t stripRows, uint32_t height, uint64_t bitsPerPixel) {
  const uint32_t eighth = height / kBandsOfALargeStrip + 1;
  if (stripRows <= eighth || bitsPerPixel > kMostBitsOfARedecodedPixel) {
    return stripRows;
  }
  const uint32_t grouped = (eighth + kBandRowGroup - 1) / kBandRowGroup * kBandRowGroup;
  return std::min(grouped, height);
}

Picture DescribePicture(const TiffLibrary& library, TIFF* tiff) {
  Picture picture;
  library.getField(tiff, TIFFTAG_IMAGEWIDTH, &picture.width);
  library.getField(tiff, TIFFTAG_IMAGELENGTH, &picture.height);
  library.getField(tiff, TIFFTAG_ORIENTATION, &picture.orientation);
  const bool tiled = library.isTiled(tiff) != 0;
  uint32_t stripRows = 0;
  library.getField(tiff, tiled ? TIFFTAG_TILELENGTH : TIFFTAG_ROWSPERSTRIP, &stripRows);
  picture.stripRows = stripRows == 0 || stripRows > picture.height ? picture.height : stripRows;
  // A strip holds at most the picture's rows; a tile is whole, whatever
  // the picture's size.
  uint32_t decodedWidth = picture.width;
  uint32_t decodedRows = picture.stripRows;
  if (tiled) {
    library.getField(tiff, TIFFTAG_TILEWIDTH, &decodedWidth);
    decodedRows = stripRows;
  }
  uint16_t bitsPerSample = 1;
  uint16_t samplesPerPixel = 1;
  library.getField(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  library.getField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  const uint64_t bitsPerPixel = uint64_t{bitsPerSample} * samplesPerPixel;
  picture.bandRows = BandRows(picture.stripRows, picture.height, bitsPerPixel);
  const uint64_t rowBits = CappedProduct(decodedWidth, bitsPerPixel);
  picture.decodedBytes = CappedProduct(rowBits / kBitsPerByte + 1, decodedRows);
  return picture;
}

// What the read holds at its peak: one band of 4-byte pixels and the
// decoded strip libtiff fills it from, the pixmap of every divisor-th row
// and the copy that a reduction or a turn makes of it.
uint64_t HeldBytes(const Picture& picture, uint32_t divisor) {
  const uint64_t band = CappedSum(
      uint64_t{picture.bandRows} * picture.width * kRasterBytesPerPixel, picture.decodedBytes);
  const uint64_t rows = (uint64_t{picture.height} + divisor - 1) / divisor;
  const uint64_t pixmap = rows * picture.width * kBytesPerPixel;
  uint64_t copy = 0;
  if (divisor > 1) {
    copy = rows * std::max<uint64_t>(picture.width / divisor, 1) * kBytesPerPixel;
  }
  if (XpOrientationNeedsTurn(picture.orientation)) {
    copy = std::max(copy, pixmap);
  }
  return CappedSum(band, pixmap + copy);
}

// libtiff's reader of RGBA bands; ended with the object.
class RgbaReader {
 public:
  RgbaReader(const TiffLibrary& library, TIFF* tiff, int requestedOrientation)
      : library_(library) {
    char message[kMessageSize] = {};
    begun_ = library.rgbaImageBegin(&image_, tiff, kKeepGoingOnError, message) != 0;
    image_.req_orientation = static_cast<uint16_t>(requestedOrientation);
  }
  RgbaReader(const RgbaReader&) = delete;
  RgbaReader& operator=(const RgbaReader&) = delete;
  ~RgbaReader() {
    if (begun_) {
      library_.rgbaImageEnd(&image_);
    }
  }
  bool Begun() const { return begun_; }

  // Rows top to top + rows - 1 of the stored picture into band, bottom row
  // first, as the requested orientation lays them out.
  bool Read(uint32_t top, uint32_t rows, uint32_t* band) {
    image_.row_offset = static_cast<int>(top);
    image_.col_offset = 0;
    return library_.rgbaImageGet(&image_, band, image_.width, rows) != 0;
  }

 private:
  const TiffLibrary& library_;
  TIFFRGBAImage image_{};
  bool begun_ = false;
};

// Reads the picture band by band into pixmap: stored row s goes to pixmap
// row s / divisor when it is a divisor-th row counted from the bottom.
// kXpErrImageStopped when the observer asks to stop.
[[nodiscard]] XpResult ReadBands(RgbaReader& reader, const Picture& picture, uint32_t divisor,
                                 uint32_t* band, XpPixmapBase& pixmap, const DotRange& range,
                                 IXpImageProgress* observer) {
  XpPlaneBase* plane = pixmap.GetPlane(0);
  const uint32_t height = picture.height;
  for (uint32_t top = 0; top < height; top += picture.bandRows) {
    const uint32_t rows = std::min(picture.bandRows, height - top);
    if (!reader.Read(top, rows, band)) {
      return kXpErrImaging;
    }
    for (uint32_t stored = top; stored < top + rows; ++stored) {
      if ((stored & kProgressRowMask) == 0 &&
          Cancelled(observer, static_cast<int32_t>(uint64_t{stored} * kPercentDone / height))) {
        return kXpErrImageStopped;
      }
      if ((height - 1 - stored) % divisor != 0) {
        continue;
      }
      const uint32_t bandRow = top + rows - 1 - stored;
      CopyRow(band + static_cast<size_t>(bandRow) * picture.width, picture.width,
              plane->Row(static_cast<int32_t>(stored / divisor)), range);
    }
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
  const Picture picture = DescribePicture(library, tiff);
  uint16_t compression = 0;
  uint16_t low = 0;
  uint16_t high = 0;
  library.getField(tiff, TIFFTAG_COMPRESSION, &compression);
  DotRange range;
  range.present = library.getField(tiff, TIFFTAG_DOTRANGE, &low, &high) != 0;
  range.low = low;
  range.high = high;

  if (picture.width == 0 || picture.height == 0) {
    SetLastError(kXpErrImageMalformed);
    return nullptr;
  }
  if (uint64_t{picture.width} * picture.height > kMaxTiffPixels) {
    SetLastError(kXpErrOutOfMemory);
    return nullptr;
  }
  // A read never holds more than its strips' bytes pay for, and a cut off
  // picture is not read when the caller refuses those.
  const auto step = static_cast<uint32_t>(divisor);
  const CodedData data = MeasureCodedData(library, tiff, file.GetSize() - blockOffset);
  if ((data.cutOff && RefusesCutOff()) ||
      HeldBytes(picture, step) > XpReaderHeldBudget(data.present)) {
    SetLastError(kXpErrImageNoTiffBlock);
    return nullptr;
  }
  char message[kMessageSize] = {};
  if (compression == kOldStyleJpeg || library.rgbaImageOK(tiff, message) == 0) {
    SetLastError(kXpErrImageMalformed);
    return nullptr;
  }
  RgbaReader reader(library, tiff, RequestedOrientation(picture.orientation));
  if (!reader.Begun()) {
    SetLastError(kXpErrImageMalformed);
    return nullptr;
  }
  Raster band(library, uint64_t{picture.width} * picture.bandRows);
  if (band.Get() == nullptr) {
    SetLastError(kXpErrOutOfMemory);
    return nullptr;
  }
  std::unique_ptr<XpPixmapBase> pixmap(new (std::nothrow) XpPixmapBGR24NoHandle());
  if (pixmap == nullptr ||
      XpFailed(pixmap->Allocate(static_cast<int32_t>(picture.width),
                                static_cast<int32_t>((picture.height + step - 1) / step)))) {
    SetLastError(kXpErrOutOfMemory);
    return nullptr;
  }
  if (XpFailed(SetLastError(
          ReadBands(reader, picture, step, band.Get(), *pixmap, range, observer)))) {
    return nullptr;
  }
  return pixmap.release();
}
