#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "accessor/app/K2ExportOutcome.h"
#include "accessor/app/K2ImportOutcome.h"
#include "platform/text/XpString.h"

// What an import tells, in the order it tells it, and its exit status.
struct K2ImportReport {
  enum class Kind {
    // A line on standard output.
    kOutput,
    // A line on standard error, after the program's name.
    kFailure,
    // A message box.
    kBox,
  };
  struct Entry {
    Kind kind = Kind::kOutput;
    std::string line;
    XpString box;
    uint32_t style = 0;
  };
  std::vector<Entry> entries;
  K2ExportOutcome status = K2ExportOutcome::kCompleted;
  // The record is handed on to the browser.
  bool handOnRecord = false;
};

// Composes the lines, the boxes and the exit status of an import from its
// outcome alone.
class K2ImportReporter {
 public:
  static K2ImportReport Compose(const K2ImportOutcome& outcome);

 private:
  explicit K2ImportReporter(const K2ImportOutcome& outcome) : outcome_(outcome) {}

  void NotStarted();
  void NotPrepared();
  void NothingNew();
  void Stopped();
  void Failed();
  void Done();

  void Output(const std::string& line);
  void Failure(const std::string& line);
  void Box(const XpString& text, uint32_t style);
  void TaskErrorBox(XpResult code);
  // The record's files on standard output; its items. A record that
  // cannot be read is told when asked.
  uint32_t ListRecord(bool tellUnreadable);
  // The line of the skipped items; false when none were skipped.
  bool SkippedLine();
  // The warning for contents an earlier import told as not found.
  void StillAbsentLine();
  // The box of skipped items: they stay on the camera only when each does.
  void SkippedBox();
  // The warning of records that name the file of another record.
  void SharedLine();
  // The line of the items whose camera files stay; the count that makes
  // the import incomplete (none without removal: a warning).
  uint32_t KeptLine();
  // The journal's and the history's lines; true when the history was lost
  // with the journal.
  bool JournalAndHistoryLines();

  const K2ImportOutcome& outcome_;
  K2ImportReport report_;
};
