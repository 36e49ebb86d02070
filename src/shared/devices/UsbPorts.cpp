/*
 * Reads block devices from sysfs under a system root, ties each one to the USB hub port above it,
 * and turns that into the port identifiers the slot table stores. ReadBlockDevice builds a
 * BlockDevice from one resolved sysfs folder, and ListBlockDevices and the two Find functions feed
 * it paths. FindByBlockDevice walks a device's sysfs path upward to its SCSI logical unit and its
 * USB device, which gives the hub path and port. FindRemovableDisksOnPort compares that identifier
 * with a stored one, and FindMountPathOnPort then looks the disk's volumes up in the mount table.
 * Paths under a test root are rewritten as under the real root and back.
 */
#include "shared/devices/UsbPorts.h"

#include "shared/devices/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace
{

// An attribute that cannot be opened reads as empty, so every caller treats a missing file like an
// empty value.
QString ReadAttribute(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // sysfs attributes are a few bytes; a bound guards against a wrong root.
    return QString::fromUtf8(f.read(4096)).trimmed();
}

// Symlinks in the root are resolved so that the prefix test in ToSystemPath matches resolved sysfs
// paths; when the root does not exist, canonicalFilePath is empty and the cleaned path is used
// instead.
QString CanonicalRoot(const QString& systemRoot)
{
    const QString canon = QFileInfo(systemRoot).canonicalFilePath();
    return canon.isEmpty() ? QDir::cleanPath(systemRoot) : canon;
}

// A resolved path under the system root, written as under the real root.
QString ToSystemPath(const QString& resolved, const QString& canonRoot)
{
    // With root "/tmp/t", "/tmp/t/sys/devices/x" becomes "/sys/devices/x". The trailing "/" keeps
    // "/tmp/t2/..." from matching. A path outside the root gives empty, which FindByBlockDevice
    // rejects because it lacks the "/sys/devices/" prefix.
    if (canonRoot == QLatin1String("/"))
        return resolved;
    if (resolved.startsWith(canonRoot + QLatin1Char('/')))
        return resolved.mid(canonRoot.size());
    return {};
}

// The inverse of ToSystemPath: the canonical root is prefixed unless it is "/".
QString FromSystemPath(const QString& systemPath, const QString& canonRoot)
{
    return canonRoot == QLatin1String("/") ? systemPath : canonRoot + systemPath;
}

// Takes a canonical sysfs folder. An empty path (a link that did not resolve) or a folder without
// a valid dev attribute gives none, so ListBlockDevices skips entries that are not devices.
std::optional<BlockDevice> ReadBlockDevice(const QString& resolved)
{
    if (resolved.isEmpty())
        return std::nullopt;
    // The dev attribute looks like "8:17" (major 8, minor 17); anything that does not split into
    // exactly two numbers is rejected.
    const QStringList dev = ReadAttribute(resolved + QStringLiteral("/dev")).split(QLatin1Char(':'));
    if (dev.size() != 2)
        return std::nullopt;
    BlockDevice d;
    d.SysfsPath = resolved;
    d.Name = QFileInfo(resolved).fileName();
    bool okMajor = false, okMinor = false;
    d.Major = dev[0].toUInt(&okMajor);
    d.Minor = dev[1].toUInt(&okMinor);
    if (!okMajor || !okMinor)
        return std::nullopt;

    // Only partitions have a partition attribute. A partition's folder sits inside its disk's
    // folder, so the parent path gives the disk: ".../sdb/sdb1" gives disk "sdb".
    const QString partition = ReadAttribute(resolved + QStringLiteral("/partition"));
    d.IsPartition = !partition.isEmpty();
    d.PartitionNumber = partition.toInt();
    const QString diskPath = d.IsPartition ? QFileInfo(resolved).path() : resolved;
    d.DiskName = QFileInfo(diskPath).fileName();

    // Removable is read from the disk even for a partition. The device counts as write-protected
    // when either the volume or its disk reports ro.
    d.Removable = ReadAttribute(diskPath + QStringLiteral("/removable")) == QLatin1String("1");
    d.SizeSectors = ReadAttribute(resolved + QStringLiteral("/size")).toULongLong();
    d.WriteProtected = ReadAttribute(resolved + QStringLiteral("/ro")) == QLatin1String("1") ||
                       ReadAttribute(diskPath + QStringLiteral("/ro")) == QLatin1String("1");
    // SCSI peripheral type 5 is a CD/DVD drive; "fd" disks are floppies.
    d.OpticalOrFloppy = d.DiskName.startsWith(QLatin1String("sr")) || d.DiskName.startsWith(QLatin1String("fd")) ||
                        ReadAttribute(diskPath + QStringLiteral("/device/type")) == QLatin1String("5");
    return d;
}

// Orders by disk name length, then by disk name, so each disk's devices stay together with the
// disk first and its partitions by number: sdb, sdb1, sdb2, sdc, ..., sdz, sdaa.
bool DeviceOrderLess(const BlockDevice& a, const BlockDevice& b)
{
    // "sdz" before "sdaa", as the kernel hands the names out.
    if (a.DiskName.size() != b.DiskName.size())
        return a.DiskName.size() < b.DiskName.size();
    if (a.DiskName != b.DiskName)
        return a.DiskName < b.DiskName;
    if (a.IsPartition != b.IsPartition)
        return !a.IsPartition;
    return a.PartitionNumber < b.PartitionNumber;
}

// The pattern is anchored, so interface folders such as "1-1.4:1.0" do not match.
const QRegularExpression& UsbDeviceName()
{
    // "1-4", "1-1.4.2": bus, "-", then the port chain from the root hub.
    static const QRegularExpression re(QStringLiteral("^\\d+-\\d+(\\.\\d+)*$"));
    return re;
}

// The captured group is the logical unit, the last of the four numbers.
const QRegularExpression& ScsiAddress()
{
    // host:channel:target:lun
    static const QRegularExpression re(QStringLiteral("^\\d+:\\d+:\\d+:(\\d+)$"));
    return re;
}

} // namespace

// The entries of /sys/class/block are resolved first, so SysfsPath is the real device folder that
// FindByBlockDevice walks; the sort gives the order promised in the header.
QList<BlockDevice> ListBlockDevices(const QString& systemRoot)
{
    const QString classDir = CanonicalRoot(systemRoot) + QStringLiteral("/sys/class/block");
    QList<BlockDevice> result;
    const QStringList names = QDir(classDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : names) {
        if (auto d = ReadBlockDevice(QFileInfo(classDir + QLatin1Char('/') + name).canonicalFilePath()))
            result.append(*d);
    }
    std::sort(result.begin(), result.end(), DeviceOrderLess);
    return result;
}

// The device is found through the /sys/dev/block/major:minor link, using the same number form that
// the mount table's device field is split into.
std::optional<BlockDevice> FindBlockDevice(quint32 major, quint32 minor, const QString& systemRoot)
{
    const QString link = CanonicalRoot(systemRoot) + QStringLiteral("/sys/dev/block/%1:%2").arg(major).arg(minor);
    return ReadBlockDevice(QFileInfo(link).canonicalFilePath());
}

// A name with a slash or a leading dot is refused, so a name such as "../x" cannot point outside
// /sys/class/block.
std::optional<BlockDevice> FindBlockDeviceByName(const QString& name, const QString& systemRoot)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const QString link = CanonicalRoot(systemRoot) + QStringLiteral("/sys/class/block/") + name;
    return ReadBlockDevice(QFileInfo(link).canonicalFilePath());
}

// Hub ".../usb1/1-1", port 4 and lun 1 give ".../usb1/1-1\4:1"; lun 0 gives ".../usb1/1-1\4".
QString UsbLocation::ToString() const
{
    QString id = HubPath + QLatin1Char('\\') + QString::number(Port);
    if (Lun > 0)
        id += QLatin1Char(':') + QString::number(Lun);
    return id;
}

std::optional<UsbLocation> ParseUsbLocation(const QString& identifier)
{
    // The split is at the last backslash because the port text follows it. A slash at 0 or none at
    // all (-1) leaves no hub path.
    const qsizetype slash = identifier.lastIndexOf(QLatin1Char('\\'));
    if (slash <= 0)
        return std::nullopt;
    UsbLocation loc;
    loc.HubPath = identifier.left(slash);
    // Only clean paths inside sysfs: the identifier comes from the settings file.
    if (!loc.HubPath.startsWith(QLatin1String("/sys/")) || QDir::cleanPath(loc.HubPath) != loc.HubPath)
        return std::nullopt;
    // At most one colon is allowed: "4" and "4:1" parse, "4:1:2" gives none.
    const QStringList portText = identifier.mid(slash + 1).split(QLatin1Char(':'));
    if (portText.size() > 2)
        return std::nullopt;
    // okLun starts true, so an identifier without a logical unit passes the check below.
    bool okPort = false, okLun = true;
    loc.Port = portText[0].toInt(&okPort);
    if (portText.size() == 2)
        loc.Lun = portText[1].toInt(&okLun);
    if (!okPort || !okLun || loc.Port <= 0 || loc.Lun < 0)
        return std::nullopt;
    return loc;
}

QString TUSBDevice::GetLocation() const
{
    return UsbLocation{HubPath, PortNumber, Lun}.ToString();
}

std::optional<TUSBDevice> TUSBDevice::FindByBlockDevice(const BlockDevice& device, const QString& systemRoot)
{
    // The path is taken as under the real root, so the hub path in the result matches identifiers
    // made under any system root.
    const QString path = ToSystemPath(device.SysfsPath, CanonicalRoot(systemRoot));
    if (!path.startsWith(QLatin1String("/sys/devices/")))
        return std::nullopt;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);

    // Walk up from the block device: first the SCSI address (its logical
    // unit), then the nearest USB device, whose parent folder is its hub.
    int lun = 0;
    bool lunFound = false;
    // i stops above 0, so parts[0], "sys", is never tested. For
    // ".../usb1/1-1/1-1.4/1-1.4:1.0/host2/target2:0:0/2:0:0:1/block/sdb/sdb1" the walk finds lun 1
    // at "2:0:0:1", skips "1-1.4:1.0" because its colon fails UsbDeviceName, and stops at "1-1.4".
    for (qsizetype i = parts.size() - 1; i > 0; --i) {
        // The SCSI pattern is tried only until its first hit, which is the address nearest the
        // block device.
        if (!lunFound) {
            const auto m = ScsiAddress().match(parts[i]);
            if (m.hasMatch()) {
                lun = m.captured(1).toInt();
                lunFound = true;
                continue;
            }
        }
        if (!UsbDeviceName().match(parts[i]).hasMatch())
            continue;
        // Other buses name devices alike ("1-0050" on I2C): a USB device
        // has a root hub ("usb1") above it.
        const bool underRootHub = std::any_of(parts.begin(), parts.begin() + i, [](const QString& p) {
            return p.startsWith(QLatin1String("usb")) && p.size() > 3 && p.mid(3).toInt() > 0;
        });
        if (!underRootHub)
            return std::nullopt;
        const QString& name = parts[i];
        // The port is the number after the last "." or "-": "1-1.4" gives port 4 on hub "1-1", and
        // "1-4" gives port 4 on root hub "usb1".
        const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('.')), name.lastIndexOf(QLatin1Char('-')));
        TUSBDevice usb;
        usb.PortNumber = name.mid(cut + 1).toInt();
        usb.Lun = lun;
        usb.InstanceID = name;
        usb.HubPath = QLatin1Char('/') + parts.mid(0, i).join(QLatin1Char('/'));
        usb.SysfsPath = usb.HubPath + QLatin1Char('/') + name;
        const QString canonRoot = CanonicalRoot(systemRoot);
        // The product attribute is read under the real system root; it is empty when the device
        // gives none.
        usb.Description = ReadAttribute(FromSystemPath(usb.SysfsPath, canonRoot) + QStringLiteral("/product"));
        // A port of 0 or less means the text after the cut was not a positive number.
        if (usb.PortNumber <= 0)
            return std::nullopt;
        return usb;
    }
    return std::nullopt;
}

std::optional<TUSBDevice> TUSBDevice::FindByDrive(const QString& mountPath, const QString& systemRoot)
{
    if (mountPath.isEmpty())
        return std::nullopt;
    // The path is resolved first, so a symlinked path or a folder deep in the volume finds its
    // mount; a path that does not exist is looked up as given.
    const QString canonical = QFileInfo(mountPath).canonicalFilePath();
    const MountTable table = MountTable::Load(systemRoot);
    const MountEntry* mount = table.FindMountFor(canonical.isEmpty() ? mountPath : canonical);
    if (!mount)
        return std::nullopt;
    std::optional<BlockDevice> device;
    // The entry's device field is tried as major:minor first; when that fails, a /dev source is
    // tried by its file name.
    const QStringList number = mount->device.split(QLatin1Char(':'));
    if (number.size() == 2)
        device = FindBlockDevice(number[0].toUInt(), number[1].toUInt(), systemRoot);
    if (!device && mount->source.startsWith(QLatin1String("/dev/")))
        device = FindBlockDeviceByName(QFileInfo(mount->source).fileName(), systemRoot);
    if (!device)
        return std::nullopt;
    return FindByBlockDevice(*device, systemRoot);
}

// Only the hub folder and its maxchild count are checked. The logical unit, and whether anything
// is plugged into the port, play no part.
bool UsbPortExists(const QString& identifier, const QString& systemRoot)
{
    const auto loc = ParseUsbLocation(identifier);
    if (!loc)
        return false;
    const QString hub = FromSystemPath(loc->HubPath, CanonicalRoot(systemRoot));
    if (!QFileInfo(hub).isDir())
        return false;
    bool ok = false;
    const int ports = ReadAttribute(hub + QStringLiteral("/maxchild")).toInt(&ok);
    return ok && ports >= loc->Port;
}

// Partitions, non-removable disks and optical or floppy drives are skipped. The comparison is
// exact, so a disk at "...\4:1" does not match "...\4".
QList<BlockDevice> FindRemovableDisksOnPort(const QString& identifier, const QString& systemRoot)
{
    QList<BlockDevice> result;
    if (identifier.isEmpty())
        return result;
    for (const BlockDevice& d : ListBlockDevices(systemRoot)) {
        if (d.IsPartition || !d.Removable || d.OpticalOrFloppy)
            continue;
        const auto usb = TUSBDevice::FindByBlockDevice(d, systemRoot);
        if (usb && usb->GetLocation() == identifier)
            result.append(d);
    }
    return result;
}

// Partitions are matched by their DiskName against the disk's Name. A disk with no partitions is
// its own only volume, as with a card that has a file system but no partition table.
QList<BlockDevice> VolumesOfDisk(const BlockDevice& disk, const QList<BlockDevice>& all)
{
    QList<BlockDevice> partitions;
    for (const BlockDevice& d : all) {
        if (d.IsPartition && d.DiskName == disk.Name)
            partitions.append(d);
    }
    std::sort(partitions.begin(), partitions.end(), DeviceOrderLess);
    if (partitions.isEmpty())
        partitions.append(disk);
    return partitions;
}

// Requiring root "/" keeps only mounts of the whole file system and leaves out bind mounts of one
// of its folders.
QList<MountEntry> MountsOfDevice(const MountTable& table, quint32 major, quint32 minor)
{
    const QString number = QStringLiteral("%1:%2").arg(major).arg(minor);
    QList<MountEntry> result;
    for (const MountEntry& e : table.Entries()) {
        if (e.device == number && e.root == QLatin1String("/"))
            result.append(e);
    }
    return result;
}

// The device list and mount table are loaded once for all disks on the port. Disks without a
// medium (size 0) are skipped, disks are tried in name order and volumes in partition order.
QString FindMountPathOnPort(const QString& identifier, const QString& systemRoot)
{
    const QList<BlockDevice> disks = FindRemovableDisksOnPort(identifier, systemRoot);
    if (disks.isEmpty())
        return {};
    const QList<BlockDevice> all = ListBlockDevices(systemRoot);
    const MountTable table = MountTable::Load(systemRoot);
    for (const BlockDevice& disk : disks) {
        if (!disk.MediumPresent())
            continue;
        for (const BlockDevice& volume : VolumesOfDisk(disk, all)) {
            const QList<MountEntry> mounts = MountsOfDevice(table, volume.Major, volume.Minor);
            if (!mounts.isEmpty())
                return mounts.first().mountPoint;
        }
    }
    return {};
}
