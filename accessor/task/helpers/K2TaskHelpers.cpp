/*
 * Small helpers for export tasks: describing a failure, cluster sizing, the app-data folder,
 * quality and batch choices, local-to-UTC conversion, parent-folder names of paths, and whether a
 * destination root is present or gone. K2SeenGone runs a presence check on a cleared failure
 * record and then restores the caller's record, so a look never replaces the failure a task
 * reports. A destination is present when root is a folder and is its own mount root as
 * XpPathGetRoot tells it.
 */
#include "accessor/task/helpers/K2TaskHelpers.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>

#include <set>

#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/path/XpPath.h"
#include "platform/shell/XpSpecialFolder.h"
#include "platform/time/XpDateTimeSpan.h"

namespace {

constexpr int32_t kSmallFileQuality = 70;
constexpr int32_t kNormalQuality = 90;
constexpr uint32_t kLargeBatch = 50;
constexpr uint32_t kSmallBatch = 10;
constexpr const char16_t* kRootFolder = u"/";

// The folder part of path without its trailing '/'.
XpString FolderWithoutSlash(const XpString& path) {
  XpString folder;
  XpPathSplit(path, &folder, nullptr, nullptr);
  XpPathRemoveTrailingBackslash(folder);
  return folder;
}

// root seen to be gone: the name is not there, or it is no folder. A look
// that fails otherwise (EIO) sees nothing.
bool RootSeenGone(const XpString& root) {
  const XpStringA path = root.ToMultiByte();
  struct stat info {};
  // Stat follows links, so a link to a folder counts as a folder; any other kind of entry is gone.
  if (XpSysCalls::Current().Stat(path.CStr(), &info) == 0) {
    return !S_ISDIR(info.st_mode);
  }
  // Only a missing name or path counts as gone; EIO and other errors do not.
  return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace

std::string K2DescribeFailure(const XpString& path, const char* reason) {
  const XpSysFailure& failure = XpLastSysFailure();
  // The thread's failure record, when set, says more than the reason given here.
  if (!failure.Empty()) {
    return XpDescribeSysFailure(failure);
  }
  return std::string(path.ToMultiByte().View()) + ": " + reason;
}

uint32_t K2GetVolumeClusterSize(const XpString& path) {
  struct statvfs info {};
  const XpStringA bytes = path.ToMultiByte();
  // An empty path, a failing statvfs or a zero block size all fall back to kK2DefaultClusterSize.
  if (path.IsEmpty() || XpSysCalls::Current().Statvfs(bytes.CStr(), &info) != 0 ||
      info.f_bsize == 0) {
    return kK2DefaultClusterSize;
  }
  return static_cast<uint32_t>(info.f_bsize);
}

uint64_t K2RoundUpToClusters(int64_t size, uint32_t cluster) {
  // Zero or negative sizes take no space; a zero cluster leaves the size unrounded.
  if (size <= 0) {
    return 0;
  }
  const auto bytes = static_cast<uint64_t>(size);
  if (cluster == 0) {
    return bytes;
  }
  // Example: size 5000 with cluster 4096 gives (5000 + 4095) / 4096 = 2 clusters, so 8192.
  return (bytes + cluster - 1) / cluster * cluster;
}

XpString K2GetAppDataFolder() {
  XpString folder = XpGetSpecialFolder(kXpFolderAppData, true);
  folder = XpPathJoin(folder, u"Kavo Corporation");
  folder = XpPathJoin(folder, u"QMV");
  folder = XpPathJoin(folder, u"Accessor");
  folder = XpPathJoin(folder, u"K2");
  // The result of making the folder is ignored; its path is returned either way.
  if (!XpDirectoryExists(folder)) {
    (void)XpCreateDirectoryTree(folder);
  }
  return folder;
}

int32_t K2ChooseJpegQuality(bool smallFile) {
  return smallFile ? kSmallFileQuality : kNormalQuality;
}

uint32_t K2GetBatchSize(bool largeBatch) { return largeBatch ? kLargeBatch : kSmallBatch; }

XpDateTime K2LocalToUtc(const XpDateTime& local) {
  XpDateTime converted = local;
  // converted is local shifted as if it were UTC; when that shift fails, local comes back
  // unchanged.
  if (!converted.UtcToLocal()) {
    return local;
  }
  // Example: at UTC+2, 12:00 converts to 14:00, the offset is 2h, and the result is 10:00.
  return local - (converted - local);
}

[[nodiscard]] XpResult K2GetParentFolderName(const XpString& filePath, XpString* name) {
  if (name == nullptr || filePath.IsEmpty()) {
    return kXpErrBadArgument;
  }
  if (XpPathGetDirectory(filePath) == kRootFolder) {
    // The root names a file directly in it, as a drive names a file
    // directly on the drive.
    *name = kRootFolder;
    return kXpOk;
  }
  const XpString folder = FolderWithoutSlash(filePath);
  const int32_t slash = folder.ReverseFind(kXpPathSeparator);
  // Example: "/a/b/c.jpg" gives "/a/b", with the slash at 2, so the name is "b"; no slash, or a
  // slash at the end, is rejected.
  if (slash < 0 || slash + 1 >= folder.GetLength()) {
    return kXpErrBadArgument;
  }
  *name = folder.Mid(slash + 1);
  return kXpOk;
}

bool K2IsFileInFolder(const XpString& folder, const XpString& filePath) {
  XpString wanted = folder;
  XpPathRemoveTrailingBackslash(wanted);
  // The folder is compared without its trailing separator and in any letter case.
  return FolderWithoutSlash(filePath).CompareNoCase(wanted.CStr()) == 0;
}

[[nodiscard]] XpResult K2CollectFolders(const XpStringVector& paths, XpStringVector* folders) {
  if (folders == nullptr || paths.empty()) {
    return kXpErrBadArgument;
  }
  // The set drops repeats, and the output comes in its sorted order.
  std::set<XpString> distinct;
  for (const XpString& path : paths) {
    distinct.insert(XpPathGetDirectory(path));
  }
  folders->assign(distinct.begin(), distinct.end());
  return kXpOk;
}

[[nodiscard]] XpResult K2CollectParentFolderNames(const XpStringVector& paths,
                                                  XpStringVector* names) {
  if (names == nullptr || paths.empty()) {
    return kXpErrBadArgument;
  }
  std::set<XpString> distinct;
  for (const XpString& path : paths) {
    XpString name;
    const XpResult result = K2GetParentFolderName(path, &name);
    // The first path with no parent name ends the call, and names is left as it was.
    if (result != kXpOk) {
      return result;
    }
    distinct.insert(name);
  }
  names->assign(distinct.begin(), distinct.end());
  return kXpOk;
}

bool K2LookSawAbsent(const XpSysFailure& cause) {
  // A failed look that left no record is taken as absence.
  return cause.Empty() || cause.error == ENOENT || cause.error == ENOTDIR;
}

bool K2SeenGone(const std::function<bool()>& present) {
  const XpSysFailure kept = XpLastSysFailure();
  XpClearSysFailure();
  const bool gone = !present() && K2LookSawAbsent(XpLastSysFailure());
  XpSetSysFailure(kept);
  return gone;
}

bool K2IsDestinationGone(const XpString& root) {
  return K2SeenGone([&root] { return K2IsDestinationPresent(root); });
}

bool K2IsDestinationPresent(const XpString& root) {
  if (root.IsEmpty() || RootSeenGone(root)) {
    return false;
  }
  XpString mountPoint = root;
  XpPathAddTrailingBackslash(mountPoint);
  // The root with a trailing separator must equal its own root; otherwise it is no longer a mount
  // point.
  return XpPathGetRoot(mountPoint) == mountPoint;
}
