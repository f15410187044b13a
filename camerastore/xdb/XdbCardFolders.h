#pragma once

#include <cstdint>
#include <string>

#include "outside/fsk/dbmanager/XdbStoreFolders.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"

namespace XdbAccessor {

inline constexpr int32_t kXdbStepTries = 10;
inline constexpr uint32_t kXdbStepPauseMilliseconds = 1000;

// The three folders of a card's album database, below the card's volume
// root (its mount point with the trailing '/'): the live database
// "DBFILES/", the work copy "DBFILES.tmp/" and the previous copy
// "DBFILES.bak/". The root is opened once, through the card's tree, and
// held: every call below is made relative to that descriptor (or to the
// descriptor of one of the three, opened from it without following a
// link), never by the path text, so an entry swapped for a link meanwhile
// leads nothing off the card. The paths are for the lines only.
//
// A removal that succeeds is followed by an fsync of the root folder (best
// effort). Renames are not: the caller syncs the root itself, and a failed
// sync is the first one after the rename, so its failure is seen.
class XdbCardFolders {
 public:
  using Which = XdbStoreFolders::Which;

  // A root that cannot be opened leaves every folder missing and every
  // step failing with the open's result, the open's call recorded (after
  // the constructor, and again by each step).
  explicit XdbCardFolders(const XpString& root);

  const XpString& Root() const { return root_; }
  const XpString& Database() const { return database_; }
  const XpString& WorkCopy() const { return workCopy_; }
  const XpString& Backup() const { return backup_; }
  // The held folders, for the calls of the work copy.
  const XdbStoreFolders& Store() const { return store_; }
  // kXpOk when the root is held, else why it is not.
  XpResult Opened() const { return opened_; }
  // Opened(), with the call that failed it as this thread's record.
  [[nodiscard]] XpResult OpenFailure() const;

  // A real folder there, tested without following a link; a look that
  // fails gives false, so a step that acts decides by Look instead.
  bool HasDatabase() const;
  bool HasWorkCopy() const;
  bool HasBackup() const;
  // Something that is no real folder stands at folder (one of the three): a
  // file, a pipe, a device or a link.
  bool IsStray(const XpString& folder) const;
  // What stands at folder (one of the three), a link as a link: kMissing
  // only when the system says the name is not there. A look that fails
  // otherwise (EIO, EACCES) gives its result, the call recorded; the steps
  // decide from this, never from a look that failed.
  [[nodiscard]] XpResult Look(const XpString& folder, XpRootedTree::Kind* kind) const;

  // One try each. A stray entry is unlinked as itself, never opened or
  // followed; a folder goes with everything in it, links inside removed as
  // links. Remove then flushes the root; Drop leaves the removal to reach
  // the medium with the next flush, for a leftover that the factory removes
  // anyway.
  [[nodiscard]] XpResult Remove(const XpString& folder) const;
  [[nodiscard]] XpResult Drop(const XpString& folder) const;
  // Never replaces what stands at destination.
  [[nodiscard]] XpResult Move(const XpString& source, const XpString& destination) const;
  // The work copy and "DBFILES" trade places in one step
  // (renameat2 RENAME_EXCHANGE): kXpErrNotSupportedByOs when the card's
  // file system cannot do that (EINVAL, ENOSYS).
  [[nodiscard]] XpResult Exchange() const;
  // Up to kXdbStepTries tries a pause apart, each failure logged; the
  // result of the last try. An exchange that is not supported is not tried
  // again, nor the unlink of a stray entry, which no open handle holds
  // up, nor a removal refused for what the folder holds (a mount point).
  [[nodiscard]] XpResult RemoveWithRetries(const XpString& folder) const;
  [[nodiscard]] XpResult DropWithRetries(const XpString& folder) const;
  [[nodiscard]] XpResult MoveWithRetries(const XpString& source, const XpString& destination) const;
  [[nodiscard]] XpResult ExchangeWithRetries() const;

  // fsync of the root folder.
  [[nodiscard]] XpResult SyncRoot() const;
  // One wait until everything written to the card's file system is on the
  // medium: every file of the work copy and the work copy itself, with
  // whatever else was written there before (syncfs).
  [[nodiscard]] XpResult SyncWorkCopy() const;

  Which WhichOf(const XpString& folder) const;

 private:
  void SyncRootQuietly() const;

  XpString root_;
  XpString database_;
  XpString workCopy_;
  XpString backup_;
  XdbStoreFolders store_;
  XpResult opened_ = kXpOk;
  XpSysFailure openFailure_;
};

// Writes one line, "[<local date and time>:<seconds>]" + text, to a new
// "_TempK2TLV_#####.log" in the temporary folder. Best effort: a file that
// cannot be made or written drops the line, and the thread's failure record
// (XpSysFailure.h) keeps naming what was being logged.
void XdbWriteLogLine(const std::string& text);

}  // namespace XdbAccessor
