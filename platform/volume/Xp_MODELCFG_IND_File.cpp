/*
 * Reads the MODELCFG.IND file at a volume root into a fixed byte buffer and answers queries about
 * its bits. Load opens it with links refused and reads it once. The file counts as valid only when
 * the read returned kFileSize bytes and the first two bytes are "KT". SetFile and the path
 * constructor run Load at once. Bytes 2 and 3 hold a major and minor version. Byte-12 bit queries
 * need version 1.1 or later, and each flag in bytes 16 to 19 reads as clear only when its gating
 * bit in byte 12 is clear too.
 */
#include "platform/volume/Xp_MODELCFG_IND_File.h"

#include <algorithm>

#include "platform/path/XpPath.h"

namespace {

constexpr const char16_t* kFileName = u"MODELCFG.IND";
constexpr uint8_t kMagic[] = {'K', 'T'};

constexpr size_t kMajorIndex = 2;
constexpr size_t kMinorIndex = 3;
constexpr size_t kWordIndex = 4;
constexpr size_t kCopyIndex = 8;
constexpr size_t kCopySize = 4;
constexpr size_t kFeatureIndex = 12;
constexpr size_t kByte16 = 16;
constexpr size_t kByte17 = 17;
constexpr size_t kByte18 = 18;
constexpr size_t kByte19 = 19;
// The version that brought the feature byte.
constexpr uint8_t kFeatureMajor = 1;
constexpr uint8_t kFeatureMinor = 1;
constexpr int32_t kByte16Gated = 2;

}  // namespace

Xp_MODELCFG_IND_File::Xp_MODELCFG_IND_File() = default;

Xp_MODELCFG_IND_File::Xp_MODELCFG_IND_File(const XpString& path) {
  (void)Xp_MODELCFG_IND_File::SetFile(path);  // kept as GetLoadResult
}

XpResult Xp_MODELCFG_IND_File::SetFile(const XpString& path) {
  const XpResult result = XpFile::SetFile(path);
  // The qualified call runs this class's Load, not any override. A failed XpFile::SetFile is
  // returned without loading.
  return result == kXpOk ? Xp_MODELCFG_IND_File::Load() : result;
}

XpResult Xp_MODELCFG_IND_File::Load() {
  valid_ = false;
  // A file of the camera's card: a link in its place is not read.
  RefuseLinks();
  loadResult_ = Open(kXpOpenRead);
  if (loadResult_ != kXpOk) {
    return loadResult_;
  }
  uint64_t done = 0;
  const XpResult readResult = Read(bytes_.data(), bytes_.size(), &done);
  // A short file or a wrong magic leaves valid_ false, while loadResult_ can still be kXpOk.
  valid_ = readResult == kXpOk && done == kFileSize && bytes_[0] == kMagic[0] &&
           bytes_[1] == kMagic[1];
  const XpResult closeResult = Close();
  // A read error takes precedence over a close error. A close error alone also clears valid_.
  if (readResult != kXpOk) {
    loadResult_ = readResult;
  } else if (closeResult != kXpOk) {
    valid_ = false;
    loadResult_ = closeResult;
  }
  return loadResult_;
}

uint16_t Xp_MODELCFG_IND_File::GetWord4() const {
  if (!valid_) {
    return 0;
  }
  // Little-endian: bytes 0x34 and 0x12 at offsets 4 and 5 give 0x1234.
  return static_cast<uint16_t>(bytes_[kWordIndex] | (bytes_[kWordIndex + 1] << 8));
}

XpResult Xp_MODELCFG_IND_File::CopyBytes8To11(uint8_t* destination) const {
  if (destination == nullptr) {
    return kXpErrBadArgument;
  }
  if (loadResult_ == kXpOk) {
    // Copies bytes 8 to 11, so destination needs room for 4 bytes. After a failed load it is left
    // untouched.
    std::copy_n(bytes_.begin() + kCopyIndex, kCopySize, destination);
  }
  return loadResult_;
}

int32_t Xp_MODELCFG_IND_File::GetByte16Bit7() const {
  // Gives 2 while byte 12's bit 7 is set or the version is below 1.1. Otherwise it gives 0 for a
  // clear bit 7 of byte 16 and 1 for a set one.
  if (!IsByte12Bit7Clear()) {
    return kByte16Gated;
  }
  return IsBitClear(kByte16, 7) ? 0 : 1;
}

bool Xp_MODELCFG_IND_File::IsByte17Bit7Clear() const {
  // Each byte-17 to 19 query is the AND of its own bit and a byte-12 gate: byte 17 with bit 6,
  // byte 18 with bit 5, and byte 19 with bit 4.
  return IsByte12Bit6Clear() && IsBitClear(kByte17, 7);
}

bool Xp_MODELCFG_IND_File::IsByte18Bit7Clear() const {
  return IsByte12Bit5Clear() && IsBitClear(kByte18, 7);
}

bool Xp_MODELCFG_IND_File::IsByte18Bit6Clear() const {
  return IsByte12Bit5Clear() && IsBitClear(kByte18, 6);
}

bool Xp_MODELCFG_IND_File::IsByte18Bit5Clear() const {
  return IsByte12Bit5Clear() && IsBitClear(kByte18, 5);
}

bool Xp_MODELCFG_IND_File::IsByte19Bit7Clear() const {
  return IsByte12Bit4Clear() && IsBitClear(kByte19, 7);
}

bool Xp_MODELCFG_IND_File::IsByte19Bit6Clear() const {
  return IsByte12Bit4Clear() && IsBitClear(kByte19, 6);
}

bool Xp_MODELCFG_IND_File::IsByte19Bit5Clear() const {
  return IsByte12Bit4Clear() && IsBitClear(kByte19, 5);
}

bool Xp_MODELCFG_IND_File::IsVersionAtLeast(uint8_t major, uint8_t minor) const {
  // True when the file's version is at least major.minor. Asked for 1.1, a file at 1.0 fails,
  // while 1.1 and 2.0 pass.
  return major < bytes_[kMajorIndex] || (major == bytes_[kMajorIndex] && minor <= bytes_[kMinorIndex]);
}

bool Xp_MODELCFG_IND_File::IsByte12Bit7Clear() const {
  return IsVersionAtLeast(kFeatureMajor, kFeatureMinor) && IsBitClear(kFeatureIndex, 7);
}

bool Xp_MODELCFG_IND_File::IsByte12Bit6Clear() const {
  return IsVersionAtLeast(kFeatureMajor, kFeatureMinor) && IsBitClear(kFeatureIndex, 6);
}

bool Xp_MODELCFG_IND_File::IsByte12Bit5Clear() const {
  return IsVersionAtLeast(kFeatureMajor, kFeatureMinor) && IsBitClear(kFeatureIndex, 5);
}

bool Xp_MODELCFG_IND_File::IsByte12Bit4Clear() const {
  return IsVersionAtLeast(kFeatureMajor, kFeatureMinor) && IsBitClear(kFeatureIndex, 4);
}

bool Xp_MODELCFG_IND_File::IsBitClear(size_t index, int bit) const {
  // bit counts from the least significant, so bit 7 is mask 0x80.
  return (bytes_[index] & (1u << bit)) == 0;
}

const char16_t* Xp_MODELCFG_IND_File::GetFileName() { return kFileName; }

XpString Xp_MODELCFG_IND_File::PathForFolderName(const XpString& path) {
  return XpPathJoin(XpPathGetRoot(path), kFileName);
}

XpString Xp_MODELCFG_IND_File::PathForFolder(const XpAbstractFSObj& folder) {
  return PathForFolderName(folder.GetPath());
}
