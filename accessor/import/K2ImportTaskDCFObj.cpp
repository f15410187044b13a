#include "accessor/import/K2ImportTaskDCFObj.h"

#include <linux/fs.h>
#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <string>

#include "camerastore/dcf/XpDCFObj.h"
#include "framework/app/XfApplication.h"
#include "framework/notify/XfNotification.h"
#include "framework/notify/XfPointer.h"
#include "framework/suite/SfDCFImportHistory.h"
#include "platform/fs/XpRootedTree.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/path/XpPath.h"
#include "platform/sync/XpRetry.h"

namespace {

constexpr const char16_t* kPicturePrefix = u"QMVS";
constexpr const char16_t* kMoviePrefix = u"QMVM";
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kPermissionBits = 07777;
constexpr double kWholePercent = 100.0;

// The imported-name prefix for the extension (with its dot, any case);
// null for an extension that keeps its name.
const char16_t* PrefixFor(const XpString& extension) {
  if (extension.CompareNoCase(u".JPG") == 0) {
    return kPicturePrefix;
  }
  if (extension.CompareNoCase(u".MPG") == 0 || extension.CompareNoCase(u".THM") == 0) {
    return kMoviePrefix;
  }
  return nullptr;
}

// The imported name of the camera file at path: its folder, the prefix,
// the object's number as "%04d" and the extension as it was; empty when the
// file keeps its name.
XpString ImportedPath(const XpString& path, int32_t fileNumber) {
  XpString folder;
  XpString extension;
  XpPathSplit(path, &folder, nullptr, &extension);
  const char16_t* prefix = PrefixFor(extension);
  XpString imported;
  if (prefix == nullptr) {
    return imported;
  }
  if (imported.Format(u"%s%s%04d%s", folder.CStr(), prefix, fileNumber, extension.CStr()) !=
      kXpOk) {
    return XpString();
  }
  return imported;
}

// Gives a read-only camera file its owner's write bit back, through the
// card: only a regular file of the card is changed.
void MakeWritable(const XpRootedTree& card, const XpString& path) {
  int fd = -1;
  struct stat info {};
  if (card.OpenForReading(path, &fd, &info) != kXpOk) {
    return;
  }
  XpSysCalls& calls = XpSysCalls::Current();
  if ((info.st_mode & kWriteBits) == 0) {
    (void)calls.Fchmod(fd, (info.st_mode & kPermissionBits) | S_IWUSR);  // best effort
  }
  (void)calls.Close(fd);  // opened for reading only
}

// The percentage truncated toward zero; 0 for values below 0 and for NaN,
// which a conversion to an unsigned number could not hold.
uint32_t TruncatedPercent(double percent) {
  constexpr double kMost = 100.0;
  if (!(percent > 0.0)) {
    return 0;
  }
  return static_cast<uint32_t>(percent < kMost ? percent : kMost);
}

}  // namespace

K2ImportTaskDCFObj::K2ImportTaskDCFObj() : K2ImportTaskDCFObj(XpWaitClock::Real()) {}

K2ImportTaskDCFObj::K2ImportTaskDCFObj(XpWaitClock& clock) : clock_(&clock) {}

K2ImportTaskDCFObj::~K2ImportTaskDCFObj() = default;

XpSharedPtr<XpDCFObj> K2ImportTaskDCFObj::SourceObject() const {
  return XpSharedPtr<XpDCFObj>(source_);
}

XpResult K2ImportTaskDCFObj::Execute(const std::atomic<bool>* stopFlag) {
  XpSharedPtr<XpDCFObj> object = SourceObject();
  stopFlag_ = stopFlag;
  XpResult result = kXpErrWrongState;
  if (object && hasExistingCopies_) {
    fileList_ = existingCopies_;
    // The whole object is on the PC already: its step is done, and nothing
    // is left to stop.
    (void)OnFileOpProgress(kWholePercent);
    result = kXpOk;
  } else if (object) {
    result = object->CopyTo(name_, this);
    fileList_ = object->GetWrittenPaths();
  }
  hasCopies_ = object && result == kXpOk;
  if (object && renameSource_ && result == kXpOk) {
    result = RenameMembers(*object);
  }
  PostExecuted();
  return result;
}

void K2ImportTaskDCFObj::SetExistingCopies(const XpStringVector& files) {
  existingCopies_ = files;
  hasExistingCopies_ = true;
}

XpResult K2ImportTaskDCFObj::GetTargetPaths(XpStringVector* targets) const {
  XpSharedPtr<XpDCFObj> object = SourceObject();
  if (!object || targets == nullptr) {
    return kXpErrWrongState;
  }
  return object->MakeTargetPaths(targets, name_);
}

XpString K2ImportTaskDCFObj::ImportedName(const XpString& path, int32_t fileNumber) {
  return ImportedPath(path, fileNumber);
}

XpResult K2ImportTaskDCFObj::RenameMembers(XpDCFObj& object) {
  const int32_t fileNumber = object.GetFileNumber();
  XpResult result = object.BeginEnum(kXpEnumAll, XpString());
  if (result != kXpOk) {
    return result;
  }
  for (XpSharedPtr<XpAbstractFSObj> member = object.GetNext(); member && result == kXpOk;
       member = object.GetNext()) {
    const XpString path = member->GetPath();
    const XpString imported = ImportedPath(path, fileNumber);
    if (path.IsEmpty() || imported.IsEmpty()) {
      continue;
    }
    result = MoveWithRetries(path, imported);
    if (result == kXpOk) {
      result = member->SetPath(imported);
    }
  }
  (void)object.EndEnum();
  return result;
}

XpResult K2ImportTaskDCFObj::MoveWithRetries(const XpString& from, const XpString& to) {
  // A file that already has its imported name (one this program exported)
  // has nothing to move.
  if (IsSameFile(from, to)) {
    return kXpOk;
  }
  bool readOnly = false;
  return XpRetry(
      kMoveAttempts, [&] { return MoveOnCard(from, to, &readOnly); },
      [&readOnly](XpResult result) { return result == kXpErrAlreadyExists || readOnly; },
      [&](XpResult) { clock_->SleepFor(kMoveRetryDelay); });
}

XpResult K2ImportTaskDCFObj::MoveOnCard(const XpString& from, const XpString& to, bool* readOnly) const {
  if (!card_) {
    return kXpErrWrongState;
  }
  const XpResult moved = card_->Rename(from, to, RENAME_NOREPLACE);
  if (moved != kXpOk && errno == EROFS) {
    // A card that refuses writes refuses them all: no retry, and the
    // refusal is named.
    *readOnly = true;
    XpRecordSysFailure("rename", from.ToMultiByte().ToStdString(), EROFS);
    return moved;
  }
  if (moved != kXpErrInvalidHandle) {
    return moved;
  }
  // EINVAL: the card's file system does not know the flag.
  XpRootedTree::Kind kind = XpRootedTree::Kind::kMissing;
  const XpResult inspected = card_->Inspect(to, &kind);
  if (inspected != kXpOk) {
    return inspected;
  }
  return kind == XpRootedTree::Kind::kMissing ? card_->Rename(from, to) : kXpErrAlreadyExists;
}

// Both paths name one existing entry of the card: the same path, or the
// same file (a name that differs only in letter case on a card).
bool K2ImportTaskDCFObj::IsSameFile(const XpString& from, const XpString& to) const {
  if (from == to) {
    return true;
  }
  if (!card_) {
    return false;
  }
  XpRootedTree::Kind fromKind = XpRootedTree::Kind::kMissing;
  XpRootedTree::Kind toKind = XpRootedTree::Kind::kMissing;
  struct stat fromInfo {};
  struct stat toInfo {};
  return card_->Inspect(from, &fromKind, &fromInfo) == kXpOk &&
         card_->Inspect(to, &toKind, &toInfo) == kXpOk &&
         fromKind == XpRootedTree::Kind::kFile && toKind == XpRootedTree::Kind::kFile &&
         fromInfo.st_dev == toInfo.st_dev && fromInfo.st_ino == toInfo.st_ino;
}

template <typename Visit>
XpResult K2ImportTaskDCFObj::ForEachMember(Visit visit) {
  XpSharedPtr<XpDCFObj> object = SourceObject();
  if (!object) {
    return kXpErrWrongState;
  }
  const XpResult result = object->BeginEnum(kXpEnumAll, XpString());
  if (result != kXpOk) {
    return result;
  }
  for (XpSharedPtr<XpAbstractFSObj> member = object->GetNext(); member;
       member = object->GetNext()) {
    visit(*member);
  }
  return object->EndEnum();
}

XpResult K2ImportTaskDCFObj::CollectRemovableFiles(XpStringVector* files) {
  if (files == nullptr) {
    return kXpErrBadArgument;
  }
  XpSharedPtr<XpDCFObj> object = SourceObject();
  if (object && object->IsReadOnly()) {
    return kXpOk;
  }
  return ForEachMember([files](XpAbstractFSObj& member) { files->push_back(member.GetPath()); });
}

XpResult K2ImportTaskDCFObj::CollectAllFilesForRemoval(XpStringVector* files) {
  if (files == nullptr) {
    return kXpErrBadArgument;
  }
  return ForEachMember([this, files](XpAbstractFSObj& member) {
    const XpString path = member.GetPath();
    if (card_) {
      MakeWritable(*card_, path);
    }
    files->push_back(path);
  });
}

XpResult K2ImportTaskDCFObj::AddToHistory(SfDCFImportHistory* history) {
  if (history == nullptr) {
    return kXpErrBadArgument;
  }
  return ForEachMember(
      [history](XpAbstractFSObj& member) { history->AddImportedFile(member.GetPath()); });
}

XpResult K2ImportTaskDCFObj::Run(const std::atomic<bool>* stopFlag,
                                 const std::atomic<bool>* pauseFlag) {
  pauseFlag_ = pauseFlag;
  return Execute(stopFlag);
}

XpResult K2ImportTaskDCFObj::Import() { return Execute(stopFlag_); }

XpResult K2ImportTaskDCFObj::BuildFileList() {
  XpSharedPtr<XpDCFObj> object = SourceObject();
  if (!object) {
    return kXpErrWrongState;
  }
  fileList_ = object->GetWrittenPaths();
  return kXpOk;
}

bool K2ImportTaskDCFObj::OnFileOpProgress(double percent) {
  XpSharedPtr<XfNotificationProgress> progress(new (std::nothrow) XfNotificationProgress(
      XpSharedPtr<XfObject>(), XfPointer::Borrow(this), 0, XpSharedPtr<XfObject>()));
  if (progress) {
    progress->SetValue(TruncatedPercent(percent));
    XfPostNotification(XpSharedPtr<XfNotification>(progress));
  }
  while (pauseFlag_ != nullptr && pauseFlag_->load()) {
    clock_->SleepFor(kPausePoll);
  }
  return stopFlag_ != nullptr && stopFlag_->load();
}

void K2ImportTaskDCFObj::PostExecuted() {
  XpSharedPtr<XfNotification> executed(new (std::nothrow) XfNotificationInternal(
      XpSharedPtr<XfObject>(), XfPointer::Borrow(this), kExecutedCode, XpSharedPtr<XfObject>(),
      false, true));
  if (executed) {
    XfPostNotification(executed);
  }
}
