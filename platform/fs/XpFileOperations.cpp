/*
 * Deletes, copies and moves single paths and lists of paths, over the transfer layer
 * (XpTransferCopyFile, XpTransferMoveEntry and the pending variants) and the shell operations.
 * Single-file copies and moves run inside RunWithProgress, which gives an empty source its 0.0 and
 * 100.0 reports and reads "device not ready" as "file not found". Folder mode places an entry
 * through the shell into the destination's folder and then renames it, undoing the placement when
 * the rename fails. List operations repeat the single-path forms, or hand the whole list to the
 * shell.
 */
#include "platform/fs/XpFileOperations.h"

#include <sys/stat.h>

#include <cerrno>
#include <functional>

#include "platform/fs/XpFileOpSupport.h"
#include "platform/fs/XpFileTransfer.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpShellOperations.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/path/XpPath.h"
#include "platform/result/XpResultTranslation.h"
#include "platform/sync/XpRetry.h"

namespace {

// Permission, setuid, setgid and sticky bits of st_mode: what chmod takes, with the file-type bits
// left out.
constexpr mode_t kModeBits = 07777;
constexpr double kStartPercent = 0.0;
constexpr double kEndPercent = 100.0;

// The observer's answer is ignored: these reports cannot stop anything.
void Report(IXpFileOpProgressObserver* observer, double percent) {
  observer->percent = percent;
  observer->OnFileOpProgress(percent);
}

// Runs a single-file copy or move: an empty source reports 0.0 before and
// 100.0 after; "device not ready" reads as "file not found".
[[nodiscard]] XpResult RunWithProgress(const XpString& source, IXpFileOpProgressObserver* observer,
                                       const std::function<XpResult()>& operation) {
  struct stat info {};
  // Only with an observer and a regular file of size zero; a failed stat or a non-empty file
  // leaves all reporting to the operation.
  const bool empty = observer != nullptr && XpFsStat(source, &info) && S_ISREG(info.st_mode) &&
                     info.st_size == 0;
  if (empty) {
    Report(observer, kStartPercent);
  }
  const XpResult result = operation();
  if (empty) {
    Report(observer, kEndPercent);
  }
  return result == kXpErrDeviceNotReady ? kXpErrFileNotFound : result;
}

// In folder mode: into the destination's folder through the shell, then a
// rename to the destination's name.
[[nodiscard]] XpResult TransferInFolderMode(const XpString& source, const XpString& destination,
                                            bool move) {
  // Example: "/a/x.txt" to "/b/y.txt" is placed by the shell as "/b/x.txt" and then renamed; with
  // matching leaf names the shell's result stands and no rename follows.
  const XpString folder = XpPathGetDirectory(destination);
  const XpStringVector sources{source};
  XpResult result = move ? XpShellMove(sources, folder) : XpShellCopy(sources, folder);
  const XpString sourceName = XpPathGetLeafName(source);
  if (result != kXpOk || sourceName == XpPathGetLeafName(destination)) {
    return result;
  }
  const XpString placed = XpPathJoin(folder, sourceName);
  // The rename runs without an observer; folder mode reports nothing.
  result = XpMoveFileWithProgress(placed, destination, nullptr);
  if (result == kXpOk) {
    return kXpOk;
  }
  // The undo follows the operation: a moved entry goes back to source, and a copy goes to the
  // recycle bin rather than being deleted for good.
  if (move) {
    // The rename's failure is the answer; the undo is all that can be tried.
    (void)XpMoveFileWithProgress(placed, source, nullptr);
  } else {
    (void)XpShellDeleteToRecycleBin(placed);
  }
  return result;
}

[[nodiscard]] XpResult TransferIntoFolder(const XpStringVector& sources, const XpString& folder,
                                          bool move, IXpFileOpProgressObserver* observer) {
  // Each source keeps its leaf name; the first failure stops the loop, and the sources already
  // handled stay where they went.
  for (const XpString& source : sources) {
    const XpString destination = XpPathJoin(folder, XpPathGetLeafName(source));
    const XpResult result = move ? XpMovePath(source, destination, false, observer)
                                 : XpCopyPath(source, destination, false, observer);
    if (result != kXpOk) {
      return result;
    }
  }
  return kXpOk;
}

}  // namespace

[[nodiscard]] XpResult XpDeleteFile(const XpString& path) {
  XpSysCalls& calls = XpSysCalls::Current();
  const XpStringA osPath = path.ToMultiByte();
  struct stat info {};
  // A link has no read-only state of its own; chmod would change its target.
  const bool madeWritable = calls.Lstat(osPath.CStr(), &info) == 0 && !S_ISLNK(info.st_mode) &&
                            XpFsModeIsReadOnly(info.st_mode) &&
                            calls.Chmod(osPath.CStr(), (info.st_mode & kModeBits) | S_IWUSR) == 0;
  // The chmod above was tried only on a read-only entry that is no link, and madeWritable is true
  // only when it succeeded.
  if (calls.Unlink(osPath.CStr()) == 0) {
    return kXpOk;
  }
  // errno is saved before the restoring chmod can overwrite it.
  const int error = errno;
  // The original mode goes back only when this call changed it; that chmod's own result is
  // ignored.
  if (madeWritable) {
    calls.Chmod(osPath.CStr(), info.st_mode & kModeBits);
  }
  const XpResult result = XpResultFromErrno(error, osPath.CStr());
  // Unspecific codes become kXpErrDeleteFailed; a specific one, such as not found, passes through.
  return result == kXpErrGeneric || result == kXpErrSystem ? kXpErrDeleteFailed : result;
}

[[nodiscard]] XpResult XpDeleteFile(const XpString& path, bool toRecycleBin) {
  return toRecycleBin ? XpShellDeleteToRecycleBin(path) : XpDeleteFile(path);
}

[[nodiscard]] XpResult XpRemoveDirectory(const XpString& path) {
  // XpFsRmdir gives 0 on success, else the error number.
  const int error = XpFsRmdir(path);
  if (error == 0) {
    return kXpOk;
  }
  // Some file systems say EEXIST for a folder that is not empty.
  return error == EEXIST ? kXpErrDirNotEmpty : XpResultFromErrno(error, path.ToMultiByte().CStr());
}

[[nodiscard]] XpResult XpCopyOrMoveFileSimple(const XpString& destination, bool move,
                                              const XpString& source) {
  // Both a copy and a move refuse an existing destination.
  XpFileTransferOptions options;
  options.failIfExists = true;
  if (!move) {
    return XpTransferCopyFile(source, destination, options);
  }
  // Only a move may cross file systems, by copying and unlinking the source.
  options.copyAcrossDevices = true;
  return XpTransferMoveEntry(source, destination, options);
}

[[nodiscard]] XpResult XpMoveFileRetrying(const XpString& source, const XpString& destination) {
  return XpMoveFileRetrying(source, destination, XpWaitClock::Real());
}

[[nodiscard]] XpResult XpMoveFileRetrying(const XpString& source, const XpString& destination,
                                          XpWaitClock& clock) {
  // One first try plus kXpMoveRetryCount retries: 11 tries.
  constexpr int32_t kTries = 1 + kXpMoveRetryCount;
  const XpFileTransferOptions options;
  // triesLeft lets the pause callback tell whether another try follows; after the 11th try it is 0
  // and no pause is taken, so the waiting adds up to at most 10 × 300 ms.
  int32_t triesLeft = kTries;
  // Only kXpErrAccessDenied leads to another try; any other result, success included, ends the
  // loop at once.
  return XpRetry(
      kTries,
      [&] {
        --triesLeft;
        return XpTransferMoveEntry(source, destination, options);
      },
      [](XpResult result) { return result != kXpErrAccessDenied; },
      // XpRetry comes here after the last try too; only a pause before another try helps.
      [&](XpResult) {
        if (triesLeft > 0) {
          clock.SleepFor(kXpMoveRetryDelay);
        }
      });
}

[[nodiscard]] XpResult XpCopyFileWithProgress(const XpString& source, const XpString& destination,
                                              IXpFileOpProgressObserver* observer) {
  // Without failIfExists an existing destination file is replaced.
  return XpCopyFileWithProgress(source, destination, observer, false);
}

[[nodiscard]] XpResult XpCopyFileWithProgress(const XpString& source, const XpString& destination,
                                              IXpFileOpProgressObserver* observer,
                                              bool failIfExists) {
  XpFileTransferOptions options;
  options.failIfExists = failIfExists;
  options.observer = observer;
  return RunWithProgress(source, observer,
                         [&] { return XpTransferCopyFile(source, destination, options); });
}

[[nodiscard]] XpResult XpCopyFileToPending(const XpString& source, const XpString& destination,
                                           IXpFileOpProgressObserver* observer,
                                           XpPendingFile* pending, bool refuseLinkedSource) {
  XpFileTransferOptions options;
  options.observer = observer;
  options.refuseLinkedSource = refuseLinkedSource;
  return RunWithProgress(source, observer, [&] {
    return XpTransferCopyToPending(source, destination, options, pending);
  });
}

[[nodiscard]] XpResult XpCopyFileToPendingIn(const XpString& source, const XpTreeFolder& folder,
                                             const std::string& leaf,
                                             IXpFileOpProgressObserver* observer,
                                             XpPendingFile* pending, bool refuseLinkedSource) {
  XpFileTransferOptions options;
  options.observer = observer;
  options.refuseLinkedSource = refuseLinkedSource;
  return RunWithProgress(source, observer, [&] {
    return XpTransferCopyToPendingIn(source, folder, leaf, options, pending);
  });
}

[[nodiscard]] XpResult XpMoveFileWithProgress(const XpString& source, const XpString& destination,
                                              IXpFileOpProgressObserver* observer) {
  XpFileTransferOptions options;
  // A move may copy across file systems, with the observer's progress for that copy.
  options.copyAcrossDevices = true;
  options.observer = observer;
  return RunWithProgress(source, observer,
                         [&] { return XpTransferMoveEntry(source, destination, options); });
}

[[nodiscard]] XpResult XpDeleteWithProgress(const XpString& path, bool toRecycleBin, bool asList,
                                            IXpFileOpProgressObserver* observer) {
  // As a list the observer is not used at all.
  if (asList) {
    return XpDeleteFiles(XpStringVector{path}, toRecycleBin);
  }
  if (observer != nullptr) {
    observer->source = path;
    Report(observer, kStartPercent);
  }
  const XpResult result = XpDeleteFile(path, toRecycleBin);
  if (observer != nullptr) {
    Report(observer, kEndPercent);
    ++observer->doneCount;
  }
  return result;
}

[[nodiscard]] XpResult XpDeleteFilesWithProgress(const XpStringVector& paths, bool asList,
                                                 bool toRecycleBin,
                                                 IXpFileOpProgressObserver* observer) {
  // The whole list goes to the recycle bin in one call; asList and the observer are not used.
  if (toRecycleBin) {
    return XpDeleteFiles(paths, true);
  }
  // Only the first failure is kept, and deleting goes on with the remaining paths.
  XpResult first = kXpOk;
  for (const XpString& path : paths) {
    const XpResult result = XpDeleteWithProgress(path, false, asList, observer);
    if (first == kXpOk) {
      first = result;
    }
  }
  return first;
}

[[nodiscard]] XpResult XpCopyPath(const XpString& source, const XpString& destination,
                                  bool folderMode, IXpFileOpProgressObserver* observer) {
  // Folder mode uses the shell and rename, not the observer.
  if (folderMode) {
    return TransferInFolderMode(source, destination, false);
  }
  return XpCopyFileWithProgress(source, destination, observer);
}

[[nodiscard]] XpResult XpMovePath(const XpString& source, const XpString& destination,
                                  bool folderMode, IXpFileOpProgressObserver* observer) {
  if (folderMode) {
    return TransferInFolderMode(source, destination, true);
  }
  return XpMoveFileWithProgress(source, destination, observer);
}

[[nodiscard]] XpResult XpCopyPathsIntoFolder(const XpStringVector& sources, const XpString& folder,
                                             bool throughShell,
                                             IXpFileOpProgressObserver* observer) {
  // The shell handles the whole list at once, without the observer.
  if (throughShell) {
    return XpShellCopy(sources, folder);
  }
  return TransferIntoFolder(sources, folder, false, observer);
}

[[nodiscard]] XpResult XpMovePathsIntoFolder(const XpStringVector& sources, const XpString& folder,
                                             bool throughShell,
                                             IXpFileOpProgressObserver* observer) {
  if (throughShell) {
    return XpShellMove(sources, folder);
  }
  return TransferIntoFolder(sources, folder, true, observer);
}
