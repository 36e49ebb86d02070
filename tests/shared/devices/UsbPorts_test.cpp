// The binding of card-reader slots to USB ports, on fake sysfs
// trees and mount tables.

#include "common/FakeSystemTree.h"
#include "shared/devices/MountTable.h"
#include "shared/devices/UsbPorts.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

const QString Bus = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1");

} // namespace

class UsbPortsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tree.AddHub(Bus, 12);
        tree.AddHub(Bus + "/1-1", 4);       // external hub on root port 1
        tree.AddHub(Bus + "/1-1/1-1.4", 4); // and another behind it
        tree.AddUsbDisk(Bus + "/1-3", {"sdb", 1000});
        tree.AddPartition("sdb", 1);
        tree.AddUsbDisk(Bus + "/1-1/1-1.4/1-1.4.2", {"sdc", 1000});
        tree.AddUsbDisk(Bus + "/1-10", {"sdd", 1000});
        // One USB device with three slots as logical units of one SCSI host.
        tree.AddUsbDisk(Bus + "/1-5", {"sde", 0, true, 0, 20});
        tree.AddUsbDisk(Bus + "/1-5", {"sdf", 1000, true, 1, 20});
        tree.AddUsbDisk(Bus + "/1-5", {"sdg", 1000, true, 2, 20});
        tree.AddAtaDisk({"sda", 500000, false});
        tree.AddPartition("sda", 1);
    }

    std::optional<TUSBDevice> UsbOf(const QString& name)
    {
        const auto d = FindBlockDeviceByName(name, tree.Root());
        if (!d)
            return std::nullopt;
        return TUSBDevice::FindByBlockDevice(*d, tree.Root());
    }

    FakeSystemTree tree;
};

TEST_F(UsbPortsTest, LocationOfEachKindOfDevice)
{
    struct Case {
        const char* device;
        QString location; // empty: not on USB
    } cases[] = {
        {"sdb", Bus + "\\3"},           // a root-hub port
        {"sdb1", Bus + "\\3"},          // a partition lies on its disk's port
        {"sdc", Bus + "/1-1/1-1.4\\2"}, // behind two external hubs: the nearest hub
        {"sdd", Bus + "\\10"},          // two digits, no leading zero
        {"sde", Bus + "\\5"},           // logical unit 0 keeps the plain form
        {"sdf", Bus + "\\5:1"},
        {"sdg", Bus + "\\5:2"},
        {"sda", ""}, // ATA disk
        {"sda1", ""},
    };
    for (const Case& c : cases) {
        const auto usb = UsbOf(c.device);
        if (c.location.isEmpty()) {
            EXPECT_FALSE(usb) << c.device;
            continue;
        }
        ASSERT_TRUE(usb) << c.device;
        EXPECT_EQ(usb->GetLocation(), c.location) << c.device;
    }
    const auto behindHub = UsbOf("sdc");
    EXPECT_EQ(behindHub->InstanceID, QString("1-1.4.2"));
    EXPECT_EQ(behindHub->Description, QString("Card Reader"));
}

TEST_F(UsbPortsTest, ListsBlockDevicesWithTheirFlags)
{
    const QList<BlockDevice> all = ListBlockDevices(tree.Root());
    QStringList names;
    for (const BlockDevice& d : all)
        names << d.Name;
    EXPECT_EQ(names, QStringList({"sda", "sda1", "sdb", "sdb1", "sdc", "sdd", "sde", "sdf", "sdg"}));
    const auto sdb1 = FindBlockDeviceByName("sdb1", tree.Root());
    ASSERT_TRUE(sdb1);
    EXPECT_TRUE(sdb1->IsPartition);
    EXPECT_EQ(sdb1->DiskName, QString("sdb"));
    EXPECT_TRUE(sdb1->Removable);
    EXPECT_EQ(sdb1->DevicePath(), QString("/dev/sdb1"));
    EXPECT_FALSE(FindBlockDeviceByName("sda", tree.Root())->Removable);
    EXPECT_FALSE(FindBlockDeviceByName("sde", tree.Root())->MediumPresent());
    EXPECT_FALSE(FindBlockDeviceByName("../sda", tree.Root()));

    const QStringList number = tree.DeviceNumber("sdb1").split(':');
    const auto byNumber = FindBlockDevice(number[0].toUInt(), number[1].toUInt(), tree.Root());
    ASSERT_TRUE(byNumber);
    EXPECT_EQ(byNumber->Name, QString("sdb1"));
}

TEST_F(UsbPortsTest, FromAMountPathToItsPort)
{
    QTemporaryDir card;
    tree.Mount("sdb1", card.path());
    QDir(card.path()).mkpath("BOOK_001");
    const auto usb = TUSBDevice::FindByDrive(card.path(), tree.Root());
    ASSERT_TRUE(usb);
    EXPECT_EQ(usb->GetLocation(), Bus + "\\3");
    // Any folder on the card leads to the same port.
    EXPECT_EQ(TUSBDevice::FindByDrive(card.path() + "/BOOK_001", tree.Root())->GetLocation(), Bus + "\\3");

    QTemporaryDir system;
    tree.Mount("sda1", system.path());
    EXPECT_FALSE(TUSBDevice::FindByDrive(system.path(), tree.Root()));
    QTemporaryDir unmounted; // lies on the fake root file system, a virtual device
    EXPECT_FALSE(TUSBDevice::FindByDrive(unmounted.path() + "/x", tree.Root()));
    EXPECT_FALSE(TUSBDevice::FindByDrive("", tree.Root()));
}

TEST_F(UsbPortsTest, FromAPortToTheMountPathOfItsCard)
{
    QTemporaryDir cardB, cardF;
    tree.Mount("sdb1", cardB.path());
    tree.Mount("sdf", cardF.path());
    EXPECT_EQ(FindMountPathOnPort(Bus + "\\3", tree.Root()), cardB.path());
    EXPECT_EQ(FindMountPathOnPort(Bus + "\\5:1", tree.Root()), cardF.path());
    EXPECT_EQ(FindMountPathOnPort(Bus + "\\5", tree.Root()), QString());  // slot without card
    EXPECT_EQ(FindMountPathOnPort(Bus + "\\10", tree.Root()), QString()); // card not mounted
    EXPECT_EQ(FindMountPathOnPort(Bus + "\\7", tree.Root()), QString());  // nothing on the port

    // The card taken out: the kernel drops the size, the mount may linger.
    tree.SetSectors("sdb", 0);
    EXPECT_EQ(FindMountPathOnPort(Bus + "\\3", tree.Root()), QString());

    QStringList onPort5;
    for (const BlockDevice& d : FindRemovableDisksOnPort(Bus + "\\5:2", tree.Root()))
        onPort5 << d.Name;
    EXPECT_EQ(onPort5, QStringList{"sdg"});
}

TEST_F(UsbPortsTest, PortExistsForRootAndExternalHubs)
{
    struct Case {
        QString id;
        bool exists;
    } cases[] = {
        {Bus + "\\3", true},
        {Bus + "\\12", true},
        {Bus + "\\13", false},           // more than the hub's ports
        {Bus + "/1-1/1-1.4\\2", true},   // behind external hubs: kept
        {Bus + "/1-1/1-1.4\\4:1", true}, // with a logical unit
        {Bus + "/1-1/1-1.4\\5", false},
        {Bus + "/1-2\\1", false}, // hub absent today
        {Bus + "\\0", false},
        {Bus + "\\-1", false},
        {Bus + "\\x", false},
        {Bus + "\\3:x", false},
        {Bus + "\\", false},
        {Bus, false},
        {"", false},
        {"\\3", false},
        {"/etc\\1", false}, // not in sysfs
        {"/sys/devices/../../etc\\1", false},
        {"\\\\.\\HCD0\\3", false}, // a Windows hub name
    };
    for (const Case& c : cases)
        EXPECT_EQ(UsbPortExists(c.id, tree.Root()), c.exists) << c.id.toStdString();
}

TEST(UsbLocation, ParsesAndPrintsAlike)
{
    const auto loc = ParseUsbLocation(Bus + "/1-1\\4:3");
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc->HubPath, Bus + "/1-1");
    EXPECT_EQ(loc->Port, 4);
    EXPECT_EQ(loc->Lun, 3);
    EXPECT_EQ(loc->ToString(), Bus + "/1-1\\4:3");
    EXPECT_EQ(ParseUsbLocation(Bus + "\\4")->ToString(), Bus + "\\4");
}

TEST(UsbPorts, MountsOfDeviceLeaveOutBindMountsOfItsFolders)
{
    const MountTable t = MountTable::Parse("40 22 8:17 / /media/lib/My\\040Card rw - vfat /dev/sdb1 rw\n"
                                           "42 22 8:17 /BOOK_001 /home/lib/bound rw - vfat /dev/sdb1 rw\n"
                                           "43 22 8:33 / /media/lib/Other rw - vfat /dev/sdc1 rw\n");
    const QList<MountEntry> ofCard = MountsOfDevice(t, 8, 17);
    ASSERT_EQ(ofCard.size(), 1);
    EXPECT_EQ(ofCard[0].mountPoint, QString("/media/lib/My Card"));
    EXPECT_TRUE(MountsOfDevice(t, 8, 18).isEmpty());
}
