/*
 * Wraps the current system-call seam for one test, numbering each read-class call whose path lies
 * on the tree at root and failing the chosen one with error. Each override first turns its
 * descriptor or directory-relative name into a path (PathOfFd, Join), then asks Fails, which
 * counts and logs under lock_ and sets errno. On failure the call returns its error value without
 * reaching the wrapped seam; otherwise it passes through. The constructor installs the object and
 * the destructor reinstalls the previous seam, so nested instances must end in reverse order of
 * creation.
 */
#include "accessor/tests/task/ReadFaults.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace task_test {

namespace {

// Only opens that neither write, create nor truncate are numbered. O_RDONLY is zero, so
// O_RDONLY|O_DIRECTORY counts, while O_WRONLY|O_CREAT goes through uncounted.
bool OpensToRead(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) == 0; }

// An open's call as the log names it: a folder step, a folder opened to be
// listed or flushed, or a file.
const char* OpenCall(int flags) {
  // O_PATH is tested first so that an O_PATH|O_DIRECTORY step logs as "open-path", not
  // "open-folder".
  if ((flags & O_PATH) != 0) {
    return "open-path";
  }
  return (flags & O_DIRECTORY) != 0 ? "open-folder" : "open";
}

}  // namespace

// The base wraps whatever seam is current before Install replaces it, so calls that pass reach the
// previous layer.
ReadFaults::ReadFaults(std::string root, int position, Failing failing, int error)
    : XpSysCallsWrapper(XpSysCalls::Current()),
      root_(std::move(root)),
      position_(position),
      failing_(failing),
      error_(error) {
  previous_ = XpSysCalls::Install(this);
}

ReadFaults::~ReadFaults() { XpSysCalls::Install(previous_); }

// readlink ends the text without a NUL, hence the explicit length. A failed or empty read gives
// "?", which lies under no absolute root, so such calls go uncounted.
std::string ReadFaults::PathOfFd(int fd) {
  char link[64];
  std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t length = ::readlink(link, target, sizeof(target) - 1);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string("?");
}

// An absolute name ignores dirFd, as openat does, and AT_FDCWD yields "?", which falls off the
// tree. For example, dirFd on /r/cam/DCIM with "a.JPG" gives "/r/cam/DCIM/a.JPG", and "." gives
// the folder itself.
std::string ReadFaults::Join(int dirFd, const char* name) const {
  if (name[0] == '/') {
    return name;
  }
  const std::string folder = dirFd == AT_FDCWD ? std::string("?") : PathOfFd(dirFd);
  return std::string(name) == "." ? folder : folder + "/" + name;
}

// The boundary check keeps siblings out: with root "/r/cam", "/r/cam" and "/r/cam/x" match, but
// "/r/camera" does not.
bool ReadFaults::OnTree(const std::string& path) const {
  return path.compare(0, root_.size(), root_) == 0 &&
         (path.size() == root_.size() || path[root_.size()] == '/');
}

bool ReadFaults::Fails(const char* call, const std::string& path) {
  if (!OnTree(path)) {
    return false;
  }
  const std::string line = std::string(call) + " " + path;
  bool fails = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Counting inside the lock keeps each number in step with its place in log_.
    const int position = ++count_;
    log_.push_back(line);
    if (position == position_) {
      acted_ = line;
      fails = true;
    } else {
      // kOnce fails nothing after the chosen call, and position 0 never matches because numbering
      // starts at 1. With position 3 and kForGood, call 3 "read /r/a" fails, a later "read /r/a"
      // fails too, and a later "stat /r/a" passes.
      const bool after = position_ != 0 && position > position_;
      fails = after && (failing_ == Failing::kFromThenOn || (failing_ == Failing::kForGood && line == acted_));
    }
  }
  // errno is set last, and callers return at once, so the caller of the seam sees error.
  if (fails) {
    errno = error_;
  }
  return fails;
}

int ReadFaults::Open(const char* path, int flags, mode_t mode) {
  if (OpensToRead(flags) && Fails(OpenCall(flags), path)) {
    return -1;
  }
  return XpSysCallsWrapper::Open(path, flags, mode);
}

int ReadFaults::Openat(int dirFd, const char* name, int flags, mode_t mode) {
  if (OpensToRead(flags) && Fails(OpenCall(flags), Join(dirFd, name))) {
    return -1;
  }
  return XpSysCallsWrapper::Openat(dirFd, name, flags, mode);
}

// Read, Pread and CopyFileRange all log as "read", so kForGood treats them as one call on the same
// file.
ssize_t ReadFaults::Read(int fd, void* buffer, size_t count) {
  if (Fails("read", PathOfFd(fd))) {
    return -1;
  }
  return XpSysCallsWrapper::Read(fd, buffer, count);
}

ssize_t ReadFaults::Pread(int fd, void* buffer, size_t count, off_t offset) {
  if (Fails("read", PathOfFd(fd))) {
    return -1;
  }
  return XpSysCallsWrapper::Pread(fd, buffer, count, offset);
}

ssize_t ReadFaults::CopyFileRange(int inFd, off_t* inOffset, int outFd, off_t* outOffset,
                                  size_t count) {
  if (Fails("read", PathOfFd(inFd))) {
    return -1;
  }
  return XpSysCallsWrapper::CopyFileRange(inFd, inOffset, outFd, outOffset, count);
}

int ReadFaults::Fstat(int fd, struct stat* out) {
  if (Fails("fstat", PathOfFd(fd))) {
    return -1;
  }
  return XpSysCallsWrapper::Fstat(fd, out);
}

int ReadFaults::Fstatx(int fd, unsigned int mask, struct statx* out) {
  if (Fails("fstat", PathOfFd(fd))) {
    return -1;
  }
  return XpSysCallsWrapper::Fstatx(fd, mask, out);
}

int ReadFaults::Fstatfs(int fd, struct statfs* out) {
  if (Fails("fstatfs", PathOfFd(fd))) {
    return -1;
  }
  return XpSysCallsWrapper::Fstatfs(fd, out);
}

// Fstatat, Stat, Lstat and Statx share the name "stat" for the same reason.
int ReadFaults::Fstatat(int dirFd, const char* name, struct stat* out, int flags) {
  if (Fails("stat", Join(dirFd, name))) {
    return -1;
  }
  return XpSysCallsWrapper::Fstatat(dirFd, name, out, flags);
}

int ReadFaults::Stat(const char* path, struct stat* out) {
  if (Fails("stat", path)) {
    return -1;
  }
  return XpSysCallsWrapper::Stat(path, out);
}

int ReadFaults::Lstat(const char* path, struct stat* out) {
  if (Fails("stat", path)) {
    return -1;
  }
  return XpSysCallsWrapper::Lstat(path, out);
}

int ReadFaults::Statx(const char* path, int flags, unsigned int mask, struct statx* out) {
  if (Fails("stat", path)) {
    return -1;
  }
  return XpSysCallsWrapper::Statx(path, flags, mask, out);
}

int ReadFaults::Access(const char* path, int mode) {
  if (Fails("access", path)) {
    return -1;
  }
  return XpSysCallsWrapper::Access(path, mode);
}

int ReadFaults::Statvfs(const char* path, struct statvfs* out) {
  if (Fails("statvfs", path)) {
    return -1;
  }
  return XpSysCallsWrapper::Statvfs(path, out);
}

ssize_t ReadFaults::Readlink(const char* path, char* buffer, size_t size) {
  if (Fails("readlink", path)) {
    return -1;
  }
  return XpSysCallsWrapper::Readlink(path, buffer, size);
}

char* ReadFaults::Realpath(const char* path, char* resolved) {
  if (Fails("realpath", path)) {
    return nullptr;
  }
  return XpSysCallsWrapper::Realpath(path, resolved);
}

DIR* ReadFaults::Opendir(const char* path) {
  if (Fails("opendir", path)) {
    return nullptr;
  }
  return XpSysCallsWrapper::Opendir(path);
}

DIR* ReadFaults::Fdopendir(int fd) {
  if (Fails("opendir", PathOfFd(fd))) {
    return nullptr;
  }
  return XpSysCallsWrapper::Fdopendir(fd);
}

// A failed readdir returns nullptr just like the end of a listing; only the errno set by Fails
// tells them apart.
struct dirent* ReadFaults::Readdir(DIR* dir) {
  if (Fails("readdir", PathOfFd(::dirfd(dir)))) {
    return nullptr;
  }
  return XpSysCallsWrapper::Readdir(dir);
}

// This reads without the lock because count_ only grows; once it reaches position_, the chosen
// call has been numbered.
bool ReadFaults::Reached() const { return position_ != 0 && count_.load() >= position_; }

std::string ReadFaults::Acted() const {
  std::lock_guard<std::mutex> guard(lock_);
  return acted_;
}

std::vector<std::string> ReadFaults::Log() const {
  std::lock_guard<std::mutex> guard(lock_);
  return log_;
}

}  // namespace task_test
