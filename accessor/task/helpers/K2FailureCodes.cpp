#include "accessor/task/helpers/K2FailureCodes.h"

#include <cerrno>
#include <string_view>

#include "accessor/task/K2ExportResult.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/path/XpPath.h"

namespace {

// The calls of the seam that change what a file system holds.
constexpr std::string_view kWritingCalls[] = {"write",  "fsync", "syncfs", "ftruncate", "rename",
                                              "mkdir",  "rmdir", "unlink", "close",     "fchmod",
                                              "chmod",  "utimensat", "symlink"};

bool IsFull(XpResult code, int error) {
  return code == kXpErrDiskFull || error == ENOSPC || error == EDQUOT;
}

// The system refused the write; not an entry the program refused itself.
bool IsRefused(const XpSysFailure& failure) {
  const int error = failure.error;
  return failure.reason.empty() && (error == EROFS || error == EACCES || error == EPERM);
}

// The camera is gone when the system says so, or when root is no longer
// a mount point of the live mount table; a card that fails its calls but
// is still mounted is not.
bool IsGone(const XpString& root, int error) {
  if (error == ENODEV || error == ENXIO) {
    return true;
  }
  XpString mountPoint = root;
  XpPathAddTrailingBackslash(mountPoint);
  return XpPathGetRoot(mountPoint) != mountPoint;
}

bool IsWritingCall(const std::string& call) {
  for (const std::string_view writing : kWritingCalls) {
    if (call == writing) {
      return true;
    }
  }
  return false;
}

}  // namespace

XpResult K2CardFailureCode(XpResult code, const XpString& root) {
  if (code == kXpOk) {
    return code;
  }
  const XpSysFailure& failure = XpLastSysFailure();
  if (IsGone(root, failure.error)) {
    return kK2ErrCameraGone;
  }
  if (IsFull(code, failure.error)) {
    return kK2ErrCameraFull;
  }
  return IsRefused(failure) ? kK2ErrFolderNotWritable : code;
}

XpResult K2AlbumDatabaseFailureCode(XpResult code, const XpString& root) {
  if (code == kXpOk) {
    return code;
  }
  const XpSysFailure& failure = XpLastSysFailure();
  if (IsGone(root, failure.error)) {
    return kK2ErrCameraGone;
  }
  if (IsFull(code, failure.error)) {
    return kK2ErrCameraFull;
  }
  return IsWritingCall(failure.call) ? kK2ErrAlbumDatabaseWrite : code;
}

XpResult K2CommitFailureCode(int32_t commitCode, const XpString& root) {
  const XpResult code = static_cast<XpResult>(commitCode);
  const XpSysFailure& failure = XpLastSysFailure();
  if (IsGone(root, failure.error)) {
    return kK2ErrCameraGone;
  }
  return IsFull(code, failure.error) ? kK2ErrCameraFull : kK2ErrAlbumDatabaseWrite;
}

XpResult K2PcFailureCode(XpResult code, XpResult diskFullCode) {
  if (code == kXpOk) {
    return code;
  }
  const XpSysFailure& failure = XpLastSysFailure();
  if (IsFull(code, failure.error)) {
    return diskFullCode;
  }
  return IsRefused(failure) ? kK2ErrFolderNotWritable : code;
}
