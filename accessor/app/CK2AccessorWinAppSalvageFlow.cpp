#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "accessor/app/CK2AccessorWinApp.h"
#include "accessor/dialogs/DlgModalProgress.h"
#include "accessor/dialogs/K2ProgressTexts.h"
#include "accessor/import/K2ImportConfig.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/import/K2Salvage.h"
#include "accessor/import/K2SalvageJournal.h"
#include "accessor/settings/K2SalvageConfig.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "framework/strings/XfStringLookup.h"
#include "framework/ui/dialog/XfMessageBoxStyle.h"
#include "framework/ui/host/XfUiHost.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/result/XpResultTranslation.h"
#include "platform/text/XpStringA.h"

namespace {

constexpr const char16_t* kSalvageStartKey = u"Messages/Confirms/SalvageStart";
constexpr const char16_t* kSalvageStartOneKey = u"Messages/Confirms/SalvageStartOne";
constexpr const char16_t* kNoDestinationKey = u"Messages/Errors/DestinationFolderNotFound";
constexpr uint32_t kConfirmStyle = kXfMbOkCancel | kXfMbIconQuestion;
// The bytes a line shows as they are: printable ASCII.
constexpr unsigned char kFirstShown = 0x20;
constexpr unsigned char kLastShown = 0x7E;

std::string Utf8(const XpString& text) { return text.ToMultiByte().ToStdString(); }

// The text as a line can show it, whatever names from the card it holds:
// printable ASCII as it is, any other byte, the quote and the backslash as
// \xNN.
std::string Shown(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= kFirstShown && byte <= kLastShown && c != '"' && c != '\\') {
      shown += c;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    shown += escaped;
  }
  return shown;
}

std::string HexOf(XpResult code) {
  char hex[16];
  std::snprintf(hex, sizeof(hex), "0x%04" PRIX32, code);
  return hex;
}

// "... (0x8105): read /media/CAM/DCIM.001/x.JPG: Input/output error".
std::string FailureText(const std::string& text, XpResult code, const XpSysFailure& cause) {
  std::string line = text + " (" + HexOf(code) + ")";
  if (!cause.Empty()) {
    line += ": " + XpDescribeSysFailure(cause);
  }
  return line;
}

std::string Files(uint32_t count) { return count == 1 ? "1 file" : std::to_string(count) + " files"; }

// A line of an item not salvaged; refusedEntry: the card's entry was
// refused for what it is (a link, a pipe, a file in a folder's place),
// rather than a call failing on it.
struct NotSalvagedLine {
  std::string text;
  bool refusedEntry = false;
};

// One line per item not salvaged; a card that refuses writes is told once,
// as the import tells it, before the rest.
std::vector<NotSalvagedLine> NotSalvagedLines(const K2Salvage& salvage, const XpString& camera) {
  std::vector<NotSalvagedLine> lines;
  uint32_t refused = 0;
  for (const K2Salvage::Failure& failure : salvage.GetFailures()) {
    if (failure.cause.error == EROFS) {
      ++refused;
      continue;
    }
    lines.push_back({Shown(FailureText(Utf8(failure.file) + " on " + Utf8(camera) + " was not salvaged", failure.code,
                                       failure.cause)),
                     !failure.cause.reason.empty()});
  }
  if (refused != 0) {
    const std::string stay = refused == 1 ? " stays" : " stay";
    lines.insert(lines.begin(), {Shown("the card of " + Utf8(camera) + " refuses writes (it is read-only): " +
                                       Files(refused) + stay +
                                       " on the camera; once it is writable, the next salvage removes them "
                                       "without copying them again"),
                                 false});
  }
  return lines;
}

// What the journal told: set aside, or named paths it was refused.
std::string JournalNoteText(const K2SalvageJournal::Note& note) {
  if (note.kind == K2SalvageJournal::Note::Kind::kSetAside) {
    return FailureText("warning: the salvage journal " + Utf8(note.file) + " is no journal that can be read; it is kept as " +
                           Utf8(note.other) + " and nothing it names is taken up",
                       note.code, note.cause);
  }
  const std::string entries = note.count == 1 ? "1 entry" : std::to_string(note.count) + " entries";
  return FailureText("warning: the salvage journal " + Utf8(note.file) + " was refused in part (" + entries +
                         ", the first naming " + Utf8(note.other) +
                         "): nothing it names outside the card and the salvage's folders was touched",
                     note.code, note.cause);
}

// The box says what the line says: a refused entry in the words the import
// uses for one, any other line as it is.
XpString BoxText(const NotSalvagedLine& line) {
  return line.refusedEntry ? K2RefusedEntryText(line.text) : XpString::FromUtf8(line.text);
}

}  // namespace

K2ExportOutcome CK2AccessorWinApp::SalvageFlow(const XpString& cameraRoot) {
  SetMode(kAccessorModeSalvageReport);
  if (!ReportExclusion(kExclusionDirectionImport)) {
    WriteFailureLine("the salvage is refused: other work stands in the way");
    return K2ExportOutcome::kFailed;
  }
  const std::string camera = Shown(Utf8(cameraRoot));
  XpSysFailure unread;
  if (!IsFolderOnMountedVolume(cameraRoot, &unread)) {
    // A root that could not be looked at is told by the look that failed,
    // not as one that is no folder; the box says what the line says.
    if (!unread.Empty()) {
      const NotSalvagedLine line = {
          Shown(FailureText("the salvage of " + Utf8(cameraRoot) + " cannot start", XpResultFromErrno(unread.error),
                            unread)),
          false};
      DoMessageBox(nullptr, BoxText(line), K2ProgressRefusedEntry().style);
      WriteFailureLine(line.text);
      return K2ExportOutcome::kFailed;
    }
    WriteFailureLine("the camera root " + camera + " is not a folder on a mounted volume");
    return K2ExportOutcome::kFailed;
  }
  K2ImportConfig importConfig;
  static_cast<void>(importConfig.Load());
  K2SalvageConfig config;
  config.SetCameraRoot(cameraRoot);
  config.SetDestination(importConfig.GetDestDir());
  XpClearSysFailure();
  if (!XpDirectoryExists(config.GetDestination())) {
    // A destination that could not be looked at is told by the look.
    const XpSysFailure look = XpLastSysFailure();
    if (!K2LookSawAbsent(look)) {
      const NotSalvagedLine line = {
          Shown(FailureText("the salvage cannot start: the destination folder " + Utf8(config.GetDestination()) +
                                " cannot be looked at",
                            XpResultFromErrno(look.error), look)),
          false};
      DoMessageBox(nullptr, BoxText(line), K2ProgressRefusedEntry().style);
      WriteFailureLine(line.text);
      return K2ExportOutcome::kFailed;
    }
    DoMessageBox(nullptr, XfGetString(kNoDestinationKey), kXfMbIconExclamation);
    WriteFailureLine("the salvage cannot start: the destination folder " + Shown(Utf8(config.GetDestination())) +
                     " does not exist (" + HexOf(kXpErrPathNotFound) + ")");
    return K2ExportOutcome::kFailed;
  }

  K2ImportTaskManager& manager = GetImportTaskManager();
  const K2Salvage& salvage = manager.GetSalvage();
  DlgModalProgress progress;
  progress.SetMode(DlgModalProgress::kModeSalvage);
  progress.SetTask(&manager);

  XpClearSysFailure();
  const XpResult prepared = manager.PrepareSalvage(config, &progress.GetProgress());
  const XpSysFailure preparedCause = XpLastSysFailure();
  // What the journal told is told on every outcome.
  for (const K2SalvageJournal::Note& note : salvage.GetJournalNotes()) {
    WriteFailureLine(Shown(JournalNoteText(note)));
  }
  if (prepared == kXpErrPathNotFound && salvage.GetFolderCount() == 0 && salvage.GetFailures().empty()) {
    WriteOutputLine("there is nothing to salvage on " + camera + ": it holds no numbered DCIM folder");
    return K2ExportOutcome::kCompleted;
  }
  if (prepared != kXpOk) {
    const XpSysFailure& cause = preparedCause;
    const NotSalvagedLine notStarted = {
        Shown(FailureText("the salvage of " + Utf8(cameraRoot) + " cannot start", prepared, cause)), false};
    const std::vector<NotSalvagedLine> notPrepared = NotSalvagedLines(salvage, cameraRoot);
    if (!notPrepared.empty()) {
      DoMessageBox(nullptr, BoxText(notPrepared.front()), K2ProgressRefusedEntry().style);
    } else if (!cause.Empty() && !K2ProgressHasErrorFor(prepared)) {
      // A call that failed (the card's root that could not be opened or
      // looked at) has no message of its own: the box says the line.
      DoMessageBox(nullptr, BoxText(notStarted), K2ProgressRefusedEntry().style);
    } else {
      ShowTaskError(prepared);
    }
    WriteFailureLine(notStarted.text);
    for (const NotSalvagedLine& line : notPrepared) {
      WriteFailureLine(line.text);
    }
    return K2ExportOutcome::kFailed;
  }
  if (GetHost().IsStopRequested()) {
    return K2ExportOutcome::kCancelled;
  }
  const int32_t fileCount = static_cast<int32_t>(manager.GetFileSizes().size());
  // Emptied folders an earlier run left are removed without a question.
  if (fileCount != 0) {
    const XpString question = XfFormatString(K2CountKey(kSalvageStartKey, kSalvageStartOneKey, fileCount),
                                             fileCount, config.GetDestination());
    if (DoMessageBox(nullptr, question, kConfirmStyle) != kXfIdOk) {
      return K2ExportOutcome::kCancelled;
    }
  }
  SetMode(kAccessorModeSalvageProgress);
  const XpResult started = manager.StartSalvage();
  if (started != kXpOk) {
    ShowTaskError(started);
    WriteFailureLine(Shown(FailureText("the salvage of " + Utf8(cameraRoot) + " cannot start", started, {})));
    return K2ExportOutcome::kFailed;
  }
  const int32_t shown = GetHost().RunModal(progress);
  static_cast<void>(manager.WaitUntilFinished());
  const XpResult result = manager.GetSalvageResult();
  const std::vector<NotSalvagedLine> notSalvaged = NotSalvagedLines(salvage, cameraRoot);
  const bool stopped = manager.IsStopRequestedByUser() || result == kXpErrStopped;
  // A stop that came once every file was moved stopped nothing.
  if (stopped && (salvage.GetStayingCount() != 0 || !manager.IsCompleted())) {
    WriteFailureLine("the salvage of " + camera + " was stopped: " + Files(salvage.GetMovedCount()) + " moved, " +
                     Files(salvage.GetStayingCount()) + " stay on the camera");
    for (const NotSalvagedLine& line : notSalvaged) {
      WriteFailureLine(line.text);
    }
    return K2ExportOutcome::kCancelled;
  }
  if (shown != kXfIdOk && !stopped) {
    WriteFailureLine("the progress ended without OK");
    return K2ExportOutcome::kFailed;
  }
  if (result != kXpOk && result != kXpErrStopped) {
    WriteFailureLine(Shown(FailureText("the salvage of " + Utf8(cameraRoot) + " failed", result,
                                       manager.GetRunFailure())));
    for (const NotSalvagedLine& line : notSalvaged) {
      WriteFailureLine(line.text);
    }
    return K2ExportOutcome::kFailed;
  }
  if (!notSalvaged.empty()) {
    for (const NotSalvagedLine& line : notSalvaged) {
      WriteFailureLine(line.text);
    }
    // The box says what the first line says.
    DoMessageBox(nullptr, BoxText(notSalvaged.front()), K2ProgressRefusedEntry().style);
    return K2ExportOutcome::kFailed;
  }
  if (fileCount == 0) {
    WriteOutputLine("there is nothing to salvage on " + camera + ": " +
                    std::to_string(salvage.GetRemovedFolderCount()) + " empty numbered folder(s) removed");
  }
  return K2ExportOutcome::kCompleted;
}
