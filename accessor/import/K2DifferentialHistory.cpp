#include "accessor/import/K2DifferentialHistory.h"


#include "framework/suite/SfInitTool.h"
#include "accessor/import/K2ImportNames.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/path/XpPath.h"
#include "platform/value/XpIniDict.h"

namespace {

// Whether the file's value was counted in the database identity: an
// identity that is empty counts for nothing, nor does a file without one.
bool CountsFor(const XpIniElement& dict, const XpString& identity) {
  const XpIniElement* stored = dict.Find(K2DifferentialHistory::kDatabaseKey);
  XpString text;
  return !identity.IsEmpty() && stored != nullptr && stored->GetType() == kXpIniTypeString &&
         stored->GetString(&text) == kXpOk && text == identity;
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

XpResult K2DifferentialHistory::Save() const {
  const XpString path = GetFilePath();
  if (path.IsEmpty()) return kXpErrWrongState;
  const XpIniDictHolder dict(XpIniDict::Create());
  if (!dict) return kXpErrOutOfMemory;
  // Without the key the file is still written; a later load keeps its value.
  if (dict->Add(kMaxKey, kXpIniTypeInt) == kXpOk) {
    XpIniElement* element = dict->Find(kMaxKey);
    if (element != nullptr) (void)element->SetInt64(max_);
  }
  // Without its identifier the value counts for no database when read.
  if (keyedByDatabase_ && !database_.IsEmpty()) {
    (void)dict->Add(kDatabaseKey, kXpIniTypeString, database_);
  }
  const XpResult written = dict->SaveToFile(path);
  if (written == kXpOk) {
    savedMax_ = max_;
    (void)SfInitToolAddListEntry(kListProgram, kListSubkey, kListName, path);
  }
  return written;
}

XpResult K2DifferentialHistory::Load() {
  const XpString path = GetFilePath();
  if (path.IsEmpty()) return kXpErrWrongState;
  if (!XpPathExists(path)) {
    // A first file that cannot be made is told by the call that failed.
    const XpResult made = Save();
    if (made != kXpOk) return made;
  }
  const XpIniDictHolder dict(XpIniDict::Create());
  if (!dict) return kXpErrOutOfMemory;
  const XpResult read = dict->LoadFromFile(path);
  if (read != kXpOk) return read;
  if (keyedByDatabase_ && !CountsFor(*dict, database_)) {
    savedMax_ = max_;
    return kXpOk;
  }
  const XpIniElement* element = dict->Find(kMaxKey);
  int64_t value = 0;
  if (element != nullptr && element->GetType() == kXpIniTypeInt &&
      element->GetInt64(&value) == kXpOk) {
    max_ = value;
  }
  savedMax_ = max_;
  return kXpOk;
}
