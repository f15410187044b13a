#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "accessor/import/K2ImportJournal.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"

// The salvage's journal of one card: "DCFRUN_salvage-<key>.dat" beside the
// import's journals (K2ImportJournal's file), naming camera files relative
// to the card's root.
//
// Its entries, told apart by "AlbumId":
//   a run's mark (kMarkTag): "Folder" the destination the run wrote to,
//     "Camera" the identities (name, size, time) of the last files it
//     queued, by which a card no serial tells apart is known again;
//   a copy (the id of its run's mark, or kNoMark): "Folder" its dated
//     folder, "Files" the copy, "Camera" the camera file; entered before
//     the folder and the copy are made;
//   a dated folder of a run not finished: "Folder" only; a copy whose
//     camera file is deleted becomes one.
//
// A journal that cannot be read stops the salvage; one that reads but is
// no journal is set aside beside it and told. An earlier build's journal
// ("DCFRUN_salvage.dat", absolute camera paths) is taken up once into the
// card's: what lies below the card's mount is taken, the rest refused and
// told. An entry is admitted only where its run wrote: its folder right in
// its mark's destination (else the present one), its copy right in that
// folder.
class K2SalvageJournal {
 public:
  using Entry = K2ImportJournal::Entry;

  static constexpr const char16_t* kName = u"salvage";
  static constexpr const char16_t* kJoin = u"-";
  // "AlbumId" of a run's mark, and of a copy of no run's mark.
  static constexpr int32_t kMarkTag = -2;
  static constexpr int32_t kNoMark = -1;
  // The files a mark names: the last ones queued, which a card killed in
  // the run holds longest.
  static constexpr size_t kMarkedFiles = 16;
  // A journal that is none is kept as "<its name>.unparsed", "...unparsed-2", ...
  static constexpr const char16_t* kSetAsideSuffix = u".unparsed";

  // What the journal tells the user: one set aside, or what it named and
  // was refused.
  struct Note {
    enum class Kind { kSetAside, kRefused };
    Kind kind = Kind::kRefused;
    // The journal's file, and the name it was set aside as or the first
    // path refused; count: the entries refused.
    XpString file;
    XpString other;
    size_t count = 0;
    XpResult code = kXpOk;
    XpSysFailure cause;
  };

  // The journal of the card keyed key ("" for none) in folder, for the card
  // at root and the salvage into destination; cardKnown: the key is the
  // card's own (its volume's serial).
  K2SalvageJournal(const XpString& key, const XpString& folder, const XpString& root, const XpString& destination,
                   bool cardKnown);

  // Reads the journal and takes up an earlier build's. A journal that
  // exists and cannot be read: its code, with the call in this thread's
  // record; nothing is taken up.
  [[nodiscard]] XpResult TakeUp();
  const std::vector<Note>& Notes() const { return notes_; }
  const std::vector<Entry>& Entries() const { return journal_.GetEntries(); }
  XpString GetFilePath() const { return journal_.GetFilePath(); }

  // The copy entry of an earlier run for the camera file (relative); null
  // when none.
  const Entry* EarlierCopy(const XpString& cameraFile) const;

  // The identity of a camera file the run saw: its name, size and time.
  static XpString Identity(const XpString& relative, uint64_t bytes, int64_t modified);
  // The run saw the file of identity on the card; queued it.
  void Saw(const XpString& identity);
  // Looks for the folders each mark names (folderThere: a folder, relative,
  // is seen on the card), before the run removes any.
  void SeeFolders(const std::function<bool(const XpString&)>& folderThere);
  void Queued(const XpString& identity);

  // Enters a copy before anything of it is written (the run's mark first);
  // the code of the write. *guid: its id.
  [[nodiscard]] XpResult EnterCopy(const XpString& folder, const XpStringVector& files, const XpString& cameraFile,
                                   int64_t* guid);
  // The copy's camera file is deleted: its entry keeps only its folder.
  void Through(int64_t guid);
  // Enters a dated folder of this run, for the next run to finish.
  void EnterFolder(const XpString& folder);

  // Lets go of what is through: the copies this run saw through (settled),
  // those whose copy is seen to be absent, and those whose camera file is
  // seen to be absent on a card known to be theirs (cameraGone tells);
  // dated folders once a run finished; marks nothing names. cardSeenWhole:
  // every folder of the card was listed. Writes the journal, or removes it
  // when nothing stays.
  void Settle(bool finished, bool cardSeenWhole, const std::set<int64_t>& settled,
              const std::function<bool(const XpString&)>& cameraGone);

 private:
  // Loads journal: a file that does not parse is set aside and told; one
  // that cannot be read gives its code.
  [[nodiscard]] XpResult Read(K2ImportJournal& journal);
  [[nodiscard]] XpResult SetAside(const XpString& path, XpResult code, const XpSysFailure& cause);
  // Takes the earlier build's entries below the card's mount into this
  // journal, and lets its file go once they are written.
  void TakeUpEarlierBuild(K2ImportJournal& earlier);
  // Keeps only the entries within their run's folders; tells the rest.
  void Admit();
  // The first path of entry outside its folders, "" when none; an earlier
  // build's absolute camera path below root is made relative.
  XpString Outside(const XpString& destination, Entry* entry) const;
  // The card is the one the run of mark salvaged: it holds a file the mark
  // names, or, seen whole, no file and every folder the mark names.
  bool IsMarkKnown(int64_t mark, bool cardSeenWhole) const;
  void Refused(const XpString& path);
  int64_t NextGuid();

  K2ImportJournal journal_;
  XpString name_;
  XpString folder_;
  XpString root_;
  XpString destination_;
  bool cardKnown_ = false;
  std::vector<Note> notes_;
  // The copies of earlier runs by camera file.
  std::map<std::u16string, int64_t> earlier_;
  // What this run saw on the card, and the last files it queued (its
  // mark's).
  std::set<std::u16string> seen_;
  std::deque<XpString> marked_;
  // The marks whose folders the card holds (SeeFolders).
  std::set<int64_t> foldersThere_;
  int64_t mark_ = 0;
  int64_t next_ = 1;
};
