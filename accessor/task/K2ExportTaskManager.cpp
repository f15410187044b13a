/*
 * Runs an export task on a worker thread and answers the main thread's controls. Start filters and
 * sorts the exportable items and starts WorkerMain, whose RunTask prepares in PreparationLoop,
 * waits there for the release or a stop, runs RunExport through RunAfterRelease and cleans up in
 * FinishTask. Stop, Resume, SetConfig and OnCameraRemoved change flags and state under lock_,
 * reach the current converter and wake pollWait_, so the worker's current poll ends early.
 * Notifications are allocated with nothrow and dropped when that fails; the worker's result waits
 * in taskResult_ for WaitUntilFinished.
 */
#include "accessor/task/K2ExportTaskManager.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>

#include "accessor/task/K2ExportInfoObj.h"
#include "accessor/task/K2ExportItemBuilder.h"
#include "accessor/task/K2ExportResult.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "framework/app/XfApplication.h"
#include "framework/notify/XfNotification.h"
#include "framework/notify/XfNotificationWithPrompt.h"
#include "framework/notify/XfPointer.h"
#include "framework/progress/XfViewProgress.h"
#include "framework/suite/SfContentInfoXML.h"
#include "camerastore/xdb/DeviceXdbAccessor.h"
#include "outside/fsk/dbmanager/XdbStore.h"
#include "platform/fs/XpDir.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/fs/XpFile.h"
#include "platform/path/XpPath.h"
#include "platform/shell/XpSpecialFolder.h"
#include "platform/thread/XpThread.h"

namespace {

using Guard = std::lock_guard<XpCriticalSection>;

}  // namespace

// The default seams: the album database from CreateDeviceXdbAccessor, the free space from XpDir,
// and the program folder for the movie plug-ins; the setters replace them.
K2ExportTaskManager::K2ExportTaskManager(XpWaitClock& clock)
    : clock_(clock),
      pollWait_(clock),
      createdFiles_(std::make_shared<K2CreatedFileList>()),
      xdbFactory_(&XdbAccessor::CreateDeviceXdbAccessor),
      freeSpaceQuery_([](const XpString& root) { return XpDir(root).GetFreeSpace(); }),
      moviePluginFolder_(XpGetSpecialFolder(kXpFolderProgramFolder, false)) {}

// The worker is stopped and joined before the album database is released, so it never works on a
// released database.
K2ExportTaskManager::~K2ExportTaskManager() {
  (void)Stop();
  (void)WaitUntilFinished();
  ReleaseAlbumDatabase();
}

void K2ExportTaskManager::SetConverterFactory(K2ExportConverterFactory factory) {
  Guard guard(lock_);
  converterFactory_ = std::move(factory);
}

void K2ExportTaskManager::SetXdbAccessorFactory(XdbAccessorFactory factory) {
  Guard guard(lock_);
  xdbFactory_ = std::move(factory);
}

void K2ExportTaskManager::SetFreeSpaceQuery(FreeSpaceQuery query) {
  Guard guard(lock_);
  freeSpaceQuery_ = std::move(query);
}

void K2ExportTaskManager::SetMovieServer(const XpString& pluginFolder,
                                         const XpImageIoMovieOptions& options) {
  Guard guard(lock_);
  moviePluginFolder_ = pluginFolder;
  movieOptions_ = options;
}

bool K2ExportTaskManager::Execute(double percent) {
  // The percent is truncated, so 99.7 posts 99; the internal 260 is posted only from 100 on.
  PostProgress(kCodeCopyProgress, static_cast<uint32_t>(percent));
  if (percent >= 100.0) {
    PostInternal(kCodeCopyProgress, XpSharedPtr<XfObject>());
  }
  // Waiting here, inside the copy callback, holds the copy itself while paused.
  WaitWhilePaused();
  Guard guard(lock_);
  return progressView_ != nullptr && progressView_->GetStopFlag();
}

XpResult K2ExportTaskManager::Stop() {
  Guard guard(lock_);
  // paused_ is cleared so a worker waiting in WaitWhilePaused leaves the wait and sees the stop.
  cancelled_ = true;
  paused_ = false;
  if (converter_) {
    (void)converter_->Stop();
  }
  pollWait_.Wake();
  return kXpOk;
}

XpResult K2ExportTaskManager::Pause() {
  Guard guard(lock_);
  paused_ = true;
  if (converter_) {
    (void)converter_->Pause();
  }
  return kXpOk;
}

XpResult K2ExportTaskManager::Resume() {
  Guard guard(lock_);
  paused_ = false;
  if (converter_) {
    (void)converter_->Resume();
  }
  // Pause needs no wake, but Resume ends the poll the paused worker sleeps in, so it goes on at
  // once.
  pollWait_.Wake();
  return kXpOk;
}

XpResult K2ExportTaskManager::Start(const K2ExportConfig& config, const SfContentInfoXML& content,
                                    XfViewProgress* progressView) {
  Guard guard(lock_);
  (void)Prepare(content);
  progressView_ = progressView;
  current_ = config;
  requested_ = config;
  outstandingPrompts_ = 0;
  failureDetail_.clear();
  refusedEntry_.clear();
  skipped_ = 0;
  firstSkip_.clear();
  skippedForFullCard_ = false;

  XpResult result = kXpOk;
  exportable_.clear();
  for (const K2ExportItem& item : items_) {
    if (IsExportableSize(item)) {
      exportable_.push_back(item);
    } else {
      // Any item that is not exportable sets the result, but the others are still exported.
      result = kK2ErrUnsupportedContents;
    }
  }
  // stable_sort keeps items that compare equal in their hand-over order.
  std::stable_sort(exportable_.begin(), exportable_.end(), K2ExportItemLess);

  released_ = false;
  cancelled_ = false;
  paused_ = false;
  // Only the first Start makes a worker; WaitUntilFinished clears worker_ again.
  if (worker_ == nullptr) {
    worker_ = XpThread::Create(&K2ExportTaskManager::WorkerMain, this);
  }
  return result;
}

XpResult K2ExportTaskManager::Interrupt() {
  Guard guard(lock_);
  released_ = true;
  pollWait_.Wake();
  return kXpOk;
}

bool K2ExportTaskManager::IsInterrupted() const {
  Guard guard(lock_);
  return released_;
}

bool K2ExportTaskManager::IsCancelled() const {
  Guard guard(lock_);
  return cancelled_;
}

bool K2ExportTaskManager::IsStopped() const { return IsCancelled(); }

XpResult K2ExportTaskManager::GetStatus() const {
  Guard guard(lock_);
  return status_;
}

std::string K2ExportTaskManager::GetFailureDetail() const {
  Guard guard(lock_);
  std::string detail = failureDetail_;
  // Example: failureDetail_ "A", leftOnCard_ 2, skipped_ 1 and firstSkip_ "B" give "A; 2 files
  // stay on the card unrecorded, as their removal failed too; the next export removes them; 1 file
  // was not written to the camera, the first: B"; parts with nothing to tell are left out together
  // with their separators.
  if (leftOnCard_ > 0) {
    detail += (detail.empty() ? "" : "; ") + FilesLeftText(leftOnCard_) +
              " unrecorded, as their removal failed too; the next export removes them";
  }
  if (skipped_ == 0) {
    return detail;
  }
  if (!detail.empty()) {
    detail += "; ";
  }
  detail += std::to_string(skipped_) + (skipped_ == 1 ? " file was" : " files were") +
            " not written to the camera";
  if (!firstSkip_.empty()) {
    detail += ", the first: " + firstSkip_;
  }
  return detail;
}

std::string K2ExportTaskManager::FilesLeftText(uint32_t count) {
  return std::to_string(count) + (count == 1 ? " file stays" : " files stay") + " on the card";
}

uint32_t K2ExportTaskManager::GetSkippedCount() const {
  Guard guard(lock_);
  return skipped_;
}

uint32_t K2ExportTaskManager::GetExportedCount() const {
  Guard guard(lock_);
  return exported_;
}

bool K2ExportTaskManager::IsOutcomeUnknown() const {
  Guard guard(lock_);
  return outcomeUnknown_;
}

std::string K2ExportTaskManager::GetDoubtDetail() const {
  Guard guard(lock_);
  if (!outcomeUnknown_) {
    return std::string();
  }
  return FilesLeftText(inDoubt_) +
         ", and the next export removes those that the album database does not record; check it with "
         "k2xdb list " + databaseFolder_ + " before trying again";
}

std::vector<std::string> K2ExportTaskManager::GetWarnings() const {
  Guard guard(lock_);
  return warnings_;
}

void K2ExportTaskManager::NoteWarning(const std::string& warning) {
  Guard guard(lock_);
  warnings_.push_back(warning);
}

void K2ExportTaskManager::NoteFailure(const std::string& detail) {
  Guard guard(lock_);
  if (failureDetail_.empty()) {
    failureDetail_ = detail;
  }
}

void K2ExportTaskManager::NoteSysFailure() {
  // The thread's last system failure is read before the lock is taken; the lock guards only the
  // stored texts.
  const XpSysFailure& last = XpLastSysFailure();
  const std::string detail = XpDescribeSysFailure(last);
  Guard guard(lock_);
  // As in NoteFailure, only the first failure is kept, and a later one changes neither text.
  if (!failureDetail_.empty()) {
    return;
  }
  failureDetail_ = detail;
  // What a store holds is the album database's trouble, not a refused entry.
  if (!last.reason.empty() && !XdbStore::IsNotOursFinding(last)) {
    refusedEntry_ = detail;
  }
}

std::string K2ExportTaskManager::GetRefusedEntry() const {
  Guard guard(lock_);
  return refusedEntry_;
}

XpString K2ExportTaskManager::WorkFolder() {
  const XpString tempDir = CurrentConfig().GetTempDir();
  const XpString own = runFolder_.PathIn(tempDir);
  return own.IsEmpty() ? tempDir : own;
}

XpResult K2ExportTaskManager::SetConfig(const K2ExportConfig& config) {
  Guard guard(lock_);
  requested_ = config;
  // A change of the destination alone does not count here: RunAfterRelease adopts it at the
  // release.
  if (!IsConfigChanged()) {
    return kXpOk;
  }
  // The preparation under way is stale even if the setting comes back.
  preparationStale_ = true;
  // Stopping the converter ends a conversion under way early; the worker sees the stale flag at
  // its next poll and prepares again.
  if (converter_) {
    (void)converter_->Stop();
  }
  pollWait_.Wake();
  return kXpOk;
}

void K2ExportTaskManager::OnCameraRemoved(bool arrived) {
  if (arrived) {
    return;
  }
  {
    Guard guard(lock_);
    // Before the release a removal only stops the task, which then ends without a prompt.
    if (released_) {
      status_ = kK2ErrCameraGone;
      if (failureDetail_.empty()) {
        failureDetail_ = requested_.GetDestination().ToMultiByte().ToStdString() + " was removed";
      }
    }
  }
  (void)Stop();
}

XpResult K2ExportTaskManager::WaitUntilFinished() {
  XpThread* worker = nullptr;
  {
    Guard guard(lock_);
    // The worker is taken out under the lock, so a second call, such as the destructor's after an
    // explicit wait, finds none and joins nothing twice; it is joined outside the lock because the
    // worker takes that lock.
    std::swap(worker, worker_);
  }
  if (worker != nullptr) {
    XpThread::Join(worker);
  }
  // kXpOk when no worker ran, as taskResult_ starts with it.
  return taskResult_.load();
}

K2ExportItemVector K2ExportTaskManager::GetAllItems() const {
  Guard guard(lock_);
  return items_;
}

K2ExportItemVector K2ExportTaskManager::GetExportableItems() const {
  Guard guard(lock_);
  return exportable_;
}

std::vector<int64_t> K2ExportTaskManager::GetFileSizes() const {
  Guard guard(lock_);
  return fileSizes_;
}

std::vector<XfProgressStep> K2ExportTaskManager::GetProgressSteps() const {
  Guard guard(lock_);
  return steps_;
}

XpSharedPtr<XfObject> K2ExportTaskManager::Sender() { return XfPointer::Borrow(this); }

void K2ExportTaskManager::PostInternal(uint32_t code, XpSharedPtr<XfObject> payload) {
  XpSharedPtr<XfNotification> notification(new (std::nothrow) XfNotificationInternal(
      XpSharedPtr<XfObject>(), Sender(), code, payload, false, true));
  if (notification) {
    XfPostNotification(notification);
  }
}

void K2ExportTaskManager::PostProgress(uint32_t code, uint32_t value) {
  XpSharedPtr<XfNotificationProgress> notification(new (std::nothrow) XfNotificationProgress(
      XpSharedPtr<XfObject>(), Sender(), code, XpSharedPtr<XfObject>()));
  if (!notification) {
    return;
  }
  notification->SetValue(value);
  XfPostNotification(XpSharedPtr<XfNotification>(notification));
}

void K2ExportTaskManager::ReportError(XpResult code) {
  XpSharedPtr<XfNotificationError> prompt(new (std::nothrow) XfNotificationError(
      XpSharedPtr<XfObject>(), Sender(), code, XpSharedPtr<XfObject>()));
  if (!prompt) {
    return;
  }
  prompt->SetPromptStyle(kErrorPromptStyle);
  // The count stays raised while the prompt is out; FinishTask waits for it to reach 0 before
  // posting kCodeTaskEnded.
  ++outstandingPrompts_;
  // Without an application nobody could answer: the prompt is dropped.
  if (XfPostNotification(XpSharedPtr<XfNotification>(prompt))) {
    (void)prompt->WaitForResult(XfNotification::kWaitPumping);
  }
  --outstandingPrompts_;
  // The wake ends a poll that waits for the answer, such as FinishTask's, at once.
  pollWait_.Wake();
}

void K2ExportTaskManager::SleepPoll(uint32_t milliseconds) {
  pollWait_.Pause(std::chrono::milliseconds(milliseconds));
}

bool K2ExportTaskManager::WaitWhilePaused() {
  bool waited = false;
  // Each poll lasts kPollMilliseconds unless Resume or Stop wakes pollWait_ earlier.
  while (paused_.load()) {
    SleepPoll(kPollMilliseconds);
    waited = true;
  }
  return waited;
}

XpString K2ExportTaskManager::GetDestinationRoot() const {
  Guard guard(lock_);
  return destinationRoot_;
}

K2ExportConfig K2ExportTaskManager::CurrentConfig() const {
  Guard guard(lock_);
  return current_;
}

bool K2ExportTaskManager::IsConfigChanged() const {
  Guard guard(lock_);
  return current_.IsConversionDifferent(requested_) || current_.IsTempDirDifferent(requested_);
}

bool K2ExportTaskManager::IsPreparationStale() const {
  Guard guard(lock_);
  return preparationStale_ || IsConfigChanged();
}

uint32_t K2ExportTaskManager::WorkerMain(void* manager) {
  auto* self = static_cast<K2ExportTaskManager*>(manager);
  const XpResult result = self->RunTask();
  // Stored for WaitUntilFinished, which reads it after the join.
  self->taskResult_ = result;
  return result;
}

XpResult K2ExportTaskManager::RunTask() {
  const XpResult prepared = PreparationLoop();
  return FinishTask(RunAfterRelease(prepared));
}

XpResult K2ExportTaskManager::PreparationLoop() {
  for (;;) {
    const XpResult result = PrepareItems();
    for (;;) {
      // A release or stop ends the loop only when the preparation matches the settings; a stale
      // preparation is redone first, even after the release.
      if ((IsInterrupted() || IsCancelled()) && !IsPreparationStale()) {
        // A full disk during preparation is reported as the PC's, kK2ErrPcDiskFull.
        return result == kXpErrDiskFull ? kK2ErrPcDiskFull : result;
      }
      SleepPoll(kPollMilliseconds);
      if (IsPreparationStale()) {
        break;
      }
    }
    (void)DeleteTemporaryFiles();
    Guard guard(lock_);
    current_ = requested_;
    preparationStale_ = false;
  }
}

XpResult K2ExportTaskManager::PrepareItems() {
  {
    Guard guard(lock_);
    // Returned both when nothing is exportable and when stopped before preparation.
    if (exportable_.empty() || cancelled_) {
      return kK2ErrNothingToPrepare;
    }
  }
  // Each preparation starts from the sources, so a redo never converts the earlier preparation's
  // output, which was deleted.
  PointItemsAtSources();
  const K2ExportConfig config = CurrentConfig();
  {
    Guard guard(lock_);
    // Cleared so that a failure of an earlier, outdated preparation is not told as this one's.
    failureDetail_.clear();
    refusedEntry_.clear();
  }
  // Runs that were killed left their folders of temporary files.
  K2ExportRunFolder::RemoveAbandoned(config.GetTempDir());
  XpResult result = kXpOk;
  // Without conversion the items stay on their sources and are only measured.
  if (config.GetChangeImageFileSize()) {
    result = PrepareConversion(config);
    if (result != kXpOk) {
      return result;
    }
  }
  // A preparation that a change outdated or a stop ended is not measured; the loop redoes or ends
  // it.
  if (IsPreparationStale() || IsCancelled()) {
    return result;
  }
  MeasureItems();
  return result;
}

void K2ExportTaskManager::PointItemsAtSources() {
  Guard guard(lock_);
  for (K2ExportItem& item : exportable_) {
    item.fileToWrite = item.FirstSourcePath();
  }
}

XpResult K2ExportTaskManager::PrepareConversion(const K2ExportConfig& config) {
  // Only the large choice passes through, and every other setting becomes 0.
  const uint32_t sizeChoice =
      config.GetImageFileSize() == K2ExporterWithResizeConfig::kLargeSizeChoice
          ? K2ExporterWithResizeConfig::kLargeSizeChoice
          : 0;
  XpSharedPtr<K2ExporterWithResizeConfig> resizeConfig(
      new (std::nothrow) K2ExporterWithResizeConfig(WorkFolder(), config.GetPictureCutting(),
                                                    sizeChoice, &exportable_));
  if (!resizeConfig) {
    return kXpErrOutOfMemory;
  }
  K2ExportConverterFactory factory;
  {
    Guard guard(lock_);
    // The factory is copied under the lock and called outside it, so no lock is held while it
    // runs.
    factory = converterFactory_;
  }
  std::shared_ptr<IK2ExportConverter> fresh;
  if (factory) {
    fresh = factory(resizeConfig, createdFiles_);
  }
  std::shared_ptr<IK2ExportConverter> old;
  bool cancelled = false;
  {
    Guard guard(lock_);
    // The swap and the read of cancelled_ are one locked step: a Stop before it reached only the
    // old converter and is caught by cancelled, while a Stop after it reaches fresh through
    // converter_.
    old = std::move(converter_);
    converter_ = fresh;
    cancelled = cancelled_;
  }
  // The old converter goes here, once no one can reach it any more.
  old.reset();
  if (!fresh) {
    // Without a factory, conversion leaves every item on its source and succeeds.
    return kXpOk;
  }
  if (cancelled) {
    (void)fresh->Stop();
    return kXpOk;
  }
  // ConvertAll runs without the lock, so Stop, Pause and Resume can reach the converter meanwhile.
  const XpResult converted = fresh->ConvertAll();
  if (converted != kXpOk) {
    NoteFailure(fresh->ConversionFailure());
  }
  return converted;
}

void K2ExportTaskManager::MeasureItems() {
  std::vector<int64_t> sizes;
  std::vector<XfProgressStep> steps;
  uint64_t total = 0;
  size_t count = 0;
  {
    Guard guard(lock_);
    count = exportable_.size();
  }
  for (size_t index = 0; index < count && !IsCancelled(); ++index) {
    XpString path;
    {
      Guard guard(lock_);
      path = exportable_[index].fileToWrite;
    }
    // A size that cannot be read, being negative, counts as 0.
    const int64_t size = std::max<int64_t>(XpGetFileSize(path.CStr()), 0);
    sizes.push_back(size);
    total += static_cast<uint64_t>(size);
    // Each step weighs at least kMinStepWeight: a 1000-byte file weighs 4096, and a 10000-byte
    // file weighs 10000.
    steps.push_back({kStepCode, kStepCode, std::max(static_cast<double>(size), kMinStepWeight)});
    WaitWhilePaused();
  }
  XfViewProgress* view = nullptr;
  {
    Guard guard(lock_);
    // Stored even when a stop ended measuring midway, holding only the items measured so far.
    fileSizes_ = sizes;
    steps_ = steps;
    view = progressView_;
  }
  if (IsCancelled()) {
    return;
  }
  // The total goes out in K2ExportInfoObj, and the view gets the steps outside the lock.
  PostInternal(kCodePrepared, XpSharedPtr<XfObject>(new (std::nothrow) K2ExportInfoObj(total)));
  if (view != nullptr) {
    view->SetSteps(steps.data(), steps.size());
  }
}

XpResult K2ExportTaskManager::RunAfterRelease(XpResult result) {
  // Without a release the task was stopped before it, and the preparation's result ends it.
  if (!IsInterrupted()) {
    return result;
  }
  XpString destination;
  {
    Guard guard(lock_);
    // Settings changed after the preparation without making it stale, such as the destination, are
    // adopted now.
    if (current_.IsDifferent(requested_)) {
      current_ = requested_;
    }
    destination = current_.GetDestination();
  }
  // A camera removed while the task was preparing ends it as gone, also
  // when the stop it brought ended the preparation well.
  if (GetStatus() == kK2ErrCameraGone) {
    return kK2ErrCameraGone;
  }
  if (result != kXpOk) {
    // A preparation that failed while the destination is gone ends as kK2ErrCameraGone.
    return K2IsDestinationGone(destination) ? kK2ErrCameraGone : result;
  }
  if (IsCancelled()) {
    // Stopped after the release: nothing is written, and the task ends well.
    return kXpOk;
  }
  SetDestination(destination);
  PostInternal(kCodeRunBegins, XpSharedPtr<XfObject>());
  const XpResult run = RunExport();
  // A camera removed during the run ends it as gone, whatever the run saw.
  return GetStatus() == kK2ErrCameraGone ? kK2ErrCameraGone : run;
}

XpResult K2ExportTaskManager::FinishTask(XpResult result) {
  if (IsInterrupted()) {
    // kXpErrStopped is no failure, so a stop ends without a prompt.
    const bool failed = result != kXpOk && result != kXpErrStopped;
    // A failure after a stop is not reported, except the camera's removal, which itself brings the
    // stop.
    if (failed && (!IsCancelled() || result == kK2ErrCameraGone)) {
      {
        Guard guard(lock_);
        status_ = result;
      }
      ReportError(result);
    }
    // Every error prompt is answered before kCodeTaskEnded is posted; without a release nothing
    // was posted and nothing is waited for.
    while (outstandingPrompts_.load() > 0) {
      SleepPoll(kPromptPollMilliseconds);
    }
    PostInternal(kCodeTaskEnded, XpSharedPtr<XfObject>());
  }
  // Temporary files and the run folder go on every path; the task's own failure wins, and
  // deletion's code shows only when the task succeeded.
  const XpResult deleted = DeleteTemporaryFiles();
  runFolder_.Remove();
  return result != kXpOk ? result : deleted;
}

XpResult K2ExportTaskManager::DeleteTemporaryFiles() { return createdFiles_->DeleteAll(); }
