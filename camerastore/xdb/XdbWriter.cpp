#include "camerastore/xdb/XdbWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "camerastore/xdb/AlbumInfo.h"
#include "camerastore/xdb/ContentInfo.h"
#include "camerastore/xdb/XdbCommitHooks.h"
#include "camerastore/xdb/XdbConnection.h"
#include "camerastore/xdb/XdbException.h"
#include "camerastore/xdb/XdbRecordMapper.h"
#include "camerastore/xdb/XdbRecordWrites.h"
#include "camerastore/xdb/XdbResultCache.h"
#include "camerastore/xdb/XdbScopedSet.h"
#include "camerastore/xdb/XdbSearches.h"
#include "imaging/format/XpFormatChecker.h"
#include "outside/fsk/dbmanager/XdbJournal.h"
#include "outside/fsk/dbmanager/XdbUnjournaledFolders.h"
#include "platform/fs/XpDir.h"
#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpFileOperations.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/fs/XpWriteAll.h"
#include "platform/result/XpResultTranslation.h"
#include "platform/path/XpPath.h"
#include "platform/sync/XpRetry.h"

namespace XdbAccessor {

namespace {

constexpr char kAlbumField[] = "a";
constexpr char kContentSearchField[] = "d";
constexpr char kAlbumSearchField[] = "ad";
constexpr char kFavoriteGroup[] = "ff";
constexpr char kIndexFile[] = "OAI.IND";
constexpr int32_t kAlbumPreference = 3;
constexpr int32_t kEpochDayOfMonth = 1;
constexpr int32_t kEpochYearsSince1900 = 70;
constexpr int32_t kMiscPicture = 1;
constexpr int32_t kMiscMovie = 2;
constexpr int32_t kMiscOther = 0;

XpDateTime Epoch() { return XpDateTime(1970, 1, 1, 0, 0, 0); }

void Check(int32_t scriptResult) {
  if (scriptResult != 0) {
    XdbRaiseScriptResult(scriptResult);
  }
}

void CheckCode(XpResult code) {
  if (code != kXpOk) {
    XdbRaiseCode(code);
  }
}

// 1 for a picture, 2 for a movie, else 0 (also for a folder), by the
// name's extension.
int32_t MiscOfPath(const XpString& path, bool isFolder) {
  if (isFolder) {
    return kMiscOther;
  }
  const XpFormatKind kind = XpFormatChecker::KindFromName(path);
  if (kind == kXpKindJpegByName) {
    return kMiscPicture;
  }
  return kind == kXpKindMpegByName ? kMiscMovie : kMiscOther;
}

constexpr int kSourceOpen = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr int kCopyCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kCopyMode = 0644;
constexpr size_t kCopyChunk = 64 * 1024;

void CloseFolder(int fd) { (void)XpSysCalls::Current().Close(fd); }  // read only

// Only the database's own files are copied: a link there is never read
// through, and a folder or a device is no file of the database.
// Whether name is a regular file of the folder; an entry that cannot be
// looked at is an error (*failed), not a file to leave out.
bool IsRegularFileAt(int folderFd, const std::string& name, const std::string& path, XpResult* failed) {
  struct stat info {};
  if (XpSysCalls::Current().Fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) {
      *failed = XpResultFromErrno(errno, path.c_str());
    }
    return false;
  }
  return S_ISREG(info.st_mode);
}

XpResult Failed(const std::string& path) { return XpResultFromErrno(errno != 0 ? errno : EIO, path.c_str()); }

// Copies the bytes of fd, at most its size when opened, to destinationFd:
// in the kernel where it can, else through a buffer.
XpResult CopyBytes(int fd, const struct stat& info, int destinationFd, const std::string& source,
                   const std::string& destination) {
  XpSysCalls& calls = XpSysCalls::Current();
  int64_t left = info.st_size;
  const XpSysFailure before = XpLastSysFailure();
  while (left > 0) {
    const ssize_t moved = calls.CopyFileRange(fd, nullptr, destinationFd, nullptr, static_cast<size_t>(left));
    if (moved < 0 && errno == EINTR) {
      continue;
    }
    if (moved == 0) {
      return kXpOk;
    }
    // A failed copy in the kernel does not tell which end failed: the
    // plain read and write below tell it, and finish the copy if they can.
    if (moved < 0) {
      XpSetSysFailure(before);
      break;
    }
    left -= moved;
  }
  std::vector<uint8_t> buffer(left > 0 ? kCopyChunk : 0);
  while (left > 0) {
    const ssize_t got = calls.Read(fd, buffer.data(), static_cast<size_t>(std::min<int64_t>(left, kCopyChunk)));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return got == 0 ? kXpOk : Failed(source);
    }
    if (XpWriteAll(calls, destinationFd, buffer.data(), static_cast<size_t>(got)) != kXpOk) {
      return Failed(destination);
    }
    left -= got;
  }
  return kXpOk;
}

// The copy open on fd takes the source's times, as every copy does (the
// store knows a fresh copy of a file it has read by them). Set through the
// descriptor's own entry in /proc, which names the open file itself.
XpResult KeepTimes(int fd, const struct stat& info, const std::string& destination) {
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return XpSysCalls::Current().Utimensat(self.c_str(), times, 0) == 0 ? kXpOk : Failed(destination);
}

// The regular file name of the folder at sourceFd, copied into a new file
// of that name in the folder at destinationFd, both relative to their
// folders: neither end is ever a link, and the copy is made new
// (O_CREAT | O_EXCL). The paths are for the lines.
XpResult CopyFileAt(int sourceFd, const std::string& source, int destinationFd, const std::string& destination,
                    const std::string& name) {
  XpSysCalls& calls = XpSysCalls::Current();
  const int fd = calls.Openat(sourceFd, name.c_str(), kSourceOpen, 0);
  if (fd < 0) {
    return Failed(source);
  }
  struct stat info {};
  if (calls.Fstat(fd, &info) != 0) {
    const XpResult failed = Failed(source);
    (void)calls.Close(fd);
    return failed;
  }
  if (!S_ISREG(info.st_mode)) {
    XpRecordSysRefusal("open", source, EINVAL, "is not a regular file");
    (void)calls.Close(fd);
    return kXpErrInvalidFile;
  }
  if (!xdbfiles::OnFolderMount(sourceFd, fd, source)) {
    (void)calls.Close(fd);
    return kXpErrAccessDenied;
  }
  const int copy = calls.Openat(destinationFd, name.c_str(), kCopyCreate, kCopyMode);
  if (copy < 0) {
    const XpResult failed = Failed(destination);
    (void)calls.Close(fd);
    return failed;
  }
  XpResult result = CopyBytes(fd, info, copy, source, destination);
  if (result == kXpOk) {
    result = KeepTimes(copy, info, destination);
  }
  (void)calls.Close(fd);
  if (calls.Close(copy) != 0 && result == kXpOk) {
    result = Failed(destination);
  }
  return result;
}

// Whether path names an entry on the card, judged by the entry itself: a
// link is never followed off the card, and is no folder.
bool EntryExists(const XpString& path, bool* isFolder) {
  struct stat info {};
  if (XpSysCalls::Current().Lstat(path.ToMultiByte().CStr(), &info) != 0) {
    return false;
  }
  *isFolder = S_ISDIR(info.st_mode);
  return true;
}

void LogMissingPath(const XpString& path) {
  XdbWriteLogLine("[CreateContent] IsPathAvailable (" + path.ToMultiByte().ToStdString() + ")\n");
}

void LogCreateFailure(XpResult error) {
  XdbWriteLogLine("[createTempFolder] [" + std::to_string(static_cast<int32_t>(error)) + "]\n");
}

// Gives the album the content's date when it is earlier, or when the album
// still has its first date.
// content holds the local date words of date when dated; otherwise the
// album keeps its own words.
void UpdateAlbumDate(const IAlbumInfo& album, const XpDateTime& date, const XdbContentRecord& content, bool dated) {
  const XpDateTime albumDate = album.GetDate();
  if (!(date < albumDate) && !(albumDate == Epoch())) {
    return;
  }
  MappedAlbumRecord mapped;
  if (dated) {
    XdbRecordMapper::MakeAlbumRecord(album, content, &mapped);
  } else {
    XdbRecordMapper::MakeAlbumRecord(album, &mapped);
  }
  mapped.record.preference = kAlbumPreference;
  Check(XdbUpdateAlbumInfo(album.GetId(), mapped.record));
}

}  // namespace

XdbWriter::XdbWriter(const XpString& root) : folders_(root) {}

XdbWriter::~XdbWriter() {
  XdbUnjournaledFolders::Remove(folders_.WorkCopy().ToMultiByte().ToStdString());
}

bool XdbWriter::IsRoot(const XpString& root) const { return root == folders_.Root(); }

void XdbWriter::EnsureWorkCopy() { CheckCode(CreateTempFolder()); }

XpResult XdbWriter::CreateTempFolder() {
  if (workCopyOpen_) {
    return kXpOk;
  }
  // An old work copy goes only when seen; only a database seen to be
  // missing is missing.
  XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
  XpResult looked = folders_.Look(folders_.WorkCopy(), &kind);
  if (looked != kXpOk) {
    return looked;
  }
  if (kind != XpRootedTree::Kind::kMissing) {
    const XpResult removed = folders_.Remove(folders_.WorkCopy());
    if (removed != kXpOk) {
      return removed;
    }
  }
  looked = folders_.Look(folders_.Database(), &kind);
  if (looked != kXpOk) {
    return looked;
  }
  if (kind != XpRootedTree::Kind::kFolder) {
    return kXpErrPathNotFound;
  }
  const XpResult made = XpRetry(
      kXdbStepTries, [&] { return folders_.Store().Make(XdbCardFolders::Which::kWorkCopy); },
      [&](XpResult failed) {
        LogCreateFailure(failed);
        XdbSleep(kXdbStepPauseMilliseconds);
      });
  if (made != kXpOk) {
    return made;
  }
  XpClearSysFailure();
  const XpResult copied = CopyDatabaseFiles();
  if (copied != kXpOk) {
    return AbandonWorkCopy(copied, false);
  }
  if (XdbCloseDatabase() != 0) {
    return AbandonWorkCopy(kXpErrGeneric, false);
  }
  if (XdbCreateMaster() != 0) {
    return AbandonWorkCopy(kXpErrGeneric, true);
  }
  // The commit makes the work copy durable as a whole before the swap, and
  // a work copy left by a crash is dropped: its flushes need no journal.
  XdbUnjournaledFolders::Add(folders_.WorkCopy().ToMultiByte().ToStdString());
  if (XdbOpenDatabase(folders_.WorkCopy().CStr()) != kXdbOpened) {
    return AbandonWorkCopy(kXpErrGeneric, true);
  }
  workCopyOpen_ = true;
  return kXpOk;
}

XpResult XdbWriter::CopyDatabaseFiles() const {
  const XdbStoreFolders& store = folders_.Store();
  int databaseFd = -1;
  XpResult result = store.OpenFolder(XdbCardFolders::Which::kDatabase, &databaseFd);
  if (result != kXpOk) {
    return result;
  }
  int workCopyFd = -1;
  result = store.OpenFolder(XdbCardFolders::Which::kWorkCopy, &workCopyFd);
  if (result != kXpOk) {
    CloseFolder(databaseFd);
    return result;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  DIR* listing = calls.Fdopendir(databaseFd);
  if (listing == nullptr) {
    result = XpResultFromErrno(errno, folders_.Database().ToMultiByte().CStr());
    CloseFolder(databaseFd);
    CloseFolder(workCopyFd);
    return result;
  }
  // The work copy need not wait for the medium: the commit flushes every
  // file of it before the folders are swapped, and a work copy left by a
  // crash is removed before the next one is made.
  const std::string databasePath = folders_.Database().ToMultiByte().ToStdString();
  const std::string workCopyPath = folders_.WorkCopy().ToMultiByte().ToStdString();
  // A listing cut short by an error leaves the copy unfinished, never
  // taken for whole.
  while (result == kXpOk) {
    errno = 0;
    struct dirent* entry = calls.Readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) {
        result = XpResultFromErrno(errno, databasePath.c_str());
      }
      break;
    }
    const std::string name = entry->d_name;
    if (!IsRegularFileAt(dirfd(listing), name, databasePath + name, &result)) {
      continue;
    }
    result = CopyFileAt(dirfd(listing), databasePath + name, workCopyFd, workCopyPath + name, name);
    if (result == kXpOk) {
      XdbObserveStep(kXdbStepWorkCopyFile);
    }
  }
  (void)calls.Closedir(listing);
  CloseFolder(workCopyFd);
  return result;
}

void XdbWriter::ForgetWorkCopy(bool committed) {
  workCopyOpen_ = false;
  if (!committed) {
    albumCounts_.clear();
  }
  XdbUnjournaledFolders::Remove(folders_.WorkCopy().ToMultiByte().ToStdString());
}

XpResult XdbWriter::AbandonWorkCopy(XpResult code, bool reopen) const {
  albumCounts_.clear();
  // The call that failed first is told, not the clean-up's follow-on
  // failures on the same medium.
  const XpSysFailure cause = XpLastSysFailure();
  XdbUnjournaledFolders::Remove(folders_.WorkCopy().ToMultiByte().ToStdString());
  // A work copy that stays is removed by the next edit or the factory.
  (void)folders_.Remove(folders_.WorkCopy());
  // The caller learns code; a database that did not open again fails the
  // next call on it.
  if (reopen && XdbCreateMaster() == 0) {
    (void)XdbOpenDatabase(folders_.Database().CStr());
  }
  if (!cause.Empty()) {
    XpSetSysFailure(cause);
  }
  return code;
}

IContentInfo* XdbWriter::CreateContent(IAlbumInfo* album, const XpString& path, const XpDateTime& date,
                                       int32_t favorite) {
  bool isFolder = false;
  if (!EntryExists(path, &isFolder)) {
    LogMissingPath(path);
  }
  EnsureWorkCopy();
  bool dated = false;
  XdbContentRecord record = XdbRecordMapper::MakeContentRecord(date, path, &dated);
  record.albumID = album->GetId();
  record.misc = MiscOfPath(path, isFolder);
  int32_t newId = 0;
  Check(XdbAddPhoto(record, &newId));
  const auto counted = albumCounts_.find(album->GetId());
  if (counted != albumCounts_.end()) {
    ++counted->second;
  }
  if (favorite != 0) {
    Check(XdbAddPhotoToGroup(kFavoriteGroup, newId, 2 * favorite));
  }
  UpdateAlbumDate(*album, date, record, dated);
  ContentData data;
  data.kind = record.misc;
  data.path = path;
  data.date = date;
  data.shareFlags = 0;
  data.favorite = favorite;
  data.guid = 0;
  data.albumId = album->GetId();
  data.id = newId;
  data.folderNumber = record.folderID;
  data.fileNumber = record.fileID;
  ContentInfo* content = new (std::nothrow) ContentInfo(data);
  if (content == nullptr) {
    XdbRaiseCode(kXpErrOutOfMemory);
  }
  return content;
}

IAlbumInfo* XdbWriter::CreateAlbum(const XpString& title) {
  EnsureWorkCopy();
  XdbAlbumRecord record{};
  record.dayOfMonth = kEpochDayOfMonth;
  record.yearsSince1900 = kEpochYearsSince1900;
  // The glue only reads the title.
  record.title = const_cast<char16_t*>(title.CStr());
  record.preference = kAlbumPreference;
  int32_t newId = 0;
  Check(XdbCreateAlbum(record, &newId));
  albumCounts_.erase(newId);
  AlbumData data;
  data.id = newId;
  data.title = title;
  data.date = Epoch();
  AlbumInfo* album = new (std::nothrow) AlbumInfo(data, folders_.Root());
  if (album == nullptr) {
    XdbRaiseCode(kXpErrOutOfMemory);
  }
  return album;
}

void XdbWriter::DeleteAlbum(IAlbumInfo* album) {
  EnsureWorkCopy();
  const int32_t id = album->GetId();
  XdbScopedSet contents;
  Check(XdbSearchNumber(kAlbumField, static_cast<double>(id), contents.Out()));
  contents.Keep();
  int32_t count = 0;
  if (XdbCount(contents.Get(), &count) != 0) {
    count = 0;
  }
  for (int32_t position = 0; position < count; ++position) {
    int32_t contentId = 0;
    // A content already gone fails its delete; the album goes all the same.
    if (XdbGetID(contents.Get(), position, &contentId) == 0) {
      (void)XdbDeletePhoto(contentId);
    }
  }
  const int32_t deleted = XdbDeleteAlbum(id);
  albumCounts_.erase(id);
  contents.Free();
  Check(deleted);
  DropIndex(id);
}

void XdbWriter::DeleteContent(IContentInfo* content) {
  EnsureWorkCopy();
  const ContentInfo* known = dynamic_cast<const ContentInfo*>(content);
  if (known == nullptr) {
    XdbRaiseCode(kXpErrGeneric);
  }
  Check(XdbDeletePhoto(static_cast<int32_t>(known->GetId())));
  const int32_t albumId = static_cast<int32_t>(known->GetAlbumId());
  const auto counted = albumCounts_.find(albumId);
  if (counted != albumCounts_.end() && counted->second > 1) {
    --counted->second;
    return;
  }
  // Not counted yet, or this may have been its last content: the database
  // tells.
  const int32_t count = SearchAlbumCount(albumId);
  if (count != 0) {
    albumCounts_[albumId] = count;
    return;
  }
  albumCounts_.erase(albumId);
  Check(XdbDeleteAlbum(albumId));
  DropIndex(albumId);
}

int32_t XdbWriter::SearchAlbumCount(int32_t albumId) {
  XdbScopedSet rest;
  Check(XdbSearch(kAlbumField, albumId, rest.Out()));
  rest.Keep();
  int32_t count = 0;
  Check(XdbCount(rest.Get(), &count));
  return count;
}

int64_t XdbWriter::GetRemainingContentCapacity() { return CheckCapacity(kContentSearchField); }

int64_t XdbWriter::GetRemainingAlbumCapacity() { return CheckCapacity(kAlbumSearchField); }

int64_t XdbWriter::CheckCapacity(const char* field) {
  int32_t limit = 0;
  Check(XdbGetLimit(&limit));
  XdbScopedSet found;
  Check(XdbSearchAll(field, found.Out()));
  found.Keep();
  int32_t count = 0;
  Check(XdbCount(found.Get(), &count));
  found.Free();
  const auto remaining = static_cast<int32_t>(static_cast<uint32_t>(limit) - static_cast<uint32_t>(count));
  return static_cast<int64_t>(remaining);
}

void XdbWriter::DropIndex(int32_t /*albumId*/) { (void)RemoveIndexFile(); }

XpResult XdbWriter::RemoveIndexFile() {
  int fd = -1;
  const XpResult opened = folders_.Store().OpenFolder(XdbCardFolders::Which::kWorkCopy, &fd);
  if (opened != kXpOk) {
    return opened;
  }
  // Relative to the work copy's folder: the index's own entry goes, never
  // what a link there would point to.
  XpResult result = kXpOk;
  if (XpSysCalls::Current().Unlinkat(fd, kIndexFile, 0) != 0 && errno != ENOENT) {
    result = Failed((folders_.WorkCopy() + XpString::FromUtf8(kIndexFile)).ToMultiByte().ToStdString());
  }
  CloseFolder(fd);
  return result;
}

}  // namespace XdbAccessor
