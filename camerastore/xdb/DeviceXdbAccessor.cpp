/*
 * Gives one handle over a card's database: reads go to an XdbReader, while edits go through an
 * XdbWriter into a work copy of the database folder. Commit flushes and closes the database, then
 * swaps the work copy into place, by an exchange where the OS supports one and otherwise by
 * renames through a backup folder. A failed swap rolls back to the old database, or leaves both
 * folders when neither state can be confirmed. The factory first recovers folders left by an
 * interrupted commit, then opens the database, then builds the accessor. The destructor places
 * pending edits unless an edit failed. Cleanup paths save and restore the caller's system failure.
 */
#include "camerastore/xdb/DeviceXdbAccessor.h"

#include <new>
#include <vector>

#include "camerastore/xdb/XdbCommitHooks.h"
#include "camerastore/xdb/XdbConnection.h"
#include "camerastore/xdb/XdbException.h"
#include "camerastore/xdb/XdbLeftovers.h"
#include "camerastore/xdb/XdbReader.h"
#include "camerastore/xdb/XdbStoreIdentityGlue.h"
#include "camerastore/xdb/XdbRecordWrites.h"
#include "camerastore/xdb/XdbWriter.h"
#include "platform/fs/XpSysFailure.h"

namespace XdbAccessor {

namespace {

using Kind = XpRootedTree::Kind;

// Puts the card's folders in order after an interrupted commit, the one
// recovery the database tool shares: kXpErrGeneric when there is no
// database at all.
[[nodiscard]] XpResult RecoverFolders(const XdbCardFolders& folders) {
  // A card whose folders could not be opened returns that code as is.
  if (folders.Opened() != kXpOk) {
    return folders.Opened();
  }
  // Folders that recovery could not remove do not fail it; each is noted by path and cause
  // instead.
  std::vector<XdbStoreRecovery::Stayed> stayed;
  const XpResult recovered = XdbStoreRecovery::Recover(folders.Store(), &XdbObserveStep, &stayed);
  for (const XdbStoreRecovery::Stayed& leftover : stayed) {
    XdbLeftovers::Note(folders.Store().PathOf(leftover.which), leftover.cause);
  }
  return recovered == kXpErrPathNotFound ? kXpErrGeneric : recovered;
}

// The runtime started and the database of folders opened: 0, 0x810D when
// the open refused, else 0x8000.
[[nodiscard]] XpResult OpenDatabase(const XdbCardFolders& folders) {
  // Both the runtime start and the master creation must answer 0 before any open.
  if (XdbRuntimeStart() != 0 || XdbCreateMaster() != 0) {
    return kXpErrGeneric;
  }
  const int32_t opened = XdbOpenDatabase(folders.Database().CStr());
  if (opened == kXdbOpened) {
    return kXpOk;
  }
  return opened == kXdbNotOpened ? kXpErrOpenFailed : kXpErrGeneric;
}

}  // namespace

// With nothrow, either member may stay null, and every method checks for that. The reader can
// still throw XdbException for a refused root, which the factory catches.
DeviceXdbAccessor::DeviceXdbAccessor(const XpString& root) : folders_(root) {
  reader_ = new (std::nothrow) XdbReader(root);
  writer_ = new (std::nothrow) XdbWriter(root);
}

DeviceXdbAccessor::~DeviceXdbAccessor() {
  // Kept so that releasing and placing below cannot change what the caller sees; it is restored at
  // the end.
  const XpSysFailure callers = XpLastSysFailure();
  // Read before writer_ is released, since HasPendingWorkCopy asks the writer and answers false
  // once writer_ is null.
  const bool pending = HasPendingWorkCopy();
  if (reader_ != nullptr) {
    reader_->Release();
    reader_ = nullptr;
  }
  if (writer_ != nullptr) {
    writer_->Release();
    writer_ = nullptr;
  }
  // A failed edit drops the work copy. Otherwise uncommitted edits are placed, and that result is
  // ignored.
  if (pending && editFailed_) {
    DiscardWorkCopy();
  } else if (pending) {
    (void)PlaceWorkCopy();
  }
  XpSetSysFailure(callers);
}

bool DeviceXdbAccessor::HasPendingWorkCopy() const { return writer_ != nullptr && writer_->IsWorkCopyOpen(); }

// The committed flag goes to the writer, and editFailed_ is reset so the next edits start clean.
void DeviceXdbAccessor::ForgetWorkCopy(bool committed) {
  if (writer_ != nullptr) {
    writer_->ForgetWorkCopy(committed);
  }
  editFailed_ = false;
}

template <typename Edit>
auto DeviceXdbAccessor::Guarded(Edit&& edit) -> decltype(edit()) {
  try {
    return edit();
  } catch (...) {
    editFailed_ = true;
    throw;
  }
}

// Without a reader, each read answers null, an empty list or a default number.
IAlbumList* DeviceXdbAccessor::GetAllAlbums() { return reader_ != nullptr ? reader_->GetAllAlbums() : nullptr; }

IContentList* DeviceXdbAccessor::GetAllContents() {
  return reader_ != nullptr ? reader_->GetAllContents() : nullptr;
}

IContentList* DeviceXdbAccessor::GetContentsByShareFlags(uint32_t flags) {
  return reader_ != nullptr ? reader_->GetContentsByShareFlags(flags) : nullptr;
}

IContentList* DeviceXdbAccessor::GetContentsAfterGuid(int64_t value) {
  return reader_ != nullptr ? reader_->GetContentsAfterGuid(value) : nullptr;
}

std::vector<XdbContentNumber> DeviceXdbAccessor::GetContentNumbers() {
  return reader_ != nullptr ? reader_->ReadContentNumbers() : std::vector<XdbContentNumber>();
}

XdbContentNumber DeviceXdbAccessor::GetHighestContentNumber(const XdbContentNumberBounds& bounds) {
  return reader_ != nullptr ? reader_->ReadHighestContentNumber(bounds) : XdbContentNumber();
}

XpString DeviceXdbAccessor::GetStoreIdentity() {
  XpString identity;
  (void)XdbGetStoreIdentity(&identity);  // "" when it cannot tell
  return identity;
}

// Guarded, so a throw from the writer marks the edits as failed.
void DeviceXdbAccessor::DeleteAlbum(IAlbumInfo* album) {
  if (writer_ != nullptr) {
    Guarded([&] { writer_->DeleteAlbum(album); });
  }
}

void DeviceXdbAccessor::DeleteContent(IContentInfo* content) {
  if (writer_ != nullptr) {
    Guarded([&] { writer_->DeleteContent(content); });
  }
}

IAlbumInfo* DeviceXdbAccessor::CreateAlbum(const XpString& title) {
  if (writer_ == nullptr) {
    return nullptr;
  }
  IAlbumInfo* album = Guarded([&] { return writer_->CreateAlbum(title); });
  // A null album also counts as a failed edit. Once set, the flag stays set until ForgetWorkCopy.
  editFailed_ = editFailed_ || album == nullptr;
  return album;
}

IContentInfo* DeviceXdbAccessor::CreateContent(IAlbumInfo* album, const XpString& path, const XpDateTime& date,
                                               int32_t favorite) {
  if (writer_ == nullptr) {
    return nullptr;
  }
  IContentInfo* content = Guarded([&] { return writer_->CreateContent(album, path, date, favorite); });
  editFailed_ = editFailed_ || content == nullptr;
  return content;
}

// With no writer there is no room.
int64_t DeviceXdbAccessor::GetRemainingContentCapacity() {
  return writer_ != nullptr ? writer_->GetRemainingContentCapacity() : 0;
}

int64_t DeviceXdbAccessor::GetRemainingAlbumCapacity() {
  return writer_ != nullptr ? writer_->GetRemainingAlbumCapacity() : 0;
}

int32_t DeviceXdbAccessor::Commit() {
  // Cleared first, so any failure read afterwards comes from this commit. Flush and close must
  // both answer 0 before the folders are swapped.
  XpClearSysFailure();
  const int32_t flushed = XdbFlush();
  if (flushed != 0) {
    return Refuse(flushed);
  }
  const int32_t closed = XdbCloseDatabase();
  if (closed != 0) {
    return Refuse(closed);
  }
  return CommitFolderSwap(true);
}

// Without a work copy the code passes through. Otherwise the copy is dropped and the database
// reopened, and the flush or close cause is restored over cleanup's.
int32_t DeviceXdbAccessor::Refuse(int32_t code) {
  if (!HasPendingWorkCopy()) {
    return code;
  }
  const XpSysFailure cause = XpLastSysFailure();
  (void)XdbCloseDatabase();
  DiscardWorkCopy();
  ForgetWorkCopy();
  (void)Reopen();
  XpSetSysFailure(cause);
  return code;
}

// Without a pending copy this only reopens when asked. Otherwise the writer forgets the copy with
// committed set to whether placing succeeded, and the reopen keeps the placing's failure.
int32_t DeviceXdbAccessor::CommitFolderSwap(bool reopen) {
  if (!HasPendingWorkCopy()) {
    return reopen ? Reopen() : 0;
  }
  const XpResult placed = PlaceWorkCopy();
  ForgetWorkCopy(placed == kXpOk);
  if (reopen) {
    const XpSysFailure kept = XpLastSysFailure();
    (void)Reopen();
    XpSetSysFailure(kept);
  }
  return static_cast<int32_t>(placed);
}

// The work copy is synced before any folder moves, so the edits are on the medium first. An
// exchange is tried only when the database is a folder; kXpErrNotSupportedByOs falls back to
// renames, and any other exchange failure rolls back.
XpResult DeviceXdbAccessor::PlaceWorkCopy() const {
  XdbObserveStep(kXdbStepSwapSyncWorkCopy);
  const XpResult synced = folders_.SyncWorkCopy();
  if (synced != kXpOk) {
    return RollBack(synced);
  }
  Kind database = Kind::kMissing;
  const XpResult looked = folders_.Look(folders_.Database(), &database);
  if (looked != kXpOk) {
    return RollBack(looked);
  }
  if (database == Kind::kFolder) {
    XdbObserveStep(kXdbStepSwapExchange);
    const XpResult exchanged = folders_.ExchangeWithRetries();
    if (exchanged == kXpOk) {
      return SettleExchange();
    }
    if (exchanged != kXpErrNotSupportedByOs) {
      return RollBack(exchanged);
    }
  }
  return RenameFolders();
}

XpResult DeviceXdbAccessor::SettleExchange() const {
  // "DBFILES" holds the edits, "DBFILES.tmp" the old database.
  const XpResult synced = folders_.SyncRoot();
  if (synced == kXpOk) {
    return FinishCommit();
  }
  const XpSysFailure cause = XpLastSysFailure();
  // Exchanging back puts the old database under "DBFILES" again; only if that and a root sync
  // succeed is a plain rollback sound.
  if (folders_.Exchange() == kXpOk && folders_.SyncRoot() == kXpOk) {
    XpSetSysFailure(cause);
    return RollBack(synced);
  }
  return LeaveInDoubt(cause);
}

XpResult DeviceXdbAccessor::LeaveInDoubt(const XpSysFailure& cause) const {
  // Either database may be the one on the medium: both folders stay, and
  // the factory keeps whichever "DBFILES" the card holds.
  XpSetSysFailure(cause);
  return static_cast<XpResult>(kXdbCommitOutcomeUnknown);
}

// An existing database is moved to the backup first, then the work copy takes its name. If the
// root sync fails, both moves are undone; if undoing fails too, the commit is left in doubt.
XpResult DeviceXdbAccessor::RenameFolders() const {
  Kind database = Kind::kMissing;
  const XpResult looked = folders_.Look(folders_.Database(), &database);
  if (looked != kXpOk) {
    return RollBack(looked);
  }
  if (database == Kind::kFolder) {
    const XpResult aside = MoveDatabaseAside();
    if (aside != kXpOk) {
      return RollBack(aside);
    }
  }
  XdbObserveStep(kXdbStepSwapWorkCopyToDatabase);
  const XpResult placed = folders_.MoveWithRetries(folders_.WorkCopy(), folders_.Database());
  if (placed != kXpOk) {
    return RollBack(placed);
  }
  const XpResult synced = folders_.SyncRoot();
  if (synced == kXpOk) {
    return FinishCommit();
  }
  const XpSysFailure cause = XpLastSysFailure();
  if (folders_.Move(folders_.Database(), folders_.WorkCopy()) == kXpOk && PutBackupBack() == kXpOk) {
    XpSetSysFailure(cause);
    return RollBack(synced);
  }
  return LeaveInDoubt(cause);
}

// The backup is moved back only when BackupWaiting says so, and the root is synced either way.
XpResult DeviceXdbAccessor::PutBackupBack() const {
  bool waiting = false;
  const XpResult looked = BackupWaiting(&waiting);
  if (looked != kXpOk) {
    return looked;
  }
  if (waiting) {
    const XpResult moved = folders_.MoveWithRetries(folders_.Backup(), folders_.Database());
    if (moved != kXpOk) {
      return moved;
    }
  }
  return folders_.SyncRoot();
}

// Any existing backup, of whatever kind, is removed first so the move has a free target.
XpResult DeviceXdbAccessor::MoveDatabaseAside() const {
  Kind backup = Kind::kMissing;
  const XpResult looked = folders_.Look(folders_.Backup(), &backup);
  if (looked != kXpOk) {
    return looked;
  }
  if (backup != Kind::kMissing) {
    XdbObserveStep(kXdbStepSwapRemoveOldBackup);
    const XpResult removed = folders_.RemoveWithRetries(folders_.Backup());
    if (removed != kXpOk) {
      return removed;
    }
  }
  XdbObserveStep(kXdbStepSwapDatabaseToBackup);
  const XpResult saved = folders_.MoveWithRetries(folders_.Database(), folders_.Backup());
  if (saved != kXpOk) {
    return saved;
  }
  return folders_.SyncRoot();
}

// Returns the code it is given, after restoring the backup where one waits and dropping the work
// copy.
XpResult DeviceXdbAccessor::RollBack(XpResult code) const {
  const XpSysFailure cause = XpLastSysFailure();
  // A look that fails restores nothing: the factory decides from what it
  // sees.
  bool waiting = false;
  if (BackupWaiting(&waiting) == kXpOk && waiting &&
      folders_.MoveWithRetries(folders_.Backup(), folders_.Database()) == kXpOk) {
    (void)folders_.SyncRoot();
  }
  // Without "DBFILES" the factory puts the backup back and drops the work
  // copy too.
  DiscardWorkCopy();
  XpSetSysFailure(cause);
  return code;
}

// Waiting only when both looks succeed, the database is not a folder and the backup is. For
// example, database missing and backup a folder gives true; database a folder gives false.
XpResult DeviceXdbAccessor::BackupWaiting(bool* waiting) const {
  *waiting = false;
  Kind database = Kind::kMissing;
  Kind backup = Kind::kMissing;
  XpResult looked = folders_.Look(folders_.Database(), &database);
  if (looked == kXpOk) {
    looked = folders_.Look(folders_.Backup(), &backup);
  }
  *waiting = looked == kXpOk && database != Kind::kFolder && backup == Kind::kFolder;
  return looked;
}

void DeviceXdbAccessor::DiscardWorkCopy() const {
  if (folders_.HasWorkCopy()) {
    (void)folders_.Remove(folders_.WorkCopy());
  }
}

// Always kXpOk. Leftovers that will not go are noted, not returned.
XpResult DeviceXdbAccessor::FinishCommit() const {
  // Trouble from here on is not a failure of the commit: the factory
  // removes what stays.
  if (folders_.HasWorkCopy()) {
    XdbObserveStep(kXdbStepSwapRemoveOldCopy);
    DropLeftover(folders_.WorkCopy(), XdbCardFolders::Which::kWorkCopy);
  }
  if (folders_.HasBackup()) {
    XdbObserveStep(kXdbStepSwapRemoveBackup);
    DropLeftover(folders_.Backup(), XdbCardFolders::Which::kBackup);
  }
  XpClearSysFailure();
  return kXpOk;
}

void DeviceXdbAccessor::DropLeftover(const XpString& folder, XdbCardFolders::Which which) const {
  // Cleared so that a noted failure comes from this drop alone.
  XpClearSysFailure();
  if (folders_.DropWithRetries(folder) != kXpOk) {
    XdbLeftovers::Note(folders_.Store().PathOf(which), XpLastSysFailure());
  }
}

// Unlike OpenDatabase, this does not start the runtime; it needs the database folder and a new
// master.
int32_t DeviceXdbAccessor::Reopen() {
  XdbObserveStep(kXdbStepSwapReopen);
  if (!folders_.HasDatabase() || XdbCreateMaster() != 0) {
    return static_cast<int32_t>(kXpErrGeneric);
  }
  if (XdbOpenDatabase(folders_.Database().CStr()) != kXdbOpened) {
    return static_cast<int32_t>(kXpErrGeneric);
  }
  return 0;
}

[[nodiscard]] XpResult CreateDeviceXdbAccessor(IXdbAccessor** out, const XpString& root) {
  const XdbCardFolders folders(root);
  // Recovery comes before the open, so the database that opens is the recovered one.
  const XpResult recovered = RecoverFolders(folders);
  if (recovered != kXpOk) {
    return recovered;
  }
  const XpResult opened = OpenDatabase(folders);
  if (opened != kXpOk) {
    return opened;
  }
  IXdbAccessor* accessor = nullptr;
  try {
    accessor = new (std::nothrow) DeviceXdbAccessor(root);
  } catch (const XdbException& error) {
    // The root refused by the reader: the database opened above is closed
    // as the reader would have.
    if (XdbCloseDatabase() == 0) {
      XdbRuntimeStop();
    }
    return error.GetCode();
  }
  // On any failure *out is left untouched.
  if (accessor == nullptr) {
    return kXpErrOutOfMemory;
  }
  *out = accessor;
  return kXpOk;
}

[[nodiscard]] XpResult CreateXdbReader(IXdbReader** out, const XpString& root) {
  const XdbCardFolders folders(root);
  IXdbReader* reader = nullptr;
  // A reader is built only when the database folder exists and opens; otherwise reader stays null
  // and the null branch below answers.
  if (folders.HasDatabase() && OpenDatabase(folders) == kXpOk) {
    reader = new (std::nothrow) XdbReader(root);
  }
  if (reader == nullptr) {
    return kXpErrOutOfMemory;
  }
  *out = reader;
  return kXpOk;
}

}  // namespace XdbAccessor
