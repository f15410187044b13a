/*
 * Makes, locks and removes one export run's folder of temporary files, and clears the folders that
 * killed runs left behind. PathIn makes a uniquely named folder, creates its lock file and holds
 * an exclusive flock on it through lockFd_ until Remove deletes the folder. RemoveAbandoned lists
 * the temporary folder for names with this user's prefix and removes those whose lock file is
 * missing or whose lock it can take. The lock is the only sign of a living run, so a folder is
 * made before it is locked and unlocked only after it is gone.
 */
#include "accessor/task/K2ExportRunFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpTemporaryMark.h"
#include "platform/fs/XpTreeOperations.h"
#include "platform/path/XpPath.h"
#include "platform/text/XpStringA.h"

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kLockMode = 0600;
constexpr int kNameAttempts = 100;

std::string LockPathOf(const XpString& folder) {
  return std::string(XpPathJoin(folder, XpStringA(K2ExportRunFolder::kLockName).ToWide())
                         .ToMultiByte()
                         .View());
}

// An open, locked descriptor of folder's lock file; -1 when the lock is
// held by someone else or cannot be taken.
int TakeLock(const XpString& folder, bool create) {
  XpSysCalls& calls = XpSysCalls::Current();
  // O_NOFOLLOW makes the open fail on a link put in place of the lock file instead of locking
  // through it; O_CLOEXEC keeps the descriptor, and with it the lock, out of programs this process
  // executes.
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  const int fd = calls.Open(LockPathOf(folder).c_str(), flags, kLockMode);
  if (fd < 0) {
    return -1;
  }
  // LOCK_NB makes a lock held through another open description fail at once instead of waiting,
  // which is how a living run is told apart.
  if (calls.Flock(fd, LOCK_EX | LOCK_NB) != 0) {
    (void)calls.Close(fd);
    return -1;
  }
  return fd;
}

// A run folder whose lock file is missing was left between its making and
// its lock: its run is gone too.
bool IsAbandoned(const XpString& folder) {
  struct stat info {};
  // Any failure of lstat, not only a missing file, counts as abandoned.
  if (XpSysCalls::Current().Lstat(LockPathOf(folder).c_str(), &info) != 0) {
    return true;
  }
  const int fd = TakeLock(folder, false);
  // The lock file is opened without O_CREAT, so a file that vanished meanwhile also lands here,
  // and that folder is left alone.
  if (fd < 0) {
    return false;
  }
  (void)XpSysCalls::Current().Close(fd);
  return true;
}

std::vector<XpString> RunFoldersIn(const XpString& tempDir) {
  std::vector<XpString> folders;
  XpSysCalls& calls = XpSysCalls::Current();
  DIR* dir = calls.Opendir(tempDir.ToMultiByte().CStr());
  if (dir == nullptr) {
    return folders;
  }
  const XpStringA narrowPrefix = K2ExportRunFolder::OwnNamePrefix().ToMultiByte();
  const std::string_view prefix = narrowPrefix.View();
  for (struct dirent* entry = calls.Readdir(dir); entry != nullptr; entry = calls.Readdir(dir)) {
    const std::string_view name = entry->d_name;
    // The name must go on after the prefix, so an entry named only the prefix is no run folder;
    // entries of any kind match, not only folders.
    if (name.substr(0, prefix.size()) == prefix && name.size() > prefix.size()) {
      folders.push_back(XpPathJoin(tempDir, XpStringA(std::string(name).c_str()).ToWide()));
    }
  }
  (void)calls.Closedir(dir);
  return folders;
}

}  // namespace

K2ExportRunFolder::~K2ExportRunFolder() { Remove(); }

XpString K2ExportRunFolder::PathIn(const XpString& tempDir) {
  if (!path_.IsEmpty() && tempDir == tempDir_) {
    return path_;
  }
  Remove();
  XpSysCalls& calls = XpSysCalls::Current();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    XpString name;
    // Example: process 4321 tries "K2ExportRun-<mark>-4321-0", then "...-4321-1" while the name
    // exists, up to attempt 99, after which no folder is given.
    if (name.Format(u"%s%d-%d", OwnNamePrefix().CStr(), static_cast<int32_t>(::getpid()), attempt) != kXpOk) {
      return XpString();
    }
    const XpString folder = XpPathJoin(tempDir, name);
    // Mode 0700 lets only the user enter the folder; any failure other than an existing name ends
    // the attempts.
    if (calls.Mkdir(folder.ToMultiByte().CStr(), kFolderMode) != 0) {
      if (errno == EEXIST) {
        continue;
      }
      return XpString();
    }
    lockFd_ = TakeLock(folder, true);
    // Without its lock the folder would look abandoned to other runs, so it is removed again and
    // no path is given.
    if (lockFd_ < 0) {
      (void)XpRemoveDirectoryTree(folder, true, nullptr);
      return XpString();
    }
    tempDir_ = tempDir;
    path_ = folder;
    return path_;
  }
  return XpString();
}

void K2ExportRunFolder::Remove() {
  if (!path_.IsEmpty()) {
    // Best effort: a folder that stays is removed by a later run.
    (void)XpRemoveDirectoryTree(path_, true, nullptr);
  }
  // The folder is removed before the lock is let go, so no other run finds it unlocked while it
  // still exists.
  if (lockFd_ >= 0) {
    (void)XpSysCalls::Current().Close(lockFd_);
    lockFd_ = -1;
  }
  // Both are cleared, so the next PathIn makes a new folder even for the same temporary folder.
  path_ = XpString();
  tempDir_ = XpString();
}

XpString K2ExportRunFolder::OwnNamePrefix() {
  return XpString(kNamePrefix) + XpStringA(XpTemporaryMark::Current().c_str()).ToWide() + u"-";
}

void K2ExportRunFolder::RemoveAbandoned(const XpString& tempDir) {
  for (const XpString& folder : RunFoldersIn(tempDir)) {
    // The lock of a living run, this one's too, cannot be taken.
    if (!IsAbandoned(folder)) {
      continue;
    }
    (void)XpRemoveDirectoryTree(folder, true, nullptr);
  }
}
