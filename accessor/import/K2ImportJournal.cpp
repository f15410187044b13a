/*
 * Keeps an import journal: a file holding one or more XML property lists in a row, each a
 * dictionary with the record-file path and an array of content entries (id, album, folder,
 * destination, PC and camera file names). Save replaces the whole file with one list of every
 * entry; the Append methods add a list of one entry, or of the record path alone, at the end, so a
 * killed process leaves at most a last list cut short. Load splits the bytes into lists, insists
 * that the first parses, skips later ones that do not, and replays the entries in order, a later
 * entry for an id replacing the earlier one in place. whole_ says whether the file is known to end
 * with a complete list; while it is false, an append becomes a full Save. Entries sit in a vector
 * in first-seen order, with index_ mapping each id to its position, and destinations in a separate
 * map.
 */
#include "accessor/import/K2ImportJournal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpDir.h"
#include "platform/fs/XpFile.h"
#include "platform/fs/XpFileOpSupport.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/fs/XpWriteAll.h"
#include "platform/result/XpResultTranslation.h"
#include "platform/text/XpStringA.h"
#include "platform/value/XpPlistReader.h"
#include "platform/value/XpPlistWriter.h"
#include "platform/xml/XpXmlDocument.h"
#include "platform/fs/XpFileOperations.h"
#include "accessor/import/K2ImportNames.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/path/XpPath.h"
#include "platform/value/XpIniArray.h"
#include "platform/value/XpIniDict.h"

namespace {

// Each property list of the file begins with its declaration.
constexpr std::string_view kListStart = "<?xml";
constexpr std::string_view kListEnd = "</plist>";
// Each read writes straight into the string, grown by this much and cut back to what was read.
constexpr uint64_t kReadBlock = 65536;
// A journal names a few hundred bytes per content; no camera's journal
// comes near this, and a longer file (a device, a wrong file) is refused.
constexpr size_t kMaxJournalBytes = size_t{256} << 20;
constexpr mode_t kFileMode = 0644;

// Appends the whole file to *bytes; the size check refuses a large file up front, and the check
// after each block also stops a file that grows past the cap while it is read.
[[nodiscard]] XpResult ReadWholeFile(const XpString& path, std::string* bytes) {
  XpFile file(path);
  const XpResult opened = file.Open(kXpOpenRead);
  if (opened != kXpOk) return opened;
  // Refused before a byte is read: the cost follows the cap, not the file.
  if (file.GetSize() > static_cast<int64_t>(kMaxJournalBytes)) {
    XpRecordSysRefusal("read", path.ToMultiByte().ToStdString(), EFBIG, "is larger than a journal can be");
    return kXpErrInvalidFile;
  }
  for (;;) {
    const size_t start = bytes->size();
    bytes->resize(start + kReadBlock);
    uint64_t done = 0;
    const XpResult read = file.Read(bytes->data() + start, kReadBlock, &done);
    bytes->resize(start + done);
    // End of file shows either as kXpErrEndOfFile or as a successful read of zero bytes; both end
    // the loop with what was read so far.
    if (read == kXpErrEndOfFile || (read == kXpOk && done == 0)) return kXpOk;
    if (read != kXpOk) return read;
    if (bytes->size() > kMaxJournalBytes) return kXpErrInvalidFile;
  }
}

// The property lists of the file's bytes, each from its declaration to its
// last closing tag before the next declaration: what a kill cut short
// after it (even the start of a declaration) is no part of it.
std::vector<std::string_view> Lists(std::string_view bytes) {
  std::vector<std::string_view> lists;
  size_t start = bytes.find(kListStart);
  while (start != std::string_view::npos) {
    // The search starts past this declaration so that it finds the next one, not the same one
    // again.
    const size_t next = bytes.find(kListStart, start + kListStart.size());
    // Passing npos as the length takes the rest of the bytes, for the last list.
    std::string_view list = bytes.substr(start, next == std::string_view::npos ? next : next - start);
    const size_t end = list.rfind(kListEnd);
    // For "<?xml A</plist><?xml B</pl" the result is "<?xml A</plist>" and an empty view: a list
    // without a closing tag keeps its place as empty, so index 0 always stands for the first
    // declaration.
    lists.push_back(end == std::string_view::npos ? std::string_view() : list.substr(0, end + kListEnd.size()));
    start = next;
  }
  return lists;
}

// Appends bytes to the file at path and flushes them once (when flush).
[[nodiscard]] XpResult AppendToFile(const XpString& path, std::string_view bytes, bool flush) {
  // Opened through the system-call seam so that every write goes to the end (O_APPEND) and a
  // symbolic link at the name makes the open fail (O_NOFOLLOW).
  XpSysCalls& calls = XpSysCalls::Current();
  const std::string name = path.ToMultiByte().ToStdString();
  const int fd = calls.Open(name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    const int error = errno;
    XpRecordSysFailure("open", name, error);
    return XpResultFromErrno(error, name.c_str());
  }
  XpResult result = XpWriteAll(calls, fd, bytes.data(), bytes.size());
  // errno is taken right after the write, before the fsync or the close can change it, so that the
  // failure record names the write's error.
  int error = errno;
  const char* call = "write";
  // With flush false, as AppendUnflushed asks, the bytes are written but no fsync is made.
  if (result == kXpOk && flush && calls.Fsync(fd) != 0) {
    error = errno;
    call = "fsync";
    result = XpResultFromErrno(error);
  }
  if (result != kXpOk) XpRecordSysFailure(call, name, error);
  (void)calls.Close(fd);  // flushed above, or failed already
  return result;
}

// A missing key or a value that is no string both give an empty string, the same as an empty
// stored one.
XpString StringAt(const XpIniElement& container, const char16_t* key) {
  XpString text;
  const XpIniElement* element = container.Find(key);
  if (element == nullptr || element->GetString(&text) != kXpOk) return XpString();
  return text;
}

// Elements that are not strings are skipped, so positions in the result can differ from those in
// the stored array.
XpStringVector StringsAt(const XpIniElement& container, const char16_t* key) {
  XpStringVector texts;
  const XpIniElement* list = container.Find(key);
  for (int32_t index = 0; list != nullptr && index < list->GetCount(); ++index) {
    XpString text;
    if (list->GetAt(index)->GetString(&text) == kXpOk) texts.push_back(text);
  }
  return texts;
}

// An empty vector still adds an empty array under key; when Add fails, the loop does not run at
// all.
[[nodiscard]] XpResult AddStrings(XpIniElement* container, const char16_t* key, const XpStringVector& texts) {
  XpResult result = container->Add(key, kXpIniTypeArray);
  XpIniElement* list = container->Find(key);
  for (size_t index = 0; result == kXpOk && index < texts.size(); ++index) {
    result = list->InsertAt(XpIniArray::kAppend, kXpIniTypeString, texts[index]);
  }
  return result;
}

// The entry a content dictionary holds; false without its id.
bool ReadEntry(const XpIniElement& content, K2ImportJournal::Entry* entry, XpString* destination) {
  // Only an integer-typed id is accepted; anything else rejects the whole entry, which Load then
  // skips.
  const XpIniElement* guid = content.Find(K2ImportJournal::kGuidKey);
  if (guid == nullptr || guid->GetType() != kXpIniTypeInt || guid->GetInt64(&entry->guid) != kXpOk) {
    return false;
  }
  const XpIniElement* album = content.Find(K2ImportJournal::kAlbumKey);
  // A missing or unreadable album id becomes -1.
  if (album == nullptr || album->GetInt32(&entry->albumId) != kXpOk) entry->albumId = -1;
  entry->folder = StringAt(content, K2ImportJournal::kFolderKey);
  *destination = StringAt(content, K2ImportJournal::kDestinationKey);
  entry->files = StringsAt(content, K2ImportJournal::kFilesKey);
  entry->cameraFiles = StringsAt(content, K2ImportJournal::kCameraKey);
  return true;
}

[[nodiscard]] XpResult WriteEntry(const K2ImportJournal::Entry& entry, const XpString& destination,
                                  XpIniElement* content) {
  XpResult result = content->Add(K2ImportJournal::kGuidKey, kXpIniTypeInt, entry.guid);
  if (result == kXpOk) result = content->Add(K2ImportJournal::kAlbumKey, kXpIniTypeInt, entry.albumId);
  if (result == kXpOk) result = content->Add(K2ImportJournal::kFolderKey, kXpIniTypeString, entry.folder);
  // An empty destination is not written; a missing one reads back as empty, which SetDestination
  // takes for none.
  if (result == kXpOk && !destination.IsEmpty()) {
    result = content->Add(K2ImportJournal::kDestinationKey, kXpIniTypeString, destination);
  }
  if (result == kXpOk) result = AddStrings(content, K2ImportJournal::kFilesKey, entry.files);
  if (result == kXpOk) result = AddStrings(content, K2ImportJournal::kCameraKey, entry.cameraFiles);
  return result;
}

// Whether a file is at path: kXpOk with *exists, else the code of the look
// that failed (the seam's record names it). Only a name seen missing is.
[[nodiscard]] XpResult LookFor(const XpString& path, bool* exists) {
  // lstat looks at the name itself, so a symbolic link counts as present whatever it points to.
  struct stat info {};
  const std::string name = path.ToMultiByte().ToStdString();
  *exists = XpSysCalls::Current().Lstat(name.c_str(), &info) == 0;
  // Only ENOENT means missing; any other error, such as EACCES, is recorded and returned, never
  // taken for no file.
  if (*exists || errno == ENOENT) return kXpOk;
  const int error = errno;
  XpRecordSysFailure("stat", name, error);
  return XpResultFromErrno(error, name.c_str());
}

[[nodiscard]] XpResult Renamed(const XpString& from, const XpString& to) {
  // A rename that never replaces an existing name; EEXIST is returned unrecorded, and SetAside
  // compares its code with kXpErrAlreadyExists to try the next name.
  const int error = XpFsRenameNoReplace(from, to);
  if (error == 0) return kXpOk;
  if (error != EEXIST) XpRecordSysFailure("rename", from.ToMultiByte().ToStdString(), error, true);
  return XpResultFromErrno(error);
}

// The extension's length, cut off the names that NamesEndingWith returns.
constexpr size_t kExtensionLength = std::char_traits<char16_t>::length(K2ImportJournal::kFileExtension);
// No journal runs up to this many files set aside.
constexpr int kMostSetAside = 1000;

}  // namespace

K2ImportJournal::K2ImportJournal(const XpString& name, const XpString& folder)
    : name_(name), folder_(folder) {}

XpString K2ImportJournal::GetFilePath() const {
  return K2CameraFilePath(folder_, kFilePrefix, name_, kFileExtension);
}

XpResult K2ImportJournal::Load() {
  // A load starts empty: entries, destinations, the record path and whole_ are all reset, so a
  // failed load leaves an empty journal, and the next append rewrites the file whole even after a
  // good load.
  ForgetEntries();
  whole_ = false;
  record_ = XpString();
  const XpString path = GetFilePath();
  if (path.IsEmpty()) return kXpErrWrongState;
  bool exists = false;
  const XpResult looked = LookFor(path, &exists);
  // A missing file is success with no entries; a look that failed returns its code.
  if (looked != kXpOk || !exists) return looked;
  std::string bytes;
  const XpResult read = ReadWholeFile(path, &bytes);
  if (read != kXpOk) return read;
  const std::vector<std::string_view> lists = Lists(bytes);
  // The "index == 0" arm runs the body once even when no declaration was found, with the parse
  // forced to fail, so such a file is refused as no journal.
  for (size_t index = 0; index < lists.size() || index == 0; ++index) {
    const XpIniDictHolder dict(XpIniDict::Create());
    if (!dict) return kXpErrOutOfMemory;
    XpXmlDocument document;
    XpResult parsed = index < lists.size() ? document.Parse(lists[index]) : kXpErrValueParse;
    if (parsed == kXpOk) parsed = XpPlistReader::Read(document, dict.get());
    // The first list was written whole; a later one may be one that a kill
    // cut short, after which nothing was written.
    if (parsed != kXpOk && index == 0) {
      record_ = XpString();
      XpRecordSysRefusal("read", path.ToMultiByte().ToStdString(), EINVAL, "is not an import journal");
      return kXpErrInvalidFile;
    }
    if (parsed != kXpOk) continue;
    // A later list that holds the record key replaces the earlier path; lists without it, as entry
    // appends write them, leave it as it is.
    if (dict->Find(kRecordKey) != nullptr) record_ = StringAt(*dict, kRecordKey);
    const XpIniElement* contents = dict->Find(kContentsKey);
    for (int32_t index = 0; contents != nullptr && index < contents->GetCount(); ++index) {
      Entry entry;
      XpString destination;
      // Enter keeps the first position of an id and replaces its contents, so the last list
      // holding an id wins.
      if (!ReadEntry(*contents->GetAt(index), &entry, &destination)) continue;
      Enter(entry);
      // An empty destination in a later list drops any destination read earlier for that id.
      SetDestination(entry.guid, destination);
    }
  }
  return kXpOk;
}

// Tries "<path>.unread", then "<path>.unread-1", "-2" and so on, for up to kMostSetAside names;
// any error other than a taken name stops the loop and is returned.
XpResult K2ImportJournal::SetAside(XpString* aside) {
  ForgetEntries();
  whole_ = false;
  record_ = XpString();
  const XpString path = GetFilePath();
  if (path.IsEmpty()) return kXpErrWrongState;
  // Starting with kXpErrAlreadyExists lets the loop make its first try.
  XpResult renamed = kXpErrAlreadyExists;
  for (int number = 0; number < kMostSetAside && renamed == kXpErrAlreadyExists; ++number) {
    XpString name = path + kSetAsideSuffix;
    if (number != 0) (void)name.Format(u"%s%s-%d", path.CStr(), kSetAsideSuffix, number);
    renamed = Renamed(path, name);
    if (renamed == kXpOk) *aside = name;
  }
  if (renamed != kXpOk) return renamed;
  // The folder is synced so that the rename itself is on disk before success is reported.
  return XpSyncFolder(folder_.ToMultiByte().CStr());
}

// Renames the journal under earlierName to this journal's name only when this name has no file and
// the earlier one has; empty or equal paths are success with nothing done.
XpResult K2ImportJournal::TakeOver(const XpString& earlierName) {
  const XpString path = GetFilePath();
  const XpString earlier = K2ImportJournal(earlierName, folder_).GetFilePath();
  if (path.IsEmpty() || earlier.IsEmpty() || earlier == path) return kXpOk;
  bool exists = false;
  XpResult looked = LookFor(path, &exists);
  if (looked != kXpOk || exists) return looked;
  looked = LookFor(earlier, &exists);
  if (looked != kXpOk || !exists) return looked;
  const XpResult renamed = Renamed(earlier, path);
  if (renamed != kXpOk) return renamed;
  return XpSyncFolder(folder_.ToMultiByte().CStr());
}

XpResult K2ImportJournal::LookForFile(bool* exists) const {
  *exists = false;
  const XpString path = GetFilePath();
  return path.IsEmpty() ? kXpOk : LookFor(path, exists);
}

// Returns, for each "<prefix><text><ending><extension>" in folder, "<text><ending>": only prefix
// and extension are cut. The name must be longer than prefix, ending and extension together, so
// the text is never empty.
XpResult K2ImportJournal::NamesEndingWith(const XpString& folder, const XpString& ending, XpStringVector* names) {
  names->clear();
  XpDir listing(folder);
  const XpResult begun = listing.BeginEnum(kXpEnumFiles, XpString());
  // A missing folder means no names, not a failure.
  if (begun == kXpErrFileNotFound || begun == kXpErrPathNotFound) return kXpOk;
  if (begun != kXpOk) return begun;
  const std::u16string_view prefix(kFilePrefix);
  const std::u16string tail = std::u16string(ending.View()) + kFileExtension;
  for (XpSharedPtr<XpAbstractFSObj> entry = listing.GetNext(); entry; entry = listing.GetNext()) {
    const XpString file = XpPathGetFileName(entry->GetPath());
    const std::u16string_view text = file.View();
    if (text.size() <= prefix.size() + tail.size() || text.substr(0, prefix.size()) != prefix ||
        text.substr(text.size() - tail.size()) != tail) {
      continue;
    }
    names->push_back(XpString(text.substr(prefix.size(), text.size() - prefix.size() - kExtensionLength)));
  }
  (void)listing.EndEnum();  // the enumeration begun above
  return kXpOk;
}

// Writes every entry and the record path as one list; whole_ follows the result, so after a
// failure the next append tries a full Save again.
XpResult K2ImportJournal::Save() {
  const XpString path = GetFilePath();
  if (path.IsEmpty()) return kXpErrWrongState;
  XpStringA bytes;
  XpResult result = ListBytes(true, entries_.begin(), entries_.end(), &bytes);
  if (result == kXpOk) result = XpReplaceFileAtomically(path, bytes.View(), kFileMode);
  whole_ = result == kXpOk;
  return result;
}

// Builds one dictionary with the entries in [first, last), each written with the destination held
// for its id, and the record path when withRecord.
XpResult K2ImportJournal::ListBytes(bool withRecord, std::vector<Entry>::const_iterator first,
                                    std::vector<Entry>::const_iterator last, XpStringA* bytes) const {
  const XpIniDictHolder dict(XpIniDict::Create());
  if (!dict) return kXpErrOutOfMemory;
  XpResult result = withRecord ? dict->Add(kRecordKey, kXpIniTypeString, record_) : kXpOk;
  if (result == kXpOk) result = dict->Add(kContentsKey, kXpIniTypeArray);
  XpIniElement* contents = dict->Find(kContentsKey);
  for (auto entry = first; result == kXpOk && entry != last; ++entry) {
    result = contents->InsertAt(XpIniArray::kAppend, kXpIniTypeDict);
    if (result == kXpOk) {
      // The dictionary just appended is the array's last element.
      result = WriteEntry(*entry, DestinationOf(entry->guid), contents->GetAt(contents->GetCount() - 1));
    }
  }
  return result == kXpOk ? XpPlistWriter::WriteBytes(*dict, bytes) : result;
}

XpResult K2ImportJournal::Append(const Entry& entry, const XpString& destination) {
  Enter(entry);
  SetDestination(entry.guid, destination);
  // Enter has just put the id into index_, so the lookup finds the entry, and only that entry is
  // appended.
  return AppendList(false, &entries_[index_[entry.guid]]);
}

XpResult K2ImportJournal::AppendUnflushed(const Entry& entry) {
  Enter(entry);
  // No destination is set here; one already held for the id is still written, since ListBytes
  // reads it from the map.
  return AppendList(false, &entries_[index_[entry.guid]], false);
}

// The list written holds the record path and an empty contents array.
XpResult K2ImportJournal::AppendRecordFile(const XpString& path) {
  record_ = path;
  return AppendList(true, nullptr);
}

XpResult K2ImportJournal::AppendList(bool withRecord, const Entry* entry, bool flush) {
  const XpString path = GetFilePath();
  if (path.IsEmpty()) return kXpErrWrongState;
  // When the file may end cut short or is gone, the whole journal is written instead, so an
  // appended list always follows a complete one.
  if (!whole_ || !XpPathExists(path)) return Save();
  XpStringA bytes;
  // entry points into entries_; its offset gives the iterator, and a null entry gives an empty
  // range.
  const auto first = entries_.begin() + (entry != nullptr ? entry - entries_.data() : 0);
  const XpResult built = ListBytes(withRecord, first, entry != nullptr ? first + 1 : first, &bytes);
  if (built != kXpOk) return built;
  const XpResult appended = AppendToFile(path, bytes.View(), flush);
  // What a failed append left is a list cut short: the next write replaces
  // the file whole.
  whole_ = appended == kXpOk;
  return appended;
}

// Keeps only the entries keep accepts, in their order, and rebuilds the index since positions
// shift; destinations of dropped entries are not carried over. Only memory changes; the file is
// untouched until the next write.
void K2ImportJournal::Keep(const std::function<bool(const Entry&)>& keep) {
  std::vector<Entry> kept;
  for (const Entry& entry : entries_) {
    if (keep(entry)) kept.push_back(entry);
  }
  const std::map<int64_t, XpString> destinations = destinations_;
  ForgetEntries();
  for (const Entry& entry : kept) {
    Enter(entry);
    const auto found = destinations.find(entry.guid);
    if (found != destinations.end()) destinations_.insert(*found);
  }
}

// Empties the journal in memory and deletes its file; no path or no file is success, and the
// folder is synced after a delete.
XpResult K2ImportJournal::Remove() {
  ForgetEntries();
  whole_ = false;
  const XpString path = GetFilePath();
  if (path.IsEmpty()) return kXpOk;
  bool exists = false;
  const XpResult looked = LookFor(path, &exists);
  if (looked != kXpOk || !exists) return looked;
  const XpResult removed = XpDeleteFile(path);
  if (removed != kXpOk) return removed;
  return XpSyncFolder(folder_.ToMultiByte().CStr());
}

// The pointer points into entries_ and holds only until the next change to the entries.
const K2ImportJournal::Entry* K2ImportJournal::Find(int64_t guid) const {
  const auto found = index_.find(guid);
  return found != index_.end() ? &entries_[found->second] : nullptr;
}

// Re-entering a known id overwrites it in place, so each id keeps its first position and appears
// once.
void K2ImportJournal::Enter(const Entry& entry) {
  const auto found = index_.find(entry.guid);
  if (found != index_.end()) {
    entries_[found->second] = entry;
    return;
  }
  index_[entry.guid] = entries_.size();
  entries_.push_back(entry);
}

XpString K2ImportJournal::DestinationOf(int64_t guid) const {
  const auto found = destinations_.find(guid);
  return found != destinations_.end() ? found->second : XpString();
}

void K2ImportJournal::SetDestination(int64_t guid, const XpString& destination) {
  if (destination.IsEmpty()) {
    destinations_.erase(guid);
    return;
  }
  destinations_[guid] = destination;
}

// The first entry, in journal order, of albumId whose folder lies directly in parent; the
// comparison adds a trailing backslash to parent to match the directory part of the entry's
// folder.
XpString K2ImportJournal::FolderOf(int32_t albumId, const XpString& parent) const {
  XpString wanted = parent;
  XpPathAddTrailingBackslash(wanted);
  for (const Entry& entry : entries_) {
    if (entry.albumId == albumId && !entry.folder.IsEmpty() && XpPathGetDirectory(entry.folder) == wanted) {
      return entry.folder;
    }
  }
  return XpString();
}

// 0 for an empty journal; otherwise the smallest id held, which may be negative.
int64_t K2ImportJournal::LowestGuid() const {
  if (entries_.empty()) return 0;
  return std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
           return a.guid < b.guid;
         })->guid;
}
