#include <memory>
#include <string>

#include "accessor/app/CK2AccessorWinApp.h"
#include "accessor/app/K2ImportOutcome.h"
#include "accessor/app/K2ImportReporter.h"
#include "accessor/dialogs/DlgModalProgress.h"
#include "accessor/dialogs/K2ProgressTexts.h"
#include "accessor/import/K2ImportConfig.h"
#include "accessor/import/K2ImportResult.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "camerastore/xdb/XdbLeftovers.h"
#include "framework/strings/XfStringLookup.h"
#include "framework/ui/dialog/XfMessageBoxStyle.h"
#include "framework/ui/host/XfUiHost.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/path/XpPath.h"
#include "platform/result/XpResultTranslation.h"
#include "platform/shell/XpSpecialFolder.h"
#include "platform/text/XpStringA.h"

namespace {

constexpr const char16_t* kImportStartKey = u"Messages/Confirms/ImportStart";
constexpr const char16_t* kImportStartAndRemoveKey = u"Messages/Confirms/ImportStartAndRemove";
constexpr const char16_t* kImportStartOneKey = u"Messages/Confirms/ImportStartOne";
constexpr const char16_t* kImportStartAndRemoveOneKey = u"Messages/Confirms/ImportStartAndRemoveOne";
constexpr uint32_t kConfirmStyle = kXfMbOkCancel | kXfMbIconQuestion;
// How long one wait for the preparation lasts before it is asked again.
constexpr uint32_t kPreparationWaitSeconds = 1;

std::string Utf8(const XpString& text) { return text.ToMultiByte().ToStdString(); }

// The destination that is not there: the pictures folder, and the documents
// folder that stands in for it when it is missing.
std::string MissingDestinationText(const XpString& destination) {
  const XpString pictures = XpGetSpecialFolder(kXpFolderPictures, false);
  const XpString documents = XpGetSpecialFolder(kXpFolderDocuments, false);
  if (!pictures.IsEmpty() && destination == documents && !XpDirectoryExists(pictures)) {
    return "the pictures folder " + Utf8(pictures) + " does not exist, nor does the documents folder " +
           Utf8(documents) + " that stands in for it";
  }
  return "the destination folder " + Utf8(destination) + " is not an existing folder";
}

// cause with a path of the card's own tree made whole: after a pull the
// system names a file by its place on the card, without the card (a path
// that is neither on the card nor on the PC).
XpSysFailure OnTheCard(XpSysFailure cause, const XpString& cameraRoot) {
  XpString root = cameraRoot;
  if (root.GetLength() > 1 && root.Right(1) == u"/") {
    root = root.Left(root.GetLength() - 1);
  }
  const std::string card = Utf8(root);
  const std::string& path = cause.path;
  const bool onCard = path.compare(0, card.size(), card) == 0 &&
                      (path.size() == card.size() || path[card.size()] == '/');
  if (!path.empty() && path.front() == '/' && !onCard && !XpPathExists(XpString::FromUtf8(path))) {
    cause.path = card + path;
  }
  return cause;
}

// Waits for the manager's worker whatever way the flow leaves: the worker
// reports to the progress window, which must outlive it.
class WorkerJoin {
 public:
  explicit WorkerJoin(K2ImportTaskManager& manager) : manager_(manager) {}
  WorkerJoin(const WorkerJoin&) = delete;
  WorkerJoin& operator=(const WorkerJoin&) = delete;
  ~WorkerJoin() { static_cast<void>(manager_.WaitUntilFinished()); }

 private:
  K2ImportTaskManager& manager_;
};

K2ImportTaskManager::Preparation WaitUntilPrepared(K2ImportTaskManager& manager) {
  K2ImportTaskManager::Preparation preparation = manager.WaitForPreparation(kPreparationWaitSeconds);
  while (preparation.state == K2ImportTaskManager::PreparationState::kPreparing) {
    preparation = manager.WaitForPreparation(kPreparationWaitSeconds);
  }
  return preparation;
}

}  // namespace

bool CK2AccessorWinApp::IsFolderOnMountedVolume(const XpString& path, XpSysFailure* unread) {
  XpClearSysFailure();
  if (!path.IsEmpty() && XpDirectoryExists(path) && K2IsDestinationPresent(XpPathGetRoot(path))) {
    return true;
  }
  if (unread != nullptr) {
    const XpSysFailure& cause = XpLastSysFailure();
    *unread = K2LookSawAbsent(cause) ? XpSysFailure() : cause;
  }
  return false;
}

void CK2AccessorWinApp::ShowTaskError(XpResult code) {
  // An entry of the card the run refused, the album database's entries
  // among them, is told as the line tells it.
  const std::string refused = GetImportTaskManager().RefusedEntry();
  if (!refused.empty()) {
    DoMessageBox(nullptr, K2RefusedEntryText(refused), K2ProgressRefusedEntry().style);
    return;
  }
  const K2ProgressError error = K2ProgressErrorFor(code);
  DoMessageBox(nullptr, XfGetString(error.key), error.style);
}

K2ExportOutcome CK2AccessorWinApp::ImportFlow(const XpString& importPath) {
  SetMode(kAccessorModeImportConfirm);
  if (!ReportExclusion(kExclusionDirectionImport)) {
    WriteFailureLine("the import is refused: other work stands in the way");
    return K2ExportOutcome::kFailed;
  }
  const auto notStarted = [&](XpResult code, const XpSysFailure& cause) {
    K2ImportOutcome unread;
    unread.end = K2ImportOutcome::End::kNotStarted;
    unread.importPath = importPath;
    unread.code = code;
    unread.cause = cause;
    const K2ImportReport report = K2ImportReporter::Compose(unread);
    TellImportReport(report);
    return report.status;
  };
  K2ImportConfig config;
  XpClearSysFailure();
  // Settings that could not be read are not taken for the defaults.
  const XpResult loaded = config.Load();
  if (loaded != kXpOk) {
    return notStarted(loaded, XpLastSysFailure());
  }
  XpSysFailure cause;
  if (!IsFolderOnMountedVolume(importPath, &cause)) {
    // A path that could not be looked at is told by the look that failed,
    // not as one that is no folder.
    if (!cause.Empty()) {
      return notStarted(XpResultFromErrno(cause.error), cause);
    }
    WriteFailureLine("the import path " + importPath.ToMultiByte().ToStdString() +
                     " is not a folder on a mounted volume");
    return K2ExportOutcome::kFailed;
  }
  config.SetSourcePath(importPath);

  K2ImportTaskManager& manager = GetImportTaskManager();
  DlgModalProgress progress;
  progress.SetMode(DlgModalProgress::kModeImport);
  progress.SetTask(&manager);
  const WorkerJoin join(manager);

  // Only this run's leftovers of the album database are told.
  (void)XdbAccessor::XdbLeftovers::Take();
  const K2ImportOutcome outcome = RunImportTask(manager, config, importPath, progress);
  const K2ImportReport report = K2ImportReporter::Compose(outcome);
  if (report.handOnRecord) {
    static_cast<void>(manager.LaunchBrowser());
  }
  TellImportReport(report);
  return report.status;
}

K2ImportOutcome CK2AccessorWinApp::RunImportTask(K2ImportTaskManager& manager, K2ImportConfig& config,
                                                 const XpString& importPath, DlgModalProgress& progress) {
  K2ImportOutcome outcome;
  outcome.importPath = importPath;
  outcome.cameraRoot = XpPathGetRoot(importPath);
  outcome.destination = config.GetDestDir();
  outcome.removeAfterImport = config.GetRemoveAfterImport();

  XpClearSysFailure();
  const XpResult started = manager.StartImport(config, &progress.GetProgress());
  if (started != kXpOk) {
    outcome.end = K2ImportOutcome::End::kNotStarted;
    outcome.code = started;
    outcome.cause = XpLastSysFailure();
    outcome.refusedEntry = manager.RefusedEntry();
    if (started == kXpErrPathNotFound) {
      outcome.missingDestination = MissingDestinationText(config.GetDestDir());
    }
    return outcome;
  }
  const K2ImportTaskManager::Preparation preparation = WaitUntilPrepared(manager);
  if (preparation.state == K2ImportTaskManager::PreparationState::kFailed) {
    if (preparation.code == kK2ErrNothingToImport) {
      outcome.end = K2ImportOutcome::End::kNothingNew;
      K2TakeImportOutcome(manager, outcome);
      return outcome;
    }
    outcome.end = K2ImportOutcome::End::kNotPrepared;
    outcome.code = preparation.code;
    outcome.cause = manager.GetRunFailure();
    outcome.refusedEntry = manager.RefusedEntry();
    return outcome;
  }
  if (manager.IsUntracked()) {
    WriteFailureLine("warning: " + outcome.importPath.ToMultiByte().ToStdString() +
                     " has no serial number and its album database no identifier yet, so no import history"
                     " is kept for it: this import copies everything the camera lists, and if it is killed,"
                     " the next import cannot complete it and copies again what it had copied");
  }
  outcome.itemCount = preparation.itemCount;
  if (!Confirmed(config, preparation.copyCount)) {
    manager.Stop();
    outcome.end = K2ImportOutcome::End::kNotConfirmed;
    return outcome;
  }
  // The progress caption holds before the release: the run may report an
  // error at once.
  SetMode(kAccessorModeImportProgress);
  static_cast<void>(manager.Confirm());
  const int32_t shown = GetHost().RunModal(progress);
  const XpResult result = manager.WaitUntilFinished();
  const bool stopped = manager.IsStopRequestedByUser();
  if (!stopped && shown != kXfIdOk) {
    outcome.end = K2ImportOutcome::End::kProgressNotOk;
    return outcome;
  }
  const XpResult failure =
      manager.GetLastError() != kXpOk ? manager.GetLastError()
                                      : (result != kXpOk && result != kXpErrStopped ? result : kXpOk);
  K2TakeImportOutcome(manager, outcome);
  // A stop that came once the run had imported and removed everything
  // stopped nothing: the import is done.
  if (!manager.IsCompleted() && (stopped || failure == kXpOk)) {
    outcome.end = K2ImportOutcome::End::kStopped;
    return outcome;
  }
  if (failure != kXpOk) {
    outcome.end = K2ImportOutcome::End::kFailed;
    outcome.code = failure;
    outcome.cause = failure == kK2ErrCameraGone ? OnTheCard(manager.GetRunFailure(), outcome.importPath)
                                                : manager.GetRunFailure();
    return outcome;
  }
  outcome.end = K2ImportOutcome::End::kDone;
  return outcome;
}

bool CK2AccessorWinApp::Confirmed(const K2ImportConfig& config, uint32_t itemCount) {
  if (GetHost().IsStopRequested()) {
    return false;
  }
  // Nothing to copy: what is left is to complete what an earlier import
  // began, which needs no question.
  if (itemCount == 0) {
    return true;
  }
  const char16_t* confirmKey =
      config.GetRemoveAfterImport()
          ? K2CountKey(kImportStartAndRemoveKey, kImportStartAndRemoveOneKey, itemCount)
          : K2CountKey(kImportStartKey, kImportStartOneKey, itemCount);
  const XpString question = XfFormatString(confirmKey, static_cast<int32_t>(itemCount), config.GetDestDir());
  return DoMessageBox(nullptr, question, kConfirmStyle) == kXfIdOk;
}

void CK2AccessorWinApp::TellImportReport(const K2ImportReport& report) {
  for (const K2ImportReport::Entry& entry : report.entries) {
    switch (entry.kind) {
      case K2ImportReport::Kind::kOutput:
        WriteOutputLine(entry.line);
        break;
      case K2ImportReport::Kind::kFailure:
        // The line already holds the cause: a suffix of this thread's own
        // record would only repeat or mislead.
        XpClearSysFailure();
        WriteFailureLine(entry.line);
        break;
      case K2ImportReport::Kind::kBox:
        DoMessageBox(nullptr, entry.box, entry.style);
        break;
    }
  }
}
