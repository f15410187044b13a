#pragma once

#include <atomic>
#include <cstdint>

#include "platform/fs/XpSysCalls.h"

// Counts the system calls that pass through the seam while installed, and
// the descriptors they hold open at once, for benchmarks and for tests
// that bound what a walk costs per entry. Every call is passed on.
//
//   XpSysCallCounter counter;        // installs itself over the current calls
//   RemoveEmptyFolders(card);
//   std::cout << counter.Calls() << " calls, " << counter.PeakOpen() << " descriptors\n";
//   // the counter's destructor puts the previous calls back
class XpSysCallCounter final : public XpSysCallsWrapper {
 public:
  XpSysCallCounter();
  ~XpSysCallCounter() override;
  XpSysCallCounter(const XpSysCallCounter&) = delete;
  XpSysCallCounter& operator=(const XpSysCallCounter&) = delete;

  // Every call so far.
  uint64_t Calls() const { return calls_.load(); }
  // open and openat calls so far.
  uint64_t Opens() const { return opens_.load(); }
  // fsync and syncfs calls so far: what reaches the medium.
  uint64_t Flushes() const { return flushes_.load(); }
  // The most descriptors opened through the seam and not yet closed at
  // once, counted from the counter's start.
  int64_t PeakOpen() const { return peakOpen_.load(); }
  void Reset();

  int Open(const char* path, int flags, mode_t mode) override;
  int Openat(int dirFd, const char* name, int flags, mode_t mode) override;
  int Close(int fd) override;
  ssize_t Read(int fd, void* buffer, size_t count) override;
  ssize_t Write(int fd, const void* buffer, size_t count) override;
  ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) override;
  ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) override;
  ssize_t CopyFileRange(int inFd, off_t* inOffset, int outFd, off_t* outOffset,
                        size_t count) override;
  off_t Lseek(int fd, off_t offset, int whence) override;
  int Ftruncate(int fd, off_t length) override;
  int Fsync(int fd) override;
  int SyncFileRange(int fd, off_t offset, off_t count, unsigned int flags) override;
  int Syncfs(int fd) override;
  int Fstat(int fd, struct stat* out) override;
  int Fstatx(int fd, unsigned int mask, struct statx* out) override;
  int Fstatfs(int fd, struct statfs* out) override;
  int Fadvise(int fd, off_t offset, off_t length, int advice) override;
  int Fchmod(int fd, mode_t mode) override;
  int Ioctl(int fd, unsigned long request, void* argument) override;
  int FcntlLock(int fd, int command, struct flock* lock) override;
  int Flock(int fd, int operation) override;
  int Mkdir(const char* path, mode_t mode) override;
  int Rmdir(const char* path) override;
  int Unlink(const char* path) override;
  int Rename(const char* from, const char* to, unsigned int flags) override;
  int Unlinkat(int dirFd, const char* name, int flags) override;
  int Renameat(int fromDirFd, const char* from, int toDirFd, const char* to,
               unsigned int flags) override;
  int Fstatat(int dirFd, const char* name, struct stat* out, int flags) override;
  int Mkdirat(int dirFd, const char* name, mode_t mode) override;
  int Stat(const char* path, struct stat* out) override;
  int Lstat(const char* path, struct stat* out) override;
  int Statx(const char* path, int flags, unsigned int mask, struct statx* out) override;
  int Chmod(const char* path, mode_t mode) override;
  int Access(const char* path, int mode) override;
  int Utimensat(const char* path, const struct timespec times[2], int flags) override;
  int Statvfs(const char* path, struct statvfs* out) override;
  int Symlink(const char* target, const char* linkPath) override;
  ssize_t Readlink(const char* path, char* buffer, size_t size) override;
  char* Realpath(const char* path, char* resolved) override;
  DIR* Opendir(const char* path) override;
  DIR* Fdopendir(int fd) override;
  struct dirent* Readdir(DIR* dir) override;
  int Closedir(DIR* dir) override;
  int Pipe2(int fds[2], int flags) override;
  int Spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
            const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) override;

 private:
  void Count() { calls_.fetch_add(1); }
  // A descriptor opened (result >= 0) or one closed.
  void Opened(int result);
  void Closed();

  XpSysCalls* previous_ = nullptr;
  std::atomic<uint64_t> calls_{0};
  std::atomic<uint64_t> opens_{0};
  std::atomic<uint64_t> flushes_{0};
  std::atomic<int64_t> open_{0};
  std::atomic<int64_t> peakOpen_{0};
};
