/*
 * Walks a card's folder tree depth-first with an explicit stack of Level records. Each record
 * holds the folder's descriptor while it is held, its device and inode from fstat, its sorted
 * listing and a cursor into it. Run takes entries from the top of the stack: files go to the
 * visitor, folders go to Descend, which opens and lists the child, and a finished level goes to
 * Ascend. Descend lets go of descriptors too far above the current level. Ascend reopens them
 * through ".." and accepts only the same device and inode, else it drops what is left of the moved
 * folder. ListFolder also serves callers without a walk.
 */
#include "accessor/import/K2CardWalk.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/fs/XpSysCalls.h"
#include "platform/result/XpResultTranslation.h"
#include "platform/text/XpString.h"
#include "platform/text/XpStringA.h"

namespace {

constexpr const char kSelf[] = ".";
constexpr const char kUp[] = "..";
constexpr int64_t kNanosecondsPerSecond = 1000000000;
// Used only to reopen a parent through "..": O_DIRECTORY refuses anything that is not a folder,
// and O_NOFOLLOW refuses a symbolic link.
constexpr int kFolderOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr const char kMoved[] = "was moved while the folders below it were walked";

// A folder is known by its device and inode pair, which a rename or move of the folder leaves
// unchanged; this is how a folder reopened through ".." is matched to the one that was let go.
bool SameFolder(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Names in the order the salvage has always taken them: case-folded, then
// as they are.
bool NameOrder(const K2CardWalk::Entry& a, const K2CardWalk::Entry& b) {
  // Names are compared case-folded first, with byte order breaking ties, so "dsc_1" sorts before
  // "DSC_2", and "A.JPG" before "a.JPG".
  const XpString left = XpString::FromUtf8(a.name);
  const XpString right = XpString::FromUtf8(b.name);
  const int folded = left.CompareNoCase(right.CStr());
  return folded != 0 ? folded < 0 : a.name < b.name;
}

}  // namespace

K2CardWalk::K2CardWalk(XpTreeFolder top, std::string name) {
  Level level;
  level.name = std::move(name);
  if (top.IsOpen()) {
    (void)XpSysCalls::Current().Fstat(top.Descriptor(), &level.identity);  // checked only on a take-back
    // Tree is read before Release, which hands the descriptor over to the new XpTreeFolder at
    // depth 0.
    const XpTreeFolder::Place tree = top.Tree();
    level.folder = XpTreeFolder(top.Release(), level.name, 0, tree);
  }
  levels_.push_back(std::move(level));
}

std::string K2CardWalk::Path(const std::string& name) const {
  std::string path;
  for (const Level& level : levels_) {
    // For levels "DCIM.001" and "100ABCDE" and the name "X.JPG", this gives
    // "DCIM.001/100ABCDE/X.JPG"; the cost grows with the depth, which is why callers build it only
    // when needed.
    path += path.empty() ? level.name : "/" + level.name;
  }
  return name.empty() ? path : path + "/" + name;
}

void K2CardWalk::Run(const Visitor& visitor) {
  // A top that was not open, or a second Run after the stack was cleared, walks nothing.
  if (levels_.empty() || !levels_.front().folder.IsOpen()) {
    return;
  }
  // If the top cannot be listed, its entries stay empty, entered is not called, and the loop below
  // ends at once.
  if (List(visitor) && visitor.entered) {
    visitor.entered(*this);
  }
  while (!levels_.empty()) {
    Level& level = levels_.back();
    if (level.next >= level.entries.size()) {
      // The top is never ascended: its finished listing ends the walk.
      if (levels_.size() == 1) {
        break;
      }
      Ascend(visitor);
      continue;
    }
    // The entry is copied rather than referenced because Descend grows levels_, which may move the
    // vector's storage and with it the level's entries.
    const Entry entry = level.entries[level.next++];
    if (!entry.folder) {
      if (visitor.file) {
        visitor.file(*this, entry);
      }
      continue;
    }
    Descend(entry.name, visitor);
  }
  // Clearing the stack gives up every descriptor the walk still holds.
  levels_.clear();
}

bool K2CardWalk::List(const Visitor& visitor) {
  Level& level = levels_.back();
  // The path is made only for a failure: making it costs the depth.
  return ListFolder(level.folder, [this] { return Path(); }, &level.entries, visitor.failed) == kXpOk;
}

XpResult K2CardWalk::ListFolder(const XpTreeFolder& folder, const std::function<std::string()>& pathOfFolder,
                                std::vector<Entry>* entries, const Failed& failed) {
  const auto pathOf = [&pathOfFolder](const std::string& name) {
    const std::string path = pathOfFolder();
    return path.empty() ? name : path + "/" + name;
  };
  XpSysCalls& calls = XpSysCalls::Current();
  DIR* listing = nullptr;
  // Failure records are cleared first, so that a record left by an earlier call is never told with
  // this one.
  XpClearSysFailure();
  const XpResult opened = folder.OpenListing(&listing);
  if (opened != kXpOk) {
    if (failed) {
      failed(pathOfFolder(), opened, XpLastSysFailure());
    }
    return opened;
  }
  int error = 0;
  for (;;) {
    // readdir returns null both at the end of a listing and on an error; only errno, reset before
    // each call, tells the two apart.
    errno = 0;
    const struct dirent* found = calls.Readdir(listing);
    if (found == nullptr) {
      error = errno;
      break;
    }
    Entry entry;
    entry.name = found->d_name;
    if (entry.name == kSelf || entry.name == kUp) {
      continue;
    }
    struct stat info {};
    XpClearSysFailure();
    // AT_SYMLINK_NOFOLLOW describes a link as itself. It is then neither a folder nor a regular
    // file, so the walk never descends through it and reports it as a file.
    if (calls.Fstatat(folder.Descriptor(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      const int missed = errno;
      if (missed == ENOENT) {
        continue;  // gone meanwhile: seen to be absent
      }
      // A record is made here only when the system-call layer left none.
      if (XpLastSysFailure().Empty()) {
        XpRecordSysFailure("stat", pathOf(entry.name), missed);
      }
      if (failed) {
        failed(pathOf(entry.name), XpResultFromErrno(missed), XpLastSysFailure());
      }
      continue;
    }
    entry.folder = S_ISDIR(info.st_mode);
    entry.regular = S_ISREG(info.st_mode);
    entry.bytes = entry.regular ? static_cast<uint64_t>(info.st_size) : 0;
    // For example, tv_sec 10 and tv_nsec 5 give 10000000005.
    entry.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * kNanosecondsPerSecond + info.st_mtim.tv_nsec;
    entries->push_back(std::move(entry));
  }
  (void)calls.Closedir(listing);  // only read
  if (error != 0) {
    // A listing cut short names nothing it did not reach: the folder is
    // told as not listed, and none of it is taken.
    XpClearSysFailure();
    const std::string path = pathOfFolder();
    XpRecordSysFailure("readdir", path, error);
    // Entries gathered before the error are dropped as well, so a caller never sees part of a
    // listing.
    entries->clear();
    const XpResult code = XpResultFromErrno(error);
    if (failed) {
      failed(path, code, XpLastSysFailure());
    }
    return code;
  }
  // The sort is stable, so entries that NameOrder ranks equal keep their readdir order.
  std::stable_sort(entries->begin(), entries->end(), NameOrder);
  return kXpOk;
}

bool K2CardWalk::Descend(const std::string& name, const Visitor& visitor) {
  XpTreeFolder child;
  XpClearSysFailure();
  // The current level is always open, because Descend lets go only of levels above it, so the
  // child can be opened relative to its descriptor. A child that fails to open is reported and
  // skipped without being pushed.
  const XpResult opened = levels_.back().folder.OpenFolder(name, &child);
  if (opened != kXpOk) {
    if (visitor.failed) {
      visitor.failed(Path(name), opened, XpLastSysFailure());
    }
    return false;
  }
  Level level;
  level.name = name;
  (void)XpSysCalls::Current().Fstat(child.Descriptor(), &level.identity);  // checked only on a take-back
  const int depth = static_cast<int>(levels_.size());
  const XpTreeFolder::Place tree = child.Tree();
  level.folder = XpTreeFolder(child.Release(), name, depth, tree);
  levels_.push_back(std::move(level));
  // deepest_ counts the top too, so a walk that never descends reports 1.
  deepest_ = std::max(deepest_, levels_.size());
  // With kHeldLevels 16, pushing the 18th level releases index 0, and the 19th releases index 1.
  // The current level and the 16 above it stay open.
  if (levels_.size() > kHeldLevels + 1) {
    // Taken back from its child's ".." when the walk returns to it.
    levels_[levels_.size() - 1 - kHeldLevels - 1].folder = XpTreeFolder();
  }
  // true is returned even when the listing failed: the level is pushed with no entries, so Run
  // ascends from it next and left is still told.
  if (List(visitor) && visitor.entered) {
    visitor.entered(*this);
  }
  return true;
}

void K2CardWalk::Ascend(const Visitor& visitor) {
  // The name is copied because pop_back destroys the level it belongs to.
  const std::string name = levels_.back().name;
  Level& parent = levels_[levels_.size() - 2];
  bool lost = false;
  if (!parent.folder.IsOpen()) {
    XpSysCalls& calls = XpSysCalls::Current();
    const int fd = calls.Openat(levels_.back().folder.Descriptor(), kUp, kFolderOpen, 0);
    struct stat now {};
    // The parent is taken back only when ".." opens, can be inspected and has the identity saved
    // at Descend; if the child was moved elsewhere, ".." is a different folder.
    if (fd >= 0 && calls.Fstat(fd, &now) == 0 && SameFolder(now, parent.identity)) {
      parent.folder = XpTreeFolder(fd, parent.name, static_cast<int>(levels_.size() - 2),
                                   levels_.back().folder.Tree());
    } else {
      if (fd >= 0) {
        (void)calls.Close(fd);  // only read
      }
      lost = true;
    }
  }
  levels_.pop_back();
  if (!lost) {
    if (visitor.left) {
      visitor.left(*this, name);
    }
    return;
  }
  // The folder was moved meanwhile: what is left of it, and of the folders
  // above it that were let go too, is not walked.
  XpClearSysFailure();
  XpRecordSysRefusal("open", Path(), ENOENT, kMoved);
  if (visitor.failed) {
    // After pop_back, Path() names the parent that could not be taken back. The child that was
    // just finished gets no left call.
    visitor.failed(Path(), kXpErrPathNotFound, XpLastSysFailure());
  }
  // Levels above the lost one that were let go too cannot be reached except through it, so they
  // are dropped down to the first level still open, or down to the top.
  while (levels_.size() > 1 && !levels_.back().folder.IsOpen()) {
    levels_.pop_back();
  }
  if (!levels_.back().folder.IsOpen()) {
    // Emptying the listing of a top that was let go makes Run stop at its next check.
    levels_.back().entries.clear();
  }
}
