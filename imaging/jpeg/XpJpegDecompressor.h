#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/io/IXpImageProgress.h"
#include "imaging/jpeg/XpJpegError.h"
#include "imaging/jpeg/XpJpegFileSource.h"
#include "imaging/jpeg/XpJpegLib.h"
#include "imaging/jpeg/XpJpegScanBound.h"
#include "imaging/pixmap/XpPixmapBase.h"
#include "platform/fs/XpAbstractFile.h"
#include "platform/result/XpResult.h"

// One libjpeg decompression from an open file, for the JPEG reader. Each
// step that may raise a library error catches it on its own setjmp and
// answers false (or kXpErrImageNoTiffBlock); no object with a destructor
// lives below those frames. The record is destroyed with the object. The
// library's own memory is limited to kXpJpegLibraryMemoryLimit.
class XpJpegDecompressor {
 public:
  // Marker data kept by KeepMarkers: up to the largest segment.
  static constexpr unsigned int kMarkerLimit = 0xFFFF;

  XpJpegDecompressor();
  XpJpegDecompressor(const XpJpegDecompressor&) = delete;
  XpJpegDecompressor& operator=(const XpJpegDecompressor&) = delete;
  ~XpJpegDecompressor();

  // Checks the prologue from the file's position, goes back there, then
  // creates the record over a source reading the file. The prologue's
  // failure as it is; kXpErrImageNoTiffBlock for a library error.
  [[nodiscard]] XpResult Open(XpAbstractFile& file);
  // Keeps the data of every marker with code (JPEG_APP0 + n).
  bool KeepMarkers(int code);
  // True when the header up to the first scan was read.
  bool ReadHeader();
  // BGR output, exact DCT, reduced by the denominator (1, 2, 4 or 8);
  // computes output_width and output_height. kXpErrImageMalformed when the
  // output does not have three components.
  [[nodiscard]] XpResult SetOutput(int32_t denominator);
  // Decodes every row into the BGR 24-bit pixmap of output_width x
  // output_height; the observer hears the percentage at every 256th row
  // and 100 at the end. kXpErrImageStopped when it asked to stop.
  [[nodiscard]] XpResult Decode(XpPixmapBase& pixmap, IXpImageProgress* observer);
  // Whether the library would hold the coefficients of the whole frame
  // (a stream of more than one scan) and the frame has more than pixels
  // pixels. After ReadHeader; true on a library error.
  bool HoldsFrameBeyond(uint64_t pixels);
  // Whether the stream's data pays for the decode: what it holds, the
  // whole frame's coefficients for a multi-scan stream and outputBytes of
  // its own, stays within their budget (XpJpegHeldBudget). The work is
  // bounded as the scans go (XpJpegScanBound); a frame whose blocks alone
  // pass that bound does not fit. After SetOutput; false on a library
  // error. held, when given, gets what the decode holds.
  bool FitsStream(uint64_t outputBytes, uint64_t* held = nullptr);
  // From here on a decode of a cut-off or corrupt stream stops there:
  // Decode gives kXpErrImageNoTiffBlock and the row steps false. A stream
  // is cut off when the library warns that its data ended early, or when it
  // ran short of its picture in a way the library does not warn of
  // (XpJpegScanBoundRanShort); it is corrupt when the library warns that
  // its data cannot be what an encoder wrote (XpJpegError::damaged).
  // Otherwise the library fills in the rest.
  void RefuseCutOff() { refuseCutOff_ = true; }

  // Row by row, after SetOutput: StartRows, then ReadRow for each of the
  // output_height rows (output_width x 3 bytes each), then FinishRows.
  // Each is false on a library error or a refused cut-off.
  bool StartRows();
  bool ReadRow(uint8_t* row);
  bool FinishRows();

  const jpeg_decompress_struct& Info() const { return info_; }
  // Why a decode that failed was refused, in words: its data ended early,
  // its scans went beyond the work their data pays for, or the library
  // found the data damaged.
  const char* Refusal();
  // The first kept marker with code whose data begins with the size bytes
  // of signature; null when there is none.
  const jpeg_marker_struct* FindMarker(int code, const char* signature, size_t size) const;

 private:
  [[nodiscard]] XpResult DecodeRows(XpPixmapBase& pixmap, IXpImageProgress* observer);
  // Whether the stream was cut off or is corrupt and that is refused;
  // inputDone once the library read all of the stream.
  bool CutOffRefused(bool inputDone) {
    return refuseCutOff_ &&
           (error_.cutOff || error_.damaged || XpJpegScanBoundRanShort(&info_, inputDone));
  }

  XpJpegError error_;
  jpeg_decompress_struct info_;
  bool created_ = false;
  bool refuseCutOff_ = false;
};

// Whether the marker's data begins with the size bytes of signature.
bool XpJpegMarkerStartsWith(const jpeg_marker_struct& marker, const char* signature, size_t size);
