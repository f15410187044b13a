#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "accessor/dialogs/IK2ProgressTask.h"
#include "accessor/import/K2DifferentialHistory.h"
#include "accessor/import/K2ImportJournal.h"
#include "accessor/import/K2ImportResume.h"
#include "accessor/import/K2ImportTaskDCFObj.h"
#include "accessor/import/K2ImportedObject.h"
#include "framework/progress/XfProgressStep.h"
#include "platform/fs/IXpFileOpProgressObserver.h"
#include "platform/fs/XpDir.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/memory/XpSharedPtr.h"
#include "platform/result/XpResult.h"
#include "platform/sync/XpCriticalSection.h"
#include "platform/sync/XpWaitClock.h"
#include "platform/text/XpString.h"
#include "platform/time/XpDateTime.h"

class K2FolderNameObject;
class K2ImportConfig;
class K2Salvage;
class K2SalvageConfig;
class XfObject;
class XfViewProgress;
class XpDCFObj;
class XpRootedTree;
class XpThread;
class XpTreeFolder;

namespace XdbAccessor {
class IContentInfo;
class IContentList;
class IXdbAccessor;
}  // namespace XdbAccessor

// The camera-to-PC import. StartImport starts a worker that lists the
// contents of the camera's album database (all of them, or with the
// differential import those newer than the last import from that camera),
// builds one K2ImportTaskDCFObj per content and checks the free space.
// After Confirm the worker copies each content into a folder named after
// its album, writes the import record and the ".modd" side files of
// favourite contents, raises the camera's import history and, when asked,
// removes the imported files and their records from the camera in chunks
// of 50 with one database commit each. A camera file is deleted only after
// its copy was flushed and the record saved. A commit that fails ends the
// removal with kK2ErrAlbumDatabase: the later chunks stay on the camera and
// in its database.
//
// An item whose copy fails while the camera stays is skipped and the run
// goes on; the manager counts such items and keeps the first one's file
// and cause for the caller to tell.
//
// The card is an untrusted tree: each run opens the camera's volume root
// once as an XpRootedTree, and every read, rename and removal of a camera
// file goes through it. A "DCIM" that is a link or no folder refuses the
// whole import before anything is copied. A camera file that is a link, a
// pipe, a device or a hard link is refused, counted as not imported and
// left on the camera, as is everything else of its item.
//
// The history is raised only to the highest listed id below which every
// listed content was imported, so that a content that failed, was stopped
// or was not reached is listed again by the next differential import.
//
// A run that ends anywhere, killed, stopped or failed, is completed by the
// next import from that camera; the journal and what earlier runs left are
// K2ImportResume's. Each content is entered in the camera's journal before
// anything of it is written, and stays there until it is through (removed
// from the camera, or recorded by the history when nothing is removed). The
// next import reuses the album folders the journal names, takes the whole
// copies it finds there (copying nothing twice), deletes the part of a copy
// that was cut short before it copies again, and, when asked to remove,
// removes from the camera what an earlier run imported and left there (the
// camera file, then its record; a record whose file is gone is dropped).
// An item whose copies were made but whose camera file could not be renamed
// or removed (a card that refuses writes) is imported and counted as kept on
// the camera; a camera file whose removal failed keeps its record. A content
// whose camera file is gone is an item not imported, whose record goes when
// asked to remove. A favourite whose side file cannot be written is not
// imported. Each run first clears what ended runs left: hidden temporaries
// in the application-data, record and journaled album folders, empty
// records, and the record of the journaled run. Before anything is removed
// from the camera, the folders that hold the album folders are flushed.
//
// The camera is the volume that holds the source folder. Every
// notification names the manager as its sender through a borrowed
// XfPointer. The progress window in import mode holds, resumes and stops
// the manager as its task.
//
// Example: import what settings (a K2ImportConfig whose source is the
// camera's DCIM folder) name once the user confirms.
//
//   K2ImportTaskManager manager;
//   const XpResult started = manager.StartImport(settings, nullptr);
//   if (XpFailed(started)) return started;  // kXpErrPathNotFound: no destination
//   const K2ImportTaskManager::Preparation prepared = manager.WaitForPreparation(30);
//   if (prepared.state != K2ImportTaskManager::PreparationState::kReady) {
//     manager.Stop();                      // ends a preparation that still runs
//     return manager.WaitUntilFinished();  // the failed preparation's code
//   }
//   // prepared.itemCount items of prepared.byteTotal bytes; the user confirms:
//   const XpResult confirmed = manager.Confirm();
//   if (XpFailed(confirmed)) return confirmed;
//   return manager.WaitUntilFinished();  // kXpOk: every item is on the PC
class K2ImportTaskManager : public IXpFileOpProgressObserver, public IK2ProgressTask {
 public:
  // Notification codes.
  static constexpr uint32_t kCodeDeleteProgress = 0;
  static constexpr uint32_t kCodeFileDeleted = 0;
  static constexpr uint32_t kCodeRemovalBegins = 3;
  static constexpr uint32_t kCodeItemStarts = 0xFF;
  static constexpr uint32_t kCodeReadOnlyKept = 0x100;
  static constexpr uint32_t kCodeItemFailed = 0x101;
  static constexpr uint32_t kCodeRunBegins = 0x102;
  static constexpr uint32_t kCodeImportEnded = 20028;
  static constexpr uint32_t kErrorPromptStyle = 1;

  // Waits of the worker.
  static constexpr std::chrono::milliseconds kConfirmPoll{250};
  static constexpr std::chrono::milliseconds kPausePoll{250};
  static constexpr std::chrono::milliseconds kPromptPoll{1000};
  static constexpr std::chrono::milliseconds kItemPause{100};

  // Free space kept beyond the rounded size of the files to import.
  static constexpr uint64_t kFreeSpaceReserve = 47185920;
  // Step weights: a share of the bytes, at least of kMinStepBytes.
  static constexpr double kCopyWeight = 0.9;
  static constexpr double kRemovalWeight = 0.09;
  static constexpr uint64_t kMinStepBytes = 4096;

  // The album database folders of a card; a card with none of them has no
  // database.
  static constexpr const char16_t* kDatabaseFolders[] = {u"DBFILES", u"DBFILES.tmp",
                                                         u"DBFILES.bak"};
  // The suite browser's key under the local machine, and its program when
  // the key names none.
  static constexpr const char16_t* kBrowserKey = u"Software\\Kavo Corporation\\QMV\\Browser";
  static constexpr const char16_t* kBrowserFolder = u"Browser";
  static constexpr const char16_t* kBrowserProgram = u"TLVBrowser.exe";

  // Opens the album database of the card mounted at root (with its
  // trailing '/'): 0 with *out set, else a code.
  using XdbAccessorFactory =
      std::function<XpResult(XdbAccessor::IXdbAccessor** out, const XpString& root)>;

  // An item of the last import run that was not imported.
  struct ItemFailure {
    // The item's main camera file.
    XpString file;
    // The copy's result.
    XpResult code = kXpOk;
    // The failing system call, when one was recorded.
    XpSysFailure cause;
    // What was seen of the item when no call failed for it ("is not on
    // the card"); told in the cause's place when set.
    std::string seen;
  };

  enum class PreparationState { kPreparing, kReady, kFailed };
  // The outcome of the worker's preparation.
  struct Preparation {
    PreparationState state = PreparationState::kPreparing;
    // Ready: the items to import and the bytes of their files.
    uint32_t itemCount = 0;
    // Of those, the items this run copies: the others' copies an earlier
    // run made whole, and only their completion is left.
    uint32_t copyCount = 0;
    uint64_t byteTotal = 0;
    // Failed: why.
    XpResult code = kXpOk;
  };

  // clock paces the worker's waits; tests pass one that does not wait.
  explicit K2ImportTaskManager(XpWaitClock& clock = XpWaitClock::Real());
  K2ImportTaskManager(const K2ImportTaskManager&) = delete;
  K2ImportTaskManager& operator=(const K2ImportTaskManager&) = delete;
  // Stops a worker that still waits for the confirmation, waits for the
  // worker without limit, then deletes a 0-byte record file.
  ~K2ImportTaskManager() override;

  // XdbAccessor::CreateDeviceXdbAccessor by default; set before StartImport.
  void SetXdbAccessorFactory(XdbAccessorFactory factory);

  // Takes the settings and starts the worker. kXpErrPathNotFound when the
  // destination is not an existing folder (the calling thread's system
  // failure then names it and why); no worker starts then. The history
  // and the journal are taken up by the worker once the card's database is
  // open (a failed load of the history fails the preparation with its
  // code). A camera known by nothing (no USB serial, no volume serial, no
  // identifier of its database) keeps neither, and a differential import
  // runs as a full one (IsDifferentialSkipped, IsUntracked). kXpErrWrongState
  // while a worker of an earlier start has not been waited for.
  [[nodiscard]] XpResult StartImport(K2ImportConfig& settings, XfViewProgress* progress);
  // The user confirmed the import; the worker goes on from its
  // preparation. 0.
  [[nodiscard]] XpResult Confirm();
  // Waits (at most timeoutSeconds) until the preparation is ready or
  // failed, and returns that outcome; kPreparing when the time ran out. A
  // failure is not reported to the user by the manager: the caller does.
  Preparation WaitForPreparation(uint32_t timeoutSeconds);
  // Waits for the worker; its result (0 when none was started).
  [[nodiscard]] XpResult WaitUntilFinished();

  // Progress of a deletion from the camera: posts the progress code 0 with
  // the percentage, and at 100 the internal code 0. True, asking the
  // deletion to stop, when a stop was requested.
  bool OnFileOpProgress(double percent) override;
  // The suite browser's program path.
  virtual XpString GetBrowserPath();
  // Hands the record file to the browser ("/i" and its path); 0 without
  // anything done before a start. When the browser cannot start the record
  // file is deleted; the launcher's result.
  [[nodiscard]] XpResult LaunchBrowser();
  // Deletes the record file when it exists and is empty: the deletion's
  // result; else kXpErrWrongState.
  [[nodiscard]] XpResult DeleteEmptyRecordFile();
  // Would run a program from the camera's memory: runs nothing and returns
  // false.
  bool NotifySalvageCanceled();

  // The salvage of the camera's numbered DCIM folders ("DCIM.001" ...),
  // which K2Salvage carries out. Builds its queue on the caller's thread
  // (K2Salvage::Prepare, whose result it is) and hands the steps to
  // progress (may be null); kXpErrWrongState while a worker of an earlier
  // start has not been waited for.
  [[nodiscard]] XpResult PrepareSalvage(const K2SalvageConfig& settings, XfViewProgress* progress);
  // Starts the salvage worker (after joining an earlier one): 0, or
  // kXpErrGeneric when there is neither a file nor a folder to remove. The
  // run ends with the internal notification kCodeImportEnded.
  [[nodiscard]] XpResult StartSalvage();
  // The first failure of the last salvage's preparation or run; 0 when
  // none.
  [[nodiscard]] XpResult GetSalvageResult() const { return salvageResult_.load(); }
  // What the last salvage moved, left and could not salvage.
  const K2Salvage& GetSalvage() const { return *salvage_; }

  // IK2ProgressTask, the progress window's stop sequence: Pause holds the
  // worker between items, Resume releases it, Stop asks the run to end
  // after the current item (and a deletion to stop). Each takes the lock.
  void Pause() override;
  void Resume() override;
  void Stop() override;
  // An import converts nothing.
  uint64_t GetExportableCount() const override { return 0; }
  // A removal's commit of the last run failed and could not be undone for
  // sure: the camera's album database may or may not hold the removal.
  bool IsOutcomeUnknown() const override { return outcomeUnknown_.load(); }
  std::string RefusedEntry() const override;

  [[nodiscard]] XpResult GetLastError() const { return lastError_.load(); }
  // The failing system call behind the worker's non-zero result (a failed
  // commit's write, say); empty when none was recorded.
  XpSysFailure GetRunFailure() const;
  // The items of the last run that were skipped after a failed copy, and
  // the first of them.
  uint32_t GetFailedItemCount() const { return failedItems_.load(); }
  ItemFailure GetFirstItemFailure() const;
  // The first save of the import history that failed in the last run (its
  // file, code and cause; an empty file when every save worked): the next
  // import may then list the contents imported since again.
  ItemFailure GetHistoryFailure() const;
  // The history file that the last run found damaged and set aside (its
  // file, the code of its read, and a refusal that names where it is kept);
  // an empty file when none was.
  ItemFailure GetHistorySetAside() const;
  // The first failed write of the camera's journal in the last run (its
  // file, code and cause; an empty file when every write worked).
  ItemFailure GetJournalFailure() const;
  // The camera's journal as the last run refused it for naming a path
  // outside its folders (its file, code and the refusal, which names the
  // path); an empty file when it named none. What it named was not touched.
  ItemFailure GetJournalRefusal() const;
  // The items of the last run whose copies are on the PC but which stay on
  // the camera (a rename or a removal failed: a card that refuses writes,
  // say), and the first of them with the failing call. The journal keeps
  // them: the next import removes them without copying them again.
  uint32_t GetKeptItemCount() const { return keptItems_.load(); }
  ItemFailure GetFirstKeptItem() const;
  // The contents of the last run whose files an earlier import did not find
  // and told, still not on the camera, and the first of them: not counted
  // as failed again.
  uint32_t GetStillAbsentCount() const { return stillAbsent_.load(); }
  ItemFailure GetFirstStillAbsent() const;
  // Of the failed items, those whose files are not on the camera: they do
  // not stay there.
  uint32_t GetGoneItemCount() const { return goneItems_.load(); }
  // The contents of the last run whose record names the file of another
  // record listed before (two records at one DCF number), and the first of
  // them with the record that kept the file: the file is copied once.
  uint32_t GetSharedFileCount() const { return sharedFiles_.load(); }
  ItemFailure GetFirstSharedFile() const;
  // The copies the last run made or took up: how many items, and their
  // files on the PC (side files left out), whether or not its record was
  // saved.
  struct Copies {
    uint32_t items = 0;
    XpStringVector files;
  };
  Copies GetCopies() const;
  // The items whose camera files and record the last run removed from the
  // camera (records alone, of contents whose files were gone, not counted).
  uint32_t GetRemovedItemCount() const { return removedItems_.load(); }
  bool IsCompleted() const { return completed_.load(); }
  bool HasReadOnlySources() const { return readOnlySourceSeen_.load(); }
  // The differential import was asked for but ran as a full import, the
  // camera being known by nothing (see StartImport).
  bool IsDifferentialSkipped() const { return differentialSkipped_.load(); }
  // Once the preparation is over: the camera is known by nothing, so no
  // history and no journal are kept for it; an import of it that is killed
  // cannot be completed by the next.
  bool IsUntracked() const { return untracked_.load(); }
  bool IsPaused() const { return paused_.load(); }
  bool IsStopRequestedByUser() const { return stopRequested_.load(); }
  // A progress view is set and its stop flag is set.
  bool IsStopRequested() const;
  // Sleeps in kPausePoll steps while paused; true when it waited.
  bool WaitWhilePaused();
  XpString GetRecordFilePath() const;

  // What the last preparation built, for the caller's display; taken under
  // the lock once the preparation is ready.
  std::vector<uint64_t> GetFileSizes() const;
  std::vector<XfProgressStep> GetProgressSteps() const;
  // The destination folder of each queued item, in queue order.
  XpStringVector GetQueuedFolders() const;

 protected:
  // The parts of the import, run by the worker.
  [[nodiscard]] XpResult CollectFromDatabase(std::vector<XfProgressStep>* steps);
  void SetUpProgressSteps(std::vector<XfProgressStep>& steps);
  [[nodiscard]] XpResult RunImport();
  void NotifyCurrentItem(const XpString& destinationFolder, const XpString& mainFile);
  // Fills the record of an item and writes its favourites' side file; the
  // side file's failure.
  [[nodiscard]] XpResult FillImportRecord(K2ImportedObject& record, int32_t position);
  [[nodiscard]] XpResult WriteModdSideFile(K2ImportedObject& record);
  void ReleaseDatabase();
  bool HasEnoughFreeSpace();
  // Posts the error prompt for code and waits for its answer.
  void ReportError(XpResult code);

  // The parts of the salvage (K2Salvage's).
  static bool IsSalvageFolderName(const XpString& name, const XpString& extension);
  static bool IsSalvageTarget(const XpString& path);
  [[nodiscard]] XpResult RemoveSalvageFolders();
  // The date that names the salvage's dated folders; now by default.
  virtual XpDateTime GetSalvageDate();

 private:
  using Item = XpSharedPtr<K2ImportTaskDCFObj>;

  static uint32_t WorkerMain(void* manager);
  static uint32_t SalvageMain(void* manager);
  // The manager as the salvage's host (K2ImportSalvageHost.h).
  class SalvageHost;

  // The card of the run. OpenCard opens it on the camera's volume root;
  // LetGoOfCard drops it with what is left in the queue.
  [[nodiscard]] XpResult OpenCard();
  void LetGoOfCard();
  // A camera file whose reads go through the card.
  XpSharedPtr<XpAbstractFSObj> CardFile(const XpString& path) const;
  // The bytes of a regular file of the card; 0 for anything else.
  uint64_t CardFileSize(const XpString& path) const;
  // Something of that name is on the card, whatever it is.
  bool IsOnCard(const XpString& path) const;
  // The same; a look that failed answers false and keeps the call that
  // failed in *unseen (the first one only).
  bool IsOnCard(const XpString& path, XpSysFailure* unseen) const;
  // A regular file of the card that the card lets be read: the refusal
  // (recorded for the failure line) otherwise.
  [[nodiscard]] XpResult CheckCardFile(const XpString& path) const;
  // Deletes the card entries at paths, with this manager's progress (0 and
  // 100 per file) when tell is set; every path is tried; the first failure.
  [[nodiscard]] XpResult RemoveCardFiles(const XpStringVector& paths, bool tell);
  [[nodiscard]] XpResult ImportThread();
  [[nodiscard]] XpResult OpenDatabase();
  [[nodiscard]] XpResult CollectContent(int32_t position, std::vector<K2FolderNameObject>& folders,
                                        std::vector<XfProgressStep>* steps);
  // The album folder of content (a folder the journal gives its album, else
  // a new unique one); *albumId gets the album's id.
  XpString FolderForContent(const XdbAccessor::IContentInfo& content,
                            std::vector<K2FolderNameObject>& folders, int32_t* albumId);
  // The camera files of a content not in the journal: the file at path and
  // a movie's thumbnail; a thumbnail the card could not show goes to
  // *unseen.
  XpStringVector ContentFiles(const XpString& path, XpSysFailure* unseen) const;
  [[nodiscard]] XpResult WaitForConfirmation();
  void FinishPreparation(XpResult result);
  [[nodiscard]] XpResult ImportItem(K2ImportTaskDCFObj& item, const Item& shared);
  [[nodiscard]] XpResult SaveRecord();
  // Removes the items of the removal list from the camera, with the
  // notifications that the progress window shows when tell is set; tried
  // (may be null) gets how many of the list were tried before a stop, or 0
  // after a commit that failed.
  [[nodiscard]] XpResult RemoveFromCamera(bool tell, size_t* tried = nullptr);
  // Deletes the files of the next chunk and their records; *committed is
  // false when the chunk's commit failed.
  [[nodiscard]] XpResult RemoveChunk(size_t* next, bool* committed, bool tell);
  // Counts a skipped item, keeping the first one's file and cause.
  void NoteItemFailure(const K2ImportTaskDCFObj& item, XpResult code, const XpSysFailure& cause);
  // Keeps this thread's last system failure as the run's, unless one is
  // kept already.
  void NoteRunFailure();
  void RaiseHistory(int64_t importedId);
  // Once a run told them, the history passes, without removal, the contents
  // whose camera entry was refused for what it is (a link, a pipe, a second
  // name of a file) and those whose file was not found: these it keeps to
  // look for again, so that a file put back is imported. Contents looked
  // for again whose records are gone are let go.
  void PassToldContents();
  // Raises the history to the highest listed content below which each was
  // imported or passed, and saves it when that or changed asks.
  void AdvanceHistory(bool changed);
  // The run ended as one that tells its skipped items.
  bool EndsTold(XpResult result, bool ranThrough) const;
  // Keeps the first failed save of the history or the journal.
  void NoteHistoryFailure(const XpString& file, XpResult code);
  void NoteHistorySetAside();
  // The journal holds every item this run entered.
  bool IsJournalWhole() const;

  // The history (for a differential import) and the journal of the camera,
  // under its key (K2CameraKey); the history's load result.
  [[nodiscard]] XpResult TakeUpHistoryAndJournal();
  // The name of the card's journal (an earlier build's taken over); the
  // code of a look at the application-data folder that failed.
  [[nodiscard]] XpResult NameJournal(const XpString& database, const XpString& volume, XpString* name) const;
  // Reads resume_'s journal and admits it: a journal that cannot be read
  // fails the run; one that does not parse is set aside and told.
  [[nodiscard]] XpResult TakeUpJournal();
  // Flushes the parent of every folder that holds an item to remove.
  [[nodiscard]] XpResult SyncMadeFolders();
  // With nothing new to import: removes what earlier runs imported and left
  // on the camera. kK2ErrNothingToImport when that worked.
  [[nodiscard]] XpResult RemoveEarlierImports();
  // Hands the journal what the run saw through; ended when the run went
  // through every item.
  void SettleJournal(bool ended);
  // Makes the album folder of an item once per run.
  [[nodiscard]] XpResult MakeAlbumFolder(const XpString& folder);
  // A listed content whose camera file is missing: its record goes when
  // asked to remove. One that was not queued (the database names no file)
  // is counted as not imported here, named by the file its record names
  // and its DCF number, with what was seen in the file's place.
  void NoteMissingContent(int64_t guid, const Item& item, bool queued,
                          const XdbAccessor::IContentInfo* content = nullptr);
  // Lets a missing content go: without removal the history looks for it
  // again; with removal its record goes with the run's removals (running)
  // or with what earlier imports left.
  void LetGoMissingContent(int64_t guid, const Item& item, bool running);
  // Removes the item's record and nothing on the card, with the run's
  // removals (running) or with what earlier imports left.
  void RemoveRecordOnly(const Item& item, bool running);
  // Counts a content an earlier import told as not found, still not found.
  void NoteStillAbsent(const ItemFailure& missing);
  // A listed content whose file the card could not show (a folder that
  // could not be listed, an entry that could not be looked at): counted as
  // not imported with the call that failed; its record stays and the
  // history does not pass it.
  void NoteUnreadContent(int64_t guid, const XpSysFailure& unseen, const XdbAccessor::IContentInfo& content);
  // A content of the database's listing whose record names the file that
  // the record at keeper names: told, passed without its copy and, with
  // removal, its record removed; the file is copied for keeper only.
  void NoteSharedFile(int64_t guid, const Item& item, const XdbAccessor::IContentInfo& content,
                      const XdbAccessor::IContentInfo& keeper);
  // Which listed contents name the file of another: by position, the
  // position of the one that keeps it (one not looked for as absent,
  // else the first).
  void FindSharedFiles();
  // Counts an item whose copies are on the PC but which stays on the camera.
  void NoteKeptItem(const K2ImportTaskDCFObj& item, XpResult code, const XpSysFailure& cause);
  // Keeps the first failed write of the journal.
  void NoteJournalFailure(XpResult code);
  void RemoveCreatedFolders();
  // The source folder still exists on a volume that is still mounted.
  bool IsSourcePresent() const;
  // The source was seen to be gone (unmounted, or its folder missing); a
  // look that failed otherwise (a worn card, an unreadable mount table) is
  // no pulled card. The thread's last failure stays as it was.
  bool IsSourceGone() const;
  // A stop of the user or of the progress view.
  bool StopSeen() const;
  void Sleep(std::chrono::milliseconds duration);
  XpSharedPtr<XfObject> Sender();
  void PostInternal(uint32_t code);
  void PostProgress(uint32_t code, uint32_t value, XpSharedPtr<XfObject> payload);

  XpWaitClock& clock_;
  XdbAccessorFactory xdbFactory_;

  // The queue and the run's state belong to the worker while it runs.
  std::deque<Item> queue_;
  XpThread* thread_ = nullptr;
  bool removeAfterImport_ = false;
  bool differentialImport_ = false;
  XpString recordFilePath_;
  bool launchBrowser_ = false;
  XfViewProgress* progress_ = nullptr;
  std::atomic<XpResult> lastError_{kXpOk};
  std::atomic<bool> completed_{false};
  std::atomic<bool> readOnlySourceSeen_{false};
  std::atomic<bool> confirmed_{false};
  std::vector<uint64_t> fileSizes_;
  std::vector<XfProgressStep> steps_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> paused_{false};
  mutable XpCriticalSection lock_;
  std::atomic<int32_t> pendingPrompts_{0};
  XdbAccessor::IXdbAccessor* database_ = nullptr;
  XdbAccessor::IContentList* contents_ = nullptr;
  XpString sourceName_;
  XpString cameraRoot_;
  // The camera's serial key (K2CameraKey::OfCamera); "" without a serial.
  XpString cameraKey_;
  XpString destinationFolder_;
  std::unique_ptr<K2DifferentialHistory> history_;
  // The camera's journal and what earlier runs left; null for a camera
  // without a USB or volume serial.
  std::unique_ptr<K2ImportResume> resume_;
  // The camera's card while a run works on it.
  std::shared_ptr<const XpRootedTree> card_;
  std::atomic<bool> differentialSkipped_{false};
  std::atomic<bool> untracked_{false};
  std::atomic<bool> outcomeUnknown_{false};
  std::atomic<XpResult> threadResult_{kXpOk};
  std::atomic<XpResult> salvageResult_{kXpOk};
  // Under the lock: the cause of the worker's result, and the first skipped
  // item of the run.
  XpSysFailure runFailure_;
  ItemFailure firstItemFailure_;
  ItemFailure historyFailure_;
  ItemFailure historySetAside_;
  ItemFailure journalFailure_;
  ItemFailure journalRefusal_;
  ItemFailure firstKeptItem_;
  ItemFailure firstStillAbsent_;
  ItemFailure firstSharedFile_;
  std::atomic<uint32_t> failedItems_{0};
  std::atomic<uint32_t> goneItems_{0};
  std::atomic<uint32_t> sharedFiles_{0};
  std::atomic<uint32_t> keptItems_{0};
  std::atomic<uint32_t> stillAbsent_{0};
  std::atomic<uint32_t> removedItems_{0};
  // Under the lock: the copies of the last run.
  Copies copies_;
  // The salvage: its card, its queue, its walk, its journal and what it
  // could not salvage.
  std::unique_ptr<SalvageHost> salvageHost_;
  std::unique_ptr<K2Salvage> salvage_;

  // The run-local lists of RunImport.
  XpStringVector createdFolders_;
  std::vector<K2ImportedObject> records_;
  std::vector<Item> removals_;
  // Contents that earlier runs imported and left on the camera, to remove.
  std::vector<Item> leftovers_;
  // The album of each listed content, by id.
  std::map<int64_t, int32_t> albumOfContent_;
  // By position, the position of the listed content that keeps the file
  // both records name.
  std::map<int32_t, int32_t> keeperOf_;
  // The ids of the contents this run listed to import, and those it
  // imported (or found missing, which the history passes).
  std::set<int64_t> listedIds_;
  std::set<int64_t> importedIds_;
  // Without removal, the listed contents refused for what they are, and
  // those whose files were not found.
  std::set<int64_t> uncopiableIds_;
  std::set<int64_t> absentIds_;
  // The queued items whose copies an earlier run made whole.
  uint32_t heldItems_ = 0;
  // The first listed content of the run not imported yet.
  std::set<int64_t>::const_iterator firstUnimported_ = listedIds_.end();
  // Items counted since the history's last save.
  int32_t unsavedItems_ = 0;
  // What the run saw through, for the journal.
  K2ImportResume::RunOutcome outcome_;
  // The contents of the removal list whose removal was tried, in order.
  std::vector<int64_t> removedCandidates_;
  // The album folders made or found this run.
  std::set<std::u16string> albumFolders_;

  // The preparation outcome for WaitForPreparation.
  mutable std::mutex preparationLock_;
  std::condition_variable preparationChanged_;
  Preparation preparation_;
};
