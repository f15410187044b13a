/*
 * Wraps one POSIX file descriptor behind the XpAbstractFile interface, for a path that is either
 * absolute or, when tree_ is set, resolved through an XpRootedTree. Open sends each access mode
 * down its own path: read-write creates and keeps contents, write-only creates and then truncates,
 * and read-only accepts only regular files. Size, times and attributes come from fstat while the
 * file is open, else from the tree or from the path. Times set while the file is open wait in the
 * pending fields until Close, which applies them once after the descriptor is released.
 */
#include "platform/fs/XpFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/fs/XpPathQueries.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/fs/XpWriteAll.h"
#include "platform/path/XpPath.h"
#include "platform/result/XpResultTranslation.h"

namespace {

// Requested for files that Open creates; the process umask narrows it further.
constexpr mode_t kNewFileMode = 0666;
// The most one read or write call is asked to move.
constexpr uint64_t kMaxTransfer = uint64_t{1} << 30;
// The largest off_t; SetLength refuses anything above it, so its casts to off_t and int64_t cannot
// wrap.
constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());

bool HasWriteBit(XpOpenMode mode) { return (mode & kXpOpenWrite) != 0; }

// The errno table of the open that may create the file (read and write).
[[nodiscard]] XpResult CreatingOpenResult(int error, XpOpenMode mode) {
  // Here the one caller passes read-write access, so ENOENT (a folder on the way is missing) maps
  // to kXpErrOpenForWriteFailed, not kXpErrFileNotFound.
  switch (error) {
    case ENOENT:
      return (mode & kXpOpenReadWrite) == kXpOpenRead ? kXpErrFileNotFound
                                                      : kXpErrOpenForWriteFailed;
    case EBADF:
    case EACCES:
    case EROFS:
      return kXpErrAccessDenied;
    case EEXIST:
      return kXpErrAlreadyExists;
    case ENOTDIR:
    case EISDIR:
    case ENOSYS:
      return kXpErrWrongState;
    case EINVAL:
      return kXpErrBadArgument;
    case EMFILE:
      return kXpErrTooManyOpenFiles;
    case ENOSPC:
      return kXpErrDiskFull;
    default:
      return kXpErrSystem;
  }
}

// The errno of any other open, with the generic codes narrowed to "open
// failed" or "open for writing failed".
[[nodiscard]] XpResult OpenResult(int error, const char* path, XpOpenMode mode) {
  // A specific translation, such as access denied or not found, is kept; only kXpErrGeneric and
  // kXpErrSystem are replaced.
  const XpResult result = XpResultFromErrno(error, path);
  if (result != kXpErrGeneric && result != kXpErrSystem) {
    return result;
  }
  return HasWriteBit(mode) ? kXpErrOpenForWriteFailed : kXpErrOpenFailed;
}

int Whence(int32_t origin) {
  // Any origin other than current or end, including an unknown value, seeks from the start.
  switch (origin) {
    case kXpSeekCurrent:
      return SEEK_CUR;
    case kXpSeekEnd:
      return SEEK_END;
    default:
      return SEEK_SET;
  }
}

const XpDateTime* OrNull(const std::optional<XpDateTime>& time) {
  // The pointer lives only as long as the optional, so Close must call ApplyTimes before it resets
  // the pending times.
  return time ? &*time : nullptr;
}

}  // namespace

XpFile::XpFile() = default;

XpFile::XpFile(const XpString& path) {
  (void)SetPath(path);  // taken as given; Open tells what it names
}

XpFile::XpFile(XpByteOrder byteOrder) : XpAbstractFile(byteOrder) {}

XpFile::XpFile(const XpString& path, XpByteOrder byteOrder) : XpAbstractFile(byteOrder) {
  (void)SetPath(path);  // taken as given; Open tells what it names
}

XpFile::~XpFile() {
  if (IsOpen()) {
    // A destructor cannot report; callers that care call Close first.
    (void)Close();
  }
}

XpString XpFile::GetName() const { return XpPathGetBaseName(path_); }

bool XpFile::StatFile(struct stat* info) const {
  // An open descriptor is asked first, so the answer is about the file itself even if its name has
  // changed since; without a tree, stat by path follows a link to its target.
  XpSysCalls& calls = XpSysCalls::Current();
  if (IsOpen()) {
    return calls.Fstat(fd_, info) == 0;
  }
  if (path_.IsEmpty()) {
    return false;
  }
  if (tree_ != nullptr) {
    XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
    // An entry the tree reports as anything but a file, a folder for instance, counts as a failed
    // stat.
    return tree_->Inspect(path_, &kind, info) == kXpOk && kind == XpRootedTree::Kind::kFile;
  }
  return calls.Stat(path_.ToMultiByte().CStr(), info) == 0;
}

int64_t XpFile::GetSize() {
  struct stat info {};
  // A folder, a device or a failed stat all give -1, not a size.
  if (!StatFile(&info) || !S_ISREG(info.st_mode)) {
    return -1;
  }
  return static_cast<int64_t>(info.st_size);
}

XpResult XpFile::GetTimes(XpDateTime* created, XpDateTime* modified, XpDateTime* accessed) const {
  if (tree_ == nullptr) {
    return ReadPathTimes(path_, created, modified, accessed);
  }
  struct stat info {};
  if (!StatFile(&info)) {
    return kXpErrFileNotFound;
  }
  // lstat keeps no birth time: the modification time stands for it, as
  // where the file system keeps none.
  if (created != nullptr) *created = XpDateTime(static_cast<time_t>(info.st_mtime));
  if (modified != nullptr) *modified = XpDateTime(static_cast<time_t>(info.st_mtime));
  if (accessed != nullptr) *accessed = XpDateTime(static_cast<time_t>(info.st_atime));
  return kXpOk;
}

XpResult XpFile::SetTimes(const XpDateTime* created, const XpDateTime* modified,
                          const XpDateTime* accessed) {
  // A closed file gets its times at once; an open one keeps them until Close, so writes made
  // before then cannot overwrite the new modification time.
  if (!IsOpen()) {
    return ApplyTimes(created, modified, accessed);
  }
  if (created != nullptr) pendingCreated_ = *created;
  if (modified != nullptr) pendingModified_ = *modified;
  if (accessed != nullptr) pendingAccessed_ = *accessed;
  return kXpOk;
}

bool XpFile::IsReadOnly() const {
  if (tree_ == nullptr) {
    return XpFileIsReadOnly(path_);
  }
  // Read-only means no write bit for any class of user; who the caller is is not considered.
  constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
  struct stat info {};
  return StatFile(&info) && (info.st_mode & kWriteBits) == 0;
}

bool XpFile::IsHidden() const {
  if (tree_ == nullptr) {
    return XpFileIsHidden(path_);
  }
  if (IsOpen()) {
    return XpOpenFileIsHidden(fd_, path_);
  }
  // A file of a tree is looked at only through the tree.
  int fd = -1;
  struct stat info {};
  if (tree_->OpenForReading(path_, &fd, &info) != kXpOk) {
    return false;
  }
  const bool hidden = XpOpenFileIsHidden(fd, path_);
  (void)XpSysCalls::Current().Close(fd);  // only read
  return hidden;
}

XpResult XpFile::Open(XpOpenMode mode) {
  if (IsOpen()) {
    return kXpErrAlreadyOpen;
  }
  const XpResult begun = XpAbstractFile::Open(mode);
  if (begun != kXpOk) {
    return begun;
  }
  // A mode with neither the read nor the write bit asks for no access at all.
  if ((mode & kXpOpenReadWrite) == 0) {
    return kXpErrBadArgument;
  }
  // A relative path would land below whatever the working folder is.
  if (path_.IsEmpty() || path_.CStr()[0] != kXpPathSeparator) {
    return kXpErrPathNotFound;
  }
  const XpResult result = OpenDescriptor(mode);
  if (result != kXpOk) {
    return result;
  }
  // Only hints, and their results are ignored; when both bits are set, the sequential hint wins.
  if ((mode & kXpOpenSequential) != 0) {
    XpSysCalls::Current().Fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  } else if ((mode & kXpOpenRandom) != 0) {
    XpSysCalls::Current().Fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
  }
  return kXpOk;
}

XpResult XpFile::OpenDescriptor(XpOpenMode mode) {
  XpSysCalls& calls = XpSysCalls::Current();
  const XpStringA osPath = path_.ToMultiByte();
  const char* path = osPath.CStr();
  const XpOpenMode access = mode & kXpOpenReadWrite;
  int fd = -1;
  // Read-write opens or creates the file and keeps its contents; write-only creates the file if
  // needed and then empties it; anything else reads.
  if (access == kXpOpenReadWrite) {
    fd = calls.Open(path, O_RDWR | O_CREAT, kNewFileMode);
    if (fd < 0) {
      return CreatingOpenResult(errno, mode);
    }
  } else if (access == kXpOpenWrite) {
    const XpResult created = XpCreateNewFile(path_);
    // An existing file is accepted here because the open below truncates it.
    if (created != kXpOk && created != kXpErrAlreadyExists) {
      return created;
    }
    fd = calls.Open(path, O_WRONLY | O_TRUNC, 0);
    if (fd < 0) {
      return OpenResult(errno, path, mode);
    }
  } else {
    const XpResult result = OpenForReading(&fd);
    if (result != kXpOk) {
      return result;
    }
  }
  fd_ = fd;
  return kXpOk;
}

XpResult XpFile::OpenForReading(int* fd) {
  if (tree_ != nullptr) {
    struct stat info {};
    return tree_->OpenForReading(path_, fd, &info);
  }
  XpSysCalls& calls = XpSysCalls::Current();
  const XpStringA osPath = path_.ToMultiByte();
  const char* path = osPath.CStr();
  // O_NONBLOCK: a pipe must not hang the open; it is refused below.
  const int opened =
      calls.Open(path, O_RDONLY | O_NONBLOCK | (refuseLinks_ ? O_NOFOLLOW : 0), 0);
  if (opened < 0) {
    // With O_NOFOLLOW, ELOOP means the last part of the path is a link; this is recorded as a
    // refusal rather than passed on as an errno.
    if (errno == ELOOP && refuseLinks_) {
      XpRecordSysRefusal("open", path, ELOOP, "is a link");
      return kXpErrAccessDenied;
    }
    return OpenResult(errno, path, kXpOpenRead);
  }
  struct stat info {};
  // fstat of the descriptor judges the file actually opened, not whatever the name points to by
  // now.
  if (calls.Fstat(opened, &info) != 0) {
    const int error = errno;
    (void)calls.Close(opened);  // opened for reading only
    return XpResultFromErrno(error, path);
  }
  if (S_ISREG(info.st_mode)) {
    *fd = opened;
    return kXpOk;
  }
  (void)calls.Close(opened);  // opened for reading only
  // Linux opens a folder for reading; it is still not a file.
  if (S_ISDIR(info.st_mode)) {
    return OpenResult(EISDIR, path, kXpOpenRead);
  }
  XpRecordSysRefusal("open", path, EINVAL, "is not a regular file");
  return kXpErrInvalidFile;
}

XpResult XpFile::Close() {
  if (!IsOpen()) {
    return kXpErrNotOpen;
  }
  const int status = XpSysCalls::Current().Close(fd_);
  // errno is saved before ResetCharacterState can change it, and fd_ is cleared whatever close
  // returned, so the object counts as closed either way.
  const int error = errno;
  fd_ = -1;
  ResetCharacterState();
  if (status != 0) {
    return XpResultFromErrno(error);
  }
  // Pending times are applied only after a successful close; a failed close returns its error and
  // leaves them pending.
  if (!pendingCreated_ && !pendingModified_ && !pendingAccessed_) {
    return kXpOk;
  }
  const XpResult result =
      ApplyTimes(OrNull(pendingCreated_), OrNull(pendingModified_), OrNull(pendingAccessed_));
  // Applied once: a later open of this object, on this path or another,
  // must not bring them back.
  pendingCreated_.reset();
  pendingModified_.reset();
  pendingAccessed_.reset();
  return result;
}

XpResult XpFile::Read(void* buffer, uint64_t count, uint64_t* done) {
  if (done != nullptr) *done = 0;
  // A zero count is refused rather than treated as an empty read.
  if (buffer == nullptr || count == 0) {
    return kXpErrBadArgument;
  }
  if (!IsOpen()) {
    return kXpErrWrongState;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  char* bytes = static_cast<char*>(buffer);
  uint64_t total = 0;
  XpResult result = kXpOk;
  while (total < count) {
    // Each call asks for at most 1 GiB; a 3 GiB read takes at least three calls, and a short read
    // just loops.
    const ssize_t moved = calls.Read(fd_, bytes + total, std::min(count - total, kMaxTransfer));
    if (moved < 0) {
      result = XpResultFromErrno(errno);
      break;
    }
    if (moved == 0) {
      // A file that ends early yields kXpErrEndOfFile with done holding what was read: asking 10
      // bytes of a 4-byte file gives done 4.
      result = kXpErrEndOfFile;
      break;
    }
    total += static_cast<uint64_t>(moved);
  }
  if (done != nullptr) *done = total;
  return result;
}

XpResult XpFile::Write(const void* buffer, uint64_t count, uint64_t* done) {
  if (done != nullptr) *done = 0;
  if (buffer == nullptr || count == 0) {
    return kXpErrBadArgument;
  }
  if (!IsOpen()) {
    return kXpErrWrongState;
  }
  // On a target whose size_t is narrower than 64 bits, a larger count could not reach XpWriteAll
  // intact.
  if (count > std::numeric_limits<size_t>::max()) {
    return kXpErrBadArgument;
  }
  size_t written = 0;
  const XpResult result =
      XpWriteAll(XpSysCalls::Current(), fd_, buffer, static_cast<size_t>(count), &written);
  if (done != nullptr) *done = written;
  return result;
}

// Writes go straight to write calls with no buffer in this class, so there is nothing to push;
// Sync is what reaches the medium.
XpResult XpFile::Flush() { return kXpOk; }

XpResult XpFile::Sync() {
  if (!IsOpen()) {
    return kXpErrWrongState;
  }
  return XpSysCalls::Current().Fsync(fd_) == 0 ? kXpOk : XpResultFromErrno(errno);
}

XpResult XpFile::Seek(int64_t offset, int32_t origin) {
  if (!IsOpen()) {
    return kXpErrWrongState;
  }
  if (XpSysCalls::Current().Lseek(fd_, static_cast<off_t>(offset), Whence(origin)) < 0) {
    // EINVAL: the position would be negative.
    return errno == EINVAL ? kXpErrBadArgument : XpResultFromErrno(errno);
  }
  // Any decoding state belongs to the old position.
  ResetCharacterState();
  return kXpOk;
}

int64_t XpFile::Tell() {
  if (!IsOpen()) {
    return -1;
  }
  const off_t position = XpSysCalls::Current().Lseek(fd_, 0, SEEK_CUR);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

// The old position survives only if it lies below the new length: at 20 with length 50 it returns
// to 20; at 100 with length 50 it stays at 50.
XpResult XpFile::SetLength(uint64_t length) {
  if (!IsOpen()) {
    return kXpErrWrongState;
  }
  if (length > kMaxOffset) {
    return kXpErrBadArgument;
  }
  const int64_t position = Tell();
  // Seeking first lets a negative or bad offset fail before the file is changed.
  XpResult result = Seek(static_cast<int64_t>(length), kXpSeekBegin);
  if (result != kXpOk) {
    return result;
  }
  if (XpSysCalls::Current().Ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    return XpResultFromErrno(errno);
  }
  if (position >= 0 && static_cast<uint64_t>(position) < length) {
    return Seek(position, kXpSeekBegin);
  }
  return kXpOk;
}

XpResult XpFile::OpenPath(const XpString& path, XpOpenMode mode) {
  const XpResult result = SetFile(path);
  return result == kXpOk ? Open(mode) : result;
}

XpResult XpFile::SetFile(const XpString& path) {
  // The old file is closed before the path changes, so the descriptor is never paired with the
  // wrong path.
  const XpResult closed = IsOpen() ? Close() : kXpOk;
  const XpResult set = SetPath(path);
  // A failed close may have lost what was written to the old file.
  return closed != kXpOk ? closed : set;
}

XpString XpFile::GetFilePath() const { return GetPath(); }

// utimensat takes only access and modification times, so the first argument is not used;
// UTIME_OMIT leaves a time as it is.
XpResult XpFile::ApplyTimes(const XpDateTime*, const XpDateTime* modified,
                            const XpDateTime* accessed) {
  // Index 0 is the access time, 1 the modification time.
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (accessed != nullptr && !accessed->ToFileTime(&times[0])) {
    return kXpErrBadArgument;
  }
  if (modified != nullptr && !modified->ToFileTime(&times[1])) {
    return kXpErrBadArgument;
  }
  const XpStringA osPath = path_.ToMultiByte();
  if (XpSysCalls::Current().Utimensat(osPath.CStr(), times, 0) != 0) {
    return XpResultFromErrno(errno, osPath.CStr());
  }
  return kXpOk;
}

int64_t XpGetFileSize(const char16_t* path) {
  // A null path gives -1; the file is never opened, and its size comes from stat on the path.
  if (path == nullptr) {
    return -1;
  }
  XpFile file{XpString(path)};
  return file.GetSize();
}
