/*
 * Implements a DCF shot as a folder over its member files. Members are appended by AddFile and
 * AddCompanionFiles, and the first member's path yields the folder and file numbers that build the
 * display name and the companion paths. Format, date, time and tag queries pick a member by
 * extension, picture before thumbnail, and the first tag set read is cached for every later tag
 * query. CopyTo picks the first naming pass whose targets are all free, copies member by member
 * through CopyMember while this object relays progress as one overall percentage, and removes what
 * it published when any step fails.
 */
#include "camerastore/dcf/XpDCFObj.h"

#include <algorithm>
#include <new>
#include <utility>

#include "camerastore/dcf/XpDCFNames.h"
#include "imaging/format/XpFormatChecker.h"
#include "imaging/io/XpImageIo.h"
#include "imaging/tags/XpTiffTagIds.h"
#include "platform/fs/XpFile.h"
#include "platform/fs/XpFileDataOperations.h"
#include "platform/fs/XpFileOperations.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/path/XpPath.h"

namespace {

// Order matters: FindByExtensions tries these one after another, so a ".TIF" member wins over a
// ".JPG" one even when it was added later.
const std::vector<XpString> kPictureExtensions = {u".TIF", u".JPG", u".ZK2", u".ZKP", u".ZKW"};
const std::vector<XpString> kThumbnailExtensions = {u".THM"};

constexpr const char16_t* kMp4Extension = u".MP4";
constexpr const char16_t* kMpegExtension = u".MPG";
constexpr const char16_t* kAviExtension = u".AVI";

// The maker's companion files: ROOT/PREFIXnnn/DSC0nnnn.EXT on the volume.
constexpr const char16_t* kCompanionRootFolder = u"VELDRA";
constexpr const char16_t* kCompanionFilePrefix = u"DSC0";
struct CompanionLayout {
  const char16_t* subFolderPrefix;
  const char16_t* extension;
};
constexpr CompanionLayout kCompanionPicture = {u"IMCIF", u".TIF"};
constexpr CompanionLayout kCompanionMovie = {u"MOMLV", u".MPG"};

constexpr double kFullPercent = 100.0;

// The leaf name a member's target takes in a naming pass: its own name in
// pass 1, "base (pass-1).ext" after it.
XpString TargetNameForPass(const XpString& memberPath, int32_t pass) {
  // Example: "/x/DSC00001.JPG" in pass 3 gives "DSC00001 (2).JPG"; passes 0 and 1 both keep the
  // leaf unchanged.
  const XpString leaf = XpPathGetLeafName(memberPath);
  if (pass <= 1) {
    return leaf;
  }
  XpString base;
  XpString extension;
  XpPathSplit(leaf, nullptr, &base, &extension);
  XpString name;
  if (name.Format(u"%s (%d)%s", base, pass - 1, extension) != kXpOk) {
    return XpString();
  }
  return name;
}

}  // namespace

XpDCFObj::XpDCFObj() = default;

XpDCFObj::~XpDCFObj() = default;

XpSharedPtr<XpDCFObj> XpDCFObj::Clone() const {
  XpSharedPtr<XpDCFObj> copy(new (std::nothrow) XpDCFObj());
  if (!copy) {
    return copy;
  }
  (void)copy->SetPath(GetPath());  // a plain assignment
  copy->members_ = members_;
  copy->cursor_ = cursor_;
  copy->cachedTags_ = cachedTags_;
  copy->writtenPaths_ = writtenPaths_;
  return copy;
}

XpResult XpDCFObj::AddFile(XpSharedPtr<XpAbstractFSObj> file) {
  members_.push_back(std::move(file));
  return kXpOk;
}

XpResult XpDCFObj::AddCompanionFiles() {
  XpResult first = kXpOk;
  // Movie first, then picture, which fixes their order among the members; each path is empty
  // unless that companion exists, so a missing one adds nothing.
  for (const XpString& path : {GetCompanionMoviePath(), GetCompanionPicturePath()}) {
    if (path.IsEmpty()) {
      continue;
    }
    XpSharedPtr<XpAbstractFSObj> file(new (std::nothrow) XpFile(path));
    const XpResult result = file ? AddFile(file) : kXpErrOutOfMemory;
    // Later appends still run after a failure; only the first failure's result is kept.
    if (first == kXpOk) {
      first = result;
    }
  }
  return first;
}

int32_t XpDCFObj::GetFileNumber() const {
  // A null first member counts as no members, which also keeps CompanionPath from dereferencing a
  // null front member.
  if (members_.empty() || !members_.front()) {
    return kXpDCFNoNumber;
  }
  // Example: a first member ".../100ZXDCF/DSC00001.JPG" has the base name "DSC00001", whose
  // characters 5-8 give 1.
  return XpDCFGetFileNumber(XpPathGetBaseName(members_.front()->GetPath()));
}

int32_t XpDCFObj::GetFolderNumber() const {
  if (members_.empty() || !members_.front()) {
    return kXpDCFNoNumber;
  }
  const XpString folder = XpPathGetLeafName(XpPathGetDirectory(members_.front()->GetPath()));
  // Tested here because XpDCFGetDirectoryNumber does not check its characters; a member lying
  // directly in ".../DCIM/" gives -1.
  if (!XpDCFIsDirectoryName(folder)) {
    return kXpDCFNoNumber;
  }
  return XpDCFGetDirectoryNumber(folder);
}

XpString XpDCFObj::GetDisplayName() const {
  XpString name;
  if (members_.empty()) {
    return name;
  }
  // Example: folder 100 and file 1 give "100-0001"; a member outside a DCF folder gives "
  // -1-0001".
  if (name.Format(u"%3d-%04d", GetFolderNumber(), GetFileNumber()) != kXpOk) {
    return XpString();
  }
  return name;
}

XpString XpDCFObj::GetName() const { return GetDisplayName(); }

XpSharedPtr<XpAbstractFSObj> XpDCFObj::FindFileByExtension(const XpString& extension) const {
  for (const XpSharedPtr<XpAbstractFSObj>& member : members_) {
    if (member && XpPathGetExtension(member->GetPath()).CompareNoCase(extension.CStr()) == 0) {
      return member;
    }
  }
  return XpSharedPtr<XpAbstractFSObj>();
}

XpSharedPtr<XpAbstractFSObj> XpDCFObj::FindByExtensions(
    const std::vector<XpString>& extensions) const {
  for (const XpString& extension : extensions) {
    XpSharedPtr<XpAbstractFSObj> member = FindFileByExtension(extension);
    if (member) {
      return member;
    }
  }
  return XpSharedPtr<XpAbstractFSObj>();
}

XpString XpDCFObj::GetCompanionPicturePath() const {
  return CompanionPath(kCompanionPicture.subFolderPrefix, kCompanionPicture.extension);
}

XpString XpDCFObj::GetCompanionMoviePath() const {
  return CompanionPath(kCompanionMovie.subFolderPrefix, kCompanionMovie.extension);
}

XpString XpDCFObj::CompanionPath(const char16_t* subFolderPrefix,
                                 const char16_t* extension) const {
  const int32_t folderNumber = GetFolderNumber();
  const int32_t fileNumber = GetFileNumber();
  // The base name is tested as well, because the file number alone does not check that its four
  // characters are digits.
  if (folderNumber == kXpDCFNoNumber || fileNumber == kXpDCFNoNumber ||
      !XpDCFIsFileName(XpPathGetBaseName(members_.front()->GetPath()))) {
    return XpString();
  }
  // Companions sit below the volume root of the first member, not beside the member itself.
  const XpString root = XpPathGetRoot(members_.front()->GetPath());
  if (root.IsEmpty()) {
    return XpString();
  }
  XpString relative;
  // Example: folder 100, file 1 and the picture layout give "VELDRA/IMCIF100/DSC00001.TIF" below
  // the root.
  if (relative.Format(u"%s/%s%03d/%s%04d%s", kCompanionRootFolder, subFolderPrefix, folderNumber,
                      kCompanionFilePrefix, fileNumber, extension) != kXpOk) {
    return XpString();
  }
  const XpString path = XpPathJoin(root, relative);
  // An empty answer for an absent companion is what lets AddCompanionFiles skip it.
  return XpFileExists(path) ? path : XpString();
}

XpSharedPtr<XpAbstractFSObj> XpDCFObj::GetPictureFile() const {
  return FindByExtensions(kPictureExtensions);
}

XpSharedPtr<XpAbstractFSObj> XpDCFObj::GetThumbnailFile() const {
  return FindByExtensions(kThumbnailExtensions);
}

XpFormatKind XpDCFObj::GetFormatKind() const {
  // Looked up first because both movie branches depend on whether the shot also holds a still
  // picture.
  const XpSharedPtr<XpAbstractFSObj> picture = GetPictureFile();
  // Precedence: an MP4 member wins, then MPG, then AVI, then the picture, then any member whose
  // content the checker recognizes.
  if (FindFileByExtension(kMp4Extension)) {
    // The MP4's content is not examined.
    return picture ? kXpKindJpegWithMovie : kXpKindMp4Type1;
  }
  if (const XpSharedPtr<XpAbstractFSObj> mpeg = FindFileByExtension(kMpegExtension)) {
    const XpFormatKind kind = XpFormatChecker::DetectFormatKind(mpeg->GetPath());
    if (!picture) {
      return kind;
    }
    // An MPG beside a picture is the marked movie kind only when its content is MPEG-1; any other
    // content makes the pair unknown.
    return kind == kXpKindMpeg1 ? kXpKindJpegWithMovieMarked : kXpKindUnknown;
  }
  if (const XpSharedPtr<XpAbstractFSObj> avi = FindFileByExtension(kAviExtension)) {
    return XpFormatChecker::DetectFormatKind(avi->GetPath());
  }
  if (picture) {
    return XpFormatChecker::DetectFormatKind(picture->GetPath());
  }
  // With no member of a known extension, the first member in member order whose content is
  // recognized decides.
  for (const XpSharedPtr<XpAbstractFSObj>& member : members_) {
    if (!member) {
      continue;
    }
    const XpFormatKind kind = XpFormatChecker::DetectFormatKind(member->GetPath());
    if (kind != kXpKindUnknown) {
      return kind;
    }
  }
  return kXpKindUnknown;
}

XpDateTime XpDCFObj::GetShootingDate() const {
  XpDateTime date;
  XpSharedPtr<XpAbstractFSObj> file = GetPictureFile();
  if (!file) {
    file = GetThumbnailFile();
  }
  if (file) {
    XpDateTime content;
    // A file without a readable content date leaves date invalid, so the code falls through to
    // that same file's modification time.
    if (XpFormatChecker::GetShootingDate(file->GetPath(), content)) {
      date = content;
    }
  } else if (!members_.empty()) {
    // Without a picture or thumbnail there is no content date to ask for.
    file = members_.front();
  }
  // The second test makes a shot without members return an invalid date.
  if (date.IsValid() || !file) {
    return date;
  }
  XpFile onDisk(file->GetPath());
  XpDateTime modified;
  if (onDisk.GetTimes(nullptr, &modified, nullptr) == kXpOk) {
    date = modified;
  }
  return date;
}

void XpDCFObj::FillTagCache(const XpSharedPtr<XpAbstractFSObj>& file) {
  if (cachedTags_ || !file) {
    return;
  }
  XpSharedPtr<XpTiffTagManager> tags = XpImageIoReadTagsForPath(file->GetPath());
  // A set without IFDs is not kept, so a file without tags is read again on each query.
  if (tags && tags->HasIFDs()) {
    cachedTags_ = tags;
  }
}

XpSharedPtr<XpTiffTagManager> XpDCFObj::GetPictureTags() {
  FillTagCache(GetPictureFile());
  return cachedTags_;
}

XpSharedPtr<XpTiffTagManager> XpDCFObj::GetThumbnailTags() {
  FillTagCache(GetThumbnailFile());
  return cachedTags_;
}

XpSharedPtr<XpTiffTagManager> XpDCFObj::GetTags(bool allowThumbnail) {
  // Because the cache is shared, thumbnail tags are reached here only when there is no picture or
  // the picture gave no tags.
  XpSharedPtr<XpTiffTagManager> tags = GetPictureTags();
  if (!tags && allowThumbnail) {
    tags = GetThumbnailTags();
  }
  return tags;
}

XpString XpDCFObj::TagText(uint16_t tag) {
  const XpSharedPtr<XpTiffTagManager> tags = GetTags(true);
  if (!tags) {
    return XpString();
  }
  const XpTiffTagDataBase* value = tags->FindTag(tag, true);
  // Only the tag's first value is turned into text.
  return value != nullptr ? value->GetValueText(0) : XpString();
}

XpString XpDCFObj::GetMake() { return TagText(kTagMake); }

XpString XpDCFObj::GetModel() { return TagText(kTagModel); }

XpGPSPosition XpDCFObj::GetGPSPosition() {
  XpGPSPosition position;
  const XpSharedPtr<XpTiffTagManager> tags = GetTags(true);
  if (tags) {
    (void)tags->GetGPSPosition(position);  // untouched when there is none
  }
  return position;
}

bool XpDCFObj::TargetsForPass(int32_t pass, const XpString& folder,
                              std::vector<XpString>* targets) const {
  // A null member gets an empty target and is not checked, so targets stays aligned by index with
  // members_ for CopyTo's targets[i].
  targets->clear();
  bool free = true;
  for (const XpSharedPtr<XpAbstractFSObj>& member : members_) {
    const XpString target =
        member ? XpPathJoin(folder, TargetNameForPass(member->GetPath(), pass)) : XpString();
    // One taken name rejects the whole pass, so every member keeps the same suffix. Example:
    // "DSC00001.JPG" is free but "DSC00001.THM" is taken, so pass 2 gives " (1)" to both.
    if (member && XpPathExists(target)) {
      free = false;
    }
    targets->push_back(target);
  }
  return free;
}

XpResult XpDCFObj::MakeTargetPaths(std::vector<XpString>* targets, const XpString& folder) const {
  if (targets == nullptr) {
    return kXpErrBadArgument;
  }
  // The pass number found is dropped; only the paths are returned.
  int32_t pass = 0;
  return FindFreePass(folder, targets, &pass);
}

XpResult XpDCFObj::FindFreePass(const XpString& folder, std::vector<XpString>* targets,
                                int32_t* pass) const {
  // Pass 1 gives the plain names; each later pass raises the suffix by one, up to
  // kMaxTargetPasses.
  for (int32_t candidate = 1; candidate <= kMaxTargetPasses; ++candidate) {
    if (TargetsForPass(candidate, folder, targets)) {
      *pass = candidate;
      return kXpOk;
    }
  }
  // Cleared so a caller never sees the paths of the last, rejected pass.
  targets->clear();
  return kXpErrAlreadyExists;
}

XpResult XpDCFObj::CopyMember(size_t index, const XpString& folder, const XpString& target,
                              int32_t pass, XpString* published) {
  XpSharedPtr<XpAbstractFile> file(members_[index]);
  if (!file) {
    // Only files have bytes to copy.
    return kXpOk;
  }
  XpResult result = file->Open(kXpOpenRead);
  if (result != kXpOk) {
    return result;
  }
  const XpString memberPath = file->GetPath();
  XpCopyFileDataOptions options;
  options.replace = false;
  options.syncFolder = true;
  // A name taken meanwhile moves this member on to its next free name.
  options.nextDestination = [&folder, &memberPath, pass](XpString* path) mutable {
    // Example: starting at pass 3, retries try passes 4, 5 and so on. The lambda's own copy of
    // pass keeps counting across retries, so this member may end with a different suffix than the
    // others, and it answers false once kMaxTargetPasses is reached.
    if (pass >= kMaxTargetPasses) {
      return false;
    }
    ++pass;
    *path = XpPathJoin(folder, TargetNameForPass(memberPath, pass));
    return true;
  };
  // Routed through this object only when an outside observer listens; OnFileOpProgress turns the
  // per-file percentage into one for the whole shot.
  IXpFileOpProgressObserver* progress = outsideObserver_ != nullptr ? this : nullptr;
  result = XpCopyFileData(file, target, progress, options, published);
  // Only read: its close has nothing to lose.
  (void)file->Close();
  if (result == kXpOk) {
    // Added only after success, so progress counts finished members in full plus a share of the
    // current one; a negative size counts as zero.
    bytesDone_ += std::max<int64_t>(0, file->GetSize());
  }
  return result;
}

int64_t XpDCFObj::FileBytes() const {
  int64_t total = 0;
  for (const XpSharedPtr<XpAbstractFSObj>& member : members_) {
    const XpSharedPtr<XpAbstractFile> file(member);
    if (file) {
      total += std::max<int64_t>(0, file->GetSize());
    }
  }
  return total;
}

XpResult XpDCFObj::CopyTo(const XpString& folder, IXpFileOpProgressObserver* observer) {
  // Cleared first so that after a failure the written paths are empty, not those of an earlier
  // copy.
  writtenPaths_.clear();
  std::vector<XpString> targets;
  int32_t pass = 0;
  XpResult result = FindFreePass(folder, &targets, &pass);
  outsideObserver_ = observer;
  bytesDone_ = 0;
  // Sizes are summed only when someone listens and a free pass exists; otherwise totalBytes_ stays
  // 0 and the reported progress stays 0.
  totalBytes_ = result == kXpOk && observer != nullptr ? FileBytes() : 0;
  std::vector<XpString> published;
  // Stops at the first failure. targets holds one entry per member, because TargetsForPass pushes
  // one for each, including null ones.
  for (size_t i = 0; i < members_.size() && result == kXpOk; ++i) {
    XpString path;
    result = CopyMember(i, folder, targets[i], pass, &path);
    // An empty path means a member that is not a file, for which nothing was written.
    if (result == kXpOk && !path.IsEmpty()) {
      published.push_back(path);
    }
  }
  if (result == kXpOk) {
    // These may differ from targets when a name was taken during the copy and the member moved on.
    writtenPaths_ = std::move(published);
  } else {
    for (const XpString& path : published) {
      (void)XpDeleteFile(path, false);  // all or nothing: the failure is reported
    }
  }
  // Reset so that OnFileOpProgress answers false after return and no observer pointer is kept.
  bytesDone_ = 0;
  totalBytes_ = 0;
  outsideObserver_ = nullptr;
  return result;
}

XpResult XpDCFObj::DeleteFiles(const XpRootedTree& card) {
  for (const XpSharedPtr<XpAbstractFSObj>& member : members_) {
    if (!member) {
      continue;
    }
    const XpResult result = card.RemoveEntry(member->GetPath());
    if (result != kXpOk) {
      return result;
    }
  }
  return kXpOk;
}

XpResult XpDCFObj::GetTimes(XpDateTime* created, XpDateTime* modified,
                            XpDateTime* accessed) const {
  XpSharedPtr<XpAbstractFSObj> source = GetPictureFile();
  if (!source) {
    source = GetThumbnailFile();
  }
  // Last fallback; a null first member still ends in kXpErrWrongState.
  if (!source && !members_.empty()) {
    source = members_.front();
  }
  if (!source) {
    return kXpErrWrongState;
  }
  return source->GetTimes(created, modified, accessed);
}

bool XpDCFObj::IsReadOnly() const {
  for (const XpSharedPtr<XpAbstractFSObj>& member : members_) {
    if (member && member->IsReadOnly()) {
      return true;
    }
  }
  return false;
}

XpResult XpDCFObj::BeginEnum(XpEnumFilter filter, const XpString& pattern) {
  SetFilter(filter, pattern);
  // Rewinds the cursor that only GetNext advances; Clone copies its position.
  cursor_ = 0;
  return kXpOk;
}

XpSharedPtr<XpAbstractFSObj> XpDCFObj::GetNext() {
  if (cursor_ >= members_.size()) {
    return XpSharedPtr<XpAbstractFSObj>();
  }
  return members_[cursor_++];
}

XpResult XpDCFObj::EndEnum() { return kXpOk; }

bool XpDCFObj::OnFileOpProgress(double percent) {
  if (outsideObserver_ == nullptr) {
    return false;
  }
  double overall = 0.0;
  // Example: totalBytes_ 1000, bytesDone_ 400, and a 600-byte current file at 50 percent give (300
  // + 400) / 1000 * 100 = 70.
  if (totalBytes_ > 0) {
    XpFile current(source);
    // A source that cannot be read counts as empty.
    const double currentBytes = static_cast<double>(std::max<int64_t>(0, current.GetSize()));
    overall = (currentBytes * percent * 0.01 + static_cast<double>(bytesDone_)) /
              static_cast<double>(totalBytes_) * kFullPercent;
    // Clamped because the current size is read anew on each call and need not match what was
    // summed when the copy began.
    overall = std::clamp(overall, 0.0, kFullPercent);
  }
  return outsideObserver_->OnFileOpProgress(overall);
}
