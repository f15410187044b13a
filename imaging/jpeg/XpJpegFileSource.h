#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/jpeg/XpJpegLib.h"
#include "imaging/jpeg/XpJpegStreamExtent.h"
#include "platform/fs/XpAbstractFile.h"

// The libjpeg source manager that reads an open file from its current
// position in blocks of kBufferSize bytes. A refill that yields no bytes,
// at the end of the file or on a failing read, supplies an end-of-image
// marker (FF D9) instead, so a truncated stream ends its picture and the
// library is never handed an empty buffer. That marker is noted.
//
// Once the stream is measured (XpJpegFileSourceDataBytes), the source feeds
// nothing past the stream's own end (XpJpegStreamExtent): what follows the
// last scan of a stream without an end marker reads as the end of the file.
struct XpJpegFileSource {
  static constexpr size_t kBufferSize = 65536;

  jpeg_source_mgr manager;
  XpAbstractFile* file;
  JOCTET* buffer;
  // The file's position at install; -1 when the file does not tell.
  int64_t start;
  // The file's bytes fed so far, from start.
  uint64_t fed;
  bool measured;
  XpJpegStreamExtent extent;
  // Set once the source supplied its own end-of-image marker.
  bool fedEnd;
};

// Installs the source on info, allocating it in the permanent pool when
// info has none yet; the buffer comes from the image pool at init_source.
void XpJpegFileSourceInstall(j_decompress_ptr info, XpAbstractFile& file);

// The entropy-coded bytes of the installed source's stream; the stream is
// walked on the first call, and from then on the source stops at its end.
// UINT64_MAX when the file does not tell its position.
uint64_t XpJpegFileSourceDataBytes(j_decompress_ptr info);
// Whether the source supplied its own end marker: the file (or the
// stream's own bytes) ended before the stream's end marker was read. False
// when info reads through another source.
bool XpJpegFileSourceFedEnd(j_decompress_ptr info);
// Whether the installed source's stream ends with its own end-of-image
// marker in the file (XpJpegStreamExtent::ended); measured as
// XpJpegFileSourceDataBytes measures it. False when the file does not tell
// its position.
bool XpJpegFileSourceEndsInFile(j_decompress_ptr info);
