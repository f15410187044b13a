/*
 * Answers questions about one path (whether it exists, and whether it is hidden, system or
 * read-only), sets the hidden and read-only state, and creates an empty file exclusively. Paths
 * become multibyte strings through ToOs, and most system calls go through XpSysCalls::Current().
 * FAT attributes are read and written by ioctl only after the file system type is confirmed as
 * MSDOS_SUPER_MAGIC. Off FAT, a name's leading dot is the only sign of hidden. XpCreateNewFile
 * maps a failed errno through the kCreateNewFileErrors table, and any errno not listed becomes
 * kXpErrSystem.
 */
#include "platform/fs/XpPathQueries.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/XpSysCalls.h"
#include "platform/path/XpPath.h"
#include "platform/result/XpResultTranslation.h"

namespace {

// A file counts as read-only only when all three of these bits are clear.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
// Passed to open, so the umask still removes bits from it.
constexpr mode_t kNewFileMode = 0666;
// Keeps setuid, setgid and sticky bits, so that chmod preserves them.
constexpr mode_t kPermissionBits = 07777;
constexpr char16_t kHiddenPrefix = u'.';
constexpr std::string_view kUmaskField = "Umask:";
// The Umask field in /proc/self/status is octal: "Umask:\t0022" parses as 022.
constexpr int kOctalBase = 8;

struct ErrnoResult {
  int error;
  XpResult result;
};

// EPERM and EROFS both mean access denied here; ENOTDIR is treated like ENOENT.
constexpr ErrnoResult kCreateNewFileErrors[] = {
    {EACCES, kXpErrAccessDenied},  {EPERM, kXpErrAccessDenied},
    {EROFS, kXpErrAccessDenied},   {EEXIST, kXpErrAlreadyExists},
    {EINVAL, kXpErrBadArgument},   {EMFILE, kXpErrTooManyOpenFiles},
    {ENOSPC, kXpErrDiskFull},      {ENOENT, kXpErrPathNotFound},
    {ENOTDIR, kXpErrPathNotFound},
};

std::string ToOs(const XpString& path) { return std::string(path.ToMultiByte().View()); }

// The FAT attribute byte, or nullopt when the path is not on a FAT file
// system or cannot be opened. On FAT the open descriptor is handed to
// openFd when asked for. This branch only runs on a mounted vfat.
// The FAT attribute byte of the file open on fd; nullopt off FAT.
std::optional<uint32_t> FatAttributesOf(int fd) {
  XpSysCalls& calls = XpSysCalls::Current();
  struct statfs fileSystem {};
  uint32_t attributes = 0;
  // The check short-circuits, so the ioctl is only tried on FAT.
  if (calls.Fstatfs(fd, &fileSystem) != 0 || fileSystem.f_type != MSDOS_SUPER_MAGIC ||
      calls.Ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) != 0) {
    return std::nullopt;
  }
  return attributes;
}

std::optional<uint32_t> FatAttributes(const std::string& path, int* openFd = nullptr) {
  struct statfs fileSystem {};
  // The type is checked first, so a path off FAT is never opened.
  if (::statfs(path.c_str(), &fileSystem) != 0 || fileSystem.f_type != MSDOS_SUPER_MAGIC) {
    return std::nullopt;
  }
  // O_NONBLOCK keeps the open of a FIFO or device from blocking.
  const int fd = XpSysCalls::Current().Open(path.c_str(), O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  uint32_t attributes = 0;
  if (XpSysCalls::Current().Ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) != 0) {
    XpSysCalls::Current().Close(fd);
    return std::nullopt;
  }
  // On success with openFd given, the caller owns fd and must close it. On every failure it is
  // already closed.
  if (openFd != nullptr) {
    *openFd = fd;
  } else {
    XpSysCalls::Current().Close(fd);
  }
  return attributes;
}

bool HasDotName(const XpString& path) {
  const XpString leaf = XpPathGetLeafName(path);
  // ".profile" is hidden; "." and ".." are not.
  return leaf.GetLength() > 0 && leaf.CStr()[0] == kHiddenPrefix && leaf != u"." && leaf != u"..";
}

// The process's umask, read without changing it (umask() would, for a
// moment, for every thread).
mode_t CurrentUmask() {
  FILE* status = std::fopen("/proc/self/status", "re");
  if (status != nullptr) {
    char line[256];
    while (std::fgets(line, sizeof(line), status) != nullptr) {
      std::string_view text(line);
      // Every line that does not begin with "Umask:" is skipped.
      if (text.substr(0, kUmaskField.size()) != kUmaskField) continue;
      const mode_t mask = static_cast<mode_t>(
          std::strtoul(line + kUmaskField.size(), nullptr, kOctalBase));
      std::fclose(status);
      return mask;
    }
    std::fclose(status);
  }
  // Fallback when /proc cannot be read: umask(0) and then restore, which briefly changes the mask
  // for every thread.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool EntryMatchesBase(std::string_view entry, std::string_view base) {
  if (entry == "." || entry == "..") return false;
  // With base "photo", the names "photo" and "photo.jpg" match, while "photos" and "photo_1" do
  // not.
  if (entry.substr(0, base.size()) != base) return false;
  return entry.size() == base.size() || entry[base.size()] == '.';
}

}  // namespace

bool XpPathExists(const XpString& path, bool* isDir) {
  if (path.IsEmpty()) return false;
  const std::string osPath = ToOs(path);
  struct stat info {};
  // Stat follows links, so isDir describes a link's target.
  if (XpSysCalls::Current().Stat(osPath.c_str(), &info) == 0) {
    if (isDir != nullptr) *isDir = S_ISDIR(info.st_mode);
    return true;
  }
  // A dangling symbolic link exists, and is not a folder.
  if (XpSysCalls::Current().Lstat(osPath.c_str(), &info) == 0) {
    if (isDir != nullptr) *isDir = false;
    return true;
  }
  return false;
}

bool XpFileExists(const XpString& path) {
  bool isDir = false;
  return XpPathExists(path, &isDir) && !isDir;
}

bool XpDirectoryExists(const XpString& path) {
  bool isDir = false;
  return XpPathExists(path, &isDir) && isDir;
}

bool XpPathExistsWithAnyExtension(const XpString& path) {
  if (path.IsEmpty()) return false;
  XpString dir;
  XpString base;
  XpPathSplit(path, &dir, &base, nullptr);
  // A bare name is looked for in the current folder.
  const std::string folder = dir.IsEmpty() ? std::string(".") : ToOs(dir);
  const std::string baseName = ToOs(base);
  DIR* listing = XpSysCalls::Current().Opendir(folder.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  while (const dirent* entry = XpSysCalls::Current().Readdir(listing)) {
    if (EntryMatchesBase(entry->d_name, baseName)) {
      found = true;
      break;
    }
  }
  XpSysCalls::Current().Closedir(listing);
  return found;
}

bool XpFileIsHidden(const XpString& path) {
  // A dangling link exists, but FatAttributes cannot open it, so it is hidden only by its dot.
  if (!XpPathExists(path)) return false;
  if (HasDotName(path)) return true;
  const std::optional<uint32_t> attributes = FatAttributes(ToOs(path));
  return attributes && (*attributes & ATTR_HIDDEN) != 0;
}

bool XpOpenFileIsHidden(int fd, const XpString& path) {
  if (HasDotName(path)) return true;
  const std::optional<uint32_t> attributes = FatAttributesOf(fd);
  return attributes && (*attributes & ATTR_HIDDEN) != 0;
}

bool XpFileIsSystem(const XpString& path) {
  if (path.IsEmpty()) return false;
  const std::optional<uint32_t> attributes = FatAttributes(ToOs(path));
  return attributes && (*attributes & ATTR_SYS) != 0;
}

bool XpFileIsReadOnly(const XpString& path) {
  if (path.IsEmpty()) return false;
  struct stat info {};
  return XpSysCalls::Current().Stat(ToOs(path).c_str(), &info) == 0 && (info.st_mode & kWriteBits) == 0;
}

[[nodiscard]] XpResult XpFileSetHidden(const XpString& path, bool hidden) {
  if (!XpPathExists(path)) return kXpErrFileNotFound;
  int fd = -1;
  const std::optional<uint32_t> attributes = FatAttributes(ToOs(path), &fd);
  if (!attributes) {
    // Off FAT, asking hidden for ".x" gives kXpOk, while asking it for "x" gives
    // kXpErrNotSupportedByOs.
    return HasDotName(path) == hidden ? kXpOk : kXpErrNotSupportedByOs;
  }
  // Only ATTR_HIDDEN changes; every other attribute bit is kept.
  uint32_t changed = hidden ? (*attributes | ATTR_HIDDEN) : (*attributes & ~ATTR_HIDDEN);
  const bool refused = XpSysCalls::Current().Ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &changed) != 0;
  // Closes the descriptor FatAttributes handed over, whether or not the set succeeded.
  XpSysCalls::Current().Close(fd);
  return refused ? kXpErrAccessDenied : kXpOk;
}

[[nodiscard]] XpResult XpFileSetReadOnly(const XpString& path, bool readOnly) {
  const std::string osPath = ToOs(path);
  struct stat info {};
  if (path.IsEmpty() || XpSysCalls::Current().Stat(osPath.c_str(), &info) != 0) {
    // An empty path is reported as ENOENT, because Stat was never called and errno would not
    // describe it.
    return XpResultFromErrno(path.IsEmpty() ? ENOENT : errno, osPath.c_str());
  }
  const mode_t permissions = info.st_mode & kPermissionBits;
  // From 0444 with umask 022, writable gives 0444 | (0222 & ~022) = 0644. Read-only from 0644
  // gives 0444.
  const mode_t wanted =
      readOnly ? (permissions & ~kWriteBits) : (permissions | (kWriteBits & ~CurrentUmask()));
  // No chmod is done when nothing would change.
  if (wanted == permissions) return kXpOk;
  if (XpSysCalls::Current().Chmod(osPath.c_str(), wanted) != 0) return XpResultFromErrno(errno, osPath.c_str());
  return kXpOk;
}

[[nodiscard]] XpResult XpCreateNewFile(const XpString& path) {
  // With O_CREAT, O_EXCL fails with EEXIST on any existing entry, a dangling link included.
  const int fd = XpSysCalls::Current().Open(ToOs(path).c_str(), O_WRONLY | O_CREAT | O_EXCL, kNewFileMode);
  if (fd < 0) return XpCreateNewFileResultFromErrno(errno);
  XpSysCalls::Current().Close(fd);
  return kXpOk;
}

[[nodiscard]] XpResult XpCreateNewFileResultFromErrno(int error) {
  // Linear scan of the table; the first row whose errno matches gives the result.
  for (const ErrnoResult& row : kCreateNewFileErrors) {
    if (row.error == error) return row.result;
  }
  return kXpErrSystem;
}
