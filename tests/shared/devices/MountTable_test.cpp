// The mount table and the volume test that replaced the drive-type test.

#include "common/MountTableRoot.h"
#include "shared/devices/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

QString line(int id, const QString& mountPoint, const QString& type, const QString& source,
             const QString& options = QStringLiteral("rw,relatime"))
{
    return QStringLiteral("%1 1 8:%1 / %2 %3 shared:%1 - %4 %5 rw\n").arg(id).arg(mountPoint, options, type, source);
}

QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

TEST(MountTable, ParsesMountInfoLines)
{
    const QString text = QStringLiteral(
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
        "garbage line\n"
        "\n"
        "40 22 0:35 / /run/user/1000 rw,nosuid,nodev - tmpfs tmpfs rw,size=800k\n"
        "51 22 8:17 /sub /media/anna/MY\\040CARD rw,nosuid shared:30 master:2 - vfat /dev/sdb1 rw,uid=1000\n"
        "60 22 11:0 / /media/anna/DISC ro,nosuid - iso9660 /dev/sr0\n");
    const MountTable table = MountTable::Parse(text);
    ASSERT_EQ(table.Entries().size(), 4u);

    const MountEntry& card = table.Entries()[2];
    EXPECT_EQ(card.mountId, 51);
    EXPECT_EQ(card.parentId, 22);
    EXPECT_EQ(card.device, QString("8:17"));
    EXPECT_EQ(card.root, QString("/sub"));
    EXPECT_EQ(card.mountPoint, QString("/media/anna/MY CARD"));
    EXPECT_EQ(card.fsType, QString("vfat"));
    EXPECT_EQ(card.source, QString("/dev/sdb1"));
    EXPECT_EQ(card.superOptions, QString("rw,uid=1000"));
    EXPECT_FALSE(card.IsReadOnly());
    EXPECT_FALSE(card.IsOptical());

    const MountEntry& disc = table.Entries()[3];
    EXPECT_TRUE(disc.superOptions.isEmpty());
    EXPECT_TRUE(disc.IsReadOnly());
    EXPECT_TRUE(disc.IsOptical());

    // A UDF disc is told by its drive, not by its file system.
    EXPECT_TRUE(MountTable::Parse(line(1, "/d", "udf", "/dev/sr1")).Entries()[0].IsOptical());
    EXPECT_FALSE(MountTable::Parse(line(1, "/d", "udf", "/dev/sdc1")).Entries()[0].IsOptical());
}

TEST(MountTable, DecodesOctalEscapesAsUtf8)
{
    EXPECT_EQ(DecodeMountInfoPath("/a\\040b\\011c\\134d"), QString("/a b\tc\\d"));
    // Non-ASCII names come as raw UTF-8 bytes; an incomplete escape stays as it is.
    EXPECT_EQ(DecodeMountInfoPath(QString::fromUtf8("/media/Книги\\04")), QString::fromUtf8("/media/Книги\\04"));
}

TEST(MountTable, FindsTheMountHoldingAPath)
{
    const MountTable table =
        MountTable::Parse(line(1, "/", "ext4", "/dev/sda1") + line(2, "/media/anna/CARD", "vfat", "/dev/sdb1") +
                          line(3, "/home", "ext4", "/dev/sda2") + line(4, "/home", "nfs", "srv:/home"));
    struct Case {
        const char* path;
        int id;
    } cases[] = {
        {"/", 1},
        {"/etc/fstab", 1},
        {"/media/anna/CARD", 2},
        {"/media/anna/CARD/Lib/1", 2},
        {"/media/anna/CARD2/Lib", 1}, // whole components only
        {"/media/anna/CARD/../X", 1}, // cleaned before the look-up
        {"/home/anna", 4},            // the later mount on a point covers the earlier one
    };
    for (const Case& c : cases) {
        const MountEntry* entry = table.FindMountFor(c.path);
        ASSERT_NE(entry, nullptr) << c.path;
        EXPECT_EQ(entry->mountId, c.id) << c.path;
    }
    EXPECT_EQ(table.FindMountFor("relative/path"), nullptr);
    EXPECT_EQ(MountTable().FindMountFor("/"), nullptr);
}

TEST(MountTable, LoadsFromARootThatTestsReplace)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir().mkpath(root.path() + "/proc/self"));
    QFile file(root.path() + "/proc/self/mountinfo");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(line(7, "/srv/books", "xfs", "/dev/sdc1").toUtf8());
    file.close();

    EXPECT_EQ(MountTable::Load(root.path() + "/").Entries().size(), 1u);
    const MountTable table = MountTable::Load(root.path());
    ASSERT_EQ(table.Entries().size(), 1u);
    EXPECT_EQ(table.Entries()[0].mountPoint, QString("/srv/books"));

    EXPECT_TRUE(MountTable::Load(root.path() + "/nothing").IsEmpty());
}

TEST(FolderVolume, ClassifiesByTheMountOfTheNearestExistingFolder)
{
    const MountTable table = MountTable::Parse(
        line(1, "/", "ext4", "/dev/sda1") + line(2, "/run", "tmpfs", "tmpfs") +
        line(3, "/media/anna/CARD", "vfat", "/dev/sdb1") + line(4, "/media/anna/DISC", "iso9660", "/dev/sr0") +
        line(5, "/mnt/nas", "cifs", "//nas/books") + line(6, "/run/media/anna/USB", "ext4", "/dev/sdc1"));
    struct Case {
        const char* existing;
        const char* rest;
        FolderVolume expected;
    } cases[] = {
        {"/home/anna", "Library", FolderVolume::fvUsable},
        {"/media/anna/CARD", "Library", FolderVolume::fvUsable},
        {"/media/anna/CARD/Library", "", FolderVolume::fvUsable},
        {"/media/anna/DISC", "", FolderVolume::fvOptical},
        {"/media/anna/DISC/books", "", FolderVolume::fvOptical},
        // The volume is not mounted: its folder would land on the system disk.
        {"/media/anna", "OTHER/Library", FolderVolume::fvNotMounted},
        {"/media", "anna/OTHER", FolderVolume::fvNotMounted},
        {"/mnt", "backup/Library", FolderVolume::fvNotMounted},
        {"/mnt/nas", "Library", FolderVolume::fvUsable},
        {"/run/media/anna", "USB2/Library", FolderVolume::fvNotMounted},
        {"/run/media/anna/USB", "Library", FolderVolume::fvUsable},
        // A folder left on the system disk where a volume belongs is refused too.
        {"/media/anna/STALE/Library", "", FolderVolume::fvNotMounted},
        {"relative", "", FolderVolume::fvNoPath},
        {"", "", FolderVolume::fvNoPath},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyFolderVolume(table, c.existing, c.rest), c.expected) << c.existing << " + " << c.rest;
}

// Shares and disks mounted on a removable-media root itself hold their
// folders; only a folder whose own volume is missing is refused. The table
// comes from a replaced root, as a program reads it.
TEST(FolderVolume, AVolumeMountedOnARemovableRootHoldsItsFolders)
{
    const MountTableRoot root(line(1, "/", "ext4", "/dev/sda1") + line(2, "/mnt", "nfs4", "srv:/books") +
                              line(3, "/media", "cifs", "//nas/media") + line(4, "/mnt/nas", "cifs", "//nas/books") +
                              line(5, "/run", "tmpfs", "tmpfs"));
    const MountTable table = MountTable::Load(root.Root());
    ASSERT_EQ(table.Entries().size(), 5u);

    struct Case {
        const char* existing;
        const char* rest;
        FolderVolume expected;
    } cases[] = {
        {"/mnt", "Library", FolderVolume::fvUsable},
        {"/mnt/Library", "", FolderVolume::fvUsable},
        {"/mnt", "backup/Library", FolderVolume::fvUsable},
        {"/media", "Readers", FolderVolume::fvUsable},
        {"/media/Statistics", "", FolderVolume::fvUsable},
        {"/mnt/nas", "Library", FolderVolume::fvUsable},
        {"/mnt/nas/Library", "", FolderVolume::fvUsable},
        // "/mnt/nasty" is no part of "/mnt/nas": it lies on the /mnt share.
        {"/mnt/nasty", "Library", FolderVolume::fvUsable},
        // Nothing is mounted for /run/media: the folder would land on /run.
        {"/run/media/anna", "USB/Library", FolderVolume::fvNotMounted},
        {"/srv", "Library", FolderVolume::fvUsable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyFolderVolume(table, c.existing, c.rest), c.expected) << c.existing << " + " << c.rest;
}

// A chroot or a container may show a table without "/" (or none at all): a
// folder that no entry covers is judged by its existing parent alone, as the
// drive test judged a drive whose root exists.
TEST(FolderVolume, AFolderThatNoMountCoversIsUsable)
{
    const MountTable tables[] = {
        MountTable::Parse(line(1, "/proc", "proc", "proc") + line(2, "/dev", "tmpfs", "udev")),
        MountTable(),
    };
    for (const MountTable& table : tables) {
        EXPECT_EQ(ClassifyFolderVolume(table, "/home/anna", "Library"), FolderVolume::fvUsable);
        EXPECT_EQ(ClassifyFolderVolume(table, "/media", "anna/CARD"), FolderVolume::fvUsable);
        EXPECT_EQ(ClassifyFolderVolume(table, "/mnt/nas", ""), FolderVolume::fvUsable);
        EXPECT_EQ(ClassifyFolderVolume(table, "relative", ""), FolderVolume::fvNoPath);
    }
    // An optical disc is still told where its entry is there.
    const MountTable disc = MountTable::Parse(line(1, "/media/anna/DISC", "iso9660", "/dev/sr0"));
    EXPECT_EQ(ClassifyFolderVolume(disc, "/media/anna/DISC", "books"), FolderVolume::fvOptical);
}

TEST(FolderVolume, WalksUpToTheNearestExistingFolderAndResolvesLinks)
{
    QTemporaryDir dir;
    const QString base = canonical(dir.path());
    ASSERT_TRUE(QDir().mkpath(base + "/disc/books"));
    ASSERT_TRUE(QFile::link(base + "/disc", base + "/link"));

    QString rest;
    EXPECT_EQ(NearestExistingFolder(base + "/a/b/", &rest), base);
    EXPECT_EQ(rest, QString("a/b"));
    EXPECT_EQ(NearestExistingFolder(base + "/link/books/new", &rest), base + "/disc/books");
    EXPECT_EQ(rest, QString("new"));
    EXPECT_EQ(NearestExistingFolder("/", &rest), QString("/"));
    EXPECT_TRUE(rest.isEmpty());
    EXPECT_TRUE(NearestExistingFolder("D:\\Books\\").isEmpty());

    const MountTable table =
        MountTable::Parse(line(1, "/", "ext4", "/dev/sda1") + line(2, base + "/disc", "iso9660", "/dev/sr0"));
    EXPECT_EQ(TestFolderVolume(base + "/Library/", table), FolderVolume::fvUsable);
    EXPECT_EQ(TestFolderVolume(base + "/disc/books/", table), FolderVolume::fvOptical);
    // A link into the disc does not hide it.
    EXPECT_EQ(TestFolderVolume(base + "/link/Library/", table), FolderVolume::fvOptical);
    // A Windows path from an old settings file names no folder here.
    EXPECT_EQ(TestFolderVolume("E:\\Library\\", table), FolderVolume::fvNoPath);
}
