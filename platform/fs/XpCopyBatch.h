#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/IXpFileOpProgressObserver.h"
#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"

class XpTreeFolder;
class XpPendingFile;

// Copies of files that become durable together. AddRegularFile and AddInto
// write each copy beside its destination, as XpCopyFileWithProgress does,
// with its writeback started; Publish flushes them all, renames each onto its destination and
// flushes their folders. A destination's name only ever holds the old file
// or the whole copy, as with a single copy, but the batch waits for the
// medium once instead of once per file. Copies not yet published are
// removed by Clear and when the batch goes.
class XpCopyBatch {
 public:
  XpCopyBatch();
  ~XpCopyBatch();
  XpCopyBatch(const XpCopyBatch&) = delete;
  XpCopyBatch& operator=(const XpCopyBatch&) = delete;

  // Copies source, a regular file itself, for destination, with the
  // reports and results of XpCopyFileWithProgress: a link, a folder or a
  // device gives kXpErrAccessDenied, and a link's target is never read. A
  // failed copy leaves nothing and is not part of the batch.
  [[nodiscard]] XpResult AddRegularFile(const XpString& source, const XpString& destination,
                                        IXpFileOpProgressObserver* observer);
  // Copies source for the entry leaf of the folder that folder holds, as
  // above but through the PC's links of source: the copy is made, flushed,
  // published and, unpublished, removed relative to the folder's
  // descriptor, so that nothing reaches another folder whatever is done to
  // the folder's name meanwhile.
  [[nodiscard]] XpResult AddInto(const XpString& source, const XpTreeFolder& folder,
                                 const std::string& leaf, IXpFileOpProgressObserver* observer);

  // Whether Publish waits for the medium. Unflushed suits copies that a
  // later flush of their own makes durable before anything relies on them.
  enum class Durability { kFlushed, kUnflushed };

  // Flushes and publishes the copies in the order they were added, each
  // replacing a file at its destination, then flushes their folders.
  // results receives one result per copy: a copy that cannot be flushed or
  // published is removed and its destination is as it was; the copies of a
  // folder that cannot be flushed stay published and get that failure. The
  // batch is empty afterwards. Returns the first failure, else kXpOk, and
  // leaves the thread's failure record (XpLastSysFailure) at that failure.
  [[nodiscard]] XpResult Publish(std::vector<XpResult>* results,
                                 Durability durability = Durability::kFlushed);

  // The copies added and not yet published.
  size_t Size() const { return pending_.size(); }
  // Removes the copies not yet published.
  void Clear();
  // Removes the copy added last, when it is not yet published.
  void DropLast();

 private:
  // Runs copy into a new pending file and keeps it when it succeeded.
  [[nodiscard]] XpResult Keep(const std::function<XpResult(XpPendingFile*)>& copy);

  std::vector<std::unique_ptr<XpPendingFile>> pending_;
};
