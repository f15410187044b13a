/*
 * Lists the DCF folders below a card folder in one recursive walk, then answers lookups by a
 * folder's three leading characters. Each Build clears the folder, refusal and unread tables and
 * marks the index built before anything is opened, so a failed build leaves IsBuilt true with
 * empty tables. Walk opens each subfolder relative to the folder holding it. It sends 8-character
 * folders to Insert, 8-character entries of other kinds to Refuse, and failed opens or listings to
 * KeepUnread. Find, FindRefused and FindUnread only read those tables afterwards.
 */
#include "camerastore/xdb/XdbDCFFolderIndex.h"

#include <cerrno>

#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpTreeFolder.h"
#include "platform/fs/XpSysFailure.h"

namespace XdbAccessor {

namespace {

const char16_t* const kOwnSuffix = u"ZXDCF";
const char16_t* const kKavoSuffix = u"_KAVO";
const char16_t* const kCopySuffix = u"_COPY";
constexpr int32_t kFolderNameLength = 8;
constexpr int32_t kSuffixLength = 5;
constexpr int32_t kFolderDigits = 3;
constexpr const char kSearchCall[] = "find";
constexpr const char kIsLink[] = "is a link";
constexpr const char kNotFolder[] = "is not a folder";
constexpr const char kListCall[] = "list";
constexpr const char kUnreadable[] = "could not be read";

// The order of preference of folder suffixes.
constexpr int32_t kOwnRank = 0;
constexpr int32_t kKavoRank = 1;
constexpr int32_t kCopyRank = 2;
constexpr int32_t kOtherRank = 3;

bool SameNoCase(const XpString& a, const char16_t* b) { return a.CompareNoCase(b) == 0; }

// Case is ignored: "zxdcf" ranks 0 like "ZXDCF", and any suffix outside the three known ones ranks
// 3.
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
  // Only a to z are changed, so "1a0" and "1A0" share the key "1A0", while any other character
  // must match exactly.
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
  refused_.clear();
  unread_.clear();
  built_ = true;
  XpRootedTree tree;
  XpTreeFolder top;
  if (tree.Open(path) != kXpOk || tree.OpenFolder(path, &top) != kXpOk) {
    return false;
  }
  Walk(top, 0, maxDepth);
  return true;
}

bool XdbDCFFolderIndex::Build(XpTreeFolder& top, int32_t maxDepth) {
  folders_.clear();
  refused_.clear();
  unread_.clear();
  built_ = true;
  if (!top.IsOpen()) {
    return false;
  }
  Walk(top, 0, maxDepth);
  return true;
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

XpSysFailure XdbDCFFolderIndex::FindRefused(const XpString& digits) const {
  const auto at = refused_.find(KeyOf(digits));
  return at != refused_.end() ? at->second : XpSysFailure();
}

XpSysFailure XdbDCFFolderIndex::FindUnread(const XpString& digits) const {
  if (unread_.empty()) {
    return XpSysFailure();
  }
  const std::u16string key = KeyOf(digits);
  for (const XpSysFailure& unread : unread_) {
    // The last component of the failure's path names the folder; with no '/', rfind gives npos and
    // npos + 1 wraps to 0, so the whole path is used.
    const XpString name = XpString::FromUtf8(unread.path.substr(unread.path.rfind('/') + 1));
    if (KeyOf(name.Left(kFolderDigits)) == key) {
      return unread;
    }
  }
  return unread_.front();
}

void XdbDCFFolderIndex::KeepUnread(const std::string& path) {
  // Walk clears the thread's failure before each call it checks, so what is read here belongs to
  // the call that just failed.
  XpSysFailure unread = XpLastSysFailure();
  if (unread.Empty()) {
    // Refused before any call: the folder itself is in question.
    unread = XpSysFailure{kListCall, path, 0, kUnreadable};
  }
  unread_.push_back(unread);
}

void XdbDCFFolderIndex::Walk(XpTreeFolder& folder, int32_t depth, int32_t maxDepth) {
  std::vector<XpTreeFolder::Entry> entries;
  XpClearSysFailure();
  if (folder.List(&entries) != kXpOk) {
    KeepUnread(folder.Path());
    return;
  }
  for (const XpTreeFolder::Entry& entry : entries) {
    const XpString name = XpString::FromUtf8(entry.name);
    // Eight characters are three digits and a five-character suffix; entries with other names are
    // neither indexed nor refused.
    const bool named = name.GetLength() == kFolderNameLength;
    if (entry.kind != XpRootedTree::Kind::kFolder) {
      if (named) {
        Refuse(folder.PathOf(entry.name), name, entry.kind == XpRootedTree::Kind::kLink);
      }
      continue;
    }
    if (named) {
      Insert(XpString::FromUtf8(folder.PathOf(entry.name)), name);
    }
    // With maxDepth 2, the top (depth 0) and its subfolders (depth 1) are listed, while their
    // subfolders are only indexed, not opened.
    if (depth + 1 >= maxDepth) {
      continue;
    }
    XpTreeFolder child;
    XpClearSysFailure();
    if (folder.OpenFolder(entry.name, &child) != kXpOk) {
      KeepUnread(folder.PathOf(entry.name));
      continue;
    }
    XpTreeFolder::Descent below(folder, child);
    Walk(child, depth + 1, maxDepth);
  }
}

void XdbDCFFolderIndex::Refuse(const std::string& path, const XpString& name, bool link) {
  // operator[] makes an empty refusal on the first sight of a key, which the lines below fill; a
  // later entry of the same number leaves it as it is.
  XpSysFailure& refusal = refused_[KeyOf(name.Left(kFolderDigits))];
  if (!refusal.Empty()) {
    return;  // the first one met is told
  }
  refusal.call = kSearchCall;
  refusal.path = path;
  // A link gets ELOOP; any other kind that is no folder gets ENOTDIR.
  refusal.error = link ? ELOOP : ENOTDIR;
  refusal.reason = link ? kIsLink : kNotFolder;
}

void XdbDCFFolderIndex::Insert(const XpString& path, const XpString& name) {
  const XpString suffix = name.Right(kSuffixLength);
  const int32_t rank = SuffixRank(suffix);
  std::vector<Folder>& list = folders_[KeyOf(name.Left(kFolderDigits))];
  // Whether the new folder goes before entry.
  const auto goesBefore = [&](const Folder& entry) {
    const int32_t entryRank = SuffixRank(entry.suffix);
    // A ranked suffix goes before the first entry of its own rank or worse, so among equal ranks
    // the latest inserted comes first. An unranked one goes after all ranked entries and before
    // the first unranked suffix that is greater ignoring case. Example: into [100ZXDCF, 100_COPY,
    // 100ABCDE], 100_KAVO lands before 100_COPY and 100AAAAA before 100ABCDE.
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
