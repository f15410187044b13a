#include "imaging/jpeg/XpJpegFileSource.h"

#include <cstring>

namespace {

constexpr JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};

XpJpegFileSource& SourceOf(j_decompress_ptr info) {
  return *reinterpret_cast<XpJpegFileSource*>(info->src);
}

void InitSource(j_decompress_ptr info) {
  XpJpegFileSource& source = SourceOf(info);
  source.buffer = static_cast<JOCTET*>((*info->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, XpJpegFileSource::kBufferSize));
  source.manager.next_input_byte = source.buffer;
  source.manager.bytes_in_buffer = 0;
}

// What a refill may read: a block, and no more than the measured stream
// has left.
uint64_t ReadableBytes(const XpJpegFileSource& source) {
  uint64_t wanted = XpJpegFileSource::kBufferSize;
  if (source.measured) {
    const uint64_t left = source.extent.length > source.fed ? source.extent.length - source.fed : 0;
    wanted = left < wanted ? left : wanted;
  }
  return wanted;
}

// Reads a new block into the buffer; a read that yields nothing supplies
// the end-of-image marker instead.
void ReadBlock(XpJpegFileSource& source) {
  uint64_t done = 0;
  const uint64_t wanted = ReadableBytes(source);
  if (wanted > 0) {
    // A failing read keeps its byte count: what it moved is used.
    static_cast<void>(source.file->Read(source.buffer, wanted, &done));
  }
  size_t filled = static_cast<size_t>(done);
  source.fed += done;
  if (done == 0) {
    std::memcpy(source.buffer, kEndOfImage, sizeof kEndOfImage);
    filled = sizeof kEndOfImage;
    source.fedEnd = true;
  }
  source.manager.next_input_byte = source.buffer;
  source.manager.bytes_in_buffer = filled;
}

// The library asks for more only once it used every byte: its decoders work
// on their own copies of the position and count and call here without
// storing them, so what the record still says was consumed already. Nothing
// is kept; keeping it fed the same bytes in again.
boolean FillInputBuffer(j_decompress_ptr info) {
  ReadBlock(SourceOf(info));
  return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
  if (count <= 0) {
    return;
  }
  XpJpegFileSource& source = SourceOf(info);
  auto remaining = static_cast<size_t>(count);
  while (remaining > source.manager.bytes_in_buffer) {
    remaining -= source.manager.bytes_in_buffer;
    source.manager.bytes_in_buffer = 0;
    // Always gives at least one byte.
    FillInputBuffer(info);
  }
  source.manager.next_input_byte += remaining;
  source.manager.bytes_in_buffer -= remaining;
}

void TermSource(j_decompress_ptr /*info*/) {}

// Walks the stream once; the bytes already buffered past its end are
// dropped, so the library meets the end there.
void Measure(XpJpegFileSource& source) {
  if (source.measured) {
    return;
  }
  source.measured = true;
  if (source.start < 0) {
    source.extent.length = UINT64_MAX;
    source.extent.entropyBytes = UINT64_MAX;
    return;
  }
  source.extent = XpJpegMeasureStream(*source.file, source.start);
  if (source.fedEnd || source.fed <= source.extent.length) {
    return;
  }
  const uint64_t beyond = source.fed - source.extent.length;
  const size_t dropped = static_cast<size_t>(
      beyond < source.manager.bytes_in_buffer ? beyond : source.manager.bytes_in_buffer);
  source.manager.bytes_in_buffer -= dropped;
}

}  // namespace

void XpJpegFileSourceInstall(j_decompress_ptr info, XpAbstractFile& file) {
  if (info->src == nullptr) {
    info->src = static_cast<jpeg_source_mgr*>((*info->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(XpJpegFileSource)));
  }
  XpJpegFileSource& source = SourceOf(info);
  source.manager.init_source = InitSource;
  source.manager.fill_input_buffer = FillInputBuffer;
  source.manager.skip_input_data = SkipInputData;
  source.manager.resync_to_restart = jpeg_resync_to_restart;
  source.manager.term_source = TermSource;
  source.manager.next_input_byte = nullptr;
  source.manager.bytes_in_buffer = 0;
  source.file = &file;
  source.buffer = nullptr;
  source.start = file.Tell();
  source.fed = 0;
  source.measured = false;
  source.extent = XpJpegStreamExtent{};
  source.fedEnd = false;
}

uint64_t XpJpegFileSourceDataBytes(j_decompress_ptr info) {
  if (info->src == nullptr) {
    return 0;
  }
  XpJpegFileSource& source = SourceOf(info);
  Measure(source);
  return source.extent.entropyBytes;
}

bool XpJpegFileSourceFedEnd(j_decompress_ptr info) {
  return info->src != nullptr && info->src->fill_input_buffer == FillInputBuffer &&
         SourceOf(info).fedEnd;
}

bool XpJpegFileSourceEndsInFile(j_decompress_ptr info) {
  if (info->src == nullptr) {
    return false;
  }
  XpJpegFileSource& source = SourceOf(info);
  Measure(source);
  return source.extent.ended;
}
