/*
 * Builds byte images of ZKP-family and MRW raw files for the readers' tests by laying out tag
 * trees with the tag manager, writing them to a memory file and placing a generated JPEG preview
 * behind them. Where the preview is reached through an offset tag, the tree is written twice:
 * first with a placeholder offset to learn the block's size, then with the real offset, which is
 * that size rounded up to even. The block is then padded to that offset and the preview appended.
 * MRW files wrap the TTW tag block, and optional PRD and filler blocks, in 8-byte block headers
 * after an 8-byte file header, and MrwTtwSpanOf walks those headers back.
 */
#include "imaging/tests/raw/RawFileBuilder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/pixmap/XpPixmapTypes.h"
#include "imaging/tags/XpTiffTagDataIFD.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "platform/memory/XpMemoryFile.h"

namespace {

constexpr int32_t kPreviewQuality = 90;
constexpr uint16_t kTagMakerNote = 37500;
constexpr uint16_t kTagExif = 34665;
constexpr uint16_t kTagSubIFDs = 330;
constexpr uint16_t kTagPreviewOffset = 513;
constexpr uint16_t kTagPreviewLength = 514;
constexpr uint16_t kTypeLong = 4;
// The first write only measures the block, so any value serves here; BuildZkp and the offset-tags
// path of TtwData replace it before returning.
constexpr uint32_t kPlaceholderOffset = 2;
constexpr int32_t kSecondPreviewWidth = 64;
constexpr int32_t kSecondPreviewHeight = 48;
constexpr uint32_t kFillerLength = 16;

// Copies the memory file's written bytes; a file with no buffer gives an empty vector instead of
// reading through null.
std::vector<uint8_t> BytesOf(const XpMemoryFile& file) {
  const auto* data = static_cast<const uint8_t*>(file.GetBuffer());
  return data != nullptr ? std::vector<uint8_t>(data, data + file.GetDataSize())
                         : std::vector<uint8_t>();
}

// Offsets placed in the tree are positions within the returned bytes, which is how BuildZkp and
// TtwData place the preview.
std::vector<uint8_t> WrittenBlock(XpTiffTagManager& tags) {
  XpMemoryFile file;
  tags.Write(file);
  return BytesOf(file);
}

// A tree with no IFDs in the requested byte order; callers add IFD 0, and for ZKP then IFD 1, to
// its root in that order.
std::unique_ptr<XpTiffTagManager> EmptyTree(bool bigEndian) {
  auto tags = std::make_unique<XpTiffTagManager>();
  tags->Reset();
  tags->SetByteOrder(bigEndian ? kXpByteOrderBigEndian : kXpByteOrderLittleEndian);
  return tags;
}

// Wraps ifd in an IFD-valued tag, created with a count of 0 with the IFD added afterwards, and
// sets that tag on owner.
void AddSubIFD(XpTiffTagIFD& owner, uint16_t tag, XpTiffTagIFD* ifd) {
  XpTiffTagDataIFD* value = XpTiffTagDataIFD::Create(tag, 0);
  value->AddIFD(ifd);
  owner.SetEntry(value);
}

// A two-value LONG tag; the pair is copied in host order into the tag's storage, first value
// first.
void SetLongPair(XpTiffTagIFD& ifd, uint16_t tag, uint32_t first, uint32_t second) {
  XpTiffTagDataBase* value = XpTiffTagDataCreate(kTypeLong, tag, 2);
  const uint32_t pair[2] = {first, second};
  std::memcpy(value->GetData(), pair, sizeof pair);
  ifd.SetEntry(value);
}

XpTiffTagIFD* ExifIfd(const std::string& dateTimeOriginal, uint16_t colorSpace) {
  auto* exif = new XpTiffTagIFD();
  exif->SetAscii(36867, dateTimeOriginal.c_str());
  exif->SetShort(40961, colorSpace);
  return exif;
}

// The maker note is written only when a model code of 0 or more, or a nonzero full size, is asked
// for; the defaults -1, 0, 0 leave it out.
bool HasMakerNote(const ZkpLayout& layout) {
  return layout.modelCode >= 0 || layout.fullWidth != 0 || layout.fullHeight != 0;
}

std::unique_ptr<XpTiffTagManager> ZkpTags(const ZkpLayout& layout, uint32_t previewOffset,
                                          uint32_t previewLength) {
  auto tags = EmptyTree(layout.bigEndian);
  auto* ifd0 = new XpTiffTagIFD();
  if (layout.width != 0) {
    ifd0->SetLong(256, layout.width);
  }
  if (layout.height != 0) {
    ifd0->SetLong(257, layout.height);
  }
  if (!layout.model.empty()) {
    ifd0->SetAscii(272, layout.model.c_str());
  }
  ifd0->SetShort(274, layout.orientation);
  if (!layout.software.empty()) {
    ifd0->SetAscii(305, layout.software.c_str());
  }
  ifd0->SetAscii(306, layout.dateTime.c_str());
  // kIfd0 and kIfd1 put the real offset, plus the length when previewLengthTag is set, in that
  // IFD; kZero writes offset 0 into IFD 0 with no length; kNone writes neither.
  if (layout.previewTag == ZkpPreviewTag::kIfd0) {
    ifd0->SetLong(kTagPreviewOffset, previewOffset);
    if (layout.previewLengthTag) {
      ifd0->SetLong(kTagPreviewLength, previewLength);
    }
  } else if (layout.previewTag == ZkpPreviewTag::kZero) {
    ifd0->SetLong(kTagPreviewOffset, 0);
  }
  // Every sub-IFD gets the same tags, and a zero subWidth or subHeight leaves that tag out of
  // each.
  if (layout.subIfdCount > 0) {
    XpTiffTagDataIFD* subIFDs = XpTiffTagDataIFD::Create(kTagSubIFDs, 0);
    for (int32_t index = 0; index < layout.subIfdCount; ++index) {
      auto* sub = new XpTiffTagIFD();
      sub->SetLong(254, 0);
      if (layout.subWidth != 0) {
        sub->SetLong(256, layout.subWidth);
      }
      if (layout.subHeight != 0) {
        sub->SetLong(257, layout.subHeight);
      }
      subIFDs->AddIFD(sub);
    }
    ifd0->SetEntry(subIFDs);
  }
  XpTiffTagIFD* exif = ExifIfd(layout.dateTimeOriginal, layout.colorSpace);
  if (HasMakerNote(layout)) {
    auto* maker = new XpTiffTagIFD();
    maker->SetMakerNote(layout.makerNoteMarked);
    maker->SetShort(1, 5);
    if (layout.modelCode >= 0) {
      maker->SetShort(0xB001, static_cast<uint16_t>(layout.modelCode));
    }
    if (layout.fullWidth != 0 || layout.fullHeight != 0) {
      // Height comes before width in this pair.
      SetLongPair(*maker, 0xB02B, layout.fullHeight, layout.fullWidth);
    }
    AddSubIFD(*exif, kTagMakerNote, maker);
  }
  AddSubIFD(*ifd0, kTagExif, exif);
  tags->GetRoot()->AddIFD(ifd0);
  auto* ifd1 = new XpTiffTagIFD();
  ifd1->SetShort(259, 6);
  if (layout.previewTag == ZkpPreviewTag::kIfd1) {
    ifd1->SetLong(kTagPreviewOffset, previewOffset);
    if (layout.previewLengthTag) {
      ifd1->SetLong(kTagPreviewLength, previewLength);
    }
  }
  tags->GetRoot()->AddIFD(ifd1);
  return tags;
}

// Big-endian writes the high byte first, otherwise the low byte: 0x1234 gives 12 34 or 34 12.
void Put16(std::vector<uint8_t>& out, uint16_t value, bool bigEndian) {
  const uint8_t high = static_cast<uint8_t>(value >> 8);
  const uint8_t low = static_cast<uint8_t>(value);
  out.push_back(bigEndian ? high : low);
  out.push_back(bigEndian ? low : high);
}

// Writes the high half first for big-endian: 0x01020304 gives 01 02 03 04, or 04 03 02 01 in
// little-endian.
void Put32(std::vector<uint8_t>& out, uint32_t value, bool bigEndian) {
  Put16(out, static_cast<uint16_t>(bigEndian ? value >> 16 : value), bigEndian);
  Put16(out, static_cast<uint16_t>(bigEndian ? value : value >> 16), bigEndian);
}

// One MRW block: a zero byte, the first three characters of name, the declared length, then data;
// declaredLength is written as given, so it can differ from data's size.
void PutBlock(std::vector<uint8_t>& out, const char* name, const std::vector<uint8_t>& data,
              uint32_t declaredLength, bool bigEndian) {
  out.push_back(0);
  out.insert(out.end(), name, name + 3);
  Put32(out, declaredLength, bigEndian);
  out.insert(out.end(), data.begin(), data.end());
}

// Zero-filled data of the declared length; with at least 16 bytes, height then width go in as
// 16-bit values at bytes 12 to 15, so the 24-byte default holds 2008 and 3016 there. Shorter data
// stays all zero.
std::vector<uint8_t> PrdData(const MrwLayout& layout) {
  std::vector<uint8_t> data(layout.prdLength, 0);
  if (data.size() >= 16) {
    std::vector<uint8_t> numbers;
    Put16(numbers, layout.prdHeight, layout.bigEndian);
    Put16(numbers, layout.prdWidth, layout.bigEndian);
    std::copy(numbers.begin(), numbers.end(), data.begin() + 12);
  }
  return data;
}

// MRW tree with only IFD 0: the preview sits behind the block, with its offset in maker note tag
// 0x88 and length in 0x89, or inside tags 2 or 0x80 as undefined bytes; kNone stores no preview.
std::unique_ptr<XpTiffTagManager> MrwTags(const MrwLayout& layout, const std::vector<uint8_t>& preview,
                                          uint32_t previewOffset) {
  auto tags = EmptyTree(layout.bigEndian);
  auto* ifd0 = new XpTiffTagIFD();
  ifd0->SetShort(274, layout.orientation);
  ifd0->SetAscii(306, layout.dateTimeOriginal.c_str());
  XpTiffTagIFD* exif = ExifIfd(layout.dateTimeOriginal, layout.colorSpace);
  auto* maker = new XpTiffTagIFD();
  maker->SetMakerNote(true);
  maker->SetShort(1, 5);
  const auto count = static_cast<uint32_t>(preview.size());
  switch (layout.previewPlace) {
    case MrwPreviewPlace::kOffsetTags:
      maker->SetLong(0x88, previewOffset);
      // A nonzero override replaces the preview's true length.
      maker->SetLong(0x89, layout.previewLengthOverride != 0 ? layout.previewLengthOverride : count);
      break;
    case MrwPreviewPlace::kTag2:
      maker->SetUndefined(2, preview.data(), count);
      break;
    case MrwPreviewPlace::kTag128:
      maker->SetUndefined(0x80, preview.data(), count);
      break;
    case MrwPreviewPlace::kTag2And128: {
      maker->SetUndefined(2, preview.data(), count);
      // A second, 64 x 48 JPEG goes in tag 0x80 beside the main one in tag 2.
      const std::vector<uint8_t> other = BuildPreviewJpeg(kSecondPreviewWidth, kSecondPreviewHeight);
      maker->SetUndefined(0x80, other.data(), static_cast<uint32_t>(other.size()));
      break;
    }
    case MrwPreviewPlace::kNone:
      break;
  }
  AddSubIFD(*exif, kTagMakerNote, maker);
  AddSubIFD(*ifd0, kTagExif, exif);
  tags->GetRoot()->AddIFD(ifd0);
  return tags;
}

// Only the offset-tags place points at a position, so other places return the first write as is;
// for offset tags the block size is rounded up to even (517 becomes 518), padded with zeros and
// followed by the preview.
std::vector<uint8_t> TtwData(const MrwLayout& layout) {
  const std::vector<uint8_t> preview = MrwPreviewOf(layout);
  std::vector<uint8_t> block = WrittenBlock(*MrwTags(layout, preview, kPlaceholderOffset));
  if (layout.previewPlace != MrwPreviewPlace::kOffsetTags) {
    return block;
  }
  const auto previewOffset = static_cast<uint32_t>(block.size() + (block.size() % 2));
  block = WrittenBlock(*MrwTags(layout, preview, previewOffset));
  block.resize(previewOffset, 0);
  block.insert(block.end(), preview.begin(), preview.end());
  return block;
}

// Reads four bytes as a 32-bit value in the given order; the counterpart of Put32.
uint32_t Load32(const uint8_t* bytes, bool bigEndian) {
  return bigEndian ? (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                         (uint32_t{bytes[2]} << 8) | bytes[3]
                   : (uint32_t{bytes[3]} << 24) | (uint32_t{bytes[2]} << 16) |
                         (uint32_t{bytes[1]} << 8) | bytes[0];
}

}  // namespace

// Encodes a gradient BGR picture; a failed allocation or encode gives an empty vector.
std::vector<uint8_t> BuildPreviewJpeg(int32_t width, int32_t height) {
  XpPixmapBGR24NoHandle pixmap;
  if (pixmap.Allocate(width, height) != kXpOk) {
    return {};
  }
  const XpPlaneBase& plane = *pixmap.GetPlane(0);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* pixel = plane.Row(y);
    for (int32_t x = 0; x < width; ++x, pixel += 3) {
      // max(width - 1, 1) keeps a one-pixel-wide picture from dividing by zero; for width 640, x
      // 639 gives 639 * 255 / 639 = 255.
      pixel[0] = static_cast<uint8_t>(x * 255 / std::max(width - 1, 1));
      pixel[1] = static_cast<uint8_t>(y * 255 / std::max(height - 1, 1));
      pixel[2] = 96;
    }
  }
  XpMemoryFile file;
  XpImageIoJpeg writer;
  if (writer.EncodePlain(&pixmap, file, kPreviewQuality) != kXpOk) {
    return {};
  }
  return BytesOf(file);
}

std::vector<uint8_t> BuildZkp(const ZkpLayout& layout) {
  const std::vector<uint8_t> preview =
      layout.previewBytes.empty() ? BuildPreviewJpeg(layout.previewWidth, layout.previewHeight)
                                  : layout.previewBytes;
  const auto length = static_cast<uint32_t>(preview.size());
  std::vector<uint8_t> block = WrittenBlock(*ZkpTags(layout, kPlaceholderOffset, length));
  // Rounded up to even: 301 gives 302, 300 stays. Only the offset's value differs in the second
  // write, and resize then adds the zero pad byte before the preview.
  const auto previewOffset = static_cast<uint32_t>(block.size() + (block.size() % 2));
  block = WrittenBlock(*ZkpTags(layout, previewOffset, length));
  block.resize(previewOffset, 0);
  block.insert(block.end(), preview.begin(), preview.end());
  // layout.after follows the preview directly, with no tag pointing at it.
  block.insert(block.end(), layout.after.begin(), layout.after.end());
  return block;
}

// Supplied bytes come back untouched; only a generated JPEG has its first byte set to
// previewFirstByte, and an empty one from a failed build stays empty.
std::vector<uint8_t> MrwPreviewOf(const MrwLayout& layout) {
  if (!layout.previewBytes.empty()) {
    return layout.previewBytes;
  }
  std::vector<uint8_t> preview = BuildPreviewJpeg(layout.previewWidth, layout.previewHeight);
  if (!preview.empty()) {
    preview[0] = layout.previewFirstByte;
  }
  return preview;
}

// Blocks are assembled first so their total size can go in the header: PRD, filler and TTW in that
// order, each only when its flag is set.
std::vector<uint8_t> BuildMrw(const MrwLayout& layout) {
  std::vector<uint8_t> blocks;
  if (layout.withPrd) {
    PutBlock(blocks, "PRD", PrdData(layout), layout.prdLength, layout.bigEndian);
  }
  if (layout.withFiller) {
    PutBlock(blocks, "PAD", std::vector<uint8_t>(kFillerLength, 0), kFillerLength,
             layout.bigEndian);
  }
  if (layout.withTtw) {
    const std::vector<uint8_t> ttw = TtwData(layout);
    PutBlock(blocks, "TTW", ttw, static_cast<uint32_t>(ttw.size()), layout.bigEndian);
  }
  std::vector<uint8_t> file;
  if (layout.magic.empty()) {
    // Default magic is a zero byte, 'M', 'R' and a byte-order letter; MrwTtwSpanOf reads that
    // fourth byte back.
    file = {0, 'M', 'R', static_cast<uint8_t>(layout.bigEndian ? 'M' : 'I')};
  } else {
    file.assign(layout.magic.begin(), layout.magic.end());
  }
  // The header's length counts only the blocks, so it equals the file size minus 8.
  Put32(file, static_cast<uint32_t>(blocks.size()), layout.bigEndian);
  file.insert(file.end(), blocks.begin(), blocks.end());
  return file;
}

// Walks block headers from byte 8 in the byte order given by byte 3 and returns the first TTW
// block's data span; a file under 8 bytes or without TTW gives {0, 0}. With defaults PRD at 8 ends
// at 40, the filler ends at 64, and TTW data starts at 72.
MrwTtwSpan MrwTtwSpanOf(const std::vector<uint8_t>& file) {
  if (file.size() < 8) {
    return {};
  }
  const bool bigEndian = file[3] == 'M';
  size_t position = 8;
  while (position + 8 <= file.size()) {
    const uint32_t length = Load32(file.data() + position + 4, bigEndian);
    if (std::memcmp(file.data() + position + 1, "TTW", 3) == 0) {
      return {position + 8, position + 8 + length};
    }
    // The length is widened to size_t before adding, so a huge length moves position past the end
    // and ends the loop.
    position += 8 + size_t{length};
  }
  return {};
}
