#include "accessor/import/K2Salvage.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "accessor/import/K2CameraKey.h"
#include "accessor/import/K2CardPath.h"
#include "accessor/import/K2CardWalk.h"
#include "accessor/import/K2ImportNames.h"
#include "accessor/import/K2ImportResult.h"
#include "accessor/import/K2ImportTaskDCFObj.h"
#include "accessor/import/K2ImportTaskManager.h"
#include "accessor/import/K2SalvageJournal.h"
#include "accessor/import/K2SameBytes.h"
#include "accessor/settings/K2SalvageConfig.h"
#include "accessor/task/helpers/K2TaskHelpers.h"
#include "camerastore/dcf/XpDCFNames.h"
#include "camerastore/dcf/XpDCFObj.h"
#include "framework/progress/XfViewProgress.h"
#include "imaging/format/XpFormatChecker.h"
#include "platform/fs/XpDirectoryOperations.h"
#include "platform/fs/XpFile.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpTreeFolder.h"
#include "platform/path/XpPath.h"
#include "platform/result/XpResultTranslation.h"
#include "platform/text/XpStringA.h"

namespace {

using Guard = std::lock_guard<std::mutex>;

constexpr const char16_t* kSalvageFolderName = u"DCIM";
constexpr int32_t kSalvageExtensionLength = 4;
constexpr int32_t kSalvageNumberDigits = 3;
constexpr int32_t kDecimalBase = 10;
// The longest dated destination folder path, in UTF-16 units.
constexpr int32_t kMaxSalvageDestination = 260;
// Names of files that came from the PC: they are deleted without a copy.
constexpr const char16_t* kPicturePrefix = u"QMVS";
constexpr const char16_t* kMoviePrefix = u"QMVM";
constexpr int32_t kPrefixLength = 4;
constexpr const char16_t* kThumbnailExtension = u".THM";
constexpr int32_t kDeleteAttempts = 20;
constexpr int32_t kCopyPass = 0;
constexpr int32_t kRestPass = 1;
constexpr const char kIsLink[] = "is a link";
constexpr const char kNotRegular[] = "is not a regular file";
constexpr const char kTemporaryShape[] = "has the name of a temporary file of this program";
constexpr const char16_t kNumberOpen = u'(';

bool HasPrefix(const XpString& name, const char16_t* prefix) {
  return name.Left(kPrefixLength).CompareNoCase(prefix) == 0;
}

// Files whose names mark them as copies made from the PC.
bool IsFromPc(const XpString& path) {
  const XpString name = XpPathGetFileName(path);
  return HasPrefix(name, kPicturePrefix) || HasPrefix(name, kMoviePrefix);
}

bool IsMovieOrThumbnailKind(XpFormatKind kind) {
  return kind == kXpKindMpegByName || kind == kXpKindJpegThumbnail;
}

// The number of a salvage folder's extension (".001" is 1).
int32_t SalvageNumber(const XpString& extension) {
  int32_t number = 0;
  for (int32_t index = extension.GetLength() - kSalvageNumberDigits; index < extension.GetLength(); ++index) {
    number = number * kDecimalBase + (*extension.CharPtr(index) - u'0');
  }
  return number;
}

double StepWeight(double share, uint64_t bytes) {
  return share * static_cast<double>(std::max(bytes, K2ImportTaskManager::kMinStepBytes));
}

std::string Utf8(const XpString& text) { return text.ToMultiByte().ToStdString(); }

// The path of the item's one camera file; "" without one.
XpString SalvagedFile(const K2ImportTaskDCFObj& item) {
  XpSharedPtr<XpAbstractFSObj> source = item.GetSource();
  auto* object = dynamic_cast<XpDCFObj*>(source.Get());
  if (object == nullptr || object->BeginEnum(kXpEnumAll, XpString()) != kXpOk) {
    return XpString();
  }
  const XpSharedPtr<XpAbstractFSObj> first = object->GetNext();
  (void)object->EndEnum();  // the enumeration begun above
  return first ? first->GetPath() : XpString();
}


// A removal refused because the folder still holds something.
bool IsNotEmpty(XpResult code, const XpSysFailure& cause) {
  return code == kXpErrDirNotEmpty || cause.error == ENOTEMPTY || cause.error == EEXIST;
}

}  // namespace

K2Salvage::K2Salvage(IK2SalvageHost& host, XpWaitClock& clock) : host_(host), clock_(clock) {}

K2Salvage::~K2Salvage() = default;

XpString K2Salvage::Relative(const XpString& absolute) const {
  const std::optional<XpString> relative = K2CardPath::Relative(root_, absolute);
  return relative ? *relative : absolute;
}

XpString K2Salvage::Absolute(const XpString& relative) const {
  const std::optional<XpString> absolute = K2CardPath::Absolute(root_, relative);
  return absolute ? *absolute : XpString();
}

XpResult K2Salvage::Prepare(const K2SalvageConfig& settings) {
  const XpString source = settings.GetCameraRoot();
  root_ = XpPathGetRoot(source);
  {
    Guard guard(lock_);
    queue_.clear();
    sizes_.clear();
    failures_.clear();
    told_.clear();
  }
  card_.reset();
  folders_.clear();
  firstPassItems_ = 0;
  settled_.clear();
  dated_.clear();
  moved_ = 0;
  staying_ = 0;
  removedFolders_ = 0;
  readOnly_ = false;
  journal_.reset();
  const XpString destination = settings.GetDestination();
  XpClearSysFailure();
  if (!XpDirectoryExists(destination)) {
    // A destination that could not be looked at is no missing one: the
    // record names the look.
    const XpSysFailure& look = XpLastSysFailure();
    return K2LookSawAbsent(look) ? kXpErrPathNotFound : XpResultFromErrno(look.error);
  }
  XpClearSysFailure();
  XpResult result = host_.OpenCard(&card_);
  if (result == kXpOk) {
    result = TakeUpJournal(destination);
  }
  if (result == kXpOk) {
    result = FindFolders(source, &folders_);
    // A card seen to hold nothing more completes what a killed run left.
    if (result == kXpErrPathNotFound && rootListed_ && GetFailures().empty()) {
      SettleJournal(true);
    }
  }
  std::vector<XfProgressStep> steps;
  for (int32_t pass = kCopyPass; pass <= kRestPass && result == kXpOk; ++pass) {
    for (const XpString& folder : folders_) {
      (void)ScanFolder(folder, destination, steps, pass);  // what it could not scan is told
    }
    if (pass == kCopyPass) {
      Guard guard(lock_);
      firstPassItems_ = queue_.size();
    }
  }
  if (result == kXpOk && journal_) {
    journal_->SeeFolders([this](const XpString& folder) { return IsKind(folder, XpRootedTree::Kind::kFolder); });
  }
  std::vector<uint64_t> sizes;
  {
    Guard guard(lock_);
    sizes = sizes_;
  }
  if (!host_.Planned(steps, sizes)) {
    result = kK2ErrSalvageDiskFull;
  }
  return result;
}

bool K2Salvage::HasWork() const {
  Guard guard(lock_);
  return !queue_.empty() || !folders_.empty();
}

void K2Salvage::LetGoOfCard() {
  // Queued items hold the card too; while it is open the volume cannot be
  // unmounted.
  Guard guard(lock_);
  queue_.clear();
  card_.reset();
}

XpResult K2Salvage::TakeUpJournal(const XpString& destination) {
  // The card's own volume first: two cards in one camera keep apart.
  XpString key = K2CameraKey::OfCamera(root_, false, 0);
  const bool cardKnown = !key.IsEmpty();
  if (key.IsEmpty()) {
    uint64_t serial = 0;
    bool hasSerial = false;
    // A root that could not be looked at tells nothing of a serial: the
    // run takes up no journal of a card without one.
    const XpResult serialRead = K2CameraKey::ReadSerial(root_, &hasSerial, &serial);
    if (serialRead != kXpOk) {
      return serialRead;
    }
    key = hasSerial ? K2CameraKey::OfCamera(root_, true, serial) : key;
  }
  const XpString folder = K2GetAppDataFolder();
  journal_ = std::make_unique<K2SalvageJournal>(key, folder, root_, destination, cardKnown);
  // A journal that cannot be read stops the run before anything is done.
  const XpResult taken = journal_->TakeUp();
  if (taken != kXpOk) {
    return taken;
  }
  // What killed runs left: journal temporaries and partial copies.
  XpPendingFile::RemoveUnheldTemporaries(Utf8(folder));
  std::set<std::u16string> cleared;
  for (const K2SalvageJournal::Entry& entry : journal_->Entries()) {
    if (entry.albumId != K2SalvageJournal::kMarkTag && !entry.folder.IsEmpty() &&
        cleared.insert(std::u16string(entry.folder.View())).second && XpDirectoryExists(entry.folder)) {
      XpPendingFile::RemoveUnheldTemporaries(Utf8(entry.folder));
    }
  }
  return kXpOk;
}

XpResult K2Salvage::FindFolders(const XpString& root, XpStringVector* folders) {
  rootListed_ = false;
  const auto failed = [this](const std::string& path, XpResult code, const XpSysFailure& cause) {
    NoteFailure(path, code, cause);
  };
  XpTreeFolder held;
  XpClearSysFailure();
  const XpResult opened = card_ ? card_->OpenFolder(root, &held) : kXpErrWrongState;
  if (opened != kXpOk) {
    NoteFailure(root, opened, XpLastSysFailure());
    return kXpErrPathNotFound;
  }
  std::vector<K2CardWalk::Entry> entries;
  if (K2CardWalk::ListFolder(held, [&root] { return Utf8(root); }, &entries, failed) != kXpOk) {
    return kXpErrPathNotFound;
  }
  rootListed_ = true;
  std::vector<int32_t> numbers;
  for (const K2CardWalk::Entry& entry : entries) {
    const XpString path = XpPathJoin(root, XpString::FromUtf8(entry.name));
    XpString name;
    XpString extension;
    XpPathSplit(path, nullptr, &name, &extension);
    if (!IsFolderName(name, extension)) {
      continue;
    }
    if (!entry.folder) {
      // A link or a file in a numbered folder's place: not salvaged, and told.
      XpClearSysFailure();
      const XpResult refused =
          XpTreeFolder::RefuseFolderEntry(held.Descriptor(), entry.name, Utf8(path), ENOTDIR);
      NoteFailure(Relative(path), refused != kXpOk ? refused : kXpErrInvalidFile, XpLastSysFailure());
      continue;
    }
    const int32_t number = SalvageNumber(extension);
    const auto position = std::upper_bound(numbers.begin(), numbers.end(), number);
    const auto offset = position - numbers.begin();
    numbers.insert(position, number);
    folders->insert(folders->begin() + offset, path);
  }
  return folders->empty() ? kXpErrPathNotFound : kXpOk;
}

XpString K2Salvage::DatedFolder(const XpString& destinationRoot) {
  const XpString base = K2MakeDateFolderName(host_.SalvageDate());
  const auto made = dated_.find(std::u16string(base.View()));
  if (made != dated_.end()) {
    return made->second;
  }
  XpString parent = destinationRoot;
  XpPathAddTrailingBackslash(parent);
  XpString folder;
  // A run the journal holds finishes its folder of that day.
  for (const K2SalvageJournal::Entry& entry : journal_ ? journal_->Entries() : std::vector<K2SalvageJournal::Entry>()) {
    if (entry.albumId == K2SalvageJournal::kMarkTag) {
      continue;
    }
    const XpString name = XpPathGetFileName(entry.folder);
    const bool sameDay = name == base || (name.GetLength() > base.GetLength() && name.Left(base.GetLength()) == base &&
                                          *name.CharPtr(base.GetLength()) == kNumberOpen);
    if (sameDay && XpPathGetDirectory(entry.folder) == parent) {
      folder = entry.folder;
      break;
    }
  }
  if (folder.IsEmpty()) {
    folder = XpPathJoin(destinationRoot, K2MakeUniqueName(destinationRoot, base, nullptr));
  }
  dated_[std::u16string(base.View())] = folder;
  return folder;
}

XpResult K2Salvage::ScanFolder(const XpString& folder, const XpString& destinationRoot,
                               std::vector<XfProgressStep>& steps, int32_t pass) {
  XpTreeFolder top;
  XpClearSysFailure();
  const XpResult opened = card_ ? card_->OpenFolder(folder, &top) : kXpErrWrongState;
  if (opened != kXpOk) {
    NoteFailure(Relative(folder), opened, XpLastSysFailure());
    return opened;
  }
  K2CardWalk walk(std::move(top), Utf8(Relative(folder)));
  // The destination of each level of the walk: each folder keeps its own,
  // also after a sub-folder's scan.
  std::vector<XpString> destinations;
  K2CardWalk::Visitor visitor;
  visitor.entered = [&](const K2CardWalk& at) {
    destinations.resize(at.Depth() + 1);
    destinations[at.Depth()] = DatedFolder(destinationRoot);
  };
  visitor.failed = [&](const std::string& path, XpResult code, const XpSysFailure& cause) {
    NoteFailure(path, code, cause);
  };
  visitor.file = [&](const K2CardWalk& at, const K2CardWalk::Entry& entry) {
    const XpString name = XpString::FromUtf8(entry.name);
    const std::string path = at.Path(entry.name);
    // What the card holds, by which a card no serial tells apart is known.
    if (pass == kCopyPass && entry.regular && journal_) {
      journal_->Saw(K2SalvageJournal::Identity(XpString::FromUtf8(path), entry.bytes, entry.modified));
    }
    if (IsTarget(name) != (pass == kCopyPass)) {
      return;
    }
    if (!entry.regular) {
      // A link, a pipe or a device is neither copied nor deleted.
      XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
      const bool link = at.Current().Inspect(entry.name, &kind) == kXpOk && kind == XpRootedTree::Kind::kLink;
      XpClearSysFailure();
      XpRecordSysRefusal("open", Utf8(root_) + path, link ? ELOOP : EINVAL, link ? kIsLink : kNotRegular);
      NoteFailure(path, link ? kXpErrAccessDenied : kXpErrInvalidFile, XpLastSysFailure());
      staying_.fetch_add(1);
      return;
    }
    if (XpPendingFile::IsTempName(entry.name)) {
      // Its copy would have the name of a leftover of this program: it
      // stays on the card, told.
      XpClearSysFailure();
      XpRecordSysRefusal("open", Utf8(root_) + path, EINVAL, kTemporaryShape);
      NoteFailure(path, kXpErrInvalidFile, XpLastSysFailure());
      staying_.fetch_add(1);
      return;
    }
    const XpString& destination = destinations[at.Depth()];
    if (destination.GetLength() > kMaxSalvageDestination) {
      XpClearSysFailure();
      XpRecordSysRefusal("mkdir", Utf8(destination), ENAMETOOLONG, "is longer than 260 characters");
      NoteFailure(path, kXpErrFileNotFound, XpLastSysFailure());
      staying_.fetch_add(1);
      return;
    }
    // Only the PC's own copies go without a copy of their own.
    const bool copy = pass == kCopyPass || !IsFromPc(name);
    Queue(at, entry, destination, copy, steps);
  };
  walk.Run(visitor);
  return kXpOk;
}

void K2Salvage::Queue(const K2CardWalk& walk, const K2CardWalk::Entry& entry, const XpString& destination, bool copy,
                      std::vector<XfProgressStep>& steps) {
  const uint64_t bytes = entry.bytes;
  const XpString relative = XpString::FromUtf8(walk.Path(entry.name));
  const XpString path = Absolute(relative);
  XpSharedPtr<K2ImportTaskDCFObj> item(new (std::nothrow) K2ImportTaskDCFObj(clock_));
  auto* confined = new (std::nothrow) XpFile(path);
  if (confined != nullptr) {
    confined->ConfineTo(card_);
  }
  XpSharedPtr<XpAbstractFSObj> file(confined);
  XpSharedPtr<XpDCFObj> object(new (std::nothrow) XpDCFObj());
  if (!item || !file || !object) {
    XpClearSysFailure();
    XpRecordSysFailure("malloc", Utf8(path), ENOMEM);
    NoteFailure(Relative(path), kXpErrOutOfMemory, XpLastSysFailure());
    staying_.fetch_add(1);
    return;
  }
  (void)object->AddFile(file);  // an object of one member takes it
  item->SetSource(XpSharedPtr<XpAbstractFSObj>(object));
  item->SetCard(card_);
  item->SetCreateDestination(copy);
  item->SetName(destination);
  item->SetContentId(0);
  item->SetRenameSource(false);
  if (journal_) {
    journal_->Queued(K2SalvageJournal::Identity(relative, bytes, entry.modified));
  }
  Guard guard(lock_);
  sizes_.push_back(bytes);
  queue_.push_back(item);
  if (copy) {
    steps.push_back({0, 0, StepWeight(K2ImportTaskManager::kCopyWeight, bytes)});
  }
  steps.push_back({0, 0, StepWeight(K2ImportTaskManager::kRemovalWeight, bytes)});
}

bool K2Salvage::IsFolderName(const XpString& name, const XpString& extension) {
  if (name.CompareNoCase(kSalvageFolderName) != 0 || extension.GetLength() != kSalvageExtensionLength ||
      *extension.CharPtr(0) != u'.') {
    return false;
  }
  for (int32_t index = 1; index < kSalvageExtensionLength; ++index) {
    const char16_t digit = *extension.CharPtr(index);
    if (digit < u'0' || digit > u'9') {
      return false;
    }
  }
  return true;
}

bool K2Salvage::IsTarget(const XpString& path) {
  XpString name;
  XpString extension;
  XpPathSplit(path, nullptr, &name, &extension);
  if (!XpDCFIsFileName(name)) {
    return false;
  }
  const bool picture = !HasPrefix(name, kPicturePrefix) && XpFormatChecker::IsJpegExtension(path) &&
                       extension.CompareNoCase(kThumbnailExtension) != 0;
  const bool movie =
      !HasPrefix(name, kMoviePrefix) && IsMovieOrThumbnailKind(XpFormatChecker::KindFromExtension(path));
  return picture || movie;
}

XpResult K2Salvage::Run() {
  host_.Post(K2ImportTaskManager::kCodeRunBegins);
  XpResult result = kXpOk;
  size_t taken = 0;
  for (;;) {
    Item item;
    {
      Guard guard(lock_);
      if (result != kXpOk || queue_.empty() || host_.StopSeen()) {
        break;
      }
      item = queue_.front();
    }
    if (taken++ == firstPassItems_) {
      host_.Post(K2ImportTaskManager::kCodeRemovalBegins);
    }
    result = SalvageItem(*item);
    {
      Guard guard(lock_);
      queue_.pop_front();
    }
    if (result != kXpOk && result != kXpErrStopped && IsCardGone()) {
      result = kK2ErrCameraGone;
    }
    host_.WaitWhilePaused();
  }
  size_t left = 0;
  {
    Guard guard(lock_);
    left = queue_.size();
  }
  // A stopped item is left on the camera with those not reached.
  staying_.fetch_add(static_cast<uint32_t>(left + (result == kXpErrStopped ? 1 : 0)));
  (void)RemoveFolders();  // a removal that failed is told with the items
  SettleJournal(staying_.load() == 0 && GetFailures().empty() && result == kXpOk);
  // The items not salvaged are told by the caller, each with its cause.
  host_.Ended(result, left == 0 && result != kXpErrStopped);
  return result;
}

bool K2Salvage::IsKind(const XpString& relative, XpRootedTree::Kind wanted) const {
  const XpString absolute = Absolute(relative);
  XpRootedTree::Kind kind = XpRootedTree::Kind::kFile;
  return card_ && !absolute.IsEmpty() && card_->Inspect(absolute, &kind) == kXpOk && kind == wanted;
}

bool K2Salvage::IsCardGone() const {
  return host_.IsCardGone();
}

const K2SalvageJournal::Entry* K2Salvage::EarlierCopy(const XpString& cameraFile, XpResult* unread) const {
  *unread = kXpOk;
  const K2SalvageJournal::Entry* entry = journal_ ? journal_->EarlierCopy(cameraFile) : nullptr;
  if (entry == nullptr || !card_) {
    return nullptr;
  }
  int cardFd = -1;
  struct stat info {};
  XpClearSysFailure();
  const XpResult opened = card_->OpenForReading(Absolute(cameraFile), &cardFd, &info);
  if (opened != kXpOk) {
    *unread = opened;
    return nullptr;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  const std::string copy = Utf8(entry->files[0]);
  const int copyFd = calls.Open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  const int copyError = copyFd < 0 ? errno : 0;
  const bool same = copyFd >= 0 && K2SameBytes(calls, cardFd, copyFd);
  const XpSysFailure compared = XpLastSysFailure();
  (void)calls.Close(cardFd);  // both only read
  if (copyFd >= 0) {
    (void)calls.Close(copyFd);
  }
  // Only a copy seen absent or seen to differ is no copy: a read that
  // failed tells neither.
  if (copyFd < 0 && copyError != ENOENT) {
    *unread = XpResultFromErrno(copyError);
  } else if (copyFd >= 0 && !same && !compared.Empty()) {
    *unread = XpResultFromErrno(compared.error);
  }
  if (*unread != kXpOk) {
    XpSetSysFailure(compared);
  }
  return same ? entry : nullptr;
}

XpResult K2Salvage::SalvageItem(K2ImportTaskDCFObj& item) {
  const XpString camera = SalvagedFile(item);
  const XpString relative = Relative(camera);
  // A link, a pipe, a device or a hard link is neither copied nor deleted,
  // nor is a file the card does not let be read.
  XpClearSysFailure();
  const XpResult checked = CheckCardFile(camera);
  if (checked != kXpOk) {
    const XpSysFailure cause = XpLastSysFailure();
    if (IsCardGone()) {
      return kK2ErrCameraGone;
    }
    NoteFailure(relative, checked, cause);
    staying_.fetch_add(1);
    return kXpOk;
  }
  int64_t entryId = 0;
  if (item.GetCreateDestination()) {
    XpResult unread = kXpOk;
    const K2SalvageJournal::Entry* earlier = EarlierCopy(relative, &unread);
    if (unread != kXpOk) {
      const XpSysFailure cause = XpLastSysFailure();
      if (IsCardGone()) {
        return kK2ErrCameraGone;
      }
      NoteFailure(relative, unread, cause);
      staying_.fetch_add(1);
      return kXpOk;
    }
    if (earlier != nullptr) {
      entryId = earlier->guid;
    } else {
      const XpString folder = item.GetName();
      XpStringVector files;
      XpClearSysFailure();
      XpResult step = item.GetTargetPaths(&files);
      // Entered before its folder and its copy are made: no copy without
      // its entry.
      if (step == kXpOk) {
        step = journal_ ? journal_->EnterCopy(folder, files, relative, &entryId) : kXpErrWrongState;
      }
      if (step == kXpOk) {
        step = XpCreateDirectoryTree(folder);
        step = step == kXpErrAlreadyExists ? kXpOk : step;
      }
      if (step != kXpOk) {
        NoteFailure(relative, step, XpLastSysFailure());
        staying_.fetch_add(1);
        return kXpOk;
      }
      host_.ItemStarts(folder, camera);
      XpClearSysFailure();
      const XpResult copied = item.Run(host_.StopFlag(), host_.PauseFlag());
      if (copied == kXpErrStopped) {
        return copied;
      }
      if (copied != kXpOk) {
        const XpSysFailure cause = XpLastSysFailure();
        if (IsCardGone()) {
          return kK2ErrCameraGone;
        }
        NoteFailure(relative, copied, cause);
        staying_.fetch_add(1);
        // A dated folder that holds no copy does not stay.
        (void)XpSysCalls::Current().Rmdir(Utf8(folder).c_str());
        return kXpOk;
      }
    }
  }
  const XpResult deleted = DeleteFiles(item, relative);
  if (deleted == kXpErrStopped) {
    return deleted;
  }
  if (deleted != kXpOk) {
    staying_.fetch_add(1);
    return kXpOk;
  }
  moved_.fetch_add(1);
  if (entryId != 0) {
    settled_.insert(entryId);
    journal_->Through(entryId);
  }
  return kXpOk;
}

XpResult K2Salvage::CheckCardFile(const XpString& path) const {
  if (!card_) {
    return kXpErrWrongState;
  }
  int fd = -1;
  struct stat info {};
  const XpResult opened = card_->OpenForReading(path, &fd, &info);
  if (opened == kXpOk) {
    (void)XpSysCalls::Current().Close(fd);  // opened for reading only
  }
  return opened;
}

XpResult K2Salvage::DeleteFiles(K2ImportTaskDCFObj& item, const XpString& relative) {
  XpStringVector files;
  (void)item.CollectAllFilesForRemoval(&files);  // an item of one camera file lists it
  if (files.empty()) {
    return kXpOk;
  }
  XpResult deleted = kXpOk;
  XpSysFailure cause;
  for (int32_t attempt = 0; attempt < kDeleteAttempts; ++attempt) {
    // Every try, the first too, comes after the item pause.
    clock_.SleepFor(K2ImportTaskManager::kItemPause);
    XpClearSysFailure();
    deleted = host_.RemoveFiles(files);
    cause = XpLastSysFailure();
    // Seen to be gone is as good as deleted.
    if (deleted == kXpOk || deleted == kXpErrFileNotFound) {
      return kXpOk;
    }
    if (host_.StopSeen()) {
      return kXpErrStopped;
    }
    // A card that refuses writes does not change its mind.
    if (cause.error == EROFS) {
      readOnly_ = true;
      break;
    }
  }
  NoteFailure(relative, kXpErrDeleteFailed, cause);
  return kXpErrDeleteFailed;
}

XpResult K2Salvage::RemoveFolders() {
  XpResult first = kXpOk;
  for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
    XpClearSysFailure();
    const XpResult removed = RemoveEmptyFolderTree(*folder);
    if (removed == kXpOk) {
      removedFolders_.fetch_add(1);
      continue;
    }
    const XpSysFailure cause = XpLastSysFailure();
    // A folder that keeps a file not salvaged stays, and the file is told.
    if (IsNotEmpty(removed, cause) && (staying_.load() != 0 || !GetFailures().empty())) {
      continue;
    }
    if (readOnly_.load() && cause.error == EROFS) {
      continue;
    }
    NoteFailure(Relative(*folder), removed, cause);
    if (first == kXpOk) {
      first = removed;
    }
  }
  return first;
}

XpResult K2Salvage::RemoveEmptyFolderTree(const XpString& folder) {
  if (!card_) {
    return kXpErrWrongState;
  }
  XpTreeFolder top;
  XpClearSysFailure();
  const XpResult opened = card_->OpenFolder(folder, &top);
  if (opened != kXpOk) {
    return opened;
  }
  K2CardWalk walk(std::move(top), Utf8(Relative(folder)));
  K2CardWalk::Visitor visitor;
  visitor.failed = [&](const std::string& path, XpResult code, const XpSysFailure& cause) {
    NoteFailure(path, code, cause);
  };
  visitor.left = [&](const K2CardWalk& at, const std::string& name) {
    XpClearSysFailure();
    const XpResult removed = at.Current().RemoveFolder(name);
    const XpSysFailure cause = XpLastSysFailure();
    // A folder that still holds a file stays; a card that refuses writes
    // is told once.
    if (removed != kXpOk && !IsNotEmpty(removed, cause) && !(readOnly_.load() && cause.error == EROFS)) {
      NoteFailure(at.Path(name), removed, cause);
    }
  };
  walk.Run(visitor);
  XpClearSysFailure();
  return card_->RemoveFolder(folder);
}

void K2Salvage::SettleJournal(bool finished) {
  if (!journal_) {
    return;
  }
  if (!finished) {
    // The next salvage finishes the dated folders this one began.
    for (const auto& [date, folder] : dated_) {
      if (XpDirectoryExists(folder)) {
        journal_->EnterFolder(folder);
      }
    }
  }
  journal_->Settle(finished, GetFailures().empty(), settled_, [this](const XpString& cameraFile) {
    return IsKind(cameraFile, XpRootedTree::Kind::kMissing);
  });
}

void K2Salvage::NoteFailure(const XpString& file, XpResult code, const XpSysFailure& cause) {
  Guard guard(lock_);
  if (!told_.insert(std::u16string(file.View())).second) {
    return;  // told once
  }
  failures_.push_back({file, code, cause});
  // The host counts them as the import's items not imported.
  const XpString absolute = Absolute(file);
  host_.CountFailure(absolute.IsEmpty() ? file : absolute, code, cause);
}

void K2Salvage::NoteFailure(const std::string& relative, XpResult code, const XpSysFailure& cause) {
  NoteFailure(XpString::FromUtf8(relative), code, cause);
}

std::vector<K2SalvageJournal::Note> K2Salvage::GetJournalNotes() const {
  return journal_ ? journal_->Notes() : std::vector<K2SalvageJournal::Note>();
}

std::vector<K2Salvage::Failure> K2Salvage::GetFailures() const {
  Guard guard(lock_);
  return failures_;
}

size_t K2Salvage::GetFolderCount() const { return folders_.size(); }
