#include "platform/fs/XpTreeFolder.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/result/XpResultTranslation.h"

namespace {

constexpr int kFolderOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
// A folder the caller trusts: links in its path are followed.
constexpr int kTrustedFolderOpen = O_RDONLY | O_DIRECTORY;
constexpr mode_t kNewFolderMode = 0777;
// O_NONBLOCK: should the entry turn into a pipe between the check and the
// open, the open still does not wait for a writer.
constexpr int kFileOpen = O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
constexpr const char kIsLink[] = "is a link";
constexpr const char kNotFolder[] = "is not a folder";
constexpr const char kNotRegular[] = "is not a regular file";
constexpr const char kIsFolder[] = "is a folder";
constexpr const char kHardLinked[] = "has other names (a hard link)";
constexpr const char kMountPoint[] = "is a mount point (on another device)";
constexpr const char kMoved[] = "was moved while the folders below it were walked";
constexpr const char kSelf[] = ".";
constexpr const char kUp[] = "..";

XpRootedTree::Kind KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return XpRootedTree::Kind::kFolder;
  if (S_ISREG(mode)) return XpRootedTree::Kind::kFile;
  if (S_ISLNK(mode)) return XpRootedTree::Kind::kLink;
  return XpRootedTree::Kind::kOther;
}

// A link is refused as access denied; an entry of the wrong kind as not a
// file (or folder) the caller can use.
[[nodiscard]] XpResult Refuse(const char* call, const std::string& path, int error,
                              const char* reason) {
  XpRecordSysRefusal(call, path, error, reason);
  return error == ELOOP || error == EXDEV || error == EMLINK ? kXpErrAccessDenied
                                                             : kXpErrInvalidFile;
}

// Closes a descriptor that only reads.
void CloseReading(int fd) {
  if (fd >= 0) {
    (void)XpSysCalls::Current().Close(fd);  // nothing written through it
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

}  // namespace

XpTreeFolder::XpTreeFolder(int fd, std::string path, int depth, Place tree)
    : fd_(fd), path_(std::move(path)), depth_(depth), tree_(tree) {}

XpTreeFolder::~XpTreeFolder() { Drop(); }

XpTreeFolder::XpTreeFolder(XpTreeFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      depth_(other.depth_),
      tree_(other.tree_),
      forReading_(other.forReading_),
      lost_(other.lost_) {}

XpTreeFolder& XpTreeFolder::operator=(XpTreeFolder&& other) noexcept {
  if (this != &other) {
    Drop();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    depth_ = other.depth_;
    tree_ = other.tree_;
    forReading_ = other.forReading_;
    lost_ = other.lost_;
  }
  return *this;
}

int XpTreeFolder::Release() { return std::exchange(fd_, -1); }

void XpTreeFolder::Drop() {
  if (fd_ >= 0) {
    // A folder is only read through it: its close loses nothing, and the
    // failure a caller is reporting stays the one on record.
    const XpSysFailure kept = XpLastSysFailure();
    CloseReading(fd_);
    XpSetSysFailure(kept);
  }
  fd_ = -1;
  forReading_ = false;
}

void XpTreeFolder::Adopt(int fd, std::string path, int depth, Place tree) {
  Drop();
  fd_ = fd;
  path_ = std::move(path);
  depth_ = depth;
  tree_ = tree;
  forReading_ = true;
  lost_ = false;
}

XpResult XpTreeFolder::OpenPath(const std::string& path) {
  XpSysCalls& calls = XpSysCalls::Current();
  const int fd = calls.Open(path.c_str(), kTrustedFolderOpen, 0);
  if (fd < 0) {
    return XpResultFromErrno(errno, path.c_str());
  }
  Place top;
  const XpResult placed = PlaceOf(fd, path, &top);
  if (placed != kXpOk) {
    CloseReading(fd);
    return placed;
  }
  Adopt(fd, Trimmed(path), 0, top);
  return kXpOk;
}

XpResult XpTreeFolder::OpenSame(const XpTreeFolder& other) {
  if (!other.IsOpen()) {
    return kXpErrNotOpen;
  }
  // "." of the descriptor is that folder itself, wherever its name went.
  const int fd = XpSysCalls::Current().Openat(other.fd_, kSelf, kTrustedFolderOpen, 0);
  if (fd < 0) {
    return XpResultFromErrno(errno, other.path_.c_str());
  }
  Adopt(fd, other.path_, other.depth_, other.tree_);
  return kXpOk;
}

XpResult XpTreeFolder::Sync() const {
  if (!IsOpen()) {
    return kXpErrNotOpen;
  }
  if (!forReading_) {
    // An O_PATH descriptor cannot be flushed: a descriptor of its own can.
    XpTreeFolder same;
    const XpResult opened = same.OpenSame(*this);
    return opened == kXpOk ? same.Sync() : opened;
  }
  // EINVAL: this file system keeps nothing to flush for a folder.
  if (XpSysCalls::Current().Fsync(fd_) != 0 && errno != EINVAL) {
    return XpResultFromErrno(errno, path_.c_str());
  }
  return kXpOk;
}

std::string XpTreeFolder::PathOf(const std::string& name) const {
  if (name == kSelf) {
    return path_;
  }
  std::string path = path_;
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
  return path + name;
}

XpResult XpTreeFolder::Check(const std::string& name) const {
  if (!IsOpen()) {
    if (lost_) {
      XpRecordSysRefusal("open", path_, ENOENT, kMoved);
      return kXpErrPathNotFound;
    }
    return kXpErrNotOpen;
  }
  if (name.empty() || name == kUp || name.find('/') != std::string::npos) {
    return kXpErrPathNotFound;
  }
  return kXpOk;
}

XpResult XpTreeFolder::RefuseFolderEntry(int folderFd, const std::string& name,
                                         const std::string& path, int error) {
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

XpResult XpTreeFolder::RefuseMountPoint(const char* call, const std::string& path) {
  return Refuse(call, path, EXDEV, kMountPoint);
}

XpResult XpTreeFolder::CheckDevice(const char* call, const std::string& name,
                                   const struct stat& info) const {
  return info.st_dev == tree_.device ? kXpOk : RefuseMountPoint(call, PathOf(name));
}

XpResult XpTreeFolder::PlaceOf(int fd, const std::string& path, Place* place) {
  XpSysCalls& calls = XpSysCalls::Current();
  struct statx facts {};
  if (calls.Fstatx(fd, STATX_INO | STATX_MNT_ID, &facts) == 0) {
    place->device = makedev(facts.stx_dev_major, facts.stx_dev_minor);
    place->mount = (facts.stx_mask & STATX_MNT_ID) != 0 ? facts.stx_mnt_id : 0;
    return kXpOk;
  }
  if (errno != ENOSYS) {
    return XpResultFromErrno(errno, path.c_str());
  }
  // A system without statx tells the device only.
  struct stat info {};
  if (calls.Fstat(fd, &info) != 0) {
    return XpResultFromErrno(errno, path.c_str());
  }
  *place = {info.st_dev, 0};
  return kXpOk;
}

bool XpTreeFolder::Within(const Place& tree, const Place& place) {
  return place.device == tree.device &&
         (place.mount == 0 || tree.mount == 0 || place.mount == tree.mount);
}

XpResult XpTreeFolder::RefuseIfForeign(const char* call, const std::string& name) const {
  const int kept = errno;
  XpSysCalls& calls = XpSysCalls::Current();
  // An O_PATH open reaches what is mounted on the name, without opening it.
  const int fd = calls.Openat(fd_, name.c_str(), O_PATH | O_NOFOLLOW, 0);
  Place place;
  const bool found = fd >= 0 && PlaceOf(fd, PathOf(name), &place) == kXpOk;
  CloseReading(fd);
  errno = kept;
  return found && !OnTree(place) ? RefuseMountPoint(call, PathOf(name)) : kXpOk;
}

XpResult XpTreeFolder::OpenFolder(const std::string& name, XpTreeFolder* child) const {
  const XpResult checked = Check(name);
  if (checked != kXpOk) {
    return checked;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  const int opened = calls.Openat(fd_, name.c_str(), kFolderOpen, 0);
  if (opened < 0) {
    const int error = errno;
    if (error == ENOENT) {
      return XpResultFromErrno(error, PathOf(name).c_str());
    }
    return RefuseFolderEntry(fd_, name, PathOf(name), error);
  }
  // What the open reached, not what the name held before it: a folder
  // mounted there meanwhile is as foreign as one mounted before.
  Place reached;
  XpResult result = PlaceOf(opened, PathOf(name), &reached);
  if (result == kXpOk && !OnTree(reached)) {
    result = RefuseMountPoint("open", PathOf(name));
  }
  if (result != kXpOk) {
    CloseReading(opened);
    return result;
  }
  const bool self = name == kSelf;
  child->Adopt(opened, PathOf(name), self ? depth_ : depth_ + 1, tree_);
  return kXpOk;
}

XpResult XpTreeFolder::MakeFolder(const std::string& name, XpTreeFolder* child) const {
  const XpResult checked = Check(name);
  if (checked != kXpOk) {
    return checked;
  }
  // Whatever holds the name already is judged by the open.
  if (name != kSelf && XpSysCalls::Current().Mkdirat(fd_, name.c_str(), kNewFolderMode) != 0 &&
      errno != EEXIST) {
    return XpResultFromErrno(errno, PathOf(name).c_str());
  }
  return OpenFolder(name, child);
}

XpResult XpTreeFolder::Inspect(const std::string& name, XpRootedTree::Kind* kind,
                               struct stat* info) const {
  const XpResult checked = Check(name);
  if (checked != kXpOk) {
    return checked;
  }
  struct stat facts {};
  if (XpSysCalls::Current().Fstatat(fd_, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      *kind = XpRootedTree::Kind::kMissing;
      return kXpOk;
    }
    return XpResultFromErrno(errno, PathOf(name).c_str());
  }
  *kind = KindOf(facts.st_mode);
  if (info != nullptr) {
    *info = facts;
  }
  return kXpOk;
}

XpResult XpTreeFolder::OpenListing(DIR** listing) const {
  const XpResult checked = Check(kSelf);
  if (checked != kXpOk) {
    return checked;
  }
  // A stream of its own: the folder's descriptor may be O_PATH, and it
  // stays the folder's.
  XpSysCalls& calls = XpSysCalls::Current();
  const int fd = calls.Openat(fd_, kSelf, kFolderOpen, 0);
  if (fd < 0) {
    return XpResultFromErrno(errno, path_.c_str());
  }
  DIR* dir = calls.Fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    CloseReading(fd);
    return XpResultFromErrno(error);
  }
  *listing = dir;
  return kXpOk;
}

XpResult XpTreeFolder::List(std::vector<Entry>* entries) const {
  DIR* listing = nullptr;
  const XpResult opened = OpenListing(&listing);
  if (opened != kXpOk) {
    return opened;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  // A listing cut short, or an entry that cannot be looked at, leaves the
  // folder unread: what it did not name is not known to be absent.
  int error = 0;
  std::string failedAt;
  while (error == 0) {
    errno = 0;
    struct dirent* found = calls.Readdir(listing);
    if (found == nullptr) {
      error = errno;
      failedAt = path_;
      break;
    }
    Entry entry;
    entry.name = found->d_name;
    if (entry.name == kSelf || entry.name == kUp) {
      continue;
    }
    if (calls.Fstatat(fd_, entry.name.c_str(), &entry.info, AT_SYMLINK_NOFOLLOW) != 0) {
      error = errno == ENOENT ? 0 : errno;  // gone meanwhile
      failedAt = PathOf(entry.name);
      continue;
    }
    entry.kind = KindOf(entry.info.st_mode);
    entries->push_back(std::move(entry));
  }
  (void)calls.Closedir(listing);  // only read
  if (error != 0) {
    entries->clear();  // the seam keeps the call that failed
    return XpResultFromErrno(error, failedAt.c_str());
  }
  return kXpOk;
}

XpResult XpTreeFolder::OpenForReading(const std::string& name, int* fd, struct stat* info) const {
  const XpResult checked = Check(name);
  if (checked != kXpOk) {
    return checked;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  const std::string where = PathOf(name);
  // Checked before the open: opening a device can already act on it.
  struct stat before {};
  if (calls.Fstatat(fd_, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    // The seam keeps a miss of a probe to itself; for an open it is the
    // failure.
    XpRecordSysFailure("open", where, error);
    return XpResultFromErrno(error, where.c_str());
  }
  if (S_ISLNK(before.st_mode)) {
    return Refuse("open", where, ELOOP, kIsLink);
  }
  const XpResult sameDevice = CheckDevice("open", name, before);
  if (sameDevice != kXpOk) {
    return sameDevice;
  }
  if (!S_ISREG(before.st_mode)) {
    return Refuse("open", where, S_ISDIR(before.st_mode) ? EISDIR : EINVAL,
                  S_ISDIR(before.st_mode) ? kIsFolder : kNotRegular);
  }
  if (before.st_nlink > 1) {
    return Refuse("open", where, EMLINK, kHardLinked);
  }
  const int opened = calls.Openat(fd_, name.c_str(), kFileOpen, 0);
  if (opened < 0) {
    if (errno == ELOOP) {
      return Refuse("open", where, ELOOP, kIsLink);
    }
    return XpResultFromErrno(errno, where.c_str());
  }
  struct stat after {};
  Place reached;
  XpResult result = kXpOk;
  if (calls.Fstat(opened, &after) != 0) {
    result = XpResultFromErrno(errno);
  } else if (!S_ISREG(after.st_mode) || !SameFile(after, before)) {
    result = Refuse("open", where, EINVAL, kNotRegular);
  } else if (after.st_nlink > 1) {
    result = Refuse("open", where, EMLINK, kHardLinked);
  } else if ((result = PlaceOf(opened, where, &reached)) == kXpOk && !OnTree(reached)) {
    result = RefuseMountPoint("open", where);
  }
  if (result != kXpOk) {
    CloseReading(opened);
    return result;
  }
  *info = after;
  *fd = opened;
  return kXpOk;
}

XpResult XpTreeFolder::RemoveEntry(const std::string& name) const {
  const XpResult checked = Check(name);
  if (checked != kXpOk) {
    return checked;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  struct stat info {};
  if (calls.Fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return XpResultFromErrno(errno, PathOf(name).c_str());
  }
  if (S_ISDIR(info.st_mode)) {
    return Refuse("unlink", PathOf(name), EISDIR, kIsFolder);
  }
  const XpResult sameDevice = CheckDevice("unlink", name, info);
  if (sameDevice != kXpOk) {
    return sameDevice;
  }
  if (calls.Unlinkat(fd_, name.c_str(), 0) != 0) {
    const int error = errno;
    if (error == EBUSY) {
      const XpResult foreign = RefuseIfForeign("unlink", name);
      if (foreign != kXpOk) {
        return foreign;
      }
    }
    return XpResultFromErrno(error, PathOf(name).c_str());
  }
  return kXpOk;
}

XpResult XpTreeFolder::RemoveFolder(const std::string& name) const {
  const XpResult checked = Check(name);
  if (checked != kXpOk) {
    return checked;
  }
  if (XpSysCalls::Current().Unlinkat(fd_, name.c_str(), AT_REMOVEDIR) != 0) {
    const int error = errno;
    if (error == ENOTDIR) {
      return RefuseFolderEntry(fd_, name, PathOf(name), error);
    }
    if (error == EBUSY) {
      const XpResult foreign = RefuseIfForeign("rmdir", name);
      if (foreign != kXpOk) {
        return foreign;
      }
    }
    return XpResultFromErrno(error, PathOf(name).c_str());
  }
  return kXpOk;
}

XpResult XpTreeFolder::Rename(const std::string& name, const XpTreeFolder& to,
                              const std::string& toName, unsigned int flags) const {
  XpResult checked = Check(name);
  if (checked == kXpOk) {
    checked = to.Check(toName);
  }
  if (checked != kXpOk) {
    return checked;
  }
  if (XpSysCalls::Current().Renameat(fd_, name.c_str(), to.fd_, toName.c_str(), flags) != 0) {
    const int error = errno;
    // A mount point at either end is why: it is named.
    if (error == EBUSY || error == EXDEV) {
      XpResult foreign = RefuseIfForeign("rename", name);
      if (foreign == kXpOk) {
        foreign = to.RefuseIfForeign("rename", toName);
      }
      if (foreign != kXpOk) {
        return foreign;
      }
    }
    return XpResultFromErrno(error, PathOf(name).c_str());
  }
  return kXpOk;
}

namespace {

// The names of folder's real folders, each listed once, after every other
// entry of it was removed; folders gets them in listing order.
[[nodiscard]] XpResult EmptyButFolders(const XpTreeFolder& folder, std::vector<std::string>* folders) {
  folders->clear();
  DIR* listing = nullptr;
  const XpResult opened = folder.OpenListing(&listing);
  if (opened != kXpOk) {
    return opened;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  // The whole listing first: nothing is removed while it is read.
  std::vector<std::string> names;
  int error = 0;
  for (;;) {
    errno = 0;
    const struct dirent* found = calls.Readdir(listing);
    if (found == nullptr) {
      error = errno;
      break;
    }
    std::string name = found->d_name;
    if (name != kSelf && name != kUp) {
      names.push_back(std::move(name));
    }
  }
  (void)calls.Closedir(listing);  // only read
  if (error != 0) {
    return XpResultFromErrno(error, folder.Path().c_str());
  }
  for (std::string& name : names) {
    XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
    XpResult result = folder.Inspect(name, &kind);
    if (result == kXpOk && kind == XpRootedTree::Kind::kFolder) {
      folders->push_back(std::move(name));
    } else if (result == kXpOk && kind != XpRootedTree::Kind::kMissing) {
      result = folder.RemoveEntry(name);
    }
    if (result != kXpOk) {
      return result;
    }
  }
  return kXpOk;
}

// A folder the walk went down from: its identity, and the names of its
// folders still to empty, the one the walk is in last.
struct Level {
  dev_t device;
  ino_t inode;
  std::vector<std::string> folders;
};

std::string ParentPathOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? path.substr(0, slash + 1) : path.substr(0, slash);
}

}  // namespace

XpResult XpTreeFolder::RemoveTree(const std::string& name) const {
  XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
  const XpResult inspected = Inspect(name, &kind);
  if (inspected != kXpOk) {
    return inspected;
  }
  if (kind == XpRootedTree::Kind::kMissing) {
    return XpResultFromErrno(ENOENT, PathOf(name).c_str());
  }
  if (kind != XpRootedTree::Kind::kFolder || name == kSelf) {
    return RemoveEntry(name);
  }
  XpSysCalls& calls = XpSysCalls::Current();
  XpTreeFolder current;
  XpResult result = OpenFolder(name, &current);
  // The folders still to empty in the one the walk is in, and each folder
  // above it, from the top.
  std::vector<std::string> folders;
  if (result == kXpOk) {
    result = EmptyButFolders(current, &folders);
  }
  std::vector<Level> above;
  while (result == kXpOk) {
    if (!folders.empty()) {
      struct stat self {};
      if (calls.Fstat(current.fd_, &self) != 0) {
        result = XpResultFromErrno(errno, current.path_.c_str());
        break;
      }
      XpTreeFolder child;
      result = current.OpenFolder(folders.back(), &child);
      if (result != kXpOk) {
        break;
      }
      above.push_back({self.st_dev, self.st_ino, std::move(folders)});
      current = std::move(child);
      result = EmptyButFolders(current, &folders);
      continue;
    }
    if (above.empty()) {
      break;  // the top is empty
    }
    // Back up to the folder the walk came from, only when ".." is still it.
    const int up = calls.Openat(current.fd_, kUp, kFolderOpen, 0);
    struct stat found {};
    if (up < 0 || calls.Fstat(up, &found) != 0 || found.st_dev != above.back().device ||
        found.st_ino != above.back().inode) {
      CloseReading(up);
      result = Refuse("open", current.path_, ENOENT, kMoved);
      break;
    }
    XpTreeFolder parent(up, ParentPathOf(current.path_), current.depth_ - 1, tree_);
    parent.forReading_ = true;
    folders = std::move(above.back().folders);
    above.pop_back();
    const std::string emptied = std::move(folders.back());
    folders.pop_back();
    current = std::move(parent);
    result = current.RemoveFolder(emptied);
  }
  if (result != kXpOk) {
    return result;
  }
  current = XpTreeFolder();
  return RemoveFolder(name);
}

XpTreeFolder::Descent::Descent(XpTreeFolder& holder, const XpTreeFolder& child)
    : holder_(holder), child_(child) {
  if (child.Depth() <= kHeldDepth || !holder.IsOpen() || !child.IsOpen()) {
    return;
  }
  if (XpSysCalls::Current().Fstat(holder.fd_, &identity_) != 0) {
    return;  // kept: it cannot be checked when taken back
  }
  holder.Drop();
  letGo_ = true;
}

XpTreeFolder::Descent::~Descent() {
  if (!letGo_) {
    return;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  const int up = calls.Openat(child_.fd_, kUp, kFolderOpen, 0);
  struct stat found {};
  if (up >= 0 && calls.Fstat(up, &found) == 0 && SameFile(found, identity_)) {
    holder_.fd_ = up;
    holder_.forReading_ = true;
    return;
  }
  CloseReading(up);
  holder_.lost_ = true;
  XpRecordSysRefusal("open", holder_.path_, ENOENT, kMoved);
}
