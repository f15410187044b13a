/*
 * Rewrites single tag values of a TIFF block inside an open file, without reparsing the block or
 * moving any data. Block reads the header at base, walks IFDs through bounded reads, finds entries
 * by tag, type and count, and writes either an entry's inline field or the bytes it points at.
 * Each public edit builds its own Block and calls Open before searching. Edits that write end
 * through Finish, which syncs a file on disk once any write was tried. Entry offsets are relative
 * to base, and reads stop at the block's end: the file's end, or blockEnd when given.
 * XpTiffCombineEditResults picks which of two edits' results is returned.
 */
#include "imaging/tags/XpTiffInPlaceEdit.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "imaging/tags/XpTiffTagData.h"
#include "imaging/tags/XpTiffTagFormat.h"
#include "imaging/tags/XpTiffTagIds.h"
#include "platform/fs/XpFile.h"
#include "platform/memory/XpByteOrder.h"

namespace {

constexpr int64_t kHeaderBytes = 8;
constexpr uint16_t kTiffMagic = 42;
constexpr int64_t kCountBytes = 2;
constexpr int64_t kEntryBytes = 12;
constexpr int64_t kFieldOffset = 8;
constexpr int64_t kCountOffset = 4;
constexpr int64_t kFieldBytes = 4;
constexpr int64_t kCountAndFieldBytes = 8;
constexpr int64_t kNextLinkBytes = 4;
constexpr uint32_t kDateBytes = 20;
constexpr uint32_t kDateCharacters = kDateBytes - 1;
// Only the first 10 bytes of the maker-note marker are compared; the byte at index 10 is tested
// separately as a signed value.
constexpr uint32_t kMarkerBytesChecked = 10;
constexpr uint32_t kMarkerSignIndex = 10;
// Upper count limit accepted for the tag 2001 entry.
constexpr uint32_t kMaxMakerTag2001Count = 0x40000000;
// Used as highestCount to mean no upper limit on the count.
constexpr uint32_t kAnyCount = 0xFFFFFFFF;
constexpr int32_t kQuarterTurns = 4;
// Indexed by quarter turns from upright, so 1, 8, 3 and 6 stand for 0 to 3 turns; TurnsOf is its
// inverse.
constexpr uint16_t kOrientationSequence[kQuarterTurns] = {1, 8, 3, 6};

// The quarter turns that lead from upright to an orientation.
int32_t TurnsOf(uint16_t orientation) {
  switch (orientation) {
    case 3:
      return 2;
    case 6:
      return 3;
    case 8:
      return 1;
    default:
      // Every other value, including 0 and the mirrored 2, 4, 5 and 7, counts as upright, so
      // rotating one writes a plain orientation.
      return 0;
  }
}

// One entry found in the file.
struct Entry {
  // Position of the entry among the IFD's entries.
  int32_t index = -1;
  // Absolute position of the 12-byte entry.
  int64_t position = 0;
  // The 4-byte value field, kept in file byte order and decoded with Field16 or Field32.
  uint8_t field[kFieldBytes] = {};
};

// What to look for in an IFD.
struct EntryQuery {
  // Types match on type, or on alternativeType unless that is 0; the counts are an inclusive
  // range. valueIsInline skips the check that the count's data lies inside the block.
  uint16_t tag;
  uint16_t type;
  uint16_t alternativeType;
  uint32_t lowestCount;
  uint32_t highestCount;
  bool valueIsInline;
};

// A TIFF block in an open file, as the edits walk it.
class Block {
 public:
  // Nothing at or beyond blockEnd is read or written; -1: the end of the
  // file.
  Block(XpAbstractFile& file, int64_t base, int64_t blockEnd = kXpTiffBlockToEndOfFile)
      : file_(file), base_(base), blockEnd_(blockEnd) {}

  // Reads the header; kXpErrImageNoTiffBlock when it is not valid or IFD 0
  // lies at the end of the block.
  XpResult Open() {
    // Measured first, so end_ is valid for the bounds checks below.
    MeasureFile();
    uint8_t header[kHeaderBytes];
    if (base_ < 0 || end_ < 0 || base_ + kHeaderBytes > end_ ||
        XpFailed(ReadAt(base_, header, sizeof header))) {
      return kXpErrImageNoTiffBlock;
    }
    if (header[0] == 'I' && header[1] == 'I') {
      bigEndian_ = false;
    } else if (header[0] == 'M' && header[1] == 'M') {
      bigEndian_ = true;
    } else {
      return kXpErrImageNoTiffBlock;
    }
    if (XpLoad16(header + 2, bigEndian_) != kTiffMagic) {
      return kXpErrImageNoTiffBlock;
    }
    // IFD 0's offset is relative to base, as are all entry offsets.
    ifd0_ = base_ + XpLoad32(header + 4, bigEndian_);
    // The IFD needs its 2 count bytes and at least one more byte before the end. With end 100, an
    // IFD 0 at 98 is refused.
    return end_ > ifd0_ + kCountBytes ? kXpOk : kXpErrImageNoTiffBlock;
  }

  // For a search without the header: the byte order given, the file's size.
  void SetLayout(bool bigEndian) {
    bigEndian_ = bigEndian;
    MeasureFile();
  }

  int64_t Base() const { return base_; }
  int64_t FileSize() const { return fileSize_; }
  int64_t IFD0() const { return ifd0_; }
  bool IsBigEndian() const { return bigEndian_; }
  XpAbstractFile& File() { return file_; }

  // Returns the first matching entry. The table holds up to 65535 x 12 bytes; only whole entries
  // actually present are searched. A count of 10 with 50 bytes left before the end searches 4
  // entries.
  std::optional<Entry> Find(int64_t ifd, const EntryQuery& query) {
    uint8_t countBytes[kCountBytes];
    if (XpFailed(ReadAt(ifd, countBytes, sizeof countBytes))) {
      return std::nullopt;
    }
    const uint16_t count = XpLoad16(countBytes, bigEndian_);
    std::vector<uint8_t> table(static_cast<size_t>(count) * kEntryBytes);
    const uint64_t wholeEntries = ReadSome(ifd + kCountBytes, table.data(), table.size()) /
                                  static_cast<uint64_t>(kEntryBytes);
    for (uint64_t index = 0; index < wholeEntries; ++index) {
      const uint8_t* bytes = table.data() + index * kEntryBytes;
      if (Matches(bytes, query)) {
        Entry entry;
        entry.index = static_cast<int32_t>(index);
        entry.position = ifd + kCountBytes + static_cast<int64_t>(index) * kEntryBytes;
        std::memcpy(entry.field, bytes + kFieldOffset, kFieldBytes);
        return entry;
      }
    }
    return std::nullopt;
  }

  // The absolute position of the IFD that ifd links to; 0 when there is
  // none, the link cannot be read or it leads back to ifd.
  int64_t NextIFD(int64_t ifd) {
    uint8_t countBytes[kCountBytes];
    if (XpFailed(ReadAt(ifd, countBytes, sizeof countBytes))) {
      return 0;
    }
    const int64_t count = XpLoad16(countBytes, bigEndian_);
    uint8_t link[kNextLinkBytes];
    // The 4-byte link sits right after the last of the count entries.
    if (XpFailed(ReadAt(ifd + kCountBytes + count * kEntryBytes, link, sizeof link))) {
      return 0;
    }
    const uint32_t offset = XpLoad32(link, bigEndian_);
    // Only a link straight back to the same IFD is rejected; callers follow a single step.
    if (offset == 0 || base_ + offset == ifd) {
      return 0;
    }
    return base_ + offset;
  }

  // The Exif IFD: tag 34665, LONG or IFD, count 1, in IFD 0.
  std::optional<int64_t> ExifIFD() {
    // Count exactly 1 with an inline value, so Field32 holds the IFD's offset.
    const std::optional<Entry> entry =
        Find(ifd0_, {kXpTiffTagExifIFD, kXpTiffTypeLong, kXpTiffTypeIfd, 1, 1, true});
    if (!entry) {
      return std::nullopt;
    }
    return base_ + Field32(*entry);
  }

  // The IFD of a marked maker note in the Exif IFD: behind the marker,
  // whose sign byte must not be above 0.
  std::optional<int64_t> MakerNoteIFD() {
    const std::optional<int64_t> exif = ExifIFD();
    if (!exif) {
      return std::nullopt;
    }
    const std::optional<Entry> entry =
        Find(*exif, {kXpTiffTagMakerNote, kXpTiffTypeUndefined, 0, kXpTiffMakerNoteMarkerSize,
                     kAnyCount, true});
    if (!entry) {
      return std::nullopt;
    }
    const int64_t start = base_ + Field32(*entry);
    uint8_t marker[kXpTiffMakerNoteMarkerSize];
    // The query is inline, so this bounded read is what keeps the marker inside the block. A sign
    // byte of 0 or 0x80 and above passes.
    if (XpFailed(ReadAt(start, marker, sizeof marker)) ||
        std::memcmp(marker, kXpTiffMakerNoteMarker, kMarkerBytesChecked) != 0 ||
        static_cast<int8_t>(marker[kMarkerSignIndex]) > 0) {
      return std::nullopt;
    }
    return start + kXpTiffMakerNoteMarkerSize;
  }

  uint16_t Field16(const Entry& entry) const { return XpLoad16(entry.field, bigEndian_); }
  uint32_t Field32(const Entry& entry) const { return XpLoad32(entry.field, bigEndian_); }

  // Whether count bytes from the absolute position lie inside the block.
  bool Holds(int64_t position, uint64_t count) const {
    // Example: with end_ 100, position 96 holds 4 bytes but not 5, and position 100 holds nothing,
    // not even 0 bytes.
    return position >= 0 && position < end_ && count <= static_cast<uint64_t>(end_ - position);
  }

  XpResult ReadAt(int64_t position, void* buffer, uint64_t count) {
    // Out-of-block reads fail as end of file without touching the file's position.
    if (!Holds(position, count)) {
      return kXpErrEndOfFile;
    }
    uint64_t done = 0;
    const XpResult sought = file_.Seek(position, kXpSeekBegin);
    if (XpFailed(sought)) {
      return sought;
    }
    const XpResult read = file_.Read(buffer, count, &done);
    if (XpFailed(read)) {
      return read;
    }
    return done == count ? kXpOk : kXpErrEndOfFile;
  }

  XpResult WriteAt(int64_t position, const void* buffer, uint64_t count) {
    uint64_t done = 0;
    const XpResult sought = file_.Seek(position, kXpSeekBegin);
    if (XpFailed(sought)) {
      return sought;
    }
    // Set before writing, so even a failed or partial write still gets Finish's sync.
    wrote_ = true;
    const XpResult written = file_.WriteAndFlush(buffer, count, &done);
    if (XpFailed(written)) {
      return written;
    }
    // A short write is reported as a full disk.
    return done == count ? kXpOk : kXpErrDiskFull;
  }

  XpResult Write16At(int64_t position, uint16_t value) {
    uint8_t bytes[sizeof value];
    XpStore16(bytes, value, bigEndian_);
    return WriteAt(position, bytes, sizeof bytes);
  }

  XpResult Write32At(int64_t position, uint32_t value) {
    uint8_t bytes[sizeof value];
    XpStore32(bytes, value, bigEndian_);
    return WriteAt(position, bytes, sizeof bytes);
  }

  // Ends an edit: what it wrote into a file on disk is synced to the medium,
  // since an XpFile's Flush leaves it to the system; a file in memory has
  // nothing to sync. A failed edit keeps its own result.
  XpResult Finish(XpResult edited) {
    if (!wrote_) {
      return edited;
    }
    // Only an XpFile is synced; any other kind of file is left as it is.
    auto* onDisk = dynamic_cast<XpFile*>(&file_);
    if (onDisk == nullptr) {
      return edited;
    }
    const XpResult synced = onDisk->Sync();
    // A failed edit keeps its own error even when the sync succeeds.
    return XpFailed(edited) ? edited : synced;
  }

 private:
  void MeasureFile() {
    fileSize_ = file_.GetSize();
    // A negative blockEnd means the block runs to the end of the file; otherwise it is capped at
    // the file's size.
    end_ = blockEnd_ < 0 ? fileSize_ : std::min(fileSize_, blockEnd_);
  }

  // The bytes moved by a read that may come up short, none at or beyond
  // the block's end.
  uint64_t ReadSome(int64_t position, void* buffer, uint64_t count) {
    if (position < 0 || position >= end_) {
      return 0;
    }
    count = std::min(count, static_cast<uint64_t>(end_ - position));
    if (count == 0 || XpFailed(file_.Seek(position, kXpSeekBegin))) {
      return 0;
    }
    uint64_t done = 0;
    // A read failure is ignored; only the bytes that arrived are counted.
    static_cast<void>(file_.Read(buffer, count, &done));
    return done;
  }

  bool Matches(const uint8_t* bytes, const EntryQuery& query) const {
    const uint16_t tag = XpLoad16(bytes, bigEndian_);
    const uint16_t type = XpLoad16(bytes + 2, bigEndian_);
    const uint32_t count = XpLoad32(bytes + kCountOffset, bigEndian_);
    if (tag != query.tag) {
      return false;
    }
    if (type != query.type && (query.alternativeType == 0 || type != query.alternativeType)) {
      return false;
    }
    if (count < query.lowestCount || count > query.highestCount) {
      return false;
    }
    if (query.valueIsInline) {
      return true;
    }
    const int64_t position = base_ + XpLoad32(bytes + kFieldOffset, bigEndian_);
    // The product is taken in 64 bits so a huge count cannot wrap. An ASCII count of 20 needs 20
    // bytes from base plus the field.
    return Holds(position, uint64_t{count} * XpTiffFileElementSize(type));
  }

  XpAbstractFile& file_;
  int64_t base_;
  int64_t blockEnd_;
  int64_t fileSize_ = 0;
  // Where reads and writes stop: the block's end, or the file's.
  int64_t end_ = 0;
  int64_t ifd0_ = 0;
  bool bigEndian_ = false;
  // Whether a write was tried, which may have changed the file.
  bool wrote_ = false;
};

// Runs edit on IFD 0 and, when that went well and IFD 0 links to one, on
// IFD 1.
template <typename Edit>
[[nodiscard]] XpResult EditIFD0AndIFD1(Block& block, Edit edit) {
  // IFD 1 is not tried after any failure on IFD 0, including a missing tag.
  const XpResult first = edit(block.IFD0());
  if (XpFailed(first)) {
    return first;
  }
  const int64_t ifd1 = block.NextIFD(block.IFD0());
  if (ifd1 == 0) {
    return first;
  }
  // Example: success on IFD 0 and a missing tag on IFD 1 returns success.
  return XpTiffCombineEditResults(first, edit(ifd1));
}

[[nodiscard]] XpResult RotateIFD(Block& block, int64_t ifd, int32_t quarterTurns,
                                 bool fromUpright) {
  const std::optional<Entry> entry =
      block.Find(ifd, {kTagOrientation, kXpTiffTypeShort, 0, 1, 1, true});
  if (!entry) {
    return kXpErrImageTagNotFound;
  }
  // With fromUpright the stored value is ignored and turning starts from 1.
  const uint16_t current = fromUpright ? kOrientationSequence[0] : block.Field16(*entry);
  const int64_t turns = int64_t{quarterTurns} + TurnsOf(current);
  // Kept in 0 to 3 even for negative turns. Stored 6 (3 turns) plus -1 gives step 2, so 3 is
  // written; upright with -5 gives -5, then -1 + 4 = 3, so 6.
  const int64_t step = ((turns % kQuarterTurns) + kQuarterTurns) % kQuarterTurns;
  // A SHORT sits in the first two bytes of the entry's inline field, 8 bytes into the entry.
  return block.Write16At(entry->position + kFieldOffset, kOrientationSequence[step]);
}

// The 20 bytes of a date tag; false for a date that is not valid.
bool DateBytesOf(const XpDateTime& date, char (&bytes)[kDateBytes]) {
  const XpStringA text = XpTiffTagFormatDateTime(date);
  // The formatted date must be exactly 19 characters; the 20th byte stays NUL.
  if (text.GetLength() != static_cast<int32_t>(kDateCharacters)) {
    return false;
  }
  std::memset(bytes, 0, sizeof bytes);
  std::memcpy(bytes, text.CStr(), kDateCharacters);
  return true;
}

// Writes the date bytes into the ASCII count-20 tag of the IFD, whose 20
// bytes must lie inside the file; kXpErrImageTagNotFound when there is
// none.
[[nodiscard]] XpResult WriteDateTag(Block& block, int64_t ifd, uint16_t tag,
                                    const char (&bytes)[kDateBytes]) {
  const std::optional<Entry> entry =
      block.Find(ifd, {tag, kXpTiffTypeAscii, 0, kDateBytes, kDateBytes, false});
  if (!entry) {
    return kXpErrImageTagNotFound;
  }
  return block.WriteAt(block.Base() + block.Field32(*entry), bytes, kDateBytes);
}

}  // namespace

int64_t XpTiffFindEntryInFile(XpAbstractFile& file, int64_t ifdPosition, bool bigEndian,
                              int64_t base, uint16_t tag, uint16_t type, uint16_t alternativeType,
                              uint32_t lowestCount, uint32_t highestCount, bool valueIsInline,
                              int32_t* index) {
  Block block(file, base);
  // There is no header here: the caller supplies the byte order and ifdPosition directly.
  block.SetLayout(bigEndian);
  const std::optional<Entry> entry = block.Find(
      ifdPosition, {tag, type, alternativeType, lowestCount, highestCount, valueIsInline});
  if (index != nullptr) {
    *index = entry ? entry->index : -1;
  }
  // Returns base plus the field's value, read as an offset, or 0 when nothing matches; index is
  // then -1.
  return entry ? base + block.Field32(*entry) : 0;
}

[[nodiscard]] XpResult XpTiffCombineEditResults(XpResult first, XpResult second) {
  // The second result wins only when it is a real failure. Success then not-found gives success;
  // not-found then success gives not-found.
  return second != kXpOk && second != kXpErrImageTagNotFound ? second : first;
}

[[nodiscard]] XpResult XpTiffRotateOrientationInFile(XpAbstractFile& file, int64_t base,
                                                     int32_t quarterTurns, bool fromUpright,
                                                     int64_t blockEnd) {
  Block block(file, base, blockEnd);
  const XpResult opened = block.Open();
  if (XpFailed(opened)) {
    return opened;
  }
  return block.Finish(EditIFD0AndIFD1(block, [&](int64_t ifd) {
    return RotateIFD(block, ifd, quarterTurns, fromUpright);
  }));
}

[[nodiscard]] XpResult XpTiffWriteDateInFile(XpAbstractFile& file, int64_t base,
                                             const XpDateTime& date, bool setFileTime,
                                             int64_t blockEnd) {
  Block block(file, base, blockEnd);
  const XpResult opened = block.Open();
  if (XpFailed(opened)) {
    return opened;
  }
  char bytes[kDateBytes];
  // Validated after Open, so a bad block is reported before a bad date.
  if (!DateBytesOf(date, bytes)) {
    return kXpErrBadArgument;
  }
  const XpResult written = block.Finish(EditIFD0AndIFD1(
      block, [&](int64_t ifd) { return WriteDateTag(block, ifd, kTagDateTime, bytes); }));
  if (XpFailed(written) || !setFileTime) {
    return written;
  }
  // The date is passed as the second of SetTimes's three times, the others null, and only after
  // the tags were written.
  return file.SetTimes(nullptr, &date, nullptr);
}

[[nodiscard]] XpResult XpTiffWriteExifDateInFile(XpAbstractFile& file, int64_t base, uint16_t tag,
                                                 const XpDateTime& date, int64_t blockEnd) {
  Block block(file, base, blockEnd);
  const XpResult opened = block.Open();
  if (XpFailed(opened)) {
    return opened;
  }
  char bytes[kDateBytes];
  if (!DateBytesOf(date, bytes)) {
    return kXpErrBadArgument;
  }
  const std::optional<int64_t> exif = block.ExifIFD();
  if (!exif) {
    // A missing Exif IFD, or a missing tag below, counts as success.
    return kXpOk;
  }
  const XpResult written = block.Finish(WriteDateTag(block, *exif, tag, bytes));
  return written == kXpErrImageTagNotFound ? kXpOk : written;
}

[[nodiscard]] XpResult XpTiffWriteColorSpaceInFile(XpAbstractFile& file, int64_t base,
                                                   uint16_t value) {
  Block block(file, base);
  const XpResult opened = block.Open();
  if (XpFailed(opened)) {
    return opened;
  }
  const std::optional<int64_t> exif = block.ExifIFD();
  if (!exif) {
    return kXpOk;
  }
  // Requires a SHORT with count 1. This edit takes no blockEnd, so it may search to the end of the
  // file.
  const std::optional<Entry> entry =
      block.Find(*exif, {kTagColorSpace, kXpTiffTypeShort, 0, 1, 1, true});
  if (!entry) {
    return kXpOk;
  }
  return block.Finish(block.Write16At(entry->position + kFieldOffset, value));
}

[[nodiscard]] XpResult XpTiffAccessMakerLongInFile(XpAbstractFile& file, int64_t base, bool write,
                                                   uint32_t& value, int64_t blockEnd) {
  Block block(file, base, blockEnd);
  const XpResult opened = block.Open();
  if (XpFailed(opened)) {
    return opened;
  }
  const std::optional<int64_t> makerNote = block.MakerNoteIFD();
  if (!makerNote) {
    return kXpErrImageTagNotFound;
  }
  const std::optional<Entry> entry =
      block.Find(*makerNote, {kTagMakerLong, kXpTiffTypeLong, 0, 1, 1, true});
  if (!entry) {
    return kXpErrImageTagNotFound;
  }
  // Reading writes nothing, so only the write path goes through Finish.
  if (write) {
    return block.Finish(block.Write32At(entry->position + kFieldOffset, value));
  }
  value = block.Field32(*entry);
  return kXpOk;
}

[[nodiscard]] XpResult XpTiffSetMakerSubValueInFile(XpAbstractFile& file, int64_t base,
                                                    uint32_t value) {
  Block block(file, base);
  const XpResult opened = block.Open();
  if (XpFailed(opened)) {
    return opened;
  }
  const std::optional<int64_t> makerNote = block.MakerNoteIFD();
  if (!makerNote) {
    return kXpOk;
  }
  const std::optional<Entry> pointer =
      block.Find(*makerNote, {kXpTiffTagB028IFD, kXpTiffTypeLong, 0, 1, 1, true});
  if (!pointer) {
    return kXpOk;
  }
  // The pointer's value is an offset from base to an IFD inside the maker note's data.
  const std::optional<Entry> entry = block.Find(
      base + block.Field32(*pointer), {kTagPreviewOffset, kXpTiffTypeLong, 0, 1, 1, true});
  if (!entry) {
    return kXpOk;
  }
  return block.Finish(block.Write32At(entry->position + kFieldOffset, value));
}

[[nodiscard]] XpResult XpTiffSetMakerTag2001InFile(XpAbstractFile& file, int64_t base,
                                                   uint32_t offset, uint32_t count) {
  Block block(file, base);
  const XpResult opened = block.Open();
  if (XpFailed(opened)) {
    return opened;
  }
  const std::optional<int64_t> makerNote = block.MakerNoteIFD();
  if (!makerNote) {
    return kXpOk;
  }
  // Only the entry is rewritten, so the old value need not lie in the file.
  const std::optional<Entry> entry = block.Find(
      *makerNote,
      {kXpTiffTagMakerTag2001, kXpTiffTypeUndefined, 0, 0, kMaxMakerTag2001Count, true});
  if (!entry) {
    return kXpOk;
  }
  // Open() made sure the block starts inside the file.
  const uint64_t room = static_cast<uint64_t>(block.FileSize() - base);
  // Example: base 0, file 10000, offset 9000 and count 2000 give 11000, which exceeds the room, so
  // nothing is written.
  if (uint64_t{offset} + count > room) {
    return kXpErrImageTagNotFound;
  }
  uint8_t bytes[kCountAndFieldBytes];
  XpStore32(bytes, count, block.IsBigEndian());
  XpStore32(bytes + kFieldBytes, offset, block.IsBigEndian());
  // The count and the offset are written together as the entry's last 8 bytes, in the block's byte
  // order.
  return block.Finish(block.WriteAt(entry->position + kCountOffset, bytes, sizeof bytes));
}
