#include "accessor/app/K2ImportReporter.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "accessor/dialogs/K2ProgressTexts.h"
#include "accessor/import/K2ImportResult.h"
#include "framework/strings/XfStringLookup.h"
#include "framework/ui/dialog/XfMessageBoxStyle.h"
#include "platform/path/XpPath.h"

namespace {

constexpr const char16_t* kNoDestinationKey = u"Messages/Errors/DestinationFolderNotFound";
constexpr const char16_t* kImportStoppedKey = u"Messages/Informations/ImportStopped";
constexpr const char16_t* kImportFailedKey = u"Messages/Informations/ImportFailed";
constexpr const char16_t* kImportFailedGoneKey = u"Messages/Informations/ImportFailedGone";
constexpr const char16_t* kCopiedBeforeFailureKey = u"Messages/Informations/ImportCopiedBeforeFailure";
constexpr const char16_t* kRemovedEarlierKey = u"Messages/Informations/ImportRemovedEarlier";
constexpr const char16_t* kRemovedEarlierOneKey = u"Messages/Informations/ImportRemovedEarlierOne";

using Item = K2ImportOutcome::Item;

std::string Utf8(const XpString& text) { return text.ToMultiByte().ToStdString(); }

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

// text and the item's code, then what was seen of it, else its failing
// call: "... (0x8105): is not on the card".
std::string ItemText(const std::string& text, const Item& item) {
  if (item.seen.empty()) {
    return FailureText(text, item.code, item.cause);
  }
  return FailureText(text, item.code, XpSysFailure()) + ": " + item.seen;
}

// How many items were skipped, and the first one's file and cause.
std::string SkippedItemsText(uint32_t count, const Item& first) {
  const std::string file = Utf8(first.file);
  const std::string text = count == 1 ? "1 item was not imported: " + file
                                      : std::to_string(count) + " items were not imported, the first: " + file;
  return ItemText(text, first);
}

// Records that name the file of another record: the file was imported once.
std::string SharedFilesText(uint32_t count, const Item& first) {
  const std::string records = count == 1 ? "warning: 1 record names the file of another record: "
                                         : "warning: " + std::to_string(count) +
                                               " records name the files of other records, the first: ";
  return records + Utf8(first.file) + ": " + first.seen;
}

// How many items were copied but stay on the camera; a card that refuses
// writes is named as such.
std::string KeptItemsText(uint32_t count, const Item& first, const XpString& camera) {
  const std::string items = count == 1 ? "1 item was copied to the PC and stays on the camera"
                                       : std::to_string(count) + " items were copied to the PC and stay on the camera";
  if (first.cause.error == EROFS) {
    return "the card of " + Utf8(camera) + " refuses writes (it is read-only): " + items;
  }
  return FailureText(items + ", the first: " + Utf8(first.file), first.code, first.cause);
}

// Contents an earlier import told as not found, still not on the camera:
// told again as a warning only.
std::string StillAbsentText(uint32_t count, const Item& first) {
  const std::string items = count == 1 ? "1 item that an earlier import did not find is still not on the camera: "
                                       : std::to_string(count) +
                                             " items that an earlier import did not find are still not on the "
                                             "camera, the first: ";
  return "warning: " + ItemText(items + Utf8(first.file), first);
}

// Without removal a camera file that could not take its imported name is
// imported all the same: a warning that the files keep their names.
std::string KeptNamesText(uint32_t count, const Item& first, const XpString& camera) {
  const std::string items = count == 1 ? "1 item was copied to the PC and keeps its name on the camera"
                                       : std::to_string(count) +
                                             " items were copied to the PC and keep their names on the camera";
  if (first.cause.error == EROFS) {
    return "warning: the card of " + Utf8(camera) + " refuses writes (it is read-only): " + items;
  }
  return "warning: " + FailureText(items + ", the first: " + Utf8(first.file), first.code, first.cause);
}

// The journal whose write failed, and what that may cost.
std::string JournalFailureText(const Item& journal) {
  return FailureText("the import journal " + Utf8(journal.file) +
                         " was not saved; an import that ends early may copy its contents again",
                     journal.code, journal.cause);
}

// "N item(s) ... to FOLDER (listed on standard output)"; "" for none.
std::string CopiedText(uint32_t items, const XpString& folder) {
  if (items == 0) {
    return std::string();
  }
  return std::to_string(items) + (items == 1 ? " item was" : " items were") + " copied to " + Utf8(folder) +
         " (listed on standard output)";
}

// A start or preparation ended by a system call that failed to read the
// card at importPath itself, for a code without a message of its own: the
// card's pictures were not imported and stay on it; the line names the call.
bool CardReadFailed(const K2ImportOutcome& outcome) {
  const XpSysFailure& cause = outcome.cause;
  if (cause.Empty() || cause.writes || !cause.reason.empty() || !outcome.refusedEntry.empty() ||
      K2ProgressHasErrorFor(outcome.code)) {
    return false;
  }
  std::string card = Utf8(outcome.importPath);
  while (card.size() > 1 && card.back() == '/') {
    card.pop_back();
  }
  const std::string& path = cause.path;
  return path.compare(0, card.size(), card) == 0 && (path.size() == card.size() || path[card.size()] == '/');
}

// What a stopped import's removal left of the imported items on the camera.
std::string StoppedRemovalText(uint32_t removedCount, uint32_t imported) {
  const uint32_t removed = std::min(removedCount, imported);
  if (removed == 0) {
    return "the camera still holds them";
  }
  if (removed == imported) {
    return "they were removed from the camera";
  }
  return std::to_string(removed) + " of them were removed from the camera, which still holds the others";
}

}  // namespace

K2ImportReport K2ImportReporter::Compose(const K2ImportOutcome& outcome) {
  K2ImportReporter reporter(outcome);
  switch (outcome.end) {
    case K2ImportOutcome::End::kNotStarted:
      reporter.NotStarted();
      break;
    case K2ImportOutcome::End::kNotPrepared:
      reporter.NotPrepared();
      break;
    case K2ImportOutcome::End::kNothingNew:
      reporter.NothingNew();
      break;
    case K2ImportOutcome::End::kNotConfirmed:
      reporter.report_.status = K2ExportOutcome::kCancelled;
      break;
    case K2ImportOutcome::End::kProgressNotOk:
      reporter.Failure("the progress ended without OK");
      reporter.report_.status = K2ExportOutcome::kFailed;
      break;
    case K2ImportOutcome::End::kStopped:
      reporter.Stopped();
      break;
    case K2ImportOutcome::End::kFailed:
      reporter.Failed();
      break;
    case K2ImportOutcome::End::kDone:
      reporter.Done();
      break;
  }
  // Told whatever the end; they change no status.
  for (const std::string& leftover : outcome.leftovers) {
    reporter.Failure("warning: " + leftover);
  }
  return reporter.report_;
}

void K2ImportReporter::Output(const std::string& line) {
  report_.entries.push_back({K2ImportReport::Kind::kOutput, line, XpString(), 0});
}

void K2ImportReporter::Failure(const std::string& line) {
  report_.entries.push_back({K2ImportReport::Kind::kFailure, line, XpString(), 0});
}

void K2ImportReporter::Box(const XpString& text, uint32_t style) {
  report_.entries.push_back({K2ImportReport::Kind::kBox, std::string(), text, style});
}

void K2ImportReporter::TaskErrorBox(XpResult code) {
  // An entry of the card the run refused, the album database's entries
  // among them, is told as the line tells it.
  if (!outcome_.refusedEntry.empty()) {
    Box(K2RefusedEntryText(outcome_.refusedEntry), K2ProgressRefusedEntry().style);
    return;
  }
  const K2ProgressError error = K2ProgressErrorFor(code);
  Box(XfGetString(error.key), error.style);
}

void K2ImportReporter::NotStarted() {
  report_.status = K2ExportOutcome::kFailed;
  if (!outcome_.missingDestination.empty()) {
    Box(XfGetString(kNoDestinationKey), kXfMbIconExclamation);
    Failure(FailureText("the import cannot start: " + outcome_.missingDestination, outcome_.code, outcome_.cause));
    return;
  }
  if (CardReadFailed(outcome_)) {
    Box(XfGetString(kImportFailedKey), kXfMbIconExclamation);
  } else {
    TaskErrorBox(outcome_.code);
  }
  Failure(FailureText("the import cannot start", outcome_.code, outcome_.cause));
}

void K2ImportReporter::NotPrepared() {
  report_.status = K2ExportOutcome::kFailed;
  if (CardReadFailed(outcome_)) {
    Box(XfGetString(kImportFailedKey), kXfMbIconExclamation);
  } else {
    TaskErrorBox(outcome_.code);
  }
  const std::string failed = "the import of " + Utf8(outcome_.importPath) + " failed";
  if (outcome_.code == kK2ErrAlbumDatabase && outcome_.cause.Empty()) {
    Failure(FailureText(failed, outcome_.code, outcome_.cause) + ": its album database " +
            Utf8(XpPathJoin(outcome_.cameraRoot, u"DBFILES")) +
            " cannot be read; a camera's own database cannot be read here, and an empty \"DBFILES\" "
            "folder or k2demo init-card prepares a card");
    return;
  }
  Failure(FailureText(failed, outcome_.code, outcome_.cause));
}

void K2ImportReporter::NothingNew() {
  // Contents whose files are gone, and earlier imports left on the camera,
  // are told all the same; the box says there is nothing new only when
  // nothing else is to be told.
  const uint32_t removed = outcome_.removed;
  if (removed != 0) {
    // What earlier imports left on the camera went now.
    Output(std::to_string(removed) +
           (removed == 1 ? " item imported earlier was" : " items imported earlier were") +
           " removed from the camera");
  }
  const bool skipped = SkippedLine();
  StillAbsentLine();
  SharedLine();
  const uint32_t kept = KeptLine();
  // A journal refused or set aside may name what an earlier import left on
  // the camera: nothing new is not said then.
  const bool refused = !outcome_.journalRefusal.file.IsEmpty();
  const bool historyLost = JournalAndHistoryLines();
  if (skipped || refused) {
    SkippedBox();
  } else if (kept != 0) {
    Box(XfFormatString(kCopiedBeforeFailureKey, outcome_.destination, static_cast<int32_t>(kept)),
        kXfMbIconInformation);
  } else if (removed == 0) {
    TaskErrorBox(kK2ErrNothingToImport);
  } else {
    const char16_t* key = K2CountKey(kRemovedEarlierKey, kRemovedEarlierOneKey, removed);
    Box(XfFormatString(key, static_cast<int32_t>(removed)), K2ProgressErrorFor(kK2ErrNothingToImport).style);
  }
  report_.status =
      skipped || refused || historyLost || kept != 0 ? K2ExportOutcome::kFailed : K2ExportOutcome::kCompleted;
}

void K2ImportReporter::Stopped() {
  const uint32_t itemCount = outcome_.itemCount;
  const uint32_t imported = outcome_.record.present ? ListRecord(true) : 0;
  std::string line = "the import was stopped: " + std::to_string(imported) + " of " + std::to_string(itemCount) +
                     (itemCount == 1 ? " item was" : " items were") + " imported";
  if (imported != 0) {
    line += " to " + Utf8(outcome_.destination) + " (listed on standard output); " +
            StoppedRemovalText(outcome_.removed, imported);
  }
  Failure(line);
  Box(XfFormatString(kImportStoppedKey, static_cast<int32_t>(imported), static_cast<int32_t>(itemCount)),
      kXfMbIconInformation);
  report_.status = K2ExportOutcome::kCancelled;
}

void K2ImportReporter::Failed() {
  uint32_t copied = outcome_.record.present ? ListRecord(false) : 0;
  if (copied == 0) {
    // The record was not saved, or the run failed before it: the run's own
    // list of its copies.
    for (const XpString& file : outcome_.runCopies.files) {
      Output(Utf8(file));
    }
    copied = outcome_.runCopies.items;
  }
  std::string copies = CopiedText(copied, outcome_.destination);
  if (copied != 0) {
    copies += "; their removal from the camera did not complete";
  }
  const std::string after = copies.empty() ? std::string() : "; " + copies;
  if (outcome_.outcomeUnknown) {
    Failure(FailureText("the change may or may not be on the card: the removal of the imported items "
                        "from the album database may not have reached the card",
                        outcome_.code, outcome_.cause) +
            after + "; check it with k2xdb list " + Utf8(outcome_.cameraRoot) +
            "DBFILES before trying again");
    report_.status = K2ExportOutcome::kUnknown;
    return;
  }
  Failure(FailureText("the import of " + Utf8(outcome_.importPath) + " failed", outcome_.code, outcome_.cause) +
          after);
  if (copied != 0) {
    Box(XfFormatString(kCopiedBeforeFailureKey, outcome_.destination, static_cast<int32_t>(copied)),
        kXfMbIconInformation);
  }
  report_.status = K2ExportOutcome::kFailed;
}

void K2ImportReporter::Done() {
  // Items whose copy failed were skipped: what was imported is listed and
  // handed on, then the skipped ones are told.
  if (outcome_.skipped == 0 || outcome_.record.present) {
    static_cast<void>(ListRecord(true));
    report_.handOnRecord = true;
  }
  if (SkippedLine()) {
    SkippedBox();
  }
  StillAbsentLine();
  SharedLine();
  const uint32_t kept = KeptLine();
  if (kept != 0) {
    Box(XfFormatString(kCopiedBeforeFailureKey, outcome_.destination, static_cast<int32_t>(kept)),
        kXfMbIconInformation);
  }
  const bool historyLost = JournalAndHistoryLines();
  report_.status =
      outcome_.skipped == 0 && kept == 0 && !historyLost ? K2ExportOutcome::kCompleted : K2ExportOutcome::kFailed;
}

uint32_t K2ImportReporter::ListRecord(bool tellUnreadable) {
  if (!outcome_.record.readable) {
    if (tellUnreadable) {
      Failure("the import record " + Utf8(outcome_.recordFile) + " cannot be read");
    }
    return 0;
  }
  for (const std::string& file : outcome_.record.files) {
    Output(file);
  }
  return outcome_.record.items;
}

bool K2ImportReporter::SkippedLine() {
  if (outcome_.skipped == 0) {
    return false;
  }
  Failure(SkippedItemsText(outcome_.skipped, outcome_.firstSkipped));
  return true;
}

void K2ImportReporter::SkippedBox() {
  // The items stay on the camera only when none of them lost its file.
  Box(XfGetString(outcome_.skippedGone == 0 ? kImportFailedKey : kImportFailedGoneKey), kXfMbIconExclamation);
}

void K2ImportReporter::SharedLine() {
  if (outcome_.shared != 0) {
    Failure(SharedFilesText(outcome_.shared, outcome_.firstShared));
  }
}

void K2ImportReporter::StillAbsentLine() {
  if (outcome_.stillAbsent != 0) {
    Failure(StillAbsentText(outcome_.stillAbsent, outcome_.firstStillAbsent));
  }
}

uint32_t K2ImportReporter::KeptLine() {
  if (outcome_.kept == 0) {
    return 0;
  }
  if (!outcome_.removeAfterImport) {
    Failure(KeptNamesText(outcome_.kept, outcome_.firstKept, outcome_.importPath));
    return 0;
  }
  Failure(KeptItemsText(outcome_.kept, outcome_.firstKept, outcome_.importPath));
  return outcome_.kept;
}

bool K2ImportReporter::JournalAndHistoryLines() {
  const Item& refused = outcome_.journalRefusal;
  if (!refused.file.IsEmpty()) {
    Failure(FailureText("warning: the import journal " + Utf8(refused.file) +
                            " was refused; nothing it names outside its folders was touched",
                        refused.code, refused.cause));
  }
  const Item& journal = outcome_.journalFailure;
  if (!journal.file.IsEmpty()) {
    Failure(JournalFailureText(journal));
  }
  const Item& aside = outcome_.historySetAside;
  if (!aside.file.IsEmpty()) {
    Failure(FailureText("warning: the import history " + Utf8(aside.file) +
                            " is damaged and was set aside; its counts were not used",
                        aside.code, aside.cause));
  }
  // The journal keeps what the history file does not count, so a history
  // that was not saved costs nothing twice unless the journal was not saved
  // either.
  const Item& history = outcome_.historyFailure;
  const bool historyLost = !history.file.IsEmpty() && !journal.file.IsEmpty();
  if (historyLost) {
    Failure(FailureText("the import history " + Utf8(history.file) +
                            " was not saved; the next import may copy these contents again",
                        history.code, history.cause));
  } else if (!history.file.IsEmpty()) {
    Failure(FailureText("warning: the import history " + Utf8(history.file) + " was not saved", history.code,
                        history.cause) +
            "; the import journal keeps the contents it does not count, so the next import copies "
            "none of them again");
  }
  return historyLost;
}
