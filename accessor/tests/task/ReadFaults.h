#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fs/XpSysCalls.h"

namespace task_test {

// How the chosen call fails: once; from then on each time the same call
// names the same path (a worn spot of the card); or with every numbered call
// from then on (a card that dies).
enum class Failing { kOnce, kForGood, kFromThenOn };

// Numbers the read-class calls of the seam on the tree at root (the root
// itself and every path below it): each listing, open for reading or for
// a folder step, inspection (by path or by descriptor) and read. Fails the
// one numbered position (from 1; 0 fails none) with error, as failing
// says. Every numbered call is kept as "call path", the log a sweep walks.
// Installed for its life.
class ReadFaults : public XpSysCallsWrapper {
 public:
  ReadFaults(std::string root, int position, Failing failing, int error);
  ~ReadFaults() override;
  ReadFaults(const ReadFaults&) = delete;
  ReadFaults& operator=(const ReadFaults&) = delete;

  int Open(const char* path, int flags, mode_t mode) override;
  int Openat(int dirFd, const char* name, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buffer, size_t count) override;
  ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) override;
  ssize_t CopyFileRange(int inFd, off_t* inOffset, int outFd, off_t* outOffset,
                        size_t count) override;
  int Fstat(int fd, struct stat* out) override;
  int Fstatx(int fd, unsigned int mask, struct statx* out) override;
  int Fstatfs(int fd, struct statfs* out) override;
  int Fstatat(int dirFd, const char* name, struct stat* out, int flags) override;
  int Stat(const char* path, struct stat* out) override;
  int Lstat(const char* path, struct stat* out) override;
  int Statx(const char* path, int flags, unsigned int mask, struct statx* out) override;
  int Access(const char* path, int mode) override;
  int Statvfs(const char* path, struct statvfs* out) override;
  ssize_t Readlink(const char* path, char* buffer, size_t size) override;
  char* Realpath(const char* path, char* resolved) override;
  DIR* Opendir(const char* path) override;
  DIR* Fdopendir(int fd) override;
  struct dirent* Readdir(DIR* dir) override;

  // The chosen position was reached (and failed).
  bool Reached() const;
  // The call that failed, as "call path"; empty before.
  std::string Acted() const;
  // Every numbered call, in order.
  std::vector<std::string> Log() const;

  // The path a descriptor was opened with, as the system names it.
  static std::string PathOfFd(int fd);

 private:
  std::string Join(int dirFd, const char* name) const;
  // Numbers the call; true when it is to fail (errno is then set).
  bool Fails(const char* call, const std::string& path);
  bool OnTree(const std::string& path) const;

  const std::string root_;
  const int position_;
  const Failing failing_;
  const int error_;
  XpSysCalls* previous_ = nullptr;
  std::atomic<int> count_{0};
  mutable std::mutex lock_;
  std::string acted_;
  std::vector<std::string> log_;
};

}  // namespace task_test
