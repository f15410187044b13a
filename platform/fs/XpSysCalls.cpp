/*
 * Provides the system-call seam in two layers. XpPosixSysCalls calls the operating system
 * directly, adds O_CLOEXEC to every open and pipe, and turns calls that return an error number
 * into the -1 and errno form; it is the installed implementation until Install swaps another in.
 * XpRecordingSysCalls, which Current always returns, forwards each call to whatever is installed
 * at that moment. On failure it records the call, a path and the error unless the error is one
 * callers expect, then restores errno. It also keeps, per descriptor, the path it was opened on,
 * so later failures and relative opens can be named.
 */
#include "platform/fs/XpSysCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs/XpRestarted.h"
#include "platform/fs/XpSysFailure.h"

namespace {

class XpPosixSysCalls final : public XpSysCalls {
 public:
  // O_CLOEXEC is added to every open, so no descriptor opened here survives into a spawned
  // program.
  int Open(const char* path, int flags, mode_t mode) override {
    return XpRestarted([&] { return ::open(path, flags | O_CLOEXEC, mode); });
  }
  int Openat(int dirFd, const char* name, int flags, mode_t mode) override {
    return XpRestarted([&] { return ::openat(dirFd, name, flags | O_CLOEXEC, mode); });
  }
  int Close(int fd) override { return ::close(fd); }
  ssize_t Read(int fd, void* buffer, size_t count) override {
    return XpRestarted([&] { return ::read(fd, buffer, count); });
  }
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    return XpRestarted([&] { return ::write(fd, buffer, count); });
  }
  ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) override {
    return XpRestarted([&] { return ::pread(fd, buffer, count, offset); });
  }
  ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
    return XpRestarted([&] { return ::pwrite(fd, buffer, count, offset); });
  }
  ssize_t CopyFileRange(int inFd, off_t* inOffset, int outFd, off_t* outOffset,
                        size_t count) override {
    return XpRestarted(
        [&] { return ::copy_file_range(inFd, inOffset, outFd, outOffset, count, 0); });
  }
  off_t Lseek(int fd, off_t offset, int whence) override { return ::lseek(fd, offset, whence); }
  int Ftruncate(int fd, off_t length) override {
    return XpRestarted([&] { return ::ftruncate(fd, length); });
  }
  int Fsync(int fd) override {
    return XpRestarted([&] { return ::fsync(fd); });
  }
  int SyncFileRange(int fd, off_t offset, off_t count, unsigned int flags) override {
    return XpRestarted([&] { return ::sync_file_range(fd, offset, count, flags); });
  }
  int Syncfs(int fd) override {
    return XpRestarted([&] { return ::syncfs(fd); });
  }
  int Fstat(int fd, struct stat* out) override { return ::fstat(fd, out); }
  int Fstatx(int fd, unsigned int mask, struct statx* out) override {
    // An empty name with AT_EMPTY_PATH makes statx describe the descriptor itself.
    return ::statx(fd, "", AT_EMPTY_PATH, mask, out);
  }
  int Fstatfs(int fd, struct statfs* out) override {
    return XpRestarted([&] { return ::fstatfs(fd, out); });
  }
  int Fadvise(int fd, off_t offset, off_t length, int advice) override {
    // posix_fadvise returns its error number instead of setting errno; it is turned into -1 and
    // errno like the other calls.
    int error = ::posix_fadvise(fd, offset, length, advice);
    if (error == 0) {
      return 0;
    }
    errno = error;
    return -1;
  }
  int Fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int Futimens(int fd, const struct timespec times[2]) override { return ::futimens(fd, times); }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    return XpRestarted([&] { return ::ioctl(fd, request, argument); });
  }
  int FcntlLock(int fd, int command, struct flock* lock) override {
    return XpRestarted([&] { return ::fcntl(fd, command, lock); });
  }
  int Flock(int fd, int operation) override {
    return XpRestarted([&] { return ::flock(fd, operation); });
  }
  int Mkdir(const char* path, mode_t mode) override { return ::mkdir(path, mode); }
  int Rmdir(const char* path) override { return ::rmdir(path); }
  int Unlink(const char* path) override { return ::unlink(path); }
  int Rename(const char* from, const char* to, unsigned int flags) override {
    // AT_FDCWD on both ends resolves relative paths against the working directory; flags pass to
    // renameat2 unchanged.
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
  }
  int Unlinkat(int dirFd, const char* name, int flags) override {
    return ::unlinkat(dirFd, name, flags);
  }
  int Renameat(int fromDirFd, const char* from, int toDirFd, const char* to,
               unsigned int flags) override {
    return ::renameat2(fromDirFd, from, toDirFd, to, flags);
  }
  int Fstatat(int dirFd, const char* name, struct stat* out, int flags) override {
    return ::fstatat(dirFd, name, out, flags);
  }
  int Mkdirat(int dirFd, const char* name, mode_t mode) override {
    return ::mkdirat(dirFd, name, mode);
  }
  int Stat(const char* path, struct stat* out) override { return ::stat(path, out); }
  int Lstat(const char* path, struct stat* out) override { return ::lstat(path, out); }
  int Statx(const char* path, int flags, unsigned int mask, struct statx* out) override {
    return ::statx(AT_FDCWD, path, flags, mask, out);
  }
  int Chmod(const char* path, mode_t mode) override { return ::chmod(path, mode); }
  int Access(const char* path, int mode) override {
    // AT_EACCESS checks with the effective rather than the real ids.
    return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS);
  }
  int Utimensat(const char* path, const struct timespec times[2], int flags) override {
    return ::utimensat(AT_FDCWD, path, times, flags);
  }
  int Statvfs(const char* path, struct statvfs* out) override {
    return XpRestarted([&] { return ::statvfs(path, out); });
  }
  int Symlink(const char* target, const char* linkPath) override {
    return ::symlink(target, linkPath);
  }
  ssize_t Readlink(const char* path, char* buffer, size_t size) override {
    return ::readlink(path, buffer, size);
  }
  char* Realpath(const char* path, char* resolved) override { return ::realpath(path, resolved); }
  DIR* Fdopendir(int fd) override { return ::fdopendir(fd); }
  DIR* Opendir(const char* path) override {
    // The descriptor is opened with O_CLOEXEC first and then wrapped by fdopendir.
    int fd = XpRestarted([&] { return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
      return nullptr;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      // close may overwrite errno, so the error from fdopendir is kept and put back.
      int error = errno;
      ::close(fd);
      errno = error;
    }
    return dir;
  }
  struct dirent* Readdir(DIR* dir) override { return ::readdir(dir); }
  int Closedir(DIR* dir) override { return ::closedir(dir); }
  int Pipe2(int fds[2], int flags) override { return ::pipe2(fds, flags | O_CLOEXEC); }
  int Spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
            const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) override {
    // posix_spawn also returns its error number; it becomes -1 and errno.
    const int error = ::posix_spawn(pid, path, actions, attributes, argv, envp);
    if (error == 0) {
      return 0;
    }
    errno = error;
    return -1;
  }
};

XpPosixSysCalls gPosix;
// The implementation the recording front forwards to, held in an atomic pointer so Install can
// swap it while other threads call through the seam.
std::atomic<XpSysCalls*> gInstalled{&gPosix};

XpSysCalls& Installed() { return *gInstalled.load(std::memory_order_acquire); }

// The path a descriptor is open on, for the failure record.
std::string PathOfDescriptor(int fd) {
  // Reads the /proc/self/fd link for the descriptor; a negative descriptor or a failed or empty
  // read gives an empty path. The length that readlink returns bounds the string, because readlink
  // does not end it with a NUL.
  if (fd < 0) {
    return {};
  }
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  ssize_t length = ::readlink(link, target, sizeof target);
  if (length <= 0) {
    return {};
  }
  return std::string(target, static_cast<size_t>(length));
}

// name inside the folder at folder, for the failure record.
std::string PathIn(const std::string& folder, const char* name) {
  // Example: folder "/media/CAM" and name "DCIM" give "/media/CAM/DCIM", folder "/" gives "/DCIM",
  // and name "." gives the folder itself; a null name gives the folder with a trailing slash.
  if (name != nullptr && std::string_view(name) == ".") {
    return folder;
  }
  std::string path = folder;
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  return path + (name != nullptr ? name : "");
}

// The path each descriptor opened through the seam was opened on, kept
// until it is closed through the seam, so that a failed close names its
// file without asking /proc at every close (the descriptor is gone once
// close returns).
class DescriptorNames {
 public:
  // Slots are indexed by descriptor number and grow on demand: setting descriptor 7 in a table of
  // 3 grows it to 8. A new open on a reused number overwrites the old path.
  void Set(int fd, std::string path) {
    if (fd < 0) {
      return;
    }
    std::lock_guard<std::mutex> hold(lock_);
    const size_t slot = static_cast<size_t>(fd);
    if (slot >= names_.size()) {
      names_.resize(slot + 1);
    }
    names_[slot] = std::move(path);
  }
  // Returns a copy under the lock; an unknown or negative descriptor gives an empty path.
  std::string Get(int fd) const {
    std::lock_guard<std::mutex> hold(lock_);
    const size_t slot = static_cast<size_t>(fd);
    return fd >= 0 && slot < names_.size() ? names_[slot] : std::string();
  }
  // Empties the slot and returns what was there, so a reused number does not carry a stale path.
  std::string Take(int fd) {
    std::lock_guard<std::mutex> hold(lock_);
    const size_t slot = static_cast<size_t>(fd);
    if (fd < 0 || slot >= names_.size()) {
      return {};
    }
    return std::exchange(names_[slot], std::string());
  }

 private:
  // mutable so that Get, a const reader, can still take the lock.
  mutable std::mutex lock_;
  std::vector<std::string> names_;
};

DescriptorNames gNames;

// The path name has relative to dirFd, as far as the seam knows it.
std::string OpenedPath(int dirFd, const char* name) {
  // An absolute name, or one relative to the working directory, stands as given; otherwise it is
  // joined to the tracked path of dirFd, so each step of a walk from a tracked folder yields a
  // full path.
  if (dirFd == AT_FDCWD || (name != nullptr && name[0] == '/')) {
    return name != nullptr ? name : "";
  }
  return PathIn(gNames.Get(dirFd), name);
}

// Failures that callers ask for as answers rather than meet as trouble.
bool IsExpectedError(int error) { return error == EINTR || error == EAGAIN; }
// A probe that finds a name or its folder missing has its answer; that miss is not recorded.
bool IsProbeMiss(int error) { return error == ENOENT || error == ENOTDIR; }
// Errors meaning the call or flag is not available here, such as EXDEV for copy_file_range across
// file systems.
bool IsUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTTY ||
         error == EXDEV || error == ENOTSUP;
}

// EINTR and EAGAIN are never recorded, on any call; the writes flag passes to XpRecordSysFailure
// unchanged.
void Record(const char* call, const std::string& path, int error, bool writes = false) {
  if (IsExpectedError(error)) {
    return;
  }
  XpRecordSysFailure(call, path, error, writes);
}

// An open that would create, empty or write what it opens.
bool OpensToWrite(int flags) {
  // Example: O_RDONLY | O_NONBLOCK counts as a read; O_WRONLY, O_RDWR, O_CREAT or O_TRUNC counts
  // as a write.
  return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

template <typename Result>
Result OnPath(Result result, const char* call, const char* path) {
  // errno is saved before recording and put back after, so the caller still sees the call's own
  // error.
  if (result == -1) {
    int error = errno;
    Record(call, path != nullptr ? path : "", error);
    errno = error;
  }
  return result;
}

// A failure of a call on name inside the folder open on dirFd.
template <typename Result>
Result OnEntry(Result result, const char* call, int dirFd, const char* name) {
  if (result == -1) {
    int error = errno;
    // The folder's path comes from /proc, not from the tracked names.
    Record(call, PathIn(PathOfDescriptor(dirFd), name), error);
    errno = error;
  }
  return result;
}

template <typename Result>
Result OnDescriptor(Result result, const char* call, int fd) {
  if (result == -1) {
    int error = errno;
    Record(call, PathOfDescriptor(fd), error);
    errno = error;
  }
  return result;
}

template <typename Result>
Result OnProbe(Result result, const char* call, const char* path) {
  // Records only failures other than a probe miss.
  if (result == -1 && !IsProbeMiss(errno)) {
    return OnPath(result, call, path);
  }
  return result;
}

// The front of the seam: forwards to the installed implementation and keeps
// each thread's last failure.
class XpRecordingSysCalls final : public XpSysCalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override {
    // Forwards to the implementation installed now, so a swap through Install takes effect on the
    // next call.
    int fd = Installed().Open(path, flags, mode);
    if (fd >= 0) {
      // Tracks the path even for a read-only open, so a later openat from this descriptor or a
      // failed close can name it.
      gNames.Set(fd, path != nullptr ? path : "");
      return fd;
    }
    // An exclusive create that finds the name taken is a probe for a free name.
    if (errno == EEXIST && (flags & O_EXCL) != 0) {
      return fd;
    }
    int error = errno;
    // The record is told whether this open would write, by OpensToWrite.
    Record("open", path != nullptr ? path : "", error, OpensToWrite(flags));
    errno = error;
    return fd;
  }
  int Openat(int dirFd, const char* name, int flags, mode_t mode) override {
    int fd = Installed().Openat(dirFd, name, flags, mode);
    if (fd >= 0) {
      gNames.Set(fd, OpenedPath(dirFd, name));
      return fd;
    }
    if (errno == EEXIST && (flags & O_EXCL) != 0) {
      return fd;
    }
    int error = errno;
    // On failure the folder's path is read from /proc, while success stores the joined tracked
    // path.
    Record("open", PathIn(PathOfDescriptor(dirFd), name), error, OpensToWrite(flags));
    errno = error;
    return fd;
  }
  // The descriptor is gone once close returns, failed or not: its failure
  // names the path the descriptor was opened on.
  int Close(int fd) override {
    // Taken before the close, because the descriptor and its number are free once close returns,
    // failed or not; the slot is emptied either way.
    const std::string path = gNames.Take(fd);
    return OnPath(Installed().Close(fd), "close", path.c_str());
  }
  ssize_t Read(int fd, void* buffer, size_t count) override {
    return OnDescriptor(Installed().Read(fd, buffer, count), "read", fd);
  }
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    return OnDescriptor(Installed().Write(fd, buffer, count), "write", fd);
  }
  ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) override {
    return OnDescriptor(Installed().Pread(fd, buffer, count, offset), "read", fd);
  }
  ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
    return OnDescriptor(Installed().Pwrite(fd, buffer, count, offset), "write", fd);
  }
  ssize_t CopyFileRange(int inFd, off_t* inOffset, int outFd, off_t* outOffset,
                        size_t count) override {
    ssize_t result = Installed().CopyFileRange(inFd, inOffset, outFd, outOffset, count);
    // An unsupported copy is not recorded; any other failure is recorded as a write on the output
    // descriptor.
    if (result == -1 && !IsUnsupported(errno)) {
      return OnDescriptor(result, "write", outFd);
    }
    return result;
  }
  off_t Lseek(int fd, off_t offset, int whence) override {
    off_t result = Installed().Lseek(fd, offset, whence);
    // SEEK_DATA and SEEK_HOLE answer ENXIO past the last data.
    if (result == -1 && errno == ENXIO && (whence == SEEK_DATA || whence == SEEK_HOLE)) {
      return result;
    }
    return OnDescriptor(result, "lseek", fd);
  }
  int Ftruncate(int fd, off_t length) override {
    return OnDescriptor(Installed().Ftruncate(fd, length), "ftruncate", fd);
  }
  int Fsync(int fd) override { return OnDescriptor(Installed().Fsync(fd), "fsync", fd); }
  int SyncFileRange(int fd, off_t offset, off_t count, unsigned int flags) override {
    // A hint: the fsync that follows reports what matters.
    return Installed().SyncFileRange(fd, offset, count, flags);
  }
  int Syncfs(int fd) override { return OnDescriptor(Installed().Syncfs(fd), "syncfs", fd); }
  int Fstat(int fd, struct stat* out) override {
    return OnDescriptor(Installed().Fstat(fd, out), "fstat", fd);
  }
  int Fstatx(int fd, unsigned int mask, struct statx* out) override {
    return OnDescriptor(Installed().Fstatx(fd, mask, out), "statx", fd);
  }
  int Fstatfs(int fd, struct statfs* out) override {
    return OnDescriptor(Installed().Fstatfs(fd, out), "fstatfs", fd);
  }
  int Fadvise(int fd, off_t offset, off_t length, int advice) override {
    // Advice only, so its failure is never recorded.
    return Installed().Fadvise(fd, offset, length, advice);
  }
  int Fchmod(int fd, mode_t mode) override {
    return OnDescriptor(Installed().Fchmod(fd, mode), "fchmod", fd);
  }
  int Futimens(int fd, const struct timespec times[2]) override {
    return OnDescriptor(Installed().Futimens(fd, times), "futimens", fd);
  }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    int result = Installed().Ioctl(fd, request, argument);
    // ENOTTY or another unsupported error is not recorded.
    if (result == -1 && !IsUnsupported(errno)) {
      return OnDescriptor(result, "ioctl", fd);
    }
    return result;
  }
  int FcntlLock(int fd, int command, struct flock* lock) override {
    int result = Installed().FcntlLock(fd, command, lock);
    // EACCES, which a conflicting lock can give, is not recorded; EAGAIN is already skipped by
    // Record.
    if (result == -1 && errno != EACCES) {
      return OnDescriptor(result, "lock", fd);
    }
    return result;
  }
  int Flock(int fd, int operation) override {
    int result = Installed().Flock(fd, operation);
    // EWOULDBLOCK from a non-blocking flock on a held lock is not recorded.
    if (result == -1 && errno != EWOULDBLOCK) {
      return OnDescriptor(result, "lock", fd);
    }
    return result;
  }
  int Mkdir(const char* path, mode_t mode) override {
    int result = Installed().Mkdir(path, mode);
    // EEXIST is an answer for mkdir: the name is already taken.
    if (result == -1 && errno != EEXIST) {
      return OnPath(result, "mkdir", path);
    }
    return result;
  }
  int Rmdir(const char* path) override {
    int result = Installed().Rmdir(path);
    // A missing entry is not recorded, for rmdir as for unlink below.
    if (result == -1 && errno != ENOENT) {
      return OnPath(result, "rmdir", path);
    }
    return result;
  }
  int Unlink(const char* path) override {
    int result = Installed().Unlink(path);
    if (result == -1 && errno != ENOENT) {
      return OnPath(result, "unlink", path);
    }
    return result;
  }
  int Rename(const char* from, const char* to, unsigned int flags) override {
    int result = Installed().Rename(from, to, flags);
    // With flags such as RENAME_NOREPLACE, EEXIST and an unsupported error are answers and go
    // unrecorded; without flags every failure but EINTR and EAGAIN is recorded, under the source
    // path.
    if (result == -1 && !(errno == EEXIST && flags != 0) && !(IsUnsupported(errno) && flags != 0)) {
      return OnPath(result, "rename", from);
    }
    return result;
  }
  int Unlinkat(int dirFd, const char* name, int flags) override {
    int result = Installed().Unlinkat(dirFd, name, flags);
    if (result == -1 && errno != ENOENT) {
      // AT_REMOVEDIR picks which call the record names.
      return OnEntry(result, (flags & AT_REMOVEDIR) != 0 ? "rmdir" : "unlink", dirFd, name);
    }
    return result;
  }
  int Renameat(int fromDirFd, const char* from, int toDirFd, const char* to,
               unsigned int flags) override {
    int result = Installed().Renameat(fromDirFd, from, toDirFd, to, flags);
    if (result == -1 && !(errno == EEXIST && flags != 0) && !(IsUnsupported(errno) && flags != 0)) {
      return OnEntry(result, "rename", fromDirFd, from);
    }
    return result;
  }
  int Fstatat(int dirFd, const char* name, struct stat* out, int flags) override {
    int result = Installed().Fstatat(dirFd, name, out, flags);
    // A missing entry or folder is a probe miss; any other failure is named by the folder's /proc
    // path and the name.
    if (result == -1 && !IsProbeMiss(errno)) {
      return OnEntry(result, "stat", dirFd, name);
    }
    return result;
  }
  int Mkdirat(int dirFd, const char* name, mode_t mode) override {
    int result = Installed().Mkdirat(dirFd, name, mode);
    // As for Mkdir, EEXIST is not recorded.
    if (result == -1 && errno != EEXIST) {
      return OnEntry(result, "mkdir", dirFd, name);
    }
    return result;
  }
  int Stat(const char* path, struct stat* out) override {
    return OnProbe(Installed().Stat(path, out), "stat", path);
  }
  int Lstat(const char* path, struct stat* out) override {
    return OnProbe(Installed().Lstat(path, out), "stat", path);
  }
  int Statx(const char* path, int flags, unsigned int mask, struct statx* out) override {
    return OnProbe(Installed().Statx(path, flags, mask, out), "stat", path);
  }
  int Chmod(const char* path, mode_t mode) override {
    // A chmod failure is always recorded, apart from EINTR and EAGAIN.
    return OnPath(Installed().Chmod(path, mode), "chmod", path);
  }
  // An access check is a question; its "no" is the answer.
  int Access(const char* path, int mode) override { return Installed().Access(path, mode); }
  int Utimensat(const char* path, const struct timespec times[2], int flags) override {
    return OnPath(Installed().Utimensat(path, times, flags), "utimensat", path);
  }
  int Statvfs(const char* path, struct statvfs* out) override {
    return OnProbe(Installed().Statvfs(path, out), "statvfs", path);
  }
  int Symlink(const char* target, const char* linkPath) override {
    int result = Installed().Symlink(target, linkPath);
    if (result == -1 && errno != EEXIST) {
      return OnPath(result, "symlink", linkPath);
    }
    return result;
  }
  ssize_t Readlink(const char* path, char* buffer, size_t size) override {
    ssize_t result = Installed().Readlink(path, buffer, size);
    // EINVAL means the path is not a link, which is an answer; other errors go through the probe
    // filter.
    if (result == -1 && errno != EINVAL) {
      return OnProbe(result, "readlink", path);
    }
    return result;
  }
  char* Realpath(const char* path, char* resolved) override {
    char* result = Installed().Realpath(path, resolved);
    // realpath signals failure with a null result, so the check is on nullptr rather than -1.
    if (result == nullptr && !IsProbeMiss(errno)) {
      int error = errno;
      Record("realpath", path, error);
      errno = error;
    }
    return result;
  }
  DIR* Opendir(const char* path) override {
    DIR* dir = Installed().Opendir(path);
    // Unlike the stat probes, a failed opendir is recorded whatever the error, apart from EINTR
    // and EAGAIN.
    if (dir == nullptr) {
      int error = errno;
      Record("opendir", path, error);
      errno = error;
    }
    return dir;
  }
  DIR* Fdopendir(int fd) override {
    DIR* dir = Installed().Fdopendir(fd);
    if (dir == nullptr) {
      int error = errno;
      // On success fdopendir takes over the descriptor, whose tracked name stays until Closedir
      // takes it.
      Record("opendir", PathOfDescriptor(fd), error);
      errno = error;
    }
    return dir;
  }
  struct dirent* Readdir(DIR* dir) override {
    // readdir returns null both at the end and on error, and only an error sets errno. errno is
    // cleared first to tell the two apart, and it is restored when there was no error, so the
    // caller's own errno survives.
    int before = errno;
    errno = 0;
    struct dirent* entry = Installed().Readdir(dir);
    if (entry == nullptr && errno != 0) {
      int error = errno;
      Record("readdir", PathOfDescriptor(::dirfd(dir)), error);
      errno = error;
      return nullptr;
    }
    errno = before;
    return entry;
  }
  int Closedir(DIR* dir) override {
    if (dir != nullptr) {
      (void)gNames.Take(::dirfd(dir));
    }
    return Installed().Closedir(dir);
  }
  int Pipe2(int fds[2], int flags) override {
    const int result = Installed().Pipe2(fds, flags);
    if (result == 0) {
      // Pipe ends have no path; setting them empty clears any name left by an earlier descriptor
      // with the same number.
      gNames.Set(fds[0], std::string());
      gNames.Set(fds[1], std::string());
    }
    // A failure is recorded with an empty path.
    return OnPath(result, "pipe2", nullptr);
  }
  int Spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
            const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) override {
    // A spawn failure is recorded under the program path.
    return OnPath(Installed().Spawn(pid, path, actions, attributes, argv, envp), "spawn", path);
  }
};

XpRecordingSysCalls gRecording;

}  // namespace

// Every caller gets the recording front; what it forwards to is chosen by Install.
XpSysCalls& XpSysCalls::Current() { return gRecording; }

// The implementation installed now, without the recording.
XpSysCalls& XpSysCalls::Installed() { return ::Installed(); }

// The direct implementation, whatever is installed.
XpSysCalls& XpSysCalls::Posix() { return gPosix; }

XpSysCalls* XpSysCalls::Install(XpSysCalls* replacement) {
  // A null replacement restores the direct implementation; the previous one is returned so that a
  // caller can put it back.
  return gInstalled.exchange(replacement ? replacement : &gPosix, std::memory_order_acq_rel);
}

XpSysCallsWrapper::XpSysCallsWrapper(XpSysCalls& target)
    : target_(&target == &gRecording ? ::Installed() : target) {}

int XpSysCallsWrapper::Open(const char* path, int flags, mode_t mode) {
  // Every member forwards to the bound target unchanged.
  return target_.Open(path, flags, mode);
}
int XpSysCallsWrapper::Openat(int dirFd, const char* name, int flags, mode_t mode) {
  return target_.Openat(dirFd, name, flags, mode);
}
int XpSysCallsWrapper::Close(int fd) { return target_.Close(fd); }
ssize_t XpSysCallsWrapper::Read(int fd, void* buffer, size_t count) {
  return target_.Read(fd, buffer, count);
}
ssize_t XpSysCallsWrapper::Write(int fd, const void* buffer, size_t count) {
  return target_.Write(fd, buffer, count);
}
ssize_t XpSysCallsWrapper::Pread(int fd, void* buffer, size_t count, off_t offset) {
  return target_.Pread(fd, buffer, count, offset);
}
ssize_t XpSysCallsWrapper::Pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  return target_.Pwrite(fd, buffer, count, offset);
}
ssize_t XpSysCallsWrapper::CopyFileRange(int inFd, off_t* inOffset, int outFd, off_t* outOffset,
                                         size_t count) {
  return target_.CopyFileRange(inFd, inOffset, outFd, outOffset, count);
}
off_t XpSysCallsWrapper::Lseek(int fd, off_t offset, int whence) {
  return target_.Lseek(fd, offset, whence);
}
int XpSysCallsWrapper::Ftruncate(int fd, off_t length) { return target_.Ftruncate(fd, length); }
int XpSysCallsWrapper::Fsync(int fd) { return target_.Fsync(fd); }
int XpSysCallsWrapper::SyncFileRange(int fd, off_t offset, off_t count, unsigned int flags) {
  return target_.SyncFileRange(fd, offset, count, flags);
}
int XpSysCallsWrapper::Syncfs(int fd) { return target_.Syncfs(fd); }
int XpSysCallsWrapper::Fstat(int fd, struct stat* out) { return target_.Fstat(fd, out); }
int XpSysCallsWrapper::Fstatfs(int fd, struct statfs* out) { return target_.Fstatfs(fd, out); }
int XpSysCallsWrapper::Fadvise(int fd, off_t offset, off_t length, int advice) {
  return target_.Fadvise(fd, offset, length, advice);
}
int XpSysCallsWrapper::Fchmod(int fd, mode_t mode) { return target_.Fchmod(fd, mode); }
int XpSysCallsWrapper::Futimens(int fd, const struct timespec times[2]) {
  return target_.Futimens(fd, times);
}
int XpSysCallsWrapper::Ioctl(int fd, unsigned long request, void* argument) {
  return target_.Ioctl(fd, request, argument);
}
int XpSysCallsWrapper::FcntlLock(int fd, int command, struct flock* lock) {
  return target_.FcntlLock(fd, command, lock);
}
int XpSysCallsWrapper::Flock(int fd, int operation) { return target_.Flock(fd, operation); }
int XpSysCallsWrapper::Mkdir(const char* path, mode_t mode) { return target_.Mkdir(path, mode); }
int XpSysCallsWrapper::Rmdir(const char* path) { return target_.Rmdir(path); }
int XpSysCallsWrapper::Unlink(const char* path) { return target_.Unlink(path); }
int XpSysCallsWrapper::Rename(const char* from, const char* to, unsigned int flags) {
  return target_.Rename(from, to, flags);
}
int XpSysCallsWrapper::Unlinkat(int dirFd, const char* name, int flags) {
  return target_.Unlinkat(dirFd, name, flags);
}
int XpSysCallsWrapper::Renameat(int fromDirFd, const char* from, int toDirFd, const char* to,
                                unsigned int flags) {
  return target_.Renameat(fromDirFd, from, toDirFd, to, flags);
}
int XpSysCallsWrapper::Fstatat(int dirFd, const char* name, struct stat* out, int flags) {
  return target_.Fstatat(dirFd, name, out, flags);
}
int XpSysCallsWrapper::Mkdirat(int dirFd, const char* name, mode_t mode) {
  return target_.Mkdirat(dirFd, name, mode);
}
int XpSysCallsWrapper::Stat(const char* path, struct stat* out) { return target_.Stat(path, out); }
int XpSysCallsWrapper::Lstat(const char* path, struct stat* out) {
  return target_.Lstat(path, out);
}
int XpSysCallsWrapper::Fstatx(int fd, unsigned int mask, struct statx* out) {
  return target_.Fstatx(fd, mask, out);
}

int XpSysCallsWrapper::Statx(const char* path, int flags, unsigned int mask, struct statx* out) {
  return target_.Statx(path, flags, mask, out);
}
int XpSysCallsWrapper::Chmod(const char* path, mode_t mode) { return target_.Chmod(path, mode); }
int XpSysCallsWrapper::Access(const char* path, int mode) { return target_.Access(path, mode); }
int XpSysCallsWrapper::Utimensat(const char* path, const struct timespec times[2], int flags) {
  return target_.Utimensat(path, times, flags);
}
int XpSysCallsWrapper::Statvfs(const char* path, struct statvfs* out) {
  return target_.Statvfs(path, out);
}
int XpSysCallsWrapper::Symlink(const char* target, const char* linkPath) {
  return target_.Symlink(target, linkPath);
}
ssize_t XpSysCallsWrapper::Readlink(const char* path, char* buffer, size_t size) {
  return target_.Readlink(path, buffer, size);
}
char* XpSysCallsWrapper::Realpath(const char* path, char* resolved) {
  return target_.Realpath(path, resolved);
}
DIR* XpSysCallsWrapper::Opendir(const char* path) { return target_.Opendir(path); }
DIR* XpSysCallsWrapper::Fdopendir(int fd) { return target_.Fdopendir(fd); }
struct dirent* XpSysCallsWrapper::Readdir(DIR* dir) { return target_.Readdir(dir); }
int XpSysCallsWrapper::Closedir(DIR* dir) { return target_.Closedir(dir); }
int XpSysCallsWrapper::Pipe2(int fds[2], int flags) { return target_.Pipe2(fds, flags); }
int XpSysCallsWrapper::Spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                             const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  return target_.Spawn(pid, path, actions, attributes, argv, envp);
}
