#include "imaging/jpeg/XpJpegMemoryBound.h"

#include <limits>

void XpJpegCreateDecompress(j_decompress_ptr info) {
  constexpr uint64_t kLargestLong = static_cast<uint64_t>(std::numeric_limits<long>::max());
  jpeg_create_decompress(info);
  info->mem->max_memory_to_use =
      static_cast<long>(kXpJpegLibraryMemoryLimit < kLargestLong ? kXpJpegLibraryMemoryLimit
                                                                 : kLargestLong);
}

uint64_t XpJpegFramePixels(const jpeg_decompress_struct& info) {
  return uint64_t{info.image_width} * uint64_t{info.image_height};
}
