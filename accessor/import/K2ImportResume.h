#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "accessor/import/K2ImportJournal.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"

class K2DifferentialHistory;
class K2ImportTaskDCFObj;
class XpRootedTree;

// What the imports from one camera began and did not see through: the
// camera's journal (K2ImportJournal), the copies it names on the PC, the
// camera files they were made of, and the hidden temporaries and records
// that an ended run leaves. The import run asks it what an earlier run left
// of a content, enters each content before anything of it is written, and
// at its end lets go of the contents it saw through.
//
// A content stays in the journal, with its album's folder, until it is
// through: removed from the camera (files and record) by a run, or, when
// nothing is to be removed, recorded by the history (without a history:
// listed by a saved record of a run that went to its end). A run that was
// stopped or failed lets go only of what it removed, as a killed one does,
// so that the next run finishes the album in its folder and removes what
// the stopped one copied.
//
// Example: one run.
//
//   K2ImportResume resume(u"A1B2", K2GetAppDataFolder());
//   (void)resume.Load();
//   resume.BeginRun(card, history, record, removeAfterImport);
//   resume.ClearWhatEndedRunsLeft();
//   ... per content: Find, CameraFilesOf, HoldsCopiesOf; per item:
//       RemovePartialCopies, Enter ...
//   (void)resume.Settle(outcome);
class K2ImportResume {
 public:
  // What a run saw through, for Settle.
  struct RunOutcome {
    // The run went through every item it queued: not stopped, not failed.
    bool ended = false;
    // Every content the database listed, and the id after which it listed
    // them (-1 when it listed all).
    std::set<int64_t> listed;
    int64_t listedAfter = -1;
    // The contents whose copies a saved record of this run lists.
    std::set<int64_t> recorded;
    // The contents removed from the camera: files, then committed record.
    std::set<int64_t> removed;
  };

  // The journal of camera name in folder.
  K2ImportResume(const XpString& name, const XpString& folder);

  // Reads the journal; its code (K2ImportJournal::Load).
  [[nodiscard]] XpResult Load();
  // Keeps a journal that does not parse beside it (K2ImportJournal::SetAside).
  [[nodiscard]] XpResult SetAside(XpString* aside) { return journal_.SetAside(aside); }
  // Takes a journal of an earlier name as this one's (K2ImportJournal::TakeOver).
  [[nodiscard]] XpResult TakeOver(const XpString& earlierName) { return journal_.TakeOver(earlierName); }
  // The run's card, history (may be null), record file and removal setting.
  void BeginRun(std::shared_ptr<const XpRootedTree> card, const K2DifferentialHistory* history,
                const XpString& recordFile, bool removeAfterImport);
  // The card opened after BeginRun.
  void SetCard(std::shared_ptr<const XpRootedTree> card) { card_ = std::move(card); }
  XpString GetFilePath() const { return journal_.GetFilePath(); }
  const K2ImportJournal& Journal() const { return journal_; }

  // Keeps the journal to its own roots: its record must be a record file
  // right in this run's record folder, each entry's folder right in the
  // destination it was entered for (destination, this run's, for an entry
  // that does not say), its copies right in that folder and its camera files
  // below the card's root (an earlier build's absolute names below it are
  // taken as names). What lies elsewhere is dropped, never touched:
  // kXpErrAccessDenied, with the refusal recorded on the journal's path
  // and the first refused path kept (Refused). Call after BeginRun.
  [[nodiscard]] XpResult Admit(const XpString& destination);
  // The first path Admit refused; "" when none.
  const XpString& Refused() const { return refused_; }

  // The history holds the content as imported.
  bool IsBelowHistory(int64_t guid) const;
  // The id after which a differential import lists the contents: the
  // history's, or lower so that the journal's contents are listed too when
  // they are to be removed.
  int64_t ListedAfter() const;
  // The entry of content guid; null when none.
  const K2ImportJournal::Entry* Find(int64_t guid) const { return journal_.Find(guid); }
  // The folder an entry gives album right in parent; "" when none.
  XpString FolderOf(int32_t albumId, const XpString& parent) const;
  // The entry's camera files, each under the name it has now (its own, or
  // the imported one a run gave it); "" for one that is gone. A name the
  // card could not show counts as not there and keeps the call that failed
  // in *unseen (when given, the first one only): such a file is not gone.
  XpStringVector CameraFilesOf(const K2ImportJournal::Entry& entry, XpSysFailure* unseen = nullptr) const;
  // Each camera file ("" for one that is gone) has its whole copy at the
  // entry's path of the same place.
  bool HoldsCopiesOf(const XpStringVector& cameraFiles, const K2ImportJournal::Entry& entry) const;
  // Deletes the whole copies of the item's members that a cut-short run
  // of the journal published, so that its copy takes their names again.
  void RemovePartialCopies(K2ImportTaskDCFObj& item) const;
  // Enters the item (of album albumId) before anything of it is written;
  // the code of the journal's write. An item whose copies are in the
  // journal already is not entered again.
  [[nodiscard]] XpResult Enter(const K2ImportTaskDCFObj& item, int32_t albumId);
  // Names this run's record in the journal before the record is written.
  [[nodiscard]] XpResult NameRecord();
  // Hidden temporaries that no living writer holds, empty records, and the
  // record of the journaled run.
  void ClearWhatEndedRunsLeft();
  // Lets go of the contents the run saw through. The journal keeps the
  // others (and this run's record while it holds any), else only this
  // run's record until it is handed on, else goes. The code of the write.
  [[nodiscard]] XpResult Settle(const RunOutcome& outcome);
  // The record was handed on or deleted: the journal no longer names it,
  // and goes when it names nothing else.
  void LetGoOfRecord();

 private:
  bool IsThrough(const K2ImportJournal::Entry& entry, const RunOutcome& outcome) const;
  // The PC file copy holds the bytes of the camera file.
  bool IsCopyOf(const XpString& cameraFile, const XpString& copy) const;
  bool IsOnCard(const XpString& path, XpSysFailure* unseen = nullptr) const;
  // The root the card is opened at; "" without a card.
  XpString CardRoot() const;
  // The first path of entry outside its roots, "" when none; its camera
  // files are given as names below root.
  static XpString Outside(const XpString& root, const XpString& destination, K2ImportJournal::Entry* entry);
  void RemoveEmptyRecords(const XpString& folder) const;

  K2ImportJournal journal_;
  XpString folder_;
  std::shared_ptr<const XpRootedTree> card_;
  const K2DifferentialHistory* history_ = nullptr;
  XpString recordFile_;
  bool removeAfterImport_ = false;
  XpString refused_;
  // This run's destination folder, entered with each content.
  XpString destination_;
};
