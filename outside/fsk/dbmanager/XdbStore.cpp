#include "outside/fsk/dbmanager/XdbStore.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <span>
#include <variant>

#include "fsk/FskScript.h"
#include "outside/fsk/dbmanager/XdbHostCall.h"
#include "outside/fsk/dbmanager/XdbStoreInternal.h"
#include "outside/fsk/dbmanager/XdbUnjournaledFolders.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/result/XpResultTranslation.h"

using namespace xdbstore;

namespace {

// The names of the entries of the folder open on folderFd (at path, for
// the failure); false, with the failure recorded and errno set, when it
// cannot be read whole. A listing cut short names nothing: a file it did
// not reach is not absent.
bool ListFolder(int folderFd, const std::string& path, std::vector<std::string>* names) {
  XpSysCalls& calls = XpSysCalls::Current();
  // A descriptor of the listing's own, which it closes.
  const int listFd = calls.Openat(folderFd, ".", O_RDONLY | O_DIRECTORY, 0);
  if (listFd < 0) {
    XpRecordSysFailure("open", path, errno);
    return false;
  }
  DIR* dir = calls.Fdopendir(listFd);
  if (dir == nullptr) {
    const int error = errno;
    (void)calls.Close(listFd);  // read only
    XpRecordSysFailure("opendir", path, error);
    errno = error;
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = calls.Readdir(dir);
    if (entry == nullptr) {
      break;
    }
    std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names->push_back(name);
    }
  }
  const int error = errno;
  (void)calls.Closedir(dir);  // read only
  if (error != 0) {
    names->clear();
    XpRecordSysFailure("readdir", path, error);
    errno = error;
    return false;
  }
  return true;
}

bool IsOurs(const std::string& name) {
  return std::find(std::begin(kOurNames), std::end(kOurNames), name) != std::end(kOurNames);
}

bool IsJournal(const std::string& name) { return name == XdbJournal::kFileName || name == XdbJournal::kPartName; }

// How large a file of ours may be: the partial journal is only removed.
int64_t LargestOurs(const XdbJournal::Bounds& bounds, const std::string& name) {
  if (name == XdbJournal::kFileName) {
    return bounds.largestJournal;
  }
  return name == XdbJournal::kPartName ? xdbfiles::kAnySize : bounds.LargestOf(name);
}

// Why an entry of a store's folder that is no regular file is refused.
const char* WhyNotAFile(mode_t mode) {
  if (S_ISLNK(mode)) return "is a link";
  if (S_ISDIR(mode)) return "is a folder, where the album database holds only files";
  if (S_ISFIFO(mode)) return "is a pipe, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  return "is not a regular file";
}

// Whether every entry of folder is a regular file, as itself (a link is
// not followed), and each file of ours one to write in place: a single
// link, no larger than bounds allow (a refusal is recorded). False with
// errno set when an entry cannot be looked at.
bool OnlyTrustedFiles(int folderFd, const std::string& folder, const std::vector<std::string>& names,
                      const XdbJournal::Bounds& bounds, bool* trusted) {
  *trusted = true;
  for (const std::string& name : names) {
    struct stat status {};
    const std::string path = folder + "/" + name;
    if (XpSysCalls::Current().Fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return false;
    }
    if (!S_ISREG(status.st_mode)) {
      XpRecordSysRefusal("open", path, S_ISLNK(status.st_mode) ? ELOOP : EINVAL, WhyNotAFile(status.st_mode));
      *trusted = false;
      return true;
    }
    int refused = 0;
    if (IsOurs(name) && !xdbfiles::Takes(path, status, LargestOurs(bounds, name), &refused)) {
      *trusted = false;
      return true;
    }
  }
  return true;
}

std::string WithoutClosingSlash(const std::string& folder) {
  std::string result = folder;
  while (result.size() > 1 && result.back() == '/') {
    result.pop_back();
  }
  return result;
}

bool Contains(const std::vector<std::string>& names, const char* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// text as a whole decimal number.
bool NumberOf(const char* text, int64_t* number) {
  if (text == nullptr || *text == '\0') {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0') {
    return false;
  }
  *number = value;
  return true;
}

std::mutex& RememberedLock() {
  static std::mutex lock;
  return lock;
}

bool SameTime(const timespec& one, const timespec& other) {
  return one.tv_sec == other.tv_sec && one.tv_nsec == other.tv_nsec;
}

bool NotBefore(const timespec& time, const timespec& since) {
  return time.tv_sec != since.tv_sec ? time.tv_sec > since.tv_sec : time.tv_nsec >= since.tv_nsec;
}

bool SameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino && one.st_size == other.st_size &&
         SameTime(one.st_mtim, other.st_mtim) && SameTime(one.st_ctim, other.st_ctim);
}

// What a folder that holds nothing but journals holds of a store's first
// flush.
enum class FirstFlush { kCommitted, kCutShort, kNotOurs };

// Reads the journals names of the folder open on folderFd: kCommitted
// when its renamed journal is sealed, for the mount to replay; kCutShort
// when each is what a flush leaves of a journal it did not finish
// (XdbJournal::IsOwnBeginning); kNotOurs, the refusal recorded, for any
// other. A journal that cannot be read gives its result.
[[nodiscard]] XpResult LookAtFirstFlush(int folderFd, const std::string& path, const std::vector<std::string>& names,
                                        const XdbJournal::Bounds& bounds, FirstFlush* found) {
  *found = FirstFlush::kCutShort;
  const XdbJournal::Folder folder{folderFd, path + "/"};
  for (const std::string& name : names) {
    std::vector<uint8_t> bytes;
    const int error = xdbfiles::ReadWhole(folder, name, bounds.largestJournal, &bytes);
    if (error == ENOENT) {
      continue;
    }
    // Refused for its links or its size, told.
    if (error == EMLINK || error == EFBIG) {
      *found = FirstFlush::kNotOurs;
      return kXpOk;
    }
    if (error != 0) {
      return XpResultFromErrno(error, folder.PathOf(name).c_str());
    }
    if (!XdbJournal::IsOwnBeginning(bytes, bounds)) {
      XpRecordSysRefusal("open", folder.PathOf(name), XdbStore::kNotOursError,
                         "is not a journal of this program's album database");
      *found = FirstFlush::kNotOurs;
      return kXpOk;
    }
    if (name == XdbJournal::kFileName && XdbJournal::IsSealed(bytes)) {
      *found = FirstFlush::kCommitted;
    }
  }
  return kXpOk;
}

// Removes the journals of a first flush cut short and syncs the folder:
// it is the empty folder it was.
[[nodiscard]] XpResult DropFirstFlush(int folderFd, const std::string& path, const std::vector<std::string>& names) {
  const XdbJournal::Folder folder{folderFd, path + "/"};
  for (const std::string& name : names) {
    const int error = xdbfiles::UnlinkIn(folder, name);
    if (error != 0) {
      return XpResultFromErrno(error, folder.PathOf(name).c_str());
    }
  }
  return xdbfiles::SyncFolder(folder);
}

}  // namespace

XpResult XdbStore::Files::CloseAll() {
  XpResult result = kXpOk;
  if (records.IsOpen()) {
    result = Either(result, records.Flush());
    result = Either(result, records.Close());
  }
  result = Either(result, ids.Close());
  for (XdbBtreeIndex* index : {&idIndex, &albumIndex, &guidIndex}) {
    if (index->IsOpen()) {
      result = Either(result, index->Close());
    }
  }
  return Either(result, rows.Close());
}

XdbStore::XdbStore(FskMachine* the) : the_(the), self_(std::make_shared<XdbStore*>(this)) {
  ReadEnvironment();
  MakeDatabase();
}

XdbStore::~XdbStore() {
  *self_ = nullptr;
  Release();
}

void XdbStore::ReadEnvironment() {
  int64_t limit = 0;
  if (NumberOf(std::getenv(kLimitVariable), &limit) && limit > 0 && limit < kLargestGuid) {
    limit_ = static_cast<int32_t>(limit);
  }
  int64_t order = 0;
  if (NumberOf(std::getenv(kByteOrderVariable), &order) && (order == kLittleEndian || order == kBigEndian)) {
    order_ = static_cast<int32_t>(order);
  }
  const char* stopAt = std::getenv(kStopAtVariable);
  if (stopAt != nullptr && *stopAt != '\0') {
    std::string stage = stopAt;
    SetStageHook([stage](const char* reached) {
      if (stage == reached) {
        (void)std::raise(SIGKILL);
      }
    });
  }
}

void XdbStore::MakeDatabase() {
  std::weak_ptr<XdbStore*> self = self_;
  auto method = [self](auto body) {
    return [self, body](FskMachine*, const fsk::Value&, const std::vector<fsk::Value>& arguments) {
      std::shared_ptr<XdbStore*> store = self.lock();
      if (store == nullptr || *store == nullptr || arguments.empty()) {
        return fsk::Value();
      }
      return body(**store, arguments[0]);
    };
  };
  XpResult made = Run(the_, [&] {
    database_ = fsk::NewObject(the_);
    fsk::Set(the_, database_, "getSortingArray",
             fsk::NewFunction(
                 the_, method([](XdbStore& store, const fsk::Value& key) { return store.SortingArray(key); }), 1));
    fsk::Set(the_, database_, "getSortingOrder",
             fsk::NewFunction(the_, method([](XdbStore&, const fsk::Value&) { return fsk::Value::Integer(1); }), 1));
    fsk::Set(the_, database_, "getRecord",
             fsk::NewFunction(the_, method([](XdbStore& store, const fsk::Value& id) {
                                return store.RecordObject(static_cast<int32_t>(fsk::ToInteger(store.the_, id)));
                              }),
                              1));
  });
  // Without memory for it, sets of this store sort by nothing.
  (void)made;
}

fsk::Value XdbStore::RecordObject(int32_t id) {
  std::optional<Record> record = GetRecord(id);
  if (!record) {
    return fsk::Value();
  }
  fsk::Value object = fsk::NewObject(the_);
  auto set = [&](const char* name, const fsk::Value& value) { fsk::Set(the_, object, name, value); };
  set("id", fsk::Value::Integer(id));
  if (record->kind == Kind::kAlbum) {
    set("kind", fsk::Value::String("album"));
    set("albumDate", fsk::Value::Number(record->album.albumDate));
    set("title", fsk::Value::String(record->album.title));
    set("preference", fsk::Value::Integer(record->album.preference));
    return object;
  }
  const XdbContent& content = record->content;
  set("kind", fsk::Value::String("content"));
  set("date", fsk::Value::Number(content.date));
  set("folderID", fsk::Value::Integer(content.folderID));
  set("fileID", fsk::Value::Integer(content.fileID));
  set("albumID", fsk::Value::Integer(content.albumID));
  set("misc", fsk::Value::Integer(content.misc));
  set("shareFlag", fsk::Value::Integer(content.shareFlag));
  set("favoriteFlag", fsk::Value::Integer(content.favoriteFlag));
  set("guid", fsk::Value::Integer(content.guid));
  return object;
}

void XdbStore::Release() {
  recordsMatchFile_ = false;
  if (files_ != nullptr) {
    (void)files_->CloseAll();
    files_.reset();
  }
  records_.clear();
  albumsToWrite_.clear();
  notReadingBack_.clear();
  largestGuid_ = 0;
  identity_.clear();
  folder_.Unmount();
  open_ = false;
}

XpResult XdbStore::Open(const std::string& folder, int* status) {
  *status = kNotOurs;
  rebuilt_.clear();
  if (open_) {
    XpResult closed = Close();
    if (XpFailed(closed)) {
      return closed;
    }
  }
  const std::string path = WithoutClosingSlash(folder);
  if (folder.empty() || folder[0] != '/') {
    *status = kNoFolder;
    return kXpOk;
  }
  // Opened once: every later call names an entry of this descriptor.
  XdbHeldFolder held;
  struct stat info {};
  const XpResult opened = XdbStoreFolders::OpenByPath(path, &held.fd, &info);
  if (opened == kXpErrPathNotFound || (opened != kXpOk && opened != kXpErrInvalidFile)) {
    // A card without the folder is told with the system's reason.
    if (opened == kXpErrPathNotFound) {
      XpRecordSysFailure("open", path, ENOENT);
    }
    *status = kNoFolder;
    return kXpOk;
  }
  // A link is not followed: the database is in the folder itself or not
  // at all.
  if (S_ISLNK(info.st_mode)) {
    XpRecordSysRefusal("open", path, ELOOP, "is a link");
    return kXpOk;
  }
  if (!S_ISDIR(info.st_mode)) {
    XpRecordSysRefusal("open", path, ENOTDIR, S_ISREG(info.st_mode) ? "is a file, not a folder" : WhyNotAFile(info.st_mode));
    *status = kNoFolder;
    return kXpOk;
  }
  const XdbJournal::Bounds bounds = FileBounds(limit_);
  std::vector<std::string> names;
  bool trusted = false;
  if (!ListFolder(held.fd, path, &names) || !OnlyTrustedFiles(held.fd, path, names, bounds, &trusted)) {
    return XpResultFromErrno(errno != 0 ? errno : EIO);
  }
  if (!trusted) {
    return kXpOk;
  }
  // Ours or not, as the folder is before a journal is replayed into it.
  // A first journal whose replay was cut short leaves some of our files
  // beside it and nothing else: that folder is still ours to complete.
  bool empty = names.empty();
  const bool fresh = std::all_of(names.begin(), names.end(), IsJournal);
  // A first flush cut short before its journal was renamed whole leaves
  // nothing but what it wrote of it: ours by the journal's format, the
  // folder goes on as the empty folder it was.
  if (fresh && !empty) {
    FirstFlush first = FirstFlush::kCommitted;
    const XpResult looked = LookAtFirstFlush(held.fd, path, names, bounds, &first);
    if (XpFailed(looked)) {
      return looked;
    }
    if (first == FirstFlush::kNotOurs) {
      return kXpOk;
    }
    if (first == FirstFlush::kCutShort) {
      const XpResult dropped = DropFirstFlush(held.fd, path, names);
      if (XpFailed(dropped)) {
        return dropped;
      }
      empty = true;
    }
  }
  const bool firstReplayCut =
      Contains(names, XdbJournal::kFileName) &&
      std::all_of(names.begin(), names.end(),
                  [](const std::string& name) { return IsJournal(name) || IsOurs(name); });
  if (!fresh && !firstReplayCut && (!Contains(names, kRecordName) || !Contains(names, kIdsName))) {
    if (Contains(names, XdbJournal::kFileName)) {
      XpRecordSysRefusal("replay", path + "/" + XdbJournal::kFileName, kNotOursError,
                         "the folder holds no database of ours to replay it into");
    } else {
      XpRecordSysRefusal("open", path, kNotOursError,
                         "holds files but no album database of ours (" + std::string(kRecordName) + " and " +
                             kIdsName + ")");
    }
    return kXpOk;
  }
  completion_ = Completion();
  // Nothing is written until the folder is known to be ours.
  folder_.SetBounds(bounds);
  folder_.SetJournaled(!XdbUnjournaledFolders::Contains(folder));
  XpResult result = folder_.MountWithoutRecovery(folder, held.Release());
  if (XpFailed(result)) {
    return result;
  }
  OfferRememberedFiles();
  files_ = std::make_unique<Files>(the_, limit_);
  result = empty ? CreateNew() : OpenOurs(status);
  folder_.SetKnownSource(XdbJournaledFolder::KnownSource());
  offered_ = RememberedRecords();
  offeredFd_.Close();
  if (XpFailed(result) || (!empty && *status != kOpened)) {
    Release();
    return result;
  }
  open_ = true;
  recordsMatchFile_ = true;
  *status = kOpened;
  return kXpOk;
}

XpResult XdbStore::CreateNew() {
  XdbRecordFile::Head head;
  head.flags = order_ | (kFormatVersion << kVersionShift);
  XpResult result = files_->records.Create(PathOf(kRecordName), PathOf(kFreelistName), head);
  result = Either(result, files_->ids.Create(PathOf(kIdsName)));
  bool rebuilt = false;
  result = Either(result, RebuildDerived(&rebuilt));
  if (XpSucceeded(result)) {
    GiveIdentity(true);
  }
  if (XpFailed(result)) {
    return result;
  }
  return Either(files_->records.Flush(), FlushFolder());
}

void XdbStore::GiveIdentity(bool made) {
  if (!identity_.empty() || (!made && !folder_.HasChanges())) {
    return;
  }
  const std::string identity = XdbStoreIdentity::Make();
  // A store left without one (no random bytes, a failed write: an
  // identifier file of another size reads as none) gets one next time.
  if (!identity.empty() && XpSucceeded(XdbStoreIdentity::Write(PathOf(kIdentityName), identity))) {
    identity_ = identity;
  }
}

XpResult XdbStore::FlushFolder() {
  XpResult result = folder_.Flush();
  completion_ = folder_.LastCompletion();
  return result;
}

XpResult XdbStore::OpenOurs(int* status) {
  *status = kNotOurs;
  const XpSysFailure before = XpLastSysFailure();
  if (XpFailed(files_->records.Open(PathOf(kRecordName), PathOf(kFreelistName)))) {
    return RefuseNotOurs(before, kRecordName);
  }
  int32_t flags = files_->records.GetHead().flags;
  int32_t order = flags & kOrderBits;
  if ((flags >> kVersionShift) != kFormatVersion || (order != kLittleEndian && order != kBigEndian)) {
    return RefuseNotOurs(before, kRecordName);
  }
  order_ = order;
  if (XpFailed(files_->ids.Open(PathOf(kIdsName)))) {
    return RefuseNotOurs(before, kIdsName);
  }
  if (XpFailed(LoadRecords())) {
    return RefuseNotOurs(before, kRecordName);
  }
  // Ours: a journal left by a flush is replayed or dropped now.
  XpResult result = folder_.Recover();
  if (XpFailed(result)) {
    return result;
  }
  bool rebuilt = false;
  result = RebuildDerived(&rebuilt);
  if (XpSucceeded(result)) {
    result = XdbStoreIdentity::Read(PathOf(kIdentityName), &identity_);
  }
  if (XpFailed(result)) {
    return result;
  }
  // The record file rebuilds a missing free list in memory.
  result = files_->records.Flush();
  if (XpSucceeded(result) && (rebuilt || folder_.HasChanges())) {
    result = FlushFolder();
  }
  if (XpFailed(result)) {
    return result;
  }
  *status = kOpened;
  return kXpOk;
}

XpResult XdbStore::RefuseNotOurs(const XpSysFailure& before, const char* name) const {
  const XpSysFailure& now = XpLastSysFailure();
  // A failure of the system met on the way names itself.
  if (now.call == before.call && now.path == before.path && now.error == before.error &&
      now.reason == before.reason) {
    XpRecordSysRefusal("open", PathOf(name), kNotOursError, "does not hold the album database of this program");
  }
  return kXpOk;
}

int64_t XdbStore::LargestRecordFile(int32_t limit) {
  const int64_t largestRecord =
      XdbRecordFile::kMinimumAtomSize +
      std::max<int64_t>(XdbStoreRecord::kContentSize, XdbStoreRecord::kSmallestAlbumSize + kTitleRoom);
  return std::min(XdbRecordFile::kPlainHeadSize + limit * largestRecord, XdbRecordFile::kLargestFile);
}

XdbJournal::Bounds XdbStore::FileBounds(int32_t limit) {
  // Every ID of 1 to limit a record, with its data row and its keys: an ID
  // key for each, an album and a guid key for each content.
  const int64_t records = limit;
  const int64_t recordFile = LargestRecordFile(limit);
  const XdbBtreeIndex::Kind unique = IntegerIndex(true, kLittleEndian);
  const XdbBtreeIndex::Kind shared = IntegerIndex(false, kLittleEndian);
  XdbJournal::Bounds bounds;
  bounds.files = {
      {kRecordName, recordFile},
      {kFreelistName, XdbRecordFile::LargestFreelist(recordFile)},
      {kIdsName, XdbIdAllocator::LargestFile(limit)},
      {kIdIndexName, XdbBtreeIndex::LargestFile(unique, records, records)},
      {kAlbumIndexName, XdbBtreeIndex::LargestFile(shared, records, records)},
      {kGuidIndexName, XdbBtreeIndex::LargestFile(unique, records, records)},
      {kRowsName, XdbDataRows::LargestFile(records)},
      {kIdentityName, XdbStoreIdentity::kFileSize},
  };
  for (auto& [name, largest] : bounds.files) {
    largest = std::min(largest, XdbJournal::kLargestFile);
  }
  bounds.largestJournal = XdbJournal::LargestJournal(bounds.files, XdbJournaledFolder::kPageSize);
  return bounds;
}

XdbStore::RememberedRecords& XdbStore::Remembered() {
  static RememberedRecords remembered;
  return remembered;
}

void XdbStore::RememberRecords() {
  RememberedRecords remembered;
  remembered.folder = folder_.Folder();
  std::map<std::string, XdbJournaledFolder::KeptFile> kept;
  folder_.UnmountKeepingBytes(&kept);
  for (auto& [name, held] : kept) {
    RememberedFile file;
    file.status = held.status;
    file.bytes = std::move(held.bytes);
    remembered.files[name] = std::move(file);
  }
  if (recordsMatchFile_ && notReadingBack_.empty() && remembered.files.count(kRecordName) != 0) {
    remembered.records = std::move(records_);
    remembered.largestGuid = largestGuid_;
    records_.clear();
  }
  std::lock_guard<std::mutex> hold(RememberedLock());
  Remembered() = std::move(remembered);
}

void XdbStore::OfferRememberedFiles() {
  {
    std::lock_guard<std::mutex> hold(RememberedLock());
    offered_ = std::move(Remembered());
    Remembered() = RememberedRecords();
  }
  // The folder that closed opens again: a file rewritten there since, at
  // its size within the clock's tick, would look unchanged. Only the other
  // folder of a swap or a copy takes the bytes.
  if (offered_.folder == folder_.Folder()) {
    offered_ = RememberedRecords();
  }
  if (offered_.files.empty()) {
    return;
  }
  folder_.SetKnownSource(
      [this](const std::string& name, const struct stat& status) { return OfferedBytes(name, status); });
}

std::vector<uint8_t>* XdbStore::OfferedBytes(const std::string& name, const struct stat& status) {
  auto found = offered_.files.find(name);
  if (found == offered_.files.end() || found->second.taken) {
    return nullptr;
  }
  RememberedFile& file = found->second;
  if (SameFile(status, file.status)) {
    file.taken = true;
    return &file.bytes;
  }
  // Only the work copy that the writer has just made of the remembered
  // folder counts as a copy (its folder is the one not journaled): a file
  // that merely looks like one, same size and time within the clock's
  // tick, may hold other bytes. A copy keeps the size and the modification
  // time, and was made after the remembered file last changed; that file
  // must still be as it was.
  struct stat source {};
  bool copy = !folder_.IsJournaled() && status.st_size == file.status.st_size &&
              SameTime(status.st_mtim, file.status.st_mtim) &&
              NotBefore(status.st_ctim, file.status.st_ctim) && StatOffered(name, &source) &&
              SameFile(source, file.status);
  file.taken = copy;
  return copy ? &file.bytes : nullptr;
}

bool XdbStore::StatOffered(const std::string& name, struct stat* status) {
  if (offeredFd_.fd < 0) {
    struct stat entry {};
    if (XdbStoreFolders::OpenByPath(offered_.folder, &offeredFd_.fd, &entry) != kXpOk) {
      return false;
    }
  }
  return XpSysCalls::Current().Fstatat(offeredFd_.fd, name.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool XdbStore::TakeRememberedRecords() {
  // Nothing wrote the record file since it was read in: taken from the
  // remembered file, it holds the remembered bytes.
  const std::vector<uint8_t>* bytes = folder_.KnownBytes(kRecordName);
  auto remembered = offered_.files.find(kRecordName);
  if (bytes == nullptr || offered_.records.empty() || remembered == offered_.files.end() ||
      (!remembered->second.taken && *bytes != remembered->second.bytes)) {
    return false;
  }
  // The map is ordered by ID.
  if (offered_.records.begin()->first < 1 || offered_.records.rbegin()->first > limit_) {
    return false;
  }
  records_ = std::move(offered_.records);
  largestGuid_ = offered_.largestGuid;
  offered_.records.clear();
  return true;
}

XpResult XdbStore::Flush() {
  if (!IsOpen()) {
    return kXpErrNotOpen;
  }
  XpResult result = WriteAlbums();
  if (XpFailed(result)) {
    return result;
  }
  result = files_->records.Flush();
  GiveIdentity(false);
  return Either(result, FlushFolder());
}

XpResult XdbStore::Close() {
  if (!IsOpen()) {
    Release();
    return kXpErrNotOpen;
  }
  XpResult result = WriteAlbums();
  result = Either(result, files_->CloseAll());
  GiveIdentity(false);
  // A close with nothing to write waits for nothing.
  if (folder_.HasChanges() || folder_.LastCompletion().pending) {
    result = Either(result, FlushFolder());
  }
  if (XpSucceeded(result)) {
    RememberRecords();
  }
  files_.reset();
  Release();
  return result;
}

XpResult XdbStore::DeleteDatabase(const std::string& folder) {
  std::string normalized = folder;
  while (normalized.size() > 1 && normalized.back() == '/') {
    normalized.pop_back();
  }
  if (IsOpen() && folder_.Folder() == normalized + "/") {
    return kXpErrAlreadyOpen;
  }
  XdbHeldFolder held;
  struct stat entry {};
  const XpResult opened = XdbStoreFolders::OpenByPath(normalized, &held.fd, &entry);
  if (opened == kXpErrPathNotFound) {
    return kXpOk;
  }
  if (opened != kXpOk) {
    return opened == kXpErrInvalidFile ? XpResultFromErrno(S_ISLNK(entry.st_mode) ? ELOOP : ENOTDIR) : opened;
  }
  for (const char* name : kOurNames) {
    if (XpSysCalls::Current().Unlinkat(held.fd, name, 0) != 0 && errno != ENOENT) {
      return XpResultFromErrno(errno);
    }
  }
  return kXpOk;
}
