/*
 * Holds the card's root open and sends each folder step (look, remove, move, exchange, sync) to
 * the held store, by which of the three folders a path names. When the root could not be held,
 * every step fails with the open's result, re-recorded each time. The retrying variants wrap
 * single tries in XpRetry, logging each failed try and pausing before the next. Removals that
 * succeed then sync the root. Logging and best-effort syncs save and restore this thread's failure
 * record, so the caller still sees the failure it met.
 */
#include "camerastore/xdb/XdbCardFolders.h"

#include "camerastore/xdb/XdbCommitHooks.h"
#include "camerastore/xdb/XdbLogFiles.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/shell/XpSpecialFolder.h"
#include "platform/sync/XpRetry.h"
#include "platform/text/XpStringA.h"
#include "platform/time/XpDateTime.h"

namespace XdbAccessor {

namespace {

constexpr char16_t kDatabaseFolder[] = u"DBFILES/";
constexpr char16_t kWorkCopyFolder[] = u"DBFILES.tmp/";
constexpr char16_t kBackupFolder[] = u"DBFILES.bak/";
constexpr char kDatabaseName[] = "DBFILES";
constexpr int32_t kShortDate = 0;
constexpr int32_t kHourAndMinutes = 1;

// The formatter's date with hours and minutes, then ':' and the seconds written as two digits by
// hand: second 7 gives ":07]".
std::string Stamp() {
  const XpDateTime now = XpDateTime::Now();
  const std::string dateTime =
      now.FormatDateTime(kShortDate, kHourAndMinutes, false).ToMultiByte().ToStdString();
  const int32_t second = now.GetSecond();
  std::string stamp = "[" + dateTime + ":";
  stamp += static_cast<char>('0' + second / 10);
  stamp += static_cast<char>('0' + second % 10);
  return stamp + "]";
}

std::string ErrorText(XpResult error) { return "[" + std::to_string(static_cast<int32_t>(error)) + "]"; }

void LogRemoveFailure(const XpString& folder, XpResult error) {
  XdbWriteLogLine("[renameFolders][remove] " + folder.ToMultiByte().ToStdString() + ". " +
                  ErrorText(error) + "\n");
}

void LogMoveFailure(const XpString& source, const XpString& destination, XpResult error) {
  XdbWriteLogLine("[renameFolders] " + source.ToMultiByte().ToStdString() + " to " +
                  destination.ToMultiByte().ToStdString() + ". " + ErrorText(error) + "\n");
}

void WriteLogFile(const std::string& text) {
  std::string folder = XpGetSpecialFolder(kXpFolderTemp, false).ToMultiByte().ToStdString();
  // Trailing slashes are stripped, but a lone "/" is kept: "/tmp//" becomes "/tmp".
  while (folder.size() > 1 && folder.back() == '/') {
    folder.pop_back();
  }
  (void)XdbLogFiles::Shared().Write(folder, Stamp() + text);
}

}  // namespace

XdbCardFolders::XdbCardFolders(const XpString& root)
    : root_(root),
      database_(root + kDatabaseFolder),
      workCopy_(root + kWorkCopyFolder),
      backup_(root + kBackupFolder) {
  // The caller's record is saved and then cleared, so a failure left afterwards names this open.
  // On success the caller's record is put back.
  const XpSysFailure callers = XpLastSysFailure();
  XpClearSysFailure();
  XpRootedTree card;
  opened_ = card.Open(root);
  if (opened_ == kXpOk) {
    // The store opens the database folders beneath the card tree opened just before; its failure
    // replaces kXpOk.
    opened_ = store_.Open(card, root, kDatabaseName);
  }
  if (opened_ != kXpOk) {
    // The failed open stays this thread's record.
    openFailure_ = XpLastSysFailure();
    return;
  }
  XpSetSysFailure(callers);
}

XpResult XdbCardFolders::OpenFailure() const {
  // Re-recorded on each call, since later steps may have overwritten the thread's record since the
  // constructor.
  XpSetSysFailure(openFailure_);
  return opened_;
}

XdbCardFolders::Which XdbCardFolders::WhichOf(const XpString& folder) const {
  if (folder == workCopy_) {
    return Which::kWorkCopy;
  }
  // Any other path, not only the database's, maps to kDatabase.
  return folder == backup_ ? Which::kBackup : Which::kDatabase;
}

bool XdbCardFolders::HasDatabase() const { return store_.IsOpen() && store_.IsFolder(Which::kDatabase); }
bool XdbCardFolders::HasWorkCopy() const { return store_.IsOpen() && store_.IsFolder(Which::kWorkCopy); }
bool XdbCardFolders::HasBackup() const { return store_.IsOpen() && store_.IsFolder(Which::kBackup); }

XpResult XdbCardFolders::Look(const XpString& folder, XpRootedTree::Kind* kind) const {
  *kind = XpRootedTree::Kind::kMissing;
  // kind is set to kMissing first, so a look that fails, or a root that is not held, leaves it
  // kMissing.
  return store_.IsOpen() ? store_.Inspect(WhichOf(folder), kind) : OpenFailure();
}

bool XdbCardFolders::IsStray(const XpString& folder) const {
  return store_.IsOpen() && store_.IsStray(WhichOf(folder));
}

XpResult XdbCardFolders::Remove(const XpString& folder) const {
  const XpResult result = Drop(folder);
  // Only a removal that succeeded syncs the root; a failed one returns its result untouched.
  if (result == kXpOk) {
    SyncRootQuietly();
  }
  return result;
}

void XdbCardFolders::SyncRootQuietly() const {
  // Best effort: the record keeps naming what the caller met.
  const XpSysFailure kept = XpLastSysFailure();
  (void)SyncRoot();
  XpSetSysFailure(kept);
}

XpResult XdbCardFolders::Drop(const XpString& folder) const {
  return store_.IsOpen() ? store_.Remove(WhichOf(folder)) : OpenFailure();
}

XpResult XdbCardFolders::Move(const XpString& source, const XpString& destination) const {
  return store_.IsOpen() ? store_.Move(WhichOf(source), WhichOf(destination)) : OpenFailure();
}

XpResult XdbCardFolders::Exchange() const { return store_.IsOpen() ? store_.Exchange() : OpenFailure(); }

XpResult XdbCardFolders::RemoveWithRetries(const XpString& folder) const {
  XpResult result = DropWithRetries(folder);
  if (result == kXpOk) {
    SyncRootQuietly();
  }
  return result;
}

XpResult XdbCardFolders::DropWithRetries(const XpString& folder) const {
  if (IsStray(folder)) {
    return Drop(folder);
  }
  return XpRetry(
      kXdbStepTries,
      [&] {
        // Cleared before each try, so the stop test below sees only this try's record.
        XpClearSysFailure();
        return Drop(folder);
      },
      // Refused for what stands there (a mount point, an entry on another
      // device): no later try changes that.
      [](XpResult) { return !XpLastSysFailure().reason.empty(); },
      [&](XpResult result) {
        LogRemoveFailure(folder, result);
        XdbSleep(kXdbStepPauseMilliseconds);
      });
}

XpResult XdbCardFolders::MoveWithRetries(const XpString& source, const XpString& destination) const {
  return XpRetry(
      kXdbStepTries, [&] { return Move(source, destination); },
      [&](XpResult result) {
        LogMoveFailure(source, destination, result);
        XdbSleep(kXdbStepPauseMilliseconds);
      });
}

XpResult XdbCardFolders::ExchangeWithRetries() const {
  return XpRetry(
      kXdbStepTries, [&] { return Exchange(); },
      // Not supported, or refused for what the names hold: no try changes that.
      [](XpResult result) { return result == kXpErrNotSupportedByOs || result == kXpErrInvalidFile; },
      [&](XpResult result) {
        // An exchange failure is logged as a move of the work copy to the database folder.
        LogMoveFailure(workCopy_, database_, result);
        XdbSleep(kXdbStepPauseMilliseconds);
      });
}

XpResult XdbCardFolders::SyncRoot() const { return store_.IsOpen() ? store_.SyncParent() : OpenFailure(); }

XpResult XdbCardFolders::SyncWorkCopy() const { return store_.IsOpen() ? store_.SyncFileSystem(Which::kWorkCopy) : OpenFailure(); }

void XdbWriteLogLine(const std::string& text) {
  // The thread's failure record keeps naming the failure being logged.
  const XpSysFailure logged = XpLastSysFailure();
  WriteLogFile(text);
  XpSetSysFailure(logged);
}

}  // namespace XdbAccessor
