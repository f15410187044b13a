#include "platform/fs/XpRootedTree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/result/XpResultTranslation.h"

namespace {

constexpr int kFolderStep = O_PATH | O_DIRECTORY | O_NOFOLLOW;
constexpr int kFolderOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
constexpr mode_t kNewFolderMode = 0777;
// O_NONBLOCK: should the entry turn into a pipe between the check and the
// open, the open still does not wait for a writer.
constexpr int kFileOpen = O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
constexpr const char kIsLink[] = "is a link";
constexpr const char kNotFolder[] = "is not a folder";
constexpr const char kNotRegular[] = "is not a regular file";
constexpr const char kIsFolder[] = "is a folder";
constexpr const char kHardLinked[] = "has other names (a hard link)";

XpRootedTree::Kind KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return XpRootedTree::Kind::kFolder;
  if (S_ISREG(mode)) return XpRootedTree::Kind::kFile;
  if (S_ISLNK(mode)) return XpRootedTree::Kind::kLink;
  return XpRootedTree::Kind::kOther;
}

// Closes a descriptor that only reads or names a folder.
class ScopedFd {
 public:
  ScopedFd() = default;
  ~ScopedFd() { Reset(-1); }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  void Reset(int fd) {
    if (fd_ >= 0) {
      (void)XpSysCalls::Current().Close(fd_);  // nothing written through it
    }
    fd_ = fd;
  }
  int Release() { return std::exchange(fd_, -1); }
  int Get() const { return fd_; }

 private:
  int fd_ = -1;
};

// A link is refused as access denied; an entry of the wrong kind as not a
// file (or folder) the caller can use.
[[nodiscard]] XpResult Refuse(const char* call, const std::string& path, int error,
                              const char* reason) {
  XpRecordSysRefusal(call, path, error, reason);
  return error == ELOOP || error == EXDEV || error == EMLINK ? kXpErrAccessDenied
                                                             : kXpErrInvalidFile;
}

}  // namespace

struct XpRootedTree::Resolved {
  ScopedFd parent;
  std::string name;  // the last name; "." for the root itself
  std::string path;  // for the failure line
};

XpRootedTree::~XpRootedTree() { Drop(); }

XpRootedTree::XpRootedTree(XpRootedTree&& other) noexcept
    : rootFd_(std::exchange(other.rootFd_, -1)), root_(std::move(other.root_)) {}

XpRootedTree& XpRootedTree::operator=(XpRootedTree&& other) noexcept {
  if (this != &other) {
    Drop();
    rootFd_ = std::exchange(other.rootFd_, -1);
    root_ = std::move(other.root_);
  }
  return *this;
}

void XpRootedTree::Drop() {
  if (rootFd_ >= 0) {
    (void)XpSysCalls::Current().Close(rootFd_);  // an O_PATH descriptor
    rootFd_ = -1;
  }
  root_.clear();
}

XpResult XpRootedTree::Open(const XpString& root) {
  Drop();
  std::string path = root.ToMultiByte().ToStdString();
  if (path.empty() || path.front() != '/') {
    return kXpErrPathNotFound;
  }
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  const int fd = XpSysCalls::Current().Open(path.c_str(), O_PATH | O_DIRECTORY, 0);
  if (fd < 0) {
    return XpResultFromErrno(errno, path.c_str());
  }
  rootFd_ = fd;
  root_ = std::move(path);
  return kXpOk;
}

bool XpRootedTree::Holds(const XpString& path) const {
  std::vector<std::string> names;
  return IsOpen() && NamesOf(path, &names) == kXpOk;
}

XpResult XpRootedTree::NamesOf(const XpString& path, std::vector<std::string>* names) const {
  const std::string text = path.ToMultiByte().ToStdString();
  const bool atRoot = root_ == "/";
  const bool below = text.compare(0, root_.size(), root_) == 0 &&
                     (atRoot || text.size() == root_.size() || text[root_.size()] == '/');
  if (!below) {
    return kXpErrPathNotFound;
  }
  names->clear();
  size_t start = root_.size();
  while (start < text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string name = text.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") {
      continue;
    }
    if (name == "..") {
      return kXpErrPathNotFound;
    }
    names->push_back(std::move(name));
  }
  return kXpOk;
}

std::string XpRootedTree::PathOf(const std::vector<std::string>& names, size_t count) const {
  std::string path = root_;
  for (size_t i = 0; i < count; ++i) {
    if (path.back() != '/') {
      path += '/';
    }
    path += names[i];
  }
  return path;
}

XpResult XpRootedTree::RefuseEntry(int folderFd, const std::string& name,
                                   const std::string& path, int error) const {
  struct stat info {};
  if (XpSysCalls::Current().Fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return XpResultFromErrno(errno, path.c_str());
  }
  if (S_ISLNK(info.st_mode)) {
    return Refuse("open", path, ELOOP, kIsLink);
  }
  if (!S_ISDIR(info.st_mode)) {
    return Refuse("open", path, ENOTDIR, kNotFolder);
  }
  return XpResultFromErrno(error, path.c_str());
}

XpResult XpRootedTree::Walk(const std::vector<std::string>& names, size_t count, int* fd) const {
  XpSysCalls& calls = XpSysCalls::Current();
  ScopedFd current;
  if (count == 0) {
    current.Reset(calls.Openat(rootFd_, ".", kFolderStep, 0));
    if (current.Get() < 0) {
      return XpResultFromErrno(errno, root_.c_str());
    }
  }
  for (size_t i = 0; i < count; ++i) {
    const int folder = i == 0 ? rootFd_ : current.Get();
    const int next = calls.Openat(folder, names[i].c_str(), kFolderStep, 0);
    if (next < 0) {
      const int error = errno;
      if (error == ENOENT) {
        return kXpErrPathNotFound;
      }
      return RefuseEntry(folder, names[i], PathOf(names, i + 1), error);
    }
    current.Reset(next);
  }
  *fd = current.Release();
  return kXpOk;
}

XpResult XpRootedTree::OpenParent(const XpString& path, Resolved* resolved) const {
  if (!IsOpen()) {
    return kXpErrNotOpen;
  }
  std::vector<std::string> names;
  if (NamesOf(path, &names) != kXpOk) {
    std::string outside("is not below ");
    outside.append(root_);
    XpRecordSysRefusal("open", path.ToMultiByte().ToStdString(), EXDEV, outside);
    return kXpErrAccessDenied;
  }
  resolved->path = PathOf(names, names.size());
  if (names.empty()) {
    resolved->name.assign(1, '.');  // the root itself
    int fd = -1;
    const XpResult result = Walk(names, 0, &fd);
    resolved->parent.Reset(fd);
    return result;
  }
  resolved->name = names.back();
  int fd = -1;
  const XpResult result = Walk(names, names.size() - 1, &fd);
  resolved->parent.Reset(fd);
  return result;
}

XpResult XpRootedTree::Inspect(const XpString& path, Kind* kind, struct stat* info) const {
  Resolved resolved;
  XpResult result = OpenParent(path, &resolved);
  if (result == kXpErrPathNotFound) {
    *kind = Kind::kMissing;
    return kXpOk;
  }
  if (result != kXpOk) {
    return result;
  }
  struct stat facts {};
  if (XpSysCalls::Current().Fstatat(resolved.parent.Get(), resolved.name.c_str(), &facts,
                                    AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      *kind = Kind::kMissing;
      return kXpOk;
    }
    return XpResultFromErrno(errno, resolved.path.c_str());
  }
  *kind = KindOf(facts.st_mode);
  if (info != nullptr) {
    *info = facts;
  }
  return kXpOk;
}

XpResult XpRootedTree::OpenFolder(const XpString& path, int* fd) const {
  Resolved resolved;
  XpResult result = OpenParent(path, &resolved);
  if (result != kXpOk) {
    return result;
  }
  const int opened =
      XpSysCalls::Current().Openat(resolved.parent.Get(), resolved.name.c_str(), kFolderOpen, 0);
  if (opened < 0) {
    const int error = errno;
    if (error == ENOENT) {
      return XpResultFromErrno(error, resolved.path.c_str());
    }
    return RefuseEntry(resolved.parent.Get(), resolved.name, resolved.path, error);
  }
  *fd = opened;
  return kXpOk;
}

XpResult XpRootedTree::MakeFolder(const XpString& path, int* fd) const {
  Resolved resolved;
  XpResult result = OpenParent(path, &resolved);
  if (result != kXpOk) {
    return result;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  const int parent = resolved.parent.Get();
  const char* name = resolved.name.c_str();
  // Whatever holds the name already is judged by the open below.
  if (resolved.name != "." && calls.Mkdirat(parent, name, kNewFolderMode) != 0 &&
      errno != EEXIST) {
    return XpResultFromErrno(errno, resolved.path.c_str());
  }
  const int opened = calls.Openat(parent, name, kFolderOpen, 0);
  if (opened < 0) {
    const int error = errno;
    if (error == ENOENT) {
      return XpResultFromErrno(error, resolved.path.c_str());
    }
    return RefuseEntry(parent, resolved.name, resolved.path, error);
  }
  *fd = opened;
  return kXpOk;
}

XpResult XpRootedTree::OpenListing(const XpString& path, DIR** listing) const {
  int fd = -1;
  const XpResult result = OpenFolder(path, &fd);
  if (result != kXpOk) {
    return result;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  DIR* dir = calls.Fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    (void)calls.Close(fd);  // a folder opened for reading
    return XpResultFromErrno(error);
  }
  *listing = dir;
  return kXpOk;
}

XpResult XpRootedTree::OpenForReading(const XpString& path, int* fd, struct stat* info) const {
  Resolved resolved;
  XpResult result = OpenParent(path, &resolved);
  if (result != kXpOk) {
    return result;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  const char* name = resolved.name.c_str();
  const std::string& where = resolved.path;
  // Checked before the open: opening a device can already act on it.
  struct stat before {};
  if (calls.Fstatat(resolved.parent.Get(), name, &before, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    // The seam keeps a miss of a probe to itself; for an open it is the
    // failure.
    XpRecordSysFailure("open", where, error);
    return XpResultFromErrno(error, where.c_str());
  }
  if (S_ISLNK(before.st_mode)) {
    return Refuse("open", where, ELOOP, kIsLink);
  }
  if (!S_ISREG(before.st_mode)) {
    return Refuse("open", where, S_ISDIR(before.st_mode) ? EISDIR : EINVAL,
                  S_ISDIR(before.st_mode) ? kIsFolder : kNotRegular);
  }
  if (before.st_nlink > 1) {
    return Refuse("open", where, EMLINK, kHardLinked);
  }
  ScopedFd opened;
  opened.Reset(calls.Openat(resolved.parent.Get(), name, kFileOpen, 0));
  if (opened.Get() < 0) {
    if (errno == ELOOP) {
      return Refuse("open", where, ELOOP, kIsLink);
    }
    return XpResultFromErrno(errno, where.c_str());
  }
  struct stat after {};
  if (calls.Fstat(opened.Get(), &after) != 0) {
    return XpResultFromErrno(errno);
  }
  if (!S_ISREG(after.st_mode) || after.st_ino != before.st_ino || after.st_dev != before.st_dev) {
    return Refuse("open", where, EINVAL, kNotRegular);
  }
  if (after.st_nlink > 1) {
    return Refuse("open", where, EMLINK, kHardLinked);
  }
  *info = after;
  *fd = opened.Release();
  return kXpOk;
}

XpResult XpRootedTree::RemoveEntry(const XpString& path) const {
  Resolved resolved;
  XpResult result = OpenParent(path, &resolved);
  if (result != kXpOk) {
    return result == kXpErrPathNotFound ? kXpErrFileNotFound : result;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  struct stat info {};
  if (calls.Fstatat(resolved.parent.Get(), resolved.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) !=
      0) {
    return XpResultFromErrno(errno, resolved.path.c_str());
  }
  if (S_ISDIR(info.st_mode)) {
    return Refuse("unlink", resolved.path, EISDIR, kIsFolder);
  }
  if (calls.Unlinkat(resolved.parent.Get(), resolved.name.c_str(), 0) != 0) {
    return XpResultFromErrno(errno, resolved.path.c_str());
  }
  return kXpOk;
}

XpResult XpRootedTree::RemoveFolder(const XpString& path) const {
  Resolved resolved;
  XpResult result = OpenParent(path, &resolved);
  if (result != kXpOk) {
    return result;
  }
  if (resolved.name == ".") {
    return Refuse("rmdir", resolved.path, EBUSY, "is the tree's root");
  }
  XpSysCalls& calls = XpSysCalls::Current();
  if (calls.Unlinkat(resolved.parent.Get(), resolved.name.c_str(), AT_REMOVEDIR) != 0) {
    const int error = errno;
    if (error == ENOTDIR) {
      return RefuseEntry(resolved.parent.Get(), resolved.name, resolved.path, error);
    }
    return XpResultFromErrno(error, resolved.path.c_str());
  }
  return kXpOk;
}

XpResult XpRootedTree::Rename(const XpString& from, const XpString& to, unsigned int flags) const {
  Resolved source;
  XpResult result = OpenParent(from, &source);
  if (result != kXpOk) {
    return result;
  }
  Resolved target;
  result = OpenParent(to, &target);
  if (result != kXpOk) {
    return result;
  }
  if (source.name == "." || target.name == ".") {
    return Refuse("rename", source.path, EBUSY, "is the tree's root");
  }
  if (XpSysCalls::Current().Renameat(source.parent.Get(), source.name.c_str(), target.parent.Get(),
                                     target.name.c_str(), flags) != 0) {
    return XpResultFromErrno(errno, source.path.c_str());
  }
  return kXpOk;
}
