#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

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
// The largest strip decoded whole when rows would do as well: a larger one
// no longer stays in the caches between its decode and its rows' turn.
constexpr uint64_t kLargestWholeStrip = uint64_t{2} << 20;
// The pixels of an A4 page scanned at 600 dpi, whose pixmap takes about
// 104 MB.
constexpr uint64_t kScannedPagePixels = uint64_t{4961} * 7016;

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
  // Bytes of strip data that lie inside the file, each byte once however
  // many strips point at it.
  uint64_t present = 0;
  // A strip is missing, empty or runs past the end of the file.
  bool cutOff = false;
};

// Bytes covered by the spans [first, second), each byte once.
uint64_t DistinctBytes(std::vector<std::pair<uint64_t, uint64_t>>& spans) {
  std::sort(spans.begin(), spans.end());
  uint64_t covered = 0;
  uint64_t reach = 0;
  for (const auto& [start, end] : spans) {
    if (end <= reach) {
      continue;
    }
    covered += end - std::max(start, reach);
    reach = end;
  }
  return covered;
}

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
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  spans.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t offset = offsets[i];
    const uint64_t size = sizes[i];
    const uint64_t inside = offset < end ? std::min(size, end - offset) : 0;
    if (inside > 0) {
      spans.emplace_back(offset, offset + inside);
    }
    if (size == 0 || inside < size) {
      data.cutOff = true;
    }
  }
  data.present = DistinctBytes(spans);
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
  uint64_t bitsPerPixel = 0;
  // Rows of one strip (or row of tiles), at most the picture's.
  uint32_t stripRows = 0;
  // Strips of interleaved samples: libtiff decodes them, and their rows
  // are turned into RGBA here one at a time. Otherwise libtiff gives bands
  // of RGBA rows, each a whole strip (or row of tiles).
  bool convertsRows = false;
  // Rows decoded by one call: a whole strip (or row of tiles), or one when
  // strips are read scanline by scanline.
  uint32_t bandRows = 0;
  // Bytes of one decoded row of the picture (or of a tile).
  uint64_t rowBytes = 0;
  // What libtiff holds of one decoded band: a scanline, a strip or a tile.
  uint64_t decodedBytes = 0;
};

// a * b, or the largest value when that overflows: a tile's claimed size
// and samples may be anything.
uint64_t CappedProduct(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

uint64_t CappedSum(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Strips of interleaved samples are decoded by libtiff and turned into
// RGBA here row by row. JPEG and YCbCr data come in blocks of rows, so
// libtiff turns them, as it does tiles and separate planes. A picture
// without a strip height of its own is left to libtiff too.
bool ConvertsRows(const TiffLibrary& library, TIFF* tiff, uint16_t samplesPerPixel,
                  uint32_t rowsPerStrip) {
  uint16_t compression = 0;
  uint16_t photometric = 0;
  uint16_t planar = PLANARCONFIG_CONTIG;
  library.getField(tiff, TIFFTAG_COMPRESSION, &compression);
  library.getField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  library.getField(tiff, TIFFTAG_PLANARCONFIG, &planar);
  const bool contiguous = planar != PLANARCONFIG_SEPARATE || samplesPerPixel == 1;
  return library.isTiled(tiff) == 0 && contiguous && rowsPerStrip != 0 &&
         compression != COMPRESSION_JPEG && compression != COMPRESSION_OJPEG &&
         photometric != PHOTOMETRIC_YCBCR;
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
  picture.bitsPerPixel = uint64_t{bitsPerSample} * samplesPerPixel;
  picture.convertsRows = ConvertsRows(library, tiff, samplesPerPixel, stripRows);
  picture.bandRows = picture.stripRows;
  picture.rowBytes = CappedProduct(decodedWidth, picture.bitsPerPixel) / kBitsPerByte + 1;
  picture.decodedBytes = CappedProduct(picture.rowBytes, decodedRows);
  return picture;
}

// Whether a strip is best decoded whole: a small one always, a large one
// when it is deflated, which libtiff inflates far faster a whole strip at
// a time than row by row.
bool DecodesWholeStrips(const Picture& picture, uint16_t compression) {
  return picture.decodedBytes <= kLargestWholeStrip || compression == COMPRESSION_ADOBE_DEFLATE ||
         compression == COMPRESSION_DEFLATE;
}

// The picture's strips read scanline by scanline: each row decoded once,
// one row held.
Picture InScanlines(Picture picture) {
  picture.bandRows = 1;
  picture.decodedBytes = picture.rowBytes;
  return picture;
}

// What the whole-picture read holds at its peak: the decoded band, the
// 4-byte pixels libtiff turns it into (one row of them when the rows are
// turned here), the pixmap and the copy that a turn makes of it. A reduced
// read holds less, but is charged the same, so that a picture is read at
// every reduction or at none.
uint64_t HeldBytes(const Picture& picture) {
  const uint64_t rgbaRows = picture.convertsRows ? 1 : picture.bandRows;
  const uint64_t band =
      CappedSum(rgbaRows * picture.width * kRasterBytesPerPixel, picture.decodedBytes);
  const uint64_t pixmap = uint64_t{picture.height} * picture.width * kBytesPerPixel;
  const uint64_t copy = XpOrientationNeedsTurn(picture.orientation) ? pixmap : 0;
  return CappedSum(band, pixmap + copy);
}

// What a read of the picture may hold when its strips have present coded
// bytes. A byte of a scanned page of fewer than 8 bits a pixel (bilevel,
// 2- and 4-bit grey or palette) codes 8 / bits as many pixels as a byte of
// a grey one, so it pays for as much: a text page is read, while a blank
// page, whose coded bytes stand for far more pixels than text does, stays
// refused. A picture of more pixels than an A4 page at 600 dpi is no
// scanned page: it pays as any picture does.
uint64_t HeldBudget(uint64_t present, const Picture& picture) {
  const uint64_t bits = picture.bitsPerPixel;
  const uint64_t pixels = uint64_t{picture.width} * picture.height;
  if (bits == 0 || bits >= kBitsPerByte || pixels > kScannedPagePixels) {
    return XpReaderHeldBudget(present);
  }
  return XpReaderHeldBudget(CappedProduct(present, kBitsPerByte / bits));
}

// libtiff's reader of RGBA bands; ended with the object.
class RgbaReader {
 public:
  RgbaReader(const TiffLibrary& library, TIFF* tiff, int requestedOrientation)
      : library_(library), tiff_(tiff) {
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
  // Decoded rows of interleaved samples can be turned into RGBA here.
  bool ConvertsRows() const { return begun_ && image_.isContig != 0 && image_.put.contig; }

  // Rows top to top + rows - 1 of the stored picture into band, bottom row
  // first, as the requested orientation lays them out.
  bool Read(uint32_t top, uint32_t rows, uint32_t* band) {
    image_.row_offset = static_cast<int>(top);
    image_.col_offset = 0;
    return library_.rgbaImageGet(&image_, band, image_.width, rows) != 0;
  }

  // Stored row `row` decoded into scanline; rows are asked for in order.
  bool ReadScanline(uint32_t row, uint8_t* scanline) {
    return library_.readScanline(tiff_, scanline, row, 0) > 0;
  }

  // The first `bytes` of strip `strip` decoded into decoded.
  bool ReadStrip(uint32_t strip, uint8_t* decoded, uint64_t bytes) {
    const auto size = static_cast<tmsize_t>(bytes);
    return library_.readEncodedStrip(tiff_, strip, decoded, size) == size;
  }

  // One decoded scanline as a row of RGBA words.
  void ConvertRow(uint8_t* scanline, uint32_t row, uint32_t* rgba) {
    image_.put.contig(&image_, rgba, 0, row, image_.width, 1, 0, 0, scanline);
  }

 private:
  const TiffLibrary& library_;
  TIFF* tiff_;
  TIFFRGBAImage image_{};
  bool begun_ = false;
};

// Where the band rows go: stored row s to pixmap row s / divisor when it is
// a divisor-th row counted from the bottom, with the observer told every
// 256 stored rows.
class RowSink {
 public:
  RowSink(const Picture& picture, uint32_t divisor, XpPixmapBase& pixmap, const DotRange& range,
          IXpImageProgress* observer)
      : picture_(picture),
        divisor_(divisor),
        plane_(pixmap.GetPlane(0)),
        range_(range),
        observer_(observer) {}

  bool Stopped(uint32_t stored) const {
    return (stored & kProgressRowMask) == 0 &&
           Cancelled(observer_,
                     static_cast<int32_t>(uint64_t{stored} * kPercentDone / picture_.height));
  }
  bool Wants(uint32_t stored) const { return (picture_.height - 1 - stored) % divisor_ == 0; }
  void Put(uint32_t stored, const uint32_t* rgba) const {
    CopyRow(rgba, picture_.width, plane_->Row(static_cast<int32_t>(stored / divisor_)), range_);
  }
  XpResult Finish() const {
    return Cancelled(observer_, kPercentDone) ? kXpErrImageStopped : kXpOk;
  }

 private:
  const Picture& picture_;
  uint32_t divisor_;
  XpPlaneBase* plane_;
  const DotRange& range_;
  IXpImageProgress* observer_;
};

// Reads the picture band by band, each a whole strip or row of tiles.
// kXpErrImageStopped when the observer asks to stop.
[[nodiscard]] XpResult ReadBands(RgbaReader& reader, const Picture& picture, uint32_t* band,
                                 const RowSink& sink) {
  const uint32_t height = picture.height;
  for (uint32_t top = 0; top < height; top += picture.bandRows) {
    const uint32_t rows = std::min(picture.bandRows, height - top);
    if (!reader.Read(top, rows, band)) {
      return kXpErrImaging;
    }
    for (uint32_t stored = top; stored < top + rows; ++stored) {
      if (sink.Stopped(stored)) {
        return kXpErrImageStopped;
      }
      if (sink.Wants(stored)) {
        const uint32_t bandRow = top + rows - 1 - stored;
        sink.Put(stored, band + static_cast<size_t>(bandRow) * picture.width);
      }
    }
  }
  return sink.Finish();
}

// Reads the picture strip by strip, each strip decoded whole at once and
// its rows turned one at a time. A strip libtiff cannot decode is decoded
// again over zeros, which stay where its data failed; a picture whose first
// strip does not decode is not read.
[[nodiscard]] XpResult ReadStrips(RgbaReader& reader, const Picture& picture,
                                  uint64_t scanlineBytes, uint8_t* strip, uint32_t* rgba,
                                  const RowSink& sink) {
  for (uint32_t top = 0; top < picture.height; top += picture.bandRows) {
    const uint32_t rows = std::min(picture.bandRows, picture.height - top);
    const uint32_t index = top / picture.bandRows;
    const uint64_t bytes = rows * scanlineBytes;
    if (!reader.ReadStrip(index, strip, bytes)) {
      if (top == 0) {
        return kXpErrImaging;
      }
      std::fill_n(strip, bytes, 0);
      static_cast<void>(reader.ReadStrip(index, strip, bytes));
    }
    for (uint32_t stored = top; stored < top + rows; ++stored) {
      if (sink.Stopped(stored)) {
        return kXpErrImageStopped;
      }
      if (sink.Wants(stored)) {
        reader.ConvertRow(strip + (stored - top) * scanlineBytes, stored, rgba);
        sink.Put(stored, rgba);
      }
    }
  }
  return sink.Finish();
}

// Reads the picture scanline by scanline, each row decoded once. A row
// libtiff cannot decode ends its strip, whose other rows keep the last
// decoded one, as a strip read that keeps going on errors does; a picture
// whose first row does not decode is not read.
[[nodiscard]] XpResult ReadScanlines(RgbaReader& reader, const Picture& picture,
                                     uint8_t* scanline, uint32_t* rgba, const RowSink& sink) {
  bool stripFailed = false;
  for (uint32_t stored = 0; stored < picture.height; ++stored) {
    if (sink.Stopped(stored)) {
      return kXpErrImageStopped;
    }
    if (stored % picture.stripRows == 0) {
      stripFailed = false;
    }
    if (!stripFailed && !reader.ReadScanline(stored, scanline)) {
      if (stored == 0) {
        return kXpErrImaging;
      }
      stripFailed = true;
    }
    if (sink.Wants(stored)) {
      reader.ConvertRow(scanline, stored, rgba);
      sink.Put(stored, rgba);
    }
  }
  return sink.Finish();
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
  Picture picture = DescribePicture(library, tiff);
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
  // picture is not read when the caller refuses those. Strips are decoded
  // whole where the budget holds one and that pays, and row by row
  // otherwise.
  const auto step = static_cast<uint32_t>(divisor);
  const CodedData data = MeasureCodedData(library, tiff, file.GetSize() - blockOffset);
  const uint64_t budget = HeldBudget(data.present, picture);
  if (picture.convertsRows &&
      (HeldBytes(picture) > budget || !DecodesWholeStrips(picture, compression))) {
    picture = InScanlines(picture);
  }
  if ((data.cutOff && RefusesCutOff()) || HeldBytes(picture) > budget) {
    SetLastError(kXpErrImageNoTiffBlock);
    return nullptr;
  }
  TakeHeld(HeldBytes(picture));
  char message[kMessageSize] = {};
  if (compression == kOldStyleJpeg || library.rgbaImageOK(tiff, message) == 0) {
    SetLastError(kXpErrImageMalformed);
    return nullptr;
  }
  RgbaReader reader(library, tiff, RequestedOrientation(picture.orientation));
  if (!reader.Begun() || (picture.convertsRows && !reader.ConvertsRows())) {
    SetLastError(kXpErrImageMalformed);
    return nullptr;
  }
  const tmsize_t scanlineSize = picture.convertsRows ? library.scanlineSize(tiff) : 0;
  if (picture.convertsRows &&
      (scanlineSize <= 0 || static_cast<uint64_t>(scanlineSize) > picture.rowBytes)) {
    SetLastError(kXpErrImageMalformed);
    return nullptr;
  }
  Raster band(library, uint64_t{picture.width} * (picture.convertsRows ? 1 : picture.bandRows));
  Raster decoded(library, picture.convertsRows ? (picture.decodedBytes + 3) / 4 : 0);
  if (band.Get() == nullptr || (picture.convertsRows && decoded.Get() == nullptr)) {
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
  const RowSink sink(picture, step, *pixmap, range, observer);
  auto* decodedBytes = reinterpret_cast<uint8_t*>(decoded.Get());
  XpResult read = kXpOk;
  if (!picture.convertsRows) {
    read = ReadBands(reader, picture, band.Get(), sink);
  } else if (picture.bandRows == 1) {
    read = ReadScanlines(reader, picture, decodedBytes, band.Get(), sink);
  } else {
    read = ReadStrips(reader, picture, static_cast<uint64_t>(scanlineSize), decodedBytes,
                      band.Get(), sink);
  }
  if (XpFailed(SetLastError(read))) {
    return nullptr;
  }
  return pixmap.release();
}
