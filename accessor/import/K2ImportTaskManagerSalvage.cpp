// The salvage's interface on the manager: the preparation's settings and
// the worker's slot are the manager's, the rest is K2Salvage's.

#include <mutex>
#include <utility>

#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/import/K2Salvage.h"
#include "accessor/settings/K2SalvageConfig.h"
#include "platform/path/XpPath.h"
#include "platform/thread/XpThread.h"

namespace {

using Guard = std::lock_guard<XpCriticalSection>;

}  // namespace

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
    queue_.clear();
    firstItemFailure_ = ItemFailure();
    failedItems_ = 0;
    runFailure_ = XpSysFailure();
  }
  const XpResult result = salvage_->Prepare(settings);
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
    if (queue_.empty() && salvage_->GetFolderCount() == 0) {
      return kXpErrGeneric;
    }
    std::swap(previous, thread_);
  }
  if (previous != nullptr) {
    XpThread::Join(previous);
  }
  Guard guard(lock_);
  thread_ = XpThread::Create(&K2ImportTaskManager::SalvageMain, this);
  return thread_ != nullptr ? kXpOk : kXpErrOutOfMemory;
}

uint32_t K2ImportTaskManager::SalvageMain(void* manager) {
  auto* self = static_cast<K2ImportTaskManager*>(manager);
  const XpResult result = self->RunSalvage();
  self->LetGoOfCard();
  self->threadResult_ = result;
  return static_cast<uint32_t>(result);
}

XpResult K2ImportTaskManager::FindSalvageFolders(const XpString& root, XpStringVector* folders) {
  return salvage_->FindFolders(root, folders);
}

XpResult K2ImportTaskManager::ScanSalvageFolder(const XpString& folder, const XpString& destinationRoot,
                                                std::vector<XfProgressStep>& steps, int32_t pass) {
  return salvage_->ScanFolder(folder, destinationRoot, steps, pass);
}

bool K2ImportTaskManager::IsSalvageFolderName(const XpString& name, const XpString& extension) {
  return K2Salvage::IsFolderName(name, extension);
}

bool K2ImportTaskManager::IsSalvageTarget(const XpString& path) { return K2Salvage::IsTarget(path); }

XpResult K2ImportTaskManager::RunSalvage() { return salvage_->Run(); }

XpResult K2ImportTaskManager::RemoveSalvageFolders() { return salvage_->RemoveFolders(); }

XpResult K2ImportTaskManager::RemoveEmptyFolderTree(const XpString& folder) {
  return salvage_->RemoveEmptyFolderTree(folder);
}

XpDateTime K2ImportTaskManager::GetSalvageDate() { return XpDateTime::Now(); }
