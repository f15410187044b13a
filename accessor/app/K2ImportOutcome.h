#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "accessor/import/K2ImportTaskManager.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"

// What an import came to, taken from its task manager once the run is
// over: all that is needed to tell it, and nothing that is read while it
// is told.
struct K2ImportOutcome {
  enum class End {
    // The run could not start (code, cause; missingDestination set when
    // the destination folder is not there).
    kNotStarted,
    // The preparation failed with code.
    kNotPrepared,
    // The preparation found nothing to copy.
    kNothingNew,
    // Stopped before the question was answered, or not confirmed: told by
    // nothing.
    kNotConfirmed,
    // The progress window closed without OK and no stop was asked.
    kProgressNotOk,
    kStopped,
    kFailed,
    kDone,
  };
  // The copies an import record lists: its items, and its files without
  // the side files of favourites.
  struct Record {
    // The file holds bytes.
    bool present = false;
    // It was read as a record.
    bool readable = false;
    uint32_t items = 0;
    std::vector<std::string> files;
  };
  using Item = K2ImportTaskManager::ItemFailure;

  End end = End::kDone;
  XpString importPath;
  // The root of the volume that holds importPath, with its last slash.
  XpString cameraRoot;
  XpString destination;
  bool removeAfterImport = true;
  // The items the confirmation asked to copy.
  uint32_t itemCount = 0;
  // The result that decided a failed start, preparation or run.
  XpResult code = kXpOk;
  // The failing system call of a failed start or run; a path on the card
  // already made whole.
  XpSysFailure cause;
  // A failed start for want of a destination: what is missing, in words.
  std::string missingDestination;
  // The card entry the run refused, when it refused one.
  std::string refusedEntry;
  // The removal's commit may or may not have reached the card.
  bool outcomeUnknown = false;
  XpString recordFile;
  Record record;
  // The run's own list of its copies, for a record not saved.
  K2ImportTaskManager::Copies runCopies;
  uint32_t removed = 0;
  uint32_t skipped = 0;
  Item firstSkipped;
  // Of the skipped items, those whose files are not on the camera.
  uint32_t skippedGone = 0;
  // Records that name the file of another record, which alone imported it.
  uint32_t shared = 0;
  Item firstShared;
  uint32_t kept = 0;
  Item firstKept;
  // Contents whose files an earlier import did not find and told, still
  // not on the camera: a warning.
  uint32_t stillAbsent = 0;
  Item firstStillAbsent;
  Item journalRefusal;
  Item journalFailure;
  Item historyFailure;
  Item historySetAside;
  // The album database's leftovers the run could not remove, as told.
  std::vector<std::string> leftovers;
};

// The copies the import record at path lists.
K2ImportOutcome::Record K2ReadImportRecord(const XpString& path);

// outcome's counts, failures and record taken from manager after its run.
void K2TakeImportOutcome(const K2ImportTaskManager& manager, K2ImportOutcome& outcome);
