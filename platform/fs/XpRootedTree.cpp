/*
 * Resolves absolute paths below one opened root folder one name at a time. Each step is an openat
 * relative to the folder reached so far, and after each step the folder is checked against the
 * root's device and mount. Open must succeed first: it keeps the root's descriptor, its trimmed
 * path and its Place. Every public operation goes through ParentOf, which splits the path as text
 * (NamesOf), walks every name but the last (Walk), and hands back the parent folder as an
 * XpTreeFolder with the last name. The inspect, open, make, remove or rename is then done on that
 * handle.
 */
#include "platform/fs/XpRootedTree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/fs/XpTreeFolder.h"
#include "platform/result/XpResultTranslation.h"

namespace {

// Each walk step opens a name only as a folder descriptor and never through a link in that name
// itself; O_PATH gives a descriptor that names the folder without reading it.
constexpr int kFolderStep = O_PATH | O_DIRECTORY | O_NOFOLLOW;
// Closes a descriptor that only reads or names a folder.
class ScopedFd {
 public:
  ScopedFd() = default;
  ~ScopedFd() { Reset(-1); }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  // Closes the held descriptor before taking the new one; Reset(-1) only closes, as the destructor
  // does.
  void Reset(int fd) {
    if (fd_ >= 0) {
      (void)XpSysCalls::Current().Close(fd_);  // nothing written through it
    }
    fd_ = fd;
  }
  // Hands the descriptor out and leaves -1, so the destructor no longer closes it.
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
  // Example: ELOOP for a link gives kXpErrAccessDenied; EBUSY, used below for the tree's root,
  // gives kXpErrInvalidFile.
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

// other's descriptor becomes -1, so only this tree closes it.
XpRootedTree::XpRootedTree(XpRootedTree&& other) noexcept
    : rootFd_(std::exchange(other.rootFd_, -1)),
      root_(std::move(other.root_)),
      rootDevice_(other.rootDevice_),
      rootMount_(other.rootMount_) {}

XpRootedTree& XpRootedTree::operator=(XpRootedTree&& other) noexcept {
  if (this != &other) {
    // Closes this tree's own root before taking other's.
    Drop();
    rootFd_ = std::exchange(other.rootFd_, -1);
    root_ = std::move(other.root_);
    rootDevice_ = other.rootDevice_;
    rootMount_ = other.rootMount_;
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
  // Dropped first, so a failed reopen leaves the tree closed rather than on the old root.
  Drop();
  std::string path = root.ToMultiByte().ToStdString();
  if (path.empty() || path.front() != '/') {
    return kXpErrPathNotFound;
  }
  // Trailing slashes go but "/" stays: "/media/CAM//" becomes "/media/CAM".
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  XpSysCalls& calls = XpSysCalls::Current();
  // No O_NOFOLLOW here: links in the root's own path are followed, unlike every step below it.
  const int fd = calls.Open(path.c_str(), O_PATH | O_DIRECTORY, 0);
  if (fd < 0) {
    return XpResultFromErrno(errno, path.c_str());
  }
  XpTreeFolder::Place top;
  // The root's device and mount become the bounds that every step of Walk is checked against;
  // without them the tree is not opened and the descriptor is closed.
  const XpResult placed = XpTreeFolder::PlaceOf(fd, path, &top);
  if (placed != kXpOk) {
    (void)calls.Close(fd);  // an O_PATH descriptor
    return placed;
  }
  rootFd_ = fd;
  rootDevice_ = top.device;
  rootMount_ = top.mount;
  root_ = std::move(path);
  return kXpOk;
}

bool XpRootedTree::Holds(const XpString& path) const {
  std::vector<std::string> names;
  // IsOpen is checked first, so a closed tree holds nothing; the split names are thrown away.
  return IsOpen() && NamesOf(path, &names) == kXpOk;
}

XpResult XpRootedTree::NamesOf(const XpString& path, std::vector<std::string>* names) const {
  const std::string text = path.ToMultiByte().ToStdString();
  const bool atRoot = root_ == "/";
  // A prefix match alone is not enough: with root "/media/CAM", "/media/CAMERA" fails because the
  // next character is not '/'; with root "/" every absolute path passes.
  const bool below = text.compare(0, root_.size(), root_) == 0 &&
                     (atRoot || text.size() == root_.size() || text[root_.size()] == '/');
  if (!below) {
    return kXpErrPathNotFound;
  }
  names->clear();
  // Splits from the end of the root: root "/media/CAM" and "/media/CAM/DCIM//100/./x" give DCIM,
  // 100, x, because empty names and "." are skipped.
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
    // A ".." is refused rather than resolved, so the text alone never steps back above the root.
    if (name == "..") {
      return kXpErrPathNotFound;
    }
    names->push_back(std::move(name));
  }
  return kXpOk;
}

// Rebuilds the path from the first count names: root "/" with a, b gives "/a/b", root "/m" gives
// "/m/a/b", and count 0 gives the root.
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
  return XpTreeFolder::RefuseFolderEntry(folderFd, name, path, error);
}

XpResult XpRootedTree::Walk(const std::vector<std::string>& names, size_t count, int* fd) const {
  XpSysCalls& calls = XpSysCalls::Current();
  ScopedFd current;
  if (count == 0) {
    // With no names the root itself is wanted: "." is opened afresh so the caller owns a
    // descriptor separate from rootFd_, which stays with the tree.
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
      // ENOENT becomes kXpErrPathNotFound, which Inspect reports as kMissing; any other failure is
      // classified by RefuseEntry and named with the path up to this step.
      if (error == ENOENT) {
        return kXpErrPathNotFound;
      }
      return RefuseEntry(folder, names[i], PathOf(names, i + 1), error);
    }
    // Reset closes the previous step's folder, which the openat above no longer needs.
    current.Reset(next);
    // What the step reached: a folder of another mount is a mount point.
    XpTreeFolder::Place reached;
    const XpResult placed = XpTreeFolder::PlaceOf(next, PathOf(names, i + 1), &reached);
    if (placed != kXpOk) {
      return placed;
    }
    if (!XpTreeFolder::Within({rootDevice_, rootMount_}, reached)) {
      return XpTreeFolder::RefuseMountPoint("open", PathOf(names, i + 1));
    }
  }
  *fd = current.Release();
  return kXpOk;
}

XpResult XpRootedTree::OpenParent(const XpString& path, Resolved* resolved) const {
  if (!IsOpen()) {
    return kXpErrNotOpen;
  }
  std::vector<std::string> names;
  // A path outside the root, or one holding "..", is recorded with EXDEV and answered as access
  // denied.
  if (NamesOf(path, &names) != kXpOk) {
    std::string outside("is not below ");
    outside.append(root_);
    XpRecordSysRefusal("open", path.ToMultiByte().ToStdString(), EXDEV, outside);
    return kXpErrAccessDenied;
  }
  resolved->path = PathOf(names, names.size());
  // The root itself: its parent is a fresh descriptor on the root, and its name is ".".
  if (names.empty()) {
    resolved->name.assign(1, '.');  // the root itself
    int fd = -1;
    const XpResult result = Walk(names, 0, &fd);
    resolved->parent.Reset(fd);
    return result;
  }
  resolved->name = names.back();
  int fd = -1;
  // Walks every name but the last, which is left for the caller's operation; on failure Reset
  // takes -1, which closes nothing.
  const XpResult result = Walk(names, names.size() - 1, &fd);
  resolved->parent.Reset(fd);
  return result;
}

XpResult XpRootedTree::ParentOf(const XpString& path, XpTreeFolder* parent,
                                std::string* name) const {
  Resolved resolved;
  const XpResult result = OpenParent(path, &resolved);
  if (result != kXpOk) {
    return result;
  }
  std::vector<std::string> names;
  (void)NamesOf(path, &names);  // OpenParent took it
  // Example: root "/media/CAM" and "/media/CAM/DCIM/100/IMG.JPG" give depth 2, parent
  // "/media/CAM/DCIM/100" and name "IMG.JPG"; the handle carries the root's device and mount.
  const size_t depth = names.empty() ? 0 : names.size() - 1;
  *parent = XpTreeFolder(resolved.parent.Release(), PathOf(names, depth), static_cast<int>(depth),
                         XpTreeFolder::Place{rootDevice_, rootMount_});
  *name = std::move(resolved.name);
  return kXpOk;
}

XpResult XpRootedTree::Inspect(const XpString& path, Kind* kind, struct stat* info) const {
  XpTreeFolder parent;
  std::string name;
  const XpResult result = ParentOf(path, &parent, &name);
  // A missing folder on the way counts as a missing entry; kind is set but info is left as it was.
  if (result == kXpErrPathNotFound) {
    *kind = Kind::kMissing;
    return kXpOk;
  }
  if (result != kXpOk) {
    return result;
  }
  return parent.Inspect(name, kind, info);
}

XpResult XpRootedTree::OpenFolder(const XpString& path, XpTreeFolder* folder) const {
  XpTreeFolder parent;
  std::string name;
  const XpResult result = ParentOf(path, &parent, &name);
  if (result != kXpOk) {
    return result;
  }
  return parent.OpenFolder(name, folder);
}

XpResult XpRootedTree::OpenFolder(const XpString& path, int* fd) const {
  XpTreeFolder folder;
  const XpResult result = OpenFolder(path, &folder);
  if (result != kXpOk) {
    return result;
  }
  *fd = folder.Release();
  return kXpOk;
}

XpResult XpRootedTree::MakeFolder(const XpString& path, XpTreeFolder* folder) const {
  XpTreeFolder parent;
  std::string name;
  const XpResult result = ParentOf(path, &parent, &name);
  if (result != kXpOk) {
    return result;
  }
  return parent.MakeFolder(name, folder);
}

XpResult XpRootedTree::MakeFolder(const XpString& path, int* fd) const {
  XpTreeFolder folder;
  const XpResult result = MakeFolder(path, &folder);
  if (result != kXpOk) {
    return result;
  }
  *fd = folder.Release();
  return kXpOk;
}

XpResult XpRootedTree::OpenListing(const XpString& path, DIR** listing) const {
  XpTreeFolder folder;
  const XpResult result = OpenFolder(path, &folder);
  if (result != kXpOk) {
    return result;
  }
  return folder.OpenListing(listing);
}

XpResult XpRootedTree::OpenForReading(const XpString& path, int* fd, struct stat* info) const {
  XpTreeFolder parent;
  std::string name;
  const XpResult result = ParentOf(path, &parent, &name);
  if (result != kXpOk) {
    return result;
  }
  return parent.OpenForReading(name, fd, info);
}

XpResult XpRootedTree::RemoveEntry(const XpString& path) const {
  XpTreeFolder parent;
  std::string name;
  const XpResult result = ParentOf(path, &parent, &name);
  if (result != kXpOk) {
    // A missing folder on the way reads the same as a missing entry.
    return result == kXpErrPathNotFound ? kXpErrFileNotFound : result;
  }
  return parent.RemoveEntry(name);
}

XpResult XpRootedTree::RemoveFolder(const XpString& path) const {
  XpTreeFolder parent;
  std::string name;
  const XpResult result = ParentOf(path, &parent, &name);
  if (result != kXpOk) {
    return result;
  }
  // The name "." means the path is the root itself, which is refused with EBUSY and so answered
  // kXpErrInvalidFile.
  if (name == ".") {
    return Refuse("rmdir", parent.Path(), EBUSY, "is the tree's root");
  }
  return parent.RemoveFolder(name);
}

XpResult XpRootedTree::Rename(const XpString& from, const XpString& to, unsigned int flags) const {
  XpTreeFolder source;
  std::string sourceName;
  // Both parents are resolved before anything is renamed, so a failure at either end renames
  // nothing.
  XpResult result = ParentOf(from, &source, &sourceName);
  if (result != kXpOk) {
    return result;
  }
  XpTreeFolder target;
  std::string targetName;
  result = ParentOf(to, &target, &targetName);
  if (result != kXpOk) {
    return result;
  }
  // A root at either end is refused, and the record names the source entry.
  if (sourceName == "." || targetName == ".") {
    return Refuse("rename", source.PathOf(sourceName), EBUSY, "is the tree's root");
  }
  return source.Rename(sourceName, target, targetName, flags);
}
