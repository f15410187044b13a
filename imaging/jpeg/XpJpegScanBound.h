#pragma once

#include <cstdint>

#include "imaging/jpeg/XpJpegLib.h"

// The libjpeg progress monitor of one decompression. It bounds the work: at
// most kMaxScans scans, as libjpeg-turbo's own fuzz targets bound them, and
// the blocks that its scans go over together at most kFloorBlocks and
// kPasses times the blocks its stream's data pays for as coefficients
// (XpJpegHeldBudget above its floor). The
// library calls it before each row of a scan, so a stream beyond either
// bound stops with a library error before the scan that passes it is
// decoded: a file of a few hundred scans over an empty frame costs what its
// bytes pay for.
//
// It also notes where an arithmetic-coded scan's data ran out. Its decoder
// reads zeros past its data as the coding defines, and warns of nothing; an
// encoder's flush leaves out the zeros that end its data, so a flat
// picture's decoder meets the marker after its scan rows before their end.
// Which scan met a marker with more than its last MCU row still to decode
// is noted; that tells a cut-off only of the stream's last scan, in a
// stream without an end marker of its own.
struct XpJpegScanBound {
  static constexpr int kMaxScans = 500;
  static constexpr uint64_t kPasses = 16;
  // What a stream of no data may go over: a progressive 4:4:4 frame of
  // 4608 x 3456 takes about 3.5 million blocks, a one-colour picture of
  // 16000 x 16000 six million.
  static constexpr uint64_t kFloorBlocks = uint64_t{1} << 22;

  jpeg_progress_mgr manager;
  // The scan last counted.
  int scan;
  // The blocks of the scans counted so far, and the most allowed (0 until
  // the first scan, when the stream is measured).
  uint64_t blocks;
  uint64_t limit;
  // The components that some scan coded, a bit each.
  uint32_t scannedComponents;
  // The last arithmetic-coded scan (by input_scan_number) that met a marker
  // other than a restart marker before its last MCU row; 0 for none.
  int shortScan;
  // The monitor stopped the run.
  bool stopped;
  // Some coefficient of a progressive frame was not coded to its last bit
  // by the scans so far.
  bool coefficientsShort;
};

// Installs the monitor on info, allocated in the permanent pool, after its
// XpJpegFileSource: the limit follows the source's stream.
void XpJpegScanBoundInstall(j_decompress_ptr info);

// The most blocks the scans of info's stream may go over together, from
// its source's budget.
uint64_t XpJpegScanBoundLimit(j_decompress_ptr info);

// Whether the monitor stopped the run: too many scans, or too much work.
bool XpJpegScanBoundStopped(j_decompress_ptr info);

// Whether the stream ended before its picture did, beyond what the library
// warns of (XpJpegError::cutOff). One rule for every coding, sequential or
// progressive, Huffman or arithmetic: a stream that ends in its own end
// marker in the file is whole, whatever its scan script left uncoded. One
// without (or whose source supplied the end marker: a read failed) is
// whole only when its last scan reached its last MCU row (an arithmetic-
// coded one met no marker before it, see above) and its scans coded every
// component (sequential) or every coefficient to its last bit
// (progressive). The coded scans are looked at once inputDone (the library
// read all of the stream), or when the source supplied the end marker; the
// scan in progress counts as the last one.
bool XpJpegScanBoundRanShort(j_decompress_ptr info, bool inputDone);
