/*
 * Holds a database folder's parent open by descriptor and reaches three sibling folders through
 * it: the database, its work copy (name + ".tmp") and its backup (name + ".bak"). Opens never
 * follow a link and refuse a folder that lies outside the parent's place. Each held object
 * registers in a process-wide list under one lock, so OpenByPath reaches a folder through the
 * latest holder of its parent and name instead of opening the parent again. Exchange swaps the
 * work copy and the database; it expects the work copy whose identity SyncFileSystem recorded,
 * checks both entries after the swap, and swaps back when either was replaced. XdbStoreRecovery
 * picks which of the three names holds the store after an interrupted commit, moves that copy into
 * the database name and removes the rest.
 */
#include "outside/fsk/dbmanager/XdbStoreFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <vector>

#include "outside/fsk/dbmanager/XdbJournal.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/result/XpResultTranslation.h"

namespace {

using Which = XdbStoreFolders::Which;
using Kind = XpRootedTree::Kind;

// O_NOFOLLOW with O_DIRECTORY makes the open fail on a link or a non-folder at the name, so a name
// is never followed elsewhere.
constexpr int kFolderOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kFolderMode = 0755;
// The work copy and the backup are siblings of the database folder, named by appending these
// suffixes to its name (see Hold).
constexpr const char* kWorkCopySuffix = ".tmp";
constexpr const char* kBackupSuffix = ".bak";
// The record file that only a store of ours holds.
constexpr const char* kRecordFile = "XDB.DAT";
// Why an exchange is refused.
constexpr const char* kNotWritten = "is not the folder the commit wrote";
constexpr const char* kReplacedInCommit = "was replaced while the commit placed its work copy";

size_t Index(Which which) { return static_cast<size_t>(which); }

// Two stats name one entry when device and inode agree; sizes and times are not compared, so a
// folder changed in place still matches.
bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

Kind KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return Kind::kFolder;
  if (S_ISREG(mode)) return Kind::kFile;
  if (S_ISLNK(mode)) return Kind::kLink;
  return Kind::kOther;
}

// Any failing stat, not only ENOENT, reads as kMissing here; LookAt is the variant that tells
// other failures apart.
Kind KindAt(int folderFd, const char* name) {
  struct stat info {};
  if (XpSysCalls::Current().Fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return Kind::kMissing;
  }
  return KindOfMode(info.st_mode);
}

// The refusal text for what stands where a folder was expected; callers pair it with ELOOP for a
// link and ENOTDIR otherwise.
const char* WhyNotFolder(Kind kind) {
  switch (kind) {
    case Kind::kLink:
      return "is a link";
    case Kind::kFile:
      return "is a file, not a folder";
    default:
      return "is not a folder";
  }
}

// fd, a folder just opened at path, when it lies at place; else fd is
// closed and -1 returned, a folder mounted there refused and named
// (errno EXDEV).
int KeptAt(int fd, const std::string& path, const XpTreeFolder::Place& place) {
  // A failed open passes through with its errno untouched.
  if (fd < 0) {
    return fd;
  }
  XpTreeFolder::Place reached;
  const XpResult placed = XpTreeFolder::PlaceOf(fd, path, &reached);
  if (placed == kXpOk && XpTreeFolder::Within(place, reached)) {
    return fd;
  }
  // errno is captured before Close can change it; a folder outside place is reported as EXDEV,
  // which LastResult turns into kXpErrAccessDenied.
  const int error = placed == kXpOk ? EXDEV : (errno != 0 ? errno : EIO);
  (void)XpSysCalls::Current().Close(fd);  // read only
  if (placed == kXpOk) {
    (void)XpTreeFolder::RefuseMountPoint("open", path);
  }
  errno = error;
  return -1;
}

// The folder name of folderFd, which lies at place, opened without
// following a link and only on that place; -1 with the refusal recorded.
int OpenChildFolder(int folderFd, const char* name, const std::string& path, const XpTreeFolder::Place& place) {
  // A missing name goes on to Openat, so that its ENOENT, not a refusal, becomes the result.
  const Kind kind = KindAt(folderFd, name);
  if (kind != Kind::kFolder && kind != Kind::kMissing) {
    XpRecordSysRefusal("open", path, kind == Kind::kLink ? ELOOP : ENOTDIR, WhyNotFolder(kind));
    return -1;
  }
  return KeptAt(XpSysCalls::Current().Openat(folderFd, name, kFolderOpen, 0), path, place);
}

XpResult LastResult(const std::string& path) {
  // An errno of 0 after a failed call is reported as EIO, so a failure never turns into kXpOk.
  const int error = errno != 0 ? errno : EIO;
  // A mount point, refused as the tree refuses it.
  if (error == EXDEV) {
    return kXpErrAccessDenied;
  }
  return XpResultFromErrno(error, path.c_str());
}

// What stands at name of folderFd (path, for the result): kMissing only
// when the system says it is not there; a stat that fails otherwise gives
// its result (the seam records the call).
XpResult LookAt(int folderFd, const char* name, const std::string& path, Kind* kind) {
  struct stat info {};
  *kind = Kind::kMissing;
  if (XpSysCalls::Current().Fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    *kind = KindOfMode(info.st_mode);
    return kXpOk;
  }
  return errno == ENOENT ? kXpOk : LastResult(path);
}

}  // namespace

namespace {

// One lock for all threads; every reader and writer of Lenders takes it.
std::mutex& LendersLock() {
  static std::mutex lock;
  return lock;
}

// The open objects, latest last.
std::vector<const XdbStoreFolders*>& Lenders() {
  static std::vector<const XdbStoreFolders*> lenders;
  return lenders;
}

// Trailing slashes go but a lone "/" stays: "/a/b//" becomes "/a/b".
std::string WithoutClosingSlash(const std::string& path) {
  std::string result = path;
  while (result.size() > 1 && result.back() == '/') {
    result.pop_back();
  }
  return result;
}

// The real folder name of parentFd: kXpOk with *fd, else as OpenByPath
// tells it.
XpResult OpenRealFolder(int parentFd, const XpTreeFolder::Place& place, const std::string& name,
                        const std::string& path, int* fd, struct stat* entry) {
  XpSysCalls& calls = XpSysCalls::Current();
  *entry = {};
  // The entry is stated first without following a link, so a missing name gives kXpErrPathNotFound
  // and a non-folder kXpErrInvalidFile, with *entry still describing it.
  if (calls.Fstatat(parentFd, name.c_str(), entry, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    *entry = {};
    return error == ENOENT ? kXpErrPathNotFound : XpResultFromErrno(error, path.c_str());
  }
  if (!S_ISDIR(entry->st_mode)) {
    return kXpErrInvalidFile;
  }
  *fd = KeptAt(calls.Openat(parentFd, name.c_str(), kFolderOpen, 0), path, place);
  return *fd >= 0 ? kXpOk : LastResult(path);
}

}  // namespace

// Hands the descriptor to the caller, who then owns it; Close on this holder no longer touches it.
int XdbHeldFolder::Release() {
  const int held = fd;
  fd = -1;
  return held;
}

void XdbHeldFolder::Close() {
  if (fd >= 0) {
    (void)XpSysCalls::Current().Close(fd);  // read only
    fd = -1;
  }
}

XdbStoreFolders::~XdbStoreFolders() { Close(); }

void XdbStoreFolders::Close() {
  // Only a held object is in the lenders list, so one never held has nothing to unregister or
  // close.
  if (parentFd_ < 0) {
    return;
  }
  {
    std::lock_guard<std::mutex> hold(LendersLock());
    std::vector<const XdbStoreFolders*>& lenders = Lenders();
    // Unregistered under the lock before closing, so OpenByPath never uses a descriptor that is
    // being closed.
    lenders.erase(std::remove(lenders.begin(), lenders.end(), this), lenders.end());
  }
  (void)XpSysCalls::Current().Close(parentFd_);  // read only
  parentFd_ = -1;
}

bool XdbStoreFolders::Lends(const std::string& parent, const std::string& name) const {
  // The parent must match as exact text (both sides trim trailing slashes), and the name must be
  // one of the three held names.
  if (parent != parentPath_) {
    return false;
  }
  return std::find(std::begin(names_), std::end(names_), name) != std::end(names_);
}

XpResult XdbStoreFolders::OpenByPath(const std::string& folder, int* fd, struct stat* entry) {
  *fd = -1;
  *entry = {};
  const std::string path = WithoutClosingSlash(folder);
  const size_t slash = path.rfind('/');
  // A path without a slash, or only "/", cannot be split: "/x" gives parent "/" and name "x",
  // while "x" is refused.
  if (slash == std::string::npos || slash + 1 >= path.size()) {
    return kXpErrBadArgument;
  }
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  {
    std::lock_guard<std::mutex> hold(LendersLock());
    const std::vector<const XdbStoreFolders*>& lenders = Lenders();
    // Latest holder first; the lock stays held while its descriptor is used, so that holder cannot
    // close it meanwhile.
    for (auto lender = lenders.rbegin(); lender != lenders.rend(); ++lender) {
      if ((*lender)->Lends(parent, name)) {
        return OpenRealFolder((*lender)->parentFd_, (*lender)->place_, name, path, fd, entry);
      }
    }
  }
  // Without a holder, a temporary one opens the parent as Open would, and unregisters and closes
  // when it leaves scope, after the child is open.
  XdbStoreFolders own;
  const XpResult opened = own.Open(path);
  if (opened != kXpOk) {
    return opened;
  }
  return OpenRealFolder(own.parentFd_, own.place_, name, path, fd, entry);
}

XpResult XdbStoreFolders::Open(const std::string& database) {
  std::string path = database;
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 >= path.size()) {
    return kXpErrBadArgument;
  }
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  // Only the last component is checked with XdbJournal::IsPlainName; the parent is opened through
  // XpRootedTree.
  if (!XdbJournal::IsPlainName(name)) {
    return kXpErrBadArgument;
  }
  XpRootedTree tree;
  const XpString parentText = XpString::FromUtf8(parent);
  const XpResult opened = tree.Open(parentText);
  if (opened != kXpOk) {
    return opened;
  }
  return Open(tree, parentText, name);
}

XpResult XdbStoreFolders::Open(const XpRootedTree& tree, const XpString& parent, const std::string& name) {
  int fd = -1;
  const XpResult opened = tree.OpenFolder(parent, &fd);
  if (opened != kXpOk) {
    return opened;
  }
  // The parent text is trimmed as in OpenByPath, so that Lends compares like with like.
  std::string parentPath = parent.ToMultiByte().ToStdString();
  while (parentPath.size() > 1 && parentPath.back() == '/') {
    parentPath.pop_back();
  }
  return Hold(fd, parentPath, name);
}

XpResult XdbStoreFolders::Hold(int parentFd, const std::string& parentPath, const std::string& name) {
  // Hold owns parentFd from here: it closes it on failure, and any previous holding is released
  // first.
  Close();
  XpTreeFolder::Place place;
  const XpResult placed = XpTreeFolder::PlaceOf(parentFd, parentPath, &place);
  if (placed != kXpOk) {
    (void)XpSysCalls::Current().Close(parentFd);  // read only
    return placed;
  }
  parentFd_ = parentFd;
  place_ = place;
  // A new holding has no recorded work copy, so the next Exchange does not check the work copy's
  // identity until one is recorded.
  expectingWorkCopy_ = false;
  parentPath_ = parentPath;
  names_[Index(Which::kDatabase)] = name;
  names_[Index(Which::kWorkCopy)] = name + kWorkCopySuffix;
  names_[Index(Which::kBackup)] = name + kBackupSuffix;
  std::lock_guard<std::mutex> hold(LendersLock());
  // Registered last, so this holder is the first that OpenByPath tries for its parent and names.
  Lenders().push_back(this);
  return kXpOk;
}

const std::string& XdbStoreFolders::NameOf(Which which) const { return names_[Index(which)]; }

std::string XdbStoreFolders::PathOf(Which which) const {
  // A root parent avoids a doubled slash: parent "/" and name "db" give "/db".
  return (parentPath_ == "/" ? std::string() : parentPath_) + "/" + NameOf(which);
}

Kind XdbStoreFolders::KindOf(Which which) const { return KindAt(parentFd_, NameOf(which).c_str()); }

XpResult XdbStoreFolders::Inspect(Which which, Kind* kind) const {
  return LookAt(parentFd_, NameOf(which).c_str(), PathOf(which), kind);
}

bool XdbStoreFolders::IsStray(Which which) const {
  const Kind kind = KindOf(which);
  return kind != Kind::kMissing && kind != Kind::kFolder;
}

bool XdbStoreFolders::HoldsStore(Which which) const {
  // These two turn every failure into false; the Look variants return the result.
  bool holds = false;
  return LookHoldsStore(which, &holds) == kXpOk && holds;
}

bool XdbStoreFolders::IsEmptyFolder(Which which) const {
  bool empty = false;
  return LookEmptyFolder(which, &empty) == kXpOk && empty;
}

XpResult XdbStoreFolders::LookHoldsStore(Which which, bool* holds) const {
  *holds = false;
  Kind kind = Kind::kMissing;
  XpResult result = Inspect(which, &kind);
  if (result != kXpOk || kind != Kind::kFolder) {
    return result;
  }
  int fd = -1;
  result = OpenFolder(which, &fd);
  if (result != kXpOk) {
    return result;
  }
  const std::string folder = PathOf(which);
  // The folder holds a store once either XDB.DAT or the journal is a regular file; the loop stops
  // at the first one found or at a failed look.
  for (const char* name : {kRecordFile, XdbJournal::kFileName}) {
    result = LookAt(fd, name, folder + "/" + name, &kind);
    *holds = result == kXpOk && kind == Kind::kFile;
    if (result != kXpOk || *holds) {
      break;
    }
  }
  (void)XpSysCalls::Current().Close(fd);  // read only
  return result;
}

XpResult XdbStoreFolders::LookEmptyFolder(Which which, bool* empty) const {
  *empty = false;
  Kind kind = Kind::kMissing;
  XpResult result = Inspect(which, &kind);
  if (result != kXpOk || kind != Kind::kFolder) {
    return result;
  }
  int fd = -1;
  result = OpenFolder(which, &fd);
  if (result != kXpOk) {
    return result;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  // Fdopendir takes the descriptor and Closedir later closes it, so only the failure path closes
  // fd itself.
  DIR* listing = calls.Fdopendir(fd);
  if (listing == nullptr) {
    result = LastResult(PathOf(which));
    (void)calls.Close(fd);  // read only
    return result;
  }
  *empty = true;
  // The loop ends at the first entry other than "." or "..", or at the end of the listing.
  while (*empty) {
    // errno is cleared before each Readdir so that a null at the end of the listing can be told
    // from a read error.
    errno = 0;
    const struct dirent* entry = calls.Readdir(listing);
    if (entry == nullptr) {
      // A listing cut short is not seen to be empty.
      if (errno != 0) {
        *empty = false;
        result = LastResult(PathOf(which));
      }
      break;
    }
    *empty = std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0;
  }
  (void)calls.Closedir(listing);  // read only
  return result;
}

XpResult XdbStoreFolders::OpenFolder(Which which, int* fd) const {
  *fd = OpenChildFolder(parentFd_, NameOf(which).c_str(), PathOf(which), place_);
  return *fd >= 0 ? kXpOk : LastResult(PathOf(which));
}

XpResult XdbStoreFolders::Make(Which which) const {
  // Made with mode 0755 relative to the held parent; an existing name fails with its errno.
  if (XpSysCalls::Current().Mkdirat(parentFd_, NameOf(which).c_str(), kFolderMode) == 0) {
    return kXpOk;
  }
  return LastResult(PathOf(which));
}

XpResult XdbStoreFolders::Remove(Which which) const {
  XpSysCalls& calls = XpSysCalls::Current();
  const char* name = NameOf(which).c_str();
  Kind kind = Kind::kMissing;
  const XpResult looked = Inspect(which, &kind);
  if (looked != kXpOk || kind == Kind::kMissing) {
    return looked;
  }
  if (kind != Kind::kFolder) {
    // A non-folder entry, a link included, is unlinked and never followed; an entry already gone
    // counts as removed.
    return calls.Unlinkat(parentFd_, name, 0) == 0 || errno == ENOENT ? kXpOk : LastResult(PathOf(which));
  }
  XpTreeFolder holder;
  // A folder is removed through an XpTreeFolder over a second descriptor for the parent, given
  // this object's place.
  XpResult result = OpenHolder(&holder);
  if (result == kXpOk) {
    result = holder.RemoveTree(NameOf(which));
  }
  // Gone meanwhile is gone, when seen to be gone.
  if (result != kXpOk) {
    // The cause is saved because Inspect can record a failure of its own; it is put back when the
    // name still stands.
    const XpSysFailure cause = XpLastSysFailure();
    if (Inspect(which, &kind) == kXpOk && kind == Kind::kMissing) {
      return kXpOk;
    }
    XpSetSysFailure(cause);
  }
  return result;
}

XpResult XdbStoreFolders::OpenHolder(XpTreeFolder* holder) const {
  // A second descriptor for the same parent, owned by the holder, so closing the holder leaves
  // parentFd_ open.
  const int fd = XpSysCalls::Current().Openat(parentFd_, ".", kFolderOpen, 0);
  if (fd < 0) {
    return LastResult(parentPath_);
  }
  *holder = XpTreeFolder(fd, parentPath_, 0, place_);
  return kXpOk;
}

XpResult XdbStoreFolders::Move(Which from, Which to) const {
  XpSysCalls& calls = XpSysCalls::Current();
  const char* source = NameOf(from).c_str();
  const char* destination = NameOf(to).c_str();
  // RENAME_NOREPLACE fails with EEXIST when the destination exists, so a move never overwrites a
  // folder.
  if (calls.Renameat(parentFd_, source, parentFd_, destination, RENAME_NOREPLACE) == 0) {
    return kXpOk;
  }
  // Only an unsupported flag falls back; any other failure, EEXIST included, is the result.
  if (errno != EINVAL && errno != ENOSYS) {
    return LastResult(PathOf(from));
  }
  // A file system without RENAME_NOREPLACE (exFAT): test, then rename.
  Kind standing = Kind::kMissing;
  const XpResult looked = Inspect(to, &standing);
  if (looked != kXpOk) {
    return looked;
  }
  // Without the flag, a destination seen standing is refused with EEXIST, as the flag would refuse
  // it.
  if (standing != Kind::kMissing) {
    XpRecordSysFailure("rename", PathOf(to), EEXIST);
    return kXpErrAlreadyExists;
  }
  return calls.Renameat(parentFd_, source, parentFd_, destination, 0) == 0 ? kXpOk : LastResult(PathOf(from));
}

XpResult XdbStoreFolders::Exchange() const {
  const std::string& workCopy = NameOf(Which::kWorkCopy);
  const std::string& database = NameOf(Which::kDatabase);
  struct stat placing {};
  struct stat placed {};
  // Both names must be real folders, and the work copy must be the one recorded, before anything
  // is swapped.
  XpResult result = FolderToExchange(Which::kWorkCopy, &placing);
  if (result == kXpOk) {
    result = FolderToExchange(Which::kDatabase, &placed);
  }
  if (result != kXpOk) {
    return result;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  if (calls.Renameat(parentFd_, workCopy.c_str(), parentFd_, database.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno == EINVAL || errno == ENOSYS) {
      return kXpErrNotSupportedByOs;
    }
    return LastResult(PathOf(Which::kWorkCopy));
  }
  // The names swapped meanwhile were exchanged instead: they go back as
  // they were found, and the commit is refused. A look that fails sees
  // nothing: the step goes back too, told by the look.
  bool holds = false;
  // After the swap, the database name must hold the entry stated as the work copy, and the
  // work-copy name the one stated as the database.
  result = Holds(Which::kDatabase, placing, &holds);
  if (result == kXpOk && holds) {
    result = Holds(Which::kWorkCopy, placed, &holds);
  }
  if (result != kXpOk || !holds) {
    // The look's failure is saved before the swap back, whose own outcome is ignored.
    const XpSysFailure cause = XpLastSysFailure();
    (void)calls.Renameat(parentFd_, workCopy.c_str(), parentFd_, database.c_str(), RENAME_EXCHANGE);
    if (result != kXpOk) {
      XpSetSysFailure(cause);
      return result;
    }
    XpRecordSysRefusal("rename", PathOf(Which::kDatabase), EINVAL, kReplacedInCommit);
    return kXpErrInvalidFile;
  }
  // The former database now sits at the work-copy name; a later Exchange expects that entry there.
  expectedWorkCopy_ = placed;
  expectingWorkCopy_ = true;
  return kXpOk;
}

XpResult XdbStoreFolders::FolderToExchange(Which which, struct stat* info) const {
  *info = {};
  if (XpSysCalls::Current().Fstatat(parentFd_, NameOf(which).c_str(), info, AT_SYMLINK_NOFOLLOW) != 0) {
    return LastResult(PathOf(which));
  }
  const Kind kind = KindOfMode(info->st_mode);
  if (kind != Kind::kFolder) {
    XpRecordSysRefusal("rename", PathOf(which), kind == Kind::kLink ? ELOOP : ENOTDIR, WhyNotFolder(kind));
    return kXpErrInvalidFile;
  }
  // Checked only once a work copy was recorded by SyncFileSystem or by a previous Exchange.
  if (which == Which::kWorkCopy && expectingWorkCopy_ && !SameEntry(*info, expectedWorkCopy_)) {
    XpRecordSysRefusal("rename", PathOf(which), EINVAL, kNotWritten);
    return kXpErrInvalidFile;
  }
  return kXpOk;
}

XpResult XdbStoreFolders::Holds(Which which, const struct stat& folder, bool* holds) const {
  struct stat info {};
  *holds = false;
  // A name that vanished holds nothing, but that is no failure.
  if (XpSysCalls::Current().Fstatat(parentFd_, NameOf(which).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? kXpOk : LastResult(PathOf(which));
  }
  *holds = S_ISDIR(info.st_mode) && SameEntry(info, folder);
  return kXpOk;
}

XpResult XdbStoreFolders::SyncParent() const {
  // An fsync of the parent makes the renames and removals in it durable.
  return XpSysCalls::Current().Fsync(parentFd_) == 0 ? kXpOk : LastResult(parentPath_);
}

XpResult XdbStoreFolders::SyncFileSystem(Which which) const {
  int fd = -1;
  const XpResult opened = OpenFolder(which, &fd);
  if (opened != kXpOk) {
    return opened;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  // syncfs flushes the whole file system the folder lies on.
  XpResult result = calls.Syncfs(fd) == 0 ? kXpOk : LastResult(PathOf(which));
  struct stat flushed {};
  // For the work copy, its identity after the flush is what the next Exchange will demand.
  if (result == kXpOk && which == Which::kWorkCopy) {
    result = calls.Fstat(fd, &flushed) == 0 ? kXpOk : LastResult(PathOf(which));
  }
  if (result == kXpOk && which == Which::kWorkCopy) {
    expectedWorkCopy_ = flushed;
    expectingWorkCopy_ = true;
  }
  (void)calls.Close(fd);  // read only
  return result;
}

namespace {

// The observer is optional; each step is told before it is tried.
void Tell(XdbStoreRecovery::Observer observe, const char* step) {
  if (observe != nullptr) {
    observe(step);
  }
}

// A leftover that is no real folder is no copy of ours: it is unlinked,
// never opened, and what a link points to is never entered. One that stays
// would take the name a commit needs, so its failure is the answer.
XpResult RemoveStrays(const XdbStoreFolders& folders) {
  // Backup before work copy; each removal is followed by a parent sync whose failure is ignored.
  for (Which leftover : {Which::kBackup, Which::kWorkCopy}) {
    if (!folders.IsStray(leftover)) {
      continue;
    }
    const XpResult removed = folders.Remove(leftover);
    if (removed != kXpOk) {
      return removed;
    }
    (void)folders.SyncParent();
  }
  return kXpOk;
}

void RemoveLeftover(const XdbStoreFolders& folders, Which leftover, XdbStoreRecovery::Observer observe,
                    std::vector<XdbStoreRecovery::Stayed>* stayed) {
  // Nothing is done unless IsFolder reports the leftover; non-folders were already unlinked by
  // RemoveStrays.
  if (!folders.IsFolder(leftover)) {
    return;
  }
  Tell(observe, leftover == Which::kBackup ? XdbStoreRecovery::kRemoveBackup : XdbStoreRecovery::kRemoveWorkCopy);
  // The caller's recorded failure is set aside, so a successful removal leaves it as it was; a
  // failed removal keeps its own failure and is noted in stayed instead of being returned.
  const XpSysFailure callers = XpLastSysFailure();
  XpClearSysFailure();
  if (folders.Remove(leftover) == kXpOk) {
    (void)folders.SyncParent();
    XpSetSysFailure(callers);
  } else if (stayed != nullptr) {
    stayed->push_back({leftover, XpLastSysFailure()});
  }
}

XpResult Restore(const XdbStoreFolders& folders, Which copy, XdbStoreRecovery::Observer observe) {
  Tell(observe, copy == Which::kBackup ? XdbStoreRecovery::kRestoreBackup : XdbStoreRecovery::kRestoreWorkCopy);
  // The copy moves into the database name without replacing anything there.
  const XpResult moved = folders.Move(copy, Which::kDatabase);
  if (moved == kXpOk) {
    (void)folders.SyncParent();
  }
  return moved;
}

}  // namespace

Which XdbStoreRecovery::Waiting(const XdbStoreFolders& folders) {
  Which waiting = Which::kDatabase;
  // A failed look answers kDatabase, the choice under which Recover moves no copy.
  return Waiting(folders, &waiting) == kXpOk ? waiting : Which::kDatabase;
}

XpResult XdbStoreRecovery::Waiting(const XdbStoreFolders& folders, Which* waiting) {
  *waiting = Which::kDatabase;
  Kind kinds[3] = {Kind::kMissing, Kind::kMissing, Kind::kMissing};
  for (Which which : {Which::kDatabase, Which::kBackup, Which::kWorkCopy}) {
    const XpResult looked = folders.Inspect(which, &kinds[Index(which)]);
    if (looked != kXpOk) {
      return looked;
    }
  }
  // A database folder with anything in it is the store, whatever copies lie beside it.
  const bool standing = kinds[Index(Which::kDatabase)] == Kind::kFolder;
  bool empty = false;
  XpResult looked = standing ? folders.LookEmptyFolder(Which::kDatabase, &empty) : kXpOk;
  if (looked != kXpOk || (standing && !empty)) {
    return looked;
  }
  // With no such database, a copy holding a record file or a journal wins, the backup before the
  // work copy.
  for (Which copy : {Which::kBackup, Which::kWorkCopy}) {
    bool holds = false;
    looked = folders.LookHoldsStore(copy, &holds);
    if (looked != kXpOk || holds) {
      *waiting = copy;
      return looked;
    }
  }
  // Otherwise, only when no folder stands at the database name, a copy that is a folder is taken,
  // backup first: a missing database with an empty backup gives the backup, while an empty
  // database folder stays the answer.
  for (Which copy : {Which::kBackup, Which::kWorkCopy}) {
    if (!standing && kinds[Index(copy)] == Kind::kFolder) {
      *waiting = copy;
      return kXpOk;
    }
  }
  return kXpOk;
}

XpResult XdbStoreRecovery::Recover(const XdbStoreFolders& folders, Observer observe, std::vector<Stayed>* stayed) {
  // Strays go first, so that only folders are left at the copy names when Waiting looks.
  const XpResult cleared = RemoveStrays(folders);
  if (cleared != kXpOk) {
    return cleared;
  }
  Which waiting = Which::kDatabase;
  const XpResult looked = Waiting(folders, &waiting);
  if (looked != kXpOk) {
    return looked;
  }
  Kind kind = Kind::kMissing;
  // The database name is looked at again, because the step to take depends on whether a folder
  // stands there now.
  const XpResult inspected = folders.Inspect(Which::kDatabase, &kind);
  if (inspected != kXpOk) {
    return inspected;
  }
  if (waiting == Which::kDatabase) {
    // With no copy waiting, the database name must be a folder: missing is recorded as ENOENT and
    // anything else as a refusal, both answered kXpErrPathNotFound.
    if (kind != Kind::kFolder) {
      if (kind == Kind::kMissing) {
        XpRecordSysFailure("open", folders.PathOf(Which::kDatabase), ENOENT);
      } else {
        XpRecordSysRefusal("open", folders.PathOf(Which::kDatabase), kind == Kind::kLink ? ELOOP : ENOTDIR,
                           WhyNotFolder(kind));
      }
      return kXpErrPathNotFound;
    }
    // The standing database wins; copies beside it are removed, and a failure to remove one is
    // noted in stayed without failing the recovery.
    RemoveLeftover(folders, Which::kBackup, observe, stayed);
    RemoveLeftover(folders, Which::kWorkCopy, observe, stayed);
    return kXpOk;
  }
  // A copy was chosen while a database folder stands, which Waiting allows only when that folder
  // is empty; it must go because the move refuses to replace it.
  if (kind == Kind::kFolder) {
    // An empty folder made in its place (by hand, or by a tool that makes
    // new stores) holds nothing that the copy beside it would replace.
    Tell(observe, kRemoveEmptyDatabase);
    const XpResult removed = folders.Remove(Which::kDatabase);
    if (removed != kXpOk) {
      return removed;
    }
  }
  // Without the database a backup exists only between the two renames of
  // a commit, before its edits were placed: they go with the work copy. A
  // work copy alone is the one copy there is.
  const XpResult restored = Restore(folders, waiting, observe);
  if (restored != kXpOk) {
    return restored;
  }
  // The copy not restored is removed: the work copy after the backup was restored, otherwise the
  // backup.
  RemoveLeftover(folders, waiting == Which::kBackup ? Which::kWorkCopy : Which::kBackup, observe, stayed);
  return kXpOk;
}
