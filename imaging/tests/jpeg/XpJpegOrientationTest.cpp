// The shown picture and thumbnail of a JPEG under each Exif orientation,
// after the oriented decode and after every lossless transform.

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "imaging/tests/gif/GifTestSupport.h"
#include "imaging/tests/jpeg/LosslessTestSupport.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 16;
constexpr int32_t kCells = 2;
// Exif keeps its orientation as a short under this tag in IFD0, which TargetOrientation reads from
// the first APP1 segment.
constexpr uint16_t kTagOrientation = 274;
constexpr uint8_t kApp1 = 0xE1;
// APP13 carries the Photoshop resources, among them the second thumbnail checked in the last test.
constexpr uint8_t kApp13 = 0xED;
// Largest summed channel distance still taken for a quadrant colour.
constexpr int kColourTolerance = 150;

// Colour index (column + 2 x row of QuadrantRgb) seen in each cell of a
// 2 x 2 grid over a shown picture, row by row; -1 for no quadrant colour.
using Grid = std::array<int, kCells * kCells>;

// The four quadrant colours are tried in index order and the first within the tolerance wins. The
// distance is the sum of the three channel differences, so a pixel that matches none gives -1.
int QuadrantOf(uint8_t red, uint8_t green, uint8_t blue) {
  for (int index = 0; index < kCells * kCells; ++index) {
    const std::array<uint8_t, 3> rgb = QuadrantRgb(index % kCells, index / kCells);
    const int distance = std::abs(red - rgb[0]) + std::abs(green - rgb[1]) + std::abs(blue - rgb[2]);
    if (distance <= kColourTolerance) {
      return index;
    }
  }
  return -1;
}

template <typename ColourAt>
Grid GridOf(int32_t width, int32_t height, const ColourAt& colourAt) {
  Grid grid{};
  for (int32_t row = 0; row < kCells; ++row) {
    for (int32_t column = 0; column < kCells; ++column) {
      // Samples the centre of each cell, so each sample sits inside one quadrant rather than on a
      // border. For the 32 x 16 picture, columns sample x = 8 and 24, and rows sample y = 4 and
      // 12.
      const int32_t x = (2 * column + 1) * width / (2 * kCells);
      const int32_t y = (2 * row + 1) * height / (2 * kCells);
      grid[row * kCells + column] = colourAt(x, y);
    }
  }
  return grid;
}

Grid GridOfPixmap(const XpPixmapBase& pixmap) {
  return GridOf(pixmap.width, pixmap.height, [&](int32_t x, int32_t y) {
    // PixelAt gives blue, green, red, so the channels are reversed for QuadrantOf.
    const std::array<uint8_t, 3> bgr = PixelAt(pixmap, x, y);
    return QuadrantOf(bgr[2], bgr[1], bgr[0]);
  });
}

Grid GridOfDecoded(const DecodedJpeg& decoded) {
  return GridOf(decoded.width, decoded.height, [&](int32_t x, int32_t y) {
    const uint8_t* rgb = decoded.Pixel(x, y);
    return QuadrantOf(rgb[0], rgb[1], rgb[2]);
  });
}

// The stored quadrants moved by the transform codes in turn.
Grid Moved(const std::vector<int32_t>& codes) {
  // Each stored cell is walked through every code in order, and its own index is written where it
  // lands. An empty list gives {0, 1, 2, 3}, the layout as stored.
  Grid grid{};
  for (int32_t row = 0; row < kCells; ++row) {
    for (int32_t column = 0; column < kCells; ++column) {
      Placement at{column, row};
      for (const int32_t code : codes) {
        at = TransformPlacement(code, at.x, at.y, kCells, kCells);
      }
      grid[at.y * kCells + at.x] = row * kCells + column;
    }
  }
  return grid;
}

bool SwapsSides(const std::vector<int32_t>& codes) {
  bool swapped = false;
  for (const int32_t code : codes) {
    // Toggles once for each code in 3, 4, 5 and 7, which swap width and height. Two such codes
    // cancel, so {5, 7} gives false.
    swapped = swapped != (code == 3 || code == 4 || code == 5 || code == 7);
  }
  return swapped;
}

class XpJpegOrientation : public testsupport::HermeticTest {
 protected:
  std::filesystem::path Source() { return Dir("in") / "source.jpg"; }
  std::filesystem::path Target() { return Dir("out") / "turned.jpg"; }

  static ExifPicture QuadrantPicture(uint16_t orientation) {
    ExifPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.sampling = Sampling::k444;
    picture.orientation = orientation;
    picture.makerNote = false;
    picture.thumbnail = true;
    picture.quadrants = true;
    return picture;
  }

  void PlaceSource(uint16_t orientation) {
    WriteBytes(Source(), BuildExifJpeg(QuadrantPicture(orientation)));
  }

  XpResult Transform(int32_t code, bool applyOrientation) {
    // Removing the old output first keeps a file left by an earlier loop turn from passing for
    // this turn's result.
    std::filesystem::remove(Target());
    return io_.TransformLossless(PathText(Source()), PathText(Target()), code, applyOrientation);
  }

  // The picture of path as the reader shows it; width and height receive
  // its size.
  Grid Shown(const std::filesystem::path& path, int32_t& width, int32_t& height) {
    XpImageIoJpeg reader;
    const std::unique_ptr<XpPixmapBase> pixmap(
        reader.ReadPixmapFromPath(PathText(path), 1, nullptr, false, true));
    // A failed read is recorded and gives an all-zero grid, which fails the comparison that
    // follows without crashing.
    if (pixmap == nullptr) {
      ADD_FAILURE() << "no picture";
      return Grid{};
    }
    width = pixmap->width;
    height = pixmap->height;
    return GridOfPixmap(*pixmap);
  }

  // The thumbnail of path as the reader shows it; wide receives whether it
  // is wider than high.
  Grid ShownThumbnail(const std::filesystem::path& path, bool& wide) {
    XpImageIoJpeg reader;
    const std::unique_ptr<XpPixmapBase> pixmap(reader.ReadOrientedPixmapFromPath(PathText(path)));
    if (pixmap == nullptr) {
      ADD_FAILURE() << "no thumbnail";
      return Grid{};
    }
    wide = pixmap->width > pixmap->height;
    return GridOfPixmap(*pixmap);
  }

  uint16_t TargetOrientation() {
    const auto exif = FindSegment(JpegSegments(ReadBytes(Target())), kApp1);
    const auto tags = exif ? ParseExifPayload(exif->payload) : nullptr;
    // Gives 0 when there is no APP1 segment, the payload does not parse, or IFD0 is absent.
    return tags && tags->GetIFD(0) != nullptr ? tags->GetIFD(0)->GetShort(kTagOrientation) : 0;
  }

  // Shown picture and thumbnail of path against the stored quadrants moved
  // by codes.
  void ExpectShown(const std::filesystem::path& path, const std::vector<int32_t>& codes) {
    const bool swapped = SwapsSides(codes);
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_EQ(Shown(path, width, height), Moved(codes)) << "picture";
    // A side-swapping sequence shows the 32 x 16 picture as 16 x 32.
    EXPECT_EQ(width, swapped ? kHeight : kWidth);
    EXPECT_EQ(height, swapped ? kWidth : kHeight);
    bool wide = false;
    // The thumbnail must follow the same moves as the main picture, and its aspect must agree with
    // the swap.
    EXPECT_EQ(ShownThumbnail(path, wide), Moved(codes)) << "thumbnail";
    EXPECT_EQ(wide, !swapped);
  }

  XpImageIoJpeg io_;
};

TEST_F(XpJpegOrientation, EveryOrientationIsShownMirroredAndTurned) {
  for (uint16_t o = 1; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    PlaceSource(o);
    // DecodeJpeg ignores the orientation tag, so the stored pixels are always unmoved. Only the
    // reader's shown picture applies UprightCodeOf(o).
    ASSERT_EQ(GridOfDecoded(DecodeJpeg(ReadBytes(Source()))), Moved({}));
    ExpectShown(Source(), {UprightCodeOf(o)});
  }
}

TEST_F(XpJpegOrientation, ApplyingTheOrientationStoresWhatWasShown) {
  for (uint16_t o = 1; o <= 8; ++o) {
    PlaceSource(o);
    for (int32_t t = 0; t <= 7; ++t) {
      SCOPED_TRACE("orientation " + std::to_string(o) + " transform " + std::to_string(t));
      ASSERT_EQ(Transform(t, true), kXpOk);
      // Applying the orientation moves the pixels upright and then by t, so the tag written to the
      // target must be reset to 1.
      EXPECT_EQ(TargetOrientation(), 1);
      const std::vector<int32_t> codes = {UprightCodeOf(o), t};
      EXPECT_EQ(GridOfDecoded(DecodeJpeg(ReadBytes(Target()))), Moved(codes));
      ExpectShown(Target(), codes);
    }
  }
}

TEST_F(XpJpegOrientation, TheThumbnailFollowsEveryTransformOfTheStoredPixels) {
  for (uint16_t o = 1; o <= 8; ++o) {
    PlaceSource(o);
    for (int32_t t = 0; t <= 7; ++t) {
      SCOPED_TRACE("orientation " + std::to_string(o) + " transform " + std::to_string(t));
      ASSERT_EQ(Transform(t, false), kXpOk);
      // Without applying, the tag keeps o and the stored pixels move by t alone. The reader then
      // shows t followed by the upright move, which is the reverse of the order in the previous
      // test.
      EXPECT_EQ(TargetOrientation(), o);
      EXPECT_EQ(GridOfDecoded(DecodeJpeg(ReadBytes(Target()))), Moved({t}));
      ExpectShown(Target(), {t, UprightCodeOf(o)});
    }
  }
}

// A Photoshop thumbnail resource shows the stored quadrants beside another
// resource. Once the pixels change, the thumbnail shown is the Exif one
// turned with them, or none; the other resource stays byte for byte.
TEST_F(XpJpegOrientation, APhotoshopThumbnailNeverShowsOtherPixels) {
  struct Case {
    const char* name;
    bool withExif;
    bool exifThumbnail;
    uint16_t orientation;
    bool applyOrientation;
  };
  const Case cases[] = {
      {"beside an Exif thumbnail", true, true, 1, false},
      {"without an Exif thumbnail", true, false, 1, false},
      {"without Exif", false, false, 0, false},
      {"stored a quarter turned, made upright", true, true, 6, true},
  };
  // The other resource carries fixed bytes, so that it can be compared byte for byte after each
  // transform.
  const PhotoshopResource other{0x0404, "iptc", {0x1C, 0x02, 0x78, 0x00, 0x03, 'a', 'b', 'c'}, 0};
  const PhotoshopResource thumbnail{
      0x040C, "", PhotoshopThumbnailData(BuildQuadrantFrame(kWidth, kHeight, Sampling::k444)), 0};
  const JpegSegment original = PhotoshopSegment({other, thumbnail});
  const JpegSegment withoutThumbnail = PhotoshopSegment({other});
  for (const Case& row : cases) {
    ExifPicture picture = QuadrantPicture(row.orientation);
    picture.withExif = row.withExif;
    picture.thumbnail = row.exifThumbnail;
    picture.after = {original};
    WriteBytes(Source(), BuildExifJpeg(picture));
    for (int32_t t = 0; t <= 7; ++t) {
      SCOPED_TRACE(std::string(row.name) + ", transform " + std::to_string(t));
      ASSERT_EQ(Transform(t, row.applyOrientation), kXpOk);
      const int32_t upright = UprightCodeOf(row.orientation);
      const std::vector<int32_t> shownCodes =
          row.applyOrientation ? std::vector<int32_t>{upright, t} : std::vector<int32_t>{t, upright};
      // What is stored decides what happens to the Photoshop thumbnail. What is shown decides what
      // the Exif thumbnail must look like.
      const std::vector<int32_t> storedCodes =
          row.applyOrientation ? std::vector<int32_t>{upright, t} : std::vector<int32_t>{t};
      // Change is judged only by where the quadrants land. A transform that leaves them in place
      // counts as unchanged, and the APP13 segment must then come through intact.
      const bool pixelsChanged = Moved(storedCodes) != Moved({});

      const auto app13 = FindSegment(JpegSegments(ReadBytes(Target())), kApp13);
      ASSERT_TRUE(app13.has_value());
      // Once the pixels move, the Photoshop thumbnail is dropped and the other resource is kept as
      // it was.
      EXPECT_EQ(app13->payload, pixelsChanged ? withoutThumbnail.payload : original.payload);

      XpImageIoJpeg reader;
      const std::unique_ptr<XpPixmapBase> shown(
          reader.ReadOrientedPixmapFromPath(PathText(Target())));
      // With no Exif thumbnail to fall back on and the Photoshop one dropped, the reader must find
      // no thumbnail at all.
      if (pixelsChanged && !row.exifThumbnail) {
        EXPECT_EQ(shown, nullptr);
        continue;
      }
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(GridOfPixmap(*shown), Moved(shownCodes));
      EXPECT_EQ(shown->width > shown->height, !SwapsSides(shownCodes));
    }
  }
}

}  // namespace
