/*
 * Answers which device and bus hold a mounted volume by reading sysfs. FindDevice runs first for
 * each public query. It finds the mount behind the root through XpVolumeDevice and, with
 * checkDrive, confirms the root is mounted and answers stat. It then names the bus from the folder
 * names along the block device's sysfs path and, for USB, walks up to the folder holding idVendor.
 * The public functions read ids, texts, serial and release number from that USB folder or from the
 * disk's SCSI files, storing defaults into every output first.
 */
#include "platform/volume/XpStorageDevice.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include "platform/fs/XpSysCalls.h"
#include "platform/result/XpResultTranslation.h"
#include "platform/text/XpStringA.h"
#include "platform/volume/XpVolumeDevice.h"

namespace {

constexpr const char* kVendorIdFile = "idVendor";
constexpr const char* kProductIdFile = "idProduct";
constexpr const char* kManufacturerFile = "manufacturer";
constexpr const char* kProductFile = "product";
constexpr const char* kSerialFile = "serial";
constexpr const char* kReleaseFile = "bcdDevice";
constexpr const char* kScsiVendorFile = "device/vendor";
constexpr const char* kScsiModelFile = "device/model";
constexpr std::string_view kUsbPrefix = "usb";
constexpr std::string_view kFireWirePrefix = "fw";
constexpr std::string_view kFireWireName = "firewire";
constexpr std::string_view kPcCardName = "pcmcia";
constexpr std::string_view kSysfsTop = "/sys";
constexpr size_t kMaxHexSerialDigits = 16;
constexpr int kHexBase = 16;
constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

// Filled by FindDevice. usbFolder stays empty for non-USB buses, and for USB when no folder up the
// path has idVendor; callers take an empty usbFolder as "no USB ids".
struct Device {
  uint32_t bus = kXpStorageBusUnknown;
  // The sysfs folder of the USB device (the first one up with idVendor).
  std::string usbFolder;
  // The whole disk's sysfs folder, where DeviceText looks for the SCSI vendor and model files.
  std::string diskFolder;
};

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

bool ParseHex(const std::string& text, uint64_t* value) {
  uint64_t parsed = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no "0x" prefix, sign or white space, and every character must be consumed:
  // "0781" gives 0x781, while "0x781" or "78 1" fail; empty text fails too.
  const auto result = std::from_chars(text.data(), end, parsed, kHexBase);
  if (text.empty() || result.ec != std::errc() || result.ptr != end) return false;
  *value = parsed;
  return true;
}

uint32_t HexIdOr(const std::string& folder, const char* name, uint32_t fallback) {
  std::string text;
  uint64_t value = 0;
  // A read failure and non-hex text both give fallback, so a missing id file and an unreadable one
  // look the same to callers.
  if (!XpVolumeDevice::ReadSysfsText(folder, name, &text) || !ParseHex(text, &value)) {
    return fallback;
  }
  return static_cast<uint32_t>(value);
}

// FNV-1a over the raw bytes, each taken as unsigned so bytes above 0x7F hash the same whatever the
// signedness of char.
uint64_t Fnv1a64(std::string_view bytes) {
  uint64_t hash = kFnvOffsetBasis;
  for (const char ch : bytes) {
    hash ^= static_cast<unsigned char>(ch);
    hash *= kFnvPrime;
  }
  return hash;
}

uint64_t SerialValue(const std::string& text) {
  uint64_t value = 0;
  // Up to 16 hex digits fit in 64 bits and are kept as their value ("00A1" gives 161). Longer
  // text, or text with any non-hex character such as "AB-12", is hashed so it still maps to a
  // stable number.
  if (text.size() <= kMaxHexSerialDigits && ParseHex(text, &value)) return value;
  return Fnv1a64(text);
}

bool ComponentIsFireWire(std::string_view component) {
  // Matches "firewire" anywhere in the component, or "fw" followed by a digit: "fw0" counts, while
  // "fw" and "fwx" do not.
  if (component.find(kFireWireName) != std::string_view::npos) return true;
  return component.substr(0, kFireWirePrefix.size()) == kFireWirePrefix &&
         component.size() > kFireWirePrefix.size() && IsDigit(component[kFireWirePrefix.size()]);
}

// The bus of a device, told by the folders on its sysfs path.
uint32_t BusOf(std::string_view path) {
  bool fireWire = false;
  bool pcCard = false;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    // USB returns at once, so a USB component anywhere on the path wins. FireWire and PC Card are
    // only remembered, and after the scan FireWire wins over PC Card.
    if (component.substr(0, kUsbPrefix.size()) == kUsbPrefix) return kXpStorageBusUsb;
    fireWire = fireWire || ComponentIsFireWire(component);
    pcCard = pcCard || component.find(kPcCardName) != std::string_view::npos;
    start = end + 1;
  }
  if (fireWire) return kXpStorageBus1394;
  return pcCard ? kXpStorageBusPcCard : kXpStorageBusUnknown;
}

std::string ParentOf(const std::string& folder) {
  const size_t slash = folder.rfind('/');
  // A path with no slash, or with only the leading one, gives "/": "/sys/a" gives "/sys", and
  // "/sys" gives "/".
  return slash == std::string::npos || slash == 0 ? std::string("/") : folder.substr(0, slash);
}

// A sysfs file that is not there, as against one that does not read.
bool IsMissing(XpResult read) { return read == kXpErrFileNotFound || read == kXpErrPathNotFound; }

// Walks up from folder to the first folder with an idVendor file; ""
// when none has one. An idVendor that is there but does not read is its
// read's code.
[[nodiscard]] XpResult FindUsbFolder(std::string folder, std::string* usb) {
  std::string ignored;
  usb->clear();
  // The walk stops once the folder is no longer longer than, and prefixed by, "/sys" (e.g.
  // "/sys/devices" becomes "/sys"), so it stays inside sysfs and ends.
  while (folder.size() > kSysfsTop.size() && folder.compare(0, kSysfsTop.size(), kSysfsTop) == 0) {
    const XpResult read = XpVolumeDevice::ReadSysfsFile(folder, kVendorIdFile, &ignored);
    if (read == kXpOk) {
      *usb = folder;
      return kXpOk;
    }
    if (!IsMissing(read)) return read;
    folder = ParentOf(folder);
  }
  return kXpOk;
}

// kXpOk when stat reaches root; kXpErrFileNotFound when it is not there;
// else the failed stat's result (the seam records the call).
[[nodiscard]] XpResult RootAnswers(const XpString& root) {
  struct stat info {};
  const XpStringA path = root.ToMultiByte();
  if (XpSysCalls::Current().Stat(path.CStr(), &info) == 0) return kXpOk;
  // errno is read right after the failing Stat, before anything else can change it. Only ENOENT
  // maps to kXpErrFileNotFound.
  return errno == ENOENT ? kXpErrFileNotFound : XpResultFromErrno(errno, path.CStr());
}

[[nodiscard]] XpResult FindDevice(const XpString& root, bool checkDrive, Device* device) {
  XpVolumeDevice volume;
  const bool mounted = volume.Find(root);
  // A mount table that is there but does not read tells nothing of the root.
  const XpResult table = volume.TableRead();
  // With checkDrive, an unmounted root gives kXpErrFileNotFound. The exception is a table that
  // failed to load for a reason other than a missing file; that failure is returned instead.
  if (checkDrive && !mounted) return table != kXpOk && !IsMissing(table) ? table : kXpErrFileNotFound;
  // stat runs only after the mount is found, so a root that is not mounted is never stat'ed.
  const XpResult answered = checkDrive ? RootAnswers(root) : kXpOk;
  if (answered != kXpOk) return answered;
  const std::string folder = volume.DeviceFolder();
  // Without checkDrive, an unmounted root also ends here: DeviceFolder is "" when no block device
  // mount was found, as for network or pseudo mounts.
  if (folder.empty()) return kXpErrNotSupportedByOs;
  device->bus = BusOf(folder);
  device->diskFolder = volume.DiskFolder();
  // Only USB looks for the idVendor folder, and a failure of that walk becomes the caller's
  // result.
  if (device->bus == kXpStorageBusUsb) return FindUsbFolder(folder, &device->usbFolder);
  return kXpOk;
}

// The text of the USB device's file, else of the disk's SCSI file.
XpString DeviceText(const Device& device, const char* usbName, const char* scsiName) {
  std::string text;
  // A USB file that is missing, unreadable or empty falls through to the SCSI file, whose text is
  // returned even when empty.
  if (!device.usbFolder.empty() &&
      XpVolumeDevice::ReadSysfsText(device.usbFolder, usbName, &text) && !text.empty()) {
    return XpString::FromUtf8(text);
  }
  if (XpVolumeDevice::ReadSysfsText(device.diskFolder, scsiName, &text))
    return XpString::FromUtf8(text);
  return XpString();
}

template <typename T>
void Store(T* output, const T& value) {
  // Null outputs are skipped, which lets every public output be optional.
  if (output != nullptr) *output = value;
}

}  // namespace

[[nodiscard]] XpResult XpStorageDeviceGetVenIdAndProdId(const XpString& root, uint32_t* busKind,
                                                        uint32_t* vendorId, uint32_t* productId,
                                                        XpString* vendorText, XpString* productText,
                                                        bool checkDrive) {
  // Defaults go out before any lookup, so each early return leaves bus 0 and no ids in the
  // outputs.
  Store(busKind, kXpStorageBusUnknown);
  Store(vendorId, kXpStorageNoId);
  Store(productId, kXpStorageNoId);
  Device device;
  const XpResult found = FindDevice(root, checkDrive, &device);
  if (found != kXpOk) return found;
  // A found device on any other bus is still unsupported.
  if (device.bus == kXpStorageBusUnknown) return kXpErrNotSupportedByOs;

  Store(busKind, device.bus);
  // Ids come only from a USB folder. FireWire and PC Card keep kXpStorageNoId and take their texts
  // from the SCSI files alone.
  if (!device.usbFolder.empty()) {
    Store(vendorId, HexIdOr(device.usbFolder, kVendorIdFile, kXpStorageNoId));
    Store(productId, HexIdOr(device.usbFolder, kProductIdFile, kXpStorageNoId));
  }
  if (vendorText != nullptr) *vendorText = DeviceText(device, kManufacturerFile, kScsiVendorFile);
  if (productText != nullptr) *productText = DeviceText(device, kProductFile, kScsiModelFile);
  return kXpOk;
}

[[nodiscard]] XpResult XpStorageDeviceGetUsbSerialAndBcdDevice(const XpString& root,
                                                               uint64_t* serial,
                                                               uint32_t* bcdDevice,
                                                               bool checkDrive) {
  Store(serial, uint64_t{0});
  Store(bcdDevice, uint32_t{0});
  Device device;
  const XpResult found = FindDevice(root, checkDrive, &device);
  if (found != kXpOk) return found;
  std::string text;
  // Both non-USB buses and USB devices without an idVendor folder end here.
  if (device.usbFolder.empty()) return kXpErrNotSupportedByOs;
  // A serial file that is there but does not read is no missing serial.
  const XpResult read = XpVolumeDevice::ReadSysfsFile(device.usbFolder, kSerialFile, &text);
  // A missing serial file and an empty one both mean the device has no serial.
  if (IsMissing(read) || (read == kXpOk && text.empty())) return kXpErrNotSupportedByOs;
  if (read != kXpOk) return read;
  Store(serial, SerialValue(text));
  // bcdDevice falls back to 0 when missing or not hex, without failing the call; "0100" gives
  // 0x100.
  Store(bcdDevice, HexIdOr(device.usbFolder, kReleaseFile, 0));
  return kXpOk;
}

[[nodiscard]] XpResult XpStorageDeviceGetUsbSerial(const XpString& root, uint64_t* serial,
                                                   bool checkDrive) {
  return XpStorageDeviceGetUsbSerialAndBcdDevice(root, serial, nullptr, checkDrive);
}
