/*
 * Encodes synthetic pictures with libjpeg under a chosen sampling, entropy coding and scan script,
 * then patches the bytes. The patches rewrite the declared size, cut the scan data, drop the end
 * marker or the last scan, or pad with zeros or comment segments. Encode fills every row from
 * SampleAt, a hash of position and channel, so the same options always give the same bytes.
 * SetScans stores its script in a vector the caller owns, and libjpeg reads it through
 * info.scan_info during compression. The segment-level patches walk headers with JpegSegments and
 * ScanDataStart.
 */
#include "imaging/tests/jpeg/CraftedJpeg.h"

#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "imaging/jpeg/XpJpegLib.h"
#include "imaging/tests/jpeg/JpegTestSupport.h"
#include "imaging/tests/jpeg/LosslessTestSupport.h"

namespace {

constexpr int32_t kQuality = 75;
constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kDefineHuffman = 0xC4;
// DHT, JPG and DAC codes fall inside C0 to CF but are not frames, so IsFrameHeader leaves them
// out.
constexpr uint8_t kExtension = 0xC8;
constexpr uint8_t kDefineArithmetic = 0xCC;
constexpr uint8_t kFirstFrame = 0xC0;
constexpr uint8_t kLastFrame = 0xCF;
// A frame header's payload: precision (1), height (2), width (2).
constexpr size_t kFrameHeightAt = 1;
constexpr size_t kFrameWidthAt = 3;
// The two marker bytes and the two length bytes before a segment's payload.
constexpr size_t kSegmentHead = 4;
// The last index of an 8x8 block's 64 coefficients.
constexpr int kLastCoefficient = 63;
constexpr uint8_t kEndOfImage[] = {kMarker, 0xD9};
constexpr uint8_t kComment = 0xFE;
constexpr uint8_t kFirstApp = 0xE0;
constexpr uint8_t kLastApp = 0xEF;
// The most payload one segment carries.
constexpr size_t kLargestPayload = 65533;

// For example, 0xC2 (progressive) passes and 0xC4 does not.
bool IsFrameHeader(uint8_t code) {
  return code >= kFirstFrame && code <= kLastFrame && code != kDefineHuffman &&
         code != kExtension && code != kDefineArithmetic;
}

// Big-endian. at() throws when the two bytes run past the end.
void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes.at(at) = static_cast<uint8_t>(value >> 8);
  bytes.at(at + 1) = static_cast<uint8_t>(value);
}

// Unsigned multiplications wrap, so the mix is defined for every input and always the same.
uint32_t HashAt(int32_t x, int32_t y, int32_t channel) {
  return (static_cast<uint32_t>(x) * 73856093U) ^ (static_cast<uint32_t>(y) * 19349663U) ^
         (static_cast<uint32_t>(channel) * 83492791U);
}

uint8_t Clamped(int32_t value) {
  return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// The scene's sample: real pictures are neither flat nor random.
uint8_t SampleAt(const CraftOptions& options, int32_t x, int32_t y, int32_t channel) {
  const uint32_t hash = HashAt(x, y, channel);
  // A level or two up or down, as a sensor's noise.
  const int32_t noise = static_cast<int32_t>((hash >> 7) % 5) - 2;
  switch (options.scene) {
    case CraftScene::kFlat: {
      // A lens darkens the corners a little.
      const int64_t dx = x - options.width / 2;
      const int64_t dy = y - options.height / 2;
      const int64_t corner = int64_t{options.width} * options.width / 4 +
                             int64_t{options.height} * options.height / 4 + 1;
      // At a corner of 64x48, dx = -32 and dy = -24, so corner = 1024 + 576 + 1 = 1601 and the
      // vignette is 1600 * 12 / 1601 = 11. At the centre it is 0. The +1 keeps the divisor
      // nonzero.
      const auto vignette = static_cast<int32_t>((dx * dx + dy * dy) * 12 / corner);
      return Clamped(118 + channel * 6 - vignette + noise);
    }
    case CraftScene::kSmooth:
      // At the bottom-right of 64x48, channel 0 gives 90 + 97 + 19 = 206 before noise.
      return Clamped(90 + 100 * y / options.height + 20 * x / options.width + channel * 15 + noise);
    case CraftScene::kNoisy:
      // The texture is 64 to 159 and the noise is -32 to 31, so the sum stays within 32 to 190.
      return Clamped((x * 7 + y * 13 + channel * 40) % 96 + 64 + static_cast<int32_t>(hash % 64) - 32);
    case CraftScene::kUniform:
      return 128;
    case CraftScene::kFlatBottomBand:
      // The bottom quarter: for height 48, rows 36 and below are 16.
      return y >= options.height - options.height / 4
                 ? 16
                 : Clamped((x * 7 + y * 13 + channel * 40) % 96 + 64 +
                           static_cast<int32_t>(hash % 64) - 32);
    case CraftScene::kGradient:
    default:
      // The cast wraps modulo 256 instead of clamping, so the gradient repeats in bands.
      return static_cast<uint8_t>((x * 3 + y * 2 + channel * 60) + (hash % 32));
  }
}

// One component only, coefficients first to last, with successive approximation bits high and low.
jpeg_scan_info Scan(int component, int first, int last, int high, int low) {
  jpeg_scan_info scan{};
  scan.comps_in_scan = 1;
  scan.component_index[0] = component;
  scan.Ss = first;
  scan.Se = last;
  scan.Ah = high;
  scan.Al = low;
  return scan;
}

// Each coefficient of each component on its own, first at refinements
// bits less, then refined bit by bit; the DC of all components together.
std::vector<jpeg_scan_info> RefinedScript(int components, int refinements) {
  // The scan count is (1 + refinements) for DC plus components * 63 * (1 + refinements) for AC.
  // Three components and one refinement give 2 + 378 = 380.
  std::vector<jpeg_scan_info> script;
  jpeg_scan_info dc{};
  dc.comps_in_scan = components;
  for (int component = 0; component < components; ++component) {
    dc.component_index[component] = component;
  }
  dc.Al = refinements;
  script.push_back(dc);
  // Each DC refinement keeps all components in one interleaved scan, lowering Al by one bit at a
  // time.
  for (int bit = refinements; bit > 0; --bit) {
    dc.Ah = bit;
    dc.Al = bit - 1;
    script.push_back(dc);
  }
  for (int component = 0; component < components; ++component) {
    for (int k = 1; k <= kLastCoefficient; ++k) {
      // The first pass of coefficient k has Ah 0, then each refinement scan adds one bit.
      script.push_back(Scan(component, k, k, 0, refinements));
      for (int bit = refinements; bit > 0; --bit) {
        script.push_back(Scan(component, k, k, bit, bit - 1));
      }
    }
  }
  return script;
}

std::vector<jpeg_scan_info> PerComponentScript(int components) {
  std::vector<jpeg_scan_info> script;
  for (int component = 0; component < components; ++component) {
    script.push_back(Scan(component, 0, kLastCoefficient, 0, 0));
  }
  return script;
}

// kProgressive takes the script that jpeg_simple_progression sets, and kOne keeps the single scan
// from jpeg_set_defaults. Both return before num_scans is overwritten.
void SetScans(jpeg_compress_struct& info, CraftScans scans, std::vector<jpeg_scan_info>& script) {
  switch (scans) {
    case CraftScans::kPerComponent:
      script = PerComponentScript(info.num_components);
      break;
    case CraftScans::kProgressive:
      jpeg_simple_progression(&info);
      return;
    case CraftScans::kRefinedOneByOne:
      script = RefinedScript(info.num_components, 1);
      break;
    case CraftScans::kRefinedTwice:
      script = RefinedScript(info.num_components, 2);
      break;
    case CraftScans::kOne:
    default:
      return;
  }
  // Points into script, so script must outlive jpeg_finish_compress.
  info.scan_info = script.data();
  info.num_scans = static_cast<int>(script.size());
}

std::vector<uint8_t> Encode(const CraftOptions& options) {
  const bool grey = options.model == FrameModel::kGrey;
  const int components = grey ? 1 : 3;
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* output = nullptr;
  unsigned long outputSize = 0;
  jpeg_mem_dest(&info, &output, &outputSize);
  info.image_width = static_cast<JDIMENSION>(options.width);
  info.image_height = static_cast<JDIMENSION>(options.height);
  info.input_components = components;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  // Without JFIF, CraftWithExif's Exif segment becomes the first segment after SOI.
  info.write_JFIF_header = FALSE;
  // TRUE limits the quantization tables to baseline values.
  jpeg_set_quality(&info, kQuality, TRUE);
  // jpeg_set_defaults samples luma 2x2 against 1x1 chroma (4:2:0). A 1x1 luma makes it 4:4:4.
  if (options.fullChroma && !grey) {
    info.comp_info[0].h_samp_factor = 1;
    info.comp_info[0].v_samp_factor = 1;
  }
  info.arith_code = options.arithmetic ? TRUE : FALSE;
  // Optimized tables apply only to Huffman coding, so they are off with arithmetic coding.
  info.optimize_coding = options.optimize && !options.arithmetic ? TRUE : FALSE;
  std::vector<jpeg_scan_info> script;
  SetScans(info, options.scans, script);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(options.width) * components);
  for (int32_t y = 0; y < options.height; ++y) {
    for (size_t index = 0; index < row.size(); ++index) {
      // The samples are interleaved: with three components, index 7 is x 2, channel 1.
      row[index] = SampleAt(options, static_cast<int32_t>(index) / components, y,
                            static_cast<int32_t>(index) % components);
    }
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // Copies the buffer that jpeg_mem_dest allocated, then releases it with free.
  std::vector<uint8_t> stream(output, output + outputSize);
  std::free(output);
  return stream;
}

// The Exif segment of a small built picture.
JpegSegment SmallExif() {
  ExifPicture picture;
  picture.width = 16;
  picture.height = 16;
  picture.makerNote = false;
  // 0xE1 is APP1, the Exif segment of the built picture.
  const std::optional<JpegSegment> exif = FindSegment(JpegSegments(BuildExifJpeg(picture)), 0xE1);
  return exif ? *exif : JpegSegment{};
}

// Where the marker with code last stands; the size of bytes without one.
size_t LastMarker(const std::vector<uint8_t>& bytes, uint8_t code) {
  size_t found = bytes.size();
  // Keeps the last match. Entropy-coded data stuffs 0x00 after every 0xFF, so a match there is a
  // real marker.
  for (size_t at = 0; at + 1 < bytes.size(); ++at) {
    if (bytes[at] == kMarker && bytes[at + 1] == code) {
      found = at;
    }
  }
  return found;
}

// Comment segments of size payload bytes in all, filled with text.
void AppendComments(std::vector<uint8_t>& bytes, size_t size) {
  for (size_t left = size; left > 0;) {
    // For size 70000, the payloads are 65533 then 4467, with lengths 65535 and 4469. A size of 0
    // appends nothing.
    const size_t payload = left < kLargestPayload ? left : kLargestPayload;
    const size_t length = payload + 2;
    bytes.push_back(kMarker);
    bytes.push_back(kComment);
    bytes.push_back(static_cast<uint8_t>(length >> 8));
    bytes.push_back(static_cast<uint8_t>(length));
    bytes.insert(bytes.end(), payload, 'c');
    left -= payload;
  }
}

}  // namespace

std::vector<uint8_t> CraftTrailingZeros(std::vector<uint8_t> bytes, size_t size) {
  bytes.insert(bytes.end(), size, 0);
  return bytes;
}

std::vector<uint8_t> CraftCommentsFirst(const std::vector<uint8_t>& bytes, size_t size) {
  // After the APPn segments, which the Exif reader walks.
  size_t at = ScanDataStart(bytes);
  // The first segment outside APP0 to APP15, such as a table, marks the place, so the comments
  // follow every APPn segment.
  for (const JpegSegment& segment : JpegSegments(bytes)) {
    if (segment.code < kFirstApp || segment.code > kLastApp) {
      at = segment.offset;
      break;
    }
  }
  // The prefix, then the comments, then the rest of the stream from the same offset.
  std::vector<uint8_t> padded(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  AppendComments(padded, size);
  padded.insert(padded.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  return padded;
}

std::vector<uint8_t> CraftCommentsAfter(std::vector<uint8_t> bytes, size_t size) {
  AppendComments(bytes, size);
  return bytes;
}

std::vector<uint8_t> CraftJpeg(const CraftOptions& options) {
  return CraftWithExif(Encode(options));
}

std::vector<uint8_t> CraftWithExif(const std::vector<uint8_t>& stream) {
  return WithSegments(stream, {SmallExif()});
}

std::vector<uint8_t> CraftDeclaring(std::vector<uint8_t> bytes, uint16_t width, uint16_t height) {
  // JpegSegments stops at the first scan, so only a header before it is patched.
  for (const JpegSegment& segment : JpegSegments(bytes)) {
    if (IsFrameHeader(segment.code)) {
      // The payload starts after the marker and the length. With offset 20, the height goes to
      // bytes 25 to 26 and the width to 27 to 28.
      const size_t payload = segment.offset + kSegmentHead;
      Put16(bytes, payload + kFrameHeightAt, height);
      Put16(bytes, payload + kFrameWidthAt, width);
      return bytes;
    }
  }
  // A non-fatal gtest failure; the stream comes back unchanged.
  ADD_FAILURE() << "no frame header";
  return bytes;
}

std::vector<uint8_t> CraftCut(const std::vector<uint8_t>& bytes, double fraction, bool withEnd) {
  const size_t start = ScanDataStart(bytes);
  // Size 1000, scan data from 600, fraction 0.5: 200 bytes are kept, 800 in all. A fraction of 0
  // ends at the scan header.
  const auto kept = static_cast<size_t>(static_cast<double>(bytes.size() - start) * fraction);
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start + kept));
  if (withEnd) {
    cut.insert(cut.end(), std::begin(kEndOfImage), std::end(kEndOfImage));
  }
  return cut;
}

std::vector<uint8_t> CraftWithoutEnd(const std::vector<uint8_t>& bytes) {
  // With no end marker, LastMarker gives the size, so the stream is unchanged.
  const size_t end = LastMarker(bytes, kEndOfImage[1]);
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

std::vector<uint8_t> CraftWithoutLastScan(const std::vector<uint8_t>& bytes) {
  // Cutting at the last SOS marker drops that scan's header and data and everything after it.
  const size_t last = LastMarker(bytes, kStartOfScan);
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(last));
}

int32_t CraftScanCount(const std::vector<uint8_t>& bytes) {
  int32_t scans = 0;
  for (size_t at = 0; at + 1 < bytes.size(); ++at) {
    // Counts every FF DA pair; byte stuffing keeps the entropy-coded data from holding one.
    scans += bytes[at] == kMarker && bytes[at + 1] == kStartOfScan ? 1 : 0;
  }
  return scans;
}
