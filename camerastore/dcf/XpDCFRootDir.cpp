/*
 * Scans a DCF root folder through the card and records, for each DCF folder number, how many
 * entries carry it. ScanFolders must run first: it clears the state, reads the listing, keeps each
 * real folder as an XpDCFDir in folders_, and notes numbers held by anything else in heldByOther_.
 * NextFolderNumber then proposes the number after the highest one in use, and NextFlaggedFolder
 * walks the kept folders whose number is unique.
 */
#include "camerastore/dcf/XpDCFRootDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <utility>

#include "camerastore/dcf/XpDCFNames.h"
#include "platform/fs/XpDir.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpTreeFolder.h"
#include "platform/path/XpPath.h"
#include "platform/result/XpResultTranslation.h"

XpDCFRootDir::XpDCFRootDir(XpSharedPtr<XpAbstractFSObj> entry)
    : XpDCFWrappedDir(std::move(entry)) {}

XpDCFRootDir::~XpDCFRootDir() = default;

// Reset before each scan so counts, folders and cursor all come from a single listing.
void XpDCFRootDir::Clear() {
  folderCounts_.fill(0);
  folders_.clear();
  heldByOther_.clear();
  cursor_ = 0;
}

bool XpDCFRootDir::Count(const XpString& name, bool realFolder,
                         const XpSharedPtr<XpAbstractFSObj>& entry) {
  if (!XpDCFIsDirectoryName(name)) {
    return true;
  }
  const int32_t number = XpDCFGetDirectoryNumber(name);
  if (IsFolderNumber(number)) {
    ++folderCounts_[static_cast<size_t>(number)];
  }
  if (!realFolder) {
    // Files, links and entries that vanished during the scan still hold their number.
    heldByOther_.insert(number);
    return true;
  }
  XpSharedPtr<XpDCFDir> folder(new (std::nothrow) XpDCFDir(entry));
  if (!folder) {
    return false;
  }
  folders_.push_back(folder);
  return true;
}

XpResult XpDCFRootDir::ScanFolders(const XpRootedTree& card) {
  Clear();
  const XpString path = GetPath();
  XpTreeFolder folder;
  DIR* listing = nullptr;
  XpResult result = card.OpenFolder(path, &folder);
  if (result == kXpOk) {
    result = folder.OpenListing(&listing);
  }
  if (result != kXpOk) {
    return result;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  XpResult scanResult = kXpOk;
  for (;;) {
    // Reset so a null from Readdir can be told apart: the end of the listing leaves errno at 0,
    // while an error sets it.
    errno = 0;
    struct dirent* found = calls.Readdir(listing);
    if (found == nullptr) {
      // A listing cut short leaves the numbers it did not give unknown.
      if (errno != 0) {
        scanResult = XpResultFromErrno(errno);
      }
      break;
    }
    const XpString name = XpString::FromUtf8(found->d_name);
    if (!XpDCFIsDirectoryName(name)) {
      continue;
    }
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW makes a link to a folder count as a non-folder, so it never enters
    // folders_.
    const bool looked = calls.Fstatat(::dirfd(listing), found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    // An entry that cannot be looked at is not known to be anything; one
    // gone meanwhile still took its number.
    if (!looked && errno != ENOENT) {
      scanResult = XpResultFromErrno(errno);
      break;
    }
    const bool realFolder = looked && S_ISDIR(info.st_mode);
    // A folder mounted there is refused, never counted nor passed over.
    if (realFolder) {
      scanResult = folder.RefuseIfForeign("open", found->d_name);
      if (scanResult != kXpOk) {
        break;
      }
    }
    XpSharedPtr<XpAbstractFSObj> entry;
    if (realFolder) {
      entry = XpSharedPtr<XpAbstractFSObj>(new (std::nothrow) XpDir(XpPathJoin(path, name)));
    }
    // entry stays null for non-folders, as expected; only a failed allocation for a real folder,
    // or in Count, is an error.
    if ((realFolder && !entry) || !Count(name, realFolder, entry)) {
      scanResult = kXpErrOutOfMemory;
      break;
    }
  }
  (void)calls.Closedir(listing);  // only read through
  return scanResult;
}

int32_t XpDCFRootDir::NextFolderNumber() const {
  // Scans down from the top. Example: counts at 100 and 105 give 106; with none from
  // kFirstNewFolderNumber up, that number itself is returned.
  for (int32_t number = kFolderNumberCount - 1; number >= kFirstNewFolderNumber; --number) {
    if (folderCounts_[static_cast<size_t>(number)] != 0) {
      return number + 1;
    }
  }
  return kFirstNewFolderNumber;
}

XpSharedPtr<XpDCFDir> XpDCFRootDir::NextFlaggedFolder() {
  while (cursor_ < folders_.size()) {
    const XpSharedPtr<XpDCFDir>& folder = folders_[cursor_++];
    const int32_t number = XpDCFGetDirectoryNumber(XpPathGetLeafName(folder->GetPath()));
    // Only a number held by exactly one entry qualifies; a folder that shares its number with
    // another folder or with a file is skipped.
    if (IsFolderNumber(number) && folderCounts_[static_cast<size_t>(number)] == 1) {
      return folder;
    }
  }
  return XpSharedPtr<XpDCFDir>();
}

int32_t XpDCFRootDir::GetFolderNumberCount(int32_t number) const {
  return IsFolderNumber(number) ? folderCounts_[static_cast<size_t>(number)] : 0;
}
