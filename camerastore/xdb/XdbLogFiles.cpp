/*
 * Writes each text to a new numbered file in a folder, made with an exclusive create, under one
 * mutex that also guards the remembered folder and next number. Write starts from Start's number;
 * on EEXIST it asks FirstFreeAbove for the next free number. Taken probes each number with lstat.
 */
#include "camerastore/xdb/XdbLogFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpWriteAll.h"

namespace XdbAccessor {

namespace {

constexpr char kPrefix[] = "_TempK2TLV_";
constexpr char kSuffix[] = ".log";
// Numbers past five digits get longer names, as the first free number
// would.
constexpr uint32_t kLastNumber = 0x7FFFFFFF;
// O_EXCL makes a number taken by anyone fail with EEXIST instead of overwriting it, and O_NOFOLLOW
// refuses a link in the file's place.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kLogMode = 0644;
// Creates raced by other processes before the line is dropped.
constexpr int kCreateTries = 16;

std::string PathIn(const std::string& folder, uint32_t number) {
  return folder + "/" + XdbLogFiles::NameOf(number);
}

}  // namespace

XdbLogFiles& XdbLogFiles::Shared() {
  static XdbLogFiles shared;
  return shared;
}

std::string XdbLogFiles::NameOf(uint32_t number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05u", number);
  return std::string(kPrefix) + digits + kSuffix;
}

bool XdbLogFiles::Taken(const std::string& folder, uint32_t number) const {
  struct stat info {};
  // Any entry, a dangling link included, counts as taken, as does any lstat failure other than
  // ENOENT, so such a number is never written.
  return XpSysCalls::Current().Lstat(PathIn(folder, number).c_str(), &info) == 0 || errno != ENOENT;
}

uint32_t XdbLogFiles::FirstFreeAbove(const std::string& folder, uint32_t taken) const {
  uint32_t low = taken;
  uint32_t step = 1;
  uint32_t high = low + step;
  // Example with 00000 to 00005 present and taken 0: probes 1, 3 and 7 give low 3 and high 7;
  // halving probes 5 (taken) and 6 (free) and returns 6. The step stops doubling past half of
  // kLastNumber and high is clamped, so the sums never overflow. kLastNumber itself is never
  // probed, and Write treats it as no number left.
  while (high < kLastNumber && Taken(folder, high)) {
    low = high;
    step = step < kLastNumber / 2 ? step * 2 : step;
    high = low + step > kLastNumber ? kLastNumber : low + step;
  }
  // low is taken, high is free: halve the gap.
  while (high - low > 1) {
    const uint32_t middle = low + (high - low) / 2;
    (Taken(folder, middle) ? low : high) = middle;
  }
  return high;
}

uint32_t XdbLogFiles::FirstFree(const std::string& folder) const {
  return Taken(folder, 0) ? FirstFreeAbove(folder, 0) : 0;
}

uint32_t XdbLogFiles::Start(const std::string& folder) const {
  // Go on after this process's last file while it stands; a folder emptied
  // or changed since is searched again.
  if (folder == folder_ && next_ > 0 && Taken(folder, next_ - 1)) {
    return next_;
  }
  return FirstFree(folder);
}

std::string XdbLogFiles::Write(const std::string& folder, const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  XpSysCalls& calls = XpSysCalls::Current();
  uint32_t number = Start(folder);
  for (int attempt = 0; attempt < kCreateTries && number < kLastNumber; ++attempt) {
    const std::string path = PathIn(folder, number);
    const int fd = calls.Open(path.c_str(), kCreateFlags, kLogMode);
    if (fd < 0 && errno == EEXIST) {
      number = FirstFreeAbove(folder, number);
      continue;
    }
    if (fd < 0) {
      return std::string();
    }
    folder_ = folder;
    // These are recorded as soon as the file exists, even if the write then fails, so the next
    // line starts after it.
    next_ = number + 1;
    const bool written = XpWriteAll(calls, fd, text.data(), text.size()) == kXpOk;
    const bool closed = calls.Close(fd) == 0;
    return written && closed ? path : std::string();
  }
  return std::string();
}

}  // namespace XdbAccessor
