#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs/XpSysCalls.h"

// While it lives, every write through the file layer that carries text
// comes out with the text's last byte raised by one, as a writer that
// mislaid a byte of a value would leave it.
class ChangedWrites : public XpSysCallsWrapper {
 public:
  explicit ChangedWrites(std::string text);
  ~ChangedWrites() override;
  ChangedWrites(const ChangedWrites&) = delete;
  ChangedWrites& operator=(const ChangedWrites&) = delete;

  ssize_t Write(int fd, const void* buffer, size_t count) override;
  ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) override;
  // How many writes were changed.
  int Changes() const { return changes_; }

 private:
  std::vector<uint8_t> Changed(const void* buffer, size_t count);

  std::string text_;
  XpSysCalls* previous_ = nullptr;
  int changes_ = 0;
};
