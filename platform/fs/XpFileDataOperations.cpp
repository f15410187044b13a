/*
 * Copies one file's bytes into a new file, and joins several files into one. A copy goes through
 * XpPendingFile: CopyToPending creates a temporary, CopyBlocks fills it block by block while the
 * observer hears percentages and may stop it, then times and attributes are set and the temporary
 * synced before Publish or PublishAs gives it its final name. The no-replace form walks through
 * names from options.nextDestination, which XpCopyFileIntoFolder builds as numbered variants of
 * the source's name. A join opens the destination once and appends each source in turn through one
 * shared buffer; XpConcatenateFiles joins into a pending file and publishes it only when flushed.
 */
#include "platform/fs/XpFileDataOperations.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/fs/XpFile.h"
#include "platform/fs/XpFileOpSupport.h"
#include "platform/fs/XpFileOperations.h"
#include "platform/fs/XpPathQueries.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/path/XpPath.h"

namespace {

// Block size for every read and write here: 262144 bytes, so a 1,000,000-byte source takes three
// full blocks and a last one of 213,568.
constexpr uint64_t kBlockBytes = 0x40000;
constexpr double kFullPercent = 100.0;
// The first number put into a copy's name, so the first alternative is "name (2)"; numbering ends
// at kLastCopyNumber.
constexpr uint32_t kFirstCopyNumber = 2;
constexpr uint32_t kLastCopyNumber = 0x7FFFFFFF;

// A total of zero or less counts as done; otherwise done is scaled to 100 and capped, so 131072 of
// 262144 gives 50.0, and bytes beyond the total still give 100.0.
double PercentOf(uint64_t done, int64_t total) {
  if (total <= 0) {
    return kFullPercent;
  }
  return std::min(kFullPercent,
                  static_cast<double>(done) * kFullPercent / static_cast<double>(total));
}

// One file when both paths stat and share device and inode; if either stat fails they count as
// different files.
bool SameFile(const XpString& a, const XpString& b) {
  struct stat first {};
  struct stat second {};
  return XpFsStat(a, &first) && XpFsStat(b, &second) && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Refuses a source whose size moved while it was copied: what was read is
// not the file the copy was asked for.
[[nodiscard]] XpResult SourceChanged(XpAbstractFile& source) {
  // The refusal is recorded with EIO against the source's multibyte path before the copy-failed
  // code is returned.
  XpRecordSysRefusal("read", source.GetPath().ToMultiByte().ToStdString(), EIO,
                     "changed size while it was copied");
  return kXpErrCopyFailed;
}

// Copies the size bytes the source had when opened, no more: a source that
// ends early or still has bytes after them has changed and is refused.
// *stopped tells a stop asked by the observer.
[[nodiscard]] XpResult CopyBlocks(XpAbstractFile& source, XpPendingFile& destination, char* buffer,
                                  int64_t size, IXpFileOpProgressObserver* observer,
                                  bool* stopped) {
  // A negative size cannot bound the copy, so it is refused before anything is read.
  if (size < 0) {
    return kXpErrInvalidFile;
  }
  const uint64_t total = static_cast<uint64_t>(size);
  uint64_t written = 0;
  // Each read asks for no more than what remains of size, so the loop never reads past it; a stop
  // from the observer ends it between blocks.
  while (!*stopped && written < total) {
    uint64_t got = 0;
    const XpResult read = source.Read(buffer, std::min(kBlockBytes, total - written), &got);
    // End of file alone is no failure here; got tells whether bytes came.
    if (read != kXpOk && read != kXpErrEndOfFile) {
      return read;
    }
    // No bytes before size was reached means the source got shorter.
    if (got == 0) {
      return SourceChanged(source);
    }
    const XpResult result = destination.Write(buffer, static_cast<size_t>(got));
    if (result != kXpOk) {
      return result;
    }
    written += got;
    // The observer's answer goes into the caller's stopped flag, which the caller turns into
    // kXpErrStopped.
    if (observer != nullptr) {
      observer->percent = PercentOf(written, size);
      *stopped = observer->OnFileOpProgress(observer->percent);
    }
  }
  // A stopped copy is incomplete anyway, so the growth probe is skipped.
  if (*stopped) {
    return kXpOk;
  }
  // One more byte read after size means the source grew after it was opened.
  char probe = 0;
  uint64_t extra = 0;
  const XpResult read = source.Read(&probe, 1, &extra);
  if (read != kXpOk && read != kXpErrEndOfFile) {
    return read;
  }
  return extra == 0 ? kXpOk : SourceChanged(source);
}

// Gives the pending copy the source's creation and modification times and
// its read-only and hidden attributes, before it takes its final name. Each
// is best effort, as on a file system that cannot hold it.
void CopyTimesAndAttributes(XpAbstractFile& source, const XpPendingFile& destination) {
  // A fresh, unopened XpFile on the temporary path applies SetTimes at once rather than holding
  // them until a close.
  const XpString tempPath = destination.TempPath().ToWide();
  XpDateTime created;
  XpDateTime modified;
  // No access time is asked for, so the copy's access time is left as the system sets it.
  if (source.GetTimes(&created, &modified, nullptr) == kXpOk) {
    XpFile temp(tempPath);
    (void)temp.SetTimes(&created, &modified, nullptr);
  }
  if (source.IsReadOnly()) {
    (void)XpFileSetReadOnly(tempPath, true);
  }
  if (source.IsHidden()) {
    (void)XpFileSetHidden(tempPath, true);
  }
}

// Copies the bytes of an open source into a pending file for
// destinationPath, with its times and attributes, flushed.
[[nodiscard]] XpResult CopyToPending(XpAbstractFile& source, const XpString& destinationPath,
                                     IXpFileOpProgressObserver* observer, XpPendingFile* pending) {
  // Creating the pending file first means a destination that cannot be made fails before memory is
  // taken or a byte read.
  XpResult result = pending->Create(destinationPath);
  if (result != kXpOk) {
    return result;
  }
  // The nothrow allocation turns a failed allocation into kXpErrOutOfMemory instead of an
  // exception.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBlockBytes]);
  if (!buffer) {
    return kXpErrOutOfMemory;
  }
  // The size is read once and bounds the whole copy; CopyBlocks compares the source against it.
  const int64_t size = source.GetSize();
  bool stopped = false;
  // The observer is reset for this file and asked once at 0.0, so a stop can come before any byte
  // is read.
  if (observer != nullptr) {
    observer->source = source.GetPath();
    observer->destination = destinationPath;
    observer->percent = 0.0;
    observer->stopFlag = 0;
    stopped = observer->OnFileOpProgress(0.0);
  }
  result = CopyBlocks(source, *pending, buffer.get(), size, observer, &stopped);
  // CopyBlocks returns kXpOk on a stop; turning it into kXpErrStopped here keeps the incomplete
  // copy from being published.
  if (result == kXpOk && stopped) {
    result = kXpErrStopped;
  }
  if (result != kXpOk) {
    return result;
  }
  // Times and attributes go on the temporary before it is synced and named, so the final name
  // never shows the file without them.
  CopyTimesAndAttributes(source, *pending);
  return pending->Sync();
}

// Appends one source to destination.
[[nodiscard]] XpResult AppendSource(const XpSharedPtr<XpAbstractFSObj>& element,
                                    XpAbstractFile& destination, char* buffer, int64_t total,
                                    uint64_t* running, IXpFileOpProgressObserver* observer) {
  // The conversion gives null when the element is not a file, and that source is refused.
  XpSharedPtr<XpAbstractFile> source(element);
  if (!source) {
    // A folder has no bytes to read.
    return kXpErrAccessDenied;
  }
  XpResult result = source->Open(kXpOpenRead);
  if (result != kXpOk) {
    return result;
  }
  const int64_t size = source->GetSize();
  if (observer != nullptr) {
    observer->source = source->GetPath();
    ++observer->doneCount;
  }
  uint64_t taken = 0;
  // A size of zero or less appends nothing; otherwise blocks are taken until the opening size is
  // reached, a read gives no bytes, or end of file is reported.
  while (result == kXpOk && size > 0 && taken < static_cast<uint64_t>(size)) {
    uint64_t got = 0;
    const XpResult read = source->Read(buffer, kBlockBytes, &got);
    if (read != kXpOk && read != kXpErrEndOfFile) {
      result = read;
      break;
    }
    if (got == 0) {
      break;
    }
    result = destination.Write(buffer, got, nullptr);
    if (result != kXpOk) {
      break;
    }
    taken += got;
    // running and percent move only with an observer; a true answer becomes kXpErrStopped, which
    // also ends the caller's loop over the remaining sources.
    if (observer != nullptr) {
      *running += got;
      observer->percent = PercentOf(*running, total);
      if (observer->OnFileOpProgress(observer->percent)) {
        result = kXpErrStopped;
      }
    }
    // A read that reports end of file can still carry bytes, so they are written before the loop
    // ends.
    if (read == kXpErrEndOfFile) {
      break;
    }
  }
  // Only read: its close has nothing to lose.
  (void)source->Close();
  return result;
}

// For name "IMG", number 3 and extension ".JPG" this gives "IMG (3).JPG".
XpString CopyName(const XpString& name, uint32_t number, const XpString& extension) {
  const std::string digits = std::to_string(number);
  return name + u" (" + XpStringA(digits.c_str()).ToWide() + u")" + extension;
}

// The replacing form of the copy with options.
[[nodiscard]] XpResult CopyReplacing(XpAbstractFile& source, const XpString& destinationPath,
                                     IXpFileOpProgressObserver* observer, bool syncFolder,
                                     XpString* publishedPath) {
  // Replacing the source by its own copy would read a file being replaced.
  if (XpFsEntryExists(destinationPath) && SameFile(source.GetPath(), destinationPath)) {
    return kXpErrAccessDenied;
  }
  // The bytes go to a temporary first; Publish(true) is the replacing publish, unlike the
  // PublishAs(target, false) of the no-replace form.
  XpPendingFile pending;
  XpResult result = CopyToPending(source, destinationPath, observer, &pending);
  if (result == kXpOk) {
    result = pending.Publish(true);
  }
  // The folder is synced only after the new name exists, so the entry it holds is the published
  // one.
  if (result == kXpOk && syncFolder) {
    result = pending.SyncFolder();
  }
  if (result == kXpOk && publishedPath != nullptr) {
    *publishedPath = destinationPath;
  }
  return result;
}

// The no-replace form: target moves on through nextDestination while its
// name is taken, before the copy and at its publish.
[[nodiscard]] XpResult CopyWithoutReplace(XpAbstractFile& source, const XpString& destinationPath,
                                          IXpFileOpProgressObserver* observer,
                                          const XpCopyFileDataOptions& options,
                                          XpString* publishedPath) {
  XpString target = destinationPath;
  auto nextTarget = [&options, &target]() {
    return options.nextDestination && options.nextDestination(&target);
  };
  // Names taken before the copy begins are passed over at once; one taken
  // while it runs is found by the rename, which never replaces.
  while (XpFsEntryExists(target)) {
    // Without nextDestination, or once it has no more names, a taken name ends the copy with
    // kXpErrAlreadyExists before any byte is read.
    if (!nextTarget()) {
      return kXpErrAlreadyExists;
    }
  }
  XpPendingFile pending;
  XpResult result = CopyToPending(source, target, observer, &pending);
  if (result != kXpOk) {
    return result;
  }
  // A name taken while the copy ran gives kXpErrAlreadyExists, and the same finished temporary is
  // offered under the next name; nothing is copied twice.
  result = pending.PublishAs(target, false);
  while (result == kXpErrAlreadyExists && nextTarget()) {
    result = pending.PublishAs(target, false);
  }
  if (result != kXpOk) {
    return result;
  }
  // If the folder sync fails, the published copy is unlinked, so a caller told of failure finds
  // nothing under target.
  if (options.syncFolder) {
    result = pending.SyncFolder();
    if (result != kXpOk) {
      (void)XpFsUnlink(target);  // the failure is what the caller hears
      return result;
    }
  }
  if (publishedPath != nullptr) {
    *publishedPath = target;
  }
  return kXpOk;
}

}  // namespace

[[nodiscard]] XpResult XpCopyFileData(XpSharedPtr<XpAbstractFile> source,
                                      const XpString& destinationPath,
                                      IXpFileOpProgressObserver* observer) {
  // Default options, no published path asked for.
  return XpCopyFileData(std::move(source), destinationPath, observer, XpCopyFileDataOptions(),
                        nullptr);
}

[[nodiscard]] XpResult XpCopyFileData(XpSharedPtr<XpAbstractFile> source,
                                      const XpString& destinationPath,
                                      IXpFileOpProgressObserver* observer,
                                      const XpCopyFileDataOptions& options,
                                      XpString* publishedPath) {
  if (!source) {
    return kXpErrBadArgument;
  }
  // replace selects the replacing form; nextDestination and publishedPath behave as in each form.
  if (options.replace) {
    return CopyReplacing(*source, destinationPath, observer, options.syncFolder, publishedPath);
  }
  return CopyWithoutReplace(*source, destinationPath, observer, options, publishedPath);
}

[[nodiscard]] XpResult XpCopyFileIntoFolder(XpSharedPtr<XpAbstractFile> source,
                                            const XpString& folder, bool makeUnique,
                                            IXpFileOpProgressObserver* observer,
                                            XpString* resultPath) {
  if (!source) {
    return kXpErrBadArgument;
  }
  // With XpPathSplit giving "IMG" and ".JPG" for "/a/IMG.JPG", a copy into "/b" tries
  // "/b/IMG.JPG", then "/b/IMG (2).JPG", "/b/IMG (3).JPG" and on.
  const XpString sourcePath = source->GetPath();
  XpString name;
  XpString extension;
  XpPathSplit(sourcePath, nullptr, &name, &extension);
  uint32_t number = kFirstCopyNumber;
  XpCopyFileDataOptions options;
  options.replace = false;
  // Without makeUnique no nextDestination is set, so a taken leaf name fails with
  // kXpErrAlreadyExists.
  if (makeUnique) {
    // The lambda holds folder, name, extension and number by reference; all outlive the
    // XpCopyFileData call. Each call uses a new number, so a name is never offered twice.
    options.nextDestination = [&](XpString* candidate) {
      if (number >= kLastCopyNumber) {
        return false;
      }
      *candidate = XpPathJoin(folder, CopyName(name, number++, extension));
      return true;
    };
  }
  return XpCopyFileData(source, XpPathJoin(folder, XpPathGetLeafName(sourcePath)), observer,
                        options, resultPath);
}

// Null entries and sizes of zero or less add nothing to the total.
int64_t XpSumFileSizes(const std::vector<XpSharedPtr<XpAbstractFSObj>>& objects) {
  int64_t total = 0;
  for (const XpSharedPtr<XpAbstractFSObj>& object : objects) {
    if (!object) {
      continue;
    }
    const int64_t size = object->GetSize();
    if (size > 0) {
      total += size;
    }
  }
  return total;
}

[[nodiscard]] XpResult XpConcatenateFileData(
    const std::vector<XpSharedPtr<XpAbstractFSObj>>& sources,
    XpSharedPtr<XpAbstractFile> destination, IXpFileOpProgressObserver* observer) {
  if (!destination) {
    return kXpErrBadArgument;
  }
  // The destination stays open across all sources and is closed once at the end.
  XpResult result = destination->Open(kXpOpenWrite);
  if (result != kXpOk) {
    return result;
  }
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBlockBytes]);
  if (!buffer) {
    // Nothing was written yet; the failure to report is the memory.
    (void)destination->Close();
    return kXpErrOutOfMemory;
  }
  // One total over all sources, so the percentage rises across the whole join rather than
  // restarting for each file.
  const int64_t total = XpSumFileSizes(sources);
  if (observer != nullptr) {
    observer->totalCount = static_cast<int64_t>(sources.size());
    observer->doneCount = 0;
  }
  uint64_t running = 0;
  // The first failing source ends the join; null elements are skipped without counting toward
  // doneCount.
  for (const XpSharedPtr<XpAbstractFSObj>& element : sources) {
    if (result != kXpOk) {
      break;
    }
    if (element) {
      result = AppendSource(element, *destination, buffer.get(), total, &running, observer);
    }
  }
  buffer.reset();
  // The close's result is returned only when every append succeeded; an earlier failure wins.
  const XpResult closed = destination->Close();
  return result == kXpOk ? closed : result;
}

[[nodiscard]] XpResult XpConcatenateFiles(const XpStringVector& sources,
                                          const XpString& destination,
                                          IXpFileOpProgressObserver* observer) {
  // The pending file is created first, so a destination that cannot be made fails before any
  // source is touched.
  XpPendingFile pending;
  XpResult result = pending.Create(destination);
  if (result != kXpOk) {
    return result;
  }
  std::vector<XpSharedPtr<XpAbstractFSObj>> files;
  files.reserve(sources.size());
  for (const XpString& path : sources) {
    // A failed allocation is remembered while the loop goes on, and the join is then skipped.
    files.emplace_back(new (std::nothrow) XpFile(path));
    if (!files.back()) {
      result = kXpErrOutOfMemory;
    }
  }
  // The join reaches the temporary by its path through an XpFile of its own.
  XpSharedPtr<XpAbstractFile> target(new (std::nothrow) XpFile(pending.TempPath().ToWide()));
  if (result == kXpOk) {
    result = target ? XpConcatenateFileData(files, target, observer) : kXpErrOutOfMemory;
  }
  // The join wrote through a descriptor of its own; flushing the pending
  // file flushes the same file.
  if (result == kXpOk) {
    result = pending.Sync();
  }
  // Published replacing only after the join and the flush succeeded.
  if (result == kXpOk) {
    result = pending.Publish(true);
  }
  return result;
}
