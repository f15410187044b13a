#pragma once

#include <cstdint>

#include "platform/fs/XpAbstractFile.h"

// What of a file belongs to the JPEG stream that starts at a position: its
// marker segments and scans up to its end-of-image marker, or, without one,
// every byte of its last scan, up to the end of the file or the marker
// after it. A Huffman scan's data may end in zero bytes (the codes of a
// flat corner); an arithmetic-coded one never does, its decoder reads
// zeros past its data, so the zeros that end it are not the stream's.
// Bytes after that end (a segment the file cuts off, another file's data)
// are not the stream's.
struct XpJpegStreamExtent {
  // The stream's bytes from its start; bytes beyond it are never fed.
  uint64_t length = 0;
  // The entropy-coded bytes of its scans: what the picture's data holds.
  // Marker segments (tables, APPn, COM), fill bytes, restart markers and the
  // zeros that end a scan's data are not counted: an arithmetic decoder
  // reads zeros past the data anyway, and padding pays for nothing.
  uint64_t entropyBytes = 0;
  // The stream ends with its own end-of-image marker in the file.
  bool ended = false;
};

// Walks the stream at start through a buffer of its own and seeks the file
// back to where it stood. A read that fails ends the walk as the end of
// the file does.
XpJpegStreamExtent XpJpegMeasureStream(XpAbstractFile& file, int64_t start);
