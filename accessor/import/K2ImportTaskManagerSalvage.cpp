// The salvage's interface on the manager: the preparation's settings, the
// worker's slot and the host the salvage works for are the manager's, the
// rest is K2Salvage's.

#include <mutex>
#include <utility>

#include "accessor/import/K2ImportSalvageHost.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/import/K2Salvage.h"
#include "accessor/settings/K2SalvageConfig.h"
#include "framework/progress/XfViewProgress.h"
#include "platform/path/XpPath.h"
#include "platform/thread/XpThread.h"

namespace {

using Guard = std::lock_guard<XpCriticalSection>;

}  // namespace

// Resets the manager's run state under lock_ and refuses with kXpErrWrongState while a thread
// handle is still held. It then prepares the salvage outside the lock, because Prepare's host
// callbacks OpenCard and Planned take lock_ themselves.
XpResult K2ImportTaskManager::PrepareSalvage(const K2SalvageConfig& settings, XfViewProgress* progress) {
  {
    Guard guard(lock_);
    if (thread_ != nullptr) {
      return kXpErrWrongState;
    }
    pendingPrompts_ = 0;
    progress_ = progress;
    completed_ = false;
    removeAfterImport_ = true;
    // The salvage writes no record for the browser.
    launchBrowser_ = false;
    stopRequested_ = false;
    paused_ = false;
    salvageResult_ = kXpOk;
    threadResult_ = kXpOk;
    fileSizes_.clear();
    steps_.clear();
    sourceName_ = settings.GetCameraRoot();
    cameraRoot_ = XpPathGetRoot(sourceName_);
    destinationFolder_ = settings.GetDestination();
    firstItemFailure_ = ItemFailure();
    failedItems_ = 0;
    runFailure_ = XpSysFailure();
  }
  const XpResult result = salvage_->Prepare(settings);
  // salvageResult_ keeps the first failure: Prepare's result fills it only while it still holds
  // kXpOk.
  if (salvageResult_.load() == kXpOk) {
    salvageResult_ = result;
  }
  return result;
}

XpResult K2ImportTaskManager::StartSalvage() {
  XpThread* previous = nullptr;
  {
    Guard guard(lock_);
    // Emptied folders of an earlier run are removed by a run of their own.
    if (!salvage_->HasWork()) {
      return kXpErrGeneric;
    }
    // The old thread handle is taken out under lock_ and joined without it, because the ending
    // thread's callbacks, such as CountFailure, take lock_.
    std::swap(previous, thread_);
  }
  if (previous != nullptr) {
    XpThread::Join(previous);
  }
  Guard guard(lock_);
  // The new thread is created under lock_, so no other caller sees thread_ empty between the join
  // and its creation.
  thread_ = XpThread::Create(&K2ImportTaskManager::SalvageMain, this);
  return thread_ != nullptr ? kXpOk : kXpErrOutOfMemory;
}

// Thread entry point. After Run, both the salvage's queue and the manager let go of the card so
// its volume can be unmounted, and only then is threadResult_ published.
uint32_t K2ImportTaskManager::SalvageMain(void* manager) {
  auto* self = static_cast<K2ImportTaskManager*>(manager);
  const XpResult result = self->salvage_->Run();
  self->salvage_->LetGoOfCard();
  self->LetGoOfCard();
  self->threadResult_ = result;
  return static_cast<uint32_t>(result);
}

bool K2ImportTaskManager::IsSalvageFolderName(const XpString& name, const XpString& extension) {
  return K2Salvage::IsFolderName(name, extension);
}

bool K2ImportTaskManager::IsSalvageTarget(const XpString& path) { return K2Salvage::IsTarget(path); }

XpResult K2ImportTaskManager::RemoveSalvageFolders() { return salvage_->RemoveFolders(); }

XpDateTime K2ImportTaskManager::GetSalvageDate() { return XpDateTime::Now(); }

// The manager opens the card itself, then hands its shared card_ out under lock_; the salvage
// keeps its own reference.
XpResult K2ImportTaskManager::SalvageHost::OpenCard(std::shared_ptr<const XpRootedTree>* card) {
  const XpResult opened = manager_.OpenCard();
  if (opened != kXpOk) {
    return opened;
  }
  Guard guard(manager_.lock_);
  *card = manager_.card_;
  return kXpOk;
}

XpDateTime K2ImportTaskManager::SalvageHost::SalvageDate() { return manager_.GetSalvageDate(); }

// Stores the planned steps and sizes under lock_. A false result, from HasEnoughFreeSpace, makes
// the salvage's Prepare report kK2ErrSalvageDiskFull.
bool K2ImportTaskManager::SalvageHost::Planned(const std::vector<XfProgressStep>& steps,
                                               const std::vector<uint64_t>& sizes) {
  {
    Guard guard(manager_.lock_);
    manager_.fileSizes_ = sizes;
    manager_.steps_ = steps;
  }
  // progress_ is set by PrepareSalvage before the salvage's Prepare calls Planned, so it is read
  // here without the lock.
  if (manager_.progress_ != nullptr) {
    manager_.progress_->SetSteps(steps.data(), steps.size());
  }
  return manager_.HasEnoughFreeSpace();
}

void K2ImportTaskManager::SalvageHost::Post(uint32_t code) { manager_.PostInternal(code); }

void K2ImportTaskManager::SalvageHost::ItemStarts(const XpString& folder, const XpString& cameraFile) {
  manager_.NotifyCurrentItem(folder, cameraFile);
}

XpResult K2ImportTaskManager::SalvageHost::RemoveFiles(const XpStringVector& paths) {
  return manager_.RemoveCardFiles(paths, true);
}

// The copy polls the manager's atomics through these addresses while it runs, so a stop or pause
// reaches an item already in progress.
const std::atomic<bool>* K2ImportTaskManager::SalvageHost::StopFlag() const { return &manager_.stopRequested_; }

const std::atomic<bool>* K2ImportTaskManager::SalvageHost::PauseFlag() const { return &manager_.paused_; }

bool K2ImportTaskManager::SalvageHost::StopSeen() const { return manager_.StopSeen(); }

void K2ImportTaskManager::SalvageHost::WaitWhilePaused() { (void)manager_.WaitWhilePaused(); }

bool K2ImportTaskManager::SalvageHost::IsCardGone() const { return manager_.IsSourceGone(); }

void K2ImportTaskManager::SalvageHost::CountFailure(const XpString& file, XpResult code,
                                                    const XpSysFailure& cause) {
  Guard guard(manager_.lock_);
  // fetch_add returns the count before the increment, so only the first failure's details are
  // stored. For example, three failures leave failedItems_ at 3 with firstItemFailure_ describing
  // the first one.
  if (manager_.failedItems_.fetch_add(1) == 0) {
    ItemFailure first;
    first.file = file;
    first.code = code;
    first.cause = cause;
    manager_.firstItemFailure_ = first;
  }
}

void K2ImportTaskManager::SalvageHost::Ended(XpResult result, bool completed) {
  // completed_ and salvageResult_ are set before kCodeImportEnded is posted, so whoever handles
  // that code sees them. A run ended by a stop is not prompted as an error.
  manager_.completed_ = completed;
  if (manager_.salvageResult_.load() == kXpOk) {
    manager_.salvageResult_ = result;
  }
  // A failure that ended the run is prompted.
  if (result != kXpOk && result != kXpErrStopped) {
    manager_.ReportError(result);
  }
  manager_.PostInternal(kCodeImportEnded);
}
