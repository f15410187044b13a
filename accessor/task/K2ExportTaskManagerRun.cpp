// The run of the export task manager on the camera: the album database,
// the checks before anything is written, the folder loop with its marker,
// the batches of copies and their records.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>

#include "accessor/task/K2DCFAllocation.h"
#include "accessor/task/K2ExportResult.h"
#include "accessor/task/K2ExportTaskManager.h"
#include "platform/result/XpResultTranslation.h"
#include "platform/result/XpResultTranslation.h"
#include "accessor/task/helpers/K2CardCleanup.h"
#include "accessor/task/helpers/K2FailureCodes.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "accessor/task/helpers/K2TransferMarker.h"
#include "camerastore/dcf/XpDCFNames.h"
#include "camerastore/dcf/XpDCFRootDir.h"
#include "camerastore/xdb/IAlbumInfo.h"
#include "camerastore/xdb/IContentInfo.h"
#include "camerastore/xdb/IContentList.h"
#include "camerastore/xdb/IXdbAccessor.h"
#include "camerastore/xdb/XdbException.h"
#include "camerastore/xdb/XdbLeftovers.h"
#include "framework/progress/XfViewProgress.h"
#include "platform/fs/XpCopyBatch.h"
#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpFileOperations.h"
#include "platform/fs/XpFileOpSupport.h"
#include "platform/fs/XpTreeFolder.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/path/XpPath.h"

namespace {

using Guard = std::lock_guard<XpCriticalSection>;

// Free space the camera keeps beyond the rounded size of all files.
constexpr uint64_t kFreeSpaceMargin = 47185920;
// Favourite values 1 to 6 are the flag bits 0x1 to 0x20.
constexpr int32_t kFirstFavorite = 1;
constexpr int32_t kLastFavorite = 6;
constexpr const char16_t* kThumbnailExtension = u".THM";
// The made thumbnail waits in the run's folder for its copy.
constexpr const char16_t* kMadeThumbnailSuffix = u".tmp";
constexpr const char* kNotAPicture = "not a readable JPEG picture";
constexpr const char* kNoThumbnail = "no thumbnail can be made of this movie";
constexpr const char16_t* kDatabaseFolderName = u"DBFILES";

// The DCF numbers the album database's records hold, by folder.
K2DCFAllocation::RecordedNumbers NumbersOfRecords(XdbAccessor::IXdbAccessor& database) {
  K2DCFAllocation::RecordedNumbers numbers;
  for (const XdbAccessor::XdbContentNumber& number : database.GetContentNumbers()) {
    numbers[number.folder].insert(number.file);
  }
  return numbers;
}

// The highest DCF numbers among those of the records that count for the
// allocation.
XdbAccessor::XdbContentNumber HighestNumberOfRecords(XdbAccessor::IXdbAccessor& database) {
  XdbAccessor::XdbContentNumberBounds bounds;
  bounds.lowFolder = K2DCFAllocation::kLowestRecordedFolder;
  bounds.highFolder = K2DCFAllocation::kFolderNumberEnd - 1;
  bounds.lowFile = 1;
  bounds.highFile = K2DCFAllocation::kMaxFileNumber;
  return database.GetHighestContentNumber(bounds);
}

int32_t FavoriteFlags(const std::vector<int32_t>& favorites) {
  int32_t flags = 0;
  for (const int32_t value : favorites) {
    if (value >= kFirstFavorite && value <= kLastFavorite) {
      flags |= 1 << (value - kFirstFavorite);
    }
  }
  return flags;
}

// The movie's destination with its extension, and only that, replaced.
XpString ThumbnailPathFor(const XpString& movieDestination) {
  XpString folder;
  XpString name;
  XpPathSplit(movieDestination, &folder, &name, nullptr);
  return folder + name + kThumbnailExtension;
}

// The thumbnail among the item's files that exists in its source folder;
// "" when there is none.
XpString SourceThumbnail(const K2ExportItem& item) {
  for (const XpString& name : item.fileNames) {
    if (XpPathGetExtension(name).CompareNoCase(kThumbnailExtension) != 0) {
      continue;
    }
    const XpString path = XpPathJoin(item.sourceFolder, name);
    if (XpFileExists(path)) {
      return path;
    }
  }
  return XpString();
}

// This thread's last system failure, or "" when none was recorded.
std::string LastSysFailureText() { return XpDescribeSysFailure(XpLastSysFailure()); }

// The files of items on the card: a movie's thumbnail is one more.
uint32_t FilesOf(const K2ExportItemVector& items) {
  uint32_t files = 0;
  for (const K2ExportItem& item : items) {
    files += item.contentType == kK2ContentTypeMovie ? 2 : 1;
  }
  return files;
}

std::string Utf8(const XpString& text) { return text.ToMultiByte().ToStdString(); }

// The name of path's entry in its folder, UTF-8.
std::string LeafOf(const XpString& path) { return Utf8(XpPathGetLeafName(path)); }

// The DCF number of folder (with or without its trailing '/'); -1 when its
// name is not a DCF folder's.
int32_t FolderNumber(const XpString& folder) {
  XpString path = folder;
  XpPathRemoveTrailingBackslash(path);
  const XpString name = XpPathGetFileName(path);
  return XpDCFIsDirectoryName(name) ? XpDCFGetDirectoryNumber(name) : -1;
}

}  // namespace

// The copies of one batch: each copy belongs to one of the batch's items (a
// movie has two, its file and its thumbnail), in the order they were added.
struct K2ExportBatch {
  // The card's folder the copies go into, held for the whole batch.
  const XpTreeFolder* folder = nullptr;
  XpCopyBatch copies;
  std::vector<size_t> owners;
  K2ExportItemVector items;
};

namespace {

// Whether the copies into folder reach the medium with the album database:
// the commit waits once for the card's file system before the swap, which
// makes every copy written there and its name durable with the database.
bool SharesTheDatabasesMedium(const XpString& root, const XpTreeFolder& folder) {
  struct stat card {};
  struct stat target {};
  return XpFsStat(root, &card) && XpSysCalls::Current().Fstat(folder.Descriptor(), &target) == 0 &&
         card.st_dev == target.st_dev;
}

}  // namespace

XpResult K2ExportTaskManager::RunExport() {
  XpString root = GetDestinationRoot();
  XpPathAddTrailingBackslash(root);
  ReleaseAlbumDatabase();
  {
    Guard guard(lock_);
    exported_ = 0;
    leftOnCard_ = 0;
    outcomeUnknown_ = false;
    inDoubt_ = 0;
    warnings_.clear();
    databaseFolder_ = Utf8(XpPathJoin(root, kDatabaseFolderName));
  }
  // Only this run's leftovers are told.
  (void)XdbAccessor::XdbLeftovers::Take();
  XpResult result = kXpOk;
  try {
    result = RunExportChecked(root);
  } catch (const XdbAccessor::XdbException&) {
    result = kK2ErrAlbumDatabase;
  } catch (const std::bad_alloc&) {
    result = kK2ErrAlbumDatabase;
  }
  ReleaseAlbumDatabase();
  for (const XdbAccessor::XdbLeftover& leftover : XdbAccessor::XdbLeftovers::Take()) {
    NoteWarning(XdbAccessor::XdbLeftovers::Describe(leftover));
  }
  bool fullCard = false;
  {
    Guard guard(lock_);
    fullCard = skippedForFullCard_;
  }
  // The run wrote what it could; the files the full card refused are told
  // with the disk-full text.
  if (fullCard && (result == kXpOk || result == kXpErrStopped)) {
    return kK2ErrCopyDiskFull;
  }
  return result;
}

XpResult K2ExportTaskManager::RunExportChecked(const XpString& root) {
  XdbAccessorFactory factory;
  {
    Guard guard(lock_);
    factory = xdbFactory_;
  }
  XdbAccessor::IXdbAccessor* accessor = nullptr;
  XpClearSysFailure();
  const XpResult opened = factory ? factory(&accessor, root) : kXpErrNotSupported;
  xdb_ = accessor;
  // A camera without an album database cannot take the export either; an
  // entry of "DBFILES" the store refused is named.
  if (opened != kXpOk || xdb_ == nullptr) {
    if (K2IsDestinationGone(root)) {
      return kK2ErrCameraGone;
    }
    // A refused entry of the store is named in the box as in the line; a
    // store that is not ours is the album database's trouble.
    if (XpLastSysFailure().Empty()) {
      NoteFailure("the album database " + databaseFolder_ + " cannot be opened");
    } else {
      NoteSysFailure();
    }
    return kK2ErrAlbumDatabase;
  }
  XpResult result = CheckBeforeWriting();
  if (result != kXpOk) {
    return result;
  }
  // From here the card is reached through its root only: nothing it holds
  // leads the run off it.
  XpRootedTree card;
  XpClearSysFailure();
  result = card.Open(root);
  if (result != kXpOk) {
    if (K2IsDestinationGone(root)) {
      return kK2ErrCameraGone;
    }
    NoteSysFailure();
    return result;
  }
  return ExportToCard(card, root);
}

XpResult K2ExportTaskManager::ExportToCard(const XpRootedTree& card, const XpString& root) {
  XpResult result = ClearMarkedFolder(card);
  if (result != kXpOk) {
    return result;
  }
  // The DCF root is made unless it is there; an entry of another kind
  // under its name refuses the export, named on the failure line.
  XpString dcfPath = XpDCFGetRootPath(root, kXpDCFRootImage);
  {
    XpTreeFolder dcfRoot;
    XpClearSysFailure();
    if (card.MakeFolder(dcfPath, &dcfRoot) != kXpOk) {
      NoteSysFailure();
      return K2CardFolderFailureCode(root);
    }
  }
  XpPathAddTrailingBackslash(dcfPath);
  K2DCFAllocation allocation(card, dcfPath);
  // A number a record holds is not free, its file on the card or not:
  // the highest is asked for, every one only for a search below it.
  const XdbAccessor::XdbContentNumber highest = HighestNumberOfRecords(*xdb_);
  XdbAccessor::IXdbAccessor* database = xdb_;
  allocation.SetHighestRecordedNumbers(highest.folder, highest.file,
                                       [database] { return NumbersOfRecords(*database); });
  K2ExportItemVector items;
  {
    Guard guard(lock_);
    items = exportable_;
  }
  XpStringVector destinations;
  XpClearSysFailure();
  result = allocation.FindDCFFolder(items, &destinations);
  {
    Guard guard(lock_);
    exportable_ = items;
  }
  if (result == kK2ErrDCFFull) {
    // Used-up numbering is no refused entry: its box stays.
    NoteFailure(allocation.UsedUpDetail());
    return result;
  }
  if (result != kXpOk) {
    NoteSysFailure();
    return result == kXpErrCreateDirFailed ? K2CardFolderFailureCode(root) : result;
  }

  ReleaseAlbums();
  XpStringVector folders;
  if (K2CollectFolders(destinations, &folders) != kXpOk) {
    return kXpErrBadArgument;
  }
  RemoveCardTemporaries(card, folders);
  return ExportFolders(card, folders);
}

XpResult K2ExportTaskManager::CheckBeforeWriting() {
  if (!HasEnoughFreeSpace()) {
    return kK2ErrCameraFull;
  }
  if (!CheckDatabaseCapacity()) {
    return kK2ErrTooManyContents;
  }
  const XpString tempDir = CurrentConfig().GetTempDir();
  if (!XpDirectoryExists(tempDir)) {
    return kK2ErrNoTempDir;
  }
  if (!XpIsDirectoryWritable(tempDir)) {
    return kK2ErrTempDirNotWritable;
  }
  return kXpOk;
}

void K2ExportTaskManager::RemoveCardTemporaries(const XpRootedTree& card,
                                                const XpStringVector& folders) {
  // Best effort: what stays goes with a later run into the same folder.
  (void)K2RemovePendingTemporaries(card, XpString::FromUtf8(card.RootPath()));
  for (const XpString& folder : folders) {
    (void)K2RemovePendingTemporaries(card, folder);
  }
}

XpResult K2ExportTaskManager::ClearMarkedFolder(const XpRootedTree& card) {
  // A run killed between a batch's copies and its commit left pictures
  // that the album database does not know, in the folder its marker names.
  XpClearSysFailure();
  XpString marked;
  const XpResult found = K2FindMarkedFolder(card, &marked);
  if (found != kXpOk) {
    NoteSysFailure();
    return found;
  }
  if (marked.IsEmpty()) {
    return kXpOk;
  }
  // The marker is the only pointer to the folder: its partial copies go
  // before it may, or the run ends and keeps it.
  const XpResult temporaries = K2RemovePendingTemporaries(card, marked);
  if (temporaries != kXpOk) {
    NoteSysFailure();
    return K2CardFailureCode(temporaries, XpString::FromUtf8(card.RootPath()));
  }
  // Records that cannot be read leave the killed run's files unknown: the
  // album database's failure ends the run, nothing removed, the marker kept.
  XpSysFailure unread;
  const std::set<int32_t> recorded = RecordedFileNumbers(marked, &unread);
  XpClearSysFailure();
  size_t removed = 0;
  const XpResult cleared = unread.Empty() ? K2RemoveUnrecordedExports(card, marked, recorded, &removed)
                                          : XpResultFromErrno(unread.error != 0 ? unread.error : EIO);
  if (cleared != kXpOk) {
    // The folder's files are not known: the marker stays for the next
    // export, and this one ends before it writes.
    if (!unread.Empty()) {
      XpSetSysFailure(unread);
    }
    NoteSysFailure();
    return K2CardFailureCode(cleared, XpString::FromUtf8(card.RootPath()));
  }
  return kXpOk;
}

std::set<int32_t> K2ExportTaskManager::RecordedFileNumbers(const XpString& folder, XpSysFailure* unread) {
  const int32_t folderNumber = FolderNumber(folder);
  std::set<int32_t> numbers;
  std::unique_ptr<XdbAccessor::IContentList> contents(xdb_->GetAllContents());
  if (!contents) {
    XdbAccessor::XdbRaiseCode(kXpErrGeneric);
  }
  for (int32_t index = 0; index < contents->GetCount(); ++index) {
    const XpString path = contents->GetAt(index)->GetPath();
    if (path.IsEmpty() && unread->Empty()) {
      // A record whose file the card could not show may be of this folder.
      *unread = contents->GetAt(index)->GetPathUnread();
    }
    XpString base;
    XpPathSplit(path, nullptr, &base, nullptr);
    if (FolderNumber(XpPathGetDirectory(path)) == folderNumber && XpDCFIsFileName(base)) {
      numbers.insert(XpDCFGetFileNumber(base));
    }
  }
  return numbers;
}

XpResult K2ExportTaskManager::ExportFolders(const XpRootedTree& card,
                                            const XpStringVector& folders) {
  XpResult result = kXpOk;
  bool marked = false;
  for (const XpString& folder : folders) {
    if (IsStopRequested()) {
      break;
    }
    // Held from here: whatever the card does to the folder's name, the
    // copies, the probe and the clean-up reach this folder only.
    XpTreeFolder held;
    XpClearSysFailure();
    if (card.OpenFolder(folder, &held) != kXpOk || !XpIsFolderWritable(held)) {
      NoteSysFailure();
      return kK2ErrFolderNotWritable;
    }
    XpClearSysFailure();
    result = K2WriteTransferMarker(card, folder, WorkFolder());
    if (result != kXpOk) {
      NoteSysFailure();
      result = K2CardFailureCode(result, XpString::FromUtf8(card.RootPath()));
      break;
    }
    marked = true;
    result = ExportIntoFolder(folder, held);
    WaitWhilePaused();
    // An error in one folder ends the export; the next folder would hide it.
    if (result != kXpOk && result != kXpErrStopped) {
      break;
    }
  }
  if (result != kXpOk && result != kXpErrStopped) {
    return result;
  }
  if (!marked) {
    return result;
  }
  RemoveMarker(card);
  return kXpOk;
}

void K2ExportTaskManager::RemoveMarker(const XpRootedTree& card) {
  const std::string marker = Utf8(K2TransferMarkerPath(card));
  {
    // What stays unrecorded is found through the marker by the next run.
    Guard guard(lock_);
    if (leftOnCard_ > 0) {
      return;
    }
  }
  XpClearSysFailure();
  bool removed = false;
  const XpResult result = K2RemoveTransferMarker(card, &removed);
  if (result == kXpOk) {
    return;
  }
  // Every batch is committed: the marker only tells the next export where
  // to look, and it removes the marker too.
  char code[16];
  std::snprintf(code, sizeof code, " (0x%04X)", static_cast<unsigned>(result));
  const std::string cause = code + std::string(": ") + LastSysFailureText();
  if (removed) {
    NoteWarning("the removal of the marker " + marker + " may not be on the card" + cause +
                "; the next export removes the marker if it is still there");
  } else {
    NoteWarning("the marker " + marker + " stays on the card" + cause + "; the next export removes it");
  }
}

XpResult K2ExportTaskManager::ExportIntoFolder(const XpString& folder, const XpTreeFolder& held) {
  const size_t batchSize = K2GetBatchSize(false);
  size_t count = 0;
  {
    Guard guard(lock_);
    count = exportable_.size();
  }
  XpResult result = kXpOk;
  size_t next = 0;
  while (next < count && !IsStopRequested()) {
    const size_t end = std::min(count, next + batchSize);
    // The batch's copies reach their names together, before their records.
    K2ExportBatch batch;
    batch.folder = &held;
    for (; next < end && !IsStopRequested(); ++next) {
      K2ExportItem item;
      {
        Guard guard(lock_);
        item = exportable_[next];
      }
      if (!K2IsFileInFolder(folder, item.destination)) {
        continue;
      }
      result = CopyItem(item, &batch);
      {
        Guard guard(lock_);
        exportable_[next] = item;
      }
      // The copies of this batch so far never reach their names.
      if (result != kXpOk && result != kXpErrStopped) {
        return result;
      }
      WaitWhilePaused();
    }
    next = end;
    result = PublishCopies(&batch);
    if (result != kXpOk) {
      return result;
    }
    result = RegisterBatch(held, batch.items);
    if (result != kXpOk) {
      return result;
    }
  }
  return IsStopRequested() ? kXpErrStopped : result;
}

XpResult K2ExportTaskManager::CopyItem(K2ExportItem& item, K2ExportBatch* batch) {
  XpClearSysFailure();
  XpResult result = kXpOk;
  if (item.contentType == kK2ContentTypeJpeg && !CurrentConfig().GetChangeImageFileSize()) {
    result = ReencodeJpegIfNeeded(item);
    if (result != kXpOk) {
      NoteFailure(K2DescribeFailure(item.FirstSourcePath(), kNotAPicture));
      return result;
    }
  }
  result = K2GetParentFolderName(item.FirstSourcePath(), &item.albumName);
  if (result != kXpOk) {
    return result;
  }
  NotifyCurrentItem(item);
  XpClearSysFailure();
  result = batch->copies.AddInto(item.fileToWrite, *batch->folder, LeafOf(item.destination), this);
  if (result == kXpErrStopped) {
    return result;
  }
  if (result != kXpOk) {
    return SkipFailedCopy(result);
  }
  batch->owners.push_back(batch->items.size());
  if (item.contentType == kK2ContentTypeMovie) {
    const size_t copies = batch->copies.Size();
    result = AddMovieThumbnail(item, batch);
    // Fewer copies: the movie was skipped and its own copy taken out.
    if (result != kXpOk || batch->copies.Size() < copies) {
      return result;
    }
  }
  batch->items.push_back(item);
  return kXpOk;
}

XpResult K2ExportTaskManager::SkipFailedCopy(XpResult failure) {
  const XpSysFailure record = XpLastSysFailure();
  const std::string reason = XpDescribeSysFailure(record);
  XpString root = GetDestinationRoot();
  XpPathAddTrailingBackslash(root);
  if (K2IsDestinationGone(root)) {
    NoteFailure(reason);
    return kK2ErrCameraGone;
  }
  {
    Guard guard(lock_);
    ++skipped_;
    if (firstSkip_.empty()) {
      firstSkip_ = reason;
    }
    skippedForFullCard_ = skippedForFullCard_ || K2IsFullFailure(failure, record.error);
  }
  PostInternal(kCodeFileSkipped, XpSharedPtr<XfObject>());
  return kXpOk;
}

XpResult K2ExportTaskManager::PublishCopies(K2ExportBatch* batch) {
  if (batch->items.empty()) {
    batch->copies.Clear();
    return kXpOk;
  }
  // A copy reaches its name before its record, and is durable when the
  // batch's commit is: a run stopped in between leaves copies that the
  // next run removes, as the folder's marker names them.
  XpString root = GetDestinationRoot();
  XpPathAddTrailingBackslash(root);
  const XpCopyBatch::Durability durability = SharesTheDatabasesMedium(root, *batch->folder)
                                                 ? XpCopyBatch::Durability::kUnflushed
                                                 : XpCopyBatch::Durability::kFlushed;
  std::vector<XpResult> results;
  XpClearSysFailure();
  if (batch->copies.Publish(&results, durability) == kXpOk) {
    return kXpOk;
  }
  // An item is published when all its files are; the files of one that is
  // not go again, and it is skipped like a copy that failed while written.
  std::vector<XpResult> outcomes(batch->items.size(), kXpOk);
  for (size_t copy = 0; copy < results.size(); ++copy) {
    XpResult& outcome = outcomes[batch->owners[copy]];
    if (outcome == kXpOk) {
      outcome = results[copy];
    }
  }
  K2ExportItemVector published;
  K2ExportItemVector failed;
  for (size_t index = 0; index < batch->items.size(); ++index) {
    (outcomes[index] == kXpOk ? published : failed).push_back(batch->items[index]);
  }
  RemovePublished(*batch->folder, failed);
  for (size_t index = 0; index < batch->items.size(); ++index) {
    if (outcomes[index] == kXpOk) {
      continue;
    }
    const XpResult skipped = SkipFailedCopy(outcomes[index]);
    if (skipped != kXpOk) {
      return skipped;
    }
  }
  batch->items.swap(published);
  return kXpOk;
}

XpResult K2ExportTaskManager::AddMovieThumbnail(const K2ExportItem& item, K2ExportBatch* batch) {
  const XpString thumbnail = ThumbnailPathFor(item.destination);
  XpString source = SourceThumbnail(item);
  if (source.IsEmpty()) {
    source = XpPathJoin(WorkFolder(), XpPathGetFileName(thumbnail) + kMadeThumbnailSuffix);
    createdFiles_->Add(source);
    const XpResult made = MakeMovieThumbnail(item.fileToWrite, source, item.shootingDate);
    if (made != kXpOk) {
      NoteFailure(K2DescribeFailure(item.fileToWrite, kNoThumbnail));
      return made;
    }
  }
  XpClearSysFailure();
  const XpResult added = batch->copies.AddInto(source, *batch->folder, LeafOf(thumbnail), nullptr);
  if (added != kXpOk) {
    // The movie goes with its thumbnail or not at all.
    batch->copies.DropLast();
    batch->owners.pop_back();
    return SkipFailedCopy(added);
  }
  batch->owners.push_back(batch->items.size());
  return kXpOk;
}

void K2ExportTaskManager::RemovePublished(const XpTreeFolder& folder,
                                          const K2ExportItemVector& items) {
  const XpSysFailure cause = XpLastSysFailure();
  uint32_t stay = 0;
  for (const K2ExportItem& item : items) {
    // What stays is cleared by the next export, as the run's marker stays
    // on the camera.
    XpStringVector files{item.destination};
    if (item.contentType == kK2ContentTypeMovie) {
      files.push_back(ThumbnailPathFor(item.destination));
    }
    for (const XpString& file : files) {
      const bool removed =
          XpSysCalls::Current().Unlinkat(folder.Descriptor(), LeafOf(file).c_str(), 0) == 0;
      stay += !removed && errno != ENOENT ? 1 : 0;
    }
  }
  XpSetSysFailure(cause);
  Guard guard(lock_);
  leftOnCard_ += stay;
}

void K2ExportTaskManager::NoteInDoubt(const K2ExportItemVector& batch) {
  Guard guard(lock_);
  outcomeUnknown_ = true;
  inDoubt_ += FilesOf(batch);
}

XpResult K2ExportTaskManager::RecordBatch(const K2ExportItemVector& batch) {
  try {
    for (const K2ExportItem& item : batch) {
      XdbAccessor::IAlbumInfo*& album = albums_[item.sourceFolder];
      if (album == nullptr) {
        album = xdb_->CreateAlbum(item.albumName);
      }
      if (album == nullptr) {
        albums_.erase(item.sourceFolder);
        return kK2ErrAlbumDatabase;
      }
      XdbAccessor::IContentInfo* content =
          xdb_->CreateContent(album, item.destination, K2LocalToUtc(item.shootingDate),
                              FavoriteFlags(item.favoriteList));
      if (content == nullptr) {
        return kK2ErrAlbumDatabase;
      }
      content->Release();
    }
  } catch (const XdbAccessor::XdbException&) {
    NoteSysFailure();
    XpString root = GetDestinationRoot();
    XpPathAddTrailingBackslash(root);
    return K2AlbumDatabaseFailureCode(kK2ErrAlbumDatabase, root);
  } catch (const std::bad_alloc&) {
    return kK2ErrAlbumDatabase;
  }
  return kXpOk;
}

XpResult K2ExportTaskManager::RegisterBatch(const XpTreeFolder& folder,
                                            const K2ExportItemVector& batch) {
  if (xdb_ == nullptr) {
    return kK2ErrAlbumDatabase;
  }
  // A batch that is not committed is not exported: its files go again, and
  // the album database never records it later (the accessor drops the work
  // copy of a failed edit).
  const XpResult recorded = RecordBatch(batch);
  if (recorded != kXpOk) {
    RemovePublished(folder, batch);
    return recorded;
  }
  XpClearSysFailure();
  int32_t committed = static_cast<int32_t>(kXpErrGeneric);
  try {
    committed = xdb_->Commit();
  } catch (const XdbAccessor::XdbException&) {
    // As a failed commit.
  }
  if (committed == 0) {
    Guard guard(lock_);
    exported_ += static_cast<uint32_t>(batch.size());
    return kXpOk;
  }
  const XpResult failure = CommitFailure(committed);
  NoteSysFailure();
  // A commit that may have reached the card keeps its files: the next
  // export removes them only if the album database does not record them.
  if (committed == XdbAccessor::kXdbCommitOutcomeUnknown) {
    NoteInDoubt(batch);
  } else {
    RemovePublished(folder, batch);
  }
  return failure;
}

XpResult K2ExportTaskManager::CommitFailure(int32_t code) const {
  XpString root = GetDestinationRoot();
  XpPathAddTrailingBackslash(root);
  return K2CommitFailureCode(code, root);
}

bool K2ExportTaskManager::HasEnoughFreeSpace() {
  XpString root = GetDestinationRoot();
  XpPathAddTrailingBackslash(root);
  const uint32_t cluster = K2GetVolumeClusterSize(root);
  uint64_t required = 0;
  for (const int64_t size : GetFileSizes()) {
    required += K2RoundUpToClusters(size, cluster);
  }
  FreeSpaceQuery query;
  {
    Guard guard(lock_);
    query = freeSpaceQuery_;
  }
  const int64_t available = query ? query(root) : -1;
  if (available < 0) {
    return false;
  }
  return static_cast<uint64_t>(available) >= required + kFreeSpaceMargin;
}

bool K2ExportTaskManager::CheckDatabaseCapacity() {
  if (xdb_ == nullptr) {
    return false;
  }
  uint32_t groups = 0;
  uint32_t items = 0;
  GetCounts(&groups, &items);
  try {
    return static_cast<int64_t>(items) <= xdb_->GetRemainingContentCapacity() &&
           static_cast<int64_t>(groups) <= xdb_->GetRemainingAlbumCapacity();
  } catch (const std::exception&) {
    return false;
  }
}

void K2ExportTaskManager::ReleaseAlbums() {
  std::map<XpString, XdbAccessor::IAlbumInfo*> albums;
  albums.swap(albums_);
  for (auto& entry : albums) {
    if (entry.second == nullptr) {
      continue;
    }
    try {
      entry.second->Release();
    } catch (const std::exception&) {
      // A handle that cannot be released is left to the database.
    }
  }
}

void K2ExportTaskManager::ReleaseAlbumDatabase() {
  ReleaseAlbums();
  XdbAccessor::IXdbAccessor* accessor = xdb_;
  xdb_ = nullptr;
  if (accessor == nullptr) {
    return;
  }
  try {
    accessor->Release();
  } catch (const std::exception&) {
    // The run's result stands; the accessor is forgotten either way.
  }
}

bool K2ExportTaskManager::IsStopRequested() const {
  Guard guard(lock_);
  return cancelled_ || (progressView_ != nullptr && progressView_->GetStopFlag());
}
