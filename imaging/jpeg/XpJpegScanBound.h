#pragma once

#include <cstdint>

#include "imaging/jpeg/XpJpegLib.h"

// The libjpeg progress monitor that bounds the work of one decompression:
// at most kMaxScans scans, as libjpeg-turbo's own fuzz targets bound them,
// and the blocks that its scans go over together at most kPasses times the
// blocks its stream's budget (XpJpegHeldBudget) holds as coefficients. The
// library calls it before each row of a scan, so a stream beyond either
// bound stops with a library error before the scan that passes it is
// decoded: a file of a few hundred scans over an empty frame costs what its
// bytes pay for.
struct XpJpegScanBound {
  static constexpr int kMaxScans = 500;
  static constexpr uint64_t kPasses = 16;

  jpeg_progress_mgr manager;
  // The scan last counted.
  int scan;
  // The blocks of the scans counted so far, and the most allowed.
  uint64_t blocks;
  uint64_t limit;
};

// Installs the monitor on info, allocated in the permanent pool, after its
// XpJpegFileSource: the limit follows the source's stream.
void XpJpegScanBoundInstall(j_decompress_ptr info);
