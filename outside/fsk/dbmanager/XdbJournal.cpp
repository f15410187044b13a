/*
 * Keeps a folder's file changes durable through a journal, and replays or drops that journal when
 * the folder is next opened. Encode lays the changes out as a header (magic, version, body size),
 * entries, and a trailer (CRC of the body, commit magic, body size again); SealedBody accepts only
 * bytes where all of these agree. Write stores the bytes under kPartName, syncs them, renames them
 * to kFileName and syncs the folder. Recover runs Inspect, which reads and checks the journal
 * within Bounds, and then Settle, which applies the changes, syncs the files and removes the
 * journal. The xdbfiles helpers open names inside the folder's descriptor and refuse links,
 * non-regular files, files with extra hard links, oversized files and files on another mount.
 */
#include "outside/fsk/dbmanager/XdbJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include "platform/fs/XpSysCalls.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/fs/XpTreeFolder.h"
#include "platform/fs/XpWriteAll.h"
#include "platform/result/XpResultTranslation.h"

namespace {

// Files that Apply creates get this mode, reduced by the process umask.
constexpr mode_t kNewFileMode = 0666;
// Entry kind bytes; DecodeChange rejects any other value.
constexpr uint8_t kWriteEntry = 1;
constexpr uint8_t kRemoveEntry = 2;
// Chunk size for ReadWhole's reads, and the largest piece Crc passes to crc32, so each length fits
// zlib's uInt.
constexpr size_t kReadChunk = 65536;
// An entry's kind and name length; a write's new size and range count; a
// range's offset and length.
constexpr size_t kEntryHead = sizeof(uint8_t) + sizeof(uint16_t);
// 8 + 4 = 12 bytes each; kEntryHead is 1 + 2 = 3.
constexpr size_t kWriteHead = sizeof(uint64_t) + sizeof(uint32_t);
constexpr size_t kRangeHead = sizeof(uint64_t) + sizeof(uint32_t);

// Falls back to EIO when errno is 0, so a failed call is never reported as success.
int LastError() { return errno != 0 ? errno : EIO; }
[[nodiscard]] XpResult LastResult() { return XpResultFromErrno(LastError()); }

// Builds bytes little-endian into one vector; Encode moves the finished vector out through Result.
class Writer {
 public:
  void U8(uint8_t value) { bytes_.push_back(value); }
  void U16(uint16_t value) { Word(value, 2); }
  void U32(uint32_t value) { Word(value, 4); }
  void U64(uint64_t value) { Word(value, 8); }
  void Bytes(const void* data, size_t count) {
    const auto* at = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), at, at + count);
  }
  void Reserve(size_t count) { bytes_.reserve(count); }
  std::vector<uint8_t>& Result() { return bytes_; }

 private:
  // Pushes the least significant byte first; U16(0x1234) pushes 0x34 and then 0x12.
  void Word(uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
      bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
  }
  std::vector<uint8_t> bytes_;
};

// Reads words from a span; any read past the end makes Failed() true.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t U8() { return static_cast<uint8_t>(Word(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Word(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Word(4)); }
  uint64_t U64() { return Word(8); }
  bool Bytes(size_t count, std::vector<uint8_t>* out) {
    if (!Has(count)) {
      return false;
    }
    out->assign(data_ + at_, data_ + at_ + count);
    at_ += count;
    return true;
  }
  bool Failed() const { return failed_; }
  bool AtEnd() const { return at_ == size_; }

 private:
  bool Has(size_t count) {
    // at_ never passes size_, so size_ - at_ cannot wrap. A failure sticks, and every later read
    // returns 0 or false.
    if (failed_ || size_ - at_ < count) {
      failed_ = true;
      return false;
    }
    return true;
  }
  uint64_t Word(int count) {
    if (!Has(static_cast<size_t>(count))) {
      return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
      value |= static_cast<uint64_t>(data_[at_ + static_cast<size_t>(i)]) << (8 * i);
    }
    at_ += static_cast<size_t>(count);
    return value;
  }
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool failed_ = false;
};

// Seeds crc32 with the value zlib defines as empty and then feeds it at most kReadChunk bytes at a
// time, so bodies larger than uInt still get one CRC.
uint32_t Crc(const uint8_t* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  size_t done = 0;
  while (done < size) {
    auto part = static_cast<uInt>(std::min<size_t>(size - done, kReadChunk));
    crc = crc32(crc, data + done, part);
    done += part;
  }
  return static_cast<uint32_t>(crc);
}

// The bytes of the journal's body for changes, as Encode lays it out.
size_t BodySize(const std::vector<XdbJournal::Change>& changes) {
  // A write of name "a" with one 10-byte range adds 3 + 1 + 12 + 12 + 10 = 38 bytes; a remove of
  // "a" adds only 3 + 1 = 4.
  size_t size = 0;
  for (const XdbJournal::Change& change : changes) {
    size += kEntryHead + change.name.size();
    if (change.remove) {
      continue;
    }
    size += kWriteHead;
    for (const XdbJournal::Range& range : change.ranges) {
      size += kRangeHead + range.bytes.size();
    }
  }
  return size;
}

// An empty files map puts no limit on names beyond IsPlainName.
bool NamedWithin(const std::string& name, const XdbJournal::Bounds& bounds) {
  return bounds.files.empty() || bounds.files.count(name) != 0;
}

// "is 12 bytes, past its largest of 8".
std::string PastLargest(uint64_t size, int64_t largest) {
  return std::to_string(size) + " bytes, past its largest of " + std::to_string(largest);
}

// Why a change does not decode within bounds goes to *why.
bool DecodeChange(Reader* reader, const XdbJournal::Bounds& bounds, XdbJournal::Change* change, std::string* why) {
  // Reads the kind and the length before it checks Failed. A short read yields zeros and sets the
  // sticky flag, so one check afterwards catches both reads.
  uint8_t kind = reader->U8();
  uint16_t nameLength = reader->U16();
  std::vector<uint8_t> name;
  if (reader->Failed() || !reader->Bytes(nameLength, &name)) {
    *why = "is cut short";
    return false;
  }
  change->name.assign(name.begin(), name.end());
  // The name is checked before the kind, so even a remove entry can only name a plain name that is
  // within bounds.
  if (!XdbJournal::IsPlainName(change->name) || !NamedWithin(change->name, bounds)) {
    *why = "names a file that no flush writes";
    return false;
  }
  if (kind == kRemoveEntry) {
    change->remove = true;
    return true;
  }
  if (kind != kWriteEntry) {
    *why = "holds a change of an unknown kind";
    return false;
  }
  uint64_t size = reader->U64();
  uint32_t rangeCount = reader->U32();
  if (reader->Failed()) {
    *why = "is cut short";
    return false;
  }
  // The comparison with offset comes first so that size - offset cannot wrap. With size 8, an
  // offset of 6 and a length of 3 is refused because 3 > 2, which keeps every range inside the
  // size the entry gives the file.
  const int64_t largest = bounds.LargestOf(change->name);
  if (largest < 0 || size > static_cast<uint64_t>(largest)) {
    *why = "sets " + change->name + " to " + PastLargest(size, largest);
    return false;
  }
  change->size = static_cast<int64_t>(size);
  for (uint32_t i = 0; i < rangeCount; ++i) {
    XdbJournal::Range range;
    uint64_t offset = reader->U64();
    uint32_t length = reader->U32();
    if (reader->Failed() || offset > size || length > size - offset || !reader->Bytes(length, &range.bytes)) {
      *why = "writes " + change->name + " past the size it gives it, or is cut short";
      return false;
    }
    range.offset = static_cast<int64_t>(offset);
    change->ranges.push_back(std::move(range));
  }
  return true;
}

using Folder = XdbJournal::Folder;

// Closes fd, keeping errno.
void CloseKeepingErrno(int fd) {
  // Saves errno across the close so the caller still sees the error that made it give up.
  const int error = errno;
  (void)XpSysCalls::Current().Close(fd);
  errno = error;
}

// Writes bytes at offset of fd.
[[nodiscard]] XpResult WriteAt(int fd, int64_t offset, const std::vector<uint8_t>& bytes) {
  if (XpSysCalls::Current().Lseek(fd, offset, SEEK_SET) < 0) {
    return LastResult();
  }
  return XpWriteAll(XpSysCalls::Current(), fd, bytes.data(), bytes.size());
}

// Opens without O_TRUNC, writes each range at its offset, and then sets the file to the change's
// size, which either cuts the file or extends it. Writing the same change twice gives the same
// file. It stops at the first failure, and a failed close is reported only when nothing failed
// before it.
[[nodiscard]] XpResult ApplyWrite(const Folder& folder, const XdbJournal::Change& change) {
  XpSysCalls& calls = XpSysCalls::Current();
  int fd = xdbfiles::OpenIn(folder.fd, folder.path, change.name, O_WRONLY | O_CREAT, kNewFileMode, xdbfiles::kAnySize);
  if (fd < 0) {
    return LastResult();
  }
  XpResult result = kXpOk;
  for (const XdbJournal::Range& range : change.ranges) {
    result = WriteAt(fd, range.offset, range.bytes);
    if (XpFailed(result)) {
      break;
    }
  }
  if (XpSucceeded(result) && calls.Ftruncate(fd, change.size) != 0) {
    result = LastResult();
  }
  if (calls.Close(fd) != 0 && XpSucceeded(result)) {
    result = LastResult();
  }
  return result;
}

[[nodiscard]] XpResult ApplyRemove(const Folder& folder, const std::string& name) {
  // UnlinkIn counts a missing name as removed, so repeating a remove during replay succeeds.
  const int error = xdbfiles::UnlinkIn(folder, name);
  return error == 0 ? kXpOk : XpResultFromErrno(error);
}

// Opens the partial journal of folder made new: a leftover of that name
// (a file, a link, a pipe) is unlinked as itself first, and the open never
// takes an entry that stands there by then.
int CreatePart(const Folder& folder) {
  // O_EXCL with O_NOFOLLOW makes the open fail if anything reappears at the name after the unlink,
  // rather than writing through it.
  const int leftover = xdbfiles::UnlinkIn(folder, XdbJournal::kPartName);
  if (leftover != 0) {
    errno = leftover;
    return -1;
  }
  return XpSysCalls::Current().Openat(folder.fd, XdbJournal::kPartName,
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kNewFileMode);
}

// Writes bytes to the new partial journal of folder and syncs it.
[[nodiscard]] XpResult WritePart(const Folder& folder, const std::vector<uint8_t>& bytes) {
  // The fsync comes before close, and both come before Write renames the file, so the bytes reach
  // the medium before the journal name points at them.
  XpSysCalls& calls = XpSysCalls::Current();
  const int fd = CreatePart(folder);
  if (fd < 0) {
    return XpResultFromErrno(LastError(), folder.PathOf(XdbJournal::kPartName).c_str());
  }
  XpResult result = XpWriteAll(calls, fd, bytes.data(), bytes.size());
  if (XpSucceeded(result) && calls.Fsync(fd) != 0) {
    result = LastResult();
  }
  // A failed close may have lost written bytes: the journal is not whole.
  if (calls.Close(fd) != 0 && XpSucceeded(result)) {
    result = LastResult();
  }
  return result;
}

}  // namespace

namespace xdbfiles {

// Refuses a file with more than one link (EMLINK) or one larger than largest (EFBIG), and records
// why.
bool Takes(const std::string& path, const struct stat& status, int64_t largest, int* error) {
  if (status.st_nlink > 1) {
    *error = EMLINK;
    XpRecordSysRefusal("open", path, *error, "has more than one link");
    return false;
  }
  if (status.st_size > largest) {
    *error = EFBIG;
    XpRecordSysRefusal("open", path, *error, "is " + PastLargest(static_cast<uint64_t>(status.st_size), largest));
    return false;
  }
  return true;
}

// Compares the place of the folder with the place of the opened file. Only a determined mismatch
// refuses the file; if either place cannot be determined, the file is accepted.
bool OnFolderMount(int folderFd, int fd, const std::string& path) {
  XpTreeFolder::Place folderPlace;
  XpTreeFolder::Place filePlace;
  if (XpTreeFolder::PlaceOf(folderFd, path, &folderPlace) != kXpOk ||
      XpTreeFolder::PlaceOf(fd, path, &filePlace) != kXpOk) {
    return true;  // not told: the opens' own checks stand
  }
  if (XpTreeFolder::Within(folderPlace, filePlace)) {
    return true;
  }
  (void)XpTreeFolder::RefuseMountPoint("open", path);
  return false;
}

// Returns an open descriptor, or -1 with errno set. If OnFolderMount refuses, Takes never runs and
// refused stays 0, so the error becomes EXDEV. Takes supplies its own EMLINK or EFBIG.
int OpenIn(int folderFd, const std::string& folder, const std::string& name, int flags, mode_t mode,
           int64_t largest) {
  XpSysCalls& calls = XpSysCalls::Current();
  // Not blocking, so that a pipe or a device answers at once.
  int fd = calls.Openat(folderFd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK, mode);
  if (fd < 0) {
    return fd;
  }
  struct stat status {};
  if (calls.Fstat(fd, &status) != 0) {
    CloseKeepingErrno(fd);
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    (void)calls.Close(fd);
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  int refused = 0;
  if (!OnFolderMount(folderFd, fd, folder + name) ||
      !Takes(folder + name, status, largest, &refused)) {
    refused = refused != 0 ? refused : EXDEV;
    (void)calls.Close(fd);
    errno = refused;
    return -1;
  }
  return fd;
}

// Returns 0 or an errno value. On ENOENT it restores the failure recorded before the call, because
// a missing journal is an ordinary outcome.
int ReadWhole(const Folder& folder, const std::string& name, int64_t largest, std::vector<uint8_t>* bytes) {
  XpSysCalls& calls = XpSysCalls::Current();
  bytes->clear();
  const XpSysFailure before = XpLastSysFailure();
  int fd = OpenIn(folder.fd, folder.path, name, O_RDONLY, 0, largest);
  int error = fd < 0 ? LastError() : 0;
  if (fd < 0) {
    // A missing file is an answer to the caller, not a failure to remember.
    if (error == ENOENT) {
      XpSetSysFailure(before);
    } else if (error == EISDIR || error == EINVAL) {
      XpRecordSysFailure("open", folder.PathOf(name), error);
    }
    return error;
  }
  std::vector<uint8_t> chunk(kReadChunk);
  while (error == 0) {
    // One byte past largest at most, to see a file that grew since.
    const uint64_t room = static_cast<uint64_t>(largest) - bytes->size() + 1;
    const ssize_t moved = calls.Read(fd, chunk.data(), static_cast<size_t>(std::min<uint64_t>(chunk.size(), room)));
    if (moved < 0) {
      error = LastError();
      break;
    }
    if (moved == 0) {
      break;
    }
    bytes->insert(bytes->end(), chunk.begin(), chunk.begin() + moved);
    if (bytes->size() > static_cast<uint64_t>(largest)) {
      error = EFBIG;
      XpRecordSysRefusal("read", folder.PathOf(name), error, "grew past its largest of " + std::to_string(largest));
      bytes->clear();
    }
  }
  (void)calls.Close(fd);
  return error;
}

[[nodiscard]] XpResult SyncFile(const Folder& folder, const std::string& name) {
  XpSysCalls& calls = XpSysCalls::Current();
  // kAnySize lifts the size refusal, since this open only syncs.
  int fd = OpenIn(folder.fd, folder.path, name, O_RDONLY, 0, kAnySize);
  if (fd < 0) {
    return LastResult();
  }
  XpResult result = kXpOk;
  result = calls.Fsync(fd) == 0 ? kXpOk : LastResult();
  (void)calls.Close(fd);
  return result;
}

[[nodiscard]] XpResult SyncFolder(const Folder& folder) {
  return XpSysCalls::Current().Fsync(folder.fd) == 0 ? kXpOk : LastResult();
}

// Anything at the name counts as present, including a link or a folder, and so does any stat
// failure other than ENOENT.
bool Exists(const Folder& folder, const std::string& name) {
  struct stat status {};
  return XpSysCalls::Current().Fstatat(folder.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ||
         errno != ENOENT;
}

// Returns 0 when the name was removed or was already absent, and the errno value otherwise. Flags
// 0 means a folder at the name is not removed.
int UnlinkIn(const Folder& folder, const std::string& name) {
  if (XpSysCalls::Current().Unlinkat(folder.fd, name.c_str(), 0) == 0 || errno == ENOENT) {
    return 0;
  }
  return LastError();
}

}  // namespace xdbfiles

// A name without its own entry falls back to kLargestFile.
int64_t XdbJournal::Bounds::LargestOf(const std::string& name) const {
  auto found = files.find(name);
  return found != files.end() ? found->second : kLargestFile;
}

// Bounds the journal by supposing every file is written whole, in page-sized ranges. A file "ab"
// with largest 10000 and pageSize 4096 needs 3 ranges: 3 + 2 + 12 + 10000 + 3 × 12 = 10053 bytes,
// on top of the header and trailer.
int64_t XdbJournal::LargestJournal(const std::map<std::string, int64_t>& files, int64_t pageSize) {
  int64_t size = static_cast<int64_t>(kHeaderSize + kTrailerSize);
  for (const auto& [name, largest] : files) {
    const int64_t ranges = (largest + pageSize - 1) / pageSize;
    size += static_cast<int64_t>(kEntryHead + name.size() + kWriteHead) + largest +
            ranges * static_cast<int64_t>(kRangeHead);
  }
  return size;
}

// Rejects empty names, "." and "..", and any name with '/' or NUL, so a name always stands for one
// entry directly in the folder.
bool XdbJournal::IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The CRC covers only the body. Because the trailer repeats the commit magic and the body size, a
// journal that is cut short or half-written fails SealedBody.
std::vector<uint8_t> XdbJournal::Encode(const std::vector<Change>& changes) {
  const size_t bodySize = BodySize(changes);
  Writer out;
  out.Reserve(kHeaderSize + bodySize + kTrailerSize);
  out.U32(kMagic);
  out.U32(kVersion);
  out.U64(bodySize);
  for (const Change& change : changes) {
    out.U8(change.remove ? kRemoveEntry : kWriteEntry);
    out.U16(static_cast<uint16_t>(change.name.size()));
    out.Bytes(change.name.data(), change.name.size());
    if (change.remove) {
      continue;
    }
    out.U64(static_cast<uint64_t>(change.size));
    out.U32(static_cast<uint32_t>(change.ranges.size()));
    for (const Range& range : change.ranges) {
      out.U64(static_cast<uint64_t>(range.offset));
      out.U32(static_cast<uint32_t>(range.bytes.size()));
      out.Bytes(range.bytes.data(), range.bytes.size());
    }
  }
  const uint32_t crc = Crc(out.Result().data() + kHeaderSize, bodySize);
  out.U32(crc);
  out.U32(kCommitMagic);
  out.U64(bodySize);
  return std::move(out.Result());
}

namespace {

// The body of a sealed journal: its header, checksum and commit record
// agree. Null otherwise.
const uint8_t* SealedBody(const std::vector<uint8_t>& bytes, uint64_t* bodySize) {
  // Checks in order: the size holds at least the header and trailer, the magic and version match,
  // the header's body size is exactly what lies between, and the trailer's commit magic, repeated
  // size and CRC agree.
  if (bytes.size() < XdbJournal::kHeaderSize + XdbJournal::kTrailerSize) {
    return nullptr;
  }
  Reader header(bytes.data(), XdbJournal::kHeaderSize);
  uint32_t magic = header.U32();
  uint32_t version = header.U32();
  *bodySize = header.U64();
  if (magic != XdbJournal::kMagic || version != XdbJournal::kVersion ||
      *bodySize != bytes.size() - XdbJournal::kHeaderSize - XdbJournal::kTrailerSize) {
    return nullptr;
  }
  const uint8_t* body = bytes.data() + XdbJournal::kHeaderSize;
  Reader trailer(body + *bodySize, XdbJournal::kTrailerSize);
  uint32_t crc = trailer.U32();
  uint32_t commit = trailer.U32();
  uint64_t committedSize = trailer.U64();
  if (commit != XdbJournal::kCommitMagic || committedSize != *bodySize || crc != Crc(body, *bodySize)) {
    return nullptr;
  }
  return body;
}

}  // namespace

bool XdbJournal::IsSealed(const std::vector<uint8_t>& bytes) {
  uint64_t bodySize = 0;
  return SealedBody(bytes, &bodySize) != nullptr;
}

// Tells whether bytes could be the start of a journal written within bounds. The bytes present
// must match the magic and version. A header that is not yet complete passes. The body size must
// fit largestJournal, and the checks against frame come first so the subtraction cannot wrap.
// Fewer bytes than the whole journal pass, an exact length must be sealed, and anything longer
// fails.
bool XdbJournal::IsOwnBeginning(const std::vector<uint8_t>& bytes, const Bounds& bounds) {
  Writer known;
  known.U32(kMagic);
  known.U32(kVersion);
  const std::vector<uint8_t>& start = known.Result();
  const size_t compared = std::min(bytes.size(), start.size());
  if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(compared), start.begin())) {
    return false;
  }
  if (bytes.size() < kHeaderSize) {
    return true;
  }
  Reader header(bytes.data() + start.size(), kHeaderSize - start.size());
  const uint64_t bodySize = header.U64();
  const uint64_t frame = kHeaderSize + kTrailerSize;
  if (bounds.largestJournal < static_cast<int64_t>(frame) ||
      bodySize > static_cast<uint64_t>(bounds.largestJournal) - frame) {
    return false;
  }
  const uint64_t whole = frame + bodySize;
  return bytes.size() < whole || (bytes.size() == whole && IsSealed(bytes));
}

namespace {

// Decode, telling in *why what a journal that fails holds.
// The bytes of [from, to) that ranges do not carry.
int64_t Uncarried(std::vector<XdbJournal::Range> ranges, int64_t from, int64_t to) {
  // For from 8, to 20 and ranges [10,14) and [12,18), missing is 2 (bytes 8–10), the second range
  // adds 0 and moves reached to 18, and the result is 2 + 2 = 4.
  std::sort(ranges.begin(), ranges.end(),
            [](const XdbJournal::Range& a, const XdbJournal::Range& b) { return a.offset < b.offset; });
  int64_t reached = from;
  int64_t missing = 0;
  for (const XdbJournal::Range& range : ranges) {
    const int64_t end = range.offset + static_cast<int64_t>(range.bytes.size());
    if (end <= reached) {
      continue;
    }
    missing += std::max<int64_t>(0, std::min(range.offset, to) - reached);
    reached = std::max(reached, end);
    if (reached >= to) {
      return missing;
    }
  }
  return missing + std::max<int64_t>(0, to - reached);
}

// Whether each file that changes grows no further than the bytes the
// journal carries for it: a flush writes every byte past a file's old end,
// so a journal whose sizes run past its data was written by no flush and
// would only make the files large. why tells which file and how far.
bool CarriesItsGrowth(const Folder& folder, const std::vector<XdbJournal::Change>& changes, std::string* why) {
  // A name that is absent or not a regular file counts as size 0, so every byte of its new size
  // must be carried. A change that shrinks or keeps the size passes.
  for (const XdbJournal::Change& change : changes) {
    if (change.remove) {
      continue;
    }
    struct stat status {};
    const bool there = XpSysCalls::Current().Fstatat(folder.fd, change.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(status.st_mode);
    const int64_t now = there ? static_cast<int64_t>(status.st_size) : 0;
    if (change.size <= now) {
      continue;
    }
    const int64_t missing = Uncarried(change.ranges, now, change.size);
    if (missing > 0) {
      *why = "grows " + change.name + " from " + std::to_string(now) + " to " + std::to_string(change.size) +
             " bytes but carries " + std::to_string(change.size - now - missing) + " of them";
      return false;
    }
  }
  return true;
}

// Clears changes on any failure, so a caller never acts on part of a journal.
bool DecodeWithin(const std::vector<uint8_t>& bytes, std::vector<XdbJournal::Change>* changes,
                  const XdbJournal::Bounds& bounds, std::string* why) {
  changes->clear();
  uint64_t bodySize = 0;
  const uint8_t* body = SealedBody(bytes, &bodySize);
  if (body == nullptr) {
    *why = "is not written whole";
    return false;
  }
  Reader reader(body, bodySize);
  while (!reader.AtEnd()) {
    XdbJournal::Change change;
    if (!DecodeChange(&reader, bounds, &change, why)) {
      changes->clear();
      return false;
    }
    changes->push_back(std::move(change));
  }
  return true;
}

}  // namespace

bool XdbJournal::Decode(const std::vector<uint8_t>& bytes, std::vector<Change>* changes, const Bounds& bounds) {
  std::string why;
  return DecodeWithin(bytes, changes, bounds, &why);
}

bool XdbJournal::Decode(const std::vector<uint8_t>& bytes, std::vector<Change>* changes) {
  return Decode(bytes, changes, Bounds());
}

// Write order: part file, fsync, rename, folder fsync. A failure before the folder sync unlinks
// the part file but keeps the recorded failure of the first error.
XpResult XdbJournal::Write(const Folder& folder, const std::vector<Change>& changes) {
  const std::vector<uint8_t> bytes = Encode(changes);
  XpSysCalls& calls = XpSysCalls::Current();
  XpResult result = WritePart(folder, bytes);
  if (XpSucceeded(result) && calls.Renameat(folder.fd, kPartName, folder.fd, kFileName, 0) != 0) {
    result = XpResultFromErrno(LastError(), folder.PathOf(kFileName).c_str());
  }
  if (XpFailed(result)) {
    // Recovery drops a partial journal by this name all the same.
    const XpSysFailure cause = XpLastSysFailure();
    (void)xdbfiles::UnlinkIn(folder, kPartName);
    XpSetSysFailure(cause);
    return result;
  }
  result = xdbfiles::SyncFolder(folder);
  if (XpSucceeded(result)) {
    return kXpOk;
  }
  // The rename may or may not be on the medium: the journal is taken back,
  // and that made durable, so that no mount replays changes reported as
  // not made. When either fails, nobody can tell.
  const XpSysFailure cause = XpLastSysFailure();
  // kOutcomeUnknown is returned when the journal cannot be removed, or when its removal cannot be
  // synced, since a later mount may or may not find it.
  if (xdbfiles::UnlinkIn(folder, kFileName) != 0) {
    XpSetSysFailure(cause);
    return kOutcomeUnknown;
  }
  const XpResult withdrawn = xdbfiles::SyncFolder(folder);
  XpSetSysFailure(cause);
  return XpSucceeded(withdrawn) ? result : kOutcomeUnknown;
}

// Applies changes in order, stops at the first failure and calls hook after each success. Settle
// then keeps the journal, and because every change gives the same result when repeated, a later
// Recover replays it from the start.
XpResult XdbJournal::Apply(const Folder& folder, const std::vector<Change>& changes, const StageHook& hook) {
  XpResult result = kXpOk;
  for (const Change& change : changes) {
    result = change.remove ? ApplyRemove(folder, change.name) : ApplyWrite(folder, change);
    if (XpFailed(result)) {
      break;
    }
    if (hook) {
      hook("applied-one");
    }
  }
  return result;
}

// A file that fails to sync but is no longer in the folder is skipped. The final folder sync makes
// creations and removals durable.
XpResult XdbJournal::SyncFiles(const Folder& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    XpResult result = xdbfiles::SyncFile(folder, name);
    if (XpFailed(result) && xdbfiles::Exists(folder, name)) {
      return result;
    }
  }
  return xdbfiles::SyncFolder(folder);
}

// A missing journal counts as removed; the removal is then made durable with a folder sync.
XpResult XdbJournal::Remove(const Folder& folder) {
  const int error = xdbfiles::UnlinkIn(folder, kFileName);
  if (error != 0) {
    return XpResultFromErrno(error);
  }
  return xdbfiles::SyncFolder(folder);
}

// With no journal, the result is success and an empty Found. Any other read error fails. A journal
// that does not decode or does not carry its growth and is not sealed counts as torn, and Settle
// drops it without applying it. A sealed one that fails the checks resets Found and returns
// kXpErrInvalidFile, so nothing is removed.
XpResult XdbJournal::Inspect(const Folder& folder, const Bounds& bounds, Found* found) {
  *found = Found();
  found->part = xdbfiles::Exists(folder, kPartName);
  std::vector<uint8_t> bytes;
  int error = xdbfiles::ReadWhole(folder, kFileName, bounds.largestJournal, &bytes);
  if (error == ENOENT) {
    return kXpOk;
  }
  if (error != 0) {
    return XpResultFromErrno(error);
  }
  found->journal = true;
  std::string why;
  found->complete = DecodeWithin(bytes, &found->changes, bounds, &why) && CarriesItsGrowth(folder, found->changes, &why);
  if (!found->complete && IsSealed(bytes)) {
    // Written whole, yet it names what no flush writes: not ours to apply
    // nor to drop.
    XpRecordSysRefusal("replay", folder.PathOf(kFileName), EBADMSG, why);
    *found = Found();
    return kXpErrInvalidFile;
  }
  return kXpOk;
}

// Removes the part file first, then applies and syncs only a complete journal, and removes the
// journal last. A stop before Remove leaves the journal, so the next Recover replays it again.
XpResult XdbJournal::Settle(const Folder& folder, const Found& found, bool* replayed) {
  *replayed = false;
  if (found.part) {
    const int error = xdbfiles::UnlinkIn(folder, kPartName);
    if (error != 0) {
      return XpResultFromErrno(error);
    }
  }
  if (!found.journal) {
    return kXpOk;
  }
  if (found.complete) {
    XpResult result = Apply(folder, found.changes, nullptr);
    if (XpFailed(result)) {
      return result;
    }
    std::vector<std::string> names;
    for (const Change& change : found.changes) {
      if (!change.remove) {
        names.push_back(change.name);
      }
    }
    result = SyncFiles(folder, names);
    if (XpFailed(result)) {
      return result;
    }
    *replayed = true;
  }
  return Remove(folder);
}

// Returns Inspect's failure without touching the folder; otherwise Settle decides what happens to
// the part file and the journal.
XpResult XdbJournal::Recover(const Folder& folder, bool* replayed, const Bounds& bounds) {
  *replayed = false;
  Found found;
  XpResult result = Inspect(folder, bounds, &found);
  if (XpFailed(result)) {
    return result;
  }
  return Settle(folder, found, replayed);
}

XpResult XdbJournal::Recover(const Folder& folder, bool* replayed) {
  return Recover(folder, replayed, Bounds());
}
