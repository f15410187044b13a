#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "accessor/import/K2Salvage.h"
#include "accessor/import/K2SalvageJournal.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"

// What a salvage came to, taken once its step is over: all that is needed
// to tell it, and nothing that is read while it is told.
struct K2SalvageOutcome {
  enum class End {
    // Other work stands in the way.
    kRefused,
    // The camera root could not be looked at (code, cause).
    kRootUnread,
    // The camera root is no folder on a mounted volume.
    kRootNotFolder,
    // The destination folder could not be looked at (code, cause).
    kDestinationUnread,
    // The destination folder is not there.
    kNoDestination,
    // The card holds no numbered folder.
    kNothingToSalvage,
    // The preparation failed with code (cause; failures).
    kNotPrepared,
    // Stopped before the question was answered, or not confirmed: told by
    // nothing.
    kNotConfirmed,
    // The worker did not start (code).
    kNotStarted,
    // The progress window closed without OK and no stop was asked.
    kProgressNotOk,
    kStopped,
    // The run failed with code (cause; failures).
    kFailed,
    // The run went through; failures are the items not salvaged.
    kDone,
  };

  End end = End::kDone;
  XpString cameraRoot;
  XpString destination;
  XpResult code = kXpOk;
  // The failing system call of a failed look, preparation or run.
  XpSysFailure cause;
  // The card entry the task refused, when it refused one.
  std::string refusedEntry;
  // What the preparation told of the journal.
  std::vector<K2SalvageJournal::Note> notes;
  // The items not salvaged, in the order met.
  std::vector<K2Salvage::Failure> failures;
  // The files the run was asked to move; 0 when it only removed emptied
  // folders.
  uint32_t fileCount = 0;
  uint32_t moved = 0;
  uint32_t staying = 0;
  uint32_t removedFolders = 0;
};
