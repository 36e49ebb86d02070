#pragma once
// Names a card-reader slot by the USB port it sits on, so that a card is found
// on its slot whatever device name or mount path the system gives it. Reads
// sysfs and the mount table under a system root folder ("/" in production;
// tests put a fake tree there).
//
// A port identifier is the sysfs path of the hub the device hangs on, "\" and
// the port number in decimal, such as
//   /sys/devices/pci0000:00/0000:00:14.0/usb1/1-1\4
// The hub path is always written as under the real "/sys", whatever the
// system root, so identifiers made by tests look like real ones.
//
// A reader that shows all its slots as one USB device (one logical unit per
// slot) would give every slot the same port: a logical unit above 0 adds ":"
// and its number, such as ...\4:1. Logical unit 0 adds nothing, so a plain
// reader keeps the plain form.

#include <QList>
#include <QString>
#include <optional>

class MountTable;
struct MountEntry;

// One block device of sysfs: a whole disk or a partition of one.
struct BlockDevice {
    QString Name;      // kernel name, "sdb1"
    QString DiskName;  // the whole disk's name, "sdb" (Name itself for a disk)
    QString SysfsPath; // resolved folder, under the system root
    quint32 Major = 0;
    quint32 Minor = 0;
    bool IsPartition = false;
    int PartitionNumber = 0;
    bool Removable = false;       // the disk's "removable" flag (partitions take their disk's)
    bool OpticalOrFloppy = false; // CD/DVD drives and floppies never hold a card
    quint64 SizeSectors = 0;      // 0 for a reader slot without a card
    bool WriteProtected = false;  // the device's "ro" flag (a card's lock switch)

    QString DevicePath() const { return QStringLiteral("/dev/") + Name; }
    bool MediumPresent() const { return SizeSectors > 0; }
};

// Every block device of the system, in name order; partitions after their disk.
QList<BlockDevice> ListBlockDevices(const QString& systemRoot = QStringLiteral("/"));
std::optional<BlockDevice> FindBlockDevice(quint32 major, quint32 minor,
                                           const QString& systemRoot = QStringLiteral("/"));
std::optional<BlockDevice> FindBlockDeviceByName(const QString& name, const QString& systemRoot = QStringLiteral("/"));

// A port identifier taken apart.
struct UsbLocation {
    QString HubPath; // "/sys/devices/.../usb1/1-1"
    int Port = 0;    // 1-based
    int Lun = 0;

    QString ToString() const;
};
// Parses an identifier: split at its last "\", a hub path below "/sys/" and a
// port above 0 (with an optional ":" and logical unit). None when malformed.
std::optional<UsbLocation> ParseUsbLocation(const QString& identifier);

// The USB device that carries a block device.
class TUSBDevice
{
public:
    QString HubPath;     // as in the identifier
    int PortNumber = 0;  // on that hub, 1-based
    int Lun = 0;         // logical unit of the block device on this device
    QString InstanceID;  // the kernel's name of the device, "1-1.4"
    QString SysfsPath;   // "/sys/devices/.../1-1.4"
    QString Description; // the device's product text, when it gives one

    // The port identifier (see above).
    QString GetLocation() const;

    // The USB device above a block device (disk or partition); none when the
    // device is not on USB (an ATA disk, a reader inside the computer on
    // another bus) or unknown.
    static std::optional<TUSBDevice> FindByBlockDevice(const BlockDevice& device,
                                                       const QString& systemRoot = QStringLiteral("/"));
    // The USB device that carries the volume a mount path (or any path on that
    // volume) lies on; none when the volume is not on USB.
    static std::optional<TUSBDevice> FindByDrive(const QString& mountPath,
                                                 const QString& systemRoot = QStringLiteral("/"));
};

// The identifier names a hub that is present now and has at least that many
// ports. External hubs count as well as root hubs.
bool UsbPortExists(const QString& identifier, const QString& systemRoot = QStringLiteral("/"));

// The removable disks on a port (identifier compared exactly), in name order.
QList<BlockDevice> FindRemovableDisksOnPort(const QString& identifier, const QString& systemRoot = QStringLiteral("/"));

// The volumes of a disk where a file system may live: its partitions in number
// order, or the disk itself when it has none.
QList<BlockDevice> VolumesOfDisk(const BlockDevice& disk, const QList<BlockDevice>& all);

// The mounts of a block device's whole volume (root "/", not a bind mount of
// one of its folders), in table order.
QList<MountEntry> MountsOfDevice(const MountTable& table, quint32 major, quint32 minor);

// The mount path of the removable medium on a port: the first mounted volume
// of the first disk on that port that holds a medium; empty when none is
// mounted (nothing is mounted here).
QString FindMountPathOnPort(const QString& identifier, const QString& systemRoot = QStringLiteral("/"));
