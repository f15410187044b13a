/*
 * Tests that K2SalvageReporter::Compose turns each salvage outcome into report entries (output
 * lines, failure lines and message boxes) plus a status, and that ComposeNotes turns journal notes
 * into warning lines. The fixture installs the test strings file, so every looked-up text comes
 * back as its key in brackets. Helpers flatten a report into comparable strings: Told renders each
 * entry as one line, OnCard builds an outcome for a fixed card root and destination, and FailureOf
 * builds one per-file failure. The table test runs each row's outcome through Compose and compares
 * the rendered lines and the status in order.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "accessor/app/K2SalvageOutcome.h"
#include "accessor/app/K2SalvageReporter.h"
#include "accessor/dialogs/K2ProgressTexts.h"
#include "framework/strings/XfStringLookup.h"
#include "framework/strings/XfStringsManager.h"
#include "framework/ui/dialog/XfMessageBoxStyle.h"
#include "platform/result/XpResult.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/text/XpStringA.h"

namespace {

using End = K2SalvageOutcome::End;

class K2SalvageReporterTest : public testsupport::HermeticTest {
 protected:
  // Makes the test strings file the only strings source, so XfGetString gives the bracketed key
  // texts the expected boxes are built from; a failed load or install ends SetUp through ASSERT_EQ
  // before any test body runs.
  void SetUp() override {
    testsupport::HermeticTest::SetUp();
    XpSharedPtr<XfStringsManager> manager(new XfStringsManager());
    ASSERT_EQ(manager->Load(XpStringA(KAVO_ACCESSOR_TEST_STRINGS).ToWide()), kXpOk);
    ASSERT_EQ(XfSetStringsManagers({manager}), kXpOk);
  }
  void TearDown() override {
    // Clearing the managers keeps one test's strings from reaching the next test run by the same
    // process.
    EXPECT_EQ(XfSetStringsManagers({}), kXpOk);
    testsupport::HermeticTest::TearDown();
  }
};

// Pads to at least four upper-case hex digits after "0x", e.g. 0x1F gives "0x001F"; the 16-byte
// buffer holds "0x", up to eight digits and the terminator.
std::string Hex(XpResult code) {
  char hex[16];
  std::snprintf(hex, sizeof(hex), "0x%04" PRIX32, code);
  return hex;
}

// A box as Told shows it: "box 0xSS: " and its text.
std::string Box(const std::string& text, uint32_t style = K2ProgressRefusedEntry().style) {
  // "%02X" pads to two digits, so a style of 0x5 shows as "0x05" and 0x30 as "0x30".
  char shown[16];
  std::snprintf(shown, sizeof(shown), "0x%02X", static_cast<unsigned>(style));
  return std::string("box ") + shown + ": " + text;
}

// Each entry as one line: "out: ", "err: " or a box, and its text.
std::vector<std::string> Told(const K2ImportReport& report) {
  std::vector<std::string> told;
  for (const K2ImportReport::Entry& entry : report.entries) {
    // A box entry's wide text is narrowed and paired with its own style, so a wrong style fails a
    // row just as a wrong text would.
    switch (entry.kind) {
      case K2ImportReport::Kind::kOutput:
        told.push_back("out: " + entry.line);
        break;
      case K2ImportReport::Kind::kFailure:
        told.push_back("err: " + entry.line);
        break;
      case K2ImportReport::Kind::kBox:
        told.push_back(Box(entry.box.ToMultiByte().ToStdString(), entry.style));
        break;
    }
  }
  return told;
}

// All rows share this root, destination and count of three files; each row changes only the fields
// its case needs, e.g. the emptied-folders row sets fileCount to 0.
K2SalvageOutcome OnCard(End end) {
  K2SalvageOutcome outcome;
  outcome.end = end;
  outcome.cameraRoot = u"/media/CAM/";
  outcome.destination = u"/home/me/Pictures";
  outcome.fileCount = 3;
  return outcome;
}

// With error left at 0 the failure gets a line of its own; passing EROFS, as the read-only row
// does, makes Compose fold it into the single read-only line instead.
K2Salvage::Failure FailureOf(const char* file, XpResult code, int error = 0) {
  K2Salvage::Failure failure;
  failure.file = XpString::FromUtf8(file);
  failure.code = code;
  failure.cause.error = error;
  return failure;
}

// One case of the table: a factory for the outcome, the lines Told must give in order, and the
// status Compose must set.
struct Row {
  const char* name;
  std::function<K2SalvageOutcome()> outcome;
  std::vector<std::string> told;
  K2ExportOutcome status;
};

TEST_F(K2SalvageReporterTest, EachEndHasItsLinesBoxesAndStatus) {
  const std::string failed = Hex(kXpErrDeleteFailed);
  // Expected for the single EROFS failure in the second row; "1 file" counts only failures
  // carrying EROFS, not the other failure beside it.
  const std::string readOnly =
      "the card of /media/CAM/ refuses writes (it is read-only): 1 file stays on the camera; once it is "
      "writable, the next salvage removes them without copying them again";
  const std::vector<Row> rows = {
      {"a name from the card is escaped in its line and its box",
       [] {
         K2SalvageOutcome outcome = OnCard(End::kDone);
         // The name holds a quote, a backslash and two non-ASCII bytes; the expected texts show
         // each as "\x" and two hex digits, and the line and the box escape them alike.
         outcome.failures = {FailureOf("DCIM.001/a\"\xC3\xA9\\.JPG", kXpErrDeleteFailed)};
         return outcome;
       },
       {"err: DCIM.001/a\\x22\\xC3\\xA9\\x5C.JPG on /media/CAM/ was not salvaged (" + failed + ")",
        Box("DCIM.001/a\\x22\\xC3\\xA9\\x5C.JPG on /media/CAM/ was not salvaged (" + failed + ")")},
       K2ExportOutcome::kFailed},
      {"a card that refuses writes is told once, before the other items",
       [] {
         K2SalvageOutcome outcome = OnCard(End::kDone);
         // Only B carries EROFS: the expected lines give the read-only line first, then A's line,
         // and one box holding only the read-only text, so B has no line of its own.
         outcome.failures = {FailureOf("DCIM.001/A.JPG", kXpErrDeleteFailed),
                             FailureOf("DCIM.001/B.JPG", kXpErrDeleteFailed, EROFS)};
         return outcome;
       },
       {"err: " + readOnly, "err: DCIM.001/A.JPG on /media/CAM/ was not salvaged (" + failed + ")",
        Box(readOnly)},
       K2ExportOutcome::kFailed},
      {"a stop tells what moved and what stays, then the items not salvaged",
       [] {
         // A stop reports moved and staying from these fields, not from fileCount, and its status
         // is kCancelled even though a failure is listed after it.
         K2SalvageOutcome outcome = OnCard(End::kStopped);
         outcome.moved = 2;
         outcome.staying = 1;
         outcome.failures = {FailureOf("DCIM.001/A.JPG", kXpErrDeleteFailed)};
         return outcome;
       },
       {"err: the salvage of /media/CAM/ was stopped: 2 files moved, 1 file stay on the camera",
        "err: DCIM.001/A.JPG on /media/CAM/ was not salvaged (" + failed + ")"},
       K2ExportOutcome::kCancelled},
      {"a run that only removed emptied folders says how many",
       [] {
         // With no files but two removed folders the report is one output line, not a failure, and
         // the status stays kCompleted.
         K2SalvageOutcome outcome = OnCard(End::kDone);
         outcome.fileCount = 0;
         outcome.removedFolders = 2;
         return outcome;
       },
       {"out: there is nothing to salvage on /media/CAM/: 2 empty numbered folder(s) removed"},
       K2ExportOutcome::kCompleted},
      {"a run that moved every file tells nothing", [] { return OnCard(End::kDone); }, {},
       K2ExportOutcome::kCompleted},
      {"a run not confirmed tells nothing", [] { return OnCard(End::kNotConfirmed); }, {},
       K2ExportOutcome::kCancelled},
      {"a failed run names the root and its code",
       [] {
         // A failed end names the root and outcome.code on one line, formatted by Hex like every
         // other code here.
         K2SalvageOutcome outcome = OnCard(End::kFailed);
         outcome.code = kXpErrDeleteFailed;
         return outcome;
       },
       {"err: the salvage of /media/CAM/ failed (" + failed + ")"},
       K2ExportOutcome::kFailed},
      {"a missing destination is told by its box and its line",
       [] { return OnCard(End::kNoDestination); },
       {Box(XfGetString(u"Messages/Errors/DestinationFolderNotFound").ToMultiByte().ToStdString(), kXfMbIconExclamation),
        "err: the salvage cannot start: the destination folder /home/me/Pictures does not exist (" +
            Hex(kXpErrPathNotFound) + ")"},
       K2ExportOutcome::kFailed},
  };
  // Each row's factory is called afresh, and the row's name is streamed with both expectations so
  // a failure says which case broke.
  for (const Row& row : rows) {
    const K2ImportReport report = K2SalvageReporter::Compose(row.outcome());
    EXPECT_EQ(Told(report), row.told) << row.name;
    EXPECT_EQ(report.status, row.status) << row.name;
  }
}

TEST_F(K2SalvageReporterTest, JournalNotesAreWarningsWithTheirCodes) {
  K2SalvageOutcome outcome = OnCard(End::kDone);
  // A refused note carries how many entries were refused and, in other, the first one they name;
  // both appear in the first expected warning.
  K2SalvageJournal::Note refused;
  refused.kind = K2SalvageJournal::Note::Kind::kRefused;
  refused.file = u"/home/me/.kavo/Salvage-x";
  refused.other = u"/etc/passwd";
  refused.count = 2;
  refused.code = kXpErrAccessDenied;
  // For a set-aside note, other is the name the unreadable journal is kept under, and it is quoted
  // in the second warning.
  K2SalvageJournal::Note aside;
  aside.kind = K2SalvageJournal::Note::Kind::kSetAside;
  aside.file = u"/home/me/.kavo/Salvage-y";
  aside.other = u"/home/me/.kavo/Salvage-y.bad";
  aside.code = kXpErrInvalidFile;
  outcome.notes = {refused, aside};
  const std::vector<std::string> told = {
      "err: warning: the salvage journal /home/me/.kavo/Salvage-x was refused in part (2 entries, the first "
      "naming /etc/passwd): nothing it names outside the card and the salvage's folders was touched (" +
          Hex(kXpErrAccessDenied) + ")",
      "err: warning: the salvage journal /home/me/.kavo/Salvage-y is no journal that can be read; it is kept as "
      "/home/me/.kavo/Salvage-y.bad and nothing it names is taken up (" +
          Hex(kXpErrInvalidFile) + ")"};
  // ComposeNotes gives only the notes' lines, in the order of outcome.notes, each as a failure
  // line starting "warning:".
  EXPECT_EQ(Told(K2SalvageReporter::ComposeNotes(outcome)), told);
  // The end tells them no second time.
  EXPECT_TRUE(K2SalvageReporter::Compose(outcome).entries.empty());
}

}  // namespace
