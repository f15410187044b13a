#pragma once

#include <cstdint>
#include <vector>

#include "imaging/tests/jpeg/JpegBuilder.h"

// A small generator of JPEG files as a person who crafts them would make
// them: libjpeg encodes a small noisy picture with the coding asked for,
// and the patches below make its header claim what its bytes do not hold.

// How the picture's scans are laid out.
enum class CraftScans {
  // One interleaved scan.
  kOne,
  // One sequential scan per component.
  kPerComponent,
  // libjpeg's own progressive script.
  kProgressive,
  // A progressive script that codes each coefficient of each component on
  // its own, first at one bit less and then refined: 380 scans for three
  // components.
  kRefinedOneByOne,
  // The same with two refinements: 570 scans.
  kRefinedTwice,
};

// What the picture shows.
enum class CraftScene {
  // A gradient with noise.
  kGradient,
  // A flat wall with a level or two of sensor noise, its corners a little
  // darker.
  kFlat,
  // A smooth sky: a gradient with a little noise.
  kSmooth,
  // Texture and strong noise.
  kNoisy,
  // One colour, every block the same: a uniform grey card.
  kUniform,
  // Texture above a flat black band at the bottom, as a letterboxed
  // picture has.
  kFlatBottomBand,
};

struct CraftOptions {
  int32_t width = 64;
  int32_t height = 48;
  CraftScene scene = CraftScene::kGradient;
  // Huffman tables made for the picture.
  bool optimize = false;
  FrameModel model = FrameModel::kRgb;
  // Colour frames are 4:2:0 unless full.
  bool fullChroma = false;
  bool arithmetic = false;
  CraftScans scans = CraftScans::kOne;
};

// The picture encoded as asked, with an Exif block of IFD 0 and an Exif IFD
// after its SOI.
std::vector<uint8_t> CraftJpeg(const CraftOptions& options);

// The stream with the Exif block CraftJpeg gives after its SOI.
std::vector<uint8_t> CraftWithExif(const std::vector<uint8_t>& stream);

// The stream with its frame header (any SOFn) declaring width x height.
std::vector<uint8_t> CraftDeclaring(std::vector<uint8_t> bytes, uint16_t width, uint16_t height);
// The stream cut after fraction of the bytes from its first scan's data to
// its end; an end-of-image marker follows when asked.
std::vector<uint8_t> CraftCut(const std::vector<uint8_t>& bytes, double fraction, bool withEnd);
// The stream without its end-of-image marker.
std::vector<uint8_t> CraftWithoutEnd(const std::vector<uint8_t>& bytes);
// The stream without its last scan and its end-of-image marker: it ends
// where a scan would begin.
std::vector<uint8_t> CraftWithoutLastScan(const std::vector<uint8_t>& bytes);
// The stream with size zero bytes after it.
std::vector<uint8_t> CraftTrailingZeros(std::vector<uint8_t> bytes, size_t size);
// The stream with comment segments of size bytes in all after its SOI.
std::vector<uint8_t> CraftCommentsFirst(const std::vector<uint8_t>& bytes, size_t size);
// The stream with comment segments of size bytes in all after its last
// byte.
std::vector<uint8_t> CraftCommentsAfter(std::vector<uint8_t> bytes, size_t size);
// The scans (SOS markers) of a stream.
int32_t CraftScanCount(const std::vector<uint8_t>& bytes);
