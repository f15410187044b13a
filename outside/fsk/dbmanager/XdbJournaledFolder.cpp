/*
 * Keeps the files of one mounted folder in memory and turns each flush into a journaled, durable
 * change of the folder on disk. Files are read on first open, either from bytes handed over at an
 * earlier unmount or from disk with any unapplied journal changes laid over them, and they are
 * shared by every MemoryOpenFile handle. Writes change only the in-memory copy and mark the pages
 * they touch. Flush compares those pages with each file's base copy, writes the differing runs as
 * one XdbJournal, applies it, syncs and removes it. A journal left by a crash is settled by
 * Recover before anything new is written.
 */
#include "outside/fsk/dbmanager/XdbJournaledFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fsk/FskFile.h"
#include "outside/fsk/dbmanager/XdbStoreFolders.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/result/XpResultTranslation.h"

namespace {

using File = XdbJournaledFolder::File;

// The folder objects that hold a mount, by folder.
std::map<std::string, XdbJournaledFolder*>& Holders() {
  // Keyed by the folder path with its closing slash: mounting a folder that another object holds
  // unmounts that object first, so one folder has one holder.
  static std::map<std::string, XdbJournaledFolder*> holders;
  return holders;
}

// Trailing slashes are trimmed and one is added back: "/a/b//" gives "/a/b/", and "/" or "///"
// gives "/". Holders and NameOf compare paths in this form.
std::string WithClosingSlash(const std::string& folder) {
  std::string result = folder;
  while (result.size() > 1 && result.back() == '/') {
    result.pop_back();
  }
  return result == "/" ? result : result + "/";
}

void MarkDirty(File* file, int64_t offset, int64_t count) {
  if (count <= 0) {
    return;
  }
  // With kPageSize P, offset P-1 and count 2 mark pages 0 and 1. The early return keeps a zero
  // count from marking anything.
  int64_t last = (offset + count - 1) / XdbJournaledFolder::kPageSize;
  for (int64_t page = offset / XdbJournaledFolder::kPageSize; page <= last; ++page) {
    file->dirtyPages.insert(page);
  }
}

class MemoryOpenFile : public FskOpenFile {
 public:
  MemoryOpenFile(std::shared_ptr<File> file, bool writable) : file_(std::move(file)), writable_(writable) {}

  // A read at or past the end returns 0 with *done 0. A read that crosses the end is cut short at
  // the end.
  int ReadAt(int64_t offset, void* buffer, size_t count, size_t* done) override {
    *done = 0;
    if (file_ == nullptr) {
      return EBADF;
    }
    if (offset < 0) {
      return EINVAL;
    }
    auto size = static_cast<int64_t>(file_->data.size());
    if (offset >= size) {
      return 0;
    }
    size_t moved = std::min(count, static_cast<size_t>(size - offset));
    std::memcpy(buffer, file_->data.data() + offset, moved);
    *done = moved;
    return 0;
  }

  int WriteAt(int64_t offset, const void* buffer, size_t count, size_t* done) override {
    *done = 0;
    if (file_ == nullptr || !writable_) {
      return EBADF;
    }
    // The check keeps offset + count within int64_t, so the end computed below cannot wrap.
    if (offset < 0 || count > static_cast<size_t>(INT64_MAX - offset)) {
      return EINVAL;
    }
    if (count == 0) {
      return 0;
    }
    auto end = static_cast<size_t>(offset) + count;
    *done = count;
    if (end > file_->data.size()) {
      // A write past the end grows the file with zeros first; Resize marks the new tail dirty, and
      // the copy below marks the written pages.
      Resize(static_cast<int64_t>(end));
    }
    std::memcpy(file_->data.data() + offset, buffer, count);
    MarkDirty(file_.get(), offset, static_cast<int64_t>(count));
    return 0;
  }

  int GetSize(int64_t* size) override {
    if (file_ == nullptr) {
      return EBADF;
    }
    *size = static_cast<int64_t>(file_->data.size());
    return 0;
  }

  int SetSize(int64_t size) override {
    if (file_ == nullptr || !writable_) {
      return EBADF;
    }
    if (size < 0) {
      return EINVAL;
    }
    Resize(size);
    return 0;
  }

  int Close() override {
    // Only this handle's reference is dropped: the File stays in files_, and any later call on
    // this handle returns EBADF.
    file_.reset();
    return 0;
  }

 private:
  // Bytes past the old end are dirty so that a later growth is written.
  void Resize(int64_t size) {
    auto old = static_cast<int64_t>(file_->data.size());
    if (size == old) {
      return;
    }
    // A shrink marks no page: Changed sees it through the size differing from base.
    file_->data.resize(static_cast<size_t>(size), 0);
    if (size > old) {
      MarkDirty(file_.get(), old, size - old);
    }
  }

  std::shared_ptr<File> file_;
  bool writable_;
};

// A page at or past the data's end never differs. A page running past the end of base means the
// file grew there, so it differs without a compare. Dirty pages written back with their old bytes
// compare equal and are left out.
bool PageDiffers(const File& file, int64_t page) {
  auto begin = static_cast<size_t>(page * XdbJournaledFolder::kPageSize);
  size_t end = std::min(file.data.size(), begin + XdbJournaledFolder::kPageSize);
  if (begin >= end) {
    return false;
  }
  if (end > file.base.size()) {
    return true;
  }
  return std::memcmp(file.data.data() + begin, file.base.data() + begin, end - begin) != 0;
}

// The changed byte ranges of file, in runs of consecutive changed pages.
std::vector<XdbJournal::Range> DirtyRanges(const File& file) {
  std::vector<XdbJournal::Range> ranges;
  auto size = static_cast<int64_t>(file.data.size());
  // A created file is journaled whole as one range from offset 0, even where no page is dirty. An
  // empty one gives no range, only its size.
  if (file.whole) {
    if (size > 0) {
      ranges.push_back({0, file.data});
    }
    return ranges;
  }
  int64_t runStart = -1;
  int64_t runEnd = -1;
  auto closeRun = [&]() {
    int64_t begin = runStart * XdbJournaledFolder::kPageSize;
    // The run's end is clipped to the file's size, so the last partial page yields only bytes that
    // exist.
    int64_t end = std::min(size, runEnd * XdbJournaledFolder::kPageSize);
    if (begin < end) {
      ranges.push_back({begin, std::vector<uint8_t>(file.data.begin() + begin, file.data.begin() + end)});
    }
  };
  // Pages that follow one another extend the open run. With pages 2, 3 and 5 listed in that order,
  // this yields two ranges: bytes 2P up to 4P, and bytes 5P up to 6P clipped to the size.
  for (int64_t page : file.ChangedPages()) {
    if (page == runEnd) {
      runEnd = page + 1;
      continue;
    }
    if (runStart >= 0) {
      closeRun();
    }
    runStart = page;
    runEnd = page + 1;
  }
  if (runStart >= 0) {
    closeRun();
  }
  return ranges;
}

}  // namespace

bool XdbJournaledFolder::File::Changed() const {
  // Dirty pages count only when their bytes differ from base. A size change, a creation or a
  // removal counts on its own.
  return whole || removed || data.size() != base.size() || !ChangedPages().empty();
}

std::vector<int64_t> XdbJournaledFolder::File::ChangedPages() const {
  std::vector<int64_t> pages;
  for (int64_t page : dirtyPages) {
    if (PageDiffers(*this, page)) {
      pages.push_back(page);
    }
  }
  return pages;
}

XdbJournaledFolder::~XdbJournaledFolder() { Unmount(); }

XpResult XdbJournaledFolder::Mount(const std::string& folder) {
  // A failed recovery unmounts again, so a folder whose journal could not be settled is never left
  // held.
  XpResult result = MountWithoutRecovery(folder);
  if (XpFailed(result)) {
    return result;
  }
  result = Recover();
  if (XpFailed(result)) {
    Unmount();
  }
  return result;
}

XpResult XdbJournaledFolder::MountWithoutRecovery(const std::string& folder) {
  if (IsMounted()) {
    return kXpErrAlreadyOpen;
  }
  if (folder.empty() || folder[0] != '/') {
    return kXpErrBadArgument;
  }
  int fd = -1;
  struct stat entry {};
  const XpResult opened = XdbStoreFolders::OpenByPath(folder, &fd, &entry);
  if (opened != kXpOk) {
    // OpenByPath's results become errno results: a missing path gives ENOENT, and an entry that is
    // not a folder gives ELOOP for a link, ENOTDIR otherwise.
    return opened == kXpErrPathNotFound ? XpResultFromErrno(ENOENT)
           : opened == kXpErrInvalidFile ? XpResultFromErrno(S_ISLNK(entry.st_mode) ? ELOOP : ENOTDIR)
                                         : opened;
  }
  return MountWithoutRecovery(folder, fd);
}

XpResult XdbJournaledFolder::MountWithoutRecovery(const std::string& folder, int folderFd) {
  // Ownership of folderFd passes here: it is closed on each failure path below and kept until
  // Unmount on success.
  if (IsMounted() || folder.empty() || folder[0] != '/') {
    (void)XpSysCalls::Current().Close(folderFd);  // read only
    return IsMounted() ? kXpErrAlreadyOpen : kXpErrBadArgument;
  }
  std::string normalized = WithClosingSlash(folder);
  auto held = Holders().find(normalized);
  if (held != Holders().end()) {
    held->second->Unmount();
  }
  XdbJournal::Found found;
  // The journal is inspected before any member changes, so a damaged journal leaves this object
  // unmounted. Settling is left to Recover, through recoveryDue_.
  XpResult result = XdbJournal::Inspect({folderFd, normalized}, bounds_, &found);
  if (XpFailed(result)) {
    (void)XpSysCalls::Current().Close(folderFd);  // read only
    return result;
  }
  folder_ = normalized;
  folderFd_ = folderFd;
  synced_.clear();
  pending_.clear();
  completion_ = Completion();
  found_ = std::move(found);
  recoveryDue_ = found_.part || found_.journal;
  Holders()[folder_] = this;
  FskFileMount(folder_.c_str(), this);
  return kXpOk;
}

XpResult XdbJournaledFolder::Recover() {
  if (!IsMounted()) {
    return kXpErrNotOpen;
  }
  if (!recoveryDue_) {
    return kXpOk;
  }
  bool replayed = false;
  // On failure recoveryDue_ stays set: the next Recover or Flush tries Settle again, and reads
  // keep seeing found_.changes through Unapplied.
  XpResult result = XdbJournal::Settle(Held(), found_, &replayed);
  if (XpFailed(result)) {
    return result;
  }
  recoveryDue_ = false;
  found_ = XdbJournal::Found();
  return kXpOk;
}

void XdbJournaledFolder::Unmount() {
  if (!IsMounted()) {
    return;
  }
  // Every unflushed change in files_ is dropped here. The holder entry is erased only while it
  // still points at this object.
  FskFileUnmount(folder_.c_str());
  auto held = Holders().find(folder_);
  if (held != Holders().end() && held->second == this) {
    Holders().erase(held);
  }
  files_.clear();
  synced_.clear();
  pending_.clear();
  completion_ = Completion();
  found_ = XdbJournal::Found();
  recoveryDue_ = false;
  known_ = KnownSource();
  folder_.clear();
  (void)XpSysCalls::Current().Close(folderFd_);  // read only
  folderFd_ = -1;
}

int XdbJournaledFolder::StatOf(const std::string& name, struct stat* status) const {
  if (!IsMounted()) {
    return EBADF;
  }
  if (XpSysCalls::Current().Fstatat(folderFd_, name.c_str(), status, AT_SYMLINK_NOFOLLOW) != 0) {
    // The entry is examined without following a link. EIO stands in when the call fails without
    // setting errno.
    return errno != 0 ? errno : EIO;
  }
  return 0;
}

void XdbJournaledFolder::UnmountKeepingBytes(std::map<std::string, KeptFile>* kept) {
  kept->clear();
  // Bytes are handed over only when memory and disk agree: no recovery due, no completion pending
  // and no unflushed change.
  if (IsMounted() && !recoveryDue_ && !completion_.pending && !HasChanges()) {
    for (auto& [name, file] : files_) {
      KeptFile held;
      // Removed files are skipped, as are files that are no longer a regular file of the same size
      // on disk. The kept status lets a later known_ source check that a file is unchanged before
      // it reuses the bytes.
      if (file->removed || StatOf(name, &held.status) != 0 || !S_ISREG(held.status.st_mode) ||
          held.status.st_size != static_cast<off_t>(file->data.size())) {
        continue;
      }
      held.bytes = std::move(file->data);
      (*kept)[name] = std::move(held);
    }
  }
  Unmount();
}

int XdbJournaledFolder::ReadIn(const std::string& name, std::vector<uint8_t>* bytes) const {
  const std::vector<XdbJournal::Change>& changes = Unapplied();
  bool changed = std::any_of(changes.begin(), changes.end(),
                             [&name](const XdbJournal::Change& change) { return change.name == name; });
  struct stat status {};
  // The known_ source is asked only for a name that no unapplied change touches and that is a
  // regular file with one link. When it returns null, the read falls back to disk.
  if (known_ && !changed && StatOf(name, &status) == 0 &&
      S_ISREG(status.st_mode) && status.st_nlink == 1) {
    if (std::vector<uint8_t>* held = known_(name, status)) {
      *bytes = std::move(*held);
      return 0;
    }
  }
  return ReadAfterPending(name, bytes);
}

bool XdbJournaledFolder::HasChanges() const {
  return std::any_of(files_.begin(), files_.end(), [](const auto& entry) { return entry.second->Changed(); });
}

const std::vector<uint8_t>* XdbJournaledFolder::KnownBytes(const std::string& name) const {
  // The pointer stays valid only until the entry is replaced by Delete or erased by ForgetChanges
  // or Unmount.
  auto found = files_.find(name);
  if (found == files_.end() || found->second->removed) {
    return nullptr;
  }
  return &found->second->data;
}

std::string XdbJournaledFolder::NameOf(const char* path) const {
  if (!IsMounted() || path == nullptr) {
    return {};
  }
  std::string_view text(path);
  if (text.substr(0, folder_.size()) != folder_) {
    return {};
  }
  // With folder_ "/db/", "/db/x" gives "x", while "/db/sub/x" and "/db/" give "", since only plain
  // names pass.
  std::string name(text.substr(folder_.size()));
  return XdbJournal::IsPlainName(name) ? name : std::string();
}

int XdbJournaledFolder::Open(const char* path, uint32_t permission, std::unique_ptr<FskOpenFile>* out) {
  std::string name = NameOf(path);
  // The journal's own names are hidden from callers.
  if (name.empty() || name == XdbJournal::kFileName || name == XdbJournal::kPartName) {
    return ENOENT;
  }
  auto found = files_.find(name);
  // A name that an unapplied change removes is missing without reading the disk, where it may
  // still be.
  if (found == files_.end() && RemovedByPending(name)) {
    return ENOENT;
  }
  if (found == files_.end()) {
    auto file = std::make_shared<File>();
    int error = ReadIn(name, &file->data);
    if (error != 0) {
      return error;
    }
    // base keeps the bytes as read, so that Changed and PageDiffers can find what later writes
    // altered.
    file->base = file->data;
    found = files_.emplace(name, std::move(file)).first;
  }
  if (found->second->removed) {
    return ENOENT;
  }
  *out = std::make_unique<MemoryOpenFile>(found->second, permission == kFskFilePermissionReadWrite);
  return 0;
}

int XdbJournaledFolder::Create(const char* path) {
  std::string name = NameOf(path);
  if (name.empty() || name == XdbJournal::kFileName || name == XdbJournal::kPartName) {
    return EACCES;
  }
  auto found = files_.find(name);
  bool exists = found != files_.end() ? !found->second->removed : ExistsAfterPending(name);
  if (exists) {
    return EEXIST;
  }
  // A new object, so that handles of a removed file do not reach it.
  auto file = std::make_shared<File>();
  // whole makes the next flush journal every byte and the size, even when the file stays empty.
  file->whole = true;
  files_[name] = std::move(file);
  return 0;
}

int XdbJournaledFolder::Delete(const char* path) {
  std::string name = NameOf(path);
  if (name.empty()) {
    return ENOENT;
  }
  auto found = files_.find(name);
  if (found == files_.end()) {
    if (!ExistsAfterPending(name)) {
      return ENOENT;
    }
    // A file not yet loaded gets a placeholder only so that its entry can be replaced below.
    found = files_.emplace(name, std::make_shared<File>()).first;
  }
  if (found->second->removed) {
    return ENOENT;
  }
  // Handles still open on the old File keep writing into it, and those writes never reach the
  // removed entry.
  auto gone = std::make_shared<File>();
  gone->removed = true;
  found->second = std::move(gone);
  return 0;
}

std::vector<XdbJournal::Change> XdbJournaledFolder::CollectChanges() {
  std::vector<XdbJournal::Change> changes;
  for (auto& [name, file] : files_) {
    // A loaded file missing from disk, for instance one recreated only by an unapplied change, is
    // journaled whole, since a page diff would describe bytes the disk lacks.
    if (!file->removed && !file->whole && !xdbfiles::Exists(Held(), name)) {
      file->whole = true;
    }
    if (!file->Changed()) {
      continue;
    }
    XdbJournal::Change change;
    change.name = name;
    change.remove = file->removed;
    change.size = static_cast<int64_t>(file->data.size());
    if (!file->removed) {
      change.ranges = DirtyRanges(*file);
    }
    changes.push_back(std::move(change));
  }
  return changes;
}

std::vector<std::string> XdbJournaledFolder::KnownNames() const {
  std::vector<std::string> names;
  for (const auto& [name, file] : files_) {
    if (!file->removed) {
      names.push_back(name);
    }
  }
  return names;
}

void XdbJournaledFolder::Stage(const char* stage) const {
  if (hook_) {
    hook_(stage);
  }
}

void XdbJournaledFolder::ForgetChanges() {
  // Runs once the changes belong to a journal or to the files: removed entries go, and base takes
  // the current bytes, so the next collection sees only later writes.
  for (auto entry = files_.begin(); entry != files_.end();) {
    if (entry->second->removed) {
      entry = files_.erase(entry);
      continue;
    }
    File& file = *entry->second;
    file.dirtyPages.clear();
    file.whole = false;
    file.base = file.data;
    ++entry;
  }
}

XpResult XdbJournaledFolder::Flush() {
  if (!IsMounted()) {
    return kXpErrNotOpen;
  }
  // A journal left from a crash is settled before a new one may replace it.
  XpResult recovered = Recover();
  if (XpFailed(recovered)) {
    return recovered;
  }
  if (!journaled_) {
    return WriteInPlace();
  }
  if (completion_.pending) {
    // A journal from an earlier flush that was not applied is retried first. A failure is reported
    // only when new changes wait behind it; otherwise the journal stays for recovery and the flush
    // counts as done.
    XpResult completed = Complete(false);
    if (XpFailed(completed)) {
      return HasChanges() ? completed : kXpOk;
    }
  }
  std::vector<XdbJournal::Change> changes = CollectChanges();
  if (changes.empty()) {
    return SyncUnchanged();
  }
  // The files are about to change, so none counts as synced until Complete succeeds.
  synced_.clear();
  XpResult result = XdbJournal::Write(Held(), changes);
  const bool uncertain = result == XdbJournal::kOutcomeUnknown;
  if (XpFailed(result) && !uncertain) {
    return result;
  }
  // Committed, or perhaps: what follows completes it, and a sync of the
  // folder on the way settles the doubt.
  if (uncertain) {
    // An unknown outcome is carried on as a completion that is still in doubt, with the failure
    // that caused it.
    completion_ = {true, result, XpLastSysFailure(), true};
  }
  Stage("journal-written");
  pending_ = std::move(changes);
  ForgetChanges();
  (void)Complete(true);
  return kXpOk;
}

XpResult XdbJournaledFolder::WriteInPlace() {
  std::vector<XdbJournal::Change> changes = CollectChanges();
  if (changes.empty()) {
    return kXpOk;
  }
  // A failure leaves the files torn and the changes in memory: a later
  // flush writes every changed page again.
  XpResult result = XdbJournal::Apply(Held(), changes, hook_);
  if (XpFailed(result)) {
    return result;
  }
  Stage("applied-all");
  ForgetChanges();
  return kXpOk;
}

XpResult XdbJournaledFolder::Complete(bool stages) {
  // Every known name is synced, not only the changed ones, and the journal is removed only after
  // those syncs succeed.
  XpResult result = XdbJournal::Apply(Held(), pending_, stages ? hook_ : StageHook());
  if (XpSucceeded(result) && stages) {
    Stage("applied-all");
  }
  const std::vector<std::string> names = KnownNames();
  if (XpSucceeded(result)) {
    result = XdbJournal::SyncFiles(Held(), names);
  }
  if (XpSucceeded(result)) {
    // The files and the folder are synced: the changes are on the medium.
    completion_.uncertain = false;
    result = XdbJournal::Remove(Held());
  }
  if (XpFailed(result)) {
    // A doubt keeps telling its own cause.
    if (!completion_.uncertain) {
      // Only the first cause is kept, and an earlier doubt is never overwritten.
      completion_ = {true, result, XpLastSysFailure(), false};
    }
    completion_.pending = true;
    return result;
  }
  pending_.clear();
  completion_ = Completion();
  // These names need no sync at the next flush that finds no changes.
  synced_.insert(names.begin(), names.end());
  return kXpOk;
}

const std::vector<XdbJournal::Change>& XdbJournaledFolder::Unapplied() const {
  // Changes found at mount come before any written since, because Flush settles them first.
  return recoveryDue_ ? found_.changes : pending_;
}

bool XdbJournaledFolder::RemovedByPending(const std::string& name) const {
  const std::vector<XdbJournal::Change>& changes = Unapplied();
  // The last change for the name decides: a removal followed by a recreation leaves the name
  // present.
  auto last = std::find_if(changes.rbegin(), changes.rend(),
                           [&name](const XdbJournal::Change& change) { return change.name == name; });
  return last != changes.rend() && last->remove;
}

bool XdbJournaledFolder::ExistsAfterPending(const std::string& name) const {
  const std::vector<XdbJournal::Change>& changes = Unapplied();
  auto last = std::find_if(changes.rbegin(), changes.rend(),
                           [&name](const XdbJournal::Change& change) { return change.name == name; });
  if (last != changes.rend()) {
    return !last->remove;
  }
  return xdbfiles::Exists(Held(), name);
}

int XdbJournaledFolder::ReadAfterPending(const std::string& name, std::vector<uint8_t>* bytes) const {
  int error = xdbfiles::ReadWhole(Held(), name, bounds_.LargestOf(name), bytes);
  bool gone = error == ENOENT;
  if (error != 0 && !gone) {
    return error;
  }
  // As XdbJournal::Apply would leave the file: ranges written, then the size.
  for (const XdbJournal::Change& change : Unapplied()) {
    if (change.name != name) {
      continue;
    }
    gone = change.remove;
    if (gone) {
      bytes->clear();
      continue;
    }
    for (const XdbJournal::Range& range : change.ranges) {
      auto offset = static_cast<size_t>(range.offset);
      if (bytes->size() < offset + range.bytes.size()) {
        bytes->resize(offset + range.bytes.size(), 0);
      }
      std::copy(range.bytes.begin(), range.bytes.end(), bytes->begin() + range.offset);
    }
    bytes->resize(static_cast<size_t>(change.size), 0);
  }
  // ENOENT when the last change removes the file, or when it is missing on disk and no change
  // recreates it.
  return gone ? ENOENT : 0;
}

XpResult XdbJournaledFolder::SyncUnchanged() {
  const std::vector<std::string> names = KnownNames();
  // An empty synced_ always forces a sync, even with no known names, so that the folder itself is
  // synced at least once.
  const bool allSynced =
      !synced_.empty() && std::all_of(names.begin(), names.end(), [this](const std::string& name) {
        return synced_.count(name) != 0;
      });
  if (allSynced) {
    return kXpOk;
  }
  XpResult result = XdbJournal::SyncFiles(Held(), names);
  if (XpSucceeded(result)) {
    synced_ = std::set<std::string>(names.begin(), names.end());
  }
  return result;
}
