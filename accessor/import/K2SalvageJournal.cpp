#include "accessor/import/K2SalvageJournal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "accessor/import/K2CardPath.h"
#include "platform/fs/XpFileOpSupport.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/path/XpPath.h"
#include "platform/result/XpResultTranslation.h"
#include "platform/text/XpStringA.h"

namespace {

// Set-aside names tried before the journal is refused as it stands.
constexpr int kMostSetAsides = 100;
constexpr const char16_t* kSetAsideJoin = u"-";
constexpr char16_t kSeparator = u'/';
// Between an identity's size, time and name.
constexpr char16_t kIdentityJoin = u':';

std::string Utf8(const XpString& text) { return text.ToMultiByte().ToStdString(); }

bool IsAbsolute(const XpString& path) { return !path.IsEmpty() && path.View().front() == kSeparator; }

XpString WithoutTrailingSeparator(const XpString& path) {
  XpString trimmed = path;
  XpPathRemoveTrailingBackslash(trimmed);
  return trimmed;
}

// path is one name right in the absolute folder.
bool IsRightIn(const XpString& folder, const XpString& path) {
  if (!IsAbsolute(folder)) {
    return false;
  }
  XpString parent = folder;
  XpPathAddTrailingBackslash(parent);
  const XpString name = XpPathGetFileName(path);
  return XpPathGetDirectory(path) == parent && !name.IsEmpty() && name != u"." && name != u"..";
}

bool IsCopyEntry(const K2SalvageJournal::Entry& entry) {
  return entry.cameraFiles.size() == 1 && entry.files.size() == 1;
}

// The copy is seen to be absent; a look that failed sees nothing.
bool IsSeenAbsent(const XpString& path) {
  struct stat info {};
  if (XpSysCalls::Current().Lstat(Utf8(path).c_str(), &info) == 0) {
    return false;
  }
  return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace

K2SalvageJournal::K2SalvageJournal(const XpString& key, const XpString& folder, const XpString& root,
                                   const XpString& destination, bool cardKnown)
    : journal_(key.IsEmpty() ? XpString(kName) : XpString(kName) + kJoin + key, folder),
      name_(key.IsEmpty() ? XpString(kName) : XpString(kName) + kJoin + key),
      folder_(folder),
      root_(root),
      destination_(WithoutTrailingSeparator(destination)),
      cardKnown_(cardKnown) {}

XpResult K2SalvageJournal::TakeUp() {
  XpResult result = Read(journal_);
  if (result != kXpOk) {
    return result;
  }
  for (const Entry& entry : journal_.GetEntries()) {
    next_ = std::max(next_, entry.guid + 1);
  }
  // A card with a key of its own also takes up the earlier build's journal
  // of no key; a card without one reads it as its own.
  if (name_ != kName) {
    K2ImportJournal earlier(kName, folder_);
    result = Read(earlier);
    if (result != kXpOk) {
      return result;
    }
    TakeUpEarlierBuild(earlier);
  }
  Admit();
  for (const Entry& entry : journal_.GetEntries()) {
    if (entry.albumId != kMarkTag && IsCopyEntry(entry)) {
      earlier_[std::u16string(entry.cameraFiles[0].View())] = entry.guid;
    }
  }
  return kXpOk;
}

XpResult K2SalvageJournal::Read(K2ImportJournal& journal) {
  const XpString path = journal.GetFilePath();
  if (path.IsEmpty()) {
    return kXpOk;  // no folder for journals: nothing is entered, so nothing is copied
  }
  struct stat info {};
  XpClearSysFailure();
  if (XpSysCalls::Current().Lstat(Utf8(path).c_str(), &info) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      return kXpOk;  // seen to be absent
    }
    if (XpLastSysFailure().Empty()) {
      XpRecordSysFailure("lstat", Utf8(path), error);
    }
    return XpResultFromErrno(error);
  }
  XpClearSysFailure();
  const XpResult loaded = journal.Load();
  if (loaded == kXpOk) {
    return kXpOk;
  }
  const XpSysFailure cause = XpLastSysFailure();
  // A call that failed is no answer of the file's: the run stops on it.
  if (!cause.Empty() && cause.reason.empty()) {
    return loaded;
  }
  return SetAside(path, loaded, cause);
}

XpResult K2SalvageJournal::SetAside(const XpString& path, XpResult code, const XpSysFailure& cause) {
  XpSysFailure told = cause;
  if (told.Empty()) {
    XpClearSysFailure();
    XpRecordSysRefusal("read", Utf8(path), EINVAL, "is no journal that can be read");
    told = XpLastSysFailure();
  }
  for (int attempt = 1; attempt <= kMostSetAsides; ++attempt) {
    XpString aside = path + kSetAsideSuffix;
    if (attempt > 1) {
      aside = aside + kSetAsideJoin + XpString::FromUtf8(std::to_string(attempt));
    }
    XpClearSysFailure();
    const int error = XpFsRenameNoReplace(path, aside);
    if (error == 0) {
      Note note;
      note.kind = Note::Kind::kSetAside;
      note.file = path;
      note.other = aside;
      note.code = code;
      note.cause = told;
      notes_.push_back(note);
      return kXpOk;
    }
    if (error != EEXIST) {
      if (XpLastSysFailure().Empty()) {
        XpRecordSysFailure("rename", Utf8(aside), error, true);
      }
      return XpResultFromErrno(error);
    }
  }
  XpClearSysFailure();
  XpRecordSysRefusal("rename", Utf8(path), EEXIST, "cannot be set aside: every name beside it is taken");
  return kXpErrAlreadyExists;
}

void K2SalvageJournal::TakeUpEarlierBuild(K2ImportJournal& earlier) {
  size_t refused = 0;
  XpString first;
  size_t taken = 0;
  for (const Entry& old : earlier.GetEntries()) {
    Entry entry = old;
    entry.albumId = kNoMark;
    XpString outside = Outside(destination_, &entry);
    if (outside.IsEmpty() && !IsCopyEntry(entry)) {
      outside = entry.folder;
    }
    if (!outside.IsEmpty()) {
      first = refused++ == 0 ? outside : first;
      continue;
    }
    const auto same = std::find_if(journal_.GetEntries().begin(), journal_.GetEntries().end(), [&entry](const Entry& e) {
      return IsCopyEntry(e) && e.cameraFiles[0] == entry.cameraFiles[0] && e.files[0] == entry.files[0];
    });
    if (same != journal_.GetEntries().end()) {
      continue;  // taken up by a run that could not let the file go
    }
    entry.guid = NextGuid();
    journal_.Enter(entry);
    ++taken;
  }
  if (refused != 0) {
    XpClearSysFailure();
    XpRecordSysRefusal("read", Utf8(earlier.GetFilePath()), EACCES,
                       "names " + Utf8(first) + " outside the card and the destination");
    Note note;
    note.file = earlier.GetFilePath();
    note.other = first;
    note.count = refused;
    note.code = kXpErrAccessDenied;
    note.cause = XpLastSysFailure();
    notes_.push_back(note);
  }
  // The earlier file goes only once what it gave is written here.
  if (taken != 0 && journal_.Save() != kXpOk) {
    return;
  }
  (void)earlier.Remove();  // one that stays is taken up again, each entry once
}

void K2SalvageJournal::Admit() {
  std::map<int64_t, XpString> marks;
  for (const Entry& entry : journal_.GetEntries()) {
    if (entry.albumId == kMarkTag && IsAbsolute(entry.folder)) {
      marks[entry.guid] = WithoutTrailingSeparator(entry.folder);
    }
  }
  std::vector<Entry> kept;
  size_t refused = 0;
  XpString first;
  for (const Entry& entry : journal_.GetEntries()) {
    Entry admitted = entry;
    XpString outside;
    if (entry.albumId == kMarkTag) {
      outside = marks.count(entry.guid) != 0 ? XpString() : entry.folder;
    } else {
      // Where its run wrote: its mark's destination, else the present one.
      const auto mark = marks.find(entry.albumId);
      outside = Outside(mark != marks.end() ? mark->second : destination_, &admitted);
    }
    if (outside.IsEmpty()) {
      kept.push_back(std::move(admitted));
    } else {
      first = refused++ == 0 ? outside : first;
    }
  }
  journal_.ForgetEntries();
  for (const Entry& entry : kept) {
    journal_.Enter(entry);
  }
  if (refused == 0) {
    return;
  }
  // Told as a refusal of the journal itself: what it names is not touched.
  XpClearSysFailure();
  XpRecordSysRefusal("read", Utf8(journal_.GetFilePath()), EACCES, "names " + Utf8(first) + " outside its folders");
  Note note;
  note.file = journal_.GetFilePath();
  note.other = first;
  note.count = refused;
  note.code = kXpErrAccessDenied;
  note.cause = XpLastSysFailure();
  notes_.push_back(note);
}

XpString K2SalvageJournal::Outside(const XpString& destination, Entry* entry) const {
  // The dated folder lies right in the destination, the copy right in the
  // dated folder.
  const XpString folder = WithoutTrailingSeparator(entry->folder);
  if (!IsRightIn(destination, folder)) {
    return entry->folder;
  }
  for (const XpString& file : entry->files) {
    if (!IsRightIn(folder, file)) {
      return file;
    }
  }
  for (XpString& name : entry->cameraFiles) {
    // An earlier build named camera files by their absolute paths: below
    // this card's mount they are taken by their names.
    if (IsAbsolute(name)) {
      const std::optional<XpString> relative = K2CardPath::Relative(root_, name);
      if (!relative) {
        return name;
      }
      name = *relative;
    } else if (!K2CardPath::Absolute(root_, name)) {
      return name;
    }
  }
  return XpString();
}

const K2SalvageJournal::Entry* K2SalvageJournal::EarlierCopy(const XpString& cameraFile) const {
  const auto entered = earlier_.find(std::u16string(cameraFile.View()));
  if (entered == earlier_.end()) {
    return nullptr;
  }
  const Entry* entry = journal_.Find(entered->second);
  return entry != nullptr && IsCopyEntry(*entry) ? entry : nullptr;
}

XpString K2SalvageJournal::Identity(const XpString& relative, uint64_t bytes, int64_t modified) {
  const std::string join(1, static_cast<char>(kIdentityJoin));
  return XpString::FromUtf8(std::to_string(bytes) + join + std::to_string(modified) + join) + relative;
}

void K2SalvageJournal::Saw(const XpString& identity) { seen_.insert(std::u16string(identity.View())); }

void K2SalvageJournal::Queued(const XpString& identity) {
  marked_.push_back(identity);
  if (marked_.size() > kMarkedFiles) {
    marked_.pop_front();
  }
}

XpResult K2SalvageJournal::EnterCopy(const XpString& folder, const XpStringVector& files, const XpString& cameraFile,
                                     int64_t* guid) {
  if (mark_ == 0) {
    Entry mark;
    mark.guid = NextGuid();
    mark.albumId = kMarkTag;
    mark.folder = destination_;
    mark.cameraFiles.assign(marked_.begin(), marked_.end());
    const XpResult marked = journal_.Append(mark);
    if (marked != kXpOk) {
      return marked;
    }
    mark_ = mark.guid;
  }
  Entry entry;
  entry.guid = NextGuid();
  entry.albumId = static_cast<int32_t>(mark_);
  entry.folder = folder;
  entry.files = files;
  entry.cameraFiles = {cameraFile};
  *guid = entry.guid;
  return journal_.Append(entry);
}

void K2SalvageJournal::Through(int64_t guid) {
  const Entry* entry = journal_.Find(guid);
  if (entry == nullptr) {
    return;
  }
  Entry folder;
  folder.guid = guid;
  folder.albumId = entry->albumId;
  folder.folder = entry->folder;
  // One that cannot be written, or is lost with the system, is let go of
  // when the run settles or by the next run.
  (void)journal_.AppendUnflushed(folder);
}

void K2SalvageJournal::EnterFolder(const XpString& folder) {
  for (const Entry& entry : journal_.GetEntries()) {
    if (entry.folder == folder && entry.cameraFiles.empty() && entry.files.empty()) {
      return;
    }
  }
  Entry entry;
  entry.guid = NextGuid();
  entry.albumId = mark_ != 0 ? static_cast<int32_t>(mark_) : kNoMark;
  entry.folder = folder;
  journal_.Enter(entry);
}

void K2SalvageJournal::SeeFolders(const std::function<bool(const XpString&)>& folderThere) {
  for (const Entry& entry : journal_.GetEntries()) {
    if (entry.albumId != kMarkTag || entry.cameraFiles.empty()) {
      continue;
    }
    const bool all = std::all_of(entry.cameraFiles.begin(), entry.cameraFiles.end(), [&folderThere](const XpString& identity) {
      const std::u16string_view text = identity.View();
      const size_t size = text.find(kIdentityJoin);
      const size_t time = size == std::u16string_view::npos ? size : text.find(kIdentityJoin, size + 1);
      const size_t folder = text.rfind(kSeparator);
      return time != std::u16string_view::npos && folder != std::u16string_view::npos && folder > time &&
             folderThere(XpString(text.substr(time + 1, folder - time - 1)));
    });
    if (all) {
      foldersThere_.insert(entry.guid);
    }
  }
}

bool K2SalvageJournal::IsMarkKnown(int64_t mark, bool cardSeenWhole) const {
  const Entry* entry = journal_.Find(mark);
  if (entry == nullptr || entry->albumId != kMarkTag) {
    return false;
  }
  const auto seen = [this](const XpString& identity) { return seen_.count(std::u16string(identity.View())) != 0; };
  if (std::any_of(entry->cameraFiles.begin(), entry->cameraFiles.end(), seen)) {
    return true;
  }
  // A run killed as it deleted its last file left its folders and nothing
  // in them: a card seen whole that holds no file and each of the mark's
  // folders is taken for its card.
  if (!cardSeenWhole || !seen_.empty() || entry->cameraFiles.empty()) {
    return false;
  }
  return foldersThere_.count(mark) != 0;
}

void K2SalvageJournal::Settle(bool finished, bool cardSeenWhole, const std::set<int64_t>& settled,
                              const std::function<bool(const XpString&)>& cameraGone) {
  std::set<int64_t> named;
  journal_.Keep([&](const Entry& entry) {
    if (entry.albumId == kMarkTag) {
      return true;  // kept while an entry names it
    }
    bool keep = true;
    if (entry.cameraFiles.empty() && entry.files.empty()) {
      keep = !finished;  // a dated folder of a run not finished
    } else if (settled.count(entry.guid) != 0 || !IsCopyEntry(entry)) {
      keep = false;
    } else if (IsSeenAbsent(entry.files[0])) {
      keep = false;  // no copy: nothing it stands for keeps a later run from copying
    } else if (cardKnown_ || IsMarkKnown(entry.albumId, cardSeenWhole)) {
      // The card is the entry's: a camera file seen gone was deleted after
      // its copy was made.
      keep = !cameraGone(entry.cameraFiles[0]);
    }
    if (keep) {
      named.insert(entry.albumId);
    }
    return keep;
  });
  journal_.Keep([&named](const Entry& entry) { return entry.albumId != kMarkTag || named.count(entry.guid) != 0; });
  // What cannot be written stays as it was: the next run takes up its
  // entries again and lets go of those seen through.
  if (journal_.IsEmpty()) {
    (void)journal_.Remove();
  } else {
    (void)journal_.Save();
  }
}

int64_t K2SalvageJournal::NextGuid() { return next_++; }
