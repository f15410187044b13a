#include "platform/fs/XpCopyBatch.h"
#include "platform/fs/XpSysFailure.h"

#include <functional>
#include <map>
#include <new>
#include <utility>

#include "platform/fs/XpFileOperations.h"
#include "platform/fs/XpPendingFile.h"
#include "platform/path/XpPath.h"

XpCopyBatch::XpCopyBatch() = default;

XpCopyBatch::~XpCopyBatch() = default;

XpResult XpCopyBatch::AddRegularFile(const XpString& source, const XpString& destination,
                                     IXpFileOpProgressObserver* observer) {
  return Keep([&](XpPendingFile* pending) {
    return XpCopyFileToPending(source, destination, observer, pending, true);
  });
}

XpResult XpCopyBatch::AddInto(const XpString& source, const XpTreeFolder& folder,
                              const std::string& leaf, IXpFileOpProgressObserver* observer) {
  return Keep([&](XpPendingFile* pending) {
    return XpCopyFileToPendingIn(source, folder, leaf, observer, pending, false);
  });
}

XpResult XpCopyBatch::Keep(const std::function<XpResult(XpPendingFile*)>& copy) {
  std::unique_ptr<XpPendingFile> pending(new (std::nothrow) XpPendingFile());
  if (!pending) {
    return kXpErrOutOfMemory;
  }
  const XpResult result = copy(pending.get());
  if (result != kXpOk) {
    return result;
  }
  pending_.push_back(std::move(pending));
  return kXpOk;
}

XpResult XpCopyBatch::Publish(std::vector<XpResult>* results, Durability durability) {
  const bool flushed = durability == Durability::kFlushed;
  std::vector<std::unique_ptr<XpPendingFile>> pending = std::move(pending_);
  pending_.clear();
  results->clear();
  XpResult first = kXpOk;
  // The failure record of the first copy that failed: the removals of the
  // copies that failed come after it and must not hide it.
  XpSysFailure firstCause;
  const auto keepFirst = [&first, &firstCause](XpResult result) {
    if (result != kXpOk && first == kXpOk) {
      first = result;
      firstCause = XpLastSysFailure();
    }
  };
  // The first flush waits for the medium; the copies' writeback began as
  // they were written, so the others find little left.
  for (const std::unique_ptr<XpPendingFile>& file : pending) {
    XpResult result = flushed ? file->Sync() : kXpOk;
    if (result == kXpOk) {
      result = file->Publish(true);
    }
    keepFirst(result);
    results->push_back(result);
  }
  if (flushed) {
    // One flush per folder makes the new names last.
    std::map<XpString, XpResult> folders;
    for (size_t index = 0; index < pending.size(); ++index) {
      if ((*results)[index] != kXpOk) {
        continue;
      }
      const XpString folder = XpPathGetDirectory(pending[index]->FinalPath());
      auto [entry, isNew] = folders.try_emplace(folder, kXpOk);
      if (isNew) {
        entry->second = pending[index]->SyncFolder();
      }
      (*results)[index] = entry->second;
      keepFirst(entry->second);
    }
  }
  // The copies that failed go now.
  pending.clear();
  if (first != kXpOk) {
    XpSetSysFailure(firstCause);
  }
  return first;
}

// A pending file removes its unpublished copy when it goes.
void XpCopyBatch::Clear() { pending_.clear(); }

void XpCopyBatch::DropLast() {
  if (!pending_.empty()) {
    pending_.pop_back();
  }
}
