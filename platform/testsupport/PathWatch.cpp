/*
 * Observes the file layer's path-based calls: PathWatch installs itself on the XpSysCalls seam,
 * passes each call on to the seam it replaced, and afterwards reports the absolute, normalized
 * path the call named through Tell, and new descriptors through TellOpened. It keeps the paths of
 * descriptors and folder streams it saw opened so descriptor-relative calls can be resolved.
 * PathRecording lists each reported path once, in first-seen order, with its kind; FolderSwap, the
 * first time its folder is reported while still a real folder, moves it aside and leaves a
 * symbolic link in its place.
 */
#include "platform/testsupport/PathWatch.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

namespace testsupport {
namespace {

// path without "." parts, doubled or trailing '/'.
std::string Normal(const std::string& path) {
  // Example: /a/./b//c/ becomes /a/b/c; the loop keeps a lone / intact.
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string WorkingFolder() {
  char folder[PATH_MAX];
  // Falls back to / when getcwd fails.
  return ::getcwd(folder, sizeof folder) != nullptr ? std::string(folder) : std::string("/");
}

// The path the system names for a descriptor opened elsewhere; empty when
// unknown.
std::string SystemPathOf(int fd) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  // readlink writes no terminating NUL, so the returned length bounds the string.
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

SeenKind KindOf(const std::string& path) {
  struct stat info {};
  // lstat does not follow a final link, so a link reports kOther rather than the kind of what it
  // points to.
  if (::lstat(path.c_str(), &info) != 0) return SeenKind::kMissing;
  if (S_ISDIR(info.st_mode)) return SeenKind::kFolder;
  if (S_ISREG(info.st_mode)) return SeenKind::kFile;
  return SeenKind::kOther;
}

// Keeps errno across the watch's own work after a call.
class SavedErrno {
 public:
  // Constructed right after the real call, it restores that call's errno when the method returns,
  // after the reporting's own system calls may have changed it.
  SavedErrno() : error_(errno) {}
  ~SavedErrno() { errno = error_; }

 private:
  int error_;
};

}  // namespace

PathWatch::PathWatch(Listener listener, OpenListener opened)
    : XpSysCallsWrapper(XpSysCalls::Installed()),
      listener_(std::move(listener)),
      opened_(std::move(opened)) {
  // Install returns the seam it replaces, which the destructor puts back.
  previous_ = XpSysCalls::Install(this);
}

PathWatch::~PathWatch() { XpSysCalls::Install(previous_); }

std::string PathWatch::Absolute(const char* path) {
  // A null path is treated as empty and so names the working folder.
  const std::string text = path != nullptr ? path : "";
  return Normal(!text.empty() && text.front() == '/' ? text : WorkingFolder() + "/" + text);
}

std::string PathWatch::EntryPath(int dirFd, const char* name) {
  const std::string text = name != nullptr ? name : "";
  // An absolute name ignores dirFd.
  if (!text.empty() && text.front() == '/') return Normal(text);
  std::string folder;
  if (dirFd == AT_FDCWD) {
    folder = WorkingFolder();
  } else {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = fdPaths_.find(dirFd);
    if (found != fdPaths_.end()) folder = found->second;
  }
  // A descriptor this watch did not see opened falls back to the system's name for it.
  if (folder.empty()) folder = SystemPathOf(dirFd);
  // An empty name names the folder itself.
  return Normal(text.empty() ? folder : folder + "/" + text);
}

void PathWatch::Remember(int fd, const std::string& path) {
  if (fd < 0) return;
  std::lock_guard<std::mutex> hold(lock_);
  fdPaths_[fd] = path;
}

void PathWatch::Forget(int fd) {
  std::lock_guard<std::mutex> hold(lock_);
  fdPaths_.erase(fd);
}

int PathWatch::Open(const char* path, int flags, mode_t mode) {
  // Resolved before the call so the same name is remembered for the descriptor and reported.
  const std::string named = Absolute(path);
  const int fd = XpSysCallsWrapper::Open(path, flags, mode);
  SavedErrno saved;
  Remember(fd, named);
  TellOpened(named, fd);
  // Reported whether or not the open succeeded; Remember ignores a negative fd.
  Tell(named);
  return fd;
}

int PathWatch::Openat(int dirFd, const char* name, int flags, mode_t mode) {
  const std::string named = EntryPath(dirFd, name);
  const int fd = XpSysCallsWrapper::Openat(dirFd, name, flags, mode);
  SavedErrno saved;
  Remember(fd, named);
  TellOpened(named, fd);
  Tell(named);
  return fd;
}

int PathWatch::Close(int fd) {
  // Forgotten before the real close, whatever its result.
  Forget(fd);
  return XpSysCallsWrapper::Close(fd);
}

int PathWatch::Mkdir(const char* path, mode_t mode) {
  const int result = XpSysCallsWrapper::Mkdir(path, mode);
  SavedErrno saved;
  Tell(Absolute(path));
  return result;
}

int PathWatch::Rmdir(const char* path) {
  const int result = XpSysCallsWrapper::Rmdir(path);
  SavedErrno saved;
  Tell(Absolute(path));
  return result;
}

int PathWatch::Unlink(const char* path) {
  const int result = XpSysCallsWrapper::Unlink(path);
  SavedErrno saved;
  Tell(Absolute(path));
  return result;
}

int PathWatch::Rename(const char* from, const char* to, unsigned int flags) {
  const int result = XpSysCallsWrapper::Rename(from, to, flags);
  SavedErrno saved;
  Tell(Absolute(from));
  Tell(Absolute(to));
  return result;
}

int PathWatch::Unlinkat(int dirFd, const char* name, int flags) {
  const std::string named = EntryPath(dirFd, name);
  const int result = XpSysCallsWrapper::Unlinkat(dirFd, name, flags);
  SavedErrno saved;
  Tell(named);
  return result;
}

int PathWatch::Renameat(int fromDirFd, const char* from, int toDirFd, const char* to,
                        unsigned int flags) {
  const std::string fromPath = EntryPath(fromDirFd, from);
  const std::string toPath = EntryPath(toDirFd, to);
  const int result = XpSysCallsWrapper::Renameat(fromDirFd, from, toDirFd, to, flags);
  SavedErrno saved;
  Tell(fromPath);
  Tell(toPath);
  return result;
}

int PathWatch::Fstatat(int dirFd, const char* name, struct stat* out, int flags) {
  // With AT_EMPTY_PATH and no name the call stats dirFd itself, so no path is reported.
  const bool descriptorOnly = (flags & AT_EMPTY_PATH) != 0 && (name == nullptr || name[0] == '\0');
  const std::string named = descriptorOnly ? std::string() : EntryPath(dirFd, name);
  const int result = XpSysCallsWrapper::Fstatat(dirFd, name, out, flags);
  SavedErrno saved;
  if (!descriptorOnly) Tell(named);
  return result;
}

int PathWatch::Mkdirat(int dirFd, const char* name, mode_t mode) {
  const std::string named = EntryPath(dirFd, name);
  const int result = XpSysCallsWrapper::Mkdirat(dirFd, name, mode);
  SavedErrno saved;
  Tell(named);
  return result;
}

int PathWatch::Stat(const char* path, struct stat* out) {
  const int result = XpSysCallsWrapper::Stat(path, out);
  SavedErrno saved;
  Tell(Absolute(path));
  return result;
}

int PathWatch::Lstat(const char* path, struct stat* out) {
  const int result = XpSysCallsWrapper::Lstat(path, out);
  SavedErrno saved;
  Tell(Absolute(path));
  return result;
}

int PathWatch::Statx(const char* path, int flags, unsigned int mask, struct statx* out) {
  const int result = XpSysCallsWrapper::Statx(path, flags, mask, out);
  SavedErrno saved;
  Tell(Absolute(path));
  return result;
}

int PathWatch::Chmod(const char* path, mode_t mode) {
  const int result = XpSysCallsWrapper::Chmod(path, mode);
  SavedErrno saved;
  Tell(Absolute(path));
  return result;
}

int PathWatch::Access(const char* path, int mode) {
  const int result = XpSysCallsWrapper::Access(path, mode);
  SavedErrno saved;
  Tell(Absolute(path));
  return result;
}

int PathWatch::Utimensat(const char* path, const struct timespec times[2], int flags) {
  const int result = XpSysCallsWrapper::Utimensat(path, times, flags);
  SavedErrno saved;
  Tell(Absolute(path));
  return result;
}

int PathWatch::Statvfs(const char* path, struct statvfs* out) {
  const int result = XpSysCallsWrapper::Statvfs(path, out);
  SavedErrno saved;
  Tell(Absolute(path));
  return result;
}

int PathWatch::Symlink(const char* target, const char* linkPath) {
  const int result = XpSysCallsWrapper::Symlink(target, linkPath);
  SavedErrno saved;
  // The link's own path is reported, not its target text.
  Tell(Absolute(linkPath));
  return result;
}

ssize_t PathWatch::Readlink(const char* path, char* buffer, size_t size) {
  const ssize_t result = XpSysCallsWrapper::Readlink(path, buffer, size);
  SavedErrno saved;
  Tell(Absolute(path));
  return result;
}

char* PathWatch::Realpath(const char* path, char* resolved) {
  char* result = XpSysCallsWrapper::Realpath(path, resolved);
  SavedErrno saved;
  Tell(Absolute(path));
  return result;
}

DIR* PathWatch::Opendir(const char* path) {
  const std::string named = Absolute(path);
  DIR* dir = XpSysCallsWrapper::Opendir(path);
  SavedErrno saved;
  if (dir != nullptr) {
    // Remembered under the stream's descriptor, so calls relative to it resolve under this folder.
    Remember(::dirfd(dir), named);
    TellOpened(named, ::dirfd(dir));
  }
  Tell(named);
  return dir;
}

int PathWatch::Closedir(DIR* dir) {
  // A null stream is passed on and nothing is forgotten.
  if (dir != nullptr) Forget(::dirfd(dir));
  return XpSysCallsWrapper::Closedir(dir);
}

// watch_ sends every reported path to Note for as long as the recording lives.
PathRecording::PathRecording() : watch_([this](const std::string& path) { Note(path); }) {}

void PathRecording::Note(const std::string& path) {
  // The lstat runs before lock_ is taken.
  const SeenKind kind = KindOf(path);
  std::lock_guard<std::mutex> hold(lock_);
  // index_ maps a path to its position in entries_, keeping one entry per path in first-seen
  // order.
  const auto [found, added] = index_.emplace(path, entries_.size());
  if (added) {
    entries_.push_back({path, kind});
    return;
  }
  Entry& entry = entries_[found->second];
  // A path first seen missing takes the kind it has later; once known, its kind is kept, so a file
  // seen and then removed stays kFile.
  if (entry.kind == SeenKind::kMissing) entry.kind = kind;
}

std::vector<PathRecording::Entry> PathRecording::Entries() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_;
}

FolderSwap::FolderSwap(std::string folder, std::string aside, std::string linkTarget)
    : folder_(Normal(folder)),
      aside_(std::move(aside)),
      linkTarget_(std::move(linkTarget)),
      watch_([this](const std::string& path) { Note(path); }) {}

void FolderSwap::Note(const std::string& path) {
  // Only the exact normalized folder path triggers; paths inside it do not.
  if (path != folder_) return;
  std::lock_guard<std::mutex> hold(lock_);
  if (swapped_ || KindOf(folder_) != SeenKind::kFolder) return;
  // Set before trying, so the swap is attempted once even if it fails.
  swapped_ = true;
  // Direct library calls rather than the seam, so the watch does not report them and Note is not
  // entered again while lock_ is held; a failed rename skips the symlink.
  if (::rename(folder_.c_str(), aside_.c_str()) != 0 ||
      ::symlink(linkTarget_.c_str(), folder_.c_str()) != 0) {
    // Records the errno of whichever step failed.
    error_ = errno;
  }
}

bool FolderSwap::Swapped() const {
  std::lock_guard<std::mutex> hold(lock_);
  return swapped_;
}

int FolderSwap::Error() const {
  std::lock_guard<std::mutex> hold(lock_);
  return error_;
}

}  // namespace testsupport
