#include "platform/fs/XpBufferedReadFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/fs/XpFile.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/tests/fs/FsTestFiles.h"

namespace {

using fstest::ToXp;
using fstest::WriteBytes;

// Counts the reads and seeks that reach the system.
class CountingSysCalls : public XpSysCallsWrapper {
 public:
  explicit CountingSysCalls(XpSysCalls& target) : XpSysCallsWrapper(target) {}
  ssize_t Read(int fd, void* buffer, size_t count) override {
    ++calls;
    const ssize_t got = XpSysCallsWrapper::Read(fd, buffer, count);
    if (got > 0) bytes += static_cast<uint64_t>(got);
    return got;
  }
  off_t Lseek(int fd, off_t offset, int whence) override {
    ++calls;
    return XpSysCallsWrapper::Lseek(fd, offset, whence);
  }
  std::atomic<int> calls{0};
  std::atomic<uint64_t> bytes{0};
};

class XpBufferedReadFileTest : public testsupport::HermeticTest {};

// One step of a walk: a seek (origin, offset) then a read of count bytes.
struct Step {
  int32_t origin;
  int64_t offset;
  uint64_t count;
};

// Every step gives what the plain file gives: code, bytes, position.
TEST_F(XpBufferedReadFileTest, ReadsAndSeeksAsThePlainFile) {
  std::string bytes;
  for (size_t index = 0; index < XpBufferedReadFile::kBlockBytes * 2 + 77; ++index) {
    bytes.push_back(static_cast<char>(index * 31 % 251));
  }
  WriteBytes(Root() / "picture", bytes);
  const std::vector<Step> steps = {
      {kXpSeekBegin, 0, 2},       {kXpSeekCurrent, 10, 8},   {kXpSeekBegin, 65530, 12},
      {kXpSeekEnd, -5, 8},        {kXpSeekEnd, 0, 1},        {kXpSeekBegin, 3, 200000},
      {kXpSeekCurrent, -100, 4},  {kXpSeekBegin, 1000000, 4}, {kXpSeekCurrent, -2000000, 4},
      {kXpSeekBegin, 131071, 70},
  };
  XpFile plain(ToXp(Root() / "picture"));
  XpBufferedReadFile buffered(ToXp(Root() / "picture"));
  ASSERT_EQ(plain.Open(kXpOpenRead), kXpOk);
  ASSERT_EQ(buffered.Open(kXpOpenRead), kXpOk);
  EXPECT_EQ(buffered.GetSize(), plain.GetSize());
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.origin) + " " + std::to_string(step.offset) + " " + std::to_string(step.count));
    EXPECT_EQ(buffered.Seek(step.offset, step.origin) == kXpOk, plain.Seek(step.offset, step.origin) == kXpOk);
    std::vector<char> a(step.count);
    std::vector<char> b(step.count);
    uint64_t gotA = 0;
    uint64_t gotB = 0;
    EXPECT_EQ(buffered.Read(a.data(), step.count, &gotA), plain.Read(b.data(), step.count, &gotB));
    ASSERT_EQ(gotA, gotB);
    EXPECT_EQ(std::string(a.data(), gotA), std::string(b.data(), gotB));
    EXPECT_EQ(buffered.Tell(), plain.Tell());
  }
  uint64_t done = 0;
  EXPECT_EQ(buffered.Write("x", 1, &done), kXpErrAccessDenied);
  EXPECT_EQ(buffered.SetLength(0), kXpErrAccessDenied);
  EXPECT_EQ(XpBufferedReadFile(ToXp(Root() / "picture")).Open(kXpOpenReadWrite), kXpErrAccessDenied);
}

// Small reads and seeks inside one block reach the system once.
TEST_F(XpBufferedReadFileTest, SmallReadsInsideABlockCostOneRead) {
  WriteBytes(Root() / "picture", std::string(4096, 'a'));
  XpBufferedReadFile file(ToXp(Root() / "picture"));
  ASSERT_EQ(file.Open(kXpOpenRead), kXpOk);
  CountingSysCalls counting(XpSysCalls::Current());
  XpSysCalls* const previous = XpSysCalls::Install(&counting);
  uint16_t value = 0;
  for (int64_t offset = 0; offset < 4000; offset += 37) {
    if (file.Seek(offset, kXpSeekBegin) != kXpOk || file.ReadUInt16(value, kXpByteOrderBigEndian) != kXpOk) break;
  }
  XpSysCalls::Install(previous);
  EXPECT_EQ(value, 0x6161);
  EXPECT_LE(counting.calls.load(), 2);
}

// A walk that hops between far places of a large file, as a crafted IFD
// whose values point across it, reads a small block per hop, not a whole one.
TEST_F(XpBufferedReadFileTest, HopsBetweenFarPlacesReadLittleMoreThanThePlainFile) {
  constexpr int kHops = 200;
  constexpr int64_t kStride = 8192;
  WriteBytes(Root() / "picture", std::string(XpBufferedReadFile::kBlockBytes + kHops * kStride, 'b'));
  XpBufferedReadFile file(ToXp(Root() / "picture"));
  ASSERT_EQ(file.Open(kXpOpenRead), kXpOk);
  CountingSysCalls counting(XpSysCalls::Current());
  XpSysCalls* const previous = XpSysCalls::Install(&counting);
  uint16_t value = 0;
  int hops = 0;
  for (; hops < kHops; ++hops) {
    const int64_t far = static_cast<int64_t>(XpBufferedReadFile::kBlockBytes) + hops * kStride;
    if (file.Seek(0, kXpSeekBegin) != kXpOk || file.ReadUInt16(value, kXpByteOrderBigEndian) != kXpOk ||
        file.Seek(far, kXpSeekBegin) != kXpOk || file.ReadUInt16(value, kXpByteOrderBigEndian) != kXpOk) {
      break;
    }
  }
  XpSysCalls::Install(previous);
  EXPECT_EQ(hops, kHops);
  EXPECT_EQ(value, 0x6262);
  // Each hop there and back refills at most two small blocks.
  EXPECT_LE(counting.bytes.load(),
            XpBufferedReadFile::kBlockBytes + 2 * kHops * XpBufferedReadFile::kRefillBytes);
}

}  // namespace
