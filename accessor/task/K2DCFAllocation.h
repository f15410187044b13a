#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <vector>

#include "accessor/task/K2ExportItem.h"
#include "camerastore/dcf/XpDCFDir.h"
#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"

class XpDCFRootDir;
class XpRootedTree;

// Gives every exportable item its DCF destination below the camera's DCF
// root: numbers continue after the highest folder and file in use, new
// "NNNZXDCF" folders open when one is full, and once the folder numbers run
// out every remaining item is placed by a search for unused numbers.
//
// The card is reached through its tree only: folders are listed, looked at
// and made through it, links never followed. A folder number held by an
// entry that is not a real folder (a link, a file, a pipe, a socket, a
// device) counts as taken and is skipped, as is a DCF file number held by
// an entry of any kind; such an entry is never made into, or taken for, a
// folder.
//
// A number that a record of the album database holds is taken as well,
// whether or not the card holds its file: the numbering goes on after the
// highest folder and file of the card and of the records, and the search
// skips the records' numbers.
class K2DCFAllocation {
 public:
  // Folder number to the file numbers the records hold in it.
  using RecordedNumbers = std::map<int32_t, std::set<int32_t>>;
  // Reads every record's numbers.
  using ReadRecordedNumbers = std::function<RecordedNumbers()>;

  // Entries a folder may hold, and its highest file number.
  static constexpr int64_t kFolderEntryLimit = 4000;
  static constexpr int32_t kMaxFileNumber = 9999;
  static constexpr int32_t kFirstSearchedFolder = 101;
  static constexpr int32_t kFolderNumberEnd = 1000;
  static constexpr int32_t kScanFailed = -1;
  // The lowest folder number a record's numbers count in.
  static constexpr int32_t kLowestRecordedFolder = 100;

  // card: the camera's tree; dcfRoot: its DCF root folder
  // ("<mount>/DCIM/"), a real folder. The card outlives the allocation.
  K2DCFAllocation(const XpRootedTree& card, const XpString& dcfRoot);

  // The numbers the records hold; those outside the DCF folders and files
  // count for nothing.
  void SetRecordedNumbers(RecordedNumbers numbers);
  // The highest numbers the records hold among those that count (folder
  // kLowestRecordedFolder to kFolderNumberEnd - 1, file 1 to
  // kMaxFileNumber), both 0 for none: enough to go on after them.
  // readAll is called, once, only when the allocation may have to search
  // below them, and before it makes any folder; what it throws passes
  // through FindDCFFolder.
  void SetHighestRecordedNumbers(int32_t folderNumber, int32_t fileNumber, ReadRecordedNumbers readAll);

  // Sets each item's destination and appends it to destinations, in item
  // order. kXpErrCreateDirFailed when a folder cannot be made (an entry
  // that appeared under its name meanwhile is named for the failure line),
  // kXpErrSystem when no slot is left; items before the failing one keep
  // their destinations.
  [[nodiscard]] XpResult FindDCFFolder(K2ExportItemVector& items, XpStringVector* destinations);
  // After kK2ErrDCFFull, what the failure line tells of it:
  // "<last folder>: no DCF folder number is left after it"; empty before.
  const std::string& UsedUpDetail() const { return usedUp_; }
  // Places the items from folderPath on, starting at fileNumber; a folder
  // number of kFolderNumberEnd sends every item to the search.
  [[nodiscard]] XpResult CreateDCFFolder(XpString folderPath, int32_t folderNumber,
                                         int32_t fileNumber, K2ExportItemVector& items,
                                         XpStringVector* destinations);
  // The search for unused numbers from folder 101 on, taking care not to
  // repeat a destination of an item before current. A missing folder is
  // created and used from number 1. Empty, with both numbers 0, when no
  // slot is free: with the folder number kFolderNumberEnd when the search
  // ran through every number, the last folder named in the failure line.
  XpString MakeDestinationPath(int32_t* folderNumber, int32_t* fileNumber,
                               const K2ExportItemVector& items, size_t current);
  // The existing folder of number n (held by exactly one folder), else the
  // name a new one gets.
  XpString NextDCFFolderName(int32_t folderNumber);
  // "QMVS####.JPG" for JPEG sources, "QMVM####.MPG" for MPEG movies, else
  // "DSC0####" with the source's extension, joined to folderPath.
  static XpString MakeDCFFileName(const XpString& sourcePath, const XpString& folderPath,
                                  int32_t fileNumber);

  // The highest DCF file number in folder: 0 when it holds none or does
  // not exist, -1 when it cannot be read.
  int32_t HighestFileNumber(XpDCFDir& folder) const;

 private:
  // The folder to continue in and its next file number; empty when the
  // folder numbers are used up, or with the folder number kScanFailed when
  // the DCF root could not be listed.
  XpString FindWritableFolder(int32_t* folderNumber, int32_t* fileNumber);
  // The path of a new folder of number n with the export's suffix.
  XpString NewFolderPath(int32_t folderNumber) const;
  // The first file number of the folder that neither a file on the camera
  // nor an earlier item uses; 0 when none is left (or the folder is gone),
  // -1 when it cannot be listed whole.
  int32_t FreeFileNumber(const XpString& folderPath, int32_t folderNumber,
                         const K2ExportItemVector& items, size_t current) const;
  // The first file number of a folder not on the card that neither a
  // record nor an earlier item holds; 0 when none is left.
  int32_t FreeRecordedNumber(int32_t folderNumber, const K2ExportItemVector& items, size_t current) const;
  // The DCF root scanned through the card.
  [[nodiscard]] XpResult ScanRoot(XpDCFRootDir* root) const;
  // NextDCFFolderName over a scanned root.
  XpString FolderPathByNumber(const XpDCFRootDir& root, int32_t folderNumber) const;
  // The highest folder number the records hold, 0 for none; the highest
  // file number they hold in folder, 0 for none.
  int32_t HighestRecordedFolder() const;
  int32_t HighestRecordedFile(int32_t folderNumber) const;
  // Marks the file numbers the records hold in folder.
  void MarkRecorded(int32_t folderNumber, std::vector<bool>* used) const;
  // Reads every record's numbers unless they are known.
  void ReadAllRecorded();
  // Whether placing count items from folderNumber on may run past the last
  // folder number into the search.
  static bool MayReachSearch(int32_t folderNumber, size_t count);
  // Makes the real folder path on the card unless one is there.
  [[nodiscard]] XpResult MakeFolder(const XpString& path) const;
  // The entries of folderPath: 0 when it does not exist, -1 when it
  // cannot be listed whole.
  int64_t CountEntries(const XpString& folderPath) const;

  const XpRootedTree& card_;
  XpString dcfRoot_;
  RecordedNumbers recorded_;
  int32_t highestRecordedFolder_ = 0;
  int32_t highestRecordedFile_ = 0;
  // Set while only the highest numbers are known.
  ReadRecordedNumbers readAll_;
  std::string usedUp_;
};
