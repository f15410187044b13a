#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/fs/XpSysFailure.h"
#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"

// The highest album-database content id imported so far from one camera,
// kept in a small property-list file "DCFIND_<name>.dat" (key "GUID", a
// 64-bit integer) in a folder of the caller's choice. Each saved file is
// listed in the user's "ImportHistory" list "Delete" of the QMV
// initialisation tool, which removes it on a reset. A save replaces the
// file atomically, so the file always holds the old or the new value.
//
// The highest id counts only for the album database it was counted in, so
// the file keeps one per database met in that camera, under "Stores": the
// database's identifier digits (SetDatabase), or, for a database without
// an identifier, its card's volume key ("V" and the volume serial,
// SetVolume), else "Camera". A card put back is thus counted where it left
// off, another card from 0. "GUID" (and "Store", the database's
// identifier) repeat the last saved count, as earlier builds wrote and
// read them; a file without "Stores" is an earlier build's: its "GUID"
// counts for the database "Store" names, and without "Store" for a
// database without an identifier (counted by the camera, as then), never
// for one with an identifier (it may have been counted on another card).
//
// A database that gets its identifier (with its first commit) takes over,
// once, the count kept for its card without one; a database with an
// identifier is also counted in its own file (SetStoreName, "S" and its
// digits), so that the card seen through a reader without a serial is
// known by it: the higher of the two counts holds. An import saves the
// count after each item into that store file alone (SaveCount), and both
// files once at its end (Save).
//
// A file that exists and cannot be read fails the load with the read's
// code; one that reads but is no history is set aside under a name of its
// own beside it (never written over), as if it were not there, and told by
// SetAsideFiles.
//
// A content whose file an import did not find is passed by the count once
// that import told it, and kept under "Absent" (the database's key, and
// its ids), so that every later import looks for its file again and
// imports it once it is back. Earlier builds ignore the key.
class K2DifferentialHistory {
 public:
  static constexpr const char16_t* kFilePrefix = u"DCFIND_";
  static constexpr const char16_t* kFileExtension = u".dat";
  static constexpr const char16_t* kMaxKey = u"GUID";
  static constexpr const char16_t* kDatabaseKey = u"Store";
  static constexpr const char16_t* kStoresKey = u"Stores";
  static constexpr const char16_t* kAbsentKey = u"Absent";
  static constexpr const char16_t* kCameraStore = u"Camera";
  static constexpr const char16_t* kListProgram = u"QMV";
  static constexpr const char16_t* kListSubkey = u"ImportHistory";
  static constexpr const char16_t* kListName = u"Delete";

  using Ids = std::set<int64_t>;
  // One database's count and its contents looked for again.
  struct Count {
    int64_t max = 0;
    Ids absent;
    bool operator==(const Count&) const = default;
  };
  using Counts = std::map<XpString, Count>;
  // A history file that did not parse, and the name it is kept under.
  struct SetAside {
    XpString file;
    XpString keptAs;
    XpResult code = kXpOk;
    // "read <file>" refused with the reason and the name it is kept under.
    XpSysFailure cause;
  };
  // A file kept aside is named so, with a number after it when that is taken.
  static constexpr const char16_t* kSetAsideSuffix = u".unread";
  // Kept contents that a save writes for one item's share of the saves.
  static constexpr size_t kAbsentPerItem = 64;

  K2DifferentialHistory();
  // The folder is taken as it is; GetFilePath checks it.
  K2DifferentialHistory(const XpString& name, const XpString& folder);

  void SetName(const XpString& name) { name_ = name; }
  // The identifier of the album database that this history counts ("" for
  // one without); from then on Load and Save keep to that database.
  void SetDatabase(const XpString& identity) {
    database_ = identity;
    keyedByDatabase_ = true;
  }
  // The volume key of the card ("V" and its volume serial; "" when it has
  // none): it names the count of a database without an identifier.
  void SetVolume(const XpString& volume) { volume_ = volume; }
  // A second file of the same layout that keeps the database's count too
  // (the store's own); "" for none.
  void SetStoreName(const XpString& name) { storeName_ = name; }
  // Takes folder only when it is an existing folder; false otherwise, the
  // old folder kept.
  bool SetFolder(const XpString& folder);

  // The history file's path; "" when the name is empty or holds a '/', or
  // the folder is not an existing folder.
  XpString GetFilePath() const;

  // Keeps the larger of the stored and the given value, compared signed.
  [[nodiscard]] XpResult UpdateMax(int64_t value);
  int64_t GetMax() const { return max_; }

  // The contents passed by the count whose files were not found: each
  // import looks for them again. In memory until Save.
  void AddAbsent(int64_t id) { absent_.insert(id); }
  void RemoveAbsent(int64_t id) { absent_.erase(id); }
  bool IsAbsent(int64_t id) const { return absent_.count(id) != 0; }
  const std::set<int64_t>& GetAbsent() const { return absent_; }
  // The content counts as imported: at or below the count and not looked
  // for again; PassesSaved answers as the file held it when last read or
  // written.
  bool Passes(int64_t id) const { return id <= max_ && absent_.count(id) == 0; }
  bool PassesSaved(int64_t id) const { return id <= savedMax_ && savedAbsent_.count(id) == 0; }
  // The id after which an import lists the database's contents: the count,
  // or below the lowest content looked for again.
  int64_t ListedAfter() const;
  // The value as the file held it when this object last read or wrote it:
  // what a later run counts, whatever UpdateMax raised since.
  int64_t GetSavedMax() const { return savedMax_; }

  // Reads the stored value. Without a file, saves first so that the file
  // exists with the current value (beside a store file, the next Save
  // makes it). kXpErrWrongState without a file path;
  // otherwise the code of reading either file (or of setting one aside, or
  // of making the first one): a file that is there and cannot be read is
  // never taken for none. After SetDatabase the value is the database's
  // count (taken over from its card's count without an identifier when it
  // has none yet), the higher of the file's and the store file's; without
  // SetDatabase, "GUID". A missing count, or a failed read, leaves the
  // value as it was. A store file behind the count is brought up.
  [[nodiscard]] XpResult Load();
  // The files the last Load set aside.
  const std::vector<SetAside>& SetAsideFiles() const { return setAside_; }
  // Writes the value as the database's count beside the other databases'
  // (and into the store file) and, when that worked, lists the file for
  // deletion (best effort). A file that holds the count already is not
  // written again. kXpErrWrongState without a file path, kXpErrOutOfMemory,
  // or the code of writing the file.
  [[nodiscard]] XpResult Save() const;
  // Writes the value into the store file alone when the database has one,
  // else as Save: a load reads the higher of the two, and the camera's file
  // follows with the next Save.
  [[nodiscard]] XpResult SaveCount() const;
  // The file SaveCount writes.
  XpString CountFilePath() const;
  // How many items one SaveCount may stand for where a journal holds each
  // item until the count is saved: 1, or more as the kept contents make a
  // save dearer, so that an item's share of the saves stays the same.
  int32_t ItemsPerSave() const;

 private:

  // The key of this history's database in "Stores".
  XpString StoreKey() const;
  // The key of the count of this card's database without an identifier.
  XpString UnidentifiedKey() const;
  // Reads the counts of the file at path into counts; legacy is the
  // earlier build's "GUID" without "Store", when there is one.
  [[nodiscard]] XpResult ReadCounts(const XpString& path, Counts* counts, int64_t* legacy, bool* hasLegacy) const;
  // ReadCounts; *present is false when no file is there, or when the file
  // did not parse and was set aside.
  [[nodiscard]] XpResult ReadFile(const XpString& path, Counts* counts, int64_t* legacy, bool* hasLegacy,
                                  bool* present);
  // Moves the file at path that did not parse (code) to a free name beside it.
  [[nodiscard]] XpResult SetFileAside(const XpString& path, XpResult code);
  [[nodiscard]] XpResult WriteCounts(const XpString& path, const Counts& counts) const;
  // This database's count in counts: its own; else, taken over once (and
  // dropped from counts), its card's count without an identifier; else
  // legacy for a database without one.
  bool CountIn(Counts* counts, int64_t legacy, bool hasLegacy, Count* value) const;
  // Of the camera's and the store's count of one database, the one that
  // holds: the higher; of two equal ones, only the contents both look for
  // again (a content found since is found).
  static Count Higher(const Count& camera, const Count& store);
  // Writes the camera's file alone.
  [[nodiscard]] XpResult SaveCameraFile() const;
  // The database is counted in a store file of its own too.
  bool HasStoreFile() const;
  XpString StoreFilePath() const;
  [[nodiscard]] XpResult SaveStoreFile() const;
  // "GUID" alone, for a history that keeps to no database.
  [[nodiscard]] XpResult LoadLast(const XpString& path);
  // The database's count in the store file into *value, *found false when
  // it holds none or there is none; the code of reading a file that is there.
  [[nodiscard]] XpResult LoadStoreCount(Count* value, bool* found);
  // The value is what a later load reads.
  void KeepSaved() const;
  // Lists the camera's file and the store's in "Delete", once per object.
  void ListFiles() const;

  XpString name_;
  XpString storeName_;
  XpString volume_;
  // Every database's count as the file held it, this one's as last saved.
  mutable Counts counts_;
  XpString folder_;
  XpString database_;
  bool keyedByDatabase_ = false;
  int64_t max_ = 0;
  Ids absent_;
  // Kept by Save, which writes the file but leaves the value as it is.
  mutable int64_t savedMax_ = 0;
  mutable Ids savedAbsent_;
  // This database's count as each file held it when last read or written;
  // none when unknown (or the camera's file is to drop a count taken over).
  mutable std::optional<Count> cameraHolds_;
  mutable std::optional<Count> storeHolds_;
  std::vector<SetAside> setAside_;
  mutable bool listed_ = false;
};
