/*
 * Builds plain one-colour JPEG streams with libjpeg, plus the marker segments that tests splice
 * into them. EncodeFrame writes the same row for every line, so the picture is uniform.
 * WithSegments inserts segments after the two SOI bytes, writing each as FF, its code, a
 * big-endian length that counts itself, and the payload. The segment builders produce payloads
 * only. The Exif builder serializes a tag tree through WrittenBytes, and Ifd0Tags can supply that
 * tree.
 */
#include "imaging/tests/jpeg/JpegBuilder.h"

#include <jpeglib.h>

#include <cstdlib>

#include "imaging/tests/tags/TagTreeSupport.h"

namespace {

constexpr int32_t kBuildQuality = 90;
constexpr uint8_t kApp0 = 0xE0;
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp2 = 0xE2;
constexpr uint8_t kApp13 = 0xED;

void Append(std::vector<uint8_t>& bytes, const std::string& text, bool withNul) {
  bytes.insert(bytes.end(), text.begin(), text.end());
  if (withNul) {
    bytes.push_back(0);
  }
}

// Writes the low 16 bits big-endian; higher bits are dropped.
void Append16(std::vector<uint8_t>& bytes, uint32_t value) {
  bytes.push_back(static_cast<uint8_t>(value >> 8));
  bytes.push_back(static_cast<uint8_t>(value));
}

// Big-endian: 0x01020304 gives 01 02 03 04.
void Append32(std::vector<uint8_t>& bytes, uint32_t value) {
  Append16(bytes, value >> 16);
  Append16(bytes, value & 0xFFFF);
}

struct ModelLayout {
  J_COLOR_SPACE space;
  int components;
};

// Any other model falls back to RGB.
ModelLayout LayoutOf(FrameModel model) {
  switch (model) {
    case FrameModel::kGrey:
      return {JCS_GRAYSCALE, 1};
    case FrameModel::kCmyk:
      return {JCS_CMYK, 4};
    case FrameModel::kRgb:
    default:
      return {JCS_RGB, 3};
  }
}

std::vector<uint8_t> EncodeFrame(int32_t width, int32_t height, FrameModel model, uint8_t red,
                                 uint8_t green, uint8_t blue, bool progressive) {
  const ModelLayout layout = LayoutOf(model);
  // The fourth entry is the 0 that CMYK reads. Grey reads only index 0, red. An RGB row of width 2
  // is r g b r g b.
  const uint8_t pixel[4] = {red, green, blue, 0};
  std::vector<uint8_t> row(static_cast<size_t>(width) * layout.components);
  for (size_t index = 0; index < row.size(); ++index) {
    row[index] = pixel[index % layout.components];
  }
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* output = nullptr;
  unsigned long outputSize = 0;
  jpeg_mem_dest(&info, &output, &outputSize);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = layout.components;
  info.in_color_space = layout.space;
  jpeg_set_defaults(&info);
  // Suppressing both JFIF and Adobe markers leaves the stream without any APPn segment.
  info.write_JFIF_header = FALSE;
  info.write_Adobe_marker = FALSE;
  // TRUE limits the quantization tables to baseline values.
  jpeg_set_quality(&info, kBuildQuality, TRUE);
  if (progressive) {
    jpeg_simple_progression(&info);
  }
  jpeg_start_compress(&info, TRUE);
  for (int32_t y = 0; y < height; ++y) {
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // Copies the malloc'd output of jpeg_mem_dest, then frees it.
  std::vector<uint8_t> stream(output, output + outputSize);
  std::free(output);
  return stream;
}

}  // namespace

std::vector<uint8_t> BuildFrame(int32_t width, int32_t height, FrameModel model, uint8_t red,
                                uint8_t green, uint8_t blue) {
  return EncodeFrame(width, height, model, red, green, blue, false);
}

std::vector<uint8_t> BuildProgressiveFrame(int32_t width, int32_t height, FrameModel model,
                                           uint8_t red, uint8_t green, uint8_t blue) {
  return EncodeFrame(width, height, model, red, green, blue, true);
}

std::vector<uint8_t> WithSegments(const std::vector<uint8_t>& stream,
                                  const std::vector<JpegSegment>& segments) {
  // The stream must hold at least its two SOI bytes.
  std::vector<uint8_t> bytes(stream.begin(), stream.begin() + 2);
  for (const JpegSegment& segment : segments) {
    bytes.push_back(0xFF);
    bytes.push_back(segment.code);
    // The length counts itself: a 14-byte payload is written as 00 10.
    Append16(bytes, static_cast<uint32_t>(segment.payload.size() + 2));
    bytes.insert(bytes.end(), segment.payload.begin(), segment.payload.end());
  }
  bytes.insert(bytes.end(), stream.begin() + 2, stream.end());
  return bytes;
}

JpegSegment JfifSegment() {
  JpegSegment segment;
  segment.code = kApp0;
  Append(segment.payload, "JFIF", true);
  // The JFIF fields: version 1.1, units 0, density 1 by 1, no thumbnail.
  segment.payload.insert(segment.payload.end(), {1, 1, 0, 0, 1, 0, 1, 0, 0});
  return segment;
}

JpegSegment XmpSegment() {
  JpegSegment segment;
  segment.code = kApp1;
  Append(segment.payload, "http://ns.adobe.com/xap/1.0/", true);
  Append(segment.payload, "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>", false);
  return segment;
}

JpegSegment ExifSegment(XpTiffTagManager& tags) {
  JpegSegment segment;
  segment.code = kApp1;
  Append(segment.payload, "Exif", true);
  // The second NUL completes the 6-byte header that ParseExifPayload skips.
  segment.payload.push_back(0);
  const std::vector<uint8_t> block = WrittenBytes(tags);
  segment.payload.insert(segment.payload.end(), block.begin(), block.end());
  return segment;
}

JpegSegment IccSegment(uint8_t sequence, uint8_t count, const std::vector<uint8_t>& bytes) {
  JpegSegment segment;
  segment.code = kApp2;
  Append(segment.payload, "ICC_PROFILE", true);
  // This chunk's sequence number, then the total number of chunks.
  segment.payload.push_back(sequence);
  segment.payload.push_back(count);
  segment.payload.insert(segment.payload.end(), bytes.begin(), bytes.end());
  return segment;
}

JpegSegment PhotoshopSegment(const std::vector<PhotoshopResource>& resources) {
  JpegSegment segment;
  segment.code = kApp13;
  Append(segment.payload, "Photoshop 3.0", true);
  for (const PhotoshopResource& resource : resources) {
    Append(segment.payload, "8BIM", false);
    Append16(segment.payload, resource.id);
    segment.payload.push_back(static_cast<uint8_t>(resource.name.size()));
    // A NUL follows even-length names, so the length byte and name take an even count: an empty
    // name gives 2 bytes, "ab" gives 4.
    Append(segment.payload, resource.name, resource.name.size() % 2 == 0);
    // A nonzero declaredSize lets a test claim a size the data does not have.
    const uint32_t size = resource.declaredSize != 0 ? resource.declaredSize
                                                     : static_cast<uint32_t>(resource.data.size());
    Append32(segment.payload, size);
    segment.payload.insert(segment.payload.end(), resource.data.begin(), resource.data.end());
    // The pad byte is not counted in the size field.
    if (resource.data.size() % 2 != 0) {
      segment.payload.push_back(0);
    }
  }
  return segment;
}

std::vector<uint8_t> PhotoshopThumbnailData(const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> data;
  Append32(data, 1);
  // Format 1 as a 32-bit value, then zeros up to the 28-byte head.
  data.resize(28, 0);
  data.insert(data.end(), stream.begin(), stream.end());
  return data;
}

std::unique_ptr<XpTiffTagManager> Ifd0Tags(uint16_t orientation) {
  auto tags = std::make_unique<XpTiffTagManager>();
  tags->Reset();
  tags->GetRoot()->AddIFD(new XpTiffTagIFD());
  if (orientation != 0) {
    // Tag 274 is the TIFF orientation tag.
    tags->GetIFD(0)->SetShort(274, orientation);
  }
  return tags;
}
