/*
 * Reads one DCF folder's listing through a rooted card tree and keeps its DCF-named entries,
 * sorted by the file number in their base names. ScanFiles first clears the list, then reads the
 * listing, counting every entry but "." and "..", keeping only DCF file names and sorting
 * afterwards. An error leaves the list empty.
 */
#include "camerastore/dcf/XpDCFDir.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string_view>
#include <utility>

#include "camerastore/dcf/XpDCFNames.h"
#include "platform/fs/XpFile.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/path/XpPath.h"
#include "platform/result/XpResultTranslation.h"

namespace {

int32_t FileNumberOf(const XpSharedPtr<XpAbstractFSObj>& entry) {
  // A null entry counts as kXpDCFNoNumber, so it sorts by that value rather than crashing.
  return entry ? K2GetDCFFileNumber(*entry) : kXpDCFNoNumber;
}

}  // namespace

int32_t K2GetDCFFileNumber(const XpAbstractFSObj& entry) {
  return XpDCFGetFileNumber(XpPathGetBaseName(entry.GetPath()));
}

XpDCFDir::XpDCFDir(XpSharedPtr<XpAbstractFSObj> entry) : XpDCFWrappedDir(std::move(entry)) {}

XpDCFDir::~XpDCFDir() = default;

int32_t XpDCFDir::GetFolderNumber() const {
  return XpDCFGetDirectoryNumber(XpPathGetBaseName(GetPath()));
}

XpResult XpDCFDir::ScanFiles(const XpRootedTree& card, int64_t* entries) {
  files_.clear();
  const XpString path = GetPath();
  DIR* listing = nullptr;
  const XpResult result = card.OpenListing(path, &listing);
  if (result != kXpOk) {
    return result;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  int64_t count = 0;
  XpResult scanResult = kXpOk;
  for (;;) {
    // Readdir returns null both at the end and on error. errno is cleared before each call so that
    // the two cases can be told apart.
    errno = 0;
    struct dirent* found = calls.Readdir(listing);
    if (found == nullptr) {
      // A listing cut short leaves the folder unread: the names it did not
      // give are not known to be free (the seam keeps the call).
      if (errno != 0) {
        scanResult = XpResultFromErrno(errno);
      }
      break;
    }
    const std::string_view name = found->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    // Counted before the name test, so entries reports all entries, DCF or not.
    ++count;
    const XpString childPath = XpPathJoin(path, XpString::FromUtf8(name));
    if (!XpDCFIsFileName(XpPathGetBaseName(childPath))) {
      continue;
    }
    // A name only: the entry is never opened through this object.
    XpSharedPtr<XpAbstractFSObj> entry(new (std::nothrow) XpFile(childPath));
    // A failed nothrow allocation ends the scan with out of memory, and the partial list is
    // dropped below.
    if (!entry) {
      scanResult = kXpErrOutOfMemory;
      break;
    }
    files_.push_back(std::move(entry));
  }
  (void)calls.Closedir(listing);  // only read through
  if (scanResult != kXpOk) {
    files_.clear();
    return scanResult;
  }
  // std::sort is not stable, so entries sharing a number keep no particular order. entries is
  // written only on success.
  std::sort(files_.begin(), files_.end(), LessByFileNumber);
  if (entries != nullptr) {
    *entries = count;
  }
  return scanResult;
}

bool XpDCFDir::LessByFileNumber(XpSharedPtr<XpAbstractFSObj> a, XpSharedPtr<XpAbstractFSObj> b) {
  return FileNumberOf(a) < FileNumberOf(b);
}
