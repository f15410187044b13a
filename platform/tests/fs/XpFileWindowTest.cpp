/*
 * Checks that a window over an open file reads as if the file ended at the window's end, while
 * positions stay the file's own. It also checks that seeks from the end count from the window's
 * end. Every write and resize is refused, and the file's bytes and size stay as they were.
 */
#include "platform/fs/XpFileWindow.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/memory/XpMemoryFile.h"

namespace {

// Each byte holds its index modulo 256, so a byte read back shows the position it came from; with
// 100 bytes, each value is its index.
std::vector<uint8_t> Counting(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(i);
  }
  return bytes;
}

// Reads stop at the window's end as at the end of the file, at the file's
// own positions; a window past the file's end is the file.
TEST(XpFileWindow, ReadsStopAtItsEndAtTheFilesOwnPositions) {
  struct Case {
    int64_t end;
    int64_t from;
    uint64_t count;
    uint64_t done;
    XpResult result;
    int64_t size;
  };
  // Each row lists the window end, the seek position, the bytes asked, the bytes expected, the
  // result and the reported size. For example, in {60, 50, 20, 10, ...} only 10 bytes lie before
  // the end at 60, so the short read reports end of file. An end of 500 past the 100-byte file
  // gives size 100.
  const Case cases[] = {
      {60, 10, 20, 20, kXpOk, 60},        {60, 50, 20, 10, kXpErrEndOfFile, 60},
      {60, 60, 5, 0, kXpErrEndOfFile, 60}, {60, 80, 5, 0, kXpErrEndOfFile, 60},
      {500, 90, 20, 10, kXpErrEndOfFile, 100}, {0, 0, 1, 0, kXpErrEndOfFile, 0},
  };
  std::vector<uint8_t> bytes = Counting(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "end " << c.end << ", from " << c.from);
    XpMemoryFile file(bytes.data(), bytes.size(), false);
    ASSERT_EQ(file.Open(kXpOpenRead), kXpOk);
    XpFileWindow window(file, c.end);
    ASSERT_EQ(window.Open(kXpOpenRead), kXpOk);
    EXPECT_EQ(window.GetSize(), c.size);
    ASSERT_EQ(window.Seek(c.from, kXpSeekBegin), kXpOk);
    std::vector<uint8_t> got(c.count, 0xEE);
    // Starts at 99, so a Read that never sets the count is caught.
    uint64_t done = 99;
    EXPECT_EQ(window.Read(got.data(), c.count, &done), c.result);
    EXPECT_EQ(done, c.done);
    for (uint64_t i = 0; i < done; ++i) {
      EXPECT_EQ(got[i], static_cast<uint8_t>(c.from + static_cast<int64_t>(i)));
    }
    EXPECT_EQ(window.Tell(), c.from + static_cast<int64_t>(c.done));
  }
}

TEST(XpFileWindow, SeeksFromItsEndAndRefusesWrites) {
  std::vector<uint8_t> bytes = Counting(100);
  XpMemoryFile file(bytes.data(), bytes.size(), false);
  ASSERT_EQ(file.Open(kXpOpenRead), kXpOk);
  XpFileWindow window(file, 40);
  EXPECT_EQ(window.Open(kXpOpenReadWrite), kXpErrAccessDenied);
  ASSERT_EQ(window.Open(kXpOpenRead), kXpOk);
  // The window ends at 40, so -4 lands at 36, and -41 would fall before position 0.
  ASSERT_EQ(window.Seek(-4, kXpSeekEnd), kXpOk);
  EXPECT_EQ(window.Tell(), 36);
  EXPECT_EQ(window.Seek(-41, kXpSeekEnd), kXpErrBadArgument);
  uint64_t done = 7;
  const uint8_t byte = 1;
  EXPECT_EQ(window.Write(&byte, 1, &done), kXpErrAccessDenied);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(window.SetLength(10), kXpErrAccessDenied);
  // Byte 36 still holds 36 and the size is still 100 after the refused write and resize.
  EXPECT_EQ(bytes[36], 36);
  EXPECT_EQ(file.GetSize(), 100);
}

}  // namespace
