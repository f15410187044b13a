/*
 * Ends a run's dealings with the camera and its journal. SyncMadeFolders flushes each distinct
 * parent of the folders made and of the items in removals_. RemoveEarlierImports fills removals_
 * from leftovers_ before that sync reads it, removes those items from the camera, then clears
 * removals_ and settles the journal.
 */
#include <algorithm>
#include <mutex>

#include "accessor/import/K2ImportResult.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "platform/fs/XpDirectoryOperations.h"
#include "platform/path/XpPath.h"
#include "platform/text/XpStringA.h"

namespace {

using Guard = std::lock_guard<XpCriticalSection>;

}  // namespace

// How a run hands its outcome to the camera's journal, and what it removes
// of earlier runs.

XpResult K2ImportTaskManager::SyncMadeFolders() {
  XpStringVector parents;
  const auto note = [&parents](const XpString& folder) {
    const XpString parent = XpPathGetDirectory(folder);
    // Each parent is synced once: two folders under /pc/A give one sync of /pc/A.
    if (!parent.IsEmpty() && std::find(parents.begin(), parents.end(), parent) == parents.end()) {
      parents.push_back(parent);
    }
  };
  for (const XpString& folder : createdFolders_) note(folder);
  for (const Item& item : removals_) note(item->GetName());
  for (const XpString& parent : parents) {
    // Cleared so a failing sync leaves its own system failure to report.
    XpClearSysFailure();
    const XpResult synced = XpSyncFolder(parent.ToMultiByte().CStr());
    if (synced != kXpOk) {
      NoteRunFailure();
      return synced;
    }
  }
  return kXpOk;
}

XpResult K2ImportTaskManager::RemoveEarlierImports() {
  removals_ = leftovers_;
  XpResult result = removals_.empty() ? kXpOk : SyncMadeFolders();
  if (result == kXpOk && !removals_.empty()) {
    result = RemoveFromCamera(false);
  }
  removals_.clear();
  SettleJournal(result == kXpOk && !StopSeen());
  if (result != kXpOk) {
    NoteRunFailure();
    return IsSourceGone() ? kK2ErrCameraGone : result;
  }
  // Even when every leftover went, this run reports nothing to import.
  return kK2ErrNothingToImport;
}

void K2ImportTaskManager::SettleJournal(bool ended) {
  if (!resume_) return;
  outcome_.ended = ended;
  XpClearSysFailure();
  const XpResult settled = resume_->Settle(outcome_);
  if (settled != kXpOk) NoteJournalFailure(settled);
}

void K2ImportTaskManager::NoteJournalFailure(XpResult code) {
  Guard guard(lock_);
  // Only the first journal failure is kept.
  if (journalFailure_.file.IsEmpty() && resume_) {
    journalFailure_.file = resume_->GetFilePath();
    journalFailure_.code = code;
    journalFailure_.cause = XpLastSysFailure();
  }
}
