#pragma once

#include <sys/types.h>

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/result/XpResult.h"

// The album database's journal: the changes of one flush, written to
// "XDB.JNL" in the database's folder before any file of the folder changes.
//
// Layout, little-endian: a header {magic "XJNL", version, body length}, the
// body, then a CRC-32 of the body and a commit record {magic "XCMT", body
// length}. The body lists the changes in order; each names a plain file of
// the folder and either removes it or gives its new size and the byte
// ranges that changed. A journal is complete only when every part is there
// and agrees; anything else is dropped at recovery, never applied.
//
// Every system call goes through XpSysCalls and names an entry of the
// folder relative to the descriptor its caller holds, never by the path.
class XdbJournal {
 public:
  // A folder held open by the caller (a real folder, not a link): every
  // call names an entry relative to fd. path, with its closing '/', is for
  // the lines.
  struct Folder {
    int fd = -1;
    std::string path;
    std::string PathOf(const std::string& name) const { return path + name; }
  };

  static constexpr const char* kFileName = "XDB.JNL";
  // Where a journal is written before it is renamed into place, so that a
  // complete journal is never replaced by a partial one.
  static constexpr const char* kPartName = "XDB.JNT";
  static constexpr uint32_t kMagic = 0x4C4E4A58;        // "XJNL"
  static constexpr uint32_t kCommitMagic = 0x544D4358;  // "XCMT"
  static constexpr uint32_t kVersion = 1;
  static constexpr size_t kHeaderSize = 16;
  static constexpr size_t kTrailerSize = 16;
  // No file of a folder grows past this size (the largest record file or
  // index).
  static constexpr int64_t kLargestFile = INT32_MAX;
  // A result beside the platform's own: the journal was renamed into place
  // but whether that reached the medium is not known (see Write).
  static constexpr XpResult kOutcomeUnknown = 0x811B;

  struct Range {
    int64_t offset = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const Range& other) const = default;
  };

  struct Change {
    std::string name;
    bool remove = false;
    int64_t size = 0;
    std::vector<Range> ranges;
    bool operator==(const Change& other) const = default;
  };

  // Unless bounds say less, a journal is read whole.
  static constexpr int64_t kAnyJournal = std::numeric_limits<int64_t>::max();

  // What a journal may change: the files named, each up to its largest
  // size (any plain name up to kLargestFile when none is named), and how
  // large the journal itself may be.
  struct Bounds {
    std::map<std::string, int64_t> files;
    int64_t largestJournal = kAnyJournal;
    // The largest size of name: its bound, kLargestFile for a name not
    // named.
    int64_t LargestOf(const std::string& name) const;
  };
  // The largest journal that one flush writes within files: one change
  // of each file, whose ranges are runs of pages of pageSize bytes.
  static int64_t LargestJournal(const std::map<std::string, int64_t>& files, int64_t pageSize);

  // What a folder holds of a journal, as Inspect found it.
  struct Found {
    // A partial journal (kPartName) is there.
    bool part = false;
    // A journal (kFileName) is there; complete when its changes decode.
    bool journal = false;
    bool complete = false;
    std::vector<Change> changes;
  };

  // Called with "applied-one" after each change is applied.
  using StageHook = std::function<void(const char* stage)>;

  static std::vector<uint8_t> Encode(const std::vector<Change>& changes);
  // False unless bytes are a complete journal of plain file names within
  // bounds and ranges that lie inside their sizes.
  [[nodiscard]] static bool Decode(const std::vector<uint8_t>& bytes, std::vector<Change>* changes,
                                   const Bounds& bounds);
  // Decode within the default bounds.
  [[nodiscard]] static bool Decode(const std::vector<uint8_t>& bytes, std::vector<Change>* changes);
  // True when the header, the checksum and the commit record of bytes
  // agree: the journal was written whole, whatever its changes say.
  static bool IsSealed(const std::vector<uint8_t>& bytes);
  // True when bytes are what Write leaves of a journal it did not finish:
  // nothing yet, its header as far as it goes, or more no longer than the
  // header's body length (within bounds) makes the whole; of that whole
  // length only when sealed. A kill or a failed flush leaves no other.
  static bool IsOwnBeginning(const std::vector<uint8_t>& bytes, const Bounds& bounds);
  // A name the journal may touch: not empty, no '/', not "." or "..".
  static bool IsPlainName(const std::string& name);

  // Writes the journal into folder under kPartName, made new (O_EXCL, a
  // leftover of that name removed first), syncs it, renames it to
  // kFileName and syncs the folder: kXpOk once the journal is durable. A
  // failure leaves no journal that a mount would replay: before the rename
  // the partial one is removed, after it (the folder's sync failed) the
  // renamed one, and the folder is synced again. When that removal or that
  // sync fails too, the journal may be on the medium or not:
  // kOutcomeUnknown, with the thread's failure record naming the
  // folder's first failed sync.
  [[nodiscard]] static XpResult Write(const Folder& folder, const std::vector<Change>& changes);
  // Applies the changes to the files of folder, without syncing.
  [[nodiscard]] static XpResult Apply(const Folder& folder, const std::vector<Change>& changes,
                                      const StageHook& hook);
  // Syncs each named file of folder that exists, then the folder.
  [[nodiscard]] static XpResult SyncFiles(const Folder& folder, const std::vector<std::string>& names);
  // Removes the journal of folder and syncs the folder.
  [[nodiscard]] static XpResult Remove(const Folder& folder);
  // Reads what folder holds of a journal into *found, writing nothing. A
  // journal written whole whose changes break bounds (or are not plain
  // names and ranges) is damaged: kXpErrInvalidFile, recorded as a
  // "replay" refusal of the journal that tells why. A journal larger than
  // bounds allow is not read (EFBIG).
  [[nodiscard]] static XpResult Inspect(const Folder& folder, const Bounds& bounds, Found* found);
  // Recovers what Inspect found: removes a partial journal, applies a
  // complete journal (then syncs its files) and removes it, or removes an
  // incomplete one; *replayed tells whether changes were applied.
  [[nodiscard]] static XpResult Settle(const Folder& folder, const Found& found, bool* replayed);
  // Inspect, then Settle: nothing is written when the folder holds neither
  // journal, or its journal is damaged.
  [[nodiscard]] static XpResult Recover(const Folder& folder, bool* replayed, const Bounds& bounds);
  // Recover within the default bounds.
  [[nodiscard]] static XpResult Recover(const Folder& folder, bool* replayed);
};

// The system-call helpers the journal and the journaled folder share. A
// file of a folder is opened relative to the folder's descriptor (the
// folder itself not a link), never through a link, and only when it is a
// regular file with no other link: written in place, a file linked
// elsewhere too would change there.
namespace xdbfiles {

// No bound on a file's size.
inline constexpr int64_t kAnySize = std::numeric_limits<int64_t>::max();

// Whether the file at path, of status, is one to take: a single link and
// at most largest bytes. Otherwise the refusal is recorded ("open" of
// path) and *error is EMLINK or EFBIG.
bool Takes(const std::string& path, const struct stat& status, int64_t largest, int* error);
// Whether fd, a file just opened in the folder open on folderFd, lies on
// that folder's device and mount; otherwise path is refused as a mount
// point. Where the system cannot tell, true.
bool OnFolderMount(int folderFd, int fd, const std::string& path);
// name inside folder, open on folderFd, opened with flags: -1 with errno
// set, ELOOP for a link, EISDIR for a folder, EINVAL for anything else
// that is not a regular file, EXDEV for a file mounted on its name, and as
// Takes refuses it for largest.
int OpenIn(int folderFd, const std::string& folder, const std::string& name, int flags, mode_t mode,
           int64_t largest);
// Reads the whole regular file name of folder, at most largest bytes: 0
// or an errno value (ENOENT when missing, EISDIR for a folder, ELOOP for a
// link, EMLINK and EFBIG as Takes refuses it). Nothing past largest is
// read.
[[nodiscard]] int ReadWhole(const XdbJournal::Folder& folder, const std::string& name, int64_t largest,
                            std::vector<uint8_t>* bytes);
// fsync of the regular file name of folder.
[[nodiscard]] XpResult SyncFile(const XdbJournal::Folder& folder, const std::string& name);
// fsync of folder.
[[nodiscard]] XpResult SyncFolder(const XdbJournal::Folder& folder);
// True when folder holds an entry called name (a link counts, as itself);
// errors other than ENOENT count as existing.
bool Exists(const XdbJournal::Folder& folder, const std::string& name);
// Unlinks the file name of folder (never a folder, a link as itself): 0,
// or an errno value; a missing name is 0.
[[nodiscard]] int UnlinkIn(const XdbJournal::Folder& folder, const std::string& name);

}  // namespace xdbfiles
