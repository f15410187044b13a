/*
 * Wraps one libjpeg decompression. Open checks the prologue and creates the record over the file;
 * callers then keep markers, read the header and set the output. After that they either decode
 * into a pixmap or step through StartRows, ReadRow and FinishRows. Each method that calls the
 * library sets its own setjmp on error_.exit, so a library error jumps back into that method and
 * becomes false or kXpErrImageNoTiffBlock. The cut-off and damage flags in error_ and the
 * scan-bound state on info_ are read by CutOffRefused and Refusal.
 */
#include "imaging/jpeg/XpJpegDecompressor.h"

#include <cstring>

#include "imaging/jpeg/XpJpegCheckPrologue.h"
#include "imaging/jpeg/XpJpegFileSource.h"
#include "imaging/jpeg/XpJpegMemoryBound.h"
#include "imaging/jpeg/XpJpegScanBound.h"

namespace {

// The observer hears progress only on rows 0, 256, 512 and so on.
constexpr int32_t kProgressRowStep = 256;
constexpr int32_t kPercent = 100;
constexpr int32_t kBgrComponents = 3;

}  // namespace

XpJpegDecompressor::XpJpegDecompressor() : error_(), info_() {}

XpJpegDecompressor::~XpJpegDecompressor() {
  if (created_) {
    jpeg_destroy_decompress(&info_);
  }
}

XpResult XpJpegDecompressor::Open(XpAbstractFile& file) {
  const int64_t start = file.Tell();
  XpResult result = XpJpegCheckPrologue(file);
  // The prologue check reads ahead, so the file goes back to start before the source reads it. The
  // prologue's failure is reported ahead of a failed seek.
  const XpResult back = file.Seek(start, kXpSeekBegin);
  if (XpFailed(result) || XpFailed(back)) {
    return XpFailed(result) ? result : back;
  }
  // The error manager is installed before the record is created, so an error during creation lands
  // on the setjmp below.
  info_.err = XpJpegErrorSetup(error_);
  if (setjmp(error_.exit) != 0) {
    return kXpErrImageNoTiffBlock;
  }
  // Set first: destroying a record whose creation failed is safe.
  created_ = true;
  XpJpegCreateDecompress(&info_);
  XpJpegFileSourceInstall(&info_, file);
  XpJpegScanBoundInstall(&info_);
  return kXpOk;
}

bool XpJpegDecompressor::KeepMarkers(int code) {
  if (setjmp(error_.exit) != 0) {
    return false;
  }
  jpeg_save_markers(&info_, code, kMarkerLimit);
  return true;
}

bool XpJpegDecompressor::ReadHeader() {
  if (setjmp(error_.exit) != 0) {
    return false;
  }
  return jpeg_read_header(&info_, TRUE) == JPEG_HEADER_OK;
}

XpResult XpJpegDecompressor::SetOutput(int32_t denominator) {
  if (setjmp(error_.exit) != 0) {
    return kXpErrImageNoTiffBlock;
  }
  info_.out_color_space = JCS_EXT_BGR;
  info_.dct_method = JDCT_ISLOW;
  // A denominator of 1 or less keeps full size and the library's defaults. From 2 up the scale is
  // 1/denominator, with the costlier smoothing and quantizing turned off.
  if (denominator >= 2) {
    info_.scale_num = 1;
    info_.scale_denom = static_cast<unsigned int>(denominator);
    info_.do_fancy_upsampling = FALSE;
    info_.do_block_smoothing = FALSE;
    info_.quantize_colors = FALSE;
    info_.two_pass_quantize = FALSE;
    info_.dither_mode = JDITHER_NONE;
  }
  jpeg_calc_output_dimensions(&info_);
  return info_.output_components == kBgrComponents ? kXpOk : kXpErrImageMalformed;
}

XpResult XpJpegDecompressor::Decode(XpPixmapBase& pixmap, IXpImageProgress* observer) {
  if (setjmp(error_.exit) != 0) {
    return kXpErrImageNoTiffBlock;
  }
  return DecodeRows(pixmap, observer);
}

XpResult XpJpegDecompressor::DecodeRows(XpPixmapBase& pixmap, IXpImageProgress* observer) {
  jpeg_start_decompress(&info_);
  const XpPlaneBase* plane = pixmap.GetPlane(0);
  const auto height = static_cast<int32_t>(info_.output_height);
  // Stops at whichever runs out first, the library's output rows or the pixmap's rows. A read that
  // returns no row ends the loop, but 100 is still reported and the decode still finishes.
  for (int32_t row = 0; info_.output_scanline < info_.output_height && row < pixmap.height; ++row) {
    JSAMPROW line = plane->Row(row);
    if (jpeg_read_scanlines(&info_, &line, 1) == 0) {
      break;
    }
    if (CutOffRefused(false)) {
      return kXpErrImageNoTiffBlock;
    }
    // Widened to 64 bits so row times 100 cannot overflow. For example, row 512 of 1000 reports
    // 51.
    if (observer != nullptr && row % kProgressRowStep == 0 &&
        observer->OnProgress(static_cast<int32_t>(int64_t{row} * kPercent / height)) != 0) {
      return kXpErrImageStopped;
    }
  }
  if (observer != nullptr && observer->OnProgress(kPercent) != 0) {
    return kXpErrImageStopped;
  }
  jpeg_finish_decompress(&info_);
  // Checked again with inputDone true, since finishing has read the rest of the stream.
  return CutOffRefused(true) ? kXpErrImageNoTiffBlock : kXpOk;
}

bool XpJpegDecompressor::HoldsFrameBeyond(uint64_t pixels) {
  if (setjmp(error_.exit) != 0) {
    return true;
  }
  // A single-scan stream is not counted, because its whole frame is never held.
  return XpJpegFramePixels(info_) > pixels && jpeg_has_multiple_scans(&info_) != FALSE;
}

bool XpJpegDecompressor::FitsStream(uint64_t outputBytes, uint64_t* held) {
  if (setjmp(error_.exit) != 0) {
    return false;
  }
  // The scans go over every block of the frame: a frame beyond the work
  // bound is refused here, before anything is held for it.
  const uint64_t frame = XpJpegFrameCoefficientBytes(info_);
  // Dividing the frame's bytes by the size of a block gives its block count, which is what the
  // bound limits.
  if (frame / sizeof(JBLOCK) > XpJpegScanBoundLimit(&info_)) {
    return false;
  }
  const uint64_t coefficients = jpeg_has_multiple_scans(&info_) != FALSE ? frame : 0;
  if (held != nullptr) {
    *held = coefficients + outputBytes;
  }
  return coefficients + outputBytes <= XpJpegHeldBudget(&info_);
}

bool XpJpegDecompressor::StartRows() {
  if (setjmp(error_.exit) != 0) {
    return false;
  }
  return jpeg_start_decompress(&info_) != FALSE && !CutOffRefused(false);
}

bool XpJpegDecompressor::ReadRow(uint8_t* row) {
  if (setjmp(error_.exit) != 0) {
    return false;
  }
  JSAMPROW line = row;
  return jpeg_read_scanlines(&info_, &line, 1) == 1 && !CutOffRefused(false);
}

bool XpJpegDecompressor::FinishRows() {
  if (setjmp(error_.exit) != 0) {
    return false;
  }
  return jpeg_finish_decompress(&info_) != FALSE && !CutOffRefused(true);
}

// Damage is named first. The ending-early check can only succeed then by a cut-off or a short run.
const char* XpJpegDecompressor::Refusal() {
  if (refuseCutOff_ && error_.damaged) {
    return "its data is damaged";
  }
  if (CutOffRefused(true)) {
    return "its data ends before its picture does";
  }
  if (XpJpegScanBoundStopped(&info_)) {
    return "its scans cost more work than its data pays for";
  }
  return "its data is damaged";
}

const jpeg_marker_struct* XpJpegDecompressor::FindMarker(int code, const char* signature,
                                                         size_t size) const {
  for (const jpeg_marker_struct* marker = info_.marker_list; marker != nullptr;
       marker = marker->next) {
    if (marker->marker == code && XpJpegMarkerStartsWith(*marker, signature, size)) {
      return marker;
    }
  }
  return nullptr;
}

bool XpJpegMarkerStartsWith(const jpeg_marker_struct& marker, const char* signature, size_t size) {
  // The length is checked before memcmp, so no byte past the marker's data is read. A size of 0
  // matches any marker.
  return marker.data_length >= size && std::memcmp(marker.data, signature, size) == 0;
}
