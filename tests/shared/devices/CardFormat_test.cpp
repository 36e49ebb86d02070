// Quick formatting through a fake UDisks2 on a private bus: the type and the
// label are kept, the card is mounted again and found by its device; the
// service's errors come out sorted by kind; a disk that is not removable is
// never touched.

#include "common/FakeSystemTree.h"
#include "common/FakeUDisks2.h"
#include "common/PrivateBus.h"
#include "shared/devices/RemovableMedia.h"
#include "shared/lang/LocalizedTexts.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

const QString Hub = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1");

// Each test gets its own private bus, a fake sysfs tree with a fixed ATA disk sda and a USB card
// sdc, each with one partition mounted on a temporary directory, a fake UDisks2 serving sda1 and
// sdc1, and the media service on a client connection. Members are built in declaration order, so
// the bus, the tree and the directories exist before udisks and media, which take them.
class CardFormatTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a running bus neither the fake service nor the client could connect; the failed
        // assertion ends the test before its body runs.
        ASSERT_TRUE(bus.IsRunning());
        tree.AddHub(Hub, 4);
        tree.AddAtaDisk({"sda", 500000, false});
        tree.AddPartition("sda", 1);
        tree.AddUsbDisk(Hub + "/1-2", {"sdc", 4096});
        tree.AddPartition("sdc", 1);
        tree.Mount("sda1", fixed.path());
        tree.Mount("sdc1", card.path());
    }

    // The card is looked up in a fresh listing each time, so it reflects the latest mount; an
    // unknown disk gives a default card with empty fields.
    RemovableCard CardOf(const QString& disk)
    {
        for (const RemovableCard& c : media.ListRemovableDrives())
            if (c.DiskName == disk)
                return c;
        return {};
    }

    // Returns the kind of the CardFormatError the work raises and checks that it has a message; if
    // nothing is raised, the test fails and Other is returned. An exception of any other type
    // passes out of the helper.
    FormatFailure FailureOf(const std::function<void()>& work)
    {
        try {
            work();
        } catch (const CardFormatError& e) {
            EXPECT_FALSE(e.Message().isEmpty());
            return e.Kind();
        }
        ADD_FAILURE() << "no CardFormatError";
        return FormatFailure::Other;
    }

    PrivateBus bus;
    FakeSystemTree tree;
    QTemporaryDir fixed, card;
    // sda1 is served too, so when the last test sees no call at all, that shows the refusal came
    // from the media service itself.
    FakeUDisks2 udisks{bus.Address(), tree, {"sda1", "sdc1"}};
    LocalizedTexts texts;
    ProgramLog log{"CardFormat.log"};
    SystemRemovableMedia media{texts, log, bus.Connect("client"), tree.Root()};
};

} // namespace

TEST_F(CardFormatTest, KeepsTypeAndLabelAndMountsTheCardAgain)
{
    ASSERT_TRUE(udisks.IsRegistered());
    udisks.Filesystem().SetVolume("sdc1", "exfat", "READER 7");
    const RemovableCard before = CardOf("sdc");
    const VolumeIdentity identity = media.ReadVolumeIdentity(before);
    EXPECT_EQ(identity.FileSystem, "exfat");
    EXPECT_EQ(identity.Label, "READER 7");

    // The expected calls read the type and the label, unmount, format with the same type and
    // label, and mount again, in exactly that order.
    const QString mountPath = media.QuickFormat(before, identity);
    EXPECT_EQ(udisks.Filesystem().Calls(), QStringList({"Get sdc1 IdType", "Get sdc1 IdLabel", "Unmount sdc1",
                                                        "Format sdc1 exfat READER 7", "Mount sdc1"}));
    // The new mount lands somewhere other than the first temporary directory, and the listing
    // reports that new path.
    EXPECT_NE(mountPath, card.path());
    EXPECT_TRUE(QDir(mountPath).exists());
    EXPECT_EQ(CardOf("sdc").MountPath, mountPath);
}

TEST_F(CardFormatTest, ServiceErrorsAreSortedByKind)
{
    ASSERT_TRUE(udisks.IsRegistered());
    const struct {
        QString method, error;
        FormatFailure kind;
    } cases[] = {
        {"Format", "org.freedesktop.UDisks2.Error.NotAuthorized", FormatFailure::SysError},
        {"Format", "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", FormatFailure::SysError},
        {"Format", "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed", FormatFailure::Aborted},
        {"Format", "org.freedesktop.UDisks2.Error.Failed", FormatFailure::CannotFormat},
        {"Format", "org.freedesktop.DBus.Error.InvalidArgs", FormatFailure::Params},
        {"Format", "org.example.Error.Strange", FormatFailure::Other},
        // Last: a failing unmount stops before the format.
        {"Unmount", "org.freedesktop.UDisks2.Error.DeviceBusy", FormatFailure::CannotFormat},
    };
    // The cases run on one card in turn: a failed format can leave sdc1 unmounted, so it is
    // mounted again in the tree before each case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        if (CardOf("sdc").MountPath.isEmpty())
            tree.Mount("sdc1", card.path());
        udisks.Filesystem().SetFailure("sdc1", {c.error, "refused", false, c.method});
        // An empty label is passed along with vfat; only the kind of the raised error is compared.
        EXPECT_EQ(FailureOf([&] { media.QuickFormat(CardOf("sdc"), {"vfat", ""}); }), c.kind);
    }
    // No failing case ever reached a mount, and the failing unmount ran last, with no format call
    // after it.
    EXPECT_EQ(udisks.Filesystem().Calls().count("Mount sdc1"), 0);
    EXPECT_EQ(udisks.Filesystem().Calls().last(), "Unmount sdc1");
}

TEST_F(CardFormatTest, NeverTouchesADiskThatIsNotRemovable)
{
    ASSERT_TRUE(udisks.IsRegistered());
    // The card is built by hand from sda's names and mount, since it is not taken from the
    // listing.
    RemovableCard fixedDisk;
    fixedDisk.DiskName = "sda";
    fixedDisk.Volume = "sda1";
    fixedDisk.DevicePath = "/dev/sda1";
    fixedDisk.MediumPresent = true;
    fixedDisk.MountPath = fixed.path();
    EXPECT_EQ(FailureOf([&] { media.ReadVolumeIdentity(fixedDisk); }), FormatFailure::Params);
    EXPECT_EQ(FailureOf([&] { media.QuickFormat(fixedDisk, {"ext4", "root"}); }), FormatFailure::Params);
    // Both requests were refused before any call reached the fake service.
    EXPECT_TRUE(udisks.Filesystem().Calls().isEmpty());
}

// No fake UDisks2 is registered on this bus, so reading the volume identity has no service to ask
// and must report a system error.
TEST(CardFormatWithoutUDisks, IsASystemError)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.IsRunning());
    FakeSystemTree tree;
    tree.AddHub(Hub, 4);
    tree.AddUsbDisk(Hub + "/1-2", {"sdc", 4096});
    tree.AddPartition("sdc", 1);
    LocalizedTexts texts;
    ProgramLog log{"CardFormat.log"};
    SystemRemovableMedia media(texts, log, bus.Connect("client"), tree.Root());
    // value(0) gives a default card rather than failing when nothing is listed.
    const RemovableCard card = media.ListRemovableDrives().value(0);
    try {
        media.ReadVolumeIdentity(card);
        FAIL() << "read";
    } catch (const CardFormatError& e) {
        EXPECT_EQ(e.Kind(), FormatFailure::SysError);
    }
}
