#include <csetjmp>
#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "imaging/jpeg/XpJpegError.h"
#include "imaging/jpeg/XpJpegMemoryBound.h"
#include "imaging/tests/jpeg/BoundedChild.h"

namespace {

// What the library made of a request for coefficient arrays.
struct Realized {
  long limit = 0;
  // The library's error code; 0 when the arrays were made.
  int error = 0;
};

// Asks a record made by XpJpegCreateDecompress for one array of blocks of
// rows x blocksPerRow and lets the library realize it. No object with a
// destructor lives in this frame.
Realized RealizeBlocks(JDIMENSION blocksPerRow, JDIMENSION rows) {
  XpJpegError error{};
  jpeg_decompress_struct info{};
  Realized realized;
  info.err = XpJpegErrorSetup(error);
  if (setjmp(error.exit) != 0) {
    realized.error = error.manager.msg_code;
    jpeg_destroy_decompress(&info);
    return realized;
  }
  XpJpegCreateDecompress(&info);
  realized.limit = info.mem->max_memory_to_use;
  auto* common = reinterpret_cast<j_common_ptr>(&info);
  (*info.mem->request_virt_barray)(common, JPOOL_IMAGE, FALSE, blocksPerRow, rows, 1);
  (*info.mem->realize_virt_arrays)(common);
  jpeg_destroy_decompress(&info);
  return realized;
}

// A row of the widest frame's blocks, and enough rows to pass the limit.
constexpr JDIMENSION kBlocksPerRow = 65535;
constexpr uint64_t kRowBytes = uint64_t{kBlocksPerRow} * sizeof(JBLOCK);
constexpr auto kRowsBeyondTheLimit =
    static_cast<JDIMENSION>(kXpJpegLibraryMemoryLimit / kRowBytes + 1);

// Without the limit the library would take the arrays from the heap; with
// it, it asks for the backing store it does not have and stops.
TEST(XpJpegMemoryBound, ADecompressorStopsBeforeHoldingMoreThanTheLimit) {
  struct Case {
    JDIMENSION rows;
    int error;
  };
  const Case cases[] = {
      {1, 0},
      {kRowsBeyondTheLimit, JERR_NO_BACKING_STORE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    const std::optional<Realized> realized =
        RunBounded<Realized>([&c] { return RealizeBlocks(kBlocksPerRow, c.rows); });
    ASSERT_TRUE(realized.has_value()) << "the request ran away";
    EXPECT_EQ(static_cast<uint64_t>(realized->limit), kXpJpegLibraryMemoryLimit);
    EXPECT_EQ(realized->error, c.error);
  }
}

}  // namespace
