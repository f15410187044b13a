/*
 * Wraps the file layer's current system calls for the life of the object: the constructor installs
 * this wrapper and keeps the one it replaced, and the destructor reinstalls that one. Each Write
 * and Pwrite buffer is copied, altered by Changed, then passed on with the caller's count.
 */
#include "imaging/tests/tags/ChangedWrites.h"

#include <algorithm>
#include <utility>

ChangedWrites::ChangedWrites(std::string text)
    : XpSysCallsWrapper(XpSysCalls::Current()), text_(std::move(text)) {
  previous_ = XpSysCalls::Install(this);
}

ChangedWrites::~ChangedWrites() { XpSysCalls::Install(previous_); }

ssize_t ChangedWrites::Write(int fd, const void* buffer, size_t count) {
  const std::vector<uint8_t> bytes = Changed(buffer, count);
  return XpSysCallsWrapper::Write(fd, bytes.data(), count);
}

ssize_t ChangedWrites::Pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  const std::vector<uint8_t> bytes = Changed(buffer, count);
  return XpSysCallsWrapper::Pwrite(fd, bytes.data(), count, offset);
}

std::vector<uint8_t> ChangedWrites::Changed(const void* buffer, size_t count) {
  const auto* begin = static_cast<const uint8_t*>(buffer);
  std::vector<uint8_t> bytes(begin, begin + count);
  if (text_.empty()) {
    return bytes;
  }
  // Only the first match in a write is changed, and changes_ grows by one per changed write. With
  // text "abc", "xabcabc" goes out as "xabdabc".
  const auto found = std::search(bytes.begin(), bytes.end(), text_.begin(), text_.end());
  if (found != bytes.end()) {
    ++found[static_cast<std::ptrdiff_t>(text_.size() - 1)];
    ++changes_;
  }
  return bytes;
}
