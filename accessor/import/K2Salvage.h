#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "accessor/import/IK2SalvageHost.h"
#include "accessor/import/K2CardWalk.h"
#include "accessor/import/K2SalvageJournal.h"
#include "framework/progress/XfProgressStep.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/memory/XpSharedPtr.h"
#include "platform/result/XpResult.h"
#include "platform/sync/XpWaitClock.h"
#include "platform/text/XpString.h"

class K2ImportTaskDCFObj;
class K2SalvageConfig;

// The salvage of a camera's numbered DCIM folders ("DCIM.001" ...): their
// files are moved into dated folders on the PC (pictures and movies not made
// by the PC first, then every other file) and the folders emptied so are
// removed. It works for a host (the import task manager), which opens the
// card, owns the worker and the notifications and counts the items not
// salvaged; the salvage keeps the card of its run, the queue, the walk of
// the card, the journal of its copies and the record of what was not
// salvaged. clock paces the items.
//
// The card is walked without recursion (K2CardWalk), so a folder chain of
// any depth costs the same per entry. Every file that cannot be read,
// copied or deleted, and every folder that cannot be listed, is an item not
// salvaged, kept with the call that failed and why, and the run goes on
// with the rest.
//
// The journal belongs to the card (K2SalvageJournal, under the card's key,
// K2CameraKey). A copy is entered before its dated folder is made and
// before it is written; an entry that cannot be written means the file is
// not copied. The next salvage of that card reuses the dated folders its
// journal names, takes a copy that holds the camera file's bytes instead of
// copying again, and removes the hidden partial copies and journal
// temporaries that a killed run left. A journal that cannot be read stops
// the salvage. A run lets go only of what it saw through, and of entries
// of a card known to be the one mounted.
class K2Salvage {
 public:
  // The journal's name before the card's key.
  static constexpr const char16_t* kJournalName = K2SalvageJournal::kName;
  static constexpr const char16_t* kJournalJoin = K2SalvageJournal::kJoin;

  // An item not salvaged: the camera file or folder (relative to the card's
  // root), the code, and the failing call.
  struct Failure {
    XpString file;
    XpResult code = kXpOk;
    XpSysFailure cause;
  };

  K2Salvage(IK2SalvageHost& host, XpWaitClock& clock);
  ~K2Salvage();
  K2Salvage(const K2Salvage&) = delete;
  K2Salvage& operator=(const K2Salvage&) = delete;

  // Builds the queue from the card at the settings' camera root: pictures
  // and movies first, then every other file, each queued to a dated folder
  // under the destination. kXpErrPathNotFound without a numbered folder or
  // without the destination folder, kK2ErrSalvageDiskFull when the
  // destination drive is short of space (whatever the scans gave), else 0
  // (what could not be scanned is in GetFailures).
  [[nodiscard]] XpResult Prepare(const K2SalvageConfig& settings);
  // There is a file to move or a numbered folder to remove.
  bool HasWork() const;
  // Drops the card and, with the items left in the queue, what holds it.
  void LetGoOfCard();
  // The worker's body: moves the queued files, then removes the emptied
  // folders; the first failure that ended the run, else 0 (items not
  // salvaged are in GetFailures).
  [[nodiscard]] XpResult Run();

  // The numbered folders of the card at root, in number order; a numbered
  // name that is no real folder is an item not salvaged.
  [[nodiscard]] XpResult FindFolders(const XpString& root, XpStringVector* folders);
  // Queues the files of folder and of the folders below it for pass 0 (the
  // pictures and movies) or 1 (the rest), each to a dated folder under
  // destinationRoot.
  [[nodiscard]] XpResult ScanFolder(const XpString& folder, const XpString& destinationRoot,
                                    std::vector<XfProgressStep>& steps, int32_t pass);
  // Removes the numbered folders from the last, each with the empty
  // folders below it; the first failure, which is also told.
  [[nodiscard]] XpResult RemoveFolders();
  // Removes the empty folders below folder and folder itself when that
  // empties it; a folder still holding a file stays (kXpErrDirNotEmpty).
  [[nodiscard]] XpResult RemoveEmptyFolderTree(const XpString& folder);

  static bool IsFolderName(const XpString& name, const XpString& extension);
  static bool IsTarget(const XpString& path);

  // What the last run left: the items not salvaged, in the order met.
  std::vector<Failure> GetFailures() const;
  // What the last preparation told of the journal: set aside or refused.
  std::vector<K2SalvageJournal::Note> GetJournalNotes() const;
  // The numbered folders found by the last preparation.
  size_t GetFolderCount() const;
  // Files moved (copied and deleted, or only deleted) by the last run, and
  // those that stay on the camera.
  uint32_t GetMovedCount() const { return moved_.load(); }
  uint32_t GetStayingCount() const { return staying_.load(); }
  // A removal of the last run was refused as on a read-only card.
  bool IsCardReadOnly() const { return readOnly_.load(); }
  // The numbered folders the last run removed.
  uint32_t GetRemovedFolderCount() const { return removedFolders_.load(); }

 private:
  using Item = XpSharedPtr<K2ImportTaskDCFObj>;

  // The card's root seen to be gone: unmounted or missing. A root that
  // could not be looked at (EIO, EACCES) is not; the seam's record is
  // this look's afterwards.
  bool IsCardGone() const;
  // The card shows relative (a camera file or folder) as of kind wanted.
  bool IsKind(const XpString& relative, XpRootedTree::Kind wanted) const;
  // Opens the card's journal and clears what earlier runs left; the
  // result of a look at the card's root that failed, which names no card
  // and takes up no journal, or of a journal that could not be read.
  [[nodiscard]] XpResult TakeUpJournal(const XpString& destination);
  // The dated folder for the date now: the one the journal names for it,
  // else a new unique one.
  XpString DatedFolder(const XpString& destinationRoot);
  void Queue(const K2CardWalk& walk, const K2CardWalk::Entry& entry, const XpString& destination, bool copy,
             std::vector<XfProgressStep>& steps);
  [[nodiscard]] XpResult SalvageItem(K2ImportTaskDCFObj& item);
  // The entry that an earlier run made for the camera file, whose copy
  // holds its bytes; null when none. *unread: a read of either that
  // failed (in this thread's record), which tells neither.
  const K2SalvageJournal::Entry* EarlierCopy(const XpString& cameraFile, XpResult* unread) const;
  // A regular file of the card that the card lets be read: the refusal
  // (recorded for the failure line) otherwise.
  [[nodiscard]] XpResult CheckCardFile(const XpString& path) const;
  [[nodiscard]] XpResult DeleteFiles(K2ImportTaskDCFObj& item, const XpString& relative);
  // Lets go of what is through (K2SalvageJournal::Settle); a run not
  // finished keeps its dated folders named for the next.
  void SettleJournal(bool finished);
  void NoteFailure(const XpString& file, XpResult code, const XpSysFailure& cause);
  void NoteFailure(const std::string& relative, XpResult code, const XpSysFailure& cause);
  XpString Relative(const XpString& absolute) const;
  XpString Absolute(const XpString& relative) const;

  IK2SalvageHost& host_;
  XpWaitClock& clock_;
  // The card of the run, from the preparation until LetGoOfCard.
  std::shared_ptr<const XpRootedTree> card_;
  XpString root_;
  XpStringVector folders_;
  // The card's root was listed by the last FindFolders.
  bool rootListed_ = false;
  size_t firstPassItems_ = 0;
  std::unique_ptr<K2SalvageJournal> journal_;
  // The entries this run saw through.
  std::set<int64_t> settled_;
  // The dated folder of each date name this run.
  std::map<std::u16string, XpString> dated_;
  mutable std::mutex lock_;
  // Under the lock: the items to move, in order, and the sizes of their
  // files.
  std::deque<Item> queue_;
  std::vector<uint64_t> sizes_;
  std::vector<Failure> failures_;
  // The files and folders told, each once.
  std::set<std::u16string> told_;
  std::atomic<uint32_t> moved_{0};
  std::atomic<uint32_t> staying_{0};
  std::atomic<uint32_t> removedFolders_{0};
  std::atomic<bool> readOnly_{false};
};
