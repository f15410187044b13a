/*
 * Holds an open folder descriptor together with the path it was reached by, for later calls
 * relative to that folder. Open, Make, OpenPath and OpenSame each pass a new descriptor to Adopt
 * on success, which closes whatever was held before and stores the path without trailing slashes.
 * On failure, the folder already held stays as it was. Moves hand over the descriptor and leave
 * the source at -1, so exactly one object closes it.
 */
#include "platform/fs/XpHeldFolder.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/result/XpResultTranslation.h"

namespace {

constexpr int kFolderOpen = O_RDONLY | O_DIRECTORY;

// Stops at one character, so "/" stays "/", while "a/b//" becomes "a/b".
std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

}  // namespace

XpHeldFolder::~XpHeldFolder() { Close(); }

XpHeldFolder::XpHeldFolder(XpHeldFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

XpHeldFolder& XpHeldFolder::operator=(XpHeldFolder&& other) noexcept {
  // Without this check, a self-move would close its own descriptor and then adopt the -1 it had
  // just exchanged away.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

void XpHeldFolder::Close() {
  if (fd_ >= 0) {
    // A folder is only read through it: its close loses nothing, and the
    // failure a caller is reporting stays the one on record.
    const XpSysFailure kept = XpLastSysFailure();
    (void)XpSysCalls::Current().Close(fd_);
    // Restores the failure that was recorded before the close, so a failing close cannot replace
    // it.
    XpSetSysFailure(kept);
    fd_ = -1;
  }
  // The path is cleared even when no descriptor was held, so a closed folder never reports a stale
  // path.
  path_.clear();
}

void XpHeldFolder::Adopt(int fd, std::string path) {
  // Closing first keeps a descriptor held from before from leaking; the object now owns fd.
  Close();
  fd_ = fd;
  path_ = Trimmed(std::move(path));
}

XpResult XpHeldFolder::Open(const XpRootedTree& card, const XpString& path) {
  int fd = -1;
  const XpResult result = card.OpenFolder(path, &fd);
  if (result == kXpOk) {
    Adopt(fd, path.ToMultiByte().ToStdString());
  }
  return result;
}

XpResult XpHeldFolder::Make(const XpRootedTree& card, const XpString& path) {
  int fd = -1;
  const XpResult result = card.MakeFolder(path, &fd);
  if (result == kXpOk) {
    Adopt(fd, path.ToMultiByte().ToStdString());
  }
  return result;
}

XpResult XpHeldFolder::OpenPath(const std::string& path) {
  const int fd = XpSysCalls::Current().Open(path.c_str(), kFolderOpen, 0);
  if (fd < 0) {
    return XpResultFromErrno(errno, path.c_str());
  }
  Adopt(fd, path);
  return kXpOk;
}

XpResult XpHeldFolder::OpenSame(const XpHeldFolder& other) {
  if (!other.IsOpen()) {
    return kXpErrNotOpen;
  }
  // "." of the descriptor is that folder itself, wherever its name went.
  const int fd = XpSysCalls::Current().Openat(other.fd_, ".", kFolderOpen, 0);
  if (fd < 0) {
    return XpResultFromErrno(errno, other.path_.c_str());
  }
  // The new descriptor gets the other folder's recorded path, even if that folder has since been
  // renamed; the other folder stays open.
  Adopt(fd, other.path_);
  return kXpOk;
}

std::string XpHeldFolder::PathOf(std::string_view leaf) const {
  std::string path = path_;
  // A path_ of "/" with leaf "x" gives "/x", and "a/b" gives "a/b/x".
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
  path.append(leaf);
  return path;
}

XpResult XpHeldFolder::Sync() const {
  if (!IsOpen()) {
    return kXpErrNotOpen;
  }
  // EINVAL: this file system keeps nothing to flush for a folder.
  if (XpSysCalls::Current().Fsync(fd_) != 0 && errno != EINVAL) {
    return XpResultFromErrno(errno, path_.c_str());
  }
  return kXpOk;
}
