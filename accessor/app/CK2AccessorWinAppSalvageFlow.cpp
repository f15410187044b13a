/*
 * Runs a salvage of a camera card into the import destination. SalvageFlow checks the exclusion,
 * the camera root and the destination read from the import settings, then hands over to
 * RunSalvageTask, which drives the shared import task manager through PrepareSalvage, a
 * count-based question, StartSalvage and the modal progress window tied to that same manager.
 * Every path fills one K2SalvageOutcome and returns through the told lambda, whose
 * K2SalvageReporter report is written out and whose status becomes the flow's result.
 * XpClearSysFailure comes before each call whose failure is read back with XpLastSysFailure, so
 * that an earlier failure is not taken for it.
 */
#include <string>

#include "accessor/app/CK2AccessorWinApp.h"
#include "accessor/app/K2SalvageOutcome.h"
#include "accessor/app/K2SalvageReporter.h"
#include "accessor/dialogs/DlgModalProgress.h"
#include "accessor/dialogs/K2ProgressTexts.h"
#include "accessor/import/K2ImportConfig.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/import/K2Salvage.h"
#include "accessor/settings/K2SalvageConfig.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "framework/strings/XfStringLookup.h"
#include "framework/ui/dialog/XfMessageBoxStyle.h"
#include "framework/ui/host/XfUiHost.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/result/XpResultTranslation.h"

namespace {

constexpr const char16_t* kSalvageStartKey = u"Messages/Confirms/SalvageStart";
constexpr const char16_t* kSalvageStartOneKey = u"Messages/Confirms/SalvageStartOne";
constexpr uint32_t kConfirmStyle = kXfMbOkCancel | kXfMbIconQuestion;

}  // namespace

K2ExportOutcome CK2AccessorWinApp::SalvageFlow(const XpString& cameraRoot) {
  SetMode(kAccessorModeSalvageReport);
  K2SalvageOutcome outcome;
  outcome.cameraRoot = cameraRoot;
  // Composes the report from the outcome as it stands, writes its entries and returns its status;
  // each exit of SalvageFlow ends here.
  const auto told = [this](const K2SalvageOutcome& end) {
    const K2ImportReport report = K2SalvageReporter::Compose(end);
    TellImportReport(report);
    return report.status;
  };
  if (!ReportExclusion(kExclusionDirectionImport)) {
    outcome.end = K2SalvageOutcome::End::kRefused;
    return told(outcome);
  }
  XpSysFailure unread;
  if (!IsFolderOnMountedVolume(cameraRoot, &unread)) {
    // A root that could not be looked at is told by the look that failed,
    // not as one that is no folder.
    outcome.end = unread.Empty() ? K2SalvageOutcome::End::kRootNotFolder : K2SalvageOutcome::End::kRootUnread;
    // The errno of a failed look becomes the code; a root that was looked at and is simply no
    // folder keeps kXpOk.
    outcome.code = unread.Empty() ? kXpOk : XpResultFromErrno(unread.error);
    outcome.cause = unread;
    return told(outcome);
  }
  K2ImportConfig importConfig;
  // The import settings are read here only for the destination they name.
  static_cast<void>(importConfig.Load());
  K2SalvageConfig config;
  config.SetCameraRoot(cameraRoot);
  config.SetDestination(importConfig.GetDestDir());
  outcome.destination = config.GetDestination();
  // Cleared so that the record read after the check below belongs to that check.
  XpClearSysFailure();
  if (!XpDirectoryExists(config.GetDestination())) {
    // A destination that could not be looked at is told by the look.
    const XpSysFailure look = XpLastSysFailure();
    // A folder that is not there is told as kXpErrPathNotFound, while a look that failed for
    // another reason is told by its own errno.
    const bool absent = K2LookSawAbsent(look);
    outcome.end = absent ? K2SalvageOutcome::End::kNoDestination : K2SalvageOutcome::End::kDestinationUnread;
    outcome.code = absent ? kXpErrPathNotFound : XpResultFromErrno(look.error);
    outcome.cause = look;
    return told(outcome);
  }
  DlgModalProgress progress;
  progress.SetMode(DlgModalProgress::kModeSalvage);
  progress.SetTask(&GetImportTaskManager());
  RunSalvageTask(config, progress, outcome);
  return told(outcome);
}

void CK2AccessorWinApp::RunSalvageTask(const K2SalvageConfig& config, DlgModalProgress& progress,
                                       K2SalvageOutcome& outcome) {
  using End = K2SalvageOutcome::End;
  K2ImportTaskManager& manager = GetImportTaskManager();
  const K2Salvage& salvage = manager.GetSalvage();

  // Cleared before the preparation, and its failure is taken at once, before any later call can
  // replace it.
  XpClearSysFailure();
  const XpResult prepared = manager.PrepareSalvage(config, &progress.GetProgress());
  outcome.cause = XpLastSysFailure();
  // What the journal told is told on every outcome.
  outcome.notes = salvage.GetJournalNotes();
  outcome.failures = salvage.GetFailures();
  // The journal notes and failures are told before any end is chosen, so they appear whatever
  // follows.
  TellImportReport(K2SalvageReporter::ComposeNotes(outcome));
  // A missing path with no folders found and no failures means there is nothing to salvage, not a
  // failure; with a single recorded failure the same code ends as kNotPrepared instead.
  if (prepared == kXpErrPathNotFound && salvage.GetFolderCount() == 0 && outcome.failures.empty()) {
    outcome.end = End::kNothingToSalvage;
    return;
  }
  if (prepared != kXpOk) {
    outcome.code = prepared;
    outcome.refusedEntry = manager.RefusedEntry();
    outcome.end = End::kNotPrepared;
    return;
  }
  if (GetHost().IsStopRequested()) {
    outcome.end = End::kNotConfirmed;
    return;
  }
  // One file per entry of the manager's size list; the count is kept as int32_t for K2CountKey and
  // XfFormatString.
  const int32_t fileCount = static_cast<int32_t>(manager.GetFileSizes().size());
  outcome.fileCount = static_cast<uint32_t>(fileCount);
  // Emptied folders an earlier run left are removed without a question.
  if (fileCount != 0) {
    // K2CountKey picks the key for one file or the one for several from fileCount.
    const XpString question = XfFormatString(K2CountKey(kSalvageStartKey, kSalvageStartOneKey, fileCount),
                                             fileCount, config.GetDestination());
    if (DoMessageBox(nullptr, question, kConfirmStyle) != kXfIdOk) {
      outcome.end = End::kNotConfirmed;
      return;
    }
  }
  SetMode(kAccessorModeSalvageProgress);
  const XpResult started = manager.StartSalvage();
  if (started != kXpOk) {
    outcome.code = started;
    outcome.refusedEntry = manager.RefusedEntry();
    outcome.end = End::kNotStarted;
    return;
  }
  // RunModal returns once the window closes; WaitUntilFinished then waits for the run, so the
  // counts read below are its final ones.
  const int32_t shown = GetHost().RunModal(progress);
  static_cast<void>(manager.WaitUntilFinished());
  const XpResult result = manager.GetSalvageResult();
  // Failures are read again: the run may have added to those told after the preparation.
  outcome.failures = salvage.GetFailures();
  outcome.moved = salvage.GetMovedCount();
  outcome.staying = salvage.GetStayingCount();
  outcome.removedFolders = salvage.GetRemovedFolderCount();
  // A stop counts whether the user asked for it or the run itself ended with kXpErrStopped.
  const bool stopped = manager.IsStopRequestedByUser() || result == kXpErrStopped;
  // A stop that came once every file was moved stopped nothing.
  if (stopped && (outcome.staying != 0 || !manager.IsCompleted())) {
    outcome.end = End::kStopped;
    return;
  }
  if (shown != kXfIdOk && !stopped) {
    outcome.end = End::kProgressNotOk;
    return;
  }
  // kXpErrStopped only reaches here when the stop left nothing behind, so it is not told as a
  // failure.
  if (result != kXpOk && result != kXpErrStopped) {
    outcome.code = result;
    outcome.cause = manager.GetRunFailure();
    outcome.end = End::kFailed;
    return;
  }
  outcome.end = End::kDone;
  return;
}
