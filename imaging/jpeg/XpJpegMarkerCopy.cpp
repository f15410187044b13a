#include "imaging/jpeg/XpJpegMarkerCopy.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "imaging/jpeg/XpJpegDecompressor.h"
#include "platform/memory/XpByteOrder.h"

namespace {

constexpr int kAppMarkers = 16;
constexpr int kApp1 = JPEG_APP0 + 1;
constexpr int kApp13 = JPEG_APP0 + 13;
// The head LocateTiffBlock looks for; the NUL is not compared.
constexpr char kExifSignature[] = "Exif";
constexpr size_t kExifSignatureSize = sizeof kExifSignature - 1;

// "Photoshop 3.0" and a NUL, then the image resources: each a 4-byte
// signature, a 16-bit id, a name (length byte and text, padded to an even
// size), a 32-bit size and the data, padded to an even size.
constexpr char kPhotoshopSignature[] = "Photoshop 3.0";
constexpr size_t kPhotoshopSignatureSize = sizeof kPhotoshopSignature;
constexpr char kImageResourceSignature[] = "8BIM";
constexpr size_t kResourceSignatureSize = 4;
constexpr size_t kResourceIdOffset = 4;
constexpr size_t kResourceNameOffset = 6;
constexpr size_t kResourceSizeFieldSize = 4;
// The thumbnail of older versions (BGR) and the current one.
constexpr uint16_t kThumbnailResources[] = {0x0409, 0x040C};

bool IsExif(const jpeg_marker_struct& marker) {
  return marker.marker == kApp1 &&
         XpJpegMarkerStartsWith(marker, kExifSignature, kExifSignatureSize);
}

bool IsPhotoshop(const jpeg_marker_struct& marker) {
  return marker.marker == kApp13 &&
         XpJpegMarkerStartsWith(marker, kPhotoshopSignature, kPhotoshopSignatureSize);
}

bool IsThumbnailResource(const uint8_t* head) {
  if (std::memcmp(head, kImageResourceSignature, kResourceSignatureSize) != 0) {
    return false;
  }
  const uint16_t id = XpLoadBig16(head + kResourceIdOffset);
  return std::find(std::begin(kThumbnailResources), std::end(kThumbnailResources), id) !=
         std::end(kThumbnailResources);
}

// One whole image resource of a segment: its bytes [start, end), padding
// included.
struct Resource {
  size_t start = 0;
  size_t end = 0;
  bool thumbnail = false;
};

// The resource starting at `at`; false when none lies there whole.
bool ResourceAt(const jpeg_marker_struct& marker, size_t at, Resource& resource) {
  if (at >= marker.data_length || marker.data_length - at <= kResourceNameOffset) {
    return false;
  }
  const size_t left = marker.data_length - at;
  const uint8_t* head = marker.data + at;
  const size_t nameBytes = (size_t{head[kResourceNameOffset]} + 2) & ~size_t{1};
  const size_t sizeField = kResourceNameOffset + nameBytes;
  if (left < sizeField + kResourceSizeFieldSize) {
    return false;
  }
  const size_t dataStart = sizeField + kResourceSizeFieldSize;
  const size_t size = XpLoadBig32(head + sizeField);
  if (size > left - dataStart) {
    return false;
  }
  resource.start = at;
  // The last resource may lack its pad byte.
  resource.end = at + std::min(dataStart + size + (size & 1), left);
  resource.thumbnail = IsThumbnailResource(head);
  return true;
}

// Calls keep(start, end) for each run of the segment's bytes that stays
// when its thumbnail resources go: the signature, every other resource,
// and whatever follows the last whole resource, as it is.
template <typename Keep>
void ForEachKeptRun(const jpeg_marker_struct& marker, const Keep& keep) {
  keep(size_t{0}, kPhotoshopSignatureSize);
  size_t at = kPhotoshopSignatureSize;
  Resource resource;
  while (ResourceAt(marker, at, resource)) {
    if (!resource.thumbnail) {
      keep(resource.start, resource.end);
    }
    at = resource.end;
  }
  if (at < marker.data_length) {
    keep(at, size_t{marker.data_length});
  }
}

void WriteWithoutThumbnails(j_compress_ptr destination, const jpeg_marker_struct& marker) {
  size_t size = 0;
  ForEachKeptRun(marker, [&size](size_t start, size_t end) { size += end - start; });
  if (size == marker.data_length) {
    jpeg_write_marker(destination, marker.marker, marker.data, marker.data_length);
    return;
  }
  // Nothing but the signature is left.
  if (size == kPhotoshopSignatureSize) {
    return;
  }
  jpeg_write_m_header(destination, marker.marker, static_cast<unsigned int>(size));
  ForEachKeptRun(marker, [destination, &marker](size_t start, size_t end) {
    for (size_t index = start; index < end; ++index) {
      jpeg_write_m_byte(destination, marker.data[index]);
    }
  });
}

}  // namespace

void XpJpegMarkerCopy::Setup(j_decompress_ptr source) {
  jpeg_save_markers(source, JPEG_COM, kLengthLimit);
  for (int index = 0; index < kAppMarkers; ++index) {
    jpeg_save_markers(source, JPEG_APP0 + index, kLengthLimit);
  }
}

void XpJpegMarkerCopy::Execute(j_decompress_ptr source, j_compress_ptr destination, Mode mode,
                               Thumbnails thumbnails) {
  bool replaced = mode != Mode::kAllButExif;
  for (jpeg_saved_marker_ptr marker = source->marker_list; marker != nullptr;
       marker = marker->next) {
    if (!replaced && IsExif(*marker)) {
      replaced = true;
      continue;
    }
    if (thumbnails == Thumbnails::kDrop && IsPhotoshop(*marker)) {
      WriteWithoutThumbnails(destination, *marker);
      continue;
    }
    jpeg_write_marker(destination, marker->marker, marker->data, marker->data_length);
  }
}
