#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "accessor/app/CK2AccessorWinApp.h"
#include "accessor/dialogs/DlgModalProgress.h"
#include "accessor/dialogs/K2ProgressTexts.h"
#include "accessor/import/K2ImportConfig.h"
#include "accessor/import/K2ImportResult.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "framework/strings/XfStringLookup.h"
#include "framework/suite/SfContentInfoXML.h"
#include "framework/ui/dialog/XfMessageBoxStyle.h"
#include "framework/ui/host/XfUiHost.h"
#include "platform/fs/XpFile.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/path/XpPath.h"
#include "platform/shell/XpSpecialFolder.h"
#include "platform/text/XpStringA.h"

namespace {

constexpr const char16_t* kImportStartKey = u"Messages/Confirms/ImportStart";
constexpr const char16_t* kImportStartAndRemoveKey = u"Messages/Confirms/ImportStartAndRemove";
constexpr const char16_t* kImportStartOneKey = u"Messages/Confirms/ImportStartOne";
constexpr const char16_t* kImportStartAndRemoveOneKey = u"Messages/Confirms/ImportStartAndRemoveOne";
constexpr const char16_t* kNoDestinationKey = u"Messages/Errors/DestinationFolderNotFound";
constexpr const char16_t* kImportStoppedKey = u"Messages/Informations/ImportStopped";
constexpr const char16_t* kImportFailedKey = u"Messages/Informations/ImportFailed";
constexpr const char16_t* kCopiedBeforeFailureKey = u"Messages/Informations/ImportCopiedBeforeFailure";
constexpr const char16_t* kRemovedEarlierKey = u"Messages/Informations/ImportRemovedEarlier";
constexpr const char16_t* kRemovedEarlierOneKey = u"Messages/Informations/ImportRemovedEarlierOne";
constexpr uint32_t kConfirmStyle = kXfMbOkCancel | kXfMbIconQuestion;
// The import's side file of a favourite content: listed in the record, but
// not a copy of a camera file.
constexpr const char16_t* kSideFileExtension = u".modd";
// How long one wait for the preparation lasts before it is asked again.
constexpr uint32_t kPreparationWaitSeconds = 1;

// text, the code, and the failing system call with its reason when one was
// recorded: "... (0xC000): fsync /cam/DBFILES.tmp/XDB.JNT: Input/output error".
std::string FailureText(const std::string& text, XpResult code, const XpSysFailure& cause) {
  char hex[16];
  std::snprintf(hex, sizeof(hex), "0x%04" PRIX32, code);
  std::string line = text + " (" + hex + ")";
  if (!cause.Empty()) {
    line += ": " + XpDescribeSysFailure(cause);
  }
  return line;
}

// How many items were skipped, and the first one's file and cause.
std::string SkippedItemsText(uint32_t count, const K2ImportTaskManager::ItemFailure& first) {
  const std::string file = first.file.ToMultiByte().ToStdString();
  const std::string text = count == 1 ? "1 item was not imported: " + file
                                      : std::to_string(count) + " items were not imported, the first: " + file;
  return FailureText(text, first.code, first.cause);
}

// How many items were copied but stay on the camera; a card that refuses
// writes is named as such.
std::string KeptItemsText(uint32_t count, const K2ImportTaskManager::ItemFailure& first, const XpString& camera) {
  const std::string items = count == 1 ? "1 item was copied to the PC and stays on the camera"
                                       : std::to_string(count) + " items were copied to the PC and stay on the camera";
  if (first.cause.error == EROFS) {
    return "the card of " + camera.ToMultiByte().ToStdString() + " refuses writes (it is read-only): " + items;
  }
  return FailureText(items + ", the first: " + first.file.ToMultiByte().ToStdString(), first.code, first.cause);
}

// Without removal a camera file that could not take its imported name is
// imported all the same: a warning that the files keep their names.
std::string KeptNamesText(uint32_t count, const K2ImportTaskManager::ItemFailure& first, const XpString& camera) {
  const std::string items = count == 1 ? "1 item was copied to the PC and keeps its name on the camera"
                                       : std::to_string(count) +
                                             " items were copied to the PC and keep their names on the camera";
  if (first.cause.error == EROFS) {
    return "warning: the card of " + camera.ToMultiByte().ToStdString() + " refuses writes (it is read-only): " +
           items;
  }
  return "warning: " +
         FailureText(items + ", the first: " + first.file.ToMultiByte().ToStdString(), first.code, first.cause);
}

// The journal whose write failed, and what that may cost.
std::string JournalFailureText(const K2ImportTaskManager::ItemFailure& journal) {
  return FailureText("the import journal " + journal.file.ToMultiByte().ToStdString() +
                         " was not saved; an import that ends early may copy its contents again",
                     journal.code, journal.cause);
}

bool HasContent(const XpString& path) { return !path.IsEmpty() && XpGetFileSize(path.CStr()) > 0; }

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

// "N item(s) ... to FOLDER (listed on standard output)"; "" for none.
std::string CopiedText(uint32_t items, const XpString& folder) {
  if (items == 0) {
    return std::string();
  }
  return std::to_string(items) + (items == 1 ? " item was" : " items were") + " copied to " + Utf8(folder) +
         " (listed on standard output)";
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

bool CK2AccessorWinApp::IsFolderOnMountedVolume(const XpString& path) {
  return !path.IsEmpty() && XpDirectoryExists(path) && K2IsDestinationPresent(XpPathGetRoot(path));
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
  K2ImportConfig config;
  static_cast<void>(config.Load());
  if (!IsFolderOnMountedVolume(importPath)) {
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

  // The line already holds the cause: a suffix of this thread's own record
  // would only repeat or mislead.
  const auto writeFailure = [this](const std::string& text, XpResult code, const XpSysFailure& cause) {
    XpClearSysFailure();
    WriteFailureLine(FailureText(text, code, cause));
  };
  const std::string failed = "the import of " + importPath.ToMultiByte().ToStdString() + " failed";

  XpClearSysFailure();
  const XpResult started = manager.StartImport(config, &progress.GetProgress());
  if (started != kXpOk) {
    const XpSysFailure cause = XpLastSysFailure();
    if (started == kXpErrPathNotFound) {
      DoMessageBox(nullptr, XfGetString(kNoDestinationKey), kXfMbIconExclamation);
      writeFailure("the import cannot start: " + MissingDestinationText(config.GetDestDir()), started, cause);
    } else {
      ShowTaskError(started);
      writeFailure("the import cannot start", started, cause);
    }
    return K2ExportOutcome::kFailed;
  }
  const K2ImportTaskManager::Preparation preparation = WaitUntilPrepared(manager);
  if (preparation.state == K2ImportTaskManager::PreparationState::kFailed) {
    if (preparation.code == kK2ErrNothingToImport) {
      // Contents whose files are gone, and earlier imports left on the
      // camera, are told all the same; the box says there is nothing new
      // only when nothing else is to be told.
      const uint32_t removed = TellRemovedEarlier(manager);
      const bool skipped = WriteSkippedItems(manager);
      const uint32_t kept = WriteKeptItems(manager, config, importPath);
      if (skipped) {
        DoMessageBox(nullptr, XfGetString(kImportFailedKey), kXfMbIconExclamation);
      } else if (kept != 0) {
        DoMessageBox(nullptr,
                     XfFormatString(kCopiedBeforeFailureKey, config.GetDestDir(), static_cast<int32_t>(kept)),
                     kXfMbIconInformation);
      } else {
        ShowNothingNew(removed);
      }
      return skipped || kept != 0 ? K2ExportOutcome::kFailed : K2ExportOutcome::kCompleted;
    }
    ShowTaskError(preparation.code);
    const XpSysFailure cause = manager.GetRunFailure();
    if (preparation.code == kK2ErrAlbumDatabase && cause.Empty()) {
      WriteFailureLine(FailureText(failed, preparation.code, cause) + ": its album database " +
                       Utf8(XpPathJoin(XpPathGetRoot(importPath), u"DBFILES")) +
                       " cannot be read; a camera's own database cannot be read here, and an empty \"DBFILES\" "
                       "folder or k2demo init-card prepares a card");
      return K2ExportOutcome::kFailed;
    }
    writeFailure(failed, preparation.code, cause);
    return K2ExportOutcome::kFailed;
  }
  if (manager.IsUntracked()) {
    WriteFailureLine("warning: " + importPath.ToMultiByte().ToStdString() +
                     " has no serial number and its album database no identifier yet, so no import history"
                     " is kept for it: this import copies everything the camera lists, and if it is killed,"
                     " the next import cannot complete it and copies again what it had copied");
  }

  if (GetHost().IsStopRequested()) {
    manager.Stop();
    return K2ExportOutcome::kCancelled;
  }
  const char16_t* confirmKey =
      config.GetRemoveAfterImport()
          ? K2CountKey(kImportStartAndRemoveKey, kImportStartAndRemoveOneKey, preparation.itemCount)
          : K2CountKey(kImportStartKey, kImportStartOneKey, preparation.itemCount);
  const XpString question =
      XfFormatString(confirmKey, static_cast<int32_t>(preparation.itemCount), config.GetDestDir());
  if (DoMessageBox(nullptr, question, kConfirmStyle) != kXfIdOk) {
    manager.Stop();
    return K2ExportOutcome::kCancelled;
  }
  // The progress caption holds before the release: the run may report an
  // error at once.
  SetMode(kAccessorModeImportProgress);
  static_cast<void>(manager.Confirm());
  const int32_t shown = GetHost().RunModal(progress);
  const XpResult result = manager.WaitUntilFinished();
  const bool stopped = manager.IsStopRequestedByUser();
  if (!stopped && shown != kXfIdOk) {
    WriteFailureLine("the progress ended without OK");
    return K2ExportOutcome::kFailed;
  }
  const XpResult failure =
      manager.GetLastError() != kXpOk ? manager.GetLastError()
                                      : (result != kXpOk && result != kXpErrStopped ? result : kXpOk);
  // A stop that came once the run had imported and removed everything
  // stopped nothing: the import is done.
  if (!manager.IsCompleted() && (stopped || failure == kXpOk)) {
    ReportStoppedImport(manager, preparation.itemCount, config.GetDestDir());
    return K2ExportOutcome::kCancelled;
  }
  if (failure != kXpOk) {
    return ReportFailedImport(manager, failure, importPath, config.GetDestDir());
  }
  // Items whose copy failed were skipped: what was imported is listed and
  // handed on, then the skipped ones are told.
  const uint32_t skipped = manager.GetFailedItemCount();
  if (skipped == 0 || HasContent(manager.GetRecordFilePath())) {
    PrintImportedCopies(manager.GetRecordFilePath());
    static_cast<void>(manager.LaunchBrowser());
  }
  if (WriteSkippedItems(manager)) {
    DoMessageBox(nullptr, XfGetString(kImportFailedKey), kXfMbIconExclamation);
  }
  const uint32_t kept = WriteKeptItems(manager, config, importPath);
  if (kept != 0) {
    DoMessageBox(nullptr,
                 XfFormatString(kCopiedBeforeFailureKey, config.GetDestDir(),
                                static_cast<int32_t>(kept)),
                 kXfMbIconInformation);
  }
  const K2ImportTaskManager::ItemFailure refused = manager.GetJournalRefusal();
  if (!refused.file.IsEmpty()) {
    WriteFailureLine(FailureText("warning: the import journal " + Utf8(refused.file) +
                                     " was refused; nothing it names outside its folders was touched",
                                 refused.code, refused.cause));
  }
  const K2ImportTaskManager::ItemFailure journal = manager.GetJournalFailure();
  if (!journal.file.IsEmpty()) {
    XpClearSysFailure();
    WriteFailureLine(JournalFailureText(journal));
  }
  // The journal keeps what the history file does not count, so a history
  // that was not saved costs nothing twice unless the journal was not saved
  // either.
  const K2ImportTaskManager::ItemFailure history = manager.GetHistoryFailure();
  const bool historyLost = !history.file.IsEmpty() && !journal.file.IsEmpty();
  if (historyLost) {
    WriteFailureLine(
        FailureText("the import history " + history.file.ToMultiByte().ToStdString() +
                        " was not saved; the next import may copy these contents again",
                    history.code, history.cause));
  } else if (!history.file.IsEmpty()) {
    WriteFailureLine(FailureText("warning: the import history " + history.file.ToMultiByte().ToStdString() +
                                     " was not saved",
                                 history.code, history.cause) +
                     "; the import journal keeps the contents it does not count, so the next import copies "
                     "none of them again");
  }
  return skipped == 0 && kept == 0 && !historyLost ? K2ExportOutcome::kCompleted : K2ExportOutcome::kFailed;
}

uint32_t CK2AccessorWinApp::WriteKeptItems(const K2ImportTaskManager& manager, const K2ImportConfig& config,
                                           const XpString& importPath) {
  const uint32_t kept = manager.GetKeptItemCount();
  if (kept == 0) {
    return 0;
  }
  XpClearSysFailure();
  if (!config.GetRemoveAfterImport()) {
    WriteFailureLine(KeptNamesText(kept, manager.GetFirstKeptItem(), importPath));
    return 0;
  }
  WriteFailureLine(KeptItemsText(kept, manager.GetFirstKeptItem(), importPath));
  return kept;
}

uint32_t CK2AccessorWinApp::TellRemovedEarlier(const K2ImportTaskManager& manager) {
  const uint32_t removed = manager.GetRemovedItemCount();
  if (removed != 0) {
    // What earlier imports left on the camera went now.
    WriteOutputLine(std::to_string(removed) +
                    (removed == 1 ? " item imported earlier was" : " items imported earlier were") +
                    " removed from the camera");
  }
  return removed;
}

void CK2AccessorWinApp::ShowNothingNew(uint32_t removed) {
  if (removed == 0) {
    ShowTaskError(kK2ErrNothingToImport);
    return;
  }
  const char16_t* key = K2CountKey(kRemovedEarlierKey, kRemovedEarlierOneKey, removed);
  DoMessageBox(nullptr, XfFormatString(key, static_cast<int32_t>(removed)),
               K2ProgressErrorFor(kK2ErrNothingToImport).style);
}

namespace {

// What a stopped import's removal left of the imported items on the camera.
std::string StoppedRemovalText(const K2ImportTaskManager& manager, uint32_t imported) {
  const uint32_t removed = std::min(manager.GetRemovedItemCount(), imported);
  if (removed == 0) {
    return "the camera still holds them";
  }
  if (removed == imported) {
    return "they were removed from the camera";
  }
  return std::to_string(removed) + " of them were removed from the camera, which still holds the others";
}

}  // namespace

void CK2AccessorWinApp::ReportStoppedImport(const K2ImportTaskManager& manager, uint32_t itemCount,
                                            const XpString& destination) {
  const uint32_t imported = HasContent(manager.GetRecordFilePath())
                                ? PrintImportedCopies(manager.GetRecordFilePath())
                                : 0;
  std::string line = "the import was stopped: " + std::to_string(imported) + " of " + std::to_string(itemCount) +
                     (itemCount == 1 ? " item was" : " items were") + " imported";
  if (imported != 0) {
    line += " to " + Utf8(destination) + " (listed on standard output); " + StoppedRemovalText(manager, imported);
  }
  WriteFailureLine(line);
  DoMessageBox(nullptr,
               XfFormatString(kImportStoppedKey, static_cast<int32_t>(imported), static_cast<int32_t>(itemCount)),
               kXfMbIconInformation);
}

K2ExportOutcome CK2AccessorWinApp::ReportFailedImport(const K2ImportTaskManager& manager, XpResult failure,
                                                      const XpString& importPath, const XpString& destination) {
  uint32_t copied = HasContent(manager.GetRecordFilePath())
                        ? PrintImportedCopies(manager.GetRecordFilePath(), false)
                        : 0;
  if (copied == 0) {
    // The record was not saved, or the run failed before it: the run's own
    // list of its copies.
    const K2ImportTaskManager::Copies copies = manager.GetCopies();
    for (const XpString& file : copies.files) {
      WriteOutputLine(Utf8(file));
    }
    copied = copies.items;
  }
  const XpSysFailure cause =
      failure == kK2ErrCameraGone ? OnTheCard(manager.GetRunFailure(), importPath) : manager.GetRunFailure();
  XpClearSysFailure();
  std::string copies = CopiedText(copied, destination);
  if (copied != 0) {
    copies += "; their removal from the camera did not complete";
  }
  const std::string after = copies.empty() ? std::string() : "; " + copies;
  const std::string camera = Utf8(XpPathGetRoot(importPath));
  if (manager.IsOutcomeUnknown()) {
    WriteFailureLine(FailureText("the change may or may not be on the card: the removal of the imported items "
                                 "from the album database may not have reached the card",
                                 failure, cause) +
                     after + "; check it with k2xdb list " + camera + "DBFILES before trying again");
    return K2ExportOutcome::kUnknown;
  }
  WriteFailureLine(FailureText("the import of " + Utf8(importPath) + " failed", failure, cause) + after);
  if (copied != 0) {
    DoMessageBox(nullptr,
                 XfFormatString(kCopiedBeforeFailureKey, destination, static_cast<int32_t>(copied)),
                 kXfMbIconInformation);
  }
  return K2ExportOutcome::kFailed;
}

bool CK2AccessorWinApp::WriteSkippedItems(const K2ImportTaskManager& manager) {
  const uint32_t skipped = manager.GetFailedItemCount();
  if (skipped == 0) {
    return false;
  }
  XpClearSysFailure();
  WriteFailureLine(SkippedItemsText(skipped, manager.GetFirstItemFailure()));
  return true;
}

uint32_t CK2AccessorWinApp::PrintImportedCopies(const XpString& recordFile, bool tellUnreadable) {
  SfContentInfoXML record;
  if (record.LoadFromFile(recordFile) != kXpOk) {
    if (!tellUnreadable) {
      return 0;
    }
    WriteFailureLine("the import record " + recordFile.ToMultiByte().ToStdString() +
                     " cannot be read");
    return 0;
  }
  uint32_t items = 0;
  for (int32_t g = 0; g < record.GetContentsGroupCount(); ++g) {
    const XpIniElement* group = record.GetContentsGroup(static_cast<uint32_t>(g));
    for (int32_t c = 0; c < SfContentInfoXML::GetContentsCount(group); ++c) {
      ++items;
      const XpIniElement* contents = SfContentInfoXML::GetContents(group, static_cast<uint32_t>(c));
      for (int32_t f = 0; f < SfContentInfoXML::GetFileCount(contents); ++f) {
        XpString path;
        if (SfContentInfoXML::GetFile(contents, static_cast<uint32_t>(f), &path) == kXpOk &&
            XpPathGetExtension(path).CompareNoCase(kSideFileExtension) != 0) {
          WriteOutputLine(path.ToMultiByte().ToStdString());
        }
      }
    }
  }
  return items;
}
