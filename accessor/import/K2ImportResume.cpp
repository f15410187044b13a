#include "accessor/import/K2ImportResume.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accessor/import/K2CardPath.h"
#include "accessor/import/K2DifferentialHistory.h"
#include "accessor/import/K2ImportTaskDCFObj.h"
#include "accessor/import/K2SameBytes.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "camerastore/dcf/XpDCFNames.h"
#include "camerastore/dcf/XpDCFObj.h"
#include "platform/fs/XpDir.h"
#include "platform/fs/XpFile.h"
#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpFileOperations.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/path/XpPath.h"
#include "platform/text/XpStringA.h"

namespace {

constexpr const char16_t* kRecordExtension = u".xml";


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

// The members' names relative to the card's root; none when one is not
// below it.
XpStringVector CardNames(const XpString& root, const XpStringVector& paths) {
  XpStringVector names;
  for (const XpString& path : paths) {
    const std::optional<XpString> name = K2CardPath::Relative(root, path);
    if (!name) return {};
    names.push_back(*name);
  }
  return names;
}

// path is one name right in folder.
bool IsRightIn(const XpString& folder, const XpString& path) {
  const std::optional<XpString> name = K2CardPath::Relative(folder, path);
  return name && name->Find(kXpPathSeparator) < 0;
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

bool HasContent(const XpString& path) {
  return !path.IsEmpty() && XpFileExists(path) && XpGetFileSize(path.CStr()) > 0;
}

}  // namespace

K2ImportResume::K2ImportResume(const XpString& name, const XpString& folder)
    : journal_(name, folder), folder_(folder) {}

XpResult K2ImportResume::Load() { return journal_.Load(); }

void K2ImportResume::BeginRun(std::shared_ptr<const XpRootedTree> card, const K2DifferentialHistory* history,
                              const XpString& recordFile, bool removeAfterImport) {
  card_ = std::move(card);
  history_ = history;
  recordFile_ = recordFile;
  removeAfterImport_ = removeAfterImport;
}

// What the history file counts: a content whose count the history could not
// save stays in the journal.
bool K2ImportResume::IsBelowHistory(int64_t guid) const {
  return history_ != nullptr && history_->PassesSaved(guid);
}

int64_t K2ImportResume::ListedAfter() const {
  int64_t after = history_ != nullptr ? history_->ListedAfter() : -1;
  // The contents an earlier run imported and was to remove are listed too.
  if (removeAfterImport_ && !journal_.IsEmpty()) {
    after = std::min(after, journal_.LowestGuid() - 1);
  }
  return after;
}

XpString K2ImportResume::FolderOf(int32_t albumId, const XpString& parent) const {
  return journal_.FolderOf(albumId, parent);
}

XpString K2ImportResume::CardRoot() const {
  return card_ ? XpString::FromUtf8(card_->RootPath()) : XpString();
}

bool K2ImportResume::IsOnCard(const XpString& path, XpSysFailure* unseen) const {
  XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
  XpClearSysFailure();
  if (!card_ || card_->Inspect(path, &kind) != kXpOk) {
    if (unseen != nullptr && unseen->Empty()) {
      *unseen = XpLastSysFailure();
      if (unseen->Empty()) {
        *unseen = XpSysFailure{"find", path.ToMultiByte().ToStdString(), 0, "could not be read"};
      }
    }
    return false;
  }
  return kind != XpRootedTree::Kind::kMissing;
}

XpStringVector K2ImportResume::CameraFilesOf(const K2ImportJournal::Entry& entry, XpSysFailure* unseen) const {
  XpString base;
  XpPathSplit(entry.cameraFiles.front(), nullptr, &base, nullptr);
  const int32_t number = XpDCFGetFileNumber(base);
  XpStringVector files;
  const XpString root = CardRoot();
  for (const XpString& name : entry.cameraFiles) {
    // Only names below the root are let in.
    const std::optional<XpString> path = K2CardPath::Absolute(root, name);
    if (!path) return {};
    const XpString& named = *path;
    if (IsOnCard(named, unseen)) {
      files.push_back(named);
      continue;
    }
    const XpString imported = K2ImportTaskDCFObj::ImportedName(named, number);
    files.push_back(!imported.IsEmpty() && IsOnCard(imported, unseen) ? imported : XpString());
  }
  return files;
}

bool K2ImportResume::IsCopyOf(const XpString& cameraFile, const XpString& copy) const {
  int cardFd = -1;
  struct stat info {};
  if (!card_ || card_->OpenForReading(cameraFile, &cardFd, &info) != kXpOk) return false;
  XpSysCalls& calls = XpSysCalls::Current();
  const std::string copyPath = copy.ToMultiByte().ToStdString();
  const int copyFd = calls.Open(copyPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  const bool same = copyFd >= 0 && K2SameBytes(calls, cardFd, copyFd);
  (void)calls.Close(cardFd);  // both only read
  if (copyFd >= 0) (void)calls.Close(copyFd);
  return same;
}

bool K2ImportResume::HoldsCopiesOf(const XpStringVector& cameraFiles, const K2ImportJournal::Entry& entry) const {
  if (cameraFiles.empty() || cameraFiles.size() != entry.files.size()) return false;
  for (size_t index = 0; index < cameraFiles.size(); ++index) {
    // A camera file that is gone needs no copy any more, but its copy was
    // made.
    const bool whole = cameraFiles[index].IsEmpty() ? XpFileExists(entry.files[index])
                                                    : IsCopyOf(cameraFiles[index], entry.files[index]);
    if (!whole) return false;
  }
  return true;
}

void K2ImportResume::RemovePartialCopies(K2ImportTaskDCFObj& item) const {
  const K2ImportJournal::Entry* begun = journal_.Find(static_cast<int64_t>(item.GetContentId()));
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

XpResult K2ImportResume::Enter(const K2ImportTaskDCFObj& item, int32_t albumId) {
  if (item.HasExistingCopies()) return kXpOk;
  K2ImportJournal::Entry entry;
  entry.guid = static_cast<int64_t>(item.GetContentId());
  entry.albumId = albumId;
  entry.folder = item.GetName();
  if (item.GetTargetPaths(&entry.files) != kXpOk) entry.files.clear();
  XpSharedPtr<XpAbstractFSObj> source = item.GetSource();
  if (auto* object = dynamic_cast<XpDCFObj*>(source.Get())) {
    entry.cameraFiles = CardNames(CardRoot(), MemberPaths(*object));
  }
  if (journal_.GetRecordFile() != recordFile_) journal_.SetRecordFile(recordFile_);
  return journal_.Append(entry, destination_);
}

XpResult K2ImportResume::Admit(const XpString& destination) {
  refused_ = XpString();
  destination_ = destination;
  const XpString records = XpPathGetDirectory(recordFile_);
  const XpString record = journal_.GetRecordFile();
  if (!record.IsEmpty() && !(IsRightIn(records, record) && IsRecordName(XpPathGetFileName(record)))) {
    refused_ = record;
    journal_.SetRecordFile(XpString());
  }
  const XpString root = CardRoot();
  std::vector<std::pair<K2ImportJournal::Entry, XpString>> admitted;
  for (const K2ImportJournal::Entry& entry : journal_.GetEntries()) {
    K2ImportJournal::Entry kept = entry;
    // An entry of an earlier build is taken as entered for this run's.
    XpString entered = journal_.DestinationOf(entry.guid);
    if (entered.IsEmpty()) entered = destination;
    const XpString outside = Outside(root, entered, &kept);
    if (outside.IsEmpty()) {
      admitted.emplace_back(std::move(kept), entered);
    } else if (refused_.IsEmpty()) {
      refused_ = outside;
    }
  }
  const bool whole = refused_.IsEmpty() && admitted.size() == journal_.GetEntries().size();
  if (!whole) journal_.ForgetEntries();
  for (const auto& [entry, entered] : admitted) {
    journal_.Enter(entry);
    journal_.SetDestination(entry.guid, entered);
  }
  if (whole) return kXpOk;
  // Told as a refusal of the journal itself: what it names is not touched.
  XpRecordSysRefusal("read", journal_.GetFilePath().ToMultiByte().ToStdString(), EACCES,
                     "names " + refused_.ToMultiByte().ToStdString() + " outside its folders");
  return kXpErrAccessDenied;
}

XpString K2ImportResume::Outside(const XpString& root, const XpString& destination,
                                 K2ImportJournal::Entry* entry) {
  // The album's folder lies right in the destination, each copy right in
  // the album's folder.
  XpString folder = entry->folder;
  XpPathRemoveTrailingBackslash(folder);
  if (!IsRightIn(destination, folder)) return entry->folder;
  for (const XpString& file : entry->files) {
    if (!IsRightIn(folder, file)) return file;
  }
  for (XpString& name : entry->cameraFiles) {
    // A journal of an earlier build names camera files by their absolute
    // paths: below this card's root they are taken by their names.
    const bool absolute = !name.IsEmpty() && name.View().front() == kXpPathSeparator;
    if (absolute) {
      const std::optional<XpString> relative = K2CardPath::Relative(root, name);
      if (!relative) return name;
      name = *relative;
    } else if (!K2CardPath::Absolute(root, name)) {
      return name;
    }
  }
  return XpString();
}

XpResult K2ImportResume::NameRecord() {
  if (journal_.IsEmpty() || journal_.GetRecordFile() == recordFile_) return kXpOk;
  return journal_.AppendRecordFile(recordFile_);
}

void K2ImportResume::ClearWhatEndedRunsLeft() {
  RemoveUnheldTemporaries(folder_);
  const XpString records = XpPathGetDirectory(recordFile_);
  RemoveUnheldTemporaries(records);
  RemoveEmptyRecords(records);
  for (const K2ImportJournal::Entry& entry : journal_.GetEntries()) {
    RemoveUnheldTemporaries(entry.folder);
  }
  // The record of a run that did not see its contents through never
  // reached the browser.
  const XpString record = journal_.GetRecordFile();
  if (!record.IsEmpty() && record != recordFile_ &&
      IsRealFolder(XpPathGetDirectory(record)) && XpFileExists(record)) {
    (void)XpDeleteFile(record);  // best effort: a record that stays is only a list
  }
}

void K2ImportResume::RemoveEmptyRecords(const XpString& folder) const {
  if (!IsRealFolder(folder)) return;
  XpDir listing(folder);
  if (listing.BeginEnum(kXpEnumFiles, XpString()) != kXpOk) return;
  XpStringVector empty;
  for (XpSharedPtr<XpAbstractFSObj> entry = listing.GetNext(); entry; entry = listing.GetNext()) {
    const XpString path = entry->GetPath();
    if (path != recordFile_ && IsRecordName(XpPathGetFileName(path)) && XpGetFileSize(path.CStr()) == 0) {
      empty.push_back(path);
    }
  }
  (void)listing.EndEnum();  // the enumeration begun above
  for (const XpString& path : empty) {
    (void)XpDeleteFile(path);  // best effort: an empty record names nothing
  }
}

bool K2ImportResume::IsThrough(const K2ImportJournal::Entry& entry, const RunOutcome& outcome) const {
  if (outcome.removed.count(entry.guid) != 0) return true;
  if (!outcome.ended) return false;
  // Listed after that id, its content would have been: it is gone.
  const bool covered = outcome.listedAfter < 0 || entry.guid > outcome.listedAfter;
  if (covered && outcome.listed.count(entry.guid) == 0) return true;
  if (removeAfterImport_) return false;
  return history_ != nullptr ? IsBelowHistory(entry.guid) : outcome.recorded.count(entry.guid) != 0;
}

XpResult K2ImportResume::Settle(const RunOutcome& outcome) {
  journal_.Keep([&](const K2ImportJournal::Entry& entry) { return !IsThrough(entry, outcome); });
  const bool recordHolds = HasContent(recordFile_);
  if (journal_.IsEmpty() && !recordHolds) {
    return journal_.Remove();
  }
  // The record stays named until it is handed on: a kill before then
  // leaves it to the next run.
  journal_.SetRecordFile(recordHolds ? recordFile_ : XpString());
  return journal_.Save();
}

void K2ImportResume::LetGoOfRecord() {
  if (journal_.GetRecordFile() != recordFile_ || recordFile_.IsEmpty()) return;
  if (journal_.IsEmpty()) {
    (void)journal_.Remove();  // a journal that stays only names a record that the next run deletes
    return;
  }
  // The entries stay for the next run; the record is the browser's now.
  (void)journal_.AppendRecordFile(XpString());  // one that stays named is deleted by the next run
}
