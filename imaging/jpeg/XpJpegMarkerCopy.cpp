#include "imaging/jpeg/XpJpegMarkerCopy.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "imaging/jpeg/XpJpegDecompressor.h"
#include "imaging/jpeg/XpPhotoshopResources.h"

namespace {

constexpr int kAppMarkers = 16;
constexpr int kApp1 = JPEG_APP0 + 1;
constexpr int kApp13 = JPEG_APP0 + 13;
// The head LocateTiffBlock looks for; the NUL is not compared.
constexpr char kExifSignature[] = "Exif";
constexpr size_t kExifSignatureSize = sizeof kExifSignature - 1;

// The thumbnail of older versions (BGR) and the current one.
constexpr uint16_t kThumbnailResources[] = {0x0409, 0x040C};

bool IsExif(const jpeg_marker_struct& marker) {
  return marker.marker == kApp1 &&
         XpJpegMarkerStartsWith(marker, kExifSignature, kExifSignatureSize);
}

bool IsPhotoshop(const jpeg_marker_struct& marker) {
  return marker.marker == kApp13 &&
         XpJpegMarkerStartsWith(marker, kXpPhotoshopSignature, kXpPhotoshopSignatureSize);
}

bool IsThumbnailResource(const XpPhotoshopResource& resource) {
  return resource.imageResource &&
         std::find(std::begin(kThumbnailResources), std::end(kThumbnailResources), resource.id) !=
             std::end(kThumbnailResources);
}

// Calls keep(start, end) for each run of the segment's bytes that stays
// when its thumbnail resources go: the signature, every other resource,
// and whatever follows the last whole resource, as it is.
template <typename Keep>
void ForEachKeptRun(const jpeg_marker_struct& marker, const Keep& keep) {
  keep(size_t{0}, kXpPhotoshopSignatureSize);
  size_t at = kXpPhotoshopSignatureSize;
  XpPhotoshopResource resource;
  while (XpPhotoshopResourceAt(marker.data, marker.data_length, at, resource)) {
    if (!IsThumbnailResource(resource)) {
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
  if (size == kXpPhotoshopSignatureSize) {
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
