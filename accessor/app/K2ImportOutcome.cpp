/*
 * Turns a finished import run into the data its report needs. K2ReadImportRecord loads the import
 * record file into a Record of item count and copied files, and K2TakeImportOutcome copies the
 * manager's counts, first failures and journal and history items into the outcome, reads the
 * record at the manager's record path, and drains the album database's leftovers into the outcome.
 */
#include "accessor/app/K2ImportOutcome.h"

#include "camerastore/xdb/XdbLeftovers.h"
#include "framework/suite/SfContentInfoXML.h"
#include "platform/fs/XpFile.h"
#include "platform/path/XpPath.h"

namespace {

// The import's side file of a favourite content: listed in the record, but
// not a copy of a camera file.
constexpr const char16_t* kSideFileExtension = u".modd";

}  // namespace

// present and readable are set apart: a file with bytes that will not load gives present true and
// readable false, with items 0 and no files.
K2ImportOutcome::Record K2ReadImportRecord(const XpString& path) {
  K2ImportOutcome::Record copies;
  copies.present = !path.IsEmpty() && XpGetFileSize(path.CStr()) > 0;
  SfContentInfoXML record;
  if (record.LoadFromFile(path) != kXpOk) {
    return copies;
  }
  copies.readable = true;
  // Each content of each group counts as one item whatever its files; a file GetFile fails for is
  // left out, as is any ".modd" file, matched without case. Example: one group holding a content
  // with "A.JPG" and "A.MODD" and an empty content gives items 2 and files {"A.JPG"}.
  for (int32_t g = 0; g < record.GetContentsGroupCount(); ++g) {
    const XpIniElement* group = record.GetContentsGroup(static_cast<uint32_t>(g));
    for (int32_t c = 0; c < SfContentInfoXML::GetContentsCount(group); ++c) {
      ++copies.items;
      const XpIniElement* contents = SfContentInfoXML::GetContents(group, static_cast<uint32_t>(c));
      for (int32_t f = 0; f < SfContentInfoXML::GetFileCount(contents); ++f) {
        XpString file;
        if (SfContentInfoXML::GetFile(contents, static_cast<uint32_t>(f), &file) == kXpOk &&
            XpPathGetExtension(file).CompareNoCase(kSideFileExtension) != 0) {
          copies.files.push_back(file.ToMultiByte().ToStdString());
        }
      }
    }
  }
  return copies;
}

void K2TakeImportOutcome(const K2ImportTaskManager& manager, K2ImportOutcome& outcome) {
  outcome.refusedEntry = manager.RefusedEntry();
  outcome.outcomeUnknown = manager.IsOutcomeUnknown();
  outcome.recordFile = manager.GetRecordFilePath();
  outcome.record = K2ReadImportRecord(outcome.recordFile);
  outcome.runCopies = manager.GetCopies();
  outcome.removed = manager.GetRemovedItemCount();
  outcome.skipped = manager.GetFailedItemCount();
  outcome.firstSkipped = manager.GetFirstItemFailure();
  outcome.skippedGone = manager.GetGoneItemCount();
  outcome.shared = manager.GetSharedFileCount();
  outcome.firstShared = manager.GetFirstSharedFile();
  outcome.kept = manager.GetKeptItemCount();
  outcome.firstKept = manager.GetFirstKeptItem();
  outcome.stillAbsent = manager.GetStillAbsentCount();
  outcome.firstStillAbsent = manager.GetFirstStillAbsent();
  outcome.journalRefusal = manager.GetJournalRefusal();
  outcome.journalFailure = manager.GetJournalFailure();
  outcome.historyFailure = manager.GetHistoryFailure();
  outcome.historySetAside = manager.GetHistorySetAside();
  // Take empties the leftovers, so the run's leftovers are described here once, one line each.
  for (const XdbAccessor::XdbLeftover& leftover : XdbAccessor::XdbLeftovers::Take()) {
    outcome.leftovers.push_back(XdbAccessor::XdbLeftovers::Describe(leftover));
  }
}
