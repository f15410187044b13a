#pragma once

#include <cstdint>

#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"

// The highest album-database content id imported so far from one camera,
// kept in a small property-list file "DCFIND_<name>.dat" (key "GUID", a
// 64-bit integer) in a folder of the caller's choice. Each saved file is
// listed in the user's "ImportHistory" list "Delete" of the QMV
// initialisation tool, which removes it on a reset. A save replaces the
// file atomically, so the file always holds the old or the new value.
//
// The highest id counts only for the album database it was counted in: a
// history given the identifier of the database it meets (SetDatabase)
// keeps that identifier beside "GUID" under "Store", and loads "GUID" only
// from a file whose "Store" is that very identifier. Another card's
// database, or one made anew, starts again from 0, its ids too; so does a
// file written before "Store" existed (its value may have been counted on
// another card, and taking it could pass contents never imported), and a
// database without an identifier (it cannot be told from another).
class K2DifferentialHistory {
 public:
  static constexpr const char16_t* kFilePrefix = u"DCFIND_";
  static constexpr const char16_t* kFileExtension = u".dat";
  static constexpr const char16_t* kMaxKey = u"GUID";
  static constexpr const char16_t* kDatabaseKey = u"Store";
  static constexpr const char16_t* kListProgram = u"QMV";
  static constexpr const char16_t* kListSubkey = u"ImportHistory";
  static constexpr const char16_t* kListName = u"Delete";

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
  // Takes folder only when it is an existing folder; false otherwise, the
  // old folder kept.
  bool SetFolder(const XpString& folder);

  // The history file's path; "" when the name is empty or holds a '/', or
  // the folder is not an existing folder.
  XpString GetFilePath() const;

  // Keeps the larger of the stored and the given value, compared signed.
  [[nodiscard]] XpResult UpdateMax(int64_t value);
  int64_t GetMax() const { return max_; }
  // The value as the file held it when this object last read or wrote it:
  // what a later run counts, whatever UpdateMax raised since.
  int64_t GetSavedMax() const { return savedMax_; }

  // Reads the stored value. Without a file, saves first so that the file
  // exists with the current value. kXpErrWrongState without a file path;
  // otherwise the code of reading the file. A missing or non-integer
  // "GUID", a "Store" that is not the database's (after SetDatabase), or a
  // failed read, leaves the value as it was.
  [[nodiscard]] XpResult Load();
  // Writes the value (and the database's identifier, when it has one)
  // and, when that worked, lists the file for deletion
  // (best effort). kXpErrWrongState without a file path, kXpErrOutOfMemory,
  // or the code of writing the file.
  [[nodiscard]] XpResult Save() const;

 private:
  XpString name_;
  XpString folder_;
  XpString database_;
  bool keyedByDatabase_ = false;
  int64_t max_ = 0;
  // Kept by Save, which writes the file but leaves the value as it is.
  mutable int64_t savedMax_ = 0;
};
