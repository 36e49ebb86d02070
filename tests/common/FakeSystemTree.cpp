/*
 * Builds a fake sysfs and /proc/self/mountinfo inside a temporary folder, using real folders,
 * relative symbolic links and attribute files. The constructor makes the base folders and the root
 * mount. AddUsbDisk and AddAtaDisk allocate a SCSI host and a block number, then AddBlockDevice
 * records each name's sysfs path and "major:minor". AddPartition, SetAttribute and Mount later
 * look devices up by name in those records. Mount lines live in FMountLines, and the whole
 * mountinfo file is rewritten after every change. A failed file or link creation throws
 * std::runtime_error.
 */
#include "FakeSystemTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace
{

// Uses mountinfo's octal escapes for space and backslash only, so "/media/my card" becomes
// "/media/my\040card"; every other character is copied unchanged.
QString EscapeMountPath(const QString& path)
{
    QString out;
    for (QChar c : path) {
        if (c == QLatin1Char(' '))
            out += QStringLiteral("\\040");
        else if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\134");
        else
            out += c;
    }
    return out;
}

// Turns a failed setup step into an exception carrying the given text, so a test stops instead of
// running against a half-built tree.
void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

} // namespace

FakeSystemTree::FakeSystemTree()
{
    Check(FDir.isValid(), "no temporary folder");
    // The links made by AddBlockDevice go into these two folders, so they must exist before any
    // device is added.
    QDir().mkpath(Real("/sys/class/block"));
    QDir().mkpath(Real("/sys/dev/block"));
    QDir().mkpath(Real("/proc/self"));
    // The root file system, as every mount table has it.
    MountOther(QStringLiteral("/dev/vda1"), QStringLiteral("/"), QStringLiteral("ext4"));
}

// Makes every missing parent folder first, so one call creates a whole device path. Truncate makes
// a rewrite, such as SetSectors, replace the old value.
void FakeSystemTree::WriteFile(const QString& sysPath, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(Real(sysPath)).path());
    QFile f(Real(sysPath));
    Check(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write a fake attribute");
    f.write(content);
}

void FakeSystemTree::AddHub(const QString& sysPath, int ports)
{
    // Written with a trailing newline, like every attribute file here.
    WriteFile(sysPath + "/maxchild", QByteArray::number(ports) + "\n");
}

void FakeSystemTree::AddBlockDevice(const QString& sysPath, const QString& name, const QString& number)
{
    WriteFile(sysPath + "/dev", number.toUtf8() + "\n");
    WriteFile(sysPath + "/ro", "0\n");
    // Keyed by name: a second device of the same name overwrites both entries, and then throws
    // when its link already exists.
    FPaths.insert(name, sysPath);
    FNumbers.insert(name, number);
    // The kernel's links are relative; so are these.
    const QString target = QStringLiteral("../..") + sysPath.mid(4);
    // mid(4) drops "/sys". For "/sys/devices/x/block/sdb" the target is
    // "../../devices/x/block/sdb", which resolves correctly from both /sys/class/block and
    // /sys/dev/block, since both are two levels below /sys.
    Check(QFile::link(target, Real("/sys/class/block/" + name)), "cannot link class/block");
    Check(QFile::link(target, Real("/sys/dev/block/" + number)), "cannot link dev/block");
}

void FakeSystemTree::AddUsbDisk(const QString& usbDevice, const Disk& disk)
{
    // The last path component, e.g. "1-1.4", also names the interface folder "1-1.4:1.0".
    const QString deviceName = QFileInfo(usbDevice).fileName();
    // Written only when missing, so a port count set earlier by AddHub for this path is kept.
    if (!QFileInfo::exists(Real(usbDevice + "/maxchild")))
        WriteFile(usbDevice + "/maxchild", "0\n");
    WriteFile(usbDevice + "/product", "Card Reader\n");
    // Disks given the same explicit Host but different Lun share one SCSI host folder. The first
    // automatic host is 6, so LUN 0 lands in ".../host6/target6:0:0/6:0:0:0".
    const int host = disk.Host >= 0 ? disk.Host : FNextHost++;
    const QString scsi =
        QStringLiteral("%1/%2:1.0/host%3/target%3:0:0/%3:0:0:%4").arg(usbDevice, deviceName).arg(host).arg(disk.Lun);
    WriteFile(scsi + "/type", QByteArray::number(disk.ScsiType) + "\n");
    const QString path = scsi + "/block/" + disk.Name;
    // Minors step by 16 per disk from 0 (8:0, 8:16, ...), leaving the numbers between them for
    // AddPartition.
    const QString number = QStringLiteral("8:%1").arg(FNextMinor);
    FNextMinor += 16;
    AddBlockDevice(path, disk.Name, number);
    WriteFile(path + "/removable", disk.Removable ? "1\n" : "0\n");
    WriteFile(path + "/size", QByteArray::number(disk.Sectors) + "\n");
    // The link sits in scsi/block/<name>, so "../../../6:0:0:0" climbs to the target folder and
    // points back at the SCSI device folder.
    Check(QFile::link(QStringLiteral("../../../%1:0:0:%2").arg(host).arg(disk.Lun), Real(path + "/device")),
          "cannot link device");
}

void FakeSystemTree::AddAtaDisk(const Disk& disk)
{
    // Always a new host and LUN 0 on the one fixed ata1 path; disk.Host and disk.Lun are ignored,
    // and no device link is made.
    const int host = FNextHost++;
    const QString scsi =
        QStringLiteral("/sys/devices/pci0000:00/0000:00:17.0/ata1/host%1/target%1:0:0/%1:0:0:0").arg(host);
    WriteFile(scsi + "/type", QByteArray::number(disk.ScsiType) + "\n");
    const QString path = scsi + "/block/" + disk.Name;
    const QString number = QStringLiteral("8:%1").arg(FNextMinor);
    FNextMinor += 16;
    AddBlockDevice(path, disk.Name, number);
    WriteFile(path + "/removable", disk.Removable ? "1\n" : "0\n");
    WriteFile(path + "/size", QByteArray::number(disk.Sectors) + "\n");
}

void FakeSystemTree::AddPartition(const QString& disk, int n, quint64 sectors)
{
    // The disk must have been added first, since its path and number are taken from the records.
    Check(FPaths.contains(disk), "partition of an unknown disk");
    const QString name = disk + QString::number(n);
    const QString path = FPaths.value(disk) + "/" + name;
    const QStringList diskNumber = FNumbers.value(disk).split(':');
    // The partition folder sits inside the disk folder, and its minor is the disk's plus n: disk
    // "8:16" with n = 1 gives "8:17".
    AddBlockDevice(path, name, QStringLiteral("%1:%2").arg(diskNumber[0]).arg(diskNumber[1].toInt() + n));
    WriteFile(path + "/partition", QByteArray::number(n) + "\n");
    WriteFile(path + "/size", QByteArray::number(sectors) + "\n");
}

void FakeSystemTree::SetSectors(const QString& device, quint64 sectors)
{
    SetAttribute(device, QStringLiteral("size"), QString::number(sectors));
}

void FakeSystemTree::SetAttribute(const QString& device, const QString& name, const QString& value)
{
    // Only names recorded by AddBlockDevice are accepted.
    Check(FPaths.contains(device), "attribute of an unknown device");
    WriteFile(FPaths.value(device) + "/" + name, value.toUtf8() + "\n");
}

void FakeSystemTree::Mount(const QString& device, const QString& mountPoint, const QString& options)
{
    Check(FNumbers.contains(device), "mount of an unknown device");
    // The mount ID also serves as the peer group. The type is always vfat and the source is
    // /dev/<device>; options lead both option fields. The constructor's root mount takes ID 100,
    // so the first Mount gets 101.
    FMountLines << QStringLiteral("%1 1 %2 / %3 %4,nosuid,nodev,relatime shared:%1 - vfat /dev/%5 %4,fmask=0022")
                       .arg(FNextMountId++)
                       .arg(FNumbers.value(device), EscapeMountPath(mountPoint), options, device);
    WriteMountInfo();
}

void FakeSystemTree::MountOther(const QString& source, const QString& mountPoint, const QString& fsType)
{
    // Uses "0:<id>" as the device number. No block device of this tree has it, since all of them
    // get major 8.
    FMountLines << QStringLiteral("%1 1 0:%1 / %2 rw,relatime - %3 %4 rw")
                       .arg(FNextMountId++)
                       .arg(EscapeMountPath(mountPoint), fsType, source);
    WriteMountInfo();
}

void FakeSystemTree::Unmount(const QString& mountPoint)
{
    // Spaces around the escaped path match only the whole mount-point field. The search runs from
    // the end, so only the most recent mount of that point is removed. An unknown point leaves the
    // table unchanged, but the file is still rewritten.
    const QString field = QStringLiteral(" ") + EscapeMountPath(mountPoint) + QStringLiteral(" ");
    for (qsizetype i = FMountLines.size() - 1; i >= 0; --i) {
        if (FMountLines[i].contains(field)) {
            FMountLines.removeAt(i);
            break;
        }
    }
    WriteMountInfo();
}

void FakeSystemTree::WriteMountInfo()
{
    WriteFile(QStringLiteral("/proc/self/mountinfo"), FMountLines.join('\n').toUtf8() + "\n");
}
