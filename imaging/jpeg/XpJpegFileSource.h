#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/jpeg/XpJpegLib.h"
#include "platform/fs/XpAbstractFile.h"

// The libjpeg source manager that reads an open file from its current
// position in blocks of kBufferSize bytes. A refill that yields no bytes,
// at the end of the file or on a failing read, supplies an end-of-image
// marker (FF D9) instead, so a truncated stream ends its picture and the
// library is never handed an empty buffer. That marker is noted: a stream
// that needed it ended before its own end marker, whatever the entropy
// coding made of the missing data.
struct XpJpegFileSource {
  static constexpr size_t kBufferSize = 65536;

  jpeg_source_mgr manager;
  XpAbstractFile* file;
  JOCTET* buffer;
  // The bytes from the file's position at install to its end; UINT64_MAX
  // when the size is unknown.
  uint64_t streamBytes;
  // Set once the source supplied its own end-of-image marker.
  bool fedEnd;
};

// Installs the source on info, allocating it in the permanent pool when
// info has none yet; the buffer comes from the image pool at init_source.
void XpJpegFileSourceInstall(j_decompress_ptr info, XpAbstractFile& file);

// The installed source's stream size and whether it supplied its own end
// marker: the stream's data ended before the stream did.
uint64_t XpJpegFileSourceStreamBytes(j_decompress_ptr info);
bool XpJpegFileSourceFedEnd(j_decompress_ptr info);
