// The read-back check of written tag blocks, and the writer's layout
// around a maker note kept at an odd place.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/tags/XpTiffTagIds.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "imaging/tags/XpTiffTagReadBack.h"
#include "imaging/tests/tags/TagTreeSupport.h"
#include "imaging/tests/tags/TiffBlockBuilder.h"
#include "platform/memory/XpMemoryFile.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

// TIFF field-type codes and tag numbers, numbered as the TIFF and Exif standards number them;
// TiffBlockBuilder entries take them raw.
constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeUndefined = 7;
constexpr uint16_t kTagMake = 271;
constexpr uint16_t kTagModel = 272;
constexpr uint16_t kTagOrientation = 274;
constexpr uint16_t kTagDateTimeOriginal = 36867;
constexpr uint16_t kTagUserComment = 37510;
// sizeof kDate is 20, the 19 characters plus the NUL, so an ASCII entry counted with it includes
// its terminator.
const char kDate[] = "2020:01:02 03:04:05";

// Runs the read-back check on a memory file over a local copy of the bytes, so the caller's vector
// stays as it was; the result is whatever XpTiffCheckReadBack gives for that file and the written
// tree.
XpResult CheckBytes(const std::vector<uint8_t>& bytes, const XpTiffTagManager& written) {
  std::vector<uint8_t> copy = bytes;
  XpMemoryFile file(copy.data(), copy.size(), false);
  return XpTiffCheckReadBack(file, written);
}

// Both dereference without a check, so the tree must already have IFD 0, or an Exif IFD, before
// either is called.
XpTiffTagIFD& Ifd0(XpTiffTagManager& tags) { return *tags.GetIFD(0); }
XpTiffTagIFD& Exif(XpTiffTagManager& tags) { return *tags.GetExifIFD(); }

// Walks from the last entry down so that RemoveAt never shifts an entry not yet visited; every
// entry with the tag goes, duplicates included.
void RemoveTag(XpTiffTagIFD& ifd, uint16_t tag) {
  for (int32_t index = ifd.GetCount() - 1; index >= 0; --index) {
    if (ifd.GetAt(index)->GetTag() == tag) {
      ifd.RemoveAt(index);
    }
  }
}

// The tag must be present and its entry must hold sub-IFDs, since the result of FindTag is cast
// and dereferenced unchecked.
XpTiffTagDataIFD& SubIFDValue(XpTiffTagIFD& ifd, uint16_t tag) {
  return *static_cast<XpTiffTagDataIFD*>(ifd.FindTag(tag, false));
}

// Each change of the tree read back from a written block, and whether the
// block still counts as read back the same.
TEST(XpTiffTagReadBack, EveryKeptValueMustReadBackTheSame) {
  // One row: a label for the trace, a change made to the tree parsed back from the written bytes,
  // and whether XpTiffTagsReadBackSame must still hold after it.
  struct Case {
    const char* name;
    std::function<void(XpTiffTagManager&)> change;
    bool same;
  };
  const std::vector<Case> cases = {
      {"as written", [](XpTiffTagManager&) {}, true},
      {"a byte of a value",
       [](XpTiffTagManager& tags) { Exif(tags).FindTag(kTagUserComment, false)->GetData()[2] ^= 1; },
       false},
      {"a text", [](XpTiffTagManager& tags) { Ifd0(tags).SetAscii(kTagModel, "K2 camera modeL"); },
       false},
      {"a type",
       [](XpTiffTagManager& tags) {
         // The orientation keeps its number but moves from SHORT to LONG, so the comparison has to
         // look at each entry's type as well as its value.
         const uint16_t orientation = Ifd0(tags).GetShort(kTagOrientation);
         Ifd0(tags).SetLong(kTagOrientation, orientation);
       },
       false},
      {"a count",
       [](XpTiffTagManager& tags) {
         // The literal holds 15 bytes before its terminator, and the count names 14 of them.
         Exif(tags).SetUndefined(kTagUserComment, "ASCII\0\0\0comment", 14);
       },
       false},
      {"an entry gone", [](XpTiffTagManager& tags) { RemoveTag(Ifd0(tags), kTagMake); }, false},
      {"an entry more", [](XpTiffTagManager& tags) { Ifd0(tags).SetShort(999, 1); }, false},
      {"the Exif IFD emptied",
       [](XpTiffTagManager& tags) {
         // GetCount is read again on each pass, so the loop ends only when the last entry is gone.
         while (Exif(tags).GetCount() > 0) {
           Exif(tags).RemoveAt(0);
         }
       },
       false},
      {"a sub-IFD gone",
       [](XpTiffTagManager& tags) {
         // Relies on the parsed Exif IFD holding kXpTiffTagInteropIFD, since SubIFDValue checks
         // nothing.
         SubIFDValue(Exif(tags), kXpTiffTagInteropIFD).RemoveIFD(0);
       },
       false},
      {"a maker-note value",
       [](XpTiffTagManager& tags) { tags.GetMakerNoteIFD()->SetShort(1, 6); }, false},
      {"IFD 1 gone", [](XpTiffTagManager& tags) { tags.GetRoot()->RemoveIFD(1); }, false},
      {"the byte order",
       [](XpTiffTagManager& tags) {
         // Switches to whichever order the parsed tree does not have; the same values stored the
         // other way round must still count as a change.
         tags.SetByteOrder(tags.IsBigEndian() ? kXpByteOrderLittleEndian : kXpByteOrderBigEndian);
       },
       false},
  };
  // Each row runs under both byte orders on a tree built and written afresh, so no change carries
  // into the next row.
  for (const bool bigEndian : {false, true}) {
    for (const Case& row : cases) {
      SCOPED_TRACE(std::string(row.name) + (bigEndian ? ", Motorola" : ", Intel"));
      auto written = FullTagTree(bigEndian);
      // The "IFD 1 gone" row needs an IFD 1 to remove, so the tree must have one.
      ASSERT_NE(written->GetIFD(1), nullptr);
      const std::vector<uint8_t> bytes = WrittenBytes(*written);
      // Only the parsed copy is changed; the written tree stays the reference the comparison
      // measures against.
      auto read = ParsedBytes(bytes);
      row.change(*read);
      EXPECT_EQ(XpTiffTagsReadBackSame(*written, *read), row.same);
    }
  }
}

TEST(XpTiffTagReadBack, TheBlockIsParsedAsItWasWritten) {
  auto tags = FullTagTree(false);
  const std::vector<uint8_t> bytes = WrittenBytes(*tags);
  EXPECT_EQ(CheckBytes(bytes, *tags), kXpOk);

  // The entry count of IFD 0 lost its low byte.
  std::vector<uint8_t> emptied = bytes;
  // Offset 8 holds the count's low byte because IFD 0 follows the 8-byte header and the block is
  // little-endian; any count under 256 becomes 0.
  emptied[8] = 0;
  EXPECT_EQ(CheckBytes(emptied, *tags), kXpErrImaging);

  std::vector<uint8_t> noHeader = bytes;
  // A TIFF block opens with II or MM as its byte-order mark, so an X in the first byte leaves a
  // header the check rejects.
  noHeader[0] = 'X';
  EXPECT_EQ(CheckBytes(noHeader, *tags), kXpErrImaging);
  // An empty block fails the same way rather than passing with nothing to compare.
  EXPECT_EQ(CheckBytes(std::vector<uint8_t>(), *tags), kXpErrImaging);

  // A maker note held as bytes that begin with the marker is written as
  // bytes and compared as bytes.
  auto raw = FullTagTree(false);
  std::vector<uint8_t> note(kXpTiffMakerNoteMarker,
                            kXpTiffMakerNoteMarker + kXpTiffMakerNoteMarkerSize);
  note.insert(note.end(), {1, 0, 0, 0, 0, 0});
  Exif(*raw).SetUndefined(kXpTiffTagMakerNote, note.data(), static_cast<uint32_t>(note.size()));
  EXPECT_EQ(CheckBytes(WrittenBytes(*raw), *raw), kXpOk);

  // A maker note holding no IFD is written empty, which no reader keeps.
  auto empty = FullTagTree(false);
  Exif(*empty).SetEntry(XpTiffTagDataIFD::Create(kXpTiffTagMakerNote, 0));
  EXPECT_EQ(CheckBytes(WrittenBytes(*empty), *empty), kXpOk);
}

// A maker note kept as bytes at offset 9, 21 bytes long, with IFD 0 right
// behind it at 30, as Parse found them: the rewritten block keeps the note
// in its place and IFD 0 whole.
TEST(XpTiffTagReadBack, AnOddMakerNoteKeptInPlaceLeavesTheIFDBehindItWhole) {
  // Each IFD takes 2 bytes of count, 12 per entry and 4 of next offset, 30 bytes for two entries:
  // IFD 0 spans 30 to 60, the make text 60 to 65 with a pad byte up to 66, the Exif IFD 66 to 96,
  // and the date starts at 96.
  constexpr uint32_t kNoteAt = 9;
  constexpr uint32_t kNoteSize = 21;
  constexpr uint32_t kIfd0At = kNoteAt + kNoteSize;
  constexpr uint32_t kMakeAt = kIfd0At + 2 + 2 * 12 + 4;
  constexpr uint32_t kExifAt = kMakeAt + 6;
  constexpr uint32_t kDateAt = kExifAt + 2 + 2 * 12 + 4;
  // Bytes 0xA0 to 0xB4, each different, so a note moved or cut by even one byte fails the final
  // compare.
  std::vector<uint8_t> note(kNoteSize);
  for (uint32_t index = 0; index < kNoteSize; ++index) {
    note[index] = static_cast<uint8_t>(0xA0 + index);
  }
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "Motorola" : "Intel");
    TiffBlockBuilder block(bigEndian);
    // The header points at IFD 0 at 30, and the note fills 9 through 29, so the note and IFD 0
    // touch with no byte between them.
    block.Header(kIfd0At).At(kNoteAt).Bytes(note);
    block.At(kIfd0At).Ifd({{kTagMake, kTypeAscii, 5, kMakeAt},
                           {kXpTiffTagExifIFD, kTypeLong, 1, kExifAt}});
    block.At(kMakeAt).Bytes(std::string("KAVO", 5));
    // The date's count is sizeof kDate, 20, NUL included; the maker-note entry points back at
    // offset 9.
    block.At(kExifAt).Ifd({{kTagDateTimeOriginal, kTypeAscii, sizeof kDate, kDateAt},
                           {kXpTiffTagMakerNote, kTypeUndefined, kNoteSize, kNoteAt}});
    block.At(kDateAt).Bytes(std::string(kDate, sizeof kDate));
    auto tags = ParsedBytes(block.Data());
    ASSERT_EQ(std::string(Ifd0(*tags).GetAsciiA(kTagMake).CStr()), "KAVO");
    // Parse must have kept the note as bytes tied to its offset, or the rewrite below would not
    // exercise the in-place layout.
    ASSERT_NE(tags->KeptMakerNote(), nullptr);

    const std::vector<uint8_t> bytes = WrittenBytes(*tags);
    EXPECT_EQ(CheckBytes(bytes, *tags), kXpOk);
    auto reread = ParsedBytes(bytes);
    ASSERT_NE(reread->GetIFD(0), nullptr);
    EXPECT_EQ(std::string(Ifd0(*reread).GetAsciiA(kTagMake).CStr()), "KAVO");
    ASSERT_NE(reread->GetExifIFD(), nullptr);
    EXPECT_EQ(std::string(Exif(*reread).GetAsciiA(kTagDateTimeOriginal).CStr()), kDate);
    // The note must still start at 9 in the rewritten block, and the slice below must match its 21
    // bytes exactly.
    EXPECT_EQ(reread->GetMakerNoteOffset(), kNoteAt);
    // Guards the slice so both iterators stay inside the vector.
    ASSERT_GE(bytes.size(), kNoteAt + kNoteSize);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + kNoteAt, bytes.begin() + kNoteAt + kNoteSize),
              note);
  }
}

}  // namespace
