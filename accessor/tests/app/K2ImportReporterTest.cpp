/*
 * Checks K2ImportReporter::Compose against a table of import outcomes. Each outcome is built by
 * TwoCopied and then adjusted. For each row the test compares the report's entries, its status and
 * its handOnRecord flag. The fixture loads a strings manager from KAVO_ACCESSOR_TEST_STRINGS
 * before each test and removes it afterwards, so box texts come out as bracketed string keys
 * followed by their arguments. Told flattens the entries into one prefixed line each, so a whole
 * report can be compared as an ordered vector of strings.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "accessor/app/K2ImportOutcome.h"
#include "accessor/app/K2ImportReporter.h"
#include "accessor/import/K2ImportResult.h"
#include "accessor/task/K2ExportResult.h"
#include "framework/strings/XfStringLookup.h"
#include "framework/strings/XfStringsManager.h"
#include "platform/result/XpResult.h"
#include "platform/testsupport/HermeticTest.h"
#include "platform/text/XpStringA.h"

namespace {

using End = K2ImportOutcome::End;

// kFirst is a file on the camera card, and the two copies are the files in the destination that
// the default record lists.
constexpr const char* kFirst = "/media/me/CAM/DCIM/100ABCDE/DSC00002.JPG";
constexpr const char* kCopyOne = "/home/me/Pictures/Trip/DSC00001.JPG";
constexpr const char* kCopyTwo = "/home/me/Pictures/Trip/DSC00002.JPG";

// Every test needs its string lookups to resolve, so the manager is installed before any test body
// runs and removed after.
class K2ImportReporterTest : public testsupport::HermeticTest {
 protected:
  void SetUp() override {
    testsupport::HermeticTest::SetUp();
    XpSharedPtr<XfStringsManager> manager(new XfStringsManager());
    // ASSERT_EQ stops the test in SetUp if the strings cannot be loaded, so no row runs against
    // missing texts.
    ASSERT_EQ(manager->Load(XpStringA(KAVO_ACCESSOR_TEST_STRINGS).ToWide()), kXpOk);
    ASSERT_EQ(XfSetStringsManagers({manager}), kXpOk);
  }
  void TearDown() override {
    // Installing an empty list leaves the next test without a leftover manager.
    EXPECT_EQ(XfSetStringsManagers({}), kXpOk);
    testsupport::HermeticTest::TearDown();
  }
};

// An import of five items that copied two, both listed in its record.
K2ImportOutcome TwoCopied(End end) {
  // The base outcome: five items at the card, two copied, and a readable record that lists both
  // copies. Rows change the end or one or two fields, for example an empty Record to model a
  // missing record, or a nonzero removed, kept or skipped count.
  K2ImportOutcome outcome;
  outcome.end = end;
  outcome.importPath = u"/media/me/CAM";
  outcome.cameraRoot = u"/media/me/CAM/";
  outcome.destination = u"/home/me/Pictures";
  outcome.itemCount = 5;
  outcome.recordFile = u"/home/me/.kavo/ImportData/1.xml";
  outcome.record.present = true;
  outcome.record.readable = true;
  outcome.record.items = 2;
  outcome.record.files = {kCopyOne, kCopyTwo};
  return outcome;
}

// With the default cause the told line ends at the code in parentheses, as in "... (0x8106)". With
// a cause, the call, the path and the error text follow after a colon.
K2ImportOutcome::Item ItemOf(const char* file, XpResult code, XpSysFailure cause = XpSysFailure()) {
  K2ImportOutcome::Item item;
  item.file = XpString::FromUtf8(file);
  item.code = code;
  item.cause = cause;
  return item;
}

// Cause("open", kFirst, EIO) is told as "open <path>: Input/output error", which is the standard
// strerror text for EIO.
XpSysFailure Cause(const char* call, const char* path, int error) {
  XpSysFailure cause;
  cause.call = call;
  cause.path = path;
  cause.error = error;
  return cause;
}

// Each entry as one line: "out: ", "err: " or "box 0xSS: " and its text.
std::vector<std::string> Told(const K2ImportReport& report) {
  std::vector<std::string> told;
  for (const K2ImportReport::Entry& entry : report.entries) {
    switch (entry.kind) {
      case K2ImportReport::Kind::kOutput:
        told.push_back("out: " + entry.line);
        break;
      case K2ImportReport::Kind::kFailure:
        told.push_back("err: " + entry.line);
        break;
      case K2ImportReport::Kind::kBox: {
        // Sixteen bytes hold "0x" plus the hex digits of any unsigned value and the terminator.
        // The style prints as at least two uppercase hex digits so a row can name it exactly.
        char style[16];
        std::snprintf(style, sizeof(style), "0x%02X", static_cast<unsigned>(entry.style));
        told.push_back(std::string("box ") + style + ": " + entry.box.ToMultiByte().ToStdString());
        break;
      }
    }
  }
  return told;
}

// outcome is a factory, so each row builds a fresh outcome. told lists the expected lines in
// order. handOn defaults to false, so only rows that hand the record on set it.
struct Row {
  const char* name;
  std::function<K2ImportOutcome()> outcome;
  std::vector<std::string> told;
  K2ExportOutcome status;
  bool handOn = false;
};

TEST_F(K2ImportReporterTest, EachOutcomeHasItsLinesBoxesAndStatus) {
  // The lines expected when the two copied files are listed on standard output.
  const std::string out1 = std::string("out: ") + kCopyOne;
  const std::string out2 = std::string("out: ") + kCopyTwo;
  const std::vector<Row> rows = {
      {"done", [] { return TwoCopied(End::kDone); }, {out1, out2}, K2ExportOutcome::kCompleted, true},
      {"done, the record unreadable",
       [] {
         K2ImportOutcome o = TwoCopied(End::kDone);
         o.record = K2ImportOutcome::Record();
         return o;
       },
       {"err: the import record /home/me/.kavo/ImportData/1.xml cannot be read"},
       K2ExportOutcome::kCompleted,
       true},
      {"nothing new",
       [] { return TwoCopied(End::kNothingNew); },
       {"box 0x40: [Messages/Warnings/NoNewImages]"},
       K2ExportOutcome::kCompleted},
      {"nothing new, an entry refused",
       [] {
         K2ImportOutcome o = TwoCopied(End::kNothingNew);
         o.refusedEntry = "/media/me/CAM/DCIM/100ABCDE (a link)";
         return o;
       },
       {"box 0x30: [Messages/Errors/CardEntryRefused] /media/me/CAM/DCIM/100ABCDE (a link)"},
       K2ExportOutcome::kCompleted},
      {"nothing new, three earlier imports removed",
       [] {
         K2ImportOutcome o = TwoCopied(End::kNothingNew);
         // Three removed uses the plural sentence and the ImportRemovedEarlier key. The next row,
         // with one removed, switches to the singular text and the ImportRemovedEarlierOne key.
         o.removed = 3;
         return o;
       },
       {"out: 3 items imported earlier were removed from the camera",
        "box 0x40: [Messages/Informations/ImportRemovedEarlier] 3"},
       K2ExportOutcome::kCompleted},
      {"nothing new, one earlier import removed",
       [] {
         K2ImportOutcome o = TwoCopied(End::kNothingNew);
         o.removed = 1;
         return o;
       },
       {"out: 1 item imported earlier was removed from the camera",
        "box 0x40: [Messages/Informations/ImportRemovedEarlierOne] 1"},
       K2ExportOutcome::kCompleted},
      {"nothing new, two skipped, the first named with its cause",
       [] {
         K2ImportOutcome o = TwoCopied(End::kNothingNew);
         o.skipped = 2;
         // Two skipped items are counted, and only the first is named with its code and its cause.
         // The status is then kFailed even though nothing new was found.
         o.firstSkipped = ItemOf(kFirst, kXpErrPathNotFound, Cause("open", kFirst, EIO));
         return o;
       },
       {std::string("err: 2 items were not imported, the first: ") + kFirst + " (0x8106): open " + kFirst +
            ": Input/output error",
        "box 0x30: [Messages/Informations/ImportFailed]"},
       K2ExportOutcome::kFailed},
      {"nothing new, a read-only card kept one copied earlier",
       [] {
         K2ImportOutcome o = TwoCopied(End::kNothingNew);
         o.kept = 1;
         // An EROFS cause is told as a read-only card with a count, not as the item and its error.
         // Compare the EIO row below, which names the first item and its cause instead.
         o.firstKept = ItemOf(kFirst, kXpErrGeneric, Cause("unlink", kFirst, EROFS));
         return o;
       },
       {"err: the card of /media/me/CAM refuses writes (it is read-only): 1 item was copied to the PC and stays on "
        "the camera",
        "box 0x40: [Messages/Informations/ImportCopiedBeforeFailure] /home/me/Pictures 1"},
       K2ExportOutcome::kFailed},
      {"stopped, one of two removed",
       [] {
         K2ImportOutcome o = TwoCopied(End::kStopped);
         // One removed out of the record's two gives "1 of them ... still holds the others". The
         // next two rows show that two removed gives "they were removed" and none removed gives
         // "the camera still holds them". The status stays kCancelled and the record is not handed
         // on, even though the copies are listed.
         o.removed = 1;
         return o;
       },
       {out1, out2,
        "err: the import was stopped: 2 of 5 items were imported to /home/me/Pictures (listed on standard output); 1 "
        "of them were removed from the camera, which still holds the others",
        "box 0x40: [Messages/Informations/ImportStopped] 2 5"},
       K2ExportOutcome::kCancelled},
      {"stopped, both removed",
       [] {
         K2ImportOutcome o = TwoCopied(End::kStopped);
         o.removed = 2;
         return o;
       },
       {out1, out2,
        "err: the import was stopped: 2 of 5 items were imported to /home/me/Pictures (listed on standard output); "
        "they were removed from the camera",
        "box 0x40: [Messages/Informations/ImportStopped] 2 5"},
       K2ExportOutcome::kCancelled},
      {"stopped, none removed",
       [] { return TwoCopied(End::kStopped); },
       {out1, out2,
        "err: the import was stopped: 2 of 5 items were imported to /home/me/Pictures (listed on standard output); "
        "the camera still holds them",
        "box 0x40: [Messages/Informations/ImportStopped] 2 5"},
       K2ExportOutcome::kCancelled},
      {"stopped before the first copy of one",
       [] {
         K2ImportOutcome o = TwoCopied(End::kStopped);
         // With no record and one item, nothing is listed and the sentence is singular: "0 of 1
         // item was imported".
         o.itemCount = 1;
         o.record = K2ImportOutcome::Record();
         return o;
       },
       {"err: the import was stopped: 0 of 1 item was imported", "box 0x40: [Messages/Informations/ImportStopped] 0 1"},
       K2ExportOutcome::kCancelled},
      {"done, one skipped, the rest listed and handed on",
       [] {
         K2ImportOutcome o = TwoCopied(End::kDone);
         o.skipped = 1;
         // A skipped item in a finished run still lists the copies and hands the record on, but
         // the status becomes kFailed.
         o.firstSkipped = ItemOf(kFirst, kXpErrPathNotFound);
         return o;
       },
       {out1, out2, std::string("err: 1 item was not imported: ") + kFirst + " (0x8106)",
        "box 0x30: [Messages/Informations/ImportFailed]"},
       K2ExportOutcome::kFailed,
       true},
      {"done, every item skipped, no record",
       [] {
         K2ImportOutcome o = TwoCopied(End::kDone);
         o.record = K2ImportOutcome::Record();
         // With no record, no copies are listed and the record is not handed on, even though the
         // run is done.
         o.skipped = 5;
         o.firstSkipped = ItemOf(kFirst, kXpErrPathNotFound);
         return o;
       },
       {std::string("err: 5 items were not imported, the first: ") + kFirst + " (0x8106)",
        "box 0x30: [Messages/Informations/ImportFailed]"},
       K2ExportOutcome::kFailed},
      {"done, removal refused by a read-only card",
       [] {
         K2ImportOutcome o = TwoCopied(End::kDone);
         o.kept = 2;
         o.firstKept = ItemOf(kFirst, kXpErrGeneric, Cause("unlink", kFirst, EROFS));
         return o;
       },
       {out1, out2,
        "err: the card of /media/me/CAM refuses writes (it is read-only): 2 items were copied to the PC and stay on "
        "the camera",
        "box 0x40: [Messages/Informations/ImportCopiedBeforeFailure] /home/me/Pictures 2"},
       K2ExportOutcome::kFailed,
       true},
      {"done, removal failed with EIO",
       [] {
         K2ImportOutcome o = TwoCopied(End::kDone);
         o.kept = 1;
         o.firstKept = ItemOf(kFirst, kXpErrGeneric, Cause("unlink", kFirst, EIO));
         return o;
       },
       {out1, out2,
        std::string("err: 1 item was copied to the PC and stays on the camera, the first: ") + kFirst +
            " (0x8000): unlink " + kFirst + ": Input/output error",
        "box 0x40: [Messages/Informations/ImportCopiedBeforeFailure] /home/me/Pictures 1"},
       K2ExportOutcome::kFailed,
       true},
      {"done without removal, names kept on a read-only card: a warning",
       [] {
         K2ImportOutcome o = TwoCopied(End::kDone);
         // When the items were not meant to be removed, kept names are only a "warning:" line with
         // no box, and the status stays kCompleted.
         o.removeAfterImport = false;
         o.kept = 2;
         o.firstKept = ItemOf(kFirst, kXpErrGeneric, Cause("rename", kFirst, EROFS));
         return o;
       },
       {out1, out2,
        "err: warning: the card of /media/me/CAM refuses writes (it is read-only): 2 items were copied to the PC and "
        "keep their names on the camera"},
       K2ExportOutcome::kCompleted,
       true},
      {"done without removal, one name kept after EIO: a warning",
       [] {
         K2ImportOutcome o = TwoCopied(End::kDone);
         o.removeAfterImport = false;
         o.kept = 1;
         o.firstKept = ItemOf(kFirst, kXpErrGeneric, Cause("rename", kFirst, EIO));
         return o;
       },
       {out1, out2,
        std::string("err: warning: 1 item was copied to the PC and keeps its name on the camera, the first: ") +
            kFirst + " (0x8000): rename " + kFirst + ": Input/output error"},
       K2ExportOutcome::kCompleted,
       true},
      {"nothing new, one item still not found since an earlier import told it: a warning",
       [] {
         K2ImportOutcome o = TwoCopied(End::kNothingNew);
         o.removeAfterImport = false;
         // With no cause, the item's seen text follows its code.
         o.stillAbsent = 1;
         o.firstStillAbsent = ItemOf(kFirst, kXpErrFileNotFound);
         o.firstStillAbsent.seen = "is not on the card";
         return o;
       },
       {std::string("err: warning: 1 item that an earlier import did not find is still not on the camera: ") +
            kFirst + " (0x8105): is not on the card",
        "box 0x40: [Messages/Warnings/NoNewImages]"},
       K2ExportOutcome::kCompleted},
      {"nothing new, one item still not back, a link in its place: a warning that names the link",
       [] {
         K2ImportOutcome o = TwoCopied(End::kNothingNew);
         o.removeAfterImport = false;
         o.stillAbsent = 1;
         // With a cause, its reason takes the place of the errno text, so the line reads "open
         // <path>: is a link".
         XpSysFailure link = Cause("open", kFirst, ELOOP);
         link.reason = "is a link";
         o.firstStillAbsent = ItemOf(kFirst, kXpErrFileNotFound, link);
         return o;
       },
       {std::string("err: warning: 1 item that an earlier import did not find is still not on the camera: ") +
            kFirst + " (0x8105): open " + kFirst + ": is a link",
        "box 0x40: [Messages/Warnings/NoNewImages]"},
       K2ExportOutcome::kCompleted},
      {"done, a second record at one DCF number: a warning that names the record that kept the file",
       [] {
         K2ImportOutcome o = TwoCopied(End::kDone);
         o.shared = 1;
         // The item's file holds a description rather than a path. The expected line shows no
         // parenthesised code, and the seen text follows after a colon.
         o.firstShared = ItemOf("content 7, dcf 100-0002", kXpOk);
         o.firstShared.seen = std::string(kFirst) + " is the file of content 3 too, which alone imports it";
         return o;
       },
       {out1, out2,
        std::string("err: warning: 1 record names the file of another record: content 7, dcf 100-0002: ") + kFirst +
            " is the file of content 3 too, which alone imports it"},
       K2ExportOutcome::kCompleted,
       true},
      {"done, a content whose file is not on the card: the box does not keep it on the camera",
       [] {
         K2ImportOutcome o = TwoCopied(End::kDone);
         o.skipped = 1;
         // A nonzero skippedGone switches the box key from ImportFailed to ImportFailedGone.
         o.skippedGone = 1;
         o.firstSkipped = ItemOf("/media/me/CAM/DCIM/100ABCDE/DSC00009.JPG, dcf 100-0009", kXpErrFileNotFound);
         o.firstSkipped.seen = "is not on the card";
         return o;
       },
       {out1, out2,
        "err: 1 item was not imported: /media/me/CAM/DCIM/100ABCDE/DSC00009.JPG, dcf 100-0009 (0x8105): is not on "
        "the card",
        "box 0x30: [Messages/Informations/ImportFailedGone]"},
       K2ExportOutcome::kFailed,
       true},
      {"done, two items still not found beside one newly not found",
       [] {
         // The still-absent warning comes after the box of the skipped item, so the order of
         // entries is part of what is checked.
         K2ImportOutcome o = TwoCopied(End::kDone);
         o.removeAfterImport = false;
         o.skipped = 1;
         o.firstSkipped = ItemOf("/media/me/CAM/DCIM/100ABCDE/DSC00009.JPG", kXpErrFileNotFound,
                                 Cause("open", "/media/me/CAM/DCIM/100ABCDE/DSC00009.JPG", ENOENT));
         o.skippedGone = 1;
         o.stillAbsent = 2;
         o.firstStillAbsent = ItemOf(kFirst, kXpErrFileNotFound);
         o.firstStillAbsent.seen = "is not on the card";
         return o;
       },
       {out1, out2,
        "err: 1 item was not imported: /media/me/CAM/DCIM/100ABCDE/DSC00009.JPG (0x8105): open "
        "/media/me/CAM/DCIM/100ABCDE/DSC00009.JPG: No such file or directory",
        "box 0x30: [Messages/Informations/ImportFailedGone]",
        std::string("err: warning: 2 items that an earlier import did not find are still not on the camera, the "
                    "first: ") +
            kFirst + " (0x8105): is not on the card"},
       K2ExportOutcome::kFailed,
       true},
      {"nothing new, the journal refused",
       [] {
         K2ImportOutcome o = TwoCopied(End::kNothingNew);
         // A refused journal fails a run with nothing new and adds the ImportFailed box. In a
         // finished run (the next row) it is only a warning and the status stays kCompleted.
         o.journalRefusal = ItemOf("/home/me/.kavo/DCFRUN_A1B2.dat", kXpErrGeneric);
         return o;
       },
       {"err: warning: the import journal /home/me/.kavo/DCFRUN_A1B2.dat was refused; nothing it names outside its "
        "folders was touched (0x8000)",
        "box 0x30: [Messages/Informations/ImportFailed]"},
       K2ExportOutcome::kFailed},
      {"done, the journal refused",
       [] {
         K2ImportOutcome o = TwoCopied(End::kDone);
         o.journalRefusal = ItemOf("/home/me/.kavo/DCFRUN_A1B2.dat", kXpErrGeneric);
         return o;
       },
       {out1, out2,
        "err: warning: the import journal /home/me/.kavo/DCFRUN_A1B2.dat was refused; nothing it names outside its "
        "folders was touched (0x8000)"},
       K2ExportOutcome::kCompleted,
       true},
      {"done, the history not saved",
       [] {
         K2ImportOutcome o = TwoCopied(End::kDone);
         // A history failure on its own is a warning that keeps kCompleted. Together with a
         // journal failure (the row after next), both become errors and the status becomes
         // kFailed.
         o.historyFailure =
             ItemOf("/home/me/.kavo/DCFIND_A1B2.dat", kXpErrGeneric, Cause("fsync", "/home/me/.kavo/x.tmp", ENOSPC));
         return o;
       },
       {out1, out2,
        "err: warning: the import history /home/me/.kavo/DCFIND_A1B2.dat was not saved (0x8000): fsync "
        "/home/me/.kavo/x.tmp: No space left on device; the import journal keeps the contents it does not count, so "
        "the next import copies none of them again"},
       K2ExportOutcome::kCompleted,
       true},
      {"done, an album database leftover that stays",
       [] {
         K2ImportOutcome o = TwoCopied(End::kDone);
         // Each leftover text is told as written, with "warning: " in front.
         o.leftovers = {"the leftover /media/me/CAM/DBFILES.bak stays on the card: rmdir /media/me/CAM/DBFILES.bak: "
                        "Input/output error"};
         return o;
       },
       {out1, out2,
        "err: warning: the leftover /media/me/CAM/DBFILES.bak stays on the card: rmdir /media/me/CAM/DBFILES.bak: "
        "Input/output error"},
       K2ExportOutcome::kCompleted,
       true},
      {"done, the journal and the history not saved",
       [] {
         K2ImportOutcome o = TwoCopied(End::kDone);
         o.journalFailure = ItemOf("/home/me/.kavo/DCFRUN_A1B2.dat", kXpErrGeneric);
         o.historyFailure = ItemOf("/home/me/.kavo/DCFIND_A1B2.dat", kXpErrGeneric);
         return o;
       },
       {out1, out2,
        "err: the import journal /home/me/.kavo/DCFRUN_A1B2.dat was not saved; an import that ends early may copy "
        "its contents again (0x8000)",
        "err: the import history /home/me/.kavo/DCFIND_A1B2.dat was not saved; the next import may copy these "
        "contents again (0x8000)"},
       K2ExportOutcome::kFailed,
       true},
      {"failed after two copies",
       [] {
         // A failure after copying lists the copies and names the cause. Its box carries the
         // destination and the record's count of 2. The record is not handed on.
         K2ImportOutcome o = TwoCopied(End::kFailed);
         o.code = kK2ErrAlbumDatabase;
         o.cause = Cause("fsync", "/media/me/CAM/DBFILES.tmp/XDB.JNT", EIO);
         return o;
       },
       {out1, out2,
        "err: the import of /media/me/CAM failed (0xC000): fsync /media/me/CAM/DBFILES.tmp/XDB.JNT: Input/output "
        "error; 2 items were copied to /home/me/Pictures (listed on standard output); their removal from the camera "
        "did not complete",
        "box 0x40: [Messages/Informations/ImportCopiedBeforeFailure] /home/me/Pictures 2"},
       K2ExportOutcome::kFailed},
      {"failed, the record not saved: the run's own copies",
       [] {
         K2ImportOutcome o = TwoCopied(End::kFailed);
         o.record = K2ImportOutcome::Record();
         o.code = kXpErrGeneric;
         // Without a record, the run's own copies give the count and the listed file.
         o.runCopies.items = 1;
         o.runCopies.files = {XpString::FromUtf8(kCopyOne)};
         return o;
       },
       {out1,
        "err: the import of /media/me/CAM failed (0x8000); 1 item was copied to /home/me/Pictures (listed on "
        "standard output); their removal from the camera did not complete",
        "box 0x40: [Messages/Informations/ImportCopiedBeforeFailure] /home/me/Pictures 1"},
       K2ExportOutcome::kFailed},
      {"failed before any copy",
       [] {
         K2ImportOutcome o = TwoCopied(End::kFailed);
         o.record = K2ImportOutcome::Record();
         o.code = kXpErrGeneric;
         return o;
       },
       {"err: the import of /media/me/CAM failed (0x8000)"},
       K2ExportOutcome::kFailed},
      {"failed, the removal's commit unknown",
       [] {
         K2ImportOutcome o = TwoCopied(End::kFailed);
         o.code = kK2ErrAlbumDatabase;
         // An unknown outcome gives the kUnknown status and no box. Its single line ends with a
         // check command that names the card's DBFILES folder.
         o.outcomeUnknown = true;
         return o;
       },
       {out1, out2,
        "err: the change may or may not be on the card: the removal of the imported items from the album database "
        "may not have reached the card (0xC000); 2 items were copied to /home/me/Pictures (listed on standard "
        "output); their removal from the camera did not complete; check it with k2xdb list /media/me/CAM/DBFILES "
        "before trying again"},
       K2ExportOutcome::kUnknown},
      {"not started, no destination",
       [] {
         // Before the import starts, the box comes ahead of the error line, while the other ends
         // put the error line first.
         K2ImportOutcome o = TwoCopied(End::kNotStarted);
         o.code = kXpErrPathNotFound;
         o.missingDestination = "the destination folder /home/me/Pictures is not an existing folder";
         return o;
       },
       {"box 0x30: [Messages/Errors/DestinationFolderNotFound]",
        "err: the import cannot start: the destination folder /home/me/Pictures is not an existing folder (0x8106)"},
       K2ExportOutcome::kFailed},
      {"not prepared, the album database unreadable without a cause",
       [] {
         // Without a cause, the album database line explains how a card can be prepared. The row
         // with a readdir cause below shows the cause in its place.
         K2ImportOutcome o = TwoCopied(End::kNotPrepared);
         o.code = kK2ErrAlbumDatabase;
         return o;
       },
       {"box 0x30: [Messages/Errors/XdbAccessError]",
        "err: the import of /media/me/CAM failed (0xC000): its album database /media/me/CAM/DBFILES cannot be read; "
        "a camera's own database cannot be read here, and an empty \"DBFILES\" folder or k2demo init-card prepares "
        "a card"},
       K2ExportOutcome::kFailed},
      {"not started, the card's root unreadable",
       [] {
         K2ImportOutcome o = TwoCopied(End::kNotStarted);
         o.code = kXpErrDeviceNotReady;
         o.cause = Cause("stat", "/media/me/CAM/", EIO);
         return o;
       },
       {"box 0x30: [Messages/Informations/ImportFailed]",
        "err: the import cannot start (0x811A): stat /media/me/CAM/: Input/output error"},
       K2ExportOutcome::kFailed},
      {"not prepared, the card's root unreadable",
       [] {
         K2ImportOutcome o = TwoCopied(End::kNotPrepared);
         o.code = kXpErrDeviceNotReady;
         // A cause path equal to the import path counts as the card's root and picks the
         // ImportFailed box.
         o.cause = Cause("open", "/media/me/CAM", EIO);
         return o;
       },
       {"box 0x30: [Messages/Informations/ImportFailed]",
        "err: the import of /media/me/CAM failed (0x811A): open /media/me/CAM: Input/output error"},
       K2ExportOutcome::kFailed},
      {"not prepared, the DCF root unlistable",
       [] {
         K2ImportOutcome o = TwoCopied(End::kNotPrepared);
         o.code = kXpErrAccessDenied;
         o.cause = Cause("readdir", "/media/me/CAM/DCIM", EACCES);
         return o;
       },
       {"box 0x30: [Messages/Informations/ImportFailed]",
        "err: the import of /media/me/CAM failed (0x8108): readdir /media/me/CAM/DCIM: Permission denied"},
       K2ExportOutcome::kFailed},
      {"not prepared, a failure off the card",
       [] {
         K2ImportOutcome o = TwoCopied(End::kNotPrepared);
         o.code = kXpErrDeviceNotReady;
         // "/media/me/CAMERA" starts with the import path's text but is not under the card root
         // "/media/me/CAM/". It therefore gets the UnkownError box, which shows that a plain
         // string prefix is not enough to count as on the card.
         o.cause = Cause("open", "/media/me/CAMERA", EIO);
         return o;
       },
       {"box 0x30: [Messages/Errors/UnkownError]",
        "err: the import of /media/me/CAM failed (0x811A): open /media/me/CAMERA: Input/output error"},
       K2ExportOutcome::kFailed},
      {"not prepared, the album database unlistable",
       [] {
         K2ImportOutcome o = TwoCopied(End::kNotPrepared);
         o.code = kK2ErrAlbumDatabase;
         o.cause = Cause("readdir", "/media/me/CAM/DBFILES", EIO);
         return o;
       },
       {"box 0x30: [Messages/Errors/XdbAccessError]",
        "err: the import of /media/me/CAM failed (0xC000): readdir /media/me/CAM/DBFILES: Input/output error"},
       K2ExportOutcome::kFailed},
      {"not confirmed", [] { return TwoCopied(End::kNotConfirmed); }, {}, K2ExportOutcome::kCancelled},
      {"progress ended without OK",
       [] { return TwoCopied(End::kProgressNotOk); },
       {"err: the progress ended without OK"},
       K2ExportOutcome::kFailed},
  };
  // The rows include "not confirmed", which expects no entries at all and kCancelled, and
  // "progress ended without OK", which expects one error line and kFailed.
  for (const Row& row : rows) {
    const K2ImportReport report = K2ImportReporter::Compose(row.outcome());
    // Streaming row.name makes each failed expectation name its row, because one test covers the
    // whole table.
    EXPECT_EQ(Told(report), row.told) << row.name;
    EXPECT_EQ(report.status, row.status) << row.name;
    EXPECT_EQ(report.handOnRecord, row.handOn) << row.name;
  }
}

}  // namespace
