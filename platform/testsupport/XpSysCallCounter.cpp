/*
 * Counts each system call that passes through the seam, then forwards it to the calls that were
 * current when the counter was built. Open, Openat and Opendir also add to the open tally, and
 * Fsync and Syncfs add to the flush tally. Descriptors returned by Open, Openat, Opendir and Pipe2
 * raise a live count whose highest value is kept as the peak; Close and Closedir lower it. Every
 * tally is an atomic, so calls made on several threads are counted without a lock.
 */
#include "platform/testsupport/XpSysCallCounter.h"

// The base is built from the calls current before Install runs, so each override forwards to what
// the counter replaced and never to itself. Install's return is kept for the destructor.
XpSysCallCounter::XpSysCallCounter() : XpSysCallsWrapper(XpSysCalls::Current()) {
  previous_ = XpSysCalls::Install(this);
}

// Puts back whatever was current when this counter was built.
XpSysCallCounter::~XpSysCallCounter() { XpSysCalls::Install(previous_); }

// Each tally is cleared by its own atomic store, and open_ is cleared too, so the peak is counted
// from zero again after a reset.
void XpSysCallCounter::Reset() {
  calls_ = 0;
  opens_ = 0;
  flushes_ = 0;
  open_ = 0;
  peakOpen_ = 0;
}

// A negative result changes nothing here, although the caller has already counted the attempt in
// opens_.
void XpSysCallCounter::Opened(int result) {
  if (result < 0) {
    return;
  }
  // fetch_add returns the old value, so now includes this descriptor: with two already open, now
  // is 3.
  const int64_t now = open_.fetch_add(1) + 1;
  int64_t peak = peakOpen_.load();
  // Raises peakOpen_ to now unless another thread has already raised it higher. A failed exchange
  // reloads peak, so with peak 4 and now 3 the loop ends; a spurious failure of the weak exchange
  // simply retries.
  while (now > peak && !peakOpen_.compare_exchange_weak(peak, now)) {
  }
}

void XpSysCallCounter::Closed() { open_.fetch_sub(1); }

int XpSysCallCounter::Open(const char* path, int flags, mode_t mode) {
  Count();
  // The attempt is counted before its result is known, so a failed open still adds to Opens.
  opens_.fetch_add(1);
  const int fd = XpSysCallsWrapper::Open(path, flags, mode);
  Opened(fd);
  return fd;
}

int XpSysCallCounter::Openat(int dirFd, const char* name, int flags, mode_t mode) {
  Count();
  opens_.fetch_add(1);
  const int fd = XpSysCallsWrapper::Openat(dirFd, name, flags, mode);
  Opened(fd);
  return fd;
}

int XpSysCallCounter::Close(int fd) {
  Count();
  Closed();
  return XpSysCallsWrapper::Close(fd);
}

ssize_t XpSysCallCounter::Read(int fd, void* buffer, size_t count) {
  Count();
  return XpSysCallsWrapper::Read(fd, buffer, count);
}

ssize_t XpSysCallCounter::Write(int fd, const void* buffer, size_t count) {
  Count();
  return XpSysCallsWrapper::Write(fd, buffer, count);
}

ssize_t XpSysCallCounter::Pread(int fd, void* buffer, size_t count, off_t offset) {
  Count();
  return XpSysCallsWrapper::Pread(fd, buffer, count, offset);
}

ssize_t XpSysCallCounter::Pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  Count();
  return XpSysCallsWrapper::Pwrite(fd, buffer, count, offset);
}

ssize_t XpSysCallCounter::CopyFileRange(int inFd, off_t* inOffset, int outFd, off_t* outOffset, size_t count) {
  Count();
  return XpSysCallsWrapper::CopyFileRange(inFd, inOffset, outFd, outOffset, count);
}

off_t XpSysCallCounter::Lseek(int fd, off_t offset, int whence) {
  Count();
  return XpSysCallsWrapper::Lseek(fd, offset, whence);
}

int XpSysCallCounter::Ftruncate(int fd, off_t length) {
  Count();
  return XpSysCallsWrapper::Ftruncate(fd, length);
}

int XpSysCallCounter::Fsync(int fd) {
  Count();
  flushes_.fetch_add(1);
  return XpSysCallsWrapper::Fsync(fd);
}

// Counted only as a call, not as a flush, unlike Fsync and Syncfs.
int XpSysCallCounter::SyncFileRange(int fd, off_t offset, off_t count, unsigned int flags) {
  Count();
  return XpSysCallsWrapper::SyncFileRange(fd, offset, count, flags);
}

int XpSysCallCounter::Syncfs(int fd) {
  Count();
  flushes_.fetch_add(1);
  return XpSysCallsWrapper::Syncfs(fd);
}

int XpSysCallCounter::Fstat(int fd, struct stat* out) {
  Count();
  return XpSysCallsWrapper::Fstat(fd, out);
}

int XpSysCallCounter::Fstatfs(int fd, struct statfs* out) {
  Count();
  return XpSysCallsWrapper::Fstatfs(fd, out);
}

int XpSysCallCounter::Fadvise(int fd, off_t offset, off_t length, int advice) {
  Count();
  return XpSysCallsWrapper::Fadvise(fd, offset, length, advice);
}

int XpSysCallCounter::Fchmod(int fd, mode_t mode) {
  Count();
  return XpSysCallsWrapper::Fchmod(fd, mode);
}

int XpSysCallCounter::Ioctl(int fd, unsigned long request, void* argument) {
  Count();
  return XpSysCallsWrapper::Ioctl(fd, request, argument);
}

int XpSysCallCounter::FcntlLock(int fd, int command, struct flock* lock) {
  Count();
  return XpSysCallsWrapper::FcntlLock(fd, command, lock);
}

int XpSysCallCounter::Flock(int fd, int operation) {
  Count();
  return XpSysCallsWrapper::Flock(fd, operation);
}

int XpSysCallCounter::Mkdir(const char* path, mode_t mode) {
  Count();
  return XpSysCallsWrapper::Mkdir(path, mode);
}

int XpSysCallCounter::Rmdir(const char* path) {
  Count();
  return XpSysCallsWrapper::Rmdir(path);
}

int XpSysCallCounter::Unlink(const char* path) {
  Count();
  return XpSysCallsWrapper::Unlink(path);
}

int XpSysCallCounter::Rename(const char* from, const char* to, unsigned int flags) {
  Count();
  return XpSysCallsWrapper::Rename(from, to, flags);
}

int XpSysCallCounter::Unlinkat(int dirFd, const char* name, int flags) {
  Count();
  return XpSysCallsWrapper::Unlinkat(dirFd, name, flags);
}

int XpSysCallCounter::Renameat(int fromDirFd, const char* from, int toDirFd, const char* to, unsigned int flags) {
  Count();
  return XpSysCallsWrapper::Renameat(fromDirFd, from, toDirFd, to, flags);
}

int XpSysCallCounter::Fstatat(int dirFd, const char* name, struct stat* out, int flags) {
  Count();
  return XpSysCallsWrapper::Fstatat(dirFd, name, out, flags);
}

int XpSysCallCounter::Mkdirat(int dirFd, const char* name, mode_t mode) {
  Count();
  return XpSysCallsWrapper::Mkdirat(dirFd, name, mode);
}

int XpSysCallCounter::Stat(const char* path, struct stat* out) {
  Count();
  return XpSysCallsWrapper::Stat(path, out);
}

int XpSysCallCounter::Lstat(const char* path, struct stat* out) {
  Count();
  return XpSysCallsWrapper::Lstat(path, out);
}

int XpSysCallCounter::Fstatx(int fd, unsigned int mask, struct statx* out) {
  Count();
  return XpSysCallsWrapper::Fstatx(fd, mask, out);
}

int XpSysCallCounter::Statx(const char* path, int flags, unsigned int mask, struct statx* out) {
  Count();
  return XpSysCallsWrapper::Statx(path, flags, mask, out);
}

int XpSysCallCounter::Chmod(const char* path, mode_t mode) {
  Count();
  return XpSysCallsWrapper::Chmod(path, mode);
}

int XpSysCallCounter::Access(const char* path, int mode) {
  Count();
  return XpSysCallsWrapper::Access(path, mode);
}

int XpSysCallCounter::Utimensat(const char* path, const struct timespec times[2], int flags) {
  Count();
  return XpSysCallsWrapper::Utimensat(path, times, flags);
}

int XpSysCallCounter::Statvfs(const char* path, struct statvfs* out) {
  Count();
  return XpSysCallsWrapper::Statvfs(path, out);
}

int XpSysCallCounter::Symlink(const char* target, const char* linkPath) {
  Count();
  return XpSysCallsWrapper::Symlink(target, linkPath);
}

ssize_t XpSysCallCounter::Readlink(const char* path, char* buffer, size_t size) {
  Count();
  return XpSysCallsWrapper::Readlink(path, buffer, size);
}

char* XpSysCallCounter::Realpath(const char* path, char* resolved) {
  Count();
  return XpSysCallsWrapper::Realpath(path, resolved);
}

DIR* XpSysCallCounter::Opendir(const char* path) {
  Count();
  opens_.fetch_add(1);
  DIR* dir = XpSysCallsWrapper::Opendir(path);
  // A directory stream gives no descriptor number here, so success is passed to Opened as 0, which
  // counts like any open descriptor.
  Opened(dir != nullptr ? 0 : -1);
  return dir;
}

// No open is counted here: fd was counted when it was opened, and the Closedir that ends the
// stream lowers the live count once for it.
DIR* XpSysCallCounter::Fdopendir(int fd) {
  Count();
  return XpSysCallsWrapper::Fdopendir(fd);
}

struct dirent* XpSysCallCounter::Readdir(DIR* dir) {
  Count();
  return XpSysCallsWrapper::Readdir(dir);
}

int XpSysCallCounter::Closedir(DIR* dir) {
  Count();
  // Lowers the live count once per stream. That matches the rise made either in Opendir or in the
  // open of the descriptor given to Fdopendir.
  Closed();
  return XpSysCallsWrapper::Closedir(dir);
}

int XpSysCallCounter::Pipe2(int fds[2], int flags) {
  Count();
  const int result = XpSysCallsWrapper::Pipe2(fds, flags);
  // fds is read only on success. Each end is a descriptor of its own, so the live count rises by
  // two, while Opens is left unchanged.
  if (result == 0) {
    Opened(fds[0]);
    Opened(fds[1]);
  }
  return result;
}

// Counted as a single call; no descriptor the child gets is tracked.
int XpSysCallCounter::Spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  Count();
  return XpSysCallsWrapper::Spawn(pid, path, actions, attributes, argv, envp);
}
