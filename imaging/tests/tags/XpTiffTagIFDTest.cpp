/*
 * Tests the in-memory tag directory. It is an ordered list of tag values: typed setters replace an
 * entry with the same tag in its place or append a new one, entries are removed by index or by
 * predicate, looked up by tag with optional descent into sub-IFD values, sorted, and deep-cloned.
 * The helpers build nested trees by passing IFDs made with new into XpTiffTagDataIFD values, and
 * the tests delete only the outermost object. The last two tests cover XpTiffTagManager: its empty
 * state before Reset, the root value Reset creates, and a clone that carries the byte order.
 */
#include "imaging/tags/XpTiffTagIFD.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/tags/XpTiffTagDataIFD.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "imaging/tests/tags/TagTreeSupport.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

using XpTiffTagIFD = testsupport::HermeticTest;

// Lists the tags of ifd in entry order, so a test can check both which entries survive an edit and
// where they sit.
std::vector<uint16_t> TagsOf(const ::XpTiffTagIFD& ifd) {
  std::vector<uint16_t> tags;
  for (int32_t index = 0; index < ifd.GetCount(); ++index) {
    tags.push_back(ifd.GetAt(index)->GetTag());
  }
  return tags;
}

// A sub-IFD value for tag holding the IFDs given.
XpTiffTagDataIFD* Holding(uint16_t tag, std::vector<::XpTiffTagIFD*> ifds) {
  // Created with count 0; the Sort test shows that a value's count is later set from the number of
  // IFDs it holds.
  XpTiffTagDataIFD* value = XpTiffTagDataIFD::Create(tag, 0);
  for (::XpTiffTagIFD* ifd : ifds) {
    value->AddIFD(ifd);
  }
  return value;
}

::XpTiffTagIFD* WithShort(uint16_t tag, uint16_t value) {
  // Returns a heap IFD with one SHORT entry, ready to be handed to a holding value.
  auto* ifd = new ::XpTiffTagIFD();
  ifd->SetShort(tag, value);
  return ifd;
}

TEST_F(XpTiffTagIFD, SetEntryReplacesInPlaceOrAppends) {
  ::XpTiffTagIFD ifd;
  // SetShort returns the index it wrote, so three distinct tags land at 0, 1 and 2.
  EXPECT_EQ(ifd.SetShort(306, 1), 0);
  EXPECT_EQ(ifd.SetShort(271, 2), 1);
  EXPECT_EQ(ifd.SetShort(272, 3), 2);
  // Replacing the first entry keeps its place and answers the last index.
  EXPECT_EQ(ifd.SetLong(306, 4), 2);
  EXPECT_EQ(TagsOf(ifd), (std::vector<uint16_t>{306, 271, 272}));
  // Type 4 (LONG) shows the replacement took the new setter's type rather than keeping the old
  // SHORT.
  EXPECT_EQ(ifd.GetAt(0)->GetType(), 4);
  // A null entry is refused with -1 and adds nothing, as the unchanged count of 3 shows.
  EXPECT_EQ(ifd.SetEntry(nullptr), -1);
  EXPECT_EQ(ifd.GetCount(), 3);
}

TEST_F(XpTiffTagIFD, RemoveAtClosesTheGapAndIgnoresBadIndexes) {
  ::XpTiffTagIFD ifd;
  for (uint16_t tag : {10, 20, 30, 40}) {
    ifd.SetShort(tag, tag);
  }
  // -1 and 4 (one past the last of four entries) are out of range and leave every entry in place.
  ifd.RemoveAt(-1);
  ifd.RemoveAt(4);
  EXPECT_EQ(TagsOf(ifd), (std::vector<uint16_t>{10, 20, 30, 40}));
  ifd.RemoveAt(1);
  EXPECT_EQ(TagsOf(ifd), (std::vector<uint16_t>{10, 30, 40}));
  EXPECT_EQ(ifd.GetAt(3), nullptr);
  EXPECT_EQ(ifd.GetAt(-1), nullptr);
  // The tags behind the gap are still found and replaced in place.
  EXPECT_EQ(ifd.SetLong(40, 7), 2);
  EXPECT_EQ(TagsOf(ifd), (std::vector<uint16_t>{10, 30, 40}));
  EXPECT_EQ(ifd.FindTag(40, false)->GetType(), 4);
  // Tag 20 was the entry removed at index 1.
  EXPECT_EQ(ifd.FindTag(20, false), nullptr);
}

TEST_F(XpTiffTagIFD, RemoveIfDeletesEveryMatchKeepsTheOrderOfTheRestAndTheirIndex) {
  ::XpTiffTagIFD ifd;
  for (uint16_t tag : {50, 10, 40, 20, 30}) {
    ifd.SetShort(tag, tag);
  }
  int calls = 0;
  // Called once per entry (5 calls); it drops the tags divisible by 20, which are 40 and 20, and
  // leaves 50, 10, 30 in their old order.
  ifd.RemoveIf([&calls](const XpTiffTagDataBase& value) {
    ++calls;
    return value.GetTag() % 20 == 0;
  });
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(TagsOf(ifd), (std::vector<uint16_t>{50, 10, 30}));
  // What is left is found, and replaced in its place; what went is gone.
  for (uint16_t tag : {50, 10, 30}) {
    ASSERT_NE(ifd.FindTag(tag, false), nullptr) << tag;
    EXPECT_EQ(ifd.GetShort(tag), tag);
  }
  EXPECT_EQ(ifd.FindTag(40, false), nullptr);
  // Tag 10 sits at index 1 but the call answers 2, the last index, as in the first test.
  EXPECT_EQ(ifd.SetLong(10, 7), 2);
  EXPECT_EQ(TagsOf(ifd), (std::vector<uint16_t>{50, 10, 30}));
  // Tag 40 is new again, so it is appended at index 3.
  EXPECT_EQ(ifd.SetShort(40, 1), 3);
  EXPECT_EQ(TagsOf(ifd), (std::vector<uint16_t>{50, 10, 30, 40}));
  ifd.RemoveIf([](const XpTiffTagDataBase&) { return false; });
  EXPECT_EQ(ifd.GetCount(), 4);
  // Removing every entry empties the list, and lookups find nothing.
  ifd.RemoveIf([](const XpTiffTagDataBase&) { return true; });
  EXPECT_EQ(ifd.GetCount(), 0);
  EXPECT_EQ(ifd.FindTag(50, false), nullptr);
}

TEST_F(XpTiffTagIFD, TypedSettersMakeValuesOfTheirTypes) {
  ::XpTiffTagIFD ifd;
  ifd.SetByte(1, 200);
  ifd.SetAscii(2, "abc");
  ifd.SetShort(3, 0x1234);
  ifd.SetLong(4, 0x01020304);
  ifd.SetRational(5, 72, 1);
  ifd.SetUndefined(6, "\x01\x00\x02", 3);
  ifd.SetSLong(7, -2);
  ifd.SetFloat(8, 1.5f);
  ifd.SetAscii(9, "abcdef", 3);   // cut
  ifd.SetAscii(10, "ab", 5);      // NUL-padded
  ifd.SetUndefined(11, nullptr, 2);
  ifd.SetAscii(12, nullptr);
  // Bytes are listed in memory order, so 0x1234 reads 34 12 and -2 reads FE FF FF FF. ASCII counts
  // include the NUL ("abc" gives 4), and a rational is two 4-byte words.
  const struct {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::string bytes;
  } cases[] = {
      {1, 1, 1, "C8"},
      {2, 2, 4, "61 62 63 00"},
      {3, 3, 1, "34 12"},
      {4, 4, 1, "04 03 02 01"},
      {5, 5, 1, "48 00 00 00 01 00 00 00"},
      {6, 7, 3, "01 00 02"},
      {7, 9, 1, "FE FF FF FF"},
      {8, 11, 1, "00 00 C0 3F"},
      {9, 2, 3, "61 62 63"},
      {10, 2, 5, "61 62 00 00 00"},
      {11, 7, 2, "00 00"},
      {12, 2, 1, "00"},
  };
  ASSERT_EQ(ifd.GetCount(), 12);
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.tag);
    const XpTiffTagDataBase* value = ifd.FindTag(entry.tag, false);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetType(), entry.type);
    EXPECT_EQ(value->GetCount(), entry.count);
    EXPECT_EQ(HexOf(value->GetData(), value->GetByteSize()), entry.bytes);
  }
}

// IFD 0 {274, 34665 -> Exif {36864, 37500 -> maker note {1}}, 45096 -> {2}}.
std::unique_ptr<::XpTiffTagIFD> NestedTree() {
  auto ifd0 = std::make_unique<::XpTiffTagIFD>();
  ifd0->SetShort(274, 1);
  ::XpTiffTagIFD* exif = WithShort(36864, 2);
  ::XpTiffTagIFD* makerNote = WithShort(1, 3);
  // Marking this IFD as a maker note is what keeps a recursive FindTag from entering it.
  makerNote->SetMakerNote(true);
  exif->SetEntry(Holding(37500, {makerNote}));
  ifd0->SetEntry(Holding(34665, {exif}));
  // Tag 2 lives under 45096, and the next test shows a recursive search does not reach it either.
  ifd0->SetEntry(Holding(45096, {WithShort(2, 4)}));
  return ifd0;
}

TEST_F(XpTiffTagIFD, FindTagRecursesButNotIntoMakerNoteOrB028) {
  auto ifd0 = NestedTree();
  // Without recursion only IFD 0's own entries, 274, 34665 and 45096, are searched.
  EXPECT_EQ(ifd0->FindTag(36864, false), nullptr);
  const XpTiffTagDataBase* found = ifd0->FindTag(36864, true);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetTag(), 36864);
  // The pointer entries themselves are found.
  EXPECT_NE(ifd0->FindTag(37500, true), nullptr);
  EXPECT_NE(ifd0->FindTag(45096, false), nullptr);
  // Tag 1 lies in the maker-note IFD and tag 2 under 45096; neither is reached even with
  // recursion.
  EXPECT_EQ(ifd0->FindTag(1, true), nullptr);
  EXPECT_EQ(ifd0->FindTag(2, true), nullptr);
  EXPECT_EQ(ifd0->FindTag(999, true), nullptr);
}

TEST_F(XpTiffTagIFD, CloneIsDeep) {
  auto original = NestedTree();
  // The DescribeIFD text is the yardstick: equal for the copy at first, and still equal for the
  // original after the copy is edited.
  const std::string before = DescribeIFD(*original);
  std::unique_ptr<::XpTiffTagIFD> copy(original->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(DescribeIFD(*copy), before);
  // Change the copy at every level.
  copy->SetShort(274, 8);
  // 34665 was built through Holding, so the cast matches the object actually stored.
  auto* exif = static_cast<XpTiffTagDataIFD*>(copy->FindTag(34665, false))->GetIFD(0);
  exif->RemoveAt(0);
  auto* makerNote = static_cast<XpTiffTagDataIFD*>(exif->FindTag(37500, false));
  // Writes through the raw data pointer, so a copy that shared value bytes would show the change
  // in the original.
  makerNote->GetIFD(0)->GetAt(0)->GetData()[0] = 9;
  makerNote->GetIFD(0)->SetMakerNote(false);
  EXPECT_NE(DescribeIFD(*copy), before);
  EXPECT_EQ(DescribeIFD(*original), before);
}

TEST_F(XpTiffTagIFD, SubIFDValuesIgnoreBadIndexesAndNullIFDs) {
  std::unique_ptr<XpTiffTagDataIFD> value(Holding(330, {WithShort(1, 1), WithShort(2, 2)}));
  // A null IFD is ignored, and the count stays at the two added.
  value->AddIFD(nullptr);
  EXPECT_EQ(value->GetIFDCount(), 2);
  EXPECT_EQ(value->GetIFD(2), nullptr);
  EXPECT_EQ(value->GetIFD(-1), nullptr);
  value->RemoveIFD(2);
  value->RemoveIFD(-1);
  EXPECT_EQ(value->GetIFDCount(), 2);
  // Removing index 0 shifts the IFD holding tag 2 down to index 0.
  value->RemoveIFD(0);
  ASSERT_EQ(value->GetIFDCount(), 1);
  EXPECT_NE(value->GetIFD(0)->FindTag(2, false), nullptr);
  // The value's own FindTag searches the IFDs it holds.
  EXPECT_NE(value->FindTag(2, false), nullptr);
}

TEST_F(XpTiffTagIFD, SortOrdersByTagAndCountsTheIFDsHeld) {
  ::XpTiffTagIFD ifd;
  ifd.SetShort(306, 1);
  ifd.SetShort(271, 1);
  // Count 3 from a file, holding one IFD.
  XpTiffTagDataIFD* exif = XpTiffTagDataIFD::Create(34665, 3);
  // Filling with 0xAB lets the check after Sort show that the bytes were rewritten.
  std::memset(exif->GetData(), 0xAB, exif->GetByteSize());
  exif->AddIFD(WithShort(1, 1));
  ifd.SetEntry(exif);
  ifd.SetShort(0xFFFF, 1);
  ifd.SetShort(2, 1);
  ifd.Sort();
  // Ascending by tag, with 0xFFFF last and the sub-IFD value sorted among the plain entries.
  EXPECT_EQ(TagsOf(ifd), (std::vector<uint16_t>{2, 271, 306, 34665, 0xFFFF}));
  // Sort sets the count to the one IFD held and leaves the first eight data bytes zero.
  EXPECT_EQ(exif->GetCount(), 1u);
  EXPECT_EQ(HexOf(exif->GetData(), 8), "00 00 00 00 00 00 00 00");
  // Still found by tag after the sort.
  EXPECT_EQ(ifd.SetShort(306, 5), 4);
  EXPECT_EQ(ifd.GetAt(2)->GetData()[0], 5);
}

TEST_F(XpTiffTagIFD, ManagerWithoutRootAnswersEmpty) {
  XpTiffTagManager tags;
  // With no root, every query answers null, false or 0, and Clone still returns an object.
  EXPECT_EQ(tags.GetRoot(), nullptr);
  EXPECT_FALSE(tags.HasIFDs());
  EXPECT_EQ(tags.GetIFDCount(), 0);
  EXPECT_EQ(tags.GetIFD(0), nullptr);
  EXPECT_EQ(tags.FindTag(274, true), nullptr);
  std::unique_ptr<XpTiffTagManager> copy(tags.Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetRoot(), nullptr);

  // Reset creates a root sub-IFD value with tag 0 and no IFDs, so HasIFDs stays false until one is
  // added.
  EXPECT_TRUE(tags.Reset());
  ASSERT_NE(tags.GetRoot(), nullptr);
  EXPECT_EQ(tags.GetRoot()->GetTag(), 0);
  EXPECT_FALSE(tags.HasIFDs());
  tags.GetRoot()->AddIFD(WithShort(274, 6));
  EXPECT_TRUE(tags.HasIFDs());
  EXPECT_NE(tags.FindTag(274, false), nullptr);
  // Clear drops the root again.
  tags.Clear();
  EXPECT_EQ(tags.GetRoot(), nullptr);
}

TEST_F(XpTiffTagIFD, ManagerCloneKeepsByteOrderAndCopiesTheTree) {
  XpTiffTagManager tags;
  ASSERT_TRUE(tags.Reset());
  tags.SetByteOrder(kXpByteOrderBigEndian);
  // release hands the tree to the root value, so the unique_ptr no longer deletes it.
  tags.GetRoot()->AddIFD(NestedTree().release());
  std::unique_ptr<XpTiffTagManager> copy(tags.Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->IsBigEndian());
  EXPECT_EQ(DescribeTree(*copy), DescribeTree(tags));
  // Editing the copy's first IFD leaves tag 274 in the original, so the tree was copied rather
  // than shared.
  copy->GetIFD(0)->RemoveAt(0);
  EXPECT_NE(DescribeTree(*copy), DescribeTree(tags));
  EXPECT_NE(tags.FindTag(274, false), nullptr);

  tags.SetByteOrder(kXpByteOrderLittleEndian);
  EXPECT_FALSE(tags.IsBigEndian());
}

}  // namespace
