/*
 * Keeps, per album database, a highest counted id and a set of ids to look for again, in
 * property-list files. A camera file holds the count of each database seen in that camera. When
 * the database has an identifier and a store name of its own, a store file holds that database's
 * count alone. Load reads both files, keeps the higher count and brings a store file that is
 * behind up to date. Save and SaveCount write only files whose remembered contents (cameraHolds_,
 * storeHolds_) differ from the current count. Unreadable files are renamed aside; without
 * keyedByDatabase_ only a single Max value is kept.
 */
#include "accessor/import/K2DifferentialHistory.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <iterator>

#include "framework/suite/SfInitTool.h"
#include "accessor/import/K2ImportNames.h"
#include "platform/fs/XpFileOperations.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/path/XpPath.h"
#include "platform/registry/XpRegistry.h"
#include "platform/value/XpIniArray.h"
#include "platform/value/XpIniDict.h"

namespace {

constexpr const char16_t* kKeyJoin = u"/";
// The errno a file that is no history is told by.
constexpr int kNotAHistory = EBADMSG;

// The file was read but holds no property list.
bool IsUnparsed(XpResult read) {
  // These codes mean the file was read but holds no property list. Only these get a file set
  // aside; a read error or a missing file does not.
  return read == kXpErrValueParse || read == kXpErrValueStructure || read == kXpErrValueNoRoot ||
         read == kXpErrValueXmlDocument || read == kXpErrValueUnknownType || read == kXpErrInvalidFile;
}

// Only an integer element counts: a string such as "5" yields false.
bool IntAt(const XpIniElement* element, int64_t* value) {
  return element != nullptr && element->GetType() == kXpIniTypeInt && element->GetInt64(value) == kXpOk;
}

XpString StringAt(const XpIniElement* element) {
  XpString text;
  if (element == nullptr || element->GetType() != kXpIniTypeString || element->GetString(&text) != kXpOk) {
    return XpString();
  }
  return text;
}

// The ids an "Absent" entry lists; anything but an array of integers lists
// none.
std::set<int64_t> IdsAt(const XpIniElement* element) {
  // Elements that are not integers are skipped, and repeated ids collapse into one.
  std::set<int64_t> ids;
  if (element == nullptr || element->GetType() != kXpIniTypeArray) return ids;
  for (int32_t index = 0; index < element->GetCount(); ++index) {
    int64_t id = 0;
    if (IntAt(element->GetAt(index), &id)) ids.insert(id);
  }
  return ids;
}

// The contents each counted database looks for again.
void ReadAbsent(const XpIniDict& dict, std::map<XpString, K2DifferentialHistory::Count>* counts) {
  // Absent ids are kept only for keys already read from Stores, so an Absent entry for a database
  // without a count is dropped.
  const auto* absent = dynamic_cast<const XpIniDict*>(dict.Find(K2DifferentialHistory::kAbsentKey));
  if (absent == nullptr) return;
  for (int32_t index = 0; index < absent->GetCount(); ++index) {
    XpString key;
    if (absent->GetKeyAt(static_cast<uint32_t>(index), &key) != kXpOk) continue;
    const auto counted = counts->find(key);
    if (counted != counts->end()) counted->second.absent = IdsAt(absent->GetAt(static_cast<uint32_t>(index)));
  }
}

// A database's ids to look for again under "Absent/<key>".
void WriteAbsent(XpIniDict& dict, const XpString& key, const std::set<int64_t>& ids) {
  // An empty set writes no key, and reading a missing key gives the same empty set back.
  if (ids.empty()) return;
  const XpString path = XpString(K2DifferentialHistory::kAbsentKey) + kKeyJoin + key;
  if (dict.Add(path, kXpIniTypeArray) != kXpOk) return;
  XpIniElement* list = dict.Find(path);
  if (list == nullptr) return;
  for (const int64_t id : ids) {
    if (list->InsertAt(XpIniArray::kAppend, kXpIniTypeInt) != kXpOk) continue;
    XpIniElement* element = list->GetAt(list->GetCount() - 1);
    if (element != nullptr) (void)element->SetInt64(id);
  }
}

}  // namespace

K2DifferentialHistory::K2DifferentialHistory() = default;

K2DifferentialHistory::K2DifferentialHistory(const XpString& name, const XpString& folder)
    : name_(name), folder_(folder) {}

bool K2DifferentialHistory::SetFolder(const XpString& folder) {
  if (!XpDirectoryExists(folder)) return false;
  folder_ = folder;
  return true;
}

XpString K2DifferentialHistory::GetFilePath() const {
  return K2CameraFilePath(folder_, kFilePrefix, name_, kFileExtension);
}

XpResult K2DifferentialHistory::UpdateMax(int64_t value) {
  if (value > max_) max_ = value;
  return kXpOk;
}

int64_t K2DifferentialHistory::ListedAfter() const {
  // The lowest absent id caps the result: max_ 120 with absent {95, 110} gives 94; with no absent
  // ids it gives 120.
  return absent_.empty() ? max_ : std::min(max_, *absent_.begin() - 1);
}

XpString K2DifferentialHistory::UnidentifiedKey() const {
  // Without a volume serial, the cards without an identifier in a camera share the single
  // kCameraStore count.
  return volume_.IsEmpty() ? XpString(kCameraStore) : volume_;
}

XpString K2DifferentialHistory::StoreKey() const { return database_.IsEmpty() ? UnidentifiedKey() : database_; }

XpResult K2DifferentialHistory::ReadCounts(const XpString& path, Counts* counts, int64_t* legacy,
                                           bool* hasLegacy) const {
  const XpIniDictHolder dict(XpIniDict::Create());
  if (!dict) return kXpErrOutOfMemory;
  const XpResult read = dict->LoadFromFile(path);
  if (read != kXpOk) return read;
  // A Stores dictionary holds one count per database key; a file without one is read by its single
  // Max instead.
  const auto* stores = dynamic_cast<const XpIniDict*>(dict->Find(kStoresKey));
  if (stores != nullptr) {
    for (int32_t index = 0; index < stores->GetCount(); ++index) {
      XpString key;
      int64_t value = 0;
      if (stores->GetKeyAt(static_cast<uint32_t>(index), &key) == kXpOk &&
          IntAt(stores->GetAt(static_cast<uint32_t>(index)), &value)) {
        (*counts)[key].max = value;
      }
    }
    ReadAbsent(*dict, counts);
    return kXpOk;
  }
  // An earlier build's file: one count, for the database it names.
  int64_t value = 0;
  // A file without Max counts nothing and still reads as kXpOk.
  if (!IntAt(dict->Find(kMaxKey), &value)) return kXpOk;
  // With a Database string the value counts for that key; without one it becomes the legacy value,
  // which CountIn grants only to a database without an identifier.
  const XpString store = StringAt(dict->Find(kDatabaseKey));
  if (!store.IsEmpty()) {
    (*counts)[store].max = value;
  } else {
    *legacy = value;
    *hasLegacy = true;
  }
  return kXpOk;
}

bool K2DifferentialHistory::CountIn(Counts* counts, int64_t legacy, bool hasLegacy, Count* value) const {
  // The order of lookups is the database's own key, then the legacy value, then the count under
  // the card's unidentified key. For example, a card counted as "V1234ABCD" before its database
  // got an identifier has that count moved under the identifier here.
  const auto own = counts->find(StoreKey());
  if (own != counts->end()) {
    *value = own->second;
    return true;
  }
  if (database_.IsEmpty()) {
    // The legacy value replaces max only; absent keeps whatever value held when it was passed in.
    if (hasLegacy) value->max = legacy;
    return hasLegacy;
  }
  // The database got its identifier since its card was last counted: the
  // count of the card without one is its own, and goes with this save.
  const auto unidentified = counts->find(UnidentifiedKey());
  if (unidentified == counts->end()) return false;
  *value = unidentified->second;
  // Erasing the unidentified key means the next write stores the count under the database's key
  // alone.
  counts->erase(unidentified);
  return true;
}

K2DifferentialHistory::Count K2DifferentialHistory::Higher(const Count& camera, const Count& store) {
  // The higher max wins whole. With equal maxima an id stays absent only if both files still list
  // it: {100, {90, 95}} and {100, {95}} give {100, {95}}.
  if (camera.max != store.max) return camera.max > store.max ? camera : store;
  Count both{camera.max, {}};
  std::set_intersection(camera.absent.begin(), camera.absent.end(), store.absent.begin(), store.absent.end(),
                        std::inserter(both.absent, both.absent.end()));
  return both;
}

XpResult K2DifferentialHistory::WriteCounts(const XpString& path, const Counts& counts) const {
  const XpIniDictHolder dict(XpIniDict::Create());
  if (!dict) return kXpErrOutOfMemory;
  // Without the key the file is still written; a later load keeps its value.
  if (dict->Add(kMaxKey, kXpIniTypeInt) == kXpOk) {
    XpIniElement* element = dict->Find(kMaxKey);
    if (element != nullptr) (void)element->SetInt64(max_);
  }
  // Without its identifier the value counts for no database when an
  // earlier build reads it.
  if (keyedByDatabase_ && !database_.IsEmpty()) {
    (void)dict->Add(kDatabaseKey, kXpIniTypeString, database_);
  }
  if (keyedByDatabase_ && dict->Add(kStoresKey, kXpIniTypeDict) == kXpOk) {
    for (const auto& [key, value] : counts) {
      const XpString path = XpString(kStoresKey) + kKeyJoin + key;
      // A key that cannot be one (a '/' in it) came from a damaged file.
      if (dict->Add(path, kXpIniTypeInt) != kXpOk) continue;
      XpIniElement* element = dict->Find(path);
      if (element != nullptr) (void)element->SetInt64(value.max);
    }
    // Absent is written only when at least one database has ids to look for again.
    const bool anyAbsent = std::any_of(counts.begin(), counts.end(),
                                       [](const auto& counted) { return !counted.second.absent.empty(); });
    if (anyAbsent && dict->Add(kAbsentKey, kXpIniTypeDict) == kXpOk) {
      for (const auto& [key, value] : counts) WriteAbsent(*dict, key, value.absent);
    }
  }
  return dict->SaveToFile(path);
}

XpResult K2DifferentialHistory::SaveCameraFile() const {
  const XpString path = GetFilePath();
  if (path.IsEmpty()) return kXpErrWrongState;
  // counts_ and cameraHolds_ change only after the write succeeds, so a failed save leaves memory
  // matching the file on disk.
  Counts counts = counts_;
  counts[StoreKey()] = Count{max_, absent_};
  const XpResult written = WriteCounts(path, counts);
  if (written != kXpOk) return written;
  KeepSaved();
  counts_ = counts;
  cameraHolds_ = Count{max_, absent_};
  ListFiles();
  return kXpOk;
}

void K2DifferentialHistory::KeepSaved() const {
  savedMax_ = max_;
  savedAbsent_ = absent_;
}

XpResult K2DifferentialHistory::Save() const {
  const Count now{max_, absent_};
  // A cameraHolds_ that is empty never equals now, so a count that was taken over or never read
  // forces the write.
  if (cameraHolds_ != now) {
    const XpResult written = SaveCameraFile();
    if (written != kXpOk) return written;
  }
  KeepSaved();
  // KeepSaved runs even when nothing was written, because the camera file already holds the count.
  return HasStoreFile() && storeHolds_ != now ? SaveStoreFile() : kXpOk;
}

XpResult K2DifferentialHistory::SaveCount() const {
  // With a store file, a count between full saves goes only to the store file; the camera file
  // waits for Save.
  if (!HasStoreFile()) return Save();
  if (storeHolds_ == Count{max_, absent_}) return kXpOk;
  const XpResult stored = SaveStoreFile();
  if (stored == kXpOk) KeepSaved();
  return stored;
}

int32_t K2DifferentialHistory::ItemsPerSave() const {
  // Integer division: the result grows by one for each full kAbsentPerItem absent ids.
  return 1 + static_cast<int32_t>(absent_.size() / kAbsentPerItem);
}

XpString K2DifferentialHistory::CountFilePath() const { return HasStoreFile() ? StoreFilePath() : GetFilePath(); }

void K2DifferentialHistory::ListFiles() const {
  // Once listed_ is set, later saves leave the registry alone.
  if (listed_) return;
  XpStringVector files{GetFilePath()};
  if (HasStoreFile()) files.push_back(StoreFilePath());
  // Best effort, in one write: a key that cannot be opened lists nothing.
  const XfRegistryKey key = SfInitToolOpenKey(kListProgram, kListSubkey);
  if (key == nullptr) return;
  XpStringVector list = key->QueryStringList(kListName, {});
  const size_t known = list.size();
  for (const XpString& file : files) {
    // Only paths that are non-empty and not yet on the list are appended, so existing entries keep
    // their order.
    if (!file.IsEmpty() && std::find(list.begin(), list.end(), file) == list.end()) list.push_back(file);
  }
  // A failed registry write leaves listed_ false, so the next save tries again.
  listed_ = list.size() == known || key->SetStringList(kListName, list) == kXpOk;
}

XpString K2DifferentialHistory::StoreFilePath() const {
  return K2CameraFilePath(folder_, kFilePrefix, storeName_, kFileExtension);
}

bool K2DifferentialHistory::HasStoreFile() const {
  // storeName_ must differ from name_ so that the store file is never the camera file itself.
  return keyedByDatabase_ && !database_.IsEmpty() && !storeName_.IsEmpty() && storeName_ != name_ &&
         !StoreFilePath().IsEmpty();
}

XpResult K2DifferentialHistory::SaveStoreFile() const {
  const XpString store = StoreFilePath();
  // The store file holds a single count, under the database's identifier.
  const XpResult stored = WriteCounts(store, Counts{{database_, Count{max_, absent_}}});
  if (stored != kXpOk) return stored;
  storeHolds_ = Count{max_, absent_};
  ListFiles();
  return kXpOk;
}

XpResult K2DifferentialHistory::ReadFile(const XpString& path, Counts* counts, int64_t* legacy, bool* hasLegacy,
                                         bool* present) {
  *present = false;
  const XpResult read = ReadCounts(path, counts, legacy, hasLegacy);
  // Only a file seen to be missing is none.
  if (read == kXpErrFileNotFound) return kXpOk;
  if (!IsUnparsed(read)) {
    *present = read == kXpOk;
    return read;
  }
  // The legacy value is dropped too, so nothing from a file set aside counts.
  counts->clear();
  *hasLegacy = false;
  // A successful rename returns kXpOk, so the caller goes on as if the file were missing.
  return SetFileAside(path, read);
}

XpResult K2DifferentialHistory::SetFileAside(const XpString& path, XpResult code) {
  XpString keptAs = path + kSetAsideSuffix;
  XpResult moved = XpCopyOrMoveFileSimple(keptAs, true, path);
  // The names "<path><suffix>", then "<path><suffix>1", "<path><suffix>2" and so on are tried
  // until one is free.
  for (int number = 1; moved == kXpErrAlreadyExists; ++number) {
    keptAs = path + kSetAsideSuffix + XpString::FromUtf8(std::to_string(number));
    moved = XpCopyOrMoveFileSimple(keptAs, true, path);
  }
  if (moved != kXpOk) return moved;
  // The refusal is recorded with EBADMSG, and the entry in setAside_ keeps the reading code beside
  // it.
  XpRecordSysRefusal("read", path.ToMultiByte().ToStdString(), kNotAHistory,
                     "is no import history; kept as " + keptAs.ToMultiByte().ToStdString());
  setAside_.push_back({path, keptAs, code, XpLastSysFailure()});
  return kXpOk;
}

XpResult K2DifferentialHistory::Load() {
  const XpString path = GetFilePath();
  if (path.IsEmpty()) return kXpErrWrongState;
  // setAside_ lists only the files set aside by this load.
  setAside_.clear();
  if (!keyedByDatabase_) return LoadLast(path);
  Counts counts;
  int64_t legacy = 0;
  bool hasLegacy = false;
  bool present = false;
  const XpResult read = ReadFile(path, &counts, &legacy, &hasLegacy, &present);
  if (read != kXpOk) return read;
  // A first file is made now, one that cannot be made told by the call
  // that failed; beside a store file, by the run's Save, the store file
  // holding the count meanwhile.
  if (!present && !HasStoreFile()) {
    const XpResult made = SaveCameraFile();
    if (made != kXpOk) return made;
    counts = counts_;
  }
  Count value{max_, absent_};
  bool found = CountIn(&counts, legacy, hasLegacy, &value);
  // A count taken over leaves the camera's file with the next save.
  const bool takenOver = found && counts.find(StoreKey()) == counts.end();
  cameraHolds_ = found && !takenOver ? std::optional<Count>(value) : std::nullopt;
  counts_ = counts;
  Count stored;
  bool storeFound = false;
  const XpResult storeRead = LoadStoreCount(&stored, &storeFound);
  if (storeRead != kXpOk) return storeRead;
  if (storeFound) {
    // The store file may be ahead when the card was last counted in another camera or reader, so
    // the higher of the two counts is kept.
    value = found ? Higher(value, stored) : stored;
    found = true;
  }
  if (found) {
    max_ = value.max;
    absent_ = value.absent;
  }
  KeepSaved();
  // A store file behind the count (a kill between the two saves, or a first
  // count) is brought up, so that a reader without a serial counts as the
  // camera did; none at all stands for a count of 0.
  const bool nothingCounted = max_ == 0 && absent_.empty();
  // For example, a camera file counting 120 with no store file yet gets one written; with nothing
  // counted and no store file, nothing is written.
  const bool storeBehind = HasStoreFile() && (storeFound ? storeHolds_ != Count{max_, absent_} : !nothingCounted);
  if (storeBehind) (void)SaveStoreFile();  // best effort: the camera's file holds the count
  return kXpOk;
}

XpResult K2DifferentialHistory::LoadLast(const XpString& path) {
  const XpIniDictHolder dict(XpIniDict::Create());
  if (!dict) return kXpErrOutOfMemory;
  const XpResult read = dict->LoadFromFile(path);
  // A missing file is made at once with the current max_.
  if (read == kXpErrFileNotFound) return SaveCameraFile();
  if (IsUnparsed(read)) {
    const XpResult aside = SetFileAside(path, read);
    return aside != kXpOk ? aside : SaveCameraFile();
  }
  if (read != kXpOk) return read;
  int64_t value = 0;
  // A file without Max leaves max_ as it was.
  if (IntAt(dict->Find(kMaxKey), &value)) max_ = value;
  KeepSaved();
  return kXpOk;
}

XpResult K2DifferentialHistory::LoadStoreCount(Count* value, bool* found) {
  *found = false;
  // storeHolds_ is emptied first, so a store file that was not read compares unequal and is
  // written by the next save.
  storeHolds_.reset();
  if (!HasStoreFile()) return kXpOk;
  Counts own;
  int64_t unused = 0;
  bool none = false;
  bool present = false;
  const XpResult read = ReadFile(StoreFilePath(), &own, &unused, &none, &present);
  if (read != kXpOk || !present) return read;
  const auto counted = own.find(database_);
  // A store file without this database's key counts as not found.
  if (counted == own.end()) return kXpOk;
  *value = counted->second;
  storeHolds_ = counted->second;
  *found = true;
  return kXpOk;
}
