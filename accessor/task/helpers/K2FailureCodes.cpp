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

bool IsWritingCall(const XpSysFailure& failure) {
  if (failure.writes) {
    return true;
  }
  for (const std::string_view writing : kWritingCalls) {
    if (failure.call == writing) {
      return true;
    }
  }
  return false;
}

// kK2ErrCameraGone or kK2ErrCameraFull when failure tells either of the
// camera at root, else kXpOk.
XpResult GoneOrFull(XpResult code, const XpString& root, const XpSysFailure& failure) {
  if (IsGone(root, failure.error)) {
    return kK2ErrCameraGone;
  }
  return K2IsFullFailure(code, failure.error) ? kK2ErrCameraFull : kXpOk;
}

}  // namespace

bool K2IsFullFailure(XpResult code, int error) {
  return code == kXpErrDiskFull || error == ENOSPC || error == EDQUOT;
}

XpResult K2CardFailureCode(XpResult code, const XpString& root) {
  if (code == kXpOk) {
    return code;
  }
  const XpSysFailure& failure = XpLastSysFailure();
  const XpResult told = GoneOrFull(code, root, failure);
  if (told != kXpOk) {
    return told;
  }
  return IsRefused(failure) ? kK2ErrFolderNotWritable : code;
}

XpResult K2CardFolderFailureCode(const XpString& root) {
  const XpSysFailure& failure = XpLastSysFailure();
  const XpResult told = GoneOrFull(kXpErrCreateDirFailed, root, failure);
  if (told != kXpOk) {
    return told;
  }
  return IsRefused(failure) || !failure.reason.empty() ? kXpErrCreateDirFailed : kXpErrGeneric;
}

XpResult K2AlbumDatabaseFailureCode(XpResult code, const XpString& root) {
  if (code == kXpOk) {
    return code;
  }
  const XpSysFailure& failure = XpLastSysFailure();
  const XpResult told = GoneOrFull(code, root, failure);
  if (told != kXpOk) {
    return told;
  }
  return IsWritingCall(failure) ? kK2ErrAlbumDatabaseWrite : code;
}

XpResult K2CommitFailureCode(int32_t commitCode, const XpString& root) {
  const XpResult told =
      GoneOrFull(static_cast<XpResult>(commitCode), root, XpLastSysFailure());
  return told != kXpOk ? told : kK2ErrAlbumDatabaseWrite;
}

XpResult K2PcFailureCode(XpResult code, XpResult diskFullCode) {
  if (code == kXpOk) {
    return code;
  }
  const XpSysFailure& failure = XpLastSysFailure();
  if (K2IsFullFailure(code, failure.error)) {
    return diskFullCode;
  }
  return IsRefused(failure) ? kK2ErrFolderNotWritable : code;
}

XpResult K2PcFolderFailureCode(XpResult code, XpResult diskFullCode) {
  const XpResult told = K2PcFailureCode(code, diskFullCode);
  if (told == kK2ErrFolderNotWritable) {
    return kXpErrCreateDirFailed;
  }
  return told == kXpErrCreateDirFailed ? kXpErrGeneric : told;
}
