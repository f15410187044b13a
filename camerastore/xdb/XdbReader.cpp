/*
 * Answers album and content queries on the open album database through its script calls. Each
 * query searches a result set held by an XdbScopedSet, counts it, reads each position and turns
 * the record into an info object through XdbRecordMapper before adding it to a list. Check turns
 * any nonzero script result into a raise. Lists are held by unique_ptr until returned, so a raise
 * deletes a partly filled list. The public Get calls pass through Finish, which clears the cancel
 * flag only on a normal return; ReadContentNumbers and ReadHighestContentNumber neither check nor
 * clear it.
 */
#include "camerastore/xdb/XdbReader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "camerastore/xdb/AlbumList.h"
#include "camerastore/xdb/ContentList.h"
#include "camerastore/xdb/XdbCachedContent.h"
#include "camerastore/xdb/XdbConnection.h"
#include "camerastore/xdb/XdbException.h"
#include "camerastore/xdb/XdbRecordReads.h"
#include "camerastore/xdb/XdbResultCache.h"
#include "camerastore/xdb/XdbScopedSet.h"
#include "camerastore/xdb/XdbSearches.h"
#include "platform/fs/XpSysCalls.h"
#include "platform/result/XpResultTranslation.h"

namespace XdbAccessor {

namespace {

constexpr char kAlbumSearchField[] = "ad";
constexpr char kContentSearchField[] = "d";
constexpr char kAlbumField[] = "a";
constexpr char kGuidField[] = "g";
constexpr char kShareGroup[] = "sf";
constexpr double kLargestGuid = 2147483647.0;
// The answer of highestPhoto: folder * kDcfKeyFolderFactor + file, or
// kNoDcfKey.
constexpr int32_t kDcfKeyFolderFactor = 10000;
constexpr int32_t kNoDcfKey = -1;
// The share bits run from 1 to 0x20, so at most six groups are searched.
constexpr uint32_t kLastShareBit = 0x20;
constexpr int32_t kScriptNoMemory = -1;
constexpr int32_t kScriptBadObject = -9999;
constexpr int32_t kScriptReadFailed = -300;

void Check(int32_t scriptResult) {
  if (scriptResult != 0) {
    XdbRaiseScriptResult(scriptResult);
  }
}

// An album record's title, released when it goes.
struct TitleGuard {
  explicit TitleGuard(XdbAlbumRecord* record) : record_(record) {}
  // The record is zero-initialized, so a read that raises before setting the title frees a null
  // pointer, which std::free ignores.
  ~TitleGuard() { std::free(record_->title); }
  TitleGuard(const TitleGuard&) = delete;
  TitleGuard& operator=(const TitleGuard&) = delete;
  XdbAlbumRecord* record_;
};

template <typename List>
std::unique_ptr<List> NewList() {
  // nothrow new followed by a raise of kScriptNoMemory reports a failed allocation as a script
  // error, not as std::bad_alloc.
  std::unique_ptr<List> list(new (std::nothrow) List);
  if (!list) {
    XdbRaiseScriptResult(kScriptNoMemory);
  }
  return list;
}

// Whether root is a folder: kXpErrPathNotFound when it is missing or no
// folder; a look that fails otherwise gives its result, the call recorded.
XpResult RootFolder(const XpString& root) {
  const XpStringA path = root.ToMultiByte();
  struct stat info {};
  // stat follows links, so a link to a folder counts as the folder; ENOTDIR covers a path
  // component that is a file.
  if (XpSysCalls::Current().Stat(path.CStr(), &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? kXpErrPathNotFound : XpResultFromErrno(errno, path.CStr());
  }
  return S_ISDIR(info.st_mode) ? kXpOk : kXpErrPathNotFound;
}

}  // namespace

XdbReader::XdbReader(const XpString& root) { AttachRoot(root); }

XdbReader::~XdbReader() {
  // The mapper is dropped first; the runtime is stopped only when closing returns 0.
  mapper_.reset();
  if (XdbCloseDatabase() == 0) {
    XdbRuntimeStop();
  }
}

IAlbumList* XdbReader::GetAllAlbums() { return Finish(CollectAlbums()); }

IContentList* XdbReader::GetAllContents() { return Finish(CollectAllContents()); }

IContentList* XdbReader::GetContentsByShareFlags(uint32_t flags) {
  ContentList* list = flags == 0 ? nullptr : CollectContentsByShareFlags(flags);
  return Finish(list);
}

IContentList* XdbReader::GetContentsAfterGuid(int64_t value) { return Finish(CollectContentsAfterValue(value)); }

std::vector<XdbContentNumber> XdbReader::ReadContentNumbers() {
  XdbScopedSet set;
  Check(XdbSearchAll(kContentSearchField, set.Out()));
  set.Keep();
  int32_t count = 0;
  Check(XdbCount(set.Get(), &count));
  std::vector<XdbContentNumber> numbers;
  numbers.reserve(static_cast<size_t>(count));
  for (int32_t position = 0; position < count; ++position) {
    XdbContentRecord record{};
    if (XdbGetCachedContentNumbers(set.Get(), position, &record) != 0) {
      XdbRaiseScriptResult(kScriptReadFailed);
    }
    numbers.push_back({record.folderID, record.fileID});
  }
  return numbers;
}

XdbContentNumber XdbReader::ReadHighestContentNumber(const XdbContentNumberBounds& bounds) {
  int32_t key = kNoDcfKey;
  Check(XdbHighestPhoto(bounds.lowFolder, bounds.highFolder, bounds.lowFile, bounds.highFile, &key));
  if (key == kNoDcfKey) {
    return XdbContentNumber();
  }
  // Example: key 1000123 gives folder 100 and file 123.
  return {key / kDcfKeyFolderFactor, key % kDcfKeyFolderFactor};
}

void XdbReader::AttachDrive(const XpString& root) { AttachRoot(root); }

void XdbReader::AttachRoot(const XpString& root) {
  // The old mapper is dropped before the checks, so a raise leaves the reader with no mapper while
  // root_ keeps the old root.
  mapper_.reset();
  std::unique_ptr<XdbRecordMapper> mapper(new (std::nothrow) XdbRecordMapper);
  if (!mapper) {
    XdbRaiseCode(kXpErrOutOfMemory);
  }
  const XpResult folder = RootFolder(root);
  if (folder != kXpOk) {
    XdbRaiseCode(folder);
  }
  mapper->SetRoot(root);
  mapper_ = std::move(mapper);
  root_ = root;
}

AlbumList* XdbReader::CollectAlbums() {
  XdbScopedSet set;
  Check(XdbSearchAll(kAlbumSearchField, set.Out()));
  set.Keep();
  int32_t count = 0;
  Check(XdbCount(set.Get(), &count));
  std::unique_ptr<AlbumList> list = NewList<AlbumList>();
  // Each position gives an id, then the full record by that id; the guard frees the record's title
  // on each pass, also when a Check raises.
  for (int32_t position = 0; position < count && !cancelled_; ++position) {
    int32_t id = 0;
    Check(XdbGetID(set.Get(), position, &id));
    XdbAlbumRecord record{};
    TitleGuard title(&record);
    Check(XdbGetRecordFromIDA(id, &record));
    if (!list->Add(XdbRecordMapper::MakeAlbumInfo(record, id, root_))) {
      XdbRaiseScriptResult(kScriptBadObject);
    }
  }
  return list.release();
}

ContentList* XdbReader::CollectAllContents() {
  std::unique_ptr<AlbumList> albums(CollectAlbums());
  std::unique_ptr<ContentList> list = NewList<ContentList>();
  // Contents are gathered album by album, so a content whose album id matches none of the albums
  // found is not listed; a cancel that cut CollectAlbums short shortens this list too.
  for (int32_t index = 0; index < albums->GetCount() && !cancelled_; ++index) {
    XdbScopedSet set;
    Check(XdbSearch(kAlbumField, albums->GetAt(index)->GetId(), set.Out()));
    set.Keep();
    AddContentsFromResult(set.Get(), list.get());
  }
  return list.release();
}

ContentList* XdbReader::CollectContentsByShareFlags(uint32_t flags) {
  XdbScopedSet united;
  for (uint32_t bit = 1; bit <= kLastShareBit && !cancelled_; bit <<= 1) {
    if ((flags & bit) == 0) {
      continue;
    }
    XdbScopedSet group;
    // Groups are searched at twice the bit, since share flags are kept shifted left by one
    // (MakeContentInfo shifts them back): flags 0x5 searches groups 2 and 8 and ORs them.
    Check(XdbSearchGroup(kShareGroup, static_cast<int32_t>(2 * bit), group.Out()));
    group.Keep();
    // The first group becomes the union; each later one is ORed into a new set, and both inputs
    // are freed before the new set is adopted.
    if (!united.Held()) {
      united.Adopt(group.Release());
      continue;
    }
    XdbScopedSet joined;
    Check(XdbOr(group.Get(), united.Get(), joined.Out()));
    joined.Keep();
    united.Free();
    group.Free();
    united.Adopt(joined.Release());
  }
  // Flags with no bit from 0x01 to 0x20, such as 0x40, give an empty list, not null.
  if (!united.Held()) {
    return NewList<ContentList>().release();
  }
  return MakeContentList(united.Get());
}

ContentList* XdbReader::CollectContentsAfterValue(int64_t value) {
  XdbScopedSet found;
  // value + 1 leaves out the given guid itself, so only larger guids up to the bound are found;
  // they are then sorted by guid.
  Check(XdbRangeSearchNumber(kGuidField, static_cast<double>(value + 1), kLargestGuid, found.Out()));
  found.Keep();
  XdbScopedSet sorted;
  Check(XdbSort(found.Get(), kGuidField, "", sorted.Out()));
  sorted.Keep();
  ContentList* list = MakeContentList(sorted.Get());
  sorted.Free();
  return list;
}

ContentList* XdbReader::MakeContentList(XdbResultHandle set) {
  std::unique_ptr<ContentList> list = NewList<ContentList>();
  AddContentsFromResult(set, list.get());
  return list.release();
}

void XdbReader::AddContentsFromResult(XdbResultHandle set, ContentList* list) {
  int32_t count = 0;
  Check(XdbCount(set, &count));
  for (int32_t position = 0; position < count && !cancelled_; ++position) {
    XdbContentRecord record{};
    if (!XdbReadCachedContent(set, position, &record)) {
      XdbRaiseScriptResult(kScriptReadFailed);
    }
    int32_t id = 0;
    Check(XdbGetID(set, position, &id));
    if (!list->Add(mapper_ ? mapper_->MakeContentInfo(record, id) : nullptr)) {
      XdbRaiseScriptResult(kScriptBadObject);
    }
  }
}

}  // namespace XdbAccessor
