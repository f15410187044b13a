#pragma once

#include <string>

#include "accessor/app/K2ImportReporter.h"
#include "accessor/app/K2SalvageOutcome.h"
#include "platform/text/XpString.h"

// Composes the lines, the boxes and the exit status of a salvage from its
// outcome alone, as an import's are. Every line shows names from the card
// as a line can: printable ASCII as it is, any other byte, the quote and
// the backslash as \xNN; a box says what its line says.
class K2SalvageReporter {
 public:
  // The end of the salvage.
  static K2ImportReport Compose(const K2SalvageOutcome& outcome);
  // What the journal told once the preparation ran: told on every outcome,
  // before the question.
  static K2ImportReport ComposeNotes(const K2SalvageOutcome& outcome);

 private:
  // A line of an item not salvaged; refusedEntry: the card's entry was
  // refused for what it is (a link, a pipe, a file in a folder's place),
  // rather than a call failing on it.
  struct Line {
    std::string text;
    bool refusedEntry = false;
  };

  explicit K2SalvageReporter(const K2SalvageOutcome& outcome) : outcome_(outcome) {}

  void NotPrepared();
  void Stopped();
  void Failed();
  void Done();

  void Output(const std::string& line);
  void Failure(const std::string& line);
  // The line, and before it its box.
  void BoxedFailure(const std::string& line);
  void Box(const Line& line);
  void Box(const XpString& text, uint32_t style);
  void TaskErrorBox(XpResult code);
  // One line per item not salvaged; a card that refuses writes is told
  // once, as the import tells it, before the rest.
  std::vector<Line> NotSalvagedLines() const;
  void NotSalvagedFailures(const std::vector<Line>& lines);

  const K2SalvageOutcome& outcome_;
  K2ImportReport report_;
};
