#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "accessor/app/CK2AccessorWinApp.h"
#include "accessor/dialogs/DlgExportConfirm.h"
#include "accessor/dialogs/DlgModalProgress.h"
#include "accessor/dialogs/K2ExportProgressTask.h"
#include "accessor/settings/K2ExportConfig.h"
#include "accessor/task/K2ExportResult.h"
#include "accessor/task/K2ExportTaskManager.h"
#include "framework/strings/XfStringLookup.h"
#include "framework/suite/SfContentInfoXML.h"
#include "framework/ui/dialog/XfMessageBoxStyle.h"
#include "framework/ui/host/XfUiHost.h"
#include "platform/text/XpStringA.h"

namespace {

constexpr const char16_t* kConfirmTitleKey = u"UI/ExportConfirm/0-0";
constexpr const char16_t* kOnlySupportImagesKey = u"Messages/Errors/OnlySupportImages";
constexpr const char16_t* kLimitKey = u"Messages/Errors/CannotWriteMoreThanLimitedNumber";
constexpr const char16_t* kIncludingNoSupportKey = u"Messages/Informations/IncludingNoSupportImages";
constexpr const char16_t* kExportFailedKey = u"Messages/Informations/ExportFailed";
constexpr const char16_t* kExportCompletedKey = u"Messages/Informations/ExportCompleted";
constexpr const char16_t* kExportStoppedKey = u"Messages/Informations/ExportStopped";
// The exclusion check refused, or the progress ended without OK.
constexpr ExportResult kFlowRefused = kXpErrGeneric;

// "<what> (0xCODE)" and, when known, ": " and the file and the reason.
std::string FailureLine(const std::string& what, XpResult code, const std::string& detail) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%04" PRIX32, code);
  std::string line = what + " (" + hex + ")";
  return detail.empty() ? line : line + ": " + detail;
}

// What a failed run had exported; "" for nothing. A run that ended as
// disk full went through its items, skipping those the card refused; any
// other failure ended it part-way.
std::string ExportedText(const K2ExportTaskManager& manager, uint32_t itemCount, XpResult status) {
  const uint32_t exported = manager.GetExportedCount();
  if (exported == 0) {
    return std::string();
  }
  return "; " + std::to_string(exported) + " of " + std::to_string(itemCount) +
         (itemCount == 1 ? " item was" : " items were") +
         (status == kK2ErrCopyDiskFull ? " exported" : " exported before it");
}

// The camera's mount path as the user names it, without a trailing '/'.
std::string CameraName(const XpString& destination) {
  std::string name = destination.ToMultiByte().ToStdString();
  while (name.size() > 1 && name.back() == '/') {
    name.pop_back();
  }
  return name;
}

// Why --yes could not confirm the export; empty when one camera was there
// to confirm it to.
std::string UnconfirmableReason(const K2CameraList& cameras) {
  if (cameras.empty()) {
    return "no camera is connected";
  }
  return cameras.size() > 1 ? "more than one camera is connected" : std::string();
}

}  // namespace

ExportResult CK2AccessorWinApp::ExportFlow(const K2AccessorCommandLineInfo& commandLine) {
  SetExportOutcome(K2ExportOutcome::kFailed);
  SetMode(kAccessorModeExportConfirm);
  if (!ReportExclusion(kExclusionDirectionExport)) {
    SetExportFailure("the export is refused: other work stands in the way", kFlowRefused);
    return kFlowRefused;
  }
  SfContentInfoXML content;
  const XpResult loaded = content.LoadFromFile(commandLine.m_strExportFile);
  if (loaded != kXpOk) {
    // No box tells of it: the line on standard error is all a terminal
    // user sees.
    SetExportFailure("the hand-over file " +
                         commandLine.m_strExportFile.ToMultiByte().ToStdString() +
                         " cannot be read",
                     loaded);
    return loaded;
  }
  K2ExportConfig config;
  static_cast<void>(config.Load());

  K2ExportTaskManager& manager = GetExportTaskManager();
  K2ExportProgressTask progressTask(manager);
  DlgModalProgress progress;
  progress.SetMode(DlgModalProgress::kModeExport);
  progress.SetTask(&progressTask);
  DlgExportConfirm confirm(manager, CreateMountTableSource());
  confirm.StartObserving();
  confirm.SetExportConfig(&config);
  confirm.SetTitle(XfGetString(kConfirmTitleKey));

  ExportResult result = manager.Start(config, content, &progress.GetProgress());
  uint32_t groupCount = 0;
  uint32_t itemCount = 0;
  manager.GetCounts(&groupCount, &itemCount);
  if (itemCount == 0) {
    // Stop only sets the cancel flag; it cannot fail.
    (void)manager.Stop();
    SetExportFailure(commandLine.m_strExportFile.ToMultiByte().ToStdString() +
                         " holds nothing that can be exported",
                     result);
    DoMessageBox(nullptr, XfGetString(kOnlySupportImagesKey), kXfMbOk);
    return result;
  }
  if (itemCount > kMaxExportItems) {
    // Stop only sets the cancel flag; it cannot fail.
    (void)manager.Stop();
    SetExportFailure(commandLine.m_strExportFile.ToMultiByte().ToStdString() + " holds " +
                     std::to_string(itemCount) + " items, more than one export takes");
    DoMessageBox(nullptr, XfFormatString(kLimitKey, static_cast<int32_t>(kMaxExportItems)), kXfMbIconExclamation);
    return result;
  }
  if (result == kK2ErrUnsupportedContents) {
    DoMessageBox(nullptr, XfGetString(kIncludingNoSupportKey), kXfMbOk);
    result = kXpOk;
  }

  confirm.SetGroupCount(groupCount);
  confirm.SetItemCount(itemCount);
  // A stop requested from outside before the confirmation declines it.
  if (GetHost().IsStopRequested() || GetHost().RunModal(confirm) != kXfIdOk) {
    // Stop only sets the cancel flag; it cannot fail.
    (void)manager.Stop();
    // Told to confirm, the program could not: that is no cancel.
    const bool askable = GetHost().IsYes() && !GetHost().IsStopRequested();
    const std::string reason = askable ? UnconfirmableReason(confirm.GetCameras()) : "";
    if (!reason.empty()) {
      SetExportFailure("the export was not confirmed: " + reason);
      return result;
    }
    SetExportOutcome(K2ExportOutcome::kCancelled);
    return result;
  }
  // The progress caption holds before the release: the released task may
  // report an error at once.
  SetMode(kAccessorModeExportProgress);
  result = manager.Interrupt();
  confirm.StopObserving();
  if (GetHost().RunModal(progress) != kXfIdOk) {
    SetExportFailure("the progress ended without OK", kFlowRefused);
    return kFlowRefused;
  }
  SetExportWarnings(manager.GetWarnings());
  const XpResult status = manager.GetStatus();
  if (status != kXpOk && manager.IsOutcomeUnknown()) {
    SetExportOutcome(K2ExportOutcome::kUnknown);
    SetExportFailure(FailureLine("the album database's last commit may not have reached the card", status,
                                 manager.GetFailureDetail()) +
                     ExportedText(manager, itemCount, status) + "; " + manager.GetDoubtDetail());
    return result;
  }
  if (status == kK2ErrCameraGone) {
    // What failed after the pull names only what the pull took away.
    SetExportFailure(FailureLine("the export to the camera failed", status,
                                 CameraName(config.GetDestination()) + " was removed") +
                     ExportedText(manager, itemCount, status));
    return result;
  }
  if (status != kXpOk) {
    SetExportFailure(FailureLine("the export to the camera failed", status, manager.GetFailureDetail()) +
                     ExportedText(manager, itemCount, status));
    return result;
  }
  if (manager.IsStopped()) {
    const uint32_t exported = manager.GetExportedCount();
    WriteFailureLine("the export was stopped: " + std::to_string(exported) + " of " + std::to_string(itemCount) +
                     (itemCount == 1 ? " item was" : " items were") + " exported");
    DoMessageBox(nullptr,
                 XfFormatString(kExportStoppedKey, static_cast<int32_t>(exported), static_cast<int32_t>(itemCount)),
                 kXfMbIconInformation);
    SetExportOutcome(K2ExportOutcome::kCancelled);
    return result;
  }
  if (progress.HasSkippedFiles()) {
    const std::string detail = manager.GetFailureDetail();
    SetExportFailure(detail.empty() ? "some files were not written to the camera" : detail);
    DoMessageBox(nullptr, XfGetString(kExportFailedKey), kXfMbIconInformation);
    return result;
  }
  DoMessageBox(nullptr, XfGetString(kExportCompletedKey), kXfMbIconInformation);
  SetExportOutcome(K2ExportOutcome::kCompleted);
  return result;
}
