#pragma once

#include <unistd.h>

#include <string>

namespace xdbtest {

// The path of the folder open on fd, as the system names it, with a
// closing '/'; empty when it cannot be told. For seams that watch calls
// made relative to a folder's descriptor.
inline std::string FolderPathOf(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) + "/" : std::string();
}

}  // namespace xdbtest
