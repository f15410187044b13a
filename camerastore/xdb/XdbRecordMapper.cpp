/*
 * Converts between database records and the album and content info objects, and finds the card
 * file that a content record's DCF folder and file numbers name. Records hold local broken-down
 * time and info objects hold UTC; file numbers are parsed from paths. The file search is cached
 * per root in the shared CardSearch. SearchCard tries four fixed names in the folder of this
 * system's own name, then builds one DCF folder index of "DCIM" and lists each candidate folder
 * once, choosing a file by prefix under the Pick rules. Failures met on the way are kept in a Seen
 * as refused or unread, so a content with no file can say why; SetRoot drops the cache.
 */
#include "camerastore/xdb/XdbRecordMapper.h"

#include <map>
#include <new>

#include "camerastore/xdb/AlbumInfo.h"
#include "camerastore/xdb/ContentInfo.h"
#include "camerastore/xdb/IAlbumInfo.h"
#include "camerastore/xdb/XdbDCFFolderIndex.h"
#include <cerrno>

#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpTreeFolder.h"
#include "platform/path/XpPath.h"
#include "platform/time/XpDateTimeSpan.h"
#include "platform/value/XpIniPath.h"

namespace XdbAccessor {

namespace {

const char16_t* const kPictureRoot = u"DCIM";
const char16_t* const kOwnSuffix = u"ZXDCF";
const char16_t* const kPicturePrefix = u"DSC0";
const char16_t* const kQmvPicturePrefix = u"QMVS";
const char16_t* const kMoviePrefix = u"MOV0";
const char16_t* const kQmvMoviePrefix = u"QMVM";
const char16_t* const kPictureExtension = u".JPG";
const char16_t* const kMovieExtension = u".MPG";
const char16_t* const kPictureName = u"%s%s%04d.JPG";
const char16_t* const kMovieName = u"%s%s%04d.MPG";

constexpr int32_t kYearBase = 1900;
// Nine characters cover a DCF folder name and the separator after it: in
// "/c/DCIM/100ZXDCF/DSC01234.JPG" the folder part ends "100ZXDCF/", whose first three characters
// give 100.
constexpr int32_t kFolderDigitsWindow = 9;
constexpr int32_t kFolderDigits = 3;
constexpr int32_t kBaseNameLength = 8;
constexpr int32_t kPrefixLength = 4;
constexpr int32_t kFileDigits = 4;
constexpr int32_t kExtensionLength = 4;
constexpr int32_t kSuffixLength = 5;

constexpr const char kSearchCall[] = "find";
constexpr const char kIsFolder[] = "is a folder";
constexpr const char kUnreadable[] = "could not be read";

bool SameNoCase(const XpString& a, const char16_t* b) { return a.CompareNoCase(b) == 0; }

// Keeps the thread's last failure in *refused when it is a refusal of an
// entry for what it is and *refused holds none yet.
void KeepRefusal(XpSysFailure* refused) {
  const XpSysFailure& last = XpLastSysFailure();
  if (refused->Empty() && !last.reason.empty()) {
    *refused = last;
  }
}

// Keeps the thread's last failure in *unread when it is a failure of the
// system (not a refusal, not an entry that is not there) and *unread holds
// none yet; a call refused with no record is told as unread too.
void KeepUnread(const std::string& path, XpSysFailure* unread) {
  if (!unread->Empty()) {
    return;
  }
  const XpSysFailure& last = XpLastSysFailure();
  // An empty record means the call failed before any system call was recorded, so a generic find
  // failure on path stands in for it.
  if (last.Empty()) {
    *unread = XpSysFailure{kSearchCall, path, 0, kUnreadable};
  } else if (last.reason.empty() && last.error != ENOENT) {
    *unread = last;
  }
}

// Keeps a folder that stands where a content's file is named.
void KeepFolderRefusal(const std::string& path, XpSysFailure* refused) {
  if (refused->Empty()) {
    *refused = XpSysFailure{kSearchCall, path, EISDIR, kIsFolder};
  }
}

uint16_t ReadNumber(std::u16string_view digits) { return static_cast<uint16_t>(XpIniParseIndex(digits)); }

std::u16string_view LeftOf(std::u16string_view text, size_t count) { return text.substr(0, count); }

// A count past the length gives the whole text.
std::u16string_view RightOf(std::u16string_view text, size_t count) {
  return count >= text.size() ? text : text.substr(text.size() - count);
}

// The folder part (with its last separator) and the base name of a path, cut
// as XpPathSplit cuts them, without copies.
struct PathParts {
  std::u16string_view folder;
  std::u16string_view baseName;
};

// One trailing separator is dropped unless the path is a single character, and a dot before the
// last separator is no extension: "a.b/c" gives folder "a.b/" and base "c".
PathParts SplitPath(std::u16string_view path) {
  constexpr auto kNone = std::u16string_view::npos;
  if (path.size() > 1 && path.back() == kXpPathSeparator) {
    path.remove_suffix(1);
  }
  const size_t separator = path.rfind(kXpPathSeparator);
  const size_t nameStart = separator == kNone ? 0 : separator + 1;
  size_t dot = path.rfind(u'.');
  if (dot != kNone && separator != kNone && dot < separator) {
    dot = kNone;
  }
  return {path.substr(0, nameStart),
          dot == kNone ? path.substr(nameStart) : path.substr(nameStart, dot - nameStart)};
}

template <typename Record>
bool WriteLocalParts(const XpDateTime& date, Record* record) {
  XpDateTime local = date;
  if (!local.UtcToLocal()) {
    return false;
  }
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  // The record's fields are written only after both steps succeed, so a failure leaves the record
  // as the caller set it.
  if (!local.GetParts(&year, &month, &day, &hour, &minute, &second, nullptr)) {
    return false;
  }
  record->seconds = second;
  record->minutes = minute;
  record->hours = hour;
  record->dayOfMonth = day;
  // Months are stored 0 to 11 and years as years since 1900; UtcOfRecord undoes both.
  record->month = month - 1;
  record->yearsSince1900 = year - kYearBase;
  return true;
}

template <typename Record>
XpDateTime UtcOfRecord(const Record& record) {
  XpDateTime date;
  date.SetDateTime(record.yearsSince1900 + kYearBase, record.month + 1, record.dayOfMonth, record.hours,
                   record.minutes, record.seconds);
  XdbRecordMapper::RecordDateToUtc(date);
  return date;
}

// An empty path, as for a content with no file found, is too short and counts as other.
int32_t KindOfPath(const XpString& path) {
  if (path.GetLength() < kExtensionLength) {
    return kContentOther;
  }
  const XpString extension = path.Right(kExtensionLength);
  if (SameNoCase(extension, kPictureExtension)) {
    return kContentPicture;
  }
  return SameNoCase(extension, kMovieExtension) ? kContentMovie : kContentOther;
}

// The best DCF file so far in a folder.
struct BestFile {
  XpString path;
  XpString prefix;
  bool picture = false;
};

enum class Pick { kSkip, kTake, kTakeAndStop };

bool IsPrefix(const XpString& prefix, const char16_t* name) { return SameNoCase(prefix, name); }

// The rules for a candidate while the best so far is a picture.
Pick PickAfterPicture(const BestFile& best, const XpString& prefix, bool picture) {
  if (!picture) {
    return Pick::kSkip;
  }
  if (IsPrefix(prefix, kPicturePrefix)) {
    return Pick::kTakeAndStop;
  }
  if (IsPrefix(prefix, kQmvPicturePrefix)) {
    return Pick::kTake;
  }
  const bool better = !IsPrefix(best.prefix, kQmvPicturePrefix) && best.prefix.CompareNoCase(prefix.CStr()) > 0;
  return better ? Pick::kTake : Pick::kSkip;
}

// The rules for a candidate while the best so far is a movie.
Pick PickAfterMovie(const BestFile& best, const XpString& prefix, bool picture) {
  if (picture) {
    return IsPrefix(prefix, kPicturePrefix) ? Pick::kTakeAndStop : Pick::kTake;
  }
  const bool bestIsMovie = IsPrefix(best.prefix, kMoviePrefix);
  if (IsPrefix(prefix, kMoviePrefix)) {
    return Pick::kTake;
  }
  if (IsPrefix(prefix, kQmvMoviePrefix)) {
    return bestIsMovie ? Pick::kSkip : Pick::kTake;
  }
  const bool better =
      !bestIsMovie && !IsPrefix(best.prefix, kQmvMoviePrefix) && best.prefix.CompareNoCase(prefix.CStr()) > 0;
  return better ? Pick::kTake : Pick::kSkip;
}

// Example in listing order QMVM1234.MPG, ABCD1234.JPG, DSC01234.JPG: the movie is taken first, the
// picture replaces it, and DSC0 replaces that and ends the scan.
Pick PickFile(const BestFile& best, const XpString& prefix, bool picture) {
  if (best.path.IsEmpty()) {
    return IsPrefix(prefix, kPicturePrefix) ? Pick::kTakeAndStop : Pick::kTake;
  }
  return best.picture ? PickAfterPicture(best, prefix, picture) : PickAfterMovie(best, prefix, picture);
}

}  // namespace

// One search per root, shared by every content the mapper resolves. It is made at the first search
// and dropped by SetRoot, so the folder index and listings reflect the card as first listed.
struct XdbRecordMapper::CardSearch {
  XpRootedTree tree;
  // Listed at the first content that is not in a folder of this system's
  // own name.
  std::unique_ptr<XdbDCFFolderIndex> folders;
  // Why "DCIM" could not be listed: an entry that is not what it claims,
  // or the call that failed.
  XpSysFailure listingRefusal;
  XpSysFailure listingUnread;
  // By folder path, each folder's entries by the four characters that end
  // their DCF base name, so that a content looks only at the entries of its
  // number; an unreadable folder lists nothing.
  std::map<std::u16string, std::map<std::u16string, std::vector<XpTreeFolder::Entry>>> listings;
  // The folders whose listing failed, with the call that failed.
  std::map<std::u16string, Seen> unreadListings;
};

// Trailing separators are trimmed and exactly one is put back: "/media/CAM//" becomes
// "/media/CAM/". An empty root stays empty, and FindContentPath then finds nothing without
// touching the card.
void XdbRecordMapper::SetRoot(const XpString& path) {
  search_.reset();
  root_ = path;
  if (root_.IsEmpty()) {
    return;
  }
  int32_t length = root_.GetLength();
  while (length > 0 && *root_.CharPtr(length - 1) == kXpPathSeparator) {
    --length;
  }
  root_ = root_.Left(length);
  root_ += kXpPathSeparator;
}

uint16_t XdbRecordMapper::GetFolderNumber(const XpString& path) {
  return ReadNumber(LeftOf(RightOf(SplitPath(path.View()).folder, kFolderDigitsWindow), kFolderDigits));
}

// The file number is the last four characters of the base name: "DSC01234" gives 1234.
uint16_t XdbRecordMapper::GetFileNumber(const XpString& path) {
  return ReadNumber(RightOf(SplitPath(path.View()).baseName, kFileDigits));
}

bool XdbRecordMapper::DateToRecord(const XpDateTime& date, XdbContentRecord* record) {
  return WriteLocalParts(date, record);
}

bool XdbRecordMapper::DateToRecord(const XpDateTime& date, XdbAlbumRecord* record) {
  return WriteLocalParts(date, record);
}

// date holds local wall time. The offset is the local time of date read as UTC, minus date, and it
// is subtracted: with an offset of +9 hours, local 12:00 becomes 03:00 UTC. If the conversion
// fails, date is left as it is.
void XdbRecordMapper::RecordDateToUtc(XpDateTime& date) {
  XpDateTime local = date;
  if (!local.UtcToLocal()) {
    return;
  }
  const XpDateTimeSpan offset = local - date;
  date -= offset;
}

XpString XdbRecordMapper::FormatAlbumDate(const XpDateTime& date) {
  XpDateTime local = date;
  // A failed conversion is ignored, and the time is formatted as held.
  local.UtcToLocal();
  return local.FormatDate(0);
}

void XdbRecordMapper::MakeAlbumRecord(const IAlbumInfo& album, MappedAlbumRecord* out) {
  // out->title owns the text that record.title will point to, so the record stays usable only
  // while out lives and its title is unchanged.
  out->title = album.GetTitle();
  out->record = XdbAlbumRecord{};
  // Writes only read the title.
  out->record.title = const_cast<char16_t*>(out->title.CStr());
  // A failed conversion is ignored and leaves the date fields zero from the reset above.
  DateToRecord(album.GetDate(), &out->record);
}

// The album takes the content record's local date parts as they are, with no conversion.
void XdbRecordMapper::MakeAlbumRecord(const IAlbumInfo& album, const XdbContentRecord& dated, MappedAlbumRecord* out) {
  out->title = album.GetTitle();
  out->record = XdbAlbumRecord{};
  out->record.title = const_cast<char16_t*>(out->title.CStr());
  out->record.seconds = dated.seconds;
  out->record.minutes = dated.minutes;
  out->record.hours = dated.hours;
  out->record.dayOfMonth = dated.dayOfMonth;
  out->record.month = dated.month;
  out->record.yearsSince1900 = dated.yearsSince1900;
}

XdbContentRecord XdbRecordMapper::MakeContentRecord(const XpDateTime& date, const XpString& path, bool* dated) {
  XdbContentRecord record{};
  const bool written = DateToRecord(date, &record);
  if (dated != nullptr) {
    *dated = written;
  }
  // The numbers are parsed from path whether or not the date could be written.
  record.fileID = GetFileNumber(path);
  record.folderID = GetFolderNumber(path);
  return record;
}

AlbumInfo* XdbRecordMapper::MakeAlbumInfo(const XdbAlbumRecord& record, int32_t id, const XpString& root) {
  // The try catches bad_alloc from the string and date copies; the object itself is made nothrow,
  // so either failure returns null.
  try {
    AlbumData data;
    data.id = id;
    data.title = record.title;
    data.date = UtcOfRecord(record);
    return new (std::nothrow) AlbumInfo(data, root);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ContentInfo* XdbRecordMapper::MakeContentInfo(const XdbContentRecord& record, int32_t id) const {
  try {
    ContentData data;
    data.date = UtcOfRecord(record);
    const XpResult found = FindContentPath(record.folderID, record.fileID, &data.path, &data.refusal, &data.unread);
    data.kind = KindOfPath(data.path);
    data.folderNumber = record.folderID;
    data.fileNumber = record.fileID;
    if (found != kXpOk) {
      // The record path is made only when no file was found, and as a movie when the record's misc
      // field says so.
      data.recordPath = RecordPath(record.folderID, record.fileID, record.misc == kContentMovie);
    }
    // Flags are kept shifted left by one in the record.
    data.shareFlags = record.shareFlag >> 1;
    data.favorite = record.favoriteFlag >> 1;
    data.guid = record.guid;
    data.albumId = record.albumID;
    data.id = id;
    return new (std::nothrow) ContentInfo(data);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

XpResult XdbRecordMapper::FindContentPath(int32_t folder, int32_t file, XpString* out,
                                          XpSysFailure* refusal, XpSysFailure* unread) const {
  *out = XpString();
  if (refusal != nullptr) {
    *refusal = XpSysFailure();
  }
  if (unread != nullptr) {
    *unread = XpSysFailure();
  }
  if (root_.IsEmpty()) {
    return kXpErrFileNotFound;
  }
  // The search keeps the thread's record of the caller's own failures.
  const XpSysFailure kept = XpLastSysFailure();
  Seen seen;
  // SearchCard clears the thread's failure before each call it checks, so the caller's record is
  // saved here and put back after.
  const XpResult result = SearchCard(folder, file, out, &seen);
  XpSetSysFailure(kept);
  if (result != kXpOk) {
    *out = XpString();
    if (refusal != nullptr) {
      *refusal = seen.refused;
    }
    if (unread != nullptr) {
      *unread = seen.unread;
    }
  }
  return result;
}

XpResult XdbRecordMapper::SearchCard(int32_t folder, int32_t file, XpString* out, Seen* seen) const {
  XpSysFailure* const refused = &seen->refused;
  const std::string rootPath = root_.ToMultiByte().ToStdString();
  // The tree is opened once per search. A failed open is kept in the shared search, a refusal
  // taking precedence over a plain failure, and is reported for every later content.
  if (!search_) {
    search_ = std::make_shared<CardSearch>();
    XpClearSysFailure();
    if (search_->tree.Open(root_) != kXpOk) {
      KeepRefusal(&search_->listingRefusal);
      if (search_->listingRefusal.Empty()) {
        KeepUnread(rootPath, &search_->listingUnread);
      }
    }
  }
  const XpRootedTree& tree = search_->tree;
  if (!tree.IsOpen()) {
    *refused = search_->listingRefusal;
    seen->unread = search_->listingUnread;
    return kXpErrFileNotFound;
  }
  XpString folderPath;
  // Example: root "/c/" and folder 100 give "/c/DCIM/100ZXDCF".
  if (folderPath.Format(u"%s%s/%03d%s", root_, kPictureRoot, folder, kOwnSuffix) != kXpOk) {
    return kXpErrFileNotFound;
  }
  XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
  XpClearSysFailure();
  // A failed look at the folder is kept as unread, a refusal included, since the file is not known
  // to be absent; kind stays kMissing, so the four fixed names are skipped.
  if (tree.Inspect(folderPath, &kind) != kXpOk) {
    KeepRefusal(&seen->unread);
    KeepUnread(folderPath.ToMultiByte().ToStdString(), &seen->unread);
  }
  struct FixedName {
    const char16_t* format;
    const char16_t* prefix;
  };
  // Tried in this order for file 1234: QMVS1234.JPG, DSC01234.JPG, MOV01234.MPG, QMVM1234.MPG; the
  // first that exists and is no folder wins.
  const FixedName fixedNames[] = {{kPictureName, kQmvPicturePrefix},
                                  {kPictureName, kPicturePrefix},
                                  {kMovieName, kMoviePrefix},
                                  {kMovieName, kQmvMoviePrefix}};
  for (const FixedName& fixed : fixedNames) {
    XpString candidate;
    if (kind != XpRootedTree::Kind::kFolder ||
        candidate.Format(fixed.format, folderPath + u"/", fixed.prefix, file) != kXpOk) {
      continue;
    }
    XpRootedTree::Kind fileKind = XpRootedTree::Kind::kMissing;
    XpClearSysFailure();
    if (tree.Inspect(candidate, &fileKind) != kXpOk) {
      KeepRefusal(&seen->unread);
      KeepUnread(candidate.ToMultiByte().ToStdString(), &seen->unread);
      continue;
    }
    // A folder in the file's place is kept as a refusal and the next name is tried; any kind other
    // than missing counts as the file.
    if (fileKind == XpRootedTree::Kind::kFolder) {
      KeepFolderRefusal(candidate.ToMultiByte().ToStdString(), refused);
      continue;
    }
    if (fileKind != XpRootedTree::Kind::kMissing) {
      *out = candidate;
      return kXpOk;
    }
  }
  // The card's folders are listed once, for every content after.
  if (!search_->folders) {
    search_->folders = std::make_unique<XdbDCFFolderIndex>();
    XpTreeFolder pictures;
    XpClearSysFailure();
    // The build's result is not needed: a failed walk shows through FindUnread, and a "DCIM" that
    // could not be opened shows through the listing failures kept below.
    if (tree.OpenFolder(root_ + kPictureRoot, &pictures) == kXpOk) {
      (void)search_->folders->Build(pictures, kMaxSearchDepth);
    } else {
      // Nothing is found, and each content says why: an entry in the way,
      // or a "DCIM" there that could not be opened.
      KeepRefusal(&search_->listingRefusal);
      if (search_->listingRefusal.Empty()) {
        KeepUnread((root_ + kPictureRoot).ToMultiByte().ToStdString(), &search_->listingUnread);
      }
    }
  }
  // A content takes the "DCIM" failure only when nothing nearer was kept, with the failed call
  // taking precedence over the refusal.
  if (seen->unread.Empty()) {
    seen->unread = search_->listingUnread.Empty() ? search_->listingRefusal : search_->listingUnread;
  }
  XpString digits;
  if (digits.Format(u"%03d", folder) != kXpOk) {
    return kXpErrFileNotFound;
  }
  XpString fileDigits;
  if (fileDigits.Format(u"%04d", file) != kXpOk) {
    return kXpErrFileNotFound;
  }
  // Folders come best first, the own folder among them, and the first one holding a file of the
  // number wins.
  for (const XpString& candidateFolder : search_->folders->Find(digits)) {
    const std::vector<XpTreeFolder::Entry>& entries = ListingOf(candidateFolder, fileDigits, seen);
    if (FindFileIn(candidateFolder.ToMultiByte().ToStdString(), entries, file, out, refused) == kXpOk) {
      return kXpOk;
    }
  }
  // Without an earlier reason, an unread folder that may hold the number takes precedence over a
  // refused entry of it.
  if (seen->unread.Empty()) {
    seen->unread = search_->folders->FindUnread(digits);
  }
  // An entry that holds a folder's name of the number and is no folder:
  // the file may be in the folder that should stand there, so it was not
  // seen to be absent.
  if (seen->unread.Empty()) {
    seen->unread = search_->folders->FindRefused(digits);
  }
  return kXpErrFileNotFound;
}

// The path a content's record names, used to tell about a missing file. It lies in the best
// indexed folder of the number, else in the entry refused in its place, else in the own folder
// name, which is also used when no search was made.
XpString XdbRecordMapper::RecordPath(int32_t folder, int32_t file, bool movie) const {
  XpString digits;
  if (root_.IsEmpty() || digits.Format(u"%03d", folder) != kXpOk) {
    return XpString();
  }
  XpString folderPath;
  if (search_ && search_->folders) {
    const std::vector<XpString> found = search_->folders->Find(digits);
    if (!found.empty()) {
      folderPath = found.front();
    } else {
      folderPath = XpString::FromUtf8(search_->folders->FindRefused(digits).path);
    }
  }
  if (folderPath.IsEmpty() && folderPath.Format(u"%s%s/%s%s", root_, kPictureRoot, digits, kOwnSuffix) != kXpOk) {
    return XpString();
  }
  // The names this system writes in its own folders, the camera's elsewhere.
  const bool own = SameNoCase(folderPath.Right(kSuffixLength), kOwnSuffix);
  // Example: own folder, file 7, picture gives ".../100ZXDCF/QMVS0007.JPG".
  const char16_t* prefix = own ? (movie ? kQmvMoviePrefix : kQmvPicturePrefix) : kPicturePrefix;
  XpString path;
  if (path.Format(movie ? kMovieName : kPictureName, folderPath + u"/", prefix, file) != kXpOk) {
    return XpString();
  }
  return path;
}

const std::vector<XpTreeFolder::Entry>& XdbRecordMapper::ListingOf(const XpString& path, const XpString& fileDigits,
                                                                   Seen* seen) const {
  // Returned when the number has no entries; it is static so the reference stays valid.
  static const std::vector<XpTreeFolder::Entry> kNone;
  const std::u16string key(path.View());
  auto known = search_->listings.find(key);
  // Each folder is opened and listed once per search. std::map nodes do not move on later inserts,
  // so the reference returned stays valid until the search is dropped.
  if (known == search_->listings.end()) {
    known = search_->listings.emplace(key, std::map<std::u16string, std::vector<XpTreeFolder::Entry>>()).first;
    std::vector<XpTreeFolder::Entry> entries;
    XpTreeFolder held;
    XpClearSysFailure();
    if (search_->tree.OpenFolder(path, &held) != kXpOk || held.List(&entries) != kXpOk) {
      // Swapped since the folders were listed, or unreadable: each content
      // of the folder is told so.
      Seen& failed = search_->unreadListings[key];
      KeepRefusal(&failed.refused);
      if (failed.refused.Empty()) {
        KeepUnread(path.ToMultiByte().ToStdString(), &failed.unread);
      }
      entries.clear();
    }
    for (XpTreeFolder::Entry& entry : entries) {
      XpString base;
      XpString extension;
      XpPathSplit(XpString::FromUtf8(entry.name), nullptr, &base, &extension);
      // Only 8-character base names with a 4-character extension are kept, grouped by their last
      // four characters, so FindFileIn sees just the entries of the number asked for.
      if (base.GetLength() == kBaseNameLength && extension.GetLength() == kExtensionLength) {
        known->second[std::u16string(base.Right(kFileDigits).View())].push_back(std::move(entry));
      }
    }
  }
  // A failed listing is told to every content that asks for this folder, with the failed call
  // taking precedence over the refusal.
  const auto unread = search_->unreadListings.find(key);
  if (unread != search_->unreadListings.end() && seen->unread.Empty()) {
    seen->unread = unread->second.unread.Empty() ? unread->second.refused : unread->second.unread;
  }
  const auto numbered = known->second.find(std::u16string(fileDigits.View()));
  return numbered != known->second.end() ? numbered->second : kNone;
}

// A fresh index is built on every call, not the cached one; found folders are appended to list,
// which is not cleared first.
XpResult XdbRecordMapper::FindCandidateFolders(const XpString& path, int32_t number, std::vector<XpString>* list) {
  XpString digits;
  if (digits.Format(u"%03d", number) != kXpOk) {
    return kXpErrPathNotFound;
  }
  XdbDCFFolderIndex index;
  if (!index.Build(path, kMaxSearchDepth)) {
    return kXpErrPathNotFound;
  }
  const std::vector<XpString> found = index.Find(digits);
  if (found.empty()) {
    return kXpErrPathNotFound;
  }
  list->insert(list->end(), found.begin(), found.end());
  return kXpOk;
}

// The tree is rooted at folder itself, and any refusals found are dropped.
XpResult XdbRecordMapper::FindFileInFolder(const XpString& folder, int32_t number, XpString* out) {
  XpRootedTree tree;
  XpTreeFolder held;
  std::vector<XpTreeFolder::Entry> entries;
  if (tree.Open(folder) != kXpOk || tree.OpenFolder(folder, &held) != kXpOk || held.List(&entries) != kXpOk) {
    return kXpErrFileNotFound;
  }
  XpSysFailure refused;
  return FindFileIn(held.Path(), entries, number, out, &refused);
}

XpResult XdbRecordMapper::FindFileIn(const std::string& folder, const std::vector<XpTreeFolder::Entry>& entries,
                                     int32_t number, XpString* out, XpSysFailure* refused) {
  XpString digits;
  if (digits.Format(u"%04d", number) != kXpOk) {
    return kXpErrFileNotFound;
  }
  BestFile best;
  // An entry counts when its base name has 8 characters ending in the four digits (case ignored)
  // and its extension is .JPG or .MPG. A folder with such a name is kept as the first refusal and
  // skipped. Entries are taken in listing order under the Pick rules, and the scan ends at a DSC0
  // picture.
  for (const XpTreeFolder::Entry& entry : entries) {
    const XpString name = XpString::FromUtf8(entry.name);
    XpString base;
    XpString extension;
    XpPathSplit(name, nullptr, &base, &extension);
    const bool picture = SameNoCase(extension, kPictureExtension);
    if (base.GetLength() != kBaseNameLength || extension.GetLength() != kExtensionLength ||
        !SameNoCase(base.Right(kFileDigits), digits.CStr()) || (!picture && !SameNoCase(extension, kMovieExtension))) {
      continue;
    }
    const std::string path = folder + "/" + entry.name;
    if (entry.kind == XpRootedTree::Kind::kFolder) {
      KeepFolderRefusal(path, refused);
      continue;
    }
    const XpString prefix = base.Left(kPrefixLength);
    const Pick pick = PickFile(best, prefix, picture);
    if (pick == Pick::kSkip) {
      continue;
    }
    best = BestFile{XpString::FromUtf8(path), prefix, picture};
    if (pick == Pick::kTakeAndStop) {
      break;
    }
  }
  if (best.path.IsEmpty()) {
    return kXpErrFileNotFound;
  }
  *out = best.path;
  return kXpOk;
}

}  // namespace XdbAccessor
