#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <set>

#include "accessor/import/K2CameraKey.h"
#include "accessor/import/K2FolderNameObject.h"
#include "accessor/import/K2ImportNames.h"
#include "accessor/import/K2ImportRecord.h"
#include "accessor/import/K2ImportResult.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/task/K2ObjectForNotification.h"
#include "accessor/task/helpers/K2FailureCodes.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "camerastore/dcf/XpDCFNames.h"
#include "camerastore/dcf/XpDCFObj.h"
#include "camerastore/xdb/IAlbumInfo.h"
#include "camerastore/xdb/IContentInfo.h"
#include "camerastore/xdb/IContentList.h"
#include "camerastore/xdb/IXdbAccessor.h"
#include "camerastore/xdb/XdbCardFolders.h"
#include "camerastore/xdb/XdbException.h"
#include "framework/progress/XfViewProgress.h"
#include "framework/suite/SfModdXML.h"
#include "platform/fs/XpDir.h"
#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpFile.h"
#include "platform/fs/XpFileOperations.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/path/XpPath.h"
#include "platform/result/XpResultTranslation.h"

namespace {

using Guard = std::lock_guard<XpCriticalSection>;

constexpr const char kNotOnCard[] = "is not on the card";

// How an item without a file of its own is named: by the file its record
// names and its DCF number as "k2xdb list" shows it; by the record's id
// when the record names neither.
XpString RecordFileName(const XdbAccessor::IContentInfo& content) {
  XpString named;
  const XpString path = content.GetRecordPath();
  const int32_t folder = content.GetFolderNumber();
  const int32_t file = content.GetFileNumber();
  if (path.IsEmpty() && folder == 0 && file == 0) {
    (void)named.Format(u"content %lld", static_cast<long long>(content.GetId()));
  } else if (path.IsEmpty()) {
    (void)named.Format(u"content %lld, dcf %03d-%04d", static_cast<long long>(content.GetId()), folder, file);
  } else {
    (void)named.Format(u"%s, dcf %03d-%04d", path.CStr(), folder, file);
  }
  return named;
}

// What an entry the search refused was seen to be ("/media/CAM/DCIM/100ABCDE
// is not a folder"); "" for a call of the system that failed.
std::string SeenOf(const XpSysFailure& cause) {
  return cause.reason.empty() ? std::string() : cause.path + " " + cause.reason;
}

constexpr const char16_t* kMovieExtension = u".MPG";
constexpr const char16_t* kThumbnailExtension = u".THM";
constexpr const char16_t* kModdExtension = u".modd";
constexpr const char16_t* kPreviewMovieExtensions[] = {u".mpg", u".mpeg"};
constexpr const char16_t* kPreviewPictureExtensions[] = {u".jpg", u".jpeg", u".jpe", u".thm"};
constexpr int32_t kFavoriteBits = 6;
// Between a camera's key and the database's in a journal's name.
constexpr const char16_t* kJournalJoin = u"-";

double StepWeight(double share, uint64_t bytes) {
  return share * static_cast<double>(std::max(bytes, K2ImportTaskManager::kMinStepBytes));
}

template <size_t N>
bool HasExtension(const XpString& path, const char16_t* const (&extensions)[N]) {
  const XpString extension = XpPathGetExtension(path);
  for (const char16_t* candidate : extensions) {
    if (extension.CompareNoCase(candidate) == 0) {
      return true;
    }
  }
  return false;
}

// The file of the same folder and base name with extension.
XpString SiblingPath(const XpString& path, const char16_t* extension) {
  XpString folder;
  XpString base;
  XpPathSplit(path, &folder, &base, nullptr);
  return folder + base + extension;
}

// Whether path names a regular file of the card.
bool IsCardFile(const XpRootedTree* card, const XpString& path) {
  XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
  return card != nullptr && card->Inspect(path, &kind) == kXpOk &&
         kind == XpRootedTree::Kind::kFile;
}

// The preview picture of an item whose main file is path on card: a
// movie's thumbnail, else a JPEG file itself; "" when there is none or it
// is not a regular file of the card.
XpString PreviewPicture(const XpRootedTree* card, const XpString& path) {
  if (HasExtension(path, kPreviewMovieExtensions)) {
    const XpString thumbnail = SiblingPath(path, kThumbnailExtension);
    return IsCardFile(card, thumbnail) ? thumbnail : XpString();
  }
  if (HasExtension(path, kPreviewPictureExtensions) && IsCardFile(card, path)) {
    return path;
  }
  return XpString();
}

// The first member's path of the item's source; "" without one.
XpString MainFile(const K2ImportTaskDCFObj& item) {
  XpSharedPtr<XpAbstractFSObj> source = item.GetSource();
  auto* object = dynamic_cast<XpDCFObj*>(source.Get());
  if (object == nullptr || object->BeginEnum(kXpEnumAll, XpString()) != kXpOk) {
    return XpString();
  }
  XpSharedPtr<XpAbstractFSObj> first = object->GetNext();
  (void)object->EndEnum();
  return first ? first->GetPath() : XpString();
}

bool BelowHistory(const K2DifferentialHistory* history, int64_t guid) {
  return history != nullptr && history->Passes(guid);
}

// No file of that name is on the card: nothing, or a folder, is there.
// Links and other entries in its way are refusals of their own.
bool IsMissingFromCard(const XpRootedTree* card, const XpString& path) {
  XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
  return card != nullptr &&
         (path.IsEmpty() || (card->Inspect(path, &kind) == kXpOk && (kind == XpRootedTree::Kind::kMissing ||
                                                                     kind == XpRootedTree::Kind::kFolder)));
}

// The card's entry was refused for what it is (a link, a second name of a
// file, not a regular file, on another device): its copy fails for good.
bool IsRefusedForWhatItIs(const XpSysFailure& cause) {
  if (cause.reason.empty() || cause.call != "open") {
    return false;
  }
  const int error = cause.error;
  return error == ELOOP || error == EMLINK || error == EINVAL || error == EISDIR || error == EXDEV;
}

// The card's entry at path is one its copy refuses for what it is, the
// refusal in *refused; false for a file that opens, or a failure of
// another kind.
bool IsRefusedOnCard(const XpRootedTree* card, const XpString& path, XpSysFailure* refused) {
  if (card == nullptr) {
    return false;
  }
  int fd = -1;
  struct stat info {};
  const XpSysFailure kept = XpLastSysFailure();
  XpClearSysFailure();
  if (card->OpenForReading(path, &fd, &info) == kXpOk) {
    (void)XpSysCalls::Current().Close(fd);
    XpSetSysFailure(kept);
    return false;
  }
  *refused = XpLastSysFailure();
  XpSetSysFailure(kept);
  return IsRefusedForWhatItIs(*refused);
}

bool IsSourceReadOnly(const K2ImportTaskDCFObj& item) {
  XpSharedPtr<XpAbstractFSObj> source = item.GetSource();
  return source && source->IsReadOnly();
}

// The copies of the run's records, side files left out.
K2ImportTaskManager::Copies CopiesOf(const std::vector<K2ImportedObject>& records) {
  K2ImportTaskManager::Copies copies;
  copies.items = static_cast<uint32_t>(records.size());
  for (const K2ImportedObject& record : records) {
    for (const XpString& file : record.files) {
      if (XpPathGetExtension(file).CompareNoCase(kModdExtension) != 0) {
        copies.files.push_back(file);
      }
    }
  }
  return copies;
}

}  // namespace

XpResult K2ImportTaskManager::OpenDatabase() {
  // Looked at through the card's root, never by the path: anything that
  // stands at one of the names (a link too) is the factory's to tell.
  // Only names seen to be missing make a card without a database: a root
  // or a name that cannot be looked at fails the run, the call recorded.
  const XdbAccessor::XdbCardFolders folders(cameraRoot_);
  if (folders.Opened() != kXpOk) {
    return kK2ErrAlbumDatabase;
  }
  bool hasDatabase = false;
  for (const XdbAccessor::XdbCardFolders::Which which :
       {XdbAccessor::XdbCardFolders::Which::kDatabase, XdbAccessor::XdbCardFolders::Which::kWorkCopy,
        XdbAccessor::XdbCardFolders::Which::kBackup}) {
    XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
    if (!hasDatabase && folders.Store().Inspect(which, &kind) != kXpOk) {
      return kK2ErrAlbumDatabase;
    }
    hasDatabase = hasDatabase || kind != XpRootedTree::Kind::kMissing;
  }
  if (!hasDatabase) {
    return kXpOk;
  }
  XdbAccessorFactory factory;
  {
    Guard guard(lock_);
    factory = xdbFactory_;
  }
  XdbAccessor::IXdbAccessor* database = nullptr;
  const XpResult opened = factory ? factory(&database, cameraRoot_) : kXpErrGeneric;
  database_ = database;
  return opened == kXpOk ? kXpOk : kK2ErrAlbumDatabase;
}

XpResult K2ImportTaskManager::TakeUpHistoryAndJournal() {
  const XpString database =
      K2CameraKey::OfDatabase(database_ != nullptr ? database_->GetStoreIdentity() : XpString());
  const XpString historyName = K2CameraKey::HistoryName(cameraKey_, database);
  untracked_ = historyName.IsEmpty();
  if (differentialImport_ && untracked_) {
    // Cameras known by nothing would share one history.
    differentialImport_ = false;
    differentialSkipped_ = true;
  }
  const XpString volume = K2CameraKey::OfVolume(cameraRoot_);
  if (differentialImport_) {
    history_ = std::make_unique<K2DifferentialHistory>(historyName, K2GetAppDataFolder());
    history_->SetDatabase(database);
    history_->SetVolume(volume);
    history_->SetStoreName(K2CameraKey::HistoryName(XpString(), database));
    const XpResult loaded = history_->Load();
    if (loaded != kXpOk) {
      history_.reset();
      return loaded;
    }
    NoteHistorySetAside();
  }
  XpString journalName;
  const XpResult named = NameJournal(database, volume, &journalName);
  if (named != kXpOk) {
    return named;
  }
  if (!journalName.IsEmpty()) {
    resume_ = std::make_unique<K2ImportResume>(journalName, K2GetAppDataFolder());
    const XpResult taken = TakeUpJournal();
    if (taken != kXpOk) {
      resume_.reset();
      return taken;
    }
  }
  return kXpOk;
}

XpResult K2ImportTaskManager::NameJournal(const XpString& database, const XpString& volume, XpString* name) const {
  const XpString folder = K2GetAppDataFolder();
  const XpString store = K2CameraKey::StoreJournalName(database);
  *name = store.IsEmpty() ? K2CameraKey::CardJournalName(cameraKey_, database, volume) : store;
  if (!store.IsEmpty()) {
    // One journal for the card's database wherever it is seen: what earlier
    // builds kept under a camera's key and the database's becomes it.
    XpStringVector earlier;
    const XpResult listed = K2ImportJournal::NamesEndingWith(folder, XpString(kJournalJoin) + database, &earlier);
    if (listed != kXpOk) {
      return listed;
    }
    earlier.insert(earlier.begin(), K2CameraKey::CardJournalName(cameraKey_, database, volume));
    K2ImportJournal journal(store, folder);
    for (const XpString& other : earlier) {
      const XpResult taken = journal.TakeOver(other);
      if (taken != kXpOk) {
        return taken;
      }
    }
  }
  // A run begun before the database had its identifier (it gets one with
  // its first commit) is kept under the card's volume, or, by an earlier
  // build, under the camera's key alone.
  bool exists = false;
  XpResult looked = K2ImportJournal(*name, folder).LookForFile(&exists);
  for (const XpString& earlier : {K2CameraKey::CardJournalName(cameraKey_, XpString(), volume),
                                  K2CameraKey::JournalName(cameraKey_, XpString())}) {
    if (looked != kXpOk || exists || earlier == *name || earlier.IsEmpty()) {
      continue;
    }
    looked = K2ImportJournal(earlier, folder).LookForFile(&exists);
    if (looked == kXpOk && exists) {
      *name = earlier;
    }
  }
  return looked;
}

XpResult K2ImportTaskManager::TakeUpJournal() {
  XpClearSysFailure();
  const XpResult loaded = resume_->Load();
  ItemFailure setAside;
  if (loaded == kXpErrInvalidFile) {
    // A journal that reads but does not parse names nothing this run can
    // complete: it is kept beside it, told, and this run begins a new one.
    XpSysFailure cause = XpLastSysFailure();
    XpString aside;
    const XpResult kept = resume_->SetAside(&aside);
    if (kept != kXpOk) {
      return kept;
    }
    cause.reason += "; it is kept as " + aside.ToMultiByte().ToStdString();
    setAside.file = resume_->GetFilePath();
    setAside.code = loaded;
    setAside.cause = cause;
  } else if (loaded != kXpOk) {
    // A journal that cannot be read is no empty one: the run does not
    // begin, told by the call that failed.
    return loaded;
  }
  resume_->BeginRun(card_, history_.get(), recordFilePath_, removeAfterImport_);
  XpClearSysFailure();
  const XpResult admitted = resume_->Admit(destinationFolder_);
  Guard guard(lock_);
  if (admitted != kXpOk) {
    journalRefusal_ = ItemFailure();
    journalRefusal_.file = resume_->GetFilePath();
    journalRefusal_.code = admitted;
    journalRefusal_.cause = XpLastSysFailure();
  } else if (!setAside.file.IsEmpty()) {
    journalRefusal_ = setAside;
  }
  return kXpOk;
}

XpResult K2ImportTaskManager::CollectFromDatabase(std::vector<XfProgressStep>* steps) {
  {
    Guard guard(lock_);
    fileSizes_.clear();
  }
  listedIds_.clear();
  importedIds_.clear();
  uncopiableIds_.clear();
  absentIds_.clear();
  heldItems_ = 0;
  leftovers_.clear();
  albumOfContent_.clear();
  outcome_ = K2ImportResume::RunOutcome();
  XpResult card = OpenCard();
  if (card == kXpOk) {
    card = XpDCFCheckRootFolder(*card_, kXpDCFRootImage);
  }
  if (card != kXpOk) {
    return card;
  }
  const XpResult opened = OpenDatabase();
  if (opened != kXpOk) {
    return opened;
  }
  const XpResult tracked = TakeUpHistoryAndJournal();
  if (tracked != kXpOk) {
    return tracked;
  }
  if (resume_) {
    resume_->ClearWhatEndedRunsLeft();
  }
  if (database_ != nullptr && history_) {
    outcome_.listedAfter = resume_ ? resume_->ListedAfter() : history_->ListedAfter();
    contents_ = database_->GetContentsAfterGuid(outcome_.listedAfter);
  } else if (database_ != nullptr) {
    contents_ = database_->GetAllContents();
  }
  XpResult result = kXpOk;
  if (contents_ != nullptr) {
    FindSharedFiles();
    std::vector<K2FolderNameObject> folders;
    const int32_t count = contents_->GetCount();
    for (int32_t position = 0; position < count && result == kXpOk; ++position) {
      result = CollectContent(position, folders, steps);
    }
  }
  if (result != kXpOk) {
    return result;
  }
  if (!HasEnoughFreeSpace()) {
    result = kK2ErrImportDiskFull;
  }
  // An empty list wins over the free space.
  if (queue_.empty()) {
    result = kK2ErrNothingToImport;
  }
  return result;
}

XpResult K2ImportTaskManager::CollectContent(int32_t position,
                                             std::vector<K2FolderNameObject>& folders,
                                             std::vector<XfProgressStep>* steps) {
  const XdbAccessor::IContentInfo* content = contents_->GetAt(position);
  const int64_t guid = content->GetGuid();
  outcome_.listed.insert(guid);
  const K2ImportJournal::Entry* begun = resume_ ? resume_->Find(guid) : nullptr;
  if (begun == nullptr && BelowHistory(history_.get(), guid)) {
    // Listed only along with what an earlier run left to remove.
    return kXpOk;
  }
  // Only a file seen to be absent is gone: one the card could not show
  // leaves the content not imported, its record kept.
  XpSysFailure unseen = content->GetPath().IsEmpty() ? content->GetPathUnread() : XpSysFailure();
  XpStringVector members = begun != nullptr && !begun->cameraFiles.empty()
                               ? resume_->CameraFilesOf(*begun, &unseen)
                               : ContentFiles(content->GetPath(), &unseen);
  if (!unseen.Empty()) {
    NoteUnreadContent(guid, unseen, *content);
    return kXpOk;
  }
  // The earlier run's copies of what is left of the content on the camera
  // are whole: nothing of it is copied again.
  const bool copied = begun != nullptr && resume_->HoldsCopiesOf(members, *begun);
  if (!copied && std::all_of(members.begin(), members.end(), [](const XpString& file) { return file.IsEmpty(); })) {
    // None of the names the journal gave it is on the camera: the
    // database's name holds.
    members = ContentFiles(content->GetPath(), &unseen);
    if (!unseen.Empty()) {
      NoteUnreadContent(guid, unseen, *content);
      return kXpOk;
    }
  }
  const bool partRemoved = std::find(members.begin(), members.end(), XpString()) != members.end();
  // Imported by an earlier run, in the history or part removed: only its
  // removal is left.
  const bool earlier = copied && (BelowHistory(history_.get(), guid) || partRemoved);
  if (earlier && !removeAfterImport_) {
    return kXpOk;
  }
  Item item(new (std::nothrow) K2ImportTaskDCFObj(clock_));
  XpSharedPtr<XpDCFObj> object(new (std::nothrow) XpDCFObj());
  if (!item || !object) {
    return kXpErrOutOfMemory;
  }
  uint64_t bytes = 0;
  std::vector<uint64_t> sizes;
  for (const XpString& member : members) {
    if (member.IsEmpty()) {
      continue;  // gone from the camera
    }
    XpSharedPtr<XpAbstractFSObj> file = CardFile(member);
    if (!file) {
      return kXpErrOutOfMemory;
    }
    (void)object->AddFile(file);
    sizes.push_back(CardFileSize(member));
    bytes += sizes.back();
  }
  item->SetSource(XpSharedPtr<XpAbstractFSObj>(object));
  item->SetCard(card_);
  item->SetContentIndex(position);
  item->SetContentId(static_cast<uint64_t>(guid));
  item->SetRenameSource(true);
  if (earlier) {
    item->SetName(begun->folder);
    leftovers_.push_back(item);
    return kXpOk;
  }
  if (members.front().IsEmpty()) {
    // The database names no file of the camera for it.
    NoteMissingContent(guid, item, false, content);
    return kXpOk;
  }
  const auto keeper = keeperOf_.find(position);
  if (keeper != keeperOf_.end()) {
    NoteSharedFile(guid, item, *content, *contents_->GetAt(keeper->second));
    return kXpOk;
  }
  if (history_ && history_->IsAbsent(guid) && IsMissingFromCard(card_.get(), members.front())) {
    // Still not back: nothing to ask or copy for it.
    NoteStillAbsent({members.front(), kXpErrFileNotFound, XpSysFailure(), kNotOnCard});
    LetGoMissingContent(guid, item, false);
    return kXpOk;
  }
  XpSysFailure refused;
  if (history_ && history_->IsAbsent(guid) && IsRefusedOnCard(card_.get(), members.front(), &refused)) {
    // Back as an entry that is no file of its own (a link, a pipe, a
    // second name): still not back, told again as a warning, its record
    // kept.
    NoteStillAbsent({members.front(), kXpErrFileNotFound, refused, std::string()});
    listedIds_.insert(guid);
    absentIds_.insert(guid);
    return kXpOk;
  }
  int32_t albumId = -1;
  item->SetName(FolderForContent(*content, folders, &albumId));
  albumOfContent_[guid] = albumId;
  if (copied) {
    item->SetExistingCopies(begun->files);
  }
  listedIds_.insert(guid);
  Guard guard(lock_);
  if (copied) {
    ++heldItems_;
  }
  queue_.push_back(item);
  fileSizes_.insert(fileSizes_.end(), sizes.begin(), sizes.end());
  steps->push_back({0, 0, StepWeight(kCopyWeight, bytes)});
  return kXpOk;
}

void K2ImportTaskManager::FindSharedFiles() {
  keeperOf_.clear();
  std::map<std::u16string, std::vector<int32_t>> byFile;
  const int32_t count = contents_->GetCount();
  for (int32_t position = 0; position < count; ++position) {
    const XpString path = contents_->GetAt(position)->GetPath();
    if (!path.IsEmpty()) {
      byFile[std::u16string(path.View())].push_back(position);
    }
  }
  for (const auto& [file, positions] : byFile) {
    if (positions.size() < 2) {
      continue;
    }
    // A record looked for as absent lost its file once: the file there now
    // is the other record's.
    int32_t keeper = positions.front();
    for (const int32_t position : positions) {
      if (!history_ || !history_->IsAbsent(contents_->GetAt(position)->GetGuid())) {
        keeper = position;
        break;
      }
    }
    for (const int32_t position : positions) {
      if (position != keeper) {
        keeperOf_[position] = keeper;
      }
    }
  }
}

XpStringVector K2ImportTaskManager::ContentFiles(const XpString& path, XpSysFailure* unseen) const {
  XpStringVector files{path};
  if (XpPathGetExtension(path).CompareNoCase(kMovieExtension) == 0) {
    // A thumbnail that is not a regular file joins all the same: the copy
    // refuses it with its movie.
    const XpString thumbnail = SiblingPath(path, kThumbnailExtension);
    if (IsOnCard(thumbnail, unseen)) {
      files.push_back(thumbnail);
    }
  }
  return files;
}

XpString K2ImportTaskManager::FolderForContent(const XdbAccessor::IContentInfo& content,
                                               std::vector<K2FolderNameObject>& folders,
                                               int32_t* albumIdOut) {
  XdbAccessor::IAlbumInfo* album = content.GetAlbum();
  const int32_t albumId = album != nullptr ? album->GetId() : -1;
  *albumIdOut = albumId;
  const XpString title = album != nullptr ? album->GetTitle() : XpString();
  if (album != nullptr) {
    album->Release();
  }
  XpStringVector reserved;
  for (const K2FolderNameObject& folder : folders) {
    if (folder.GetAlbumId() == albumId) {
      return folder.GetFolderPath();
    }
    reserved.push_back(folder.GetFolderPath());
  }
  // The folder an earlier run of the journal made for the album.
  XpString path = resume_ ? resume_->FolderOf(albumId, destinationFolder_) : XpString();
  if (path.IsEmpty() || !XpDirectoryExists(path)) {
    path = K2MakeDestinationFolderPath(title, destinationFolder_, &reserved);
  }
  folders.emplace_back(path, albumId);
  return path;
}

void K2ImportTaskManager::SetUpProgressSteps(std::vector<XfProgressStep>& steps) {
  if (queue_.empty()) {
    return;
  }
  if (removeAfterImport_) {
    for (const Item& item : queue_) {
      XpStringVector files;
      if (item->CollectRemovableFiles(&files) != kXpOk) {
        continue;
      }
      for (const XpString& file : files) {
        steps.push_back({0, 0, StepWeight(kRemovalWeight, CardFileSize(file))});
      }
    }
  }
  {
    Guard guard(lock_);
    steps_ = steps;
  }
  if (progress_ != nullptr) {
    progress_->SetSteps(steps.data(), steps.size());
  }
}

bool K2ImportTaskManager::HasEnoughFreeSpace() {
  const uint32_t cluster = K2GetVolumeClusterSize(destinationFolder_);
  uint64_t required = kFreeSpaceReserve;
  {
    Guard guard(lock_);
    for (uint64_t size : fileSizes_) {
      required += K2RoundUpToClusters(static_cast<int64_t>(size), cluster);
    }
  }
  const int64_t available = XpDir(destinationFolder_).GetFreeSpace();
  return available >= 0 && static_cast<uint64_t>(available) >= required;
}

XpResult K2ImportTaskManager::RunImport() {
  createdFolders_.clear();
  albumFolders_.clear();
  records_.clear();
  firstUnimported_ = listedIds_.begin();
  unsavedItems_ = 0;
  // What earlier runs imported and left on the camera goes first.
  removals_ = leftovers_;
  XpResult result = kXpOk;
  while (!queue_.empty() && !StopSeen()) {
    Item item = queue_.front();
    result = ImportItem(*item, item);
    {
      Guard guard(lock_);
      queue_.pop_front();
    }
    WaitWhilePaused();
    if (result != kXpOk) {
      break;
    }
  }
  const bool everyItemTaken = queue_.empty();
  bool removalThrough = true;
  if (result == kXpOk) {
    if (records_.empty()) {
      RemoveCreatedFolders();
    } else {
      if (resume_) {
        XpClearSysFailure();
        const XpResult named = resume_->NameRecord();
        if (named != kXpOk) {
          NoteJournalFailure(named);
        }
      }
      result = SaveRecord();
    }
    if (result == kXpOk) {
      outcome_.recorded.insert(importedIds_.begin(), importedIds_.end());
    }
    if (result == kXpOk && removeAfterImport_ && !removals_.empty()) {
      result = SyncMadeFolders();
      size_t tried = 0;
      if (result == kXpOk) {
        result = RemoveFromCamera(true, &tried);
      }
      removalThrough = tried >= removals_.size();
    }
    if (result != kXpOk && result != kXpErrStopped && IsSourceGone()) {
      result = kK2ErrCameraGone;
    }
  }
  if (result != kXpOk && result != kXpErrStopped) {
    NoteRunFailure();
  }
  // A stopped or failed run is completed by the next one, as a killed one
  // is: the journal lets go only of what was seen through. A stop that
  // came once every item was imported and removed stopped nothing.
  const bool ranThrough = result == kXpOk && everyItemTaken && removalThrough;
  if (EndsTold(result, ranThrough)) {
    PassToldContents();
  }
  SettleJournal(ranThrough);
  completed_ = ranThrough || !StopSeen();
  {
    Guard guard(lock_);
    copies_ = CopiesOf(records_);
  }
  createdFolders_.clear();
  records_.clear();
  removals_.clear();
  return result;
}

XpResult K2ImportTaskManager::MakeAlbumFolder(const XpString& folder) {
  if (albumFolders_.count(std::u16string(folder.View())) != 0) {
    return kXpOk;
  }
  XpClearSysFailure();
  const XpResult created = XpCreateDirectoryTree(folder);
  if (created == kXpOk) {
    createdFolders_.push_back(folder);
  } else if (created != kXpErrAlreadyExists) {
    return K2PcFolderFailureCode(created, kK2ErrImportDiskFull);
  }
  albumFolders_.insert(std::u16string(folder.View()));
  return kXpOk;
}

XpResult K2ImportTaskManager::ImportItem(K2ImportTaskDCFObj& item, const Item& shared) {
  const XpString folder = item.GetName();
  const int64_t guid = static_cast<int64_t>(item.GetContentId());
  if (resume_) {
    resume_->RemovePartialCopies(item);
    const auto album = albumOfContent_.find(guid);
    XpClearSysFailure();
    const XpResult entered = resume_->Enter(item, album != albumOfContent_.end() ? album->second : -1);
    if (entered != kXpOk) {
      NoteJournalFailure(entered);
    }
  }
  const XpResult made = MakeAlbumFolder(folder);
  if (made != kXpOk) {
    return made;
  }
  NotifyCurrentItem(folder, MainFile(item));
  Sleep(kItemPause);
  XpClearSysFailure();
  const XpResult copied = item.Run(&stopRequested_, &paused_);
  if (copied == kXpErrStopped) {
    return kXpOk;
  }
  const XpSysFailure cause = XpLastSysFailure();
  if (copied != kXpOk && !item.HasCopies()) {
    PostInternal(kCodeItemFailed);
    if (IsSourceGone()) {
      return kK2ErrCameraGone;
    }
    NoteItemFailure(item, copied, cause);
    if (IsMissingFromCard(card_.get(), MainFile(item))) {
      NoteMissingContent(guid, shared, true);
    } else if (!removeAfterImport_ && IsRefusedForWhatItIs(cause)) {
      uncopiableIds_.insert(guid);
    }
    return kXpOk;
  }
  K2ImportedObject record;
  record.files = item.GetFileList();
  XpClearSysFailure();
  const XpResult filled = FillImportRecord(record, item.GetContentIndex());
  if (filled != kXpOk) {
    // Its copies stay where the journal names them: the next import takes
    // them and tries the rest again; the camera keeps the item.
    PostInternal(kCodeItemFailed);
    NoteItemFailure(item, filled, XpLastSysFailure());
    return kXpOk;
  }
  records_.push_back(record);
  if (removeAfterImport_) {
    removals_.push_back(shared);
  } else if (copied != kXpOk) {
    // Copied, but the camera's file keeps its name.
    NoteKeptItem(item, copied, cause);
  }
  if (IsSourceReadOnly(item)) {
    readOnlySourceSeen_ = true;
  }
  importedIds_.insert(guid);
  if (history_) {
    RaiseHistory(guid);
  }
  return kXpOk;
}

void K2ImportTaskManager::NoteItemFailure(const K2ImportTaskDCFObj& item, XpResult code,
                                          const XpSysFailure& cause) {
  Guard guard(lock_);
  if (failedItems_.fetch_add(1) == 0) {
    firstItemFailure_.file = MainFile(item);
    firstItemFailure_.code = code;
    firstItemFailure_.cause = cause;
  }
}

void K2ImportTaskManager::NoteKeptItem(const K2ImportTaskDCFObj& item, XpResult code,
                                       const XpSysFailure& cause) {
  Guard guard(lock_);
  if (keptItems_.fetch_add(1) == 0) {
    firstKeptItem_.file = MainFile(item);
    firstKeptItem_.code = code;
    firstKeptItem_.cause = cause;
  }
}

void K2ImportTaskManager::NoteMissingContent(int64_t guid, const Item& item, bool queued,
                                             const XdbAccessor::IContentInfo* content) {
  if (!queued && content != nullptr) {
    // The database names no file for it: counted here.
    const XpSysFailure refusal = content->GetPathRefusal();
    const ItemFailure missing{RecordFileName(*content), kXpErrFileNotFound, refusal,
                              refusal.Empty() ? kNotOnCard : SeenOf(refusal)};
    // One an earlier import told is told again as a warning only.
    if (history_ && history_->IsAbsent(guid)) {
      NoteStillAbsent(missing);
    } else {
      Guard guard(lock_);
      ++goneItems_;
      if (failedItems_.fetch_add(1) == 0) {
        firstItemFailure_ = missing;
      }
    }
  } else if (queued) {
    // Counted as failed by its copy.
    ++goneItems_;
  }
  LetGoMissingContent(guid, item, queued);
}

void K2ImportTaskManager::NoteSharedFile(int64_t guid, const Item& item, const XdbAccessor::IContentInfo& content,
                                         const XdbAccessor::IContentInfo& keeper) {
  {
    Guard guard(lock_);
    if (sharedFiles_.fetch_add(1) == 0) {
      XpString named;
      (void)named.Format(u"content %lld, dcf %03d-%04d", static_cast<long long>(content.GetId()),
                         content.GetFolderNumber(), content.GetFileNumber());
      firstSharedFile_.file = named;
      firstSharedFile_.code = kXpOk;
      firstSharedFile_.seen = content.GetPath().ToMultiByte().ToStdString() + " is the file of content " +
                              std::to_string(keeper.GetId()) + " too, which alone imports it";
    }
  }
  listedIds_.insert(guid);
  if (!removeAfterImport_) {
    // Passed by the history as a content that cannot be copied.
    uncopiableIds_.insert(guid);
    return;
  }
  // Only the record goes: the file is the other record's.
  RemoveRecordOnly(item, false);
}

void K2ImportTaskManager::LetGoMissingContent(int64_t guid, const Item& item, bool running) {
  // The history passes it only once a run told it; without removal it
  // looks for the file again.
  listedIds_.insert(guid);
  if (!removeAfterImport_) {
    absentIds_.insert(guid);
    return;
  }
  // Only the record goes: whatever is in the file's place stays.
  RemoveRecordOnly(item, running);
}

void K2ImportTaskManager::RemoveRecordOnly(const Item& item, bool running) {
  Item record(new (std::nothrow) K2ImportTaskDCFObj(clock_));
  XpSharedPtr<XpDCFObj> nothing(new (std::nothrow) XpDCFObj());
  if (!record || !nothing) {
    return;
  }
  record->SetSource(XpSharedPtr<XpAbstractFSObj>(nothing));
  record->SetContentIndex(item->GetContentIndex());
  record->SetContentId(item->GetContentId());
  (running ? removals_ : leftovers_).push_back(record);
}

void K2ImportTaskManager::NoteStillAbsent(const ItemFailure& missing) {
  Guard guard(lock_);
  if (stillAbsent_.fetch_add(1) == 0) {
    firstStillAbsent_ = missing;
  }
}

void K2ImportTaskManager::NoteUnreadContent(int64_t guid, const XpSysFailure& unseen,
                                            const XdbAccessor::IContentInfo& content) {
  const XpString named = RecordFileName(content);
  {
    Guard guard(lock_);
    if (failedItems_.fetch_add(1) == 0) {
      firstItemFailure_.file = named;
      firstItemFailure_.code = XpResultFromErrno(unseen.error != 0 ? unseen.error : EIO);
      firstItemFailure_.cause = unseen;
      firstItemFailure_.seen = SeenOf(unseen);
    }
  }
  // Listed and not imported: the history does not pass it, and its record
  // stays for the next import.
  listedIds_.insert(guid);
}

void K2ImportTaskManager::RaiseHistory(int64_t importedId) {
  importedIds_.insert(importedId);
  // Found again: no longer looked for.
  history_->RemoveAbsent(importedId);
  // The highest listed id below which every listed content was imported;
  // the history never passes a content that was not.
  // The contents below the cursor are imported already: each is passed
  // once in a run.
  bool raised = false;
  int64_t highest = 0;
  for (; firstUnimported_ != listedIds_.end() && importedIds_.count(*firstUnimported_) != 0; ++firstUnimported_) {
    highest = *firstUnimported_;
    raised = true;
  }
  if (raised) {
    (void)history_->UpdateMax(highest);  // in memory: the save below tells
  }
  // One file per item, or per batch while the journal holds each item of
  // it; the other file follows at the run's end.
  if (++unsavedItems_ < history_->ItemsPerSave() && IsJournalWhole()) {
    return;
  }
  unsavedItems_ = 0;
  XpClearSysFailure();
  const XpResult saved = history_->SaveCount();
  if (saved != kXpOk) {
    NoteHistoryFailure(history_->CountFilePath(), saved);
  }
}

bool K2ImportTaskManager::EndsTold(XpResult result, bool ranThrough) const {
  return result == kXpOk && (ranThrough || !StopSeen());
}

void K2ImportTaskManager::PassToldContents() {
  if (!history_) {
    return;
  }
  bool changed = false;
  for (const int64_t guid : absentIds_) {
    changed = changed || !history_->IsAbsent(guid);
    history_->AddAbsent(guid);
  }
  // Every content looked for again is listed while its record is there.
  const std::set<int64_t> absent = history_->GetAbsent();
  for (const int64_t guid : absent) {
    if (contents_ != nullptr && outcome_.listed.count(guid) == 0) {
      history_->RemoveAbsent(guid);
      changed = true;
    }
  }
  AdvanceHistory(changed);
}

void K2ImportTaskManager::AdvanceHistory(bool changed) {
  bool raised = false;
  int64_t highest = 0;
  for (const int64_t guid : listedIds_) {
    if (importedIds_.count(guid) == 0 && uncopiableIds_.count(guid) == 0 && absentIds_.count(guid) == 0) {
      break;
    }
    highest = guid;
    raised = true;
  }
  if (raised) {
    (void)history_->UpdateMax(highest);  // in memory: the save below tells
  }
  (void)changed;  // a save writes only the files that do not hold the count
  XpClearSysFailure();
  const XpResult saved = history_->Save();
  if (saved != kXpOk) {
    NoteHistoryFailure(history_->GetFilePath(), saved);
  }
}

bool K2ImportTaskManager::IsJournalWhole() const {
  Guard guard(lock_);
  return resume_ && journalFailure_.file.IsEmpty();
}

void K2ImportTaskManager::NoteHistorySetAside() {
  const std::vector<K2DifferentialHistory::SetAside>& files = history_->SetAsideFiles();
  if (files.empty()) {
    return;
  }
  Guard guard(lock_);
  historySetAside_.file = files.front().file;
  historySetAside_.code = files.front().code;
  historySetAside_.cause = files.front().cause;
}

void K2ImportTaskManager::NoteHistoryFailure(const XpString& file, XpResult code) {
  Guard guard(lock_);
  if (historyFailure_.file.IsEmpty()) {
    historyFailure_.file = file;
    historyFailure_.code = code;
    historyFailure_.cause = XpLastSysFailure();
  }
}

void K2ImportTaskManager::RemoveCreatedFolders() {
  for (auto folder = createdFolders_.rbegin(); folder != createdFolders_.rend(); ++folder) {
    // Only an empty folder goes.
    (void)XpRemoveDirectory(*folder);
  }
}

XpResult K2ImportTaskManager::SaveRecord() {
  XpClearSysFailure();
  K2ImportRecord document;
  const XpResult built = document.Build(records_, destinationFolder_);
  // The record keeps what was built even after a failure.
  const XpResult saved = document.SaveToFile(recordFilePath_);
  return built != kXpOk ? built : K2PcFailureCode(saved, kK2ErrImportDiskFull);
}

XpResult K2ImportTaskManager::RemoveFromCamera(bool tell, size_t* tried) {
  if (tell) {
    PostInternal(kCodeRemovalBegins);
  }
  XpResult result = kXpOk;
  size_t next = 0;
  bool committed = true;
  while (next < removals_.size() && !StopSeen() && committed) {
    const XpResult chunk = RemoveChunk(&next, &committed, tell);
    if (chunk != kXpOk) {
      result = chunk;
    }
    WaitWhilePaused();
  }
  if (tried != nullptr) {
    *tried = committed ? next : 0;
  }
  return result;
}

XpResult K2ImportTaskManager::RemoveChunk(size_t* next, bool* committed, bool tell) {
  const size_t end = std::min(removals_.size(), *next + K2GetBatchSize(true));
  std::vector<int32_t> positions;
  std::vector<int64_t> ids;
  // The ids of those whose camera files went, not only their records.
  std::set<int64_t> withFiles;
  for (; *next < end && !paused_.load() && !StopSeen(); ++*next) {
    K2ImportTaskDCFObj& item = *removals_[*next];
    if (IsSourceReadOnly(item)) {
      if (tell) {
        PostInternal(kCodeReadOnlyKept);
      }
      continue;
    }
    XpStringVector files;
    if (item.CollectRemovableFiles(&files) != kXpOk) {
      continue;
    }
    XpClearSysFailure();
    const XpResult removed = files.empty() ? kXpOk : RemoveCardFiles(files, tell);
    if (removed != kXpOk && removed != kXpErrFileNotFound) {
      // Its record stays: the next import removes what is left.
      NoteKeptItem(item, removed, XpLastSysFailure());
      continue;
    }
    positions.push_back(item.GetContentIndex());
    ids.push_back(static_cast<int64_t>(item.GetContentId()));
    if (!files.empty()) {
      withFiles.insert(ids.back());
    }
  }
  // A record whose camera files are all gone goes all the same.
  if (positions.empty() || database_ == nullptr || contents_ == nullptr) {
    return kXpOk;
  }
  XpResult result = kXpOk;
  std::vector<int64_t> deleted;
  const int32_t count = contents_->GetCount();
  for (size_t index = 0; index < positions.size(); ++index) {
    if (positions[index] < 0 || positions[index] >= count) {
      continue;
    }
    try {
      database_->DeleteContent(contents_->GetAt(positions[index]));
      deleted.push_back(ids[index]);
    } catch (const XdbAccessor::XdbException&) {
      NoteRunFailure();
      result = K2AlbumDatabaseFailureCode(kK2ErrAlbumDatabase, cameraRoot_);
      break;
    }
  }
  // The chunk's camera files are gone: a commit that fails leaves them
  // listed, which the run reports and goes no further.
  XpClearSysFailure();
  const int32_t commit = database_->Commit();
  if (commit != 0) {
    NoteRunFailure();
    *committed = false;
    outcomeUnknown_ = outcomeUnknown_.load() || commit == XdbAccessor::kXdbCommitOutcomeUnknown;
    return K2CommitFailureCode(commit, cameraRoot_);
  }
  outcome_.removed.insert(deleted.begin(), deleted.end());
  removedItems_ += static_cast<uint32_t>(
      std::count_if(deleted.begin(), deleted.end(), [&withFiles](int64_t id) { return withFiles.count(id) != 0; }));
  return result;
}

void K2ImportTaskManager::NotifyCurrentItem(const XpString& destinationFolder,
                                            const XpString& mainFile) {
  XpSharedPtr<XfObject> payload(new (std::nothrow) K2ObjectForNotification(
      PreviewPicture(card_.get(), mainFile), XpPathGetLeafName(destinationFolder),
      XpPathGetFileName(mainFile)));
  PostProgress(kCodeItemStarts, 0, payload);
}

XpResult K2ImportTaskManager::FillImportRecord(K2ImportedObject& record, int32_t position) {
  if (position >= 0 && contents_ != nullptr && position < contents_->GetCount()) {
    const XdbAccessor::IContentInfo* content = contents_->GetAt(position);
    record.date = content->GetDate();
    (void)record.date.UtcToLocal();
    const int32_t favorites = content->GetFavoriteFlags();
    for (int32_t bit = 0; bit < kFavoriteBits; ++bit) {
      if ((favorites & (1 << bit)) != 0) {
        record.favourites.push_back(bit + 1);
      }
    }
  }
  return WriteModdSideFile(record);
}

XpResult K2ImportTaskManager::WriteModdSideFile(K2ImportedObject& record) {
  if (record.favourites.empty() || record.files.empty()) {
    return kXpOk;
  }
  const XpString sidePath = SiblingPath(record.files.front(), kModdExtension);
  SfModdXML side;
  XpResult result = side.InitHeader();
  if (result == kXpOk) {
    result = side.SetFavoriteList(record.favourites, true);
  }
  if (result == kXpOk) {
    result = side.SaveToFile(sidePath);
  }
  if (result == kXpOk) {
    record.files.push_back(sidePath);
  }
  return result;
}
