/*
 * Measures volumes through statvfs and implements the SystemRemovableMedia service: it lists
 * removable cards from the block devices and mount table found under FRoot, mounts a card's volume
 * through UDisks2 over D-Bus, and tells whether a mount is read-only. Each method loads the mount
 * table and block devices afresh, so answers reflect the system at the moment of the call.
 * EnsureMounted first looks for an existing mount, then asks UDisks2 to mount, and looks again
 * when UDisks2 reports the volume already mounted. Mount and space failures are thrown as
 * EExtraInfoException.
 */
#include "shared/devices/RemovableMedia.h"

#include "shared/base/Exceptions.h"
#include "shared/devices/MountTable.h"
#include "shared/devices/UsbPorts.h"
#include "shared/lang/MessageText.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QVariantMap>

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>

namespace
{

const QString UDisksService = QStringLiteral("org.freedesktop.UDisks2");
const QString UDisksFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString AlreadyMountedError = QStringLiteral("org.freedesktop.UDisks2.Error.AlreadyMounted");
// Mounting may run a file system check or wait for the librarian to answer
// an authorization dialog.
constexpr int MountTimeoutMs = 120000;

// Retries the call when a signal interrupts it (EINTR); a relative path is made absolute against
// the current folder first. On failure errno still holds the call's error for the caller to
// report.
bool StatVfs(const QString& path, struct statvfs& st)
{
    const QByteArray native = QFileInfo(path).absoluteFilePath().toLocal8Bit();
    int rc;
    do {
        rc = ::statvfs(native.constData(), &st);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

VolumeSpace QueryVolumeSpace(const QString& path)
{
    struct statvfs st {
    };
    if (path.isEmpty() || !StatVfs(path, st)) {
        // With an empty path statvfs was never called, so errno could be left over from elsewhere;
        // ENOENT stands in as the reason.
        const int err = path.isEmpty() ? ENOENT : errno;
        throw EExtraInfoException(QStringLiteral("UpdateFreeSpace"),
                                  path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err)));
    }
    // Free bytes are the blocks free to unprivileged users times the fragment size, e.g. f_bavail
    // 1000 with f_frsize 4096 gives 4096000; a zero f_frsize falls back to f_bsize.
    VolumeSpace space;
    // f_bavail counts fragments of f_frsize; on FAT and exFAT the block size
    // is the cluster.
    space.FreeBytes = qint64(st.f_bavail) * qint64(st.f_frsize ? st.f_frsize : st.f_bsize);
    space.ClusterSize = qint64(st.f_bsize);
    return space;
}

bool IsVolumeMountedReadOnly(const QString& path)
{
    struct statvfs st {
    };
    // An empty path or a failing statvfs counts as writable, not read-only.
    return !path.isEmpty() && StatVfs(path, st) && (st.f_flag & ST_RDONLY) != 0;
}

SystemRemovableMedia::SystemRemovableMedia(const LocalizedTexts& texts, const ProgramLog& log,
                                           const QDBusConnection& bus, const QString& systemRoot)
    : FTexts(texts), FLog(log), FBus(bus), FRoot(systemRoot)
{
}

void SystemRemovableMedia::RaiseMountFailed(const QString& device, const QString& reason) const
{
    // The text is looked up under the given key in FTexts, with the built-in default when absent;
    // the device and the reason fill its two %s in that order.
    throw EExtraInfoException(QStringLiteral("Mount"),
                              MessageText(FTexts, QStringLiteral("RemovableMedia.Messages.MountFailed"),
                                          QStringLiteral("Не удалось подключить карту %s: %s"), {device, reason}));
}

// Bytes are cast to uchar so that non-ASCII bytes print as two hex digits; e.g. "dm-0" becomes
// "dm_2d0", while "sdb1" stays as it is.
QString SystemRemovableMedia::UDisksObjectPath(const QString& blockDeviceName)
{
    // UDisks2 keeps letters and digits of the kernel name and writes every
    // other byte as "_" and two hex digits.
    QString path = QStringLiteral("/org/freedesktop/UDisks2/block_devices/");
    for (const char c : blockDeviceName.toUtf8()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            path += QLatin1Char(c);
        else
            path += QStringLiteral("_%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    return path;
}

QList<RemovableCard> SystemRemovableMedia::ListRemovableDrives()
{
    const QList<BlockDevice> all = ListBlockDevices(FRoot);
    const MountTable table = MountTable::Load(FRoot);
    QList<RemovableCard> result;
    // Partitions, fixed disks and optical or floppy drives are skipped, so each card in the result
    // is one whole removable disk.
    for (const BlockDevice& disk : all) {
        if (disk.IsPartition || !disk.Removable || disk.OpticalOrFloppy)
            continue;
        RemovableCard card;
        card.DiskName = disk.Name;
        card.MediumPresent = disk.MediumPresent();
        if (const auto usb = TUSBDevice::FindByBlockDevice(disk, FRoot))
            card.PortId = usb->GetLocation();
        // A card with several partitions is one card: its first mounted
        // volume, else its first volume.
        const QList<BlockDevice> volumes = VolumesOfDisk(disk, all);
        const BlockDevice* chosen = &volumes.first();
        for (const BlockDevice& v : volumes) {
            const QList<MountEntry> mounts = MountsOfDevice(table, v.Major, v.Minor);
            // Without a medium no volume counts as mounted, so the card keeps its first volume and
            // an empty MountPath.
            if (card.MediumPresent && !mounts.isEmpty()) {
                chosen = &v;
                card.MountPath = mounts.first().mountPoint;
                break;
            }
        }
        card.Volume = chosen->Name;
        card.DevicePath = chosen->DevicePath();
        card.WriteProtected = chosen->WriteProtected;
        result.append(card);
    }
    return result;
}

// The first mount entry matching the device's major and minor numbers; empty when the device is
// unknown or not mounted.
QString SystemRemovableMedia::MountedPathOf(const QString& volume) const
{
    const auto device = FindBlockDeviceByName(volume, FRoot);
    if (!device)
        return {};
    const QList<MountEntry> mounts = MountsOfDevice(MountTable::Load(FRoot), device->Major, device->Minor);
    return mounts.isEmpty() ? QString() : mounts.first().mountPoint;
}

QString SystemRemovableMedia::EnsureMounted(const RemovableCard& card)
{
    const QString device = card.DevicePath.isEmpty() ? card.Volume : card.DevicePath;
    const auto disk = FindBlockDeviceByName(card.DiskName, FRoot);
    if (!disk || !disk->MediumPresent() || !FindBlockDeviceByName(card.Volume, FRoot))
        RaiseMountFailed(device, QStringLiteral("no medium"));

    // The automounter may have been quicker than the caller's list.
    QString path = MountedPathOf(card.Volume);
    if (!path.isEmpty())
        return path;

    QDBusMessage call = QDBusMessage::createMethodCall(UDisksService, UDisksObjectPath(card.Volume), UDisksFilesystem,
                                                       QStringLiteral("Mount"));
    // The Mount method takes a single options map; an empty map asks for the defaults.
    call << QVariantMap();
    const QDBusMessage reply = FBus.call(call, QDBus::Block, MountTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        path = reply.arguments().first().toString();
        // Only an absolute path counts as a mount point; any other answer is reported as a
        // failure.
        if (path.startsWith(QLatin1Char('/'))) {
            FLog.Write(QStringLiteral("Mounted ") + device + QStringLiteral(" at ") + path);
            return path;
        }
        RaiseMountFailed(device, QStringLiteral("no mount path in the answer"));
    }
    // Mounted by the desktop between our look and our request.
    if (reply.errorName() == AlreadyMountedError) {
        path = MountedPathOf(card.Volume);
        if (!path.isEmpty())
            return path;
    }
    // Every unsuccessful route ends here, and RaiseMountFailed throws, so this method returns only
    // with a mount path.
    RaiseMountFailed(device, reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
}

// Three checks in turn: the statvfs read-only flag, then the options of the mount holding the
// resolved path, then the write-protect flag of its block device.
bool SystemRemovableMedia::IsReadOnly(const QString& mountPath)
{
    if (IsVolumeMountedReadOnly(mountPath))
        return true;
    const QString canonical = QFileInfo(mountPath).canonicalFilePath();
    const MountTable table = MountTable::Load(FRoot);
    const MountEntry* mount = table.FindMountFor(canonical.isEmpty() ? mountPath : canonical);
    if (!mount)
        return false;
    if (mount->IsReadOnly())
        return true;
    // The mount's device field is "major:minor", e.g. "8:17" gives major 8 and minor 17; any other
    // shape counts as writable.
    const QStringList number = mount->device.split(QLatin1Char(':'));
    if (number.size() != 2)
        return false;
    const auto device = FindBlockDevice(number[0].toUInt(), number[1].toUInt(), FRoot);
    return device && device->WriteProtected;
}

bool SystemRemovableMedia::PortExists(const QString& identifier)
{
    return UsbPortExists(identifier, FRoot);
}
