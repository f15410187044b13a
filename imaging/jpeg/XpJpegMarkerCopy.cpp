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
// The heads of a JFIF APP0 and of its extension segments; the NUL is
// compared.
constexpr char kJfifSignature[] = "JFIF";
constexpr char kJfxxSignature[] = "JFXX";
constexpr size_t kJfifSignatureSize = sizeof kJfifSignature;
// Signature, version, units and densities come before the thumbnail's width
// and height bytes; its pixels follow them.
constexpr size_t kJfifThumbnailSizeAt = 12;
constexpr size_t kJfifHeadSize = 14;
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

bool IsJfif(const jpeg_marker_struct& marker) {
  return marker.marker == JPEG_APP0 &&
         XpJpegMarkerStartsWith(marker, kJfifSignature, kJfifSignatureSize);
}

bool IsJfxx(const jpeg_marker_struct& marker) {
  return marker.marker == JPEG_APP0 &&
         XpJpegMarkerStartsWith(marker, kJfxxSignature, kJfifSignatureSize);
}

// A JFIF APP0 with pixels of a thumbnail behind its head.
bool HasJfifThumbnail(const jpeg_marker_struct& marker) {
  return IsJfif(marker) && marker.data_length > kJfifHeadSize &&
         (marker.data[kJfifThumbnailSizeAt] != 0 || marker.data[kJfifThumbnailSizeAt + 1] != 0);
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

// The JFIF head alone, its thumbnail 0 x 0.
void WriteJfifHead(j_compress_ptr destination, const jpeg_marker_struct& marker) {
  uint8_t head[kJfifHeadSize];
  std::copy(marker.data, marker.data + kJfifThumbnailSizeAt, head);
  head[kJfifThumbnailSizeAt] = 0;
  head[kJfifThumbnailSizeAt + 1] = 0;
  jpeg_write_marker(destination, marker.marker, head, sizeof head);
}

void WriteSegment(j_compress_ptr destination, const jpeg_marker_struct& marker,
                  XpJpegMarkerCopy::Thumbnails thumbnails) {
  if (thumbnails == XpJpegMarkerCopy::Thumbnails::kDrop) {
    if (IsPhotoshop(marker)) {
      WriteWithoutThumbnails(destination, marker);
      return;
    }
    if (IsJfxx(marker)) {
      return;
    }
    if (HasJfifThumbnail(marker)) {
      WriteJfifHead(destination, marker);
      return;
    }
  }
  jpeg_write_marker(destination, marker.marker, marker.data, marker.data_length);
}

}  // namespace

void XpJpegMarkerCopy::Setup(j_decompress_ptr source) {
  jpeg_save_markers(source, JPEG_COM, kLengthLimit);
  for (int index = 0; index < kAppMarkers; ++index) {
    jpeg_save_markers(source, JPEG_APP0 + index, kLengthLimit);
  }
}

void XpJpegMarkerCopy::Execute(j_decompress_ptr source, j_compress_ptr destination,
                               const uint8_t* exif, size_t exifSize, Thumbnails thumbnails) {
  jpeg_saved_marker_ptr marker = source->marker_list;
  if (exif == nullptr || exifSize == 0) {
    for (; marker != nullptr; marker = marker->next) {
      WriteSegment(destination, *marker, thumbnails);
    }
    return;
  }
  for (; marker != nullptr && (IsJfif(*marker) || IsJfxx(*marker)); marker = marker->next) {
    WriteSegment(destination, *marker, thumbnails);
  }
  jpeg_write_marker(destination, kApp1, exif, static_cast<unsigned int>(exifSize));
  bool replaced = false;
  for (; marker != nullptr; marker = marker->next) {
    if (!replaced && IsExif(*marker)) {
      replaced = true;
      continue;
    }
    WriteSegment(destination, *marker, thumbnails);
  }
}
