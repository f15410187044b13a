#include "accessor/import/K2ImportJournal.h"

#include <algorithm>

#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpFileOperations.h"
#include "accessor/import/K2ImportNames.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/path/XpPath.h"
#include "platform/value/XpIniArray.h"
#include "platform/value/XpIniDict.h"

namespace {

XpString StringAt(const XpIniElement& container, const char16_t* key) {
  XpString text;
  const XpIniElement* element = container.Find(key);
  if (element == nullptr || element->GetString(&text) != kXpOk) return XpString();
  return text;
}

XpStringVector StringsAt(const XpIniElement& container, const char16_t* key) {
  XpStringVector texts;
  const XpIniElement* list = container.Find(key);
  for (int32_t index = 0; list != nullptr && index < list->GetCount(); ++index) {
    XpString text;
    if (list->GetAt(index)->GetString(&text) == kXpOk) texts.push_back(text);
  }
  return texts;
}

[[nodiscard]] XpResult AddStrings(XpIniElement* container, const char16_t* key, const XpStringVector& texts) {
  XpResult result = container->Add(key, kXpIniTypeArray);
  XpIniElement* list = container->Find(key);
  for (size_t index = 0; result == kXpOk && index < texts.size(); ++index) {
    result = list->InsertAt(XpIniArray::kAppend, kXpIniTypeString, texts[index]);
  }
  return result;
}

// The entry a content dictionary holds; false without its id.
bool ReadEntry(const XpIniElement& content, K2ImportJournal::Entry* entry) {
  const XpIniElement* guid = content.Find(K2ImportJournal::kGuidKey);
  if (guid == nullptr || guid->GetType() != kXpIniTypeInt || guid->GetInt64(&entry->guid) != kXpOk) {
    return false;
  }
  const XpIniElement* album = content.Find(K2ImportJournal::kAlbumKey);
  if (album == nullptr || album->GetInt32(&entry->albumId) != kXpOk) entry->albumId = -1;
  entry->folder = StringAt(content, K2ImportJournal::kFolderKey);
  entry->files = StringsAt(content, K2ImportJournal::kFilesKey);
  entry->cameraFiles = StringsAt(content, K2ImportJournal::kCameraKey);
  return true;
}

[[nodiscard]] XpResult WriteEntry(const K2ImportJournal::Entry& entry, XpIniElement* content) {
  XpResult result = content->Add(K2ImportJournal::kGuidKey, kXpIniTypeInt, entry.guid);
  if (result == kXpOk) result = content->Add(K2ImportJournal::kAlbumKey, kXpIniTypeInt, entry.albumId);
  if (result == kXpOk) result = content->Add(K2ImportJournal::kFolderKey, kXpIniTypeString, entry.folder);
  if (result == kXpOk) result = AddStrings(content, K2ImportJournal::kFilesKey, entry.files);
  if (result == kXpOk) result = AddStrings(content, K2ImportJournal::kCameraKey, entry.cameraFiles);
  return result;
}

}  // namespace

K2ImportJournal::K2ImportJournal(const XpString& name, const XpString& folder)
    : name_(name), folder_(folder) {}

XpString K2ImportJournal::GetFilePath() const {
  return K2CameraFilePath(folder_, kFilePrefix, name_, kFileExtension);
}

XpResult K2ImportJournal::Load() {
  entries_.clear();
  record_ = XpString();
  const XpString path = GetFilePath();
  if (path.IsEmpty()) return kXpErrWrongState;
  if (!XpPathExists(path)) return kXpOk;
  const XpIniDictHolder dict(XpIniDict::Create());
  if (!dict) return kXpErrOutOfMemory;
  const XpResult read = dict->LoadFromFile(path);
  if (read != kXpOk) return read;
  record_ = StringAt(*dict, kRecordKey);
  const XpIniElement* contents = dict->Find(kContentsKey);
  for (int32_t index = 0; contents != nullptr && index < contents->GetCount(); ++index) {
    Entry entry;
    if (ReadEntry(*contents->GetAt(index), &entry)) Enter(entry);
  }
  return kXpOk;
}

XpResult K2ImportJournal::Save() const {
  const XpString path = GetFilePath();
  if (path.IsEmpty()) return kXpErrWrongState;
  const XpIniDictHolder dict(XpIniDict::Create());
  if (!dict) return kXpErrOutOfMemory;
  XpResult result = dict->Add(kRecordKey, kXpIniTypeString, record_);
  if (result == kXpOk) result = dict->Add(kContentsKey, kXpIniTypeArray);
  XpIniElement* contents = dict->Find(kContentsKey);
  for (size_t index = 0; result == kXpOk && index < entries_.size(); ++index) {
    result = contents->InsertAt(XpIniArray::kAppend, kXpIniTypeDict);
    if (result == kXpOk) result = WriteEntry(entries_[index], contents->GetAt(contents->GetCount() - 1));
  }
  return result == kXpOk ? dict->SaveToFile(path) : result;
}

XpResult K2ImportJournal::Remove() {
  entries_.clear();
  const XpString path = GetFilePath();
  if (path.IsEmpty() || !XpPathExists(path)) return kXpOk;
  const XpResult removed = XpDeleteFile(path);
  if (removed != kXpOk) return removed;
  return XpSyncFolder(folder_.ToMultiByte().CStr());
}

const K2ImportJournal::Entry* K2ImportJournal::Find(int64_t guid) const {
  const auto found =
      std::find_if(entries_.begin(), entries_.end(), [guid](const Entry& entry) { return entry.guid == guid; });
  return found != entries_.end() ? &*found : nullptr;
}

void K2ImportJournal::Enter(const Entry& entry) {
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&entry](const Entry& known) { return known.guid == entry.guid; });
  if (found != entries_.end()) {
    *found = entry;
    return;
  }
  entries_.push_back(entry);
}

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

int64_t K2ImportJournal::LowestGuid() const {
  if (entries_.empty()) return 0;
  return std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
           return a.guid < b.guid;
         })->guid;
}
