/*
 * Tests XpTiffTagManager::Parse on TIFF blocks built byte by byte with TiffBlockBuilder and read
 * through XpMemoryFile, checking the resulting tree of IFDs and values. The cases cover header
 * checks, offsets counted from the header wherever it lies, conversion of values to host order,
 * handling of odd entry types, pointer tags of unusual types that still become sub-IFD values, the
 * three maker-note modes, and the record of an entry that was left out. The hostile cases bound
 * nesting depth, IFD counts, total value bytes and cycles. They also require that every prefix of
 * a written tree either parses to values of the whole tree or fails.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/tags/XpTiffTagDataUnknownType.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "imaging/tests/tags/TagTreeSupport.h"
#include "imaging/tests/tags/TiffBlockBuilder.h"
#include "platform/memory/XpMemoryFile.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

using XpTiffTagParser = testsupport::HermeticTest;
// The tables below show the three modes: WhenMarked parses a sub-IFD only behind the marker, Raw
// keeps an UNDEFINED maker note as bytes, and Always parses with or without the marker.
constexpr auto kWhenMarked = XpTiffMakerNoteMode::MakerNoteWhenMarked;
constexpr auto kRaw = XpTiffMakerNoteMode::MakerNoteRaw;
constexpr auto kAlways = XpTiffMakerNoteMode::MakerNoteAlways;

// Copies every byte of text, including embedded NULs, because the callers build the string with an
// explicit length.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint16_t> TagsOf(const XpTiffTagIFD& ifd) {
  std::vector<uint16_t> tags;
  for (int32_t index = 0; index < ifd.GetCount(); ++index) {
    tags.push_back(ifd.GetAt(index)->GetTag());
  }
  return tags;
}

// Answers null both for a missing tag and for a plain value, so a value of the wrong kind fails
// the caller's null check instead of a bad cast.
const XpTiffTagDataIFD* SubIFDValue(const XpTiffTagIFD& ifd, uint16_t tag) {
  const XpTiffTagDataBase* value = ifd.FindTag(tag, false);
  return value != nullptr && value->IsSubIFD() ? static_cast<const XpTiffTagDataIFD*>(value)
                                               : nullptr;
}

TEST_F(XpTiffTagParser, ABadHeaderGivesFalseAndNoRoot) {
  // Each case breaks one header rule. The IFD 0 offset equals or passes the size (8 in an 8-byte
  // block, 40 in a 14-byte one). The byte-order mark is neither II nor MM. The magic is 43, not
  // 42. The block is marked MM but has the magic bytes in little-endian order, so they read
  // 0x2A00. Or the block is shorter than eight bytes.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"IFD 0 at the file size", TiffBlockBuilder().Header(8).Data()},
      {"IFD 0 past the end", TiffBlockBuilder().Header(40).U16(0).U32(0).Data()},
      {"IX", Bytes(std::string("IX\x2A\0\x08\0\0\0\0\0\0\0\0\0", 14))},
      {"43", TiffBlockBuilder().Bytes("II").U16(43).U32(8).U16(0).U32(0).Data()},
      {"Intel magic in Motorola order", Bytes(std::string("MM\x2A\0\0\0\0\x08\0\0\0\0\0\0", 14))},
      {"shorter than a header", Bytes(std::string("II\x2A\0\x08\0\0", 7))},
      {"empty", {}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    // The file is given a non-const buffer taken from this per-case copy.
    std::vector<uint8_t> copy = entry.bytes;
    XpMemoryFile file(copy.data(), copy.size(), false);
    XpTiffTagManager tags;
    // Reset first gives the manager a root, so a null root afterwards shows that a failed Parse
    // drops it.
    ASSERT_TRUE(tags.Reset());
    EXPECT_FALSE(tags.Parse(file, kWhenMarked));
    EXPECT_EQ(tags.GetRoot(), nullptr);
  }
}

TEST_F(XpTiffTagParser, OffsetsCountFromTheHeaderWhereverItLies) {
  TiffBlockBuilder block;
  // The header starts at byte 100, after junk. Offsets 8, 38 and 58 inside the block count from
  // there, so the date string lies at file byte 138.
  block.Bytes("junk before the block").At(100);
  block.Header(8).Ifd({{306, 2, 20, 38}, {34665, 4, 1, 58}}, 0);
  block.At(100 + 38).Bytes(std::string("2009:05:06 07:08:09\0", 20));
  // The Exif IFD holds one SHORT entry, 41729 = 1, and no next link.
  block.At(100 + 58).U16(1).ShortEntry(41729, 1).U32(0);
  bool parsed = false;
  // The final 100 is the position of the header within the block.
  auto tags = ParsedBytes(block.Data(), kWhenMarked, &parsed, 100);
  ASSERT_TRUE(parsed);
  // Exif is a sub-IFD, so the top level holds only IFD 0.
  ASSERT_EQ(tags->GetIFDCount(), 1);
  EXPECT_EQ(tags->FindTag(306, false)->GetValueText(0), XpString(u"2009:05:06 07:08:09"));
  const XpTiffTagDataBase* inExif = tags->FindTag(41729, true);
  ASSERT_NE(inExif, nullptr);
  EXPECT_EQ(inExif->GetData()[0], 1);
}

// An entry of a type code that is no TIFF type is kept as it stood; one
// whose value lies beyond the block is left out and named. Either way the
// entries after it, and IFD 1, are read.
TEST_F(XpTiffTagParser, ABadEntryCostsOnlyItself) {
  // IFD 0 at 8 takes 2 + 3*12 + 4 = 42 bytes and ends at 50. IFD 1 there takes 2 + 12 + 4 = 18, so
  // the block is 68 bytes long. Both 1000 bytes at 50 and 10 bytes at 60 (ending at 70) run past
  // 68.
  const struct {
    const char* name;
    TiffBlockBuilder::EntrySpec bad;
    bool kept;
  } cases[] = {
      {"type 0", {305, 0, 1, 0x04030201}, true},
      {"type 14", {305, 14, 7, 0x04030201}, true},
      {"count past the end", {305, 2, 1000, 50}, false},
      {"data past the end", {305, 2, 10, 60}, false},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    TiffBlockBuilder block;
    // IFD 0 at 8 with three entries, links to IFD 1 at 50.
    block.Header().Ifd({{274, 3, 1, 6}, entry.bad, {306, 3, 1, 7}}, 50);
    block.At(50).U16(1).ShortEntry(259, 6).U32(0);
    bool parsed = false;
    auto tags = ParsedBytes(block.Data(), kWhenMarked, &parsed);
    EXPECT_TRUE(parsed);
    ASSERT_EQ(tags->GetIFDCount(), 2);
    EXPECT_EQ(TagsOf(*tags->GetIFD(1)), std::vector<uint16_t>{259});
    const XpTiffTagIFD& ifd0 = *tags->GetIFD(0);
    if (!entry.kept) {
      EXPECT_EQ(TagsOf(ifd0), (std::vector<uint16_t>{274, 306}));
      // The message names the tag in hex (305 is 0x0131) and gives the offset of the IFD holding
      // it.
      ASSERT_TRUE(tags->HasUnkeptEntryWithin(1));
      EXPECT_EQ(tags->GetUnkeptEntry().reason, XpTiffTagManager::UnkeptReason::kValueBeyondFile);
      EXPECT_EQ(tags->GetUnkeptEntry().tag, 305);
      EXPECT_EQ(tags->DescribeUnkeptEntry(),
                "tag 0x0131 of the IFD at offset 8: its value runs past the end of the file");
      continue;
    }
    EXPECT_FALSE(tags->HasUnkeptEntry());
    EXPECT_EQ(TagsOf(ifd0), (std::vector<uint16_t>{274, 305, 306}));
    const XpTiffTagDataBase* value = ifd0.FindTag(305, false);
    ASSERT_TRUE(value->IsUnknownType());
    const auto& unknown = static_cast<const XpTiffTagDataUnknownType&>(*value);
    EXPECT_EQ(unknown.GetFileType(), entry.bad.type);
    EXPECT_EQ(unknown.GetFileCount(), entry.bad.count);
    EXPECT_EQ(HexOf(unknown.GetData(), 4), "01 02 03 04");
    // Written back as it stood, and read back the same.
    const std::vector<uint8_t> written = WrittenBytes(*tags);
    EXPECT_EQ(HexOf(written.data() + 8 + 2 + 12, 12),
              HexOf(block.Data().data() + 8 + 2 + 12, 12));
    EXPECT_EQ(DescribeTree(*ParsedBytes(written)), DescribeTree(*tags));
  }
}

// A pointer tag of another type than LONG is read as the offset of one IFD:
// a writer that types the Exif pointer ASCII over the IFD it points at, or
// the GPS pointer UNDEFINED or SHORT, in either byte order.
TEST_F(XpTiffTagParser, APointerOfAnotherTypeIsReadAsThePointerItIs) {
  const struct {
    const char* name;
    uint16_t tag;
    uint16_t type;
    uint32_t count;
  } cases[] = {
      {"Exif pointer, ASCII over the IFD", 34665, 2, 18},
      {"GPS pointer, UNDEFINED in the field", 34853, 7, 4},
      {"GPS pointer, UNDEFINED over the IFD", 34853, 7, 18},
      {"Interoperability pointer, SHORT", 40965, 3, 1},
      {"Exif pointer, type 14", 34665, 14, 1},
  };
  for (const bool bigEndian : {false, true}) {
    for (const auto& entry : cases) {
      SCOPED_TRACE(std::string(entry.name) + (bigEndian ? ", Motorola" : ", Intel"));
      TiffBlockBuilder block(bigEndian);
      block.Header().U16(1);
      // A SHORT pointer holds its offset, 26, in the first two bytes of the value field, padded
      // with a zero SHORT. The other types pass 26 through Entry.
      if (entry.type == 3) {
        block.U16(entry.tag).U16(entry.type).U32(entry.count).U16(26).U16(0);
      } else {
        block.Entry(entry.tag, entry.type, entry.count, 26);
      }
      block.U32(0);
      // The IFD pointed at starts at 26, after 8 header bytes, a 2-byte count, one 12-byte entry
      // and a 4-byte link. Its own 18 bytes are exactly the count the "over the IFD" cases give.
      block.At(26).Ifd({{36864, 3, 1, 9}}, 0);
      auto tags = ParsedBytes(block.Data());
      EXPECT_FALSE(tags->HasUnkeptEntry()) << tags->DescribeUnkeptEntry();
      const XpTiffTagDataIFD* value = SubIFDValue(*tags->GetIFD(0), entry.tag);
      ASSERT_NE(value, nullptr);
      ASSERT_EQ(value->GetIFDCount(), 1);
      EXPECT_EQ(TagsOf(*value->GetIFD(0)), std::vector<uint16_t>{36864});
    }
  }
}

TEST_F(XpTiffTagParser, ValuesComeOutInHostOrder) {
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian);
    TiffBlockBuilder block(bigEndian);
    // 282 is a RATIONAL stored at 50. Tag 1 holds two SHORTs inline and tag 2 one SSHORT (type 8)
    // inline; their bytes are written next.
    block.Header().Ifd({{282, 5, 1, 50}, {1, 3, 2, 0}, {2, 8, 1, 0}}, 0);
    // 8 + 2 + 12 + 8 is the value field of the second entry, since tag, type and count fill 8
    // bytes; 8 + 2 + 24 + 8 is that of the third.
    block.At(8 + 2 + 12 + 8).U16(0x1234).U16(0xABCD);
    // 0xFFFE read as a signed 16-bit value is -2.
    block.At(8 + 2 + 24 + 8).U16(0xFFFE);
    block.At(50).U32(1).U32(3);
    auto tags = ParsedBytes(block.Data());
    const XpTiffTagDataBase* rational = tags->FindTag(282, false);
    // memcpy reads the stored words as the host sees them, so 1 and 3 must appear in either block
    // order.
    uint32_t words[2] = {};
    std::memcpy(words, rational->GetData(), sizeof words);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 3u);
    EXPECT_EQ(rational->GetValueText(0), XpString(u"1/3"));
    uint16_t shorts[2] = {};
    std::memcpy(shorts, tags->FindTag(1, false)->GetData(), sizeof shorts);
    EXPECT_EQ(shorts[0], 0x1234);
    EXPECT_EQ(shorts[1], 0xABCD);
    EXPECT_EQ(tags->FindTag(2, false)->GetValueText(0), XpString(u"-2"));
    EXPECT_EQ(tags->IsBigEndian(), bigEndian);
  }
}

TEST_F(XpTiffTagParser, EntriesBecomeTheValuesOfTheirTags) {
  TiffBlockBuilder block;
  // Six entries follow this count, then the next-IFD link of 0.
  block.Header().U16(6);
  block.ShortEntry(274, 1);
  block.ShortEntry(274, 3);              // the later one stays
  block.Entry(271, 2, 5, 200);           // "abcd" out of line
  block.Entry(513, 13, 1, 77);           // IFD type, plain tag: LONG
  block.Entry(34853, 13, 1, 220);        // IFD type, GPS pointer: sub-IFD
  block.Entry(34665, 4, 2, 210);         // two offsets, one of them 0
  block.U32(0);
  block.At(200).Bytes(std::string("abcd\0", 5));
  // The two Exif offsets are 240 and 0. The zero is skipped, so the value keeps count 2 but holds
  // one IFD.
  block.At(210).U32(240).U32(0);
  block.At(220).U16(1).ShortEntry(0, 2).U32(0);
  block.At(240).U16(1).ShortEntry(36864, 9).U32(0);
  bool parsed = false;
  auto tags = ParsedBytes(block.Data(), kWhenMarked, &parsed);
  ASSERT_TRUE(parsed);
  const XpTiffTagIFD& ifd0 = *tags->GetIFD(0);
  // The duplicate 274 leaves a single entry, in the first one's place, holding the later value 3.
  EXPECT_EQ(TagsOf(ifd0), (std::vector<uint16_t>{274, 271, 513, 34853, 34665}));
  EXPECT_EQ(ifd0.GetAt(0)->GetData()[0], 3);

  const XpTiffTagDataBase* text = ifd0.FindTag(271, false);
  EXPECT_EQ(text->GetByteSize(), 5u);
  EXPECT_EQ(text->GetValueText(0), XpString(u"abcd"));
  // For ASCII the index does not pick a character: 0 and 3 both give the whole string.
  EXPECT_EQ(text->GetValueText(3), XpString(u"abcd"));

  EXPECT_EQ(ifd0.FindTag(513, false)->GetType(), 4);
  EXPECT_EQ(ifd0.FindTag(513, false)->GetValueText(0), XpString(u"77"));
  ASSERT_NE(SubIFDValue(ifd0, 34853), nullptr);
  EXPECT_EQ(SubIFDValue(ifd0, 34853)->GetIFDCount(), 1);

  const XpTiffTagDataIFD* exif = SubIFDValue(ifd0, 34665);
  ASSERT_NE(exif, nullptr);
  EXPECT_EQ(exif->GetCount(), 2u);
  ASSERT_EQ(exif->GetIFDCount(), 1);
  EXPECT_EQ(exif->GetIFD(0)->FindTag(36864, false)->GetData()[0], 9);
  EXPECT_FALSE(exif->GetIFD(0)->IsMakerNote());
}

TEST_F(XpTiffTagParser, ASelfLinkedIFDIsParsedOnce) {
  TiffBlockBuilder block;
  // The next link 8 points back at IFD 0 itself, and parsing stops after that one IFD.
  block.Header().Ifd({{274, 3, 1, 1}}, 8);
  bool parsed = false;
  auto tags = ParsedBytes(block.Data(), kWhenMarked, &parsed);
  EXPECT_TRUE(parsed);
  EXPECT_EQ(tags->GetIFDCount(), 1);
}

// IFD 0 {34665 -> Exif at 26 {37500 -> 44}}; at 44, behind the marker
// when marked, the maker-note IFD {1 SHORT 5, 0x2001 LONG 0x1234}, or with
// broken, {1 SHORT 5} of 100 entries, cut by the end of the block.
std::vector<uint8_t> MakerNoteBlock(bool marked, bool broken, uint16_t type = 7) {
  TiffBlockBuilder block;
  // The Exif IFD at 26 takes 2 + 12 + 4 = 18 bytes and ends at 44, where the maker note begins.
  block.Header().Ifd({{34665, 4, 1, 26}}, 0);
  block.At(44);
  if (marked) {
    // A twelve-byte marker, NULs included.
    block.Bytes(std::string("KAVO DSC \0\0\0", 12));
  }
  if (broken) {
    // The count claims 100 entries but only one follows, so the IFD runs past the end of the
    // block.
    block.U16(100).ShortEntry(1, 5);
  } else {
    // Intact, the IFD takes 2 + 2*12 + 4 = 30 bytes, or 42 with the marker; these are the counts
    // the raw cases expect.
    block.U16(2).ShortEntry(1, 5).Entry(0x2001, 4, 1, 0x1234).U32(0);
  }
  const uint32_t size = block.Position() - 44;
  // UNDEFINED gets count size so that it covers the maker note; any other type gets count 1 with
  // 44 as its value.
  block.At(26).Ifd({{37500, type, type == 7 ? size : 1, 44}}, 0);
  return block.Data();
}

TEST_F(XpTiffTagParser, MakerNoteModesDecideWhatTheMakerNoteBecomes) {
  const struct {
    const char* name;
    bool marked;
    XpTiffMakerNoteMode mode;
    bool subIFD;
  } cases[] = {
      {"marked, when marked", true, kWhenMarked, true},
      {"unmarked, when marked", false, kWhenMarked, false},
      {"marked, raw", true, kRaw, false},
      {"unmarked, raw", false, kRaw, false},
      {"marked, always", true, kAlways, true},
      {"unmarked, always", false, kAlways, true},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    auto tags = ParsedBytes(MakerNoteBlock(entry.marked, false), entry.mode);
    const XpTiffTagDataBase* makerNote = tags->FindTag(37500, true);
    ASSERT_NE(makerNote, nullptr);
    if (!entry.subIFD) {
      EXPECT_EQ(makerNote->GetType(), 7);
      // Kept as raw bytes, the maker note stays UNDEFINED with count 42 or 30, and no 0x2001 tag
      // is recorded.
      EXPECT_EQ(makerNote->GetCount(), entry.marked ? 42u : 30u);
      EXPECT_EQ(tags->GetMakerTag2001Count(), 0u);
      continue;
    }
    ASSERT_TRUE(makerNote->IsSubIFD());
    const auto& value = static_cast<const XpTiffTagDataIFD&>(*makerNote);
    // The sub-IFD value's count is the one IFD it holds.
    EXPECT_EQ(value.GetCount(), 1u);
    ASSERT_EQ(value.GetIFDCount(), 1);
    const XpTiffTagIFD& ifd = *value.GetIFD(0);
    EXPECT_TRUE(ifd.IsMakerNote());
    // Parsed behind the marker, or at the first byte without one.
    ASSERT_EQ(TagsOf(ifd), (std::vector<uint16_t>{1, 0x2001}));
    EXPECT_EQ(ifd.GetAt(0)->GetData()[0], 5);
    // The manager records the value 0x1234 and the count of maker tag 0x2001.
    EXPECT_EQ(tags->GetMakerTag2001Offset(), 0x1234u);
    EXPECT_EQ(tags->GetMakerTag2001Count(), 1u);
    // The maker note is not searched from above.
    EXPECT_EQ(tags->FindTag(0x2001, true), nullptr);
  }
}

TEST_F(XpTiffTagParser, AnEmptyMakerNoteIsDroppedInEveryMode) {
  TiffBlockBuilder block;
  // An UNDEFINED maker note of count 0 is dropped, leaving only 274.
  block.Header().Ifd({{37500, 7, 0, 0}, {274, 3, 1, 1}}, 0);
  for (auto mode : {kWhenMarked, kRaw, kAlways}) {
    auto tags = ParsedBytes(block.Data(), mode);
    EXPECT_EQ(TagsOf(*tags->GetIFD(0)), std::vector<uint16_t>{274});
  }
}

TEST_F(XpTiffTagParser, ABrokenMakerNoteIFDIsKeptUnlessAlwaysParsed) {
  // In WhenMarked mode, and in Raw mode when the pointer is typed LONG, the broken IFD is kept as
  // a sub-IFD holding the one entry read. Always yields a sub-IFD value holding no IFD.
  const struct {
    const char* name;
    bool marked;
    uint16_t type;
    XpTiffMakerNoteMode mode;
    int32_t ifds;
  } cases[] = {
      {"when marked", true, 7, kWhenMarked, 1},
      {"raw, stored as LONG", false, 4, kRaw, 1},
      {"always", true, 7, kAlways, 0},
      {"always, unmarked", false, 7, kAlways, 0},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    auto tags = ParsedBytes(MakerNoteBlock(entry.marked, true, entry.type), entry.mode);
    const XpTiffTagDataBase* makerNote = tags->FindTag(37500, true);
    ASSERT_NE(makerNote, nullptr);
    ASSERT_TRUE(makerNote->IsSubIFD());
    const auto& value = static_cast<const XpTiffTagDataIFD&>(*makerNote);
    ASSERT_EQ(value.GetIFDCount(), entry.ifds);
    if (entry.ifds > 0) {
      EXPECT_EQ(TagsOf(*value.GetIFD(0)), std::vector<uint16_t>{1});
      EXPECT_TRUE(value.GetIFD(0)->IsMakerNote());
    }
  }
}

TEST_F(XpTiffTagParser, AParseReplacesTheTreeBefore) {
  XpTiffTagManager tags;
  std::vector<uint8_t> first = MakerNoteBlock(true, false);
  XpMemoryFile file(first.data(), first.size(), false);
  ASSERT_TRUE(tags.Parse(file, kWhenMarked));
  // 0x1234 comes from the maker note in the first block.
  EXPECT_EQ(tags.GetMakerTag2001Offset(), 0x1234u);
  std::vector<uint8_t> second = TiffBlockBuilder().Header().Ifd({{274, 3, 1, 1}}).Data();
  XpMemoryFile other(second.data(), second.size(), false);
  ASSERT_TRUE(tags.Parse(other, kWhenMarked));
  // The second parse leaves only the new block's IFD and resets the maker tag offset to 0.
  EXPECT_EQ(DescribeTree(tags), "II\nIFD\n  274 type 3 count 1 [01 00]\n");
  EXPECT_EQ(tags.GetMakerTag2001Offset(), 0u);
}

// Hostile blocks: each must end quickly, without a fault, within the limits.

TEST_F(XpTiffTagParser, HostileNextLinksInACircleEndTheChain) {
  TiffBlockBuilder block;
  // IFD 0 at 8 (18 bytes) links to 26, which links back to 8; the second visit ends the chain at
  // two IFDs.
  block.Header().Ifd({{274, 3, 1, 1}}, 26);
  block.At(26).Ifd({{259, 3, 1, 6}}, 8);
  bool parsed = false;
  auto tags = ParsedBytes(block.Data(), kWhenMarked, &parsed);
  EXPECT_TRUE(parsed);
  ASSERT_EQ(tags->GetIFDCount(), 2);
  EXPECT_NE(tags->GetIFD(1)->FindTag(259, false), nullptr);
}

TEST_F(XpTiffTagParser, HostilePointersBackUpTheTreeHoldNoIFD) {
  const struct {
    const char* name;
    uint32_t interopTarget;
  } cases[] = {
      {"to IFD 0", 8},
      {"to the Exif IFD itself", 38},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    // IFD 0 {34665 -> 38, 34853 -> 8}, next 56. Exif {40965 -> target}.
    TiffBlockBuilder block;
    // IFD 0 with two entries takes 2 + 24 + 4 = 30 bytes, ending at 38 where Exif starts. The GPS
    // pointer names IFD 0 itself.
    block.Header().U16(2).Entry(34665, 4, 1, 38).Entry(34853, 4, 1, 8).U32(56);
    block.At(38).Ifd({{40965, 4, 1, entry.interopTarget}}, 0);
    block.At(56).Ifd({{259, 3, 1, 6}}, 0);
    bool parsed = false;
    auto tags = ParsedBytes(block.Data(), kWhenMarked, &parsed);
    EXPECT_TRUE(parsed);
    const XpTiffTagIFD& ifd0 = *tags->GetIFD(0);
    // A pointer to an IFD already on the path stays as a value holding no IFD.
    EXPECT_EQ(SubIFDValue(ifd0, 34853)->GetIFDCount(), 0);
    // A rewrite would lose the link: it is named.
    EXPECT_EQ(tags->GetUnkeptEntry().reason, XpTiffTagManager::UnkeptReason::kLinksBack);
    const XpTiffTagDataIFD* exif = SubIFDValue(ifd0, 34665);
    ASSERT_EQ(exif->GetIFDCount(), 1);
    EXPECT_EQ(SubIFDValue(*exif->GetIFD(0), 40965)->GetIFDCount(), 0);
    // The next link to 56 is still followed, giving IFD 0 and IFD 1.
    EXPECT_EQ(tags->GetIFDCount(), 2);
  }
}

TEST_F(XpTiffTagParser, HostileNestingStopsAtSixteenLevels) {
  // 100 IFDs, each pointing at the next through 34665.
  TiffBlockBuilder block;
  block.Header();
  // Each IFD is 18 bytes: a 2-byte count, one 12-byte entry and a 4-byte link.
  constexpr uint32_t kIfdBytes = 18;
  for (uint32_t level = 0; level < 100; ++level) {
    block.At(8 + level * kIfdBytes).Ifd({{34665, 4, 1, 8 + (level + 1) * kIfdBytes}}, 0);
  }
  // An empty IFD ends the data after 100 levels, so the walk is stopped by the limit, not by the
  // data.
  block.At(8 + 100 * kIfdBytes).U16(0).U32(0);
  auto tags = ParsedBytes(block.Data());
  int32_t levels = 0;
  // Follows 34665 down until a value holds no IFD, counting the levels passed.
  for (const XpTiffTagIFD* ifd = tags->GetIFD(0);;) {
    const XpTiffTagDataIFD* value = SubIFDValue(*ifd, 34665);
    ASSERT_NE(value, nullptr);
    if (value->GetIFDCount() == 0) {
      break;
    }
    ifd = value->GetIFD(0);
    ++levels;
  }
  EXPECT_EQ(levels, XpTiffTagManager::kMaxSubIFDDepth);
  EXPECT_EQ(levels, 16);
}

TEST_F(XpTiffTagParser, HostileIFDCountsStopAtTheLimit) {
  // A SubIFDs value of 5000 offsets to distinct empty IFDs.
  constexpr uint32_t kMany = 5000;
  TiffBlockBuilder wide;
  wide.Header().Ifd({{330, 4, kMany, 26}}, 0);
  // The 5000 offsets fill 4*5000 bytes from 26. The IFDs are spaced 6 bytes apart from there, each
  // a zero count and a zero link.
  const uint32_t first = 26 + 4 * kMany;
  for (uint32_t index = 0; index < kMany; ++index) {
    wide.At(26 + 4 * index).U32(first + 6 * index);
  }
  wide.At(first + 6 * kMany).U32(0);
  auto tags = ParsedBytes(wide.Data());
  // IFD 0 and the IFDs held under 330 together stop at 1024.
  EXPECT_EQ(1 + SubIFDValue(*tags->GetIFD(0), 330)->GetIFDCount(), 1024);

  // A chain of 2000 top-level IFDs.
  TiffBlockBuilder chain;
  chain.Header();
  for (uint32_t index = 0; index < 2000; ++index) {
    chain.At(8 + 6 * index).U16(0).U32(8 + 6 * (index + 1));
  }
  chain.U16(0).U32(0);
  // 2000 chained 6-byte IFDs stop at kMaxIFDs.
  EXPECT_EQ(ParsedBytes(chain.Data())->GetIFDCount(), XpTiffTagManager::kMaxIFDs);
}

TEST_F(XpTiffTagParser, HostileValuesSharingTheirBytesStayWithinTheBudget) {
  // 2000 UNDEFINED entries of 60 000 bytes, all at one offset.
  constexpr uint32_t kEntries = 2000;
  constexpr uint32_t kBytes = 60000;
  // Data begins after the 2000 entries: 8 + 2 + 24000 + 4 = 24014.
  const uint32_t data = 8 + 2 + 12 * kEntries + 4;
  TiffBlockBuilder block;
  block.Header().U16(kEntries);
  for (uint32_t index = 0; index < kEntries; ++index) {
    block.Entry(static_cast<uint16_t>(index + 1), 7, kBytes, data);
  }
  // Every entry names the same 60 000 bytes. All 2000 would total 120 000 000, above the 64 MiB
  // cap checked below, which fits at most 1118 of them.
  block.U32(0).At(data + kBytes);
  bool parsed = false;
  auto tags = ParsedBytes(block.Data(), kWhenMarked, &parsed);
  EXPECT_TRUE(parsed);
  const XpTiffTagIFD& ifd = *tags->GetIFD(0);
  uint64_t total = 0;
  for (int32_t index = 0; index < ifd.GetCount(); ++index) {
    total += ifd.GetAt(index)->GetByteSize();
  }
  EXPECT_LE(total, uint64_t{64} * 1024 * 1024);
  // The budget is used, not refused outright.
  EXPECT_GT(ifd.GetCount(), 1000);
  EXPECT_LT(ifd.GetCount(), static_cast<int32_t>(kEntries));
}

TEST_F(XpTiffTagParser, HostileEveryPrefixOfAWrittenTreeParsesOrFails) {
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian);
    const std::vector<uint8_t> bytes = WrittenBytes(*FullTagTree(bigEndian));
    ASSERT_GT(bytes.size(), 500u);
    const std::string whole = DescribeTree(*ParsedBytes(bytes));
    size_t lastCount = 0;
    for (size_t length = 0; length <= bytes.size(); ++length) {
      SCOPED_TRACE(length);
      const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + length);
      bool parsed = false;
      auto tags = ParsedBytes(prefix, kWhenMarked, &parsed);
      // The header alone is 8 bytes, and IFD 0 at offset 8 needs more than that, so only longer
      // prefixes parse.
      ASSERT_EQ(parsed, length > 8);
      if (!parsed) {
        continue;
      }
      // Every value read is whole: it is a value of the full tree.
      const std::string text = DescribeTree(*tags);
      // Lines holding '[' carry value bytes, and each must appear as a whole line of the full
      // tree's text, so no value is read cut short.
      size_t lineStart = 0;
      while (lineStart < text.size()) {
        const size_t lineEnd = text.find('\n', lineStart);
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (line.find('[') == std::string::npos) {
          continue;
        }
        EXPECT_NE(whole.find(line + "\n"), std::string::npos) << line;
      }
      // A longer prefix never reads less of IFD 0.
      const size_t count = static_cast<size_t>(tags->GetIFD(0)->GetCount());
      // lastCount carries the previous prefix's count, so IFD 0 may only gain entries as the
      // prefix grows.
      EXPECT_GE(count, lastCount);
      lastCount = count;
    }
  }
}

}  // namespace
