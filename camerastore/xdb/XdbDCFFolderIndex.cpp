#include "camerastore/xdb/XdbDCFFolderIndex.h"

#include "platform/fs/XpDir.h"
#include "platform/path/XpPath.h"

namespace XdbAccessor {

namespace {

const char16_t* const kOwnSuffix = u"ZXDCF";
const char16_t* const kKavoSuffix = u"_KAVO";
const char16_t* const kCopySuffix = u"_COPY";
constexpr int32_t kFolderNameLength = 8;
constexpr int32_t kSuffixLength = 5;
constexpr int32_t kFolderDigits = 3;

// The order of preference of folder suffixes.
constexpr int32_t kOwnRank = 0;
constexpr int32_t kKavoRank = 1;
constexpr int32_t kCopyRank = 2;
constexpr int32_t kOtherRank = 3;

bool SameNoCase(const XpString& a, const char16_t* b) { return a.CompareNoCase(b) == 0; }

int32_t SuffixRank(const XpString& suffix) {
  if (SameNoCase(suffix, kOwnSuffix)) {
    return kOwnRank;
  }
  if (SameNoCase(suffix, kKavoSuffix)) {
    return kKavoRank;
  }
  return SameNoCase(suffix, kCopySuffix) ? kCopyRank : kOtherRank;
}

// The key of a name's leading characters: ASCII letters upper-cased, as
// the comparison ignoring case takes them.
std::u16string KeyOf(const XpString& lead) {
  std::u16string key(lead.View());
  for (char16_t& ch : key) {
    if (ch >= u'a' && ch <= u'z') {
      ch = static_cast<char16_t>(ch - u'a' + u'A');
    }
  }
  return key;
}

}  // namespace

bool XdbDCFFolderIndex::Build(const XpString& path, int32_t maxDepth) {
  folders_.clear();
  built_ = true;
  return Walk(path, 0, maxDepth);
}

std::vector<XpString> XdbDCFFolderIndex::Find(const XpString& digits) const {
  std::vector<XpString> found;
  const auto at = folders_.find(KeyOf(digits));
  if (at != folders_.end()) {
    for (const Folder& folder : at->second) {
      found.push_back(folder.path);
    }
  }
  return found;
}

bool XdbDCFFolderIndex::Walk(const XpString& path, int32_t depth, int32_t maxDepth) {
  XpDir dir(path);
  if (dir.BeginEnum(kXpEnumAll, XpString()) != kXpOk) {
    return false;
  }
  for (XpSharedPtr<XpAbstractFSObj> entry = dir.GetNext(); entry.Get() != nullptr;
       entry = dir.GetNext()) {
    if (!entry->IsDirectory()) {
      continue;
    }
    const XpString child = entry->GetPath();
    const XpString name = XpPathGetLeafName(child);
    if (name.GetLength() == kFolderNameLength) {
      Insert(child, name);
    }
    if (depth + 1 < maxDepth) {
      (void)Walk(child, depth + 1, maxDepth);  // an unreadable folder adds nothing
    }
  }
  (void)dir.EndEnum();
  return true;
}

void XdbDCFFolderIndex::Insert(const XpString& path, const XpString& name) {
  const XpString suffix = name.Right(kSuffixLength);
  const int32_t rank = SuffixRank(suffix);
  std::vector<Folder>& list = folders_[KeyOf(name.Left(kFolderDigits))];
  // Whether the new folder goes before entry.
  const auto goesBefore = [&](const Folder& entry) {
    const int32_t entryRank = SuffixRank(entry.suffix);
    if (rank < kOtherRank) {
      return entryRank >= rank;
    }
    return entryRank == kOtherRank && entry.suffix.CompareNoCase(suffix.CStr()) > 0;
  };
  auto at = list.begin();
  while (at != list.end() && !goesBefore(*at)) {
    ++at;
  }
  list.insert(at, Folder{path, suffix});
}

}  // namespace XdbAccessor
