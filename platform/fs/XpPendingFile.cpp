#include "platform/fs/XpPendingFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include "platform/fs/XpFileOpSupport.h"
#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpWriteAll.h"
#include "platform/fs/XpWriteback.h"
#include "platform/result/XpResultTranslation.h"

namespace {

constexpr mode_t kPermissionBits = 07777;
// The longest leaf most file systems take, in bytes.
constexpr size_t kMaxLeafBytes = 255;
constexpr int kNameAttempts = 100;

using SteadyTime = std::chrono::steady_clock::time_point;

// When this process last cleared each folder of stale temporaries.
std::mutex gClearedMutex;
std::map<std::string, SteadyTime> gCleared;

bool IsRandomCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The folder part of a UTF-8 path ("." for a bare name, "/" for an entry of
// the root) and its leaf.
void SplitPath(std::string_view path, std::string* folder, std::string* leaf) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    *folder = ".";
    *leaf = std::string(path);
    return;
  }
  *folder = slash == 0 ? "/" : std::string(path.substr(0, slash));
  *leaf = std::string(path.substr(slash + 1));
}

// "." + leaf + marker + mark, the leaf cut at a character boundary so that
// the whole temporary name fits in a leaf.
std::string TempPrefix(const std::string& leaf, const std::string& mark) {
  const size_t fixed = 1 + std::char_traits<char>::length(XpPendingFile::kTempMarker) +
                       XpPendingFile::kMarkedLength;
  std::string kept = leaf;
  if (kept.size() + fixed > kMaxLeafBytes) {
    size_t cut = kMaxLeafBytes - fixed;
    // Back up over UTF-8 continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    kept.resize(cut);
  }
  return "." + kept + XpPendingFile::kTempMarker + mark;
}

// O_EXCL settles a clash of drawn names.
std::string RandomCharacters() { return XpTemporaryMark::Draw(XpPendingFile::kRandomLength); }

// Whether the random part of a temporary's shape ends name: length
// characters after the marker.
bool EndsInRandomPart(std::string_view name, size_t length) {
  const std::string_view marker = XpPendingFile::kTempMarker;
  // "." + at least one character of the final name + marker + random part.
  if (name.size() < 2 + marker.size() + length || name[0] != '.') {
    return false;
  }
  const size_t randomStart = name.size() - length;
  if (name.substr(randomStart - marker.size(), marker.size()) != marker) {
    return false;
  }
  for (char c : name.substr(randomStart)) {
    if (!IsRandomCharacter(c)) {
      return false;
    }
  }
  return true;
}

// A temporary of this build that carries mark.
bool CarriesMark(std::string_view name, std::string_view mark) {
  return EndsInRandomPart(name, XpPendingFile::kMarkedLength) &&
         name.substr(name.size() - XpPendingFile::kMarkedLength, mark.size()) == mark;
}

bool IsOwnTemp(std::string_view name, std::string_view ownPrefix) {
  return !ownPrefix.empty() && name.size() == ownPrefix.size() + XpPendingFile::kRandomLength &&
         name.substr(0, ownPrefix.size()) == ownPrefix;
}

// Removes the temporary name of folder when no living writer holds it.
void RemoveIfUnheld(XpSysCalls& calls, const XpTreeFolder& folder, const char* name) {
  const int fd = calls.Openat(folder.Descriptor(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
  if (fd < 0) {
    return;
  }
  if (calls.Flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Best effort: a temporary that cannot go now goes on a later look.
    (void)calls.Unlinkat(folder.Descriptor(), name, 0);
  }
  (void)calls.Close(fd);
}

// Clears folder of stale temporaries of this user's runs (they carry its
// mark); those that begin with ownPrefix, or every one when anyAge, are
// stale at any age. Only regular files are looked at, each relative to the
// folder's descriptor; a name without the mark is never touched.
void ClearFolder(XpSysCalls& calls, const XpTreeFolder& folder, std::string_view ownPrefix,
                 bool anyAge = false) {
  // The listing reads a descriptor of its own on the same folder.
  const int listFd = calls.Openat(folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY, 0);
  if (listFd < 0) {
    return;
  }
  DIR* dir = calls.Fdopendir(listFd);
  if (dir == nullptr) {
    (void)calls.Close(listFd);  // only read through
    return;
  }
  const time_t now = std::time(nullptr);
  const std::string mark = XpTemporaryMark::Current();
  for (struct dirent* entry = calls.Readdir(dir); entry != nullptr; entry = calls.Readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!CarriesMark(name, mark)) {
      continue;
    }
    struct stat info {};
    // A file mounted on the name belongs to another file system.
    if (calls.Fstatat(folder.Descriptor(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || info.st_dev != folder.Device()) {
      continue;
    }
    const bool stale = now - info.st_ctim.tv_sec >= XpPendingFile::kStaleSeconds;
    if (anyAge || stale || IsOwnTemp(name, ownPrefix)) {
      RemoveIfUnheld(calls, folder, entry->d_name);
    }
  }
  (void)calls.Closedir(dir);  // only read through
}

// Clears the folder at path (a folder the caller trusts) as above.
void ClearFolderAt(const std::string& path, bool anyAge) {
  XpTreeFolder folder;
  if (folder.OpenPath(path) == kXpOk) {
    ClearFolder(XpSysCalls::Current(), folder, std::string_view(), anyAge);
  }
}

// True when folder is due for a look: not looked at in the last minute.
bool TakeClearingTurn(const std::string& folder) {
  const SteadyTime now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> hold(gClearedMutex);
  auto found = gCleared.find(folder);
  if (found != gCleared.end() &&
      now - found->second < std::chrono::seconds(XpPendingFile::kStaleSeconds)) {
    return false;
  }
  gCleared[folder] = now;
  return true;
}

// A name that stays in its folder: not empty, no '/', not "." or "..".
bool IsLeaf(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Makes the temporary name of folder new for writing: -1 with errno set
// when it cannot be, EEXIST when it is taken.
int OpenTemp(XpSysCalls& calls, const XpTreeFolder& folder, const std::string& name,
             const XpPendingFile::Options& options) {
  return calls.Openat(folder.Descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                      options.mode);
}

}  // namespace

XpPendingFile::~XpPendingFile() { Discard(); }

bool XpPendingFile::IsTempName(std::string_view name) {
  return EndsInRandomPart(name, kMarkedLength) || EndsInRandomPart(name, kRandomLength);
}

bool XpPendingFile::IsOwnTempName(std::string_view name) {
  // The shape first: most names are no temporary's, and need no mark.
  return EndsInRandomPart(name, kMarkedLength) && CarriesMark(name, XpTemporaryMark::Current());
}

std::string XpPendingFile::TempNameFor(const std::string& leaf) {
  return TempPrefix(leaf, XpTemporaryMark::Current()) + RandomCharacters();
}

void XpPendingFile::RemoveStaleTemporaries(const std::string& folder) {
  {
    std::lock_guard<std::mutex> hold(gClearedMutex);
    gCleared[folder] = std::chrono::steady_clock::now();
  }
  ClearFolderAt(folder, false);
}

void XpPendingFile::RemoveUnheldTemporaries(const std::string& folder) {
  ClearFolderAt(folder, true);
}

void XpPendingFile::RemoveStaleTemporaries(const XpTreeFolder& folder) {
  {
    std::lock_guard<std::mutex> hold(gClearedMutex);
    gCleared[folder.Path()] = std::chrono::steady_clock::now();
  }
  ClearFolder(XpSysCalls::Current(), folder, std::string_view());
}

void XpPendingFile::RemoveUnheldTemporaries(const XpTreeFolder& folder) {
  ClearFolder(XpSysCalls::Current(), folder, std::string_view(), true);
}

XpResult XpPendingFile::Create(const XpString& finalPath, const Options& options) {
  Discard();
  std::string folder;
  std::string leaf;
  SplitPath(finalPath.ToMultiByte().View(), &folder, &leaf);
  if (leaf.empty()) {
    return kXpErrPathNotFound;
  }
  XpTreeFolder held;
  const XpResult opened = held.OpenPath(folder);
  if (opened != kXpOk) {
    // The final path's folder is missing: its path is not found.
    return opened == kXpErrFileNotFound ? kXpErrPathNotFound : opened;
  }
  const XpResult result = CreateIn(held, leaf, options);
  if (result == kXpOk) {
    finalPath_ = finalPath;
  }
  return result;
}

XpResult XpPendingFile::CreateIn(const XpTreeFolder& folder, const std::string& leaf,
                                 const Options& options) {
  Discard();
  if (!IsLeaf(leaf)) {
    return kXpErrPathNotFound;
  }
  XpResult result = folder_.OpenSame(folder);
  if (result != kXpOk) {
    return result;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  if (!options.tempName.empty()) {
    if (!IsLeaf(options.tempName)) {
      return kXpErrBadArgument;
    }
    const int fd = OpenTemp(calls, folder_, options.tempName, options);
    if (fd < 0) {
      return XpResultFromErrno(errno, folder_.PathOf(options.tempName).c_str());
    }
    return Adopt(fd, leaf, options.tempName, options);
  }
  const std::string prefix = TempPrefix(leaf, XpTemporaryMark::Current());
  const bool turn = TakeClearingTurn(folder_.Path());
  if (turn || options.soleWriter) {
    ClearFolder(calls, folder_, options.soleWriter ? std::string_view(prefix) : std::string_view());
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = prefix + RandomCharacters();
    const int fd = OpenTemp(calls, folder_, name, options);
    if (fd < 0 && errno == EEXIST) {
      continue;
    }
    if (fd < 0) {
      return XpResultFromErrno(errno, folder_.PathOf(name).c_str());
    }
    return Adopt(fd, leaf, name, options);
  }
  return kXpErrAlreadyExists;
}

XpResult XpPendingFile::Adopt(int fd, const std::string& leaf, const std::string& tempName,
                              const Options& options) {
  XpSysCalls& calls = XpSysCalls::Current();
  fd_ = fd;
  appended_ = 0;
  finalLeaf_ = leaf;
  finalPath_ = XpString::FromUtf8(folder_.PathOf(leaf));
  tempName_ = tempName;
  tempPath_ = XpStringA(folder_.PathOf(tempName).c_str());
  // Keeps the temporary from other writers' clearing while it lives; a
  // file system without flock leaves only the age to protect it.
  (void)calls.Flock(fd_, LOCK_EX | LOCK_NB);
  if (options.exactMode && calls.Fchmod(fd_, options.mode & kPermissionBits) != 0) {
    const XpResult result = XpResultFromErrno(errno);
    Discard();
    return result;
  }
  return kXpOk;
}

XpResult XpPendingFile::Write(const void* bytes, size_t count) {
  if (!IsOpen()) {
    return kXpErrNotOpen;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  size_t written = 0;
  const XpResult result = XpWriteAll(calls, fd_, bytes, count, &written);
  if (written >= kWritebackBytes) {
    XpStartWriteback(calls, fd_, static_cast<off_t>(appended_), static_cast<off_t>(written));
  }
  appended_ += written;
  return result;
}

XpResult XpPendingFile::Sync() {
  if (!IsOpen()) {
    return kXpErrNotOpen;
  }
  return XpSysCalls::Current().Fsync(fd_) == 0 ? kXpOk : XpResultFromErrno(errno);
}

XpResult XpPendingFile::PublishAs(const XpString& path, bool replace) {
  std::string folder;
  std::string leaf;
  SplitPath(path.ToMultiByte().View(), &folder, &leaf);
  return PublishLeaf(leaf, replace);
}

XpResult XpPendingFile::PublishLeaf(const std::string& leaf, bool replace) {
  if (tempName_.empty()) {
    return kXpErrNotOpen;
  }
  if (!IsLeaf(leaf)) {
    return kXpErrBadArgument;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  if (IsOpen()) {
    const int fd = fd_;
    fd_ = -1;
    // A failed close may have lost written bytes: the file is not whole.
    if (calls.Close(fd) != 0) {
      return XpResultFromErrno(errno);
    }
  }
  const int folder = folder_.Descriptor();
  const std::string target = folder_.PathOf(leaf);
  const unsigned int flags = replace ? 0 : RENAME_NOREPLACE;
  if (calls.Renameat(folder, tempName_.c_str(), folder, leaf.c_str(), flags) != 0) {
    const int error = errno;
    // EINVAL: this file system does not know the flag; look, then rename.
    if (replace || (error != EINVAL && error != ENOSYS)) {
      return XpResultFromErrno(error, target.c_str());
    }
    struct stat info {};
    if (calls.Fstatat(folder, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      return XpResultFromErrno(EEXIST, target.c_str());
    }
    if (calls.Renameat(folder, tempName_.c_str(), folder, leaf.c_str(), 0) != 0) {
      return XpResultFromErrno(errno, target.c_str());
    }
  }
  tempName_.clear();
  tempPath_ = XpStringA();
  return kXpOk;
}

XpResult XpPendingFile::SyncFolder() {
  if (!folder_.IsOpen()) {
    return kXpErrNotOpen;
  }
  return folder_.Sync();
}

void XpPendingFile::CloseFile() {
  if (fd_ < 0) {
    return;
  }
  // Only a file that is discarded closes here: what it held goes anyway.
  (void)XpSysCalls::Current().Close(fd_);
  fd_ = -1;
}

void XpPendingFile::Discard() {
  CloseFile();
  if (!tempName_.empty()) {
    // A temporary that cannot be removed now (the medium is gone) is
    // cleared by a later writer into the folder.
    (void)XpSysCalls::Current().Unlinkat(folder_.Descriptor(), tempName_.c_str(), 0);
    tempName_.clear();
    tempPath_ = XpStringA();
  }
}

[[nodiscard]] XpResult XpReplaceFileAtomically(const XpString& path, std::string_view bytes,
                                               mode_t mode) {
  XpPendingFile::Options options;
  options.mode = mode;
  return XpReplaceFileAtomically(path, bytes, options);
}

[[nodiscard]] XpResult XpReplaceFileAtomically(const XpString& path, std::string_view bytes,
                                               const XpPendingFile::Options& options) {
  XpPendingFile file;
  XpResult result = file.Create(path, options);
  if (result != kXpOk) {
    return result;
  }
  struct stat existing {};
  if (XpFsStat(path, &existing) && S_ISREG(existing.st_mode)) {
    // Best effort, as on a file system without permission bits.
    (void)XpSysCalls::Current().Fchmod(file.Fd(), existing.st_mode & kPermissionBits);
  }
  result = file.Write(bytes);
  if (result == kXpOk) {
    result = file.Sync();
  }
  if (result == kXpOk) {
    result = file.Publish(true);
  }
  if (result == kXpOk) {
    result = file.SyncFolder();
  }
  return result;
}
