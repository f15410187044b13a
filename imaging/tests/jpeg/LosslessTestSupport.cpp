/*
 * Builds test JPEGs with the system libjpeg and reads their DCT coefficients back, so tests can
 * check that an edit left the compressed picture untouched. Encode turns a per-pixel colour
 * callback into a JPEG with a chosen chroma sampling, and the frame builders feed it gradients,
 * quadrants or blue and yellow halves. BuildExifJpeg wraps such a frame with an Exif APP1 made
 * from a tag tree by ExifPayload. With a preview, it then appends the preview behind the EOI and
 * patches the preview's offset into the maker note in memory. The remaining helpers map positions
 * under transform codes, cut a file at its EOI and list stray folder entries.
 */
#include "imaging/tests/jpeg/LosslessTestSupport.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <cstdlib>
#include <functional>

#include "imaging/tags/XpTiffInPlaceEdit.h"
#include "imaging/tags/XpTiffTagDataIFD.h"
#include "imaging/tests/tags/TagTreeSupport.h"
#include "platform/memory/XpMemoryFile.h"

namespace {

constexpr int32_t kQuality = 90;
// Side of the pure red square in the top-left corner of BuildSampledFrame's picture.
constexpr int32_t kRedCorner = 16;
// Size of the quadrant thumbnail; the halves thumbnail takes its size from the ExifPicture
// instead.
constexpr int32_t kThumbnailWidth = 160;
constexpr int32_t kThumbnailHeight = 120;
constexpr size_t kExifHeaderSize = 6;
// A marker segment's head: two marker bytes and two length bytes before the payload.
constexpr size_t kSegmentHead = 4;
// Size of the TIFF header that precedes IFD 0 in the block, counted into the thumbnail offset.
constexpr uint32_t kTiffHeaderSize = 8;

using PixelSource = std::function<void(int32_t x, int32_t y, uint8_t* rgb)>;

// Sampling factors of the luma component and whether the frame has a single grey component; Encode
// writes chroma components at 1 x 1.
struct SamplingLayout {
  int luma[2];
  bool grey;
};

// Any value not listed is treated as kGrey.
SamplingLayout LayoutOf(Sampling sampling) {
  switch (sampling) {
    case Sampling::k420:
      return {{2, 2}, false};
    case Sampling::k422:
      return {{2, 1}, false};
    case Sampling::k444:
      return {{1, 1}, false};
    case Sampling::kGrey:
    default:
      return {{1, 1}, true};
  }
}

// Encodes width x height pixels row by row, asking source for each pixel's R, G and B. With 4:2:0
// the luma factors are 2 x 2 against chroma 1 x 1, so chroma is halved both ways; with 4:2:2 it is
// halved only horizontally. No error exit is installed, so libjpeg's standard handler deals with
// any error here.
std::vector<uint8_t> Encode(int32_t width, int32_t height, Sampling sampling,
                            const PixelSource& source) {
  const SamplingLayout layout = LayoutOf(sampling);
  const int components = layout.grey ? 1 : 3;
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  // jpeg_mem_dest allocates the output buffer itself and sets output and outputSize when
  // compression finishes; the buffer is released with free below.
  unsigned char* output = nullptr;
  unsigned long outputSize = 0;
  jpeg_mem_dest(&info, &output, &outputSize);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = layout.grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  // jpeg_set_defaults can ask for a JFIF APP0 or an Adobe marker; turning both off leaves a stream
  // with no APP segment, so the tests' own segments are the only ones.
  info.write_JFIF_header = FALSE;
  info.write_Adobe_marker = FALSE;
  // TRUE makes libjpeg keep the quantisation values within the baseline range of 1 to 255.
  jpeg_set_quality(&info, kQuality, TRUE);
  // Only the luma factors vary, and chroma stays 1 x 1, so the ratio between them gives the
  // sampling; a grey frame keeps the defaults for its one component.
  if (!layout.grey) {
    info.comp_info[0].h_samp_factor = layout.luma[0];
    info.comp_info[0].v_samp_factor = layout.luma[1];
    for (int component = 1; component < 3; ++component) {
      info.comp_info[component].h_samp_factor = 1;
      info.comp_info[component].v_samp_factor = 1;
    }
  }
  jpeg_start_compress(&info, TRUE);
  // One scanline of interleaved samples: width bytes for grey, width x 3 for RGB.
  std::vector<uint8_t> row(static_cast<size_t>(width) * components);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t rgb[3] = {};
      source(x, y, rgb);
      // A grey frame takes the first byte the source gives, so the callback's red value becomes
      // the grey level.
      if (layout.grey) {
        row[x] = rgb[0];
      } else {
        std::copy(rgb, rgb + 3, row.begin() + x * 3);
      }
    }
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The buffer is copied into a vector before free, because libjpeg allocated it with malloc.
  std::vector<uint8_t> stream(output, output + outputSize);
  std::free(output);
  return stream;
}

// manager must stay the first member: libjpeg hands ReadErrorExit only the jpeg_error_mgr pointer,
// which is cast back to the whole ReadError.
struct ReadError {
  jpeg_error_mgr manager;
  std::jmp_buf exit;
};

// Replaces libjpeg's default error exit with a jump back to the setjmp in ReadInto.
void ReadErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ReadError*>(info->err)->exit, 1);
}

// Suppresses libjpeg's warning and error text, so corrupt-input cases print nothing.
void Silent(j_common_ptr) {}

// Decompresses only to coefficient level, without an IDCT, and copies each component's size in
// blocks, sampling factors, quantisation table and blocks into result. Any libjpeg error jumps
// back to the setjmp, destroys the decompressor and leaves ok false with whatever had been copied.
// info and error are the caller's objects rather than automatic variables of this function, which
// would be indeterminate after longjmp if changed.
void ReadInto(const std::vector<uint8_t>& bytes, JpegCoefficients& result,
              jpeg_decompress_struct& info, ReadError& error) {
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = ReadErrorExit;
  error.manager.output_message = Silent;
  // setjmp comes before jpeg_create_decompress so that errors from every later libjpeg call land
  // here.
  if (setjmp(error.exit) != 0) {
    jpeg_destroy_decompress(&info);
    result.ok = false;
    return;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // Reads the whole scan into one virtual block array per component; they are read below, before
  // finish and destroy release them.
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
  result.width = static_cast<int32_t>(info.image_width);
  result.height = static_cast<int32_t>(info.image_height);
  result.components.resize(static_cast<size_t>(info.num_components));
  for (int index = 0; index < info.num_components; ++index) {
    const jpeg_component_info& component = info.comp_info[index];
    ComponentCoefficients& out = result.components[static_cast<size_t>(index)];
    out.widthInBlocks = static_cast<int32_t>(component.width_in_blocks);
    out.heightInBlocks = static_cast<int32_t>(component.height_in_blocks);
    out.horizontalSampling = component.h_samp_factor;
    out.verticalSampling = component.v_samp_factor;
    // Components can share a table through quant_tbl_no; each component still gets its own copy of
    // the 64 values.
    const JQUANT_TBL* table = info.quant_tbl_ptrs[component.quant_tbl_no];
    out.quantisation.assign(table->quantval, table->quantval + DCTSIZE2);
    // width_in_blocks and height_in_blocks cover only the picture, not MCU padding, so 64 x 48 at
    // 4:2:2 gives luma 8 x 6 and chroma 4 x 6 blocks. Blocks are appended row by row, matching
    // ComponentCoefficients::Block.
    for (JDIMENSION y = 0; y < component.height_in_blocks; ++y) {
      JBLOCKARRAY rows = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info),
                                                         arrays[index], y, 1, FALSE);
      for (JDIMENSION x = 0; x < component.width_in_blocks; ++x) {
        out.blocks.insert(out.blocks.end(), rows[0][x], rows[0][x] + DCTSIZE2);
      }
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  result.ok = true;
}

void Append(std::vector<uint8_t>& bytes, const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

// The Exif payload of the picture with an ImageDescription (or a
// UserComment) of padLength bytes (none for 0).
std::vector<uint8_t> ExifPayload(const ExifPicture& picture, int32_t padLength,
                                 const std::vector<uint8_t>& thumbnail) {
  XpTiffTagManager tags;
  tags.Reset();
  tags.SetByteOrder(kXpByteOrderLittleEndian);
  auto* ifd0 = new XpTiffTagIFD();
  // Fixed ASCII values; an orientation of 0 leaves 274 out.
  ifd0->SetAscii(271, "KAVO");
  ifd0->SetAscii(272, "DSC-1");
  if (picture.orientation != 0) {
    ifd0->SetShort(274, picture.orientation);
  }
  // The padding goes into exactly one value, either 270 in IFD 0 or, with padWithUserComment, the
  // UNDEFINED 37510 in the Exif IFD, so padLength changes only that value.
  if (padLength > 0 && !picture.padWithUserComment) {
    ifd0->SetAscii(270, std::string(static_cast<size_t>(padLength), 'd').c_str(), padLength);
  }
  auto* exif = new XpTiffTagIFD();
  if (padLength > 0 && picture.padWithUserComment) {
    const std::string comment(static_cast<size_t>(padLength), 'c');
    exif->SetUndefined(37510, comment.data(), static_cast<uint32_t>(padLength));
  }
  exif->SetAscii(36867, "2020:01:02 03:04:05");
  exif->SetShort(40962, static_cast<uint16_t>(picture.width));
  exif->SetShort(40963, static_cast<uint16_t>(picture.height));
  // The maker note is an IFD marked as maker note and held by 37500 of the Exif IFD; its long
  // 0x2002 starts at 1.
  if (picture.makerNote) {
    auto* makerNote = new XpTiffTagIFD();
    makerNote->SetMakerNote(true);
    makerNote->SetLong(0x2002, 1);
    // Empty placeholder: BuildExifJpeg writes the preview's offset here with the in-file setters
    // once the preview's position is known. In the 0xB028 variant, 0x88 is the placeholder and
    // 0x89 already holds the size.
    if (picture.previewSize != 0 && !picture.previewInSubIFD) {
      makerNote->SetUndefined(0x2001, nullptr, 0);
    }
    if (picture.previewSize != 0 && picture.previewInSubIFD) {
      auto* sub = new XpTiffTagIFD();
      sub->SetLong(0x0088, 0);
      sub->SetLong(0x0089, picture.previewSize);
      XpTiffTagDataIFD* subValue = XpTiffTagDataIFD::Create(0xB028, 0);
      subValue->AddIFD(sub);
      makerNote->SetEntry(subValue);
    }
    XpTiffTagDataIFD* makerValue = XpTiffTagDataIFD::Create(37500, 0);
    makerValue->AddIFD(makerNote);
    exif->SetEntry(makerValue);
  }
  XpTiffTagDataIFD* exifValue = XpTiffTagDataIFD::Create(34665, 0);
  exifValue->AddIFD(exif);
  ifd0->SetEntry(exifValue);
  tags.GetRoot()->AddIFD(ifd0);
  // IFD 1 is written only with a thumbnail; 514 takes declaredThumbnailLength when it is non-zero,
  // so the declared length can differ from the stream that is appended.
  if (!thumbnail.empty()) {
    auto* ifd1 = new XpTiffTagIFD();
    ifd1->SetShort(259, 6);
    ifd1->SetLong(514, picture.declaredThumbnailLength != 0
                            ? picture.declaredThumbnailLength
                            : static_cast<uint32_t>(thumbnail.size()));
    // 513 is set to 0 first so that the entry already exists when sizes are taken. The thumbnail
    // goes right after the TIFF block, so its offset from the TIFF header is the 8-byte header
    // plus the sizes GetSize(true) reports for IFD 0 and IFD 1.
    ifd1->SetLong(513, 0);
    const uint64_t offset = ifd1->GetSize(true) + ifd0->GetSize(true) + kTiffHeaderSize;
    ifd1->SetLong(513, static_cast<uint32_t>(offset));
    tags.GetRoot()->AddIFD(ifd1);
  }
  std::vector<uint8_t> payload;
  // The six-byte Exif header, built with an explicit length so that its two NULs are kept.
  Append(payload, std::string("Exif\0\0", kExifHeaderSize));
  const std::vector<uint8_t> block = WrittenBytes(tags);
  payload.insert(payload.end(), block.begin(), block.end());
  // The thumbnail follows the block inside the same payload, so it counts toward the APP1 size.
  payload.insert(payload.end(), thumbnail.begin(), thumbnail.end());
  return payload;
}

// Returns the unpadded payload unless exifPayloadSize is set. Otherwise it tries pad lengths,
// correcting each one by how far the last payload missed the target. E.g. for a target of 1000, if
// pad 8 gives 420 bytes the pad moves to 588, and if the size grows one for one the next try hits
// 1000. After 8 tries the last payload is returned even if it is off target.
std::vector<uint8_t> SizedExifPayload(const ExifPicture& picture,
                                      const std::vector<uint8_t>& thumbnail) {
  std::vector<uint8_t> payload = ExifPayload(picture, 0, thumbnail);
  if (picture.exifPayloadSize == 0) {
    return payload;
  }
  int32_t length = 8;
  for (int attempt = 0; attempt < 8 && payload.size() != picture.exifPayloadSize; ++attempt) {
    payload = ExifPayload(picture, length, thumbnail);
    length += static_cast<int32_t>(picture.exifPayloadSize) - static_cast<int32_t>(payload.size());
  }
  return payload;
}

// Bytes the segments take in the file, each counted with its four-byte head.
size_t SegmentsSize(const std::vector<JpegSegment>& segments) {
  size_t size = 0;
  for (const JpegSegment& segment : segments) {
    size += kSegmentHead + segment.payload.size();
  }
  return size;
}

}  // namespace

// A gradient with a red corner, so that flips and rotations move distinct pixels: R rises with x,
// G with y, and B falls with x + y. For 64 x 48, x = 63 gives R = 40 + 63 * 150 / 63 = 190, y = 47
// gives G = 200, and x + y = 110 gives B = 100. max(…, 1) keeps a one-pixel side from dividing by
// zero.
std::vector<uint8_t> BuildSampledFrame(int32_t width, int32_t height, Sampling sampling) {
  return Encode(width, height, sampling, [&](int32_t x, int32_t y, uint8_t* rgb) {
    if (x < kRedCorner && y < kRedCorner) {
      rgb[0] = 255;
      rgb[1] = 0;
      rgb[2] = 0;
      return;
    }
    rgb[0] = static_cast<uint8_t>(40 + x * 150 / std::max(width - 1, 1));
    rgb[1] = static_cast<uint8_t>(30 + y * 170 / std::max(height - 1, 1));
    rgb[2] = static_cast<uint8_t>(200 - (x + y) * 100 / std::max(width + height - 2, 1));
  });
}

// Empty input returns ok false without calling libjpeg.
JpegCoefficients ReadCoefficients(const std::vector<uint8_t>& bytes) {
  JpegCoefficients result;
  if (bytes.empty()) {
    return result;
  }
  result.components.reserve(4);
  jpeg_decompress_struct info{};
  ReadError error{};
  ReadInto(bytes, result, info, error);
  return result;
}

// A fixed APP14 payload, "Adobe" followed by seven bytes, which the tests compare byte for byte
// after an edit.
JpegSegment AdobeSegment() {
  JpegSegment segment;
  segment.code = 0xEE;
  Append(segment.payload, "Adobe");
  segment.payload.insert(segment.payload.end(), {0, 100, 0, 0, 0, 0, 1});
  return segment;
}

// A COM segment holding text with no terminating NUL.
JpegSegment CommentSegment(const std::string& text) {
  JpegSegment segment;
  segment.code = 0xFE;
  Append(segment.payload, text);
  return segment;
}

// A pattern repeating every 256 bytes: 3, 10, 17 … up to 255 at index 36, then 6 at index 37. A
// shifted or truncated preview therefore does not compare equal.
std::vector<uint8_t> PreviewBytes(uint32_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t index = 0; index < size; ++index) {
    bytes[index] = static_cast<uint8_t>(index * 7 + 3);
  }
  return bytes;
}

// Indexed by [row][column]; any non-zero argument counts as 1.
std::array<uint8_t, 3> QuadrantRgb(int32_t column, int32_t row) {
  static constexpr std::array<uint8_t, 3> kColours[2][2] = {{{255, 0, 0}, {0, 255, 0}},
                                                              {{0, 0, 255}, {255, 255, 255}}};
  return kColours[row != 0 ? 1 : 0][column != 0 ? 1 : 0];
}

// Column and row switch at half the size: for width 64, x 0..31 is column 0 and x 32..63 is column
// 1; with an odd width the right part is one pixel wider.
std::vector<uint8_t> BuildQuadrantFrame(int32_t width, int32_t height, Sampling sampling) {
  return Encode(width, height, sampling, [&](int32_t x, int32_t y, uint8_t* rgb) {
    const std::array<uint8_t, 3> colour = QuadrantRgb(x >= width / 2, y >= height / 2);
    std::copy(colour.begin(), colour.end(), rgb);
  });
}

std::vector<uint8_t> ThumbnailStream() { return ThumbnailStream(160, 120); }

// Always 4:2:2. The row is ignored, so each column has one colour: blue left of width / 2 and
// yellow from there on.
std::vector<uint8_t> ThumbnailStream(int32_t width, int32_t height) {
  return Encode(width, height, Sampling::k422, [width](int32_t x, int32_t, uint8_t* rgb) {
    const bool left = x < width / 2;
    rgb[0] = left ? 0 : 255;
    rgb[1] = left ? 0 : 255;
    rgb[2] = left ? 255 : 0;
  });
}

// Frame, thumbnail and segments are chosen from picture; the Exif APP1 is placed between the
// before and after segments, and WithSegments puts them all in front of the frame. With a preview,
// the preview's bytes are appended after the EOI and the maker note's placeholder is patched
// through a memory file. The result is then cut short by previewShortBy.
std::vector<uint8_t> BuildExifJpeg(const ExifPicture& picture) {
  const std::vector<uint8_t> frame =
      picture.quadrants ? BuildQuadrantFrame(picture.width, picture.height, picture.sampling)
                        : BuildSampledFrame(picture.width, picture.height, picture.sampling);
  std::vector<uint8_t> thumbnail;
  // An explicit thumbnailStream takes precedence. Otherwise the quadrant layout gives a 160 x 120
  // 4:4:4 thumbnail, and the halves layout uses thumbnailWidth x thumbnailHeight.
  if (picture.thumbnail && !picture.thumbnailStream.empty()) {
    thumbnail = picture.thumbnailStream;
  } else if (picture.thumbnail) {
    thumbnail = picture.quadrants ? BuildQuadrantFrame(kThumbnailWidth, kThumbnailHeight,
                                                       Sampling::k444)
                                  : ThumbnailStream(picture.thumbnailWidth,
                                                    picture.thumbnailHeight);
  }
  std::vector<JpegSegment> segments = picture.before;
  if (picture.withExif) {
    JpegSegment exif;
    exif.code = 0xE1;
    exif.payload = SizedExifPayload(picture, thumbnail);
    segments.push_back(exif);
  }
  segments.insert(segments.end(), picture.after.begin(), picture.after.end());
  std::vector<uint8_t> bytes = WithSegments(frame, segments);
  // Without an Exif block there is no maker note to point at a preview, so none is appended.
  if (picture.previewSize == 0 || !picture.withExif) {
    return bytes;
  }
  // File offset of the TIFF header: SOI, the before segments, the APP1 head and the Exif header.
  // With no before segments this is 2 + 0 + 4 + 6 = 12.
  const int64_t base =
      static_cast<int64_t>(2 + SegmentsSize(picture.before) + kSegmentHead + kExifHeaderSize);
  // The preview starts at the current end, right after the EOI, and is stored relative to the TIFF
  // header; e.g. a 5000-byte file gives 5000 - 12 = 4988.
  const auto offset = static_cast<uint32_t>(bytes.size() - static_cast<size_t>(base));
  const std::vector<uint8_t> preview = PreviewBytes(picture.previewSize);
  bytes.insert(bytes.end(), preview.begin(), preview.end());
  // The in-place setters take a file, so the bytes pass through a memory file and are copied back
  // once patched; their result codes are not checked.
  XpMemoryFile file;
  (void)file.Open(kXpOpenReadWrite);
  (void)file.Write(bytes.data(), bytes.size(), nullptr);
  if (picture.previewInSubIFD) {
    (void)XpTiffSetMakerSubValueInFile(file, base, offset);
  } else {
    (void)XpTiffSetMakerTag2001InFile(file, base, offset, picture.previewSize);
  }
  std::memcpy(bytes.data(), file.GetBuffer(), bytes.size());
  (void)file.Close();
  // Removes previewShortBy bytes from the end, never more than the whole file, so the declared
  // preview can run past the end of the file.
  bytes.resize(bytes.size() - std::min<size_t>(picture.previewShortBy, bytes.size()));
  return bytes;
}

// Starts after the last segment before the scan, or just after SOI when there is none, and stops
// at the first FF D9. Inside entropy data a 0xFF byte is followed by 00 or a restart code, so the
// first FF D9 is the EOI. Bytes appended after it, such as a preview, are dropped.
std::vector<uint8_t> UpToEndOfImage(const std::vector<uint8_t>& bytes) {
  const std::vector<JpegSegment> segments = JpegSegments(bytes);
  size_t position = segments.empty()
                        ? 2
                        : segments.back().offset + kSegmentHead + segments.back().payload.size();
  for (; position + 1 < bytes.size(); ++position) {
    if (bytes[position] == 0xFF && bytes[position + 1] == 0xD9) {
      return std::vector<uint8_t>(bytes.begin(),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(position + 2));
    }
  }
  return {};
}

// Non-recursive, so a subdirectory counts as one name. The names are sorted so that a mismatch
// reads the same on every run.
std::vector<std::string> OtherNamesIn(const std::filesystem::path& folder,
                                      const std::vector<std::string>& expected) {
  std::vector<std::string> others;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
      others.push_back(name);
    }
  }
  std::sort(others.begin(), others.end());
  return others;
}

// Width and height are those of the grid before the transform. With width 4 and height 3, code 1
// sends (0, 0) to (3, 0), code 3 swaps to (y, x), and code 6 sends (0, 0) to (3, 2). Any other
// code, 0 included, keeps the position.
Placement TransformPlacement(int32_t code, int32_t x, int32_t y, int32_t width, int32_t height) {
  switch (code) {
    case 1:
      return {width - 1 - x, y};
    case 2:
      return {x, height - 1 - y};
    case 3:
      return {y, x};
    case 4:
      return {height - 1 - y, width - 1 - x};
    case 5:
      return {height - 1 - y, x};
    case 6:
      return {width - 1 - x, height - 1 - y};
    case 7:
      return {y, width - 1 - x};
    default:
      return {x, y};
  }
}

// E.g. orientation 3 maps to code 6, which sends (x, y) to (width - 1 - x, height - 1 - y).
// Orientation 1, and any value outside 1 to 8, gives 0, which leaves positions alone.
int32_t UprightCodeOf(int32_t orientation) {
  // Mirrored, half turn, flipped, transposed, quarter turn to undo,
  // transverse, three quarters to undo.
  static constexpr int32_t kCodes[] = {0, 0, 1, 6, 2, 3, 5, 4, 7};
  return orientation >= 1 && orientation <= 8 ? kCodes[orientation] : 0;
}
