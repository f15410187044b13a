/*
 * Tests of the storage-device queries, which map a volume root to its block device in a fake sysfs
 * tree. From there they read the bus, the USB vendor and product ids with their texts, and the USB
 * serial. Each test starts from VolumeFixture with one USB card mounted. Fake() edits the tree
 * between calls, and FaultInjection makes chosen system calls fail. Results are XpResult codes,
 * with kXpStorageNoId where an id is absent.
 */
#include "platform/volume/XpStorageDevice.h"

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/result/XpResultTranslation.h"
#include "platform/testsupport/FaultInjection.h"
#include "platform/tests/volume/VolumeTestTree.h"

namespace {

using fstest::ToXp;
using volumetest::kCardDisk;
using volumetest::kUsbDevice;

// Every output of XpStorageDeviceGetVenIdAndProdId, zeroed first so that an output the call leaves
// unset shows as 0.
struct Identity {
  XpResult result = 0;
  uint32_t bus = 0;
  uint32_t vendor = 0;
  uint32_t product = 0;
  XpString vendorText;
  XpString productText;
};

// checkDrive makes the query first confirm that root is a mounted volume's root; DriveCheck shows
// what that changes.
Identity IdentityOf(const XpString& root, bool checkDrive = true) {
  Identity id;
  id.result = XpStorageDeviceGetVenIdAndProdId(root, &id.bus, &id.vendor, &id.product,
                                               &id.vendorText, &id.productText, checkDrive);
  return id;
}

class StorageDeviceFixture : public volumetest::VolumeFixture {
 protected:
  void SetUp() override {
    VolumeFixture::SetUp();
    // The card's root as an XpString ending in '/', so subfolders are appended directly.
    card_ = RootOf(AddCard());
  }
  XpString card_;
};
using XpStorageDevice = StorageDeviceFixture;

TEST_F(XpStorageDevice, UsbCardIdentity) {
  const Identity id = IdentityOf(card_);
  EXPECT_EQ(id.result, kXpOk);
  EXPECT_EQ(id.bus, kXpStorageBusUsb);
  EXPECT_EQ(id.vendor, 0x1F3Au);
  EXPECT_EQ(id.product, 601u);
  EXPECT_EQ(id.vendorText, u"Kavo");
  EXPECT_EQ(id.productText, u"K2");

  uint64_t serial = 0;
  uint32_t release = 0;
  EXPECT_EQ(XpStorageDeviceGetUsbSerialAndBcdDevice(card_, &serial, &release, true), kXpOk);
  EXPECT_EQ(serial, 0x0123456789ABu);
  EXPECT_EQ(release, 0x100u);
  serial = 0;
  // The serial alone, without the drive check, must match what the combined call gave.
  EXPECT_EQ(XpStorageDeviceGetUsbSerial(card_, &serial, false), kXpOk);
  EXPECT_EQ(serial, 0x0123456789ABu);
  // The mount point without its '/' names the same volume; null outputs are fine.
  EXPECT_EQ(XpStorageDeviceGetVenIdAndProdId(ToXp(Root() / "media/card"), nullptr, nullptr,
                                             nullptr, nullptr, nullptr, true),
            kXpOk);
}

TEST_F(XpStorageDevice, SerialTextIsHexOrHashed) {
  struct Case {
    const char* text;
    uint64_t serial;
  };
  // Text of up to sixteen hex digits, in either case, is read as a number; other text, or more
  // digits than 64 bits hold, is hashed instead.
  const Case cases[] = {
      {"0123456789AB", 0x0123456789ABu},
      {"ffffffffffffffff", 0xFFFFFFFFFFFFFFFFu},
      {"7", 7u},
      {"foobar", 0x85944171F73967E8u},
      // Seventeen digits no longer fit: hashed, not cut.
      {"10000000000000000", 0x2BF5C65B896F8EFCu},
  };
  for (const Case& c : cases) {
    Fake().WriteAttribute(kUsbDevice, "serial", c.text);
    uint64_t serial = 0;
    EXPECT_EQ(XpStorageDeviceGetUsbSerial(card_, &serial, true), kXpOk) << c.text;
    EXPECT_EQ(serial, c.serial) << c.text;
  }
}

TEST_F(XpStorageDevice, EachCallReadsSysfsAfresh) {
  EXPECT_EQ(IdentityOf(card_).product, 601u);
  // The attribute is read as hex: "025b" is 0x25b, which is 603, and it shows on the very next
  // call.
  Fake().WriteAttribute(kUsbDevice, "idProduct", "025b");
  EXPECT_EQ(IdentityOf(card_).product, 603u);
}

TEST_F(XpStorageDevice, MissingProductIdAndTexts) {
  Fake().RemoveAttribute(kUsbDevice, "idProduct");
  Fake().RemoveAttribute(kUsbDevice, "manufacturer");
  Fake().RemoveAttribute(kUsbDevice, "product");
  const Identity id = IdentityOf(card_);
  EXPECT_EQ(id.result, kXpOk);
  EXPECT_EQ(id.vendor, 0x1F3Au);
  // Without idProduct the call still succeeds: the product id is kXpStorageNoId while the vendor
  // id still comes through.
  EXPECT_EQ(id.product, kXpStorageNoId);
  // The SCSI texts, without their padding.
  EXPECT_EQ(id.vendorText, u"Generic");
  EXPECT_EQ(id.productText, u"Card Reader");
}

TEST_F(XpStorageDevice, NoSerialIsNotSupported) {
  Fake().RemoveAttribute(kUsbDevice, "serial");
  // The outputs start non-zero to show that serial is cleared when there is no serial attribute.
  uint64_t serial = 1;
  uint32_t release = 1;
  EXPECT_EQ(XpStorageDeviceGetUsbSerialAndBcdDevice(card_, &serial, &release, true),
            kXpErrNotSupportedByOs);
  EXPECT_EQ(serial, 0u);
}

TEST_F(XpStorageDevice, OtherBuses) {
  struct Case {
    const char* device;
    uint32_t bus;
    XpResult result;
  };
  // Only USB gives vendor and product ids. FireWire and PC Card paths still name their bus and
  // succeed, while virtio, ATA and NVMe give an unknown bus and kXpErrNotSupportedByOs. None of
  // them has a USB serial.
  const Case cases[] = {
      {"devices/pci0000:00/0000:00:04.0/virtio2/block/vda", kXpStorageBusUnknown,
       kXpErrNotSupportedByOs},
      {"devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda",
       kXpStorageBusUnknown, kXpErrNotSupportedByOs},
      {"devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1", kXpStorageBusUnknown,
       kXpErrNotSupportedByOs},
      {"devices/pci0000:00/0000:00:1e.0/0000:05:00.0/fw0/fw0.0/host7/target7:0:0/7:0:0:0/block/sdd",
       kXpStorageBus1394, kXpOk},
      {"devices/pci0000:00/0000:00:1e.0/0000:06:00.0/pcmcia_socket0/0.0/host8/block/sde",
       kXpStorageBusPcCard, kXpOk},
  };
  unsigned minor = 0;
  for (const Case& c : cases) {
    // Each case gets its own minor number and mount point under major 259, so the devices never
    // collide.
    Fake().AddBlockDevice(259, minor, c.device);
    const std::filesystem::path mountPoint = Dir("disk" + std::to_string(minor));
    Fake().AddMount({mountPoint.string(), "ext4", "/dev/x", 259, minor});
    const Identity id = IdentityOf(RootOf(mountPoint));
    EXPECT_EQ(id.result, c.result) << c.device;
    EXPECT_EQ(id.bus, c.bus) << c.device;
    EXPECT_EQ(id.vendor, kXpStorageNoId) << c.device;
    EXPECT_EQ(id.product, kXpStorageNoId) << c.device;
    uint64_t serial = 0;
    EXPECT_EQ(XpStorageDeviceGetUsbSerial(RootOf(mountPoint), &serial, true),
              kXpErrNotSupportedByOs)
        << c.device;
    ++minor;
  }
}

TEST_F(XpStorageDevice, DriveCheck) {
  const XpString unmounted = ToXp(Dir("folder")) + u"/";
  uint64_t serial = 0;
  // With the drive check, a folder that is no mount point is not found; without it, the query goes
  // on and finds no device behind it.
  EXPECT_EQ(IdentityOf(unmounted).result, kXpErrFileNotFound);
  EXPECT_EQ(XpStorageDeviceGetUsbSerial(unmounted, &serial, true), kXpErrFileNotFound);
  EXPECT_EQ(IdentityOf(unmounted, false).result, kXpErrNotSupportedByOs);
  // A card path that is not the mount point itself is no drive root.
  EXPECT_EQ(IdentityOf(card_ + u"DCIM/").result, kXpErrFileNotFound);

  // Mounted, but the card does not answer: a read error is told as one,
  // never as a device without a serial; only a root stat finds missing is
  // not found.
  for (const int error : {EIO, EACCES, ENOENT}) {
    SCOPED_TRACE(error);
    testsupport::FaultInjection faults;
    faults.Add(testsupport::Fault(testsupport::SysCall::kStat, (Root() / "media/card").string())
                   .Errno(error));
    // ENOENT from the stat of the mount point means the drive is gone; any other errno becomes its
    // own result. The query without the drive check still succeeds while the fault is in place.
    const XpResult expected = error == ENOENT ? kXpErrFileNotFound : XpResultFromErrno(error);
    EXPECT_EQ(IdentityOf(card_).result, expected);
    EXPECT_EQ(XpStorageDeviceGetUsbSerial(card_, &serial, true), expected);
    EXPECT_EQ(IdentityOf(card_, false).result, kXpOk);
  }
}

}  // namespace
