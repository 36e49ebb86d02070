// The removable-media service on fake sysfs trees and mount tables, with a
// fake UDisks2 on a private bus.

#include "common/FakeSystemTree.h"
#include "common/FakeUDisks2.h"
#include "common/PrivateBus.h"
#include "shared/base/Exceptions.h"
#include "shared/devices/RemovableMedia.h"
#include "shared/lang/LocalizedTexts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

const QString Bus = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1");

// The fixture builds one hub with an ATA system disk and five USB devices: an empty slot, a
// mounted card, an unmounted card, a card with two partitions of which only the second is mounted,
// and an optical drive with a disc. The mounted cards sit on temporary directories.
class RemovableMediaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The message takes two texts: the device path and the service's reason, as in "Cannot
        // mount /dev/sdd1: wrong fs type" below.
        texts.Set({{"RemovableMedia.Messages.MountFailed", "Cannot mount %s: %s"}});
        tree.AddHub(Bus, 8);
        tree.AddAtaDisk({"sda", 500000, false});
        tree.AddPartition("sda", 1);
        tree.AddUsbDisk(Bus + "/1-1", {"sdb", 0});    // empty slot
        tree.AddUsbDisk(Bus + "/1-2", {"sdc", 4096}); // card, mounted
        tree.AddPartition("sdc", 1);
        tree.AddUsbDisk(Bus + "/1-3", {"sdd", 4096}); // card, not mounted
        tree.AddPartition("sdd", 1);
        tree.AddUsbDisk(Bus + "/1-4", {"sde", 4096}); // two partitions, the second mounted
        tree.AddPartition("sde", 1);
        tree.AddPartition("sde", 2);
        tree.AddUsbDisk(Bus + "/1-5", {"sr0", 4096, true, 0, -1, 5}); // DVD drive with a disc
        tree.Mount("sda1", "/");
        tree.Mount("sdc1", cardC.path());
        tree.Mount("sde2", cardE.path());
    }

    // Unlike a plain look-up, an unlisted disk fails the test here before the default card is
    // returned.
    RemovableCard CardOf(SystemRemovableMedia& media, const QString& disk)
    {
        for (const RemovableCard& c : media.ListRemovableDrives()) {
            if (c.DiskName == disk)
                return c;
        }
        ADD_FAILURE() << "no card " << disk.toStdString();
        return {};
    }

    FakeSystemTree tree;
    QTemporaryDir cardC, cardE;
    LocalizedTexts texts;
    ProgramLog log{"RemovableMedia.log"};
};

} // namespace

TEST_F(RemovableMediaTest, ListsRemovableDisksWithTheirCards)
{
    // No connection was ever opened under this name, so the listing and the read-only checks work
    // from the tree alone, without a bus.
    SystemRemovableMedia media(texts, log, QDBusConnection(QStringLiteral("none")), tree.Root());
    const QList<RemovableCard> cards = media.ListRemovableDrives();
    struct Expect {
        QString disk, volume, port, mount;
        bool present;
    } expected[] = {
        {"sdb", "sdb", Bus + "\\1", "", false},
        {"sdc", "sdc1", Bus + "\\2", cardC.path(), true},
        {"sdd", "sdd1", Bus + "\\3", "", true},
        {"sde", "sde2", Bus + "\\4", cardE.path(), true},
    };
    ASSERT_EQ(cards.size(), 4); // neither the ATA disk nor the DVD drive
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cards[i].DiskName, expected[i].disk);
        EXPECT_EQ(cards[i].Volume, expected[i].volume);
        EXPECT_EQ(cards[i].DevicePath, "/dev/" + expected[i].volume);
        EXPECT_EQ(cards[i].PortId, expected[i].port);
        EXPECT_EQ(cards[i].MountPath, expected[i].mount);
        EXPECT_EQ(cards[i].MediumPresent, expected[i].present);
    }

    // Card taken out of a slot whose mount lingers: no medium, no mount path.
    tree.SetSectors("sdc", 0);
    const RemovableCard gone = CardOf(media, "sdc");
    EXPECT_FALSE(gone.MediumPresent);
    EXPECT_TRUE(gone.MountPath.isEmpty());
}

TEST_F(RemovableMediaTest, ReadOnlyFromMountOptionsOrLockSwitch)
{
    SystemRemovableMedia media(texts, log, QDBusConnection(QStringLiteral("none")), tree.Root());
    EXPECT_FALSE(media.IsReadOnly(cardC.path()));

    // The lock attribute on the partition marks the card write-protected and makes every path
    // under its mount read-only.
    tree.SetAttribute("sdc1", "ro", "1"); // lock switch on the card
    EXPECT_TRUE(CardOf(media, "sdc").WriteProtected);
    EXPECT_TRUE(media.IsReadOnly(cardC.path()));
    EXPECT_TRUE(media.IsReadOnly(cardC.path() + "/BOOK_001")); // any path on it

    QTemporaryDir locked;
    // A mount made with the "ro" option is read-only without any lock attribute, while sde,
    // untouched, stays writable.
    tree.Mount("sdd1", locked.path(), "ro");
    EXPECT_TRUE(media.IsReadOnly(locked.path()));
    EXPECT_FALSE(media.IsReadOnly(cardE.path()));
}

TEST_F(RemovableMediaTest, VolumeSpaceFromStatvfs)
{
    SystemRemovableMedia media(texts, log, QDBusConnection(QStringLiteral("none")), tree.Root());
    // statvfs runs on a real temporary directory, so only positive values can be checked.
    const VolumeSpace space = media.GetVolumeSpace(cardC.path());
    EXPECT_GT(space.FreeBytes, 0);
    EXPECT_GT(space.ClusterSize, 0);
    EXPECT_FALSE(IsVolumeMountedReadOnly(cardC.path()));
    try {
        QueryVolumeSpace(cardC.path() + "/missing");
        FAIL() << "no exception";
    } catch (const EExtraInfoException& e) {
        // The error names "UpdateFreeSpace" as its context, and its extra information carries the
        // path that failed.
        EXPECT_EQ(e.Context(), QString("UpdateFreeSpace"));
        EXPECT_TRUE(e.ExtraInfo.contains("missing"));
    }
    EXPECT_THROW(QueryVolumeSpace(""), EExtraInfoException);
}

TEST(RemovableMedia, UDisksObjectPathEscapesLikeUDisks)
{
    EXPECT_EQ(SystemRemovableMedia::UDisksObjectPath("sdb1"), QString("/org/freedesktop/UDisks2/block_devices/sdb1"));
    EXPECT_EQ(SystemRemovableMedia::UDisksObjectPath("mmcblk0p1"),
              QString("/org/freedesktop/UDisks2/block_devices/mmcblk0p1"));
    // The '-' in "dm-0" is written as "_2d", while letters and digits pass unchanged.
    EXPECT_EQ(SystemRemovableMedia::UDisksObjectPath("dm-0"), QString("/org/freedesktop/UDisks2/block_devices/dm_2d0"));
}

// The bus is a member, so it is running before the base SetUp builds the tree; only its check is
// added here.
class RemovableMediaBusTest : public RemovableMediaTest
{
protected:
    void SetUp() override
    {
        RemovableMediaTest::SetUp();
        ASSERT_TRUE(bus.IsRunning()) << "dbus-daemon did not start";
    }
    PrivateBus bus;
};

TEST_F(RemovableMediaBusTest, MountsThroughUDisksWhenTheDesktopDidNot)
{
    // The fake serves the mounted card sdc1 as well, so the empty request list below shows the
    // service skipped the call, not that the fake could not serve it.
    FakeUDisks2 udisks(bus.Address(), tree, {"sdc1", "sdd1", "sde1", "sde2"});
    ASSERT_TRUE(udisks.IsRegistered());
    SystemRemovableMedia media(texts, log, bus.Connect("client"), tree.Root());

    // Already mounted: no request.
    EXPECT_EQ(media.EnsureMounted(CardOf(media, "sdc")), cardC.path());
    EXPECT_TRUE(udisks.Filesystem().MountedDevices().isEmpty());

    // The log is removed so that its first line comes from this mount alone.
    QFile::remove(log.FilePath());
    const QString path = media.EnsureMounted(CardOf(media, "sdd"));
    EXPECT_EQ(udisks.Filesystem().MountedDevices(), QStringList{"sdd1"});
    // The mount is reported in the log of the program that asked for it.
    QFile reported(log.FilePath());
    ASSERT_TRUE(reported.open(QIODevice::ReadOnly));
    EXPECT_TRUE(reported.readAll().startsWith("Mounted "));
    EXPECT_TRUE(QDir(path).exists());
    EXPECT_EQ(CardOf(media, "sdd").MountPath, path);
    // Now it is mounted: asked again, no second request.
    EXPECT_EQ(media.EnsureMounted(CardOf(media, "sdd")), path);
    EXPECT_EQ(udisks.Filesystem().MountedDevices().size(), 1);
}

TEST_F(RemovableMediaBusTest, MountFailuresRaiseWithTheReason)
{
    FakeUDisks2 udisks(bus.Address(), tree, {"sdd1", "sdb"});
    ASSERT_TRUE(udisks.IsRegistered());
    SystemRemovableMedia media(texts, log, bus.Connect("client"), tree.Root());

    udisks.Filesystem().SetFailure("sdd1", {"org.freedesktop.UDisks2.Error.Failed", "wrong fs type", false});
    try {
        media.EnsureMounted(CardOf(media, "sdd"));
        FAIL() << "no exception";
    } catch (const EExtraInfoException& e) {
        // The service's reason fills the template along with the device path.
        EXPECT_EQ(e.ExtraInfo, QString("Cannot mount /dev/sdd1: wrong fs type"));
    }

    // The desktop's automounter won the race: its mount is taken.
    udisks.Filesystem().SetFailure("sdd1", {"org.freedesktop.UDisks2.Error.AlreadyMounted", "already", true});
    // The AlreadyMounted failure counts as success, and the mount path the tree now holds is
    // returned.
    EXPECT_FALSE(media.EnsureMounted(CardOf(media, "sdd")).isEmpty());

    // An empty slot is never sent to UDisks2.
    EXPECT_THROW(media.EnsureMounted(CardOf(media, "sdb")), EExtraInfoException);
    EXPECT_TRUE(udisks.Filesystem().MountedDevices().isEmpty());
}

TEST_F(RemovableMediaBusTest, NoUDisksOnTheBusRaises)
{
    // No fake service is registered, yet the error still starts with the mount template and the
    // device path.
    SystemRemovableMedia media(texts, log, bus.Connect("client"), tree.Root());
    try {
        media.EnsureMounted(CardOf(media, "sdd"));
        FAIL() << "no exception";
    } catch (const EExtraInfoException& e) {
        EXPECT_TRUE(e.ExtraInfo.startsWith("Cannot mount /dev/sdd1: ")) << e.ExtraInfo.toStdString();
    }
}
