/*
 * Caps libjpeg's memory for each decompression and sizes a frame from its header: its pixel count,
 * and the bytes of its coefficient blocks once each component's block grid is rounded up to whole
 * MCUs. XpJpegHeldBudget ties what a decode may keep to its source's entropy-coded bytes.
 */
#include "imaging/jpeg/XpJpegMemoryBound.h"

#include <limits>

#include "imaging/jpeg/XpJpegFileSource.h"
#include "imaging/pixmap/XpReaderByteBudget.h"

namespace {

// A factor of zero or less counts as 1; for example, 11 with factor 2 gives (11 + 1) / 2 * 2 = 12.
uint64_t RoundUp(uint64_t value, int factor) {
  const uint64_t step = factor > 0 ? static_cast<uint64_t>(factor) : 1;
  return (value + step - 1) / step * step;
}

}  // namespace

void XpJpegCreateDecompress(j_decompress_ptr info) {
  constexpr uint64_t kLargestLong = static_cast<uint64_t>(std::numeric_limits<long>::max());
  jpeg_create_decompress(info);
  // max_memory_to_use is a long, so the limit is clamped to the largest long.
  info->mem->max_memory_to_use =
      static_cast<long>(kXpJpegLibraryMemoryLimit < kLargestLong ? kXpJpegLibraryMemoryLimit
                                                                 : kLargestLong);
}

uint64_t XpJpegFramePixels(const jpeg_decompress_struct& info) {
  return uint64_t{info.image_width} * uint64_t{info.image_height};
}

uint64_t XpJpegFrameCoefficientBytes(const jpeg_decompress_struct& info) {
  uint64_t bytes = 0;
  // A component of 11 x 7 blocks with factors 2 and 1 counts 12 x 7 = 84 blocks.
  for (int component = 0; component < info.num_components; ++component) {
    const jpeg_component_info& each = info.comp_info[component];
    bytes += RoundUp(each.width_in_blocks, each.h_samp_factor) *
             RoundUp(each.height_in_blocks, each.v_samp_factor) * sizeof(JBLOCK);
  }
  return bytes;
}

uint64_t XpJpegHeldBudget(j_decompress_ptr info) {
  return XpReaderHeldBudget(XpJpegFileSourceDataBytes(info));
}
