/*
 * Checks a freshly written TIFF tag tree against the tree parsed back from the written bytes.
 * XpTiffCheckReadBack picks a maker-note parse mode from the written tree, parses the file into a
 * local manager, and hands both trees to XpTiffTagsReadBackSame. That function compares byte
 * order, then walks the top-level IFDs through SameSubIFDs, SameIFD and SameValue, which call each
 * other to descend into every sub-IFD value. Each written entry must be found by tag in the
 * matching read IFD with equal type, count and bytes, and the read IFD may hold nothing more;
 * written maker notes that hold nothing are skipped.
 */
#include "imaging/tags/XpTiffTagReadBack.h"

#include <cstring>

#include "imaging/tags/XpTiffTagDataUnknownType.h"
#include "imaging/tags/XpTiffTagIds.h"

namespace {

// Declared ahead because SameSubIFDs calls it, and it reaches SameSubIFDs again through SameValue.
bool SameIFD(const XpTiffTagIFD& written, const XpTiffTagIFD& read);

// A maker note holding nothing is written with count 0, which a reader
// drops.
bool IsEmptyMakerNote(const XpTiffTagDataBase& value) {
  if (value.GetTag() != kXpTiffTagMakerNote) {
    return false;
  }
  // A maker note kept as a sub-IFD counts as empty when it holds no IFDs; any other form counts as
  // empty when its element count is 0.
  return value.IsSubIFD() ? static_cast<const XpTiffTagDataIFD&>(value).GetIFDCount() == 0
                          : value.GetCount() == 0;
}

bool SameSubIFDs(const XpTiffTagDataIFD& written, const XpTiffTagDataIFD& read) {
  // Matching counts first keep the loop below from indexing past the read value's IFDs.
  if (written.GetIFDCount() != read.GetIFDCount()) {
    return false;
  }
  for (int32_t index = 0; index < written.GetIFDCount(); ++index) {
    // IFDs are paired by position, so written IFD 1 is only ever compared with read IFD 1.
    if (!SameIFD(*written.GetIFD(index), *read.GetIFD(index))) {
      return false;
    }
  }
  return true;
}

// Sub-IFD values by the IFDs they hold: their offsets are the layout's.
bool SameValue(const XpTiffTagDataBase& written, const XpTiffTagDataBase& read) {
  // Both values must share a type before the written value's kind picks the casts applied to both.
  if (written.GetType() != read.GetType()) {
    return false;
  }
  if (written.IsSubIFD()) {
    return SameSubIFDs(static_cast<const XpTiffTagDataIFD&>(written),
                       static_cast<const XpTiffTagDataIFD&>(read));
  }
  if (written.IsUnknownType()) {
    const auto& writtenEntry = static_cast<const XpTiffTagDataUnknownType&>(written);
    const auto& readEntry = static_cast<const XpTiffTagDataUnknownType&>(read);
    // For an entry of a type the manager does not know, the type and count it carried in the file
    // must also match.
    if (writtenEntry.GetFileType() != readEntry.GetFileType() ||
        writtenEntry.GetFileCount() != readEntry.GetFileCount()) {
      return false;
    }
  }
  // memcmp spans only the written value's byte size, and runs only once type and count agree.
  return written.GetCount() == read.GetCount() &&
         std::memcmp(written.GetData(), read.GetData(), written.GetByteSize()) == 0;
}

bool SameIFD(const XpTiffTagIFD& written, const XpTiffTagIFD& read) {
  // Counts written entries that must show up in read. Five written entries, one of them an empty
  // maker note, give 4.
  int32_t expected = 0;
  for (int32_t index = 0; index < written.GetCount(); ++index) {
    const XpTiffTagDataBase& value = *written.GetAt(index);
    if (IsEmptyMakerNote(value)) {
      continue;
    }
    const XpTiffTagDataBase* readValue = read.FindTag(value.GetTag(), false);
    if (readValue == nullptr || !SameValue(value, *readValue)) {
      return false;
    }
    ++expected;
  }
  // Every counted entry was found in read, so an equal count means read holds no extra entry. Five
  // read entries against an expected 4 fail.
  return read.GetCount() == expected;
}

// A maker note written as bytes reads back as bytes even when they begin
// with the marker; one written as an IFD stands behind the marker.
XpTiffMakerNoteMode ModeFor(const XpTiffTagManager& written) {
  const XpTiffTagDataBase* makerNote = written.FindTag(kXpTiffTagMakerNote, true);
  // Raw mode applies only when a maker note exists and was written as bytes; with none, or one
  // written as an IFD, the parse looks for the marker.
  return makerNote != nullptr && !makerNote->IsSubIFD() ? XpTiffMakerNoteMode::MakerNoteRaw
                                                         : XpTiffMakerNoteMode::MakerNoteWhenMarked;
}

}  // namespace

bool XpTiffTagsReadBackSame(const XpTiffTagManager& written, const XpTiffTagManager& read) {
  const XpTiffTagDataIFD* writtenRoot = written.GetRoot();
  const XpTiffTagDataIFD* readRoot = read.GetRoot();
  // Two trees without roots count as the same; a root on only one side does not.
  if (writtenRoot == nullptr || readRoot == nullptr) {
    return writtenRoot == readRoot;
  }
  // Byte order must match as well, since the compared bytes depend on it.
  return written.IsBigEndian() == read.IsBigEndian() && SameSubIFDs(*writtenRoot, *readRoot);
}

XpResult XpTiffCheckReadBack(XpAbstractFile& file, const XpTiffTagManager& written) {
  XpTiffTagManager read;
  // A block that does not parse is reported the same way as one that parses but differs.
  if (!read.Parse(file, ModeFor(written))) {
    return kXpErrImaging;
  }
  return XpTiffTagsReadBackSame(written, read) ? kXpOk : kXpErrImaging;
}
