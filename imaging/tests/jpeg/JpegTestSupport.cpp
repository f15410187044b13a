/*
 * Test helpers that decode JPEG bytes to RGB with libjpeg, walk marker segments, parse Exif
 * payloads into tag trees, read and write files, and fill BGR24 pixmaps. Decoding turns libjpeg's
 * fatal errors into a longjmp back into Decode, so a broken stream yields ok false instead of
 * ending the process. DecodeJpeg reserves component room before the jump point. JpegSegments stops
 * at the first scan header, and ScanDataStart builds on it to find where entropy-coded data
 * begins. The pixmap makers share one Filled loop over the rows.
 */
#include "imaging/tests/jpeg/JpegTestSupport.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "imaging/tests/tags/TagTreeSupport.h"

namespace {

// "Exif" and two NULs.
constexpr size_t kExifHeaderSize = 6;

// manager comes first, so the jpeg_error_mgr pointer libjpeg passes back can be cast to the whole
// DecodeError.
struct DecodeError {
  jpeg_error_mgr manager;
  std::jmp_buf exit;
};

void DecodeErrorExit(j_common_ptr info) {
  // Jumps back to the setjmp in Decode instead of returning to libjpeg.
  std::longjmp(reinterpret_cast<DecodeError*>(info->err)->exit, 1);
}

// Keeps libjpeg's warnings and errors off the output.
void Silent(j_common_ptr) {}

// Fills result; no object with a destructor is created after the setjmp.
void Decode(const std::vector<uint8_t>& bytes, DecodedJpeg& result, jpeg_decompress_struct& info,
            DecodeError& error) {
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = DecodeErrorExit;
  error.manager.output_message = Silent;
  // A jump lands here with a nonzero result. Entries pushed into components before the error stay
  // in result.
  if (setjmp(error.exit) != 0) {
    jpeg_destroy_decompress(&info);
    result.ok = false;
    return;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // TRUE makes a tables-only stream an error.
  jpeg_read_header(&info, TRUE);
  for (int index = 0; index < info.num_components; ++index) {
    const jpeg_component_info& component = info.comp_info[index];
    // Horizontal sampling goes in the high nibble: 2x2 gives 0x22.
    result.components.push_back({component.component_id,
                                 component.h_samp_factor << 4 | component.v_samp_factor,
                                 component.quant_tbl_no});
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  result.width = static_cast<int32_t>(info.output_width);
  result.height = static_cast<int32_t>(info.output_height);
  result.rgb.resize(static_cast<size_t>(result.width) * result.height * 3);
  while (info.output_scanline < info.output_height) {
    // Each scanline goes straight into rgb at scanline * width * 3.
    JSAMPROW row = result.rgb.data() + static_cast<size_t>(info.output_scanline) * result.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  result.ok = true;
}

}  // namespace

DecodedJpeg DecodeJpeg(const std::vector<uint8_t>& bytes) {
  DecodedJpeg result;
  // Empty input never reaches libjpeg; the result stays default-constructed.
  if (bytes.empty()) {
    return result;
  }
  // Room reserved before the setjmp so that the vectors never allocate
  // across a jump.
  result.components.reserve(4);
  jpeg_decompress_struct info{};
  DecodeError error{};
  Decode(bytes, result, info, error);
  return result;
}

std::vector<JpegSegment> JpegSegments(const std::vector<uint8_t>& bytes) {
  std::vector<JpegSegment> segments;
  // Starts after the two SOI bytes, which are not checked.
  size_t position = 2;
  while (position + 4 <= bytes.size() && bytes[position] == 0xFF) {
    const uint8_t code = bytes[position + 1];
    const size_t length = static_cast<size_t>(bytes[position + 2]) << 8 | bytes[position + 3];
    // Stops at SOS, at lengths below the 2 bytes they count, and at a segment running past the
    // end. FF DB 00 43 at position 2 gives 65 payload bytes, and the next position is 71.
    if (code == 0xDA || length < 2 || position + 2 + length > bytes.size()) {
      break;
    }
    JpegSegment segment;
    segment.code = code;
    segment.offset = position;
    segment.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(position + 4),
                           bytes.begin() + static_cast<std::ptrdiff_t>(position + 2 + length));
    segments.push_back(std::move(segment));
    position += 2 + length;
  }
  return segments;
}

size_t ScanDataStart(const std::vector<uint8_t>& bytes) {
  const std::vector<JpegSegment> segments = JpegSegments(bytes);
  // The walk stops at the scan header, which follows the last segment.
  const size_t header = segments.empty()
                            ? 2
                            : segments.back().offset + 4 + segments.back().payload.size();
  // Without a scan header there, no entropy-coded data is found and the size comes back.
  if (header + 4 > bytes.size() || bytes[header] != 0xFF || bytes[header + 1] != 0xDA) {
    return bytes.size();
  }
  const size_t length = static_cast<size_t>(bytes[header + 2]) << 8 | bytes[header + 3];
  // Returns the end of the scan header: offset 134 with length 12 gives 148, capped at the size.
  return std::min(header + 2 + length, bytes.size());
}

// The first segment with that code.
std::optional<JpegSegment> FindSegment(const std::vector<JpegSegment>& segments, uint8_t code) {
  for (const JpegSegment& segment : segments) {
    if (segment.code == code) {
      return segment;
    }
  }
  return std::nullopt;
}

std::unique_ptr<XpTiffTagManager> ParseExifPayload(const std::vector<uint8_t>& payload) {
  if (payload.size() < kExifHeaderSize) {
    return nullptr;
  }
  // The rest after the 6-byte header is the TIFF block.
  const std::vector<uint8_t> block(payload.begin() + kExifHeaderSize, payload.end());
  bool parsed = false;
  auto tags = ParsedBytes(block, XpTiffMakerNoteMode::MakerNoteWhenMarked, &parsed);
  // Null when ParsedBytes reports that parsing failed.
  return parsed ? std::move(tags) : nullptr;
}

std::vector<uint16_t> TagsOf(const XpTiffTagIFD& ifd) {
  std::vector<uint16_t> tags;
  for (int32_t index = 0; index < ifd.GetCount(); ++index) {
    tags.push_back(ifd.GetAt(index)->GetTag());
  }
  return tags;
}

std::string ValueBytes(const XpTiffTagIFD& ifd, uint16_t tag) {
  const XpTiffTagDataBase* value = ifd.FindTag(tag, false);
  if (value == nullptr) {
    return "<missing>";
  }
  // The value's raw bytes as a string, so tests can compare them with expected bytes.
  return std::string(reinterpret_cast<const char*>(value->GetData()), value->GetByteSize());
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file; a file that cannot be opened gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

XpString PathText(const std::filesystem::path& path) { return XpString::FromUtf8(path.string()); }

std::vector<std::string> TempNamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // The size check keeps compare from starting before the name.
    if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".temp") == 0) {
      names.push_back(name);
    }
  }
  return names;
}

namespace {

std::unique_ptr<XpPixmapBGR24NoHandle> Allocated(int32_t width, int32_t height) {
  auto pixmap = std::make_unique<XpPixmapBGR24NoHandle>();
  // Null when allocation fails, and every pixmap maker passes that null on.
  if (pixmap->Allocate(width, height) != kXpOk) {
    return nullptr;
  }
  return pixmap;
}

template <typename Fill>
std::unique_ptr<XpPixmapBGR24NoHandle> Filled(int32_t width, int32_t height, Fill fill) {
  auto pixmap = Allocated(width, height);
  if (pixmap == nullptr) {
    return nullptr;
  }
  // Rows of 3 bytes per pixel in blue, green, red order.
  const XpPlaneBase& plane = *pixmap->GetPlane(0);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* pixel = plane.Row(y);
    for (int32_t x = 0; x < width; ++x, pixel += 3) {
      fill(x, y, pixel);
    }
  }
  return pixmap;
}

}  // namespace

std::unique_ptr<XpPixmapBGR24NoHandle> SolidBGR(int32_t width, int32_t height, uint8_t blue,
                                                uint8_t green, uint8_t red) {
  return Filled(width, height, [&](int32_t, int32_t, uint8_t* pixel) {
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
  });
}

std::unique_ptr<XpPixmapBGR24NoHandle> NoiseBGR(int32_t width, int32_t height, uint32_t seed) {
  uint32_t state = seed;
  return Filled(width, height, [&](int32_t, int32_t, uint8_t* pixel) {
    for (int channel = 0; channel < 3; ++channel) {
      // Each channel advances the shared state once and takes its top 8 bits, so the same seed
      // gives the same picture.
      state = state * 1664525u + 1013904223u;
      pixel[channel] = static_cast<uint8_t>(state >> 24);
    }
  });
}

std::unique_ptr<XpPixmapBGR24NoHandle> GradientBGR(int32_t width, int32_t height) {
  return Filled(width, height, [&](int32_t x, int32_t y, uint8_t* pixel) {
    // std::max keeps the divisor at 1 or more for a width of 1. With width 256, x = 255 gives 255.
    pixel[0] = static_cast<uint8_t>(x * 255 / std::max(width - 1, 1));
    pixel[1] = static_cast<uint8_t>(y * 255 / std::max(height - 1, 1));
    pixel[2] = 96;
  });
}
