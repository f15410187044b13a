#include "accessor/task/helpers/K2CardCleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <vector>

#include "camerastore/dcf/XpDCFNames.h"
#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/fs/XpTreeFolder.h"
#include "platform/result/XpResultTranslation.h"
#include "platform/path/XpPath.h"
#include "platform/text/XpStringA.h"

namespace {

// The prefixes of the DCF files that an export writes.
constexpr const char16_t* kExportPrefixes[] = {u"QMVS", u"QMVM"};
constexpr int32_t kPrefixLength = 4;
// The pictures, the movies and the movies' thumbnails.
constexpr const char16_t* kExportExtensions[] = {u".JPG", u".MPG", u".THM"};

bool IsOneOf(const XpString& text, const char16_t* const* choices, size_t count) {
  for (size_t index = 0; index < count; ++index) {
    if (text.CompareNoCase(choices[index]) == 0) {
      return true;
    }
  }
  return false;
}

// A folder of the card open on a descriptor, listed and changed relative to
// it, so that its path is never resolved again.
class CardFolder {
 public:
  CardFolder(const XpRootedTree& card, const XpString& folder) : path_(folder.ToMultiByte().ToStdString()) {
    int fd = -1;
    // A folder that is a link, lies through one or is gone is left alone;
    // one that could not be opened for another reason is unread.
    XpClearSysFailure();
    opened_ = card.OpenFolder(folder, &fd);
    if (opened_ == kXpOk) {
      fd_ = fd;
    } else if (opened_ == kXpErrPathNotFound || opened_ == kXpErrFileNotFound || !XpLastSysFailure().reason.empty()) {
      opened_ = kXpOk;
    }
  }
  ~CardFolder() {
    if (fd_ >= 0) {
      (void)XpSysCalls::Current().Close(fd_);  // only read through
    }
  }
  CardFolder(const CardFolder&) = delete;
  CardFolder& operator=(const CardFolder&) = delete;

  // The names of the folder's regular files that have no other name; an
  // error when the folder could not be opened or listed whole (the names
  // are then empty), the seam keeping the call that failed.
  [[nodiscard]] XpResult SoleFiles(std::vector<std::string>* names) const {
    names->clear();
    if (fd_ < 0) {
      return opened_;
    }
    XpSysCalls& calls = XpSysCalls::Current();
    // The listing reads a descriptor of its own on the same folder.
    const int listFd = calls.Openat(fd_, ".", O_RDONLY | O_DIRECTORY, 0);
    if (listFd < 0) {
      return XpResultFromErrno(errno);
    }
    DIR* dir = calls.Fdopendir(listFd);
    if (dir == nullptr) {
      const int error = errno;
      (void)calls.Close(listFd);  // only read through
      return XpResultFromErrno(error);
    }
    int error = 0;
    while (error == 0) {
      errno = 0;
      struct dirent* entry = calls.Readdir(dir);
      if (entry == nullptr) {
        error = errno;
        break;
      }
      struct stat info {};
      if (calls.Fstatat(fd_, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno == ENOENT ? 0 : errno;  // gone meanwhile
        continue;
      }
      if (S_ISREG(info.st_mode) && info.st_nlink == 1) {
        names->emplace_back(entry->d_name);
      }
    }
    (void)calls.Closedir(dir);  // only read through
    if (error != 0) {
      names->clear();
      return XpResultFromErrno(error);
    }
    return kXpOk;
  }

  // Removes the entry name itself; false with errno set. What another file
  // system mounted on the name is refused and named as a mount point
  // (errno EXDEV), not told as a busy device.
  bool Remove(const std::string& name) const {
    if (XpSysCalls::Current().Unlinkat(fd_, name.c_str(), 0) == 0) {
      return true;
    }
    if (errno == EBUSY && IsMountPoint(name)) {
      (void)XpTreeFolder::RefuseMountPoint("unlink", PathOf(name));
      errno = EXDEV;
    }
    return false;
  }

  // The entry name itself gone; one gone meanwhile is too. Else the
  // removal's error (the seam keeps the call).
  [[nodiscard]] XpResult RemoveGone(const std::string& name) const {
    return Remove(name) || errno == ENOENT ? kXpOk : RemovalResult(errno);
  }

  // The result of a removal that failed with error: a mount point refused
  // as the card's tree refuses one.
  static XpResult RemovalResult(int error) { return error == EXDEV ? kXpErrAccessDenied : XpResultFromErrno(error); }

  // Removes name when no living writer holds a lock on it: kXpOk when it
  // is gone or held, else the error of the call that failed.
  [[nodiscard]] XpResult RemoveIfUnheld(const std::string& name) const {
    XpSysCalls& calls = XpSysCalls::Current();
    const int fd = calls.Openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) {
      return errno == ENOENT ? kXpOk : XpResultFromErrno(errno);
    }
    XpResult result = kXpOk;
    if (calls.Flock(fd, LOCK_EX | LOCK_NB) == 0) {
      result = RemoveGone(name);
    } else if (errno != EWOULDBLOCK) {
      result = XpResultFromErrno(errno);
    }
    (void)calls.Close(fd);  // only locked
    return result;
  }

 private:
  std::string PathOf(const std::string& name) const {
    return path_.empty() || path_.back() == '/' ? path_ + name : path_ + "/" + name;
  }

  // Whether name of the folder reaches another file system or mount.
  bool IsMountPoint(const std::string& name) const {
    XpSysCalls& calls = XpSysCalls::Current();
    const int error = errno;
    // An O_PATH open reaches what is mounted on the name, without opening it.
    const int entry = calls.Openat(fd_, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    XpTreeFolder::Place folder;
    XpTreeFolder::Place reached;
    const bool elsewhere = entry >= 0 && XpTreeFolder::PlaceOf(fd_, path_, &folder) == kXpOk &&
                           XpTreeFolder::PlaceOf(entry, PathOf(name), &reached) == kXpOk &&
                           !XpTreeFolder::Within(folder, reached);
    if (entry >= 0) {
      (void)XpSysCalls::Current().Close(entry);  // only looked at
    }
    errno = error;
    return elsewhere;
  }

  std::string path_;
  int fd_ = -1;
  XpResult opened_ = kXpOk;
};

// The DCF file number of an export's file name; -1 for any other name.
int32_t ExportFileNumber(const std::string& name) {
  XpString base;
  XpString extension;
  XpPathSplit(XpStringA(name.c_str()).ToWide(), nullptr, &base, &extension);
  const bool ours = IsOneOf(base.Left(kPrefixLength), kExportPrefixes, std::size(kExportPrefixes)) &&
                    IsOneOf(extension, kExportExtensions, std::size(kExportExtensions));
  if (!ours || !XpDCFIsFileName(base)) {
    return -1;
  }
  return XpDCFGetFileNumber(base);
}

}  // namespace

XpResult K2RemovePendingTemporaries(const XpRootedTree& card, const XpString& folder) {
  const CardFolder cardFolder(card, folder);
  std::vector<std::string> names;
  XpResult result = cardFolder.SoleFiles(&names);
  for (const std::string& name : names) {
    if (!XpPendingFile::IsOwnTempName(name)) {
      continue;
    }
    const XpResult removed = cardFolder.RemoveIfUnheld(name);
    // The others go on; the first failure is told.
    result = result == kXpOk ? removed : result;
  }
  return result;
}

XpResult K2RemoveUnrecordedExports(const XpRootedTree& card, const XpString& folder,
                                   const std::set<int32_t>& recorded, size_t* removed) {
  *removed = 0;
  const CardFolder cardFolder(card, folder);
  std::vector<std::string> names;
  const XpResult listed = cardFolder.SoleFiles(&names);
  if (listed != kXpOk) {
    return listed;
  }
  XpResult result = kXpOk;
  for (const std::string& name : names) {
    const int32_t number = ExportFileNumber(name);
    if (number < 0 || recorded.count(number) != 0) {
      continue;
    }
    if (cardFolder.Remove(name)) {
      ++*removed;
      continue;
    }
    // One gone meanwhile is gone; the others go on, the first failure is
    // told.
    if (errno != ENOENT && result == kXpOk) {
      result = CardFolder::RemovalResult(errno);
    }
  }
  return result;
}
