/*
 * Keeps a list of imported-file records under a name and stores them as one file, name + ".xml",
 * in an "Importer" folder under the user's application data. Load appends the records of the
 * file's "ImportedFiles" array, and Save writes all held records there. A successful save also
 * puts the file's path on the init tool's "Delete" list under "ImportHistory". AddImportedFile
 * keeps one record per path, ignoring case.
 */
#include "framework/suite/SfDCFImportHistory.h"

#include <algorithm>

#include "framework/suite/SfDCFEntryList.h"
#include "framework/suite/SfInitTool.h"
#include "platform/fs/XpAbstractDir.h"
#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/path/XpPath.h"
#include "platform/shell/XpSpecialFolder.h"
#include "platform/value/XpIniArray.h"
#include "platform/value/XpIniDict.h"

namespace {

constexpr const char16_t* kCompany = u"Kavo Corporation";
constexpr const char16_t* kSuite = u"Kavo Telvane";
constexpr const char16_t* kFolder = u"Importer";
constexpr const char16_t* kExtension = u".xml";
constexpr const char16_t* kFilesKey = u"ImportedFiles";
constexpr const char16_t* kInitToolSubkey = u"ImportHistory";
constexpr const char16_t* kInitToolList = u"Delete";

// Appends one dictionary per record to files.
void WriteRecords(const std::vector<SfDCFImportedFile>& records, XpIniElement& files) {
  for (const SfDCFImportedFile& record : records) {
    // A failed insert, or an appended element that is not a dictionary, skips that record, so the
    // file can hold fewer records than were passed. The result of Write is ignored.
    if (files.InsertAt(XpIniArray::kAppend, kXpIniTypeDict) != kXpOk) continue;
    XpIniElement* entry = files.GetAt(files.GetCount() - 1);
    if (entry == nullptr || entry->GetType() != kXpIniTypeDict) continue;
    (void)record.Write(static_cast<XpIniDict&>(*entry));
  }
}

}  // namespace

SfDCFImportHistory::SfDCFImportHistory(const XpString& name) : name_(name) {}

SfDCFImportHistory::~SfDCFImportHistory() = default;

// Rejects an empty name, "." and "..", and any name with '/' or NUL, so the joined path names one
// file directly inside the folder.
bool SfDCFImportHistory::HasValidName() const {
  const std::u16string_view name = name_.View();
  if (name.empty() || name == u"." || name == u"..") return false;
  return name.find_first_of(std::u16string_view(u"/\0", 2)) == std::u16string_view::npos;
}

XpString SfDCFImportHistory::GetFilePath() const {
  if (!HasValidName()) return XpString();
  // With no application data path the file path is empty.
  const XpString appData = XpGetAppDataPath(kCompany, kSuite, XpString(), true);
  if (appData.IsEmpty()) return XpString();
  const XpString folder = XpPathJoin(appData, kFolder);
  (void)XpCreateDirectoryTree(folder);
  return XpPathJoin(folder, name_ + kExtension);
}

XpResult SfDCFImportHistory::Load() {
  // An invalid name gives kXpErrOpenForWriteFailed for loading as well as saving.
  if (!HasValidName()) return kXpErrOpenForWriteFailed;
  XpIniDictHolder dict(XpIniDict::Create());
  if (!dict) return kXpErrOutOfMemory;
  const XpString path = GetFilePath();
  // A missing file gives kXpErrFileNotFound and leaves records_ unchanged.
  if (!XpFileExists(path)) return kXpErrFileNotFound;
  const XpResult loaded = dict->LoadFromFile(path);
  if (loaded != kXpOk) return loaded;
  const XpIniElement* files = dict->Find(kFilesKey);
  // An absent key, or one that is not an array, counts as a file with no records.
  if (files == nullptr || files->GetType() != kXpIniTypeArray) return kXpOk;
  // Records are appended to those already held; records_ is not cleared first.
  for (int32_t index = 0; index < files->GetCount(); ++index) {
    const XpIniElement* entry = files->GetAt(index);
    if (entry == nullptr || entry->GetType() != kXpIniTypeDict) continue;
    SfDCFImportedFile record;
    (void)record.Read(static_cast<const XpIniDict&>(*entry));
    records_.push_back(record);
  }
  return kXpOk;
}

XpResult SfDCFImportHistory::Save() {
  if (!HasValidName()) return kXpErrOpenForWriteFailed;
  XpIniDictHolder dict(XpIniDict::Create());
  if (!dict) return kXpErrOutOfMemory;
  // If the array cannot be added, a file with no records is still saved.
  if (dict->Add(kFilesKey, kXpIniTypeArray) == kXpOk) {
    WriteRecords(records_, *dict->Find(kFilesKey));
  }
  const XpString path = GetFilePath();
  const XpResult saved = dict->SaveToFile(path);
  dict.reset();
  // The path is registered only after a successful save, and a failed registration does not change
  // the returned result.
  if (saved == kXpOk) {
    (void)SfInitToolAddListEntry(kSuite, kInitToolSubkey, kInitToolList, path);
  }
  return saved;
}

void SfDCFImportHistory::AddImportedFile(const XpString& fullPath) {
  const SfDCFImportedFile record(fullPath);
  // A match replaces the held record in its place, so a path differing only in case is not added
  // twice.
  const auto same = std::find_if(records_.begin(), records_.end(), [&](const SfDCFImportedFile& held) {
    return held.GetPath().CompareNoCase(record.GetPath().CStr()) == 0;
  });
  if (same != records_.end()) {
    *same = record;
    return;
  }
  records_.push_back(record);
}

bool SfDCFImportHistory::Contains(const XpString& fullPath) const {
  const SfDCFImportedFile record(fullPath);
  // Compares with the records' own equality, not with the case-insensitive path match used by
  // AddImportedFile.
  return std::find(records_.begin(), records_.end(), record) != records_.end();
}

// For a directory, the result is true only when every listed entry is contained, so an empty
// directory gives true. A null object, a failed cast or a failed listing gives false.
bool SfDCFImportHistory::Contains(const XpSharedPtr<XpAbstractFSObj>& object) const {
  if (!object) return false;
  if (object->IsFile()) return Contains(object->GetPath());
  XpSharedPtr<XpAbstractDir> dir(object);
  if (!dir) return false;
  XpStringVector entries;
  if (SfDCFListEntries(*dir, &entries) != kXpOk) return false;
  return std::all_of(entries.begin(), entries.end(),
                     [&](const XpString& entry) { return Contains(entry); });
}
