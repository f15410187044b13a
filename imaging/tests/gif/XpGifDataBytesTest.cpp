/*
 * Checks that XpGifDataBytes counts only the bytes of image LZW data in a GIF read from a memory
 * file. The DataBytes helper seeks to a fixed position first and then checks that the function
 * leaves the file there. Cases cover trailing padding, a missing trailer, two images, no image, a
 * leading offset and an empty file.
 */
#include "imaging/gif/XpGifDataBytes.h"

#include <gtest/gtest.h>

#include <vector>

#include "imaging/tests/gif/GifBuilder.h"
#include "platform/memory/XpMemoryFile.h"

namespace {

using Rgb = GifBuilder::Rgb;

const std::vector<Rgb> kMap = {{200, 10, 20}, {30, 180, 40}};

uint64_t DataBytes(std::vector<uint8_t> bytes, int64_t offset = 0) {
  // bytes is taken by value, so the buffer behind the file lives until the helper returns.
  XpMemoryFile file(bytes.data(), bytes.size(), false);
  EXPECT_EQ(file.Open(kXpOpenRead), kXpOk);
  // Starting away from 0 catches a count that depends on the current position or leaves it moved.
  constexpr int64_t kStoodAt = 5;
  EXPECT_EQ(file.Seek(kStoodAt, kXpSeekBegin), kXpOk);
  const uint64_t data = XpGifDataBytes(file, offset);
  EXPECT_EQ(file.Tell(), kStoodAt);
  return data;
}

std::vector<uint8_t> With(std::vector<uint8_t> bytes, const std::vector<uint8_t>& after) {
  bytes.insert(bytes.end(), after.begin(), after.end());
  return bytes;
}

// Only the images' LZW data counts: extensions, maps and whatever follows
// the blocks pay for nothing.
TEST(XpGifDataBytes, CountsTheImagesDataOnly) {
  const std::vector<uint8_t> pixels(64 * 64, 1);
  const std::vector<uint8_t> one =
      GifBuilder().Screen(64, 64, kMap, 0).Image(0, 0, 64, 64, pixels).Trailer().Bytes();
  const uint64_t data = DataBytes(one);
  // The builder codes a literal a pixel, nine bits each.
  EXPECT_GT(data, pixels.size());
  EXPECT_LT(data, one.size());
  const std::vector<uint8_t> zeros(100000, 0);
  EXPECT_EQ(DataBytes(With(one, zeros)), data);
  // Dropping the trailer byte, with padding after it, still counts the same data.
  EXPECT_EQ(DataBytes(With(std::vector<uint8_t>(one.begin(), one.end() - 1), zeros)), data);
  EXPECT_EQ(DataBytes(GifBuilder()
                          .Screen(64, 64, kMap, 0)
                          .GraphicControl(10, 1)
                          .Image(0, 0, 64, 64, pixels)
                          .GraphicControl(10, 1)
                          .Image(0, 0, 64, 64, pixels)
                          .Trailer()
                          .Bytes()),
            2 * data);
  // A huge screen with no image has no data to count.
  EXPECT_EQ(DataBytes(GifBuilder().Screen(16000, 16000, kMap, 0).Trailer().Bytes()), 0u);
  EXPECT_LT(DataBytes(GifBuilder().Screen(16000, 16000, kMap, 0).Image(0, 0, 1, 1, {0}).Bytes()),
            8u);
  // Offset 9 skips nine junk bytes placed in front of the GIF.
  EXPECT_EQ(DataBytes(With(std::vector<uint8_t>(9, 7), one), 9), data);
  EXPECT_EQ(DataBytes({}), 0u);
}

}  // namespace
