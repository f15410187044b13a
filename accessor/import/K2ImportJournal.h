#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"

class XpStringA;

// What the imports from one camera began on the PC and did not see through,
// kept in a small property-list file "DCFRUN_<name>.dat" (the manager names
// a camera by its USB serial, else by "V" and its volume's serial) beside
// the import history, so that the next import from that camera completes an import
// that was killed or failed part-way instead of copying its contents again.
//
// A content is entered before anything of it is written: its album, the
// album's folder, the paths its copies are to have and its camera files. The file also names
// the import record of the last run that saved it. A journal object's first
// write replaces the file atomically with everything it holds (dropping a
// part that a kill cut short); each later one appends one property list
// that holds the new entry or the record's name, flushed once. A journal
// thus grows with the contents it holds. An entry stays until the run that
// sees it through drops it (Keep, then Save).
//
// Layout: one or more property lists, one after the other, each:
//   "Record"    string   the import record of the last run that saved it
//                        (a later list's "Record" names the record anew;
//                        a list without one leaves it as it was)
//   "Contents"  array of dictionaries, one per content:
//     "GUID"     integer  the content's album-database id
//     "AlbumId"  integer  its album's id
//     "Folder"   string   the album's folder on the PC, with its closing '/'
//     "Destination" string the destination folder of the run that entered
//                it (missing in journals of earlier builds)
//     "Files"    array of strings: the copies' paths, in member order
//     "Camera"   array of strings: the camera files, named as they were
//                before the run gave them their imported names
//
// Example: enter a content before its copy, and let the journal go once the
// run is through.
//
//   K2ImportJournal journal(u"A1B2", K2GetAppDataFolder());
//   (void)journal.Load();               // what an ended run left, if any
//   if (XpFailed(journal.Append({guid, albumId, folder, targets}))) { ... }
//   ... copy, record, remove from the camera ...
//   return journal.Remove();
class K2ImportJournal {
 public:
  static constexpr const char16_t* kFilePrefix = u"DCFRUN_";
  static constexpr const char16_t* kFileExtension = u".dat";
  static constexpr const char16_t* kRecordKey = u"Record";
  static constexpr const char16_t* kContentsKey = u"Contents";
  static constexpr const char16_t* kGuidKey = u"GUID";
  static constexpr const char16_t* kAlbumKey = u"AlbumId";
  static constexpr const char16_t* kFolderKey = u"Folder";
  static constexpr const char16_t* kDestinationKey = u"Destination";
  // What a journal that does not parse is kept as, beside it:
  // "<journal>.unparsed" or "<journal>.unparsed-<n>".
  static constexpr const char16_t* kSetAsideSuffix = u".unparsed";
  static constexpr const char16_t* kFilesKey = u"Files";
  static constexpr const char16_t* kCameraKey = u"Camera";

  // One content that a run began.
  struct Entry {
    int64_t guid = 0;
    int32_t albumId = -1;
    XpString folder;
    XpStringVector files;
    XpStringVector cameraFiles;
  };

  // The folder is taken as it is; GetFilePath checks it.
  K2ImportJournal(const XpString& name, const XpString& folder);

  // The journal's path; "" when the name is empty or holds a '/', or the
  // folder is not an existing folder.
  XpString GetFilePath() const;

  // Reads the file. No file: 0, nothing entered. A file that cannot be
  // looked at or read leaves nothing entered and gives the call's code (the
  // seam's record names it); one whose first list does not parse (or that
  // is larger than a journal can be) gives kXpErrInvalidFile, recorded as
  // a refusal. A later list that does not parse (one a kill cut short) and
  // an entry without its id are skipped.
  [[nodiscard]] XpResult Load();
  // Keeps the file beside it under a name of its own ("<file>.unparsed",
  // else with "-<n>"), never in place of another file, and forgets what
  // was entered; *aside names it. The code of the rename.
  [[nodiscard]] XpResult SetAside(XpString* aside);
  // Takes the file of an earlier name (in the same folder) as its own, when
  // this journal has no file yet: renamed, never replacing one. 0 when
  // there is nothing to take or it was taken; else the code of the look or
  // rename.
  [[nodiscard]] XpResult TakeOver(const XpString& earlierName);
  // Whether the file is there: kXpOk with *exists, else the code of the
  // look that failed (recorded).
  [[nodiscard]] XpResult LookForFile(bool* exists) const;
  // The names of the journals in folder whose name ends with ending (the
  // part between the prefix and the extension); the code of the listing.
  [[nodiscard]] static XpResult NamesEndingWith(const XpString& folder, const XpString& ending,
                                                XpStringVector* names);
  // Replaces the file by everything entered and the record's path;
  // kXpErrWrongState without a file path, else the code of the write.
  [[nodiscard]] XpResult Save();
  // Enters a content and writes it: appended with one flush once this
  // object has written the file whole, else by Save. The code of the write.
  [[nodiscard]] XpResult Append(const Entry& entry, const XpString& destination = XpString());
  // As Append, but an appended list is not flushed: for what a kill must
  // not lose and a power failure may.
  [[nodiscard]] XpResult AppendUnflushed(const Entry& entry);
  // Names the record and writes the name as Append does.
  [[nodiscard]] XpResult AppendRecordFile(const XpString& path);
  // Keeps only the entries for which keep is true; the file is unchanged
  // until the next Save.
  void Keep(const std::function<bool(const Entry&)>& keep);
  // Forgets every entry and removes the file, flushing its folder; 0 when
  // there was no file.
  [[nodiscard]] XpResult Remove();
  // Forgets every entry; the record stays named.
  void ForgetEntries() {
    entries_.clear();
    index_.clear();
    destinations_.clear();
  }

  // The entry of the content guid; null when none was entered.
  const Entry* Find(int64_t guid) const;
  // Enters a content, in place of an entry of the same id.
  void Enter(const Entry& entry);
  // The destination folder of the run that entered content guid; "" when
  // the journal does not say (an earlier build's entry).
  XpString DestinationOf(int64_t guid) const;
  void SetDestination(int64_t guid, const XpString& destination);
  // The folder that an entry gives album, when it lies right in parent; ""
  // otherwise.
  XpString FolderOf(int32_t albumId, const XpString& parent) const;
  const std::vector<Entry>& GetEntries() const { return entries_; }
  bool IsEmpty() const { return entries_.empty(); }
  // The lowest id entered; 0 when nothing is.
  int64_t LowestGuid() const;

  void SetRecordFile(const XpString& path) { record_ = path; }
  const XpString& GetRecordFile() const { return record_; }

 private:
  // One property list: the record's name when withRecord is set, and the
  // entries first to last.
  [[nodiscard]] XpResult ListBytes(bool withRecord, std::vector<Entry>::const_iterator first,
                                   std::vector<Entry>::const_iterator last, XpStringA* bytes) const;
  // Appends one list (the record's name, or entry) once the file was
  // written whole, else saves whole.
  [[nodiscard]] XpResult AppendList(bool withRecord, const Entry* entry, bool flush = true);

  XpString name_;
  XpString folder_;
  XpString record_;
  std::vector<Entry> entries_;
  // The position of each entry in entries_, by id.
  std::map<int64_t, size_t> index_;
  // The destination each entry was entered for, by id.
  std::map<int64_t, XpString> destinations_;
  // This object wrote the file whole, and nothing it appended since failed.
  bool whole_ = false;
};
