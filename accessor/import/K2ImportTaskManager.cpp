/*
 * Runs the camera-to-PC import on one worker thread and lets other threads steer and observe it.
 * StartImport, under lock_, resets every per-run field, checks the destination, finds the card's
 * root and key, and starts the worker. ImportThread prepares the queue, publishes the outcome
 * through preparation_ and preparationChanged_, polls for Confirm or Stop, runs the import, and
 * then releases the database and the card. Pause, Resume, Stop and the getters share lock_ and
 * atomics with the worker. Card files are reached only through card_, an XpRootedTree, and every
 * notification names the manager as a borrowed sender.
 */
#include "accessor/import/K2ImportTaskManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "accessor/import/K2CameraKey.h"
#include "accessor/import/K2ImportConfig.h"
#include "accessor/import/K2ImportResult.h"
#include "accessor/import/K2ImportSalvageHost.h"
#include "accessor/import/K2Salvage.h"
#include "accessor/task/helpers/K2FailureCodes.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "camerastore/xdb/DeviceXdbAccessor.h"
#include "outside/fsk/dbmanager/XdbStore.h"
#include "camerastore/xdb/IContentList.h"
#include "camerastore/xdb/XdbException.h"
#include "framework/app/XfApplication.h"
#include "framework/notify/XfNotification.h"
#include "framework/notify/XfNotificationWithPrompt.h"
#include "framework/notify/XfPointer.h"
#include "framework/progress/XfViewProgress.h"
#include "platform/fs/XpFile.h"
#include "platform/fs/XpFileOperations.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/path/XpPath.h"
#include "platform/process/XpCommandLineQuote.h"
#include "platform/process/XpRunProgram.h"
#include "platform/registry/XpRegistry.h"
#include "platform/shell/XpSpecialFolder.h"
#include "platform/text/XpStringA.h"
#include "platform/thread/XpThread.h"

namespace {

using Guard = std::lock_guard<XpCriticalSection>;

// Value names read under the browser's registry key: the current version, and under that version's
// subkey the install folder and the program name.
constexpr const char16_t* kBrowserVersionValue = u"CurrentVersion";
constexpr const char16_t* kBrowserFolderValue = u"InstalledLocation";
constexpr const char16_t* kBrowserProgramValue = u"ExeName";
// Goes in front of the quoted record path, so the browser is started as /i "path".
constexpr const char16_t* kBrowserArgumentPrefix = u"/i ";
constexpr double kFullPercent = 100.0;
constexpr double kStartPercent = 0.0;

// Records why path names no folder: the errno of its stat, or ENOTDIR for
// a file of another kind.
void RecordNoFolder(const XpString& path) {
  if (path.IsEmpty()) {
    return;
  }
  const std::string bytes(path.ToMultiByte().View());
  struct stat info {};
  const int error = XpSysCalls::Current().Stat(bytes.c_str(), &info) != 0 ? errno : ENOTDIR;
  XpRecordSysFailure("stat", bytes, error);
}

// False for an empty path. Otherwise the file must exist and have size 0.
bool IsEmptyFile(const XpString& path) {
  return !path.IsEmpty() && XpFileExists(path) && XpGetFileSize(path.CStr()) == 0;
}

// The percentage as a whole number; 0 below 0 and for NaN.
uint32_t WholePercent(double percent) {
  // The negated test also catches NaN, since every comparison with NaN is false. Values are
  // clamped to 100 before truncation: 57.9 gives 57, 150 gives 100, -3 gives 0.
  if (!(percent > 0.0)) {
    return 0;
  }
  return static_cast<uint32_t>(percent < kFullPercent ? percent : kFullPercent);
}

}  // namespace

// salvageHost_ is declared before salvage_, so it exists when K2Salvage is constructed with a
// reference to it.
K2ImportTaskManager::K2ImportTaskManager(XpWaitClock& clock)
    : clock_(clock),
      xdbFactory_(&XdbAccessor::CreateDeviceXdbAccessor),
      salvageHost_(std::make_unique<SalvageHost>(*this)),
      salvage_(std::make_unique<K2Salvage>(*salvageHost_, clock)) {}

// A worker still in WaitForConfirmation only leaves on confirmed_ or stopRequested_. Setting the
// stop first lets the join below return. The record and the database are dealt with only after the
// worker has ended.
K2ImportTaskManager::~K2ImportTaskManager() {
  // A worker still waiting for the confirmation would wait for ever.
  if (!confirmed_.load()) {
    stopRequested_ = true;
  }
  (void)WaitUntilFinished();
  if (IsEmptyFile(recordFilePath_)) {
    (void)XpDeleteFile(recordFilePath_);
    // The deleted record is no longer named by the journal.
    if (resume_) resume_->LetGoOfRecord();
  }
  ReleaseDatabase();
}

void K2ImportTaskManager::SetXdbAccessorFactory(XdbAccessorFactory factory) {
  // Taken under lock_ because StartImport and the worker read xdbFactory_ under the same lock.
  Guard guard(lock_);
  xdbFactory_ = std::move(factory);
}

XpResult K2ImportTaskManager::StartImport(K2ImportConfig& settings, XfViewProgress* progress) {
  // The lock is held until the worker is created. The worker's first step also takes lock_, so it
  // cannot read the fields below before they are all reset.
  Guard guard(lock_);
  // thread_ goes back to null only in WaitUntilFinished, so each start must be followed by that
  // wait before the next one.
  if (thread_ != nullptr) {
    return kXpErrWrongState;
  }
  progress_ = progress;
  pendingPrompts_ = 0;
  removeAfterImport_ = settings.GetRemoveAfterImport();
  differentialImport_ = settings.GetDifferentialImport();
  recordFilePath_ = XpString();
  launchBrowser_ = true;
  completed_ = false;
  confirmed_ = false;
  stopRequested_ = false;
  paused_ = false;
  lastError_ = kXpOk;
  readOnlySourceSeen_ = false;
  differentialSkipped_ = false;
  untracked_ = false;
  outcomeUnknown_ = false;
  threadResult_ = kXpOk;
  runFailure_ = XpSysFailure();
  firstItemFailure_ = ItemFailure();
  historyFailure_ = ItemFailure();
  historySetAside_ = ItemFailure();
  journalFailure_ = ItemFailure();
  journalRefusal_ = ItemFailure();
  firstKeptItem_ = ItemFailure();
  firstStillAbsent_ = ItemFailure();
  firstSharedFile_ = ItemFailure();
  failedItems_ = 0;
  goneItems_ = 0;
  sharedFiles_ = 0;
  keptItems_ = 0;
  stillAbsent_ = 0;
  removedItems_ = 0;
  copies_ = Copies();
  destinationFolder_ = settings.GetDestDir();
  sourceName_ = settings.GetSource() ? settings.GetSource()->GetPath() : XpString();
  cameraRoot_ = XpString();
  history_.reset();
  {
    // Reset under its own mutex so that WaitForPreparation sees kPreparing for this run, not an
    // earlier run's outcome.
    std::lock_guard<std::mutex> preparationGuard(preparationLock_);
    preparation_ = Preparation();
  }

  // Both early returns happen before a worker exists, so the preparation stays kPreparing.
  if (destinationFolder_.IsEmpty() || !XpDirectoryExists(destinationFolder_)) {
    RecordNoFolder(destinationFolder_);
    return kXpErrPathNotFound;
  }
  // Cleared so the failure recorded by the root lookup that follows is not mixed with an older
  // one.
  XpClearSysFailure();
  // A mount table that cannot be read tells no card's root: the run does
  // not begin at "/". The seam's record names the call.
  const XpResult rooted = XpPathFindRoot(sourceName_, &cameraRoot_);
  if (rooted != kXpOk) {
    return rooted;
  }
  recordFilePath_ = settings.GetRecordFilePath();
  if (recordFilePath_.IsEmpty()) {
    // Nothing the run copied could be handed on: it does not begin. The
    // seam's record names the folder or file that could not be made.
    return K2PcFolderFailureCode(kXpErrCreateDirFailed, kK2ErrImportDiskFull);
  }
  uint64_t serial = 0;
  bool hasSerial = false;
  // A root that could not be looked at tells nothing of a serial: the run
  // does not begin under another camera's key. The seam's record names
  // the call.
  const XpResult serialRead = K2CameraKey::ReadSerial(cameraRoot_, &hasSerial, &serial);
  if (serialRead != kXpOk) {
    return serialRead;
  }
  // The history and the journal are taken up once the card's database is
  // open: a camera without a serial is known by the database's identifier.
  cameraKey_ = K2CameraKey::OfCamera(cameraRoot_, hasSerial, serial);
  // An earlier run's resume state is dropped here; the worker builds it again once the database is
  // open.
  resume_.reset();
  thread_ = XpThread::Create(&K2ImportTaskManager::WorkerMain, this);
  // A null thread is reported as kXpErrOutOfMemory, and thread_ stays null so a later start is
  // allowed.
  return thread_ != nullptr ? kXpOk : kXpErrOutOfMemory;
}

XpResult K2ImportTaskManager::Confirm() {
  // Read by the worker's poll in WaitForConfirmation, which sees it within one kConfirmPoll
  // period.
  confirmed_ = true;
  return kXpOk;
}

K2ImportTaskManager::Preparation K2ImportTaskManager::WaitForPreparation(uint32_t timeoutSeconds) {
  std::unique_lock<std::mutex> guard(preparationLock_);
  (void)preparationChanged_.wait_for(guard, std::chrono::seconds(timeoutSeconds), [this] {
    return preparation_.state != PreparationState::kPreparing;
  });
  return preparation_;
}

void K2ImportTaskManager::FinishPreparation(XpResult result) {
  Preparation outcome;
  if (result != kXpOk) {
    outcome.state = PreparationState::kFailed;
    outcome.code = result;
  } else {
    // The queue, heldItems_ and fileSizes_ belong to the run state guarded by lock_.
    Guard guard(lock_);
    outcome.state = PreparationState::kReady;
    outcome.itemCount = static_cast<uint32_t>(queue_.size());
    // The min keeps the unsigned subtraction from wrapping: 5 items with 2 held gives 3 to copy,
    // and 5 items with 7 held gives 0.
    outcome.copyCount = outcome.itemCount - std::min(heldItems_, outcome.itemCount);
    for (uint64_t size : fileSizes_) {
      outcome.byteTotal += size;
    }
  }
  {
    std::lock_guard<std::mutex> guard(preparationLock_);
    preparation_ = outcome;
  }
  // Notified after the mutex is released, so woken waiters do not block on it again.
  preparationChanged_.notify_all();
}

XpResult K2ImportTaskManager::WaitUntilFinished() {
  XpThread* thread = nullptr;
  {
    Guard guard(lock_);
    // Swapping under the lock means only one caller gets the thread to join. Joining happens
    // outside the lock because the worker takes lock_ itself while it ends.
    std::swap(thread, thread_);
  }
  if (thread != nullptr) {
    XpThread::Join(thread);
  }
  // With no worker started, this is the value StartImport reset, kXpOk.
  return threadResult_.load();
}

uint32_t K2ImportTaskManager::WorkerMain(void* manager) {
  // The XpResult is passed through as the thread's uint32_t exit value.
  return static_cast<uint32_t>(static_cast<K2ImportTaskManager*>(manager)->ImportThread());
}

XpResult K2ImportTaskManager::ImportThread() {
  {
    // Blocks until StartImport releases lock_, so the run's settings are complete before the
    // worker reads them.
    Guard guard(lock_);
    queue_.clear();
  }
  XpClearSysFailure();
  std::vector<XfProgressStep> steps;
  XpResult result = kXpOk;
  try {
    result = CollectFromDatabase(&steps);
    // Nothing new to list: leftovers from earlier runs are removed instead. The result stays
    // kK2ErrNothingToImport, so the preparation still fails with that code after that work.
    if (result == kK2ErrNothingToImport) {
      result = RemoveEarlierImports();
      if (result == kK2ErrNothingToImport && !StopSeen()) {
        PassToldContents();
      }
    }
    if (result == kXpOk) {
      SetUpProgressSteps(steps);
      // A successful listing with nothing queued fails the preparation with kXpErrGeneric.
      if (queue_.empty()) {
        result = kXpErrGeneric;
      }
    }
  } catch (const XdbAccessor::XdbException&) {
    // A database exception counts as a pulled camera only when the source was seen to be gone.
    // Otherwise it is reported as the album database's error.
    result = IsSourceGone() ? kK2ErrCameraGone : kK2ErrAlbumDatabase;
  }
  if (result != kXpOk) {
    NoteRunFailure();
  }
  // Called on every path, so a waiter never stays at kPreparing after the worker has looked.
  FinishPreparation(result);
  if (result == kXpOk) {
    result = WaitForConfirmation();
  }
  if (result == kXpOk) {
    PostInternal(kCodeRunBegins);
    try {
      result = RunImport();
    } catch (const XdbAccessor::XdbException&) {
      result = IsSourceGone() ? kK2ErrCameraGone : kK2ErrAlbumDatabase;
    }
    // A user stop is not a run failure and leaves runFailure_ untouched.
    if (result != kXpOk && result != kXpErrStopped) {
      NoteRunFailure();
    }
  }
  // Only a confirmed run reports its error and posts kCodeImportEnded; a failed preparation is
  // left to the caller of WaitForPreparation.
  if (confirmed_) {
    if (result != kXpOk && result != kXpErrStopped && !stopRequested_) {
      lastError_ = result;
      ReportError(result);
    }
    // kCodeImportEnded is posted only after every error prompt has been answered.
    while (pendingPrompts_.load() != 0) {
      Sleep(kPromptPoll);
    }
    PostInternal(kCodeImportEnded);
  }
  ReleaseDatabase();
  // The card is dropped after the database so the volume can be unmounted. threadResult_ is stored
  // last, after all cleanup.
  LetGoOfCard();
  threadResult_ = result;
  return result;
}

XpResult K2ImportTaskManager::WaitForConfirmation() {
  while (!confirmed_ && !stopRequested_) {
    Sleep(kConfirmPoll);
  }
  // A stop wins over a confirmation made at the same time: both set give kXpErrCancelled.
  return confirmed_ && !stopRequested_ ? kXpOk : kXpErrCancelled;
}

void K2ImportTaskManager::ReportError(XpResult code) {
  XpSharedPtr<XfNotificationError> prompt(new (std::nothrow) XfNotificationError(
      XpSharedPtr<XfObject>(), Sender(), code, XpSharedPtr<XfObject>()));
  // If allocation fails, the error is not shown and the worker is not held up.
  if (!prompt) {
    return;
  }
  prompt->SetPromptStyle(kErrorPromptStyle);
  {
    Guard guard(lock_);
    // Counted before posting, so ImportThread's wait for pending prompts cannot miss a prompt that
    // is still waiting for its answer.
    ++pendingPrompts_;
  }
  // Without an application nobody could answer: the prompt is dropped.
  if (XfPostNotification(XpSharedPtr<XfNotification>(prompt))) {
    (void)prompt->WaitForResult(XfNotification::kWaitPumping);
  }
  Guard guard(lock_);
  --pendingPrompts_;
}

bool K2ImportTaskManager::OnFileOpProgress(double percent) {
  // Example: 42.7 posts progress with value 42. Reaching 100 also posts the file-deleted
  // notification.
  PostProgress(kCodeDeleteProgress, WholePercent(percent), Sender());
  if (percent >= kFullPercent) {
    PostInternal(kCodeFileDeleted);
  }
  // A true return asks the running deletion to stop.
  return StopSeen();
}

XpString K2ImportTaskManager::GetBrowserPath() {
  XpString folder;
  XpString program;
  XpRegistry* key =
      XpRegistry::OpenNew(kBrowserKey, XpRegistry::kRootLocalMachine, XpRegistry::kAccessRead);
  if (key != nullptr) {
    const XpString version = key->QueryString(kBrowserVersionValue, XpString());
    // The version subkey is opened only when the version value is not empty; otherwise both folder
    // and program stay empty.
    XpRegistry* versionKey = version.IsEmpty()
                                 ? nullptr
                                 : XpRegistry::OpenSubKey(key, version, XpRegistry::kAccessRead);
    if (versionKey != nullptr) {
      folder = versionKey->QueryString(kBrowserFolderValue, XpString());
      program = versionKey->QueryString(kBrowserProgramValue, XpString());
    }
    XpRegistry::CloseAndDelete(versionKey);
    XpRegistry::CloseAndDelete(key);
  }
  if (folder.IsEmpty()) {
    XpString programFolder = XpGetSpecialFolder(kXpFolderProgramFolder, false);
    // The trailing separator is removed first, so the directory of the program folder is its
    // parent. The browser folder is then looked for next to it.
    XpPathRemoveTrailingBackslash(programFolder);
    const XpString candidate = XpPathJoin(XpPathGetDirectory(programFolder), kBrowserFolder);
    if (XpDirectoryExists(candidate)) {
      folder = candidate;
    }
  }
  if (program.IsEmpty()) {
    program = kBrowserProgram;
  }
  // Without a folder, the bare program name is returned.
  return folder.IsEmpty() ? program : XpPathJoin(folder, program);
}

XpResult K2ImportTaskManager::LaunchBrowser() {
  XpString record;
  {
    Guard guard(lock_);
    // launchBrowser_ is false before the first start, so the call does nothing and returns 0.
    if (!launchBrowser_) {
      return kXpOk;
    }
    record = recordFilePath_;
  }
  const XpString arguments = XpString(kBrowserArgumentPrefix) + XpCommandLineQuote(record);
  const XpResult result = XpRunProgram(GetBrowserPath(), arguments, nullptr, nullptr);
  // The record is deleted only if the launch failed. If that deletion also fails and the file is
  // still there, the journal keeps naming it and the record is not let go.
  if (result != kXpOk && XpDeleteFile(record) != kXpOk && XpPathExists(record)) {
    // The journal keeps naming the record that stays: the next import
    // deletes it.
    return result;
  }
  if (resume_) {
    resume_->LetGoOfRecord();
  }
  return result;
}

XpResult K2ImportTaskManager::DeleteEmptyRecordFile() {
  const XpString record = GetRecordFilePath();
  if (!IsEmptyFile(record)) {
    return kXpErrWrongState;
  }
  // This manager is the observer, so the deletion posts delete progress and can be stopped through
  // StopSeen.
  return XpDeleteFilesWithProgress({record}, false, false, this);
}

bool K2ImportTaskManager::NotifySalvageCanceled() { return false; }

void K2ImportTaskManager::Pause() {
  Guard guard(lock_);
  paused_ = true;
}

void K2ImportTaskManager::Resume() {
  Guard guard(lock_);
  paused_ = false;
}

void K2ImportTaskManager::Stop() {
  Guard guard(lock_);
  stopRequested_ = true;
  // Clearing paused_ lets WaitWhilePaused return at once, so a paused worker can see the stop.
  paused_ = false;
}

bool K2ImportTaskManager::IsStopRequested() const {
  return progress_ != nullptr && progress_->GetStopFlag();
}

bool K2ImportTaskManager::StopSeen() const { return stopRequested_.load() || IsStopRequested(); }

bool K2ImportTaskManager::WaitWhilePaused() {
  bool waited = false;
  while (paused_.load()) {
    Sleep(kPausePoll);
    waited = true;
  }
  return waited;
}

XpSysFailure K2ImportTaskManager::GetRunFailure() const {
  Guard guard(lock_);
  return runFailure_;
}

K2ImportTaskManager::ItemFailure K2ImportTaskManager::GetHistoryFailure() const {
  Guard guard(lock_);
  return historyFailure_;
}

K2ImportTaskManager::ItemFailure K2ImportTaskManager::GetHistorySetAside() const {
  Guard guard(lock_);
  return historySetAside_;
}

K2ImportTaskManager::ItemFailure K2ImportTaskManager::GetJournalFailure() const {
  Guard guard(lock_);
  return journalFailure_;
}

K2ImportTaskManager::ItemFailure K2ImportTaskManager::GetJournalRefusal() const {
  Guard guard(lock_);
  return journalRefusal_;
}

K2ImportTaskManager::ItemFailure K2ImportTaskManager::GetFirstKeptItem() const {
  Guard guard(lock_);
  return firstKeptItem_;
}

K2ImportTaskManager::ItemFailure K2ImportTaskManager::GetFirstStillAbsent() const {
  Guard guard(lock_);
  return firstStillAbsent_;
}

K2ImportTaskManager::ItemFailure K2ImportTaskManager::GetFirstSharedFile() const {
  Guard guard(lock_);
  return firstSharedFile_;
}

K2ImportTaskManager::Copies K2ImportTaskManager::GetCopies() const {
  Guard guard(lock_);
  return copies_;
}

K2ImportTaskManager::ItemFailure K2ImportTaskManager::GetFirstItemFailure() const {
  Guard guard(lock_);
  return firstItemFailure_;
}

std::string K2ImportTaskManager::RefusedEntry() const {
  Guard guard(lock_);
  // What a store holds is the album database's trouble, not a refused entry.
  if (runFailure_.reason.empty() || XdbStore::IsNotOursFinding(runFailure_)) {
    return std::string();
  }
  return XpDescribeSysFailure(runFailure_);
}

void K2ImportTaskManager::NoteRunFailure() {
  // The failure is taken before the lock so that the lock itself cannot touch it. Only the first
  // failure of a run is kept.
  const XpSysFailure& last = XpLastSysFailure();
  Guard guard(lock_);
  if (runFailure_.Empty()) {
    runFailure_ = last;
  }
}

XpString K2ImportTaskManager::GetRecordFilePath() const {
  Guard guard(lock_);
  return recordFilePath_;
}

std::vector<uint64_t> K2ImportTaskManager::GetFileSizes() const {
  Guard guard(lock_);
  return fileSizes_;
}

std::vector<XfProgressStep> K2ImportTaskManager::GetProgressSteps() const {
  Guard guard(lock_);
  return steps_;
}

XpStringVector K2ImportTaskManager::GetQueuedFolders() const {
  Guard guard(lock_);
  XpStringVector folders;
  for (const Item& item : queue_) {
    folders.push_back(item->GetName());
  }
  return folders;
}

bool K2ImportTaskManager::IsSourcePresent() const {
  return !sourceName_.IsEmpty() && XpDirectoryExists(sourceName_) &&
         K2IsDestinationPresent(cameraRoot_);
}

bool K2ImportTaskManager::IsSourceGone() const {
  return K2SeenGone([this] { return IsSourcePresent(); });
}

XpResult K2ImportTaskManager::OpenCard() {
  auto card = std::make_shared<XpRootedTree>();
  // The card is opened outside the lock and published under it, together with resume_'s copy.
  const XpResult opened = card->Open(cameraRoot_);
  if (opened != kXpOk) {
    return opened;
  }
  Guard guard(lock_);
  card_ = std::move(card);
  if (resume_) {
    resume_->SetCard(card_);
  }
  return kXpOk;
}

void K2ImportTaskManager::LetGoOfCard() {
  // Queued items hold the card too; while it is open the volume cannot be
  // unmounted.
  Guard guard(lock_);
  queue_.clear();
  leftovers_.clear();
  card_.reset();
}

XpSharedPtr<XpAbstractFSObj> K2ImportTaskManager::CardFile(const XpString& path) const {
  auto* file = new (std::nothrow) XpFile(path);
  if (file != nullptr) {
    // When allocation fails, the returned pointer is null; otherwise every read of the file is
    // confined to the card.
    file->ConfineTo(card_);
  }
  return XpSharedPtr<XpAbstractFSObj>(file);
}

uint64_t K2ImportTaskManager::CardFileSize(const XpString& path) const {
  XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
  struct stat info {};
  // Gives 0 when there is no card, the inspection failed, or the entry is not a regular file, for
  // example a link or a folder.
  if (!card_ || card_->Inspect(path, &kind, &info) != kXpOk || kind != XpRootedTree::Kind::kFile) {
    return 0;
  }
  return static_cast<uint64_t>(info.st_size);
}

bool K2ImportTaskManager::IsOnCard(const XpString& path) const {
  XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
  // Any kind of entry counts, including links and folders; a failed inspection answers false.
  return card_ && card_->Inspect(path, &kind) == kXpOk && kind != XpRootedTree::Kind::kMissing;
}

bool K2ImportTaskManager::IsOnCard(const XpString& path, XpSysFailure* unseen) const {
  XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
  // Cleared so that the failure read below belongs to this inspection. A successful inspection of
  // a missing entry returns false and leaves *unseen as it was.
  XpClearSysFailure();
  if (!card_ || card_->Inspect(path, &kind) != kXpOk) {
    if (unseen->Empty()) {
      *unseen = XpLastSysFailure();
      // Used when the inspection failed without recording a system call.
      if (unseen->Empty()) {
        *unseen = XpSysFailure{"find", path.ToMultiByte().ToStdString(), 0, "could not be read"};
      }
    }
    return false;
  }
  return kind != XpRootedTree::Kind::kMissing;
}

XpResult K2ImportTaskManager::CheckCardFile(const XpString& path) const {
  if (!card_) {
    return kXpErrWrongState;
  }
  int fd = -1;
  struct stat info {};
  // Only the card's answer matters here; the descriptor that opened is closed at once.
  const XpResult opened = card_->OpenForReading(path, &fd, &info);
  if (opened == kXpOk) {
    (void)XpSysCalls::Current().Close(fd);  // opened for reading only
  }
  return opened;
}

XpResult K2ImportTaskManager::RemoveCardFiles(const XpStringVector& paths, bool tell) {
  if (!card_) {
    return kXpErrWrongState;
  }
  XpResult first = kXpOk;
  for (const XpString& path : paths) {
    // Every path is tried, even after a failure. The result is the first non-zero code, in list
    // order.
    source = path;
    percent = kStartPercent;
    if (tell) {
      (void)OnFileOpProgress(kStartPercent);  // a stop is seen between files
    }
    XpResult removed = card_->RemoveEntry(path);
    // Generic and system failures are both reported as kXpErrDeleteFailed; other codes pass
    // through unchanged.
    if (removed == kXpErrGeneric || removed == kXpErrSystem) {
      removed = kXpErrDeleteFailed;
    }
    percent = kFullPercent;
    if (tell) {
      (void)OnFileOpProgress(kFullPercent);
    }
    ++doneCount;
    if (first == kXpOk) {
      first = removed;
    }
  }
  return first;
}

// All waits go through the clock, so a clock that does not wait makes the poll loops run without
// delay.
void K2ImportTaskManager::Sleep(std::chrono::milliseconds duration) { clock_.SleepFor(duration); }

// The sender is borrowed, not owned, so notifications must not outlive the manager.
XpSharedPtr<XfObject> K2ImportTaskManager::Sender() { return XfPointer::Borrow(this); }

void K2ImportTaskManager::PostInternal(uint32_t code) {
  XpSharedPtr<XfNotification> notification(new (std::nothrow) XfNotificationInternal(
      XpSharedPtr<XfObject>(), Sender(), code, XpSharedPtr<XfObject>(), false, true));
  // If allocation fails, the notification is dropped.
  if (notification) {
    XfPostNotification(notification);
  }
}

void K2ImportTaskManager::PostProgress(uint32_t code, uint32_t value,
                                       XpSharedPtr<XfObject> payload) {
  XpSharedPtr<XfNotificationProgress> notification(
      new (std::nothrow) XfNotificationProgress(XpSharedPtr<XfObject>(), Sender(), code, payload));
  if (!notification) {
    return;
  }
  notification->SetValue(value);
  XfPostNotification(XpSharedPtr<XfNotification>(notification));
}

void K2ImportTaskManager::ReleaseDatabase() {
  // The content list is deleted first, then the accessor is released. Both pointers end up null,
  // so a second call does nothing.
  delete contents_;
  contents_ = nullptr;
  if (database_ != nullptr) {
    try {
      database_->Release();
    } catch (const XdbAccessor::XdbException&) {
      // The accessor is gone whatever its release reported.
    }
    database_ = nullptr;
  }
  if (resume_) {
    // resume_ gets null database and content pointers along with the record path and the removal
    // flag.
    resume_->BeginRun(nullptr, nullptr, recordFilePath_, removeAfterImport_);
  }
  // The history is dropped at the end of every run.
  history_.reset();
}
