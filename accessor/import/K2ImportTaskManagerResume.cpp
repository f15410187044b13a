#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "accessor/import/K2ImportResult.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "camerastore/dcf/XpDCFNames.h"
#include "camerastore/dcf/XpDCFObj.h"
#include "platform/fs/XpDir.h"
#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpFile.h"
#include "platform/fs/XpFileOperations.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpRestarted.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/path/XpPath.h"
#include "platform/text/XpStringA.h"

// What earlier imports from this camera began and did not see through: the
// journal's contents, their copies on the PC, their camera files, and the
// hidden temporaries and records that a killed run leaves.

namespace {

constexpr size_t kCompareChunkBytes = size_t{1} << 16;
constexpr const char16_t* kRecordExtension = u".xml";

// Reads until count bytes are in buffer or the file ends; the bytes read,
// -1 on failure.
ssize_t ReadUpTo(XpSysCalls& calls, int fd, char* buffer, size_t count) {
  size_t got = 0;
  while (got < count) {
    const ssize_t read = XpRestarted([&] { return calls.Read(fd, buffer + got, count - got); });
    if (read < 0) return -1;
    if (read == 0) break;
    got += static_cast<size_t>(read);
  }
  return static_cast<ssize_t>(got);
}

// Whether the two open regular files hold the same bytes.
bool SameBytes(XpSysCalls& calls, int first, int second) {
  struct stat firstInfo {};
  struct stat secondInfo {};
  if (calls.Fstat(first, &firstInfo) != 0 || calls.Fstat(second, &secondInfo) != 0 ||
      !S_ISREG(secondInfo.st_mode) || firstInfo.st_size != secondInfo.st_size) {
    return false;
  }
  std::vector<char> a(kCompareChunkBytes);
  std::vector<char> b(kCompareChunkBytes);
  for (;;) {
    const ssize_t gotA = ReadUpTo(calls, first, a.data(), a.size());
    const ssize_t gotB = ReadUpTo(calls, second, b.data(), b.size());
    if (gotA < 0 || gotA != gotB) return false;
    if (gotA == 0) return true;
    if (std::memcmp(a.data(), b.data(), static_cast<size_t>(gotA)) != 0) return false;
  }
}

// The paths of the object's members, in order.
XpStringVector MemberPaths(XpDCFObj& object) {
  XpStringVector paths;
  if (object.BeginEnum(kXpEnumAll, XpString()) != kXpOk) return paths;
  for (XpSharedPtr<XpAbstractFSObj> member = object.GetNext(); member; member = object.GetNext()) {
    paths.push_back(member->GetPath());
  }
  (void)object.EndEnum();  // the enumeration begun above
  return paths;
}

// A record file's name: digits and ".xml".
bool IsRecordName(const XpString& name) {
  const XpString extension = XpPathGetExtension(name);
  const XpString base = XpPathGetBaseName(name);
  const std::u16string_view digits = base.View();
  if (extension != kRecordExtension || digits.empty()) return false;
  return std::all_of(digits.begin(), digits.end(), [](char16_t ch) { return ch >= u'0' && ch <= u'9'; });
}

// A folder itself, not a link to one: the clean-ups never reach through a
// link into the folder behind it.
bool IsRealFolder(const XpString& folder) {
  std::string path = folder.ToMultiByte().ToStdString();
  // A trailing '/' would have the link followed.
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  struct stat info {};
  return !path.empty() && XpSysCalls::Current().Lstat(path.c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode);
}

void RemoveUnheldTemporaries(const XpString& folder) {
  if (IsRealFolder(folder)) {
    XpPendingFile::RemoveUnheldTemporaries(folder.ToMultiByte().ToStdString());
  }
}

}  // namespace

bool K2ImportTaskManager::IsBelowHistory(int64_t guid) const {
  return history_ && guid <= history_->GetMax();
}

int64_t K2ImportTaskManager::ListedAfter() const {
  int64_t after = history_->GetMax();
  // The contents an earlier run imported and was to remove are listed too.
  if (removeAfterImport_ && journal_ && !journal_->IsEmpty()) {
    after = std::min(after, journal_->LowestGuid() - 1);
  }
  return after;
}

XpStringVector K2ImportTaskManager::CameraFilesOf(const K2ImportJournal::Entry& entry) const {
  XpString base;
  XpPathSplit(entry.cameraFiles.front(), nullptr, &base, nullptr);
  const int32_t number = XpDCFGetFileNumber(base);
  XpStringVector files;
  for (const XpString& named : entry.cameraFiles) {
    if (IsOnCard(named)) {
      files.push_back(named);
      continue;
    }
    const XpString imported = K2ImportTaskDCFObj::ImportedName(named, number);
    files.push_back(!imported.IsEmpty() && IsOnCard(imported) ? imported : XpString());
  }
  return files;
}

bool K2ImportTaskManager::IsCopyOf(const XpString& cameraFile, const XpString& copy) const {
  int cardFd = -1;
  struct stat info {};
  if (!card_ || card_->OpenForReading(cameraFile, &cardFd, &info) != kXpOk) return false;
  XpSysCalls& calls = XpSysCalls::Current();
  const std::string copyPath = copy.ToMultiByte().ToStdString();
  const int copyFd = calls.Open(copyPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  const bool same = copyFd >= 0 && SameBytes(calls, cardFd, copyFd);
  (void)calls.Close(cardFd);  // both only read
  if (copyFd >= 0) (void)calls.Close(copyFd);
  return same;
}

bool K2ImportTaskManager::HoldsCopiesOf(const XpStringVector& cameraFiles,
                                        const K2ImportJournal::Entry& entry) const {
  if (cameraFiles.empty() || cameraFiles.size() != entry.files.size()) return false;
  for (size_t index = 0; index < cameraFiles.size(); ++index) {
    // A camera file that is gone needs no copy any more.
    if (!cameraFiles[index].IsEmpty() && !IsCopyOf(cameraFiles[index], entry.files[index])) return false;
  }
  return true;
}

void K2ImportTaskManager::RemovePartialCopies(K2ImportTaskDCFObj& item) {
  const K2ImportJournal::Entry* begun =
      journal_ ? journal_->Find(static_cast<int64_t>(item.GetContentId())) : nullptr;
  XpSharedPtr<XpAbstractFSObj> source = item.GetSource();
  auto* object = dynamic_cast<XpDCFObj*>(source.Get());
  if (begun == nullptr || object == nullptr || item.HasExistingCopies()) return;
  const XpStringVector members = MemberPaths(*object);
  if (members.size() != begun->files.size()) return;
  for (size_t index = 0; index < members.size(); ++index) {
    // Only a whole copy of this very member, published by the run that
    // began it, goes: the copy then takes its name again.
    if (IsCopyOf(members[index], begun->files[index])) {
      (void)XpDeleteFile(begun->files[index]);  // a copy that stays gets one beside it
    }
  }
}

void K2ImportTaskManager::EnterInJournal(const K2ImportTaskDCFObj& item) {
  if (!journal_ || item.HasExistingCopies()) return;
  K2ImportJournal::Entry entry;
  entry.guid = static_cast<int64_t>(item.GetContentId());
  const auto album = albumOfContent_.find(entry.guid);
  entry.albumId = album != albumOfContent_.end() ? album->second : -1;
  entry.folder = item.GetName();
  if (item.GetTargetPaths(&entry.files) != kXpOk) entry.files.clear();
  XpSharedPtr<XpAbstractFSObj> source = item.GetSource();
  if (auto* object = dynamic_cast<XpDCFObj*>(source.Get())) entry.cameraFiles = MemberPaths(*object);
  journal_->Enter(entry);
  journal_->SetRecordFile(recordFilePath_);
  XpClearSysFailure();
  const XpResult saved = journal_->Save();
  if (saved != kXpOk) NoteHistoryFailure(journal_->GetFilePath(), saved);
}

void K2ImportTaskManager::NameRecordInJournal() {
  if (!journal_ || journal_->IsEmpty() || journal_->GetRecordFile() == recordFilePath_) return;
  journal_->SetRecordFile(recordFilePath_);
  XpClearSysFailure();
  const XpResult saved = journal_->Save();
  if (saved != kXpOk) NoteHistoryFailure(journal_->GetFilePath(), saved);
}

void K2ImportTaskManager::ClearWhatEndedRunsLeft() {
  RemoveUnheldTemporaries(K2GetAppDataFolder());
  const XpString records = XpPathGetDirectory(recordFilePath_);
  RemoveUnheldTemporaries(records);
  RemoveEmptyRecords(records);
  if (!journal_) return;
  for (const K2ImportJournal::Entry& entry : journal_->GetEntries()) {
    RemoveUnheldTemporaries(entry.folder);
  }
  // The record of a run that did not see its contents through never
  // reached the browser.
  const XpString record = journal_->GetRecordFile();
  if (!record.IsEmpty() && record != recordFilePath_ &&
      IsRealFolder(XpPathGetDirectory(record)) && XpFileExists(record)) {
    (void)XpDeleteFile(record);  // best effort: a record that stays is only a list
  }
}

void K2ImportTaskManager::RemoveEmptyRecords(const XpString& folder) {
  if (!IsRealFolder(folder)) return;
  XpDir listing(folder);
  if (listing.BeginEnum(kXpEnumFiles, XpString()) != kXpOk) return;
  XpStringVector empty;
  for (XpSharedPtr<XpAbstractFSObj> entry = listing.GetNext(); entry; entry = listing.GetNext()) {
    const XpString path = entry->GetPath();
    if (path != recordFilePath_ && IsRecordName(XpPathGetFileName(path)) && XpGetFileSize(path.CStr()) == 0) {
      empty.push_back(path);
    }
  }
  (void)listing.EndEnum();  // the enumeration begun above
  for (const XpString& path : empty) {
    (void)XpDeleteFile(path);  // best effort: an empty record names nothing
  }
}

XpResult K2ImportTaskManager::SyncMadeFolders() {
  XpStringVector parents;
  const auto note = [&parents](const XpString& folder) {
    const XpString parent = XpPathGetDirectory(folder);
    if (!parent.IsEmpty() && std::find(parents.begin(), parents.end(), parent) == parents.end()) {
      parents.push_back(parent);
    }
  };
  for (const XpString& folder : createdFolders_) note(folder);
  for (const Item& item : removals_) note(item->GetName());
  for (const XpString& parent : parents) {
    XpClearSysFailure();
    const XpResult synced = XpSyncFolder(parent.ToMultiByte().CStr());
    if (synced != kXpOk) {
      NoteRunFailure();
      return synced;
    }
  }
  return kXpOk;
}

XpResult K2ImportTaskManager::RemoveEarlierImports() {
  removals_ = leftovers_;
  XpResult result = removals_.empty() ? kXpOk : SyncMadeFolders();
  if (result == kXpOk && !removals_.empty()) {
    result = RemoveFromCamera(false);
  }
  removals_.clear();
  if (result != kXpOk) {
    NoteRunFailure();
    return IsSourcePresent() ? result : kK2ErrCameraGone;
  }
  SeeJournalThrough();
  return kK2ErrNothingToImport;
}

void K2ImportTaskManager::SeeJournalThrough() {
  if (!journal_) return;
  journal_->ForgetEntries();
  if (!XpFileExists(recordFilePath_) || XpGetFileSize(recordFilePath_.CStr()) <= 0) {
    (void)journal_->Remove();  // a journal that stays names contents the next run finds through
    return;
  }
  // The record stays named until it is handed on: a kill before then
  // leaves it to the next run.
  journal_->SetRecordFile(recordFilePath_);
  (void)journal_->Save();  // one that keeps its entries names contents the next run finds through
}

void K2ImportTaskManager::LetGoOfRecord() {
  if (journal_ && journal_->IsEmpty() && journal_->GetRecordFile() == recordFilePath_) {
    (void)journal_->Remove();  // a journal that stays only names a record that the next run deletes
  }
}
