#pragma once

#include <dirent.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fs/XpSysCalls.h"

namespace testsupport {

// Tells which paths the file layer names through the seam (XpSysCalls), for
// as long as it lives: the path of every call that takes one, and for a
// call relative to a folder descriptor the folder's path (as it was
// opened) joined with the name. Each call is passed on first; then the
// listener hears each path the call named, absolute and without a trailing
// '/'. Calls on descriptors alone (read, fstat, fsync, readdir) name none.
// An open that gave a descriptor is told to the open listener too, with
// the descriptor, before the caller sees it. Listeners run on the caller's
// thread, outside any lock of the watch.
class PathWatch final : public XpSysCallsWrapper {
 public:
  using Listener = std::function<void(const std::string& path)>;
  using OpenListener = std::function<void(const std::string& path, int fd)>;

  explicit PathWatch(Listener listener, OpenListener opened = nullptr);
  ~PathWatch() override;
  PathWatch(const PathWatch&) = delete;
  PathWatch& operator=(const PathWatch&) = delete;

  int Open(const char* path, int flags, mode_t mode) override;
  int Openat(int dirFd, const char* name, int flags, mode_t mode) override;
  int Close(int fd) override;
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
  int Closedir(DIR* dir) override;

 private:
  // path made absolute against the working folder.
  static std::string Absolute(const char* path);
  // The folder open on dirFd joined with name.
  std::string EntryPath(int dirFd, const char* name);
  void Remember(int fd, const std::string& path);
  void Forget(int fd);
  void Tell(const std::string& path) {
    if (listener_) listener_(path);
  }
  void TellOpened(const std::string& path, int fd) {
    if (opened_ && fd >= 0) opened_(path, fd);
  }

  Listener listener_;
  OpenListener opened_;
  XpSysCalls* previous_ = nullptr;
  std::mutex lock_;
  std::map<int, std::string> fdPaths_;
};

// What an entry was when a watch saw it (links not followed).
enum class SeenKind { kMissing, kFolder, kFile, kOther };

// Records every path the file layer names, in the order first named, each
// with what lstat found right after the first call that left it existing
// (kMissing when none did).
class PathRecording {
 public:
  struct Entry {
    std::string path;
    SeenKind kind = SeenKind::kMissing;
  };

  PathRecording();
  std::vector<Entry> Entries() const;

 private:
  void Note(const std::string& path);

  mutable std::mutex lock_;
  std::vector<Entry> entries_;
  std::map<std::string, size_t> index_;
  PathWatch watch_;
};

// Swaps a folder for a link as a race against the run would: right after
// the first call that names folder and leaves it a real folder, the folder
// is renamed to aside and a link to linkTarget is put in its place. The
// swap itself bypasses the seam.
class FolderSwap {
 public:
  FolderSwap(std::string folder, std::string aside, std::string linkTarget);
  // Whether the swap was made, and the errno of a step that failed.
  bool Swapped() const;
  int Error() const;

 private:
  void Note(const std::string& path);

  const std::string folder_;
  const std::string aside_;
  const std::string linkTarget_;
  mutable std::mutex lock_;
  bool swapped_ = false;
  int error_ = 0;
  PathWatch watch_;
};

}  // namespace testsupport
