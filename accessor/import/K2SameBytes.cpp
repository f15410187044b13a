/*
 * Tells whether two open files hold the same bytes. Both are checked with fstat first, then read
 * side by side in 64 KiB chunks through ReadUpTo until both end together.
 */
#include "accessor/import/K2SameBytes.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "platform/fs/XpRestarted.h"

namespace {

// 64 KiB for each of the two buffers that K2SameBytes fills and compares per round.
constexpr size_t kCompareChunkBytes = size_t{1} << 16;

// Reads until count bytes are in buffer or the file ends; the bytes read,
// -1 on failure.
ssize_t ReadUpTo(XpSysCalls& calls, int fd, char* buffer, size_t count) {
  size_t got = 0;
  while (got < count) {
    const ssize_t read = XpRestarted([&] { return calls.Read(fd, buffer + got, count - got); });
    if (read < 0) return -1;
    if (read == 0) break;
    got += static_cast<size_t>(read);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

bool K2SameBytes(XpSysCalls& calls, int first, int second) {
  struct stat firstInfo {};
  struct stat secondInfo {};
  if (calls.Fstat(first, &firstInfo) != 0 || calls.Fstat(second, &secondInfo) != 0 ||
      !S_ISREG(secondInfo.st_mode) || firstInfo.st_size != secondInfo.st_size) {
    return false;
  }
  std::vector<char> a(kCompareChunkBytes);
  std::vector<char> b(kCompareChunkBytes);
  for (;;) {
    const ssize_t gotA = ReadUpTo(calls, first, a.data(), a.size());
    const ssize_t gotB = ReadUpTo(calls, second, b.data(), b.size());
    // ReadUpTo only returns short at end of file, so unequal counts mean one file ended first, as
    // when either changed size after the fstat check.
    if (gotA < 0 || gotA != gotB) return false;
    // Both ended on the same chunk boundary, and every earlier chunk matched.
    if (gotA == 0) return true;
    if (std::memcmp(a.data(), b.data(), static_cast<size_t>(gotA)) != 0) return false;
  }
}
