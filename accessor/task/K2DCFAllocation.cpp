/*
 * Chooses DCF folder and file numbers for a batch of export items on a card, counting both what is
 * on the card and numbers recorded elsewhere. FindDCFFolder starts from the highest folder,
 * whether on the card or recorded. It continues after that folder's highest file number, or opens
 * the next folder number. CreateDCFFolder then hands out numbers to the items in order and opens
 * further folders as each one fills. Once folder numbers run out, MakeDestinationPath searches
 * every folder from kFirstSearchedFolder for a free number. Recorded numbers come either all at
 * once or as a highest pair plus a reader that ReadAllRecorded runs once, before any search needs
 * them.
 */
#include "accessor/task/K2DCFAllocation.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "accessor/task/K2ExportResult.h"

#include "camerastore/dcf/XpDCFNames.h"
#include "camerastore/dcf/XpDCFRootDir.h"
#include "imaging/format/XpFormatChecker.h"
#include "imaging/format/XpFormatKind.h"
#include "platform/fs/XpDir.h"
#include "platform/fs/XpTreeFolder.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/path/XpPath.h"

namespace {

// Appended after the three-digit folder number by NewFolderPath, so folder 101 is named 101ZXDCF.
constexpr const char16_t* kFolderSuffix = u"ZXDCF";
// After the last folder's path, when no folder number is left.
constexpr const char* kUsedUpReason = ": no DCF folder number is left after it";
// File name prefixes picked by MakeDCFFileName: one for JPEG sources, one for MPEG sources by
// name, and one for anything else.
constexpr const char16_t* kJpegPrefix = u"QMVS";
constexpr const char16_t* kMoviePrefix = u"QMVM";
constexpr const char16_t* kOtherPrefix = u"DSC0";

// Wraps a path as a directory object for XpDCFRootDir and XpDCFDir to scan.
XpSharedPtr<XpAbstractFSObj> DirEntry(const XpString& path) {
  return XpSharedPtr<XpAbstractFSObj>(new XpDir(path));
}

// Reads the folder number from the leaf name of the folder a destination file path sits in.
int32_t FolderNumberOfPath(const XpString& path) {
  return XpDCFGetDirectoryNumber(XpPathGetLeafName(XpPathGetDirectory(path)));
}

// Marks the file numbers that the items before current took in folder.
void MarkEarlierItems(int32_t folderNumber, const K2ExportItemVector& items, size_t current,
                      std::vector<bool>* used) {
  // Stops at current or at the end of items, whichever comes first, so only items already numbered
  // in this batch are marked.
  for (size_t index = 0; index < current && index < items.size(); ++index) {
    const XpString& taken = items[index].destination;
    if (taken.IsEmpty() || FolderNumberOfPath(taken) != folderNumber) {
      continue;
    }
    const int32_t number = XpDCFGetFileNumber(XpPathGetBaseName(taken));
    // Numbers outside 1..kMaxFileNumber are ignored, which keeps the index inside used, sized
    // kMaxFileNumber + 1.
    if (number >= 1 && number <= K2DCFAllocation::kMaxFileNumber) {
      (*used)[static_cast<size_t>(number)] = true;
    }
  }
}

}  // namespace

K2DCFAllocation::K2DCFAllocation(const XpRootedTree& card, const XpString& dcfRoot)
    : card_(card), dcfRoot_(dcfRoot) {}

// Replaces all recorded state and drops any pending reader. Folders outside
// [kLowestRecordedFolder, kFolderNumberEnd) and files outside 1..kMaxFileNumber are dropped, and
// folders left with no files are not kept.
void K2DCFAllocation::SetRecordedNumbers(RecordedNumbers numbers) {
  recorded_.clear();
  readAll_ = nullptr;
  highestRecordedFolder_ = 0;
  highestRecordedFile_ = 0;
  for (auto& [folder, files] : numbers) {
    if (folder < kLowestRecordedFolder || folder >= kFolderNumberEnd) {
      continue;
    }
    std::set<int32_t> kept;
    for (const int32_t file : files) {
      if (file >= 1 && file <= kMaxFileNumber) {
        kept.insert(file);
      }
    }
    if (!kept.empty()) {
      recorded_[folder] = std::move(kept);
    }
  }
  if (!recorded_.empty()) {
    // Taken from map and set order: the highest folder and the highest file within that folder.
    // For {100: {3, 9}, 102: {4}} this gives 102 and 4.
    highestRecordedFolder_ = recorded_.rbegin()->first;
    highestRecordedFile_ = *recorded_.rbegin()->second.rbegin();
  }
}

// Keeps only the highest pair and the reader for the full record. A pair with either number out of
// range counts as no record (0, 0).
void K2DCFAllocation::SetHighestRecordedNumbers(int32_t folderNumber, int32_t fileNumber,
                                                ReadRecordedNumbers readAll) {
  recorded_.clear();
  const bool counts = folderNumber >= kLowestRecordedFolder && folderNumber < kFolderNumberEnd &&
                      fileNumber >= 1 && fileNumber <= kMaxFileNumber;
  highestRecordedFolder_ = counts ? folderNumber : 0;
  highestRecordedFile_ = counts ? fileNumber : 0;
  readAll_ = std::move(readAll);
}

void K2DCFAllocation::ReadAllRecorded() {
  if (!readAll_) {
    return;
  }
  // The reader is moved out and cleared before it runs, so a second call does nothing.
  const ReadRecordedNumbers readAll = std::move(readAll_);
  readAll_ = nullptr;
  SetRecordedNumbers(readAll());
}

bool K2DCFAllocation::MayReachSearch(int32_t folderNumber, size_t count) {
  // True when the folder numbers after folderNumber cannot hold count items at kFolderEntryLimit
  // each, or when folderNumber is the last. Room left in folderNumber itself is not counted. For
  // folderNumber = kFolderNumberEnd - 3, the room is 2 * kFolderEntryLimit.
  const int64_t roomInNewFolders = int64_t{kFolderNumberEnd - 1 - folderNumber} * kFolderEntryLimit;
  return folderNumber >= kFolderNumberEnd - 1 || roomInNewFolders < static_cast<int64_t>(count);
}

int32_t K2DCFAllocation::HighestRecordedFolder() const { return highestRecordedFolder_; }

int32_t K2DCFAllocation::HighestRecordedFile(int32_t folderNumber) const {
  // Asked only of a folder at or above the highest recorded one.
  return folderNumber == highestRecordedFolder_ ? highestRecordedFile_ : 0;
}

// used must hold kMaxFileNumber + 1 entries; SetRecordedNumbers has already kept every recorded
// file inside 1..kMaxFileNumber.
void K2DCFAllocation::MarkRecorded(int32_t folderNumber, std::vector<bool>* used) const {
  const auto found = recorded_.find(folderNumber);
  if (found == recorded_.end()) {
    return;
  }
  for (const int32_t file : found->second) {
    (*used)[static_cast<size_t>(file)] = true;
  }
}

XpResult K2DCFAllocation::ScanRoot(XpDCFRootDir* root) const { return root->ScanFolders(card_); }

XpResult K2DCFAllocation::MakeFolder(const XpString& path) const {
  XpTreeFolder folder;
  return card_.MakeFolder(path, &folder);
}

// A missing folder counts as 0 entries, any other scan failure as -1, and otherwise gives the
// count ScanFiles reports.
int64_t K2DCFAllocation::CountEntries(const XpString& folderPath) const {
  XpDCFDir folder(DirEntry(folderPath));
  int64_t entries = 0;
  const XpResult scanned = folder.ScanFiles(card_, &entries);
  if (scanned == kXpErrFileNotFound || scanned == kXpErrPathNotFound) {
    return 0;
  }
  return scanned == kXpOk ? entries : -1;
}

// Empty when the name cannot be formatted.
XpString K2DCFAllocation::NewFolderPath(int32_t folderNumber) const {
  XpString name;
  if (name.Format(u"%03d%s", folderNumber, kFolderSuffix) != kXpOk) {
    return XpString();
  }
  return XpPathJoin(dcfRoot_, name);
}

// 0 for a missing folder and -1 for a failed scan. The loop stops as soon as kMaxFileNumber is
// seen, and the file list is cleared afterwards.
int32_t K2DCFAllocation::HighestFileNumber(XpDCFDir& folder) const {
  const XpResult scanned = folder.ScanFiles(card_);
  if (scanned == kXpErrFileNotFound || scanned == kXpErrPathNotFound) {
    return 0;
  }
  if (scanned != kXpOk) {
    return -1;
  }
  int32_t highest = 0;
  for (const XpSharedPtr<XpAbstractFSObj>& file : folder.GetFiles()) {
    const int32_t number = K2GetDCFFileNumber(*file);
    if (number > highest) {
      highest = number;
    }
    if (highest >= kMaxFileNumber) {
      break;
    }
  }
  folder.ClearFiles();
  return highest;
}

// Where the next file goes. An empty path with kScanFailed means the root or the highest folder
// could not be listed. An empty path otherwise means the numbering is used up, and the out values
// are then left as the caller set them.
XpString K2DCFAllocation::FindWritableFolder(int32_t* folderNumber, int32_t* fileNumber) {
  XpDCFRootDir root(DirEntry(dcfRoot_));
  if (ScanRoot(&root) != kXpOk) {
    *folderNumber = kScanFailed;
    return XpString();
  }
  XpSharedPtr<XpDCFDir> highestFolder;
  // Keeps the highest-numbered folder among those NextFlaggedFolder yields.
  for (XpSharedPtr<XpDCFDir> folder = root.NextFlaggedFolder(); folder;
       folder = root.NextFlaggedFolder()) {
    if (!highestFolder || folder->GetFolderNumber() > highestFolder->GetFolderNumber()) {
      highestFolder = folder;
    }
  }
  int32_t next = root.NextFolderNumber();
  const int32_t recordedFolder = HighestRecordedFolder();
  if (recordedFolder != 0 && (!highestFolder || highestFolder->GetFolderNumber() < recordedFolder)) {
    // The highest number is a record's whose folder is not on the card:
    // the numbering goes on after it.
    highestFolder = XpSharedPtr<XpDCFDir>();
    // The record already holds the last folder number, so there is no number after it.
    if (recordedFolder >= kFolderNumberEnd - 1) {
      return XpString();
    }
    next = std::max(next, recordedFolder + 1);
  }
  if (highestFolder) {
    const int32_t number = highestFolder->GetFolderNumber();
    const int64_t entries = CountEntries(highestFolder->GetPath());
    const int32_t onCard = HighestFileNumber(*highestFolder);
    // A failed listing (-1) is kept as it is; otherwise the recorded highest file of the same
    // folder also counts.
    const int32_t highest = onCard < 0 ? onCard : std::max(onCard, HighestRecordedFile(number));
    // A folder that could not be listed whole: its free numbers are not
    // known, and the run ends telling why.
    if (entries < 0 || highest < 0) {
      *folderNumber = kScanFailed;
      return XpString();
    }
    if (entries < kFolderEntryLimit) {
      // An empty folder is reused from file 1 only if its number lies in the searched range; a
      // folder whose highest is 41 goes on at 42.
      if (highest == 0 && number >= kFirstSearchedFolder && number < kFolderNumberEnd) {
        *folderNumber = number;
        *fileNumber = 1;
        return highestFolder->GetPath();
      }
      if (highest >= 1 && highest < kMaxFileNumber) {
        *folderNumber = number;
        *fileNumber = highest + 1;
        return highestFolder->GetPath();
      }
    }
    // The highest folder is full or has no number after its highest, and it is the last folder
    // number.
    if (number >= kFolderNumberEnd - 1) {
      return XpString();
    }
  }
  if (next >= kFolderNumberEnd) {
    return XpString();
  }
  *folderNumber = next;
  *fileNumber = 1;
  return NewFolderPath(next);
}

// kXpErrCreateDirFailed when a listing fails or the chosen folder cannot be made; otherwise the
// result of CreateDCFFolder.
XpResult K2DCFAllocation::FindDCFFolder(K2ExportItemVector& items, XpStringVector* destinations) {
  int32_t folderNumber = 0;
  int32_t fileNumber = 0;
  const XpString folderPath = FindWritableFolder(&folderNumber, &fileNumber);
  if (folderNumber == kScanFailed) {
    return kXpErrCreateDirFailed;
  }
  // The search below the highest numbers needs every record's numbers,
  // read before a folder is made.
  if (folderPath.IsEmpty() || MayReachSearch(folderNumber, items.size())) {
    ReadAllRecorded();
  }
  if (folderPath.IsEmpty()) {
    // The folder numbers are used up: every item goes through the search.
    return CreateDCFFolder(XpString(), kFolderNumberEnd, 0, items, destinations);
  }
  if (MakeFolder(folderPath) != kXpOk) {
    return kXpErrCreateDirFailed;
  }
  return CreateDCFFolder(folderPath, folderNumber, fileNumber, items, destinations);
}

// Entries are counted from the card once, then counted up locally for each item. With an empty
// folderPath, folderNumber is kFolderNumberEnd, so both of the first two branches are skipped and
// each item goes through the search.
XpResult K2DCFAllocation::CreateDCFFolder(XpString folderPath, int32_t folderNumber,
                                          int32_t fileNumber, K2ExportItemVector& items,
                                          XpStringVector* destinations) {
  int64_t entries = folderPath.IsEmpty() ? 0 : CountEntries(folderPath);
  if (entries < 0) {
    return kXpErrCreateDirFailed;
  }
  for (size_t index = 0; index < items.size(); ++index) {
    K2ExportItem& item = items[index];
    const XpString source = item.FirstSourcePath();
    XpString destination;
    // The current folder takes an item while it has fewer than kFolderEntryLimit entries and
    // fileNumber is at most kMaxFileNumber. Otherwise the next folder number is opened at file 1,
    // with fileNumber set to 2 and entries to 1.
    if (folderNumber < kFolderNumberEnd && entries < kFolderEntryLimit &&
        fileNumber <= kMaxFileNumber) {
      destination = MakeDCFFileName(source, folderPath, fileNumber);
      ++fileNumber;
      ++entries;
    } else if (folderNumber + 1 < kFolderNumberEnd) {
      ++folderNumber;
      folderPath = NewFolderPath(folderNumber);
      if (folderPath.IsEmpty() || MakeFolder(folderPath) != kXpOk) {
        return kXpErrCreateDirFailed;
      }
      destination = MakeDCFFileName(source, folderPath, 1);
      fileNumber = 2;
      entries = 1;
    } else {
      // From here on folderNumber stays at the end, so every later item also searches; index makes
      // earlier items' numbers count as taken.
      folderNumber = kFolderNumberEnd;
      int32_t foundFolder = 0;
      int32_t foundFile = 0;
      const XpString found = MakeDestinationPath(&foundFolder, &foundFile, items, index);
      if (found.IsEmpty()) {
        // kK2ErrDCFFull when the search found the numbering used up; kXpErrSystem when a call
        // failed or an entry was refused.
        return foundFolder == kFolderNumberEnd ? kK2ErrDCFFull : kXpErrSystem;
      }
      destination = MakeDCFFileName(source, found, foundFile);
    }
    item.destination = destination;
    destinations->push_back(destination);
  }
  return kXpOk;
}

// The lowest number not taken by files on the card, by the record or by earlier items. It is 0 for
// a missing or full folder and -1 for a failed scan.
int32_t K2DCFAllocation::FreeFileNumber(const XpString& folderPath, int32_t folderNumber,
                                        const K2ExportItemVector& items, size_t current) const {
  XpDCFDir folder(DirEntry(folderPath));
  const XpResult scanned = folder.ScanFiles(card_);
  if (scanned == kXpErrFileNotFound || scanned == kXpErrPathNotFound) {
    return 0;
  }
  if (scanned != kXpOk) {
    return -1;
  }
  std::vector<bool> used(kMaxFileNumber + 1, false);
  MarkRecorded(folderNumber, &used);
  int64_t objects = 0;
  int32_t previous = kXpDCFNoNumber;
  for (const XpSharedPtr<XpAbstractFSObj>& file : folder.GetFiles()) {
    const int32_t number = K2GetDCFFileNumber(*file);
    // Consecutive files with the same number count as one object toward kFolderEntryLimit.
    if (number != previous) {
      ++objects;
      previous = number;
    }
    if (number >= 1 && number <= kMaxFileNumber) {
      used[static_cast<size_t>(number)] = true;
    }
  }
  // A folder at the entry limit gives no number even where numbers are free.
  if (objects >= kFolderEntryLimit) {
    return 0;
  }
  MarkEarlierItems(folderNumber, items, current, &used);
  for (int32_t number = 1; number <= kMaxFileNumber; ++number) {
    if (!used[static_cast<size_t>(number)]) {
      return number;
    }
  }
  return 0;
}

// For a folder not on the card, only the record and earlier items can take numbers.
int32_t K2DCFAllocation::FreeRecordedNumber(int32_t folderNumber, const K2ExportItemVector& items,
                                            size_t current) const {
  std::vector<bool> used(kMaxFileNumber + 1, false);
  MarkRecorded(folderNumber, &used);
  MarkEarlierItems(folderNumber, items, current, &used);
  for (int32_t number = 1; number <= kMaxFileNumber; ++number) {
    if (!used[static_cast<size_t>(number)]) {
      return number;
    }
  }
  return 0;
}

// The full record is read first, and the root is scanned afresh on each call. A failure leaves
// folderNumber at 0; a used-up numbering sets it to kFolderNumberEnd and stores the reason in
// usedUp_.
XpString K2DCFAllocation::MakeDestinationPath(int32_t* folderNumber, int32_t* fileNumber,
                                              const K2ExportItemVector& items, size_t current) {
  *folderNumber = 0;
  *fileNumber = 0;
  ReadAllRecorded();
  XpDCFRootDir root(DirEntry(dcfRoot_));
  if (ScanRoot(&root) != kXpOk) {
    return XpString();
  }
  for (int32_t number = kFirstSearchedFolder; number < kFolderNumberEnd; ++number) {
    // Numbers held by other entries are passed over.
    if (root.IsNumberHeldByOther(number)) {
      continue;
    }
    const XpString path = FolderPathByNumber(root, number);
    // Empty only when the folder name cannot be formatted.
    if (path.IsEmpty()) {
      return XpString();
    }
    XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
    if (card_.Inspect(path, &kind) != kXpOk) {
      return XpString();
    }
    if (kind == XpRootedTree::Kind::kMissing) {
      const int32_t free = FreeRecordedNumber(number, items, current);
      if (free == 0) {
        continue;
      }
      // A missing folder is made only once a free number for it is known.
      if (MakeFolder(path) != kXpOk) {
        return XpString();
      }
      *folderNumber = number;
      *fileNumber = free;
      return path;
    }
    // An entry of another kind that took the name since the scan.
    if (kind != XpRootedTree::Kind::kFolder) {
      continue;
    }
    const int32_t free = FreeFileNumber(path, number, items, current);
    // A folder that could not be listed whole ends the search: its free
    // numbers are not known.
    if (free < 0) {
      return XpString();
    }
    if (free != 0) {
      *folderNumber = number;
      *fileNumber = free;
      return path;
    }
  }
  *folderNumber = kFolderNumberEnd;
  // No entry was refused and no call failed: the numbering is used up,
  // told in its own words with the last folder the search reached.
  usedUp_ = NewFolderPath(kFolderNumberEnd - 1).ToMultiByte().ToStdString() + kUsedUpReason;
  return XpString();
}

// Scans the root afresh; empty when the scan fails.
XpString K2DCFAllocation::NextDCFFolderName(int32_t folderNumber) {
  XpDCFRootDir root(DirEntry(dcfRoot_));
  if (ScanRoot(&root) != kXpOk) {
    return XpString();
  }
  return FolderPathByNumber(root, folderNumber);
}

XpString K2DCFAllocation::FolderPathByNumber(const XpDCFRootDir& root,
                                            int32_t folderNumber) const {
  // The folder of that number when no other entry shares it.
  if (root.GetFolderNumberCount(folderNumber) == 1) {
    for (const XpSharedPtr<XpDCFDir>& folder : root.GetFolders()) {
      if (folder->GetFolderNumber() == folderNumber) {
        return folder->GetPath();
      }
    }
  }
  // No folder, or several entries with that number: the name NewFolderPath builds for the number.
  return NewFolderPath(folderNumber);
}

// JPEG sources get the QMVS prefix with .JPG, MPEG sources by name get QMVM with .MPG, and others
// get DSC0 with their own extension. A JPEG source at number 42 becomes QMVS0042.JPG. Empty when
// formatting fails.
XpString K2DCFAllocation::MakeDCFFileName(const XpString& sourcePath, const XpString& folderPath,
                                          int32_t fileNumber) {
  XpString prefix = kOtherPrefix;
  XpString extension = XpPathGetExtension(sourcePath);
  if (XpFormatChecker::IsJpegExtension(sourcePath)) {
    prefix = kJpegPrefix;
    extension = u".JPG";
  } else if (XpFormatChecker::KindFromExtension(sourcePath) == kXpKindMpegByName) {
    prefix = kMoviePrefix;
    extension = u".MPG";
  }
  XpString name;
  if (name.Format(u"%s%04d%s", prefix, fileNumber, extension) != kXpOk) {
    return XpString();
  }
  return XpPathJoin(folderPath, name);
}
