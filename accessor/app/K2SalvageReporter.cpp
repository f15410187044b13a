/*
 * Turns a finished salvage's outcome into a K2ImportReport: Compose sets the status to failed
 * first, then picks entries by End, and only a card with nothing to salvage or a run with no
 * failures ends as completed, while not confirmed and stopped end as cancelled. Every line goes
 * through Shown before it is stored. A box either repeats the first not-salvaged line or carries
 * the task's error text. ComposeNotes stands apart: it only tells the journal's notes and leaves
 * the report's default status.
 */
#include "accessor/app/K2SalvageReporter.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "accessor/dialogs/K2ProgressTexts.h"
#include "framework/strings/XfStringLookup.h"
#include "framework/ui/dialog/XfMessageBoxStyle.h"

namespace {

constexpr const char16_t* kNoDestinationKey = u"Messages/Errors/DestinationFolderNotFound";
// The bytes a line shows as they are: printable ASCII.
constexpr unsigned char kFirstShown = 0x20;
constexpr unsigned char kLastShown = 0x7E;

std::string Utf8(const XpString& text) { return text.ToMultiByte().ToStdString(); }

// The text as a line can show it, whatever names from the card it holds.
std::string Shown(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= kFirstShown && byte <= kLastShown && c != '"' && c != '\\') {
      shown += c;
      continue;
    }
    char escaped[8];
    // At most four characters and the terminator, which fits the eight-byte buffer.
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    shown += escaped;
  }
  return shown;
}

// At least four hex digits, upper case: 0x8105 gives "0x8105" and 0x12 gives "0x0012"; a wider
// code shows all its digits.
std::string HexOf(XpResult code) {
  char hex[16];
  std::snprintf(hex, sizeof(hex), "0x%04" PRIX32, code);
  return hex;
}

// "... (0x8105): read /media/CAM/DCIM.001/x.JPG: Input/output error".
std::string FailureText(const std::string& text, XpResult code, const XpSysFailure& cause) {
  // An empty cause leaves the text and code alone, with no ": ..." part.
  std::string line = text + " (" + HexOf(code) + ")";
  if (!cause.Empty()) {
    line += ": " + XpDescribeSysFailure(cause);
  }
  return line;
}

// 1 gives "1 file"; 0 and every other count take the plural.
std::string Files(uint32_t count) { return count == 1 ? "1 file" : std::to_string(count) + " files"; }

// What the journal told: set aside, or named paths it was refused.
std::string JournalNoteText(const K2SalvageJournal::Note& note) {
  // Only kSetAside gets the set-aside wording; any other kind of note is told as refused in part.
  if (note.kind == K2SalvageJournal::Note::Kind::kSetAside) {
    return FailureText("warning: the salvage journal " + Utf8(note.file) +
                           " is no journal that can be read; it is kept as " + Utf8(note.other) +
                           " and nothing it names is taken up",
                       note.code, note.cause);
  }
  // Example: a count of 3 gives "3 entries"; only 1 is singular.
  const std::string entries = note.count == 1 ? "1 entry" : std::to_string(note.count) + " entries";
  return FailureText("warning: the salvage journal " + Utf8(note.file) + " was refused in part (" + entries +
                         ", the first naming " + Utf8(note.other) +
                         "): nothing it names outside the card and the salvage's folders was touched",
                     note.code, note.cause);
}

}  // namespace

// One failure line per note, in the order the preparation gave them; the status keeps the report's
// default of completed, so the notes alone never fail the exit status.
K2ImportReport K2SalvageReporter::ComposeNotes(const K2SalvageOutcome& outcome) {
  K2SalvageReporter reporter(outcome);
  for (const K2SalvageJournal::Note& note : outcome.notes) {
    reporter.Failure(JournalNoteText(note));
  }
  return reporter.report_;
}

K2ImportReport K2SalvageReporter::Compose(const K2SalvageOutcome& outcome) {
  using End = K2SalvageOutcome::End;
  K2SalvageReporter reporter(outcome);
  const std::string root = Utf8(outcome.cameraRoot);
  const std::string destination = Utf8(outcome.destination);
  // The default for every End below that does not override it.
  reporter.report_.status = K2ExportOutcome::kFailed;
  switch (outcome.end) {
    case End::kRefused:
      reporter.Failure("the salvage is refused: other work stands in the way");
      break;
    case End::kRootUnread:
      reporter.BoxedFailure(FailureText("the salvage of " + root + " cannot start", outcome.code, outcome.cause));
      break;
    case End::kRootNotFolder:
      reporter.Failure("the camera root " + root + " is not a folder on a mounted volume");
      break;
    case End::kDestinationUnread:
      reporter.BoxedFailure(FailureText("the salvage cannot start: the destination folder " + destination +
                                            " cannot be looked at",
                                        outcome.code, outcome.cause));
      break;
    case End::kNoDestination:
      // The box comes first, then the line, as BoxedFailure orders them.
      reporter.Box(XfGetString(kNoDestinationKey), kXfMbIconExclamation);
      reporter.Failure("the salvage cannot start: the destination folder " + destination + " does not exist (" +
                       HexOf(kXpErrPathNotFound) + ")");
      break;
    case End::kNothingToSalvage:
      reporter.Output("there is nothing to salvage on " + root + ": it holds no numbered DCIM folder");
      // The one End that completes without running anything.
      reporter.report_.status = K2ExportOutcome::kCompleted;
      break;
    case End::kNotPrepared:
      reporter.NotPrepared();
      break;
    case End::kNotConfirmed:
      // No entries at all: the user already answered or the run stopped before the question.
      reporter.report_.status = K2ExportOutcome::kCancelled;
      break;
    case End::kNotStarted:
      reporter.TaskErrorBox(outcome.code);
      // An empty cause is passed on purpose, so this line carries only the text and the code.
      reporter.Failure(FailureText("the salvage of " + root + " cannot start", outcome.code, {}));
      break;
    case End::kProgressNotOk:
      reporter.Failure("the progress ended without OK");
      break;
    case End::kStopped:
      reporter.Stopped();
      break;
    case End::kFailed:
      reporter.Failed();
      break;
    case End::kDone:
      reporter.Done();
      break;
  }
  return reporter.report_;
}

// Box choice, first that applies: the first not-salvaged line; else, when a system call failed and
// the progress has no message for the code, the start line itself; else the task's error box.
void K2SalvageReporter::NotPrepared() {
  const Line notStarted = {
      FailureText("the salvage of " + Utf8(outcome_.cameraRoot) + " cannot start", outcome_.code, outcome_.cause),
      false};
  const std::vector<Line> notPrepared = NotSalvagedLines();
  if (!notPrepared.empty()) {
    Box(notPrepared.front());
  } else if (!outcome_.cause.Empty() && !K2ProgressHasErrorFor(outcome_.code)) {
    // A call that failed (the card's root that could not be opened or
    // looked at) has no message of its own: the box says the line.
    Box(notStarted);
  } else {
    TaskErrorBox(outcome_.code);
  }
  // The box always comes before the start line, and the not-salvaged lines follow in their own
  // order.
  Failure(notStarted.text);
  NotSalvagedFailures(notPrepared);
}

// Status is cancelled, not failed, even when items were left unsalvaged.
void K2SalvageReporter::Stopped() {
  Failure("the salvage of " + Utf8(outcome_.cameraRoot) + " was stopped: " + Files(outcome_.moved) + " moved, " +
          Files(outcome_.staying) + " stay on the camera");
  NotSalvagedFailures(NotSalvagedLines());
  report_.status = K2ExportOutcome::kCancelled;
}

void K2SalvageReporter::Failed() {
  Failure(FailureText("the salvage of " + Utf8(outcome_.cameraRoot) + " failed", outcome_.code, outcome_.cause));
  NotSalvagedFailures(NotSalvagedLines());
}

// Failures keep the status failed and put the lines before the box, unlike NotPrepared, which puts
// its box first.
void K2SalvageReporter::Done() {
  const std::vector<Line> notSalvaged = NotSalvagedLines();
  if (!notSalvaged.empty()) {
    NotSalvagedFailures(notSalvaged);
    // The box says what the first line says.
    Box(notSalvaged.front());
    return;
  }
  // A run that moved files and lost none tells nothing; only a run that just removed emptied
  // folders gets a line.
  if (outcome_.fileCount == 0) {
    Output("there is nothing to salvage on " + Utf8(outcome_.cameraRoot) + ": " +
           std::to_string(outcome_.removedFolders) + " empty numbered folder(s) removed");
  }
  report_.status = K2ExportOutcome::kCompleted;
}

// Example: three failures, two with EROFS, give two lines: the read-only line saying "2 files
// stay", then the line of the third item.
std::vector<K2SalvageReporter::Line> K2SalvageReporter::NotSalvagedLines() const {
  const std::string camera = Utf8(outcome_.cameraRoot);
  std::vector<Line> lines;
  uint32_t refused = 0;
  for (const K2Salvage::Failure& failure : outcome_.failures) {
    if (failure.cause.error == EROFS) {
      ++refused;
      continue;
    }
    lines.push_back({FailureText(Utf8(failure.file) + " on " + camera + " was not salvaged", failure.code,
                                 failure.cause),
                     !failure.cause.reason.empty()});
  }
  if (refused != 0) {
    const std::string stay = refused == 1 ? " stays" : " stay";
    lines.insert(lines.begin(), {"the card of " + camera + " refuses writes (it is read-only): " + Files(refused) +
                                     stay +
                                     " on the camera; once it is writable, the next salvage removes them "
                                     "without copying them again",
                                 false});
  }
  return lines;
}

void K2SalvageReporter::NotSalvagedFailures(const std::vector<Line>& lines) {
  for (const Line& line : lines) {
    Failure(line.text);
  }
}

void K2SalvageReporter::Output(const std::string& line) {
  report_.entries.push_back({K2ImportReport::Kind::kOutput, Shown(line), XpString(), 0});
}

void K2SalvageReporter::Failure(const std::string& line) {
  report_.entries.push_back({K2ImportReport::Kind::kFailure, Shown(line), XpString(), 0});
}

void K2SalvageReporter::BoxedFailure(const std::string& line) {
  Box({line, false});
  Failure(line);
}

// Both kinds of line use the refused entry's style; only the wording changes.
void K2SalvageReporter::Box(const Line& line) {
  // A refused entry in the words the import uses for one, any other line
  // as it is.
  const std::string shown = Shown(line.text);
  Box(line.refusedEntry ? K2RefusedEntryText(shown) : XpString::FromUtf8(shown), K2ProgressRefusedEntry().style);
}

void K2SalvageReporter::Box(const XpString& text, uint32_t style) {
  report_.entries.push_back({K2ImportReport::Kind::kBox, std::string(), text, style});
}

// A refused entry takes precedence over the code; the entry is passed as the outcome holds it.
void K2SalvageReporter::TaskErrorBox(XpResult code) {
  // An entry of the card the task refused is told as the line tells it.
  if (!outcome_.refusedEntry.empty()) {
    Box(K2RefusedEntryText(outcome_.refusedEntry), K2ProgressRefusedEntry().style);
    return;
  }
  const K2ProgressError error = K2ProgressErrorFor(code);
  Box(XfGetString(error.key), error.style);
}
